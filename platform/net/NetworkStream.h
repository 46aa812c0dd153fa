#pragma once
#include "NetError.h"

#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>
#include <QString>
#include <functional>
#include <memory>

class TclTcpClientConnection;

// Protocol versions a TLS stream may offer. SSL 2 and 3 are long broken and no longer
// available; a set without tfUseTLS therefore fails at the handshake.
enum TclTlsFlag { tfUseSSL2 = 0x1, tfUseSSL3 = 0x2, tfUseTLS = 0x4 };
using TclTlsFlags = QFlags<TclTlsFlag>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TclTlsFlags)

// Certificate faults a TLS stream overlooks (each stands for a group of QSslErrors).
enum TclCertificateVerifyFlag {
    cfIgnoreCommonNameInvalid = 0x1,
    cfIgnoreDateInvalid = 0x2,
    cfIgnoreUnknownAuthority = 0x4,
    cfIgnoreRevocation = 0x8,
    cfIgnoreWrongUsage = 0x10,
};
using TclCertificateVerifyFlags = QFlags<TclCertificateVerifyFlag>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TclCertificateVerifyFlags)

// The flag that overlooks a QSslError, or 0 when no flag does.
TclCertificateVerifyFlags IgnoringFlag(QSslError::SslError error);

// A certificate, with its private key when it serves as a client certificate.
class TclCertificate {
public:
    TclCertificate() = default;
    explicit TclCertificate(const QSslCertificate& certificate, const QSslKey& key = {})
        : FCertificate(certificate), FPrivateKey(key) {}

    const QSslCertificate& Certificate() const { return FCertificate; }
    const QSslKey& PrivateKey() const { return FPrivateKey; }
    bool IsNull() const { return FCertificate.isNull(); }
    QString IssuedTo() const;
    QString IssuedBy() const;
    QString SerialNumber() const { return QString::fromLatin1(FCertificate.serialNumber()); }
    QDateTime ValidFrom() const { return FCertificate.effectiveDate(); }
    QDateTime ValidTo() const { return FCertificate.expiryDate(); }

private:
    QSslCertificate FCertificate;
    QSslKey FPrivateKey;
};
using TclCertificateList = QList<TclCertificate>;

using TclGetCertificateEvent = std::function<void(QObject* Sender, TclCertificate& ACertificate,
                                                  TclCertificateList& AExtraCerts, bool& Handled)>;
using TclVerifyPeerEvent =
    std::function<void(QObject* Sender, TclCertificate* ACertificate, const QString& AStatusText,
                       int AStatusCode, bool& AVerified)>;

// How a connection's bytes travel: plain by default. Connected runs right after the TCP
// connect, OpenSession at session start.
class TclNetworkStream {
public:
    virtual ~TclNetworkStream() = default;
    virtual void Connected(TclTcpClientConnection& connection) {}
    virtual void OpenSession(TclTcpClientConnection& connection) {}
    virtual bool IsTls() const { return false; }
};

// TLS over the connection's socket, started at session start. The server's certificate is
// checked by the system's verdict (minus the faults CertificateFlags overlook); OnVerifyPeer is
// always called with that verdict in AVerified, and its answer decides. The handler runs
// outside any network wait, so no idle time-out runs while it asks the user.
class TclTlsNetworkStream : public TclNetworkStream {
public:
    void OpenSession(TclTcpClientConnection& connection) override;
    bool IsTls() const override { return true; }

    TclCertificateVerifyFlags CertificateFlags;
    TclTlsFlags TLSFlags = tfUseTLS;
    QString TargetName;        // the name the server's certificate must carry
    QObject* Sender = nullptr; // handed to the events
    TclGetCertificateEvent OnGetCertificate;
    TclVerifyPeerEvent OnVerifyPeer;
};

// A proxy handshake on the plain socket right after the TCP connect, before the base stream's
// own steps (so implicit TLS runs end to end through the proxy).
class TclSocksNetworkStream : public TclNetworkStream {
public:
    explicit TclSocksNetworkStream(std::unique_ptr<TclNetworkStream> base);
    void Connected(TclTcpClientConnection& connection) override;
    void OpenSession(TclTcpClientConnection& connection) override;
    bool IsTls() const override;
    TclNetworkStream* BaseStream() const { return FBase.get(); }

    QString TargetServer; // a name (left to the proxy to resolve) or a literal address
    int TargetPort = 0;
    QString UserName;
    QString Password;

protected:
    virtual void Handshake(TclTcpClientConnection& connection) = 0;

private:
    std::unique_ptr<TclNetworkStream> FBase;
};

// SOCKS4; a target given by name uses the SOCKS4a form (the proxy resolves it).
class TclSocks4NetworkStream : public TclSocksNetworkStream {
public:
    using TclSocksNetworkStream::TclSocksNetworkStream;

protected:
    void Handshake(TclTcpClientConnection& connection) override;
};

// SOCKS5 (RFC 1928) with no authentication or user name and password (RFC 1929).
class TclSocks5NetworkStream : public TclSocksNetworkStream {
public:
    using TclSocksNetworkStream::TclSocksNetworkStream;

protected:
    void Handshake(TclTcpClientConnection& connection) override;
};

enum TclFirewallType : int { ftSocks4, ftSocks5 };

// SOCKS proxy settings; a blank Server means no proxy.
class TclFirewallSettings {
public:
    void Assign(const TclFirewallSettings& source) { *this = source; }

    TclFirewallType FirewallType() const { return FFirewallType; }
    void SetFirewallType(TclFirewallType value) { FFirewallType = value; }
    const QString& UserName() const { return FUserName; }
    void SetUserName(const QString& value) { FUserName = value; }
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& value) { FPassword = value; }
    const QString& Server() const { return FServer; }
    void SetServer(const QString& value) { FServer = value; }
    int Port() const { return FPort; }
    void SetPort(int value) { FPort = value; }
    bool NeedResolveIP() const { return FNeedResolveIP; }
    void SetNeedResolveIP(bool value) { FNeedResolveIP = value; }

private:
    TclFirewallType FFirewallType = ftSocks4;
    QString FUserName;
    QString FPassword;
    QString FServer;
    int FPort = 1080;
    bool FNeedResolveIP = true;
};
