/*
 * Builds the transport's exceptions. NetError keeps the Qt message text next to
 * std::runtime_error's narrow copy. SocketErrorCode maps Qt socket errors to errno values. The
 * Throw helpers raise the library's fixed conditions or a socket's current error.
 */
#include "NetError.h"

#include <cerrno>

namespace platform {

NetError::NetError(const QString& message, int errorCode)
    : std::runtime_error(message.toStdString()), FMessage(message), FErrorCode(errorCode) {}

// Several Qt errors share one number; for example, both SSL handshake errors map to EPROTO. Any
// error not listed, UnknownSocketError included, becomes EIO.
int SocketErrorCode(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::DatagramTooLargeError:
        return EMSGSIZE;
    case QAbstractSocket::NetworkError:
        return ENETDOWN;
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EOPNOTSUPP;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
        return EPROTO;
    case QAbstractSocket::OperationError:
    case QAbstractSocket::SslInvalidUserDataError:
        return EINVAL;
    case QAbstractSocket::TemporaryError:
        return EAGAIN;
    default:
        return EIO;
    }
}

void ThrowTimeout() {
    throw NetError(QString::fromLatin1(TimeoutErrorText), TimeoutErrorCode);
}

void ThrowNotActive() {
    throw NetError(QString::fromLatin1(NotActiveText), NotActiveCode);
}

void ThrowSocketError(const QAbstractSocket& socket) {
    QAbstractSocket::SocketError error = socket.error();
    // A socket that reports no specific error but is unconnected is treated as closed by the peer,
    // so the caller gets ECONNRESET rather than EIO.
    if (error == QAbstractSocket::UnknownSocketError &&
        socket.state() == QAbstractSocket::UnconnectedState)
        error = QAbstractSocket::RemoteHostClosedError;
    QString text = socket.errorString();
    // Qt's text is replaced when it is empty or when the error was remapped above, so the message
    // always matches the code.
    if (text.isEmpty() || error != socket.error())
        text = QStringLiteral("The remote host closed the connection");
    throw NetError(text, SocketErrorCode(error));
}

} // namespace platform
