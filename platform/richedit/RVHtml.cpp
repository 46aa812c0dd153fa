/*
 * Turns document content into an HTML page with picture files beside it, and turns an HTML page
 * back into content through a QTextDocument. WriteHtml first marks which text and paragraph styles
 * occur. It then builds the body, writing each picture file as it goes, and only afterwards builds
 * the head, so its style sheet lists just the used classes. On reading, DecodeHtml picks the
 * encoding and PageForReading adjusts the markup for Qt's parser. After parsing, runs get explicit
 * fonts and point sizes and line-break-only paragraphs are emptied, before ExtractContent maps the
 * document onto styles.
 */
#include "RVHtml.h"

#include "core/CodePage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace platform {

namespace {

// Gives the "#rrggbb" form; any alpha is dropped.
QString ColorText(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// Text as HTML: markup characters escaped, runs of blanks kept, line breaks as <br>.
// ALastBlank carries whether the text before ended in a blank (true at a paragraph's start,
// where a blank would be dropped too).
QString EscapeHtml(const QString& AText, bool* ALastBlank = nullptr) {
    QString out;
    out.reserve(AText.size() + 16);
    // At a paragraph's start the caller passes true, so a leading blank comes out as &nbsp; and is
    // not collapsed by the reader.
    bool lastBlank = ALastBlank ? *ALastBlank : false;
    for (QChar ch : AText) {
        const char16_t c = ch.unicode();
        const bool blank = c == u' ';
        switch (c) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u' ':
            // Only the first blank of a run stays a plain space: "a  b" becomes "a &nbsp;b", and a
            // leading "  a" becomes "&nbsp;&nbsp;a".
            out += lastBlank ? QLatin1String("&nbsp;") : QLatin1String(" ");
            break;
        case u'\t':
            out += QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;");
            break;
        case 0x2028:
            out += QLatin1String("<br>");
            break;
        default:
            out += ch;
        }
        // Tabs and line breaks count as blanks too, so a space right after them is written as
        // &nbsp;.
        lastBlank = blank || c == u'\t' || c == 0x2028;
    }
    if (ALastBlank)
        *ALastBlank = lastBlank;
    return out;
}

// A font name as a quoted CSS string. Quotes, backslashes and markup characters become CSS
// escapes, so that no name (names come from documents) can end the string or the style sheet.
QString CssString(const QString& AText) {
    QString out = QStringLiteral("'");
    for (QChar ch : AText) {
        const char16_t c = ch.unicode();
        // Each such character becomes a backslash, its hex code and a space that ends the escape:
        // O'Neil becomes 'O\27 Neil'.
        if (c < 0x20 || c == u'\'' || c == u'"' || c == u'\\' || c == u'<' || c == u'>' ||
            c == u'&')
            out += QStringLiteral("\\%1 ").arg(int(c), 0, 16);
        else
            out += ch;
    }
    return out + u'\'';
}

// The body of one .ts class. Underline and strike-out share one text-decoration ("text-decoration:
// underline line-through;" when both are set). Invalid colours are left out so the reader's
// defaults apply.
QString TextStyleCss(const TFontInfo& f) {
    QString css =
        QStringLiteral("font-size: %1pt; font-family: %2;").arg(f.Size).arg(CssString(f.FontName));
    if (f.Bold)
        css += QLatin1String(" font-weight: bold;");
    if (f.Italic)
        css += QLatin1String(" font-style: italic;");
    if (f.Underline || f.StrikeOut)
        css += QStringLiteral(" text-decoration:%1%2;")
                   .arg(f.Underline ? QLatin1String(" underline") : QLatin1String(""),
                        f.StrikeOut ? QLatin1String(" line-through") : QLatin1String(""));
    if (f.Color.isValid())
        css += QStringLiteral(" color: %1;").arg(ColorText(f.Color));
    if (f.BackColor.isValid())
        css += QStringLiteral(" background-color: %1;").arg(ColorText(f.BackColor));
    return css;
}

// Any alignment other than right, center and justify is written as left.
const char* AlignName(TRVAlignment a) {
    switch (a) {
    case rvaRight:
        return "right";
    case rvaCenter:
        return "center";
    case rvaJustify:
        return "justify";
    default:
        return "left";
    }
}

// A paragraph's indents and spacing. Always written: a reader's default paragraph has margins.
QString ParaBoxCss(const TParaInfo& p) {
    QString css;
    // The CSS shorthand order is top, right, bottom, left: SpaceBefore 4 and LeftIndent 20 give
    // "margin: 4px 0px 0px 20px;".
    if (p.LeftIndent || p.RightIndent || p.SpaceBefore || p.SpaceAfter)
        css += QStringLiteral("margin: %1px %2px %3px %4px;")
                   .arg(p.SpaceBefore)
                   .arg(p.RightIndent)
                   .arg(p.SpaceAfter)
                   .arg(p.LeftIndent);
    else
        css += QLatin1String("margin: 0px;");
    if (p.FirstIndent)
        css += QStringLiteral(" text-indent: %1px;").arg(p.FirstIndent);
    return css;
}

QString ParaStyleCss(const TParaInfo& p) {
    return QStringLiteral("text-align: %1; ").arg(QLatin1String(AlignName(p.Alignment))) +
           ParaBoxCss(p);
}

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed open skips
// the write, and the error names the path and QSaveFile's error text.
bool WriteFile(const QString& APath, const QByteArray& AData, QString* AError) {
    QSaveFile f(APath);
    if (f.open(QIODevice::WriteOnly) && f.write(AData) == AData.size() && f.commit())
        return true;
    if (AError)
        *AError = QStringLiteral("Cannot write %1: %2").arg(APath, f.errorString());
    return false;
}

// The page with the comment markers inside its <style> elements taken out. Pages (this
// editor's own among them) hide their style sheet from old browsers in "<!-- ... -->", and the
// document's CSS reader drops a sheet that is wrapped so, with every class's look in it.
QString UncommentStyleSheets(const QString& AHtml) {
    // The lazy match takes each <style> element separately, and DotMatchesEverything lets a sheet
    // span lines.
    static const QRegularExpression sheet(QStringLiteral("(<style\\b[^>]*>)(.*?)(</style\\s*>)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    // A page without a style element is returned unchanged.
    if (!AHtml.contains(QLatin1String("<style"), Qt::CaseInsensitive))
        return AHtml;
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = sheet.globalMatch(AHtml);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString css = m.captured(2);
        css.remove(QLatin1String("<!--"));
        css.remove(QLatin1String("-->"));
        // Copies the text between the previous sheet's content and this one as is, the <style> tag
        // included.
        out += QStringView(AHtml).mid(copied, m.capturedStart(2) - copied);
        out += css;
        copied = m.capturedEnd(2);
    }
    // Whatever follows the last sheet is kept unchanged.
    out += QStringView(AHtml).mid(copied);
    return out;
}

// The page as the document's reader is to see it. A body's margins are the page's own, not its
// paragraphs' (the reader would add them to every paragraph's indents and the first one's
// spacing), and the blanks after the page's last tag are no text of its last paragraph.
QString PageForReading(const QString& AHtml) {
    QString html = UncommentStyleSheets(AHtml);
    static const QRegularExpression body(QStringLiteral("<body\\b([^>]*)>"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = body.match(html);
    // Only the first <body> tag is rewritten. Its own attributes stay in front of the added margin
    // style.
    if (m.hasMatch())
        html.replace(m.capturedStart(), m.capturedLength(),
                     QStringLiteral("<body%1 style=\"margin: 0px\">").arg(m.captured(1)));
    // Trims trailing whitespace only. Leading whitespace and whitespace inside the page are left
    // to the parser.
    qsizetype end = html.size();
    while (end > 0 && html[end - 1].isSpace())
        --end;
    html.truncate(end);
    return html;
}

} // namespace

bool WriteHtml(const RVContent& c, const QString& APath, const QString& ATitle,
               const QString& AImagesPrefix, int AOptions, bool ACss, QString* AError) {
    const TRVStyle& st = c.Styles;
    const QDir folder = QFileInfo(APath).absoluteDir();
    // Flags indexed by style number. A style is marked once any paragraph or run uses it, picture
    // runs included.
    QList<bool> textUsed(st.TextStyles.Count()), paraUsed(st.ParaStyles.Count());
    for (const RVPara& p : c.Paras) {
        paraUsed[st.ValidParaStyle(p.ParaNo)] = true;
        for (const RVRun& r : p.Runs)
            textUsed[st.ValidTextStyle(r.StyleNo)] = true;
    }

    // Markup in a text style: a class of the style sheet, or inline tags.
    auto styled = [&](int AStyleNo, const QString& AInner) {
        if (ACss)
            return QStringLiteral("<span class=ts%1>%2</span>").arg(AStyleNo).arg(AInner);
        const TFontInfo& f = st.TextStyles[AStyleNo];
        QString open = QStringLiteral("<font face=\"%1\" style=\"font-size: %2pt\"")
                           .arg(EscapeHtml(f.FontName))
                           .arg(f.Size);
        if (f.Color.isValid())
            open += QStringLiteral(" color=\"%1\"").arg(ColorText(f.Color));
        open += u'>';
        QString close = QStringLiteral("</font>");
        // Tags open in the order b, i, u, s and close in reverse, since close is prepended to.
        // Bold and italic give <font …><b><i>text</i></b></font>.
        auto wrap = [&](bool on, const char* tag) {
            if (!on)
                return;
            open += QStringLiteral("<%1>").arg(QLatin1String(tag));
            close.prepend(QStringLiteral("</%1>").arg(QLatin1String(tag)));
        };
        wrap(f.Bold, "b");
        wrap(f.Italic, "i");
        wrap(f.Underline, "u");
        wrap(f.StrikeOut, "s");
        return open + AInner + close;
    };
    QString body;
    // One counter for the whole document, so pictures are numbered 1, 2, 3 … across paragraphs.
    int image = 0;
    for (const RVPara& p : c.Paras) {
        const int paraNo = st.ValidParaStyle(p.ParaNo);
        if (p.Rule) {
            // The width is written as at least 1. A rule paragraph writes no runs and no <p>.
            body += QStringLiteral("<hr noshade size=%1").arg(qMax(1, p.RuleWidth));
            if (p.RuleColor.isValid())
                body += QStringLiteral(" style=\"color: %1\"").arg(ColorText(p.RuleColor));
            body += QLatin1String(">\n");
            continue;
        }
        const TParaInfo& pi = st.ParaStyles[paraNo];
        if (ACss)
            body += QStringLiteral("<p class=ps%1>").arg(paraNo);
        else
            body += QStringLiteral("<p align=\"%1\" style=\"%2\">")
                        .arg(QLatin1String(AlignName(pi.Alignment)), ParaBoxCss(pi));
        bool any = false;
        // Carried from run to run inside the paragraph, so blanks that span two runs still keep
        // their count.
        bool lastBlank = true;
        for (const RVRun& r : p.Runs) {
            const int styleNo = st.ValidTextStyle(r.StyleNo);
            if (r.RunKind == RVRun::rkPicture) {
                const QString name = AImagesPrefix + QString::number(++image) + u'.' +
                                     QString::fromLatin1(r.Pic.Extension());
                // The picture file is written before the page. On a failure the function returns
                // at once with AError from WriteFile, and the page is not written.
                if (!WriteFile(folder.filePath(name), r.Pic.Data, AError))
                    return false;
                body += QStringLiteral("<img src=\"%1\"").arg(EscapeHtml(name));
                if (AOptions & rvsoImageSizes)
                    body += QStringLiteral(" width=%1 height=%2")
                                .arg(r.Pic.Size.width())
                                .arg(r.Pic.Size.height());
                if (r.VAlign == rvvaMiddle)
                    body += QLatin1String(" style=\"vertical-align: middle\"");
                body += QLatin1String(" alt=\"\">");
                any = true;
                lastBlank = false;
                continue;
            }
            // Empty text runs write nothing and do not count toward any, so a paragraph of only
            // empty runs still gets the line break below.
            if (r.Text.isEmpty())
                continue;
            any = true;
            body += styled(styleNo, EscapeHtml(r.Text, &lastBlank));
        }
        // An empty paragraph keeps its height: a line break in the paragraph's text style.
        if (!any)
            body += styled(p.Runs.isEmpty() ? 0 : st.ValidTextStyle(p.Runs.first().StyleNo),
                           QStringLiteral("<br>"));
        body += QLatin1String("</p>\n");
    }

    // The head is built after the body because the style sheet depends on textUsed and paraUsed.
    QString html = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n");
    html += QStringLiteral("<title>%1</title>\n").arg(EscapeHtml(ATitle));
    if (ACss) {
        // The sheet is wrapped in comment markers, which UncommentStyleSheets strips again when a
        // page is read back.
        html += QLatin1String("<style type=\"text/css\">\n<!--\nbody {\n  margin: 5px;\n");
        if (c.Background.isValid())
            html += QStringLiteral("  background-color: %1;\n").arg(ColorText(c.Background));
        html += QLatin1String("}\n");
        for (int i = 0; i < st.TextStyles.Count(); ++i)
            if (textUsed[i])
                html += QStringLiteral(".ts%1 { %2 }\n").arg(i).arg(TextStyleCss(st.TextStyles[i]));
        for (int i = 0; i < st.ParaStyles.Count(); ++i)
            if (paraUsed[i])
                html += QStringLiteral(".ps%1 { %2 }\n").arg(i).arg(ParaStyleCss(st.ParaStyles[i]));
        html += QLatin1String("-->\n</style>\n</head>\n<body>\n");
    } else {
        html += QLatin1String("</head>\n<body");
        if (c.Background.isValid())
            html += QStringLiteral(" bgcolor=\"%1\"").arg(ColorText(c.Background));
        html += QLatin1String(">\n");
    }
    html += body;
    html += QLatin1String("</body></html>\n");
    // Encoded as UTF-8, matching the charset in the meta tag.
    return WriteFile(APath, html.toUtf8(), AError);
}

QString DecodeHtml(const QByteArray& AData) {
    if (const std::optional<QString> text = DecodeByteOrderMark(AData))
        return *text;
    // The declaration sits near the top; charset names are ASCII.
    static const QRegularExpression meta(
        QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so the ASCII pattern can run on bytes that are not
    // yet decoded. Only the first 8192 bytes are searched.
    const QString head = QString::fromLatin1(AData.left(8192));
    const QRegularExpressionMatch m = meta.match(head);
    if (m.hasMatch()) {
        const CodePage cp = CodePage::FromName(m.captured(1).toLatin1());
        // A charset name CodePage does not recognise falls through to the UTF-8 check.
        if (cp.IsValid())
            return cp.Decode(AData);
    }
    return DecodeUtf8OrCodePage(AData, 1252);
}

RVContent ReadHtml(const QByteArray& AData, const TRVStyle& AStyles, const QString& ABaseFolder,
                   const QString& ADefaultFont, const QString& ADefaultFixedFont) {
    QTextDocument doc;
    // The 12-point default matches index 2 of the sizes table below, the size for a zero
    // adjustment.
    QFont font(ADefaultFont);
    font.setPointSize(12);
    doc.setDefaultFont(font);
    if (!ABaseFolder.isEmpty())
        doc.setMetaInformation(
            QTextDocument::DocumentUrl,
            QUrl::fromLocalFile(QDir(ABaseFolder).absolutePath() + u'/').toString());
    doc.setHtml(PageForReading(DecodeHtml(AData)));
    // Give every run a font and a size of its own, so that styles take the importer's defaults.
    struct Change {
        int from, to;
        QTextCharFormat format;
    };
    QList<Change> changes;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            QTextCharFormat change;
            const QStringList families = f.fontFamilies().toStringList();
            // Fixed-pitch text, or text whose first family is "monospace", gets ADefaultFixedFont.
            // Text with no family gets ADefaultFont, and a named family is kept.
            if (f.fontFixedPitch() ||
                (!families.isEmpty() &&
                 families.first().compare(QLatin1String("monospace"), Qt::CaseInsensitive) == 0))
                change.setFontFamilies(QStringList{ADefaultFixedFont});
            else if (families.isEmpty())
                change.setFontFamilies(QStringList{ADefaultFont});
            // A run with no explicit size in points or pixels gets one from its relative size
            // adjustment.
            if (!f.hasProperty(QTextFormat::FontPointSize) &&
                !f.hasProperty(QTextFormat::FontPixelSize)) {
                // Relative sizes (<font size>, headings) as the points they stand for.
                static const int sizes[] = {8, 10, 12, 14, 18, 24, 36};
                // The adjustment is clamped to -2..4 and shifted to an index: 0 gives 12 pt, -2
                // gives 8 pt and 4 gives 36 pt.
                const int adjust = qBound(-2, f.intProperty(QTextFormat::FontSizeAdjustment), 4);
                change.setFontPointSize(sizes[adjust + 2]);
            }
            // Only fragments that need a change are recorded.
            if (!change.properties().isEmpty())
                changes.append({frag.position(), frag.position() + frag.length(), change});
        }
    }
    QTextCursor c(&doc);
    // The changes are applied after the walk, so that merging formats cannot split or join
    // fragments while they are being iterated.
    for (const Change& ch : changes) {
        c.setPosition(ch.from);
        c.setPosition(ch.to, QTextCursor::KeepAnchor);
        c.mergeCharFormat(ch.format);
    }
    // A paragraph of a line break alone is an empty one, as an empty paragraph is written; it
    // keeps the break's text style.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // Only a block whose whole text is a single U+2028 is treated this way.
        if (b.text() != QString(QChar(0x2028)))
            continue;
        // The format is read before the break is removed, so the emptied block can keep the
        // break's text style as its block char format.
        const QTextCharFormat format = b.begin().fragment().charFormat();
        c.setPosition(b.position());
        c.setPosition(b.position() + 1, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        c.setBlockCharFormat(format);
    }
    // Style matching against AStyles, and new styles for unmatched formats, happen in
    // ExtractContent.
    return ExtractContent(&doc, AStyles);
}

} // namespace platform
