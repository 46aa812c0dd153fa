// The SMTP control against a real SMTP server (aiosmtpd on 127.0.0.1, started per test): the
// envelope, the message as received, the charset, the logins, STARTTLS before AUTH and the
// certificate check, and refusals at each step. A sink that does not start fails the test.
#include "SmtpSink.h"
#include "AttachedFileCases.h"
#include "clMailMessage.h"
#include "smtp/Smtp.h"

#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Returns every byte value from 0 to 255 in order, repeated `repeat` times. For example, 3 gives
// 768 bytes, so the content holds NUL, CR, LF and high bytes that the transfer encoding has to
// carry unchanged.
QByteArray AllBytes(int repeat) {
    QByteArray bytes;
    for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            bytes += char(b);
    return bytes;
}

// The ASSERT macros only return from this void function, so a failed write does not stop the
// caller. The test goes on with whatever the file then holds.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// What the composer leaves on disk: the editor's HTML page with its pictures beside it, and
// two files to attach.
struct ComposedFiles {
    // Every path below lies inside this directory, which QTemporaryDir removes with its contents
    // when the object is destroyed.
    QTemporaryDir Dir;
    // Keeps the page text exactly as written to disk, so tests can build the expected received
    // HTML from it.
    QString Html;
    QString Page() const { return Dir.filePath(QStringLiteral("Norvalith.html")); }
    QString Picture(int n) const { return Dir.filePath(QStringLiteral("img%1.png").arg(n)); }
    QString Binary() const { return Dir.filePath(QStringLiteral("data.bin")); }
    QString Notes() const { return Dir.filePath(QStringLiteral("notes.txt")); }

    // AText fills the first paragraph. The page also has a line of a lone dot and a line starting
    // with two dots for the SMTP dot rules. It references img1 twice and has a remote picture, yet
    // tests expect only two picture parts, with the remote src left as it was.
    explicit ComposedFiles(const QString& AText = QStringLiteral("Hello there")) {
        Html = QStringLiteral(
                   "<html><head>\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
                   "<title>Norvalith File</title></head><body>\n<p>%1</p>\n"
                   ".\n..x\n<p><img src=\"img1.png\"> and <img src=\"img2.png\"></p>\n"
                   "<p><img src=\"img1.png\"><img src=\"http://example.invalid/a.png\"></p>\n"
                   "</body></html>")
                   .arg(AText);
        WriteFile(Page(), Html.toUtf8());
        // Picture 1 is 8 leading bytes plus 768, so 776 bytes in all.
        WriteFile(Picture(1), "\x89PNG\r\n\x1a\n" + AllBytes(3));
        // AllBytes(1) repeated twice is 512 bytes, and mid(7) leaves 505, so picture 2 is 513
        // bytes and differs from picture 1 in both size and content.
        WriteFile(Picture(2), "\x89PNG\r\n\x1a\n" + AllBytes(1).repeated(2).mid(7));
        // 40 × 256 = 10240 bytes of every value, with no line structure at all.
        WriteFile(Binary(), AllBytes(40));
        // Starts with a dot and has a lone-dot line. It also holds a 2000-character line, over
        // SMTP's 1000-octet line limit, and ends without a line break.
        WriteFile(Notes(), ".starts with a dot\r\n.\r\n" + QByteArray(2000, 'n') + "\r\nlast");
    }
};

// Fills the message as the mail window's send command does.
void Compose(IMessage& AMessage, const ComposedFiles& AFiles) {
    // Clears the reply-to and the charset. With no charset set, the message picks one from its
    // text, which TheCharsetHoldsTheText checks.
    AMessage.Prepare(1, 0, QStringLiteral("text/html"));
    AMessage.Header().SetReplyTo(QString());
    AMessage.SetCharSet(QString());
    AMessage.SetCharsPerLine(-1);
    // Two addresses in one string, one with a display name; the tests expect them split into two
    // separate RCPT commands.
    AMessage.To().Add(QStringLiteral("a@x.test, \"Bee Why\" <b@y.test>"), 0);
    AMessage.SetFrom(QStringLiteral("Sender <sender@n.test>"));
    AMessage.Cc().Add(QStringLiteral("c@z.test"), 0);
    // The Bcc address must become an envelope recipient but never appear in the data the server
    // receives.
    AMessage.Bcc().Add(QStringLiteral("hidden@w.test"), 0);
    AMessage.SetSubject(QStringLiteral("Greetings"));
    AMessage.SetHtmlFile(AFiles.Page());
    // The attachments are added in this order, and TheMessageArrivesWhole reads them back at index
    // 0 and 1 in the same order.
    AMessage.AddAttachment(AFiles.Binary());
    AMessage.AddAttachment(AFiles.Notes());
}

// Returns an empty array when the file cannot be opened, so a missing file compares as empty
// rather than failing here.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray HeaderOf(const QByteArray& AData) {
    return AData.left(AData.indexOf("\r\n\r\n") + 2);
}

} // namespace

// gtest builds a new fixture per test, so each test gets its own sink and its own composed files.
class SmtpSinkTest : public ::testing::Test {
protected:
    // Starts the sink as configured; fails the test when it does not start.
    void StartSink() {
        QString error;
        ASSERT_TRUE(FSink->Start(&error)) << error.toStdString();
    }
    // Each test or pass takes a fresh client, so no connection state carries over between sends.
    std::unique_ptr<TSmtp> Client() {
        auto client = std::make_unique<TSmtp>();
        client->SetTimeout(10000);
        return client;
    }
    // The send command's sequence.
    void LoginAndSend(TSmtp& AClient, const QString& APassword) {
        AClient.Login(FSink->Host(), FSink->Port(), FSink->User(), APassword);
        AClient.Capabilities().clear();
        AClient.DSN(0, 0, QString());
        Compose(*AClient.Message(), FFiles);
        AClient.Send();
        AClient.Logout();
    }
    // Sends the composed message and returns what the sink received.
    SmtpSink::Transaction SendComposed() {
        auto client = Client();
        LoginAndSend(*client, FSink->Password());
        const QList<SmtpSink::Transaction> received = FSink->Transactions();
        EXPECT_EQ(received.size(), 1);
        return received.value(0);
    }

    // Held by pointer so a test can replace it with a differently configured sink before starting
    // it; assigning destroys the old one.
    std::unique_ptr<SmtpSink> FSink = std::make_unique<SmtpSink>();
    ComposedFiles FFiles;
};

// The four envelope recipients come from two To addresses, one Cc and one Bcc. The Bcc must stay
// in the envelope only.
TEST_F(SmtpSinkTest, OneRecipientPerAddressAndNoBccField) {
    ASSERT_NO_FATAL_FAILURE(StartSink());
    const SmtpSink::Transaction t = SendComposed();
    EXPECT_EQ(t.MailFrom, QStringLiteral("sender@n.test"));
    EXPECT_EQ(t.Recipients,
              (QStringList{QStringLiteral("a@x.test"), QStringLiteral("b@y.test"),
                           QStringLiteral("c@z.test"), QStringLiteral("hidden@w.test")}));
    // Exactly four RCPT commands: one per address, with none repeated.
    EXPECT_EQ(FSink->Events(QStringLiteral("RCPT")).size(), 4);
    const QByteArray header = HeaderOf(t.Data);
    EXPECT_TRUE(header.contains("\r\nCc: c@z.test\r\n")) << header.constData();
    EXPECT_FALSE(header.toLower().contains("\nbcc:")) << header.constData();
    EXPECT_FALSE(t.Data.contains("hidden@w.test"));
    // One QUIT, from the Logout in LoginAndSend.
    EXPECT_EQ(FSink->Events(QStringLiteral("QUIT")).size(), 1);
}

// The received source parses back to the page (its pictures as cid: references to their
// parts, its charset declaration naming the charset it went out in), the pictures and the
// attachments, byte for byte; lines of a lone dot come through as they were.
TEST_F(SmtpSinkTest, TheMessageArrivesWhole) {
    ASSERT_NO_FATAL_FAILURE(StartSink());
    const SmtpSink::Transaction t = SendComposed();
    // The received data keeps the lone-dot line and the "..x" line as the page had them. So the
    // client stuffed the dots and the server removed them again.
    EXPECT_TRUE(t.Data.contains("\r\n.\r\n..x\r\n")) << "a line of a dot must not end the data";

    TclMailMessage parsed;
    TclLines lines;
    // The data is split into lines before parsing, so the parser sees the message as a list of
    // lines.
    AddTextToLines(lines, t.Data, false);
    parsed.SetMessageSource(lines);
    EXPECT_EQ(parsed.Subject(), QStringLiteral("Greetings"));
    EXPECT_EQ(parsed.BCCList().Count(), 0);

    // Two pictures, although img1 is referenced twice and a remote image is present: each local
    // file becomes one part.
    ASSERT_EQ(parsed.Images().Count(), 2);
    QString expected = FFiles.Html;
    // "Hello there" fits the default charset, so the page goes out as ISO-8859-1 and its meta
    // declaration must say so.
    expected.replace(QStringLiteral("charset=utf-8"), QStringLiteral("charset=iso-8859-1"));
    for (int i = 0; i < 2; ++i) {
        TclImageBody* image = parsed.Images().Items(i);
        SCOPED_TRACE(image->FileName().toStdString());
        // Any name other than img1.png is taken as picture 2; a wrong name then shows up as a byte
        // mismatch.
        const int n = image->FileName() == QStringLiteral("img1.png") ? 1 : 2;
        EXPECT_EQ(image->GetData(), ReadAll(FFiles.Picture(n)));
        ASSERT_FALSE(image->ContentID().isEmpty());
        // Replaces every quoted occurrence of the name, so both img1 references become the same
        // cid: reference.
        expected.replace(QStringLiteral("\"img%1.png\"").arg(n),
                         QStringLiteral("\"cid:%1\"").arg(image->ContentID()));
    }
    ASSERT_NE(parsed.Html(), nullptr);
    // The page was written with "\n" breaks, so joining the parsed lines with "\n" should
    // reproduce it exactly.
    EXPECT_EQ(parsed.Html()->Strings().join(u'\n'), expected);

    ASSERT_EQ(parsed.Attachments().Count(), 2);
    EXPECT_EQ(parsed.Attachments().Items(0)->FileName(), QStringLiteral("data.bin"));
    EXPECT_EQ(parsed.Attachments().Items(0)->GetData(), ReadAll(FFiles.Binary()));
    EXPECT_EQ(parsed.Attachments().Items(1)->FileName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(parsed.Attachments().Items(1)->GetData(), ReadAll(FFiles.Notes()));
}

// Addresses beyond ASCII to a real server: with SMTPUTF8 offered, MAIL FROM asks for it and the
// server reads each address in UTF-8; without, the send is refused before MAIL FROM, naming the
// address that needs it.
TEST_F(SmtpSinkTest, ALocalPartBeyondAsciiGoesOnlyWithSmtpUtf8) {
    // The first address has non-ASCII text in both its local part and its domain; the second only
    // in its domain.
    const QString jurgen = QStringLiteral("j\u00fcrgen@b\u00fccher.example");
    const QString info = QStringLiteral("info@b\u00fccher.example");
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "SMTPUTF8 offered" : "no SMTPUTF8");
        // A fresh sink per pass keeps the first pass's events and transactions out of the second
        // pass's checks.
        FSink = std::make_unique<SmtpSink>();
        FSink->SetSmtpUtf8(offered);
        ASSERT_NO_FATAL_FAILURE(StartSink());
        auto client = Client();
        client->Login(FSink->Host(), FSink->Port(), QString(), QString());
        Compose(*client->Message(), FFiles);
        // Replaces the recipients and clears Bcc, so only these two addresses are in the envelope.
        client->Message()->To().Clear();
        client->Message()->To().Add(QStringLiteral("J\u00fcrgen <") + jurgen + u'>', 0);
        client->Message()->Cc().Clear();
        client->Message()->Cc().Add(info, 0);
        client->Message()->Bcc().Clear();
        // Without SMTPUTF8 the refusal must come before MAIL FROM, so the sink records no MAIL at
        // all.
        if (!offered) {
            try {
                client->Send();
                ADD_FAILURE() << "sent";
            } catch (const EclTcpClientError& e) {
                EXPECT_EQ(e.ErrorCode(), clErrSmtpInvalidAddress);
                EXPECT_TRUE(e.Message().contains(u'"' + jurgen + u'"'))
                    << e.Message().toStdString();
            }
            // Drops the connection left open by the refused send before the next pass.
            client->Abort();
            EXPECT_TRUE(FSink->Events(QStringLiteral("MAIL")).isEmpty());
            EXPECT_TRUE(FSink->Transactions().isEmpty());
            continue;
        }
        client->Send();
        client->Logout();
        const QList<SmtpSink::Event> mail = FSink->Events(QStringLiteral("MAIL"));
        ASSERT_EQ(mail.size(), 1);
        // The sender is plain ASCII, but the SMTPUTF8 parameter is still required because the
        // recipients need it.
        EXPECT_EQ(mail.first().Arg, QStringLiteral("FROM:<sender@n.test> SMTPUTF8"));
        const QList<SmtpSink::Transaction> received = FSink->Transactions();
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.first().Recipients, (QStringList{jurgen, info}));
        const QByteArray header = HeaderOf(received.first().Data);
        // The header carries the addresses as raw UTF-8, not encoded words.
        EXPECT_TRUE(header.contains(" <" + jurgen.toUtf8() + ">\r\n")) << header.constData();
        EXPECT_TRUE(header.contains("\r\nCc: " + info.toUtf8() + "\r\n")) << header.constData();
    }
}

// Text the default charset holds goes out in it; any other text makes the message UTF-8
// instead of turning characters into "?".
TEST_F(SmtpSinkTest, TheCharsetHoldsTheText) {
    ASSERT_NO_FATAL_FAILURE(StartSink());
    // The first text uses only ISO-8859-1 characters. The second has Cyrillic letters and the euro
    // sign, which ISO-8859-1 lacks, so it must switch to UTF-8.
    const struct {
        QString text;
        QString charset;
    } cases[] = {
        {QStringLiteral("caf\u00e9 cr\u00e8me"), QStringLiteral("iso-8859-1")},
        {QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442 \u20ac 5"), QStringLiteral("utf-8")},
    };
    // The same sink collects every send, so the count grows by one per case, and last() is this
    // case's message.
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each case gets its own directory and a page containing its text.
        ComposedFiles files(c.text);
        auto client = Client();
        client->Login(FSink->Host(), FSink->Port(), QString(), QString());
        Compose(*client->Message(), files);
        client->Message()->SetSubject(c.text);
        client->Send();
        client->Logout();
        const QList<SmtpSink::Transaction> received = FSink->Transactions();
        ASSERT_EQ(received.size(), ++sent);
        TclMailMessage parsed;
        TclLines lines;
        AddTextToLines(lines, received.last().Data, false);
        parsed.SetMessageSource(lines);
        ASSERT_NE(parsed.Html(), nullptr);
        EXPECT_EQ(parsed.Html()->CharSet().toLower(), c.charset);
        const QString html = parsed.Html()->Strings().join(u'\n');
        EXPECT_TRUE(html.contains(c.text)) << html.toStdString();
        // The page's meta declaration must name the same charset the part went out in.
        EXPECT_TRUE(html.contains(QStringLiteral("charset=") + c.charset));
        // The subject carries the same text, so the header encoding must keep it intact too.
        EXPECT_EQ(parsed.Subject(), c.text);
    }
}

// With a user name the control logs in with the best mechanism the server offers.
TEST_F(SmtpSinkTest, LogsInWithTheOfferedMechanism) {
    // The expected picks show the preference: CRAM-MD5 over PLAIN, and PLAIN over LOGIN.
    const struct {
        QStringList offered;
        const char* used;
    } cases[] = {
        {{QStringLiteral("PLAIN"), QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5")},
         "CRAM-MD5"},
        {{QStringLiteral("PLAIN"), QStringLiteral("LOGIN")}, "PLAIN"},
        {{QStringLiteral("LOGIN")}, "LOGIN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        FSink = std::make_unique<SmtpSink>();
        FSink->SetAuth(c.offered);
        ASSERT_NO_FATAL_FAILURE(StartSink());
        const SmtpSink::Transaction t = SendComposed();
        // The sink confirms the credentials were accepted and records the user name it saw.
        EXPECT_TRUE(t.Authenticated);
        EXPECT_EQ(t.Login, FSink->User());
        const QList<SmtpSink::Event> auth = FSink->Events(QStringLiteral("AUTH"));
        ASSERT_EQ(auth.size(), 1);
        EXPECT_EQ(auth.first().Arg, QLatin1String(c.used));
    }
}

// A server that offers STARTTLS gets it before any AUTH, although it offers AUTH in clear
// too; the certificate goes through OnVerifyServer, whose answer decides.
TEST_F(SmtpSinkTest, StartTlsBeforeAuth) {
    // The sink offers STARTTLS and also offers AUTH in clear text.
    FSink->SetStartTls(true);
    FSink->SetAuth({QStringLiteral("PLAIN"), QStringLiteral("LOGIN")});
    ASSERT_NO_FATAL_FAILURE(StartSink());
    // Parsed from the sink's PEM so it can be compared with the certificate the callback receives.
    const QSslCertificate sinkCertificate(FSink->CertificatePem());
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "certificate accepted" : "certificate declined");
        auto client = Client();
        int asked = 0;
        // Counts the calls and answers with this pass's choice. The incoming AVerified must
        // already be false for the self-signed certificate.
        client->OnVerifyServer = [&](QObject*, TclCertificate* ACertificate, const QString&, int,
                                     bool& AVerified) {
            ++asked;
            EXPECT_FALSE(AVerified) << "a self-signed certificate is not trusted by itself";
            EXPECT_EQ(ACertificate->Certificate(), sinkCertificate);
            AVerified = accept;
        };
        if (accept) {
            LoginAndSend(*client, FSink->Password());
        } else {
            // When the certificate is declined, the session fails with a socket error and is then
            // aborted.
            EXPECT_THROW(LoginAndSend(*client, FSink->Password()), EclSocketError);
            client->Abort();
        }
        EXPECT_EQ(asked, 1);
    }
    QStringList verbs;
    for (const SmtpSink::Event& e : FSink->Events()) {
        verbs.append(e.Verb + (e.Tls ? QStringLiteral("/tls") : QString()));
        if (e.Verb == QLatin1String("AUTH")) {
            EXPECT_TRUE(e.Tls) << "AUTH in clear";
        }
    }
    // Covers both connections. The first runs a full session under TLS, with one RCPT per
    // recipient. The declined one stops right after STARTTLS, with no second EHLO.
    EXPECT_EQ(verbs.join(u' '), QStringLiteral("EHLO STARTTLS EHLO/tls AUTH/tls MAIL/tls RCPT/tls "
                                               "RCPT/tls RCPT/tls RCPT/tls DATA/tls QUIT/tls "
                                               "EHLO STARTTLS"));
    const QList<SmtpSink::Transaction> received = FSink->Transactions();
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received.first().Tls);
    EXPECT_TRUE(received.first().Authenticated);
    // After STARTTLS, PLAIN is chosen over LOGIN.
    EXPECT_EQ(FSink->Events(QStringLiteral("AUTH")).first().Arg, QStringLiteral("PLAIN"));
}

// A wrong password is refused by the server with reply 535.
TEST_F(SmtpSinkTest, RefusedLoginRaisesAndAbortIsClean) {
    FSink->SetAuth({QStringLiteral("PLAIN")});
    ASSERT_NO_FATAL_FAILURE(StartSink());
    auto client = Client();
    try {
        LoginAndSend(*client, QStringLiteral("wrong"));
        ADD_FAILURE() << "sent with a wrong password";
    } catch (const EclTcpClientError& e) {
        // The error code is the server's reply code itself.
        EXPECT_EQ(e.ErrorCode(), 535);
        EXPECT_TRUE(e.Message().contains(QLatin1String("535"))) << e.Message().toStdString();
    }
    // Abort after a failed session must not throw and must leave the client inactive.
    EXPECT_NO_THROW(client->Abort());
    EXPECT_FALSE(client->Active());
    EXPECT_TRUE(FSink->Transactions().isEmpty());
    EXPECT_TRUE(FSink->Events(QStringLiteral("MAIL")).isEmpty());
}

// A 4xx or 5xx reply at any step of the transaction is an error with the server's code and
// text, and nothing is delivered.
TEST_F(SmtpSinkTest, ARefusalAtAnyStepRaises) {
    const struct {
        const char* verb;
        const char* reply;
        int code;
    } cases[] = {
        {"MAIL", "550 5.7.1 Sender refused", 550},
        {"RCPT", "452 4.5.3 Too many recipients", 452},
        {"DATA", "554 5.6.0 Message refused", 554},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        FSink = std::make_unique<SmtpSink>();
        // RCPT failures are set per address; the other verbs fail as a whole command.
        if (QLatin1String(c.verb) == QLatin1String("RCPT"))
            FSink->FailRecipient(QStringLiteral("b@y.test"), QLatin1String(c.reply));
        else
            FSink->FailCommand(QLatin1String(c.verb), QLatin1String(c.reply));
        ASSERT_NO_FATAL_FAILURE(StartSink());
        auto client = Client();
        client->Login(FSink->Host(), FSink->Port(), QString(), QString());
        Compose(*client->Message(), FFiles);
        try {
            client->Send();
            ADD_FAILURE() << "reported as sent";
        } catch (const EclTcpClientError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            // sliced(4) drops the code and space. For example, "550 5.7.1 Sender refused" leaves
            // "5.7.1 Sender refused", which must appear in the message.
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.reply).sliced(4)))
                << e.Message().toStdString();
        }
        client->Abort();
        // No transaction completes, even for recipients the server had already accepted.
        EXPECT_TRUE(FSink->Transactions().isEmpty());
    }
}

// A server that refuses EHLO is greeted with HELO and then takes the message.
TEST_F(SmtpSinkTest, HeloWhenEhloIsRefused) {
    // EHLO is refused with 502 to force the HELO fallback.
    FSink->FailCommand(QStringLiteral("EHLO"), QStringLiteral("502 5.5.2 Command not implemented"));
    ASSERT_NO_FATAL_FAILURE(StartSink());
    SendComposed();
    EXPECT_EQ(FSink->Events(QStringLiteral("HELO")).size(), 1);
    // Although LoginAndSend passes the sink's user name, no AUTH is expected after HELO.
    EXPECT_TRUE(FSink->Events(QStringLiteral("AUTH")).isEmpty());
}

// Attached files arrive as their bytes, whatever they hold, both for the program's own reader
// and for Python's email package; a JPEG picture of the page goes out as image/jpeg.
TEST_F(SmtpSinkTest, AttachedFilesArriveAsTheirBytes) {
    ASSERT_NO_FATAL_FAILURE(StartSink());
    // Each case supplies a file name and the exact bytes to attach.
    const QList<AttachedFileCase> files = AttachedFileCases();
    const QString photo = FFiles.Dir.filePath(QStringLiteral("photo.jpg"));
    // The JPEG bytes are followed by 256 bytes of every value. The page is then overwritten so it
    // references only photo.jpg.
    WriteFile(photo, "\xFF\xD8\xFF\xE0" + AllBytes(1));
    WriteFile(FFiles.Page(), "<html><body><p>See <img src=\"photo.jpg\"></p></body></html>");
    auto client = Client();
    client->Login(FSink->Host(), FSink->Port(), QString(), QString());
    // Compose runs after the page is overwritten, so the message uses the new page with its single
    // picture.
    Compose(*client->Message(), FFiles);
    for (const auto& f : files) {
        const QString path = FFiles.Dir.filePath(QLatin1String(f.name));
        WriteFile(path, f.bytes);
        client->Message()->AddAttachment(path);
    }
    client->Send();
    client->Logout();
    const QList<SmtpSink::Transaction> received = FSink->Transactions();
    ASSERT_EQ(received.size(), 1);
    const QByteArray data = received.first().Data;

    // The same data is checked by two readers: the program's own parser and the sink's reader of
    // parts.
    TclMailMessage own;
    own.SetMessageBytes(data);
    QList<SmtpSink::ForeignPart> foreign;
    QString error;
    ASSERT_TRUE(SmtpSink::ReadParts(data, foreign, &error)) << error.toStdString();
    // Returns the first part with that name, or an empty ForeignPart when none matches. A missing
    // part then fails the byte checks rather than crashing.
    auto foreignPart = [&](const QString& name) {
        for (const SmtpSink::ForeignPart& p : foreign)
            if (p.Name == name)
                return p;
        return SmtpSink::ForeignPart{};
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString name = QLatin1String(f.name);
        TclAttachmentBody* part = nullptr;
        // Scans every attachment; if a name occurs twice, the last match is the one checked.
        for (int i = 0; i < own.Attachments().Count(); ++i)
            if (own.Attachments().Items(i)->FileName() == name)
                part = own.Attachments().Items(i);
        ASSERT_NE(part, nullptr);
        // Uses == inside EXPECT_TRUE so a failure prints the size rather than the whole byte
        // array.
        EXPECT_TRUE(part->GetData() == f.bytes) << part->GetData().size() << " bytes";
        const SmtpSink::ForeignPart p = foreignPart(name);
        EXPECT_TRUE(p.Data == f.bytes)
            << p.Data.size() << " bytes, sent as " << p.Encoding.toStdString();
    }
    // The embedded photo is found by name among the parts and must carry the image/jpeg type.
    EXPECT_EQ(foreignPart(QStringLiteral("photo.jpg")).Type, QStringLiteral("image/jpeg"));
    EXPECT_EQ(foreignPart(QStringLiteral("photo.jpg")).Data, ReadAll(photo));
}

// Every message goes out with a Message-ID of its own, made from the sender's domain; without
// a domain in the sender the id still has a valid right side.
TEST_F(SmtpSinkTest, EachMessageCarriesAUniqueMessageId) {
    ASSERT_NO_FATAL_FAILURE(StartSink());
    // Group 1 is the whole id in angle brackets, and group 2 is its right side, which must be
    // non-empty. The field must start the data or follow a CRLF, and the match ignores case.
    const QRegularExpression field(
        QStringLiteral("(?:^|\r\n)Message-ID: (<[^<>@\\s]+@([^<>\\s]+)>)\r\n"),
        QRegularExpression::CaseInsensitiveOption);
    const struct {
        QString from;
        QString domain;
    } cases[] = {
        {QStringLiteral("Sender <sender@n.test>"), QStringLiteral("n.test")},
        {QStringLiteral("sender@n.test"), QStringLiteral("n.test")},
        {QStringLiteral("nobody"), QString()},
    };
    QStringList ids;
    // All three messages go over one session, so the ids come from consecutive sends on the same
    // client.
    auto client = Client();
    client->Login(FSink->Host(), FSink->Port(), QString(), QString());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toStdString());
        Compose(*client->Message(), FFiles);
        client->Message()->SetFrom(c.from);
        client->Send();
        const QList<SmtpSink::Transaction> received = FSink->Transactions();
        // Transactions accumulate, so there must be one more than the ids collected so far.
        ASSERT_EQ(received.size(), ids.size() + 1);
        const QByteArray data = received.last().Data;
        // Latin-1 decoding maps every byte to a character, so the regex sees the header bytes
        // unchanged.
        const QRegularExpressionMatch m = field.match(QString::fromLatin1(HeaderOf(data)));
        ASSERT_TRUE(m.hasMatch()) << HeaderOf(data).constData();
        // For the sender with no domain, only the presence of some right side is checked, which
        // the regex already requires.
        if (!c.domain.isEmpty())
            EXPECT_EQ(m.captured(2), c.domain);
        TclMailMessage parsed;
        parsed.SetMessageBytes(data);
        // The program's own parser must report the same id, angle brackets included.
        EXPECT_EQ(parsed.MessageID(), m.captured(1));
        ids.append(m.captured(1));
    }
    client->Logout();
    // After removing duplicates there must still be one id per case, so every message had a
    // distinct id.
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), int(std::size(cases)));
}
