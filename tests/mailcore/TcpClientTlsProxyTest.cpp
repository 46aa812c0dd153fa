// TLS (implicit, explicit, automatic) against a self-signed certificate, where the handler's
// answer decides, and SOCKS4/4a/5 through a scripted relay that checks the handshake bytes.
#include "ScriptedServer.h"
#include "TestLineClient.h"

#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// Each ScriptStep pairs the command the scripted server expects with the bytes it replies with.
// The NOOP step proves the session still works after the handshake.
ScriptStep Noop() {
    return {"NOOP", "+OK\r\n"};
}
// StartTls makes the server begin its TLS handshake after it sends the positive reply. This step
// is scripted only for explicit TLS, between the greeting and NOOP.
ScriptStep Stls() {
    ScriptStep step{"STLS", "+OK begin TLS\r\n"};
    step.StartTls = true;
    return step;
}

// NoHandler installs no verify handler. Keep leaves the verdict as the client passed it in. Accept
// forces it to true, and Reject forces it to false.
enum class Answer { NoHandler, Keep, Accept, Reject };

// Holds what the handler was given. It is read after Open to check each case's expectations and to
// compare with the thrown error.
struct Verification {
    int calls = 0;
    bool verifiedArg = false;
    QString statusText;
    int statusCode = 0;
    QString issuedTo;
};

// The lambda captures seen by reference, so seen must outlive every Open call made on this client.
void Handle(TestLineClient& client, Answer answer, Verification& seen) {
    if (answer == Answer::NoHandler)
        return;
    client.OnVerifyServer = [&seen, answer](QObject*, TclCertificate* certificate,
                                            const QString& text, int code, bool& verified) {
        ++seen.calls;
        // Recorded before any override, so verifiedArg shows the client's own verdict on the
        // certificate.
        seen.verifiedArg = verified;
        seen.statusText = text;
        seen.statusCode = code;
        // A null certificate leaves issuedTo empty, and that fails the caller's localhost check.
        seen.issuedTo = certificate ? certificate->IssuedTo() : QString();
        if (answer == Answer::Accept)
            verified = true;
        else if (answer == Answer::Reject)
            verified = false;
    };
}

} // namespace

TEST(TcpClientTls, HandlerDecidesOverTheSelfSignedCertificate) {
    const TestCertificate& certificate = SelfSignedCertificate();
    // verifiedArg is checked only when a handler is installed. opens says whether Open should
    // succeed.
    struct Case {
        const char* name;
        TclClientTlsMode mode;
        bool serverOnDefaultPort; // the server listens on the client's default port
        TclCertificateVerifyFlags flags;
        Answer answer;
        bool verifiedArg; // the system's verdict handed to the handler
        bool opens;
    } cases[] = {
        {"implicit, accepted", ctImplicit, false, {}, Answer::Accept, false, true},
        {"implicit, rejected", ctImplicit, false, {}, Answer::Reject, false, false},
        {"implicit, verdict kept", ctImplicit, false, {}, Answer::Keep, false, false},
        {"implicit, no handler", ctImplicit, false, {}, Answer::NoHandler, false, false},
        {"unknown authority ignored", ctImplicit, false, cfIgnoreUnknownAuthority, Answer::Keep,
         true, true},
        {"ignored, still rejected", ctImplicit, false, cfIgnoreUnknownAuthority, Answer::Reject,
         true, false},
        {"ignored, no handler", ctImplicit, false, cfIgnoreUnknownAuthority, Answer::NoHandler,
         true, true},
        {"explicit", ctExplicit, false, {}, Answer::Accept, false, true},
        {"automatic on the default port: STLS", ctAutomatic, true, {}, Answer::Accept, false, true},
        {"automatic on another port: implicit",
         ctAutomatic,
         false,
         {},
         Answer::Accept,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Automatic mode uses implicit TLS unless the server is on the client's default port. For
        // example, automatic with serverOnDefaultPort false counts as implicit, so no STLS step is
        // scripted.
        const bool implicit =
            c.mode == ctImplicit || (c.mode == ctAutomatic && !c.serverOnDefaultPort);
        QList<ScriptStep> steps{Greeting()};
        if (!implicit)
            steps.append(Stls());
        steps.append({Noop(), Quit()});
        ScriptedServer server(steps);
        // The second argument tells the server whether to start TLS on connect or to wait for the
        // STLS step.
        server.SetTls(certificate, implicit);
        TestLineClient client;
        client.SetPort(server.Port());
        // Setting DefaultPort to the server's own port makes the automatic case take the STLS
        // branch.
        if (c.serverOnDefaultPort)
            client.DefaultPort = server.Port();
        client.SetUseTLS(c.mode);
        client.SetCertificateFlags(c.flags);
        Verification seen;
        Handle(client, c.answer, seen);
        int closes = 0;
        // Counting closes lets a failed case show that the TCP connection was opened and then torn
        // down exactly once.
        client.OnClose = [&](QObject*) { ++closes; };

        // The error is stored instead of propagated, so handler and state checks run whether Open
        // succeeds or fails.
        std::optional<EclSocketError> error;
        try {
            client.Open();
        } catch (const EclSocketError& e) {
            error = e;
        }
        // Every case with a handler expects exactly one call, including Keep. The rows show the
        // outcome: with cfIgnoreUnknownAuthority the verdict arrives as true, so Keep and no
        // handler both open, while Reject still fails.
        if (c.answer != Answer::NoHandler) {
            EXPECT_EQ(seen.calls, 1);
            EXPECT_EQ(seen.verifiedArg, c.verifiedArg);
            EXPECT_EQ(seen.issuedTo, QStringLiteral("localhost"));
            EXPECT_FALSE(seen.statusText.isEmpty());
        }
        EXPECT_EQ(client.Active(), c.opens);
        if (c.opens) {
            // The streamed message is evaluated only when the assertion fails, that is, when error
            // holds a value.
            ASSERT_FALSE(error) << error->Message().toStdString();
            EXPECT_TRUE(client.IsTls());
            client.SendCommandSync(QStringLiteral("NOOP"), {10});
            client.Close();
            // QUIT must arrive last, showing that Close sent it over the TLS session.
            EXPECT_EQ(server.Received().last(), QByteArray("QUIT"));
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(closes, 1); // the TCP connection had been open
            if (c.answer != Answer::NoHandler) {
                // A refused certificate surfaces as the handler's status text and code, so the
                // error carries exactly what the handler was shown.
                EXPECT_EQ(error->Message(), seen.statusText);
                EXPECT_EQ(error->ErrorCode(), seen.statusCode);
            }
            // NOOP must never reach the server after a failed handshake.
            EXPECT_FALSE(server.Received().contains("NOOP"));
        }
        EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join('\n').toStdString();
    }
}

// The user may take longer than TimeOut to answer the certificate question.
TEST(TcpClientTls, NoTimeOutWhileTheHandlerAsksTheUser) {
    ScriptedServer server({Greeting(), Noop(), Quit()});
    server.SetTls(SelfSignedCertificate(), true);
    TestLineClient client;
    client.SetPort(server.Port());
    client.SetUseTLS(ctImplicit);
    // 300 ms is shorter than the 700 ms the handler blocks. If the timeout counted time spent in
    // the handler, Open would fail here.
    client.SetTimeOut(300);
    client.OnVerifyServer = [](QObject*, TclCertificate*, const QString&, int, bool& verified) {
        QEventLoop dialog; // a modal question that takes 700 ms
        QTimer::singleShot(700, &dialog, &QEventLoop::quit);
        // The nested event loop keeps events flowing while the handler waits, like a modal dialog
        // would.
        dialog.exec();
        verified = true;
    };
    client.Open();
    client.SendCommandSync(QStringLiteral("NOOP"), {10});
    EXPECT_TRUE(client.IsTls());
}

// A flood over TLS to a rate-limited reader: the socket's bounded read buffer fills and
// drains again without stalling, until the reply's own bound ends it.
TEST(TcpClientTls, FloodToASlowReaderFlowsUntilTheReplyBound) {
    // A step with no command whose reply is one 64-byte line: 62 'z' plus CRLF. Endless marks it
    // as the flood the server keeps sending.
    ScriptStep endless{{}, QByteArray(62, 'z') + "\r\n"};
    endless.Endless = true;
    ScriptedServer server({Greeting(), {"RETR 1", "+OK\r\n"}, endless});
    server.SetTls(SelfSignedCertificate(), true);
    TestLineClient client;
    client.SetPort(server.Port());
    client.SetUseTLS(ctImplicit);
    client.SetTimeOut(2000);
    client.SetBatchSize(32 * 1024);
    client.SetBitsPerSec(32 * 1024 * 1024); // 4 MiB/s: reads 8 ms apart
    // The 4 MiB reply bound is what ends the flood with clErrResponseTooLarge. At 4 MiB/s this
    // takes about one second, inside the 2000 ms timeout.
    client.SetMaxResponseSize(4 * 1024 * 1024);
    client.OnVerifyServer = [](QObject*, TclCertificate*, const QString&, int, bool& verified) {
        verified = true;
    };
    // The most bytes ever left unread in the socket, sampled from both progress hooks.
    qint64 mostUnread = 0;
    auto note = [&](QObject*, qint64, qint64) {
        mostUnread = qMax(mostUnread, client.Connection()->Socket()->bytesAvailable());
    };
    client.Connection()->OnProgress = note;
    client.OnProgress = note;
    client.Open();
    try {
        // The status line may not end its read: the wait then reads on into the flood.
        client.SendCommandSync(QStringLiteral("RETR 1"), {10});
        // 1 << 30 is far above the 4 MiB bound, so only the response bound can stop this wait.
        client.WaitMultipleLines(1 << 30);
        FAIL() << "no error";
    } catch (const EclSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), clErrResponseTooLarge) << e.Message().toStdString();
    }
    // Bounded on each side of the TLS layer, encrypted and decrypted.
    EXPECT_LE(mostUnread,
              2 * TclTcpClientConnection::ReadBufferLimit(client.BatchSize()) + 64 * 1024);
}

// A client certificate given by the handler reaches the server.
TEST(TcpClientTls, ClientCertificateFromTheHandler) {
    const TestCertificate& certificate = SelfSignedCertificate();
    ScriptedServer server({Greeting(), Noop(), Quit()});
    server.SetTls(certificate, true);
    // Makes the server request a client certificate during the handshake, which is what calls
    // OnGetCertificate.
    server.RequestClientCertificate = true;
    TestLineClient client;
    client.SetPort(server.Port());
    client.SetUseTLS(ctImplicit);
    // No verify handler is set here, so the self-signed server certificate passes only because its
    // unknown authority is ignored.
    client.SetCertificateFlags(cfIgnoreUnknownAuthority);
    int asked = 0;
    client.OnGetCertificate = [&](QObject* sender, TclCertificate& mine, TclCertificateList&,
                                  bool& handled) {
        ++asked;
        EXPECT_EQ(sender, &client);
        // The server's own certificate and key pair is reused as the client certificate. Setting
        // handled to true makes the client present mine.
        mine = TclCertificate(certificate.Certificate, certificate.Key);
        handled = true;
    };
    client.Open();
    client.SendCommandSync(QStringLiteral("NOOP"), {10});
    EXPECT_EQ(asked, 1);
    // The server stores the certificate it received, which must equal the one the handler gave.
    EXPECT_EQ(server.ClientCertificate, certificate.Certificate);
}

TEST(TcpClientProxy, HandshakeBytes) {
    struct Case {
        const char* name;
        TclFirewallType type;
        bool needResolveIP;
        QString server;
        QString user, password;
        int version;
        int addressType;
        QByteArray name_;
        // addressType follows SOCKS: 1 for an IPv4 address, 3 for a domain name. methods lists the
        // SOCKS5 authentication methods offered: 0 for none, 2 for user name and password.
        QList<int> methods;
    } cases[] = {
        {"SOCKS5 leaves the name to the proxy",
         ftSocks5,
         true,
         "pop.example.test",
         {},
         {},
         5,
         3,
         "pop.example.test",
         {0}},
        {"SOCKS5 with a password",
         ftSocks5,
         true,
         "pop.example.test",
         "bob",
         "s3cret",
         5,
         3,
         "pop.example.test",
         {0, 2}},
        {"SOCKS5 with a resolved address", ftSocks5, false, "localhost", {}, {}, 5, 1, {}, {0}},
        {"SOCKS4 sends the address", ftSocks4, false, "localhost", "bob", {}, 4, 1, {}, {}},
        {"SOCKS4a sends the name",
         ftSocks4,
         true,
         "pop.example.test",
         "bob",
         {},
         4,
         3,
         "pop.example.test",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({Greeting(), Noop(), Quit()});
        ScriptedSocksRelay relay(server.Port());
        // The relay demands a password only when the case has one, matching the cases that offer
        // method 2.
        if (!c.password.isEmpty())
            relay.RequirePassword(c.user.toLatin1(), c.password.toLatin1());
        TestLineClient client;
        client.SetServer(c.server);
        client.SetPort(server.Port());
        TclFirewallSettings proxy;
        proxy.SetFirewallType(c.type);
        proxy.SetServer(QStringLiteral("127.0.0.1"));
        proxy.SetPort(relay.Port());
        // True leaves name resolution to the proxy. With SOCKS4 this gives the 4a form, which
        // carries the name instead of an address.
        proxy.SetNeedResolveIP(c.needResolveIP);
        proxy.SetUserName(c.user);
        proxy.SetPassword(c.password);
        client.SetFirewallSettings(proxy);

        client.Open();
        client.SendCommandSync(QStringLiteral("NOOP"), {10});
        EXPECT_EQ(relay.Version, c.version);
        EXPECT_EQ(relay.AddressType, c.addressType);
        EXPECT_EQ(relay.TargetPort, server.Port());
        // Name cases must pass the name exactly as given. Otherwise localhost is resolved and the
        // loopback address is sent.
        if (c.addressType == 3)
            EXPECT_EQ(relay.TargetName, c.name_);
        else
            EXPECT_EQ(relay.TargetAddress, QHostAddress(QHostAddress::LocalHost));
        if (c.version == 5) {
            EXPECT_EQ(relay.Methods, c.methods);
            EXPECT_EQ(relay.UserName, c.user.toLatin1());
            EXPECT_EQ(relay.Password, c.password.toLatin1());
        } else {
            // SOCKS4 carries no password, and the user name travels as the user id.
            EXPECT_EQ(relay.UserId, c.user.toLatin1());
        }
        EXPECT_TRUE(relay.Error.isEmpty()) << relay.Error.toStdString();
        client.Close();
        // The destination sees only the client's commands, none of the proxy handshake bytes.
        EXPECT_EQ(server.Received(), (TclLines{"NOOP", "QUIT"}));
    }
}

TEST(TcpClientProxy, Failures) {
    struct Case {
        const char* name;
        TclFirewallType type;
        // The reply code the relay refuses with: 5 is SOCKS5 connection refused, 91 is SOCKS4
        // request rejected, and 0 refuses nothing. The client maps both refusals to ECONNREFUSED.
        int refuseWith;
        bool wrongPassword;
        int code;
    } cases[] = {
        {"SOCKS5 refused", ftSocks5, 5, false, ECONNREFUSED},
        {"SOCKS4 refused", ftSocks4, 91, false, ECONNREFUSED},
        {"SOCKS5 wrong password", ftSocks5, 0, true, EACCES},
        {"unknown proxy type", static_cast<TclFirewallType>(7), 0, false, -101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({Greeting()});
        ScriptedSocksRelay relay(server.Port());
        relay.RefuseWith = c.refuseWith;
        if (c.wrongPassword)
            relay.RequirePassword("bob", "right");
        TestLineClient client;
        client.SetServer(QStringLiteral("pop.example.test"));
        TclFirewallSettings proxy;
        proxy.SetFirewallType(c.type);
        proxy.SetServer(QStringLiteral("127.0.0.1"));
        proxy.SetPort(relay.Port());
        proxy.SetUserName(QStringLiteral("bob"));
        proxy.SetPassword(QStringLiteral("wrong"));
        client.SetFirewallSettings(proxy);
        try {
            client.Open();
            FAIL() << "no error";
        } catch (const EclTcpClientError& e) {
            // Only the unknown-type case may land here. Any other case caught as EclTcpClientError
            // fails this check.
            EXPECT_EQ(c.code, -101);
            EXPECT_EQ(e.ErrorCode(), -101);
            EXPECT_EQ(e.Message(), QStringLiteral("Unsupported firewall type"));
        } catch (const EclSocketError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code) << e.Message().toStdString();
        }
        EXPECT_FALSE(client.Active());
        // Every failure happens in or before the proxy handshake, so the destination never gets a
        // connection.
        EXPECT_EQ(server.Connections(), 0);
    }
}

// Implicit TLS runs end to end through the proxy; the certificate must name the server as the
// client knows it, not the proxy.
TEST(TcpClientProxy, TlsThroughTheProxyChecksTheServerName) {
    // The certificate is issued to localhost, as the first test checks. The name check compares it
    // with pop.example.test, the server as the client knows it, even though the relay connects to
    // localhost.
    for (bool ignoreName : {true, false}) {
        SCOPED_TRACE(ignoreName);
        ScriptedServer server({Greeting(), Noop(), Quit()});
        server.SetTls(SelfSignedCertificate(), true);
        ScriptedSocksRelay relay(server.Port());
        TestLineClient client;
        client.SetServer(QStringLiteral("pop.example.test"));
        client.SetPort(server.Port());
        client.SetUseTLS(ctImplicit);
        TclCertificateVerifyFlags flags = cfIgnoreUnknownAuthority;
        if (ignoreName)
            flags |= cfIgnoreCommonNameInvalid;
        client.SetCertificateFlags(flags);
        TclFirewallSettings proxy;
        proxy.SetFirewallType(ftSocks5);
        proxy.SetServer(QStringLiteral("127.0.0.1"));
        proxy.SetPort(relay.Port());
        client.SetFirewallSettings(proxy);
        if (ignoreName) {
            client.Open();
            client.SendCommandSync(QStringLiteral("NOOP"), {10});
            EXPECT_TRUE(client.IsTls());
        } else {
            // Without cfIgnoreCommonNameInvalid the name mismatch makes Open throw.
            EXPECT_THROW(client.Open(), EclSocketError);
        }
    }
}
