#pragma once
// Helpers the network benchmarks share: a POP3-like peer on its own thread with plain sockets
// (so its work does not count against the client's event loop), and the process's resident
// memory read from /proc.
#include <QByteArray>
#include <QFile>
#include <arpa/inet.h>
#include <functional>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Resident set (field "VmRSS:") or its peak (field "VmHWM:") of this process, in KiB.
inline long RssKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLong();
    return 0;
}

// Starts a new peak: VmHWM becomes the current resident set, after the allocator has given
// back what it keeps free (else a freed reply would be reused unseen by the next one).
inline void ResetPeak() {
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A socket listening on a free port of 127.0.0.1; the port goes to port.
inline int ListenOnLoopback(int backlog, int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, backlog);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// The whole of data to the peer; false when the peer is gone.
inline bool SendAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// Reads a session's command lines (trimmed) and hands each to `line` until the peer goes or
// `line` returns false; `batch` runs once the lines read so far are handled (false: the peer is
// gone).
inline void ServeLines(int fd, const std::function<bool(const QByteArray&)>& line,
                       const std::function<bool()>& batch = [] { return true; }) {
    QByteArray pending;
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        pending.append(buffer, got);
        qsizetype lf;
        while ((lf = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(lf).trimmed();
            pending.remove(0, lf + 1);
            if (!line(command))
                return;
        }
        if (!batch())
            return;
    }
}

// A greeting, then for every "RETR" line whatever the reply function sends, "+OK" to any other
// line; "QUIT" ends the session. One connection.
class LoopbackPeer {
public:
    using Send = std::function<bool(const char* data, qsizetype size)>; // false: peer gone
    using Reply = std::function<void(const Send& send)>;

    explicit LoopbackPeer(Reply retr) : FRetr(std::move(retr)) {
        FListen = ListenOnLoopback(1, FPort);
        FThread = std::thread([this] { Run(); });
    }
    ~LoopbackPeer() {
        FThread.join();
        close(FListen);
    }
    int Port() const { return FPort; }

private:
    void Run() {
        const int fd = accept(FListen, nullptr, nullptr);
        const Send send = [fd](const char* data, qsizetype size) {
            return SendAll(fd, data, size);
        };
        send("+OK ready\r\n", 11);
        ServeLines(fd, [&](const QByteArray& line) {
            if (line.startsWith("RETR"))
                FRetr(send);
            else
                send("+OK\r\n", 5);
            return line != "QUIT";
        });
        close(fd);
    }

    Reply FRetr;
    int FListen = -1;
    int FPort = 0;
    std::thread FThread;
};
