// Body parts of a message: text, attachment, inline image and nested multipart parts, and the
// part list that owns them.
#include "clMailMessage.h"

#include "clEncodedWords.h"
#include "clMailMessageHelpers.h"
#include "clTranslator.h"
#include "core/ComponentStream.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace clMessageHelpers;

namespace clMessageHelpers {

QByteArray HeaderBytes(const QString& AText) {
    for (QChar c : AText)
        if (c.unicode() > 0xFF)
            return AText.toUtf8();
    return AText.toLatin1();
}

QString PartContentType(QByteArrayView AFieldValue, const QString& ADefault) {
    const QByteArray type = MainValue(AFieldValue);
    if (type.isEmpty())
        return ADefault;
    if (SameTextAscii(type, "text"))
        return QStringLiteral("text/plain");
    return Latin1(type);
}

QString SafeName(const QString& AName) {
    const QString last = ExtractFileNamePart(AName).trimmed();
    bool onlyDots = true;
    for (QChar c : last)
        onlyDots = onlyDots && (c == u'.' || c.unicode() <= 32);
    if (onlyDots)
        return QString();
    return MakeValidFileName(last, QStringLiteral("_"));
}

void AddNameParams(QList<QByteArray>& AItems, const char* AParam, const QString& APlainName,
                   const TclMailMessage* AMessage) {
    if (APlainName.isEmpty())
        return;
    const QByteArray name = EncodeHeaderText(APlainName, AMessage->CharSet(), AMessage->Encoding(),
                                             AMessage->CharsPerLine());
    AItems.append(QByteArray(AParam) + "=\"" + name + '"');
    AItems.append(EncodeHeaderParam(AParam, APlainName));
}

void AppendTextTypeFields(TclLines& ASource, const QString& AType, const QString& ACharSet,
                          const QString& APlainName, const QString& ADisposition,
                          const TclMailMessage* AMessage) {
    QList<QByteArray> items{HeaderBytes(AType)};
    if (!ACharSet.isEmpty())
        items.append("charset=\"" + HeaderBytes(ACharSet) + '"');
    AddNameParams(items, "name", APlainName, AMessage);
    if (items.size() == 1)
        AppendHeaderField(ASource, "Content-Type", items.first());
    else
        AppendHeaderListField(ASource, items, "Content-Type", ";");
    if (APlainName.isEmpty())
        return;
    QList<QByteArray> disposition{
        HeaderBytes(ADisposition.isEmpty() ? QStringLiteral("inline") : ADisposition)};
    AddNameParams(disposition, "filename", APlainName, AMessage);
    AppendHeaderListField(ASource, disposition, "Content-Disposition", ";");
}

void AppendExtraFields(TclLines& ASource, const TclLines& AFields) {
    for (const QByteArray& field : AFields) {
        TclLines pieces;
        AddTextToLines(pieces, field, false);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const QByteArray& p = pieces[i];
            if (i > 0 && (p.isEmpty() || (p[0] != ' ' && p[0] != '\t')))
                ASource.append('\t' + p);
            else
                ASource.append(p);
        }
    }
}

TclEncodeMethod TransferEncoding(QByteArrayView AValue, bool& AKnown) {
    const QByteArray v = AValue.trimmed().toByteArray().toLower();
    AKnown = true;
    if (v == "quoted-printable")
        return cmQuotedPrintable;
    if (v == "base64")
        return cmBase64;
    AKnown = v.isEmpty() || v == "7bit" || v == "8bit" || v == "binary";
    return cmNone;
}

} // namespace clMessageHelpers

namespace {

// The "Subject" value of the header block that starts at ABodyStart (an attached message's own
// header); the scan ends at an empty line or a line that may be a boundary.
QByteArray EmbeddedSubject(const TclLines& ASource, int ABodyStart) {
    for (int i = std::max(ABodyStart, 0); i < ASource.size(); ++i) {
        const QByteArray& line = ASource[i];
        if (line.isEmpty() || line.startsWith("--"))
            break;
        if (line.size() >= 8 && qstrnicmp(line.constData(), "subject:", 8) == 0) {
            QByteArray value = line.mid(8);
            for (int k = i + 1; k < ASource.size(); ++k) {
                const QByteArray& cont = ASource[k];
                if (cont.isEmpty() || (cont[0] != ' ' && cont[0] != '\t'))
                    break;
                value += cont;
            }
            return value.trimmed();
        }
    }
    return QByteArray();
}

// Data that plain (7bit or 8bit) lines carry exactly: no NUL, no CR or LF outside CR LF pairs,
// no line over 998 bytes, and (for 7bit) no byte above 127.
bool FitsPlainLines(QByteArrayView AData, bool AAllow8Bit) {
    const auto* p = reinterpret_cast<const unsigned char*>(AData.data());
    const qsizetype n = AData.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == '\r') {
            if (i + 1 >= n || p[i + 1] != '\n')
                return false;
            ++i;
            run = 0;
            continue;
        }
        if (c == '\n' || c == 0 || (c > 127 && !AAllow8Bit))
            return false;
        if (++run > 998)
            return false;
    }
    return true;
}

// Appends the lines of a text, cut at CR LF, lone CR and lone LF (a final line break adds no
// empty line), as AddTextToLines does. The lines share the text's one buffer: the first
// character of each line break becomes the NUL that ends the line before it, so no line is
// allocated or copied; a line that is changed later gets its own copy.
void AppendTextLines(QStringList& ALines, QString AText) {
    if (AText.isEmpty())
        return;
    QChar* const base = AText.data(); // the buffer is ours alone from here
    const QString::DataPointer& block = AText.data_ptr();
    auto slice = [&](QChar* AFrom, qsizetype ALength) {
        QString::DataPointer line(block);
        line.ptr = reinterpret_cast<char16_t*>(AFrom);
        line.size = ALength;
        ALines.append(QString(std::move(line)));
    };
    const qsizetype size = AText.size();
    qsizetype start = 0;
    // Each CR or LF in turn; the LF of a CR LF pair is passed over. The NUL written over a
    // break is behind the scan: the flags of a block come from before any write.
    auto cut = [&](qsizetype AAt) {
        if (AAt < start)
            return; // the LF of a CR LF
        const bool pair = base[AAt] == u'\r' && AAt + 1 < size && base[AAt + 1] == u'\n';
        base[AAt] = QChar(u'\0');
        slice(base + start, AAt - start);
        start = pair ? AAt + 2 : AAt + 1;
    };
    const auto* text = reinterpret_cast<const char16_t*>(base);
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16('\r'), lf = _mm_set1_epi16('\n');
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        unsigned mask = unsigned(_mm_movemask_epi8(
                            _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)))) &
                        0x5555u;
        while (mask) {
            cut(i + qsizetype(__builtin_ctz(mask)) / 2);
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i)
        if (text[i] == u'\r' || text[i] == u'\n')
            cut(i);
    QChar* const end = base + size;
    QChar* const rest = base + start;
    if (rest < end)
        slice(rest, end - rest);
}

} // namespace

// ---- Parsed data ------------------------------------------------------------------------

// From bytes the lines were cut at CR LF and at LF alone: joined by CR LF they are the bytes with
// a CR put before every LF that has none.
qsizetype TclPartSource::JoinedSize(const TclLineRange& ARange) const {
    qsizetype size = ARange.To - ARange.From;
    if (CrlfBreaks)
        return size;
    const char* const base = Bytes.constData();
    const char* p = base + ARange.From;
    const char* const end = base + ARange.To;
    while (p < end) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', end - p));
        if (!lf)
            break;
        if (lf == base + ARange.From || lf[-1] != '\r')
            ++size;
        p = lf + 1;
    }
    return size;
}

char* TclPartSource::JoinRange(const TclLineRange& ARange, char* AOut) const {
    const char* const base = Bytes.constData();
    const char* p = base + ARange.From;
    const char* const end = base + ARange.To;
    if (CrlfBreaks) {
        memcpy(AOut, p, end - p);
        return AOut + (end - p);
    }
    while (p < end) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', end - p));
        const char* const stop = lf ? lf : end;
        memcpy(AOut, p, stop - p);
        AOut += stop - p;
        if (!lf)
            break;
        if (lf == base + ARange.From || lf[-1] != '\r')
            *AOut++ = '\r';
        *AOut++ = '\n';
        p = lf + 1;
    }
    return AOut;
}

QByteArray TclPartSource::JoinChunk(qsizetype AChunk) const {
    const QList<TclLineRange>& ranges = Chunks[AChunk];
    if (!Bytes.isEmpty()) {
        // One run of lines is the piece of the buffer it stands in when nothing is to be put
        // in: no copy at all.
        if ((Raw || CrlfBreaks) && ranges.size() == 1 && ranges.first().End > ranges.first().First)
            return SharedSlice(Bytes, ranges.first().From, ranges.first().To - ranges.first().From);
        qsizetype size = 0;
        for (const TclLineRange& r : ranges)
            if (r.End > r.First)
                size += JoinedSize(r) + 2;
        if (size == 0)
            return QByteArray();
        QByteArray out(size - 2, Qt::Uninitialized);
        char* o = out.data();
        bool first = true;
        for (const TclLineRange& r : ranges) {
            if (r.End <= r.First)
                continue;
            if (!first) {
                *o++ = '\r';
                *o++ = '\n';
            }
            first = false;
            o = JoinRange(r, o);
        }
        return out;
    }
    qsizetype size = 0;
    for (const TclLineRange& r : ranges)
        for (int i = r.First; i < r.End; ++i)
            size += Source[i].size() + 2;
    if (size == 0)
        return QByteArray();
    QByteArray out(size - 2, Qt::Uninitialized);
    char* o = out.data();
    bool first = true;
    for (const TclLineRange& r : ranges)
        for (int i = r.First; i < r.End; ++i) {
            if (!first) {
                *o++ = '\r';
                *o++ = '\n';
            }
            first = false;
            const QByteArray& line = Source[i];
            memcpy(o, line.constData(), line.size());
            o += line.size();
        }
    return out;
}

QByteArray TclPartSource::Decode(TclEncoder& AEncoder) const {
    QByteArray out;
    for (qsizetype c = 0; c < Chunks.size(); ++c) {
        QByteArray decoded;
        const QList<TclLineRange>& ranges = Chunks[c];
        if (!Bytes.isEmpty() && (Encoding == cmBase64 || Encoding == cmQuotedPrintable) &&
            ranges.size() == 1) {
            // Both decoders take LF alone as a line break just as CR LF (base64 skips breaks,
            // quoted-printable writes every break as CR LF): the bytes are decoded where they
            // stand, never joined first.
            const TclLineRange& r = ranges.first();
            if (r.End <= r.First || r.To == r.From)
                continue;
            AEncoder.SetEncodeMethod(Encoding);
            decoded = AEncoder.Decode(QByteArrayView(Bytes.constData() + r.From, r.To - r.From));
        } else {
            QByteArray joined = JoinChunk(c);
            if (joined.isEmpty())
                continue;
            decoded = Encoding == cmNone || Encoding == cm8Bit
                          ? std::move(joined)
                          : (AEncoder.SetEncodeMethod(Encoding), AEncoder.Decode(joined));
        }
        if (out.isEmpty())
            out = std::move(decoded);
        else if (!decoded.isEmpty())
            out += "\r\n" + decoded;
    }
    return out;
}

qint64 TclPartSource::EncodedSize() const {
    qint64 size = 0;
    for (const QList<TclLineRange>& chunk : Chunks)
        for (const TclLineRange& r : chunk) {
            if (!Bytes.isEmpty()) {
                if (r.End > r.First)
                    size += JoinedSize(r) + 2;
                continue;
            }
            for (int i = r.First; i < r.End; ++i)
                size += Source[i].size() + 2;
        }
    return size;
}

// ---- TclMessageBody ---------------------------------------------------------------------

TclMessageBody::TclMessageBody(TclMessageBodies* AOwner) : FOwner(AOwner) {
    if (!AOwner)
        throw EclAssertionFailed(QStringLiteral("Assertion failure (clMailMessage, line 1025)"));
}

TclMessageBody::~TclMessageBody() = default;

TclMailMessage* TclMessageBody::MailMessage() const {
    return FOwner->Owner();
}

int TclMessageBody::Index() const {
    for (int i = 0; i < FOwner->Count(); ++i)
        if (FOwner->Items(i) == this)
            return i;
    return -1;
}

void TclMessageBody::Update() {
    MailMessage()->Update();
}

void TclMessageBody::Init() {
    RegisterKnownFields();
    Clear();
}

void TclMessageBody::RegisterKnownFields() {
    AddKnownField(QStringLiteral("Content-Type"));
    AddKnownField(QStringLiteral("Content-Transfer-Encoding"));
    AddKnownField(QStringLiteral("Content-Disposition"));
}

void TclMessageBody::AddKnownField(const QString& AName) {
    if (IndexOfTextInList(FKnownFields, AName) < 0)
        FKnownFields.append(AName);
}

void TclMessageBody::SetContentType(const QString& AValue) {
    Store(FContentType, AValue);
}

void TclMessageBody::SetContentDisposition(const QString& AValue) {
    Store(FContentDisposition, AValue);
}

void TclMessageBody::SetEncoding(TclEncodeMethod AValue) {
    Store(FEncoding, AValue);
}

void TclMessageBody::SetExtraFields(const TclLines& AValue) {
    Store(FExtraFields, AValue);
}

TclEncodeMethod TclMessageBody::Encoding() const {
    const TclMailMessage* message = MailMessage();
    if (message->IsMultiPartContent())
        return FEncoding;
    // In a plain message the message decides; with none chosen there, the part's own
    // (preferred) encoding keeps 8-bit data from going out labelled 7bit.
    return message->Encoding() != cmNone ? message->Encoding() : FEncoding;
}

void TclMessageBody::Clear() {
    SetExtraFields(TclLines());
    SetContentType(QString());
    SetEncoding(MailMessage()->Encoding());
    SetContentDisposition(QString());
    FRawHeader.clear();
    FEncodedSize = 0;
    FEncodedLines = 0;
    FEncodedStart = 0;
    FRawStart = 0;
    FParsed = TclPartSource();
    FDecodeError.clear();
}

void TclMessageBody::Assign(const TclMessageBody& ASource) {
    if (&ASource == this)
        return;
    SetExtraFields(ASource.FExtraFields);
    SetContentType(ASource.FContentType);
    SetEncoding(ASource.Encoding());
    SetContentDisposition(ASource.FContentDisposition);
    FRawHeader = ASource.FRawHeader;
    FEncodedSize = ASource.FEncodedSize;
    FEncodedLines = ASource.FEncodedLines;
    FEncodedStart = ASource.FEncodedStart;
    FRawStart = ASource.FRawStart;
    FParsed = ASource.FParsed;
    FDecodeError = ASource.FDecodeError;
    Update();
}

TclEncoder& TclMessageBody::Encoder(TclEncodeMethod AMethod) {
    if (!FEncoder) {
        FEncoder = std::make_unique<TclEncoder>();
        FEncoder->OnProgress = [this](QObject*, qint64 AProceed, qint64 ATotal) {
            MailMessage()->DoEncodingProgress(this, AProceed, ATotal);
        };
    }
    FEncoder->SetSuppressCrlf(false);
    FEncoder->SetCharsPerLine(MailMessage()->CharsPerLine());
    FEncoder->SetEncodeMethod(AMethod);
    return *FEncoder;
}

QByteArray TclMessageBody::DecodeParsed(const TclPartSource& AData) {
    try {
        return AData.Decode(Encoder(AData.Encoding));
    } catch (const EclException& e) {
        // Kept as it came, and said so: never passed off as decoded.
        FDecodeError = e.Message();
        TclPartSource raw = AData;
        raw.Encoding = cmNone;
        return raw.Decode(Encoder(cmNone));
    }
}

QByteArray TclMessageBody::GetData() {
    return FParsed.FromSource ? DecodeParsed(FParsed) : QByteArray();
}

TclEncodeMethod TclMessageBody::BuildEncoding(QByteArrayView AData) const {
    const TclEncodeMethod method = Encoding();
    const bool mime = MailMessage()->MessageFormat() != mfUUencode;
    // uuencoding has no MIME name: a block taken into a MIME message is sent in base64.
    if (mime && method == cmUUEncode)
        return cmBase64;
    if (method != cmNone && method != cm8Bit)
        return method;
    if (!mime || FitsPlainLines(AData, method == cm8Bit))
        return method;
    const TclEncodeMethod preferred = TclEncoder().GetPreferredEncoding(AData);
    // Hard line breaks of quoted-printable are text line breaks, which a receiver may store in
    // its own form (RFC 2045 6.7): data that is no text goes in base64.
    const QString type = ContentType().trimmed();
    const bool text = dynamic_cast<const TclTextBody*>(this) ||
                      type.startsWith(QLatin1String("text/"), Qt::CaseInsensitive) ||
                      type.startsWith(QLatin1String("message/"), Qt::CaseInsensitive);
    if (!text)
        return cmBase64;
    return preferred == cmNone ? cmQuotedPrintable : preferred;
}

QByteArray TclMessageBody::GetEncodedData() {
    const QByteArray data = GetData();
    const TclEncodeMethod method = BuildEncoding(data);
    if (method == cmNone || method == cm8Bit)
        return data;
    return Encoder(method).Encode(data);
}

void TclMessageBody::ParsePartHeader(int, const TclLines& ASource,
                                     const TclFieldIndex& AFieldList) {
    // Without a type the part keeps the one its place gives it (set by the parser).
    SetContentType(PartContentType(FieldValue(ASource, AFieldList, "Content-Type"), ContentType()));
    // Each part names its own transfer encoding: none means 7bit, whatever the message or the
    // part class would otherwise assume.
    const QByteArray cte = FieldValue(ASource, AFieldList, "Content-Transfer-Encoding");
    bool known = true;
    SetEncoding(TransferEncoding(cte, known));
    if (!known)
        FDecodeError = QStringLiteral("Unknown transfer encoding: %1").arg(Latin1(cte.trimmed()));
    SetContentDisposition(
        Latin1(MainValue(FieldValue(ASource, AFieldList, "Content-Disposition"))));
}

void TclMessageBody::BuildPartHeader(TclLines&, TclEncodeMethod) {}

void TclMessageBody::AddPartData(const TclPartSource& AData, int ALineCount) {
    FParsed = AData;
    FParsed.FromSource = true;
    if (AData.IsEmpty())
        return; // a part without data: its data is empty, not looked for anywhere else
    FParsed.Encoding = Encoding();
    // A binary part parsed from bytes is its bytes exactly; a text keeps canonical lines.
    FParsed.Raw = !FParsed.Bytes.isEmpty() &&
                  (FParsed.Encoding == cmNone || FParsed.Encoding == cm8Bit) &&
                  !dynamic_cast<const TclTextBody*>(this);
    ParsedDataAdded();
    if (HasOwnData() && ALineCount > 0) {
        FEncodedSize = FParsed.EncodedSize();
        FEncodedLines = ALineCount;
    }
    if (WantsDataNow())
        DeliverData();
}

bool TclMessageBody::WantsDataNow() const {
    return bool(MailMessage()->OnDataAdded);
}

void TclMessageBody::DeliverData() {
    QByteArray data = GetData();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    MailMessage()->DoDataAdded(this, &buffer);
}

void TclMessageBody::SaveToWriter(platform::TWriter& AWriter) {
    QByteArray extra;
    for (const QByteArray& line : FExtraFields) {
        if (!extra.isEmpty())
            extra += "\r\n";
        extra += line;
    }
    AWriter.WriteLatin1(extra);
    AWriter.WriteString(FContentType);
    AWriter.WriteInteger(Encoding());
    AWriter.WriteString(FContentDisposition);
}

void TclMessageBody::LoadFromReader(platform::TReader& AReader) {
    QByteArray extra;
    if (!AReader.ReadLatin1(extra))
        extra = AReader.ReadString().toUtf8();
    TclLines lines;
    AddTextToLines(lines, extra, false);
    SetExtraFields(lines);
    SetContentType(AReader.ReadString());
    const qint32 encoding = AReader.ReadInteger();
    SetEncoding(encoding >= cmNone && encoding <= cm8Bit ? TclEncodeMethod(encoding) : cmNone);
    SetContentDisposition(AReader.ReadString());
}

namespace {

// The name a part's header gives its data: the disposition's filename, else the type's
// filename, else the type's name; reduced to a plain file name.
QString HeaderFileName(QByteArrayView AType, QByteArrayView ADisposition, const QString& ACharSet) {
    QString name = SafeName(DecodeHeaderParam(ADisposition, "filename", ACharSet));
    if (name.isEmpty())
        name = SafeName(DecodeHeaderParam(AType, "filename", ACharSet));
    if (name.isEmpty())
        name = SafeName(DecodeHeaderParam(AType, "name", ACharSet));
    return name;
}

} // namespace

// ---- TclTextBody ------------------------------------------------------------------------

TclTextBody::TclTextBody(TclMessageBodies* AOwner) : TclMessageBody(AOwner) {}

void TclTextBody::Clear() {
    TclMessageBody::Clear();
    FStrings.clear();
    DropParsed();
    SetContentType(QStringLiteral("text/plain"));
    SetCharSet(MailMessage()->CharSet());
    SetFileName(QString());
}

void TclTextBody::SetFileName(const QString& AValue) {
    Store(FFileName, AValue);
}

void TclTextBody::DropParsed() {
    FParsed = TclPartSource();
    FStringsPending = false;
}

void TclTextBody::Materialize() const {
    if (!FStringsPending)
        return;
    FStringsPending = false;
    auto* self = const_cast<TclTextBody*>(this);
    const QByteArray data = self->DecodeParsed(FParsed);
    if (!data.isEmpty())
        AppendTextLines(FStrings, TclTranslator::GetString(data, FParsed.CharSet));
}

QStringList TclTextBody::Strings() const {
    Materialize();
    return FStrings;
}

void TclTextBody::SetStrings(const QStringList& AValue) {
    if (Strings() == AValue)
        return;
    FStrings = AValue;
    DropParsed();
    Update();
}

void TclTextBody::SetCharSet(const QString& AValue) {
    if (FCharSet == AValue)
        return;
    // The text stays the same text: a parsed one is decoded with the charset it came in.
    Materialize();
    DropParsed();
    FCharSet = AValue;
    Update();
}

QString TclTextBody::EffectiveCharSet() const {
    if (!FCharSet.isEmpty())
        return FCharSet;
    if (!MailMessage()->CharSet().isEmpty())
        return MailMessage()->CharSet();
    return QStringLiteral("utf-8");
}

QString TclTextBody::LabelCharSet() const {
    // Kept parsed bytes go out as they came, under the label they came with.
    return FParsed.IsEmpty() ? EffectiveCharSet() : FCharSet;
}

void TclTextBody::Assign(const TclMessageBody& ASource) {
    if (&ASource == this)
        return;
    TclMessageBody::Assign(ASource); // also takes the parsed data
    if (auto* text = dynamic_cast<const TclTextBody*>(&ASource)) {
        FCharSet = text->FCharSet;
        FFileName = text->FFileName;
        FStrings = text->FStrings;
        FStringsPending = text->FStringsPending;
        Update();
    }
}

QByteArray TclTextBody::GetData() {
    if (!FParsed.IsEmpty())
        return DecodeParsed(FParsed);
    const QStringList lines = Strings();
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    if (text.size() > 2) // a single empty line stays one line break
        text.chop(2);
    return TclTranslator::GetBytes(text, EffectiveCharSet());
}

void TclTextBody::ParsedDataAdded() {
    // In a plain message the message's charset names the text.
    const TclMailMessage* message = MailMessage();
    FParsed.CharSet = message->IsMultiPartContent() ? FCharSet : message->CharSet();
    FStringsPending = true;
}

bool TclTextBody::WantsDataNow() const {
    return bool(MailMessage()->OnDataAdded);
}

void TclTextBody::DeliverData() {
    QByteArray data = DecodeParsed(FParsed);
    FStringsPending = false;
    if (data.isEmpty())
        return;
    AppendTextLines(FStrings, TclTranslator::GetString(data, FParsed.CharSet));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    MailMessage()->DoDataAdded(this, &buffer);
}

void TclTextBody::ParsePartHeader(int ABodyStart, const TclLines& ASource,
                                  const TclFieldIndex& AFieldList) {
    TclMessageBody::ParsePartHeader(ABodyStart, ASource, AFieldList);
    if (ContentType().isEmpty()) // a text without a type is plain text (RFC 2045)
        SetContentType(QStringLiteral("text/plain"));
    const QByteArray type = FieldValue(ASource, AFieldList, "Content-Type");
    QString charSet = Latin1(GetHeaderFieldParam(type, "charset"));
    if (type.isEmpty()) // the default type's charset: the message's, else US-ASCII (RFC 2045)
        charSet = !MailMessage()->CharSet().isEmpty() ? MailMessage()->CharSet()
                                                      : QStringLiteral("us-ascii");
    SetCharSet(charSet);
    SetFileName(HeaderFileName(type, FieldValue(ASource, AFieldList, "Content-Disposition"),
                               MailMessage()->CharSet()));
}

void TclTextBody::BuildPartHeader(TclLines& ASource, TclEncodeMethod AEncoding) {
    // A named text stays what it was: shown as the body, under its name.
    if (!ContentType().isEmpty())
        AppendTextTypeFields(ASource, ContentType(), LabelCharSet(), SafeName(FFileName),
                             ContentDisposition(), MailMessage());
    AppendHeaderField(ASource, "Content-Transfer-Encoding", TransferEncodingNames[AEncoding]);
    AppendExtraFields(ASource, ExtraFields());
}

namespace {
const QString TextFileNameValue = QStringLiteral("FileName");
} // namespace

// The name follows the values earlier versions wrote, as a list of named values, and only when
// there is a name: after a part's values a list comes in no stream otherwise (the next part's
// class name is a text, the list's end is its own mark), so a stream of earlier versions reads
// as before, and one without a named text is still what they read.
void TclTextBody::SaveToWriter(platform::TWriter& AWriter) {
    AWriter.WriteString(Strings().join(u"\r\n"));
    AWriter.WriteString(FCharSet);
    TclMessageBody::SaveToWriter(AWriter);
    if (FFileName.isEmpty())
        return;
    AWriter.WriteListBegin();
    AWriter.WriteName(TextFileNameValue);
    AWriter.WriteString(FFileName);
    AWriter.WriteListEnd();
}

void TclTextBody::LoadFromReader(platform::TReader& AReader) {
    QStringList lines;
    AddTextToLines(lines, AReader.ReadString(), false);
    SetStrings(lines);
    SetCharSet(AReader.ReadString());
    TclMessageBody::LoadFromReader(AReader);
    if (AReader.AtEnd() || AReader.NextValue() != platform::TValueType::vaList)
        return;
    AReader.ReadListBegin();
    while (!AReader.EndOfList()) {
        if (AReader.ReadName() == TextFileNameValue)
            SetFileName(AReader.ReadString());
        else
            AReader.SkipValue(); // a value of a later version
    }
    AReader.ReadListEnd();
}

// ---- TclAttachmentBody ------------------------------------------------------------------

TclAttachmentBody::TclAttachmentBody(TclMessageBodies* AOwner) : TclMessageBody(AOwner) {}

void TclAttachmentBody::RegisterKnownFields() {
    TclMessageBody::RegisterKnownFields();
    AddKnownField(QStringLiteral("Content-Description"));
    AddKnownField(QStringLiteral("Content-ID"));
}

void TclAttachmentBody::Clear() {
    TclMessageBody::Clear();
    SetFileName(QString());
    SetContentType(QStringLiteral("application/octet-stream"));
    SetContentID(QString());
}

TclEncodeMethod TclAttachmentBody::Encoding() const {
    if (MailMessage()->MessageFormat() == mfUUencode)
        return cmUUEncode;
    return TclMessageBody::Encoding();
}

void TclAttachmentBody::SetFileName(const QString& AValue) {
    if (FFileName == AValue)
        return;
    FFileName = AValue;
    if (!MailMessage()->IsParse()) {
        FParsed = TclPartSource();
        ChoosePreferredEncoding();
    }
    Update();
}

void TclAttachmentBody::SetContentID(const QString& AValue) {
    Store(FContentID, AValue);
}

QString TclAttachmentBody::SafeFileName() const {
    const QString name = SafeName(FFileName);
    if (!name.isEmpty())
        return name;
    QString id;
    for (QChar c : FContentID) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            id += c;
    }
    return id.isEmpty() ? QStringLiteral("noname.dat") : id;
}

void TclAttachmentBody::Assign(const TclMessageBody& ASource) {
    if (&ASource == this)
        return;
    if (auto* attachment = dynamic_cast<const TclAttachmentBody*>(&ASource)) {
        // Stored directly: a copied part keeps its data and never reads a file for it.
        FFileName = attachment->FFileName;
        FContentID = attachment->FContentID;
    }
    TclMessageBody::Assign(ASource);
}

void TclAttachmentBody::ChoosePreferredEncoding() {
    if (MailMessage()->IsParse() || FFileName.isEmpty())
        return; // nothing is asked for a name-less part
    // A file goes out in base64 whatever it holds: the line breaks of 7bit and quoted-printable
    // data are text line breaks, which a receiver may keep in its own form (RFC 2045 6.7), so
    // any other encoding can give the file back changed.
    QByteArray data;
    if (ReadSourceData(data, true))
        SetEncoding(cmBase64);
}

bool TclAttachmentBody::ReadSourceData(QByteArray& AData, bool ACheckFileExists) {
    std::unique_ptr<QIODevice> stream;
    bool handled = false;
    MailMessage()->DoLoadAttachment(this, FFileName, stream, handled);
    if (handled) {
        AData.clear();
        if (auto* buffer = qobject_cast<QBuffer*>(stream.get())) {
            // A memory stream's bytes are taken as they are, not copied.
            const qint64 at = buffer->isOpen() ? buffer->pos() : 0;
            AData = at == 0 ? buffer->data() : buffer->data().mid(at);
        } else if (stream) {
            if (!stream->isOpen())
                stream->open(QIODevice::ReadOnly);
            AData = stream->readAll();
        }
        return true;
    }
    stream.reset(); // supplied but not handled: not read
    QFile file(FFileName);
    if (FFileName.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        if (ACheckFileExists)
            return false;
        throw EclMailMessageError(
            QStringLiteral("Cannot open file \"%1\": %2").arg(FFileName, file.errorString()),
            clErrAttachmentRead);
    }
    AData = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (ACheckFileExists)
            return false;
        throw EclMailMessageError(
            QStringLiteral("Cannot read file \"%1\": %2").arg(FFileName, file.errorString()),
            clErrAttachmentRead);
    }
    return true;
}

QByteArray TclAttachmentBody::GetData() {
    if (FParsed.FromSource)
        return DecodeParsed(FParsed);
    QByteArray data;
    ReadSourceData(data, false);
    return data;
}

bool TclAttachmentBody::WantsDataNow() const {
    return true; // the save hook is asked for every parsed attachment
}

void TclAttachmentBody::DeliverData() {
    const QString name = SafeFileName();
    std::unique_ptr<QIODevice> stream;
    bool handled = false;
    MailMessage()->DoSaveAttachment(this, name, stream, handled);
    if (!stream)
        return; // nobody wants the data now; it stays available through GetData
    if (!stream->isOpen() && !stream->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EclMailMessageError(
            QStringLiteral("Cannot write \"%1\": %2").arg(name, stream->errorString()),
            clErrAttachmentWrite);
    auto write = [&](const TclPartSource& AData) {
        const QByteArray data = DecodeParsed(AData);
        if (stream->write(data) != data.size())
            throw EclMailMessageError(
                QStringLiteral("Cannot write \"%1\": %2").arg(name, stream->errorString()),
                clErrAttachmentWrite);
    };
    if (FParsed.Encoding != cmBase64 || FParsed.Chunks.size() != 1) {
        write(FParsed);
    } else {
        // Base64, the usual form of a large file, goes out about a megabyte of lines at a time,
        // each slice cut where no group of four symbols is open, so the file is never held
        // whole (nor its lines joined) beside the message's lines.
        constexpr qint64 SliceBytes = 1 << 20;
        static const std::array<quint8, 256> isSymbol = [] {
            std::array<quint8, 256> t{};
            for (char c : QByteArrayView("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789+/"))
                t[quint8(c)] = 1;
            return t;
        }();
        const TclLines& source = FParsed.Source; // read only: never detached
        TclPartSource slice = FParsed;           // shares the lines
        QList<TclLineRange> pending;
        qint64 size = 0;
        unsigned symbols = 0; // modulo 4 is what counts
        const bool fromBytes = !FParsed.Bytes.isEmpty();
        const char* const bytes = FParsed.Bytes.constData();
        for (const TclLineRange& range : std::as_const(FParsed.Chunks).first()) {
            if (fromBytes) {
                // Cut after a line break; the decoder skips the breaks where they stand.
                qsizetype from = range.From;
                const char* p = bytes + range.From;
                const char* const end = bytes + range.To;
                while (p < end) {
                    const char* lf = static_cast<const char*>(memchr(p, '\n', end - p));
                    const char* const next = lf ? lf + 1 : end;
                    for (; p < next; ++p)
                        symbols += isSymbol[quint8(*p)];
                    if (lf && next - bytes - from >= SliceBytes && symbols % 4 == 0) {
                        pending.append({range.First, range.First + 1, from, next - bytes});
                        slice.Chunks = {pending};
                        write(slice);
                        pending.clear();
                        from = next - bytes;
                    }
                }
                if (from < range.To)
                    pending.append({range.First, range.First + 1, from, range.To});
                continue;
            }
            int first = range.First;
            for (int i = range.First; i < range.End; ++i) {
                const QByteArray& line = source[i];
                for (char c : line)
                    symbols += isSymbol[quint8(c)];
                size += line.size() + 2;
                if (size >= SliceBytes && symbols % 4 == 0) {
                    pending.append({first, i + 1});
                    slice.Chunks = {pending};
                    write(slice);
                    pending.clear();
                    size = 0;
                    first = i + 1;
                }
            }
            if (first < range.End)
                pending.append({first, range.End});
        }
        if (!pending.isEmpty()) {
            slice.Chunks = {pending};
            write(slice);
        }
    }
    if (!stream->isSequential())
        stream->seek(0);
    MailMessage()->DoDataAdded(this, stream.get());
    if (auto* saveFile = qobject_cast<QSaveFile*>(stream.get())) {
        if (!saveFile->commit())
            throw EclMailMessageError(
                QStringLiteral("Cannot write \"%1\": %2").arg(name, saveFile->errorString()),
                clErrAttachmentWrite);
    } else if (auto* file = qobject_cast<QFileDevice*>(stream.get())) {
        if (!file->flush())
            throw EclMailMessageError(
                QStringLiteral("Cannot write \"%1\": %2").arg(name, file->errorString()),
                clErrAttachmentWrite);
    }
}

void TclAttachmentBody::ParsePartHeader(int ABodyStart, const TclLines& ASource,
                                        const TclFieldIndex& AFieldList) {
    TclMessageBody::ParsePartHeader(ABodyStart, ASource, AFieldList);
    const TclMailMessage* message = MailMessage();
    const QByteArray type = FieldValue(ASource, AFieldList, "Content-Type");
    const QByteArray disposition = FieldValue(ASource, AFieldList, "Content-Disposition");
    auto decoded = [&](QByteArrayView AValue) {
        return DecodeHeaderText(AValue, message->CharSet());
    };
    auto param = [&](QByteArrayView AValue, const char* AName) {
        return DecodeHeaderParam(AValue, AName, message->CharSet());
    };
    // Every name a message gives is reduced to a plain file name before anyone sees it.
    QString name = SafeName(param(disposition, "filename"));
    if (name.isEmpty())
        name = SafeName(param(type, "filename"));
    if (name.isEmpty()) {
        QString description = decoded(FieldValue(ASource, AFieldList, "Content-Description"));
        if (description.size() > 3 && description[description.size() - 4] != u'.')
            description += QStringLiteral(".dat");
        name = SafeName(description);
    }
    if (name.isEmpty())
        name = SafeName(param(type, "name"));
    if (name.isEmpty() && ContentType().compare(u"message/rfc822", Qt::CaseInsensitive) == 0)
        name = SafeName(decoded(EmbeddedSubject(ASource, ABodyStart)) + QStringLiteral(".eml"));
    SetFileName(name);
    QByteArray id = FieldValue(ASource, AFieldList, "Content-ID").trimmed();
    if (id.startsWith('<'))
        id.remove(0, 1);
    if (id.endsWith('>'))
        id.chop(1);
    SetContentID(Latin1(id));
}

void TclAttachmentBody::WriteAttachmentHeader(TclLines& ASource, TclEncodeMethod AEncoding,
                                              const QString& ADefaultDisposition) {
    const QString plainName = SafeName(FFileName);
    if (!ContentType().isEmpty()) {
        QList<QByteArray> items{HeaderBytes(ContentType())};
        AddNameParams(items, "name", plainName, MailMessage());
        AppendHeaderListField(ASource, items, "Content-Type", ";");
    }
    AppendHeaderField(ASource, "Content-Transfer-Encoding", TransferEncodingNames[AEncoding]);
    const QString disposition =
        ContentDisposition().isEmpty() ? ADefaultDisposition : ContentDisposition();
    if (!disposition.isEmpty()) {
        QList<QByteArray> items{HeaderBytes(disposition)};
        AddNameParams(items, "filename", plainName, MailMessage());
        AppendHeaderListField(ASource, items, "Content-Disposition", ";");
    }
    // A content id is written as it is: never as encoded words.
    if (!FContentID.isEmpty())
        AppendHeaderField(ASource, "Content-ID", '<' + HeaderBytes(FContentID) + '>');
}

void TclAttachmentBody::BuildPartHeader(TclLines& ASource, TclEncodeMethod AEncoding) {
    WriteAttachmentHeader(ASource, AEncoding, QStringLiteral("attachment"));
    AppendExtraFields(ASource, ExtraFields());
}

void TclAttachmentBody::SaveToWriter(platform::TWriter& AWriter) {
    AWriter.WriteString(FFileName);
    TclMessageBody::SaveToWriter(AWriter);
}

void TclAttachmentBody::LoadFromReader(platform::TReader& AReader) {
    SetFileName(AReader.ReadString());
    TclMessageBody::LoadFromReader(AReader);
}

// ---- TclImageBody -----------------------------------------------------------------------

TclImageBody::TclImageBody(TclMessageBodies* AOwner) : TclAttachmentBody(AOwner) {}

void TclImageBody::Clear() {
    TclAttachmentBody::Clear();
    SetContentType(QString());
    SetEncoding(cmBase64);
}

QString TclImageBody::GetImageSubtype() const {
    const QString& name = FileName();
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name[i];
        if (c == u'.') {
            const QString extension = name.mid(i + 1, 1000);
            // Extensions that are not the registered name of their type.
            static const struct {
                const char* extension;
                const char* subtype;
            } aliases[] = {{"jpg", "jpeg"},
                           {"jpe", "jpeg"},
                           {"jfif", "jpeg"},
                           {"tif", "tiff"},
                           {"svg", "svg+xml"}};
            for (const auto& a : aliases)
                if (extension.compare(QLatin1String(a.extension), Qt::CaseInsensitive) == 0)
                    return QLatin1String(a.subtype);
            return extension;
        }
        if (c == u'\\' || c == u':' || c == u'/')
            break;
    }
    return QString();
}

void TclImageBody::SetFileName(const QString& AValue) {
    TclAttachmentBody::SetFileName(AValue);
    if (MailMessage()->IsParse() || FileName().isEmpty())
        return; // a parsed image takes its id and type from its header
    if (ContentID().isEmpty())
        SetContentID(MakeContentID(ExtractFileNamePart(FileName())));
    if (ContentType().isEmpty())
        SetContentType(QStringLiteral("image/") + GetImageSubtype());
}

void TclImageBody::ParsePartHeader(int ABodyStart, const TclLines& ASource,
                                   const TclFieldIndex& AFieldList) {
    TclAttachmentBody::ParsePartHeader(ABodyStart, ASource, AFieldList);
    // The type's "name" wins for an image; without one the name found above stays.
    const QString name = SafeName(DecodeHeaderParam(FieldValue(ASource, AFieldList, "Content-Type"),
                                                    "name", MailMessage()->CharSet()));
    if (!name.isEmpty())
        SetFileName(name);
}

void TclImageBody::BuildPartHeader(TclLines& ASource, TclEncodeMethod AEncoding) {
    WriteAttachmentHeader(ASource, AEncoding, QString());
    AppendExtraFields(ASource, ExtraFields());
}

// ---- TclMultipartBody -------------------------------------------------------------------

TclMultipartBody::TclMultipartBody(TclMessageBodies* AOwner)
    : TclMessageBody(AOwner), FBodies(std::make_unique<TclMessageBodies>(AOwner->Owner())) {}

TclMultipartBody::~TclMultipartBody() = default;

void TclMultipartBody::Clear() {
    TclMessageBody::Clear();
    FBodies->Clear();
    SetContentType(QStringLiteral("multipart/mixed"));
    SetContentSubType(QString());
    SetEncoding(cmNone);
    FBoundary.clear();
}

void TclMultipartBody::SetBodies(const TclMessageBodies& AValue) {
    if (&AValue != FBodies.get())
        FBodies->Assign(AValue);
}

void TclMultipartBody::SetContentSubType(const QString& AValue) {
    Store(FContentSubType, AValue);
}

void TclMultipartBody::Assign(const TclMessageBody& ASource) {
    if (&ASource == this)
        return;
    if (auto* multi = dynamic_cast<const TclMultipartBody*>(&ASource)) {
        FBodies->Assign(*multi->FBodies);
        FBoundary = multi->FBoundary;
        SetContentSubType(multi->FContentSubType);
    }
    TclMessageBody::Assign(ASource);
}

QByteArray TclMultipartBody::GetData() {
    TclMailMessage* message = MailMessage();
    if (FBoundary.isEmpty())
        FBoundary = QString::fromLatin1(message->NewBoundary({}));
    TclLines lines;
    message->BuildBodyList(lines, *FBodies, FBoundary.toLatin1(), true, 1);
    QByteArray data;
    for (const QByteArray& line : lines) {
        if (!data.isEmpty())
            data += "\r\n";
        data += line;
    }
    return data;
}

void TclMultipartBody::ParsePartHeader(int ABodyStart, const TclLines& ASource,
                                       const TclFieldIndex& AFieldList) {
    TclMessageBody::ParsePartHeader(ABodyStart, ASource, AFieldList);
    const QByteArray type = FieldValue(ASource, AFieldList, "Content-Type");
    FBoundary = Latin1(GetHeaderFieldParam(type, "boundary"));
    SetContentSubType(Latin1(GetHeaderFieldParam(type, "type")));
    SetEncoding(cmNone);
}

void TclMultipartBody::BuildPartHeader(TclLines& ASource, TclEncodeMethod) {
    const QString type = ContentType().startsWith(u"multipart/", Qt::CaseInsensitive)
                             ? ContentType()
                             : QStringLiteral("multipart/mixed");
    QList<QByteArray> items{HeaderBytes(type)};
    if (!FContentSubType.isEmpty())
        items.append("type=\"" + HeaderBytes(FContentSubType) + '"');
    items.append("boundary=\"" + HeaderBytes(FBoundary) + '"');
    AppendHeaderListField(ASource, items, "Content-Type", ";");
    AppendExtraFields(ASource, ExtraFields());
    ASource.append(QByteArray());
}

void TclMultipartBody::SaveToWriter(platform::TWriter& AWriter) {
    AWriter.WriteString(FContentSubType);
    FBodies->WriteData(AWriter);
    TclMessageBody::SaveToWriter(AWriter);
}

void TclMultipartBody::LoadFromReader(platform::TReader& AReader) {
    SetContentSubType(AReader.ReadString());
    FBodies->ReadData(AReader);
    TclMessageBody::LoadFromReader(AReader);
}

// ---- TclMessageBodies -------------------------------------------------------------------

TclMessageBodies::TclMessageBodies(TclMailMessage* AOwner) : FOwner(AOwner) {
    if (!AOwner)
        throw EclAssertionFailed(QStringLiteral("Assertion failure (clMailMessage, line 1025)"));
}

TclMessageBodies::~TclMessageBodies() = default;

void TclMessageBodies::Changed() {
    FOwner->BodiesChanged();
    FOwner->Update();
}

void TclMessageBodies::CheckIndex(int AIndex) const {
    if (AIndex < 0 || AIndex >= Count())
        throw EclMailMessageError(QStringLiteral("List index out of bounds (%1)").arg(AIndex),
                                  clErrListIndex);
}

TclMessageBody* TclMessageBodies::Items(int AIndex) const {
    CheckIndex(AIndex);
    return FList[AIndex].get();
}

TclMessageBody* TclMessageBodies::AddItem(TclMessageBody* ABody) {
    std::unique_ptr<TclMessageBody> owned(ABody);
    // Set up as one change: the part's defaults do not notify one by one.
    FOwner->Batch([&] {
        owned->Init();
        FList.push_back(std::move(owned));
        FOwner->BodiesChanged();
    });
    return ABody;
}

TclMessageBody* TclMessageBodies::CreateItem(QStringView AClassName) {
    const TclBodyFactory factory = FindBodyClass(AClassName);
    return factory ? AddItem(factory(this)) : nullptr;
}

TclTextBody* TclMessageBodies::AddText(const QString& AText) {
    TclTextBody* body = nullptr;
    FOwner->Batch([&] {
        body = Add<TclTextBody>();
        QStringList lines;
        AddTextToLines(lines, AText, false);
        body->SetStrings(lines);
        if (body->Encoding() == cmNone)
            body->SetEncoding(TclEncoder().GetPreferredEncoding(
                TclTranslator::GetBytes(AText, body->EffectiveCharSet())));
    });
    return body;
}

TclTextBody* TclMessageBodies::AddHtml(const QString& AText) {
    TclTextBody* body = nullptr;
    FOwner->Batch([&] {
        body = AddText(AText);
        body->SetContentType(QStringLiteral("text/html"));
    });
    return body;
}

TclImageBody* TclMessageBodies::AddImage(const QString& AFileName) {
    TclImageBody* body = nullptr;
    FOwner->Batch([&] {
        body = Add<TclImageBody>();
        body->SetFileName(AFileName);
    });
    return body;
}

TclAttachmentBody* TclMessageBodies::AddAttachment(const QString& AFileName) {
    TclAttachmentBody* body = nullptr;
    FOwner->Batch([&] {
        body = Add<TclAttachmentBody>();
        body->SetFileName(AFileName);
    });
    return body;
}

TclMultipartBody* TclMessageBodies::AddMultipart() {
    return Add<TclMultipartBody>();
}

void TclMessageBodies::Delete(int AIndex) {
    CheckIndex(AIndex);
    FList.erase(FList.begin() + AIndex);
    Changed();
}

void TclMessageBodies::Move(int ACurIndex, int ANewIndex) {
    CheckIndex(ACurIndex);
    CheckIndex(ANewIndex);
    std::unique_ptr<TclMessageBody> body = std::move(FList[ACurIndex]);
    FList.erase(FList.begin() + ACurIndex);
    FList.insert(FList.begin() + ANewIndex, std::move(body));
    Changed();
}

void TclMessageBodies::Clear() {
    if (FList.empty())
        return;
    FList.clear();
    Changed();
}

void TclMessageBodies::Assign(const TclMessageBodies& ASource) {
    if (&ASource == this)
        return;
    FOwner->Batch([&] {
        Clear();
        for (const auto& part : ASource.FList) {
            TclMessageBody* copy = CreateItem(part->ClassName());
            if (!copy)
                throw EclMailMessageError(
                    QStringLiteral("Unknown part class %1").arg(part->ClassName()),
                    clErrUnknownPartClass);
            copy->Assign(*part);
        }
    });
}

void TclMessageBodies::WriteData(platform::TWriter& AWriter) const {
    AWriter.WriteListBegin();
    for (const auto& part : FList) {
        AWriter.WriteString(part->ClassName());
        part->SaveToWriter(AWriter);
    }
    AWriter.WriteListEnd();
}

void TclMessageBodies::ReadData(platform::TReader& AReader) {
    // The message's own list and the multipart lists within it, as deep as a parsed message
    // goes: a stored list nested deeper is damage.
    const platform::TReader::TLevel level(AReader, MaxNestingLevel + 1);
    FOwner->Batch([&] {
        Clear();
        AReader.ReadListBegin();
        while (!AReader.EndOfList()) {
            const QString name = AReader.ReadString();
            TclMessageBody* part = CreateItem(name);
            if (!part)
                throw EclMailMessageError(QStringLiteral("Unknown part class %1").arg(name),
                                          clErrUnknownPartClass);
            part->LoadFromReader(AReader);
        }
        AReader.ReadListEnd();
    });
}
