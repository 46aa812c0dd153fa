/*
 * Implements a TCP client and, above it, a line-based command/reply layer. Opening resolves the
 * host, connects either directly or through a SOCKS4/5 proxy, and starts TLS at once or later. The
 * command client then runs BeginSession, and on close it runs EndSession only when the stream is
 * idle and in step. Commands go out as CRLF-ended text. WaitReply reads up to an accepted coded
 * status line; WaitMultipleLines and WaitMultipleLinesBytes must follow it, because they drop that
 * status line and read dot-terminated data. FResponse, FResponseSize, FReadKind, the kept reply
 * bytes (FReplyBytes/FReplySplit) and the carried partial line (FCarry) are shared by these reads.
 * A read that passes a size bound closes the connection and throws.
 */
#include "clTcpClient.h"

#include <QBuffer>
#include <cerrno>
#include <cstring>

namespace {

// The transport's failures become the library's EclSocketError.
template <typename F> decltype(auto) Net(F&& f) {
    // Only platform::NetError is translated; any other exception passes through unchanged, and
    // decltype(auto) returns the callable's result exactly as it was typed.
    try {
        return f();
    } catch (const platform::NetError& e) {
        throw EclSocketError(e.Message(), e.ErrorCode());
    }
}

// An accepted-code list ends at its last element or at its first 0.
QList<int> AcceptedCodes(const QList<int>& codes) {
    // Example: {250, 0, 354} gives {250}; a list without 0 is returned whole, and an empty list
    // stays empty.
    const qsizetype zero = codes.indexOf(0);
    return zero < 0 ? codes : codes.first(zero);
}

// Holds a connection's reads to a pace for a wait's scope, then gives back the pace before it.
class PaceScope {
public:
    // The outer pace is taken with EndPace before the new window begins, so the destructor can put
    // it back.
    PaceScope(TclTcpClientConnection* AConnection, qint64 AWindowBytes)
        : FConnection(AConnection), FOuter(AConnection->EndPace()) {
        AConnection->BeginPace(AWindowBytes);
    }
    // QPointer: if the connection was destroyed during the wait, nothing is restored.
    ~PaceScope() {
        if (FConnection)
            FConnection->SetPace(FOuter);
    }
    PaceScope(const PaceScope&) = delete;
    PaceScope& operator=(const PaceScope&) = delete;

private:
    QPointer<TclTcpClientConnection> FConnection;
    TclTcpClientConnection::Pace FOuter;
};

// Drops the first ACount bytes by moving the rest down, where remove() would only move the
// start on: a buffer that starts where its block starts is grown, and shrunk once its message
// is whole (squeeze), in place, where one with room before its start is copied whole.
void DropFront(QByteArray& ABytes, qsizetype ACount) {
    // A zero or negative count leaves the buffer untouched.
    if (ACount <= 0)
        return;
    const qsizetype rest = ABytes.size() - ACount;
    // Example: with 10 bytes and ACount 4, bytes 4..9 move to 0..5 and the buffer is truncated to
    // 6; with ACount equal to the size, it becomes empty.
    if (rest > 0)
        std::memmove(ABytes.data(), ABytes.constData() + ACount, size_t(rest));
    ABytes.truncate(rest);
}

QString LinesText(const TclLines& lines) {
    // Lines are joined with CRLF, with none after the last, and decoded as Latin-1, so each byte
    // becomes one character.
    QByteArray text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += lines[i];
    }
    return QString::fromLatin1(text);
}

} // namespace

// Room a message's buffer may keep past its bytes once it is whole.
constexpr qsizetype kHeldSlack = 64;

// ---- TclTcpClient -------------------------------------------------------------------------

TclTcpClient::TclTcpClient(QObject* AOwner)
    : QObject(AOwner), FConnection(new TclTcpClientConnection(this)),
      FIPResolver(new TclHostIPResolver(this)),
      FFirewallSettings(std::make_unique<TclFirewallSettings>()) {
    // Defaults: writes of 8192 bytes, a TimeOut of 60000, and a rate limit of 0.
    FConnection->SetBatchSize(8192);
    FConnection->SetTimeOut(60000);
    FConnection->SetBitsPerSec(0);
}

TclTcpClient::~TclTcpClient() {
    try {
        FInProgress = true; // a destructor never runs a polite session end
        Close();
    } catch (...) {
    }
    // Resources are released even when Close threw, because that exception was swallowed above.
    ReleaseResources();
    if (FTimerHwnd)
        DeallocateHiddenWindow(FTimerHwnd);
    FTimerHwnd = nullptr;
}

TclTcpClient::InProgressScope::InProgressScope(TclTcpClient* AClient) : FClient(AClient) {
    // While the flag is set, keep-alive ticks are skipped and InternalClose closes without the
    // polite session end.
    AClient->FInProgress = true;
}

TclTcpClient::InProgressScope::~InProgressScope() {
    if (FClient)
        FClient->FInProgress = false;
}

bool TclTcpClient::Active() const {
    return FConnection->Active();
}

bool TclTcpClient::IsTls() const {
    return FConnection->IsTls();
}

void TclTcpClient::SetServer(const QString& Value) {
    if (FServer != Value) {
        FServer = Value;
        DoChanged();
    }
}

int TclTcpClient::Port() const {
    // Without an explicit port, the subclass's default port applies.
    return FPort ? *FPort : GetDefaultPort();
}

void TclTcpClient::SetPort(int Value) {
    // The comparison is against the effective port, so setting the default port while none is set
    // stores nothing, and Port keeps following GetDefaultPort.
    if (Port() != Value) {
        FPort = Value;
        DoChanged();
    }
}

QString TclTcpClient::LocalBinding() const {
    return FConnection->LocalBinding();
}

void TclTcpClient::SetLocalBinding(const QString& Value) {
    if (FConnection->LocalBinding() != Value) {
        FConnection->SetLocalBinding(Value);
        DoChanged();
    }
}

int TclTcpClient::BatchSize() const {
    return FConnection->BatchSize();
}

void TclTcpClient::SetBatchSize(int Value) {
    if (FConnection->BatchSize() != Value) {
        FConnection->SetBatchSize(Value);
        DoChanged();
    }
}

int TclTcpClient::TimeOut() const {
    return FConnection->TimeOut();
}

void TclTcpClient::SetTimeOut(int Value) {
    if (FConnection->TimeOut() != Value) {
        FConnection->SetTimeOut(Value);
        DoChanged();
    }
}

void TclTcpClient::SetUseTLS(TclClientTlsMode Value) {
    if (FUseTLS != Value) {
        FUseTLS = Value;
        DoChanged();
    }
}

void TclTcpClient::SetCertificateFlags(TclCertificateVerifyFlags Value) {
    if (FCertificateFlags != Value) {
        FCertificateFlags = Value;
        DoChanged();
    }
}

void TclTcpClient::SetTLSFlags(TclTlsFlags Value) {
    if (FTLSFlags != Value) {
        FTLSFlags = Value;
        DoChanged();
    }
}

int TclTcpClient::BitsPerSec() const {
    return FConnection->BitsPerSec();
}

void TclTcpClient::SetBitsPerSec(int Value) {
    if (FConnection->BitsPerSec() != Value) {
        FConnection->SetBitsPerSec(Value);
        DoChanged();
    }
}

void TclTcpClient::SetKeepAlive(int Value) {
    if (FKeepAlive != Value) {
        FKeepAlive = Value;
        DoChanged();
    }
}

void TclTcpClient::SetFirewallSettings(const TclFirewallSettings& Value) {
    // Copies the settings into the owned object; unlike the other setters, it does not raise
    // OnChanged.
    FFirewallSettings->Assign(Value);
}

void TclTcpClient::DoChanged() {
    if (OnChanged)
        OnChanged(this);
}

void TclTcpClient::DoOpen() {
    if (OnOpen)
        OnOpen(this);
}

void TclTcpClient::DoClose() {
    if (OnClose)
        OnClose(this);
}

void TclTcpClient::DoGetCertificate(TclCertificate& ACertificate, TclCertificateList& AExtraCerts,
                                    bool& Handled) {
    if (OnGetCertificate)
        OnGetCertificate(this, ACertificate, AExtraCerts, Handled);
}

void TclTcpClient::DoVerifyServer(TclCertificate* ACertificate, const QString& AStatusText,
                                  int AStatusCode, bool& AVerified) {
    if (OnVerifyServer)
        OnVerifyServer(this, ACertificate, AStatusText, AStatusCode, AVerified);
}

// Closes after a failed open or TLS start without the polite session end; an EclSocketError of
// that close is dropped (the first error matters), any other error replaces the first one.
void TclTcpClient::CloseAfterFailure(std::exception_ptr AError) {
    // A handler run by Close (OnClose) may destroy this client, so the flag is reset only when the
    // client still exists.
    QPointer<TclTcpClient> self(this);
    FInProgress = true;
    try {
        Close();
    } catch (const EclSocketError&) {
    } catch (...) {
        if (self)
            FInProgress = false;
        throw;
    }
    if (self)
        FInProgress = false;
    // The first failure is always rethrown, unless Close raised something other than a socket
    // error.
    std::rethrow_exception(AError);
}

void TclTcpClient::Open() {
    // An open connection makes Open a no-op: no reconnect, no OnOpen.
    if (Active())
        return;
    QPointer<TclTcpClient> self(this);
    try {
        InternalOpen();
        StartKeepAliveTimer();
        DoOpen();
    } catch (...) {
        if (!self) // destroyed by a handler meanwhile: nothing left to clean up
            throw;
        // CloseAfterFailure never returns normally, so the exception always leaves Open.
        CloseAfterFailure(std::current_exception());
    }
}

void TclTcpClient::InternalOpen() {
    // A batch size below 1 is refused before any connection is made.
    if (BatchSize() < 1)
        throw EclSocketError(QString::fromLatin1(platform::InvalidBatchSizeText),
                             platform::InvalidBatchSizeCode);
    OpenConnection(Server(), Port());
}

std::unique_ptr<TclNetworkStream> TclTcpClient::MakeStream(bool ATls) {
    if (!ATls)
        return std::make_unique<TclNetworkStream>();
    // The TLS stream verifies against FServer (not the proxy), and its certificate callbacks
    // forward to this client's handlers.
    auto stream = std::make_unique<TclTlsNetworkStream>();
    stream->CertificateFlags = FCertificateFlags;
    stream->TLSFlags = FTLSFlags;
    stream->TargetName = FServer;
    stream->Sender = this;
    stream->OnGetCertificate = [this](QObject*, TclCertificate& ACertificate,
                                      TclCertificateList& AExtraCerts, bool& Handled) {
        DoGetCertificate(ACertificate, AExtraCerts, Handled);
    };
    stream->OnVerifyPeer = [this](QObject*, TclCertificate* ACertificate,
                                  const QString& AStatusText, int AStatusCode, bool& AVerified) {
        DoVerifyServer(ACertificate, AStatusText, AStatusCode, AVerified);
    };
    return stream;
}

QString TclTcpClient::Resolve(const QString& AHost) {
    return Net([&] { return FIPResolver->GetIPAddress(AHost, TimeOut()); });
}

void TclTcpClient::OpenConnection(const QString& AServer, int APort) {
    // Drops the previous stream before building a new one.
    FConnection->SetNetworkStream(nullptr);
    // Example: for a client whose default port is 110, ctAutomatic on 995 starts TLS on connect,
    // while ctAutomatic on 110 stays plain and leaves TLS to ExplicitStartTls.
    const bool tls =
        (FUseTLS == ctAutomatic && Port() != GetDefaultPort()) || FUseTLS == ctImplicit;
    std::unique_ptr<TclNetworkStream> stream = MakeStream(tls);
    const TclFirewallSettings& proxy = *FFirewallSettings;
    // Without a proxy server, the target host is resolved here and connected to directly.
    if (proxy.Server().isEmpty()) {
        FConnection->SetNetworkStream(std::move(stream));
        const QString address = Resolve(AServer);
        Net([&] { FConnection->Open(address, APort); });
        return;
    }
    // The SOCKS stream wraps the plain or TLS stream, so TLS runs through the tunnel to the
    // target.
    std::unique_ptr<TclSocksNetworkStream> socks;
    switch (proxy.FirewallType()) {
    case ftSocks4:
        socks = std::make_unique<TclSocks4NetworkStream>(std::move(stream));
        break;
    case ftSocks5:
        socks = std::make_unique<TclSocks5NetworkStream>(std::move(stream));
        break;
    default:
        // Only SOCKS4 and SOCKS5 are accepted; any other firewall type fails before a connection
        // is attempted.
        throw EclTcpClientError(QStringLiteral("Unsupported firewall type"), -101);
    }
    socks->TargetPort = APort;
    socks->UserName = proxy.UserName();
    socks->Password = proxy.Password();
    // With NeedResolveIP, the proxy receives the host name unresolved; otherwise the address is
    // resolved locally first.
    socks->TargetServer = proxy.NeedResolveIP() ? AServer : Resolve(AServer);
    FConnection->SetNetworkStream(std::move(socks));
    // The socket itself connects to the proxy's address and port; APort travels inside the SOCKS
    // request.
    const QString address = Resolve(proxy.Server());
    Net([&] { FConnection->Open(address, proxy.Port()); });
}

void TclTcpClient::Close() {
    // A pending resolve is aborted so that a Close during Open does not wait on it.
    StopKeepAliveTimer();
    FIPResolver->Abort();
    const bool wasActive = FConnection->Active();
    InternalClose();
    // OnClose fires only if the connection was open when Close began.
    if (wasActive)
        DoClose();
}

void TclTcpClient::InternalClose() {
    FConnection->Close();
}

void TclTcpClient::StartTls() {
    // Requesting TLS on a client set to ctNone switches it to ctExplicit, which raises OnChanged.
    if (FUseTLS == ctNone)
        SetUseTLS(ctExplicit);
    QPointer<TclTcpClient> self(this);
    try {
        // The new TLS stream replaces the current one, and OpenSession runs the handshake over the
        // open connection.
        FConnection->SetNetworkStream(MakeStream(true));
        Net([&] { FConnection->OpenSession(); });
    } catch (...) {
        if (!self)
            throw;
        CloseAfterFailure(std::current_exception());
    }
}

bool TclTcpClient::ExplicitStartTls() {
    // Runs STARTTLS only in explicit mode, or in automatic mode on the default port (implicit TLS
    // was already started in OpenConnection).
    if (FUseTLS == ctExplicit || (FUseTLS == ctAutomatic && Port() == GetDefaultPort())) {
        StartTls();
        return true;
    }
    return false;
}

void TclTcpClient::StartKeepAliveTimer() {
    std::lock_guard<std::recursive_mutex> lock(FAccessor);
    // A keep-alive of 0 or less means no timer.
    if (FKeepAlive <= 0)
        return;
    // The hidden window is created on the first start and reused afterwards.
    if (!FTimerHwnd)
        FTimerHwnd = AllocateHiddenWindow([this](TclMessage& AMessage) { TimerWndProc(AMessage); });
    // Timer 1 is the only timer id used here; failing to create the window or the timer raises a
    // socket error with code ENOMEM.
    if (!FTimerHwnd || !FTimerHwnd->SetTimer(1, FKeepAlive))
        throw EclSocketError(QStringLiteral("The keep-alive timer cannot be started"), ENOMEM);
    FTimerEnabled = true;
}

void TclTcpClient::StopKeepAliveTimer() {
    std::lock_guard<std::recursive_mutex> lock(FAccessor);
    if (FTimerHwnd && FTimerEnabled) {
        FTimerHwnd->KillTimer(1);
        FTimerEnabled = false;
    }
}

void TclTcpClient::TimerWndProc(TclMessage& AMessage) {
    if (AMessage.Msg != WM_TIMER)
        return;
    QPointer<TclTcpClient> self(this);
    // The timer is stopped while the tick runs and restarted afterwards, so a slow keep-alive
    // never overlaps the next tick.
    StopKeepAliveTimer();
    // A tick while an exchange waits would interleave two exchanges on one stream: skip it.
    if (Active() && !FInProgress && !FConnection->Waiting()) {
        // Keep-alive failures are swallowed; the timer still restarts while the connection stays
        // open.
        try {
            DoKeepAlive();
        } catch (...) {
        }
    }
    // DoKeepAlive may have destroyed the client; in that case no member may be touched.
    if (!self)
        return;
    try {
        if (Active())
            StartKeepAliveTimer();
    } catch (...) {
    }
}

// ---- TclTcpCommandClient ------------------------------------------------------------------

TclTcpCommandClient::TclTcpCommandClient(QObject* AOwner) : TclTcpClient(AOwner) {}

TclTcpCommandClient::~TclTcpCommandClient() {
    // EndSession belongs to a subclass that is already gone: close without it.
    try {
        FInProgress = true;
        Close();
    } catch (...) {
    }
}

void TclTcpCommandClient::SetUserName(const QString& Value) {
    if (FUserName != Value) {
        FUserName = Value;
        DoChanged();
    }
}

void TclTcpCommandClient::SetPassword(const QString& Value) {
    if (FPassword != Value) {
        FPassword = Value;
        DoChanged();
    }
}

void TclTcpCommandClient::SetMaxLineSize(qint64 Value) {
    if (FMaxLineSize != Value) {
        FMaxLineSize = Value;
        DoChanged();
    }
}

void TclTcpCommandClient::SetMaxResponseSize(qint64 Value) {
    if (FMaxResponseSize != Value) {
        FMaxResponseSize = Value;
        DoChanged();
    }
}

void TclTcpCommandClient::SetMaxReplySize(qint64 Value) {
    if (FMaxReplySize != Value) {
        FMaxReplySize = Value;
        DoChanged();
    }
}

void TclTcpCommandClient::SetMaxListSize(qint64 Value) {
    if (FMaxListSize != Value) {
        FMaxListSize = Value;
        DoChanged();
    }
}

// Joins the last reply's lines with CRLF.
QString TclTcpCommandClient::ResponseText() const {
    return LinesText(FResponse);
}

void TclTcpCommandClient::InternalOpen() {
    TclTcpClient::InternalOpen();
    // BeginSession runs inside Open's try, so a refused greeting or login closes the connection
    // through CloseAfterFailure.
    BeginSession();
}

void TclTcpCommandClient::InternalClose() {
    // After a transport failure the byte stream is out of step, and a close from inside a
    // running wait would interleave: no polite session end then.
    const bool polite =
        Active() && !FInProgress && !Connection()->Failed() && !Connection()->Waiting();
    // Polite only when the connection is open, not inside an exchange, not failed, and not
    // waiting.
    if (polite) {
        QPointer<TclTcpCommandClient> self(this);
        try {
            EndSession();
        } catch (...) {
            // The transport is closed even when EndSession fails, and its error is then rethrown.
            if (self)
                TclTcpClient::InternalClose();
            throw;
        }
        // EndSession's handlers may have destroyed the client; in that case nothing remains to
        // close here.
        if (!self)
            return;
    }
    TclTcpClient::InternalClose();
}

void TclTcpCommandClient::ReleaseResources() {
    // Assigning empty containers frees their storage, where clear() could keep it.
    FResponse = TclLines();
    FResponseSize = 0;
    FReplyBytes = QByteArray();
    FReplySplit = 0;
    FCarry = QByteArray();
    FCarrying = false;
    TclTcpClient::ReleaseResources();
}

void TclTcpCommandClient::DoSendCommand(const QString& AText) {
    if (OnSendCommand)
        OnSendCommand(this, AText);
}

void TclTcpCommandClient::DoReceiveResponse(const TclLines& AList) {
    if (OnReceiveResponse)
        OnReceiveResponse(this, AList);
}

void TclTcpCommandClient::DoProgress(qint64 ABytesProceed, qint64 ATotalBytes) {
    if (OnProgress)
        OnProgress(this, ABytesProceed, ATotalBytes);
}

void TclTcpCommandClient::RouteProgress() {
    FSavedProgress = Connection()->OnProgress;
    // Progress reports with more bytes done than the total are not passed on.
    Connection()->OnProgress = [this](QObject*, qint64 ABytesProceed, qint64 ATotalBytes) {
        if (ABytesProceed <= ATotalBytes)
            DoProgress(ABytesProceed, ATotalBytes);
    };
}

void TclTcpCommandClient::UnrouteProgress() {
    Connection()->OnProgress = FSavedProgress;
    FSavedProgress = nullptr;
}

void TclTcpCommandClient::SendCommand(const QString& ACommand) {
    SendCommands({ACommand});
}

void TclTcpCommandClient::SendCommands(const QStringList& ACommands) {
    // All commands go out in one write, and each is then reported separately with its CRLF.
    WriteCommands(ACommands);
    for (const QString& command : ACommands)
        DoSendCommand(command + QStringLiteral("\r\n"));
}

void TclTcpCommandClient::WriteCommands(const QStringList& ACommands) {
    if (!Active())
        throw EclSocketError(QString::fromLatin1(platform::NotActiveText), platform::NotActiveCode);
    QString text;
    for (const QString& command : ACommands)
        text += command + QStringLiteral("\r\n");
    Net([&] {
        // Progress is reset, so a command write carries no total.
        Connection()->InitProgress(0, 0);
        Connection()->WriteString(text);
    });
}

void TclTcpCommandClient::SendCommandAndWait(const QString& ACommand,
                                             const QList<int>& AValidCodes) {
    SendCommand(ACommand);
    WaitResponse(AValidCodes);
}

void TclTcpCommandClient::SendCommandSync(const QString& ACommand, const QList<int>& AValidCodes) {
    // The scope keeps keep-alive ticks and polite closes out until the reply has been read.
    InProgressScope scope(this);
    SendCommandAndWait(ACommand, AValidCodes);
}

void TclTcpCommandClient::SendCommandSync(const QString& AFormat, const QList<int>& AValidCodes,
                                          const QVariantList& AArgs) {
    SendCommandSync(FormatCommand(AFormat, AArgs), AValidCodes);
}

void TclTcpCommandClient::SendSilentCommand(const QString& ACommand,
                                            const QList<int>& AValidCodes) {
    // Only socket errors are swallowed; any other exception type propagates.
    try {
        SendCommandSync(ACommand, AValidCodes);
    } catch (const EclSocketError&) {
    }
}

void TclTcpCommandClient::SendSilentCommand(const QString& AFormat, const QList<int>& AValidCodes,
                                            const QVariantList& AArgs) {
    try {
        SendCommandSync(AFormat, AValidCodes, AArgs);
    } catch (const EclSocketError&) {
    }
}

void TclTcpCommandClient::ReadResponse() {
    if (FKeepReplyBytes) {
        // One line at a time from the kept bytes: what follows the status line is left to
        // WaitMultipleLinesBytes and never cut into lines here.
        qsizetype from = FReplySplit, lf;
        // In kept-bytes mode, each call cuts exactly one line, so the bytes after the status line
        // stay raw for WaitMultipleLinesBytes.
        while ((lf = FReplyBytes.indexOf('\n', from)) < 0) {
            // The next search starts at the first appended byte; the bytes already scanned held no
            // LF.
            from = FReplyBytes.size();
            // The unfinished line is bounded before it completes, so an endless line cannot grow
            // the buffer without limit.
            if (FMaxLineSize > 0 && FReplyBytes.size() - FReplySplit > FMaxLineSize)
                FailOverBound(clLineTooLongText, clErrLineTooLong);
            if (FReadKind == TclReadKind::Reply)
                CheckReplySize(false, FReplyBytes.size() - FReplySplit);
            Net([&] { Connection()->ReadData(FReplyBytes); }); // appends
        }
        const qsizetype first = FResponse.size();
        // The slice includes the LF; the trailing false means this is a complete line, not a
        // continuation.
        AddTextToLines(FResponse,
                       QByteArrayView(FReplyBytes).sliced(FReplySplit, lf + 1 - FReplySplit),
                       false);
        // FReplySplit marks where the unconsumed bytes start; WaitNextResponse drops the bytes
        // before it.
        FReplySplit = lf + 1;
        CheckReceivedSize(first, 0);
        if (FReadKind == TclReadKind::Reply)
            CheckReplySize(false);
        return;
    }
    QBuffer buffer;
    bool join = false;
    do {
        // A partial line carried over from the last reply is put in front of the new bytes.
        QByteArray chunk = std::exchange(FCarry, QByteArray());
        FCarrying = false;
        Net([&] { Connection()->ReadData(chunk); }); // appends
        buffer.setData(chunk);
        buffer.open(QIODevice::ReadOnly);
        // With join the read continues the last line; else it starts new ones.
        const qsizetype first =
            join && !FResponse.isEmpty() ? FResponse.size() - 1 : FResponse.size();
        // When joining, the last line's earlier size was already counted, so it is subtracted here
        // and the line is counted again whole.
        const qint64 firstBefore = first < FResponse.size()
                                       ? std::as_const(FResponse)[first].size() + ResponseLineCharge
                                       : 0;
        // A positive result means the chunk ended inside a line, so the next read continues that
        // line.
        join = LoadLinesFromStream(FResponse, &buffer, join) > 0;
        buffer.close();
        // Bounds are checked after every read, before any further read.
        CheckReceivedSize(first, firstBefore);
        if (FReadKind == TclReadKind::Reply) {
            CheckReplySize(join);
            // The reply is whole: a line begun after it belongs to what follows and waits for
            // its end there, under that wait's bounds.
            if (join && FReplyEnded) {
                FCarry = FResponse.takeLast();
                FCarrying = true;
                FResponseSize -= FCarry.size() + ResponseLineCharge;
                join = false;
            }
        }
    } while (join);
}

void TclTcpCommandClient::CheckReplySize(bool ALastIncomplete, qint64 APending) {
    if (FReplyEnded)
        return;
    const bool bounded = FMaxReplySize > 0;
    const TclLines& lines = FResponse;
    const qsizetype complete = lines.size() - (ALastIncomplete ? 1 : 0);
    // Each complete line is counted once; FReplyCounted remembers where counting stopped.
    while (FReplyCounted < complete) {
        const QByteArray& line = lines[FReplyCounted++];
        FReplySize += line.size() + ResponseLineCharge;
        if (bounded && FReplySize > FMaxReplySize)
            FailOverBound(clReplyTooLargeText, clErrReplyTooLarge);
        // Every coded line ends a reply wait; what follows it is not this reply's.
        if (GetResponseCode(line) != 0) {
            FReplyEnded = true;
            return;
        }
    }
    // Example: with a bound of 100, 90 bytes counted and an unfinished last line of 20 bytes, 110
    // exceeds the bound and fails before the line ends.
    const qint64 pending = APending + (ALastIncomplete ? lines.last().size() : 0);
    if (bounded && FReplySize + pending > FMaxReplySize)
        FailOverBound(clReplyTooLargeText, clErrReplyTooLarge);
}

void TclTcpCommandClient::CheckReceivedSize(qsizetype AFirst, qint64 AFirstBefore) {
    const TclLines& lines = FResponse;
    // Starting from minus the part counted before makes a re-read last line count only its new
    // bytes.
    qint64 added = -AFirstBefore;
    for (qsizetype i = AFirst; i < lines.size(); ++i) {
        const qsizetype size = lines[i].size();
        if (FMaxLineSize > 0 && size > FMaxLineSize)
            FailOverBound(clLineTooLongText, clErrLineTooLong);
        added += size + ResponseLineCharge;
    }
    FResponseSize += added;
    if (FMaxResponseSize > 0 && FResponseSize > FMaxResponseSize)
        FailOverBound(clResponseTooLargeText, clErrResponseTooLarge);
    // A list read has no status line to end it, so MaxReplySize bounds all of it here.
    if (FReadKind == TclReadKind::List && FMaxReplySize > 0 && FResponseSize > FMaxReplySize)
        FailOverBound(clReplyTooLargeText, clErrReplyTooLarge);
    // A maildrop list has its own bound, MaxListSize.
    if (FReadKind == TclReadKind::MaildropList && FMaxListSize > 0 && FResponseSize > FMaxListSize)
        FailOverBound(clListTooLargeText, clErrListTooLarge);
}

// A server past a bound is not followed any further: what came of the reply is dropped, and
// the stream, out of step now, is closed without the polite session end.
void TclTcpCommandClient::FailOverBound(const char* AText, int ACode) {
    FResponse = TclLines();
    FResponseSize = 0;
    FStatusLineIndex = -1;
    {
        // Inside the scope the close skips the polite session end, and a socket error from it
        // gives way to the bound error.
        InProgressScope scope(this);
        try {
            Close();
        } catch (const EclSocketError&) {
        }
    }
    throw EclSocketError(QString::fromLatin1(AText), ACode);
}

qsizetype TclTcpCommandClient::WaitForAcceptedLine(qsizetype AStart, const QList<int>& AValidCodes,
                                                   bool AUnstuff) {
    // Codes after a 0 in the list are ignored.
    const QList<int> accepted = AcceptedCodes(AValidCodes);
    // Waiting for code 1 (the terminator line) alone: coded-looking data lines before it do not
    // end the wait.
    const bool terminatorOnly = accepted.size() == 1 && accepted.first() == 1;
    // Lines examined once are complete and never change, so each pass looks at new lines only;
    // the code of the last coded line is carried over, as a full rescan would find it.
    qsizetype next = AStart;
    // Carried from one pass to the next so that FLastResponseCode stays correct without rescanning
    // old lines.
    int lastCode = 0;
    for (;;) {
        ReadResponse();
        // Reset on every read, so the code reflects lines examined so far, not a previous reply.
        FLastResponseCode = lastCode;
        // With no accepted codes, a read that adds no line returns -1.
        if (FResponse.size() == AStart && accepted.isEmpty())
            return -1;
        for (; next < FResponse.size(); ++next) {
            // An accepted line returns before it is unstuffed, so the terminator line itself is
            // never altered.
            const int code = GetResponseCode(FResponse[next]);
            if (code != 0) {
                lastCode = code;
                FLastResponseCode = code;
                if (accepted.contains(code))
                    return next;
            }
            // Dot-unstuffing: a data line that begins with ".." loses its first dot.
            if (AUnstuff && FResponse[next].startsWith(".."))
                FResponse[next].remove(0, 1);
        }
        // While reading data, a coded line other than the terminator is treated as content, not as
        // a refusal.
        if (terminatorOnly)
            continue;
        // Any coded but unaccepted line ends the wait with an error that carries the trimmed reply
        // text and that line's code.
        if (FLastResponseCode != 0)
            throw EclTcpClientError(TrimText(LinesText(FResponse)).toString(), FLastResponseCode);
    }
}

void TclTcpCommandClient::WaitResponse(const QList<int>& AValidCodes) {
    // A fresh reply: bytes kept from earlier replies and any carried partial line are discarded.
    FReplyBytes = QByteArray();
    FReplySplit = 0;
    FCarry = QByteArray();
    FCarrying = false;
    WaitReply(AValidCodes);
}

void TclTcpCommandClient::WaitNextResponse(const QList<int>& AValidCodes) {
    // Bytes after the last consumed line may already hold the next reply (pipelined), so only the
    // consumed front is dropped; the carry stays.
    DropFront(FReplyBytes, FReplySplit);
    FReplySplit = 0;
    WaitReply(AValidCodes);
}

namespace {
// Sets what a wait reads for its scope, unless the client was destroyed meanwhile.
template <typename Client, typename Kind> class ReadKindScope {
public:
    // The kind is swapped in on construction and the previous one kept for restoring.
    ReadKindScope(Client* AClient, Kind& AField, Kind AKind)
        : FClient(AClient), FField(AField), FOld(std::exchange(AField, AKind)) {}
    // The field lives in the client, so it is only restored if the client still exists.
    ~ReadKindScope() {
        if (FClient)
            FField = FOld;
    }
    ReadKindScope(const ReadKindScope&) = delete;
    ReadKindScope& operator=(const ReadKindScope&) = delete;

private:
    QPointer<Client> FClient;
    Kind& FField;
    Kind FOld;
};
} // namespace

void TclTcpCommandClient::WaitReply(const QList<int>& AValidCodes) {
    FResponse = TclLines(); // clear() would keep a large reply's list storage
    FResponseSize = 0;
    FStatusLineIndex = -1;
    {
        // Reply kind makes ReadResponse apply MaxReplySize and stop at the first coded line.
        const ReadKindScope kind(this, FReadKind, TclReadKind::Reply);
        // The reply, with every line before its coded one, is whole within one TimeOut: lines
        // without a code restart nothing.
        const PaceScope pace(Connection(), 0);
        // Per-reply counters read by CheckReplySize; they must be reset before the first read.
        FReplyCounted = 0;
        FReplySize = 0;
        FReplyEnded = false;
        // The index of the accepted status line, which the multi-line waits use to drop it and the
        // lines before it.
        FStatusLineIndex = WaitForAcceptedLine(0, AValidCodes, false);
    }
    // Handlers see the reply only after the read scopes have ended.
    DoReceiveResponse(FResponse);
}

void TclTcpCommandClient::WaitListLines(bool AMaildropList) {
    // The kind picks which bound CheckReceivedSize applies to the data.
    const ReadKindScope kind(this, FReadKind,
                             AMaildropList ? TclReadKind::MaildropList : TclReadKind::List);
    WaitMultipleLines(0);
}

qint64 TclTcpCommandClient::MinWindowBytes() const {
    // With the default TimeOut of 60000, the window is MinReplyRate × 60 bytes; it never falls
    // below 1.
    return qMax<qint64>(1, MinReplyRate * TimeOut() / 1000);
}

void TclTcpCommandClient::WaitMultipleLines(int ATotalBytes) {
    // Progress handlers may destroy the client, so progress is restored only when the client still
    // exists.
    QPointer<TclTcpCommandClient> self(this);
    RouteProgress();
    try {
        InProgressScope scope(this);
        // A paced window: the data must keep arriving at a minimum rate rather than arriving whole
        // within one TimeOut.
        const PaceScope pace(Connection(), MinWindowBytes());
        // Lines already received count toward progress when a total is known.
        if (ATotalBytes > 0)
            Connection()->InitProgress(GetLinesByteSize(FResponse), ATotalBytes);
        else
            Connection()->InitProgress(0, 0);

        // The status line goes, and every line before it (uncoded lines the wait skipped).
        const qsizetype statusLines = FStatusLineIndex >= 0 && FStatusLineIndex < FResponse.size()
                                          ? FStatusLineIndex + 1
                                      : FResponse.isEmpty() ? 0
                                                            : 1;
        FResponse.remove(0, statusLines);
        FStatusLineIndex = -1;

        // The lines already here are examined first, then new ones as they arrive.
        qsizetype terminator = -1;
        // Lines read together with the status line are checked for the terminator first, since
        // they may already contain the whole data.
        for (qsizetype i = 0; i < FResponse.size(); ++i) {
            if (GetResponseCode(FResponse[i]) == 1) {
                terminator = i;
                break;
            }
            if (FResponse[i].startsWith(".."))
                FResponse[i].remove(0, 1);
        }
        // Only when no terminator was found does the wait continue, with new lines unstuffed as
        // they arrive.
        if (terminator < 0) {
            const qsizetype examined = FResponse.size();
            // Lines before `examined` are unstuffed already; the wait continues after them.
            terminator = WaitForAcceptedLine(examined, {1}, true);
        }
        // Data ends at the terminator; nothing after it belongs to this reply.
        FResponse.resize(terminator);
    } catch (...) {
        if (self)
            UnrouteProgress();
        throw;
    }
    // On success, progress is restored before the final 100% report.
    UnrouteProgress();
    if (ATotalBytes > 0)
        DoProgress(ATotalBytes, ATotalBytes);
}

void TclTcpCommandClient::SetKeepReplyBytes(bool AValue) {
    // Turning it off frees any kept bytes.
    FKeepReplyBytes = AValue;
    if (!AValue) {
        FReplyBytes = QByteArray();
        FReplySplit = 0;
    }
}

QByteArray TclTcpCommandClient::WaitMultipleLinesBytes(int ATotalBytes) {
    // The size hint and the listed size each apply to one call only and are reset as they are
    // read.
    const qint64 hinted = std::exchange(FExpectedReplyBytes, 0);
    const qint64 listed = std::exchange(FListedReplyBytes, -1);
    // Example: a listed size of 1000 allows up to 2000 + ListedSizeSlack bytes before the end line
    // arrives.
    const qint64 bound = listed >= 0 ? 2 * listed + ListedSizeSlack : -1;
    QPointer<TclTcpCommandClient> self(this);
    RouteProgress();
    QByteArray data;
    try {
        InProgressScope scope(this);
        const PaceScope pace(Connection(), MinWindowBytes());
        if (ATotalBytes > 0)
            Connection()->InitProgress(
                FKeepReplyBytes ? FReplyBytes.size() : GetLinesByteSize(FResponse), ATotalBytes);
        else
            Connection()->InitProgress(0, 0);

        // The status line goes, and every line before it, as WaitMultipleLines drops them. Kept
        // bytes were cut into lines up to the status line only: the data is the rest.
        const qsizetype statusLines = FStatusLineIndex >= 0 && FStatusLineIndex < FResponse.size()
                                          ? FStatusLineIndex + 1
                                      : FResponse.isEmpty() ? 0
                                                            : 1;
        // In kept-bytes mode, the unread bytes after the status line are already the data's start.
        if (FKeepReplyBytes) {
            data = std::move(FReplyBytes);
            DropFront(data, FReplySplit);
        } else {
            // Otherwise, the lines after the status line are turned back into CRLF-ended bytes,
            // followed by any partial line carried past the reply.
            for (qsizetype k = statusLines; k < FResponse.size(); ++k)
                data += FResponse[k] + "\r\n";
            if (FCarrying)
                data += FCarry;
        }
        // All reply state is cleared, so the data buffer is the only copy of these bytes.
        FCarry = QByteArray();
        FCarrying = false;
        FReplyBytes = QByteArray();
        FReplySplit = 0;
        FResponse = TclLines();
        FStatusLineIndex = -1;
        // Room for the whole reply, and for the read that ends it running one batch past it. A
        // hint is only what the server's figures promise: it sizes no more than 4 MiB at once.
        const qint64 expected = ATotalBytes > 0 ? ATotalBytes : qMin(hinted, qint64(4) << 20);
        // Example: a hint of 10 MiB reserves 4 MiB plus BatchSize + 64, and the buffer grows past
        // that as reads append.
        if (expected > data.size())
            data.reserve(expected + (ATotalBytes > 0 ? 64 : BatchSize() + 64));

        // Complete lines are examined once: the bounds, and the line of one full stop.
        qsizetype lineStart = 0, lines = 0, terminator = -1;
        // lineStart and lines persist across calls, so each byte is scanned for an LF only once.
        auto examine = [&] {
            const char* p = data.constData();
            for (;;) {
                // The pointer is taken again on each call because reading may reallocate data.
                const void* hit = std::memchr(p + lineStart, '\n', size_t(data.size() - lineStart));
                if (!hit)
                    break;
                const qsizetype lf = static_cast<const char*>(hit) - p;
                // A CR before the LF is not part of the line; a bare LF is accepted too.
                const qsizetype end = lf > lineStart && p[lf - 1] == '\r' ? lf - 1 : lf;
                if (FMaxLineSize > 0 && end - lineStart > FMaxLineSize)
                    FailOverBound(clLineTooLongText, clErrLineTooLong);
                // A line holding only ".", with or without CR, ends the data; the size bounds are
                // not checked on that call.
                if (end - lineStart == 1 && p[lineStart] == '.') {
                    terminator = lineStart;
                    return;
                }
                ++lines;
                lineStart = lf + 1;
            }
            // The unfinished tail counts against the line bound too.
            if (FMaxLineSize > 0 && data.size() - lineStart > FMaxLineSize)
                FailOverBound(clLineTooLongText, clErrLineTooLong);
            // Each complete line is charged ResponseLineCharge on top of its bytes, as in
            // CheckReceivedSize.
            FResponseSize = data.size() + lines * ResponseLineCharge;
            if (FMaxResponseSize > 0 && FResponseSize > FMaxResponseSize)
                FailOverBound(clResponseTooLargeText, clErrResponseTooLarge);
            // Without its end yet, all of it is the message's.
            if (bound >= 0 && data.size() > bound)
                FailOverBound(clMessageTooLargeText, clErrMessageTooLarge);
        };
        examine();
        // Each read appends, and only the new bytes are examined.
        while (terminator < 0) {
            Net([&] { Connection()->ReadData(data); }); // appends
            examine();
        }
        // Data ends at the terminator; what came after it is the next reply's, kept for it
        // while reply bytes are kept. A line that starts with two dots loses the first (in
        // place: the data only shrinks).
        if (FKeepReplyBytes) {
            // Bytes after the terminator's LF are kept as the start of the next pipelined reply.
            FReplyBytes = data.sliced(data.indexOf('\n', terminator) + 1);
            FReplySplit = 0;
        }
        // Cut before the terminator line, so "." and its CRLF are not data.
        data.truncate(terminator);
        char* const base = data.data();
        qsizetype from = 0, to = 0;
        const qsizetype size = data.size();
        // from always sits at a line start, so only a leading ".." is unstuffed; example:
        // "..x\r\n" becomes ".x\r\n".
        while (from < size) {
            if (base[from] == '.' && from + 1 < size && base[from + 1] == '.')
                ++from;
            const void* hit = std::memchr(base + from, '\n', size_t(size - from));
            const qsizetype next = hit ? static_cast<const char*>(hit) - base + 1 : size;
            if (to != from)
                std::memmove(base + to, base + from, size_t(next - from));
            to += next - from;
            from = next;
        }
        data.truncate(to);
        // The lines keep the buffer alive as long as the message is held: room left over (for
        // the last read, for what came after the message, or a buffer sized for more) goes.
        if (data.capacity() - data.size() > kHeldSlack)
            data.squeeze();
        // The lines are cut from data; squeezing first keeps the buffer they hold alive no larger
        // than needed.
        FResponse = SplitSharedLines(data);
        FResponseSize = data.size() + FResponse.size() * ResponseLineCharge;
    } catch (...) {
        if (self)
            UnrouteProgress();
        throw;
    }
    UnrouteProgress();
    if (ATotalBytes > 0)
        DoProgress(ATotalBytes, ATotalBytes);
    return data;
}

void TclTcpCommandClient::SendMultipleLines(const TclLines& ALines, const QString& ATrailer) {
    // Writes go out in BatchSize pieces, so the size must be at least 1.
    if (BatchSize() < 1)
        throw EclSocketError(QString::fromLatin1(platform::InvalidBatchSizeText),
                             platform::InvalidBatchSizeCode);
    QByteArray trailer = TextToWireBytes(ATrailer);
    // A trailer without a final LF gets CRLF appended.
    if (!trailer.isEmpty() && !trailer.endsWith('\n'))
        trailer += "\r\n";
    // Dot-stuffing applies only when the trailer is the data terminator ".\r\n".
    const bool stuff = trailer == ".\r\n";
    const qsizetype batchSize = BatchSize();

    QPointer<TclTcpCommandClient> self(this);
    RouteProgress();
    try {
        InProgressScope scope(this);
        qint64 total = 0;
        for (const QByteArray& line : ALines) {
            // Each line needs room for a stuffed dot and its CRLF; example: a BatchSize of 8192
            // allows lines of up to 8189 bytes.
            if (line.size() + 3 > batchSize)
                throw EclTcpClientError(
                    QStringLiteral("The data line length must be lower than BatchSize"), -100);
            // The progress total counts line bytes and CRLFs, but not stuffed dots.
            total += line.size() + 2;
        }
        Connection()->InitProgress(0, total + trailer.size());
        QByteArray buffer;
        buffer.reserve(batchSize);
        for (const QByteArray& line : ALines) {
            // The buffer is flushed before a line that might not fit, counting the possible dot.
            if (buffer.size() + line.size() + 3 > batchSize) {
                Net([&] { Connection()->WriteData(buffer); });
                buffer.clear();
            }
            if (stuff && line.startsWith('.'))
                buffer += '.';
            buffer += line;
            buffer += "\r\n";
        }
        if (!buffer.isEmpty())
            Net([&] { Connection()->WriteData(buffer); });
        // The trailer is written on its own after the data.
        if (!trailer.isEmpty())
            Net([&] { Connection()->WriteData(trailer); });
    } catch (...) {
        if (self)
            UnrouteProgress();
        throw;
    }
    UnrouteProgress();
}

QString FormatCommand(const QString& AFormat, const QVariantList& AArgs) {
    QString result;
    qsizetype arg = 0;
    for (qsizetype i = 0; i < AFormat.size(); ++i) {
        const QChar c = AFormat[i];
        // A lone % at the end of the format is copied as it stands.
        if (c != u'%' || i + 1 >= AFormat.size()) {
            result += c;
            continue;
        }
        const QChar kind = AFormat[++i];
        // "%%" gives one % and uses no argument; example: "100%%" gives "100%".
        if (kind == u'%') {
            result += u'%';
            continue;
        }
        // Only %s and %d are recognised; any other letter, or running out of arguments, raises
        // EclConvertError. Surplus arguments are ignored.
        if ((kind != u's' && kind != u'd') || arg >= AArgs.size())
            throw EclConvertError(
                QStringLiteral("Format '%1' invalid or incompatible with argument").arg(AFormat));
        const QVariant& value = AArgs[arg++];
        if (kind == u's') {
            result += value.toString();
        } else {
            bool ok = false;
            const qlonglong number = value.toLongLong(&ok);
            // %d needs a value convertible to an integer; example: FormatCommand("RETR %d", {5})
            // gives "RETR 5".
            if (!ok)
                throw EclConvertError(
                    QStringLiteral("Format '%1' invalid or incompatible with argument")
                        .arg(AFormat));
            result += QString::number(number);
        }
    }
    return result;
}
