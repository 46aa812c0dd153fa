#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class QEventLoop;

// Name resolution that waits like every network wait (events keep flowing) and can be
// aborted, e.g. by a Stop button that closes the client.
class TclHostIPResolver : public QObject {
    Q_OBJECT
public:
    explicit TclHostIPResolver(QObject* parent = nullptr);
    ~TclHostIPResolver() override;

    // The host's first IPv4 address (else its first address) as text; a literal address is
    // returned as it is. Throws platform::NetError: -1 after `timeOut` ms (0 or less: no limit),
    // the lookup's error, or an abort.
    QString GetIPAddress(const QString& host, int timeOut);
    // Stops a lookup in progress; GetIPAddress then fails.
    void Abort();

private:
    int FLookupId = -1;
    QPointer<QEventLoop> FLoop;
};
