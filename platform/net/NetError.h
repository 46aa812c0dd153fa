#pragma once
#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace platform {

// A failure of the network transport: a message and an integer code. The transport's own
// conditions carry negative codes; socket failures carry the system's error number (errno) of
// the condition, with Qt's text for it. The mail library turns it into its EclSocketError.
class NetError : public std::runtime_error {
public:
    NetError(const QString& message, int errorCode);

    const QString& Message() const { return FMessage; }
    int ErrorCode() const { return FErrorCode; }

private:
    QString FMessage;
    int FErrorCode;
};

// The library's own error codes and texts (the texts are kept as the callers know them).
inline constexpr int TimeoutErrorCode = -1;
inline constexpr const char* TimeoutErrorText = "Timeout error occured";
inline constexpr int InvalidBatchSizeCode = -4;
inline constexpr const char* InvalidBatchSizeText = "Invalid Batch Size";
inline constexpr int NotActiveCode = -6;
inline constexpr const char* NotActiveText = "The connection to the server is not active";

// The system error number that stands for a socket error of Qt.
int SocketErrorCode(QAbstractSocket::SocketError error);

[[noreturn]] void ThrowTimeout();
[[noreturn]] void ThrowNotActive();
[[noreturn]] void ThrowSocketError(const QAbstractSocket& socket);

} // namespace platform
