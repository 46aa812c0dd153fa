/*
 * Helpers shared by the rich-edit tests. Describe turns an RVContent into text that two documents
 * can be compared on. PictureBytes makes encoded image bytes whose pixels are known in advance.
 * HexOf hex-encodes bytes for embedding in RTF picture groups.
 */
#pragma once
#include "richedit/RVContent.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QStringList>

// One line per paragraph: the paragraph style's look, then each item with its text style's
// look (style numbers left out, so that content read from another format compares equal).
inline QString Describe(const platform::RVContent& c) {
    using namespace platform;
    QStringList lines;
    for (const RVPara& p : c.Paras) {
        // A rule paragraph has no runs worth describing, so its width and colour name are its
        // whole description.
        if (p.Rule) {
            lines << QStringLiteral("RULE w%1 %2").arg(p.RuleWidth).arg(p.RuleColor.name());
            continue;
        }
        const TParaInfo& pi = c.Styles.ParaStyles[c.Styles.ValidParaStyle(p.ParaNo)];
        QString line = QStringLiteral("P a%1 li%2 fi%3 sb%4 sa%5 |")
                           .arg(pi.Alignment)
                           .arg(pi.LeftIndent)
                           .arg(pi.FirstIndent)
                           .arg(pi.SpaceBefore)
                           .arg(pi.SpaceAfter);
        for (const RVRun& r : p.Runs) {
            const TFontInfo& f = c.Styles.TextStyles[c.Styles.ValidTextStyle(r.StyleNo)];
            // A picture is described by its pixel size and an MD5 of its encoded bytes, so two
            // pictures compare equal only when their bytes match exactly.
            if (r.RunKind == RVRun::rkPicture) {
                line +=
                    QStringLiteral(" {pic %1x%2 %3}")
                        .arg(r.Pic.Size.width())
                        .arg(r.Pic.Size.height())
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(r.Pic.Data, QCryptographicHash::Md5).toHex()));
                continue;
            }
            // Empty text runs are left out, so two documents that differ only in empty runs give
            // the same description.
            if (r.Text.isEmpty())
                continue;
            line += QStringLiteral(" [%1 %2%3%4%5%6 %7 %8] '%9'")
                        .arg(f.FontName)
                        .arg(f.Size)
                        .arg(f.Bold ? "b" : "")
                        .arg(f.Italic ? "i" : "")
                        .arg(f.Underline ? "u" : "")
                        .arg(f.StrikeOut ? "s" : "")
                        .arg(f.Color.isValid() ? f.Color.name() : QStringLiteral("-"))
                        .arg(f.BackColor.isValid() ? f.BackColor.name() : QStringLiteral("-"))
                        .arg(r.Text);
        }
        lines << line;
    }
    return lines.join(u'\n');
}

// Encoded picture bytes of a small two-coloured image.
inline QByteArray PictureBytes(const char* AFormat, QSize ASize = QSize(12, 8)) {
    QImage image(ASize, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    // Paints the left half blue over the yellow fill. For the default 12x8 image that is columns 0
    // to 5.
    QPainter(&image).fillRect(0, 0, ASize.width() / 2, ASize.height(), Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Encodes into the in-memory buffer, so data holds the bytes a file of format AFormat would
    // hold, without touching the disk.
    image.save(&buffer, AFormat);
    return data;
}

inline QByteArray HexOf(const QByteArray& AData) {
    return AData.toHex();
}
