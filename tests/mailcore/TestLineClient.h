/*
 * Gives the tests a concrete TclTcpCommandClient that speaks a POP3-style line protocol to a
 * server on the loopback address. It fills in the base class's session hooks: greeting and
 * optional login on start, QUIT on end, reply-code parsing and keep-alive. Its public fields let a
 * test pick the port, turn the login on and count keep-alives.
 */
#pragma once
// A small concrete line client for the tests: POP3-like reply codes ("+OK" 10, "-ERR" 20,
// "+ " 30, "." 1), a greeting, an optional USER/PASS login, STLS and QUIT.
#include "clTcpClient.h"

#include <QByteArray>

class TestLineClient : public TclTcpCommandClient {
public:
    explicit TestLineClient(QObject* owner = nullptr) : TclTcpCommandClient(owner) {
        SetServer(QStringLiteral("127.0.0.1"));
        SetTimeOut(5000);
    }
    ~TestLineClient() override { Close(); } // the polite end, while EndSession still exists

    // GetDefaultPort returns this field, so a test sets it to its own server's port before
    // connecting.
    int DefaultPort = 110;
    // When true, BeginSession sends USER and PASS, each needing +OK, after the greeting and
    // ExplicitStartTls.
    bool Login = false;
    int KeepAlives = 0;
    using TclTcpCommandClient::SendCommandAndWait;
    using TclTcpCommandClient::SetKeepReplyBytes;

    // The server must answer STLS with +OK (code 10) before the base class begins the TLS
    // handshake; a refusal stops the handshake from starting.
    void StartTls() override {
        SendCommandSync(QStringLiteral("STLS"), {10});
        TclTcpCommandClient::StartTls();
    }

protected:
    int GetDefaultPort() const override { return DefaultPort; }
    void BeginSession() override {
        WaitResponse({10});
        ExplicitStartTls();
        if (Login) {
            SendCommandSync(QStringLiteral("USER %s"), {10}, {UserName()});
            SendCommandSync(QStringLiteral("PASS %s"), {10}, {Password()});
        }
    }
    void EndSession() override { SendSilentCommand(QStringLiteral("QUIT"), {10}); }
    // Unknown lines give 0. There is no trimming except for the bare "+" test, so ".\r" gives 0,
    // not 1. "+ go" and "+" give 30, while "+OK ready" gives 10 because it does not start with "+
    // ".
    int GetResponseCode(const QByteArray& line) override {
        if (line.startsWith("+ ") || line.trimmed() == "+")
            return 30;
        if (line.startsWith("+OK"))
            return 10;
        if (line.startsWith("-ERR"))
            return 20;
        if (line == ".")
            return 1;
        return 0;
    }
    void DoKeepAlive() override {
        ++KeepAlives;
        SendCommandSync(QStringLiteral("NOOP"), {10});
    }
};
