/*
 * Runs a loopback HTTP or HTTPS server for tests. Each connection is answered once, when its whole
 * request head has arrived. Its path and head are recorded, and the reply comes from Handler or
 * from a default page. The reply is written with a Content-Length and "Connection: close", and
 * then the socket disconnects. TlsServer hands out sockets that have already begun TLS, so serve
 * treats both schemes alike.
 */
#include "LocalHttpServer.h"
#include "TestCertificate.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Hands out connections that encrypt from their first byte with its certificate.
class TlsServer : public QTcpServer {
public:
    // The certificate is held by reference, not copied.
    TlsServer(const TestCertificate& certificate, QObject* parent)
        : QTcpServer(parent), FCertificate(certificate) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        // A descriptor the socket cannot take is dropped with the socket.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(FCertificate.Certificate);
        socket->setPrivateKey(FCertificate.Key);
        // The server side asks no certificate of the client.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // Encryption starts before the socket is queued, so the client's first bytes go to the
        // handshake.
        socket->startServerEncryption();
        addPendingConnection(socket);
    }

private:
    const TestCertificate& FCertificate;
};
} // namespace

LocalHttpServer::LocalHttpServer(TScheme scheme)
    : FServer(scheme == Tls          ? new TlsServer(SelfSignedCertificate(), this)
              : scheme == TrustedTls ? new TlsServer(TrustedCertificate(), this)
                                     : new QTcpServer(this)),
      FScheme(scheme) {
    // Port 0 lets the system choose a free port; Port() and Url() read it back.
    FServer->listen(QHostAddress::LocalHost, 0);
    connect(FServer, &QTcpServer::newConnection, this, [this] {
        // One newConnection may stand for several queued connections, so all are taken.
        while (QTcpSocket* s = FServer->nextPendingConnection())
            serve(s);
    });
}

LocalHttpServer::~LocalHttpServer() = default;

quint16 LocalHttpServer::Port() const {
    return FServer->serverPort();
}

QString LocalHttpServer::Url(const QString& path) const {
    return QStringLiteral("%1:%2%3")
        .arg(FScheme == Tls          ? QStringLiteral("https://127.0.0.1")
             : FScheme == TrustedTls ? QStringLiteral("https://localhost")
                                     : QStringLiteral("http://127.0.0.1"))
        .arg(Port())
        .arg(path);
}

QByteArray LocalHttpServer::Page(const QString& title, const QString& body) {
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "</head><body>%2</body></html>")
        .arg(title, body)
        .toUtf8();
}

QByteArray LocalHttpServer::Header(int n, const QByteArray& name) const {
    const QList<QByteArray> lines = Heads.value(n).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

void LocalHttpServer::serve(QTcpSocket* socket) {
    // Parented to the server so it goes with it; a disconnect deletes it sooner.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // More bytes after the head, such as a body, raise readyRead again; the property keeps the
        // socket from answering twice.
        if (socket->property("answered").toBool())
            return;
        // peek leaves the bytes buffered, so a later readyRead sees the whole head from its start.
        const QByteArray head = socket->peek(socket->bytesAvailable());
        if (!head.contains("\r\n\r\n"))
            return; // the request's head is not complete yet
        socket->setProperty("answered", true);
        // "GET /page/3?x=1 HTTP/1.1" split on spaces has the path at index 1; a missing one gives
        // an empty path.
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QString path = QString::fromLatin1(requestLine.value(1));
        Requests.append(path);
        Heads.append(head.left(head.indexOf("\r\n\r\n")));
        // The default for "/page/3?x=1" has the title "Page 3" and the escaped path as its body.
        const Reply reply =
            Handler
                ? Handler(path)
                : Reply{Page(QStringLiteral("Page ") + path.section(u'?', 0, 0).section(u'/', -1),
                             path.toHtmlEscaped())};
        // A delayed send may run after the disconnect has deleted the socket; QPointer then reads
        // as null.
        QPointer<QTcpSocket> target(socket);
        auto send = [target, reply] {
            if (!target)
                return;
            // Only 200 and 404 get their own reason phrases; 500, for example, becomes "500
            // Status".
            const QByteArray status = reply.Status == 200 ? "200 OK"
                                      : reply.Status == 404
                                          ? "404 Not Found"
                                          : QByteArray::number(reply.Status) + " Status";
            // A ContentLength above the body's size leaves the client waiting for bytes that never
            // come.
            target->write("HTTP/1.1 " + status + "\r\nContent-Type: " + reply.ContentType +
                          "\r\nContent-Length: " +
                          QByteArray::number(reply.ContentLength >= 0 ? reply.ContentLength
                                                                      : reply.Body.size()) +
                          "\r\nCache-Control: " + reply.CacheControl + "\r\n" + reply.Headers +
                          "Connection: close\r\n\r\n" + reply.Body);
            target->disconnectFromHost();
        };
        // The timer is tied to the server, so it cannot fire once the server is gone.
        if (reply.DelayMs > 0)
            QTimer::singleShot(reply.DelayMs, this, send);
        else
            send();
    });
}
