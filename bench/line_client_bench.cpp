// The line command client receiving a 20 MB multi-line reply over loopback. The peer runs on
// its own thread with plain sockets and sends from a buffer made beforehand, so the figures
// are the client's: throughput (bytes_per_second) and the peak memory the receive added, as a
// multiple of the reply size (peak_mem_x).
#include "clTcpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

long RssKiB(const char* field) { // VmRSS or VmHWM of this process
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLong();
    return 0;
}

void ResetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A POP3-like peer: a greeting, the reply to every "RETR", "+OK" to anything else.
class Peer {
public:
    explicit Peer(const QByteArray& reply) : FReply(reply) {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(FListen, 1);
        socklen_t len = sizeof addr;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    ~Peer() {
        FThread.join();
        close(FListen);
    }
    int Port() const { return FPort; }

private:
    void Send(int fd, const char* data, qsizetype size) {
        while (size > 0) {
            const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            data += sent;
            size -= sent;
        }
    }
    void Run() {
        const int fd = accept(FListen, nullptr, nullptr);
        Send(fd, "+OK ready\r\n", 11);
        QByteArray pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            pending.append(buffer, got);
            qsizetype lf;
            while ((lf = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(lf).trimmed();
                pending.remove(0, lf + 1);
                if (line.startsWith("RETR"))
                    Send(fd, FReply.constData(), FReply.size());
                else
                    Send(fd, "+OK\r\n", 5);
                if (line == "QUIT") {
                    close(fd);
                    return;
                }
            }
        }
        close(fd);
    }

    const QByteArray& FReply;
    int FListen = -1;
    int FPort = 0;
    std::thread FThread;
};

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
    Peer peer(reply);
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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
