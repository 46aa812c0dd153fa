#pragma once
// An in-process scripted peer for network tests: a TCP server on 127.0.0.1 that runs on the
// client's thread (the client's waits pump the events that drive it), follows a table of steps
// and records every line it receives. A SOCKS4/5 relay can stand in front of it.
#include "TestCertificate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <functional>

struct ScriptStep {
    QByteArray Expect{};   // line the client must send first (no CR LF); empty: act at once;
                           // "*": any one line
    QByteArray Reply{};    // bytes sent in answer
    QList<int> Chunks{};   // the reply in pieces of these sizes (the last repeats); empty: whole
    int DelayMs = 0;       // pause before the reply and between its pieces
    bool Close = false;    // close the connection after the reply
    bool StartTls = false; // begin server-side TLS after the reply
    bool Endless = false;  // send the reply again and again until the client goes (or
                           // EndlessCap bytes went, then close)
    bool SkipTo = false;   // lines before Expect are taken without a reply (a DATA body)
    int Rate = 0;          // bytes a second: the pieces keep a schedule from the first one at
                           // this rate (DelayMs comes before the first only), so a late timer
                           // does not slow the stream
};

class ScriptedServer : public QTcpServer {
    Q_OBJECT
public:
    explicit ScriptedServer(QList<ScriptStep> steps = {}, QObject* parent = nullptr);

    // TLS with this certificate: from the first byte (implicit) or at a StartTls step.
    void SetTls(const TestCertificate& certificate, bool implicit);
    // Asks the client for a certificate during the TLS handshake (without checking it).
    bool RequestClientCertificate = false;
    QSslCertificate ClientCertificate; // what the client presented

    quint16 Port() const { return serverPort(); }
    const QList<QByteArray>& Received() const { return FReceived; } // lines without CR LF
    const QByteArray& ReceivedBytes() const { return FReceivedBytes; }
    const QStringList& Mismatches() const { return FMismatches; } // expected vs received
    bool Done() const; // every step ran and every reply left
    bool PeerClosed() const { return FPeerClosed; }
    int Connections() const { return FConnections; }
    qint64 EndlessSent() const { return FEndlessSent; } // bytes an endless step sent
    // Where an endless step gives up, so that a client without bounds fails its test instead
    // of filling the machine's memory.
    qint64 EndlessCap = 16 << 20;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Action {
        QByteArray Bytes;
        int DelayMs = 0;
        bool Close = false;
        bool StartTls = false;
        bool Endless = false;
        qint64 DueMs = -1;      // on the schedule of a step with a Rate: when, after its first
        bool StartsRun = false; // the first piece: the schedule starts with it
    };
    void OnReadyRead();
    void PrepareTls(QSslSocket* socket);
    void Advance();
    void Pump();

    QList<ScriptStep> FSteps;
    int FStep = 0;
    QList<Action> FActions;
    bool FPumping = false;
    QPointer<QSslSocket> FSocket;
    QByteArray FPartial;
    QList<QByteArray> FPending; // received lines not yet matched against a step
    QList<QByteArray> FReceived;
    QByteArray FReceivedBytes;
    QStringList FMismatches;
    bool FPeerClosed = false;
    int FConnections = 0;
    qint64 FEndlessSent = 0;
    QElapsedTimer FRun; // since the first piece of a step with a Rate
    bool FTls = false;
    bool FImplicitTls = false;
    QSslCertificate FCertificate;
    QSslKey FKey;
};

// A scripted SOCKS4/4a/5 proxy that records the client's handshake, then relays to 127.0.0.1
// at the target port whatever the requested destination was (names need not resolve).
class ScriptedSocksRelay : public QTcpServer {
    Q_OBJECT
public:
    explicit ScriptedSocksRelay(quint16 upstreamPort, QObject* parent = nullptr);

    // SOCKS5: demand RFC 1929 authentication with these values.
    void RequirePassword(const QByteArray& user, const QByteArray& password);
    // Answer the connect request with this failure code instead (SOCKS4: 91, SOCKS5: 1..8).
    int RefuseWith = 0;

    quint16 Port() const { return serverPort(); }

    // What the client asked for.
    int Version = 0;
    QList<int> Methods;  // SOCKS5 methods offered
    int AddressType = 0; // SOCKS5 ATYP; SOCKS4: 1 (address) or 3 (4a name)
    QByteArray TargetName;
    QHostAddress TargetAddress;
    int TargetPort = 0;
    QByteArray UserId;             // SOCKS4
    QByteArray UserName, Password; // SOCKS5
    QByteArray Handshake;          // every byte before relaying began
    bool Relaying = false;
    QString Error;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool Parse(); // true once the handshake is complete (or failed)
    void Fail(const QString& text);

    quint16 FUpstreamPort;
    QByteArray FRequiredUser, FRequiredPassword;
    bool FNeedPassword = false;
    QPointer<QTcpSocket> FClient;
    QPointer<QTcpSocket> FUpstream;
    QByteArray FBuffer;
    int FStage = 0;
};

// Steps and helpers the scripted tests share.
ScriptStep Greeting(const QByteArray& text = "+OK ready"); // sent at once on connect
ScriptStep Quit();                                         // "+OK bye", then the server closes
// The POP3 server's answer to CAPA: a list with PIPELINING in it, or one without.
ScriptStep Capabilities(bool pipelining = true);
// The POP3 server's answer to LIST: each message's size, numbered from 1.
ScriptStep Sizes(const QList<QByteArray>& messages);
// The answer to `expect` held back: `count` lines of `filler`, which carry no status, one every
// `gapMs` on a steady schedule (the first at once), then `last` in one piece. The gaps are
// exact when `gapMs` divides 1000 times the filler's size.
ScriptStep HeldReply(const QByteArray& expect, const QByteArray& filler, const QByteArray& last,
                     int gapMs, int count = 10);
QList<QByteArray> Lines(std::initializer_list<const char*> texts);
void Pump(int ms); // runs the event loop for ms milliseconds
// Runs the event loop until `done` holds; false when it still does not after timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000);
