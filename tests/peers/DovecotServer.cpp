/*
 * Runs a private Dovecot POP3 server for tests. Start builds a temporary tree holding a maildir, a
 * fresh self-signed certificate, a passwd file and a generated configuration, then launches
 * Dovecot in the foreground. It returns true only once the plain port answers with a +OK greeting.
 * Every path comes from the temporary folder held in FDir, so instances do not share files. The
 * mail owner and the user names in the configuration come from mailOwner, which differs when
 * running as root. Seeding, listing, reading and clearing messages act directly on the maildir
 * files, and Stop, run also by the destructor and by every failed Start, waits for the master to
 * remove its pid file.
 */
#include "DovecotServer.h"

#include "PeerProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {
const char* kDovecot = "/usr/sbin/dovecot";

// Lets the system pick an unused port by listening on port 0 and reading the chosen one; the probe
// closes when it leaves scope, so the port is free again for Dovecot to bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// True only when the file opened and the write reported every byte; opening WriteOnly truncates an
// existing file.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(bytes) == bytes.size();
}

// Gives the folder and everything below it, hidden entries included, to uid and gid, recursing
// into each subfolder.
void chownTree(const QString& path, uid_t uid, gid_t gid) {
    ::chown(QFile::encodeName(path).constData(), uid, gid);
    QDir dir(path);
    for (const QFileInfo& e :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (e.isDir())
            chownTree(e.filePath(), uid, gid);
        else
            ::chown(QFile::encodeName(e.filePath()).constData(), uid, gid);
    }
}

// Owner of the mail: as root, nobody (Dovecot refuses to run mail processes as root).
struct MailOwner {
    // The numeric ids go into the userdb line and the chown calls; the names go into the user
    // settings of the configuration.
    uid_t uid;
    gid_t gid;
    QString user;
    QString group;
};
// Not root: the current user and group, with empty names when a lookup fails. Root: nobody and
// nogroup, with ids falling back to 65534 when those accounts are missing while the names stay
// fixed.
MailOwner mailOwner() {
    if (::getuid() != 0) {
        const passwd* pw = ::getpwuid(::getuid());
        const group* gr = ::getgrgid(::getgid());
        return {::getuid(), ::getgid(), QString::fromLocal8Bit(pw ? pw->pw_name : ""),
                QString::fromLocal8Bit(gr ? gr->gr_name : "")};
    }
    const passwd* pw = ::getpwnam("nobody");
    const group* gr = ::getgrnam("nogroup");
    return {pw ? pw->pw_uid : 65534, gr ? gr->gr_gid : 65534, QStringLiteral("nobody"),
            QStringLiteral("nogroup")};
}
} // namespace

// The temporary folder is made once here, so every path stays fixed for the object's lifetime and
// is reused by successive Start calls.
DovecotServer::DovecotServer() : FDir(std::make_unique<QTemporaryDir>()) {}

DovecotServer::~DovecotServer() {
    Stop();
}

bool DovecotServer::Available() {
    return QFileInfo(QString::fromLatin1(kDovecot)).isExecutable();
}

// The single user's maildir, <temp>/mail/<FUser>/Maildir; it must match mail_location and the
// userdb home that Start writes.
QString DovecotServer::maildir() const {
    return path(QStringLiteral("mail/") + FUser + QStringLiteral("/Maildir"));
}

bool DovecotServer::Start(QString* error) {
    // Every failure stores the reason when the caller asked for one and stops whatever was already
    // started, so a failed Start leaves no Dovecot running.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        Stop();
        return false;
    };
    if (!Available())
        return fail(QStringLiteral("no Dovecot at ") + QString::fromLatin1(kDovecot));
    // Dovecot's unprivileged processes must be able to reach their files.
    QFile::setPermissions(FDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    // Folders for Dovecot's runtime files, its state and the mail; the maildir then gets tmp, new
    // and cur, all three of which Maildir needs.
    for (const char* sub : {"run", "state", "mail"})
        QDir().mkpath(path(QLatin1String(sub)));
    for (const char* sub : {"tmp", "new", "cur"})
        QDir().mkpath(maildir() + u'/' + QLatin1String(sub));

    // A self-signed certificate made now, for STLS and POP3S.
    QProcess openssl;
    // The certificate lasts two days and names localhost; -nodes leaves the key unencrypted so
    // Dovecot can load it without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-keyout"), path(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), path(QStringLiteral("cert.pem"))});
    // Up to a minute for key generation; a timeout or a non-zero exit aborts with openssl's error
    // output.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return fail(QStringLiteral("openssl: ") +
                    QString::fromLocal8Bit(openssl.readAllStandardError()));
    // Only the owner may read or write the private key.
    QFile::setPermissions(path(QStringLiteral("key.pem")), QFile::ReadOwner | QFile::WriteOwner);

    const MailOwner owner = mailOwner();
    const bool root = ::getuid() == 0;
    // A passwd-file line: the user, {PLAIN} and the password, then six empty fields.
    writeFile(
        path(QStringLiteral("passwd")),
        (FUser + QStringLiteral(":{PLAIN}") + FPassword + QStringLiteral("::::::\n")).toUtf8());
    // Both ports are chosen before the configuration is built, since the listeners name them.
    FPop3Port = freePort();
    FPop3sPort = freePort();
    const QString T = FDir->path();
    QString conf;
    conf += QStringLiteral("base_dir = %1/run\nstate_dir = %1/state\n").arg(T);
    conf += QStringLiteral("log_path = %1/dovecot.log\ninfo_log_path = %1/dovecot.log\n").arg(T);
    conf += QStringLiteral("protocols = pop3\nlisten = 127.0.0.1\n");
    // The < prefix makes Dovecot read certificate and key from those files; ssl = yes also offers
    // STLS on the plain port.
    conf += QStringLiteral("ssl = yes\nssl_cert = <%1/cert.pem\nssl_key = <%1/key.pem\n").arg(T);
    // Plain-text login is allowed without TLS so tests can use USER/PASS on the plain port; the
    // mechanisms are whatever SetAuthMechanisms set before this Start.
    conf +=
        QStringLiteral("disable_plaintext_auth = no\nauth_mechanisms = %1\n").arg(FAuthMechanisms);
    // No delay after a failed login keeps wrong-password tests fast; verbose auth lines end up in
    // the file that Log reads.
    conf += QStringLiteral("auth_failure_delay = 0\nauth_verbose = yes\n");
    conf += QStringLiteral("mail_location = maildir:%1/mail/%u/Maildir\n").arg(T);
    // Each UIDL is built from the message UID and the mailbox UID validity, each as eight hex
    // digits.
    conf += QStringLiteral("pop3_uidl_format = %08Xu%08Xv\n");
    conf += QStringLiteral("protocol pop3 {\n  pop3_no_flag_updates = yes\n}\n");
    // As root, login and internal processes run as the dovenull and dovecot accounts; otherwise
    // they, and auth and auth-worker below, all run as the current user.
    if (root) {
        conf += QStringLiteral("default_login_user = dovenull\ndefault_internal_user = dovecot\n");
    } else {
        conf +=
            QStringLiteral("default_login_user = %1\ndefault_internal_user = %1\n").arg(owner.user);
    }
    // Passwords are checked against the passwd file written above.
    conf += QStringLiteral("passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %1/passwd\n}\n")
                .arg(T);
    // Every login maps to the mail owner's ids with home <temp>/mail/<user>, which is where
    // mail_location finds the maildir.
    conf +=
        QStringLiteral("userdb {\n  driver = static\n  args = uid=%1 gid=%2 home=%3/mail/%u\n}\n")
            .arg(owner.uid)
            .arg(owner.gid)
            .arg(T);
    // Empty chroot settings turn chrooting off for these services; both listeners bind only to
    // loopback on the ports chosen above.
    conf += QStringLiteral("service pop3-login {\n  chroot =\n"
                           "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = %1\n  }\n"
                           "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = %2\n    "
                           "ssl = yes\n  }\n}\n")
                .arg(FPop3Port)
                .arg(FPop3sPort);
    conf += QStringLiteral("service anvil {\n  chroot =\n}\n");
    conf += QStringLiteral("service imap-login {\n  chroot =\n}\n");
    if (!root)
        conf += QStringLiteral(
                    "service auth {\n  user = %1\n}\nservice auth-worker {\n  user = %1\n}\n")
                    .arg(owner.user);
    if (!writeFile(path(QStringLiteral("dovecot.conf")), conf.toUtf8()))
        return fail(QStringLiteral("cannot write the configuration"));
    // The mail tree must belong to the ids the userdb names, so that mail processes can read and
    // change the files.
    chownTree(path(QStringLiteral("mail")), owner.uid, owner.gid);

    // Merged channels let a failed start report Dovecot's own output; -F keeps the master in the
    // foreground so FProcess tracks it.
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.start(QString::fromLatin1(kDovecot), {QStringLiteral("-F"), QStringLiteral("-c"),
                                                   path(QStringLiteral("dovecot.conf"))});
    if (!FProcess.waitForStarted(10000))
        return fail(QStringLiteral("dovecot did not start: ") + FProcess.errorString());

    // An open port is not yet a working server: wait for the greeting.
    QDeadlineTimer deadline(20000);
    // Up to 20 seconds of probes: each tries to connect for 0.5 s and waits 2 s for the greeting,
    // then sleeps 50 ms before the next.
    while (!deadline.hasExpired()) {
        // When Dovecot exits during the wait, its output and log give the reason.
        if (FProcess.state() != QProcess::Running)
            return fail(QStringLiteral("dovecot ended: ") +
                        QString::fromLocal8Bit(FProcess.readAll()) + Log());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, FPop3Port);
        if (probe.waitForConnected(500) && probe.waitForReadyRead(2000) &&
            probe.readAll().startsWith("+OK"))
            return true;
        QThread::msleep(50);
    }
    return fail(QStringLiteral("no greeting from dovecot: ") + Log());
}

void DovecotServer::Stop() {
    // Nothing more to wait for when StopPeerProcess returns false.
    if (!StopPeerProcess(FProcess))
        return;
    // The master removes its pid file last; wait for it so the next server starts clean.
    QDeadlineTimer deadline(5000);
    // Polls every 20 ms for at most 5 seconds; after that Stop returns even if the file is still
    // there.
    while (QFile::exists(path(QStringLiteral("run/master.pid"))) && !deadline.hasExpired())
        QThread::msleep(20);
}

bool DovecotServer::Running() const {
    return FProcess.state() == QProcess::Running;
}

// Empty when Start has not yet made the certificate.
QByteArray DovecotServer::CertificatePem() const {
    QFile f(path(QStringLiteral("cert.pem")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString DovecotServer::SeedMessage(const QByteArray& bytes) {
    const MailOwner owner = mailOwner();
    // Maildir-style name: seconds, then M with the per-object counter, then P with the test's
    // process id, e.g. <seconds>.M3P<pid>.norvalith; the counter keeps names distinct within one
    // second.
    const QString name = QStringLiteral("%1.M%2P%3.norvalith")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++FSeq)
                             .arg(QCoreApplication::applicationPid());
    const QString tmp = maildir() + QStringLiteral("/tmp/") + name;
    // Written under tmp/ and only then renamed into new/, so the server never lists a half-written
    // message.
    writeFile(tmp, bytes);
    ::chown(QFile::encodeName(tmp).constData(), owner.uid, owner.gid);
    QFile::rename(tmp, maildir() + QStringLiteral("/new/") + name);
    return name;
}

// Names are relative to the maildir, such as new/<name>, ready for ReadMessageFile; sorting puts
// every cur/ entry before any new/ one.
QStringList DovecotServer::MessageFiles() const {
    QStringList files;
    for (const char* sub : {"new", "cur"})
        for (const QString& f : QDir(maildir() + u'/' + QLatin1String(sub)).entryList(QDir::Files))
            files.append(QLatin1String(sub) + u'/' + f);
    files.sort();
    return files;
}

void DovecotServer::ClearMailbox() {
    for (const QString& f : MessageFiles())
        QFile::remove(maildir() + u'/' + f);
}

// Takes a name as MessageFiles returns it; empty when the file cannot be opened.
QByteArray DovecotServer::ReadMessageFile(const QString& fileName) const {
    QFile f(maildir() + u'/' + fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Both log_path and info_log_path point here; empty before Dovecot has created the file.
QString DovecotServer::Log() const {
    QFile f(path(QStringLiteral("dovecot.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
