#pragma once
// The library's network clients: TclTcpClient keeps the connection settings and opens one TCP
// connection (plain, TLS, through a SOCKS proxy) over the transport of platform/net;
// TclTcpCommandClient runs a line-oriented command/response session over it. Subclasses give
// the default port, the session start and end and the code of a reply line.
//
// Every wait dispatches events (user input included) until the socket makes progress; no
// activity for TimeOut ms fails with EclSocketError "Timeout error occured" (-1), and so does a
// reply that keeps the socket active without coming on: a reply must be whole, with any lines
// before its coded one, within TimeOut of the wait's start, and message data or a list must
// bring MinReplyRate bytes a second (see the connection's pace). Handlers that run meanwhile
// must not start a second exchange on the same client.

#include "clUtils.h"
#include "net/HostResolver.h"
#include "net/NetworkStream.h"
#include "net/TcpConnection.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <mutex>
#include <optional>

// A network failure: the library's own codes are negative, socket failures carry the system's
// error number, a rejected certificate the TLS status code.
class EclSocketError : public EclException {
public:
    using EclException::EclException;
};

// A protocol failure: the server's reply text and the reply's code.
class EclTcpClientError : public EclSocketError {
public:
    using EclSocketError::EclSocketError;
};

enum TclClientTlsMode : int { ctNone, ctAutomatic, ctImplicit, ctExplicit };

// A received line or reply grew past MaxLineSize or MaxResponseSize (EclSocketError).
inline constexpr int clErrLineTooLong = -102;
inline constexpr const char* clLineTooLongText = "The received line is longer than MaxLineSize";
inline constexpr int clErrResponseTooLarge = -103;
inline constexpr const char* clResponseTooLargeText =
    "The received response is larger than MaxResponseSize";
// A reply that is not message data grew past MaxReplySize or MaxListSize (EclSocketError).
inline constexpr int clErrReplyTooLarge = -104;
inline constexpr const char* clReplyTooLargeText = "The received reply is larger than MaxReplySize";
inline constexpr int clErrListTooLarge = -105;
inline constexpr const char* clListTooLargeText = "The received list is larger than MaxListSize";
// Message data grew far past the size the server listed for it (EclSocketError).
inline constexpr int clErrMessageTooLarge = -106;
inline constexpr const char* clMessageTooLargeText =
    "The received message is far larger than its listed size";

using TNotifyEvent = std::function<void(QObject* Sender)>;

class TclTcpClient : public QObject {
    Q_OBJECT
public:
    explicit TclTcpClient(QObject* AOwner = nullptr);
    // Closes without the protocol's polite end: a concrete client that wants its session ended
    // politely calls Close() in its own destructor.
    ~TclTcpClient() override;

    void Open();
    void Close();
    virtual void StartTls();
    // StartTls when UseTLS is ctExplicit, or ctAutomatic on the default port; returns whether.
    bool ExplicitStartTls();

    TclTcpClientConnection* Connection() const { return FConnection; }
    bool Active() const;
    bool IsTls() const;

    const QString& Server() const { return FServer; }
    void SetServer(const QString& Value);
    int Port() const; // the default port until set
    void SetPort(int Value);
    QString LocalBinding() const;
    void SetLocalBinding(const QString& Value);
    int BatchSize() const;
    void SetBatchSize(int Value);
    int TimeOut() const;
    void SetTimeOut(int Value);
    TclClientTlsMode UseTLS() const { return FUseTLS; }
    virtual void SetUseTLS(TclClientTlsMode Value);
    TclCertificateVerifyFlags CertificateFlags() const { return FCertificateFlags; }
    void SetCertificateFlags(TclCertificateVerifyFlags Value);
    TclTlsFlags TLSFlags() const { return FTLSFlags; }
    void SetTLSFlags(TclTlsFlags Value);
    int BitsPerSec() const;
    void SetBitsPerSec(int Value);
    int KeepAlive() const { return FKeepAlive; }
    void SetKeepAlive(int Value);
    TclFirewallSettings* FirewallSettings() const { return FFirewallSettings.get(); }
    void SetFirewallSettings(const TclFirewallSettings& Value); // copies, fires nothing

    TNotifyEvent OnChanged;
    TNotifyEvent OnOpen;
    TNotifyEvent OnClose;
    TclGetCertificateEvent OnGetCertificate;
    TclVerifyPeerEvent OnVerifyServer;

protected:
    virtual int GetDefaultPort() const = 0;
    virtual void OpenConnection(const QString& AServer, int APort);
    virtual void InternalOpen();
    virtual void InternalClose();
    virtual void ReleaseResources() {}
    virtual void DoKeepAlive() {}

    virtual void DoChanged();
    virtual void DoOpen();
    virtual void DoClose();
    virtual void DoGetCertificate(TclCertificate& ACertificate, TclCertificateList& AExtraCerts,
                                  bool& Handled);
    virtual void DoVerifyServer(TclCertificate* ACertificate, const QString& AStatusText,
                                int AStatusCode, bool& AVerified);

    // True while a command exchange runs and while a failed open or TLS start is cleaned up;
    // Close then skips the polite session end.
    bool FInProgress = false;

    // Marks an exchange in progress for its scope; clears the mark on every path, unless the
    // client was destroyed meanwhile.
    class InProgressScope {
    public:
        explicit InProgressScope(TclTcpClient* AClient);
        ~InProgressScope();
        InProgressScope(const InProgressScope&) = delete;
        InProgressScope& operator=(const InProgressScope&) = delete;

    private:
        QPointer<TclTcpClient> FClient;
    };

private:
    std::unique_ptr<TclNetworkStream> MakeStream(bool ATls);
    QString Resolve(const QString& AHost);
    [[noreturn]] void CloseAfterFailure(std::exception_ptr AError);
    void StartKeepAliveTimer();
    void StopKeepAliveTimer();
    void TimerWndProc(TclMessage& AMessage);

    TclTcpClientConnection* FConnection;
    QString FServer;
    std::optional<int> FPort;
    TclClientTlsMode FUseTLS = ctNone;
    TclCertificateVerifyFlags FCertificateFlags;
    TclTlsFlags FTLSFlags = tfUseTLS;
    TclHostIPResolver* FIPResolver;
    std::unique_ptr<TclFirewallSettings> FFirewallSettings;
    int FKeepAlive = 0;
    TclHiddenWindow* FTimerHwnd = nullptr;
    std::recursive_mutex FAccessor;
    bool FTimerEnabled = false;
};

using TclTcpTextEvent = std::function<void(QObject* Sender, const QString& AText)>;
using TclTcpListEvent = std::function<void(QObject* Sender, const TclLines& AList)>;

// A line command/response client. Reply lines are the received bytes exactly (one QByteArray
// per line, without its line break). A line's code comes from GetResponseCode: 0 for a line
// without one; code 1 marks the end of a multi-line reply. A list of accepted codes ends at
// its last element or at its first 0.
class TclTcpCommandClient : public TclTcpClient {
    Q_OBJECT
public:
    explicit TclTcpCommandClient(QObject* AOwner = nullptr);
    ~TclTcpCommandClient() override;

    void SendCommand(const QString& ACommand);
    // The commands in one write (a small second write would wait for the first one's
    // acknowledgement); their replies are read in order.
    void SendCommands(const QStringList& ACommands);
    void SendCommandSync(const QString& ACommand, const QList<int>& AValidCodes);
    // printf-style: %s inserts a text, %d an integer, %% a percent sign.
    void SendCommandSync(const QString& AFormat, const QList<int>& AValidCodes,
                         const QVariantList& AArgs);
    // As SendCommandSync, but network and protocol failures (EclSocketError) are swallowed.
    void SendSilentCommand(const QString& ACommand, const QList<int>& AValidCodes);
    void SendSilentCommand(const QString& AFormat, const QList<int>& AValidCodes,
                           const QVariantList& AArgs);
    // Sends the lines (dot-stuffed when the trailer is ".") in batches of BatchSize bytes, then
    // the trailer line.
    void SendMultipleLines(const TclLines& ALines, const QString& ATrailer);
    virtual void WaitResponse(const QList<int>& AValidCodes);
    // After a positive status line already in Response, reads the rest of a multi-line reply;
    // Response then holds exactly its data lines, dot-unstuffed.
    virtual void WaitMultipleLines(int ATotalBytes);
    // As WaitMultipleLines, but the data also comes back as one buffer of bytes exactly as they
    // came (dot-unstuffed, every line break as sent, lone CR and LF bytes included), and the
    // lines of Response share that buffer (cut at CR LF and LF) instead of each holding a copy.
    // The data ends at a line holding one full stop. Exact from the first byte after the status
    // line when KeepReplyBytes was on while the status line was read; the bytes after the full
    // stop's line are then kept for the next reply (WaitNextResponse).
    virtual QByteArray WaitMultipleLinesBytes(int ATotalBytes);

    const TclLines& Response() const { return FResponse; }
    // Response as text: the lines joined with CR LF, one character per byte.
    QString ResponseText() const;
    int LastResponseCode() const { return FLastResponseCode; }
    const QString& UserName() const { return FUserName; }
    void SetUserName(const QString& Value);
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& Value);
    // Bounds on what a server can make the client hold, in bytes (0 or less: no bound). One
    // line, without its line break, may hold MaxLineSize bytes (default 64 MiB); one reply
    // MaxResponseSize (default 2 GiB), each of its lines counted with its length plus
    // ResponseLineCharge, about what a line costs in memory beyond its bytes, so that a flood
    // of short lines is bounded too. Passing either closes the connection without the polite
    // session end, empties Response and raises EclSocketError (clErrLineTooLong,
    // clErrResponseTooLarge); the check runs after every read, so the overshoot is at most
    // one batch.
    qint64 MaxLineSize() const { return FMaxLineSize; }
    void SetMaxLineSize(qint64 Value);
    qint64 MaxResponseSize() const { return FMaxResponseSize; }
    void SetMaxResponseSize(qint64 Value);
    static constexpr qint64 ResponseLineCharge = 64;
    // Replies that are not message data are held to bounds of their own, counted the same way
    // (0 or less: only the two above). A reply (a status line with any lines before it, an
    // SMTP reply of many lines, a capability or mechanism list) may hold MaxReplySize bytes
    // (default 64 KiB), up to its first coded line: what follows that line in the same read
    // is the next reply's. A list of the maildrop (identifiers, sizes) may hold MaxListSize
    // (default 64 MiB, some 500,000 messages). Passing either fails as above, with
    // clErrReplyTooLarge or clErrListTooLarge.
    qint64 MaxReplySize() const { return FMaxReplySize; }
    void SetMaxReplySize(qint64 Value);
    qint64 MaxListSize() const { return FMaxListSize; }
    void SetMaxListSize(qint64 Value);
    // The slowest a multi-line reply may come, in bytes a second: 100 (800 bit/s) is below
    // what a 1200 bit/s link carries, so no working link is cut, and a pause (a busy server, a
    // packet sent again) costs nothing while what came before it pays for it, up to a
    // TimeOut; a server that drips a byte every few seconds stays far below it.
    static constexpr qint64 MinReplyRate = 100;
    // The most message data may exceed the size the server listed for it (see
    // SetListedReplyBytes): twice that size and this much more, which leaves room for servers
    // that list sizes with LF line breaks, and for dot-stuffing.
    static constexpr qint64 ListedSizeSlack = qint64(1) << 20;

    TclTcpTextEvent OnSendCommand;
    TclTcpListEvent OnReceiveResponse;
    TclSocketProgressEvent OnProgress;

protected:
    virtual void BeginSession() = 0;
    virtual void EndSession() = 0;
    virtual int GetResponseCode(const QByteArray& ALine) = 0;
    virtual void SendCommandAndWait(const QString& ACommand, const QList<int>& AValidCodes);

    void InternalOpen() override;
    void InternalClose() override;
    void ReleaseResources() override;

    virtual void DoSendCommand(const QString& AText);
    virtual void DoReceiveResponse(const TclLines& AList);
    virtual void DoProgress(qint64 ABytesProceed, qint64 ATotalBytes);
    // Reads keep their bytes for WaitMultipleLinesBytes (on from the command to its reply).
    void SetKeepReplyBytes(bool AValue);
    // As WaitResponse, for a command sent before the reply in hand was read (KeepReplyBytes on
    // for both): the bytes that came after that reply begin this one.
    void WaitNextResponse(const QList<int>& AValidCodes);
    // As WaitMultipleLines(0), for a multi-line reply that is not message data: a list of the
    // maildrop (AMaildropList: bounded by MaxListSize) or of capabilities (MaxReplySize).
    void WaitListLines(bool AMaildropList);
    // The commands in one write, as SendCommands, without reporting them (DoSendCommand): for
    // commands already reported when they were queued.
    void WriteCommands(const QStringList& ACommands);
    // The size the next WaitMultipleLinesBytes may expect when it is given no total (0: none):
    // its buffer is made that large at once rather than grown read by read.
    void SetExpectedReplyBytes(qint64 AValue) { FExpectedReplyBytes = AValue; }
    // As SetExpectedReplyBytes, for the size the server listed for the message: its data may
    // then hold no more than twice that plus ListedSizeSlack; past it the connection is closed
    // without the polite session end, Response emptied and EclSocketError raised
    // (clErrMessageTooLarge).
    void SetListedReplyBytes(qint64 AValue) {
        FExpectedReplyBytes = AValue;
        FListedReplyBytes = AValue;
    }

private:
    // Reads a reply from the kept bytes on (or the connection) up to its accepted line.
    void WaitReply(const QList<int>& AValidCodes);
    // Reads until the last line of Response is complete.
    void ReadResponse();
    // Counts what the last read added to Response from line AFirst on (AFirstBefore: that
    // line's charge before the read) and fails when a bound is passed.
    void CheckReceivedSize(qsizetype AFirst, qint64 AFirstBefore);
    [[noreturn]] void FailOverBound(const char* AText, int ACode);
    // In a reply wait: counts the reply's lines not yet counted, up to its first coded line,
    // and fails past MaxReplySize. APending: bytes of a line still without its end.
    void CheckReplySize(bool ALastIncomplete, qint64 APending = 0);
    // Waits for a line with an accepted code at or after AStart; returns its index, or -1 when
    // the accepted list is empty and nothing came. Each pass examines only the new lines.
    // AUnstuff: lines before the accepted one lose the first of two leading dots as they go.
    qsizetype WaitForAcceptedLine(qsizetype AStart, const QList<int>& AValidCodes, bool AUnstuff);
    void RouteProgress();
    void UnrouteProgress();
    // The bytes a window of TimeOut must bring while message data or a list comes.
    qint64 MinWindowBytes() const;

    QString FUserName;
    QString FPassword;
    TclLines FResponse;
    bool FKeepReplyBytes = false;
    QByteArray FReplyBytes;    // what the reads of the current reply brought, while kept
    qsizetype FReplySplit = 0; // how much of it is cut into Response lines
    qint64 FExpectedReplyBytes = 0;
    qint64 FListedReplyBytes = -1; // none
    qint64 FResponseSize = 0;      // what the current reply holds, as MaxResponseSize counts it
    qint64 FMaxLineSize = qint64(64) << 20;
    qint64 FMaxResponseSize = qint64(2) << 30;
    qint64 FMaxReplySize = qint64(64) << 10;
    qint64 FMaxListSize = qint64(64) << 20;
    // What the current wait reads, for the bounds: message data, a reply, or a list.
    enum class TclReadKind { Data, Reply, List, MaildropList };
    TclReadKind FReadKind = TclReadKind::Data;
    qsizetype FReplyCounted = 0; // lines of the reply counted against MaxReplySize
    qint64 FReplySize = 0;       // their size, as MaxReplySize counts it
    bool FReplyEnded = false;    // its coded line was counted: later lines are not its own
    QByteArray FCarry;           // a line begun after a reply, without its end yet
    bool FCarrying = false;
    int FLastResponseCode = 0;
    qsizetype FStatusLineIndex = -1; // the accepted line of the last WaitResponse
    TclSocketProgressEvent FSavedProgress;
};

// printf-style formatting of a command: %s a text, %d an integer, %% a percent sign. A
// missing argument or an unknown conversion raises EclConvertError.
QString FormatCommand(const QString& AFormat, const QVariantList& AArgs);
