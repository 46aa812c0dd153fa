// Rendering the model as source lines, and building a part tree from texts and files.
#include "clMailMessage.h"

#include "clEncodedWords.h"
#include "clMailMessageHelpers.h"

#include <QRandomGenerator>
#include <cstring>

using namespace clMessageHelpers;

namespace {

// Turns a mail message model into its source lines and builds the model's part tree from plain
// text, HTML, inline images and attached files. MessageSource, HeaderSource and BodiesSource each
// cache their result and fill it through BuildHeader and BuildBodies. A lone non-multipart body is
// encoded once by RenderSinglePart, because the header needs its transfer encoding; BuildBodies
// then takes those same encoded bytes and clears that cache. Multipart bodies are written
// recursively by BuildBodyList and BuildPart, and each nested list gets a fresh boundary.
// BuildMessage clears the model and picks one of four part layouts from the inputs.
const char* const ImportanceValues[3] = {"Low", "", "High"};
// Indexed by FPriority, like ImportanceValues: index 2 gives "High" and X-Priority "1", index 0
// gives "Low" and "5". A priority must therefore lie in 0..2.
const char* const XPriorityValues[3] = {"5", "3", "1"};

// Converts each entry with HeaderBytes and puts the separator only between entries, so an empty
// list gives an empty value and one entry gives that entry alone.
QByteArray JoinLines(const QStringList& ALines, const char* ASeparator) {
    QByteArray r;
    for (qsizetype i = 0; i < ALines.size(); ++i) {
        if (i > 0)
            r += ASeparator;
        r += HeaderBytes(ALines[i]);
    }
    return r;
}

// Encoded data as lines. In a MIME body every byte must come back: a final line break gives a
// final empty line, since the line break before the next boundary belongs to the boundary.
//
// MIME data holds CR LF pairs only (encoder output, or plain data that passed BuildEncoding), so
// its lines are cut in place: each line shares the one buffer, and the CR after it becomes the
// NUL that ends it, so every line still reads as a NUL-terminated byte string. A line that is
// changed later gets its own copy. This saves an allocation and a copy per line of a body.
void AppendDataLines(TclLines& ASource, QByteArray AData, bool AExact) {
    // Empty data adds no lines, not even the final empty one.
    if (AData.isEmpty())
        return;
    if (!AExact) {
        // Plain (non-MIME) output keeps no byte-exact guarantee, so the shared line splitter is
        // used instead of in-place cutting.
        AddTextToLines(ASource, AData, false);
        return;
    }
    char* const base = AData.data(); // the buffer is ours alone from here
    const qsizetype size = AData.size();
    const QByteArray::DataPointer& block = AData.data_ptr();
    // Estimates one line per 64 bytes plus two spare slots. For example, 6400 bytes on an empty
    // list asks for 102 slots, and the request grows to twice the current capacity when that is
    // larger.
    const qsizetype wanted = ASource.size() + size / 64 + 2;
    if (wanted > ASource.capacity())
        ASource.reserve(std::max(wanted, ASource.capacity() * 2));
    auto slice = [&](char* AFrom, qsizetype ALength) {
        // Copying the data pointer takes one more reference on the shared block, so the buffer
        // lives as long as any line cut from it.
        QByteArray::DataPointer line(block); // one more owner of the buffer
        line.ptr = AFrom;
        line.size = ALength;
        ASource.append(QByteArray(std::move(line)));
    };
    char* p = base;
    char* const end = base + size;
    while (p < end) {
        // When no LF is left, the rest of the buffer is a last line without a break. For example,
        // "ab\r\ncd" gives "ab" and then "cd".
        auto* lf = static_cast<char*>(memchr(p, '\n', end - p));
        if (!lf) {
            slice(p, end - p); // ends at the buffer's own NUL
            return;
        }
        // The lf > p test keeps the CR check from reading before the line's start. A bare LF is
        // itself overwritten with NUL.
        char* lineEnd = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
        *lineEnd = '\0';
        slice(p, lineEnd - p);
        p = lf + 1;
    }
    // Reached only when the last byte was an LF. For example, "ab\r\ncd\r\n" gives "ab", "cd" and
    // then this empty line.
    ASource.append(QByteArray()); // the data ended with a line break
}

// cmNone and cm8Bit pass the bytes through unchanged. Any other method is set on the part's
// encoder before encoding, so the encoder's previous method does not matter.
QByteArray EncodeWith(const QByteArray& AData, TclEncodeMethod AMethod, TclEncoder& AEncoder) {
    if (AMethod == cmNone || AMethod == cm8Bit)
        return AData;
    AEncoder.SetEncodeMethod(AMethod);
    return AEncoder.Encode(AData);
}

} // namespace

// ---- Boundaries -------------------------------------------------------------------------

QByteArray TclMailMessage::NewBoundary(const QList<QByteArray>& AInUse) const {
    // A fixed width, so no boundary is a prefix of another; 128 random bits, and never one in
    // use by an enclosing part.
    for (;;) {
        // Each try draws 128 random bits. The boundary is "Mark=_" followed by two zero-padded
        // 16-digit hex halves, always 38 characters long.
        quint64 bits[2];
        QRandomGenerator::global()->fillRange(bits);
        const QByteArray b = "Mark=_" + QByteArray::number(bits[0], 16).rightJustified(16, '0') +
                             QByteArray::number(bits[1], 16).rightJustified(16, '0');
        // The loop retries only on a collision with a listed boundary, which in practice ends on
        // the first draw.
        if (!AInUse.contains(b))
            return b;
    }
}

// Nothing is in use at message level, so any fresh boundary is accepted.
void TclMailMessage::GenerateBoundary() {
    SetBoundary(QString::fromLatin1(NewBoundary({})));
}

// A header encoding of cmNone means "follow the body encoding", so FEncoding is used in that case.
TclEncodeMethod TclMailMessage::EffectiveHeaderEncoding() const {
    return FHeaderEncoding != cmNone ? FHeaderEncoding : FEncoding;
}

// ---- Readers ----------------------------------------------------------------------------

TclLines TclMailMessage::MessageSource() {
    // The cached source is returned as it is until something empties it. Only the build below sets
    // it.
    if (!FMessageSource.isEmpty())
        return FMessageSource;
    // Reset so the Lines field is inserted only when this build's header records a position for
    // it.
    FLinesFieldPos = 0;
    TclLines lines;
    BuildHeader(lines); // a fresh boundary: the caches are emptied before anything is kept
    if (IsMultiPartContent() && FMessageFormat != mfUUencode) {
        lines.append("This is a multi-part message in MIME format.");
        lines.append(QByteArray());
    }
    // Counting starts after the header and preamble, so Lines counts only body lines.
    const qsizetype before = lines.size();
    BuildBodies(lines);
    // Only news messages get a Lines field. It goes where BuildHeader recorded the position, after
    // Date and before MIME-Version, and the later lines shift down by one.
    if (!FNewsGroups.isEmpty() && FLinesFieldPos > 0)
        lines.insert(FLinesFieldPos, "Lines: " + QByteArray::number(lines.size() - before));
    FMessageSource = lines;
    return lines;
}

// Built only while the cache is empty. Each build calls BuildHeader, which draws a new boundary.
TclLines TclMailMessage::HeaderSource() {
    if (FHeaderSource.isEmpty()) {
        TclLines lines;
        BuildHeader(lines);
        FHeaderSource = lines;
    }
    return FHeaderSource;
}

// BodiesSource draws a boundary only when none is set, so it can reuse the one the header wrote.
TclLines TclMailMessage::BodiesSource() {
    if (FBodiesSource.isEmpty()) {
        TclLines lines;
        BuildBodies(lines);
        FBodiesSource = lines;
    }
    return FBodiesSource;
}

// ---- Header -----------------------------------------------------------------------------

QByteArray TclMailMessage::EncodeAddressField(const QString& AValue) const {
    // Each mailbox is encoded alone and joined by a comma plus CR LF, so every later mailbox
    // starts a new line of the field. Empty input gives an empty value.
    QByteArray r;
    for (const QStringView mailbox : SplitMailboxList(AValue)) {
        if (!r.isEmpty())
            r += ",\r\n";
        r += EncodeMailbox(mailbox.toString(), FCharSet, EffectiveHeaderEncoding(), FCharsPerLine);
    }
    return r;
}

// Works like EncodeAddressField, but over an address list object, using each item's full address.
void TclMailMessage::AddAddressListField(TclLines& ASource, const TclEmailAddressList& AList,
                                         const char* AName) {
    QByteArray value;
    for (int i = 0; i < AList.Count(); ++i) {
        if (i > 0)
            value += ",\r\n";
        value += EncodeMailbox(AList.Items(i)->FullAddress(), FCharSet, EffectiveHeaderEncoding(),
                               FCharsPerLine);
    }
    AppendHeaderField(ASource, AName, value);
}

// The encoded data is cached by part pointer. BuildHeader calls this to learn the transfer
// encoding, and BuildBodies then reuses the same bytes instead of encoding twice.
TclMailMessage::RenderedPart& TclMailMessage::RenderSinglePart() {
    TclMessageBody* part = FBodies->Items(0);
    if (FRender.Part != part) {
        const QByteArray data = part->GetData();
        FRender.Method = part->BuildEncoding(data);
        FRender.Encoded = EncodeWith(data, FRender.Method, part->Encoder(FRender.Method));
        FRender.Part = part;
    }
    return FRender;
}

void TclMailMessage::WriteSinglePartFields(TclLines& ASource, TclMessageBody* APart,
                                           TclEncodeMethod AEncoding) {
    if (auto* attachment = dynamic_cast<TclAttachmentBody*>(APart)) {
        // The message header carries the part's own fields, its file name among them.
        const bool image = dynamic_cast<TclImageBody*>(APart) != nullptr;
        // A message-level disposition wins. Otherwise an image leaves it empty for
        // WriteAttachmentHeader to decide, and any other attachment is marked "attachment".
        const QString disposition = !FContentDisposition.isEmpty() ? FContentDisposition
                                    : image                        ? QString()
                                                                   : QStringLiteral("attachment");
        attachment->WriteAttachmentHeader(ASource, AEncoding, disposition);
        return;
    }
    // The message's own type is used unless it is empty or multipart. A single part cannot be
    // multipart, so the part's type, or text/plain, replaces it.
    QString type = FContentType.trimmed();
    if (type.isEmpty() || type.startsWith(u"multipart/", Qt::CaseInsensitive))
        type = APart->ContentType().isEmpty() ? QStringLiteral("text/plain") : APart->ContentType();
    // The label names the charset the text's bytes are really in.
    const auto* text = dynamic_cast<TclTextBody*>(APart);
    const QString charSet = text ? text->LabelCharSet() : FCharSet;
    // Only a text body contributes a file name. Other non-attachment parts write no name.
    const QString name = text ? SafeName(text->FileName()) : QString();
    AppendTextTypeFields(
        ASource, type, charSet, name,
        !FContentDisposition.isEmpty() ? FContentDisposition : APart->ContentDisposition(), this);
    if (name.isEmpty())
        AppendHeaderField(ASource, "Content-Disposition", HeaderBytes(FContentDisposition));
    AppendHeaderField(ASource, "Content-Transfer-Encoding", TransferEncodingNames[AEncoding]);
}

void TclMailMessage::BuildHeader(TclLines& ASource) {
    // Every header build draws a new message boundary before any field that might name it.
    GenerateBoundary();
    const TclEncodeMethod headerEncoding = EffectiveHeaderEncoding();
    if (FIncludeRFC822Header) {
        AppendHeaderField(ASource, "Message-ID", HeaderBytes(FMessageID));
        AppendHeaderField(
            ASource, "From",
            EncodeMailbox(FFrom.FullAddress(), FCharSet, headerEncoding, FCharsPerLine));
        AppendHeaderField(ASource, "Reply-To", EncodeAddressField(FReplyTo));
        AppendHeaderField(ASource, "Newsgroups", JoinLines(FNewsGroups, ","));
        AppendHeaderField(ASource, "References", JoinLines(FReferences, " "));
        AddAddressListField(ASource, FToList, "To");
        AddAddressListField(ASource, FCCList, "Cc");
        AddAddressListField(ASource, FBCCList, "Bcc");
        AppendHeaderField(ASource, "Subject",
                          EncodeHeaderText(FSubject, FCharSet, headerEncoding, FCharsPerLine));
        // A date is plain ASCII: never turned into encoded words.
        AppendHeaderField(ASource, "Date", DateTimeToMailDate(FDate).toLatin1());
        // Recorded after Date so that MessageSource can insert Lines there later.
        FLinesFieldPos = int(ASource.size());
        if (FMessageFormat != mfUUencode)
            AppendHeaderField(ASource, "MIME-Version", "1.0");
    }
    const bool multipart = IsMultiPartContent();
    // The single-part path applies only when the content is not multipart, there is exactly one
    // body, and the format is MIME. Uuencoded messages always take the other branch.
    if (!multipart && FBodies->Count() == 1 && FMessageFormat != mfUUencode) {
        RenderedPart& single = RenderSinglePart();
        WriteSinglePartFields(ASource, single.Part, single.Method);
    } else {
        // For uuencoded messages this writes no Content-Type.
        BuildContentType(ASource);
        AppendHeaderField(ASource, "Content-Disposition", HeaderBytes(FContentDisposition));
        // A multipart message gets no transfer encoding at top level, because each part declares
        // its own.
        if (!multipart)
            AppendHeaderField(ASource, "Content-Transfer-Encoding",
                              TransferEncodingNames[FEncoding]);
    }
    if (FIncludeRFC822Header) {
        AppendHeaderField(ASource, "Importance", ImportanceValues[FPriority]);
        AppendHeaderField(ASource, "X-Priority", XPriorityValues[FPriority]);
        AppendHeaderField(ASource, "X-MimeOLE", HeaderBytes(FMimeOLE));
        AppendHeaderField(ASource, "Disposition-Notification-To",
                          EncodeAddressField(FReadReceiptTo));
        AppendExtraFields(ASource, FExtraFields);
    }
    // The empty line ends the header and separates it from the body.
    ASource.append(QByteArray());
}

void TclMailMessage::BuildContentType(TclLines& ASource) {
    if (FMessageFormat == mfUUencode)
        return;
    QString type = FContentType.trimmed();
    if (IsMultiPartContent()) {
        // Only a multipart type can carry the parts that follow.
        if (!type.startsWith(u"multipart/", Qt::CaseInsensitive))
            type = QStringLiteral("multipart/mixed");
        // The field is built as a list of type, optional type= subtype and boundary, joined by
        // semicolons.
        QList<QByteArray> items{HeaderBytes(type)};
        if (!FContentSubType.isEmpty())
            items.append("type=\"" + HeaderBytes(FContentSubType) + '"');
        items.append("boundary=\"" + HeaderBytes(FBoundary) + '"');
        AppendHeaderListField(ASource, items, "Content-Type", ";");
        return;
    }
    // With no multipart content, an empty type defaults to text/plain, and a charset parameter is
    // added only when FCharSet is set.
    if (type.isEmpty())
        type = QStringLiteral("text/plain");
    if (FCharSet.isEmpty())
        AppendHeaderField(ASource, "Content-Type", HeaderBytes(type));
    else
        AppendHeaderListField(ASource,
                              {HeaderBytes(type), "charset=\"" + HeaderBytes(FCharSet) + '"'},
                              "Content-Type", ";");
}

// ---- Bodies -----------------------------------------------------------------------------

void TclMailMessage::BuildBodies(TclLines& ASource) {
    // Called on its own, BuildBodies still needs a boundary, but an existing one is kept so it
    // matches a header built earlier.
    if (FBoundary.isEmpty())
        GenerateBoundary();
    const bool mime = FMessageFormat != mfUUencode;
    if (mime && !IsMultiPartContent() && FBodies->Count() == 1) {
        // This is a copy because FRender is reset on the next line. The reset makes a later build
        // encode again instead of reusing bytes keyed only by the part pointer.
        const RenderedPart single = RenderSinglePart();
        FRender = {};
        AppendDataLines(ASource, single.Encoded, true);
        return;
    }
    // Boundary lines are written only for MIME multipart content. Otherwise the parts go out one
    // after another.
    BuildBodyList(ASource, *FBodies, HeaderBytes(FBoundary), mime && IsMultiPartContent(), 0);
}

void TclMailMessage::BuildBodyList(TclLines& ASource, const TclMessageBodies& ABodies,
                                   const QByteArray& ABoundary, bool AMultipart, int ADepth) {
    // Depths 0 through MaxNestingLevel are accepted, and the top-level list is depth 0.
    if (ADepth > MaxNestingLevel)
        throw EclMailMessageError(
            QStringLiteral("The message nests more than %1 multipart levels").arg(MaxNestingLevel),
            clErrNestingTooDeep);
    for (const auto& part : ABodies) {
        if (AMultipart) {
            // Each part opens with a "--boundary" line, and the list closes with "--boundary--"
            // after the loop.
            ASource.append("--" + ABoundary);
            BuildPart(ASource, part.get(), ABoundary, ADepth);
        } else {
            // Old-style plain message: the text, then each block, each followed by an empty line.
            if (auto* multi = dynamic_cast<TclMultipartBody*>(part.get())) {
                // In non-multipart output, a nested container is flattened: its parts are written
                // in place, one level deeper.
                BuildBodyList(ASource, multi->Bodies(), ABoundary, false, ADepth + 1);
                continue;
            }
            const QByteArray data = part->GetData();
            const TclEncodeMethod method = part->BuildEncoding(data);
            // Only attachments in uuencode format get the "begin 600 name" and "end" wrapper
            // lines. Plain text goes out bare.
            const bool block = FMessageFormat == mfUUencode &&
                               dynamic_cast<TclAttachmentBody*>(part.get()) != nullptr;
            if (block)
                ASource.append(
                    "begin 600 " +
                    ExtractFileNamePart(static_cast<TclAttachmentBody*>(part.get())->FileName())
                        .toUtf8());
            AppendDataLines(ASource, EncodeWith(data, method, part->Encoder(method)), false);
            if (block)
                ASource.append("end");
            // In uuencode format an empty line follows every part, text and blocks alike.
            if (FMessageFormat == mfUUencode)
                ASource.append(QByteArray());
        }
    }
    if (AMultipart)
        ASource.append("--" + ABoundary + "--");
}

void TclMailMessage::BuildPart(TclLines& ASource, TclMessageBody* APart,
                               const QByteArray& ABoundary, int ADepth) {
    if (auto* multi = dynamic_cast<TclMultipartBody*>(APart)) {
        // A nested list always gets its own boundary lines, whatever it holds, with a boundary
        // unlike every enclosing one.
        QList<QByteArray> inUse{ABoundary, HeaderBytes(FBoundary)};
        // The new boundary avoids this list's boundary and the message's own. SetBoundary stores
        // it so the part header names it.
        const QByteArray boundary = NewBoundary(inUse);
        multi->SetBoundary(QString::fromLatin1(boundary));
        // A container's header is written with cmNone, because its content is the
        // boundary-delimited parts, not encoded data.
        multi->BuildPartHeader(ASource, cmNone);
        ASource.append(QByteArray());
        BuildBodyList(ASource, multi->Bodies(), boundary, true, ADepth + 1);
        return;
    }
    const QByteArray data = APart->GetData();
    // Each leaf picks its transfer encoding from its own data, writes its header, an empty line,
    // and then the encoded lines byte for byte.
    const TclEncodeMethod method = APart->BuildEncoding(data);
    APart->BuildPartHeader(ASource, method);
    ASource.append(QByteArray());
    AppendDataLines(ASource, EncodeWith(data, method, APart->Encoder(method)), true);
}

// ---- Building from texts and files ------------------------------------------------------

void TclMailMessage::AddTextBodies(TclMessageBodies& ABodies, const QString& AText,
                                   const QString& AHtml, QString& AContentType) {
    // The resulting type is text/plain for text only, text/html for HTML only,
    // multipart/alternative for both, and empty for neither.
    AContentType.clear();
    if (!AText.isEmpty()) {
        ABodies.AddText(AText);
        AContentType = QStringLiteral("text/plain");
    }
    if (!AHtml.isEmpty()) {
        ABodies.AddHtml(AHtml);
        AContentType =
            AText.isEmpty() ? QStringLiteral("text/html") : QStringLiteral("multipart/alternative");
    }
}

void TclMailMessage::BuildRelatedBodies(TclMessageBodies& ABodies, const QString& AText,
                                        const QString& AHtml, const QStringList& AImages,
                                        QString& AContentType) {
    // Each image's file name in the HTML is replaced, ignoring case, by a "cid:" reference to that
    // image's content ID.
    QString html = AHtml;
    for (const QString& image : AImages) {
        TclImageBody* part = ABodies.AddImage(image);
        html.replace(part->FileName(), QStringLiteral("cid:") + part->ContentID(),
                     Qt::CaseInsensitive);
    }
    // Both text and HTML go into one alternative container. That container is the last body added,
    // just like a lone HTML body.
    if (!AText.isEmpty() && !AHtml.isEmpty()) {
        TclMultipartBody* alternative = ABodies.AddMultipart();
        QString type;
        AddTextBodies(alternative->Bodies(), AText, html, type);
        alternative->SetContentType(type);
        AContentType = type;
    } else {
        AddTextBodies(ABodies, AText, html, AContentType);
    }
    // The last body added, which is the HTML or the alternative container, is moved ahead of the
    // images. For example, [a.png, b.png, html] becomes [html, a.png, b.png].
    ABodies.Move(ABodies.Count() - 1, 0);
}

void TclMailMessage::BuildMessage(const QString& AText, const QString& AHtml,
                                  const QStringList& AImages, const QStringList& AAttachments) {
    // Something must be sent, and inline images need HTML to reference them.
    if (AText.isEmpty() && AHtml.isEmpty() && AAttachments.isEmpty())
        throw EclAssertionFailed(QStringLiteral("Assertion failure (clMailMessage, line 2154)"));
    if (!AImages.isEmpty() && AHtml.isEmpty())
        throw EclAssertionFailed(QStringLiteral("Assertion failure (clMailMessage, line 2155)"));
    Batch([&] {
        InternalClear();
        QString type;
        // With no images or attachments, the text bodies sit at top level under the type
        // AddTextBodies returns.
        if (AImages.isEmpty() && AAttachments.isEmpty()) {
            AddTextBodies(*FBodies, AText, AHtml, type);
            SetContentType(type);
        } else if (AImages.isEmpty()) {
            if (!AText.isEmpty() && !AHtml.isEmpty()) {
                TclMultipartBody* alternative = FBodies->AddMultipart();
                AddTextBodies(alternative->Bodies(), AText, AHtml, type);
                alternative->SetContentType(type);
            } else {
                AddTextBodies(*FBodies, AText, AHtml, type);
                // Attachments alone still get an empty leading text body.
                if (FBodies->Count() == 0)
                    FBodies->AddText(QString());
            }
            for (const QString& file : AAttachments)
                FBodies->AddAttachment(file);
            SetContentType(QStringLiteral("multipart/mixed"));
        } else if (AAttachments.isEmpty()) {
            BuildRelatedBodies(*FBodies, AText, AHtml, AImages, type);
            // The related part's root type, text/html or multipart/alternative, becomes the type=
            // parameter.
            SetContentSubType(type);
            SetContentType(QStringLiteral("multipart/related"));
        } else {
            // With images and attachments, the related container comes first, then the
            // attachments, all under multipart/mixed.
            TclMultipartBody* related = FBodies->AddMultipart();
            BuildRelatedBodies(related->Bodies(), AText, AHtml, AImages, type);
            related->SetContentSubType(type);
            related->SetContentType(QStringLiteral("multipart/related"));
            for (const QString& file : AAttachments)
                FBodies->AddAttachment(file);
            SetContentType(QStringLiteral("multipart/mixed"));
        }
    });
}

// Text and HTML only: no images, no attachments.
void TclMailMessage::BuildMessage(const QString& AText, const QString& AHtml) {
    BuildMessage(AText, AHtml, QStringList(), QStringList());
}

// Text with attached files, no HTML and no images.
void TclMailMessage::BuildMessage(const QString& AText, const QStringList& AAttachments) {
    BuildMessage(AText, QString(), QStringList(), AAttachments);
}
