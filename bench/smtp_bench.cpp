// Sending a message with a 10 MB attachment through the SMTP control to a local sink: login,
// building the message from its files, MAIL/RCPT/DATA with dot-stuffing, QUIT. The sink runs
// on its own thread with plain sockets and only counts, so the figures are the control's:
// bytes_per_second of message source. A second run times the building alone.
#include "clMailMessage.h"
#include "smtp/Smtp.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qsizetype AttachmentSize = 10 * 1024 * 1024;

// Greets, says yes to every command, swallows DATA up to its terminator and counts its bytes;
// a connection at a time until the sink is destroyed.
class SmtpLoopbackSink {
public:
    SmtpLoopbackSink() {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(FListen, 4);
        socklen_t len = sizeof addr;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    ~SmtpLoopbackSink() {
        shutdown(FListen, SHUT_RDWR); // ends the accept
        FThread.join();
        close(FListen);
    }
    int Port() const { return FPort; }
    qint64 DataBytes() const { return FDataBytes; }

private:
    static void Say(int fd, const char* text) { ::send(fd, text, strlen(text), MSG_NOSIGNAL); }
    void Serve(int fd) {
        Say(fd, "220 sink ready\r\n");
        std::vector<char> buffer(1 << 18);
        QByteArray line;
        bool data = false;
        QByteArray tail; // the last bytes of the data, for a terminator split between reads
        for (;;) {
            const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return;
            const char* p = buffer.data();
            const char* end = p + got;
            while (p < end) {
                if (data) {
                    QByteArray window = tail + QByteArray::fromRawData(p, end - p);
                    const qsizetype at = window.indexOf("\r\n.\r\n");
                    if (at < 0) {
                        FDataBytes += end - p;
                        tail = window.right(4);
                        p = end;
                        continue;
                    }
                    const qsizetype used = at + 5 - tail.size();
                    FDataBytes += used - 3; // the terminator's ".\r\n" is not data
                    p += used;
                    tail.clear();
                    data = false;
                    Say(fd, "250 queued\r\n");
                    continue;
                }
                const char* lf = static_cast<const char*>(memchr(p, '\n', end - p));
                if (!lf) {
                    line.append(p, end - p);
                    p = end;
                    continue;
                }
                line.append(p, lf - p);
                p = lf + 1;
                if (line.startsWith("EHLO")) {
                    Say(fd, "250-sink\r\n250 8BITMIME\r\n");
                } else if (line.startsWith("DATA")) {
                    Say(fd, "354 go ahead\r\n");
                    data = true;
                    tail = "\r\n"; // the data may open with the terminator
                } else if (line.startsWith("QUIT")) {
                    Say(fd, "221 bye\r\n");
                    return;
                } else {
                    Say(fd, "250 ok\r\n");
                }
                line.clear();
            }
        }
    }
    void Run() {
        for (;;) {
            const int fd = accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            Serve(fd);
            close(fd);
        }
    }

    int FListen = -1;
    int FPort = 0;
    std::atomic<qint64> FDataBytes{0};
    std::thread FThread;
};

// The composer's files: a short HTML page and the attachment of random bytes.
struct Files {
    QTemporaryDir Dir;
    QString Page = Dir.filePath(QStringLiteral("Norvalith.html"));
    QString Attachment = Dir.filePath(QStringLiteral("big.bin"));
    Files() {
        QFile page(Page);
        page.open(QIODevice::WriteOnly);
        page.write("<html><body><p>Here it is.</p>\n.\n</body></html>\n");
        page.close();
        QByteArray bytes(AttachmentSize, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(Attachment);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    void Compose(IMessage& AMessage) const {
        AMessage.Prepare(1, 0, QStringLiteral("text/html"));
        AMessage.To().Add(QStringLiteral("a@x.test, b@y.test"), 0);
        AMessage.Bcc().Add(QStringLiteral("c@z.test"), 0);
        AMessage.SetFrom(QStringLiteral("sender@n.test"));
        AMessage.SetSubject(QStringLiteral("bench"));
        AMessage.SetHtmlFile(Page);
        AMessage.AddAttachment(Attachment);
    }
};

void BM_SendWithAttachment(benchmark::State& state) {
    Files files;
    SmtpLoopbackSink sink;
    for (auto _ : state) {
        TSmtp smtp;
        smtp.SetTimeout(10000);
        smtp.Login(QStringLiteral("127.0.0.1"), sink.Port(), QString(), QString());
        files.Compose(*smtp.Message());
        smtp.Send();
        smtp.Logout();
    }
    state.SetBytesProcessed(sink.DataBytes());
    state.counters["source_MB"] = double(sink.DataBytes()) / state.iterations() / 1e6;
}
BENCHMARK(BM_SendWithAttachment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The same message built and rendered, without the network.
void BM_BuildWithAttachment(benchmark::State& state) {
    Files files;
    IMessage message;
    files.Compose(message);
    qint64 bytes = 0;
    for (auto _ : state) {
        TclMailMessage mail;
        message.Build(mail);
        bytes += GetLinesByteSize(mail.MessageSource());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BuildWithAttachment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
