/*
 * Converts mail dates to and from text, keeps the registry of body-part classes, builds the
 * attachment and image views, and implements the message's header setters, change notification,
 * text-part lookup and part factories. Each setter stores its value and calls Update, which calls
 * Changed only when no batch is open and the message is not being destroyed. Changed drops the
 * cached sources and the rendered single part, marks both views for refilling and raises
 * OnChanged. A view rebuilds its list from the part tree on its next read. The registry is created
 * on first use, with this unit's four part classes first.
 */
#include "clMailMessage.h"

#include "clEncodedWords.h"

#include <QRandomGenerator>
#include <typeinfo>

namespace {

// Every code unit up to 32 counts as blank, so TAB, CR, LF and NUL split tokens just as a space
// does.
bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}

// Tokens separated by runs of whitespace: unfolded fields may hold TABs and double blanks.
QList<QStringView> Tokens(QStringView text) {
    // The tokens are views into the caller's text and stay valid only while that string lives. For
    // example, «Tue,  6\tJul» gives «Tue,», «6» and «Jul».
    QList<QStringView> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        if (i > start)
            tokens.append(text.sliced(start, i - start));
    }
    return tokens;
}

// Throws instead of returning 0, so a token such as «Jul» or «6a» in a number position stops the
// whole date parse.
int ToInteger(QStringView token) {
    bool ok = false;
    const int v = token.toInt(&ok);
    if (!ok)
        throw EclConvertError(QStringLiteral("'%1' is not a valid integer value").arg(token));
    return v;
}

// Compares whole tokens without regard to case. Index m of MonthNames gives month m + 1, and an
// unknown token gives 0.
int MonthOf(QStringView token) {
    for (int m = 0; m < 12; ++m)
        if (token.compare(QLatin1StringView(MonthNames[m]), Qt::CaseInsensitive) == 0)
            return m + 1;
    return 0;
}

} // namespace

QString DateTimeToMailDate(TDateTime ADateTime) {
    const QDateTime dt = DateTimeToQDateTime(ADateTime, Qt::LocalTime);
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Qt numbers days 1 (Monday) to 7 (Sunday), so % 7 maps Sunday to 0. %.2d pads the time
    // fields, so 9:05:03 becomes «09:05:03», while the day stays unpadded («6»).
    return QString::asprintf("%s, %d %s %d %.2d:%.2d:%.2d ", DayNames[d.dayOfWeek() % 7], d.day(),
                             MonthNames[d.month() - 1], d.year(), t.hour(), t.minute(),
                             t.second()) +
           GetLocalZoneOffsetText(ADateTime);
}

TDateTime ParseMailTime(const QString& ATime) {
    // The upper-cased copy lets «pm» and «am» match as well. Cutting at the marker leaves only the
    // clock part, so «9:05:03 PM» becomes «9:05:03».
    QString s = ATime.toUpper();
    const qsizetype pm = s.indexOf(u"PM");
    const qsizetype am = s.indexOf(u"AM");
    if (pm >= 0)
        s.truncate(pm);
    if (am >= 0)
        s.truncate(am);
    s = s.trimmed();
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = GetWordAt(i + 1, s, ":").trimmed().toInt(&ok);
        // A field that is missing or not a number counts as 0, so «9» gives 9:00:00.
        parts[i] = ok ? v : 0;
    }
    // Converts from 12-hour time: «9:05 PM» gives 21:05, «12:30 PM» stays 12:30, and «12:10 AM»
    // gives 0:10.
    if (pm >= 0 && parts[0] < 12)
        parts[0] += 12;
    if (am >= 0 && parts[0] == 12)
        parts[0] = 0;
    return EncodeTime(parts[0], parts[1], parts[2]);
}

TDateTime MailDateToDateTime(const QString& ADateTime) {
    // Traced: «Tue, 6 Jul 2010 09:05:03 +0200» gives the tokens «Tue,», «6», «Jul», «2010»,
    // «09:05:03» and «+0200». The day name leaves an empty rest after its comma, so it is dropped,
    // while «Tue,6» keeps «6».
    QList<QStringView> tokens = Tokens(ADateTime);
    // The day name is optional and not examined: «Tue,» or «Tue,6».
    if (!tokens.isEmpty() && tokens[0].contains(u',')) {
        const QStringView rest = tokens[0].sliced(tokens[0].indexOf(u',') + 1);
        if (rest.isEmpty())
            tokens.removeFirst();
        else
            tokens[0] = rest;
    }
    // A text with fewer than two tokens cannot hold a day and a year, so it returns 0 instead of
    // throwing.
    if (tokens.size() < 2)
        return 0;
    qsizetype i = 0;
    const int day = ToInteger(tokens[i++]);
    int month = MonthOf(tokens[i]);
    if (month > 0)
        ++i;
    else
        month = CurrentMonth(); // the token stays: it is read as the year
    if (i >= tokens.size())
        return 0;
    // The length test looks at the token as written, so «10» gives 2010, «99» gives 1999, «110»
    // gives 2010 and «010» gives 1910.
    const QStringView yearToken = tokens[i++];
    int year = ToInteger(yearToken);
    // RFC 5322 section 4.3: 00-49 are 20xx; 50-99 and three-digit years are 1900 plus.
    if (year >= 0 && year < 50 && yearToken.size() <= 2)
        year += 2000;
    else if (year >= 0 && year < 1000)
        year += 1900;
    TDateTime time = 0;
    // The time is read only from a token that holds a colon. An AM or PM that stands as a separate
    // token is joined to it, so «9:05 PM» is parsed as «9:05PM».
    if (i < tokens.size() && tokens[i].contains(u':')) {
        QString t = tokens[i++].toString();
        if (i < tokens.size() && (tokens[i].compare(u"AM", Qt::CaseInsensitive) == 0 ||
                                  tokens[i].compare(u"PM", Qt::CaseInsensitive) == 0))
            t += tokens[i++];
        time = ParseMailTime(t);
    }
    const QStringView zone = i < tokens.size() ? tokens[i] : QStringView();
    // Checked after the time has been parsed, so a zero day still returns 0 only when every
    // earlier token converted.
    if (year <= 0 || month <= 0 || day <= 0)
        return 0;
    // The zone's offset is taken off the wall-clock time to get UTC, and the result is then
    // converted to local time.
    return UtcToLocalDateTime(EncodeDate(year, month, day) + time - ParseZoneOffset(zone));
}

// ---- Tables and errors ------------------------------------------------------------------

const char* const TransferEncodingNames[5] = {"7bit", "quoted-printable", "base64", "", "8bit"};

// RegisterFields registers these names in this order, so each name's index in KnownFields is its
// position here.
const char* const MessageKnownFieldNames[19] = {"Content-Type",
                                                "Content-Disposition",
                                                "Content-Transfer-Encoding",
                                                "From",
                                                "To",
                                                "Cc",
                                                "Bcc",
                                                "Subject",
                                                "Date",
                                                "Importance",
                                                "X-Priority",
                                                "X-MSMail-Priority",
                                                "X-MimeOLE",
                                                "Reply-To",
                                                "Disposition-Notification-To",
                                                "Message-ID",
                                                "MIME-Version",
                                                "Newsgroups",
                                                "References"};

// The bool argument is accepted and ignored.
EclMailMessageError::EclMailMessageError(const QString& AErrorMsg, int AErrorCode, bool)
    : EclException(AErrorMsg, AErrorCode) {}

// ---- Part classes -----------------------------------------------------------------------

namespace {
// names and factories are parallel lists: the factory at index i belongs to the name at index i.
struct BodyClassRegistry {
    QStringList names;
    QList<TclBodyFactory> factories;
    BodyClassRegistry() {
        // The unit's own classes, in this order, before any other.
        const std::pair<const char*, TclBodyFactory> own[] = {
            {"TclTextBody", &TclTextBody::Create},
            {"TclAttachmentBody", &TclAttachmentBody::Create},
            {"TclMultipartBody", &TclMultipartBody::Create},
            {"TclImageBody", &TclImageBody::Create}};
        for (const auto& [name, factory] : own) {
            names.append(QLatin1StringView(name));
            factories.append(factory);
        }
    }
};

BodyClassRegistry& BodyClasses() {
    // A function-local static is built on the first call, so the unit's own classes are in place
    // before any RegisterBodyClass or lookup.
    static BodyClassRegistry registry;
    return registry;
}

TDateTime Now() {
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}
} // namespace

void RegisterBodyClass(const QString& AClassName, TclBodyFactory AFactory) {
    BodyClassRegistry& r = BodyClasses();
    // The name lookup is case-sensitive. A name registered again keeps its position in the list
    // and only its factory is replaced.
    const qsizetype i = r.names.indexOf(AClassName);
    if (i >= 0) {
        r.factories[i] = AFactory;
    } else {
        r.names.append(AClassName);
        r.factories.append(AFactory);
    }
}

QStringList RegisteredBodyClasses() {
    return BodyClasses().names;
}

TclBodyFactory FindBodyClass(QStringView AClassName) {
    const BodyClassRegistry& r = BodyClasses();
    // Linear search with an exact, case-sensitive match. Returns nullptr for an unknown name,
    // which callers must check.
    for (qsizetype i = 0; i < r.names.size(); ++i)
        if (r.names[i] == AClassName)
            return r.factories[i];
    return nullptr;
}

// ---- Views ------------------------------------------------------------------------------

namespace {
// Walks the parts depth first, descending into nested multipart parts. typeid demands an exact
// class, so images never appear among attachments, and instances of a further subclass appear in
// neither view.
void FillViewList(const TclMessageBodies& ABodies, bool AImages, QList<TclAttachmentBody*>& AList) {
    for (const auto& part : ABodies) {
        if (auto* multi = dynamic_cast<TclMultipartBody*>(part.get()))
            FillViewList(multi->Bodies(), AImages, AList);
        else if (const TclMessageBody& body = *part;
                 typeid(body) == (AImages ? typeid(TclImageBody) : typeid(TclAttachmentBody)))
            AList.append(static_cast<TclAttachmentBody*>(part.get()));
    }
}
} // namespace

const QList<TclAttachmentBody*>& TclAttachmentList::Fill() const {
    // Rebuilt only after Invalidate, which BodiesChanged calls whenever the tree changes, so the
    // list never holds a part that has been removed.
    if (!FFilled) {
        FList.clear();
        FillViewList(FMessage->Bodies(), FImages, FList);
        FFilled = !FList.isEmpty(); // an empty view is looked at again on every read
    }
    return FList;
}

int TclAttachmentList::Count() const {
    return int(Fill().size());
}

TclAttachmentBody* TclAttachmentList::Items(int AIndex) const {
    const QList<TclAttachmentBody*>& list = Fill();
    // Both a negative index and an index past the end throw clErrListIndex. Reading Items also
    // refills the list if needed.
    if (AIndex < 0 || AIndex >= list.size())
        throw EclMailMessageError(QStringLiteral("List index out of bounds (%1)").arg(AIndex),
                                  clErrListIndex);
    return list[AIndex];
}

TclImageBody* TclImageList::Items(int AIndex) const {
    // The image view collects only parts whose exact class is TclImageBody, so the downcast
    // matches every element.
    return static_cast<TclImageBody*>(TclAttachmentList::Items(AIndex));
}

// ---- The message ------------------------------------------------------------------------

TclMailMessage::TclMailMessage(QObject* AOwner)
    : TclMailMessageSink(AOwner), FBodies(std::make_unique<TclMessageBodies>(this)),
      FAttachmentList(this, false), FImageList(this) {
    // The known fields are registered before Clear, and FBodies already exists from the
    // initializer list, which Clear needs for FBodies->Clear().
    RegisterFields();
    Clear();
}

TclMailMessage::~TclMailMessage() {
    // Setting this first makes Update a no-op while the parts are destroyed, so OnChanged never
    // runs on a message that is half torn down. The parts go before the views and other members.
    FDestroying = true;
    FBodies.reset();
}

int TclMailMessage::RegisterField(const QString& AName) {
    // A name that is already known returns its existing index, so registering it again does not
    // grow the list.
    const qsizetype i = IndexOfTextInList(FKnownFields, AName);
    if (i >= 0)
        return int(i);
    FKnownFields.append(AName);
    return int(FKnownFields.size() - 1);
}

void TclMailMessage::RegisterFields() {
    for (const char* name : MessageKnownFieldNames)
        RegisterField(QLatin1StringView(name));
}

void TclMailMessage::BeginUpdate() {
    ++FUpdateCount;
}

void TclMailMessage::EndUpdate() {
    // The count never drops below zero, and Update runs anyway, so an unmatched EndUpdate still
    // notifies when no batch is open.
    if (FUpdateCount > 0)
        --FUpdateCount;
    Update();
}

void TclMailMessage::Update() {
    // With nested batches, two BeginUpdate calls and one EndUpdate leave the count at 1, so
    // nothing fires until the outer EndUpdate.
    if (FUpdateCount == 0 && !FDestroying)
        Changed();
}

void TclMailMessage::Changed() {
    BodiesChanged();
    // Clearing the cached sources makes the next MessageSource, HeaderSource or BodiesSource
    // render again from the model.
    FHeaderSource.clear();
    FBodiesSource.clear();
    FMessageSource.clear();
    if (OnChanged)
        OnChanged(this);
}

void TclMailMessage::BodiesChanged() {
    FAttachmentList.Invalidate();
    FImageList.Invalidate();
    // FRender holds the single part encoded for the last rendering. Resetting it stops that data
    // from being reused after a part change.
    FRender = {};
}

void TclMailMessage::Loaded() {
    Update();
}

void TclMailMessage::Clear() {
    // All the defaults are set inside one batch, so OnChanged fires at most once, at the closing
    // EndUpdate. The date is set to the current time on every call.
    Batch([&] {
        SetBoundary(QString());
        SetSubject(QString());
        FFrom.Clear();
        FToList.Clear();
        FCCList.Clear();
        FBCCList.Clear();
        SetPriority(mpNormal);
        SetDate(Now());
        FBodies->Clear();
        SetMessageFormat(mfNone);
        SetContentType(QStringLiteral("text/plain"));
        SetContentSubType(QString());
        SetMimeOLE(QString());
        SetMessageID(QString());
        SetReplyTo(QString());
        SetReferences(QStringList());
        SetNewsGroups(QStringList());
        SetExtraFields(TclLines());
        SetReadReceiptTo(QString());
        SetContentDisposition(QString());
        FRawHeader.clear();
        FEncodedStart = 0;
        SetCharSet(QStringLiteral("iso-8859-1"));
        SetEncoding(cmNone);
        SetHeaderEncoding(cmNone);
    });
}

void TclMailMessage::InternalClear() {
    // Keeps the charset and the two encodings across Clear. The inner batch raises the count to 2,
    // so only this outer batch notifies.
    Batch([&] {
        const QString charSet = FCharSet;
        const TclEncodeMethod encoding = FEncoding, headerEncoding = FHeaderEncoding;
        Clear();
        SetCharSet(charSet);
        SetEncoding(encoding);
        SetHeaderEncoding(headerEncoding);
    });
}

namespace {
// Returns whether the value changed, so the generated setters call Update only on a real change. T
// must support == and assignment.
template <typename T> bool Store(T& AField, const T& AValue) {
    if (AField == AValue)
        return false;
    AField = AValue;
    return true;
}
} // namespace

// Defines SetName to store into FName, then call Update only when the stored value differs.
#define CL_SETTER(Name, Type)                                                                      \
    void TclMailMessage::Set##Name(Type AValue) {                                                  \
        if (Store(F##Name, AValue))                                                                \
            Update();                                                                              \
    }

CL_SETTER(CharSet, const QString&)
CL_SETTER(Subject, const QString&)
CL_SETTER(Priority, TclMessagePriority)
CL_SETTER(MessageFormat, TclMessageFormat)
CL_SETTER(Boundary, const QString&)
CL_SETTER(Encoding, TclEncodeMethod)
CL_SETTER(HeaderEncoding, TclEncodeMethod)
CL_SETTER(ContentType, const QString&)
CL_SETTER(ContentSubType, const QString&)
CL_SETTER(ContentDisposition, const QString&)
CL_SETTER(IncludeRFC822Header, bool)
CL_SETTER(ReplyTo, const QString&)
CL_SETTER(MessageID, const QString&)
CL_SETTER(ReadReceiptTo, const QString&)
CL_SETTER(MimeOLE, const QString&)
CL_SETTER(CharsPerLine, int)
CL_SETTER(ExtraFields, const TclLines&)
CL_SETTER(NewsGroups, const QStringList&)
CL_SETTER(References, const QStringList&)
#undef CL_SETTER

void TclMailMessage::SetDate(TDateTime AValue) {
    if (FDate != AValue) { // compared as a number
        FDate = AValue;
        Update();
    }
}

void TclMailMessage::SetFrom(const TclEmailAddressItem& AValue) {
    // Assigning the field to itself skips the copy, but Update runs either way.
    if (&AValue != &FFrom)
        FFrom.Assign(AValue);
    Update();
}

void TclMailMessage::SetAddressList(TclEmailAddressList& AField,
                                    const TclEmailAddressList& AValue) {
    if (&AValue != &AField)
        AField.Assign(AValue);
    Update(); // always: a copy of a list is a change
}

void TclMailMessage::SetToList(const TclEmailAddressList& AValue) {
    SetAddressList(FToList, AValue);
}

void TclMailMessage::SetCCList(const TclEmailAddressList& AValue) {
    SetAddressList(FCCList, AValue);
}

void TclMailMessage::SetBCCList(const TclEmailAddressList& AValue) {
    SetAddressList(FBCCList, AValue);
}

void TclMailMessage::SetBodies(const TclMessageBodies& AValue) {
    // Assigning the list to itself is skipped.
    if (&AValue != FBodies.get())
        FBodies->Assign(AValue);
}

bool TclMailMessage::IsMultiPartContent() const {
    // Checked in order: two or more parts mean multipart; one nested multipart part or a multipart
    // content type also does; otherwise only a parsed message with a boundary. A built message
    // with one text part and the default «text/plain» type gives false.
    const int n = FBodies->Count();
    if (n > 1)
        return true;
    // One nested multipart part, or a multipart type, needs the boundary lines: rendered as a
    // plain message the part's content would be lost.
    if (n == 1 && (dynamic_cast<TclMultipartBody*>(FBodies->Items(0)) ||
                   FContentType.trimmed().startsWith(u"multipart/", Qt::CaseInsensitive)))
        return true;
    return FIsParse && !FBoundary.isEmpty();
}

TclTextBody* TclMailMessage::FindTextBody(const TclMessageBodies& ABodies,
                                          const QString& AContentType) const {
    for (const auto& part : ABodies) {
        // Searches depth first, so a match inside a nested multipart part wins over later
        // siblings. Content types are compared case-insensitively as whole strings.
        if (auto* multi = dynamic_cast<TclMultipartBody*>(part.get())) {
            if (TclTextBody* found = FindTextBody(multi->Bodies(), AContentType))
                return found;
        } else if (auto* text = dynamic_cast<TclTextBody*>(part.get())) {
            if (AContentType.isEmpty() ||
                text->ContentType().compare(AContentType, Qt::CaseInsensitive) == 0)
                return text;
        }
    }
    return nullptr;
}

TclTextBody* TclMailMessage::Text() const {
    return FindTextBody(*FBodies, QStringLiteral("text/plain"));
}

TclTextBody* TclMailMessage::Html() const {
    return FindTextBody(*FBodies, QStringLiteral("text/html"));
}

QStringList TclMailMessage::MessageText() const {
    // HTML is preferred over plain text when a message has both.
    TclTextBody* body = Html();
    if (!body)
        body = Text();
    if (!body)
        body = FindTextBody(*FBodies, QString());
    return body ? body->Strings() : QStringList();
}

void TclMailMessage::DoSaveAttachment(TclAttachmentBody* ABody, const QString& AFileName,
                                      std::unique_ptr<QIODevice>& AData, bool& Handled) {
    // Without a handler, AData and Handled stay as the caller set them.
    if (OnSaveAttachment)
        OnSaveAttachment(this, ABody, AFileName, AData, Handled);
}

void TclMailMessage::DoLoadAttachment(TclAttachmentBody* ABody, const QString& AFileName,
                                      std::unique_ptr<QIODevice>& AData, bool& Handled) {
    if (OnLoadAttachment)
        OnLoadAttachment(this, ABody, AFileName, AData, Handled);
}

void TclMailMessage::DoDataAdded(TclMessageBody* ABody, QIODevice* AData) {
    if (OnDataAdded)
        OnDataAdded(this, ABody, AData);
}

void TclMailMessage::DoEncodingProgress(TclMessageBody* ABody, qint64 ABytesProceed,
                                        qint64 ATotalBytes) {
    if (OnEncodingProgress)
        OnEncodingProgress(this, ABody, ABytesProceed, ATotalBytes);
}

// ---- Factories --------------------------------------------------------------------------

TclMessageBody* TclMailMessage::CreateBody(TclMessageBodies* ABodies, const QString& AContentType,
                                           const QString& ADisposition) {
    // The order of checks decides the class. Multipart comes first, so its disposition is ignored.
    // An «attachment» disposition comes before the image and text tests, so image/png marked as an
    // attachment becomes a TclAttachmentBody. Any unknown type also becomes an attachment.
    const QString type = AContentType.toLower();
    auto startsWith = [&](const char* prefix) {
        return type.startsWith(QLatin1StringView(prefix));
    };
    if (startsWith("multipart/"))
        return ABodies->Add<TclMultipartBody>();
    // An attached photo is an attachment, listed and saved as one.
    if (ADisposition.toLower() == u"attachment")
        return ABodies->Add<TclAttachmentBody>();
    if (startsWith("image/"))
        return ABodies->Add<TclImageBody>();
    if (startsWith("text/"))
        return ABodies->Add<TclTextBody>();
    return ABodies->Add<TclAttachmentBody>();
}

TclAttachmentBody* TclMailMessage::CreateUUEncodedBody(TclMessageBodies* ABodies,
                                                       const QString& AFileName) {
    auto* body = ABodies->Add<TclAttachmentBody>();
    // SetFileName chooses an encoding from the data, so SetEncoding must come after it for
    // cmUUEncode to stay.
    body->SetFileName(AFileName);
    body->SetEncoding(cmUUEncode);
    return body;
}

// ---- Content ids and file names ---------------------------------------------------------

QString ExtractFileNamePart(const QString& APath) {
    // The search runs from the end, so «C:\dir\a.txt» gives «a.txt». A name with no separator is
    // returned whole, and a trailing separator gives an empty string.
    qsizetype cut = -1;
    for (qsizetype i = APath.size() - 1; i >= 0; --i) {
        const QChar c = APath[i];
        if (c == u'/' || c == u'\\' || c == u':') {
            cut = i;
            break;
        }
    }
    return APath.mid(cut + 1);
}

QString MakeContentID(const QString& AFileName) {
    QString id;
    id.reserve(AFileName.size() + 32);
    // Each UTF-16 unit is tested on its own, so «my photo.png» becomes «my_photo.png» and a
    // character outside the BMP becomes two underscores.
    for (QChar c : AFileName) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                          (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '_';
        id += keep ? c : QChar(u'_');
    }
    // The day count with a dot whatever the locale, and a random number wide enough that two
    // images of one name added in the same millisecond still differ.
    id += u'@' + QString::number(Now(), 'g', 15) + u'.' +
          QString::number(QRandomGenerator::global()->generate());
    return id;
}
