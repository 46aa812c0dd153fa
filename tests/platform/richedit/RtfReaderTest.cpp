/*
 * Tests ReadRtf on hand-written RTF. It checks which characters each construct yields, how control
 * words become text styles that groups restore, which embedded pictures are kept, which inputs are
 * refused, and a word-processor sample from the fixtures. Read returns the content after checking
 * that the read succeeded. StyleOfText finds the style of the first text run that contains a given
 * string.
 */
#include "RichEditTestUtil.h"
#include "richedit/RVRtf.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace platform;

namespace {

RVContent Read(const QByteArray& rtf) {
    RVContent c;
    QString error;
    // A failure is reported through EXPECT rather than ASSERT, so the content is still returned
    // for the caller's checks.
    EXPECT_TRUE(ReadRtf(rtf, c, &error)) << rtf.constData() << " " << error.toStdString();
    return c;
}

// The style of the run that holds AText.
const TFontInfo* StyleOfText(const RVContent& c, const QString& AText) {
    // The search goes paragraph by paragraph, and the first run that contains the text wins. With
    // repeated text only the earliest run counts.
    for (const RVPara& p : c.Paras)
        for (const RVRun& r : p.Runs)
            if (r.RunKind == RVRun::rkText && r.Text.contains(AText))
                return &c.Styles.TextStyles[r.StyleNo];
    // Returns nullptr when no text run contains AText.
    return nullptr;
}

} // namespace

TEST(RtfReader, TextFromEveryKindOfSource) {
    struct Row {
        QByteArray rtf;
        QString text;
    };
    const Row rows[] = {
        // \u with its fallback characters (\ucN), which are never shown.
        {"{\\rtf1\\ansi\\uc1\\u1046?abc}", QString::fromUtf8("Жabc")},
        {"{\\rtf1\\ansi\\uc2\\u1046??x}", QString::fromUtf8("Жx")},
        {"{\\rtf1\\ansi\\uc0\\u1046 x}", QString::fromUtf8("Жx")},
        {"{\\rtf1\\ansi\\uc1\\u-3999?}", QString(QChar(char16_t(-3999)))},
        {"{\\rtf1\\ansi\\uc1\\u233\\'e9 x}", QString::fromUtf8("é x")},
        // A group's \uc ends with the group.
        {"{\\rtf1\\ansi\\uc1{\\uc2\\u1046??}\\u1046?y}", QString::fromUtf8("ЖЖy")},
        // \'hh in the code page of the run's font: its charset, else the document's.
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset204 Arial "
         "Cyr;}}\\f1 \\'e9\\f0 \\'e9}",
         QString::fromUtf8("йé")},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", QString::fromUtf8("Аб")},
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\cpg1253 Greek;}}\\f0 \\'e1}", QString::fromUtf8("α")},
        // Double-byte characters split over two \'hh.
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset128 Gothic;}}\\f0 \\'93\\'fa}",
         QString::fromUtf8("日")},
        // Nested groups, escapes, paragraph and line breaks, tabs and special characters.
        {"{\\rtf1 a{b{\\b c}d}e\\par f\\line g\\tab h}", QString::fromUtf8("abcde\nf\u2028g\th")},
        {"{\\rtf1 \\{x\\}\\\\ \\~\\emdash\\ldblquote q\\rdblquote}",
         QString::fromUtf8("{x}\\ \u00a0—“q”")},
        // Skipped destinations: unknown \* ones, and those that hold no body text.
        {"{\\rtf1 a{\\*\\unknowndest hidden {nested \\} text}}b}", "ab"},
        {"{\\rtf1{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\*\\generator G;}x}", "x"},
        {"{\\rtf1 a{\\*}\\b b}", "ab"},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt link}}}", "link"},
        // Binary data is skipped whole, braces and all.
        {"{\\rtf1 a{\\*\\blob\\bin4 }{}{b}c}", "ac"},
        // Control characters are no text: only \par ends a paragraph.
        {"{\\rtf1 a\\'0d\\'0ab\\u10?\\u8233?c}", "abc"},
        // Line ends in the source are not text; \<CR> and \<LF> are paragraph ends.
        {"{\\rtf1 a\r\nb\\\nc}", "ab\nc"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Read(r.rtf).PlainText(), r.text) << r.rtf.constData();
}

TEST(RtfReader, FormattingBecomesStylesAndGroupsRestoreIt) {
    const RVContent c = Read("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
                             "{\\colortbl;\\red255\\green0\\blue0;}"
                             "\\f0\\fs24 a{\\b\\i\\ul\\cf1\\f1\\fs40 b}c\\strike d\\plain e}");
    ASSERT_EQ(c.Paras.size(), 1);
    const TFontInfo* a = StyleOfText(c, "a");
    const TFontInfo* b = StyleOfText(c, "b");
    const TFontInfo* d = StyleOfText(c, "d");
    ASSERT_TRUE(a && b && d);
    EXPECT_EQ(a->FontName, "Arial");
    EXPECT_EQ(a->Size, 12);
    EXPECT_FALSE(a->Bold);
    EXPECT_EQ(b->FontName, "Courier New");
    EXPECT_EQ(b->Size, 20);
    EXPECT_TRUE(b->Bold && b->Italic && b->Underline);
    EXPECT_EQ(b->Color, QColor(255, 0, 0));
    EXPECT_TRUE(d->StrikeOut);
    // "a" and "c" share one style: the group gave its formatting back.
    EXPECT_EQ(c.Paras[0].Runs[0].Text, "a");
    EXPECT_EQ(c.Paras[0].Runs[2].Text, "c");
    EXPECT_EQ(c.Paras[0].Runs[0].StyleNo, c.Paras[0].Runs[2].StyleNo);
}

TEST(RtfReader, PngAndJpegPicturesAreReadOthersLeftOut) {
    const QByteArray png = PictureBytes("PNG");
    const QByteArray jpeg = PictureBytes("JPEG");
    // \picwgoal300 and \pichgoal150 are in twips, and at 15 twips per pixel that is 20 by 10, not
    // the 12 by 8 of \picw and \pich.
    const RVContent c =
        Read("{\\rtf1 x{\\*\\shppict{\\pict\\pngblip\\picw12\\pich8\\picwgoal300\\pichgoal150\n" +
             HexOf(png) +
             "}}{\\nonshppict{\\pict\\wmetafile8 0102}}y"
             "{\\pict\\jpegblip\\picscalex50\\picscaley200 " +
             HexOf(jpeg) +
             "}"
             "{\\pict\\emfblip 01000000}z}");
    ASSERT_EQ(c.Paras.size(), 1);
    const QList<RVRun>& runs = c.Paras[0].Runs;
    ASSERT_EQ(runs.size(), 5);
    EXPECT_EQ(runs[0].Text, "x");
    ASSERT_EQ(runs[1].RunKind, RVRun::rkPicture);
    EXPECT_EQ(runs[1].Pic.Data, png);
    EXPECT_EQ(runs[1].Pic.Size, QSize(20, 10)); // 300 x 150 twips
    EXPECT_EQ(runs[2].Text, "y");
    ASSERT_EQ(runs[3].RunKind, RVRun::rkPicture);
    EXPECT_EQ(runs[3].Pic.Data, jpeg);
    // The 12x8 JPEG scaled by 50% and 200% gives 6 by 16.
    EXPECT_EQ(runs[3].Pic.Size, QSize(6, 16)); // its own size, scaled
    EXPECT_EQ(runs[4].Text, "z");
}

TEST(RtfReader, DamagedDocumentsAreRefused) {
    const QByteArray damaged[] = {
        "",
        "plain text",
        "{\\rtf1 abc",
        "{\\rtf1 {\\b abc}",
        "{\\rtf1 a{\\*\\x b}",
        "{\\rtf1 a{\\*\\x \\bin100 b}}",
        "{\\rtf1 \\bin9 ab}",
        QByteArray(3000, '{').prepend("{\\rtf1 ") + QByteArray(3001, '}'),
    };
    for (const QByteArray& rtf : damaged) {
        RVContent c;
        QString error;
        EXPECT_FALSE(ReadRtf(rtf, c, &error)) << rtf.left(40).constData();
        // Every refusal comes with an error message.
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(RtfReader, DocumentInTheStyleOfAWordProcessor) {
    QFile f(QStringLiteral(NORVALITH_SOURCE_DIR "/tests/fixtures/richedit/writer-style.rtf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const RVContent c = Read(f.readAll());
    EXPECT_EQ(c.PlainText(), QString::fromUtf8("Plain bold and italic, underlined.\n"
                                               "Red centred\nПривет €"));
    ASSERT_EQ(c.Paras.size(), 3);
    const TFontInfo* plain = StyleOfText(c, "Plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->FontName, "Calibri");
    EXPECT_EQ(plain->Size, 11);
    EXPECT_FALSE(plain->Bold || plain->Italic || plain->Underline);
    EXPECT_TRUE(StyleOfText(c, "bold")->Bold);
    EXPECT_TRUE(StyleOfText(c, "italic")->Italic);
    EXPECT_TRUE(StyleOfText(c, "underlined")->Underline);
    const TFontInfo* red = StyleOfText(c, "Red");
    EXPECT_EQ(red->FontName, "Arial");
    EXPECT_EQ(red->Size, 14);
    EXPECT_EQ(red->Color, QColor(255, 0, 0));
    const TFontInfo* cyr = StyleOfText(c, QString::fromUtf8("Привет"));
    EXPECT_EQ(cyr->FontName, "Times New Roman Cyr");
    // The font's charset 204 is kept on the style.
    EXPECT_EQ(cyr->Charset, 204);
    const TParaInfo& centred = c.Styles.ParaStyles[c.Paras[1].ParaNo];
    EXPECT_EQ(centred.Alignment, rvaCenter);
    // 200 twips at 15 per pixel is 13.3, which is stored as 13.
    EXPECT_EQ(centred.SpaceAfter, 13); // 200 twips
    EXPECT_EQ(c.Styles.ParaStyles[c.Paras[0].ParaNo].Alignment, rvaLeft);
}
