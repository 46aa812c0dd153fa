/*
 * Maps Windows character sets to code pages and converts text and paragraph styles to and from
 * Qt's font, character and block formats. Key strings let a style list index many styles by their
 * visible properties, while IsEqual compares them one by one. TRVStyle holds the two style lists
 * and derives new text styles from old ones, reusing an equal style where one exists so that the
 * lists do not fill with duplicates.
 */
#include "RVStyle.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <cmath>

namespace platform {

int CharsetToCodePage(int ACharset) {
    switch (ACharset) {
    case 77:
        return 10000; // Mac
    case 128:
        return 932; // Shift-JIS
    case 129:
        return 949; // Hangul
    case 134:
        return 936; // GB 2312
    case 136:
        return 950; // Big5
    case 161:
        return 1253; // Greek
    case 162:
        return 1254; // Turkish
    case 163:
        return 1258; // Vietnamese
    case 177:
        return 1255; // Hebrew
    case 178:
        return 1256; // Arabic
    case 186:
        return 1257; // Baltic
    case 204:
        return 1251; // Cyrillic
    case 222:
        return 874; // Thai
    case 238:
        return 1250; // Central European
    case 255:
        return 437; // OEM
    default:
        return 1252;
    }
}

bool TFontInfo::IsEqual(const TFontInfo& o) const {
    // Compares everything the Key string holds, so two styles that are IsEqual always have the
    // same key.
    return FontName == o.FontName && Size == o.Size && Bold == o.Bold && Italic == o.Italic &&
           Underline == o.Underline && StrikeOut == o.StrikeOut && Color == o.Color &&
           BackColor == o.BackColor && Charset == o.Charset && Unicode == o.Unicode;
}

QString TFontInfo::Key() const {
    // The five flags become one number; for example, bold and underline give 1 | 4 = 5. An invalid
    // colour is written as -1, which no rgba value (an unsigned 32-bit number widened to qint64)
    // can equal.
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(Size)
        .arg((Bold ? 1 : 0) | (Italic ? 2 : 0) | (Underline ? 4 : 0) | (StrikeOut ? 8 : 0) |
             (Unicode ? 16 : 0))
        .arg(Color.isValid() ? qint64(Color.rgba()) : -1)
        .arg(BackColor.isValid() ? qint64(BackColor.rgba()) : -1)
        .arg(Charset)
        .arg(FontName);
}

// Only the family, size and the four flags go into the QFont; colours and charset have no place
// there. A size below 1 is raised to 1.
QFont TFontInfo::Font() const {
    QFont f(FontName);
    f.setPointSize(qMax(1, Size));
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setUnderline(Underline);
    f.setStrikeOut(StrikeOut);
    return f;
}

void TFontInfo::AssignFont(const QFont& AFont) {
    FontName = AFont.family();
    // A font with neither a point nor a pixel size leaves Size unchanged. Pixel sizes are
    // converted at 96 pixels per inch: 16 px gives 16 * 72 / 96 = 12 pt.
    if (AFont.pointSize() > 0)
        Size = AFont.pointSize();
    else if (AFont.pixelSize() > 0)
        Size = qMax(1, int(std::lround(AFont.pixelSize() * 72.0 / 96.0)));
    Bold = AFont.bold();
    Italic = AFont.italic();
    Underline = AFont.underline();
    StrikeOut = AFont.strikeOut();
}

QTextCharFormat TFontInfo::CharFormat() const {
    QTextCharFormat f;
    f.setFontFamilies(QStringList{FontName});
    f.setFontPointSize(qMax(1, Size));
    f.setFontWeight(Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(Italic);
    f.setFontUnderline(Underline);
    f.setFontStrikeOut(StrikeOut);
    if (Color.isValid())
        f.setForeground(Color);
    if (BackColor.isValid())
        f.setBackground(BackColor);
    return f;
}

TFontInfo TFontInfo::FromCharFormat(const QTextCharFormat& f) {
    TFontInfo s;
    // Properties the format does not set keep TFontInfo's defaults (Arial, 10 pt, no colours).
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        s.FontName = families.first();
    if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
        s.Size = qMax(1, int(std::lround(f.fontPointSize())));
    else if (f.hasProperty(QTextFormat::FontPixelSize))
        s.Size = qMax(1, int(std::lround(f.intProperty(QTextFormat::FontPixelSize) * 72.0 / 96.0)));
    // Any weight from demi-bold up counts as bold, so a semi-bold run reads back as Bold and is
    // written out at full bold weight.
    s.Bold = f.fontWeight() >= QFont::DemiBold;
    s.Italic = f.fontItalic();
    s.Underline = f.fontUnderline();
    s.StrikeOut = f.fontStrikeOut();
    // A colour is taken only from a brush that is set and is not NoBrush, so an unset colour stays
    // invalid and Key() still writes -1 for it.
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        s.Color = f.foreground().color();
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        s.BackColor = f.background().color();
    return s;
}

bool TParaInfo::IsEqual(const TParaInfo& o) const {
    return Alignment == o.Alignment && LeftIndent == o.LeftIndent && RightIndent == o.RightIndent &&
           FirstIndent == o.FirstIndent && SpaceBefore == o.SpaceBefore &&
           SpaceAfter == o.SpaceAfter;
}

QString TParaInfo::Key() const {
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(int(Alignment))
        .arg(LeftIndent)
        .arg(RightIndent)
        .arg(FirstIndent)
        .arg(SpaceBefore)
        .arg(SpaceAfter);
}

QTextBlockFormat TParaInfo::BlockFormat() const {
    QTextBlockFormat f;
    // Absolute left keeps left-aligned text on the left in right-to-left layouts too. The array
    // order follows TRVAlignment's values.
    static const Qt::Alignment align[] = {Qt::AlignLeft | Qt::AlignAbsolute, Qt::AlignRight,
                                          Qt::AlignHCenter, Qt::AlignJustify};
    // Out-of-range alignment values are clamped into 0..3 rather than read past the array.
    f.setAlignment(align[qBound(0, int(Alignment), 3)]);
    f.setLeftMargin(LeftIndent);
    f.setRightMargin(RightIndent);
    f.setTextIndent(FirstIndent);
    f.setTopMargin(SpaceBefore);
    f.setBottomMargin(SpaceAfter);
    return f;
}

TParaInfo TParaInfo::FromBlockFormat(const QTextBlockFormat& f) {
    TParaInfo p;
    // Leading, absolute and vertical bits are dropped. Anything that is not justify, centre or
    // right becomes left.
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    p.Alignment = a & Qt::AlignJustify   ? rvaJustify
                  : a & Qt::AlignHCenter ? rvaCenter
                  : a & Qt::AlignRight   ? rvaRight
                                         : rvaLeft;
    // Qt margins are fractional; rounding them lets a style read back from a block match its
    // original under IsEqual.
    p.LeftIndent = int(std::lround(f.leftMargin()));
    p.RightIndent = int(std::lround(f.rightMargin()));
    p.FirstIndent = int(std::lround(f.textIndent()));
    p.SpaceBefore = int(std::lround(f.topMargin()));
    p.SpaceAfter = int(std::lround(f.bottomMargin()));
    return p;
}

// The constructor puts each list's style 0 in place. ValidTextStyle and ValidParaStyle fall back
// to 0, so these entries must exist.
TRVStyle::TRVStyle() {
    TFontInfo normal;
    normal.StyleName = QStringLiteral("Normal text");
    TextStyles.Add(normal);
    TParaInfo left;
    left.StyleName = QStringLiteral("Left");
    ParaStyles.Add(left);
}

int TRVStyle::ConvertTextStyle(int AStyleNo, int ACode, const TRVStyleConversionValues& v) {
    // An unknown style number is converted as style 0.
    AStyleNo = ValidTextStyle(AStyleNo);
    TFontInfo s = TextStyles[AStyleNo];
    switch (ACode) {
    case rvscBold:
        s.Bold = v.Bold;
        break;
    case rvscItalic:
        s.Italic = v.Italic;
        break;
    case rvscUnderline:
        s.Underline = v.Underline;
        break;
    case rvscFontName:
        s.FontName = v.FontName;
        break;
    case rvscFont:
        s.AssignFont(v.Font);
        break;
    case rvscFontSize:
        s.Size = v.FontSize;
        break;
    default:
        break;
    }
    // Searching from AStyleNo first means that a conversion which changes nothing, such as an
    // unknown code, returns AStyleNo itself and adds no style.
    return TextStyles.FindOrAdd(AStyleNo, s);
}

} // namespace platform
