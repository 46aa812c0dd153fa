#pragma once
#include <QTcpServer>

// A POP3 server on 127.0.0.1 that answers every command with "+OK": enough for a client to log
// in and stay connected, as during a mail check.
class Pop3Greeter : public QObject {
    Q_OBJECT
public:
    Pop3Greeter();
    quint16 Port() const { return FServer.serverPort(); }

private:
    QTcpServer FServer;
};
