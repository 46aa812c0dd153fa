// The mail library's hot paths on 50 MB inputs with 76-character lines, beside a memcpy of a
// buffer of the same size: base64 and quoted-printable decoding and encoding, message lines
// from a stream, and an 8-bit charset decode. bytes_per_second counts input bytes.
//
// Each codec returns a new 50 MB buffer. glibc serves such a buffer with a fresh mmap, and the
// first touch of its pages (page faults) then costs more than the codec itself. To measure the
// codecs, main() keeps large buffers on the heap so that iterations reuse warm pages; set
// NORVALITH_BENCH_FRESH_PAGES=1 to measure with fresh pages instead. BM_MemcpyFresh shows what
// a copy into a new buffer costs either way.
#include "clEncoder.h"
#include "clTranslator.h"
#include "clUtils.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstring>
#include <malloc.h>

namespace {

constexpr qsizetype Size = 50 * 1000 * 1000;

QByteArray RandomBytes(qsizetype n) {
    QRandomGenerator g(42);
    QByteArray r(n, Qt::Uninitialized);
    for (qsizetype i = 0; i + 4 <= n; i += 4) {
        const quint32 v = g.generate();
        memcpy(r.data() + i, &v, 4);
    }
    return r;
}

// Text lines with about two bytes in a hundred above 127, so that about 3% of the
// quoted-printable text is escapes (with the soft breaks of its 76-character lines).
QByteArray MailText(qsizetype n) {
    QRandomGenerator g(7);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz      ABCDEFGHIJ,.0123456789";
    QByteArray r;
    r.reserve(n + 80);
    while (r.size() < n) {
        for (int i = 0; i < 70; ++i)
            r.append(g.bounded(100) < 2 ? char(0xC0 + g.bounded(64))
                                        : letters[g.bounded(int(sizeof letters) - 1)]);
        r.append("\r\n");
    }
    r.truncate(n);
    return r;
}

const QByteArray& Random50() {
    static const QByteArray d = RandomBytes(Size);
    return d;
}
const QByteArray& Base64Text() { // about 50 MB of base64 lines
    static const QByteArray d = TclEncoder::Encode(RandomBytes(Size / 78 * 57), cmBase64);
    return d;
}
const QByteArray& QpText() { // about 50 MB of quoted-printable lines
    static const QByteArray d = TclEncoder::Encode(MailText(Size * 100 / 106), cmQuotedPrintable);
    return d;
}

void BM_Memcpy(benchmark::State& state) {
    const QByteArray& src = Random50();
    QByteArray dst(src.size(), Qt::Uninitialized);
    for (auto _ : state) {
        memcpy(dst.data(), src.constData(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}

void BM_MemcpyFresh(benchmark::State& state) {
    const QByteArray& src = Random50();
    for (auto _ : state) {
        QByteArray dst(src.size(), Qt::Uninitialized);
        memcpy(dst.data(), src.constData(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}

void BM_Base64Decode(benchmark::State& state) {
    const QByteArray& in = Base64Text();
    TclEncoder e;
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Decode(in));
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_Base64Encode(benchmark::State& state) {
    const QByteArray& in = Random50();
    TclEncoder e;
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Encode(in));
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_QuotedPrintableDecode(benchmark::State& state) {
    const QByteArray& in = QpText();
    state.counters["escapes_pct"] = 100.0 * in.count('=') / in.size();
    TclEncoder e;
    e.SetEncodeMethod(cmQuotedPrintable);
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Decode(in));
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_QuotedPrintableEncode(benchmark::State& state) {
    static const QByteArray in = MailText(Size);
    TclEncoder e;
    e.SetEncodeMethod(cmQuotedPrintable);
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Encode(in));
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_LoadLinesFromStream(benchmark::State& state) {
    static const QByteArray message = MailText(Size);
    QBuffer buffer;
    buffer.setData(message);
    buffer.open(QIODevice::ReadOnly);
    for (auto _ : state) {
        buffer.seek(0);
        TclLines lines;
        benchmark::DoNotOptimize(LoadLinesFromStream(lines, &buffer));
        benchmark::DoNotOptimize(lines.data());
        state.PauseTiming(); // freeing the lines is their owner's business, not the loader's
        lines = TclLines();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * message.size());
}

void BM_GetString8Bit(benchmark::State& state) {
    static const QByteArray text = MailText(Size);
    for (auto _ : state)
        benchmark::DoNotOptimize(TclTranslator::GetString(text, "windows-1251"));
    state.SetBytesProcessed(state.iterations() * text.size());
}

BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QuotedPrintableDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QuotedPrintableEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadLinesFromStream)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GetString8Bit)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIntValue("NORVALITH_BENCH_FRESH_PAGES") == 0) {
        mallopt(M_MMAP_THRESHOLD, 512 << 20);
        mallopt(M_TRIM_THRESHOLD, 1024 << 20);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
