#include "clPop3.h"

#include "clEncoder.h"

#include <QCryptographicHash>

namespace {

constexpr int clErrSaslLogon = -400;
const char* const clSaslLogonText =
    "Unable to logon to the server using Secure Password Authentication";

// Reply codes of the lines.
constexpr int rcTerminator = 1;
constexpr int rcOk = 10;
constexpr int rcErr = 20;
constexpr int rcContinue = 30;

// Commands ahead written together: one write, and one wake-up of the server, for several.
constexpr qsizetype kWrittenTogether = 8;

const TclCharSet Blank(" ");

// Digits only, at most AMaxDigits of them (so the value stays far within qint64).
bool ParseDigits(QByteArrayView AText, qsizetype AMaxDigits, qint64& AValue) {
    if (AText.isEmpty() || AText.size() > AMaxDigits)
        return false;
    qint64 value = 0;
    for (char c : AText) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    AValue = value;
    return true;
}

// Digits only, within the range of int.
bool ParseDecimal(QByteArrayView AText, int& AValue) {
    qint64 value = 0;
    if (!ParseDigits(AText, 10, value) || value > std::numeric_limits<int>::max())
        return false;
    AValue = int(value);
    return true;
}

int DecimalOrZero(QByteArrayView AText) {
    int value = 0;
    return ParseDecimal(AText, value) ? value : 0;
}

// "+OK count size": the count; any other number of words gives 0.
int ParseStatCount(QByteArrayView ALine) {
    if (CountWords(ALine, Blank) != 3)
        return 0;
    return DecimalOrZero(GetWordAt(2, ALine, Blank));
}

// "+OK count size": the size (a maildrop may pass 2 GiB); -1 for any other shape.
qint64 ParseStatSize(QByteArrayView ALine) {
    if (CountWords(ALine, Blank) != 3)
        return -1;
    bool ok = false;
    const qint64 size = TrimText(GetWordAt(3, ALine, Blank)).toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

// "+OK n size [more]": the size; 0 when there is none. Text after the size (which RFC 1939
// allows) does not spoil it.
int ParseListSize(QByteArrayView ALine) {
    QByteArrayView rest = ALine;
    for (int i = 0; i < 2; ++i) {
        const QByteArrayView after = rest.sliced(rest.indexOf(' ') + 1);
        rest = after.first(qMin<qsizetype>(100, after.size()));
    }
    const qsizetype blank = rest.indexOf(' ');
    return DecimalOrZero(blank < 0 ? rest : rest.first(blank));
}

// "n size" of a LIST list: false for a number that is not above 0 or a size that is no number.
// Text after the size (which RFC 1939 allows) does not spoil it.
bool ParseSizeListLine(QByteArrayView ALine, int& ANumber, qint64& ASize) {
    const QByteArrayView line = TrimText(ALine);
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0 || !ParseDecimal(line.first(blank), ANumber) || ANumber <= 0)
        return false;
    QByteArrayView size = TrimText(line.sliced(blank + 1));
    if (const qsizetype end = size.indexOf(' '); end >= 0)
        size = size.first(end);
    return ParseDigits(size, 15, ASize);
}

// "+OK n id": the identifier; empty for any other shape.
QString ParseUid(QByteArrayView ALine) {
    const QByteArrayView line = TrimText(ALine);
    if (CountWords(line, Blank) != 3)
        return QString();
    return QString::fromLatin1(GetWordAt(3, line, Blank));
}

// "n id" of a UIDL list. False for a number that is not above 0 and for an identifier that is
// empty or holds a byte outside the printable US-ASCII range (RFC 1939: 0x21 to 0x7E).
bool ParseUidListLine(QByteArrayView ALine, int& ANumber, QString& AUid) {
    const qsizetype blank = ALine.indexOf(' ');
    if (blank < 0 || !ParseDecimal(ALine.first(blank), ANumber) || ANumber <= 0)
        return false;
    const QByteArrayView uid = TrimText(ALine.sliced(blank + 1));
    if (uid.isEmpty())
        return false;
    for (char c : uid)
        if (quint8(c) < 0x21 || quint8(c) > 0x7E)
            return false;
    AUid = QString::fromLatin1(uid);
    return true;
}

// The text from the first "<" through the first ">" when both exist in that order.
QByteArray GreetingTimeStamp(QByteArrayView AGreeting) {
    const qsizetype open = AGreeting.indexOf('<');
    const qsizetype close = AGreeting.indexOf('>');
    if (open < 0 || close < 0 || open > close)
        return QByteArray();
    return AGreeting.sliced(open, close - open + 1).toByteArray();
}

QByteArray ApopDigest(const QByteArray& ATimeStamp, const QString& APassword) {
    if (ATimeStamp.isEmpty())
        return QByteArray();
    return QCryptographicHash::hash(ATimeStamp + TextToWireBytes(APassword),
                                    QCryptographicHash::Md5)
        .toHex();
}

} // namespace

TclPop3::TclPop3(QObject* AOwner) : TclCustomMail(AOwner) {}

TclPop3::~TclPop3() {
    try {
        Close();
    } catch (...) {
    }
}

int TclPop3::GetResponseCode(const QByteArray& ALine) {
    if (ALine.startsWith("+ ") || TrimText(ALine) == "+")
        return rcContinue;
    if (ALine.startsWith("+OK"))
        return rcOk;
    if (ALine.startsWith("-ERR"))
        return rcErr;
    if (ALine == ".")
        return rcTerminator;
    return 0;
}

QByteArray TclPop3::StatusLine() {
    // The wait ended at the first line that carries the last code; lines without a code before
    // it are noise and must not shift the words of the reply.
    for (const QByteArray& line : Response())
        if (LastResponseCode() != 0 && GetResponseCode(line) == LastResponseCode())
            return line;
    return Response().isEmpty() ? QByteArray() : Response().first();
}

QByteArray TclPop3::Challenge() {
    return TclEncoder::Decode(StatusLine().mid(2), cmBase64);
}

void TclPop3::BeginSession() {
    FMessageCount = -1;
    FMaildropSize = -1;
    FListedSizes.clear();
    FSizesListed = false;
    FPipelining = -1;
    FQuitRefusal.clear();
    ClearAhead();
    WaitResponse({rcOk});
    FTimeStamp = GreetingTimeStamp(StatusLine());
    ExplicitStartTls();
    if (!UseSasl()) {
        SendCommandSync(QStringLiteral("USER %s"), {rcOk}, {UserName()});
        SendCommandSync(QStringLiteral("PASS %s"), {rcOk}, {Password()});
    } else {
        AuthLogin();
    }
}

void TclPop3::EndSession() {
    FQuitRefusal.clear();
    // The replies still ahead come before QUIT's.
    try {
        InProgressScope scope(this);
        while (!FAhead.isEmpty())
            ReadAhead(true);
    } catch (const EclSocketError&) {
        ClearAhead();
        return; // no QUIT into a stream out of step
    }
    try {
        SendCommandSync(QStringLiteral("QUIT"), {rcOk});
    } catch (const EclTcpClientError& e) {
        if (e.ErrorCode() == rcErr)
            FQuitRefusal = e.Message();
    } catch (const EclSocketError&) {
    }
}

void TclPop3::StartTls() {
    SendCommandSync(QStringLiteral("STLS"), {rcOk});
    TclCustomMail::StartTls();
}

void TclPop3::AuthLogin() {
    SendCommandSync(QStringLiteral("AUTH"), {rcOk, rcErr});
    if (LastResponseCode() == rcOk) {
        WaitListLines(false);
        const TclLines mechanisms = Response();
        if (IndexOfTextInList(mechanisms, "NTLM") >= 0)
            return NtlmLogin();
        if (IndexOfTextInList(mechanisms, "CRAM-MD5") >= 0)
            return CramMD5Login();
    }
    if (SaslOnly())
        throw EclTcpClientError(QString::fromLatin1(clSaslLogonText), clErrSaslLogon);
    ApopLogin();
}

void TclPop3::ApopLogin() {
    SendCommandSync(QStringLiteral("APOP %s %s"), {rcOk},
                    {UserName(), QString::fromLatin1(ApopDigest(FTimeStamp, Password()))});
}

void TclPop3::SendAuthToken(const QByteArray& AToken, const QList<int>& AValidCodes) {
    SendCommandSync(QString::fromLatin1(TclEncoder::EncodeToString(AToken, cmBase64)), AValidCodes);
}

void TclPop3::CramMD5Login() {
    SendCommandSync(QStringLiteral("AUTH CRAM-MD5"), {rcOk, rcContinue});
    SendAuthToken(CramMD5Answer(UserName(), Password(), Challenge()), {rcOk});
}

std::unique_ptr<platform::TclNtlmClient> TclPop3::CreateNtlmClient() {
    return std::make_unique<platform::TclNtlmClient>(UserName(), Password(), Server());
}

void TclPop3::NtlmLogin() {
    SendCommandSync(QStringLiteral("AUTH NTLM"), {rcOk, rcContinue});
    const std::unique_ptr<platform::TclNtlmClient> provider = CreateNtlmClient();
    auto nextToken = [&](const QByteArray& AChallenge, QByteArray& AToken) {
        try {
            return provider->NextToken(AChallenge, AToken);
        } catch (const platform::NetError& e) {
            throw EclSSPIError(e.Message(), e.ErrorCode());
        }
    };
    QByteArray challenge, token;
    while (!nextToken(challenge, token)) {
        SendAuthToken(token, {rcContinue});
        challenge = Challenge();
    }
    if (!token.isEmpty())
        SendAuthToken(token, {rcOk});
}

int TclPop3::MessageCount() {
    if (FMessageCount < 0) {
        SendCommandSync(QStringLiteral("STAT"), {rcOk});
        FMessageCount = ParseStatCount(StatusLine());
        FMaildropSize = ParseStatSize(StatusLine());
    }
    return FMessageCount;
}

void TclPop3::GetUIDList(QStringList& AList) {
    QList<int> numbers;
    GetUIDList(AList, numbers);
}

void TclPop3::GetUIDList(QStringList& AList, QList<int>& AMessageNumbers) {
    AList.clear();
    AMessageNumbers.clear();
    SendCommandSync(QStringLiteral("UIDL"), {rcOk});
    WaitListLines(true);
    int number = 0;
    QString uid;
    for (const QByteArray& line : Response()) {
        if (ParseUidListLine(line, number, uid)) {
            AList.append(uid);
            AMessageNumbers.append(number);
        }
    }
}

QString TclPop3::GetUID(int AIndex) {
    SendCommandSync(QStringLiteral("UIDL %d"), {rcOk}, {AIndex});
    return ParseUid(StatusLine());
}

int TclPop3::GetSize(int AIndex) {
    FCurrentMessage = AIndex;
    SendCommandSync(QStringLiteral("LIST %d"), {rcOk}, {AIndex});
    const int size = ParseListSize(StatusLine());
    FListedSizes.insert(AIndex, size);
    return size;
}

void TclPop3::ListSizes() {
    FSizesListed = true;
    SendCommandSync(QStringLiteral("LIST"), {rcOk, rcErr});
    if (LastResponseCode() != rcOk)
        return;
    WaitListLines(true);
    int number = 0;
    qint64 size = 0;
    for (const QByteArray& line : Response())
        if (ParseSizeListLine(line, number, size))
            FListedSizes.insert(number, size);
}

void TclPop3::Retrieve(int AIndex) {
    Retrieve(AIndex, MailMessage());
}

void TclPop3::Retrieve(int AIndex, TclMailMessageSink* AMessage) {
    RetrieveMessage("RETR %d", AIndex, AMessage, true);
}

void TclPop3::Retrieve(int AIndex, TclMailMessageSink* AMessage, int ADeleteFirst) {
    RetrieveMessage("RETR %d", AIndex, AMessage, true, ADeleteFirst);
}

void TclPop3::RetrieveHeader(int AIndex) {
    RetrieveHeader(AIndex, MailMessage());
}

void TclPop3::RetrieveHeader(int AIndex, TclMailMessageSink* AMessage) {
    RetrieveMessage("TOP %d 0", AIndex, AMessage, false);
}

void TclPop3::RetrieveMessage(const char* ACommand, int AIndex, TclMailMessageSink* AMessage,
                              bool ASized, int ADeleteFirst) {
    // Handlers run during the waits; a message destroyed meanwhile is not parsed into.
    const QPointer<TclMailMessageSink> message(AMessage);
    // The size comes from a LIST of its own, which keeps the DELE from sharing the RETR's trip;
    // a server that does not take commands ahead of its replies gets them one by one.
    if (ADeleteFirst > 0 && ((ASized && OnProgress) || !Pipelining())) {
        Delete(ADeleteFirst);
        ADeleteFirst = 0;
    }
    FCurrentMessage = AIndex;
    const int size = ASized && OnProgress ? GetSize(AIndex) : 0;
    // The message arrives as one buffer of bytes, parsed as it came: no copy per line, and a
    // binary part keeps its lone CR and LF bytes.
    struct KeepBytes {
        TclPop3* Client;
        ~KeepBytes() { Client->SetKeepReplyBytes(false); }
    } keep{this};
    SetKeepReplyBytes(true);
    const QString command = FormatCommand(QString::fromLatin1(ACommand), {AIndex});
    if (ADeleteFirst > 0)
        SendDeleteThen(ADeleteFirst, command);
    else
        SendCommandSync(command, {rcOk});
    if (ASized && FListedSizes.contains(AIndex))
        SetListedReplyBytes(FListedSizes.value(AIndex));
    const QByteArray bytes = WaitMultipleLinesBytes(size);
    SetKeepReplyBytes(false);
    ParseRetrieved(message.data(), bytes, AIndex);
}

void TclPop3::SendDeleteThen(int ADelete, const QString& ACommand) {
    InProgressScope scope(this);
    SendCommands({FormatCommand(QStringLiteral("DELE %d"), {ADelete}), ACommand});
    try {
        WaitResponse({rcOk});
    } catch (const EclTcpClientError&) {
        // The server refused the DELE (a failed connection is no EclTcpClientError): its
        // answer to the other command is on its way and is read before the error goes up.
        const std::exception_ptr refused = std::current_exception();
        try {
            WaitNextResponse({rcOk, rcErr});
            if (LastResponseCode() == rcOk)
                WaitMultipleLinesBytes(0);
        } catch (const EclSocketError&) {
        }
        std::rethrow_exception(refused);
    }
    if (FMessageCount > 0)
        --FMessageCount;
    WaitNextResponse({rcOk});
}

void TclPop3::Delete(int AIndex) {
    FCurrentMessage = AIndex;
    SendCommandSync(QStringLiteral("DELE %d"), {rcOk}, {AIndex});
    if (FMessageCount > 0)
        --FMessageCount;
}

bool TclPop3::Pipelining() {
    if (FPipelining < 0) {
        SendCommandSync(QStringLiteral("CAPA"), {rcOk, rcErr});
        bool announced = false;
        if (LastResponseCode() == rcOk) {
            WaitListLines(false);
            for (const QByteArray& line : Response())
                announced =
                    announced || line.trimmed().compare("PIPELINING", Qt::CaseInsensitive) == 0;
        }
        FPipelining = announced ? 1 : 0;
    }
    return FPipelining == 1;
}

void TclPop3::RetrieveAhead(int AIndex) {
    SendAhead(true, AIndex);
}

void TclPop3::DeleteAhead(int AIndex) {
    SendAhead(false, AIndex);
}

void TclPop3::SendAhead(bool ARetrieve, int AIndex) {
    // The sizes are asked while nothing is ahead yet: a message's own size bounds its data and
    // sizes its buffer, where the mean of a maildrop may be far from it either way.
    if (ARetrieve && !FSizesListed && FAhead.isEmpty())
        ListSizes();
    if (FAhead.isEmpty()) {
        SetKeepReplyBytes(false); // a fresh start: nothing kept from before
        SetKeepReplyBytes(true);
    }
    if (!Active())
        throw EclSocketError(QString::fromLatin1(platform::NotActiveText), platform::NotActiveCode);
    const QString command =
        FormatCommand(ARetrieve ? QStringLiteral("RETR %d") : QStringLiteral("DELE %d"), {AIndex});
    FUnsent.append(command);
    DoSendCommand(command + QStringLiteral("\r\n"));
    qint64 bytes = 0;
    const auto listed = FListedSizes.constFind(AIndex);
    const bool isListed = ARetrieve && listed != FListedSizes.cend();
    if (isListed)
        bytes = *listed;
    else if (ARetrieve)
        bytes = FMessageCount > 0 && FMaildropSize > 0
                    ? qMax<qint64>(FMaildropSize / FMessageCount, 1024)
                    : qint64(64) << 10;
    FAhead.append({ARetrieve, AIndex, bytes, isListed});
    FAheadBytes += bytes;
}

void TclPop3::SendUnsent() {
    WriteCommands(std::exchange(FUnsent, QStringList()));
}

QByteArray TclPop3::ReadAhead(bool ATolerant) {
    // The queued commands go out before the reply to the first of them is awaited, and
    // whenever the server is left with few to answer.
    const qsizetype unsent = FUnsent.size();
    if (unsent > 0 && (unsent == FAhead.size() || unsent >= kWrittenTogether ||
                       FAhead.size() - unsent < kWrittenTogether))
        SendUnsent();
    const TclAheadCommand next = FAhead.takeFirst();
    FAheadBytes -= next.Bytes;
    if (next.Retrieve)
        FCurrentMessage = next.Index;
    // Every reply begins where the one before it ended, in the bytes already read.
    WaitNextResponse(ATolerant ? QList<int>{rcOk, rcErr} : QList<int>{rcOk});
    QByteArray bytes;
    if (LastResponseCode() == rcOk) {
        if (next.Retrieve) {
            if (next.Listed)
                SetListedReplyBytes(next.Bytes);
            else
                SetExpectedReplyBytes(next.Bytes);
            bytes = WaitMultipleLinesBytes(0);
        } else if (FMessageCount > 0) {
            --FMessageCount;
        }
    }
    if (FAhead.isEmpty())
        SetKeepReplyBytes(false);
    return bytes;
}

int TclPop3::RetrieveNext(TclMailMessageSink* AMessage) {
    const QPointer<TclMailMessageSink> message(AMessage);
    QByteArray bytes;
    {
        InProgressScope scope(this);
        while (!FAhead.isEmpty() && !FAhead.first().Retrieve)
            ReadAhead(false);
        if (FAhead.isEmpty())
            throw EclSocketError(QStringLiteral("No message is ahead"), -6);
        try {
            bytes = ReadAhead(false);
        } catch (const EclTcpClientError& e) {
            // Only a -ERR status line is a refusal; its reply is read whole, so the session
            // stays in step.
            if (e.ErrorCode() != rcErr)
                throw;
            if (FAhead.isEmpty())
                SetKeepReplyBytes(false);
            throw EclMessageRefused(e.Message(), e.ErrorCode(), FCurrentMessage);
        }
    }
    ParseRetrieved(message.data(), bytes, FCurrentMessage);
    return FCurrentMessage;
}

void TclPop3::FinishAhead() {
    InProgressScope scope(this);
    while (!FAhead.isEmpty())
        ReadAhead(false);
}

void TclPop3::ClearAhead() {
    FAhead.clear();
    FUnsent.clear();
    FAheadBytes = 0;
    SetKeepReplyBytes(false);
}

void TclPop3::Reset() {
    FMessageCount = -1;
    SendCommandSync(QStringLiteral("RSET"), {rcOk});
}

void TclPop3::Noop() {
    SendCommandSync(QStringLiteral("NOOP"), {rcOk});
}
