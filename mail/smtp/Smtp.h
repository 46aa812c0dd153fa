#pragma once
// TSmtp: the SMTP control the mail window sends with (RFC 5321), on the library's line command
// client. Login connects, reads the greeting, says EHLO (HELO to a server that does not know
// EHLO), starts TLS when the server offers STARTTLS (implicit TLS on port 465), and logs in
// with AUTH CRAM-MD5, PLAIN or LOGIN when a user name is set and the server offers AUTH. The
// password never goes out before TLS when the server offers STARTTLS. Send renders its
// message and hands it over: MAIL FROM, one RCPT TO per address of To, Cc and Bcc, DATA with
// dot-stuffing; no Bcc field goes out. A message without a Message-ID gets a new one made
// from the sender's domain. Addresses go out in ASCII, a domain beyond it as its A-label; one
// with a local part beyond ASCII goes in UTF-8 with SMTPUTF8 when the server offers it, and
// is refused before MAIL FROM when it does not.
//
// Every operation returns only when it has ended or failed; its waits dispatch events, so the
// window stays responsive and a Stop button can call Abort. A reply the step does not accept
// (4xx, 5xx) raises EclTcpClientError with the server's text and code; a lost connection or a
// time-out raises EclSocketError; a message that cannot be built EclMailMessageError. The
// server's certificate is checked by the system's verdict and OnVerifyServer, as for POP3.
// OnProgress reports the bytes of the message source as they go out during DATA.

#include "SmtpMessage.h"
#include "clTcpClient.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class QTimer;

// A mailbox that cannot go into a MAIL or RCPT command (no address, control characters, angle
// brackets or blanks in it, or characters beyond ASCII before its "@" to a server without
// SMTPUTF8); EclTcpClientError.
inline constexpr int clErrSmtpInvalidAddress = -110;
// AUTH offered, but with no mechanism the control knows; EclTcpClientError.
inline constexpr int clErrSmtpNoMechanism = -111;
// The send passed its overall limit (see TSmtp::SendLimit); EclSocketError.
inline constexpr int clErrSmtpTimeLimit = -112;

class TSmtp : public TclTcpCommandClient {
    Q_OBJECT
public:
    explicit TSmtp(QObject* AOwner = nullptr);
    ~TSmtp() override; // ends an open session politely (QUIT)

    // The time limit of every network wait in milliseconds, restarted by activity; each reply,
    // all its lines, must be whole within it (see TclTcpCommandClient).
    int Timeout() const { return TimeOut(); }
    void SetTimeout(int Value) { SetTimeOut(Value); }
    // A send as a whole, from Login to Logout, is bounded too, since a server that answers
    // every command late, each within the time-out, keeps the send going: SendLimitTimeOuts
    // time-outs, and one more for every SendLimitBytes of the message. Past it the connection
    // is dropped and the operation in hand raises EclSocketError (clErrSmtpTimeLimit). Without
    // a time-out (0 or less) there is no limit either.
    static constexpr int SendLimitTimeOuts = 6;
    static constexpr qint64 SendLimitBytes = 64 * 1024;
    qint64 SendLimit() const { return qint64(Timeout()) * SendLimitTimeOuts; }

    // Connects and logs in (a session still open is dropped first). Port 465 means TLS from
    // the first byte; an empty user name means no AUTH.
    void Login(const QString& AServer, int ARemotePort, const QString& AUserName,
               const QString& APassword);
    // Service extensions Send may ask for; the program clears it and Send then asks for none
    // but SMTPUTF8, which an address beyond ASCII before its "@" needs.
    QStringList& Capabilities() { return FCapabilities; }
    // Delivery status notifications: the values are kept; the program asks for none
    // (0, 0, empty) and Send asks for none.
    void DSN(int ANotify, int ASegment, const QString& AEnvelopeId);
    int DSNNotify() const { return FDsnNotify; }
    int DSNSegment() const { return FDsnSegment; }
    const QString& DSNEnvelopeId() const { return FDsnEnvelopeId; }
    // The control's own message.
    IMessage* Message() { return &FMessage; }
    // Sends AMsg, or the control's own message when none is given. The message is built before
    // anything is said to the server.
    void Send(const IMessage* AMsg = nullptr);
    // Ends the conversation (QUIT) and disconnects.
    void Logout();
    // Drops the connection at once, without QUIT; never raises.
    void Abort();

    void StartTls() override;

protected:
    int GetDefaultPort() const override { return 25; }
    void BeginSession() override;
    void EndSession() override;
    // The three digits of a reply's last line ("250 ok", "250"); 0 for a continuation line
    // ("250-...") and for anything else.
    int GetResponseCode(const QByteArray& ALine) override;

private:
    // Runs a step of the send; once the limit has passed, its failure is reported as that.
    template <class F> void Limited(F AStep);
    void LimitPassed();
    void Hello();
    void Authenticate();
    bool HasExtension(QByteArrayView AKeyword) const;
    // The parameters of an extension line ("AUTH PLAIN LOGIN" gives PLAIN and LOGIN).
    QList<QByteArray> ExtensionParams(QByteArrayView AKeyword) const;
    QByteArray Challenge() const;
    void SendToken(const QByteArray& AToken, const QList<int>& AValidCodes);
    QString HeloName() const;
    // Whether the message's addresses need SMTPUTF8 (and the server offers it); if not, they
    // are made ASCII for the envelope and the header. Raises EclTcpClientError
    // (clErrSmtpInvalidAddress) naming an address that needs it when the server does not.
    bool UseUtf8(TclMailMessage& AMail) const;

    IMessage FMessage;
    QStringList FCapabilities;
    int FDsnNotify = 0;
    int FDsnSegment = 0;
    QString FDsnEnvelopeId;
    QList<QByteArray> FExtensions; // what the last EHLO listed, keyword first
    bool FImplicitByPort = false;  // Login chose implicit TLS for port 465
    QTimer* FLimit;                // the send's overall limit, from Login on
    bool FLimitPassed = false;
};
