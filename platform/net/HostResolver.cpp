/*
 * Resolves a host name to the text of one address while the application's events keep running. A
 * literal address returns at once. Otherwise a QHostInfo lookup starts and a local QEventLoop runs
 * until the lookup's callback, a single-shot timer or Abort quits it. The lookup id and the loop
 * pointer live in members so that Abort, called from an event handler during the wait or from the
 * destructor, can cancel the lookup and stop the loop.
 */
#include "HostResolver.h"

#include "NetError.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>
#include <cerrno>
#include <memory>

TclHostIPResolver::TclHostIPResolver(QObject* parent) : QObject(parent) {}

TclHostIPResolver::~TclHostIPResolver() {
    Abort();
}

void TclHostIPResolver::Abort() {
    if (FLookupId >= 0) {
        QHostInfo::abortHostLookup(FLookupId);
        FLookupId = -1;
    }
    if (FLoop)
        FLoop->quit();
}

QString TclHostIPResolver::GetIPAddress(const QString& host, int timeOut) {
    const QString name = host.trimmed();
    QHostAddress literal;
    if (literal.setAddress(name))
        return literal.toString();

    // The result may arrive after this call gave up; it then lands in shared state only.
    struct Outcome {
        bool done = false;
        QHostInfo info;
        QPointer<QEventLoop> loop;
    };
    auto outcome = std::make_shared<Outcome>();
    QPointer<TclHostIPResolver> self(this);
    QEventLoop loop;
    outcome->loop = &loop;
    FLoop = &loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    FLookupId = QHostInfo::lookupHost(name, this, [outcome](const QHostInfo& info) {
        outcome->info = info;
        outcome->done = true;
        if (outcome->loop)
            outcome->loop->quit();
    });
    // Checked so that a result delivered before the loop starts does not leave exec waiting for a
    // quit that has already happened.
    if (!outcome->done) {
        if (timeOut > 0)
            timer.start(timeOut);
        loop.exec(QEventLoop::AllEvents);
    }
    outcome->loop = nullptr;
    // Checked before any member is touched, because a handler run inside exec may have deleted
    // this object.
    if (!self) // destroyed meanwhile
        platform::ThrowNotActive();
    FLoop = nullptr;
    // Not done means the timer or Abort quit the loop. timedOut tells which, giving code -1 for
    // the time-out or ECANCELED for the abort.
    if (!outcome->done) {
        if (FLookupId >= 0)
            QHostInfo::abortHostLookup(FLookupId);
        FLookupId = -1;
        if (timedOut)
            platform::ThrowTimeout();
        throw platform::NetError(QStringLiteral("The host name lookup was aborted"), ECANCELED);
    }
    FLookupId = -1;
    const QHostInfo& info = outcome->info;
    // A lookup with no error but no addresses still counts as a failure and is reported as "Host
    // not found".
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        throw platform::NetError(info.error() != QHostInfo::NoError
                                     ? info.errorString()
                                     : QStringLiteral("Host not found"),
                                 EHOSTUNREACH);
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    return info.addresses().first().toString();
}
