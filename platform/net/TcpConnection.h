#pragma once
#include "NetError.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>
#include <functional>
#include <memory>

class TclNetworkStream;
namespace platform {
class SocketWaiter;
}

// Bytes of a command text for the wire: the Latin-1 identity when every character fits (the
// library keeps 8-bit text one character per byte), else UTF-8, never "?" for a character.
QByteArray TextToWireBytes(const QString& text);

using TclSocketProgressEvent =
    std::function<void(QObject* Sender, qint64 ABytesProceed, qint64 ATotalBytes)>;

// One TCP connection per session over a QSslSocket. The network stream decides what happens
// after the TCP connect (proxy handshakes) and at session start (the TLS handshake). Every wait
// processes events (see NetWait.h) with the idle time-out TimeOut.
class TclTcpClientConnection : public QObject {
    Q_OBJECT
public:
    explicit TclTcpClientConnection(QObject* parent = nullptr);
    ~TclTcpClientConnection() override;

    TclNetworkStream* NetworkStream() const { return FNetworkStream.get(); }
    // Hands a stream to the connection, which drops the previous one; it takes over the
    // socket as it stands. Null releases the stream.
    void SetNetworkStream(std::unique_ptr<TclNetworkStream> stream);

    // Binds to LocalBinding when not blank, connects, becomes Active, then runs the stream's
    // connect step and session start. Throws platform::NetError.
    void Open(const QString& address, int port);
    // Runs the current stream's session start (the TLS handshake); -6 when not Active.
    void OpenSession();
    // Ends the connection (TLS close-notify and FIN when connected); never throws.
    void Close();

    void InitProgress(qint64 bytesProceed, qint64 totalBytes);
    // Hands a command's bytes to the system without waiting for them to leave (unless the
    // peer holds more than a read bound of them unread); reports progress.
    void WriteString(const QString& text);
    // Sends the bytes in BatchSize pieces, each waited until flushed; reports progress.
    void WriteData(const QByteArray& data);
    // Waits for bytes and appends up to one batch (BatchSize bytes) of them to `data`. While a
    // pace is kept, a wait past its end fails as a time-out as well.
    void ReadData(QByteArray& data);

    // The pace a reply must keep, beyond the idle time-out that any byte restarts: from
    // BeginPace on, a wait of ReadData fails as a time-out at the pace's end, a TimeOut ahead at
    // first. Each byte read moves the end on by TimeOut / `windowBytes`, never past a TimeOut
    // from the read: a stream that brings `windowBytes` a TimeOut, in pauses shorter than one,
    // is never cut however it cuts its writes, and a burst saves up at most one TimeOut. With
    // `windowBytes` 0 the end stays put. Time the rate limit (BitsPerSec) holds a read back
    // moves the end on as well. No pace without a TimeOut.
    struct Pace {
        bool On = false;
        qint64 WindowBytes = 0;
        QDeadlineTimer End;
    };
    void BeginPace(qint64 windowBytes);
    // Ends the pace; returns it, for a caller that restores an outer one (SetPace).
    Pace EndPace() { return std::exchange(FPace, Pace()); }
    void SetPace(const Pace& pace) { FPace = pace; }

    // Raw exchange for stream handshakes: no progress, no rate limit.
    void WriteBytes(const QByteArray& data);
    QByteArray ReadBytes(int count); // exactly `count` bytes

    TclSocketProgressEvent OnProgress;

    // About the most the socket keeps unread for a batch size (over TLS, as much again before
    // decryption): past it the peer is held back by the network itself, so a slow reader's
    // memory does not grow with what a peer sends.
    static qint64 ReadBufferLimit(int batchSize) {
        return qMax<qint64>(4 * qint64(qMax(batchSize, 0)), qint64(1) << 20);
    }

    int BatchSize() const { return FBatchSize; }
    void SetBatchSize(int value) { FBatchSize = value; }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int value) { FTimeOut = value; }
    int BitsPerSec() const { return FBitsPerSec; }
    void SetBitsPerSec(int value) { FBitsPerSec = value; }
    const QString& LocalBinding() const { return FLocalBinding; }
    void SetLocalBinding(const QString& value) { FLocalBinding = value; }

    bool Active() const { return FActive; }
    bool IsTls() const;
    // True while a wait runs (a handler then runs inside it).
    bool Waiting() const { return FWaiting > 0; }
    // True once a transfer failed since Open: the byte stream may be out of step.
    bool Failed() const { return FFailed; }
    QSslSocket* Socket() const { return FSocket; }

    // Waits for `ready` on the socket; maps the outcome to platform::NetError.
    void Wait(const std::function<bool()>& ready,
              QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

protected:
    virtual void DoProgress(qint64 bytesProceed, qint64 totalBytes);

private:
    void CheckActive() const;
    // CheckActive, and a batch size a transfer can go by.
    void CheckTransfer() const;
    void Throttle(qint64 bytes, const QElapsedTimer& started);
    // Hands the bytes to the system; a refusal fails the connection.
    void HandOver(const QByteArray& bytes);
    void WritePiece(const QByteArray& piece);

    std::unique_ptr<TclNetworkStream> FNetworkStream;
    QPointer<QSslSocket> FSocket;
    QPointer<platform::SocketWaiter> FWaiter; // a child of FSocket
    int FBatchSize = 8192;
    int FTimeOut = 60000;
    int FBitsPerSec = 0;
    QString FLocalBinding;
    bool FActive = false;
    bool FFailed = false;
    bool FClosedLocally = false;
    int FWaiting = 0;
    qint64 FBytesProceed = 0;
    qint64 FTotalBytes = 0;
    Pace FPace;
};
