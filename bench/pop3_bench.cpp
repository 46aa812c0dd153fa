// Retrieving 1,000 messages of 20 KB from a local Dovecot: UIDL, then RETR of each, over
// plain POP3 on loopback. The same loop in Python's poplib runs against the same mailbox in the
// same run, timed inside the Python process (interpreter start-up excluded). Both report
// bytes_per_second of message data; the closing line gives the ratio. Two more loops time the
// bytes to a parsed message, through the line path and the byte path.
//
// These loops store nothing, so they are set beside no fetcher that delivers mail: checking
// mail against mpop (both retrieving, storing and deleting or keeping the messages, each in a
// process of its own) is BM_CheckMailVersusMpop in checkmail_bench.cpp.
#include "PeerGuard.h"
#include "Pop3Mailbox.h"
#include "clMailMessage.h"
#include "clPop3.h"

#include <QCoreApplication>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

using namespace pop3bench;

DovecotServer* Server = nullptr;
double OwnRate = 0;
double PoplibRate = 0;

void BM_TclPop3(benchmark::State& state) {
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += RetrieveAll(*Server, state);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TclPop3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Bytes to parsed message: each message parsed into a TclMailMessage. The line path is the
// retrieve as it was (the reply cut into one byte array per line, then SetMessageSource);
// the byte path is Retrieve with a linked message (one buffer, SetMessageBytes).
template <bool ByteTrack> void BM_TclPop3Parsed(benchmark::State& state) {
    qint64 bytes = 0;
    for (auto _ : state) {
        TclPop3 client;
        SetAccount(client, *Server);
        TclMailMessage message;
        client.Open();
        QStringList uids;
        QList<int> numbers;
        client.GetUIDList(uids, numbers);
        for (int number : numbers) {
            if (ByteTrack) {
                client.Retrieve(number, &message);
            } else {
                client.SendCommandSync(QStringLiteral("RETR %d"), {10}, {number}); // +OK
                client.WaitMultipleLines(0);
                message.SetMessageSource(client.Response());
            }
            bytes += GetLinesByteSize(client.Response());
            benchmark::DoNotOptimize(message.MessageText().size());
        }
        client.Close();
        if (numbers.size() != MessageTotal)
            state.SkipWithError("the mailbox does not hold the seeded messages");
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TclPop3Parsed<false>)
    ->Name("BM_TclPop3Parsed/line path")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_TclPop3Parsed<true>)
    ->Name("BM_TclPop3Parsed/byte path")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

const char* const PoplibLoop = R"(
import poplib, sys, time
host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
start = time.perf_counter()
pop = poplib.POP3(host, port)
pop.user(user)
pop.pass_(password)
total = 0
for entry in pop.uidl()[1]:
    number = int(entry.split()[0])
    response, lines, octets = pop.retr(number)
    total += sum(len(line) + 2 for line in lines)
pop.quit()
print(time.perf_counter() - start, total)
)";

void BM_PythonPoplib(benchmark::State& state) {
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromLatin1(PoplibLoop), Server->Host(),
                      QString::number(Server->Pop3Port()), Server->User(), Server->Password()});
        if (!python.waitForFinished(300000) || python.exitCode() != 0) {
            state.SkipWithError(python.readAllStandardError().constData());
            return;
        }
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        state.SetIterationTime(out.value(0).toDouble());
        bytes += out.value(1).toLongLong();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PythonPoplib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    DovecotServer server;
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(error));
        return 1;
    }
    for (int n = 1; n <= MessageTotal; ++n)
        server.SeedMessage(MakeMessage(n));
    Server = &server;
    benchpeer::GuardPeer(server.ProcessId());
    { // One session first, so that both loops find the messages already indexed in cur/.
        TclPop3 warm;
        SetAccount(warm, server);
        warm.Open();
        QStringList uids;
        warm.GetUIDList(uids);
        warm.Close();
    }
    RateReporter reporter({{"BM_TclPop3/", &OwnRate}, {"BM_PythonPoplib", &PoplibRate}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (PoplibRate > 0)
        std::printf("TclPop3 %.1f MB/s, poplib %.1f MB/s, ratio %.2f\n", OwnRate, PoplibRate,
                    OwnRate / PoplibRate);
    return 0;
}
