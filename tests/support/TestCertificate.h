#pragma once
// A fresh self-signed certificate for "localhost" / 127.0.0.1 with its key, made once per test
// process with the openssl tool: a certificate no client trusts.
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

inline const TestCertificate& SelfSignedCertificate() {
    static const TestCertificate made = [] {
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make a test certificate");
        QFile keyFile(key), certFile(cert);
        keyFile.open(QIODevice::ReadOnly);
        certFile.open(QIODevice::ReadOnly);
        TestCertificate result{QSslCertificate(certFile.readAll(), QSsl::Pem),
                               QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
        if (result.Certificate.isNull() || result.Key.isNull())
            throw std::runtime_error("the test certificate could not be read");
        return result;
    }();
    return made;
}
