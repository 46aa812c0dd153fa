// The line command client receiving a 20 MB multi-line reply over loopback. The peer runs on
// its own thread with plain sockets and sends from a buffer made beforehand, so the figures
// are the client's: throughput (bytes_per_second) and the peak memory the receive added, as a
// multiple of the reply size (peak_mem_x).
#include "CoreBench.h"
#include "LoopbackPeer.h"
#include "clTcpClient.h"

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype ReplySize = 20 * 1024 * 1024;

// About 20 MB of 76-byte lines, some dot-stuffed, some 8-bit, then the terminator.
QByteArray MakeReply() {
    QByteArray reply("+OK message follows\r\n");
    reply.reserve(ReplySize + 100);
    int n = 0;
    while (reply.size() < ReplySize) {
        QByteArray line(76, char('a' + n % 26));
        if (n % 50 == 0)
            line[0] = '.', line[1] = '.';
        if (n % 7 == 0)
            line[20] = char(0xE9);
        reply += line + "\r\n";
        ++n;
    }
    return reply + ".\r\n";
}

class BenchClient : public TclTcpCommandClient {
public:
    ~BenchClient() override { Close(); }

protected:
    int GetDefaultPort() const override { return 110; }
    void BeginSession() override { WaitResponse({10}); }
    void EndSession() override { SendSilentCommand(QStringLiteral("QUIT"), {10}); }
    int GetResponseCode(const QByteArray& line) override {
        if (line.startsWith("+OK"))
            return 10;
        if (line.startsWith("-ERR"))
            return 20;
        return line == "." ? 1 : 0;
    }
};

void BM_ReceiveMultiLineReply(benchmark::State& state) {
    const QByteArray reply = MakeReply();
    LoopbackPeer peer(
        [&reply](const LoopbackPeer::Send& send) { send(reply.constData(), reply.size()); });
    double peakTimes = 0;
    qsizetype lines = 0;
    {
        BenchClient client;
        client.SetServer(QStringLiteral("127.0.0.1"));
        client.SetPort(peer.Port());
        client.Open();
        for (auto _ : state) {
            state.PauseTiming();
            client.SendCommandSync(QStringLiteral("NOOP"), {10}); // drops the last reply
            ResetPeak();
            const long base = RssKiB("VmRSS:");
            state.ResumeTiming();

            client.SendCommandSync(QStringLiteral("RETR 1"), {10});
            client.WaitMultipleLines(0);

            state.PauseTiming();
            lines = client.Response().size();
            peakTimes = qMax(peakTimes, (RssKiB("VmHWM:") - base) * 1024.0 / reply.size());
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_mem_x"] = peakTimes;
}
BENCHMARK(BM_ReceiveMultiLineReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return RunCoreBenchmarks(argc, argv);
}
