#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A real POP3 server for tests: Dovecot in the foreground with its own configuration, every
// path under a temporary folder, listening on 127.0.0.1 with plain POP3 (STLS offered) and
// implicit-TLS POP3 on free high ports, one user with a plain-text password, and a maildir
// that tests seed with messages.
class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // The SASL mechanisms offered; takes effect at the next Start.
    void SetAuthMechanisms(const QString& mechanisms) { FAuthMechanisms = mechanisms; }

    // Starts the server and waits for its greeting. False (with the reason) on failure.
    bool Start(QString* error = nullptr);
    void Stop();
    bool Running() const;
    qint64 ProcessId() const { return FProcess.processId(); } // 0 when not running

    QString Host() const { return QStringLiteral("127.0.0.1"); }
    quint16 Pop3Port() const { return FPop3Port; }
    quint16 Pop3sPort() const { return FPop3sPort; }
    QString User() const { return FUser; }
    QString Password() const { return FPassword; }
    QByteArray CertificatePem() const; // the server's self-signed certificate

    // Puts a message into the mailbox as a delivery would (tmp/, then new/); returns its name.
    QString SeedMessage(const QByteArray& bytes);
    // Message files now in the mailbox (new/ and cur/).
    QStringList MessageFiles() const;
    // Removes every message, so that tests can share one server (between sessions only).
    void ClearMailbox();
    QByteArray ReadMessageFile(const QString& fileName) const;
    // What the server logged.
    QString Log() const;

    // True when a Dovecot binary is there to run.
    static bool Available();

private:
    QString path(const QString& rel) const { return FDir->path() + u'/' + rel; }
    QString maildir() const;

    std::unique_ptr<QTemporaryDir> FDir;
    QProcess FProcess;
    quint16 FPop3Port = 0;
    quint16 FPop3sPort = 0;
    QString FUser = QStringLiteral("alice");
    QString FPassword = QStringLiteral("tanstaaf");
    QString FAuthMechanisms = QStringLiteral("plain login cram-md5 apop");
    int FSeq = 0;
};
