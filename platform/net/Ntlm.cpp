/*
 * Builds the client side of an NTLMv2 logon in two tokens. NextToken first returns a Negotiate
 * message; given the server's Challenge message, it then returns an Authenticate message, and it
 * throws on any further call. The Authenticate message carries NTv2 and LMv2 responses derived
 * with MD4 and HMAC-MD5 from the password, user and domain, the server's challenge, an 8-byte
 * client challenge and a FILETIME timestamp. Integers are little-endian, and each message field is
 * a length/length/offset triple pointing into the payload after the header. SetFixedClientData
 * replaces the random challenge and the clock for reproducible output.
 */
#include "Ntlm.h"

#include "TcpConnection.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QtEndian>

namespace platform {

namespace {

const QByteArray Signature("NTLMSSP\0", 8);

enum : quint32 {
    NegotiateUnicode = 0x00000001,
    NegotiateOem = 0x00000002,
    RequestTarget = 0x00000004,
    NegotiateNtlm = 0x00000200,
    NegotiateAlwaysSign = 0x00008000,
    NegotiateExtendedSessionSecurity = 0x00080000,
    NegotiateTargetInfo = 0x00800000,
    Negotiate128 = 0x20000000,
    Negotiate56 = 0x80000000,
};

// What this client offers; no key exchange, signing or sealing (POP3 logs on and stops there).
constexpr quint32 OfferedFlags = NegotiateUnicode | NegotiateOem | RequestTarget | NegotiateNtlm |
                                 NegotiateAlwaysSign | NegotiateExtendedSessionSecurity |
                                 Negotiate128 | Negotiate56;

constexpr quint16 AvEol = 0;
constexpr quint16 AvTimestamp = 7;

// Each QChar is written low byte first. Characters outside the BMP arrive as two surrogate units
// and are written as two units.
QByteArray Utf16Le(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QByteArray HmacMd5(const QByteArray& key, const QByteArray& data) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Md5);
}

void PutU16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void PutU32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void PutU64(QByteArray& out, quint64 v) {
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// These reads do no bounds check, so callers must check the size first.
quint16 U16At(const QByteArray& b, qsizetype pos) {
    return qFromLittleEndian<quint16>(b.constData() + pos);
}

quint32 U32At(const QByteArray& b, qsizetype pos) {
    return qFromLittleEndian<quint32>(b.constData() + pos);
}

[[noreturn]] void InvalidToken(const char* why) {
    throw NetError(
        QStringLiteral("NTLM: the server's challenge is not valid (%1)").arg(QLatin1String(why)),
        NtlmInvalidTokenCode);
}

// A field of a message (length, allocated length, offset), bounds-checked against the message.
QByteArray FieldAt(const QByteArray& message, qsizetype pos) {
    // Example: in a 100-byte message, offset 90 with length 20 throws, since 20 > 100 - 90. Offset
    // 90 with length 10 returns the last 10 bytes.
    const quint16 length = U16At(message, pos);
    const quint32 offset = U32At(message, pos + 4);
    if (offset > quint32(message.size()) || length > message.size() - qsizetype(offset))
        InvalidToken("a field lies outside the message");
    return message.mid(offset, length);
}

// The time of an MsvAvTimestamp pair of the target info, when the server gave one.
std::optional<quint64> TargetInfoTime(const QByteArray& info) {
    qsizetype pos = 0;
    // The list is walked as id/length/value records until AvEol, a record that would run past the
    // end, or fewer than four remaining bytes.
    while (pos + 4 <= info.size()) {
        const quint16 id = U16At(info, pos);
        const quint16 length = U16At(info, pos + 2);
        if (id == AvEol || pos + 4 + length > info.size())
            break;
        // A timestamp record of any length other than 8 is skipped, not taken.
        if (id == AvTimestamp && length == 8)
            return qFromLittleEndian<quint64>(info.constData() + pos + 4);
        pos += 4 + length;
    }
    return std::nullopt;
}

// 100-nanosecond intervals since 1 January 1601 (UTC).
quint64 FileTimeNow() {
    constexpr quint64 EpochDifference = 11644473600ULL; // seconds from 1601 to 1970
    // Example: at the Unix epoch the milliseconds are 0, so the result is 11644473600000 × 10000 =
    // 116444736000000000.
    return (quint64(QDateTime::currentMSecsSinceEpoch()) + EpochDifference * 1000) * 10000;
}

} // namespace

namespace ntlm {

QByteArray NtowfV2(const QString& password, const QString& user, const QString& domain) {
    // The NT hash is MD4 of the UTF-16LE password. The key is then HMAC-MD5 over the upper-cased
    // user name followed by the domain exactly as given.
    const QByteArray ntHash = QCryptographicHash::hash(Utf16Le(password), QCryptographicHash::Md4);
    return HmacMd5(ntHash, Utf16Le(user.toUpper() + domain));
}

QByteArray NtV2Response(const QByteArray& ntowf, const QByteArray& serverChallenge,
                        const QByteArray& clientChallenge, quint64 fileTime,
                        const QByteArray& targetInfo) {
    // The blob is version bytes 1,1, six zero bytes, the timestamp, the client challenge, four
    // zero bytes, the target info and four more zero bytes. The response is the 16-byte HMAC over
    // the server challenge plus the blob, followed by the blob itself.
    QByteArray blob("\x01\x01\0\0\0\0\0\0", 8);
    PutU64(blob, fileTime);
    blob += clientChallenge;
    PutU32(blob, 0);
    blob += targetInfo;
    PutU32(blob, 0);
    return HmacMd5(ntowf, serverChallenge + blob) + blob;
}

QByteArray LmV2Response(const QByteArray& ntowf, const QByteArray& serverChallenge,
                        const QByteArray& clientChallenge) {
    // A 16-byte HMAC followed by the 8-byte client challenge gives 24 bytes, the same size as the
    // zero-filled LM field used when the server sends a time.
    return HmacMd5(ntowf, serverChallenge + clientChallenge) + clientChallenge;
}

} // namespace ntlm

TclNtlmClient::TclNtlmClient(const QString& AUserName, const QString& APassword,
                             const QString& ATargetName)
    : FPassword(APassword), FTargetName(ATargetName) {
    const qsizetype slash = AUserName.indexOf(u'\\');
    if (slash >= 0) {
        FDomain = AUserName.left(slash);
        FUser = AUserName.mid(slash + 1);
    } else {
        FUser = AUserName; // a plain name or user@domain: the server's default domain applies
    }
}

void TclNtlmClient::SetFixedClientData(const QByteArray& AClientChallenge, quint64 AFileTime) {
    FFixedChallenge = AClientChallenge;
    FFixedTime = AFileTime;
}

bool TclNtlmClient::NextToken(const QByteArray& AChallenge, QByteArray& AToken) {
    // Checked on every call, so a blank user name fails before any token is produced.
    if (FUser.isEmpty())
        throw NetError(QStringLiteral("NTLM logon with the current user's own credentials is not "
                                      "available on this system: give a user name and password"),
                       NtlmNoCredentialsCode);
    // FStep only moves forward, through 0, 1 and 2. AChallenge is ignored at step 0.
    switch (FStep) {
    case 0:
        AToken = NegotiateMessage();
        FStep = 1;
        return false;
    case 1:
        AToken = AuthenticateMessage(AChallenge);
        FStep = 2;
        return true;
    default:
        throw NetError(QStringLiteral("NTLM: the logon exchange is already complete"),
                       NtlmOutOfSequenceCode);
    }
}

QByteArray TclNtlmClient::NegotiateMessage() const {
    QByteArray message = Signature;
    PutU32(message, 1);
    PutU32(message, OfferedFlags);
    // Both empty fields point at offset 32, the end of this message: 8 signature + 4 type + 4
    // flags + 2 × 8 field bytes = 32.
    for (int field = 0; field < 2; ++field) { // no domain or workstation given here
        PutU16(message, 0);
        PutU16(message, 0);
        PutU32(message, 32);
    }
    return message;
}

QByteArray TclNtlmClient::AuthenticateMessage(const QByteArray& AChallenge) const {
    // The 32-byte minimum covers the signature, the type 2 at byte 8, the flags at byte 20 and the
    // 8-byte server challenge at byte 24.
    if (AChallenge.size() < 32 || !AChallenge.startsWith(Signature) || U32At(AChallenge, 8) != 2)
        InvalidToken("not a challenge message");
    const quint32 serverFlags = U32At(AChallenge, 20);
    const QByteArray serverChallenge = AChallenge.mid(24, 8);
    QByteArray targetInfo;
    // The target info field's triple sits at bytes 40 to 47, so it is read only when the message
    // reaches 48 bytes and the server sets the flag.
    if ((serverFlags & NegotiateTargetInfo) && AChallenge.size() >= 48)
        targetInfo = FieldAt(AChallenge, 40);

    const bool unicode = serverFlags & NegotiateUnicode;
    const quint32 charset = unicode ? quint32(NegotiateUnicode) : quint32(NegotiateOem);
    // The reply flags are those both sides offer, plus NTLM, with exactly one character set:
    // Unicode when the server set it, OEM otherwise.
    const quint32 flags = (serverFlags & OfferedFlags & ~quint32(NegotiateUnicode | NegotiateOem)) |
                          NegotiateNtlm | charset;
    auto text = [unicode](const QString& s) { return unicode ? Utf16Le(s) : TextToWireBytes(s); };

    QByteArray clientChallenge;
    if (FFixedChallenge) {
        clientChallenge = *FFixedChallenge;
    } else {
        clientChallenge.resize(8);
        // Two random 32-bit words fill the 8 bytes.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(clientChallenge.data()),
                                              2);
    }
    // A server that sends its own time wants that one, and then no LMv2 response (zeros).
    const std::optional<quint64> serverTime = TargetInfoTime(targetInfo);
    // The time is chosen in order: the server's timestamp first, then the fixed time when fixed
    // data was set, then the clock.
    const quint64 time = serverTime ? *serverTime : FFixedChallenge ? FFixedTime : FileTimeNow();

    const QByteArray ntowf = ntlm::NtowfV2(FPassword, FUser, FDomain);
    const QByteArray nt =
        ntlm::NtV2Response(ntowf, serverChallenge, clientChallenge, time, targetInfo);
    const QByteArray lm = serverTime ? QByteArray(24, '\0')
                                     : ntlm::LmV2Response(ntowf, serverChallenge, clientChallenge);
    const QByteArray domain = text(FDomain);
    const QByteArray user = text(FUser);
    // The workstation is the first label of the host name in upper case; for example,
    // "pc-7.example.org" gives "PC-7".
    const QByteArray workstation = text(QSysInfo::machineHostName().section(u'.', 0, 0).toUpper());

    // Header (64 bytes: six fields and the flags), then the payload in the fields' order.
    const QByteArray fields[] = {lm, nt, domain, user, workstation, QByteArray()};
    QByteArray message = Signature;
    PutU32(message, 3);
    // The header is 64 bytes: 8 signature + 4 type + 6 × 8 field bytes + 4 flags. The payload
    // offsets follow from it: with a 24-byte LM response at 64, the NT response starts at 88.
    quint32 offset = 64;
    for (const QByteArray& field : fields) {
        PutU16(message, quint16(field.size()));
        PutU16(message, quint16(field.size()));
        PutU32(message, offset);
        offset += quint32(field.size());
    }
    PutU32(message, flags);
    for (const QByteArray& field : fields)
        message += field;
    return message;
}

} // namespace platform
