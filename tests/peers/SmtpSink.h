#pragma once
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A real SMTP server for tests: aiosmtpd run by /usr/bin/python3 with the handler script
// smtp_sink.py beside this file, on 127.0.0.1 at a free port. It records every command and
// every transaction (envelope, TLS, login, the DATA bytes) into a temporary folder. Optional:
// STARTTLS with a self-signed certificate made by openssl, AUTH with chosen mechanisms, and
// scripted refusals.
class SmtpSink {
public:
    SmtpSink();
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    // Settings; each takes effect at the next Start.
    void SetStartTls(bool on) { FStartTls = on; }
    // AUTH with these mechanisms (PLAIN, LOGIN, CRAM-MD5), offered before and after TLS.
    void SetAuth(const QStringList& mechanisms) { FMechanisms = mechanisms; }
    // SMTPUTF8 offered (addresses in UTF-8); without it the server takes ASCII commands only.
    void SetSmtpUtf8(bool on) { FSmtpUtf8 = on; }
    // Answers MAIL, DATA (end of data) or EHLO with this reply.
    void FailCommand(const QString& verb, const QString& reply);
    // Answers RCPT TO for this address with this reply.
    void FailRecipient(const QString& address, const QString& reply);

    // Starts the server and waits until it listens. False (with the reason) on failure.
    bool Start(QString* error = nullptr);
    void Stop();

    QString Host() const { return QStringLiteral("127.0.0.1"); }
    quint16 Port() const { return FPort; }
    QString User() const { return QStringLiteral("mailer"); }
    QString Password() const { return QStringLiteral("s3cret pass"); }
    QByteArray CertificatePem() const;

    // A command as the server saw it (AUTH: its mechanism only).
    struct Event {
        int Session = 0;
        QString Verb;
        QString Arg;
        bool Tls = false;
    };
    QList<Event> Events() const;
    // Commands of one verb, in order.
    QList<Event> Events(const QString& verb) const;

    struct Transaction {
        int Session = 0;
        QString MailFrom;
        QStringList Recipients;
        bool Tls = false;
        bool Authenticated = false;
        QString Login;
        QByteArray Data; // the message as received, unstuffed
    };
    // Every accepted transaction, in order.
    QList<Transaction> Transactions() const;
    // What the server wrote to its error output.
    QString Log();

    // A part with a file name as Python's email package (mime_parts.py beside the sink's
    // script) decodes it: a reader independent of the program's own.
    struct ForeignPart {
        QString Name;
        QString Type;
        QString Encoding;
        QByteArray Data;
    };
    // The named parts of a received message; false (with the reason) when the reader failed.
    static bool ReadParts(const QByteArray& message, QList<ForeignPart>& parts,
                          QString* error = nullptr);

private:
    QString path(const QString& rel) const { return FDir->path() + u'/' + rel; }

    std::unique_ptr<QTemporaryDir> FDir;
    QProcess FProcess;
    quint16 FPort = 0;
    bool FStartTls = false;
    bool FSmtpUtf8 = false;
    QStringList FMechanisms;
    QStringList FFailures;
    QString FLog;
};
