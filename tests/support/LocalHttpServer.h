#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTcpServer;

// A small HTTP server on 127.0.0.1 that answers every GET with a page the test describes.
// By default "/page/N" (and any other path) gives a page titled "Page N" (the last segment).
// Made with Tls, it serves HTTPS with a self-signed certificate (one a browser flags); made with
// TrustedTls, HTTPS for "localhost" with a certificate the browser engine trusts (made before the
// process's first browser: see TrustedCertificate).
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QByteArray Body;
        QByteArray ContentType = "text/html; charset=utf-8";
        int DelayMs = 0; // the answer waits this long (a page that is still loading)
        int Status = 200;
        QByteArray CacheControl = "no-store";
        QByteArray Headers; // further header lines, each ending in "\r\n" ("Set-Cookie: ...")
        // The length the head declares; -1 for the body's own. A longer one makes an answer
        // that breaks off.
        qint64 ContentLength = -1;
    };

    enum TScheme { Http, Tls, TrustedTls };
    explicit LocalHttpServer(TScheme scheme = Http);
    ~LocalHttpServer() override;

    // "http://127.0.0.1:PORT" + path ("https" with Tls, "https://localhost:PORT" with TrustedTls).
    QString Url(const QString& path) const;
    quint16 Port() const;

    // A page with a title and a body (both HTML as given).
    static QByteArray Page(const QString& title, const QString& body = {});

    std::function<Reply(const QString& path)> Handler;
    QStringList Requests;    // the paths asked for, in order
    QList<QByteArray> Heads; // each request's head (request line and header lines), in order
    // The value of a header of the n-th request (case-insensitive name); empty when absent.
    QByteArray Header(int n, const QByteArray& name) const;

private:
    void serve(class QTcpSocket* socket);
    QTcpServer* FServer;
    TScheme FScheme;
};
