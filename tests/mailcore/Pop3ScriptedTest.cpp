// The POP3 client against the scripted server: reply parse tables, the AUTH decision, the
// published APOP, CRAM-MD5 and NTLMv2 vectors, junk and split replies, stalls, the message
// link and the failures that must not send QUIT.
#include "ScriptedServer.h"
#include "clMailMessage.h"
#include "clPop3.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>

namespace {

QList<ScriptStep> Login() {
    return {{"USER alice", "+OK\r\n"}, {"PASS secret", "+OK logged in\r\n"}};
}
struct Session {
    explicit Session(QList<ScriptStep> steps)
        : server(std::make_unique<ScriptedServer>(std::move(steps))),
          client(std::make_unique<TclPop3>()) {
        client->SetServer(QStringLiteral("127.0.0.1"));
        client->SetPort(server->Port());
        client->SetTimeOut(5000);
        client->SetUserName(QStringLiteral("alice"));
        client->SetPassword(QStringLiteral("secret"));
    }
    // Greeting and USER/PASS, then the given steps, then QUIT.
    static Session LoggedIn(const QList<ScriptStep>& steps) {
        QList<ScriptStep> all{Greeting()};
        all += Login();
        all += steps;
        all.append(Quit());
        return Session(all);
    }
    std::string mismatches() const { return server->Mismatches().join('\n').toStdString(); }
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<TclPop3> client;
};

// A message that records the sources it is given and can refuse them like a failing parser.
class RecordingMessage : public TclMailMessageSink {
public:
    void SetMessageSource(const TclLines& ASource) override {
        Sources.append(ASource);
        if (FailWith)
            throw EclException(QStringLiteral("Wrong encode method in field"), FailWith);
    }
    QList<TclLines> Sources;
    int FailWith = 0;
};

} // namespace

TEST(Pop3Client, DefaultsAndSettingsNotifyOnlyOnChange) {
    TclPop3 client;
    EXPECT_EQ(client.Port(), 110);
    EXPECT_EQ(client.CurrentMessage(), -1);
    int changes = 0;
    client.OnChanged = [&](QObject*) { ++changes; };
    client.SetUseSasl(true);
    client.SetUseSasl(true);
    client.SetSaslOnly(true);
    client.SetSaslOnly(true);
    EXPECT_EQ(changes, 2);
}

TEST(Pop3Client, StatParseTable) {
    struct Case {
        QByteArray reply;
        int count;
    } cases[] = {
        {"+OK 2 320\r\n", 2},
        {"+OK 0 0\r\n", 0},
        {"+OK 2 320  \r\n", 2},
        {"+OK\r\n", 0},
        {"+OK 2\r\n", 0},
        {"+OK 2 320 extra\r\n", 0},
        {"+OK two 320\r\n", 0},
        {"+OK -2 320\r\n", 0},
        {"+OK 99999999999 1\r\n", 0},
        {"* junk before the status line\r\n+OK 3 960\r\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        Session s = Session::LoggedIn({{"STAT", c.reply}});
        s.client->Open();
        EXPECT_EQ(s.client->MessageCount(), c.count);
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
    }
}

// STAT once; DELE lowers the cached count without a new STAT; RSET forgets it; a refused DELE
// lowers nothing; a new session asks again.
TEST(Pop3Client, CountIsCachedLoweredByDeleteAndForgottenByReset) {
    Session s = Session::LoggedIn({{"STAT", "+OK 3 900\r\n"},
                                   {"DELE 3", "+OK\r\n"},
                                   {"DELE 9", "-ERR no such message\r\n"},
                                   {"RSET", "+OK\r\n"},
                                   {"STAT", "+OK 3 900\r\n"}});
    s.client->Open();
    EXPECT_EQ(s.client->MessageCount(), 3);
    EXPECT_EQ(s.client->MessageCount(), 3);
    s.client->Delete(3);
    EXPECT_EQ(s.client->CurrentMessage(), 3);
    EXPECT_EQ(s.client->MessageCount(), 2);
    try {
        s.client->Delete(9);
        ADD_FAILURE() << "refused DELE accepted";
    } catch (const EclTcpClientError& e) {
        EXPECT_EQ(e.ErrorCode(), 20);
        EXPECT_EQ(e.Message(), QStringLiteral("-ERR no such message"));
    }
    EXPECT_EQ(s.client->MessageCount(), 2);
    s.client->Reset();
    EXPECT_EQ(s.client->MessageCount(), 3);
    s.client->Close();
    EXPECT_EQ(s.server->Received(), Lines({"USER alice", "PASS secret", "STAT", "DELE 3", "DELE 9",
                                           "RSET", "STAT", "QUIT"}));
}

// A DELE sent with the next RETR: its reply and the message come apart, together in one
// write, or a byte at a time; either way each reply goes to its own command and the session
// stays in step for the next one.
TEST(Pop3Client, DeleteSharingTheRetrieveRoundTripReadsBothReplies) {
    const QByteArray message = "Subject: two\r\n\r\n..dotted\r\nbody\r\n";
    const QByteArray retrieved = "+OK message follows\r\n" + message + ".\r\n";
    struct Case {
        const char* name;
        QByteArray deleReply, retrReply;
        QList<int> chunks;
    } cases[] = {
        {"apart", "+OK deleted\r\n", retrieved, {}},
        {"together", "", "+OK deleted\r\n" + retrieved, {}},
        {"trickled", "", "+OK deleted\r\n" + retrieved, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s = Session::LoggedIn({{"STAT", "+OK 2 900\r\n"},
                                       Capabilities(),
                                       {"DELE 1", c.deleReply},
                                       {"RETR 2", c.retrReply, c.chunks},
                                       {"NOOP", "+OK\r\n"}});
        s.client->Open();
        EXPECT_EQ(s.client->MessageCount(), 2);
        s.client->Retrieve(2, nullptr, 1);
        EXPECT_EQ(s.client->Response(), Lines({"Subject: two", "", ".dotted", "body"}));
        EXPECT_EQ(s.client->CurrentMessage(), 2);
        EXPECT_EQ(s.client->MessageCount(), 1);
        s.client->Noop();
        EXPECT_EQ(s.client->Response(), Lines({"+OK"}));
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
        EXPECT_EQ(s.server->Received(), Lines({"USER alice", "PASS secret", "STAT", "CAPA",
                                               "DELE 1", "RETR 2", "NOOP", "QUIT"}));
    }
}

// A refused DELE raises the server's text; the reply to the RETR sent with it (a message or a
// refusal) is read and dropped, so the next command gets its own reply.
TEST(Pop3Client, RefusedDeleteSharingTheRetrieveKeepsTheSessionInStep) {
    for (const QByteArray& retrReply :
         {QByteArray("+OK\r\nSubject: dropped\r\n\r\n.\r\n"), QByteArray("-ERR locked\r\n")}) {
        SCOPED_TRACE(retrReply.left(4).constData());
        Session s = Session::LoggedIn({{"STAT", "+OK 2 900\r\n"},
                                       Capabilities(),
                                       {"DELE 1", "-ERR no such message\r\n"},
                                       {"RETR 2", retrReply, {}, 50}, // after the -ERR
                                       {"RETR 2", "+OK\r\nSubject: kept\r\n\r\n.\r\n"}});
        s.client->Open();
        EXPECT_EQ(s.client->MessageCount(), 2);
        try {
            s.client->Retrieve(2, nullptr, 1);
            ADD_FAILURE() << "refused DELE accepted";
        } catch (const EclTcpClientError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("-ERR no such message"));
        }
        EXPECT_EQ(s.client->MessageCount(), 2);
        s.client->Retrieve(2, nullptr);
        EXPECT_EQ(s.client->Response(), Lines({"Subject: kept", ""}));
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
        EXPECT_TRUE(s.server->Done());
    }
}

// Commands sent ahead of their replies: the replies come apart, all in one write, or a byte at
// a time; each goes to its own command, the bytes after a message's full stop begin the next
// reply, and Close reads what is still ahead (taking nothing) before its QUIT.
TEST(Pop3Client, CommandsAheadGetTheirRepliesInOrder) {
    const QByteArray r1 = "+OK\r\nSubject: one\r\n\r\n..dotted\r\n.\r\n";
    const QByteArray r2 = "+OK\r\nSubject: two\r\n\r\nbody\r\n.\r\n";
    const QByteArray d1 = "+OK deleted\r\n";
    const QByteArray r3 = "+OK\r\nSubject: three\r\n\r\n.\r\n";
    struct Case {
        const char* name;
        QList<ScriptStep> steps;
    } cases[] = {
        {"apart", {{"RETR 1", r1}, {"RETR 2", r2}, {"DELE 1", d1}, {"RETR 3", r3}}},
        {"together",
         {{"RETR 1", {}}, {"RETR 2", {}}, {"DELE 1", {}}, {"RETR 3", r1 + r2 + d1 + r3}}},
        {"trickled",
         {{"RETR 1", {}}, {"RETR 2", {}}, {"DELE 1", {}}, {"RETR 3", r1 + r2 + d1 + r3, {1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ScriptStep> steps{{"LIST", "+OK\r\n1 40\r\n2 36\r\n3 25\r\n.\r\n"}};
        Session s = Session::LoggedIn(steps + c.steps);
        s.client->Open();
        s.client->RetrieveAhead(1);
        s.client->RetrieveAhead(2);
        s.client->DeleteAhead(1);
        s.client->RetrieveAhead(3);
        EXPECT_EQ(s.client->Ahead(), 4);
        EXPECT_EQ(s.client->RetrieveNext(nullptr), 1);
        EXPECT_EQ(s.client->Response(), Lines({"Subject: one", "", ".dotted"}));
        EXPECT_EQ(s.client->RetrieveNext(nullptr), 2);
        EXPECT_EQ(s.client->Response(), Lines({"Subject: two", "", "body"}));
        EXPECT_EQ(s.client->CurrentMessage(), 2);
        EXPECT_EQ(s.client->Ahead(), 2);
        s.client->Close();
        EXPECT_TRUE(s.server->Done()) << s.mismatches();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
        EXPECT_EQ(s.server->Received(), Lines({"USER alice", "PASS secret", "LIST", "RETR 1",
                                               "RETR 2", "DELE 1", "RETR 3", "QUIT"}));
    }
}

// A refused command ahead raises the server's text when its reply is reached; the replies
// after it are read at Close, so QUIT gets its own.
TEST(Pop3Client, ARefusedCommandAheadRaisesAndCloseStaysInStep) {
    Session s = Session::LoggedIn({{"LIST", "-ERR not now\r\n"}, // nothing listed
                                   {"RETR 1", "+OK\r\nSubject: one\r\n\r\n.\r\n"},
                                   {"DELE 7", "-ERR no such message\r\n"},
                                   {"RETR 2", "+OK\r\nSubject: two\r\n\r\n.\r\n"}});
    s.client->Open();
    s.client->RetrieveAhead(1);
    s.client->DeleteAhead(7);
    s.client->RetrieveAhead(2);
    EXPECT_EQ(s.client->RetrieveNext(nullptr), 1);
    try {
        s.client->RetrieveNext(nullptr);
        ADD_FAILURE() << "refused DELE accepted";
    } catch (const EclTcpClientError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("-ERR no such message"));
    }
    EXPECT_EQ(s.client->Ahead(), 1);
    s.client->Close();
    EXPECT_TRUE(s.server->Done()) << s.mismatches();
    EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
}

// A RETR the server refuses raises EclMessageRefused with its message's number, its reply read
// whole: the next command (a list, a message ahead) gets its own reply. A refused DELE, read on
// the way to a message, is no refused message.
TEST(Pop3Client, ARefusedRetrieveNamesItsMessageAndTheSessionGoesOn) {
    Session s = Session::LoggedIn({{"LIST", "+OK\r\n1 40\r\n2 36\r\n3 24\r\n4 23\r\n.\r\n"},
                                   {"RETR 1", "-ERR cannot read message 1\r\n"},
                                   Capabilities(),
                                   {"RETR 2", "-ERR locked\r\n"},
                                   {"RETR 3", "+OK\r\nSubject: three\r\n\r\n.\r\n"},
                                   {"DELE 3", "-ERR no such message\r\n"},
                                   {"RETR 4", "+OK\r\nSubject: four\r\n\r\n.\r\n"}});
    s.client->Open();
    auto refusedAt = [&]() -> std::pair<int, QString> {
        try {
            s.client->RetrieveNext(nullptr);
        } catch (const EclMessageRefused& e) {
            EXPECT_EQ(e.ErrorCode(), 20);
            return {e.Index(), e.Message()};
        } catch (const EclTcpClientError& e) {
            return {0, e.Message()};
        }
        return {-1, QString()};
    };
    s.client->RetrieveAhead(1);
    EXPECT_EQ(refusedAt(), std::make_pair(1, QStringLiteral("-ERR cannot read message 1")));
    EXPECT_TRUE(s.client->Pipelining());
    s.client->RetrieveAhead(2);
    s.client->RetrieveAhead(3);
    EXPECT_EQ(refusedAt(), std::make_pair(2, QStringLiteral("-ERR locked")));
    EXPECT_EQ(s.client->RetrieveNext(nullptr), 3);
    EXPECT_EQ(s.client->Response(), Lines({"Subject: three", ""}));
    s.client->DeleteAhead(3);
    s.client->RetrieveAhead(4);
    EXPECT_EQ(refusedAt(), std::make_pair(0, QStringLiteral("-ERR no such message")));
    EXPECT_EQ(s.client->RetrieveNext(nullptr), 4);
    s.client->Close();
    EXPECT_TRUE(s.server->Done()) << s.mismatches();
    EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
}

// A server that does not announce PIPELINING (or refuses CAPA, asked once per session) gets
// the DELE alone: a refused one raises before the RETR is sent, an accepted one is followed
// by the RETR.
TEST(Pop3Client, WithoutPipeliningTheDeleteIsAnsweredBeforeTheRetrieveGoes) {
    for (const ScriptStep& capa :
         {Capabilities(false), ScriptStep{"CAPA", "-ERR unknown command\r\n"}}) {
        SCOPED_TRACE(capa.Reply.left(4).constData());
        Session s = Session::LoggedIn({capa,
                                       {"DELE 1", "-ERR no such message\r\n"},
                                       {"DELE 2", "+OK\r\n"},
                                       {"RETR 3", "+OK\r\nSubject: three\r\n\r\n.\r\n"}});
        s.client->Open();
        EXPECT_THROW(s.client->Retrieve(2, nullptr, 1), EclTcpClientError);
        s.client->Retrieve(3, nullptr, 2);
        EXPECT_EQ(s.client->Response(), Lines({"Subject: three", ""}));
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
        EXPECT_EQ(s.server->Received(), Lines({"USER alice", "PASS secret", "CAPA", "DELE 1",
                                               "DELE 2", "RETR 3", "QUIT"}));
    }
}

// Every identifier keeps the message number of its own line, so skipped lines never shift
// which message is retrieved or deleted.
TEST(Pop3Client, UidListKeepsMessageNumbersAndSkipsMalformedLines) {
    const QByteArray list = "+OK\r\n"
                            "1 first\r\n"
                            "2    padded  \t\r\n"
                            "x letter\r\n"
                            "0 zero\r\n"
                            "3\r\n"
                            "4 \r\n"
                            "5 inner blank\r\n"
                            "6 eight-bit-\xE9\r\n"
                            "-7 negative\r\n"
                            "8 last\r\n"
                            ".\r\n";
    Session s = Session::LoggedIn({{"UIDL", list},
                                   {"RETR 8", "+OK\r\nSubject: last\r\n\r\nbody\r\n.\r\n"},
                                   {"DELE 8", "+OK\r\n"},
                                   {"UIDL", "+OK\r\n.\r\n"},
                                   {"STAT", "+OK 0 0\r\n"}});
    s.client->Open();
    QStringList uids;
    QList<int> numbers;
    s.client->GetUIDList(uids, numbers);
    EXPECT_EQ(uids, QStringList({QStringLiteral("first"), QStringLiteral("padded"),
                                 QStringLiteral("last")}));
    EXPECT_EQ(numbers, QList<int>({1, 2, 8}));
    s.client->Retrieve(numbers[uids.indexOf(QStringLiteral("last"))]);
    EXPECT_EQ(s.client->Response(), Lines({"Subject: last", "", "body"}));
    s.client->Delete(numbers[2]);
    // An empty maildrop: no identifiers and a count of 0.
    uids.append(QStringLiteral("stale"));
    s.client->GetUIDList(uids);
    EXPECT_TRUE(uids.isEmpty());
    EXPECT_EQ(s.client->MessageCount(), 0);
    s.client->Close();
    EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
}

TEST(Pop3Client, UidAndSizeOfOneMessage) {
    struct Case {
        QByteArray uidReply;
        QString uid;
        QByteArray listReply;
        int size;
    } cases[] = {
        {"+OK 2 abc", QStringLiteral("abc"), "+OK 2 320", 320},
        {"+OK 2 abc   ", QStringLiteral("abc"), "+OK 2 320 octets", 320},
        {"+OK 2", QString(), "+OK", 0},
        {"+OK 2 abc def", QString(), "+OK 2 big", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uidReply.toStdString());
        Session s =
            Session::LoggedIn({{"UIDL 2", c.uidReply + "\r\n"}, {"LIST 2", c.listReply + "\r\n"}});
        s.client->Open();
        EXPECT_EQ(s.client->GetUID(2), c.uid);
        EXPECT_EQ(s.client->GetSize(2), c.size);
        EXPECT_EQ(s.client->CurrentMessage(), 2);
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
    }
}

// With a progress handler, RETR is preceded by LIST, and progress ends at the listed size.
TEST(Pop3Client, RetrieveWithProgressAsksForTheSizeFirst) {
    const QByteArray body = "Subject: x\r\n\r\n" + QByteArray(3000, 'a') + "\r\n";
    Session s = Session::LoggedIn({{"LIST 1", "+OK 1 " + QByteArray::number(body.size()) + "\r\n"},
                                   {"RETR 1", "+OK\r\n" + body + ".\r\n", {700}},
                                   {"TOP 1 0", "+OK\r\nSubject: x\r\n\r\n.\r\n"}});
    QList<qint64> totals, done;
    s.client->OnProgress = [&](QObject*, qint64 ABytes, qint64 ATotal) {
        done.append(ABytes);
        totals.append(ATotal);
    };
    s.client->Open();
    s.client->Retrieve(1);
    ASSERT_FALSE(done.isEmpty());
    EXPECT_EQ(done.last(), body.size());
    EXPECT_TRUE(
        std::all_of(totals.begin(), totals.end(), [&](qint64 t) { return t == body.size(); }));
    // The header alone takes no LIST.
    s.client->RetrieveHeader(1);
    EXPECT_EQ(s.client->Response(), Lines({"Subject: x", ""}));
    s.client->Close();
    EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
}

// The mechanism list and SaslOnly decide between NTLM, CRAM-MD5, APOP and the -400 error.
TEST(Pop3Client, AuthDecisionTable) {
    struct Case {
        const char* name;
        QByteArray authReply;
        bool saslOnly;
        QByteArray next; // the command after AUTH; empty: the -400 error
    } cases[] = {
        {"NTLM first", "+OK\r\nPLAIN\r\nCRAM-MD5\r\nNTLM\r\n.\r\n", false, "AUTH NTLM"},
        {"NTLM any case", "+OK\r\nntlm\r\n.\r\n", true, "AUTH NTLM"},
        {"CRAM-MD5 without NTLM", "+OK\r\nPLAIN\r\ncram-md5\r\n.\r\n", true, "AUTH CRAM-MD5"},
        {"no suitable mechanism", "+OK\r\nPLAIN\r\nLOGIN\r\n.\r\n", false, "APOP alice "},
        {"no suitable mechanism, SASL only", "+OK\r\nPLAIN\r\n.\r\n", true, {}},
        {"empty list", "+OK\r\n.\r\n", false, "APOP alice "},
        {"AUTH refused", "-ERR unknown command\r\n", false, "APOP alice "},
        {"AUTH refused, SASL only", "-ERR unknown command\r\n", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s({Greeting("+OK POP3 ready"), {"AUTH", c.authReply}, {"*", "-ERR stop\r\n"}});
        s.client->SetUseSasl(true);
        s.client->SetSaslOnly(c.saslOnly);
        int closes = 0;
        s.client->OnClose = [&](QObject*) { ++closes; };
        try {
            s.client->Open();
            ADD_FAILURE() << "logged in";
        } catch (const EclTcpClientError& e) {
            EXPECT_EQ(e.ErrorCode(), c.next.isEmpty() ? -400 : 20);
            if (c.next.isEmpty())
                EXPECT_EQ(e.Message(), QStringLiteral("Unable to logon to the server using "
                                                      "Secure Password Authentication"));
        }
        EXPECT_EQ(closes, 1);
        Pump(20);
        const QList<QByteArray> sent = s.server->Received();
        ASSERT_GE(sent.size(), 1);
        EXPECT_EQ(sent.first(), QByteArray("AUTH"));
        EXPECT_EQ(sent.size(), c.next.isEmpty() ? 1 : 2) << "no QUIT after a failed login";
        if (!c.next.isEmpty() && sent.size() > 1)
            EXPECT_EQ(sent[1], c.next);
    }
}

// RFC 1939's APOP example and RFC 2195's CRAM-MD5 example, end to end.
TEST(Pop3Client, PublishedApopAndCramMd5Vectors) {
    {
        Session s({Greeting("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>"),
                   {"AUTH", "-ERR\r\n"},
                   {"APOP mrose c4c9334bac560ecc979e58001b3e22fb", "+OK maildrop has 1\r\n"},
                   Quit()});
        s.client->SetUseSasl(true);
        s.client->SetUserName(QStringLiteral("mrose"));
        s.client->SetPassword(QStringLiteral("tanstaaf"));
        s.client->Open();
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
    }
    {
        Session s(
            {Greeting("+OK ready <1.2@host>"),
             {"AUTH", "+OK\r\nCRAM-MD5\r\n.\r\n"},
             {"AUTH CRAM-MD5", "+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n"},
             {"dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "+OK\r\n"},
             Quit()});
        s.client->SetUseSasl(true);
        s.client->SetUserName(QStringLiteral("tim"));
        s.client->SetPassword(QStringLiteral("tanstaaftanstaaf"));
        s.client->Open();
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
    }
}

// Without angle brackets in the greeting there is no time stamp: APOP sends the user name and
// a blank (the server then refuses, and the refusal is reported).
TEST(Pop3Client, ApopWithoutTimeStampSendsNoDigest) {
    Session s({Greeting("+OK no stamp > here <"),
               {"AUTH", "-ERR\r\n"},
               {"APOP alice ", "-ERR no time stamp\r\n"}});
    s.client->SetUseSasl(true);
    EXPECT_THROW(s.client->Open(), EclTcpClientError);
    Pump(20);
    EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
    EXPECT_EQ(s.server->Received().size(), 2);
}

namespace {
// The NTLM provider with the published vector's client challenge and time.
class FixedNtlmPop3 : public TclPop3 {
protected:
    std::unique_ptr<platform::TclNtlmClient> CreateNtlmClient() override {
        auto client = TclPop3::CreateNtlmClient();
        client->SetFixedClientData(QByteArray::fromHex("aaaaaaaaaaaaaaaa"), 0);
        return client;
    }
};

QByteArray Field(const QByteArray& m, int pos) {
    const quint16 length = qFromLittleEndian<quint16>(m.constData() + pos);
    const quint32 offset = qFromLittleEndian<quint32>(m.constData() + pos + 4);
    return m.mid(offset, length);
}
} // namespace

TEST(Pop3Client, NtlmLoginWithThePublishedVector) {
    // A challenge with the vector's server challenge and target info ("Domain", "Server").
    const QByteArray info = QByteArray::fromHex(
        "02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
    QByteArray challenge("NTLMSSP\0\x02\0\0\0", 12);
    challenge += QByteArray::fromHex("0c000c0030000000"); // target name "Domain"
    challenge += QByteArray::fromHex("01028100");         // Unicode, NTLM, target info
    challenge += QByteArray::fromHex("0123456789abcdef") + QByteArray(8, '\0');
    challenge += QByteArray::fromHex("24002400") + QByteArray::fromHex("3c000000");
    challenge += QByteArray::fromHex("44006f006d00610069006e00") + info;

    Session s({Greeting(),
               {"AUTH", "+OK\r\nNTLM\r\n.\r\n"},
               {"AUTH NTLM", "+ \r\n"},
               {"*", "+ " + challenge.toBase64() + "\r\n"},
               {"*", "+OK logged in\r\n"},
               Quit()});
    s.client = std::make_unique<FixedNtlmPop3>();
    s.client->SetServer(QStringLiteral("127.0.0.1"));
    s.client->SetPort(s.server->Port());
    s.client->SetUseSasl(true);
    s.client->SetUserName(QStringLiteral("Domain\\User"));
    s.client->SetPassword(QStringLiteral("Password"));
    s.client->Open();
    s.client->Close();
    const QList<QByteArray> sent = s.server->Received();
    ASSERT_EQ(sent.size(), 5);
    EXPECT_TRUE(QByteArray::fromBase64(sent[2]).startsWith(QByteArray("NTLMSSP\0\x01\0\0\0", 12)));
    const QByteArray auth = QByteArray::fromBase64(sent[3]);
    ASSERT_TRUE(auth.startsWith(QByteArray("NTLMSSP\0\x03\0\0\0", 12)));
    EXPECT_EQ(Field(auth, 12).toHex(), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(Field(auth, 20).left(16).toHex(), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(Field(auth, 36), QByteArray("U\0s\0e\0r\0", 8));
    EXPECT_EQ(sent[4], QByteArray("QUIT"));
}

// An empty user name means the logged-on user's own credentials, which Linux cannot give: a
// clear provider error (a kind of socket error), and no QUIT.
TEST(Pop3Client, NtlmWithoutUserNameIsAClearError) {
    Session s({Greeting(), {"AUTH", "+OK\r\nNTLM\r\n.\r\n"}, {"AUTH NTLM", "+ \r\n"}});
    s.client->SetUseSasl(true);
    s.client->SetUserName(QString());
    try {
        s.client->Open();
        FAIL() << "logged in";
    } catch (const EclSSPIError& e) {
        EXPECT_EQ(e.ErrorCode(), platform::NtlmNoCredentialsCode);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("user name"))) << e.what();
    }
    Pump(20);
    EXPECT_EQ(s.server->Received(), Lines({"AUTH", "AUTH NTLM"}));
}

// A refused greeting, STLS, USER or PASS fails Open with the server's text and code 20, closes
// the connection and sends no QUIT.
TEST(Pop3Client, RefusedSessionStartSendsNoQuit) {
    struct Case {
        const char* name;
        QList<ScriptStep> steps;
        TclClientTlsMode tls;
        QString text;
        int sent;
    } cases[] = {
        {"greeting",
         {Greeting("-ERR busy, try later ")},
         ctNone,
         QStringLiteral("-ERR busy, try later"),
         0},
        {"STLS",
         {Greeting(), {"STLS", "-ERR no TLS\r\n"}},
         ctExplicit,
         QStringLiteral("-ERR no TLS"),
         1},
        {"USER",
         {Greeting(), {"USER alice", "-ERR who?\r\n"}},
         ctNone,
         QStringLiteral("-ERR who?"),
         1},
        {"PASS",
         {Greeting(), Login()[0], {"PASS secret", "-ERR [AUTH] denied\r\n"}},
         ctNone,
         QStringLiteral("-ERR [AUTH] denied"),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.steps);
        s.client->SetUseTLS(c.tls);
        try {
            s.client->Open();
            ADD_FAILURE() << "opened";
        } catch (const EclTcpClientError& e) {
            EXPECT_EQ(e.Message(), c.text);
            EXPECT_EQ(e.ErrorCode(), 20);
        }
        EXPECT_FALSE(s.client->Active());
        Pump(20);
        EXPECT_EQ(s.server->Received().size(), c.sent);
        EXPECT_FALSE(s.server->Received().contains("QUIT"));
    }
}

// The same session whole, cut into single bytes and into threes, with uncoded lines before
// status lines: the same count, identifiers and message lines.
TEST(Pop3Client, JunkAndSplitRepliesGiveTheSameResults) {
    const QByteArray message = "Subject: split\r\n\r\n..dotted\r\n8-bit \x80\xFF\r\n+OK data\r\n";
    for (const QList<int>& chunks : QList<QList<int>>{{}, {1}, {3}}) {
        SCOPED_TRACE(chunks.isEmpty() ? 0 : chunks.first());
        Session s({{{}, "+OK ready <a@b>\r\n", chunks},
                   {"USER alice", "* noise\r\n+OK\r\n", chunks},
                   {"PASS secret", "+OK\r\n", chunks},
                   {"STAT", "* more noise\r\n+OK 1 50\r\n", chunks},
                   {"UIDL", "+OK\r\n1 id-1\r\n.\r\n", chunks},
                   {"RETR 1", "+OK 50 octets\r\n" + message + ".\r\n", chunks},
                   Quit()});
        s.client->Open();
        EXPECT_EQ(s.client->MessageCount(), 1);
        QStringList uids;
        s.client->GetUIDList(uids);
        EXPECT_EQ(uids, QStringList{QStringLiteral("id-1")});
        s.client->Retrieve(1);
        EXPECT_EQ(s.client->Response(),
                  Lines({"Subject: split", "", ".dotted", "8-bit \x80\xFF", "+OK data"}));
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
    }
}

// A server that stalls in the middle of RETR: a time-out; the caller's loop never reaches its
// DELE, and Close sends nothing more into the stalled stream.
TEST(Pop3Client, StallMidRetrieveTimesOutWithoutDelete) {
    Session s = Session::LoggedIn({{"UIDL", "+OK\r\n1 a\r\n2 b\r\n.\r\n"},
                                   {"RETR 1", "+OK\r\nSubject: one\r\n\r\nbody\r\n.\r\n"},
                                   {"DELE 1", "+OK\r\n"},
                                   {"RETR 2", "+OK\r\nSubject: two\r\n\r\nhalf of the bo", {}, 0}});
    s.client->SetTimeOut(300);
    s.client->Open();
    QStringList uids;
    QList<int> numbers;
    s.client->GetUIDList(uids, numbers);
    try {
        for (int number : numbers) {
            s.client->Retrieve(number);
            s.client->Delete(number);
        }
        FAIL() << "no time-out";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), -1);
    }
    s.client->Close();
    Pump(50);
    EXPECT_EQ(s.server->Received(),
              Lines({"USER alice", "PASS secret", "UIDL", "RETR 1", "DELE 1", "RETR 2"}));
}

// Replies that are not message data stop at bounds of their own, far below a message's: a
// status line, or lines before it, that never end, and a capability list without end at
// MaxReplySize; an identifier list at MaxListSize. The client drops the session without QUIT.
TEST(Pop3Client, EndlessRepliesStopAtTheirOwnBounds) {
    constexpr qint64 ListBound = 1 << 20;
    constexpr int Batch = 8192;
    struct Case {
        const char* name;
        const char* command;
        QByteArray before; // sent once, then `unit` again and again
        QByteArray unit;
        int code;
    } cases[] = {
        {"status line without end", "STAT", "+OK ", QByteArray(1000, '7'), clErrReplyTooLarge},
        {"lines before the status line", "STAT", {}, "* counting\r\n", clErrReplyTooLarge},
        {"capability list without end", "CAPA", "+OK\r\n", "X-MORE\r\n", clErrReplyTooLarge},
        {"identifier list", "UIDL", "+OK\r\n", "7 uid-of-a-message\r\n", clErrListTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptStep endless{{}, c.unit};
        endless.Endless = true;
        QList<ScriptStep> steps{Greeting()};
        steps += Login();
        steps += {{c.command, c.before}, endless};
        Session s(steps);
        EXPECT_EQ(s.client->MaxReplySize(), 64 * 1024);
        s.client->SetMaxListSize(ListBound);
        s.client->SetBatchSize(Batch);
        s.client->Open();
        qint64 received = 0; // bytes read since the command
        s.client->Connection()->OnProgress = [&](QObject*, qint64 bytes, qint64) {
            received = bytes;
        };
        try {
            if (QByteArray(c.command) == "STAT")
                s.client->MessageCount();
            else if (QByteArray(c.command) == "CAPA")
                s.client->Pipelining();
            else {
                QStringList uids;
                s.client->GetUIDList(uids);
            }
            FAIL() << "no error";
        } catch (const EclSocketError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code) << e.Message().toStdString();
            EXPECT_EQ(e.Message(),
                      QString::fromLatin1(c.code == clErrReplyTooLarge ? clReplyTooLargeText
                                                                       : clListTooLargeText));
        }
        // A list's reads are reported elsewhere: a status line's bound is checked to the byte.
        if (QByteArray(c.command) == "STAT") {
            EXPECT_LE(received, 64 * 1024 + Batch + 64);
            EXPECT_GT(received, 16 * 1024);
        }
        EXPECT_LT(s.server->EndlessSent(),
                  s.server->EndlessCap); // cut off before the server gave up
        EXPECT_FALSE(s.client->Active());
        EXPECT_TRUE(s.client->Response().isEmpty());
        s.client->Close();
        // Whatever the client sent before it went has reached the server once it saw the end.
        ASSERT_TRUE(PumpUntil([&] { return s.server->PeerClosed(); }));
        EXPECT_FALSE(s.server->Received().contains("QUIT"));
    }
}

// A message without end: Retrieve stops at MaxResponseSize, hands nothing to the message,
// and the caller's loop never reaches its DELE.
TEST(Pop3Client, EndlessMessageIsNotHandedOn) {
    ScriptStep endless{{}, "Subject: more\r\n"};
    endless.Endless = true;
    Session s = Session::LoggedIn({{"RETR 1", "+OK\r\n"}, endless});
    s.client->SetMaxResponseSize(256 * 1024);
    RecordingMessage message;
    s.client->SetMailMessage(&message);
    s.client->Open();
    try {
        s.client->Retrieve(1);
        s.client->Delete(1);
        FAIL() << "no error";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), clErrResponseTooLarge);
    }
    EXPECT_TRUE(message.Sources.isEmpty());
    EXPECT_TRUE(s.client->Response().isEmpty());
    EXPECT_FALSE(s.client->Active());
    EXPECT_EQ(s.server->Received(), Lines({"USER alice", "PASS secret", "RETR 1"}));
}

// Retrieve parses into the linked message; a destroyed message unlinks itself and Retrieve
// then fills only Response; the two-argument form parses into the given message.
TEST(Pop3Client, RetrieveParsesIntoTheLinkedMessage) {
    const QByteArray reply = "+OK\r\nSubject: s\r\n\r\nbody\r\n.\r\n";
    Session s = Session::LoggedIn({{"RETR 1", reply},
                                   {"TOP 1 0", "+OK\r\nSubject: s\r\n\r\n.\r\n"},
                                   {"RETR 1", reply},
                                   {"RETR 1", reply}});
    auto linked = std::make_unique<RecordingMessage>();
    s.client->SetMailMessage(linked.get());
    s.client->Open();
    s.client->Retrieve(1);
    s.client->RetrieveHeader(1);
    ASSERT_EQ(linked->Sources.size(), 2);
    EXPECT_EQ(linked->Sources[0], Lines({"Subject: s", "", "body"}));
    EXPECT_EQ(linked->Sources[1], Lines({"Subject: s", ""}));

    RecordingMessage other;
    s.client->Retrieve(1, &other);
    EXPECT_EQ(other.Sources.size(), 1);
    EXPECT_EQ(linked->Sources.size(), 2);

    linked.reset();
    EXPECT_EQ(s.client->MailMessage(), nullptr);
    s.client->Retrieve(1);
    EXPECT_EQ(s.client->Response(), Lines({"Subject: s", "", "body"}));
    s.client->Close();
}

// A binary part comes back byte for byte through RETR, however the reply is cut: lone CR and
// LF bytes, a CR before the line break, a dot-stuffed line and 8-bit bytes included.
TEST(Pop3Client, BinaryPartSurvivesRetrieveByteForByte) {
    static const char bytes[] = "a\rb\nc\r\n\r\rd\n\x00\xFF\n.x\r";
    const QByteArray data(bytes, sizeof bytes - 1);
    QByteArray stuffed = data;
    stuffed.replace("\n.x", "\n..x");
    const QByteArray message = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n"
                               "\r\n--b\r\nContent-Type: application/octet-stream; name=x.bin\r\n"
                               "Content-Transfer-Encoding: binary\r\n\r\n" +
                               stuffed + "\r\n--b--\r\n";
    for (const QList<int>& chunks : QList<QList<int>>{{}, {1}, {3}}) {
        SCOPED_TRACE(chunks.isEmpty() ? 0 : chunks.first());
        Session s = Session::LoggedIn({{"RETR 1", "+OK\r\n" + message + ".\r\n", chunks}});
        TclMailMessage parsed;
        s.client->SetMailMessage(&parsed);
        s.client->Open();
        s.client->Retrieve(1);
        ASSERT_EQ(parsed.Bodies().Count(), 1);
        EXPECT_EQ(parsed.Bodies().Items(0)->GetData().toHex(), data.toHex());
        EXPECT_EQ(s.client->Response().first(), "MIME-Version: 1.0");
        s.client->Close();
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
    }
}

// A message that cannot be parsed: Response keeps the retrieved lines, the error says that the
// message was retrieved and carries the parser's text and code, and the session goes on.
TEST(Pop3Client, FailedParseKeepsTheRetrievedLines) {
    Session s =
        Session::LoggedIn({{"RETR 2", "+OK\r\nContent-Transfer-Encoding: x\r\n\r\nbody\r\n.\r\n"},
                           {"NOOP", "+OK\r\n"}});
    RecordingMessage message;
    message.FailWith = -1;
    s.client->SetMailMessage(&message);
    s.client->Open();
    try {
        s.client->Retrieve(2);
        FAIL() << "no error";
    } catch (const EclMessageParseError& e) {
        EXPECT_EQ(e.ErrorCode(), -1);
        EXPECT_EQ(e.Message(), QStringLiteral("Message 2 was retrieved but could not be parsed: "
                                              "Wrong encode method in field"));
    }
    EXPECT_EQ(s.client->Response(), Lines({"Content-Transfer-Encoding: x", "", "body"}));
    s.client->Noop();
    s.client->Close();
    EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
}

// Close and the destructor end the session with QUIT; a server gone before QUIT is no error.
TEST(Pop3Client, QuitIsSentOnCloseAndSwallowedWhenTheServerIsGone) {
    {
        Session s = Session::LoggedIn({});
        s.client->Open();
        s.client.reset();
        Pump(20);
        EXPECT_EQ(s.server->Received().last(), QByteArray("QUIT"));
    }
    {
        QList<ScriptStep> steps{Greeting()};
        steps += Login();
        steps.append({"NOOP", "+OK\r\n", {}, 0, true});
        Session s(steps);
        s.client->Open();
        s.client->Noop();
        Pump(50);
        EXPECT_NO_THROW(s.client->Close());
        EXPECT_FALSE(s.client->Active());
    }
}

// A -ERR to QUIT (the server removed none, or not all, of the messages marked deleted) is kept
// for the caller; +OK, and a server gone before its reply, leave nothing. Close never raises.
TEST(Pop3Client, ARefusedQuitIsKeptForTheCaller) {
    struct Case {
        const char* name;
        ScriptStep quit;
        QString refusal;
    } cases[] = {
        {"confirmed", Quit(), QString()},
        {"refused",
         {"QUIT", "-ERR some deleted messages not removed\r\n", {}, 0, true},
         QStringLiteral("-ERR some deleted messages not removed")},
        {"gone", {"QUIT", {}, {}, 0, true}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ScriptStep> steps{Greeting()};
        steps += Login();
        steps += {{"DELE 1", "+OK\r\n"}, c.quit};
        Session s(steps);
        s.client->Open();
        s.client->Delete(1);
        EXPECT_NO_THROW(s.client->Close());
        EXPECT_EQ(s.client->QuitRefusal(), c.refusal);
        EXPECT_TRUE(s.server->Done()) << s.mismatches();
        // A new session forgets it.
        if (!c.refusal.isEmpty()) {
            ScriptedServer next({Greeting(), Login()[0], Login()[1]});
            s.client->SetPort(next.Port());
            s.client->Open();
            EXPECT_TRUE(s.client->QuitRefusal().isEmpty());
            s.client->Connection()->Close();
        }
    }
}

TEST(Pop3Client, KeepAliveSendsNoop) {
    Session s = Session::LoggedIn({{"NOOP", "+OK\r\n"}});
    s.client->SetKeepAlive(30);
    s.client->Open();
    for (int i = 0; i < 50 && !s.server->Received().contains("NOOP"); ++i)
        Pump(10);
    s.client->SetKeepAlive(0);
    s.client->Close();
    EXPECT_EQ(s.server->Received().mid(2, 1), Lines({"NOOP"}));
}

// A message whose data grows far past the size the server listed for it ends the session once
// it passes twice that size and ListedSizeSlack, retrieved ahead or alone: nothing is handed
// on and no QUIT goes out. One somewhat larger than listed (servers count loosely) comes whole.
TEST(Pop3Client, AMessageFarPastItsListedSizeEndsTheSession) {
    const QByteArray larger = "Subject: larger\r\n\r\n" + QByteArray(1000, 'x') + "\r\n";
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "ahead" : "alone");
        ScriptStep endless{{}, "Subject: more and more\r\n"};
        endless.Endless = true;
        Session s = Session::LoggedIn({{"LIST", "+OK 2 messages\r\n1 300\r\n2 40 octets\r\n.\r\n"},
                                       {"RETR 2", "+OK\r\n" + larger + ".\r\n"},
                                       {"RETR 1", "+OK\r\n"},
                                       endless});
        RecordingMessage message;
        s.client->Open();
        try {
            if (ahead) {
                s.client->RetrieveAhead(2);
                s.client->RetrieveAhead(1);
                EXPECT_EQ(s.client->RetrieveNext(&message), 2);
                s.client->RetrieveNext(&message);
            } else {
                s.client->ListSizes();
                s.client->Retrieve(2, &message);
                s.client->Retrieve(1, &message);
            }
            FAIL() << "no error";
        } catch (const EclSocketError& e) {
            EXPECT_EQ(e.ErrorCode(), clErrMessageTooLarge) << e.Message().toStdString();
            EXPECT_EQ(e.Message(), QString::fromLatin1(clMessageTooLargeText));
        }
        EXPECT_EQ(s.client->ListedSize(1), 300);
        EXPECT_EQ(s.client->ListedSize(2), 40);
        ASSERT_EQ(message.Sources.size(), 1);
        EXPECT_EQ(message.Sources.first().size(), 3); // the larger one, whole
        EXPECT_TRUE(s.client->Response().isEmpty());
        EXPECT_FALSE(s.client->Active());
        EXPECT_LT(s.server->EndlessSent(), s.server->EndlessCap);
        s.client->Close();
        ASSERT_TRUE(PumpUntil([&] { return s.server->PeerClosed(); }));
        EXPECT_EQ(s.server->Received(),
                  Lines({"USER alice", "PASS secret", "LIST", "RETR 2", "RETR 1"}));
    }
}

namespace {
// What a retrieved message's lines hold: the buffer behind them, by its allocated size.
qint64 HeldCapacity(const TclLines& ALines) {
    qint64 held = 0;
    const void* last = nullptr;
    for (const QByteArray& line : ALines) {
        const auto* block = const_cast<QByteArray&>(line).data_ptr().d_ptr();
        if (block && block != last)
            held += block->constAllocatedCapacity();
        last = block;
    }
    return held;
}
} // namespace

// A retrieved message's lines hold its own bytes and little more, whatever the others of the
// maildrop: small messages beside a large one, and small ones that came in one read with the
// messages after them.
TEST(Pop3Client, ARetrievedMessageHoldsLittleMoreThanItsOwnBytes) {
    constexpr int Big = 2 << 20;
    auto small = [](int n) {
        return "Subject: small " + QByteArray::number(n) + "\r\n\r\n" + QByteArray(200, 's') +
               "\r\n";
    };
    const QByteArray big = "Subject: big\r\n\r\n" + QByteArray(Big, 'b') + "\r\n";
    QByteArray list = "+OK\r\n";
    QByteArray replies;
    for (int n = 1; n <= 6; ++n) {
        const QByteArray m = n == 2 ? big : small(n);
        list += QByteArray::number(n) + ' ' + QByteArray::number(m.size()) + "\r\n";
        replies += "+OK\r\n" + m + ".\r\n";
    }
    QList<ScriptStep> steps{{"STAT", "+OK 6 " + QByteArray::number(Big + 5 * 230) + "\r\n"},
                            {"LIST", list + ".\r\n"}};
    for (int n = 1; n < 6; ++n)
        steps.append({"RETR " + QByteArray::number(n), {}});
    steps.append({"RETR 6", replies}); // all in one go
    Session s = Session::LoggedIn(steps);
    s.client->Open();
    s.client->MessageCount();
    for (int n = 1; n <= 6; ++n)
        s.client->RetrieveAhead(n);
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(s.client->RetrieveNext(nullptr), n);
        const qint64 bytes = GetLinesByteSize(s.client->Response());
        const qint64 held = HeldCapacity(s.client->Response());
        EXPECT_EQ(bytes, n == 2 ? big.size() : small(n).size());
        EXPECT_LE(held, bytes + 128) << "held " << held << " for " << bytes;
    }
    s.client->Close();
    EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
}

// A server that drips keeps the socket active without ever finishing: a reply must be whole
// within the TimeOut, and message data or a list must come at MinReplyRate, else the wait fails
// as a time-out and the session ends without QUIT. A server that is slow but steady above that
// rate is not cut, however long its reply takes.
TEST(Pop3Client, ADrippingServerTimesOutAndASteadyOneDoesNot) {
    constexpr int TimeOut = 1000;
    QByteArray body = "Subject: slow\r\n\r\n";
    while (body.size() < 2500)
        body += QByteArray(48, 'l') + "\r\n";
    QByteArray uids = "+OK\r\n";
    for (int n = 1; uids.size() < 2500; ++n)
        uids += QByteArray::number(n) + " uid-" + QByteArray::number(n) + "\r\n";
    // What drips is short, so that it would end on its own within seconds.
    const QByteArray drip = "Subject: drip\r\n\r\n" + QByteArray(100, 'd') + "\r\n";
    const QByteArray dripUids = "+OK\r\n1 first-uid\r\n2 second-uid\r\n3 third-uid\r\n";
    auto retrieve = [](TclPop3& c) { c.Retrieve(1, nullptr); };
    auto list = [](TclPop3& c) {
        QStringList l;
        c.GetUIDList(l);
    };
    struct Case {
        const char* name;
        QList<ScriptStep> steps; // after the greeting and the login, when the greeting goes
        std::function<void(TclPop3&)> run;
        bool cut;
    } cases[] = {
        {"greeting, a byte at a time",
         {{{}, "+OK " + QByteArray(60, 'g') + "\r\n", {1}, 200}},
         nullptr,
         true},
        {"status line, a byte at a time",
         {{"STAT", "+OK 1 " + QByteArray(60, '0') + "\r\n", {1}, 200}},
         [](TclPop3& c) { c.MessageCount(); },
         true},
        {"message data, a byte at a time",
         {{"RETR 1", "+OK\r\n" + drip + ".\r\n", {5, 1}, 200}},
         retrieve,
         true},
        {"message data, a short line at a time",
         {{"RETR 1", "+OK\r\n" + drip + ".\r\n", {5, 12}, 400}},
         retrieve,
         true},
        {"identifier list, a byte at a time",
         {{"UIDL", dripUids + ".\r\n", {5, 1}, 200}},
         list,
         true},
        {"message data, slow but steady",
         {{"RETR 1", "+OK\r\n" + body + ".\r\n", {5, 100}, 100}},
         retrieve,
         false},
        {"identifier list, slow but steady",
         {{"UIDL", uids + ".\r\n", {5, 100}, 100}},
         list,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ScriptStep> steps;
        if (c.run) {
            steps.append(Greeting());
            steps += Login();
        }
        steps += c.steps;
        steps.append(Quit());
        Session s(steps);
        s.client->SetTimeOut(TimeOut);
        QElapsedTimer took;
        took.start();
        try {
            s.client->Open();
            if (c.run)
                c.run(*s.client);
            EXPECT_FALSE(c.cut) << "not cut";
        } catch (const EclSocketError& e) {
            EXPECT_TRUE(c.cut) << e.Message().toStdString();
            EXPECT_EQ(e.ErrorCode(), -1) << e.Message().toStdString();
        }
        const qint64 ms = took.elapsed();
        s.client->Close();
        if (c.cut) {
            EXPECT_GE(ms, TimeOut * 9 / 10);
            EXPECT_LT(ms, 4 * TimeOut) << "the wait went on for " << ms << " ms";
            ASSERT_TRUE(PumpUntil([&] { return s.server->PeerClosed(); }));
            EXPECT_FALSE(s.server->Received().contains("QUIT"));
        } else {
            EXPECT_GT(ms, 2 * TimeOut); // longer than a TimeOut: its windows went on
            EXPECT_TRUE(s.server->Done()) << s.mismatches();
        }
    }
}

// A server that holds a reply back with lines that carry no status, one every 0.8 TimeOut, keeps
// the socket active; the wait for the status line, those lines included, still ends within the
// TimeOut, as a time-out, and the session without QUIT, wherever the server does so. (The
// status line would follow after eight seconds.)
TEST(Pop3Client, LinesWithoutAStatusHoldNoReplyPastTheTimeOut) {
    constexpr int TimeOut = 1000;
    // The whole exchange: the greeting, the login, a count and a message.
    const QList<ScriptStep> exchange{Greeting(),
                                     Login()[0],
                                     Login()[1],
                                     {"STAT", "+OK 1 20\r\n"},
                                     {"RETR 1", "+OK\r\nSubject: held\r\n\r\nbody\r\n.\r\n"}};
    const struct {
        const char* name;
        int held;                          // the step of the exchange held back, the last one run
        std::function<void(TclPop3&)> run; // after Open
    } cases[] = {
        {"greeting", 0, nullptr},
        {"USER", 1, nullptr},
        {"PASS", 2, nullptr},
        {"STAT", 3, [](TclPop3& c) { c.MessageCount(); }},
        {"RETR", 4,
         [](TclPop3& c) {
             c.MessageCount();
             c.Retrieve(1, nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ScriptStep> steps = exchange.mid(0, c.held + 1);
        steps[c.held] =
            HeldReply(steps[c.held].Expect, "* busy\r\n", steps[c.held].Reply, TimeOut * 4 / 5);
        steps.append(Quit());
        Session s(steps);
        s.client->SetTimeOut(TimeOut);
        QElapsedTimer took;
        try {
            took.start();
            s.client->Open();
            if (c.run) {
                took.start();
                c.run(*s.client);
            }
            ADD_FAILURE() << "not cut, after " << took.elapsed() << " ms";
        } catch (const EclSocketError& e) {
            EXPECT_EQ(e.ErrorCode(), -1) << e.Message().toStdString();
            EXPECT_EQ(e.Message(), QStringLiteral("Timeout error occured"));
        }
        const qint64 ms = took.elapsed();
        EXPECT_GE(ms, TimeOut * 9 / 10); // timers may fire 5% early
        EXPECT_LT(ms, 2 * TimeOut);
        s.client->Close();
        EXPECT_FALSE(s.client->Active());
        ASSERT_TRUE(PumpUntil([&] { return s.server->PeerClosed(); }));
        EXPECT_FALSE(s.server->Received().contains("QUIT"));
        EXPECT_TRUE(s.server->Mismatches().isEmpty()) << s.mismatches();
    }
}
