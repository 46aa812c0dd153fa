// The test POP3 server itself: it must start as root in CI and serve the seeded bytes.
#include "DovecotServer.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {
// Sends a command and reads until the reply ends (a line, or a dot line for lists).
QByteArray command(QTcpSocket& s, const QByteArray& line, bool multi) {
    // An empty line sends nothing, which is how callers read the greeting.
    if (!line.isEmpty()) {
        s.write(line + "\r\n");
        s.flush();
    }
    QByteArray reply;
    while (true) {
        // Gives up after 10 seconds without data and returns whatever arrived.
        if (!s.bytesAvailable() && !s.waitForReadyRead(10000))
            break;
        reply += s.readAll();
        // An error reply is one line even for list commands, so it ends the wait.
        if (reply.startsWith("-ERR") && reply.endsWith("\r\n"))
            break;
        if (!multi && reply.endsWith("\r\n"))
            break;
        // A multi-line reply ends with a line holding only a dot.
        if (multi && reply.endsWith("\r\n.\r\n"))
            break;
    }
    return reply;
}

// A failed Start becomes a test failure carrying the reason; callers return early on false.
bool startOrFail(DovecotServer& server) {
    QString error;
    const bool ok = server.Start(&error);
    EXPECT_TRUE(ok) << error.toStdString();
    return ok;
}
} // namespace

TEST(DovecotServer, ServesSeededMessagesByteForByteAndDeletes) {
    DovecotServer server;
    if (!startOrFail(server))
        return;
    // All 128 byte values from 0x80 to 0xFF, then a line starting with a dot that the server has
    // to dot-stuff.
    QByteArray eightBit = "Subject: bytes\r\n\r\n";
    for (int b = 0x80; b <= 0xFF; ++b)
        eightBit += char(b);
    eightBit += "\r\n.leading dot\r\n";
    server.SeedMessage("Subject: one\r\n\r\nHello\r\n");
    server.SeedMessage(eightBit);

    QTcpSocket s;
    s.connectToHost(server.Host(), server.Pop3Port());
    ASSERT_TRUE(s.waitForConnected(5000));
    EXPECT_TRUE(command(s, {}, false).startsWith("+OK"));
    EXPECT_TRUE(command(s, "USER " + server.User().toUtf8(), false).startsWith("+OK"));
    EXPECT_TRUE(command(s, "PASS " + server.Password().toUtf8(), false).startsWith("+OK"));
    // Both seeded messages are in the mailbox.
    EXPECT_TRUE(command(s, "STAT", false).startsWith("+OK 2 "));
    const QByteArray retr = command(s, "RETR 2", true);
    // Dot-stuffed on the wire; every 8-bit byte arrives as it was stored.
    EXPECT_TRUE(retr.contains(eightBit.left(eightBit.indexOf(".leading"))));
    EXPECT_TRUE(retr.contains("\r\n..leading dot\r\n"));
    // Deletion takes effect at QUIT, so one message file remains afterwards.
    EXPECT_TRUE(command(s, "DELE 1", false).startsWith("+OK"));
    EXPECT_TRUE(command(s, "QUIT", false).startsWith("+OK"));
    s.waitForDisconnected(5000);
    EXPECT_EQ(server.MessageFiles().size(), 1);
}

TEST(DovecotServer, WrongPasswordIsRefusedAndTlsIsOffered) {
    DovecotServer server;
    if (!startOrFail(server))
        return;
    QTcpSocket s;
    s.connectToHost(server.Host(), server.Pop3Port());
    ASSERT_TRUE(s.waitForConnected(5000));
    command(s, {}, false);
    // STLS in the capabilities comes from ssl = yes on the plain port.
    EXPECT_TRUE(command(s, "CAPA", true).contains("STLS"));
    command(s, "USER " + server.User().toUtf8(), false);
    EXPECT_TRUE(command(s, "PASS wrong", false).startsWith("-ERR"));

    QSslSocket tls;
    // The certificate is self-signed, so verification is off; the test compares it with the
    // server's file instead.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.connectToHostEncrypted(server.Host(), server.Pop3sPort());
    ASSERT_TRUE(tls.waitForEncrypted(10000)) << tls.errorString().toStdString();
    EXPECT_EQ(tls.peerCertificate().toPem(), server.CertificatePem());
    EXPECT_TRUE(command(tls, {}, false).startsWith("+OK"));
}
