#!/usr/bin/python3
"""Interleaved rounds of the parse benchmarks: each round runs the model's cases and GMime's
cases, each side in a fresh process of its own (the order alternating from round to round),
then prints every case's median and, per corpus, the same-run ratio GMime time / model time
(the median of the per-round ratios and the ratio of the medians), with the load before and
after.

    mailmessage_rounds.py BUILD/bench/bench_mailmessage_bench [--rounds 7] [--filter REGEX]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

PAIRS = [("BM_ParseDecodeTypical2000", "byte path"),
         ("BM_ParseDecodeTypical2000", "line path"),
         ("BM_ParseDecodeEmailPackage2000", "byte path"),
         ("BM_ParseDecodeEmailPackage2000", "line path"),
         ("BM_ParseDecode10MB", "byte path"),
         ("BM_ParseDecode10MB", "line path")]


def run(binary, peer, regex):
    cmd = [binary, "--benchmark_format=json", "--benchmark_filter=" + regex]
    if peer:
        cmd.append("--gmime")
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return {b["name"].replace("/real_time", ""): b["real_time"] for b in json.loads(out)["benchmarks"]
            if "error_occurred" not in b}


def load():
    return open("/proc/loadavg").read().split()[:3]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--filter", default="raw bytes")
    args = parser.parse_args()
    times = {}
    ratios = {}
    before = load()
    for r in range(args.rounds):
        sides = [False, True] if r % 2 == 0 else [True, False]
        got = {}
        for peer in sides:
            got.update(run(args.binary, peer, args.filter))
        for name, t in got.items():
            times.setdefault(name, []).append(t)
        for case, path in PAIRS:
            model, gmime = case + "/raw bytes, " + path, case + "/raw bytes, GMime"
            if model in got and gmime in got:
                ratios.setdefault((case, path), []).append(got[gmime] / got[model])
        print("round %d/%d done, load %s" % (r + 1, args.rounds, " ".join(load())),
              file=sys.stderr, flush=True)
    after = load()
    print("rounds: %d, load average before %s, after %s, cpus %d" %
          (args.rounds, " ".join(before), " ".join(after), os.cpu_count()))
    for name in sorted(times):
        ts = times[name]
        print("%-55s median %9.2f ms  (min %.2f, max %.2f)" %
              (name, statistics.median(ts), min(ts), max(ts)))
    for (case, path), rs in ratios.items():
        model = statistics.median(times[case + "/raw bytes, " + path])
        gmime = statistics.median(times[case + "/raw bytes, GMime"])
        print("%-32s %-9s GMime/model: median of rounds %.2fx (min %.2f, max %.2f), "
              "ratio of medians %.2fx" %
              (case, path, statistics.median(rs), min(rs), max(rs), gmime / model))


if __name__ == "__main__":
    main()
