// The SMTP control against the in-process scripted server, for what a real server does not
// stage on demand: replies cut into small pieces, the old "AUTH=" form, the exact bytes on the
// wire, and a connection lost during DATA.
#include "ScriptedServer.h"
#include "smtp/Smtp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A plain-text body file and a message to the scripted server's addresses.
struct PlainMessage {
    QTemporaryDir Dir;
    IMessage Message;

    explicit PlainMessage(const QByteArray& ABody, const QByteArray& AAttachment = {}) {
        const QString body = Dir.filePath(QStringLiteral("body.txt"));
        QFile f(body);
        f.open(QIODevice::WriteOnly);
        f.write(ABody);
        f.close();
        Message.Prepare(1, 0, QStringLiteral("text/plain"));
        Message.SetFrom(QStringLiteral("s@n.test"));
        Message.To().Add(QStringLiteral("r@x.test"), 0);
        Message.Bcc().Add(QStringLiteral("hidden@w.test"), 0);
        Message.SetSubject(QStringLiteral("scripted"));
        Message.SetHtmlFile(body);
        if (!AAttachment.isEmpty()) {
            const QString file = Dir.filePath(QStringLiteral("big.bin"));
            QFile a(file);
            a.open(QIODevice::WriteOnly);
            a.write(AAttachment);
            a.close();
            Message.AddAttachment(file);
        }
    }
};

QList<ScriptStep> Envelope() {
    return {
        {{}, "220 ready\r\n"},
        {"*", "250-sink\r\n250 SIZE 1000000\r\n"},
        {"MAIL FROM:<s@n.test>", "250 ok\r\n"},
        {"RCPT TO:<r@x.test>", "250 ok\r\n"},
        {"RCPT TO:<hidden@w.test>", "250 ok\r\n"},
        {"DATA", "354 go ahead\r\n"},
    };
}

} // namespace

// Multi-line replies arriving a few bytes at a time, AUTH LOGIN offered in the old "AUTH="
// form, and the body's dot lines stuffed on the wire, with no Bcc field.
TEST(SmtpScripted, RepliesInPiecesAndTheBytesOnTheWire) {
    ScriptedServer server({
        {{}, "220-first line\r\n220 ready\r\n", {5}},
        {"*", "250-sink\r\n250-SIZE 1000\r\n250-AUTH=LOGIN\r\n250 8BITMIME\r\n", {3}},
        {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n", {4}},
        {"dXNlcg==", "334 UGFzc3dvcmQ6\r\n"},
        {"cGFzcyB3b3Jk", "235 2.7.0 ok\r\n", {2}},
        {"MAIL FROM:<s@n.test>", "250 ok\r\n"},
        {"RCPT TO:<r@x.test>", "251 forwarded\r\n"},
        {"RCPT TO:<hidden@w.test>", "250 ok\r\n"},
        {"DATA", "354 go ahead\r\n", {1}},
        {".", "250-queued\r\n250 as 12\r\n", {3}, 0, false, false, false, true},
        {"QUIT", "221 bye\r\n", {}, 0, true},
    });
    PlainMessage message("first\r\n.\r\n..x\r\nlast\r\n");
    TSmtp client;
    client.SetTimeout(10000);
    client.Login(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("user"),
                 QStringLiteral("pass word"));
    client.Send(&message.Message);
    client.Logout();
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join(u'\n').toStdString();
    const QByteArray wire = server.ReceivedBytes();
    EXPECT_TRUE(wire.contains("\r\nfirst\r\n..\r\n...x\r\nlast\r\n")) << wire.constData();
    EXPECT_TRUE(wire.endsWith("\r\n.\r\nQUIT\r\n"));
    EXPECT_FALSE(wire.toLower().contains("\r\nbcc:"));
    EXPECT_FALSE(client.Active());
}

// A connection lost during DATA, or after the data but before the server's reply, is an
// error: the message was not accepted.
TEST(SmtpScripted, AConnectionLostDuringDataRaises) {
    const struct {
        const char* name;
        ScriptStep drop;
    } cases[] = {
        {"at the first data line", {"*", {}, {}, 0, true}},
        {"before the reply", {".", {}, {}, 0, true, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ScriptStep> steps = Envelope();
        steps.append(c.drop);
        ScriptedServer server(steps);
        // Large enough that the client is still writing when the server goes.
        PlainMessage message("text\r\n", QByteArray(8 << 20, 'b'));
        TSmtp client;
        client.SetTimeout(10000);
        client.Login(QStringLiteral("127.0.0.1"), server.Port(), QString(), QString());
        EXPECT_THROW(client.Send(&message.Message), EclSocketError);
        EXPECT_NO_THROW(client.Abort());
        EXPECT_FALSE(client.Active());
        EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join(u'\n').toStdString();
    }
}

// A server that never answers the end of the data: the wait ends at the time-out, or at once
// when Abort runs meanwhile (the window's events are dispatched during the wait), with an
// error either way.
TEST(SmtpScripted, TimeOutAndAbortEndAStalledSend) {
    for (bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "Abort" : "time-out");
        QList<ScriptStep> steps = Envelope();
        steps.append({".", {}, {}, 0, false, false, false, true}); // and no reply
        ScriptedServer server(steps);
        PlainMessage message("text\r\n");
        TSmtp client;
        client.SetTimeout(abort ? 10000 : 300);
        client.Login(QStringLiteral("127.0.0.1"), server.Port(), QString(), QString());
        if (abort)
            QTimer::singleShot(200, &client, [&client] { client.Abort(); });
        QElapsedTimer took;
        took.start();
        try {
            client.Send(&message.Message);
            ADD_FAILURE() << "reported as sent";
        } catch (const EclSocketError& e) {
            EXPECT_EQ(e.ErrorCode(), abort ? -6 : -1) << e.Message().toStdString();
        }
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_NO_THROW(client.Abort()); // as the window does after every failure
        EXPECT_FALSE(client.Active());
    }
}

// A server whose EHLO reply never ends: the control stops at the bound of a reply (64 KiB), long
// before a message's bound, and says why; the connection is dropped without QUIT.
TEST(SmtpScripted, AnEndlessEhloReplyStopsAtTheReplyBound) {
    ScriptStep endless{"*", "250-AN-EXTENSION-THAT-NEVER-ENDS\r\n"};
    endless.Endless = true;
    ScriptedServer server({{{}, "220 ready\r\n"}, endless});
    TSmtp client;
    client.SetTimeout(10000);
    qint64 received = 0;
    client.Connection()->OnProgress = [&](QObject*, qint64 bytes, qint64) { received = bytes; };
    try {
        client.Login(QStringLiteral("127.0.0.1"), server.Port(), QString(), QString());
        ADD_FAILURE() << "logged in";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), clErrReplyTooLarge) << e.Message().toStdString();
        EXPECT_EQ(e.Message(), QString::fromLatin1(clReplyTooLargeText));
    }
    EXPECT_LE(received, 64 * 1024 + client.BatchSize());
    EXPECT_LT(server.EndlessSent(), server.EndlessCap);
    EXPECT_FALSE(client.Active());
    EXPECT_FALSE(server.Received().contains("QUIT"));
}

// The envelope with one step put in place of the step at `at` (the steps after it left out), or
// after the data (-1, with the message's lines taken first).
QList<ScriptStep> EnvelopeWith(const ScriptStep& AStep, int AAt) {
    QList<ScriptStep> steps = Envelope();
    if (AAt >= 0) {
        steps[AAt] = AStep;
        return steps.mid(0, AAt + 1);
    }
    steps.append(AStep);
    steps.last().SkipTo = true;
    return steps;
}

// Sends a message through a server of these steps: the send must end as a time-out, after at
// least about one time-out and before `ABound` ms, never reported as sent, without QUIT.
void ExpectSendTimesOut(const QList<ScriptStep>& ASteps, int ATimeOut, qint64 ABound) {
    ScriptedServer server(ASteps);
    PlainMessage message("text\r\n");
    TSmtp client;
    client.SetTimeout(ATimeOut);
    QElapsedTimer took;
    took.start();
    try {
        client.Login(QStringLiteral("127.0.0.1"), server.Port(), QString(), QString());
        client.Send(&message.Message);
        ADD_FAILURE() << "reported as sent, after " << took.elapsed() << " ms";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), -1) << e.Message().toStdString();
        EXPECT_EQ(e.Message(), QStringLiteral("Timeout error occured"));
    }
    EXPECT_GE(took.elapsed(), ATimeOut * 9 / 10); // timers may fire 5% early
    EXPECT_LT(took.elapsed(), ABound);
    EXPECT_NO_THROW(client.Abort()); // as the window does after every failure
    EXPECT_FALSE(client.Active());
    ASSERT_TRUE(PumpUntil([&] { return server.PeerClosed(); }));
    EXPECT_FALSE(server.Received().contains("QUIT"));
}

// A server that drips its reply a byte at a time keeps the socket active, but a reply must be
// whole within the time-out: the send ends as a time-out after about one, long before its
// overall limit, wherever the server drips, and is never reported as sent.
TEST(SmtpScripted, ADrippingServerEndsTheSendAsATimeOut) {
    constexpr int TimeOut = 1000;
    const struct {
        const char* name;
        ScriptStep drip; // in place of the envelope step of the same command
        int at;          // that step's index in Envelope(); -1 after it
    } cases[] = {
        {"greeting", {{}, "220 " + QByteArray(80, 'g') + "\r\n", {1}, 100}, 0},
        {"EHLO line", {"*", "250-sink\r\n250 " + QByteArray(80, 'e') + "\r\n", {10, 1}, 100}, 1},
        {"reply to the data",
         {".", "250 " + QByteArray(80, 'q') + "\r\n", {1}, 100, false, false, false, true},
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound is the send's overall limit: a loaded machine may stretch the time-out.
        ExpectSendTimesOut(EnvelopeWith(c.drip, c.at), TimeOut, TSmtp::SendLimitTimeOuts * TimeOut);
    }
}

// A server that holds a reply back with continuation lines, one every 0.8 time-out, keeps the
// socket active; the wait for the reply's last line, those lines included, still ends within
// the time-out, as a time-out and long before the send's overall limit, wherever the server
// does so; the send is not reported as sent and no QUIT follows. (The last line would come
// after eight seconds.)
TEST(SmtpScripted, ContinuationLinesHoldNoReplyPastTheTimeOut) {
    constexpr int TimeOut = 1000;
    const struct {
        const char* name;
        ScriptStep held; // in place of the envelope step of the same command
        int at;          // that step's index in Envelope(); -1 after it
    } cases[] = {
        {"greeting", HeldReply({}, "220-wait..\r\n", "220 ready\r\n", TimeOut * 4 / 5), 0},
        {"EHLO", HeldReply("*", "250-wait..\r\n", "250 SIZE 1000000\r\n", TimeOut * 4 / 5), 1},
        {"reply to the data", HeldReply(".", "250-wait..\r\n", "250 queued\r\n", TimeOut * 4 / 5),
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ScriptStep> steps = EnvelopeWith(c.held, c.at);
        steps.append({"QUIT", "221 bye\r\n", {}, 0, true});
        ExpectSendTimesOut(steps, TimeOut, 2 * TimeOut);
    }
}

// A server that answers every command late, each reply whole within the time-out, keeps the
// send going: for a message to many recipients the send as a whole still ends at its limit,
// a few time-outs after the login began, in the middle of the envelope.
TEST(SmtpScripted, ASendEndsAtItsOverallLimit) {
    constexpr int TimeOut = 400;
    constexpr int Late = TimeOut / 2;
    PlainMessage message("text\r\n");
    QList<ScriptStep> steps = Envelope();
    for (int i = 0; i < 20; ++i) {
        const QByteArray to = "r" + QByteArray::number(i) + "@x.test";
        message.Message.To().Add(QString::fromLatin1(to), 0);
        steps.insert(4 + i, {"RCPT TO:<" + to + ">", "250 ok\r\n"}); // before the Bcc
    }
    for (ScriptStep& step : steps)
        step.DelayMs = Late;
    // Far past the limit if each reply were waited for.
    ASSERT_GT(steps.size() * Late, 2 * TSmtp::SendLimitTimeOuts * TimeOut);
    ScriptedServer server(steps);
    TSmtp client;
    client.SetTimeout(TimeOut);
    QElapsedTimer took;
    took.start();
    try {
        client.Login(QStringLiteral("127.0.0.1"), server.Port(), QString(), QString());
        client.Send(&message.Message);
        ADD_FAILURE() << "reported as sent";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), clErrSmtpTimeLimit) << e.Message().toStdString();
    }
    EXPECT_GE(took.elapsed(), client.SendLimit() * 9 / 10); // timers may fire 5% early
    EXPECT_LT(took.elapsed(), client.SendLimit() + 3000);
    EXPECT_FALSE(client.Active());
    EXPECT_FALSE(server.Received().contains("QUIT"));
}

// A large message gets more time: it may take longer to go out than a small one's limit. The
// client's own rate limit holds the upload to half as long again as that limit (9 s) and a
// fifth of this message's (over 45 s): seconds of margin either way, also on a loaded machine.
TEST(SmtpScripted, ALargeMessageHasMoreTime) {
    constexpr int TimeOut = 1000;
    constexpr qint64 Attachment = 2 << 20;
    const qint64 wire = Attachment * 4 / 3; // as base64
    const qint64 upload = TSmtp::SendLimitTimeOuts * TimeOut * 3 / 2;
    ASSERT_LT(upload * 5,
              TSmtp::SendLimitTimeOuts * TimeOut + wire / TSmtp::SendLimitBytes * TimeOut);
    QList<ScriptStep> steps = Envelope();
    steps.append({".", "250 queued\r\n", {}, 0, false, false, false, true});
    steps.append({"QUIT", "221 bye\r\n", {}, 0, true});
    ScriptedServer server(steps);
    PlainMessage message("text\r\n", QByteArray(Attachment, 'b'));
    TSmtp client;
    client.SetTimeout(TimeOut);
    client.SetBitsPerSec(int(wire * 8 * 1000 / upload));
    QElapsedTimer took;
    took.start();
    client.Login(QStringLiteral("127.0.0.1"), server.Port(), QString(), QString());
    EXPECT_NO_THROW(client.Send(&message.Message));
    EXPECT_GT(took.elapsed(), client.SendLimit());
    EXPECT_NO_THROW(client.Logout());
    EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join(u'\n').toStdString();
}

// Without SMTPUTF8 every address goes out in ASCII, a domain beyond it as its A-label: the
// sender, each recipient (Bcc too) and the addresses of the header, Reply-To among them.
TEST(SmtpScripted, DomainsBeyondAsciiGoAsTheirALabels) {
    ScriptedServer server({
        {{}, "220 ready\r\n"},
        {"*", "250-sink\r\n250 8BITMIME\r\n"},
        {"MAIL FROM:<alice@xn--bcher-kva.example>", "250 ok\r\n"},
        {"RCPT TO:<r@x.test>", "250 ok\r\n"},
        {"RCPT TO:<zoe@xn--bcher-kva.example>", "250 ok\r\n"},
        {"RCPT TO:<hidden@xn--bcher-kva.example>", "250 ok\r\n"},
        {"DATA", "354 go ahead\r\n"},
        {".", "250 queued\r\n", {}, 0, false, false, false, true},
    });
    PlainMessage message("text\r\n");
    message.Message.SetFrom(QStringLiteral("Alice <alice@b\u00fccher.example>"));
    message.Message.Cc().Add(QStringLiteral("Zo\u00eb <zoe@b\u00fccher.example>"), 0);
    message.Message.Bcc().Clear();
    message.Message.Bcc().Add(QStringLiteral("hidden@b\u00fccher.example"), 0);
    message.Message.Header().SetReplyTo(QStringLiteral("info@b\u00fccher.example"));
    TSmtp client;
    client.SetTimeout(10000);
    client.Login(QStringLiteral("127.0.0.1"), server.Port(), QString(), QString());
    EXPECT_NO_THROW(client.Send(&message.Message));
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join(u'\n').toStdString();
    const QByteArray wire = server.ReceivedBytes();
    for (const char c : wire)
        ASSERT_LT(quint8(c), 128) << wire.constData();
    EXPECT_TRUE(wire.contains("\r\nFrom: Alice <alice@xn--bcher-kva.example>\r\n"))
        << wire.constData();
    EXPECT_TRUE(wire.contains("\r\nReply-To: info@xn--bcher-kva.example\r\n")) << wire.constData();
    EXPECT_TRUE(wire.contains(" <zoe@xn--bcher-kva.example>\r\n")) << wire.constData();
    client.Abort();
}
