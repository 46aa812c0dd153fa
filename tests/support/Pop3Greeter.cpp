#include "Pop3Greeter.h"

#include <QTcpSocket>

Pop3Greeter::Pop3Greeter() {
    FServer.listen(QHostAddress::LocalHost);
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = FServer.nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, s, [s] {
                // Only complete lines are taken; a partial line waits in the buffer.
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine().trimmed().toUpper();
                    s->write("+OK\r\n");
                    // The line is trimmed and upper-cased first, so "quit" also closes.
                    if (line == "QUIT")
                        s->disconnectFromHost();
                }
            });
            s->write("+OK ready\r\n");
        }
    });
}
