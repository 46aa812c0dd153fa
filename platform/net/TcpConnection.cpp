/*
 * Runs a blocking-style TCP client over QSslSocket in which every wait pumps events through a
 * SocketWaiter, so progress handlers or a Stop button can run inside a call. Open makes a fresh
 * socket and waiter, connects, and then lets the network stream run its connect and session steps.
 * Commands go straight to the system (WriteString), while data goes in BatchSize pieces that are
 * each waited until flushed (WriteData). ReadData appends one batch per call, optionally under a
 * pace deadline. After each callback the code re-checks through QPointer that the connection still
 * exists and is active, because a handler may have closed or destroyed it.
 */
#include "TcpConnection.h"

#include "NetWait.h"
#include "NetworkStream.h"

#include <QHostAddress>

// Any character above U+00FF, such as U+20AC, switches the whole text to UTF-8, so one text is
// never split between two encodings. A text of only U+00E9 and ASCII gives one byte per character.
QByteArray TextToWireBytes(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return text.toUtf8();
    return text.toLatin1();
}

TclTcpClientConnection::TclTcpClientConnection(QObject* parent) : QObject(parent) {}

TclTcpClientConnection::~TclTcpClientConnection() {
    Close();
}

void TclTcpClientConnection::SetNetworkStream(std::unique_ptr<TclNetworkStream> stream) {
    FNetworkStream = std::move(stream);
}

bool TclTcpClientConnection::IsTls() const {
    return FNetworkStream && FNetworkStream->IsTls();
}

void TclTcpClientConnection::CheckActive() const {
    if (!FActive || !FSocket)
        platform::ThrowNotActive();
}

void TclTcpClientConnection::CheckTransfer() const {
    CheckActive();
    if (FBatchSize < 1)
        throw platform::NetError(QString::fromLatin1(platform::InvalidBatchSizeText),
                                 platform::InvalidBatchSizeCode);
}

// The QPointers are taken before the wait because handlers run inside it and may delete the
// connection, the socket or the waiter. FWaiting counts nested waits and is left alone once the
// object is gone. A missing waiter counts as Gone. Each failing outcome sets FFailed, so Failed()
// reports a byte stream that may be out of step.
void TclTcpClientConnection::Wait(const std::function<bool()>& ready, QDeadlineTimer deadline) {
    QPointer<TclTcpClientConnection> self(this);
    QPointer<QSslSocket> socket(FSocket);
    QPointer<platform::SocketWaiter> waiter(FWaiter);
    ++FWaiting;
    const platform::WaitResult result =
        waiter ? waiter->Wait(FTimeOut, ready, deadline) : platform::WaitResult::Gone;
    if (!self) // destroyed by a handler that ran during the wait: touch nothing
        platform::ThrowNotActive();
    --FWaiting;
    switch (result) {
    case platform::WaitResult::Ready:
        return;
    case platform::WaitResult::TimedOut:
        FFailed = true;
        platform::ThrowTimeout();
    case platform::WaitResult::Gone:
        FFailed = true;
        platform::ThrowNotActive();
    case platform::WaitResult::Failed:
        FFailed = true;
        if (FClosedLocally) // Close() ran during the wait (a Stop button)
            platform::ThrowNotActive();
        platform::ThrowSocketError(*socket);
    }
}

// Close runs first, so a reopen ends the old connection. The old socket is released with
// deleteLater, which lets any event already queued for it be handled before it is freed. FFailed
// and FClosedLocally are reset because Close has just set the latter.
void TclTcpClientConnection::Open(const QString& address, int port) {
    Close();
    if (FSocket)
        FSocket->deleteLater();
    FSocket = new QSslSocket(this);
    // Caps unread bytes per ReadBufferLimit. For example, the default batch of 8192 gives
    // max(32768, 1 MiB) = 1 MiB.
    FSocket->setReadBufferSize(ReadBufferLimit(FBatchSize));
    FWaiter = new platform::SocketWaiter(FSocket);
    FFailed = false;
    FClosedLocally = false;
    // A blank or whitespace-only binding leaves the local address to the system. An unparsable one
    // throws before any connect.
    if (!FLocalBinding.trimmed().isEmpty()) {
        QHostAddress local;
        if (!local.setAddress(FLocalBinding.trimmed()))
            throw platform::NetError(
                QStringLiteral("Invalid local address: %1").arg(FLocalBinding),
                platform::SocketErrorCode(QAbstractSocket::SocketAddressNotAvailableError));
        if (!FSocket->bind(local))
            platform::ThrowSocketError(*FSocket);
    }
    QSslSocket* socket = FSocket;
    socket->connectToHost(address, static_cast<quint16>(port));
    // Any failure or time-out throws from Wait here, so FActive is still false after a failed
    // connect.
    Wait([socket] { return socket->state() == QAbstractSocket::ConnectedState; });
    // Commands are small and go out ahead of their replies: none is to wait until the one
    // before it was acknowledged.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    FActive = true;
    // The stream steps run only after FActive is set, because they use WriteBytes and ReadBytes,
    // which call CheckActive.
    if (FNetworkStream) {
        FNetworkStream->Connected(*this);
        FNetworkStream->OpenSession(*this);
    }
}

void TclTcpClientConnection::OpenSession() {
    CheckActive();
    if (FNetworkStream)
        FNetworkStream->OpenSession(*this);
}

// FClosedLocally is set before the abort, so a wait that fails because of this close throws
// NotActive rather than a socket error. The socket object is kept until Open replaces it.
void TclTcpClientConnection::Close() {
    FActive = false;
    FClosedLocally = true;
    if (!FSocket)
        return;
    if (FSocket->state() == QAbstractSocket::ConnectedState)
        FSocket->disconnectFromHost();
    if (FSocket->state() != QAbstractSocket::UnconnectedState)
        FSocket->abort();
}

void TclTcpClientConnection::InitProgress(qint64 bytesProceed, qint64 totalBytes) {
    FBytesProceed = bytesProceed;
    FTotalBytes = totalBytes;
}

void TclTcpClientConnection::DoProgress(qint64 bytesProceed, qint64 totalBytes) {
    if (OnProgress)
        OnProgress(this, bytesProceed, totalBytes);
}

// Pumps events until the bytes could have gone at BitsPerSec since `started`. For example, 8192
// bytes at 65536 bit/s are due at 1000 ms; after 200 ms this waits 800 ms, and never more than 60
// s.
void TclTcpClientConnection::Throttle(qint64 bytes, const QElapsedTimer& started) {
    if (FBitsPerSec <= 0)
        return;
    const qint64 due = bytes * 8 * 1000 / FBitsPerSec;
    platform::PumpEventsFor(static_cast<int>(qMin<qint64>(due - started.elapsed(), 60000)));
}

// A short or failed write counts as a failed connection. The flush pushes the buffered bytes
// without waiting for them to leave.
void TclTcpClientConnection::HandOver(const QByteArray& bytes) {
    QSslSocket* socket = FSocket;
    if (socket->write(bytes) != bytes.size()) {
        FFailed = true;
        platform::ThrowSocketError(*socket);
    }
    socket->flush();
}

// Waits until the plain buffer, and over TLS also the encrypted buffer, is empty, so the piece has
// left the socket before the next one is handed over.
void TclTcpClientConnection::WritePiece(const QByteArray& piece) {
    HandOver(piece);
    QSslSocket* socket = FSocket;
    Wait([socket] {
        return socket->bytesToWrite() == 0 &&
               (!socket->isEncrypted() || socket->encryptedBytesToWrite() == 0);
    });
}

void TclTcpClientConnection::WriteString(const QString& text) {
    // With a rate limit, commands take the WriteData path so they are paced by batch and waited
    // for.
    if (FBitsPerSec > 0) // the rate limit paces batches
        return WriteData(TextToWireBytes(text));
    CheckTransfer();
    // A command is handed to the system at once and not waited for: its reply is what the
    // caller waits for, and a connection that fails meanwhile fails that wait. Only a peer
    // that stops reading holds the writer back, once the commands it has not taken pass the
    // read bound.
    const QByteArray bytes = TextToWireBytes(text);
    HandOver(bytes);
    FBytesProceed += bytes.size();
    QPointer<TclTcpClientConnection> self(this);
    // The progress handler may destroy or close the connection, hence the two checks after it.
    DoProgress(FBytesProceed, FTotalBytes);
    if (!self)
        platform::ThrowNotActive();
    CheckActive();
    QSslSocket* socket = FSocket;
    const qint64 limit = ReadBufferLimit(FBatchSize);
    // With a batch of 8192 the bound is 1 MiB: only when more than that sits unsent does the
    // writer wait until it drains back to the bound.
    if (socket->bytesToWrite() > limit)
        Wait([socket, limit] { return socket->bytesToWrite() <= limit; });
}

void TclTcpClientConnection::WriteData(const QByteArray& data) {
    CheckTransfer();
    QPointer<TclTcpClientConnection> self(this);
    // The last piece is the remainder: 20000 bytes with a batch of 8192 go out as 8192, 8192 and
    // 3616. Empty data sends nothing and reports no progress.
    for (qsizetype pos = 0; pos < data.size(); pos += FBatchSize) {
        QElapsedTimer started;
        started.start();
        const QByteArray piece = data.mid(pos, FBatchSize);
        WritePiece(piece);
        FBytesProceed += piece.size();
        DoProgress(FBytesProceed, FTotalBytes);
        if (!self)
            platform::ThrowNotActive();
        CheckActive();
        Throttle(piece.size(), started);
    }
}

void TclTcpClientConnection::ReadData(QByteArray& data) {
    CheckTransfer();
    QElapsedTimer started;
    started.start();
    QSslSocket* socket = FSocket;
    // While pacing, the wait also ends at the pace end; otherwise only the idle time-out limits
    // it.
    Wait([socket] { return socket->bytesAvailable() > 0; },
         FPace.On ? FPace.End : QDeadlineTimer(QDeadlineTimer::Forever));
    const qsizetype before = data.size();
    // At most one batch is read even when more is buffered. `data` is grown first and then trimmed
    // to what read returned, so a failed read leaves it as it was before the throw.
    const qint64 want = qMin<qint64>(socket->bytesAvailable(), FBatchSize);
    data.resize(before + want);
    const qint64 got = socket->read(data.data() + before, want);
    data.resize(before + qMax<qint64>(got, 0));
    if (got <= 0) {
        FFailed = true;
        platform::ThrowSocketError(*socket);
    }
    if (FPace.On && FPace.WindowBytes > 0) {
        // Each byte buys its share of a window's time, whenever it comes and however the
        // server cuts its writes; what is bought beyond the window from now is not kept.
        const QDeadlineTimer most(FTimeOut);
        // For example, a TimeOut of 60000 ms and WindowBytes of 600000 give 0.1 ms per byte, so
        // 8192 bytes move the end on by 819.2 ms, capped at 60 s from now.
        const double ms = double(got) * FTimeOut / double(FPace.WindowBytes);
        FPace.End = ms >= FTimeOut
                        ? most
                        : qMin(QDeadlineTimer::addNSecs(FPace.End, qint64(ms * 1e6)), most);
    }
    FBytesProceed += got;
    QPointer<TclTcpClientConnection> self(this);
    DoProgress(FBytesProceed, FTotalBytes);
    if (!self)
        platform::ThrowNotActive();
    // `held` times the throttle's wait so that this time can be added to the pace end.
    QElapsedTimer held;
    held.start();
    Throttle(got, started);
    if (FPace.On)
        FPace.End = FPace.End + held.elapsed(); // the client's own wait is not the server's
}

// Any earlier pace is dropped first. With a TimeOut of 0 or less, the pace stays off.
void TclTcpClientConnection::BeginPace(qint64 windowBytes) {
    FPace = Pace();
    if (FTimeOut <= 0)
        return;
    FPace.On = true;
    FPace.WindowBytes = windowBytes;
    FPace.End = QDeadlineTimer(FTimeOut);
}

void TclTcpClientConnection::WriteBytes(const QByteArray& data) {
    CheckActive();
    WritePiece(data);
}

QByteArray TclTcpClientConnection::ReadBytes(int count) {
    CheckActive();
    QSslSocket* socket = FSocket;
    // Waits until `count` bytes are buffered, so the read returns all of them at once.
    Wait([socket, count] { return socket->bytesAvailable() >= count; });
    return socket->read(count);
}
