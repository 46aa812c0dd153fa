/*
 * Implements the stream layers a connection can run through. One is a TLS session started on the
 * connection's QSslSocket at session start. The others are SOCKS4/4a and SOCKS5 proxy handshakes,
 * written and read through the connection's byte calls right after the TCP connect. For TLS,
 * certificate errors are collected while the handshake is paused, filtered through IgnoringFlag
 * against CertificateFlags, and handed with that verdict to OnVerifyPeer before the handshake
 * resumes or the socket is aborted. A SOCKS stream owns the stream it wraps and forwards
 * OpenSession and IsTls to it.
 */
#include "NetworkStream.h"

#include "TcpConnection.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>
#include <cerrno>

// Any error not listed yields an empty set, so no combination of flags can overlook it.
TclCertificateVerifyFlags IgnoringFlag(QSslError::SslError error) {
    switch (error) {
    case QSslError::HostNameMismatch:
        return cfIgnoreCommonNameInvalid;
    case QSslError::CertificateExpired:
    case QSslError::CertificateNotYetValid:
    case QSslError::InvalidNotBeforeField:
    case QSslError::InvalidNotAfterField:
        return cfIgnoreDateInvalid;
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
        return cfIgnoreUnknownAuthority;
    case QSslError::CertificateRevoked:
    case QSslError::OcspNoResponseFound:
    case QSslError::OcspMalformedRequest:
    case QSslError::OcspMalformedResponse:
    case QSslError::OcspInternalError:
    case QSslError::OcspTryLater:
    case QSslError::OcspSigRequred:
    case QSslError::OcspUnauthorized:
    case QSslError::OcspResponseCannotBeTrusted:
    case QSslError::OcspResponseCertIdUnknown:
    case QSslError::OcspResponseExpired:
    case QSslError::OcspStatusUnknown:
        return cfIgnoreRevocation;
    case QSslError::InvalidPurpose:
    case QSslError::CertificateUntrusted:
        return cfIgnoreWrongUsage;
    default:
        return {};
    }
}

static QString FirstOf(const QStringList& values) {
    return values.isEmpty() ? QString() : values.first();
}

QString TclCertificate::IssuedTo() const {
    return FirstOf(FCertificate.subjectInfo(QSslCertificate::CommonName));
}

QString TclCertificate::IssuedBy() const {
    return FirstOf(FCertificate.issuerInfo(QSslCertificate::CommonName));
}

void TclTlsNetworkStream::OpenSession(TclTcpClientConnection& connection) {
    QPointer<QSslSocket> socket = connection.Socket();
    if (!socket || !connection.Active())
        platform::ThrowNotActive();
    // A stream whose flags lack tfUseTLS fails here, before the socket's configuration is touched.
    if (!(TLSFlags & tfUseTLS))
        throw platform::NetError(
            QStringLiteral("The requested TLS protocol versions are not supported"),
            EPROTONOSUPPORT);

    QSslConfiguration config = socket->sslConfiguration();
    config.setProtocol(QSsl::SecureProtocols);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // A client certificate is used only when the handler sets Handled and supplies a non-null
    // certificate. The extra certificates follow it in the chain that is sent, and its key becomes
    // the private key.
    if (OnGetCertificate) {
        TclCertificate certificate;
        TclCertificateList extra;
        bool handled = false;
        OnGetCertificate(Sender, certificate, extra, handled);
        if (handled && !certificate.IsNull()) {
            QList<QSslCertificate> chain{certificate.Certificate()};
            for (const TclCertificate& c : extra)
                chain.append(c.Certificate());
            config.setLocalCertificateChain(chain);
            config.setPrivateKey(certificate.PrivateKey());
        }
    }
    socket->setSslConfiguration(config);
    socket->setPeerVerifyName(TargetName);
    // Pausing lets the verification handler run after the wait, not inside a socket signal.
    socket->setPauseMode(QAbstractSocket::PauseOnSslErrors);

    QList<QSslError> errors;
    bool paused = false;
    QObject context;
    // The lambda captures locals by reference; tying it to a local context object disconnects it
    // when the function returns.
    QObject::connect(socket, &QSslSocket::sslErrors, &context, [&](const QList<QSslError>& list) {
        errors = list;
        paused = true;
    });
    socket->startClientEncryption();
    // The wait ends when the handshake pauses on certificate errors or completes without any. The
    // socket pointer is re-checked because a handler run during the wait may destroy the socket.
    connection.Wait([&] { return paused || (socket && socket->isEncrypted()); });

    // The system's verdict, minus what the flags overlook.
    bool verified = true;
    QSslError status(QSslError::NoError);
    // The first error that no set flag covers decides the verdict. Example: for errors
    // [HostNameMismatch, SelfSignedCertificate] with only cfIgnoreCommonNameInvalid set, the first
    // is overlooked and the second makes verified false; its text and code are passed on.
    for (const QSslError& e : errors)
        if (!(IgnoringFlag(e.error()) & CertificateFlags)) {
            verified = false;
            status = e;
            break;
        }
    // When every error was overlooked, the first one still names the status, so the handler sees
    // what was waived. With no errors at all, the status is NoError.
    if (verified && !errors.isEmpty())
        status = errors.first();
    const QString statusText = status.errorString();
    const int statusCode = static_cast<int>(status.error());

    TclCertificate peer(socket->peerCertificate());
    // The handler may change verified either way. It can also close the connection, which is why
    // the connection is checked again right after.
    if (OnVerifyPeer)
        OnVerifyPeer(Sender, &peer, statusText, statusCode, verified);
    if (!socket || !connection.Active())
        platform::ThrowNotActive();
    if (!verified) {
        socket->abort();
        throw platform::NetError(statusText, statusCode);
    }
    // The handshake is paused only when errors were reported. Ignoring exactly that list lets it
    // resume, and the second wait runs until encryption completes. Without a pause, the first wait
    // already saw encryption finish.
    if (paused) {
        socket->ignoreSslErrors(errors);
        socket->resume();
        connection.Wait([&] { return socket && socket->isEncrypted(); });
    }
}

TclSocksNetworkStream::TclSocksNetworkStream(std::unique_ptr<TclNetworkStream> base)
    : FBase(base ? std::move(base) : std::make_unique<TclNetworkStream>()) {}

void TclSocksNetworkStream::Connected(TclTcpClientConnection& connection) {
    // The proxy handshake runs before the base stream's Connected, so whatever that stream does
    // there reaches the target through the tunnel.
    Handshake(connection);
    FBase->Connected(connection);
}

void TclSocksNetworkStream::OpenSession(TclTcpClientConnection& connection) {
    FBase->OpenSession(connection);
}

bool TclSocksNetworkStream::IsTls() const {
    return FBase->IsTls();
}

namespace {

[[noreturn]] void ProxyError(const QString& text, int code) {
    throw platform::NetError(text, code);
}

void AppendPort(QByteArray& out, int port) {
    // The port is written big-endian: 8080 (0x1F90) gives the bytes 0x1F, 0x90.
    out.append(static_cast<char>((port >> 8) & 0xFF));
    out.append(static_cast<char>(port & 0xFF));
}

// A host name as the proxy needs it: ASCII (IDNA for international names), at most 255 bytes.
QByteArray HostNameBytes(const QString& name) {
    // toAce returns empty for names it cannot convert, and the Latin-1 bytes are the fallback. An
    // empty result, or one over 255 bytes, throws EINVAL, because SOCKS5 carries the length in a
    // single byte.
    QByteArray ace = QUrl::toAce(name);
    if (ace.isEmpty())
        ace = name.toLatin1();
    if (ace.isEmpty() || ace.size() > 255)
        ProxyError(QStringLiteral("Invalid host name for the proxy: %1").arg(name), EINVAL);
    return ace;
}

// The user name and password each travel with a one-byte length in the RFC 1929 request, hence the
// 255-byte limit.
QByteArray ShortField(const QString& text, const char* what) {
    const QByteArray bytes = TextToWireBytes(text);
    if (bytes.size() > 255)
        ProxyError(QStringLiteral("SOCKS5 %1 is longer than 255 bytes").arg(QLatin1String(what)),
                   EINVAL);
    return bytes;
}

QString Socks4ReplyText(int code) {
    switch (code) {
    case 92:
        return QStringLiteral("SOCKS4 proxy: request rejected, the proxy cannot reach identd");
    case 93:
        return QStringLiteral("SOCKS4 proxy: request rejected, user id mismatch");
    default:
        return QStringLiteral("SOCKS4 proxy: request rejected or failed (%1)").arg(code);
    }
}

QString Socks5ReplyText(int code) {
    static const char* const texts[] = {
        "succeeded",
        "general SOCKS server failure",
        "connection not allowed by ruleset",
        "network unreachable",
        "host unreachable",
        "connection refused",
        "TTL expired",
        "command not supported",
        "address type not supported",
    };
    // Codes 0 to 8 index the table; any other code reads "unknown error". Example: code 3 gives
    // "SOCKS5 proxy: network unreachable (3)".
    const QString text =
        code >= 0 && code < 9 ? QLatin1String(texts[code]) : QStringLiteral("unknown error");
    return QStringLiteral("SOCKS5 proxy: %1 (%2)").arg(text).arg(code);
}

} // namespace

void TclSocks4NetworkStream::Handshake(TclTcpClientConnection& connection) {
    QByteArray request;
    // Version 4 and command 1 (connect), followed by the port, the address and the user id.
    request.append('\x04').append('\x01');
    AppendPort(request, TargetPort);
    QHostAddress address;
    const bool literal = address.setAddress(TargetServer.trimmed());
    // A literal IPv6 target cannot be carried in SOCKS4, so it fails with EAFNOSUPPORT before
    // anything is sent. A name is left for the proxy to resolve.
    if (literal && address.protocol() != QAbstractSocket::IPv4Protocol)
        ProxyError(QStringLiteral("SOCKS4 proxy: only IPv4 addresses can be reached"),
                   EAFNOSUPPORT);
    const QByteArray user = TextToWireBytes(UserName);
    if (literal) {
        const quint32 ip = address.toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            request.append(static_cast<char>((ip >> shift) & 0xFF));
        request.append(user).append('\0');
    } else { // SOCKS4a: address 0.0.0.1, the name after the user id
        request.append(QByteArray("\0\0\0\x01", 4));
        request.append(user).append('\0');
        // The target name follows the user id's terminating zero and carries its own zero
        // terminator.
        request.append(HostNameBytes(TargetServer.trimmed())).append('\0');
    }
    connection.WriteBytes(request);
    // The SOCKS4 reply is 8 bytes: a zero version byte, the status, then a port and address that
    // are not used here. Status 90 means the request was granted.
    const QByteArray reply = connection.ReadBytes(8);
    if (static_cast<quint8>(reply[0]) != 0)
        ProxyError(QStringLiteral("SOCKS4 proxy: invalid reply"), EPROTO);
    const int code = static_cast<quint8>(reply[1]);
    if (code != 90)
        ProxyError(Socks4ReplyText(code), ECONNREFUSED);
}

void TclSocks5NetworkStream::Handshake(TclTcpClientConnection& connection) {
    // With a user name, the greeting offers two methods: none (0x00) and user name/password
    // (0x02). Without one, it offers only none.
    const bool withPassword = !UserName.isEmpty();
    QByteArray greeting("\x05", 1);
    if (withPassword)
        greeting.append('\x02').append('\x00').append('\x02');
    else
        greeting.append('\x01').append('\x00');
    connection.WriteBytes(greeting);
    QByteArray reply = connection.ReadBytes(2);
    if (static_cast<quint8>(reply[0]) != 5)
        ProxyError(QStringLiteral("SOCKS5 proxy: invalid reply"), EPROTO);
    const int method = static_cast<quint8>(reply[1]);
    // The password method is followed only if this client offered it. A proxy that picks 0x02 when
    // no user name was given falls through to the invalid-reply branch.
    if (method == 0x02 && withPassword) {
        const QByteArray user = ShortField(UserName, "user name");
        const QByteArray password = ShortField(Password, "password");
        QByteArray auth("\x01", 1);
        auth.append(static_cast<char>(user.size())).append(user);
        auth.append(static_cast<char>(password.size())).append(password);
        connection.WriteBytes(auth);
        reply = connection.ReadBytes(2);
        // Only the status byte of the two-byte reply is checked; a nonzero value means the proxy
        // rejected the credentials.
        if (static_cast<quint8>(reply[1]) != 0)
            ProxyError(QStringLiteral("SOCKS5 proxy: authentication failed"), EACCES);
    } else if (method == 0xFF) {
        ProxyError(QStringLiteral("SOCKS5 proxy: no acceptable authentication method"), EACCES);
    } else if (method != 0x00) {
        ProxyError(QStringLiteral("SOCKS5 proxy: invalid reply"), EPROTO);
    }

    // Version 5, command 1 (connect) and a reserved zero, followed by address type 1 (IPv4), 4
    // (IPv6) or 3 (name).
    QByteArray request("\x05\x01\x00", 3);
    QHostAddress address;
    const QString target = TargetServer.trimmed();
    if (address.setAddress(target) && address.protocol() == QAbstractSocket::IPv4Protocol) {
        request.append('\x01');
        const quint32 ip = address.toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            request.append(static_cast<char>((ip >> shift) & 0xFF));
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        request.append('\x04');
        const Q_IPV6ADDR ip = address.toIPv6Address();
        request.append(reinterpret_cast<const char*>(ip.c), 16);
    } else {
        const QByteArray name = HostNameBytes(target);
        request.append('\x03').append(static_cast<char>(name.size())).append(name);
    }
    AppendPort(request, TargetPort);
    connection.WriteBytes(request);

    // The reply header holds the version, status, a reserved byte and an address type; the type
    // sets the length of the bound address that follows.
    reply = connection.ReadBytes(4);
    if (static_cast<quint8>(reply[0]) != 5)
        ProxyError(QStringLiteral("SOCKS5 proxy: invalid reply"), EPROTO);
    const int code = static_cast<quint8>(reply[1]);
    if (code != 0)
        ProxyError(Socks5ReplyText(code), ECONNREFUSED);
    int rest = 0; // bound address and port, read so the session starts on a clean stream
    switch (static_cast<quint8>(reply[3])) {
    case 0x01:
        rest = 4 + 2;
        break;
    case 0x04:
        rest = 16 + 2;
        break;
    case 0x03:
        // For a name, a length byte comes first: a 10-byte name means reading 10 + 2 more bytes
        // after it.
        rest = static_cast<quint8>(connection.ReadBytes(1)[0]) + 2;
        break;
    default:
        ProxyError(QStringLiteral("SOCKS5 proxy: invalid reply"), EPROTO);
    }
    connection.ReadBytes(rest);
}
