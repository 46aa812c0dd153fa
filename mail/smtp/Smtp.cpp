#include "Smtp.h"

#include "clEncoder.h"
#include "clMC.h"
#include "clMailMessage.h"
#include "clUtils.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <limits>

namespace {

constexpr int ImplicitTlsPort = 465;

// Reply codes.
constexpr int rcReady = 220;
constexpr int rcClosing = 221;
constexpr int rcAuthenticated = 235;
constexpr int rcOk = 250;
constexpr int rcWillForward = 251;
constexpr int rcChallenge = 334;
constexpr int rcStartInput = 354;

// The address of a mailbox for MAIL FROM and RCPT TO; anything that would break the command
// line (or start a command of its own) is refused. The command text is sent one character a
// byte: an address with SMTPUTF8 goes as its UTF-8 bytes, any other is ASCII by now.
QString EnvelopeAddress(const QString& AAddress, bool AAllowEmpty, bool AUtf8) {
    const QString address = AAddress.trimmed();
    bool valid = AAllowEmpty || !address.isEmpty();
    for (QChar c : address)
        if (c.unicode() <= 32 || c == u'<' || c == u'>' || c.unicode() == 127 ||
            (!AUtf8 && c.unicode() >= 128))
            valid = false;
    if (!valid)
        throw EclTcpClientError(QStringLiteral("Invalid e-mail address: \"%1\"").arg(AAddress),
                                clErrSmtpInvalidAddress);
    return AUtf8 ? QString::fromLatin1(address.toUtf8()) : address;
}

// An extension's keyword and parameters, never empty: "AUTH PLAIN LOGIN", or as old servers
// write it, "AUTH=PLAIN LOGIN".
QList<QByteArray> ExtensionWords(QByteArray AExtension) {
    const qsizetype equals = AExtension.indexOf('=');
    const qsizetype blank = AExtension.indexOf(' ');
    if (equals >= 0 && (blank < 0 || equals < blank))
        AExtension[equals] = ' ';
    QList<QByteArray> words;
    for (const QByteArray& word : AExtension.split(' '))
        if (!word.isEmpty())
            words.append(word);
    if (words.isEmpty())
        words.append(QByteArray());
    return words;
}

// Only ASCII letters, digits, "-" and ".".
bool DomainLetters(const QString& AName) {
    for (QChar c : AName)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
            return false;
    return true;
}

// The right side of a Message-ID: the sender's domain when it is one (in its ASCII form), else
// AFallback.
QString MessageIdDomain(const QString& ASender, const QString& AFallback) {
    const qsizetype at = ASender.lastIndexOf(u'@');
    const QString domain =
        at < 0 ? QString() : QString::fromLatin1(QUrl::toAce(ASender.mid(at + 1).trimmed()));
    const bool valid = !domain.isEmpty() && !domain.startsWith(u'.') && !domain.endsWith(u'.') &&
                       !domain.contains(QLatin1String("..")) && DomainLetters(domain);
    return valid ? domain : AFallback;
}

// A Message-ID no other message has (RFC 5322 3.6.4): the time and 96 random bits.
QString NewMessageId(const QString& ADomain) {
    QRandomGenerator* random = QRandomGenerator::system();
    return QStringLiteral("<%1.%2%3@%4>")
        .arg(QString::number(QDateTime::currentMSecsSinceEpoch(), 36),
             QString::number(random->generate64(), 36), QString::number(random->generate(), 36),
             ADomain);
}

void AppendRecipients(const TclEmailAddressList& AList, bool AUtf8, QStringList& ARecipients) {
    for (int i = 0; i < AList.Count(); ++i)
        ARecipients.append(EnvelopeAddress(AList.Items(i)->Email(), false, AUtf8));
}

// Every mailbox of the message that goes into the envelope or the header. The Reply-To text is
// read into AReplyTo, to be written back when its addresses change.
QList<TclEmailAddressItem*> Mailboxes(TclMailMessage& AMail, TclEmailAddressList& AReplyTo) {
    QList<TclEmailAddressItem*> all{&AMail.From()};
    AReplyTo.SetEmailAddresses(AMail.ReplyTo());
    for (TclEmailAddressList* list :
         {&AMail.ToList(), &AMail.CCList(), &AMail.BCCList(), &AReplyTo})
        for (int i = 0; i < list->Count(); ++i)
            all.append(list->Items(i));
    return all;
}

} // namespace

TSmtp::TSmtp(QObject* AOwner) : TclTcpCommandClient(AOwner), FLimit(new QTimer(this)) {
    FLimit->setSingleShot(true);
    connect(FLimit, &QTimer::timeout, this, [this] { LimitPassed(); });
}

void TSmtp::LimitPassed() {
    FLimitPassed = true;
    Abort(); // the wait in hand ends with an error
}

template <class F> void TSmtp::Limited(F AStep) {
    try {
        AStep();
    } catch (const EclSocketError&) {
        if (!FLimitPassed)
            throw;
        throw EclSocketError(
            QStringLiteral("The server took too long: the send passed its time limit"),
            clErrSmtpTimeLimit);
    }
}

TSmtp::~TSmtp() {
    try {
        Close();
    } catch (...) {
    }
}

int TSmtp::GetResponseCode(const QByteArray& ALine) {
    if (ALine.size() < 3 || (ALine.size() > 3 && ALine[3] != ' '))
        return 0;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (ALine[i] < '0' || ALine[i] > '9')
            return 0;
        code = code * 10 + (ALine[i] - '0');
    }
    return code >= 100 ? code : 0;
}

void TSmtp::Login(const QString& AServer, int ARemotePort, const QString& AUserName,
                  const QString& APassword) {
    if (Active())
        Abort();
    SetServer(AServer);
    SetPort(ARemotePort);
    SetUserName(AUserName);
    SetPassword(APassword);
    if (ARemotePort == ImplicitTlsPort && UseTLS() != ctImplicit) {
        SetUseTLS(ctImplicit);
        FImplicitByPort = true;
    } else if (ARemotePort != ImplicitTlsPort && FImplicitByPort) {
        SetUseTLS(ctNone);
        FImplicitByPort = false;
    }
    FLimitPassed = false;
    if (SendLimit() > 0) // no time-out, no limit
        FLimit->start(int(qMin<qint64>(SendLimit(), std::numeric_limits<int>::max())));
    else
        FLimit->stop();
    Limited([this] { Open(); });
}

void TSmtp::BeginSession() {
    FExtensions.clear();
    WaitResponse({rcReady});
    Hello();
    // STARTTLS first, so that no password goes out in clear to a server that offers TLS.
    if (!IsTls() && HasExtension("STARTTLS")) {
        StartTls();
        Hello(); // what the server offered before TLS no longer holds
    }
    if (!UserName().isEmpty())
        Authenticate();
}

void TSmtp::EndSession() {
    SendSilentCommand(QStringLiteral("QUIT"), {rcClosing});
}

void TSmtp::StartTls() {
    SendCommandSync(QStringLiteral("STARTTLS"), {rcReady});
    TclTcpCommandClient::StartTls();
}

QString TSmtp::HeloName() const {
    // A domain when the machine's name is one, else the address literal of this end.
    const QString host = QHostInfo::localHostName();
    if (host.contains(u'.') && !host.startsWith(u'.') && !host.endsWith(u'.') &&
        DomainLetters(host))
        return host;
    QHostAddress local =
        Connection()->Socket() ? Connection()->Socket()->localAddress() : QHostAddress();
    bool v4 = false;
    const quint32 address = local.toIPv4Address(&v4);
    if (v4)
        return QStringLiteral("[%1]").arg(QHostAddress(address).toString());
    if (local.isNull())
        return QStringLiteral("[127.0.0.1]");
    local.setScopeId(QString());
    return QStringLiteral("[IPv6:%1]").arg(local.toString());
}

void TSmtp::Hello() {
    FExtensions.clear();
    const QString name = HeloName();
    try {
        SendCommandSync(QStringLiteral("EHLO %s"), {rcOk}, {name});
    } catch (const EclTcpClientError& e) {
        // A server that does not know EHLO refuses it with 5xx: it takes HELO.
        if (e.ErrorCode() < 500 || e.ErrorCode() > 599)
            throw;
        SendCommandSync(QStringLiteral("HELO %s"), {rcOk}, {name});
        return;
    }
    // "250-domain", then one extension a line; the last line has a blank after the code.
    bool first = true;
    for (const QByteArray& line : Response()) {
        if (line.size() < 4 || !line.startsWith("250") || (line[3] != '-' && line[3] != ' '))
            continue;
        if (!first)
            FExtensions.append(TrimText(QByteArrayView(line).sliced(4)).toByteArray());
        first = false;
    }
}

QList<QByteArray> TSmtp::ExtensionParams(QByteArrayView AKeyword) const {
    QList<QByteArray> params;
    for (const QByteArray& extension : FExtensions) {
        const QList<QByteArray> words = ExtensionWords(extension);
        if (SameTextAscii(words.first(), AKeyword))
            params += words.mid(1);
    }
    return params;
}

bool TSmtp::HasExtension(QByteArrayView AKeyword) const {
    for (const QByteArray& extension : FExtensions)
        if (SameTextAscii(ExtensionWords(extension).first(), AKeyword))
            return true;
    return false;
}

QByteArray TSmtp::Challenge() const {
    // The "334 <base64>" line that ended the wait.
    for (qsizetype i = Response().size() - 1; i >= 0; --i)
        if (Response()[i].startsWith("334 "))
            return TclEncoder::Decode(QByteArrayView(Response()[i]).sliced(4), cmBase64);
    return QByteArray();
}

void TSmtp::SendToken(const QByteArray& AToken, const QList<int>& AValidCodes) {
    SendCommandSync(QString::fromLatin1(TclEncoder::EncodeToString(AToken, cmBase64)), AValidCodes);
}

void TSmtp::Authenticate() {
    if (!HasExtension("AUTH"))
        return; // the server takes mail without a login
    const QList<QByteArray> offered = ExtensionParams("AUTH");
    auto offers = [&](const char* AMechanism) {
        for (const QByteArray& m : offered)
            if (SameTextAscii(m, AMechanism))
                return true;
        return false;
    };
    const QByteArray user = TextToWireBytes(UserName());
    const QByteArray password = TextToWireBytes(Password());
    if (offers("CRAM-MD5")) {
        SendCommandSync(QStringLiteral("AUTH CRAM-MD5"), {rcChallenge});
        SendToken(CramMD5Answer(UserName(), Password(), Challenge()), {rcAuthenticated});
    } else if (offers("PLAIN")) {
        const QByteArray token = '\0' + user + '\0' + password;
        SendCommandSync(QStringLiteral("AUTH PLAIN %s"), {rcAuthenticated},
                        {QString::fromLatin1(TclEncoder::EncodeToString(token, cmBase64))});
    } else if (offers("LOGIN")) {
        SendCommandSync(QStringLiteral("AUTH LOGIN"), {rcChallenge});
        SendToken(user, {rcChallenge});
        SendToken(password, {rcAuthenticated});
    } else {
        throw EclTcpClientError(
            QStringLiteral("The server offers no supported authentication mechanism"),
            clErrSmtpNoMechanism);
    }
}

void TSmtp::DSN(int ANotify, int ASegment, const QString& AEnvelopeId) {
    FDsnNotify = ANotify;
    FDsnSegment = ASegment;
    FDsnEnvelopeId = AEnvelopeId;
}

void TSmtp::Send(const IMessage* AMsg) {
    const IMessage& message = AMsg ? *AMsg : FMessage;
    TclMailMessage mail;
    message.Build(mail);
    const bool utf8 = UseUtf8(mail);
    const QString sender = EnvelopeAddress(mail.From().Email(), true, utf8);
    QStringList recipients;
    AppendRecipients(mail.ToList(), utf8, recipients);
    AppendRecipients(mail.CCList(), utf8, recipients);
    AppendRecipients(mail.BCCList(), utf8, recipients);
    // Blind copies are envelope only: the source that goes out has no Bcc field.
    mail.SetBCCList(TclEmailAddressList());
    // Large providers refuse mail without a Message-ID.
    if (mail.MessageID().trimmed().isEmpty())
        mail.SetMessageID(NewMessageId(MessageIdDomain(mail.From().Email(), HeloName())));
    const TclLines source = mail.MessageSource();
    if (FLimit->isActive()) {
        // A large message takes its time to go out.
        const qint64 limit =
            FLimit->remainingTime() + GetLinesByteSize(source) / SendLimitBytes * Timeout();
        FLimit->start(int(qMin<qint64>(limit, std::numeric_limits<int>::max())));
    }

    Limited([&] {
        SendCommandSync(utf8 ? QStringLiteral("MAIL FROM:<%s> SMTPUTF8")
                             : QStringLiteral("MAIL FROM:<%s>"),
                        {rcOk}, {sender});
        for (const QString& recipient : recipients)
            SendCommandSync(QStringLiteral("RCPT TO:<%s>"), {rcOk, rcWillForward}, {recipient});
        SendCommandSync(QStringLiteral("DATA"), {rcStartInput});
        SendMultipleLines(source, QStringLiteral("."));
        InProgressScope scope(this);
        WaitResponse({rcOk});
    });
}

bool TSmtp::UseUtf8(TclMailMessage& AMail) const {
    // An address goes out in ASCII, a domain beyond it as its A-label. One that has no ASCII
    // form (a local part beyond ASCII) needs SMTPUTF8; in any other charset it would name
    // another mailbox.
    TclEmailAddressList replyTo;
    const QList<TclEmailAddressItem*> mailboxes = Mailboxes(AMail, replyTo);
    QList<QString> ascii;
    for (const TclEmailAddressItem* mailbox : mailboxes) {
        QString address;
        if (AsciiEmailAddress(mailbox->Email(), address)) {
            ascii.append(address);
            continue;
        }
        if (HasExtension("SMTPUTF8"))
            return true; // the header keeps its UTF-8 addresses too
        throw EclTcpClientError(
            QStringLiteral("The address \"%1\" cannot be sent: it needs SMTPUTF8, which the "
                           "server does not offer")
                .arg(mailbox->Email()),
            clErrSmtpInvalidAddress);
    }
    // The header of a message without SMTPUTF8 holds ASCII only; names become encoded words.
    bool replyToChanged = false;
    for (qsizetype i = 0; i < mailboxes.size(); ++i) {
        if (mailboxes[i]->Email() == ascii[i])
            continue;
        mailboxes[i]->SetEmail(ascii[i]);
        replyToChanged = replyToChanged || mailboxes[i]->Collection() == &replyTo;
    }
    if (replyToChanged)
        AMail.SetReplyTo(replyTo.EmailAddresses());
    return false;
}

void TSmtp::Logout() {
    if (!Active())
        return;
    try {
        Limited([this] { SendCommandSync(QStringLiteral("QUIT"), {rcClosing}); });
    } catch (...) {
        Abort();
        throw;
    }
    Abort(); // the conversation is over: only the connection is left to close
}

void TSmtp::Abort() {
    FLimit->stop();
    InProgressScope scope(this); // no QUIT
    try {
        Close();
    } catch (const EclException&) {
    }
}
