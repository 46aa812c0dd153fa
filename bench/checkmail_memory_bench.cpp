// Memory a check holds for the messages it retrieves. The POP3 client takes a maildrop the way
// check mail does (the first message alone, then RETRs ahead within a window of 2 MiB of
// expected bytes and 128 commands) and keeps every message's lines, as the store's items keep
// them, from a peer on its own thread that serves the maildrop (it makes the messages as it
// sends them, so none of them is resident beforehand).
// - case 0: 50,000 small messages of about 300 bytes;
// - case 1: 2,000 small messages of about 2 KB, the 1,000th beside them one of 40 MB.
// Counters: data_MB, the messages' bytes; peak_MB, the rise of the resident set's peak over what
// the process held before the session; held_MB, the buffers behind the kept lines (each counted
// once, with its allocated capacity, and the lists that hold the lines); small_held_x, what the
// small messages' buffers hold as a multiple of their bytes.
// Every run is a process of its own (this program started again), so that no run inherits the
// allocator's state of another. Run by hand:
// ./build/bench/bench_checkmail_memory_bench
#include "CoreBench.h"
#include "LoopbackPeer.h"
#include "clPop3.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

enum Case { csManySmall, csBesideBig };

struct Maildrop {
    int Count;
    int Big; // the number of the big message; 0: none
    qint64 SmallSize;
    qint64 BigSize;
};

Maildrop MaildropOf(Case ACase) {
    if (ACase == csManySmall)
        return {50000, 0, 300, 0};
    return {2000, 1000, 2048, qint64(40) << 20};
}

// A small message of exactly ASize bytes.
QByteArray SmallMessage(int n, qint64 ASize) {
    QByteArray m =
        "From: bench@example.org\r\nSubject: message " + QByteArray::number(n) + "\r\n\r\n";
    while (m.size() + 78 <= ASize)
        m += QByteArray(76, char('a' + (n + m.size()) % 26)) + "\r\n";
    m += QByteArray(ASize - m.size() - 2, 'z') + "\r\n";
    return m;
}

// The big message in pieces of about 1 MB: a header and lines of 76 letters, ASize bytes.
bool SendBigMessage(qint64 ASize, const std::function<bool(const QByteArray&)>& send) {
    QByteArray piece = "From: bench@example.org\r\nSubject: a large message\r\n\r\n";
    qint64 sent = 0;
    for (qint64 n = 0; sent + piece.size() + 78 <= ASize; ++n) {
        piece += QByteArray(76, char('a' + n % 26)) + "\r\n";
        if (piece.size() >= (1 << 20)) {
            sent += piece.size();
            if (!send(piece))
                return false;
            piece.clear();
        }
    }
    piece += QByteArray(ASize - sent - piece.size() - 2, 'z') + "\r\n";
    return send(piece);
}

qint64 SizeOf(const Maildrop& AMaildrop, int n) {
    return n == AMaildrop.Big ? AMaildrop.BigSize : AMaildrop.SmallSize;
}

// The maildrop's POP3 server on a thread of its own, blocking sockets, one session; it takes
// commands ahead of their replies.
class MaildropPeer {
public:
    explicit MaildropPeer(const Maildrop& AMaildrop) : FMaildrop(AMaildrop) {
        FListen = ListenOnLoopback(1, FPort);
        FThread = std::thread([this] { Run(); });
    }
    ~MaildropPeer() {
        FThread.join();
        close(FListen);
    }
    int Port() const { return FPort; }

private:
    void Run() {
        const int fd = accept(FListen, nullptr, nullptr);
        QByteArray out;
        // Replies gather until the commands read so far are answered, then go in one write.
        const auto flush = [&] {
            const bool sent = SendAll(fd, out.constData(), out.size());
            out.clear();
            return sent;
        };
        out += "+OK ready\r\n";
        flush();
        qint64 total = 0;
        for (int n = 1; n <= FMaildrop.Count; ++n)
            total += SizeOf(FMaildrop, n);
        ServeLines(
            fd,
            [&](const QByteArray& line) {
                if (line == "STAT") {
                    out += "+OK " + QByteArray::number(FMaildrop.Count) + ' ' +
                           QByteArray::number(total) + "\r\n";
                } else if (line == "LIST" || line == "UIDL") {
                    out += "+OK\r\n";
                    for (int n = 1; n <= FMaildrop.Count; ++n)
                        out += QByteArray::number(n) + ' ' +
                               (line == "LIST" ? QByteArray::number(SizeOf(FMaildrop, n))
                                               : "uid-" + QByteArray::number(n)) +
                               "\r\n";
                    out += ".\r\n";
                } else if (line == "CAPA") {
                    out += "+OK\r\nPIPELINING\r\nUIDL\r\n.\r\n";
                } else if (line.startsWith("RETR ")) {
                    const int n = line.mid(5).toInt();
                    out += "+OK message follows\r\n";
                    if (n == FMaildrop.Big) {
                        if (!flush() ||
                            !SendBigMessage(FMaildrop.BigSize, [&](const QByteArray& p) {
                                out = p;
                                return flush();
                            }))
                            return false;
                    } else {
                        out += SmallMessage(n, FMaildrop.SmallSize);
                    }
                    out += ".\r\n";
                } else {
                    out += "+OK\r\n";
                }
                if (line == "QUIT") {
                    flush();
                    return false;
                }
                return true;
            },
            flush);
        close(fd);
    }

    Maildrop FMaildrop;
    int FListen = -1;
    int FPort = 0;
    std::thread FThread;
};

struct Figures {
    qint64 DataBytes = 0;
    double PeakMB = 0;
    qint64 HeldBytes = 0;
    double SmallHeldX = 0;
    qint64 Ns = 0;
};

// What the buffers behind the lines hold: each block once, with its allocated capacity.
qint64 HeldBy(const TclLines& ALines, QSet<const void*>& ASeen) {
    qint64 held = ALines.capacity() * qint64(sizeof(QByteArray));
    for (const QByteArray& line : ALines) {
        const auto* block = const_cast<QByteArray&>(line).data_ptr().d_ptr();
        if (block && !ASeen.contains(block)) {
            ASeen.insert(block);
            held += block->constAllocatedCapacity();
        }
    }
    return held;
}

Figures RunOnce(Case ACase) {
    const Maildrop maildrop = MaildropOf(ACase);
    MaildropPeer peer(maildrop);
    TclPop3 client;
    client.SetServer(QStringLiteral("127.0.0.1"));
    client.SetPort(peer.Port());
    client.SetUserName(QStringLiteral("bench"));
    client.SetPassword(QStringLiteral("bench"));

    Figures figures;
    QList<TclLines> held;
    ResetPeak();
    const long before = RssKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    client.Open();
    QStringList uids;
    QList<int> numbers;
    client.GetUIDList(uids, numbers);
    client.MessageCount();
    held.reserve(numbers.size());
    // As check mail: the first message alone, then the commands ahead within the window.
    client.RetrieveAhead(numbers[0]);
    client.RetrieveNext(nullptr);
    held.append(client.Response());
    const bool ahead = client.Pipelining();
    qsizetype next = 1, flights = 0;
    while (next < numbers.size() || flights > 0) {
        while (
            next < numbers.size() &&
            (flights == 0 || (ahead && client.AheadBytes() < (2 << 20) && client.Ahead() < 128))) {
            client.RetrieveAhead(numbers[next++]);
            ++flights;
        }
        client.RetrieveNext(nullptr);
        --flights;
        held.append(client.Response());
    }
    client.Close();
    figures.Ns = clock.nsecsElapsed();
    figures.PeakMB = (RssKiB("VmHWM:") - before) / 1024.0;

    QSet<const void*> seen;
    qint64 smallHeld = 0, smallBytes = 0;
    for (qsizetype i = 0; i < held.size(); ++i) {
        const qint64 bytes = GetLinesByteSize(held[i]);
        const qint64 h = HeldBy(held[i], seen);
        figures.DataBytes += bytes;
        figures.HeldBytes += h;
        if (numbers[i] != maildrop.Big) {
            smallHeld += h;
            smallBytes += bytes;
        }
    }
    figures.SmallHeldX = smallBytes > 0 ? double(smallHeld) / double(smallBytes) : 0;
    return figures;
}

constexpr char kRunOption[] = "--measure-one-run";

std::optional<Figures> RunInOwnProcess(Case ACase) {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QLatin1String(kRunOption), QString::number(ACase)});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 5)
        return std::nullopt;
    return Figures{f[0].toLongLong(), f[1].toDouble(), f[2].toLongLong(), f[3].toDouble(),
                   f[4].toLongLong()};
}

void BM_RetrieveAndHold(benchmark::State& state) {
    Figures last;
    double peak = 0;
    for (auto _ : state) {
        const std::optional<Figures> figures = RunInOwnProcess(Case(state.range(0)));
        if (!figures) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        state.SetIterationTime(double(figures->Ns) / 1e9);
        peak = qMax(peak, figures->PeakMB);
        last = *figures;
    }
    state.counters["data_MB"] = double(last.DataBytes) / (1 << 20);
    state.counters["peak_MB"] = peak;
    state.counters["held_MB"] = double(last.HeldBytes) / (1 << 20);
    state.counters["small_held_x"] = last.SmallHeldX;
}
BENCHMARK(BM_RetrieveAndHold)
    ->ArgName("beside_big")
    ->Arg(csManySmall)
    ->Arg(csBesideBig)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], kRunOption) == 0) {
        QCoreApplication app(argc, argv);
        const Figures f = RunOnce(Case(atoi(argv[2])));
        printf("%lld %.3f %lld %.4f %lld\n", static_cast<long long>(f.DataBytes), f.PeakMB,
               static_cast<long long>(f.HeldBytes), f.SmallHeldX, static_cast<long long>(f.Ns));
        return 0;
    }
    return RunCoreBenchmarks(argc, argv);
}
