/*
 * Implements network waits by pumping the application's event loop one batch at a time. A
 * SocketWaiter counts every socket signal in FActivity, and Wait compares that counter after each
 * processEvents pass to restart its idle clock. Each running wait owns one QObject timer that
 * wakes it when the idle time-out or the deadline may have run out. Waits nest when a handler run
 * inside processEvents starts another wait on the same waiter, so each wait keeps its Pending
 * record in FPending for timerEvent to mark. WaitForSocket wraps a throwaway waiter.
 */
#include "NetWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>

namespace platform {

SocketWaiter::SocketWaiter(QAbstractSocket* socket) : QObject(socket), FSocket(socket) {
    // Each signal only bumps the counter. The wait loop reads it after each event batch, so no
    // wait logic runs inside a socket signal.
    const auto active = [this] { ++FActivity; };
    connect(socket, &QIODevice::readyRead, this, active);
    connect(socket, &QIODevice::bytesWritten, this, active);
    connect(socket, &QAbstractSocket::stateChanged, this, active);
    connect(socket, &QAbstractSocket::errorOccurred, this, active);
    // TLS signals count as activity too, so a handshake that is making progress keeps the idle
    // limit from expiring.
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        connect(ssl, &QSslSocket::encrypted, this, active);
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, active);
        connect(ssl, &QSslSocket::sslErrors, this, active);
    }
}

void SocketWaiter::timerEvent(QTimerEvent* event) {
    // The timer id picks the owning wait. An event for a timer that no running wait owns marks
    // nothing.
    for (Pending* p : FPending)
        if (p->timerId == event->timerId())
            p->fired = true;
}

WaitResult SocketWaiter::Wait(int timeOutMs, const std::function<bool()>& ready,
                              QDeadlineTimer deadline) {
    if (!FSocket)
        return WaitResult::Gone;
    if (ready())
        return WaitResult::Ready;
    // An unconnected socket can no longer make ready true, so waiting would only run until a
    // time-out.
    if (FSocket->state() == QAbstractSocket::UnconnectedState)
        return WaitResult::Failed;
    if (deadline.hasExpired())
        return WaitResult::TimedOut;

    QPointer<SocketWaiter> self(this);
    QElapsedTimer quiet; // since the last activity
    quiet.start();
    // What is left of the idle time-out and of the deadline, whichever ends first; -1: neither.
    const auto left = [&]() -> qint64 {
        qint64 ms = timeOutMs > 0 ? timeOutMs - quiet.elapsed() : -1;
        if (!deadline.isForever()) {
            const qint64 due = deadline.remainingTime();
            ms = ms < 0 ? due : qMin(ms, due);
        }
        return ms;
    };
    Pending pending;
    // With no idle limit and no deadline, left() is -1 and no timer starts; the wait then ends
    // only on ready, close or destruction. Example: with timeOutMs 30000 and a deadline 5000 ms
    // away, the first timer is set to 5000 ms.
    if (const qint64 first = left(); first >= 0)
        pending.timerId = startTimer(int(qMax<qint64>(first, 1)));
    FPending.push_back(&pending);
    quint64 seen = FActivity;
    WaitResult result = WaitResult::Failed;
    for (;;) {
        // WaitForMoreEvents blocks until something arrives, so the loop does not spin. When a
        // limit is set, the timer guarantees a wake-up.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!self) // destroyed with its socket by a handler: touch nothing of it
            return WaitResult::Gone;
        if (!FSocket) {
            result = WaitResult::Gone;
            break;
        }
        if (FActivity != seen) {
            seen = FActivity;
            quiet.restart();
        }
        if (ready()) {
            result = WaitResult::Ready;
            break;
        }
        if (FSocket->state() == QAbstractSocket::UnconnectedState)
            break;
        // Example: time-out 10000 ms, with activity at 6000 ms. The timer fires at 10000 ms,
        // left() gives 10000 - 4000 = 6000, and a new 6000 ms timer starts instead of the wait
        // ending.
        if (pending.fired) {
            // The timer runs from the start of the wait; activity since moves the idle limit
            // on, never the deadline.
            pending.fired = false;
            const qint64 ms = left();
            if (ms <= 0) {
                result = WaitResult::TimedOut;
                break;
            }
            killTimer(pending.timerId);
            pending.timerId = startTimer(int(ms));
        }
    }
    // A timerId of 0 means no timer was started.
    if (pending.timerId)
        killTimer(pending.timerId);
    // The record lives in this stack frame, so it must leave the list before the function returns.
    FPending.erase(std::find(FPending.begin(), FPending.end(), &pending));
    return result;
}

WaitResult WaitForSocket(QAbstractSocket* socket, int timeOutMs,
                         const std::function<bool()>& ready) {
    if (!socket)
        return WaitResult::Gone;
    if (ready())
        return WaitResult::Ready;
    SocketWaiter* waiter = new SocketWaiter(socket);
    QPointer<SocketWaiter> guard(waiter);
    const WaitResult result = waiter->Wait(timeOutMs, ready);
    // The waiter is a child of the socket, so a handler may have destroyed it along with the
    // socket. In that case the guard is null and the delete does nothing.
    delete guard.data();
    return result;
}

void PumpEventsFor(int ms) {
    // Zero or negative returns at once, without processing any events.
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

} // namespace platform
