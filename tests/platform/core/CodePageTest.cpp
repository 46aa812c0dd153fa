/*
 * Tests platform::CodePage, which maps code page ids and charset names to converters between bytes
 * and QString. FromId and FromName give an object whose IsValid tells whether the mapping exists;
 * Decode turns bytes into text and Encode does the reverse. The tests pin three things: undefined
 * bytes become U+FFFD and unencodable characters become '?', converters that hold back input are
 * flushed at the end, and Windows-1252 and Latin-1 carry all 256 bytes both ways.
 */
#include "core/CodePage.h"

#include <gtest/gtest.h>

using platform::CodePage;

namespace {

QString Text(const char16_t* s) {
    return QString::fromUtf16(s);
}

TEST(CodePage, KnownIdsAndNames) {
    for (int id : {866,   1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  1200,
                   1201,  12000, 12001, 10007, 20127, 20866, 21866, 28591, 28592, 28593, 28594,
                   28595, 28596, 28597, 28598, 28599, 28603, 28605, 65000, 65001}) {
        const CodePage cp = CodePage::FromId(id);
        ASSERT_TRUE(cp.IsValid()) << id;
        EXPECT_EQ(cp.Id(), id);
    }
    EXPECT_EQ(CodePage::FromId(20932).Id(), 20932); // two identifiers, one iconv name
    EXPECT_EQ(CodePage::FromId(51932).Id(), 51932);
    EXPECT_FALSE(CodePage::FromId(4242).IsValid());
    EXPECT_FALSE(CodePage::FromName("x-no-such-charset").IsValid());
    // A name carrying an iconv option suffix is refused rather than passed on.
    EXPECT_FALSE(CodePage::FromName("UTF-8//TRANSLIT").IsValid());
    EXPECT_FALSE(CodePage::FromName("").IsValid());
    EXPECT_EQ(CodePage::FromName("koi8-r").Id(), 20866);
    EXPECT_TRUE(CodePage::FromName("Shift_JIS").IsValid()); // any name iconv knows
    EXPECT_EQ(QByteArray(CodePage::IconvName(10007)), "CP10007");

    EXPECT_TRUE(CodePage::FromId(1251).IsSingleByte());
    EXPECT_TRUE(CodePage::FromId(20127).IsSingleByte());
    EXPECT_FALSE(CodePage::FromId(1255).IsSingleByte()); // composes: held back by iconv
    EXPECT_FALSE(CodePage::FromId(1258).IsSingleByte());
    EXPECT_FALSE(CodePage::FromId(65000).IsSingleByte());
    EXPECT_FALSE(CodePage::FromId(51932).IsSingleByte());
}

TEST(CodePage, UndefinedBytesAndUnencodableCharacters) {
    const CodePage ascii = CodePage::FromId(20127);
    // 0x80 has no meaning in US-ASCII (20127), so it decodes to U+FFFD and the letters on both
    // sides survive.
    EXPECT_EQ(ascii.Decode("a\x80z"), Text(u"a\uFFFDz"));
    EXPECT_EQ(ascii.Encode(Text(u"a\u00E9\U0001F600z")), "a??z"); // a pair is one character
    EXPECT_EQ(CodePage::FromId(1253).Decode("\xAA"), Text(u"\uFFFD"));
    // The euro sign and Ж each map to one byte in 1251; é has no byte there and becomes '?'.
    EXPECT_EQ(CodePage::FromId(1251).Encode(Text(u"\u20AC\u0416\u00E9")), "\x88\xC6?");

    // Multi-byte iconv code pages: a bad sequence is replaced and decoding goes on.
    const CodePage eucjp = CodePage::FromId(51932);
    // A4 A2 decodes to U+3042 and FF is a bad byte; 'a' is read normally, and the lone A4 at the
    // end is an incomplete sequence, so each bad part gives one U+FFFD.
    EXPECT_EQ(eucjp.Decode("\xA4\xA2\xFF"
                           "a\xA4"),
              Text(u"\u3042\uFFFDa\uFFFD"));
    EXPECT_EQ(eucjp.Encode(Text(u"\u3042\u0416\u0E01x")), "\xA4\xA2\xA7\xA8?x");
    EXPECT_EQ(CodePage::FromId(65001).Decode("a\xC3(b"), Text(u"a\uFFFD(b"));
    // The explicit length keeps the NUL: in UTF-16LE 'a' and NUL form one code unit, and the
    // leftover 'b' is half a unit that becomes U+FFFD.
    EXPECT_EQ(CodePage::FromId(1200).Decode("a\0b", 3), Text(u"a\uFFFD"));
}

TEST(CodePage, ConvertersAreFlushed) {
    // Code pages 1255 and 1258 hold back a letter that a following mark could compose with.
    EXPECT_EQ(CodePage::FromId(1258).Decode("Ha"), u"Ha"_qs);
    // A single letter with nothing after it must still come out once the input ends.
    EXPECT_EQ(CodePage::FromId(1255).Decode("\xE0"), Text(u"\u05D0"));
    EXPECT_EQ(CodePage::FromId(1258).Encode(u"Ha"), "Ha");
    // Stateful encoders end in their initial state.
    const CodePage jis = CodePage::FromName("ISO-2022-JP");
    const QString japanese = Text(u"\u65E5\u672C\u8A9E");
    const QByteArray bytes = jis.Encode(japanese);
    EXPECT_TRUE(bytes.startsWith("\x1B$B"));
    EXPECT_TRUE(bytes.endsWith("\x1B(B"));
    EXPECT_EQ(jis.Decode(bytes), japanese);
    const CodePage utf7 = CodePage::FromId(65000);
    const QString smile = Text(u"Hi Mom -\u263A-!");
    EXPECT_EQ(utf7.Decode(utf7.Encode(smile)), smile);
}

TEST(CodePage, EveryByteOf1252AndLatin1RoundTrips) {
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = static_cast<char>(b);
    for (int id : {1252, 28591}) {
        const CodePage cp = CodePage::FromId(id);
        const QString text = cp.Decode(all);
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << id;
        EXPECT_EQ(cp.Encode(text), all) << id;
    }
    // Byte 0x81 decodes to U+0081 rather than U+FFFD; without that the 256-byte round trip above
    // would fail.
    EXPECT_EQ(CodePage::FromId(1252).Decode("\x80\x81"), Text(u"\u20AC\u0081"));
}

} // namespace
