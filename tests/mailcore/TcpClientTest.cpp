// The line command client against the scripted server: replies split at any byte, the dot
// rules, refused codes, a peer that closes or stalls, batching, events and clean-up paths.
#include "ScriptedServer.h"
#include "TestLineClient.h"

#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Server and client, the client pointed at the server.
struct Session {
    explicit Session(QList<ScriptStep> steps)
        : server(std::make_unique<ScriptedServer>(std::move(steps))),
          client(std::make_unique<TestLineClient>()) {
        client->SetPort(server->Port());
    }
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<TestLineClient> client;
};

} // namespace

// One multi-line reply, whole and cut into pieces of 1, 2 and 3 bytes (CR and LF land in
// different reads), gives the same lines; 8-bit bytes arrive byte for byte.
TEST(TcpCommandClient, ReplySplitAtAnyByteGivesTheSameLines) {
    const QByteArray body("+OK 5 lines\r\nfirst\r\n..dotted\r\n\r\n8-bit \xE9\xFF\x80 \x01\r\n"
                          "lone LF\nlast\r\n.\r\n");
    const TclLines expected =
        Lines({"first", ".dotted", "", "8-bit \xE9\xFF\x80 \x01", "lone LF", "last"});
    for (const QList<int>& chunks : QList<QList<int>>{{}, {1}, {2}, {3}}) {
        SCOPED_TRACE(chunks.isEmpty() ? 0 : chunks.first());
        Session s({{{}, "+OK ready\r\n", chunks}, {"RETR 1", body, chunks}, Quit()});
        int reads = 0; // each read reports progress
        s.client->Connection()->OnProgress = [&](QObject*, qint64, qint64) { ++reads; };
        s.client->Open();
        EXPECT_TRUE(chunks.isEmpty() ? reads == 1 : reads > 3) << reads;
        EXPECT_EQ(s.client->Response(), Lines({"+OK ready"}));
        s.client->SendCommandSync(QStringLiteral("RETR 1"), {10});
        EXPECT_EQ(s.client->Response().first(), QByteArray("+OK 5 lines"));
        s.client->WaitMultipleLines(0);
        EXPECT_EQ(s.client->Response(), expected);
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty())
            << s.server->Mismatches().join('\n').toStdString();
    }
}

TEST(TcpCommandClient, DotRules) {
    struct Case {
        const char* name;
        QByteArray reply; // after the status line
        TclLines lines;
    } cases[] = {
        {"two dots become one", "..\r\n.\r\n", Lines({"."})},
        {"three dots become two", "...\r\n.\r\n", Lines({".."})},
        {"one leading dot of text stays", ".x\r\n..x\r\n.\r\n", Lines({".x", ".x"})},
        {"status-like data lines are data", "+OK 1 2\r\n-ERR no\r\n.\r\n",
         Lines({"+OK 1 2", "-ERR no"})},
        {"no data lines", ".\r\n", {}},
        {"nothing after the terminator belongs to the reply", "a\r\n.\r\n+OK next\r\n",
         Lines({"a"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Status line and data in one piece (no further read needed) and in two.
        for (bool together : {true, false}) {
            QList<ScriptStep> steps{Greeting()};
            if (together) {
                steps.append(ScriptStep{"LIST", "+OK\r\n" + c.reply});
            } else {
                steps.append(ScriptStep{"LIST", "+OK\r\n"});
                steps.append(ScriptStep{{}, c.reply, {}, 20});
            }
            steps.append(Quit());
            Session s(steps);
            s.client->Open();
            s.client->SendCommandSync(QStringLiteral("LIST"), {10});
            s.client->WaitMultipleLines(0);
            EXPECT_EQ(s.client->Response(), c.lines);
        }
    }
}

// The byte form of a multi-line reply: the data exactly as sent (dot-unstuffed, lone CR and LF
// kept), Response its lines; with the bytes kept from the command on, also when the status
// line and the data come in one piece; without, from the lines already cut.
TEST(TcpCommandClient, MultipleLinesAsBytes) {
    struct Case {
        const char* name;
        QByteArray reply; // after the status line
        QByteArray data;
        TclLines lines;
        bool exactOnlyWhenKept;
    } cases[] = {
        {"dots", "..\r\n...\r\n.x\r\n.\r\n", ".\r\n..\r\n.x\r\n", Lines({".", "..", ".x"}), false},
        {"no data lines", ".\r\n", "", {}, false},
        {"nothing after the terminator", "a\r\n.\r\n+OK next\r\n", "a\r\n", Lines({"a"}), false},
        {"lone CR and LF", "a\rb\nc\r\r\n..d\r\n.\r\n", "a\rb\nc\r\r\n.d\r\n",
         Lines({"a\rb", "c\r", ".d"}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool together : {true, false}) {
            for (bool kept : {true, false}) {
                if (c.exactOnlyWhenKept && !kept)
                    continue;
                SCOPED_TRACE(together * 10 + kept);
                QList<ScriptStep> steps{Greeting()};
                if (together) {
                    steps.append(ScriptStep{"LIST", "* note\r\n+OK\r\n" + c.reply});
                } else {
                    steps.append(ScriptStep{"LIST", "* note\r\n+OK\r\n"});
                    steps.append(ScriptStep{{}, c.reply, {}, 20});
                }
                steps.append(Quit());
                Session s(steps);
                s.client->Open();
                s.client->SetKeepReplyBytes(kept);
                s.client->SendCommandSync(QStringLiteral("LIST"), {10});
                EXPECT_EQ(s.client->WaitMultipleLinesBytes(0).toHex(), c.data.toHex());
                EXPECT_EQ(s.client->Response(), c.lines);
                s.client->SetKeepReplyBytes(false);
            }
        }
    }
}

// An uncoded line before the status line is skipped by the wait; removing the status line
// removes it too, so "+OK ..." never stays among the data.
TEST(TcpCommandClient, LinesBeforeTheStatusLineLeaveWithIt) {
    Session s({Greeting(), {"UIDL", "* notice\r\n+OK list follows\r\n1 abc\r\n.\r\n"}, Quit()});
    s.client->Open();
    s.client->SendCommandSync(QStringLiteral("UIDL"), {10});
    EXPECT_EQ(s.client->Response(), Lines({"* notice", "+OK list follows", "1 abc", "."}));
    EXPECT_EQ(s.client->LastResponseCode(), 10);
    s.client->WaitMultipleLines(0);
    EXPECT_EQ(s.client->Response(), Lines({"1 abc"}));
}

TEST(TcpCommandClient, RefusedCodeRaisesTheServersTextAndCode) {
    Session s({Greeting(), {"DELE 9", "-ERR no such message \t\r\n"}, {"NOOP", "+OK\r\n"}, Quit()});
    s.client->Open();
    try {
        s.client->SendCommandSync(QStringLiteral("DELE %d"), {10}, {9});
        FAIL() << "no error";
    } catch (const EclTcpClientError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("-ERR no such message"));
        EXPECT_EQ(e.ErrorCode(), 20);
    }
    EXPECT_EQ(s.client->Response(), Lines({"-ERR no such message \t"}));
    // The session stays usable, and Close still ends it politely.
    s.client->SendCommandSync(QStringLiteral("NOOP"), {10});
    s.client->Close();
    EXPECT_EQ(s.server->Received().last(), QByteArray("QUIT"));
}

TEST(TcpCommandClient, AcceptedListEndsAtItsFirstZero) {
    Session s({Greeting(), {"AUTH", "-ERR unknown\r\n"}, {"AUTH", "-ERR unknown\r\n"}, Quit()});
    s.client->Open();
    s.client->SendCommandSync(QStringLiteral("AUTH"), {10, 20});
    EXPECT_EQ(s.client->LastResponseCode(), 20);
    EXPECT_THROW(s.client->SendCommandSync(QStringLiteral("AUTH"), {10, 0, 20}), EclTcpClientError);
}

// The peer closes in the middle of a body: a socket error, the lines so far kept, and Close
// sends nothing more into the broken stream.
TEST(TcpCommandClient, PeerClosingMidBodyKeepsTheLinesSoFar) {
    Session s({Greeting(), {"RETR 1", "+OK\r\n"}, {{}, "one\r\ntwo\r\nthr", {}, 30, true}});
    int closes = 0;
    s.client->OnClose = [&](QObject*) { ++closes; };
    s.client->Open();
    s.client->SendCommandSync(QStringLiteral("RETR 1"), {10});
    try {
        s.client->WaitMultipleLines(0);
        FAIL() << "no error";
    } catch (const EclTcpClientError&) {
        FAIL() << "a protocol error instead of a socket error";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), ECONNRESET);
    }
    EXPECT_EQ(s.client->Response(), Lines({"one", "two", "thr"}));
    s.client->Close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(s.server->Received().contains("QUIT"));
}

// A stalled peer: the wait fails after the idle time-out while the event loop keeps running
// (a 10 ms timer ticks); Close then does not send QUIT into the stalled stream.
TEST(TcpCommandClient, StalledPeerTimesOutWhileEventsFlow) {
    Session s({Greeting(), {"RETR 1", "+OK\r\n"}, {{}, "complete\r\npartial line", {}, 30}});
    s.client->SetTimeOut(300);
    s.client->Open();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    s.client->SendCommandSync(QStringLiteral("RETR 1"), {10});
    try {
        s.client->WaitMultipleLines(0);
        FAIL() << "no time-out";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), -1);
        EXPECT_EQ(e.Message(), QStringLiteral("Timeout error occured"));
    }
    EXPECT_GE(ticks, 10);
    s.client->Close();
    Pump(50);
    EXPECT_EQ(s.server->Received(), Lines({"RETR 1"}));
    EXPECT_EQ(s.client->Response(), Lines({"complete", "partial line"}));
}

TEST(TcpCommandClient, SendMultipleLinesStuffsDotsAndBatches) {
    const TclLines lines = Lines({".a", "..", "", "b", "8-bit \xE9\xFF"});
    struct Case {
        int batchSize;
        QString trailer;
        QByteArray wire;
    } cases[] = {
        {8192, QStringLiteral("."), "..a\r\n...\r\n\r\nb\r\n8-bit \xE9\xFF\r\n.\r\n"},
        {11, QStringLiteral("."), "..a\r\n...\r\n\r\nb\r\n8-bit \xE9\xFF\r\n.\r\n"},
        {11, QString(), ".a\r\n..\r\n\r\nb\r\n8-bit \xE9\xFF\r\n"},
        {8192, QStringLiteral("END\r\n"), ".a\r\n..\r\n\r\nb\r\n8-bit \xE9\xFF\r\nEND\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batchSize);
        Session s({Greeting(), Quit()});
        s.client->Open();
        s.client->SetBatchSize(c.batchSize);
        QList<qint64> progress;
        qint64 total = -1;
        s.client->OnProgress = [&](QObject*, qint64 done, qint64 all) {
            progress.append(done);
            total = all;
        };
        s.client->SendMultipleLines(lines, c.trailer);
        s.client->Close();
        EXPECT_EQ(s.server->ReceivedBytes(), c.wire + "QUIT\r\n");
        // Progress counts the unstuffed lines plus the trailer, so stuffed bytes may pass the
        // total; those reports are dropped.
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(total, GetLinesByteSize(lines) + TextToWireBytes(c.trailer).size() +
                             (c.trailer.isEmpty() || c.trailer.endsWith('\n') ? 0 : 2));
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_LE(progress.last(), total);
        if (c.batchSize == 11) { // several batches, each reported
            EXPECT_GT(progress.size(), 2);
        }
    }
}

TEST(TcpCommandClient, LineTooLongForTheBatchSendsNothing) {
    Session s({Greeting(), Quit()});
    s.client->Open();
    s.client->SetBatchSize(16);
    try {
        s.client->SendMultipleLines(Lines({"short", "exactly 14 byte", "this one is too long"}),
                                    QStringLiteral("."));
        FAIL() << "no error";
    } catch (const EclTcpClientError& e) {
        EXPECT_EQ(e.ErrorCode(), -100);
        EXPECT_EQ(e.Message(), QStringLiteral("The data line length must be lower than BatchSize"));
    }
    s.client->SetBatchSize(0);
    try {
        s.client->SendMultipleLines(Lines({"a"}), QStringLiteral("."));
        FAIL() << "no error";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), -4);
    }
    s.client->SetBatchSize(8192);
    s.client->Close();
    EXPECT_EQ(s.server->ReceivedBytes(), QByteArray("QUIT\r\n"));
}

TEST(TcpCommandClient, MultiLineProgressReportsUpToTheTotal) {
    const QByteArray data = QByteArray("line of text\r\n").repeated(2000);
    Session s({Greeting(), {"RETR 1", "+OK\r\n"}, {{}, data + ".\r\n", {5000}, 20}, Quit()});
    s.client->Open();
    s.client->SetBatchSize(1024);
    const int total = static_cast<int>(data.size() + 3);
    QList<qint64> seen;
    s.client->OnProgress = [&](QObject*, qint64 done, qint64 all) {
        EXPECT_EQ(all, total);
        seen.append(done);
    };
    s.client->SendCommandSync(QStringLiteral("RETR 1"), {10});
    s.client->WaitMultipleLines(total);
    EXPECT_EQ(s.client->Response().size(), 2000);
    ASSERT_GT(seen.size(), 2);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.last(), total);
}

TEST(TcpCommandClient, CommandsAndEvents) {
    Session s({Greeting(),
               {"USER bob", "+OK\r\n"},
               {"PASS p%ss", "+OK\r\n"},
               {"A", ""},
               {"B", "+OK two\r\n"},
               Quit()});
    QStringList sent;
    QList<TclLines> received;
    int opens = 0, closes = 0;
    s.client->OnSendCommand = [&](QObject*, const QString& text) { sent.append(text); };
    s.client->OnReceiveResponse = [&](QObject*, const TclLines& lines) { received.append(lines); };
    s.client->OnOpen = [&](QObject*) { ++opens; };
    s.client->OnClose = [&](QObject*) { ++closes; };
    s.client->Login = true;
    s.client->SetUserName(QStringLiteral("bob"));
    s.client->SetPassword(QStringLiteral("p%ss"));

    EXPECT_THROW(s.client->SendCommand(QStringLiteral("NOOP")), EclSocketError); // not open
    s.client->Open();
    s.client->Open(); // already open: nothing
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(s.server->Connections(), 1);
    // A command with a line break is sent as written, with one CR LF appended.
    s.client->SendCommandSync(QStringLiteral("A\r\nB"), {10});
    s.client->Close();
    s.client->Close(); // already closed: no event
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(sent, (QStringList{"USER bob\r\n", "PASS p%ss\r\n", "A\r\nB\r\n", "QUIT\r\n"}));
    ASSERT_EQ(received.size(), 5);
    EXPECT_EQ(received[0], Lines({"+OK ready"}));
    EXPECT_EQ(received[3], Lines({"+OK two"}));
    EXPECT_TRUE(s.server->Mismatches().isEmpty())
        << s.server->Mismatches().join('\n').toStdString();
}

// A refused login closes the connection without QUIT, fires OnClose, raises the server's error.
TEST(TcpCommandClient, RefusedLoginClosesWithoutQuit) {
    Session s({Greeting(), {"USER bob", "+OK\r\n"}, {"PASS x", "-ERR denied\r\n"}});
    s.client->Login = true;
    s.client->SetUserName(QStringLiteral("bob"));
    s.client->SetPassword(QStringLiteral("x"));
    int closes = 0;
    s.client->OnClose = [&](QObject*) { ++closes; };
    try {
        s.client->Open();
        FAIL() << "no error";
    } catch (const EclTcpClientError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("-ERR denied"));
        EXPECT_EQ(e.ErrorCode(), 20);
    }
    EXPECT_FALSE(s.client->Active());
    EXPECT_EQ(closes, 1);
    Pump(30);
    EXPECT_FALSE(s.server->Received().contains("QUIT"));
    EXPECT_TRUE(s.server->PeerClosed());
}

TEST(TcpCommandClient, SilentCommandOnAConnectionTheServerClosed) {
    Session s({Greeting(), {"NOOP", "+OK\r\n", {}, 0, true}});
    s.client->Open();
    s.client->SendCommandSync(QStringLiteral("NOOP"), {10});
    Pump(30);
    s.client->SendSilentCommand(QStringLiteral("STAT"), {10});
    s.client->SendSilentCommand(QStringLiteral("UIDL %d"), {10}, {1});
    EXPECT_THROW(s.client->SendCommandSync(QStringLiteral("STAT"), {10}), EclSocketError);
}

TEST(TcpCommandClient, InvalidBatchSizeFailsBeforeConnecting) {
    Session s({Greeting()});
    s.client->SetBatchSize(0);
    try {
        s.client->Open();
        FAIL() << "no error";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), -4);
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid Batch Size"));
    }
    Pump(20);
    EXPECT_EQ(s.server->Connections(), 0);
}

// A Stop button that closes the client during a wait ends the wait with -6 and no QUIT.
TEST(TcpCommandClient, CloseDuringAWaitEndsIt) {
    Session s({Greeting(), {"RETR 1", "+OK\r\n"}});
    s.client->Open();
    s.client->SendCommandSync(QStringLiteral("RETR 1"), {10});
    QTimer::singleShot(50, [&] { s.client->Close(); });
    try {
        s.client->WaitMultipleLines(0);
        FAIL() << "no error";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), -6);
    }
    EXPECT_FALSE(s.client->Active());
    Pump(30);
    EXPECT_EQ(s.server->Received(), Lines({"RETR 1"}));
}

// The client destroyed by a handler during its own wait: the call fails cleanly.
TEST(TcpCommandClient, DestroyedDuringAWaitFailsCleanly) {
    ScriptedServer server({Greeting(), {"RETR 1", "+OK\r\n"}});
    auto* client = new TestLineClient;
    client->SetPort(server.Port());
    client->Open();
    client->SendCommandSync(QStringLiteral("RETR 1"), {10});
    QPointer<TestLineClient> guard(client);
    QTimer::singleShot(50, [client] { delete client; });
    EXPECT_THROW(client->WaitMultipleLines(0), EclSocketError);
    EXPECT_TRUE(guard.isNull());
}

// A server that never ends a line or a reply: the client stops at most one batch after the
// bound is passed, drops what it held, closes without QUIT and says why.
TEST(TcpCommandClient, EndlessLineOrReplyStopsAtItsBound) {
    constexpr qint64 LineBound = 64 * 1024;
    constexpr qint64 ReplyBound = 1024 * 1024;
    constexpr int Batch = 8192;
    struct Case {
        const char* name;
        QByteArray unit; // sent again and again
        bool body;       // after "+OK" in a multi-line reply; else as the status line itself
        int code;
        qint64 wireBound; // received bytes at which the bound is passed
    } cases[] = {
        {"line without end as the status line", QByteArray(1000, 'x'), false, clErrLineTooLong,
         LineBound},
        {"line without end in a body", QByteArray(1000, 'x'), true, clErrLineTooLong, LineBound},
        {"lines without end in a body", QByteArray(30, 'y') + "\r\n", true, clErrResponseTooLarge,
         ReplyBound * 32 / (30 + TclTcpCommandClient::ResponseLineCharge)},
        {"empty lines without end in a body", "\r\n", true, clErrResponseTooLarge,
         ReplyBound * 2 / TclTcpCommandClient::ResponseLineCharge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptStep endless{{}, c.unit};
        endless.Endless = true;
        Session s({Greeting(), {"RETR 1", c.body ? "+OK\r\n" : ""}, endless});
        s.client->SetMaxLineSize(LineBound);
        s.client->SetMaxResponseSize(ReplyBound);
        s.client->SetBatchSize(Batch);
        qint64 received = 0; // bytes read since the command, as the progress events count
        s.client->Connection()->OnProgress = [&](QObject*, qint64 bytes, qint64) {
            received = bytes;
        };
        s.client->OnProgress = [&](QObject*, qint64 bytes, qint64) { received = bytes; };
        int closes = 0;
        s.client->OnClose = [&](QObject*) { ++closes; };
        s.client->Open();
        try {
            s.client->SendCommandSync(QStringLiteral("RETR 1"), {10});
            ASSERT_TRUE(c.body) << "a line without end was taken as a reply";
            s.client->WaitMultipleLines(1 << 30);
            FAIL() << "no error";
        } catch (const EclTcpClientError&) {
            FAIL() << "a protocol error instead of a socket error";
        } catch (const EclSocketError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            EXPECT_EQ(e.Message(),
                      QString::fromLatin1(c.code == clErrLineTooLong ? clLineTooLongText
                                                                     : clResponseTooLargeText));
        }
        EXPECT_GT(received, c.wireBound * 9 / 10);
        EXPECT_LE(received, c.wireBound + Batch + 64);
        EXPECT_GT(s.server->EndlessSent(), received); // the server was still sending
        EXPECT_TRUE(s.client->Response().isEmpty());
        EXPECT_FALSE(s.client->Active());
        EXPECT_EQ(closes, 1);
        for (int i = 0; i < 100 && !s.server->PeerClosed(); ++i)
            Pump(10);
        EXPECT_TRUE(s.server->PeerClosed());
        s.client->Close();
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(s.server->Received(), Lines({"RETR 1"})); // no QUIT into the flood
    }
}

TEST(TcpClient, SettersNotifyOnlyOnChange) {
    TestLineClient client;
    int changes = 0;
    client.OnChanged = [&](QObject*) { ++changes; };
    // Current values: nothing fires.
    client.SetServer(client.Server());
    client.SetPort(110);
    client.SetBatchSize(8192);
    client.SetTimeOut(client.TimeOut());
    client.SetUseTLS(ctNone);
    client.SetTLSFlags(tfUseTLS);
    client.SetCertificateFlags({});
    client.SetKeepAlive(0);
    client.SetBitsPerSec(0);
    client.SetLocalBinding(QString());
    client.SetUserName(QString());
    client.SetPassword(QString());
    client.SetMaxLineSize(client.MaxLineSize());
    client.SetMaxResponseSize(client.MaxResponseSize());
    EXPECT_EQ(changes, 0);
    client.SetPort(995);
    client.SetUseTLS(ctImplicit);
    client.SetCertificateFlags(cfIgnoreDateInvalid);
    client.SetUserName(QStringLiteral("Bob"));
    client.SetUserName(QStringLiteral("bob")); // letter case counts
    client.SetMaxLineSize(1000);
    client.SetMaxResponseSize(0);
    EXPECT_EQ(changes, 7);
    TclFirewallSettings proxy;
    proxy.SetServer(QStringLiteral("proxy"));
    client.SetFirewallSettings(proxy);
    EXPECT_EQ(changes, 7);
    EXPECT_EQ(client.FirewallSettings()->Server(), QStringLiteral("proxy"));
}

TEST(TcpClient, LocalBinding) {
    Session s({Greeting(), Quit()});
    s.client->SetLocalBinding(QStringLiteral("127.0.0.1"));
    s.client->Open();
    EXPECT_EQ(s.client->Connection()->Socket()->localAddress(),
              QHostAddress(QHostAddress::LocalHost));
    s.client->Close();
    s.client->SetLocalBinding(QStringLiteral("192.0.2.1")); // not an address of this machine
    EXPECT_THROW(s.client->Open(), EclSocketError);
    EXPECT_FALSE(s.client->Active());
}

// Keep-alive ticks send their command between exchanges, never into a running one.
TEST(TcpClient, KeepAliveStaysApartFromARunningExchange) {
    QList<ScriptStep> steps{Greeting(), {"STAT", "+OK 0 0\r\n", {}, 250}};
    for (int i = 0; i < 40; ++i)
        steps.append(ScriptStep{"NOOP", "+OK\r\n"});
    Session s(steps);
    s.client->SetKeepAlive(40);
    s.client->Open();
    s.client->SendCommandSync(QStringLiteral("STAT"), {10}); // its reply takes 250 ms
    EXPECT_EQ(s.server->Received(), Lines({"STAT"}));
    Pump(150);
    EXPECT_GE(s.client->KeepAlives, 1);
    EXPECT_EQ(s.server->Received().count("NOOP"), s.client->KeepAlives);
    s.client->SetKeepAlive(0);
    EXPECT_TRUE(s.server->Mismatches().isEmpty())
        << s.server->Mismatches().join('\n').toStdString();
}

TEST(TcpCommandClient, FormatCommand) {
    EXPECT_EQ(FormatCommand(QStringLiteral("RETR %d"), {7}), QStringLiteral("RETR 7"));
    EXPECT_EQ(FormatCommand(QStringLiteral("APOP %s %s"), {QStringLiteral("u"), QString()}),
              QStringLiteral("APOP u "));
    EXPECT_EQ(FormatCommand(QStringLiteral("100%% %s"), {QStringLiteral("%d")}),
              QStringLiteral("100% %d"));
    EXPECT_THROW(FormatCommand(QStringLiteral("TOP %d %d"), {1}), EclConvertError);
    EXPECT_THROW(FormatCommand(QStringLiteral("X %d"), {QStringLiteral("abc")}), EclConvertError);
}
