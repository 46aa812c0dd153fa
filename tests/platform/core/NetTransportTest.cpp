// The network transport on its own: wire bytes of command text, the certificate-flag table,
// name resolution, and waits (idle time-out restarted by activity, refused connections).
#include "net/HostResolver.h"
#include "net/NetworkStream.h"
#include "net/TcpConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>

TEST(NetTransport, CommandTextBecomesWireBytesWithoutLoss) {
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("USER bob"), "USER bob"},
        {QString::fromLatin1("PASS p\xE4ss"), "PASS p\xE4ss"},        // one byte per char
        {QStringLiteral("PASS \u043F\u0430\u0440\u043E\u043B\u044C"), // UTF-8, never "?"
         "PASS \xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToWireBytes(c.text), c.bytes);
}

TEST(NetTransport, CertificateFlagsOverlookTheirErrors) {
    struct Case {
        QSslError::SslError error;
        TclCertificateVerifyFlags flag;
    } cases[] = {
        {QSslError::HostNameMismatch, cfIgnoreCommonNameInvalid},
        {QSslError::CertificateExpired, cfIgnoreDateInvalid},
        {QSslError::CertificateNotYetValid, cfIgnoreDateInvalid},
        {QSslError::SelfSignedCertificate, cfIgnoreUnknownAuthority},
        {QSslError::UnableToGetLocalIssuerCertificate, cfIgnoreUnknownAuthority},
        {QSslError::CertificateRevoked, cfIgnoreRevocation},
        {QSslError::InvalidPurpose, cfIgnoreWrongUsage},
        {QSslError::CertificateSignatureFailed, {}}, // a forged certificate is never overlooked
        {QSslError::NoPeerCertificate, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IgnoringFlag(c.error), c.flag) << c.error;
}

TEST(NetTransport, ResolverGivesTheFirstIPv4Address) {
    TclHostIPResolver resolver;
    EXPECT_EQ(resolver.GetIPAddress(QStringLiteral("127.0.0.1"), 1000),
              QStringLiteral("127.0.0.1"));
    EXPECT_EQ(resolver.GetIPAddress(QStringLiteral(" ::1 "), 1000), QStringLiteral("::1"));
    EXPECT_EQ(resolver.GetIPAddress(QStringLiteral("localhost"), 5000),
              QStringLiteral("127.0.0.1"));
    EXPECT_THROW(resolver.GetIPAddress(QString(), 1000), platform::NetError);
}

TEST(NetTransport, RefusedConnection) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    TclTcpClientConnection connection;
    try {
        connection.Open(QStringLiteral("127.0.0.1"), port);
        FAIL() << "connected";
    } catch (const platform::NetError& e) {
        EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
    }
    EXPECT_FALSE(connection.Active());
    QByteArray data;
    try {
        connection.ReadData(data);
        FAIL() << "read";
    } catch (const platform::NetError& e) {
        EXPECT_EQ(e.ErrorCode(), -6);
        EXPECT_EQ(e.Message(), QStringLiteral("The connection to the server is not active"));
    }
}

// The time-out is an idle time: a peer that trickles a byte every 60 ms keeps a 200 ms wait
// alive well past 200 ms; once it stops, the wait fails with -1.
TEST(NetTransport, IdleTimeOutRestartsOnActivity) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket* peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection,
                     [&] { peer = server.nextPendingConnection(); });
    int sent = 0;
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        if (peer && sent < 8) {
            peer->write("x");
            ++sent;
        }
    });
    trickle.start(60);

    TclTcpClientConnection connection;
    connection.SetTimeOut(200);
    connection.Open(QStringLiteral("127.0.0.1"), server.serverPort());
    EXPECT_EQ(connection.ReadBytes(8), QByteArray(8, 'x'));
    try {
        connection.ReadBytes(1);
        FAIL() << "no time-out";
    } catch (const platform::NetError& e) {
        EXPECT_EQ(e.ErrorCode(), -1);
        EXPECT_EQ(e.Message(), QStringLiteral("Timeout error occured"));
    }
    EXPECT_TRUE(connection.Failed());
}

// BitsPerSec limits the rate: 200 bytes at 8000 bit/s cannot take less than about 200 ms.
TEST(NetTransport, BitsPerSecLimitsTheRate) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        QObject::connect(peer, &QIODevice::readyRead, [&, peer] { received += peer->readAll(); });
    });
    TclTcpClientConnection connection;
    connection.SetBatchSize(50);
    connection.SetBitsPerSec(8000);
    connection.Open(QStringLiteral("127.0.0.1"), server.serverPort());
    QList<qint64> progress;
    connection.OnProgress = [&](QObject*, qint64 done, qint64) { progress.append(done); };
    const QByteArray data(200, 'd');
    QElapsedTimer timer;
    timer.start();
    connection.WriteData(data);
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_EQ(progress, (QList<qint64>{50, 100, 150, 200}));
    QElapsedTimer waited;
    waited.start();
    while (received.size() < data.size() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(received, data);
}

// A peer that floods a slow (rate-limited) reader: the socket keeps only a bounded amount
// unread, the rest waits in the network, so memory does not grow with what the peer sends.
TEST(NetTransport, FloodedSlowReaderHoldsABoundedBuffer) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray block(64 * 1024, 'f');
    qint64 sent = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        auto flood = [&, peer] {
            while (peer->bytesToWrite() < 4 * block.size() && sent < (qint64(256) << 20))
                sent += peer->write(block);
        };
        QObject::connect(peer, &QIODevice::bytesWritten, flood);
        flood();
    });
    TclTcpClientConnection connection;
    connection.SetBatchSize(8192);
    connection.SetBitsPerSec(8 * 1024 * 1024); // 1 MiB/s: 8 KiB reads about 8 ms apart
    connection.Open(QStringLiteral("127.0.0.1"), server.serverPort());
    qint64 mostUnread = 0;
    QByteArray data;
    for (int i = 0; i < 60; ++i) {
        data.clear();
        connection.ReadData(data);
        mostUnread = qMax(mostUnread, connection.Socket()->bytesAvailable());
    }
    EXPECT_EQ(data.size(), 8192);
    const qint64 bound = TclTcpClientConnection::ReadBufferLimit(8192);
    EXPECT_GT(sent, bound + 60 * 8192) << "the peer did not flood";
    EXPECT_LE(mostUnread, bound + 64 * 1024); // the socket reads in pieces of its own
    connection.Close();
}
