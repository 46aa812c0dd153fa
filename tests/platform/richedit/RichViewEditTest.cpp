/*
 * Exercises TRichViewEdit end to end. It covers style conversion through the OnStyleConversion
 * callback, plain-text loading and saving with encoding detection, HTML export and import, RTF and
 * native round trips, refusal of damaged input, pictures and rule lines, printing and the
 * clipboard. SampleContent builds one document holding everything each format must keep. Most
 * tests save that document in one format, read it back into another editor and compare the
 * Describe text of the two. Select and the file helpers wrap QTextCursor and QFile to keep the
 * test bodies short.
 */
#include "richedit/RichViewEdit.h"
#include "RichEditTestUtil.h"
#include "richedit/RVPrint.h"
#include "richedit/RVRtf.h"
#include "richedit/RVText.h"
#include "richedit/RvHtmlImporter.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <gtest/gtest.h>

using namespace platform;

namespace {

void Select(TRichViewEdit& rv, int from, int to) {
    // The anchor goes to from and the position to to, so a to below from gives a backward
    // selection.
    QTextCursor c = rv.textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    rv.setTextCursor(c);
}

void WriteBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // after a failed open.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty bytes, which the callers' comparisons then fail
    // on.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A document with what every format must keep: styles, paragraph styles, characters outside
// any code page, RTF's special characters, a line break, pictures and a rule line.
RVContent SampleContent() {
    RVContent c;
    // The bold style starts as a copy of style 0, so it differs from the default only in Bold and
    // Color.
    TFontInfo bold = c.Styles.TextStyles[0];
    bold.Bold = true;
    bold.Color = QColor(200, 10, 10);
    const int b = c.Styles.TextStyles.FindOrAdd(0, bold);
    // big starts from a default-constructed TFontInfo rather than from style 0, so every attribute
    // it needs is set here.
    TFontInfo big;
    big.FontName = "Courier New";
    big.Size = 18;
    big.Italic = true;
    big.Underline = true;
    big.StrikeOut = true;
    big.BackColor = QColor(0, 255, 0);
    const int g = c.Styles.TextStyles.FindOrAdd(0, big);
    TParaInfo centre;
    centre.Alignment = rvaCenter;
    centre.LeftIndent = 20;
    centre.FirstIndent = -10;
    centre.SpaceAfter = 6;
    const int pc = c.Styles.ParaStyles.FindOrAdd(0, centre);

    auto text = [](int style, const QString& t) {
        RVRun r;
        r.StyleNo = style;
        r.Text = t;
        return r;
    };
    RVPara p1;
    // The third run holds a Cyrillic letter, the euro sign and an emoji outside the Basic
    // Multilingual Plane, which takes a surrogate pair in UTF-16.
    p1.Runs = {text(0, "Hello "), text(b, "bold"), text(0, QString::fromUtf8(" Ж€😀"))};
    RVPara p2;
    p2.ParaNo = pc;
    RVRun pic;
    pic.RunKind = RVRun::rkPicture;
    pic.Pic = *TRVPicture::FromData(PictureBytes("PNG"));
    RVRun jpg = pic;
    jpg.Pic = *TRVPicture::FromData(PictureBytes("JPEG", QSize(9, 7)));
    // Braces, backslash and tab are characters that RTF has to escape. U+2028 is the line break
    // within a paragraph.
    p2.Runs = {text(g, QString::fromUtf8("{a}\\b\tc\u2028d")), pic, text(0, "e"), jpg};
    // The rule keeps the default colour and gets width 2, which Describe writes as "RULE w2"
    // followed by the colour's name.
    RVPara rule;
    rule.Rule = true;
    rule.RuleWidth = 2;
    RVPara p3;
    p3.Runs = {text(0, "end")};
    c.Paras = {p1, p2, rule, p3};
    return c;
}

} // namespace

TEST(RichViewEdit, StyleConversionFindsOrAddsTheStyle) {
    TRichViewEdit rv;
    TRVStyleConversionValues values;
    // The editor asks this callback for the style to use for each selected run. ConvertTextStyle
    // returns a style that is styleNo with the change for code applied, adding that style to the
    // sheet when none matches.
    rv.OnStyleConversion = [&](int styleNo, int code, bool, int& newStyleNo) {
        newStyleNo = rv.Style().ConvertTextStyle(styleNo, code, values);
    };
    rv.InsertText("one two three");
    // A fresh editor has only style 0, and the inserted text uses it.
    ASSERT_EQ(rv.Style().TextStyles.Count(), 1);

    values.Bold = true;
    // Positions 0 to 3 cover "one", and 8 to 13 below cover "three", which leaves " two " in style
    // 0 between them: three runs.
    Select(rv, 0, 3);
    rv.ApplyStyleConversion(rvscBold);
    ASSERT_EQ(rv.Style().TextStyles.Count(), 2); // the first Bold adds a style
    EXPECT_TRUE(rv.Style().TextStyles[1].Bold);
    EXPECT_FALSE(rv.Style().TextStyles[1].Standard);
    Select(rv, 8, 13);
    rv.ApplyStyleConversion(rvscBold);
    EXPECT_EQ(rv.Style().TextStyles.Count(), 2); // the second reuses it
    const RVContent c = rv.Content();
    ASSERT_EQ(c.Paras[0].Runs.size(), 3);
    EXPECT_EQ(c.Paras[0].Runs[0].StyleNo, 1);
    EXPECT_EQ(c.Paras[0].Runs[1].StyleNo, 0);
    EXPECT_EQ(c.Paras[0].Runs[2].StyleNo, 1);

    // Bold off again on bold text finds style 0.
    values.Bold = false;
    // With values.Bold false, converting style 1 matches the plain style 0 again, so no third
    // style appears.
    Select(rv, 0, 3);
    rv.ApplyStyleConversion(rvscBold);
    EXPECT_EQ(rv.Content().Paras[0].Runs[0].StyleNo, 0);
    EXPECT_EQ(rv.Style().TextStyles.Count(), 2);

    // Moving the caret into bold text tells of the style without converting anything.
    int told = 0;
    rv.OnCurTextStyleChanged = [&] { ++told; };
    QTextCursor caret = rv.textCursor();
    // Position 10 lies inside "three", which is in style 1, while the caret was last in "one",
    // which is back in style 0: one change to report.
    caret.setPosition(10);
    rv.setTextCursor(caret);
    EXPECT_EQ(rv.CurTextStyleNo(), 1);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(rv.Style().TextStyles.Count(), 2);
}

TEST(RichViewEdit, EachConversionCodeChangesItsProperty) {
    // One set of values serves every code. Each row checks that its code takes only its own part
    // of the values. The checks also show that style 0 is Arial at size 10, since rvscFontName
    // keeps size 10 and rvscFontSize keeps Arial.
    TRVStyleConversionValues v;
    v.Bold = v.Italic = v.Underline = true;
    v.FontName = "Verdana";
    v.FontSize = 14;
    v.Font = QFont("Georgia", 22);
    v.Font.setItalic(true);
    struct Row {
        int code;
        std::function<bool(const TFontInfo&)> check;
    };
    const Row rows[] = {
        {rvscBold, [](const TFontInfo& f) { return f.Bold && !f.Italic; }},
        {rvscItalic, [](const TFontInfo& f) { return f.Italic && !f.Bold; }},
        {rvscUnderline, [](const TFontInfo& f) { return f.Underline && !f.Bold; }},
        {rvscFontName, [](const TFontInfo& f) { return f.FontName == "Verdana" && f.Size == 10; }},
        {rvscFont,
         [](const TFontInfo& f) {
             return f.FontName == "Georgia" && f.Size == 22 && f.Italic && !f.Bold;
         }},
        {rvscFontSize, [](const TFontInfo& f) { return f.Size == 14 && f.FontName == "Arial"; }},
    };
    for (const Row& r : rows) {
        // A fresh TRVStyle for each row, so each code's new style is number 1, after the default
        // 0. A second identical conversion must find number 1 rather than add number 2.
        TRVStyle st;
        const int no = st.ConvertTextStyle(0, r.code, v);
        ASSERT_EQ(no, 1) << r.code;
        EXPECT_TRUE(r.check(st.TextStyles[no])) << r.code;
        EXPECT_EQ(st.ConvertTextStyle(0, r.code, v), 1) << r.code;
    }
}

TEST(RichViewEdit, UnicodeTextIsDetectedAndLoadedLineByLine) {
    struct Row {
        QByteArray bytes;
        bool unicode;
    };
    // The rows are little-endian and big-endian UTF-16 with a mark, UTF-16 without a mark, bytes
    // that begin with a UTF-8 mark (which is not UTF-16), plain text, and empty bytes.
    const Row rows[] = {
        {QByteArray("\xFF\xFE"
                    "a\0b\0",
                    6),
         true},
        {QByteArray("\xFE\xFF\0a\0b", 6), true},
        {QByteArray("a\0b\0c\0\r\0\n\0", 10), true}, // no mark, but plainly UTF-16
        {"\xEF\xBB\xBFplain", false},
        {"plain text", false},
        {"", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsUnicodeText(r.bytes), r.unicode) << r.bytes.toHex().constData();

    QTemporaryDir dir;
    const QString path = dir.filePath("u.txt");
    // CRLF and LF both end a paragraph, and the blank line becomes an empty paragraph: four
    // paragraphs in all.
    const QString text = QString::fromUtf8("Жук 😀\r\nline two\n\nlast");
    QByteArray le("\xFF\xFE", 2);
    // The UTF-16 code units of the string are copied as raw bytes, two per unit, after the FF FE
    // mark.
    le += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    WriteBytes(path, le);
    TRichViewEdit rv;
    TFontInfo other;
    other.FontName = "Verdana";
    const int style = rv.Style().TextStyles.Add(other);
    int changes = 0;
    rv.OnChange = [&] { ++changes; };
    // Every loaded paragraph takes the given text style number, which is checked on paragraph 1
    // below.
    ASSERT_TRUE(rv.LoadTextW(path, style, 0));
    EXPECT_EQ(changes, 0); // a load is no edit
    const RVContent c = rv.Content();
    EXPECT_EQ(c.PlainText(), QString::fromUtf8("Жук 😀\nline two\n\nlast"));
    ASSERT_EQ(c.Paras.size(), 4);
    EXPECT_EQ(c.Paras[1].Runs[0].StyleNo, style);
    // The load leaves the editor unmodified. The first insert then fires OnChange once and sets
    // Modified.
    EXPECT_FALSE(rv.Modified());
    rv.InsertText("x");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(rv.Modified());

    // 8-bit text: UTF-8 when it is valid UTF-8, else the style's code page.
    WriteBytes(path, "caf\xE9");
    // E9 on its own is not valid UTF-8, so it is read in style 0's code page as é. The next file
    // holds é as the valid UTF-8 pair C3 A9, and both give the same text.
    ASSERT_TRUE(rv.LoadText(path, 0, 0));
    EXPECT_EQ(rv.Content().PlainText(), QString::fromUtf8("café"));
    WriteBytes(path, "caf\xC3\xA9");
    ASSERT_TRUE(rv.LoadText(path, 0, 0));
    EXPECT_EQ(rv.Content().PlainText(), QString::fromUtf8("café"));
}

TEST(RichViewEdit, TextSaveWrapsAtTheLineWidth) {
    RVContent c;
    RVRun r;
    // The text is 30 x's, 60 y's and 100 z's separated by blanks. At width 80 each word gets its
    // own line, the z word is cut hard into 80 and 20, and the rule is written as 80 dashes, with
    // CRLF between lines and none after the last.
    r.Text = QString(30, u'x') + u' ' + QString(60, u'y') + u' ' + QString(100, u'z');
    RVPara p;
    p.Runs = {r};
    RVPara rule;
    rule.Rule = true;
    c.Paras = {p, rule};
    const QByteArray text = WriteText(c, 80, false);
    EXPECT_EQ(text, QString(30, u'x') + "\r\n" + QString(60, u'y') + "\r\n" + QString(80, u'z') +
                        "\r\n" + QString(20, u'z') + "\r\n" + QString(80, u'-'))
        << text.constData();
    // With true the output is UTF-16 with the FF FE mark. The false call above writes 8-bit text.
    const QByteArray wide = WriteText(SampleContent(), 80, true);
    EXPECT_TRUE(wide.startsWith("\xFF\xFE"));
    // u"Ж€" is two UTF-16 units, which is four bytes.
    EXPECT_TRUE(wide.contains(QByteArray(reinterpret_cast<const char*>(u"Ж€"), 4)));
}

TEST(RichViewEdit, TextSaveLosesNoLetterAndReadsBack) {
    struct Row {
        QString text;
        QByteArray bytes; // what the file must hold; empty: only that it reads back
    };
    // The first text fits code page 1252 and must be written in it byte for byte. The second does
    // not fit, and must still read back whole with no "?" in place of a letter.
    const Row rows[] = {
        {QString::fromUtf8("Grüße € café"), "Gr\xFC\xDF"
                                            "e \x80 caf\xE9"}, // fits code page 1252
        {QString::fromUtf8("Привет, мир\nΩ 😀 ü"), {}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        TRichViewEdit rv;
        rv.InsertText(r.text);
        ASSERT_TRUE(rv.SaveText(path, 80));
        const QByteArray bytes = ReadBytes(path);
        if (!r.bytes.isEmpty())
            EXPECT_EQ(bytes, r.bytes);
        else
            EXPECT_FALSE(bytes.contains('?')) << bytes.toHex().constData();
        EXPECT_FALSE(IsUnicodeText(bytes)); // the text entries read it as 8-bit text
        TRichViewEdit back;
        ASSERT_TRUE(back.LoadText(path, 0, 0));
        EXPECT_EQ(back.Content().PlainText(), r.text);
    }
}

TEST(RichViewEdit, BothHtmlFormsReadBackWithTheSameLook) {
    RVContent c = SampleContent();
    // Paragraphs spaced apart, and an empty one in a large style: its height is its look.
    TParaInfo spaced;
    spaced.SpaceBefore = 8;
    spaced.SpaceAfter = 4;
    spaced.RightIndent = 12;
    const int ps = c.Styles.ParaStyles.FindOrAdd(0, spaced);
    TFontInfo large = c.Styles.TextStyles[0];
    large.Size = 20;
    large.Underline = true;
    const int tl = c.Styles.TextStyles.FindOrAdd(0, large);
    // The empty paragraph holds one empty run in style tl, so only that text style gives its
    // height.
    RVPara empty;
    empty.Runs = {RVRun{RVRun::rkText, tl, QString(), {}}};
    RVPara under;
    under.ParaNo = ps;
    under.Runs = {RVRun{RVRun::rkText, tl, QStringLiteral("under"), {}}};
    // The empty paragraph is inserted as paragraph 1 and appended again at the very end, after the
    // spaced one.
    c.Paras.insert(1, empty);
    c.Paras.append(under);
    c.Paras.append(empty);
    QTemporaryDir dir;
    // Each paragraph's alignment, indents and spacing, and the look of each of its text runs
    // (of its text style, when it is empty): font, size, bold, italic, underline, colour.
    auto look = [](const RVContent& AContent) {
        const TRVStyle& st = AContent.Styles;
        auto font = [&](int AStyleNo) {
            const TFontInfo& f = st.TextStyles[st.ValidTextStyle(AStyleNo)];
            // An invalid colour counts as #000000, so an unset colour and an explicit black
            // compare equal after import.
            return QStringLiteral(" [%1 %2 %3%4%5 %6]")
                .arg(f.FontName)
                .arg(f.Size)
                .arg(f.Bold ? "b" : "")
                .arg(f.Italic ? "i" : "")
                .arg(f.Underline ? "u" : "")
                .arg(f.Color.isValid() ? f.Color.name() : QStringLiteral("#000000"));
        };
        QStringList paras;
        for (const RVPara& p : AContent.Paras) {
            if (p.Rule) {
                paras << QStringLiteral("rule");
                continue;
            }
            const TParaInfo& pi = st.ParaStyles[st.ValidParaStyle(p.ParaNo)];
            QString line = QStringLiteral("a%1 li%2 ri%3 fi%4 sb%5 sa%6 |")
                               .arg(pi.Alignment)
                               .arg(pi.LeftIndent)
                               .arg(pi.RightIndent)
                               .arg(pi.FirstIndent)
                               .arg(pi.SpaceBefore)
                               .arg(pi.SpaceAfter);
            bool anyText = false;
            for (const RVRun& r : p.Runs)
                if (r.RunKind == RVRun::rkText && !r.Text.isEmpty()) {
                    line += font(r.StyleNo) + u' ' + r.Text.simplified(); // tabs as blanks
                    anyText = true;
                } else if (r.RunKind == RVRun::rkPicture) {
                    line += QStringLiteral(" {picture}");
                    anyText = true;
                }
            // A paragraph with no text and no picture is described by its first run's text style.
            // value(0) gives a default run when the list is empty.
            if (!anyText)
                line += QStringLiteral(" empty") + font(p.Runs.value(0).StyleNo);
            paras << line;
        }
        return paras;
    };
    TRichViewEdit rv;
    rv.SetContent(c);
    const QStringList written = look(rv.Content());
    // Each pass saves the page in one HTML form, checks for a marker that only that form writes,
    // and reads the page back through TRvHtmlImporter into a fresh editor.
    for (bool css : {true, false}) {
        SCOPED_TRACE(css ? "with CSS" : "simplified");
        const QString page = dir.filePath(css ? "css.html" : "simple.html");
        // The call passes an empty title, picture files named from "img", and no options.
        ASSERT_TRUE(css ? rv.SaveHTMLEx(page, "", "img", 0) : rv.SaveHTML(page, "", "img", 0));
        EXPECT_TRUE(ReadBytes(page).contains(css ? "text-decoration: underline" : "<u>under</u>"));
        TRichViewEdit back;
        TRvHtmlImporter importer;
        importer.RichView = &back;
        ASSERT_TRUE(importer.LoadHtmlFile(page));
        EXPECT_EQ(look(back.Content()), written);
    }
}

TEST(RichViewEdit, RtfAndNativeFormatsKeepTheDocument) {
    TRichViewEdit rv;
    rv.SetContent(SampleContent());
    // The background colour is checked only through the native format, at the end.
    rv.SetBackgroundColor(QColor(250, 250, 200));
    const RVContent before = rv.Content();
    ASSERT_EQ(Describe(before), Describe(SampleContent()));

    QTemporaryDir dir;
    ASSERT_TRUE(rv.SaveRTF(dir.filePath("a.rtf")));
    ASSERT_TRUE(rv.SaveRVF(dir.filePath("a.rvf")));
    const QByteArray rtf = ReadBytes(dir.filePath("a.rtf"));
    // Every byte must be 7-bit, so characters outside ASCII and picture data have to be written as
    // RTF escapes.
    for (char ch : rtf)
        ASSERT_GE(ch, 0) << "RTF is 7-bit";

    TRichViewEdit fromRtf;
    ASSERT_TRUE(fromRtf.LoadRTF(dir.filePath("a.rtf"))) << fromRtf.LastError().toStdString();
    EXPECT_EQ(Describe(fromRtf.Content()), Describe(before));

    TRichViewEdit fromRvf;
    ASSERT_TRUE(fromRvf.LoadRVF(dir.filePath("a.rvf"))) << fromRvf.LastError().toStdString();
    const RVContent after = fromRvf.Content();
    EXPECT_EQ(Describe(after), Describe(before));
    EXPECT_EQ(fromRvf.RVFWarnings(), 0);
    // The native format keeps the style sheet itself, numbers and names included.
    ASSERT_EQ(after.Styles.TextStyles.Count(), before.Styles.TextStyles.Count());
    // Style 0 of the default sheet is named "Normal text".
    EXPECT_EQ(after.Styles.TextStyles[0].StyleName, "Normal text");
    // Only the native format is compared on style numbers, run by run, because Describe leaves the
    // numbers out.
    for (qsizetype i = 0; i < before.Paras.size(); ++i)
        for (qsizetype k = 0; k < before.Paras[i].Runs.size(); ++k)
            EXPECT_EQ(after.Paras[i].Runs[k].StyleNo, before.Paras[i].Runs[k].StyleNo);
    EXPECT_EQ(fromRvf.BackgroundColor(), QColor(250, 250, 200));
}

TEST(RichViewEdit, DamagedFilesLeaveTheDocumentAsItWas) {
    TRichViewEdit source;
    source.SetContent(SampleContent());
    const QByteArray rtf = source.SaveRTFToStream();
    const QByteArray rvf = source.SaveRVFToStream();
    QByteArray later = rvf;
    later[4] = 2; // a version this program does not know

    TRichViewEdit rv;
    // The editor starts with unsaved text. Each failed load below must leave both that text and
    // the Modified flag unchanged.
    rv.InsertText("keep me");
    ASSERT_TRUE(rv.Modified());
    const QString kept = Describe(rv.Content());
    auto expectKept = [&](bool loaded, const char* what, qsizetype cut) {
        EXPECT_FALSE(loaded) << what << " cut at " << cut;
        EXPECT_FALSE(rv.LastError().isEmpty()) << what;
        EXPECT_EQ(Describe(rv.Content()), kept) << what << " cut at " << cut;
        EXPECT_TRUE(rv.Modified()) << what;
    };
    // The cuts are at 0, at 10, at half the length and 3 bytes short of the end. Each one leaves
    // the RTF incomplete.
    for (qsizetype cut : {qsizetype(0), qsizetype(10), rtf.size() / 2, rtf.size() - 3})
        expectKept(rv.LoadRTFFromStream(rtf.left(cut)), "RTF", cut);
    // The step grows with the cut as 1 + cut / 3, giving 0, 1, 2, 3, 5, 7, 10, 14, 19 and so on.
    // Short prefixes are tried byte by byte and long ones more sparsely.
    for (qsizetype cut = 0; cut < rvf.size(); cut += 1 + cut / 3)
        expectKept(rv.LoadRVFFromStream(rvf.left(cut)), "native", cut);
    expectKept(rv.LoadRVFFromStream(later), "later version", 0);
    // RTF bytes given to the native reader, and a missing file, must fail in the same way as the
    // cut streams.
    expectKept(rv.LoadRVFFromStream(rtf), "RTF as native", 0);
    expectKept(rv.LoadRTF("/nonexistent/file.rtf"), "missing file", 0);
}

TEST(RichViewEdit, NativeWarningsAreThoseOfTheLastLoadAFailedOneIncluded) {
    RVContent c;
    RVRun pic;
    pic.RunKind = RVRun::rkPicture;
    pic.Pic.Data = "not a picture";
    pic.Pic.Size = QSize(4, 4);
    // The picture's bytes are not an image, so its native stream loads but warns
    // rvfwUnknownPicFmt.
    c.Paras = {RVPara{0, false, 1, {}, {pic}}};
    const QByteArray warned = WriteRVF(c);
    const QByteArray clean = WriteRVF(RVContent{});

    TRichViewEdit rv;
    EXPECT_TRUE(rv.LoadRVFFromStream(warned));
    EXPECT_EQ(rv.RVFWarnings(), rvfwUnknownPicFmt);
    EXPECT_TRUE(rv.LoadRVFFromStream(clean));
    EXPECT_EQ(rv.RVFWarnings(), 0);
    // The truncated stream fails to load yet still reports the picture warning. The missing file
    // fails with no warning at all, so RVFWarnings follows the last load whether or not it
    // succeeded.
    EXPECT_FALSE(rv.LoadRVFFromStream(warned.chopped(4)));
    EXPECT_EQ(rv.RVFWarnings(), rvfwUnknownPicFmt);
    EXPECT_FALSE(rv.LoadRVF("/nonexistent/file.rvf"));
    EXPECT_EQ(rv.RVFWarnings(), 0);
}

TEST(RichViewEdit, HtmlExportWritesPicturesBesideThePage) {
    TRichViewEdit rv;
    rv.SetContent(SampleContent());
    QTemporaryDir dir;
    const QString page = dir.filePath("Norvalith.html");
    for (bool css : {true, false}) {
        // Removing img1.png before each pass makes the byte comparison below prove that this pass
        // wrote the file.
        QFile::remove(dir.filePath("img1.png"));
        ASSERT_TRUE(css ? rv.SaveHTMLEx(page, "Title <1>", "img", rvsoImageSizes)
                        : rv.SaveHTML(page, "Title <1>", "img", rvsoImageSizes));
        const QString html = QString::fromUtf8(ReadBytes(page));
        // Pictures are numbered in document order and get an extension from their format: the 12x8
        // PNG first, the 9x7 JPEG second. rvsoImageSizes adds width and height.
        EXPECT_TRUE(html.contains("<img src=\"img1.png\" width=12 height=8")) << html.toStdString();
        EXPECT_TRUE(html.contains("<img src=\"img2.jpg\" width=9 height=7"));
        EXPECT_EQ(ReadBytes(dir.filePath("img1.png")), PictureBytes("PNG"));
        EXPECT_EQ(ReadBytes(dir.filePath("img2.jpg")), PictureBytes("JPEG", QSize(9, 7)));
        EXPECT_TRUE(html.contains("charset=utf-8"));
        // The title is escaped as text, so <1> appears as entities.
        EXPECT_TRUE(html.contains("<title>Title &lt;1&gt;</title>"));
        EXPECT_TRUE(html.contains(QString::fromUtf8(" Ж€😀")));
        // The tab becomes four non-breaking spaces and U+2028 becomes <br>, while the braces and
        // the backslash pass through unchanged.
        EXPECT_TRUE(html.contains("{a}\\b&nbsp;&nbsp;&nbsp;&nbsp;c<br>d"));
        EXPECT_TRUE(html.contains("<hr"));
        // Bold is written as CSS by SaveHTMLEx and as a <b> tag by SaveHTML, never both in one
        // page.
        EXPECT_EQ(html.contains("font-weight: bold"), css);
        EXPECT_EQ(html.contains("<b>bold</b>"), !css);
    }
    // A font name from a document cannot end the style sheet.
    RVContent hostile = SampleContent();
    hostile.Styles.TextStyles[0].FontName = "x'</style><script>";
    rv.SetContent(hostile);
    ASSERT_TRUE(rv.SaveHTMLEx(page, "", "img", 0));
    const QString html = QString::fromUtf8(ReadBytes(page));
    EXPECT_FALSE(html.contains("<script>"));
    // The quote, less-than and greater-than signs in the font name are written as CSS hex escapes,
    // and the space after each escape ends it.
    EXPECT_TRUE(html.contains("font-family: 'x\\27 \\3c /style\\3e \\3c script\\3e '"))
        << html.toStdString();
    // Without the sizes option the tags carry no sizes.
    ASSERT_TRUE(rv.SaveHTMLEx(page, "", "pic", 0));
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(page)).contains("<img src=\"pic1.png\" alt"));
    EXPECT_TRUE(QFile::exists(dir.filePath("pic1.png")));
}

TEST(RichViewEdit, HtmlImportFindsThePageEncodingAndKeepsUnicode) {
    struct Row {
        QByteArray html;
        QString text;
    };
    // Each row checks that DecodeHtml picks the right encoding for a differently marked page.
    const Row rows[] = {
        {"<html><head><meta charset=\"windows-1251\"></head><body>\xCF\xF0\xE8\xE2\xE5\xF2"
         "</body></html>",
         QString::fromUtf8("Привет")},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">\xF0\xD2\xC9",
         QString::fromUtf8("При")},
        {"<p>\xE2\x82\xAC \xD0\x96</p>", QString::fromUtf8("€ Ж")}, // UTF-8 without a declaration
        {"<p>caf\xE9</p>", QString::fromUtf8("café")},              // neither: code page 1252
        {QByteArray("\xFF\xFE<\0p\0>\0\x16\x04", 10), QString::fromUtf8("<p>Ж")},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(DecodeHtml(r.html).contains(r.text)) << DecodeHtml(r.html).toStdString();

    QTemporaryDir dir;
    WriteBytes(dir.filePath("p.png"), PictureBytes("PNG"));
    TRichViewEdit rv;
    TRvHtmlImporter importer;
    importer.RichView = &rv;
    // The second argument is the directory against which the relative picture source p.png is
    // found.
    ASSERT_TRUE(importer.LoadHtml("<html><head><meta charset=\"windows-1251\"></head><body>"
                                  "<p>\xCF\xF0\xE8\xE2\xE5\xF2 <b>bold</b></p><pre>code</pre>"
                                  "<hr><p><img src=\"p.png\"></p></body></html>",
                                  dir.path()));
    const RVContent c = rv.Content();
    EXPECT_EQ(Describe(c).count("RULE"), 1) << Describe(c).toStdString();
    // <p> and <pre> each end a paragraph, and <hr> becomes one rule paragraph.
    EXPECT_TRUE(c.PlainText().startsWith(QString::fromUtf8("Привет bold\ncode\n")));
    const TFontInfo& plain = c.Styles.TextStyles[c.Paras[0].Runs[0].StyleNo];
    const TFontInfo& bold = c.Styles.TextStyles[c.Paras[0].Runs[1].StyleNo];
    const TFontInfo& code = c.Styles.TextStyles[c.Paras[1].Runs[0].StyleNo];
    // Plain HTML text takes Times New Roman, and <pre> text takes Courier New.
    EXPECT_EQ(plain.FontName, "Times New Roman");
    EXPECT_FALSE(plain.Bold);
    EXPECT_TRUE(bold.Bold);
    EXPECT_EQ(code.FontName, "Courier New");
    bool picture = false;
    for (const RVPara& p : c.Paras)
        for (const RVRun& r : p.Runs)
            picture |= r.RunKind == RVRun::rkPicture && r.Pic.Size == QSize(12, 8);
    EXPECT_TRUE(picture);
}

TEST(RichViewEdit, PicturesFromFilesAndRuleLines) {
    QTemporaryDir dir;
    const QByteArray gif = QByteArray::fromHex(
        "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
    struct Row {
        const char* name;
        QByteArray bytes;
        bool readable;
    };
    // The rows cover each image format the reader accepts, a metafile it does not, and a file that
    // is never written.
    const Row rows[] = {
        {"a.gif", gif, true},
        {"a.bmp", PictureBytes("BMP"), true},
        {"a.ico", PictureBytes("ICO", QSize(16, 16)), true},
        {"a.jpg", PictureBytes("JPEG"), true},
        {"a.png", PictureBytes("PNG"), true},
        // A placeable metafile header: a kind no image reader here knows.
        {"a.wmf",
         QByteArray::fromHex("d7cdc69a0000000000001027102700000000") + QByteArray(40, '\0'), false},
        {"missing.bmp", QByteArray(), false},
    };
    TRichViewEdit rv;
    int pictures = 0;
    for (const Row& r : rows) {
        const QString path = dir.filePath(r.name);
        // A row with empty bytes writes no file, so missing.bmp stays absent.
        if (!r.bytes.isEmpty())
            WriteBytes(path, r.bytes);
        QString error;
        const std::optional<TRVPicture> pic = TRVPicture::FromFile(path, &error);
        EXPECT_EQ(pic.has_value(), r.readable) << r.name;
        if (!pic) {
            // An unreadable file and a missing file give the same message, naming the path.
            EXPECT_EQ(error, "Cannot read picture from file " + path);
            continue;
        }
        rv.InsertPicture("", *pic);
        ++pictures;
    }
    const RVContent c = rv.Content();
    ASSERT_EQ(c.Paras.size(), 1);
    // Every picture goes into the single paragraph of the empty editor, one run each, which makes
    // five runs for the five readable rows.
    EXPECT_EQ(c.Paras[0].Runs.size(), pictures);
    // The JPEG stays a JPEG; everything else is kept as PNG.
    EXPECT_TRUE(c.Paras[0].Runs[3].Pic.IsJpeg());
    EXPECT_TRUE(c.Paras[0].Runs[0].Pic.Data.startsWith("\x89PNG"));

    // A rule line at the caret splits its paragraph; the caret goes after it.
    TRichViewEdit text;
    text.InsertText("ab");
    QTextCursor caret = text.textCursor();
    caret.setPosition(1);
    text.setTextCursor(caret);
    // InsertBreak at position 1 of "ab" leaves "a", a rule paragraph, then "b" with the caret
    // before it, so the X lands at the start of the last paragraph.
    text.InsertBreak();
    text.InsertText("X");
    // section takes the second line, which is the rule: width 1 and colour black by default. In
    // PlainText the second argument stands for the rule.
    EXPECT_EQ(Describe(text.Content()).section('\n', 1, 1), "RULE w1 #000000");
    EXPECT_EQ(text.Content().PlainText("\n", "--"), "a\n--\nXb");
}

TEST(RichViewEdit, PrintingAnEmptyDocumentPrintsNothing) {
    QTemporaryDir dir;
    TRichViewEdit rv;
    TRVPrint print;
    print.AssignSource(&rv);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("empty.pdf"));
    // An empty document formats to zero pages, and Print then fails without creating the PDF.
    EXPECT_EQ(print.FormatPages(&printer), 0);
    EXPECT_FALSE(print.Print(&printer, "Norvalith Mail", 1, false));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.pdf")));

    rv.SetContent(SampleContent());
    printer.setOutputFileName(dir.filePath("doc.pdf"));
    // The sample document fits on one page.
    ASSERT_EQ(print.FormatPages(&printer), 1);
    EXPECT_EQ(print.PagesCount(), 1);
    EXPECT_TRUE(print.Print(&printer, "Norvalith Mail", 1, false));
    EXPECT_TRUE(ReadBytes(dir.filePath("doc.pdf")).startsWith("%PDF"));
    // The title given to Print becomes the printer's document name.
    EXPECT_EQ(printer.docName(), "Norvalith Mail");
}

TEST(RichViewEdit, CopyAndPasteKeepStylesAndPictures) {
    TRichViewEdit source;
    source.SetContent(SampleContent());
    source.selectAll();
    source.copy();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // The copy offers the native type, plain text and RTF. The RTF form alone must already give
    // back the whole sample.
    ASSERT_TRUE(mime && mime->hasFormat(TRichViewEdit::NativeMimeType()));
    EXPECT_TRUE(mime->text().startsWith(QString::fromUtf8("Hello bold Ж€😀")));
    RVContent fromRtf;
    ASSERT_TRUE(ReadRtf(mime->data("text/rtf"), fromRtf));
    EXPECT_EQ(Describe(fromRtf), Describe(SampleContent()));

    // Into an editor whose style sheet numbers differently: the looks stay.
    TRichViewEdit target;
    TFontInfo other;
    other.FontName = "Verdana";
    // Style 1 of the target is Verdana, so the target numbers its styles differently from the
    // copied content, and the looks must still come through.
    target.Style().TextStyles.Add(other);
    target.paste();
    EXPECT_EQ(Describe(target.Content()), Describe(SampleContent()));
    // Pasted again at the end: the pictures get names of their own.
    target.moveCursor(QTextCursor::End);
    target.paste();
    const RVContent twice = target.Content();
    int pictures = 0;
    for (const RVPara& p : twice.Paras)
        for (const RVRun& r : p.Runs)
            pictures += r.RunKind == RVRun::rkPicture;
    // Two pastes of a sample with two pictures give four picture runs.
    EXPECT_EQ(pictures, 4);
    EXPECT_TRUE(Describe(twice).endsWith(Describe(SampleContent()).section('\n', 1)));
}
