// The POP3 client against a real Dovecot on 127.0.0.1: logins (USER/PASS, CRAM-MD5, APOP),
// STAT/UIDL/LIST, exact message bytes, DELE with and without QUIT, STLS and POP3S with the
// certificate check. A server that does not start fails the tests.
#include "DovecotSuite.h"
#include "ScriptedServer.h"
#include "clMailMessage.h"
#include "clPop3.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

QByteArray Joined(const TclLines& lines) {
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// Waits until the server's log holds the text; false after 5 s.
bool WaitForLog(const DovecotServer& server, const QString& text) {
    QDeadlineTimer deadline(5000);
    while (!server.Log().contains(text)) {
        if (deadline.hasExpired())
            return false;
        Pump(20);
    }
    return true;
}

// Logs in with UseSasl, checks that the session works and returns the command sent after
// AUTH, the one that logged in.
QString SaslLoginCommand(TclPop3& client) {
    client.SetUseSasl(true);
    QStringList sent;
    client.OnSendCommand = [&](QObject*, const QString& AText) { sent.append(AText); };
    client.Open();
    EXPECT_EQ(client.MessageCount(), 1);
    client.Close();
    client.OnSendCommand = nullptr;
    return sent.value(1);
}

} // namespace

class Pop3Dovecot : public DovecotSuite<> {
protected:
    static std::unique_ptr<TclPop3> Client(const DovecotServer& server) {
        auto client = std::make_unique<TclPop3>();
        client->SetServer(server.Host());
        client->SetPort(server.Pop3Port());
        client->SetUserName(server.User());
        client->SetPassword(server.Password());
        client->SetTimeOut(10000);
        return client;
    }
    std::unique_ptr<TclPop3> Client() const { return Client(*FServer); }
};

TEST_F(Pop3Dovecot, ListsAndRetrievesTheSeededBytesExactly) {
    QByteArray eightBit = "Subject: bytes\r\n\r\n";
    for (int b = 0x80; b <= 0xFF; ++b)
        eightBit += char(b);
    eightBit += "\r\n.leading dot\r\n..\r\n.\r\n";
    QByteArray large = "Subject: large\r\n\r\n";
    while (large.size() < 20000)
        large += QByteArray(70, 'x') + "\r\n";
    const QList<QByteArray> seeded{"Subject: one\r\n\r\nHello\r\n", eightBit, large};
    for (const QByteArray& m : seeded)
        FServer->SeedMessage(m);

    auto client = Client();
    client->Open();
    EXPECT_EQ(client->MessageCount(), 3);
    QStringList uids;
    QList<int> numbers;
    client->GetUIDList(uids, numbers);
    EXPECT_EQ(numbers, QList<int>({1, 2, 3}));
    EXPECT_EQ(QSet<QString>(uids.begin(), uids.end()).size(), 3);
    QList<QByteArray> retrieved;
    for (int i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(client->GetUID(numbers[i]), uids[i]);
        client->Retrieve(numbers[i]);
        retrieved.append(Joined(client->Response()));
        EXPECT_EQ(client->GetSize(numbers[i]), retrieved.last().size());
    }
    client->Close();
    std::sort(retrieved.begin(), retrieved.end());
    QList<QByteArray> expected = seeded;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(retrieved, expected);
}

// DELE then a dropped connection removes nothing; DELE then QUIT removes the file.
TEST_F(Pop3Dovecot, DeleteTakesEffectOnlyWithQuit) {
    FServer->SeedMessage("Subject: keep\r\n\r\nkeep\r\n");
    FServer->SeedMessage("Subject: gone\r\n\r\ngone\r\n");
    auto deleteGone = [](TclPop3& client) {
        QStringList uids;
        QList<int> numbers;
        client.GetUIDList(uids, numbers);
        for (int number : numbers) {
            client.RetrieveHeader(number);
            if (client.Response().contains("Subject: gone"))
                client.Delete(number);
        }
        EXPECT_EQ(client.MessageCount(), 1);
    };

    auto dropped = Client();
    dropped->Open();
    deleteGone(*dropped);
    dropped->Connection()->Close(); // the connection ends without QUIT
    dropped.reset();
    ASSERT_TRUE(WaitForLog(*FServer, QStringLiteral("Disconnected: Connection closed top=")))
        << FServer->Log().toStdString();
    EXPECT_EQ(FServer->MessageFiles().size(), 2);

    auto client = Client();
    client->Open();
    EXPECT_EQ(client->MessageCount(), 2);
    deleteGone(*client);
    client->Close();
    const QStringList files = FServer->MessageFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(FServer->ReadMessageFile(files.first()).startsWith("Subject: keep"));
}

// STLS on the plain port and TLS from the first byte on the POP3S port. The self-signed
// certificate reaches OnVerifyServer unverified, and the handler's answer decides.
TEST_F(Pop3Dovecot, TlsWithTheCertificateCheck) {
    FServer->SeedMessage("Subject: tls\r\n\r\nsecret\r\n");
    struct Case {
        const char* name;
        TclClientTlsMode mode;
        bool pop3s;
        bool accept;
    } cases[] = {
        {"STLS", ctExplicit, false, true},
        {"implicit", ctImplicit, true, true},
        {"automatic on another port", ctAutomatic, true, true},
        {"STLS, certificate declined", ctExplicit, false, false},
        {"implicit, certificate declined", ctImplicit, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Client();
        client->SetUseTLS(c.mode);
        client->SetPort(c.pop3s ? FServer->Pop3sPort() : FServer->Pop3Port());
        int asked = 0;
        QString status;
        client->OnVerifyServer = [&](QObject*, TclCertificate* ACertificate,
                                     const QString& AStatusText, int, bool& AVerified) {
            ++asked;
            EXPECT_FALSE(AVerified) << "a self-signed certificate is not trusted by itself";
            EXPECT_EQ(ACertificate->Certificate().toPem(), FServer->CertificatePem());
            status = AStatusText;
            AVerified = c.accept;
        };
        if (c.accept) {
            client->Open();
            EXPECT_TRUE(client->IsTls());
            EXPECT_EQ(client->MessageCount(), 1);
            client->Retrieve(1);
            EXPECT_EQ(client->Response().last(), QByteArray("secret"));
            client->Close();
        } else {
            try {
                client->Open();
                ADD_FAILURE() << "opened";
            } catch (const EclTcpClientError&) {
                ADD_FAILURE() << "a protocol error instead of the certificate's";
            } catch (const EclSocketError& e) {
                EXPECT_EQ(e.Message(), status);
            }
            EXPECT_FALSE(client->Active());
        }
        EXPECT_EQ(asked, 1);
    }
}

// Dovecot lists PLAIN, LOGIN and CRAM-MD5 for AUTH: with UseSasl the client logs in with
// CRAM-MD5, SaslOnly or not.
TEST_F(Pop3Dovecot, CramMd5Login) {
    FServer->SeedMessage("Subject: cram\r\n\r\nx\r\n");
    for (bool saslOnly : {false, true}) {
        auto client = Client();
        client->SetSaslOnly(saslOnly);
        EXPECT_EQ(SaslLoginCommand(*client), QStringLiteral("AUTH CRAM-MD5\r\n"));
    }
    EXPECT_TRUE(WaitForLog(*FServer, QStringLiteral("method=CRAM-MD5")));
}

// A server without CRAM-MD5: the client falls back to APOP with the greeting's time stamp,
// unless SaslOnly forbids it (-400, before any login attempt).
TEST_F(Pop3Dovecot, ApopLoginAndTheSaslOnlyRefusal) {
    DovecotServer apopServer;
    apopServer.SetAuthMechanisms(QStringLiteral("plain apop"));
    QString error;
    ASSERT_TRUE(apopServer.Start(&error)) << error.toStdString();
    apopServer.SeedMessage("Subject: apop\r\n\r\nx\r\n");

    auto client = Client(apopServer);
    const QString apop = SaslLoginCommand(*client);
    EXPECT_TRUE(apop.startsWith(QStringLiteral("APOP alice "))) << apop.toStdString();
    EXPECT_EQ(apop.size(), QStringLiteral("APOP alice \r\n").size() + 32);
    EXPECT_TRUE(WaitForLog(apopServer, QStringLiteral("method=APOP")));

    client->SetSaslOnly(true);
    try {
        client->Open();
        FAIL() << "logged in";
    } catch (const EclTcpClientError& e) {
        EXPECT_EQ(e.ErrorCode(), -400);
    }
    EXPECT_FALSE(client->Active());
}

// A refused password: the server's text and code, no QUIT (the server's log would say that
// the login was aborted by logging out, as it does for the raw QUIT below). Last in the file:
// after a failed login the server delays later logins from the same address.
TEST_F(Pop3Dovecot, WrongPasswordGivesTheServersReplyAndNoQuit) {
    auto client = Client();
    client->SetPassword(QStringLiteral("wrong"));
    try {
        client->Open();
        FAIL() << "logged in";
    } catch (const EclTcpClientError& e) {
        EXPECT_EQ(e.ErrorCode(), 20);
        EXPECT_EQ(e.Message(), QStringLiteral("-ERR [AUTH] Authentication failed."));
    }
    EXPECT_FALSE(client->Active());
    ASSERT_TRUE(WaitForLog(*FServer, QStringLiteral("auth failed")))
        << FServer->Log().toStdString();
    EXPECT_FALSE(FServer->Log().contains(QStringLiteral("logging out")));

    QTcpSocket raw;
    raw.connectToHost(FServer->Host(), FServer->Pop3Port());
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.waitForReadyRead(5000);
    raw.write("QUIT\r\n");
    raw.waitForDisconnected(5000);
    EXPECT_TRUE(WaitForLog(*FServer, QStringLiteral("logging out")));
}

// A linked message receives every retrieved message, parsed; the raw lines stay in Response.
TEST_F(Pop3Dovecot, RetrieveParsesIntoTheLinkedMessage) {
    const QByteArray source =
        "From: =?utf-8?Q?J=C3=BCrgen?= <j@example.org>\r\n"
        "Subject: =?iso-8859-1?Q?Caf=E9_menu?=\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\nCaf\xe9 au lait\r\n"
        "--b1\r\nContent-Type: application/octet-stream; name=\"../../menu.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"../../menu.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n";
    FServer->SeedMessage(source);

    auto client = Client();
    auto message = std::make_unique<TclMailMessage>();
    client->SetMailMessage(message.get());
    client->Open();
    client->Retrieve(1);
    EXPECT_EQ(message->Subject(), QString::fromUtf8("Café menu"));
    EXPECT_EQ(message->From().Name(), QString::fromUtf8("Jürgen"));
    ASSERT_NE(message->Text(), nullptr);
    EXPECT_EQ(message->Text()->Strings().value(0), QString::fromUtf8("Café au lait"));
    ASSERT_EQ(message->Attachments().Count(), 1);
    EXPECT_EQ(message->Attachments().Items(0)->SafeFileName(), "menu.pdf");
    EXPECT_EQ(message->Attachments().Items(0)->GetData(), QByteArray("%PDF-1.4\n"));
    EXPECT_TRUE(client->Response().contains("Caf\xe9 au lait"));

    // A message destroyed elsewhere is no longer written into.
    message.reset();
    EXPECT_EQ(client->MailMessage(), nullptr);
    client->Retrieve(1);
    EXPECT_TRUE(client->Response().contains("Caf\xe9 au lait"));
    client->Close();
}
