/*
 * Checks TclTranslator: the charset-name table and its code pages, text-to-byte conversion in each
 * listed charset, byte-order marks, byte remapping between code pages, and its own UTF-8 codec.
 * Unknown or empty charset names fall back to UTF-8 without losing bytes. Stream overloads
 * translate from the start of the source and replace the destination's content, leaving both
 * positions where they were when still in range.
 */
#include "clTranslator.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// Builds a QString from a char16_t literal, so rows can hold non-ASCII letters directly.
QString Text(const char16_t* s) {
    return QString::fromUtf16(s);
}

TEST(Translator, CharSetTable) {
    EXPECT_EQ(TclTranslator::CharSetToCodePage("KOI8-R"), 20866);
    EXPECT_EQ(TclTranslator::CharSetToCodePage(u"latin1"), 28591);
    EXPECT_EQ(TclTranslator::CharSetToCodePage("x-unknown"), 0);
    // The stale entry shows the list is cleared before it is filled, not appended to.
    QStringList names{u"stale"_qs};
    TclTranslator::GetSupportedCharSets(names);
    ASSERT_EQ(names.size(), 12);
    EXPECT_EQ(names.first(), u"ISO-8859-1"_qs);
    EXPECT_EQ(names.last(), u"Latin1"_qs);
}

struct LetterCase {
    const char* charSet;
    const char16_t* text;
    QByteArray bytes;
};

class CharSetLetter : public ::testing::TestWithParam<LetterCase> {};

// GetByteCount must agree with the size GetBytes returns; the second check shows names match
// whatever their case.
TEST_P(CharSetLetter, EncodesAndDecodes) {
    const LetterCase& c = GetParam();
    const QString text = Text(c.text);
    EXPECT_EQ(TclTranslator::GetBytes(text, c.charSet), c.bytes);
    EXPECT_EQ(TclTranslator::GetByteCount(text, c.charSet), c.bytes.size());
    EXPECT_EQ(TclTranslator::GetString(c.bytes, c.charSet), text);
    // The name's letter case does not matter.
    EXPECT_EQ(TclTranslator::GetString(c.bytes, QByteArray(c.charSet).toUpper()), text);
}

// Each row uses a letter that lands on a non-ASCII byte, so an unmapped or wrongly mapped charset
// would show. Without a BOM, UTF-16 and UTF-32 come out big-endian.
INSTANTIATE_TEST_SUITE_P(
    EveryTableRow, CharSetLetter,
    ::testing::Values(
        LetterCase{"windows-1250", u"\u0159", "\xF8"}, LetterCase{"windows-1251", u"Ж", "\xC6"},
        LetterCase{"windows-1252", u"€", "\x80"}, LetterCase{"windows-1253", u"Ω", "\xD9"},
        LetterCase{"windows-1254", u"ğ", "\xF0"}, LetterCase{"windows-1255", u"א", "\xE0"},
        LetterCase{"windows-1256", u"ع", "\xDA"}, LetterCase{"windows-1257", u"ą", "\xE0"},
        LetterCase{"windows-1258", u"₫", "\xFE"}, LetterCase{"iso-8859-1", u"é", "\xE9"},
        LetterCase{"iso-8859-2", u"ł", "\xB3"}, LetterCase{"iso-8859-3", u"ĝ", "\xF8"},
        LetterCase{"iso-8859-4", u"ā", "\xE0"}, LetterCase{"iso-8859-5", u"Ж", "\xB6"},
        LetterCase{"iso-8859-6", u"ع", "\xD9"}, LetterCase{"iso-8859-7", u"Ω", "\xD9"},
        LetterCase{"iso-8859-8", u"א", "\xE0"}, LetterCase{"iso-8859-9", u"ğ", "\xF0"},
        LetterCase{"iso-8859-13", u"ą", "\xE0"}, LetterCase{"iso-8859-15", u"€", "\xA4"},
        LetterCase{"ibm866", u"Ж", "\x86"}, LetterCase{"cp866", u"Ж", "\x86"},
        LetterCase{"utf-16", u"é", QByteArray("\0\xE9", 2)},
        LetterCase{"utf-32", u"é", QByteArray("\0\0\0\xE9", 4)}, LetterCase{"utf-7", u"é", "+AOk-"},
        LetterCase{"utf-8", u"é", "\xC3\xA9"}, LetterCase{"us-ascii", u"A", "A"},
        LetterCase{"Latin1", u"é", "\xE9"}, LetterCase{"x-mac-cyrillic", u"Ж", "\x86"},
        LetterCase{"koi8-u", u"є", "\xA4"}, LetterCase{"koi8-r", u"Ж", "\xF6"},
        LetterCase{"Shift_JIS", u"あ", "\x82\xA0"}), // outside the table: iconv by name
    [](const auto& info) {
        // Parameterised test names may not contain '-', so it becomes '_'.
        QByteArray n = info.param.charSet;
        n.replace('-', '_');
        return n.toStdString();
    });

TEST(Translator, UnknownAndAsciiCharSetsNeverLoseBytes) {
    // Valid UTF-8 is read as UTF-8, and an invalid byte maps to the code point of equal value:
    // 0xE9 gives U+00E9 and 0x81 gives U+0081. No byte is dropped.
    for (const char* cs : {"", "x-unknown", "us-ascii"}) {
        EXPECT_EQ(TclTranslator::GetString("caf\xC3\xA9", cs), Text(u"café")) << cs;
        EXPECT_EQ(TclTranslator::GetString("caf\xE9\x81", cs), Text(u"café\u0081")) << cs;
    }
    EXPECT_EQ(TclTranslator::GetString(" plain ", "us-ascii"), u" plain "_qs);
    EXPECT_EQ(TclTranslator::GetBytes(Text(u"é"), "x-unknown"), "\xC3\xA9");
    EXPECT_EQ(TclTranslator::GetBytes(Text(u"é"), ""), "\xC3\xA9");
    // A character the charset cannot hold becomes '?', as Ж does in ISO-8859-1.
    EXPECT_EQ(TclTranslator::GetBytes(Text(u"Жé"), "iso-8859-1"), "?\xE9");
    EXPECT_EQ(TclTranslator::GetBytes(Text(u"é"), "us-ascii"), "?");
}

TEST(Translator, Utf16And32HonourTheByteOrderMark) {
    const struct {
        const char* charSet;
        QByteArray bytes;
    } cases[] = {{"utf-16", QByteArray("\xFF\xFE"
                                       "A\0",
                                       4)},
                 {"utf-16", QByteArray("\xFE\xFF\0A", 4)},
                 {"utf-16", QByteArray("\0A", 2)},
                 {"utf-32", QByteArray("\xFF\xFE\0\0"
                                       "A\0\0\0",
                                       8)},
                 {"utf-32", QByteArray("\0\0\xFE\xFF\0\0\0A", 8)},
                 {"utf-32", QByteArray("\0\0\0A", 4)}};
    // FF FE means little-endian and FE FF big-endian, and with no mark big-endian is assumed; the
    // mark itself never reaches the text.
    for (const auto& c : cases)
        EXPECT_EQ(TclTranslator::GetString(c.bytes, c.charSet), u"A"_qs)
            << c.charSet << " " << c.bytes.toHex().toStdString();
}

TEST(Translator, GetStringAndGetBytesBuffers) {
    const char bytes[] = {'x', 'a', 'b', '\0'};
    // The arguments are start index and count, so bytes 1 and 2 give "ab"; a zero count gives a
    // null QString.
    EXPECT_EQ(TclTranslator::GetString(bytes, 1, 3, "us-ascii"), u"ab"_qs);
    EXPECT_EQ(TclTranslator::GetString(bytes, 0, 0, "us-ascii"), QString());
    char out[3] = {'.', '.', '.'};
    // "éé" needs 4 UTF-8 bytes, but only 3 fit: the write stops at the buffer size even inside a
    // character and returns 3.
    EXPECT_EQ(TclTranslator::GetBytes(Text(u"éé"), out, 3, "utf-8"), 3);
    EXPECT_EQ(QByteArray(out, 3), "\xC3\xA9\xC3");
    EXPECT_EQ(TclTranslator::GetBytes(Text(u"é"), out, 0, "utf-8"), 0);
}

struct MapCase {
    const char* charSet;
    unsigned char in;
    unsigned char from; // TranslateFrom of `in`
};

class TranslationMaps : public ::testing::TestWithParam<MapCase> {};

TEST_P(TranslationMaps, MapsBytes) {
    const MapCase& c = GetParam();
    const QByteArray in(1, static_cast<char>(c.in));
    // windows-1251 and utf-8 have no map, so their bytes pass through unchanged.
    EXPECT_EQ(TclTranslator::TranslateFrom(c.charSet, in), QByteArray(1, static_cast<char>(c.from)))
        << c.charSet << " " << int(c.in);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TranslationMaps,
    ::testing::Values(MapCase{"koi8-r", 0xC1, 0xE0}, MapCase{"KOI8-R", 0xB3, 0xA8},
                      MapCase{"koi8-r", 0xB8, 0xA3}, MapCase{"windows-1251", 0xC1, 0xC1},
                      MapCase{"utf-8", 0xC1, 0xC1}, MapCase{"ISO-8859-2", 0xA1, 0xA5},
                      MapCase{"ISO-8859-2", 0xA9, 0x8A}, MapCase{"ISO-8859-2", 0xBE, 0x9E},
                      MapCase{"ibm866", 0x80, 0xC0}, MapCase{"ibm866", 0xF0, 0xA8},
                      MapCase{"ibm866", 0xF1, 0xB8}, MapCase{"ISO-8859-5", 0xB0, 0xC0},
                      MapCase{"ISO-8859-5", 0xA1, 0xA8}, MapCase{"ISO-8859-5", 0xF1, 0xB8},
                      MapCase{"koi8-u", 0xA4, 0xBA}, MapCase{"x-mac-cyrillic", 0x80, 0xC0},
                      MapCase{"x-mac-cyrillic", 0xDF, 0xFF}, MapCase{"KOI8-WIN", 0x9A, 0xDA},
                      MapCase{"WIN-KOI8", 0x95, 0xFF}, MapCase{"WIN-KOI8", 0xE0, 0xC1}));

TEST(TranslationMaps, ToMapsAndSevenBitBytes) {
    EXPECT_EQ(TclTranslator::TranslateTo("koi8-r", QByteArray("\xE0")), "\xC1");
    EXPECT_EQ(TclTranslator::TranslateTo("ISO-8859-2", QByteArray("\x8A\xA5")), "\xA9\xA1");
    EXPECT_EQ(TclTranslator::TranslateTo("ibm866", QByteArray("\xB8\xA8")), "\xF1\xF0");
    EXPECT_EQ(TclTranslator::TranslateTo("ISO-8859-5", QByteArray("\xC0")), "\xB0");
    // The QString overload maps each character below 256 as if it were a byte, so U+00C1 becomes
    // U+00E0.
    EXPECT_EQ(TclTranslator::TranslateFrom("koi8-r", Text(u"\u00C1")), Text(u"\u00E0"));
    // Round trip through the exact maps for the letters of the script.
    const QByteArray letters = "\xC0\xC1\xDF\xE0\xFF\xA8\xB8";
    // For these three charsets TranslateTo is the exact inverse of TranslateFrom on the listed
    // letters.
    for (const char* cs : {"ibm866", "ISO-8859-5", "koi8-r"})
        EXPECT_EQ(TclTranslator::TranslateFrom(cs, TclTranslator::TranslateTo(cs, letters)),
                  letters)
            << cs;
    QByteArray ascii(128, Qt::Uninitialized);
    for (int b = 0; b < 128; ++b)
        ascii[b] = static_cast<char>(b);
    QStringList rows;
    TclTranslator::GetSupportedCharSets(rows);
    // Every supported row must leave bytes 0 to 127 unchanged in both directions.
    for (const QString& row : rows) {
        EXPECT_EQ(TclTranslator::TranslateFrom(row, ascii), ascii) << row.toStdString();
        EXPECT_EQ(TclTranslator::TranslateTo(row, ascii), ascii) << row.toStdString();
    }
}

TEST(TranslationMaps, StreamsAreCutAndKeepTheirPositions) {
    QBuffer source, destination;
    source.setData("ab\xC1\xC1");
    destination.setData("0123456789");
    source.open(QIODevice::ReadOnly);
    destination.open(QIODevice::ReadWrite);
    source.seek(2);
    destination.seek(7);
    // The whole source is translated, 'a' and 'b' included, even though its position is 2. The
    // destination is overwritten from its start and cut to the new length.
    TclTranslator::TranslateFrom("koi8-r", &source, &destination);
    EXPECT_EQ(destination.data(), "ab\xE0\xE0");
    EXPECT_EQ(source.pos(), 2);
    EXPECT_EQ(destination.pos(), 4); // its old position is past the new end
    destination.seek(1);
    // With no map the bytes are copied as they are, and the in-range destination position 1 is
    // kept.
    TclTranslator::TranslateTo("x-unknown", &source, &destination); // no map: a copy
    EXPECT_EQ(destination.data(), "ab\xC1\xC1");
    EXPECT_EQ(destination.pos(), 1);
}

TEST(Utf8, OwnCodec) {
    EXPECT_EQ(TclTranslator::TranslateToUtf8(Text(u"A\u00E9\u20AC")), "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(TclTranslator::TranslateToUtf8(Text(u"\U0001F600")), "\xF0\x9F\x98\x80");
    // A lone high surrogate encodes as EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(TclTranslator::TranslateToUtf8(QString(QChar(0xD800)) + u"x"_qs), "\xEF\xBF\xBDx");
    EXPECT_EQ(TclTranslator::TranslateToUtf8(QString()), "");

    const struct {
        QByteArray bytes;
        const char16_t* text;
    } cases[] = {{"\xC3\xA9", u"é"},
                 {"\xC3\x41", u"\uFFFDA"},
                 {"\xC3 ", u"\uFFFD "},
                 {"\xE2\x82\xAC", u"€"},
                 {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
                 {"\xE2\x82", u"\uFFFD"},
                 {"\xC0\xAF", u"\uFFFD\uFFFD"},
                 {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                 {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                 {"a\x80z", u"a\uFFFDz"},
                 {"", u""}};
    for (const auto& c : cases)
        EXPECT_EQ(TclTranslator::TranslateFromUtf8(c.bytes), Text(c.text))
            << c.bytes.toHex().toStdString();

    QString every;
    // The first and last code point of each sequence length, 1 to 4 bytes. They must round trip
    // and match Qt's own toUtf8.
    for (char32_t u : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu})
        every += QString::fromUcs4(&u, 1);
    EXPECT_EQ(TclTranslator::TranslateFromUtf8(TclTranslator::TranslateToUtf8(every)), every);
    EXPECT_EQ(TclTranslator::TranslateToUtf8(every), every.toUtf8());
}

} // namespace
