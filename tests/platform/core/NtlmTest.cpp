// NTLMv2 against the published vector (user "User", domain "Domain", password "Password"),
// the token sequence the POP3 AUTH loop relies on, and malformed challenges.
#include "net/Ntlm.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Fixed challenges make the NTLMv2 responses reproducible, so they can be compared with the
// published values.
const QByteArray ServerChallenge = QByteArray::fromHex("0123456789abcdef");
const QByteArray ClientChallenge = QByteArray::fromHex("aaaaaaaaaaaaaaaa");
// MsvAvNbDomainName "Domain", MsvAvNbComputerName "Server", MsvAvEOL.
const QByteArray TargetInfo =
    QByteArray::fromHex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");

// NTLM messages store integers little-endian; U16 and U32 build such fields.
QByteArray U16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray U32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A challenge message: flags, the server challenge and a target info block.
QByteArray Challenge(quint32 flags, const QByteArray& info) {
    // Header: 8-byte signature, message type 2, empty target name (length 0, offset 48), flags,
    // the 8-byte server challenge, 8 zero bytes, then the target-info field. 8+4+8+4+8+8+8 makes
    // 48, so the info sits directly after the header.
    QByteArray m("NTLMSSP\0", 8);
    m += U32(2) + U16(0) + U16(0) + U32(48) + U32(flags) + ServerChallenge + QByteArray(8, '\0');
    m += U16(quint16(info.size())) + U16(quint16(info.size())) + U32(48) + info;
    return m;
}

// A field (length, allocated length, offset) of an authenticate message.
QByteArray Field(const QByteArray& m, int pos) {
    // The allocated length at pos + 2 is not read; the field is cut from the message by its offset
    // and length.
    const quint16 length = qFromLittleEndian<quint16>(m.constData() + pos);
    const quint32 offset = qFromLittleEndian<quint32>(m.constData() + pos + 4);
    return m.mid(offset, length);
}

// UTF-16LE for ASCII text: each byte followed by a zero byte.
QByteArray Utf16(const char* s) {
    QByteArray b;
    for (; *s; ++s)
        b.append(*s).append('\0');
    return b;
}

} // namespace

TEST(Ntlm, PublishedNtlmV2Vector) {
    const QByteArray ntowf =
        ntlm::NtowfV2(QStringLiteral("Password"), QStringLiteral("User"), QStringLiteral("Domain"));
    EXPECT_EQ(ntowf.toHex(), "0c868a403bfd7a93a3001ef22ef02e3f");
    const QByteArray nt =
        ntlm::NtV2Response(ntowf, ServerChallenge, ClientChallenge, 0, TargetInfo);
    EXPECT_EQ(nt.left(16).toHex(), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(ntlm::LmV2Response(ntowf, ServerChallenge, ClientChallenge).toHex(),
              "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
}

// Negotiate, then (from the challenge) the authenticate message, which completes the exchange.
TEST(Ntlm, TokenSequenceGivesTheVectorsResponses) {
    TclNtlmClient client(QStringLiteral("Domain\\User"), QStringLiteral("Password"),
                         QStringLiteral("pop.example"));
    // A fixed client challenge and time 0 make the token's responses equal the vector computed in
    // the test above.
    client.SetFixedClientData(ClientChallenge, 0);
    QByteArray token;
    // The first call takes no server input; it yields the negotiate message and returns false,
    // since the exchange is not finished.
    EXPECT_FALSE(client.NextToken({}, token));
    EXPECT_TRUE(token.startsWith(QByteArray("NTLMSSP\0\x01\0\0\0", 12))) << token.toHex().data();

    // The three flags the name lists: Unicode, NTLM and target info present.
    const quint32 unicodeNtlmTargetInfo = 0x00000001 | 0x00000200 | 0x00800000;
    EXPECT_TRUE(client.NextToken(Challenge(unicodeNtlmTargetInfo, TargetInfo), token));
    ASSERT_GE(token.size(), 64);
    EXPECT_TRUE(token.startsWith(QByteArray("NTLMSSP\0\x03\0\0\0", 12)));
    // Offsets 12, 20, 28 and 36 hold the LM response, NT response, domain and user fields; the
    // domain and user are split at the backslash of Domain\User.
    EXPECT_EQ(Field(token, 12).toHex(), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    const QByteArray nt = Field(token, 20);
    EXPECT_EQ(nt.left(16).toHex(), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_TRUE(nt.contains(TargetInfo));
    EXPECT_EQ(Field(token, 28), Utf16("Domain"));
    EXPECT_EQ(Field(token, 36), Utf16("User"));
    // The flags sit at offset 60; bit 0 must be set because the challenge offered Unicode.
    const quint32 flags = qFromLittleEndian<quint32>(token.constData() + 60);
    EXPECT_TRUE(flags & 0x1) << "Unicode chosen";

    // After the authenticate message the exchange is over, so a further call throws.
    EXPECT_THROW(client.NextToken({}, token), NetError);
}

// A server time in the target info is used, and the LMv2 response is then zeros.
TEST(Ntlm, ServerTimeReplacesTheClientsAndZeroesLm) {
    const quint64 serverTime = 0x01d0000000000000ULL;
    // A single timestamp entry (id 7, length 8) followed by the terminating entry of two zero
    // words.
    QByteArray info = U16(7) + U16(8);
    info.resize(info.size() + 8);
    qToLittleEndian(serverTime, info.data() + 4);
    info += U16(0) + U16(0);
    TclNtlmClient client(QStringLiteral("User"), QStringLiteral("Password"), {});
    // The client time 42 must give way to the server time.
    client.SetFixedClientData(ClientChallenge, 42);
    QByteArray token;
    client.NextToken({}, token);
    client.NextToken(Challenge(0x00800201, info), token);
    // With a server time present the LMv2 response is 24 zero bytes.
    EXPECT_EQ(Field(token, 12), QByteArray(24, '\0'));
    const QByteArray nt = Field(token, 20);
    // After the 16-byte proof, the blob has 8 header bytes and then the timestamp, which must be
    // the server's.
    EXPECT_EQ(qFromLittleEndian<quint64>(nt.constData() + 16 + 8), serverTime);
    const QByteArray ntowf =
        ntlm::NtowfV2(QStringLiteral("Password"), QStringLiteral("User"), QString());
    // The whole NT response must match one computed directly with the server time and an empty
    // domain.
    EXPECT_EQ(nt, ntlm::NtV2Response(ntowf, ServerChallenge, ClientChallenge, serverTime, info));
}

TEST(Ntlm, MalformedChallengesAreRefused) {
    QByteArray outside = Challenge(0x00800201, TargetInfo);
    // Offset 44 holds the target info offset; pointing it two bytes before the end makes the info
    // block run past the message.
    qToLittleEndian<quint32>(quint32(outside.size() - 2), outside.data() + 44);
    struct Case {
        const char* name;
        QByteArray challenge;
    } cases[] = {
        {"empty", {}},
        {"too short", QByteArray("NTLMSSP\0\x02\0\0\0", 12)},
        {"wrong signature", "XTLMSSP" + Challenge(0x201, {}).mid(7)},
        {"not type 2", Challenge(0x201, {}).replace(8, 1, "\x03")},
        {"target info outside the message", outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TclNtlmClient client(QStringLiteral("User"), QStringLiteral("Password"), {});
        QByteArray token;
        client.NextToken({}, token);
        try {
            client.NextToken(c.challenge, token);
            ADD_FAILURE() << "accepted";
        } catch (const NetError& e) {
            // Every malformed case is reported with the same invalid-token code.
            EXPECT_EQ(e.ErrorCode(), NtlmInvalidTokenCode);
        }
    }
}

// Linux has no logged-on user's credentials to hand out: a clear error, not an empty logon.
TEST(Ntlm, EmptyUserNameIsAClearError) {
    TclNtlmClient client({}, {}, QStringLiteral("pop.example"));
    QByteArray token;
    try {
        client.NextToken({}, token);
        FAIL() << "no error";
    } catch (const NetError& e) {
        EXPECT_EQ(e.ErrorCode(), NtlmNoCredentialsCode);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("user name"))) << e.what();
    }
}
