/*
 * Wraps a QTextEdit as a rich-text editor whose text and paragraphs carry style numbers into its
 * style sheet FStyle, stored as properties on character and block formats. Content enters through
 * SetContent, which builds a fresh QTextDocument, and leaves through Content, which extracts it
 * back with FStyle. Every load and save goes through these two together with ReadFile/WriteFile
 * and the RTF, RVF, text and HTML readers and writers. Pictures live as document resources whose
 * names come from a per-document "rvPictureCount" counter. The clipboard prefers the native RVF
 * format, then RTF, then an image, then plain text.
 */
#include "RichViewEdit.h"

#include "RVRtf.h"
#include "RVText.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

namespace platform {

TRichViewEdit::TRichViewEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    // FReplacing hides the textChanged burst of a document swap from OnChange.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!FReplacing && OnChange)
            OnChange();
    });
    // Both format and cursor changes may change the current style number; CheckCurTextStyle
    // reports only actual changes.
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this] { CheckCurTextStyle(); });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { CheckCurTextStyle(); });
    // Starts with an empty document built from the default style sheet.
    Clear();
}

QTextCharFormat TRichViewEdit::StyleFormat(int AStyleNo) const {
    AStyleNo = FStyle.ValidTextStyle(AStyleNo);
    QTextCharFormat f = FStyle.TextStyles[AStyleNo].CharFormat();
    // The number is stored on the format so CurTextStyleNo and ApplyStyleConversion can read it
    // back without matching properties.
    f.setProperty(RVStyleNoProperty, AStyleNo);
    return f;
}

int TRichViewEdit::CurTextStyleNo() const {
    const QTextCharFormat f = currentCharFormat();
    const QVariant v = f.property(RVStyleNoProperty);
    if (v.isValid() && FStyle.TextStyles.IsValidIndex(v.toInt()))
        return v.toInt();
    // Untagged text is matched by its look. If no style matches, the answer is 0.
    return qMax(0, FStyle.TextStyles.FindSuchStyle(0, TFontInfo::FromCharFormat(f)));
}

int TRichViewEdit::CurParaStyleNo() const {
    const QTextBlockFormat f = textCursor().blockFormat();
    const QVariant v = f.property(RVParaNoProperty);
    if (v.isValid() && FStyle.ParaStyles.IsValidIndex(v.toInt()))
        return v.toInt();
    // The same fallback as for text: an untagged or unmatched block answers 0.
    return qMax(0, FStyle.ParaStyles.FindSuchStyle(0, TParaInfo::FromBlockFormat(f)));
}

void TRichViewEdit::SetCurTextStyleNo(int AStyleNo) {
    setCurrentCharFormat(StyleFormat(AStyleNo));
    // Called directly so the change is reported at once; a repeated call with the same number
    // reports nothing.
    CheckCurTextStyle();
}

void TRichViewEdit::SetCurParaStyleNo(int AParaNo) {
    AParaNo = FStyle.ValidParaStyle(AParaNo);
    QTextBlockFormat f = FStyle.ParaStyles[AParaNo].BlockFormat();
    f.setProperty(RVParaNoProperty, AParaNo);
    QTextCursor c = textCursor();
    // The cursor copy shares the document, so every block in the selection gets the format.
    c.setBlockFormat(f);
}

void TRichViewEdit::CheckCurTextStyle() {
    const int no = CurTextStyleNo();
    // FLastStyleNo caches the last number reported; SetContent resets it to -1 to force a new
    // report.
    if (no == FLastStyleNo)
        return;
    FLastStyleNo = no;
    if (OnCurTextStyleChanged)
        OnCurTextStyleChanged();
}

void TRichViewEdit::ApplyStyleConversion(int AUserData) {
    // The handler may answer any number; invalid answers become 0.
    auto convert = [&](int styleNo, bool toText) {
        int result = styleNo;
        if (OnStyleConversion)
            OnStyleConversion(styleNo, AUserData, toText, result);
        return FStyle.ValidTextStyle(result);
    };
    QTextCursor sel = textCursor();
    // With no selection, only the typing style changes.
    if (!sel.hasSelection()) {
        SetCurTextStyleNo(convert(CurTextStyleNo(), false));
        return;
    }
    const int start = sel.selectionStart(), end = sel.selectionEnd();
    struct Range {
        int from, to, style;
    };
    QList<Range> ranges;
    // Caches the handler's answer per style number, so each distinct style is asked once per call.
    QHash<int, int> answers;
    for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() < end;
         b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            // Fragments are clipped to the selection, so a fragment only partly selected is
            // converted only in its selected part.
            const int from = qMax(start, frag.position());
            const int to = qMin(end, frag.position() + frag.length());
            if (from >= to || frag.charFormat().isImageFormat())
                continue;
            const QVariant v = frag.charFormat().property(RVStyleNoProperty);
            // Untagged text counts as style 0.
            const int styleNo = v.isValid() ? FStyle.ValidTextStyle(v.toInt()) : 0;
            auto answer = answers.constFind(styleNo);
            if (answer == answers.constEnd())
                answer = answers.insert(styleNo, convert(styleNo, true));
            // Unchanged ranges are still recorded when untagged, so they receive a style tag.
            // Example: 2→7, 5→5 records only the tagged ranges of style 2.
            if (*answer != styleNo || !v.isValid())
                ranges.append({from, to, *answer});
        }
    }
    // Formats are applied only after the walk, since changing them during it would split the
    // fragments being iterated. One edit block makes the whole change a single undo step.
    QTextCursor c(document());
    c.beginEditBlock();
    for (const Range& r : ranges) {
        c.setPosition(r.from);
        c.setPosition(r.to, QTextCursor::KeepAnchor);
        c.setCharFormat(StyleFormat(r.style));
    }
    c.endEditBlock();
    CheckCurTextStyle();
}

bool TRichViewEdit::Modified() const {
    return document()->isModified();
}

void TRichViewEdit::SetModified(bool AValue) {
    document()->setModified(AValue);
}

void TRichViewEdit::Clear() {
    RVContent c;
    // Keeps the current style sheet and background.
    c.Styles = FStyle;
    c.Background = FBackground;
    SetContent(c);
}

RVContent TRichViewEdit::Content() const {
    RVContent c = ExtractContent(document(), FStyle);
    // The background is not part of the document, so it is added separately.
    c.Background = FBackground;
    return c;
}

void TRichViewEdit::SetContent(const RVContent& AContent) {
    // The new document is fully built before the old one is replaced.
    auto* doc = new QTextDocument(this);
    BuildDocument(AContent, doc);
    // FStyle is set before setDocument, so style checks triggered by the swap see the new sheet.
    FStyle = AContent.Styles;
    // The first document belongs to the text control, which deletes it when it is replaced.
    const QPointer<QTextDocument> old = document();
    FReplacing = true;
    setDocument(doc);
    FReplacing = false;
    // Only documents parented to this editor are deleted here. The QPointer becomes null if
    // setDocument has already deleted the old document.
    if (old && old != doc && old->parent() == this)
        delete old.data();
    SetBackgroundColor(AContent.Background);
    QTextCursor c(doc);
    setTextCursor(c);
    // Forces OnCurTextStyleChanged to fire for the new content.
    FLastStyleNo = -1;
    CheckCurTextStyle();
}

bool TRichViewEdit::ReadFile(const QString& AFileName, QByteArray& AData) {
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) {
        FLastError = QStringLiteral("Cannot open %1: %2").arg(AFileName, f.errorString());
        return false;
    }
    // On success FLastError is left as it was; callers clear it.
    AData = f.readAll();
    return true;
}

bool TRichViewEdit::WriteFile(const QString& AFileName, const QByteArray& AData) {
    QSaveFile f(AFileName);
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // write leaves the old file untouched.
    if (f.open(QIODevice::WriteOnly) && f.write(AData) == AData.size() && f.commit()) {
        FLastError.clear();
        return true;
    }
    FLastError = QStringLiteral("Cannot write %1: %2").arg(AFileName, f.errorString());
    return false;
}

bool TRichViewEdit::LoadRTF(const QString& AFileName) {
    QByteArray data;
    return ReadFile(AFileName, data) && LoadRTFFromStream(data);
}

bool TRichViewEdit::LoadRTFFromStream(const QByteArray& AData) {
    RVContent c;
    // Starting from the current sheet, RTF styles are matched against it and appended to it. On
    // failure the editor keeps its content.
    c.Styles = FStyle;
    c.Background = FBackground;
    if (!ReadRtf(AData, c, &FLastError))
        return false;
    FLastError.clear();
    SetContent(c);
    return true;
}

bool TRichViewEdit::LoadText(const QString& AFileName, int AStyleNo, int AParaNo) {
    QByteArray data;
    if (!ReadFile(AFileName, data))
        return false;
    // Reads as ANSI: a byte-order mark, then UTF-8, then the code page of the style's charset.
    RVContent c = ReadText(data, false, FStyle, AStyleNo, AParaNo);
    c.Background = FBackground;
    SetContent(c);
    return true;
}

bool TRichViewEdit::LoadTextW(const QString& AFileName, int AStyleNo, int AParaNo) {
    QByteArray data;
    if (!ReadFile(AFileName, data))
        return false;
    RVContent c = ReadText(data, true, FStyle, AStyleNo, AParaNo);
    c.Background = FBackground;
    SetContent(c);
    return true;
}

bool TRichViewEdit::LoadRVF(const QString& AFileName) {
    QByteArray data;
    // Reset first, so a file that cannot be opened reports no warnings.
    FRVFWarnings = 0;
    return ReadFile(AFileName, data) && LoadRVFFromStream(data);
}

bool TRichViewEdit::LoadRVFFromStream(const QByteArray& AData) {
    RVContent c;
    int warnings = 0;
    const bool read = ReadRVF(AData, c, &warnings, &FLastError);
    // The warnings are those of this load, also when it failed.
    FRVFWarnings = warnings;
    if (!read)
        return false;
    FLastError.clear();
    SetContent(c);
    return true;
}

QByteArray TRichViewEdit::SaveRVFToStream() const {
    return WriteRVF(Content());
}

bool TRichViewEdit::SaveRVF(const QString& AFileName) {
    return WriteFile(AFileName, SaveRVFToStream());
}

QByteArray TRichViewEdit::SaveRTFToStream() const {
    return WriteRtf(Content());
}

bool TRichViewEdit::SaveRTF(const QString& AFileName) {
    return WriteFile(AFileName, SaveRTFToStream());
}

bool TRichViewEdit::SaveText(const QString& AFileName, int ALineWidth) {
    return WriteFile(AFileName, WriteText(Content(), ALineWidth, false));
}

bool TRichViewEdit::SaveTextW(const QString& AFileName, int ALineWidth) {
    return WriteFile(AFileName, WriteText(Content(), ALineWidth, true));
}

bool TRichViewEdit::SaveHTMLEx(const QString& AFileName, const QString& ATitle,
                               const QString& AImagesPrefix, int AOptions) {
    // Differs from SaveHTML only in the true flag passed to WriteHtml.
    return WriteHtml(Content(), AFileName, ATitle, AImagesPrefix, AOptions, true, &FLastError);
}

bool TRichViewEdit::SaveHTML(const QString& AFileName, const QString& ATitle,
                             const QString& AImagesPrefix, int AOptions) {
    return WriteHtml(Content(), AFileName, ATitle, AImagesPrefix, AOptions, false, &FLastError);
}

void TRichViewEdit::InsertText(const QString& AText) {
    insertPlainText(AText);
}

QTextImageFormat TRichViewEdit::PictureFormat(const TRVPicture& APicture, TRVVAlign AVAlign) {
    QTextDocument* doc = document();
    // The counter lives on the document, so picture names stay unique within it and restart with
    // each new document.
    const int number = doc->property("rvPictureCount").toInt() + 1;
    doc->setProperty("rvPictureCount", number);
    const QString name = PictureResourceName(number);
    // The image resource is for display. The user resource keeps the picture's own data for
    // CopyPictures and InsertContent to copy.
    doc->addResource(QTextDocument::ImageResource, QUrl(name), APicture.Data);
    doc->addResource(QTextDocument::UserResource, QUrl(name), APicture.Data);
    QTextImageFormat f;
    f.setName(name);
    // Without a valid size the picture shows at its natural size.
    if (APicture.Size.isValid()) {
        f.setWidth(APicture.Size.width());
        f.setHeight(APicture.Size.height());
    }
    // Every alignment other than middle is shown on the baseline.
    f.setVerticalAlignment(AVAlign == rvvaMiddle ? QTextCharFormat::AlignMiddle
                                                 : QTextCharFormat::AlignBaseline);
    f.setProperty(RVStyleNoProperty, CurTextStyleNo());
    return f;
}

void TRichViewEdit::InsertPicture(const QString&, const TRVPicture& APicture, TRVVAlign AVAlign) {
    // The image's format would otherwise become the typing format; it is restored after the
    // insert.
    const QTextCharFormat typing = currentCharFormat();
    QTextCursor c = textCursor();
    c.insertImage(PictureFormat(APicture, AVAlign));
    setTextCursor(c);
    setCurrentCharFormat(typing);
}

void TRichViewEdit::AddPictureEx(const QString&, const TRVPicture& APicture, int AParaNo,
                                 TRVVAlign AVAlign) {
    // Appends at the document's end regardless of where the user's cursor is.
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    // A negative AParaNo adds the picture to the last paragraph as it stands.
    if (AParaNo >= 0) {
        AParaNo = FStyle.ValidParaStyle(AParaNo);
        QTextBlockFormat f = FStyle.ParaStyles[AParaNo].BlockFormat();
        f.setProperty(RVParaNoProperty, AParaNo);
        // A block's length counts its terminator, so a length above 1 means it holds content; an
        // empty last block is reused instead.
        if (c.block().length() > 1)
            c.insertBlock(f);
        else
            c.setBlockFormat(f);
    }
    c.insertImage(PictureFormat(APicture, AVAlign));
    c.endEditBlock();
}

void TRichViewEdit::InsertBreak(int AWidth, const QColor& AColor) {
    QTextCursor c = textCursor();
    c.beginEditBlock();
    c.removeSelectedText();
    QTextBlockFormat para = c.blockFormat();
    // The rule properties are removed so the paragraph after the rule is ordinary text.
    para.clearProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    para.clearProperty(RVRuleWidthProperty);
    para.clearProperty(RVRuleColorProperty);
    // Mid-paragraph, for example "abc|def": the first split gives "abc" / "|def", the second gives
    // "abc" / "" / "|def". The empty block before the cursor becomes the rule.
    if (!c.atBlockStart())
        c.insertBlock(para);
    // At a paragraph's start: the paragraph splits off an empty one before it, the rule.
    c.insertBlock(para);
    QTextBlockFormat rule = para;
    rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                     QTextLength(QTextLength::PercentageLength, 100));
    // The width is at least 1.
    rule.setProperty(RVRuleWidthProperty, qMax(1, AWidth));
    if (AColor.isValid())
        rule.setProperty(RVRuleColorProperty, AColor);
    QTextCursor r(c.block().previous());
    r.setBlockFormat(rule);
    c.endEditBlock();
    setTextCursor(c);
}

void TRichViewEdit::PasteTextW() {
    insertPlainText(QApplication::clipboard()->text());
}

bool TRichViewEdit::PasteBitmap(bool) {
    const QImage image = QApplication::clipboard()->image();
    // The flag is ignored; false when the clipboard holds no image.
    if (image.isNull())
        return false;
    InsertPicture(QString(), TRVPicture::FromImage(image));
    return true;
}

void TRichViewEdit::CopyTextW() {
    const QTextCursor c = textCursor();
    // Without a selection the clipboard is left unchanged.
    if (c.hasSelection())
        QApplication::clipboard()->setText(c.selection().toPlainText());
}

void TRichViewEdit::DeleteSelection() {
    textCursor().removeSelectedText();
}

void TRichViewEdit::SetBackgroundColor(const QColor& AColor) {
    FBackground = AColor;
    QPalette p = palette();
    // An invalid colour restores the application's default base colour.
    p.setColor(QPalette::Base,
               AColor.isValid() ? AColor : QApplication::palette().color(QPalette::Base));
    setPalette(p);
}

QString TRichViewEdit::NativeMimeType() {
    return QStringLiteral("application/x-norvalith-richtext");
}

namespace {

// Copying writes only the first type; both are accepted when pasting.
const QString RtfMimeTypes[] = {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")};

// Copies the pictures' data of ASource that ADoc's image formats name (a document fragment
// carries formats, not resources).
void CopyPictures(const QTextDocument* ASource, QTextDocument* ADoc) {
    // Both resource kinds are copied; a picture whose data the source lacks is left without it.
    for (QTextBlock b = ADoc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            const QUrl name(f.toImageFormat().name());
            const QVariant data = ASource->resource(QTextDocument::UserResource, name);
            if (data.isValid()) {
                ADoc->addResource(QTextDocument::ImageResource, name, data);
                ADoc->addResource(QTextDocument::UserResource, name, data);
            }
        }
}

} // namespace

RVContent TRichViewEdit::SelectionContent() const {
    QTextDocument part;
    // The selection is rebuilt as a document of its own, with its pictures copied, so
    // ExtractContent can read it with FStyle.
    QTextCursor(&part).insertFragment(textCursor().selection());
    CopyPictures(document(), &part);
    return ExtractContent(&part, FStyle);
}

void TRichViewEdit::InsertContent(const RVContent& AContent) {
    // The content in this editor's style numbers.
    RVContent c = AContent;
    QList<int> textMap, paraMap;
    // Each style of the incoming sheet maps to an equal style of FStyle, which gains any style it
    // lacks. Numbers outside the maps become 0.
    for (int i = 0; i < AContent.Styles.TextStyles.Count(); ++i)
        textMap.append(FStyle.TextStyles.FindOrAdd(0, AContent.Styles.TextStyles[i]));
    for (int i = 0; i < AContent.Styles.ParaStyles.Count(); ++i)
        paraMap.append(FStyle.ParaStyles.FindOrAdd(0, AContent.Styles.ParaStyles[i]));
    for (RVPara& p : c.Paras) {
        p.ParaNo = paraMap.value(p.ParaNo, 0);
        for (RVRun& r : p.Runs)
            r.StyleNo = textMap.value(r.StyleNo, 0);
    }
    c.Styles = FStyle;
    // Built apart with picture numbers after this document's, then inserted with them.
    QTextDocument part;
    // Numbering continues from this document's counter, so names do not collide. With 3 pictures
    // here and 2 incoming, the new ones get numbers 4 and 5.
    const int pictures = document()->property("rvPictureCount").toInt();
    part.setProperty("rvPictureCount", pictures);
    BuildDocument(c, &part);
    for (int n = pictures + 1; n <= part.property("rvPictureCount").toInt(); ++n) {
        const QUrl name(PictureResourceName(n));
        const QVariant data = part.resource(QTextDocument::UserResource, name);
        document()->addResource(QTextDocument::ImageResource, name, data);
        document()->addResource(QTextDocument::UserResource, name, data);
    }
    document()->setProperty("rvPictureCount", part.property("rvPictureCount"));
    QTextCursor cursor = textCursor();
    cursor.insertFragment(QTextDocumentFragment(&part));
    setTextCursor(cursor);
    CheckCurTextStyle();
}

QMimeData* TRichViewEdit::createMimeDataFromSelection() const {
    // With no selection the data is empty. Otherwise it holds plain text, native RVF and RTF of
    // the same content.
    auto* mime = new QMimeData;
    const QTextCursor c = textCursor();
    if (!c.hasSelection())
        return mime;
    mime->setText(c.selection().toPlainText());
    const RVContent content = SelectionContent();
    mime->setData(NativeMimeType(), WriteRVF(content));
    mime->setData(RtfMimeTypes[0], WriteRtf(content));
    return mime;
}

bool TRichViewEdit::canInsertFromMimeData(const QMimeData* source) const {
    // Accepts anything insertFromMimeData can use in any of its fallbacks.
    return source->hasFormat(NativeMimeType()) || source->hasFormat(RtfMimeTypes[0]) ||
           source->hasFormat(RtfMimeTypes[1]) || source->hasImage() || source->hasText();
}

void TRichViewEdit::insertFromMimeData(const QMimeData* source) {
    if (source->hasFormat(NativeMimeType())) {
        RVContent c;
        // Native data carries its own style sheet, which InsertContent maps. Unreadable data falls
        // through to RTF.
        if (ReadRVF(source->data(NativeMimeType()), c)) {
            InsertContent(c);
            return;
        }
    }
    for (const QString& type : RtfMimeTypes) {
        if (!source->hasFormat(type))
            continue;
        RVContent c;
        // Starting from the current sheet, RTF styles are matched against it; InsertContent then
        // maps every number.
        c.Styles = FStyle;
        if (ReadRtf(source->data(type), c)) {
            InsertContent(c);
            return;
        }
    }
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            InsertPicture(QString(), TRVPicture::FromImage(image));
            return;
        }
    }
    // Plain text is the last resort and is inserted in the current typing format.
    if (source->hasText())
        insertPlainText(source->text());
}

} // namespace platform
