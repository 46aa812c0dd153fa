// Parsing a message source into the model. The source is walked once: a part's header is read
// where it stands, its data is recorded as a range of lines, and nested multipart parts are
// split in the same walk with a stack of open boundaries. Nothing is decoded here unless an
// event asks for it.
#include "clMailMessage.h"

#include "clEncodedWords.h"
#include "clMailMessageHelpers.h"
#include "clTranslator.h"

using namespace clMessageHelpers;

namespace {

// The one sender the model keeps: the field's first mailbox, unless it has no address and others
// follow; then the whole field is read as one mailbox, so that a name written with a bare comma
// ("Doe, John <j@x>") keeps both its halves and its address.
void ReadSender(const QByteArray& AValue, const QString& ACharSet, TclEmailAddressItem& AFrom) {
    const QList<QByteArrayView> mailboxes = SplitMailboxList(AValue);
    DecodeMailboxInto(mailboxes.isEmpty() ? QByteArrayView() : mailboxes.first(), ACharSet, AFrom);
    if (AFrom.Email().isEmpty() && mailboxes.size() > 1)
        DecodeMailboxInto(AValue, ACharSet, AFrom);
}

// Where a multipart delimiter line stands (RFC 2046): at the start of the line, "--" and the
// boundary, then "--" for the closing one, then nothing but blanks.
enum DelimiterKind { dkNone, dkOpen, dkClose };

DelimiterKind Delimiter(const QByteArray& ALine, const QByteArray& ADashBoundary) {
    if (ADashBoundary.size() <= 2 || !ALine.startsWith(ADashBoundary))
        return dkNone;
    qsizetype end = ALine.size();
    while (end > ADashBoundary.size() && (ALine[end - 1] == ' ' || ALine[end - 1] == '\t'))
        --end;
    const qsizetype rest = end - ADashBoundary.size();
    if (rest == 0)
        return dkOpen;
    if (rest == 2 && ALine[end - 2] == '-' && ALine[end - 1] == '-')
        return dkClose;
    return dkNone;
}

bool StartsWithDashes(QByteArrayView ALine) {
    return ALine.size() >= 2 && ALine[0] == '-' && ALine[1] == '-';
}
bool StartsWithDashes(const TclLines& ASource, int AIndex) {
    return StartsWithDashes(QByteArrayView(ASource[AIndex]));
}
bool StartsWithDashes(const TclLineStarts& ASource, int AIndex) {
    return StartsWithDashes(ASource.View(AIndex));
}

// Where the name of the field that a line starts ends (at its colon): a name of printable
// characters, blanks allowed only between it and the colon (an obsolete form); -1 when the
// line starts no field.
qsizetype FieldColon(const QByteArray& ALine) {
    const qsizetype colon = ALine.indexOf(':');
    qsizetype end = colon;
    while (end > 0 && (ALine[end - 1] == ' ' || ALine[end - 1] == '\t'))
        --end;
    if (end <= 0)
        return -1;
    for (qsizetype i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(ALine[i]);
        if (c <= 32 || c >= 127)
            return -1;
    }
    return colon;
}

// Reads a header from AStart: indexes its fields (as GetHeaderFieldList does) and returns where
// it ends: at its empty line, at a line that AStops accepts (a delimiter), or at the first line
// that is neither a field nor a continuation, where the header ran straight into the body. A
// message's first line may be the "From " line of a mailbox file. ABodyStart is the first line
// after the header: past the empty line, else the line that ended it.
template <typename Lines, typename Stops>
int ReadHeader(const Lines& ASource, int AStart, TclFieldIndex& AIndex, int& ABodyStart,
               Stops AStops) {
    const int n = int(ASource.size());
    int i = std::max(AStart, 0);
    for (; i < n; ++i) {
        const QByteArray& line = ASource[i];
        if (line.isEmpty())
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            if (i == AStart)
                break; // nothing to continue
            continue;
        }
        if (AStops(line))
            break;
        const qsizetype colon = FieldColon(line);
        if (colon < 0) {
            if (i == 0 && line.startsWith("From "))
                continue;
            break;
        }
        AIndex.append({LowerAscii(QByteArrayView(line).first(colon)), i});
    }
    ABodyStart = (i < n && ASource[i].isEmpty()) ? i + 1 : i;
    return i;
}

template <typename Lines>
int ReadHeader(const Lines& ASource, int AStart, TclFieldIndex& AIndex, int& ABodyStart) {
    return ReadHeader(ASource, AStart, AIndex, ABodyStart, [](const QByteArray&) { return false; });
}

// The lines a header is read from by the routines that take TclLines: on the line path the
// source itself; from bytes, views of just the header's lines (numbered from Base), since no
// view per line is kept there.
struct HeaderLines {
    const TclLines* Source = nullptr;
    TclLines Own;
    int Base = 0;
    const TclLines& Lines() const { return Source ? *Source : Own; }
};

HeaderLines Window(const TclLines& ASource, int, int) {
    return {&ASource, {}, 0};
}

HeaderLines Window(const TclLineStarts& ASource, int AFirst, int AEnd) {
    HeaderLines window{nullptr, {}, AFirst};
    AEnd = std::min(AEnd, ASource.size());
    window.Own.reserve(std::max(AEnd - AFirst, 0));
    for (int i = AFirst; i < AEnd; ++i)
        window.Own.append(ASource[i]);
    return window;
}

// Where an attached message's own header ends, as the part reads its subject there: at the
// first empty line or line starting with "--" from AStart, that line included.
template <typename Lines> int EmbeddedHeaderEnd(const Lines& ASource, int AStart) {
    int i = std::max(AStart, 0);
    for (; i < ASource.size(); ++i) {
        const QByteArray& line = ASource[i];
        if (line.isEmpty() || line.startsWith("--"))
            return i + 1;
    }
    return i;
}

// The whole source as a line path part keeps it; from bytes a part keeps no lines.
const TclLines& AllLines(const TclLines& ASource) {
    return ASource;
}

const TclLines& AllLines(const TclLineStarts&) {
    static const TclLines none;
    return none;
}

// Where a range's lines stand in the parsed bytes.
void PlaceInBytes(const TclLines& ASource, const QByteArray& ABytes, TclLineRange& ARange) {
    const QByteArray& last = ASource[ARange.End - 1];
    ARange.From = ASource[ARange.First].constData() - ABytes.constData();
    ARange.To = last.constData() + last.size() - ABytes.constData();
}

void PlaceInBytes(const TclLineStarts& ASource, const QByteArray&, TclLineRange& ARange) {
    ARange.From = ASource.Start(ARange.First);
    ARange.To = ASource.End(ARange.End - 1);
}

// Lines [AFirst, AEnd) as a part's range, with their place in the bytes when parsed from bytes.
template <typename Lines>
TclLineRange PartRange(const Lines& ASource, const QByteArray& ABytes, int AFirst, int AEnd) {
    TclLineRange range{AFirst, AEnd};
    if (!ABytes.isEmpty() && AEnd > AFirst)
        PlaceInBytes(ASource, ABytes, range);
    return range;
}

// What decides a part's class: its content type (ADefault when it names none) and its
// disposition. A text file among a list's parts, named but without a disposition, is a file the
// sender attached (a .txt or .csv), kept as it came and listed with the attachments; a named
// text with a disposition other than "attachment", or the message's only part, is the body.
struct PartKind {
    QString Type;
    QString Disposition;
};

PartKind ReadPartKind(const TclLines& ASource, const TclFieldIndex& AIndex, const QString& ADefault,
                      bool AInList) {
    const QByteArray type = GetHeaderFieldValue(ASource, AIndex, "Content-Type");
    const QByteArray disposition = GetHeaderFieldValue(ASource, AIndex, "Content-Disposition");
    PartKind kind{PartContentType(type, ADefault), Latin1(MainValue(disposition))};
    auto mayName = [](const QByteArray& AValue) {
        return QLatin1StringView(AValue).contains(QLatin1StringView("name"), Qt::CaseInsensitive);
    };
    if (AInList && kind.Disposition.isEmpty() &&
        kind.Type.startsWith(u"text/", Qt::CaseInsensitive) &&
        (mayName(type) || mayName(disposition)) &&
        (!GetHeaderFieldParam(disposition, "filename").isEmpty() ||
         !GetHeaderFieldParam(type, "filename").isEmpty() ||
         !GetHeaderFieldParam(type, "name").isEmpty()))
        kind.Disposition = QStringLiteral("attachment");
    return kind;
}

// «begin <octal mode> <name>», the first word "begin" in any letter case.
bool IsUUBegin(const QByteArray& ALine, QString& AFileName) {
    if (ALine.size() < 7 || qstrnicmp(ALine.constData(), "begin", 5) != 0 ||
        (ALine[5] != ' ' && ALine[5] != '\t'))
        return false;
    qsizetype i = 6;
    while (i < ALine.size() && (ALine[i] == ' ' || ALine[i] == '\t'))
        ++i;
    const qsizetype modeStart = i;
    while (i < ALine.size() && ALine[i] >= '0' && ALine[i] <= '7')
        ++i;
    if (i == modeStart || i >= ALine.size() || (ALine[i] != ' ' && ALine[i] != '\t'))
        return false;
    AFileName = QString::fromUtf8(ALine.mid(i + 1).trimmed());
    return true;
}

bool IsUUEnd(const QByteArray& ALine) {
    const QByteArray t = ALine.trimmed();
    return t.size() == 3 && qstrnicmp(t.constData(), "end", 3) == 0;
}

// Whether a field name is among the names, compared without regard to ASCII case (no name is
// lowered or copied: this runs for every field of every part).
bool IsKnownName(QByteArrayView AName, const QStringList& ANames) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (const QString& n : ANames) {
        if (n.size() != AName.size())
            continue;
        qsizetype i = 0;
        while (i < n.size() && lower(n[i].unicode()) == lower(char16_t(quint8(AName[i]))))
            ++i;
        if (i == n.size())
            return true;
    }
    return false;
}

// Lines ASource[AFirst, AFirst + ACount) to keep: a line that only points into a parsed
// buffer (the byte path) gets a copy of its own, any other line is shared.
TclLines KeptLines(const TclLines& ASource, int AFirst, int ACount) {
    TclLines lines = ASource.mid(AFirst, ACount);
    for (QByteArray& line : lines)
        if (!line.data_ptr().d_ptr() && !line.isEmpty())
            line = QByteArray(line.constData(), line.size());
    return lines;
}

// One line per field not in AKnownFields: the name as written, ": ", the unfolded value. The
// fields are those GetHeaderFieldList indexes, the values those GetHeaderFieldValueAt gives,
// read in one walk without an index.
void ParseExtraFields(const TclLines& ARawHeader, const QStringList& AKnownFields,
                      TclLines& AExtraFields) {
    AExtraFields.clear();
    ForEachHeaderField(0, ARawHeader, [&](int ALine, qsizetype AColon) {
        const QByteArray& line = ARawHeader[ALine];
        if (IsKnownName(QByteArrayView(line).first(AColon), AKnownFields))
            return;
        QByteArray field;
        field.reserve(line.size() + 1); // room for an unfolded one-line field
        field.append(QByteArrayView(line).first(AColon)).append(": ");
        AppendHeaderFieldValue(field, ARawHeader, ALine, AColon);
        AExtraFields.append(field);
    });
}

} // namespace

// ---- Writers ----------------------------------------------------------------------------

void TclMailMessage::SetMessageSource(const TclLines& AValue) {
    Batch([&] {
        Clear();
        ParseHeader(AValue);
        ParseBodies(AValue);
    });
}

void TclMailMessage::SetMessageBytes(const QByteArray& ABytes) {
    QByteArray bytes = ABytes;
    if (!bytes.data_ptr().d_ptr())
        bytes.detach(); // raw data: the parts must keep a buffer of their own alive
    struct Keep {
        TclMailMessage* Self;
        ~Keep() {
            Self->FParseBytes = QByteArray();
            Self->FParseCrlfBreaks = false;
        }
    } keep{this};
    FParseBytes = bytes;
    bool crlfBreaks = true;
    if (!TclLineStarts::Fits(bytes.size())) {
        // The lines only point into the buffer (nothing counted per line).
        const TclLines lines = SplitLineViews(bytes, &crlfBreaks);
        FParseCrlfBreaks = crlfBreaks;
        SetMessageSource(lines);
        return;
    }
    // Where each line starts, 4 bytes a line: the header lines are made as views when read,
    // every part's data record keeps the buffer itself, and header lines that a part keeps are
    // copied.
    const TclLineStarts lines(bytes, &crlfBreaks);
    FParseCrlfBreaks = crlfBreaks;
    Batch([&] {
        Clear();
        TclFieldIndex index;
        int bodyStart = 0;
        const int headerEnd = ReadHeader(lines, 0, index, bodyStart);
        ParseHeader(Window(lines, 0, headerEnd + 1).Lines());
        ParseBodiesOf(lines);
    });
}

TclPartSource TclMailMessage::NewPartSource(const TclLines& ASource) const {
    TclPartSource data;
    // From bytes a part keeps the buffer only: the lines point into it and end with the parse.
    if (FParseBytes.isEmpty())
        data.Source = ASource;
    data.Bytes = FParseBytes;
    data.CrlfBreaks = FParseCrlfBreaks;
    return data;
}

void TclMailMessage::SetHeaderSource(const TclLines& AValue) {
    Batch([&] {
        Clear();
        ParseHeader(AValue);
    });
}

// ---- Header -----------------------------------------------------------------------------

void TclMailMessage::ParseHeader(const TclLines& ASource) {
    const FlagScope parsing(FIsParse);

    TclFieldIndex index;
    int bodyStart = 0;
    const int headerEnd = ReadHeader(ASource, 0, index, bodyStart);
    ParseContentType(ASource, index);
    SetContentDisposition(Latin1(MainValue(FieldValue(ASource, index, "Content-Disposition"))));
    bool known = true;
    SetEncoding(TransferEncoding(FieldValue(ASource, index, "Content-Transfer-Encoding"), known));
    ReadSender(FieldValue(ASource, index, "From"), FCharSet, FFrom);
    ParseAddressList(FieldValue(ASource, index, "To"), FToList);
    ParseAddressList(FieldValue(ASource, index, "Cc"), FCCList);
    ParseAddressList(FieldValue(ASource, index, "Bcc"), FBCCList);
    SetSubject(DecodeHeaderText(FieldValue(ASource, index, "Subject"), FCharSet));
    ParseDate(ASource, index);
    ParsePriority(FieldValue(ASource, index, "Importance"), "low", "high");
    ParsePriority(FieldValue(ASource, index, "X-Priority"), "5", "1");
    ParsePriority(FieldValue(ASource, index, "X-MSMail-Priority"), "low", "high");
    SetReplyTo(DecodeAddressField(FieldValue(ASource, index, "Reply-To")));
    SetReadReceiptTo(DecodeAddressField(FieldValue(ASource, index, "Disposition-Notification-To")));
    SetMessageID(Latin1(FieldValue(ASource, index, "Message-ID")));

    QStringList groups;
    const QByteArray newsgroups = FieldValue(ASource, index, "Newsgroups");
    if (!newsgroups.isEmpty())
        for (const QByteArray& g : newsgroups.split(','))
            groups.append(Latin1(g));
    SetNewsGroups(groups);
    // Ids are separated by blanks; an unfolded value may hold a TAB where it was folded.
    QStringList references;
    const QByteArray refs = FieldValue(ASource, index, "References");
    if (!refs.isEmpty()) {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= refs.size(); ++i)
            if (i == refs.size() || refs[i] == ' ' || refs[i] == '\t') {
                references.append(Latin1(QByteArrayView(refs).sliced(start, i - start)));
                start = i + 1;
            }
    }
    SetReferences(references);
    SetMimeOLE(Latin1(FieldValue(ASource, index, "X-MimeOLE")));

    FRawHeader = KeptLines(ASource, 0, headerEnd);
    FEncodedStart = bodyStart;
    TclLines extra;
    ParseExtraFields(FRawHeader, FKnownFields, extra);
    SetExtraFields(extra);
}

void TclMailMessage::ParseContentType(const TclLines& ASource, const TclFieldIndex& AFieldList) {
    const QByteArray type = FieldValue(ASource, AFieldList, "Content-Type");
    SetMessageFormat(!type.isEmpty() || !FieldValue(ASource, AFieldList, "MIME-Version").isEmpty()
                         ? mfMIME
                         : mfUUencode);
    SetContentType(Latin1(MainValue(type)));
    SetContentSubType(Latin1(GetHeaderFieldParam(type, "type")));
    SetBoundary(Latin1(GetHeaderFieldParam(type, "boundary")));
    SetCharSet(Latin1(GetHeaderFieldParam(type, "charset")));
}

void TclMailMessage::ParsePriority(const QByteArray& AValue, const char* ALowWord,
                                   const char* AHighWord) {
    if (FPriority != mpNormal || AValue.isEmpty())
        return;
    const QByteArray v = LowerAscii(AValue.trimmed());
    if (v == ALowWord)
        SetPriority(mpLow);
    else if (v == AHighWord)
        SetPriority(mpHigh);
}

void TclMailMessage::ParseAddressList(const QByteArray& AValue, TclEmailAddressList& AList) {
    AList.Clear();
    for (const QByteArrayView mailbox : SplitMailboxList(AValue)) {
        TclEmailAddressItem item;
        DecodeMailboxInto(mailbox, FCharSet, item);
        AList.Add(item.Email(), item.Name());
    }
}

QString TclMailMessage::DecodeAddressField(const QByteArray& AValue) const {
    // A field may hold several mailboxes: each is decoded on its own.
    QStringList mailboxes;
    for (const QByteArrayView mailbox : SplitMailboxList(AValue))
        mailboxes.append(DecodeMailbox(mailbox, FCharSet));
    return mailboxes.join(u", ");
}

void TclMailMessage::ParseDate(const TclLines& ASource, const TclFieldIndex& AFieldList) {
    QByteArray text = FieldValue(ASource, AFieldList, "Date");
    if (text.isEmpty()) {
        const QByteArray received = FieldValue(ASource, AFieldList, "Received");
        const qsizetype semicolon = received.lastIndexOf(';');
        if (semicolon < 0)
            return;
        text = received.mid(semicolon + 1).trimmed();
    }
    try {
        const TDateTime date = MailDateToDateTime(DecodeHeaderText(text, FCharSet));
        // A text too short to hold a date does not parse either: the time of parsing stays.
        if (date != 0)
            SetDate(date);
    } catch (const EclException&) {
    }
}

// ---- Parts ------------------------------------------------------------------------------

struct TclMailMessage::ParseFrame {
    QByteArray DashBoundary; // "--" and the boundary
    TclMessageBodies* Bodies = nullptr;
    TclMultipartBody* Owner = nullptr; // none for the message's own list
    TclMessageBody* Open = nullptr;
    int OpenStart = 0; // first data line of the open part
    int ContentStart = 0;
    bool SeenDelimiter = false;
};

void TclMailMessage::ParseBodies(const TclLines& ASource) {
    ParseBodiesOf(ASource);
}

template <class Lines> void TclMailMessage::ParseBodiesOf(const Lines& ASource) {
    const FlagScope parsing(FIsParse);

    if (IsMultiPartContent()) {
        ParseMultipartBodies(ASource);
        if (FBodies->Count() > 0)
            return;
    }
    ParseSingleBody(ASource);
    RemoveEmptyTextBodies();
}

template <class Lines> void TclMailMessage::ParseMultipartBodies(const Lines& ASource) {
    const int n = int(ASource.size());
    QList<ParseFrame> stack;
    stack.append(
        {"--" + FBoundary.toLatin1(), FBodies.get(), nullptr, nullptr, 0, FEncodedStart, false});

    auto source = [&](int AFirst, int AEnd) {
        TclPartSource data = NewPartSource(AllLines(ASource));
        if (AEnd > AFirst)
            data.Chunks.append({PartRange(ASource, FParseBytes, AFirst, AEnd)});
        return data;
    };
    auto closeOpenPart = [&](ParseFrame& f, int AEnd) {
        TclMessageBody* part = f.Open;
        if (!part)
            return;
        f.Open = nullptr;
        const int count = std::max(AEnd - f.OpenStart, 0);
        if (!part->HasOwnData())
            part->FEncodedLines = count;
        else
            part->AddPartData(source(f.OpenStart, AEnd), count);
    };
    // A nested list ends: its open part closes; when its boundary never stood on a line, its
    // whole content becomes one text part rather than being lost.
    auto closeFrame = [&](ParseFrame& f, int AEnd) {
        closeOpenPart(f, AEnd);
        if (f.Owner && !f.SeenDelimiter && AEnd > f.ContentStart) {
            TclMessageBody* text = CreateBody(f.Bodies, QStringLiteral("text/plain"), QString());
            text->FRawStart = text->FEncodedStart = f.ContentStart;
            text->AddPartData(source(f.ContentStart, AEnd), AEnd - f.ContentStart);
        }
    };
    auto matchDelimiter = [&](const QByteArray& ALine, DelimiterKind& AKind) -> qsizetype {
        if (ALine.size() < 2 || ALine[0] != '-' || ALine[1] != '-')
            return -1;
        for (qsizetype k = stack.size() - 1; k >= 0; --k) {
            AKind = Delimiter(ALine, stack[k].DashBoundary);
            if (AKind != dkNone)
                return k;
        }
        return -1;
    };

    int i = FEncodedStart;
    while (i < n) {
        // Most lines are data: only one starting with "--" is looked at further.
        if (!StartsWithDashes(ASource, i)) {
            ++i;
            continue;
        }
        DelimiterKind kind = dkNone;
        const qsizetype k = matchDelimiter(ASource[i], kind);
        if (k < 0) {
            ++i;
            continue;
        }
        while (stack.size() - 1 > k) {
            closeFrame(stack.last(), i);
            stack.removeLast();
        }
        ParseFrame& frame = stack[k];
        closeOpenPart(frame, i);
        frame.SeenDelimiter = true;
        if (kind == dkClose) {
            if (k == 0)
                return; // the epilogue belongs to no part
            stack.removeLast();
            ++i;
            continue;
        }

        // A part's header: up to its empty line, or up to a delimiter or body text when it has
        // none.
        const int headerStart = i + 1;
        TclFieldIndex index;
        int dataStart = headerStart;
        const int headerEnd =
            ReadHeader(ASource, headerStart, index, dataStart, [&](const QByteArray& ALine) {
                DelimiterKind stop = dkNone;
                return matchDelimiter(ALine, stop) >= 0;
            });
        // RFC 2046: in a digest a part without a type is a message, elsewhere plain text.
        const QString& listType = frame.Owner ? frame.Owner->ContentType() : FContentType;
        const bool digest = listType.compare(u"multipart/digest", Qt::CaseInsensitive) == 0;
        HeaderLines header = Window(ASource, headerStart, headerEnd + 1);
        for (TclHeaderFieldEntry& entry : index)
            entry.Line -= header.Base;
        const PartKind partKind = ReadPartKind(
            header.Lines(), index,
            digest ? QStringLiteral("message/rfc822") : QStringLiteral("text/plain"), true);
        // An attached message's part reads its subject from the lines after its header.
        if (partKind.Type.compare(u"message/rfc822", Qt::CaseInsensitive) == 0)
            header = Window(ASource, headerStart, EmbeddedHeaderEnd(ASource, dataStart));
        // Below the nesting limit a multipart part stays one part: its lines kept undivided.
        const bool tooDeep = partKind.Type.startsWith(u"multipart/", Qt::CaseInsensitive) &&
                             stack.size() > MaxNestingLevel;
        TclMessageBody* part = tooDeep
                                   ? frame.Bodies->Add<TclAttachmentBody>()
                                   : CreateBody(frame.Bodies, partKind.Type, partKind.Disposition);
        part->FParsed.FromSource = true;
        part->SetContentType(partKind.Type);
        part->FRawStart = headerStart;
        part->FRawHeader =
            KeptLines(header.Lines(), headerStart - header.Base, headerEnd - headerStart);
        part->FEncodedStart = dataStart;
        part->ParsePartHeader(dataStart - header.Base, header.Lines(), index);
        ParseExtraFields(part->FRawHeader, part->FKnownFields, part->FExtraFields);
        stack[k].Open = part;
        stack[k].OpenStart = dataStart;
        if (auto* multi = dynamic_cast<TclMultipartBody*>(part))
            stack.append({"--" + multi->Boundary().toLatin1(), &multi->Bodies(), multi, nullptr, 0,
                          dataStart, false});
        i = dataStart;
    }
    // The source ends inside the list: every open part and list ends with it.
    while (stack.size() > 1) {
        closeFrame(stack.last(), n);
        stack.removeLast();
    }
    closeOpenPart(stack[0], n);
}

TclMessageBody* TclMailMessage::CreateSingleBody(const TclLines& ASource,
                                                 TclMessageBodies* ABodies) {
    TclFieldIndex index;
    int bodyStart = 0;
    const int headerEnd = ReadHeader(ASource, 0, index, bodyStart);
    const PartKind kind = ReadPartKind(ASource, index, QStringLiteral("text/plain"), false);
    // Only a text (or a multipart without a boundary) is read as text: a photo or any other
    // data sent as the whole message is an attachment, kept byte for byte.
    const bool text = kind.Type.startsWith(u"text/", Qt::CaseInsensitive) ||
                      kind.Type.startsWith(u"multipart/", Qt::CaseInsensitive);
    TclMessageBody* part = (SameTextAscii(kind.Disposition, u"attachment") || !text)
                               ? static_cast<TclMessageBody*>(ABodies->Add<TclAttachmentBody>())
                               : ABodies->Add<TclTextBody>();
    part->FParsed.FromSource = true;
    part->SetContentType(kind.Type);
    part->ParsePartHeader(bodyStart, ASource, index);
    part->FRawHeader = KeptLines(ASource, 0, headerEnd);
    ParseExtraFields(part->FRawHeader, part->FKnownFields, part->FExtraFields);
    return part;
}

template <class Lines> void TclMailMessage::ParseSingleBody(const Lines& ASource) {
    const int n = int(ASource.size());
    TclFieldIndex index;
    int bodyStart = 0;
    const int headerEnd = ReadHeader(ASource, 0, index, bodyStart);
    if (headerEnd >= n)
        return; // all header: no part
    // A message sent as the only part reads its subject from the lines after the header.
    const bool embedded = FContentType.compare(u"message/rfc822", Qt::CaseInsensitive) == 0;
    TclMessageBody* single = CreateSingleBody(
        Window(ASource, 0, embedded ? EmbeddedHeaderEnd(ASource, bodyStart) : headerEnd + 1)
            .Lines(),
        FBodies.get());
    single->FRawStart = 0;
    single->FEncodedStart = bodyStart;

    // Text around UUencoded blocks goes to the single part, each block to its own part.
    TclPartSource text = NewPartSource(AllLines(ASource));
    QList<TclLineRange> collected;
    int runStart = bodyStart;
    TclAttachmentBody* block = nullptr;
    auto endRun = [&](int AEnd) {
        if (AEnd > runStart)
            collected.append(PartRange(ASource, FParseBytes, runStart, AEnd));
    };
    auto handOver = [&](TclMessageBody* APart) {
        if (collected.isEmpty())
            return;
        if (APart == single) {
            text.Chunks.append(collected);
        } else {
            TclPartSource data = NewPartSource(AllLines(ASource));
            data.Chunks.append(collected);
            APart->AddPartData(data, 0);
        }
        collected.clear();
    };
    for (int i = bodyStart; i < n; ++i) {
        QString name;
        if (IsUUBegin(ASource[i], name)) {
            SetMessageFormat(mfUUencode);
            endRun(i);
            handOver(block ? static_cast<TclMessageBody*>(block) : single);
            block = CreateUUEncodedBody(FBodies.get(), SafeName(name));
            block->FParsed.FromSource = true;
            runStart = i + 1;
        } else if (FMessageFormat == mfUUencode && IsUUEnd(ASource[i])) {
            endRun(i);
            if (block) {
                handOver(block);
                block = nullptr;
            }
            runStart = i + 1;
        }
    }
    endRun(n);
    handOver(single);
    single->AddPartData(text, n - bodyStart);
}

void TclMailMessage::RemoveEmptyTextBodies() {
    // A large text is not decoded whole here (it would be held joined, decoded and widened
    // beside its lines): its first lines are tried first. Decoding a prefix of the data gives a
    // prefix of the text but for the last few characters (one may be cut in two), so a
    // character above 32 before those settles it.
    constexpr qint64 PrefixBytes = 64 * 1024;
    constexpr qsizetype CutSlack = 8;
    auto showsText = [&](const TclPartSource& AParsed) {
        if (AParsed.IsEmpty() || AParsed.Chunks.first().isEmpty())
            return false;
        TclLineRange head = AParsed.Chunks.first().first();
        if (!AParsed.Bytes.isEmpty()) {
            // From bytes: up to the end of the line that holds the prefix's last byte.
            if (head.To - head.From + 2 < PrefixBytes)
                return false; // small: decoded whole below
            const char* const base = AParsed.Bytes.constData();
            const qsizetype at = head.From + PrefixBytes - 2;
            const char* lf = at < head.To
                                 ? static_cast<const char*>(memchr(base + at, '\n', head.To - at))
                                 : nullptr;
            if (lf) {
                head.To = lf - base;
                if (head.To > head.From && base[head.To - 1] == '\r')
                    --head.To;
            }
        } else {
            qint64 size = 0;
            int end = head.First;
            while (end < head.End && size < PrefixBytes)
                size += AParsed.Source[end++].size() + 2;
            if (size < PrefixBytes)
                return false; // small: decoded whole below
            head.End = end;
        }
        TclPartSource prefix = AParsed; // shares the lines
        prefix.Chunks = {{head}};
        QByteArray data = prefix.JoinChunk(0);
        try {
            if (prefix.Encoding != cmNone && prefix.Encoding != cm8Bit) {
                TclEncoder encoder;
                encoder.SetEncodeMethod(prefix.Encoding);
                data = encoder.Decode(data);
            }
        } catch (const EclException&) {
            return false;
        }
        const QString text = TclTranslator::GetString(data, AParsed.CharSet);
        const QStringView settled = QStringView(text).chopped(std::min(CutSlack, text.size()));
        return std::any_of(settled.begin(), settled.end(),
                           [](QChar c) { return c.unicode() > 32; });
    };
    for (int i = FBodies->Count() - 1; i >= 0; --i) {
        auto* text = dynamic_cast<TclTextBody*>(FBodies->Items(i));
        if (!text || showsText(static_cast<const TclMessageBody*>(text)->FParsed))
            continue;
        bool blank = true;
        for (const QString& line : text->Strings()) {
            for (QChar c : line)
                if (c.unicode() > 32) {
                    blank = false;
                    break;
                }
            if (!blank)
                break;
        }
        if (blank)
            FBodies->Delete(i);
    }
}
