#pragma once
// An SMTP peer for the send benchmarks, on its own thread with plain sockets (so its work does
// not count against the client's event loop).
#include "LoopbackPeer.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Greets, says yes to every command, swallows DATA up to its terminator and counts its bytes;
// a connection at a time until the sink is destroyed.
class SmtpLoopbackSink {
public:
    SmtpLoopbackSink() {
        FListen = ListenOnLoopback(4, FPort);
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
