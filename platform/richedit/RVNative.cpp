/*
 * Writes and reads the editor's binary format through a QDataStream. The fixed order is: magic,
 * version, background, text styles, paragraph styles, paragraphs with their runs, end mark.
 * ReadRVF reads in exactly the order WriteRVF writes. It checks every count against the bytes
 * left, clamps numeric fields to fixed ranges and maps unknown style numbers to 0 with a warning.
 * It refuses the data when the stream fails or the end mark is missing.
 */
#include "RVNative.h"

#include <QDataStream>
#include <QIODevice>

namespace platform {

namespace {

constexpr char Magic[] = "NRVF";
constexpr quint32 Version = 1;
constexpr quint32 EndMark = 0x454E4421; // "END!"

enum RunTag : quint8 { tagText = 1, tagPicture = 2 };

// Always 5 bytes: a validity byte and an RGBA word that is 0 for an invalid colour, so the reader
// can consume it unconditionally.
void WriteColor(QDataStream& s, const QColor& c) {
    s << quint8(c.isValid()) << quint32(c.isValid() ? c.rgba() : 0);
}

QColor ReadColor(QDataStream& s) {
    quint8 valid = 0;
    quint32 rgba = 0;
    s >> valid >> rgba;
    return valid ? QColor::fromRgba(rgba) : QColor();
}

// A count that the rest of the data could hold (each entry takes at least AMin bytes).
bool ReadCount(QDataStream& s, qint64 AMin, quint32& ACount) {
    s >> ACount;
    return s.status() == QDataStream::Ok && qint64(ACount) * AMin <= s.device()->bytesAvailable();
}

} // namespace

QByteArray WriteRVF(const RVContent& c) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // The stream version and byte order are fixed, so QString and QByteArray keep the same layout
    // whatever Qt version writes or reads them.
    s.setVersion(QDataStream::Qt_6_0);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData(Magic, 4);
    s << Version;
    WriteColor(s, c.Background);
    const TRVStyle& st = c.Styles;
    s << quint32(st.TextStyles.Count());
    for (int i = 0; i < st.TextStyles.Count(); ++i) {
        const TFontInfo& f = st.TextStyles[i];
        // Style flags packed in one byte: bold 1, italic 2, underline 4, strike-out 8, Unicode 16,
        // standard 32. Bold with underline is written as 5.
        s << f.StyleName << f.FontName << qint32(f.Size)
          << quint8((f.Bold ? 1 : 0) | (f.Italic ? 2 : 0) | (f.Underline ? 4 : 0) |
                    (f.StrikeOut ? 8 : 0) | (f.Unicode ? 16 : 0) | (f.Standard ? 32 : 0));
        WriteColor(s, f.Color);
        WriteColor(s, f.BackColor);
        s << qint32(f.Charset);
    }
    s << quint32(st.ParaStyles.Count());
    for (int i = 0; i < st.ParaStyles.Count(); ++i) {
        const TParaInfo& p = st.ParaStyles[i];
        s << p.StyleName << qint32(p.Alignment) << qint32(p.LeftIndent) << qint32(p.RightIndent)
          << qint32(p.FirstIndent) << qint32(p.SpaceBefore) << qint32(p.SpaceAfter)
          << quint8(p.Standard);
    }
    s << quint32(c.Paras.size());
    for (const RVPara& p : c.Paras) {
        s << qint32(p.ParaNo) << quint8(p.Rule) << qint32(p.RuleWidth);
        WriteColor(s, p.RuleColor);
        s << quint32(p.Runs.size());
        for (const RVRun& r : p.Runs) {
            if (r.RunKind == RVRun::rkText) {
                s << quint8(tagText) << qint32(r.StyleNo) << r.Text;
            } else {
                // A picture run stores its display size beside the image bytes. The reader uses
                // that size only when both sides are positive.
                s << quint8(tagPicture) << qint32(r.StyleNo) << qint32(r.VAlign)
                  << qint32(r.Pic.Size.width()) << qint32(r.Pic.Size.height()) << r.Pic.Data;
            }
        }
    }
    s << EndMark;
    return out;
}

bool ReadRVF(const QByteArray& AData, RVContent& c, int* AWarnings, QString* AError) {
    int warnings = 0;
    // Reports the warnings gathered so far, along with the error text.
    auto fail = [&](const QString& text) {
        if (AWarnings)
            *AWarnings = warnings;
        if (AError)
            *AError = text;
        return false;
    };
    const QString damaged = QStringLiteral("The document file is damaged or incomplete.");
    if (!AData.startsWith(Magic))
        return fail(QStringLiteral("The file is not a document of this editor."));
    QDataStream s(AData);
    s.setVersion(QDataStream::Qt_6_0);
    s.setByteOrder(QDataStream::LittleEndian);
    s.skipRawData(4);
    quint32 version = 0;
    s >> version;
    if (s.status() != QDataStream::Ok)
        return fail(damaged);
    // Version 0 and anything above Version are refused.
    if (version == 0 || version > Version)
        return fail(QStringLiteral("The document was written by a later version (format %1).")
                        .arg(version));
    // Content is reset before reading, so on a later failure it holds whatever was read up to that
    // point.
    c = RVContent();
    c.Background = ReadColor(s);
    quint32 n = 0;
    // An empty style sheet is refused, because unknown style numbers fall back to index 0, which
    // must exist.
    if (!ReadCount(s, 8, n) || n == 0)
        return fail(damaged);
    c.Styles.TextStyles.Clear();
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        TFontInfo f;
        qint32 size = 0, charset = 0;
        quint8 flags = 0;
        s >> f.StyleName >> f.FontName >> size >> flags;
        // Fields are clamped rather than refused: a size of 5000 becomes 1638, and an alignment of
        // 7 becomes 3.
        f.Size = qBound(1, size, 1638);
        f.Bold = flags & 1;
        f.Italic = flags & 2;
        f.Underline = flags & 4;
        f.StrikeOut = flags & 8;
        f.Unicode = flags & 16;
        f.Standard = flags & 32;
        f.Color = ReadColor(s);
        f.BackColor = ReadColor(s);
        s >> charset;
        f.Charset = charset;
        c.Styles.TextStyles.Add(f);
    }
    if (!ReadCount(s, 8, n) || n == 0)
        return fail(damaged);
    c.Styles.ParaStyles.Clear();
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        TParaInfo p;
        qint32 align = 0, li = 0, ri = 0, fi = 0, sb = 0, sa = 0;
        quint8 standard = 0;
        s >> p.StyleName >> align >> li >> ri >> fi >> sb >> sa >> standard;
        p.Alignment = TRVAlignment(qBound(0, align, 3));
        p.LeftIndent = qBound(-32767, li, 32767);
        p.RightIndent = qBound(-32767, ri, 32767);
        p.FirstIndent = qBound(-32767, fi, 32767);
        p.SpaceBefore = qBound(-32767, sb, 32767);
        p.SpaceAfter = qBound(-32767, sa, 32767);
        p.Standard = standard;
        c.Styles.ParaStyles.Add(p);
    }
    // 18 bytes is the smallest paragraph: number 4, rule flag 1, width 4, colour 5, run count 4.
    // Zero paragraphs is allowed here.
    if (!ReadCount(s, 18, n))
        return fail(damaged);
    // Styles are validated against the sheet just read, which is why both sheets come before the
    // paragraphs.
    auto validStyle = [&](qint32 no, bool text) {
        const bool ok =
            text ? c.Styles.TextStyles.IsValidIndex(no) : c.Styles.ParaStyles.IsValidIndex(no);
        if (ok)
            return int(no);
        warnings |= rvfwConvUnknownStyles;
        return 0;
    };
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        RVPara p;
        qint32 paraNo = 0, ruleWidth = 1;
        quint8 rule = 0;
        quint32 runs = 0;
        s >> paraNo >> rule >> ruleWidth;
        p.ParaNo = validStyle(paraNo, false);
        p.Rule = rule;
        p.RuleWidth = qBound(1, ruleWidth, 100);
        p.RuleColor = ReadColor(s);
        // 5 bytes is the smallest run: a tag byte and a style number.
        if (!ReadCount(s, 5, runs))
            return fail(damaged);
        for (quint32 k = 0; k < runs && s.status() == QDataStream::Ok; ++k) {
            quint8 tag = 0;
            qint32 style = 0;
            s >> tag >> style;
            RVRun r;
            r.StyleNo = validStyle(style, true);
            if (tag == tagText) {
                s >> r.Text;
            } else if (tag == tagPicture) {
                qint32 valign = 0, w = 0, h = 0;
                QByteArray data;
                s >> valign >> w >> h >> data;
                if (s.status() != QDataStream::Ok)
                    break;
                // A picture that cannot be decoded is dropped, and only a warning is recorded. The
                // continue skips the append.
                std::optional<TRVPicture> pic = TRVPicture::FromData(data);
                if (!pic) {
                    warnings |= rvfwUnknownPicFmt;
                    continue;
                }
                r.RunKind = RVRun::rkPicture;
                r.Pic = *pic;
                // With no usable stored size, the size FromData gave is kept.
                if (w > 0 && h > 0)
                    r.Pic.Size = PictureSize(QSize(w, h));
                r.VAlign = valign == rvvaMiddle ? rvvaMiddle : rvvaBaseline;
            } else {
                // Items are not self-delimiting: nothing after an unknown one can be trusted.
                return fail(damaged);
            }
            p.Runs.append(r);
        }
        c.Paras.append(p);
    }
    quint32 end = 0;
    s >> end;
    // A stream error inside any loop ends that loop early, and it surfaces here, because the end
    // mark then cannot be read.
    if (s.status() != QDataStream::Ok || end != EndMark)
        return fail(damaged);
    // A document read with no paragraphs gets one empty paragraph.
    if (c.Paras.isEmpty())
        c.Paras.append(RVPara{});
    if (AWarnings)
        *AWarnings = warnings;
    return true;
}

} // namespace platform
