#pragma once
// The client side of an NTLM logon (NTLMv2), token by token, in the way a system security
// provider hands out tokens: the caller passes the server's last challenge (none at first) and
// gets the next token to send, until the provider reports the exchange complete.
#include "NetError.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// Provider failures, with the security provider's status codes (negative as 32-bit values).
inline constexpr int NtlmInvalidTokenCode = int(0x80090308);  // a malformed server token
inline constexpr int NtlmNoCredentialsCode = int(0x8009030E); // no identity to log on with
inline constexpr int NtlmOutOfSequenceCode = int(0x80090310); // a token after completion

// NTLMv2 pieces (MS-NLMP 3.3.2), public so that the published vectors can be checked.
namespace ntlm {
// HMAC-MD5 keyed with MD4 of the UTF-16LE password, over UTF-16LE (upper-cased user + domain).
QByteArray NtowfV2(const QString& password, const QString& user, const QString& domain);
// NTProofStr followed by the blob it proves (client challenge, time, the server's target info).
QByteArray NtV2Response(const QByteArray& ntowf, const QByteArray& serverChallenge,
                        const QByteArray& clientChallenge, quint64 fileTime,
                        const QByteArray& targetInfo);
// HMAC-MD5 over both challenges, followed by the client challenge.
QByteArray LmV2Response(const QByteArray& ntowf, const QByteArray& serverChallenge,
                        const QByteArray& clientChallenge);
} // namespace ntlm

class TclNtlmClient {
public:
    // AUserName may carry a domain as "DOMAIN\user". An empty user name asks for the
    // logged-on user's own credentials, which this system has no provider for: NextToken
    // then fails with NtlmNoCredentialsCode. ATargetName is the server being logged on to.
    TclNtlmClient(const QString& AUserName, const QString& APassword, const QString& ATargetName);

    // The next token from the server's last challenge (empty on the first call). Returns true
    // when the exchange is complete; AToken then holds the last token to send (it may be
    // empty). Throws NetError for a malformed challenge or a call after completion.
    bool NextToken(const QByteArray& AChallenge, QByteArray& AToken);

    // A fixed client challenge (8 bytes) and time (100 ns since 1601) instead of random bytes
    // and the clock, so that a token can be checked against a published vector.
    void SetFixedClientData(const QByteArray& AClientChallenge, quint64 AFileTime);

    const QString& TargetName() const { return FTargetName; }

private:
    QByteArray NegotiateMessage() const;
    QByteArray AuthenticateMessage(const QByteArray& AChallenge) const;

    QString FUser;
    QString FDomain;
    QString FPassword;
    QString FTargetName;
    int FStep = 0;
    std::optional<QByteArray> FFixedChallenge;
    quint64 FFixedTime = 0;
};

} // namespace platform
