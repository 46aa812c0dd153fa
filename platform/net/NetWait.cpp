#include "NetWait.h"

#include <QEventLoop>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace platform {

WaitResult WaitForSocket(QAbstractSocket* socket, int timeOutMs,
                         const std::function<bool()>& ready) {
    if (!socket)
        return WaitResult::Gone;
    if (ready())
        return WaitResult::Ready;
    if (socket->state() == QAbstractSocket::UnconnectedState)
        return WaitResult::Failed;

    QPointer<QAbstractSocket> guard(socket);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    WaitResult result = WaitResult::Failed;

    auto check = [&] {
        if (!guard) {
            result = WaitResult::Gone;
            loop.quit();
            return;
        }
        if (timeOutMs > 0)
            idle.start(timeOutMs);
        if (ready()) {
            result = WaitResult::Ready;
            loop.quit();
        } else if (guard->state() == QAbstractSocket::UnconnectedState) {
            result = WaitResult::Failed;
            loop.quit();
        }
    };
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        result = WaitResult::TimedOut;
        loop.quit();
    });
    QObject::connect(socket, &QObject::destroyed, &loop, [&] {
        result = WaitResult::Gone;
        loop.quit();
    });
    QObject::connect(socket, &QIODevice::readyRead, &loop, check);
    QObject::connect(socket, &QIODevice::bytesWritten, &loop, check);
    QObject::connect(socket, &QAbstractSocket::connected, &loop, check);
    QObject::connect(socket, &QAbstractSocket::disconnected, &loop, check);
    QObject::connect(socket, &QAbstractSocket::stateChanged, &loop, check);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, check);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        QObject::connect(ssl, &QSslSocket::encrypted, &loop, check);
        QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, &loop, check);
        QObject::connect(ssl, &QSslSocket::sslErrors, &loop, check);
    }
    if (timeOutMs > 0)
        idle.start(timeOutMs);
    loop.exec(QEventLoop::AllEvents);
    return result;
}

void PumpEventsFor(int ms) {
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

} // namespace platform
