/*
 * Tests RtfEscape against a table of texts and their expected RTF, and checks that RtfDocument
 * produces a 7-bit document with its header, its font table and the given size, with balanced
 * groups.
 */
#include "RtfWriter.h"

#include <gtest/gtest.h>

using platform::RtfDocument;
using platform::RtfEscape;

TEST(RtfWriter, EscapesEveryCharacterAsRtfNeedsIt) {
    struct Row {
        QString text;
        QByteArray rtf;
    };
    // Control characters become \'hh hex escapes. A code unit above 32767 is written as itself
    // minus 65536: 0xFFFD gives -3 and 0x8000 gives -32768, each followed by one ? as fallback.
    const Row rows[] = {
        {"http://example.com/a?b=c&d", "http://example.com/a?b=c&d"},
        {"a\\b{c}", "a\\\\b\\{c\\}"},
        {"a\r\nb\nc\rd", "a\\par\nb\\par\nc\\par\nd"},
        {"a\tb", "a\\tab b"},
        {QString(QChar(1)) + QChar(0x7f), "\\'01\\'7f"},
        // Non-ASCII as signed 16-bit \u values, each followed by one fallback character.
        {QString::fromUtf8("http://b\xC3\xBC"
                           "cher.example/\xE6\x97\xA5\xE6\x9C\xAC"),
         "http://b\\u252?cher.example/\\u26085?\\u26412?"},
        {QString(QChar(0xFFFD)), "\\u-3?"},
        {QString(QChar(0x8000)), "\\u-32768?"},
        {QString(QChar(0x7FFF)), "\\u32767?"},
        // A character outside the BMP: both halves of its surrogate pair.
        {QString::fromUcs4(U"\U0001F600"), "\\u-10179?\\u-8704?"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RtfEscape(r.text), r.rtf) << r.text.toStdString();
}

TEST(RtfWriter, DocumentIsSevenBitRtfInTheGivenFont) {
    const QByteArray doc =
        RtfDocument(QString::fromUtf8("http://x.example/\xC3\xA9\nline {2}"), "Tahoma", 8);
    EXPECT_TRUE(doc.startsWith("{\\rtf1\\ansi")) << doc.constData();
    EXPECT_TRUE(doc.contains("{\\fonttbl{\\f0\\fnil Tahoma;}}"));
    EXPECT_TRUE(doc.contains("\\fs16 http://x.example/\\u233?\\par\nline \\{2\\}\\par\n}"));
    EXPECT_TRUE(doc.trimmed().endsWith('}'));
    // 7-bit only, and the groups balance once escaped braces are left aside.
    int depth = 0;
    for (qsizetype i = 0; i < doc.size(); ++i) {
        ASSERT_GE(doc[i], 0) << "not 7-bit at " << i;
        if (doc[i] == '\\')
            ++i;
        else if (doc[i] == '{')
            ++depth;
        else if (doc[i] == '}') {
            ASSERT_GE(--depth, 0);
        }
    }
    EXPECT_EQ(depth, 0);
}
