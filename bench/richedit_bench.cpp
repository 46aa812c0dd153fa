// Opening a rich-text document of about 10 MB: about 5 MB of formatted text (bold, italic and
// coloured runs, non-ASCII as \uN and as \'hh in a Cyrillic font) and 24 PNG pictures of
// about 100 KB each in hex (about 5 MB). BM_OpenRtf reads the file into an editor (parse,
// styles, building the document); BM_OpenRtfShown also lets a visible editor lay out and
// paint its first screen. bytes_per_second counts file bytes.
#include "richedit/RichViewEdit.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Fills each pixel with random noise from a fixed seed, so every run yields the same bytes, and
// PNG can barely compress them: 200 × 170 pixels at 3 colour bytes is about 102,000 bytes raw.
QByteArray NoisePng(int seed) {
    QRandomGenerator g(seed);
    QImage image(200, 170, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, g.generate() & 0xffffff);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

QByteArray MakeDocument() {
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
                     "{\\f1\\fnil\\fcharset204 Times New Roman;}}"
                     "{\\colortbl ;\\red200\\green0\\blue0;\\red0\\green0\\blue160;}"
                     "{\\*\\generator Bench;}\\viewkind4\\uc1\n";
    QList<QByteArray> pictures;
    for (int i = 0; i < 24; ++i)
        pictures.append(NoisePng(i).toHex());
    static const char* const words[] = {"message", "editor", "document", "paragraph", "style",
                                        "picture", "text",   "format",   "window",    "mail"};
    QRandomGenerator g(1);
    int paragraph = 0;
    qsizetype textBytes = 0;
    // Only paragraph bytes count toward the 5,000,000, not pictures, so the text share stays fixed
    // whatever the pictures weigh.
    while (textBytes < 5'000'000) {
        QByteArray p = paragraph % 7 == 0 ? "\\pard\\qc\\sa120 " : "\\pard\\sa60 ";
        for (int w = 0; w < 18; ++w) {
            // Cases 0 to 3 each come up about 1 time in 12, and a plain word 8 times in 12, across
            // 18 words per paragraph.
            switch (g.bounded(12)) {
            case 0:
                p += "{\\b " + QByteArray(words[g.bounded(10)]) + "} ";
                break;
            case 1:
                p += "{\\i\\cf1 " + QByteArray(words[g.bounded(10)]) + "} ";
                break;
            case 2:
                p += "\\u1046?\\u1091?\\u1082? ";
                break;
            case 3:
                p += "{\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2} ";
                break;
            default:
                p += QByteArray(words[g.bounded(10)]) + ' ';
            }
        }
        p += "\\par\n";
        textBytes += p.size();
        rtf += p;
        // A picture goes in after every 2000th paragraph while any remain; those not placed by the
        // time the text is done are appended after it.
        if (++paragraph % 2000 == 0 && !pictures.isEmpty())
            rtf += "\\pard{\\pict\\pngblip\\picwgoal3000\\pichgoal2550\n" + pictures.takeFirst() +
                   "}\\par\n";
    }
    for (const QByteArray& hex : pictures)
        rtf += "\\pard{\\pict\\pngblip\\picwgoal3000\\pichgoal2550\n" + hex + "}\\par\n";
    rtf += "}\n";
    return rtf;
}

struct Fixture {
    QTemporaryDir dir;
    QString path;
    qsizetype size = 0;
    Fixture() {
        path = dir.filePath("big.rtf");
        const QByteArray rtf = MakeDocument();
        size = rtf.size();
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(rtf);
    }
};

const Fixture& Document() {
    // Built once on first use, outside the timed loops; the temporary directory and file last
    // until the program exits.
    static const Fixture f;
    return f;
}

void BM_OpenRtf(benchmark::State& state) {
    const Fixture& f = Document();
    platform::TRichViewEdit rv;
    // One editor serves every iteration, and each LoadRTF replaces the document it already holds.
    for (auto _ : state) {
        if (!rv.LoadRTF(f.path))
            state.SkipWithError("the document did not load");
        benchmark::DoNotOptimize(rv.document()->characterCount());
    }
    state.counters["MB"] = double(f.size) / 1e6;
    // Counted from the last load.
    state.counters["paragraphs"] = rv.document()->blockCount();
    state.SetBytesProcessed(state.iterations() * f.size);
}

void BM_OpenRtfShown(benchmark::State& state) {
    const Fixture& f = Document();
    platform::TRichViewEdit rv;
    rv.resize(1000, 800);
    rv.show();
    // Showing and the first layout happen before the loop, so only reloading and repainting are
    // timed.
    QApplication::processEvents();
    for (auto _ : state) {
        if (!rv.LoadRTF(f.path))
            state.SkipWithError("the document did not load");
        // repaint paints at once; processEvents then runs whatever the load and paint posted.
        rv.repaint();
        QApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * f.size);
}

BENCHMARK(BM_OpenRtf)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OpenRtfShown)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    // Falls back to offscreen only when no platform is chosen and no display is set, so a real
    // display is still used when present.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
