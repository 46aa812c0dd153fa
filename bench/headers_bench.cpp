// Header text: decoding encoded words, and parsing a long list of recipients.
#include "clEmailAddress.h"
#include "clEncodedWords.h"

#include <benchmark/benchmark.h>

namespace {
// About 1 KB: ten encoded words (Q and B, UTF-8 and Latin-1) with plain text between them.
QByteArray headerValue() {
    QByteArray v;
    for (int i = 0; i < 5; ++i) {
        v += "Re: [list-" + QByteArray::number(i) +
             "] =?utf-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln_und_mehr?= ";
        v +=
            "=?iso-8859-1?B?RWluIHNjaPZuZXIgVGFnIGb8ciBhbGxlIEJldGVpbGlndGVu?= plain text between ";
        v += "the words so that the value grows to about one kilobyte in all, ";
    }
    return v;
}

QString recipients(int n) {
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts.append(QStringLiteral("\"Person %1, Dept\" <person%1@example.org>").arg(i));
    return parts.join(QStringLiteral(", "));
}
} // namespace

static void BM_DecodeHeaderText(benchmark::State& state) {
    const QByteArray value = headerValue();
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeHeaderText(value, QStringLiteral("iso-8859-1")));
    state.SetBytesProcessed(state.iterations() * value.size());
    state.counters["value_bytes"] = double(value.size());
}
BENCHMARK(BM_DecodeHeaderText);

static void BM_ParseRecipients1000(benchmark::State& state) {
    const QString text = recipients(1000);
    for (auto _ : state) {
        TclEmailAddressList list;
        list.SetEmailAddresses(text);
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_ParseRecipients1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
