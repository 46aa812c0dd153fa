/*
 * Detects UTF-16 text and reads plain-text bytes into one paragraph per line, all in one style. It
 * also writes content back as wrapped lines in 1252, UTF-8 or UTF-16LE. On reading, a byte-order
 * mark decides the encoding before the Unicode flag does.
 */
#include "RVText.h"

#include "core/CodePage.h"

namespace platform {

bool IsUnicodeText(const QByteArray& AData) {
    if (AData.startsWith("\xFF\xFE") || AData.startsWith("\xFE\xFF"))
        return true;
    // At most the first 4096 bytes are scanned, rounded down to an even count. For example,
    // "A\0B\0" has zeros in both odd positions: 2 * 2 > 2 pairs, so it counts as UTF-16.
    const qsizetype n = qMin<qsizetype>(AData.size(), 4096) & ~qsizetype(1);
    if (n < 2)
        return false;
    qsizetype zeroEven = 0, zeroOdd = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        zeroEven += AData[i] == 0;
        zeroOdd += AData[i + 1] == 0;
    }
    const qsizetype pairs = n / 2;
    return zeroEven * 2 > pairs || zeroOdd * 2 > pairs;
}

namespace {

QString DecodeText(const QByteArray& AData, bool AUnicode, int ACodePage) {
    // A byte-order mark outranks the caller's Unicode flag.
    if (const std::optional<QString> text = DecodeByteOrderMark(AData))
        return *text;
    if (AUnicode)
        return CodePage::FromId(1200).Decode(AData);
    return DecodeUtf8OrCodePage(AData, ACodePage);
}

} // namespace

RVContent ReadText(const QByteArray& AData, bool AUnicode, const TRVStyle& AStyles, int AStyleNo,
                   int AParaNo) {
    RVContent c;
    c.Styles = AStyles;
    AStyleNo = c.Styles.ValidTextStyle(AStyleNo);
    AParaNo = c.Styles.ValidParaStyle(AParaNo);
    const QString text =
        DecodeText(AData, AUnicode, CharsetToCodePage(c.Styles.TextStyles[AStyleNo].Charset));
    qsizetype start = 0;
    // Empty data still yields one paragraph with one empty run. "a\r\nb\n" gives two paragraphs,
    // and "a\n\nb" gives three, the middle one empty.
    for (;;) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        RVPara p;
        p.ParaNo = AParaNo;
        RVRun r;
        r.StyleNo = AStyleNo;
        r.Text = text.mid(start, end - start);
        p.Runs.append(r);
        c.Paras.append(p);
        if (end >= text.size())
            break;
        // CR LF is one break; a lone CR or LF is one break each.
        start =
            end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
        if (start >= text.size())
            break; // a final line break ends the last line, it opens no new one
    }
    return c;
}

namespace {

// One paragraph's text as lines of at most AWidth characters, broken after blanks where
// there are any.
void WrapInto(QStringView AText, int AWidth, QStringList& ALines) {
    if (AWidth <= 0 || AText.size() <= AWidth) {
        ALines.append(AText.toString());
        return;
    }
    while (AText.size() > AWidth) {
        // The search takes AWidth + 1 characters so that a blank just past the limit can still be
        // the cut. Example, width 10 and "hello world foo": the blank at 5 gives "hello", then the
        // remaining "world foo" (9 characters) fits on one line.
        qsizetype cut = AText.left(AWidth + 1).lastIndexOf(u' ');
        // There is no blank to break at, or the only one is at position 0; the line is cut hard at
        // AWidth.
        if (cut <= 0)
            cut = AWidth; // one word longer than a line
        ALines.append(AText.left(cut).toString());
        AText = AText.mid(cut);
        if (!AText.isEmpty() && AText[0] == u' ')
            AText = AText.mid(1);
    }
    ALines.append(AText.toString());
}

} // namespace

QByteArray WriteText(const RVContent& AContent, int ALineWidth, bool AUnicode) {
    QStringList lines;
    for (const RVPara& p : AContent.Paras) {
        if (p.Rule) {
            // With width 0 (no wrapping) a rule is a single dash.
            lines.append(QString(qMax(ALineWidth, 1), u'-'));
            continue;
        }
        QString text;
        // Pictures and other non-text runs add nothing to the output.
        for (const RVRun& r : p.Runs)
            if (r.RunKind == RVRun::rkText)
                text += r.Text;
        // Line separators (U+2028) inside a paragraph start new output lines, and each of these is
        // wrapped on its own.
        for (const QString& line : text.split(QChar(0x2028)))
            WrapInto(line, ALineWidth, lines);
    }
    const QString all = lines.join(QStringLiteral("\r\n"));
    if (!AUnicode) {
        const CodePage ansi = CodePage::FromId(1252);
        QByteArray bytes = ansi.Encode(all);
        // A letter the code page lacks would become "?": such a text goes out whole, as UTF-8
        // with its byte-order mark, which every text reader here recognises.
        if (ansi.Decode(bytes) != all)
            bytes = QByteArray("\xEF\xBB\xBF") + all.toUtf8();
        return bytes;
    }
    // UTF-16 output always gets a little-endian byte-order mark, so IsUnicodeText and ReadText
    // recognise it on reading.
    QByteArray out("\xFF\xFE", 2);
    out += CodePage::FromId(1200).Encode(all);
    return out;
}

} // namespace platform
