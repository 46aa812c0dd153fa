/*
 * Converts between RVContent (paragraphs of styled text and picture runs, or horizontal rules) and
 * a QTextDocument. BuildDocument writes the paragraphs and tags each char and block format with
 * the index of the style it came from. ExtractContent reads the document back, using those tags
 * when they are valid and otherwise finding or adding a style built from the format itself. Each
 * picture's encoded bytes are stored as a user resource beside the display image, so a round trip
 * keeps the original bytes. Helper functions decode picture data and text bytes (byte-order mark,
 * or UTF-8 falling back to a code page).
 */
#include "RVContent.h"

#include "core/CodePage.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace platform {

// Clamps each side to 1..32767; for example, 0 by 50000 becomes 1 by 32767.
QSize PictureSize(QSize ASize) {
    return QSize(qBound(1, ASize.width(), 32767), qBound(1, ASize.height(), 32767));
}

// Decodes Data on each call and gives a null image when Data cannot be decoded.
QImage TRVPicture::Image() const {
    QImage image;
    image.loadFromData(Data);
    return image;
}

// Re-encodes as PNG, so Data holds PNG bytes whatever the source was; Size is the image's own
// pixel size.
TRVPicture TRVPicture::FromImage(const QImage& AImage) {
    TRVPicture p;
    QBuffer buffer(&p.Data);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, "PNG");
    p.Size = AImage.size();
    return p;
}

// PNG and JPEG bytes are kept as given and need only a valid header size. Other readable formats
// are decoded and re-encoded as PNG. An unknown format or a failed decode gives nullopt.
std::optional<TRVPicture> TRVPicture::FromData(const QByteArray& AData) {
    QByteArray data = AData;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format == "png" || format == "jpeg" || format == "jpg") {
        const QSize size = reader.size();
        if (!size.isValid())
            return std::nullopt;
        return TRVPicture{AData, size};
    }
    QImage image;
    if (format.isEmpty() || !reader.read(&image) || image.isNull())
        return std::nullopt;
    return FromImage(image);
}

// An unopenable file and undecodable data both give nullopt and, when AError is set, the same
// message.
std::optional<TRVPicture> TRVPicture::FromFile(const QString& APath, QString* AError) {
    QFile file(APath);
    std::optional<TRVPicture> p;
    if (file.open(QIODevice::ReadOnly))
        p = FromData(file.readAll());
    if (!p && AError)
        *AError = QStringLiteral("Cannot read picture from file ") + APath;
    return p;
}

// Paragraphs are joined by ALineBreak with no trailing break. A rule paragraph becomes ARuleText,
// and picture runs add nothing.
QString RVContent::PlainText(const QString& ALineBreak, const QString& ARuleText) const {
    QString out;
    for (qsizetype i = 0; i < Paras.size(); ++i) {
        if (i)
            out += ALineBreak;
        const RVPara& p = Paras[i];
        if (p.Rule) {
            out += ARuleText;
            continue;
        }
        for (const RVRun& r : p.Runs)
            if (r.RunKind == RVRun::rkText)
                out += r.Text;
    }
    return out;
}

QString PictureResourceName(int ANumber) {
    return QStringLiteral("rvpic:%1").arg(ANumber);
}

void BuildDocument(const RVContent& AContent, QTextDocument* ADoc) {
    const TRVStyle& styles = AContent.Styles;
    QList<QTextCharFormat> charFormats;
    // Tagging each format with its style index lets ExtractContent map text back to the same style
    // instead of adding a new one.
    for (int i = 0; i < styles.TextStyles.Count(); ++i) {
        QTextCharFormat f = styles.TextStyles[i].CharFormat();
        f.setProperty(RVStyleNoProperty, i);
        charFormats.append(f);
    }
    QList<QTextBlockFormat> blockFormats;
    for (int i = 0; i < styles.ParaStyles.Count(); ++i) {
        QTextBlockFormat f = styles.ParaStyles[i].BlockFormat();
        f.setProperty(RVParaNoProperty, i);
        blockFormats.append(f);
    }
    ADoc->setDefaultFont(styles.TextStyles[0].Font());
    // Numbers of pictures already in the document, so that an insertion never reuses one.
    int picture = ADoc->property("rvPictureCount").toInt();

    QTextCursor c(ADoc);
    c.beginEditBlock();
    bool first = true;
    const QList<RVPara> empty{RVPara{}};
    // Empty content still yields one empty paragraph, so the document gets formats from the first
    // styles.
    for (const RVPara& p : AContent.Paras.isEmpty() ? empty : AContent.Paras) {
        QTextBlockFormat bf = blockFormats[styles.ValidParaStyle(p.ParaNo)];
        if (p.Rule) {
            bf.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                           QTextLength(QTextLength::PercentageLength, 100));
            bf.setProperty(RVRuleWidthProperty, p.RuleWidth);
            if (p.RuleColor.isValid())
                bf.setProperty(RVRuleColorProperty, p.RuleColor);
        }
        // The block's own char format comes from the first run, so a run-less paragraph keeps its
        // style when extracted through b.charFormat().
        const int firstStyle = p.Runs.isEmpty() ? 0 : styles.ValidTextStyle(p.Runs[0].StyleNo);
        // The first paragraph reuses the block the cursor stands in rather than inserting one
        // before it.
        if (first) {
            c.setBlockFormat(bf);
            c.setBlockCharFormat(charFormats[firstStyle]);
            first = false;
        } else {
            c.insertBlock(bf, charFormats[firstStyle]);
        }
        // A rule paragraph carries no runs in the document, only its block properties.
        if (p.Rule)
            continue;
        for (const RVRun& r : p.Runs) {
            const QTextCharFormat& cf = charFormats[styles.ValidTextStyle(r.StyleNo)];
            if (r.RunKind == RVRun::rkText) {
                if (!r.Text.isEmpty())
                    c.insertText(r.Text, cf);
                continue;
            }
            // Pre-increment: with rvPictureCount 3, the next picture is named rvpic:4.
            const QString name = PictureResourceName(++picture);
            // The display caches a decoded pixmap under the image resource; the encoded bytes
            // stay beside it so that saving keeps a JPEG a JPEG.
            ADoc->addResource(QTextDocument::ImageResource, QUrl(name), r.Pic.Data);
            ADoc->addResource(QTextDocument::UserResource, QUrl(name), r.Pic.Data);
            QTextImageFormat imf;
            imf.setName(name);
            // Without a valid size the image format sets no width or height, and the image shows
            // at its natural size.
            if (r.Pic.Size.isValid()) {
                imf.setWidth(r.Pic.Size.width());
                imf.setHeight(r.Pic.Size.height());
            }
            imf.setVerticalAlignment(r.VAlign == rvvaMiddle ? QTextCharFormat::AlignMiddle
                                                            : QTextCharFormat::AlignBaseline);
            imf.setProperty(RVStyleNoProperty, styles.ValidTextStyle(r.StyleNo));
            c.insertImage(imf);
        }
    }
    // One edit block makes the whole build a single undo step. The modified flag is cleared
    // because the build is not a user edit.
    c.endEditBlock();
    ADoc->setProperty("rvPictureCount", picture);
    ADoc->setModified(false);
}

namespace {

// Prefers the encoded bytes in the user resource and falls back to the image resource, which may
// hold bytes, a QImage or a QPixmap. A decoded image is re-encoded as PNG. A positive width and
// height on the format override the picture's size, so a resized image keeps its new size.
std::optional<TRVPicture> PictureOf(const QTextDocument* ADoc, const QTextImageFormat& f) {
    const QVariant bytes = ADoc->resource(QTextDocument::UserResource, QUrl(f.name()));
    const QVariant v = bytes.userType() == QMetaType::QByteArray
                           ? bytes
                           : ADoc->resource(QTextDocument::ImageResource, QUrl(f.name()));
    std::optional<TRVPicture> p;
    if (v.userType() == QMetaType::QByteArray)
        p = TRVPicture::FromData(v.toByteArray());
    else if (v.userType() == QMetaType::QImage)
        p = TRVPicture::FromImage(v.value<QImage>());
    else if (v.userType() == QMetaType::QPixmap)
        p = TRVPicture::FromImage(v.value<QPixmap>().toImage());
    if (p && f.width() > 0 && f.height() > 0)
        p->Size = QSize(int(f.width()), int(f.height()));
    return p;
}

} // namespace

// Works on a copy of AStyles, to which styleOf and the paragraph lookup may add styles; the result
// carries that copy.
RVContent ExtractContent(const QTextDocument* ADoc, const TRVStyle& AStyles) {
    RVContent out;
    out.Styles = AStyles;
    TRVStyle& styles = out.Styles;
    auto styleOf = [&](const QTextCharFormat& f) {
        const QVariant v = f.property(RVStyleNoProperty);
        if (v.isValid() && styles.TextStyles.IsValidIndex(v.toInt()))
            return v.toInt();
        return styles.TextStyles.FindOrAdd(0, TFontInfo::FromCharFormat(f));
    };
    for (QTextBlock b = ADoc->begin(); b.isValid(); b = b.next()) {
        RVPara p;
        const QTextBlockFormat bf = b.blockFormat();
        const QVariant pv = bf.property(RVParaNoProperty);
        p.ParaNo = pv.isValid() && styles.ParaStyles.IsValidIndex(pv.toInt())
                       ? pv.toInt()
                       : styles.ParaStyles.FindOrAdd(0, TParaInfo::FromBlockFormat(bf));
        if (bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            p.Rule = true;
            if (bf.hasProperty(RVRuleWidthProperty))
                p.RuleWidth = bf.intProperty(RVRuleWidthProperty);
            if (bf.hasProperty(RVRuleColorProperty))
                p.RuleColor = bf.colorProperty(RVRuleColorProperty);
            out.Paras.append(p);
            continue;
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat cf = frag.charFormat();
            const QString text = frag.text();
            if (cf.isImageFormat()) {
                const QTextImageFormat imf = cf.toImageFormat();
                const std::optional<TRVPicture> pic = PictureOf(ADoc, imf);
                // One image fragment can hold several replacement characters, and each becomes its
                // own run sharing the same picture. When the picture cannot be read, the
                // characters are dropped.
                for (QChar ch : text) {
                    if (ch != QChar::ObjectReplacementCharacter || !pic)
                        continue;
                    RVRun r;
                    r.RunKind = RVRun::rkPicture;
                    r.StyleNo = styleOf(cf);
                    r.Pic = *pic;
                    r.VAlign = imf.verticalAlignment() == QTextCharFormat::AlignMiddle
                                   ? rvvaMiddle
                                   : rvvaBaseline;
                    p.Runs.append(r);
                }
                continue;
            }
            const int style = styleOf(cf);
            // Adjacent fragments that map to the same style merge into one text run, even when
            // their formats differ in properties the style does not keep.
            if (!p.Runs.isEmpty() && p.Runs.last().RunKind == RVRun::rkText &&
                p.Runs.last().StyleNo == style) {
                p.Runs.last().Text += text;
                continue;
            }
            RVRun r;
            r.StyleNo = style;
            r.Text = text;
            p.Runs.append(r);
        }
        // An empty block still gets one empty text run carrying the block's char style, so the
        // style survives a round trip through BuildDocument.
        if (p.Runs.isEmpty()) {
            RVRun r;
            r.StyleNo = styleOf(b.charFormat());
            p.Runs.append(r);
        }
        out.Paras.append(p);
    }
    return out;
}

// The mark is stripped and the rest is decoded for that byte order. Without a mark the result is
// nullopt, leaving the choice of decoding to the caller.
std::optional<QString> DecodeByteOrderMark(const QByteArray& AData) {
    if (AData.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(AData.constData() + 3, AData.size() - 3);
    if (AData.startsWith("\xFF\xFE"))
        return CodePage::FromId(1200).Decode(AData.mid(2));
    if (AData.startsWith("\xFE\xFF"))
        return CodePage::FromId(1201).Decode(AData.mid(2));
    return std::nullopt;
}

// The stateless decoder checks the whole buffer at once. Any invalid UTF-8 sequence, such as a
// lone 0xE9 byte among ASCII, sends all of the data to ACodePage.
QString DecodeUtf8OrCodePage(const QByteArray& AData, int ACodePage) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(AData);
    if (!utf8.hasError())
        return text;
    return CodePage::FromId(ACodePage).Decode(AData);
}

} // namespace platform
