#pragma once
// Test certificates with their keys, made once per test process with the openssl tool: a
// self-signed one no client trusts, and one the browser engine trusts.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <stdexcept>

struct TestCertificate {
    QSslCertificate Certificate;
    QSslKey Key;
};

namespace test_certificate {
inline void run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QStringLiteral(" failed: ") +
                                  QString::fromLocal8Bit(p.readAllStandardError()))
                                     .toStdString());
}

inline QStringList newKey(const QString& keyFile) {
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            keyFile};
}

inline TestCertificate read(const QString& certFile, const QString& keyFile) {
    QFile keyIn(keyFile), certIn(certFile);
    keyIn.open(QIODevice::ReadOnly);
    certIn.open(QIODevice::ReadOnly);
    TestCertificate result{QSslCertificate(certIn.readAll(), QSsl::Pem),
                           QSslKey(keyIn.readAll(), QSsl::Ec, QSsl::Pem)};
    if (result.Certificate.isNull() || result.Key.isNull())
        throw std::runtime_error("the test certificate could not be read");
    return result;
}
} // namespace test_certificate

// For "localhost" and 127.0.0.1, signed by itself: a certificate no client trusts.
inline const TestCertificate& SelfSignedCertificate() {
    static const TestCertificate made = [] {
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        test_certificate::run(
            QStringLiteral("openssl"),
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
                test_certificate::newKey(key) +
                QStringList{QStringLiteral("-out"), cert, QStringLiteral("-days"),
                            QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                            QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
        return test_certificate::read(cert, key);
    }();
    return made;
}

// For "localhost" only, issued by a test authority that the browser engine trusts: the
// authority is added to the NSS database under HOME ("~/.pki/nssdb", with certutil), where
// the engine finds the user's own authorities. The engine reads that database when it starts:
// make this certificate before the first browser of the process.
inline const TestCertificate& TrustedCertificate() {
    static const TestCertificate made = [] {
        using test_certificate::run;
        QTemporaryDir dir;
        const QString caKey = dir.filePath(QStringLiteral("ca-key.pem"));
        const QString ca = dir.filePath(QStringLiteral("ca.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString request = dir.filePath(QStringLiteral("request.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString extensions = dir.filePath(QStringLiteral("extensions.cnf"));
        run(QStringLiteral("openssl"),
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
                test_certificate::newKey(caKey) +
                QStringList{QStringLiteral("-out"), ca, QStringLiteral("-days"),
                            QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=Test Authority")});
        run(QStringLiteral("openssl"),
            QStringList{QStringLiteral("req"), QStringLiteral("-new")} +
                test_certificate::newKey(key) +
                QStringList{QStringLiteral("-out"), request, QStringLiteral("-subj"),
                            QStringLiteral("/CN=localhost")});
        QFile ext(extensions);
        ext.open(QIODevice::WriteOnly);
        ext.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n"
                  "extendedKeyUsage=serverAuth\n");
        ext.close();
        run(QStringLiteral("openssl"),
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
             QStringLiteral("-CA"), ca, QStringLiteral("-CAkey"), caKey,
             QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), cert});
        // Never the database of a real user: only a home of the test's own, as the test mains
        // give every process.
        const QString home = QDir::homePath();
        if (!home.startsWith(QDir::tempPath() + u'/'))
            throw std::runtime_error("HOME is not a test's own folder");
        const QString database = home + QStringLiteral("/.pki/nssdb");
        QDir().mkpath(database);
        const QString sqlDatabase = QStringLiteral("sql:") + database;
        if (!QFile::exists(database + QStringLiteral("/cert9.db")))
            run(QStringLiteral("certutil"), {QStringLiteral("-N"), QStringLiteral("-d"),
                                             sqlDatabase, QStringLiteral("--empty-password")});
        run(QStringLiteral("certutil"),
            {QStringLiteral("-A"), QStringLiteral("-d"), sqlDatabase, QStringLiteral("-n"),
             QStringLiteral("Test Authority"), QStringLiteral("-t"), QStringLiteral("C,,"),
             QStringLiteral("-i"), ca});
        return test_certificate::read(cert, key);
    }();
    return made;
}
