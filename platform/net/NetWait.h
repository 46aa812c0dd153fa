#pragma once
#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace platform {

enum class WaitResult {
    Ready,    // the condition holds
    TimedOut, // no activity on the socket for the whole idle time-out, or the deadline passed
    Failed,   // the socket closed or failed before the condition held
    Gone,     // the socket was destroyed meanwhile
};

// Network waits on one socket. A wait tests `ready` first (what is already buffered counts),
// then processes events until `ready` holds, the socket closes or fails, the socket is
// destroyed, or no socket activity happens for `timeOutMs` (restarted on every activity; 0 or
// less: no limit) or `deadline` passes, whatever the activity. Every event is processed, user input
// included, so windows stay responsive and a Stop button can close the connection. `ready` must not
// throw.
//
// The waiter watches its socket from its creation on, so a wait sets nothing up: it costs only
// the events it processes, which matters when a wait comes with every few kilobytes.
class SocketWaiter : public QObject {
public:
    explicit SocketWaiter(QAbstractSocket* socket); // a child of the socket
    WaitResult Wait(int timeOutMs, const std::function<bool()>& ready,
                    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Pending {
        int timerId = 0;
        bool fired = false;
    };
    QPointer<QAbstractSocket> FSocket;
    quint64 FActivity = 0;
    std::vector<Pending*> FPending; // the waits running, innermost last
};

// One wait on a socket without a waiter of its own.
WaitResult WaitForSocket(QAbstractSocket* socket, int timeOutMs,
                         const std::function<bool()>& ready);

// Lets `ms` milliseconds pass while processing events (rate limiting).
void PumpEventsFor(int ms);

} // namespace platform
