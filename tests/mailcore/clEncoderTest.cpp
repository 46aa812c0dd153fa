/*
 * Checks TclEncoder's base64, quoted-printable and uuencode conversions against fixed vectors,
 * random-data round trips and plain reference decoders. Tests use both the static Encode and
 * Decode calls and configured instances. On an instance, the method, line length, CRLF suppression
 * and batch size set before a call decide its output or how input is consumed in pieces. The
 * global clEncoderUseSimd switch is flipped so the same checks run through both the wide and the
 * scalar loops. The test that flips it turns it back on at its end, because the flag is shared by
 * every test in the process.
 */
#include "clEncoder.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <gtest/gtest.h>

extern bool clEncoderUseSimd; // the wide loops, on where the processor has them

namespace {

QByteArray Repeat(char c, int n) {
    return QByteArray(n, c);
}

// Seeded, so every run, and every failure report, sees the same bytes.
QByteArray RandomBytes(int n, quint32 seed) {
    QRandomGenerator g(seed);
    QByteArray r(n, Qt::Uninitialized);
    for (char& c : r)
        c = static_cast<char>(g.bounded(256));
    return r;
}

// Splits on LF only, so each line but the last keeps its CR; callers either chop it or count it as
// one extra byte.
QList<QByteArray> SplitCrLf(const QByteArray& s) {
    return s.split('\n');
}

// Pins the clamping of the requested length. Quoted-printable and uuencode are held between 4 and
// 132 (3 gives 4, 200 gives 132), and zero for cmNone gives 76. Base64 is never below 76 and
// otherwise lands on a multiple of 4 near the request: 77 and 81 give 80, 82 gives 84.
TEST(Encoder, EffectiveLineLength) {
    const struct {
        TclEncodeMethod method;
        int chars, expected;
    } cases[] = {{cmQuotedPrintable, 3, 4},
                 {cmQuotedPrintable, 76, 76},
                 {cmQuotedPrintable, 200, 132},
                 {cmBase64, 40, 76},
                 {cmBase64, 76, 76},
                 {cmBase64, 77, 80},
                 {cmBase64, 81, 80},
                 {cmBase64, 82, 84},
                 {cmBase64, 84, 84},
                 {cmBase64, 85, 88},
                 {cmBase64, 89, 88},
                 {cmUUEncode, 2, 3},
                 {cmUUEncode, 76, 76},
                 {cmUUEncode, 200, 132},
                 {cmNone, 0, 76},
                 {cm8Bit, 1, 1}};
    // One encoder serves every row; each row sets both method and length, so no row inherits the
    // previous one's settings.
    TclEncoder e;
    for (const auto& c : cases) {
        e.SetEncodeMethod(c.method);
        e.SetCharsPerLine(c.chars);
        EXPECT_EQ(e.GetEffectiveLineLength(), c.expected) << int(c.method) << " " << c.chars;
    }
}

struct CodecCase {
    TclEncodeMethod method;
    QByteArray plain;
    QByteArray encoded;
};

class EncodeVectors : public ::testing::TestWithParam<CodecCase> {};

TEST_P(EncodeVectors, Encodes) {
    const CodecCase& c = GetParam();
    EXPECT_EQ(TclEncoder::Encode(c.plain, c.method), c.encoded) << c.plain.toStdString();
}

// 57 bytes fill exactly one 76-char base64 line with no trailing CRLF, and a 58th byte starts a
// second line. In quoted-printable, lone CR and LF are escaped while CR LF stays a real break. 80
// letters are cut with a soft "=" after 71. Each uuencoded line starts with its byte count plus 32
// ('#' for 3), and a "`" line closes the data.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeVectors,
    ::testing::Values(
        CodecCase{cmBase64, "abc", "YWJj"}, CodecCase{cmBase64, "a", "YQ=="},
        CodecCase{cmBase64, "ab", "YWI="}, CodecCase{cmBase64, "foobar", "Zm9vYmFy"},
        CodecCase{cmBase64, Repeat('\xFF', 57), Repeat('/', 76)},
        CodecCase{cmBase64, Repeat('\xFF', 58), Repeat('/', 76) + "\r\n/w=="},
        CodecCase{cmQuotedPrintable, "a=b", "a=3Db"}, CodecCase{cmQuotedPrintable, "\t", "=09"},
        CodecCase{cmQuotedPrintable, "\rx", "=0Dx"}, CodecCase{cmQuotedPrintable, "ab\r", "ab=0D"},
        CodecCase{cmQuotedPrintable, "a\nb", "a=0Ab"},
        CodecCase{cmQuotedPrintable, "caf\xE9 \r\nx", "caf=E9 \r\nx"},
        CodecCase{cmQuotedPrintable, Repeat('a', 80), Repeat('a', 71) + "=\r\n" + Repeat('a', 9)},
        CodecCase{cmQuotedPrintable, Repeat('a', 71), Repeat('a', 71) + "=\r\n"},
        CodecCase{cmUUEncode, "abc", "#86)C\r\n`\r\n"}, CodecCase{cmUUEncode, "a", "!80\r\n`\r\n"},
        CodecCase{cmUUEncode, QByteArray(3, '\0'), "#````\r\n`\r\n"},
        CodecCase{cmNone, "a\r\n\xFF", "a\r\n\xFF"}, CodecCase{cm8Bit, "x", "x"}));

TEST(Encoder, LineRules) {
    TclEncoder e;
    // Pins the clamp at the low end: asking for 40 still yields 76-char base64 lines.
    e.SetCharsPerLine(40); // base64 lines never shorter than 76
    const QByteArray b64 = e.Encode(RandomBytes(1000, 1));
    for (const QByteArray& line : SplitCrLf(b64).mid(0, 5))
        EXPECT_EQ(line.chopped(line.endsWith('\r') ? 1 : 0).size(), 76);
    e.SetCharsPerLine(81);
    // 81 asked gives 80 chars, plus the CR kept by SplitCrLf.
    EXPECT_EQ(SplitCrLf(e.Encode(RandomBytes(1000, 1))).first().size(), 80 + 1);
    e.SetSuppressCrlf(true);
    EXPECT_FALSE(e.Encode(RandomBytes(1000, 1)).contains('\n'));
    // The static EncodeToString emits no soft breaks, so quoted-printable comes out as one line.
    EXPECT_FALSE(
        TclEncoder::EncodeToString(RandomBytes(300, 2), cmQuotedPrintable).contains("=\r\n"));

    // A uuencoded line holds at most 63 bytes, whatever the line length asked for.
    TclEncoder uu;
    uu.SetEncodeMethod(cmUUEncode);
    uu.SetCharsPerLine(132);
    const QByteArray data = RandomBytes(500, 3);
    const QByteArray encoded = uu.Encode(data);
    for (const QByteArray& line : SplitCrLf(encoded))
        if (!line.isEmpty())
            EXPECT_LE(line.size(), 1 + 84 + 1);
    EXPECT_EQ(encoded.at(0), '_'); // 63 bytes: 63 + 32
    EXPECT_EQ(uu.Decode(encoded), data);
    // Data of an exact multiple of a line ends with an empty line before the closing one.
    EXPECT_TRUE(TclEncoder::Encode(Repeat('x', 57), cmUUEncode).endsWith("\r\n`\r\n`\r\n"));
}

struct DecodeCase {
    TclEncodeMethod method;
    QByteArray encoded;
    QByteArray plain;
};

class DecodeVectors : public ::testing::TestWithParam<DecodeCase> {};

// Batches of 1 to 7 cut the input inside base64 quads and inside "=XX" escapes, so the decoder
// must carry partial state from one batch to the next.
TEST_P(DecodeVectors, DecodesWithAnyBatchSize) {
    const DecodeCase& c = GetParam();
    for (int batch : {1, 2, 3, 4, 5, 7, 8192}) {
        TclEncoder e;
        e.SetEncodeMethod(c.method);
        e.SetBatchSize(batch);
        EXPECT_EQ(e.Decode(c.encoded), c.plain) << c.encoded.toStdString() << " batch " << batch;
    }
}

// Longer than most small batches, with "=41" decoding to 'A', "=3d" and "=3D" both decoding to
// '=', and a trailing '=' at the very end of input taken as a soft break and dropped.
const QByteArray LongQp = "0123456789abcdef=41xyz0123456789abcdef=3d=3D" + Repeat('z', 40) + "=";

// Base64 skips blanks, breaks and foreign bytes and accepts missing padding, while a lone "Y"
// gives nothing because its 6 bits make no byte. Quoted-printable keeps malformed escapes as
// written and turns a lone LF into CR LF; "\r\r\n\n" gives three breaks. For uuencode, begin and
// end lines are skipped, decoding stops at the first "`" or blank-length line, and a short line is
// zero-filled to its count ("#86" yields 3 bytes).
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeVectors,
    ::testing::Values(
        DecodeCase{cmBase64, "YW Jj", "abc"}, DecodeCase{cmBase64, "YW\r\nJj", "abc"},
        DecodeCase{cmBase64, "YQ", "a"}, DecodeCase{cmBase64, "YQ==", "a"},
        DecodeCase{cmBase64, "Y", ""},
        DecodeCase{cmBase64,
                   "!Zm9v*\tYm\xFF"
                   "Fy\r\n",
                   "foobar"},
        DecodeCase{cmBase64, Repeat('/', 76) + "\r\n/w==", Repeat('\xFF', 58)},
        DecodeCase{cmQuotedPrintable, "a=\r\nb", "ab"}, DecodeCase{cmQuotedPrintable, "=41", "A"},
        DecodeCase{cmQuotedPrintable, "=4G", "=4G"}, DecodeCase{cmQuotedPrintable, "=G=41", "=GA"},
        DecodeCase{cmQuotedPrintable, "x\ny", "x\r\ny"},
        DecodeCase{cmQuotedPrintable, "a=4\r\nb", "a=4\r\nb"},
        DecodeCase{cmQuotedPrintable, "a=", "a"}, DecodeCase{cmQuotedPrintable, "a=4", "a=4"},
        DecodeCase{cmQuotedPrintable, "=e9=E9", "\xE9\xE9"},
        DecodeCase{cmQuotedPrintable, "a=\r\n\r\nb", "a\r\nb"},
        DecodeCase{cmQuotedPrintable, "x \r\n\r\n", "x \r\n\r\n"},
        DecodeCase{cmQuotedPrintable, "\r\r\n\n", "\r\n\r\n\r\n"},
        DecodeCase{cmQuotedPrintable, LongQp,
                   "0123456789abcdefAxyz0123456789abcdef==" + Repeat('z', 40)},
        DecodeCase{cmUUEncode, "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n", "abc"},
        DecodeCase{cmUUEncode, "#86)C\n`\n#86)C\n", "abc"}, DecodeCase{cmUUEncode, "!80", "a"},
        DecodeCase{cmUUEncode, "#86", QByteArray("a`\0", 3)},
        DecodeCase{cmUUEncode, "\r\n\r\nbegin 600 x\r\n!80\r\n \r\n!80\r\n", "a"},
        DecodeCase{cmNone, "=41", "=41"}));

// Batch size 3 forces state to carry across batches on every size. Sizes 57 and 58 sit at the
// edges of a base64 line.
TEST(Encoder, EveryMethodRoundTripsEveryByte) {
    for (TclEncodeMethod m : {cmBase64, cmQuotedPrintable, cmUUEncode, cmNone, cm8Bit})
        for (int chars : {4, 40, 76, 100, 132})
            for (int size : {1, 2, 3, 57, 58, 1000, 4099}) {
                const QByteArray data = RandomBytes(size, size * 31 + chars);
                TclEncoder e;
                e.SetEncodeMethod(m);
                e.SetCharsPerLine(chars);
                e.SetBatchSize(3);
                const QByteArray encoded = e.Encode(data);
                EXPECT_EQ(e.Decode(encoded), data) << int(m) << " " << chars << " " << size;
                if (m == cmQuotedPrintable) { // no line beyond the limit (76: 74 + CR LF)
                    // For 76 the limit is 70 chars; a line may then hold a 3-char escape, a soft
                    // '=' and the CR: 75 bytes in all before the LF.
                    const int limit = std::max(std::clamp(chars, 4, 132) - 6, 0);
                    for (const QByteArray& line : SplitCrLf(encoded))
                        EXPECT_LE(line.size(), limit + 3 + 1 + 1);
                }
            }
}

// Plain references for the fast paths: every symbol of the alphabet in order, all else skipped.
QByteArray ReferenceBase64(const QByteArray& in) {
    // Packs 6 bits per alphabet symbol and emits a byte whenever 8 are pending. Padding is not in
    // the alphabet and is skipped, and leftover bits are dropped. Example for "YQ==": Y=24 and
    // Q=16 give bits 1552 with count 12; (1552>>4)&0xFF is 97, 'a', and 4 bits are left unused.
    static const QByteArray alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray out;
    unsigned bits = 0;
    int count = 0;
    for (char c : in) {
        const qsizetype v = alphabet.indexOf(c);
        if (v < 0)
            continue;
        bits = (bits << 6) | unsigned(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.append(char((bits >> count) & 0xFF));
        }
    }
    return out;
}

// Counts a run of breaks, with CR LF as one break and a lone CR or LF as one each, and writes CR
// LF per break. A soft break swallows the first break after it. '=' plus two hex digits decodes,
// '=' at the end or before a break is soft, and any other '=' is kept. Example: "a=\r\n\r\nb"
// gives 'a', a soft break, two breaks of which one is written, so the result is "a\r\nb".
QByteArray ReferenceQuotedPrintable(const QByteArray& in) {
    auto isHex = [](char c) { return QByteArray("0123456789ABCDEFabcdef").contains(c); };
    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    QByteArray out;
    qsizetype i = 0;
    bool soft = false;
    while (i < in.size()) {
        int breaks = 0;
        while (i < in.size() && isBreak(in[i])) {
            i += (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ? 2 : 1;
            ++breaks;
        }
        for (int b = soft ? 1 : 0; b < breaks; ++b)
            out += "\r\n";
        soft = false;
        while (i < in.size() && !isBreak(in[i])) {
            if (in[i] != '=') {
                out += in[i++];
            } else if (i + 2 < in.size() && isHex(in[i + 1]) && isHex(in[i + 2])) {
                out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
                i += 3;
            } else if (i + 1 == in.size() || isBreak(in[i + 1])) {
                soft = true;
                ++i;
            } else {
                out += in[i++];
            }
        }
    }
    return out;
}

// Inserts bytes from a set at random places.
QByteArray Sprinkle(QByteArray s, const QByteArray& junk, int count, quint32 seed) {
    QRandomGenerator g(seed);
    for (int k = 0; k < count; ++k)
        s.insert(g.bounded(int(s.size()) + 1), junk[g.bounded(int(junk.size()))]);
    return s;
}

// Sizes straddle multiples of 3, 24 and 57. Encoding must match Qt's toBase64 once CR LF is
// removed. The junk set includes '=' and '-', so the decoder, like the reference, must ignore
// padding even in the middle of the data.
TEST(Encoder, WideAndScalarLoopsFollowTheSameRules) {
    for (bool simd : {true, false}) {
        clEncoderUseSimd = simd;
        for (int size : {0, 1, 23, 24, 25, 47, 48, 57, 100, 333, 1000, 4099}) {
            const QByteArray data = RandomBytes(size, size + 11);
            EXPECT_EQ(TclEncoder::EncodeToString(data, cmBase64), data.toBase64()) << size;
            const QByteArray lines = TclEncoder::Encode(data, cmBase64);
            EXPECT_EQ(QByteArray(lines).replace("\r\n", ""), data.toBase64()) << size;
            for (int junk : {0, 3, 40}) {
                const QByteArray dirty = Sprinkle(lines, "\r\n =*\xFF\t-", junk, size * 7 + junk);
                for (int batch : {7, 8192}) {
                    TclEncoder e;
                    e.SetBatchSize(batch);
                    EXPECT_EQ(e.Decode(dirty), ReferenceBase64(dirty))
                        << "simd " << simd << " size " << size << " junk " << junk;
                }
            }
            // Sprinkling '=', CR, LF, 'G', '4' and 'a' into valid quoted-printable creates broken
            // escapes, new soft breaks and split CR LF pairs for both loops to handle alike.
            const QByteArray qp =
                Sprinkle(TclEncoder::Encode(data, cmQuotedPrintable), "=\r\nG4a", size / 10, size);
            EXPECT_EQ(TclEncoder::Decode(qp, cmQuotedPrintable), ReferenceQuotedPrintable(qp))
                << "simd " << simd << " size " << size;
        }
    }
    // Puts the shared flag back on so later tests run with the wide loops.
    clEncoderUseSimd = true;
}

TEST(Encoder, UnsupportedMethodAndBatchSize) {
    TclEncoder e;
    // A method value the encoder does not support: empty input still returns empty without an
    // error, but any byte raises EclEncoderError with clErrUnsupportedFormat.
    e.SetEncodeMethod(static_cast<TclEncodeMethod>(9));
    EXPECT_EQ(e.Encode(QByteArray()), QByteArray()); // nothing to do, nothing raised
    try {
        e.Encode(QByteArray("x"));
        FAIL();
    } catch (const EclEncoderError& err) {
        EXPECT_EQ(err.Message(), u"Unsupported format."_qs);
        EXPECT_EQ(err.ErrorCode(), clErrUnsupportedFormat);
    }
    EXPECT_THROW(e.Decode(QByteArray("x")), EclEncoderError);
    e.SetEncodeMethod(cmBase64);
    // A zero batch size cannot make progress, so Decode throws instead.
    e.SetBatchSize(0);
    EXPECT_THROW(e.Decode(QByteArray("YQ==")), EclEncoderError);
}

TEST(Encoder, ProgressAndStreams) {
    TclEncoder e;
    QList<QPair<qint64, qint64>> calls;
    e.OnProgress = [&](QObject* sender, qint64 done, qint64 total) {
        EXPECT_EQ(sender, &e);
        calls.append({done, total});
    };
    // Twelve chars in batches of 4 report after each batch, as (4,12), (8,12) and (12,12).
    // Encoding reports once at the start and once at the end. Empty input and cmNone report
    // nothing.
    e.SetBatchSize(4);
    EXPECT_EQ(e.Decode(QByteArray("Zm9vYmFyYQ==")), "foobara");
    EXPECT_EQ(calls, (QList<QPair<qint64, qint64>>{{4, 12}, {8, 12}, {12, 12}}));
    calls.clear();
    e.Encode(QByteArray("abc"));
    EXPECT_EQ(calls, (QList<QPair<qint64, qint64>>{{0, 3}, {3, 3}}));
    calls.clear();
    e.Encode(QByteArray());
    e.SetEncodeMethod(cmNone);
    e.Encode(QByteArray("abc"));
    EXPECT_TRUE(calls.isEmpty());

    // Streams: read from the source's position, written at the destination's.
    e.SetEncodeMethod(cmBase64);
    QBuffer source, destination;
    source.setData("--abc");
    destination.setData("12");
    source.open(QIODevice::ReadOnly);
    destination.open(QIODevice::ReadWrite);
    // Only "abc" from position 2 on is encoded, and "12" in front of the destination's position
    // stays. The last progress call is (5,5): both values are source positions, not counts of
    // bytes read.
    source.seek(2);
    destination.seek(2);
    e.Encode(&source, &destination);
    EXPECT_EQ(destination.data(), "12YWJj");
    EXPECT_EQ(calls.last(), (QPair<qint64, qint64>{5, 5}));

    // A file stream decodes batch by batch with the state carried.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const QByteArray data = RandomBytes(10000, 7);
    file.write(TclEncoder::Encode(data, cmBase64));
    file.seek(0);
    QBuffer decoded;
    decoded.open(QIODevice::WriteOnly);
    TclEncoder d;
    // 1001 is a multiple of neither 4 nor 78, so batches end mid-quad and mid-line.
    d.SetBatchSize(1001);
    d.Decode(&file, &decoded);
    EXPECT_EQ(decoded.data(), data);
    QBuffer viaStatic;
    viaStatic.open(QIODevice::WriteOnly);
    TclEncoder::Decode(QByteArray("YWJj"), &viaStatic, cmBase64);
    EXPECT_EQ(viaStatic.data(), "abc");
}

// Short 7-bit lines give cmNone. A tab, a NUL, or three high bytes in four give base64. Two high
// bytes in four, or a line over 76 chars, give quoted-printable.
TEST(Encoder, PreferredEncoding) {
    const struct {
        QByteArray text;
        TclEncodeMethod expected;
    } cases[] = {{"hello", cmNone},
                 {"a\tb", cmBase64},
                 {"caf\xE9 ok", cmQuotedPrintable},
                 {Repeat('a', 77), cmQuotedPrintable},
                 {Repeat('a', 77) + "\r\nb", cmQuotedPrintable},
                 {Repeat('a', 76) + "\r\n" + Repeat('b', 76), cmNone},
                 {"\xE9\xE9\xE9"
                  "a",
                  cmBase64},
                 {"\xE9\xE9"
                  "ab",
                  cmQuotedPrintable},
                 {QByteArray("a\0", 2), cmBase64}};
    TclEncoder e;
    for (const auto& c : cases) {
        EXPECT_EQ(e.GetPreferredEncoding(c.text), c.expected) << c.text.toStdString();
        QBuffer b;
        b.setData(c.text);
        b.open(QIODevice::ReadOnly);
        // The stream overload must choose exactly as the byte-array one does.
        EXPECT_EQ(e.GetPreferredEncoding(&b), c.expected) << c.text.toStdString();
    }
}

} // namespace
