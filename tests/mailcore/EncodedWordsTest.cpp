#include "clEncodedWords.h"
#include "clTranslator.h"

#include <gtest/gtest.h>

namespace {
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Every encoded word of a header value.
QList<QByteArray> wordsOf(const QByteArray& value) {
    QList<QByteArray> words;
    for (const QByteArray& line : value.split('\n'))
        words.append(line.trimmed());
    return words;
}
} // namespace

TEST(EncodedWords, EncodingFromLetter) {
    const std::pair<const char16_t*, TclEncodeMethod> rows[] = {{u"B", cmBase64},
                                                                {u"b", cmBase64},
                                                                {u"Q", cmQuotedPrintable},
                                                                {u"q", cmQuotedPrintable},
                                                                {u"", cmNone},
                                                                {u"X", cmNone},
                                                                {u"BQ", cmNone}};
    for (auto [letter, method] : rows)
        EXPECT_EQ(EncodingFromLetter(letter), method) << QString::fromUtf16(letter);
}

TEST(EncodedWords, EncodeChoosesWordsOnlyWhenNeeded) {
    EXPECT_EQ(EncodeHeaderText("", "utf-8", cmBase64, 76), QByteArray());
    EXPECT_EQ(EncodeHeaderText("Plain subject", "utf-8", cmNone, 76), "Plain subject");
    // An explicit method always encodes.
    EXPECT_EQ(EncodeHeaderText("Plain subject", "utf-8", cmQuotedPrintable, 76),
              "=?utf-8?Q?Plain_subject?=");
    EXPECT_EQ(EncodeHeaderText("Plain", "utf-8", cmBase64, 76), "=?utf-8?B?UGxhaW4=?=");
    // Underscore, question mark, equals sign and quotes are written as hexadecimal pairs.
    EXPECT_EQ(EncodeHeaderText("a_b?c=d\"e", "utf-8", cmQuotedPrintable, 76),
              "=?utf-8?Q?a=5Fb=3Fc=3Dd=22e?=");
    // Non-ASCII text with no method given still becomes words.
    const QByteArray grusse = EncodeHeaderText(u8("Grüße"), "iso-8859-1", cmNone, 76);
    EXPECT_TRUE(grusse.startsWith("=?iso-8859-1?")) << grusse;
    EXPECT_EQ(DecodeHeaderText(grusse, "us-ascii"), u8("Grüße"));
    // A charset that cannot hold the text: UTF-8 keeps every character.
    const QByteArray cyrillic = EncodeHeaderText(u8("Привет"), "iso-8859-1", cmBase64, 76);
    EXPECT_TRUE(cyrillic.startsWith("=?utf-8?B?")) << cyrillic;
    EXPECT_EQ(DecodeHeaderText(cyrillic, ""), u8("Привет"));
}

TEST(EncodedWords, RoundTripsThroughWords) {
    const QString long_ = u8("Ein ziemlich langer Betreff mit Umlauten: äöü ÄÖÜ ß, und noch mehr "
                             "Text, damit er über mehrere Wörter geht — 😀 am Ende.");
    struct Row {
        QString text;
        const char* charset;
        TclEncodeMethod method;
    };
    const Row rows[] = {
        {u8("Grüße aus Köln"), "utf-8", cmQuotedPrintable},
        {u8("Grüße aus Köln"), "utf-8", cmBase64},
        {u8("Grüße aus Köln"), "iso-8859-1", cmQuotedPrintable},
        {u8("snake_case? yes=no"), "utf-8", cmQuotedPrintable},
        {long_, "utf-8", cmQuotedPrintable},
        {long_, "utf-8", cmBase64},
        {u8("Привет, мир"), "koi8-r", cmBase64},
        {u8("日本語の件名です"), "shift_jis", cmBase64},
        {QString(200, u'x'), "utf-8", cmNone}, // one long ASCII line is encoded too
    };
    for (const Row& r : rows) {
        const QByteArray value = EncodeHeaderText(r.text, r.charset, r.method, 76);
        for (const QByteArray& word : wordsOf(value)) {
            EXPECT_LE(word.size(), 75) << word;
            EXPECT_TRUE(word.startsWith("=?") && word.endsWith("?=")) << word;
            // Each word decodes on its own: no character is split between two words.
            EXPECT_FALSE(DecodeHeaderText(word, "").contains(QChar(0xFFFD))) << word;
        }
        // Folded as a header writer folds it, then read back.
        QByteArray folded = value;
        folded.replace("\r\n", "\r\n\t");
        EXPECT_EQ(DecodeHeaderText(folded, "us-ascii"), r.text) << value;
    }
}

TEST(EncodedWords, DecodeForeignInput) {
    struct Row {
        const char* raw;
        const char* charset;
        const char* text;
    };
    const Row rows[] = {
        {"=?iso-8859-1?q?caf=E9?= =?utf-8?b?w6k=?=", "", "caféé"},
        // A character split over two words.
        {"=?utf-8?B?w6Q=?= =?utf-8?B?w7Y=?=", "", "äö"},
        {"=?UTF-8?Q?=C3?=\r\n\t=?UTF-8?Q?=A4?=", "", "ä"},
        // A first word ending in padding never swallows the next one.
        {"=?utf-8?B?YQ==?==?utf-8?B?Yg==?=", "", "ab"},
        // Underscores are blanks; an encoded underscore stays one.
        {"=?utf-8?Q?a_b=5Fc?=", "", "a b_c"},
        // Text between words stays; only whitespace between two words goes.
        {"Re: =?utf-8?Q?caf=C3=A9?= and =?utf-8?Q?th=C3=A9?=!", "", "Re: café and thé!"},
        // A broken word stays as it came, and later words still decode.
        {"=?utf-8?X?abc?= =?utf-8?Q?ok?=", "", "=?utf-8?X?abc?= ok"},
        // "=?" without a proper word: the rest is text.
        {"a =?utf-8?QQ?x?= =?utf-8?Q?ok?=", "", "a =?utf-8?QQ?x?= =?utf-8?Q?ok?="},
        {"no words here", "iso-8859-1", "no words here"},
        {"", "", ""},
        // Raw 8-bit text: the message charset, else UTF-8 when valid, else windows-1252.
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "", "Grüße"},
        {"\xf0\xd2\xc9\xd7\xc5\xd4", "koi8-r", "Привет"},
        // A field in UTF-8 (internationalised mail) beside a single-byte body charset; that
        // charset's own text stays its own.
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "iso-8859-1", "Grüße"},
        {"Gr\xfc\xdf"
         "e",
         "iso-8859-1", "Grüße"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "windows-1252", "Grüße"},
        // A multibyte charset's pairs that happen to be valid UTF-8 keep their charset.
        {"\xc3\xa9", "shift_jis", "\uff83\uff69"},
        {"caf\xe9 \x80", "", "café €"},
        // A charset with a language tag.
        {"=?utf-8*en?Q?hello?=", "", "hello"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DecodeHeaderText(QByteArray(r.raw), r.charset), u8(r.text)) << r.raw;
}

TEST(EncodedWords, Mailboxes) {
    QString name, email;
    EXPECT_TRUE(SplitMailbox("\"John Doe\" <j@x.org>", name, email));
    EXPECT_EQ(name, "John Doe");
    EXPECT_EQ(email, "j@x.org");
    EXPECT_FALSE(SplitMailbox("<j@x.org>", name, email));
    EXPECT_EQ(name, "j@x.org");
    EXPECT_EQ(JoinMailbox("John Doe", "j@x.org"), "\"John Doe\" <j@x.org>");
    EXPECT_EQ(JoinMailbox("", "j@x.org"), "j@x.org");

    // A bare address is left as it is, brackets included.
    EXPECT_EQ(EncodeMailbox("<j@x.org>", "utf-8", cmNone, 76), "<j@x.org>");
    EXPECT_EQ(EncodeMailbox("John Doe <j@x.org>", "utf-8", cmNone, 76), "\"John Doe\" <j@x.org>");
    const QByteArray encoded = EncodeMailbox(u8("Jürgen Groß <jg@x.org>"), "utf-8", cmNone, 76);
    EXPECT_TRUE(encoded.startsWith("=?utf-8?")) << encoded;
    EXPECT_TRUE(encoded.endsWith(" <jg@x.org>")) << encoded;
    EXPECT_EQ(DecodeMailbox(encoded, ""), u8("\"Jürgen Groß\" <jg@x.org>"));
    // A name with no address comes back unchanged.
    EXPECT_EQ(DecodeMailbox("=?utf-8?Q?J=C3=BCrgen?=", ""), "=?utf-8?Q?J=C3=BCrgen?=");
    // A quoted word (not allowed, but common) and a raw UTF-8 name both decode.
    EXPECT_EQ(DecodeMailbox("\"=?utf-8?Q?J=C3=BCrgen?=\" <j@x.org>", ""), u8("Jürgen <j@x.org>"));
    EXPECT_EQ(DecodeMailbox("J\xc3\xbcrgen <j@x.org>", ""), u8("Jürgen <j@x.org>"));

    // An address beyond ASCII is one address: no name is made of a piece of it, and it is
    // written out as it came.
    const QString eai = u8("jürgen@bücher.example");
    EXPECT_FALSE(SplitMailbox(eai, name, email));
    EXPECT_EQ(email, eai);
    EXPECT_EQ(EncodeMailbox(eai, "utf-8", cmNone, 76), eai.toUtf8());
    EXPECT_EQ(DecodeMailbox(eai.toUtf8(), ""), eai);
    EXPECT_TRUE(SplitMailbox(u8("Jürgen ") + eai, name, email));
    EXPECT_EQ(name, u8("Jürgen"));
    EXPECT_EQ(email, eai);
    EXPECT_EQ(DecodeMailbox(EncodeMailbox(u8("Jürgen ") + eai, "utf-8", cmNone, 76), ""),
              u8("Jürgen <jürgen@bücher.example>"));
}
