#pragma once
// TclCustomMail: the settings the library's mail-protocol clients share (SASL choice and the
// message that receives retrieved sources).

#include "clTcpClient.h"

#include <QPointer>

// A failure of the system's security provider (NTLM tokens). A kind of EclSocketError, so the
// silent QUIT swallows it like any network failure.
class EclSSPIError : public EclSocketError {
public:
    using EclSocketError::EclSocketError;
};

// A message was retrieved (the client's Response holds its lines) but parsing it into the
// linked message failed; the text says so and carries the parser's text and code.
class EclMessageParseError : public EclException {
public:
    using EclException::EclException;
};

// The link to the message model: what a mail client needs of the message it fills. Writing
// the source parses it (and may raise the parser's errors).
class TclMailMessageSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void SetMessageSource(const TclLines& ASource) = 0;
    // The message as bytes (lines ended by CR LF, dot-unstuffed). By default cut into lines
    // (at CR LF, lone CR and lone LF) and written as the source.
    virtual void SetMessageBytes(const QByteArray& ABytes);
};

class TclCustomMail : public TclTcpCommandClient {
    Q_OBJECT
public:
    explicit TclCustomMail(QObject* AOwner = nullptr);

    // Not owned, held weakly: a message destroyed elsewhere leaves MailMessage null.
    TclMailMessageSink* MailMessage() const { return FMailMessage.data(); }
    void SetMailMessage(TclMailMessageSink* Value);
    // Log in with AUTH or APOP instead of USER and PASS.
    bool UseSasl() const { return FUseSasl; }
    void SetUseSasl(bool Value);
    // Refuse the APOP fall-back when no AUTH mechanism suits.
    bool SaslOnly() const { return FSaslOnly; }
    void SetSaslOnly(bool Value);

protected:
    // Parses the retrieved bytes into AMessage (when not null). A parser failure becomes an
    // EclMessageParseError naming the message number; Response keeps the retrieved lines.
    static void ParseRetrieved(TclMailMessageSink* AMessage, const QByteArray& ABytes,
                               int AMessageNumber);

private:
    QPointer<TclMailMessageSink> FMailMessage;
    bool FUseSasl = false;
    bool FSaslOnly = false;
};

// The CRAM-MD5 answer to a decoded challenge (RFC 2195): the user name, a blank and the
// HMAC-MD5 of the challenge keyed with the password, in lower-case hex. Not yet base64.
QByteArray CramMD5Answer(const QString& AUserName, const QString& APassword,
                         const QByteArray& AChallenge);
