// Peak memory of retrieving one large message (200 MB by default; NORVALITH_BENCH_MB sets
// another size) with TclPop3 over loopback, as a multiple of the message size (peak_mem_x:
// the rise of the resident set's peak over what the process held before the retrieve).
// The peer makes the message as it sends it, so none of it is resident beforehand.
// - text: one text/plain part of 76-byte lines;
// - attachment: a short text part and a base64 attachment, saved through OnSaveAttachment
//   (to /dev/null) as the mail window saves attachments to files.
// Each shape runs with the lines left in Response only ("receive") and parsed into a linked
// TclMailMessage ("linked"). BM_ParseBytes: the same messages parsed from bytes in memory,
// the peak's rise as a multiple of the bytes (the bytes themselves not counted), with CR LF and
// with LF line breaks. The "decoded" shape (a 7bit text, a quoted-printable text and a base64
// file, a third of the size each) is parsed and then every part decoded into memory one after
// another, as a reader that shows or saves them does; where GMime is installed it does the same
// on the same bytes (BM_ParseBytesGMime). Shapes: 0 text, 1 attachment, 2 decoded.
// Every iteration runs in a fresh process of its own (this program started again), so no run
// inherits the allocator's state of another and each parser is measured as it runs alone; the
// time is the run's own (the CPU column counts only the starting process).
// Run by hand (figures are usually taken at 100 MB):
// NORVALITH_BENCH_MB=100 ./build/bench/bench_retrieve_memory_bench --benchmark_filter=ParseBytes
#include "GMimePeer.h" // before any Qt header

#include "CoreBench.h"
#include "LoopbackPeer.h"
#include "clMailMessage.h"
#include "clPop3.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

enum Shape { shText, shAttachment, shDecoded };

qint64 MessageSize() {
    const qint64 mb = qEnvironmentVariableIntValue("NORVALITH_BENCH_MB");
    return (mb > 0 ? mb : 200) * 1024 * 1024;
}

// "+OK", the message, the terminator; sent in pieces of about 1 MB.
void SendMessage(Shape shape, const LoopbackPeer::Send& send) {
    QByteArray head = "+OK message follows\r\n"
                      "From: bench@example.org\r\nTo: reader@example.org\r\n"
                      "Subject: a large message\r\nMIME-Version: 1.0\r\n";
    const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (shape == shText) {
        head += "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    } else {
        head += "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the file.\r\n"
                "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
                "Content-Transfer-Encoding: base64\r\n"
                "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
    }
    if (!send(head.constData(), head.size()))
        return;
    QByteArray piece;
    piece.reserve(1 << 20);
    qint64 sent = head.size();
    for (qint64 n = 0; sent < MessageSize(); ++n) {
        QByteArray line(76, Qt::Uninitialized);
        for (int i = 0; i < 76; ++i)
            line[i] = shape == shText ? char('a' + (n + i) % 26) : alphabet[(n * 7 + i) % 64];
        piece += line;
        piece += "\r\n";
        sent += 78;
        if (piece.size() >= (1 << 20)) {
            if (!send(piece.constData(), piece.size()))
                return;
            piece.clear();
        }
    }
    piece += shape == shText ? ".\r\n" : "--b1--\r\n.\r\n";
    send(piece.constData(), piece.size());
}

// The "decoded" shape as bytes: a 7bit text, a quoted-printable text (escapes and soft breaks)
// and a base64 file, each about a third of the size, every line ended by CR LF.
QByteArray DecodedShapeBytes() {
    const qint64 third = MessageSize() / 3;
    QByteArray bytes;
    bytes.reserve(MessageSize() + 4096);
    bytes += "From: bench@example.org\r\nTo: reader@example.org\r\n"
             "Subject: a large message\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
             "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n"
             "Content-Transfer-Encoding: 7bit\r\n\r\n";
    for (qint64 n = 0, end = bytes.size() + third; bytes.size() < end; ++n) {
        for (int i = 0; i < 76; ++i)
            bytes += char('a' + (n + i) % 26);
        bytes += "\r\n";
    }
    bytes += "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (qint64 n = 0, end = bytes.size() + third; bytes.size() < end; ++n) {
        for (int i = 0; i < 60; ++i)
            bytes += i % 20 == 7 ? QByteArrayView("=C3=A4")
                                 : QByteArrayView("abcdefghij").sliced((n + i) % 10, 1);
        bytes += n % 2 ? "=\r\n" : "\r\n";
    }
    bytes += "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
             "Content-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
    const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (qint64 n = 0, end = bytes.size() + third; bytes.size() < end; ++n) {
        for (int i = 0; i < 76; ++i)
            bytes += alphabet[(n * 7 + i) % 64];
        bytes += "\r\n";
    }
    bytes += "--b1--\r\n";
    return bytes;
}

// The message of a shape as bytes in memory, with CR LF or LF line breaks.
QByteArray ShapeBytes(Shape shape, bool lf) {
    QByteArray bytes;
    if (shape == shDecoded) {
        bytes = DecodedShapeBytes();
    } else {
        bytes.reserve(MessageSize() + 1024);
        SendMessage(shape, [&](const char* AData, qint64 ASize) {
            bytes.append(AData, ASize);
            return true;
        });
        bytes.remove(0, bytes.indexOf('\n') + 1); // the status line
        bytes.chop(3);                            // the terminator
    }
    if (lf) // as a file or a local mailbox holds it
        bytes.replace("\r\n", "\n");
    bytes.squeeze();
    return bytes;
}

// Every part's data decoded, one part at a time (each dropped before the next).
qint64 DecodeEveryPart(const TclMessageBodies& ABodies) {
    qint64 n = 0;
    for (const auto& part : ABodies)
        if (auto* multi = dynamic_cast<TclMultipartBody*>(part.get()))
            n += DecodeEveryPart(multi->Bodies());
        else
            n += part->GetData().size();
    return n;
}

// Attachments go to /dev/null: only the parse's own memory counts.
void DiscardAttachments(TclMailMessage& AMessage) {
    AMessage.OnSaveAttachment = [](TclMailMessage*, TclAttachmentBody*, const QString&,
                                   std::unique_ptr<QIODevice>& AData, bool& Handled) {
        AData = std::make_unique<QFile>(QStringLiteral("/dev/null"));
        Handled = true;
    };
}

// What one measured run reports: its time, the rise of the peak as a multiple of the bytes,
// the bytes (received or parsed) and the bytes decoded.
struct RunFigures {
    qint64 ns = 0;
    double peakTimes = 0;
    qint64 bytes = 0;
    qint64 decoded = 0;
};

// Times ARun (which sets the bytes it decoded) and takes the rise of the peak over what was
// resident before it, as a multiple of ASize bytes; what ARun returns is kept until the peak
// is read.
template <typename Run> RunFigures MeasureRun(qint64 ASize, Run ARun) {
    RunFigures figures;
    figures.bytes = ASize;
    ResetPeak();
    const long base = RssKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    [[maybe_unused]] const auto kept = ARun(figures.decoded);
    figures.ns = clock.nsecsElapsed();
    figures.peakTimes = (RssKiB("VmHWM:") - base) * 1024.0 / ASize;
    return figures;
}

// Retrieving the message with TclPop3 from the loopback peer, the lines left in Response or
// parsed into a linked message.
RunFigures RetrieveOnce(Shape shape, bool linked) {
    LoopbackPeer peer([shape](const LoopbackPeer::Send& send) { SendMessage(shape, send); });
    TclPop3 client;
    client.SetServer(QStringLiteral("127.0.0.1"));
    client.SetPort(peer.Port());
    client.SetUserName(QStringLiteral("bench"));
    client.SetPassword(QStringLiteral("bench"));
    client.Open();
    client.Noop();
    TclMailMessage message;
    DiscardAttachments(message);
    RunFigures figures = MeasureRun(MessageSize(), [&](qint64&) {
        client.Retrieve(1, linked ? &message : nullptr);
        return 0;
    });
    figures.bytes = GetLinesByteSize(client.Response());
    client.Close();
    return figures;
}

// Parsing the message from bytes already in memory (SetMessageBytes), as the store or a file
// hands them over: the rise of the peak over what the bytes themselves take.
RunFigures ParseOnce(Shape shape, bool lf) {
    const QByteArray bytes = ShapeBytes(shape, lf);
    return MeasureRun(bytes.size(), [&](qint64& ADecoded) {
        auto message = std::make_unique<TclMailMessage>();
        if (shape != shDecoded)
            DiscardAttachments(*message);
        message->SetMessageBytes(bytes);
        if (shape == shDecoded)
            ADecoded = DecodeEveryPart(message->Bodies());
        return message;
    });
}

#ifdef NORVALITH_HAVE_GMIME
// The peer on the same bytes: parsed from memory, every part decoded.
RunFigures ParseOnceGMime(Shape shape, bool lf) {
    const QByteArray bytes = ShapeBytes(shape, lf);
    return MeasureRun(bytes.size(), [&](qint64& ADecoded) {
        ADecoded = qint64(gmimepeer::ParseDecodeAll(bytes.constData(), size_t(bytes.size())));
        return 0;
    });
}
#endif

// Every measured run is a process of its own: this program started again with kRunOption, the
// kind of run and its two arguments; it measures that one run and prints its figures. What an
// earlier run leaves in the allocator (a raised mmap threshold, a fragmented heap) would
// otherwise count against the next one, and each parser is measured as it runs alone.
constexpr char kRunOption[] = "--measure-one-run";

int MeasureOneRun(const QString& kind, Shape shape, bool flag) {
    RunFigures figures;
    if (kind == QLatin1String("retrieve"))
        figures = RetrieveOnce(shape, flag);
    else if (kind == QLatin1String("parse"))
        figures = ParseOnce(shape, flag);
#ifdef NORVALITH_HAVE_GMIME
    else if (kind == QLatin1String("parse-gmime"))
        figures = ParseOnceGMime(shape, flag);
#endif
    else
        return 2;
    printf("%lld %.6f %lld %lld\n", static_cast<long long>(figures.ns), figures.peakTimes,
           static_cast<long long>(figures.bytes), static_cast<long long>(figures.decoded));
    return 0;
}

std::optional<RunFigures> RunInOwnProcess(const char* kind, const benchmark::State& state) {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QLatin1String(kRunOption), QLatin1String(kind),
                        QString::number(state.range(0)), QString::number(state.range(1))});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 4)
        return std::nullopt;
    return RunFigures{fields[0].toLongLong(), fields[1].toDouble(), fields[2].toLongLong(),
                      fields[3].toLongLong()};
}

// Runs each iteration in a process of its own; the peak counted is the highest of them.
void MeasureInOwnProcesses(benchmark::State& state, const char* kind, bool showDecoded) {
    double peakTimes = 0;
    RunFigures last;
    qint64 bytes = 0;
    for (auto _ : state) {
        const std::optional<RunFigures> figures = RunInOwnProcess(kind, state);
        if (!figures) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        state.SetIterationTime(double(figures->ns) / 1e9);
        peakTimes = qMax(peakTimes, figures->peakTimes);
        last = *figures;
        bytes += figures->bytes;
    }
    state.SetBytesProcessed(bytes);
    state.counters["peak_mem_x"] = peakTimes;
    state.counters["MB"] = double(last.bytes) / (1024 * 1024);
    if (showDecoded)
        state.counters["decoded_MB"] = double(last.decoded) / (1024 * 1024);
}

void BM_Retrieve(benchmark::State& state) {
    MeasureInOwnProcesses(state, "retrieve", false);
}
BENCHMARK(BM_Retrieve)
    ->ArgNames({"attachment", "linked"})
    ->Args({shText, 0})
    ->Args({shText, 1})
    ->Args({shAttachment, 0})
    ->Args({shAttachment, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

void BM_ParseBytes(benchmark::State& state) {
    MeasureInOwnProcesses(state, "parse", true);
}
BENCHMARK(BM_ParseBytes)
    ->ArgNames({"shape", "lf"})
    ->Args({shText, 0})
    ->Args({shText, 1})
    ->Args({shAttachment, 0})
    ->Args({shAttachment, 1})
    ->Args({shDecoded, 0})
    ->Args({shDecoded, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

#ifdef NORVALITH_HAVE_GMIME
void BM_ParseBytesGMime(benchmark::State& state) {
    MeasureInOwnProcesses(state, "parse-gmime", true);
}
BENCHMARK(BM_ParseBytesGMime)
    ->ArgNames({"shape", "lf"})
    ->Args({shDecoded, 0})
    ->Args({shDecoded, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], kRunOption) == 0) {
        QCoreApplication app(argc, argv);
        return MeasureOneRun(QString::fromLatin1(argv[2]), Shape(atoi(argv[3])),
                             atoi(argv[4]) != 0);
    }
    return RunCoreBenchmarks(argc, argv);
}
