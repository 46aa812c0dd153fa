#pragma once
// The mail message model: header values, an ordered tree of body parts, the message's source
// lines (parsed from and rendered to), mail dates, and the events through which a host supplies
// or receives attachment data.
//
// Bytes and text: source lines, header lines and part data are bytes (TclLines, QByteArray),
// kept exactly; text a person reads (subject, names, text parts) is QString, translated through
// the charset. Values kept raw from a header (content types, ids, extra fields) use the Latin-1
// identity, so they go back out byte for byte.
//
// Parsing walks the source once, recording for each part the lines that hold its data; a part's
// data is decoded only when asked for (Strings, GetData) or when an event wants it during the
// parse (OnSaveAttachment, OnDataAdded). A parsed part keeps its data: building the message again
// never reads a file named in the message.

#include "clEmailAddress.h"
#include "clEncoder.h"
#include "clMC.h"
#include "clUtils.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
namespace platform {
class TReader;
class TWriter;
} // namespace platform

class TclMailMessage;
class TclMessageBodies;
class TclMessageBody;
class TclTextBody;
class TclAttachmentBody;
class TclImageBody;
class TclMultipartBody;

// ---- Mail dates -------------------------------------------------------------------------

// «Tue, 6 Jul 2010 09:05:03 +0200» for a local date-time, with the local zone offset in force
// at that date; milliseconds are dropped.
QString DateTimeToMailDate(TDateTime ADateTime);

// A local date-time from a mail date (RFC 5322, with its obsolete forms): the day name is
// optional, two-digit years 00-49 mean 20xx and 50-99 19xx, the time and the zone are
// optional (a missing zone counts as UTC), zone names are honoured. 0 for a text too short to
// hold a date; EclConvertError for a day or year that is not a number, an impossible date or
// time.
TDateTime MailDateToDateTime(const QString& ADateTime);

// A time of day from «9:05:03», «9:05:03 PM» or «9:05:03PM»; missing parts count as 0.
// EclConvertError for an impossible time.
TDateTime ParseMailTime(const QString& ATime);

// ---- Types ------------------------------------------------------------------------------

enum TclMessagePriority : quint8 { mpLow, mpNormal, mpHigh };
enum TclMessageFormat : quint8 { mfNone, mfMIME, mfUUencode };

// A message-format failure.
class EclMailMessageError : public EclException {
public:
    EclMailMessageError(const QString& AErrorMsg, int AErrorCode, bool ADummy = false);
};

// Error codes of EclMailMessageError.
constexpr int clErrWrongEncodeMethod = -1; // "Wrong encode method in field"
constexpr int clErrNestingTooDeep = -2;    // more nested multipart levels than MaxNestingLevel
constexpr int clErrAttachmentRead = -3;    // an attachment's data cannot be read
constexpr int clErrAttachmentWrite = -4;   // a part's data cannot be written to its stream
constexpr int clErrListIndex = -5;         // a part index outside the list
constexpr int clErrUnknownPartClass = -6;  // a part class name that is not registered
inline const char* const clWrongEncodeMethod = "Wrong encode method in field";

// Multipart parts nest at most this deep. A parsed message keeps what lies deeper as one
// undivided part (its lines as they came); building a deeper tree fails with
// clErrNestingTooDeep.
constexpr int MaxNestingLevel = 128;

// Asks the host for a stream: where a parsed attachment's data goes (OnSaveAttachment), or
// where the data of an attachment being sent comes from (OnLoadAttachment). The handler puts a
// stream into AData (ownership passes to the part, which closes it after use, committing a
// QSaveFile) and may set Handled.
using TclGetBodyStreamEvent =
    std::function<void(TclMailMessage* Sender, TclAttachmentBody* ABody, const QString& AFileName,
                       std::unique_ptr<QIODevice>& AData, bool& Handled)>;
// A part received its decoded data (at position 0 of AData).
using TclBodyDataAddedEvent =
    std::function<void(TclMailMessage* Sender, TclMessageBody* ABody, QIODevice* AData)>;
using TclBodyEncodingProgress = std::function<void(TclMailMessage* Sender, TclMessageBody* ABody,
                                                   qint64 ABytesProceed, qint64 ATotalBytes)>;

// The Content-Transfer-Encoding names, indexed by TclEncodeMethod; cmUUEncode has none (the
// field is not written).
extern const char* const TransferEncodingNames[5];
// The header fields the message reads itself, in registration order.
extern const char* const MessageKnownFieldNames[19];

// ---- Part classes -----------------------------------------------------------------------

// A part class: made by name when a part list is read from a component stream or copied.
using TclBodyFactory = TclMessageBody* (*)(TclMessageBodies* AOwner);
// Adds a class to the registry (a later registration of the same name replaces the factory).
// The four part classes of this unit are registered before first use.
void RegisterBodyClass(const QString& AClassName, TclBodyFactory AFactory);
inline void RegisterBody(const QString& AClassName, TclBodyFactory AFactory) {
    RegisterBodyClass(AClassName, AFactory);
}
// The registered class names, in registration order.
QStringList RegisteredBodyClasses();
// The factory of a class name, or none.
TclBodyFactory FindBodyClass(QStringView AClassName);

// ---- Part data kept from a parse ---------------------------------------------------------

// Where a parsed part's encoded data stands: line ranges of the parsed source, grouped in
// chunks that are decoded one by one (text around UUencoded blocks comes in several chunks).
// Parsed from bytes, a range also says where its lines stand in the buffer, and the bytes are
// all a part keeps: no line of the source outlives the parse.
struct TclLineRange {
    int First = 0; // first line
    int End = 0;   // one past the last line
    // From bytes: the first line's first byte and one past the last line's last (its line break
    // not included).
    qsizetype From = 0;
    qsizetype To = 0;
};
struct TclPartSource {
    TclLines Source; // parsed from lines: the whole parsed source (shared, not copied)
    // Parsed from bytes: the buffer the ranges stand in (empty when parsed from lines), and
    // whether every line break in it was CR LF.
    QByteArray Bytes;
    bool CrlfBreaks = false;
    // The data is the bytes its lines stand in, exactly as received (a binary part: lone CR and
    // LF bytes kept), rather than its lines joined by CR LF.
    bool Raw = false;
    QList<QList<TclLineRange>> Chunks;
    TclEncodeMethod Encoding = cmNone; // as parsed
    QString CharSet;                   // text parts: the charset the text is decoded with
    // The part came from a parsed source: its data is what stands here, no bytes at all when
    // there are no chunks, and never a file named in the message.
    bool FromSource = false;

    bool IsEmpty() const { return Chunks.isEmpty(); }
    // A chunk's lines joined by CR LF, without a final line break.
    QByteArray JoinChunk(qsizetype AChunk) const;
    // Each chunk transfer-decoded and the results joined by CR LF.
    QByteArray Decode(TclEncoder& AEncoder) const;
    qint64 EncodedSize() const;
    // From bytes: a range's lines joined by CR LF, appended at AOut (which has the room:
    // JoinedSize); returns the end.
    qsizetype JoinedSize(const TclLineRange& ARange) const;
    char* JoinRange(const TclLineRange& ARange, char* AOut) const;
};

// ---- Body parts -------------------------------------------------------------------------

// A body part of a message. A part exists only inside one part list (TclMessageBodies); the
// list owns it. Setters store a value and notify the message only when it differs.
class TclMessageBody {
public:
    explicit TclMessageBody(TclMessageBodies* AOwner);
    virtual ~TclMessageBody();
    TclMessageBody(const TclMessageBody&) = delete;
    TclMessageBody& operator=(const TclMessageBody&) = delete;

    virtual QString ClassName() const = 0;

    TclMessageBodies* Owner() const { return FOwner; }
    TclMailMessage* MailMessage() const;
    int Index() const;

    QString ContentType() const { return FContentType; }
    void SetContentType(const QString& AValue);
    QString ContentDisposition() const { return FContentDisposition; }
    void SetContentDisposition(const QString& AValue);
    // The effective transfer encoding: the part's own in a multipart message; in a single-part
    // message the message's, or the part's own when the message's is cmNone.
    virtual TclEncodeMethod Encoding() const;
    void SetEncoding(TclEncodeMethod AValue);
    TclEncodeMethod OwnEncoding() const { return FEncoding; }
    // Header fields of the part that it does not read itself, «Name: value» each.
    TclLines ExtraFields() const { return FExtraFields; }
    void SetExtraFields(const TclLines& AValue);
    QStringList KnownFields() const { return FKnownFields; }
    TclLines RawHeader() const { return FRawHeader; }
    qint64 EncodedSize() const { return FEncodedSize; }
    int EncodedLines() const { return FEncodedLines; }
    int EncodedStart() const { return FEncodedStart; }
    int RawStart() const { return FRawStart; }
    // Why the part's data could not be decoded (an unknown transfer encoding, a codec failure);
    // empty when it decoded. Such data is kept as it came.
    QString DecodeError() const { return FDecodeError; }

    virtual bool HasOwnData() const { return true; }
    virtual void Clear();
    // Copies another part of the same class (or a subclass), its parsed data included.
    virtual void Assign(const TclMessageBody& ASource);

    // The part's data before transfer encoding: a text's bytes in its charset, an attachment's
    // bytes (decoded when parsed, else from OnLoadAttachment or its file).
    virtual QByteArray GetData();
    // The data encoded for transfer with the encoding that BuildEncoding chooses.
    QByteArray GetEncodedData();
    // The encoding the data is sent with: the effective Encoding, except that data that plain
    // lines cannot carry exactly (8-bit bytes under cmNone, NUL, a lone CR or LF, lines over
    // 998 bytes) gets the encoder's preferred encoding (quoted-printable at least) when it is
    // text, and base64 otherwise.
    TclEncodeMethod BuildEncoding(QByteArrayView AData) const;

    // Component stream values of the part (its class name is written by the list).
    virtual void SaveToWriter(platform::TWriter& AWriter);
    virtual void LoadFromReader(platform::TReader& AReader);

    // Used by the message's parser and builder.
    virtual void ParsePartHeader(int ABodyStart, const TclLines& ASource,
                                 const TclFieldIndex& AFieldList);
    virtual void BuildPartHeader(TclLines& ASource, TclEncodeMethod AEncoding);
    // Takes the encoded data that a parse found for the part: sizes, and delivery of the decoded
    // data when an event asks for it now.
    void AddPartData(const TclPartSource& AData, int ALineCount);

protected:
    friend class TclMailMessage;
    friend class TclMessageBodies;

    virtual void RegisterKnownFields();
    void AddKnownField(const QString& AName);
    // Called after construction, before the part is added to its list.
    virtual void Init();
    // Decodes the parsed data now and hands it on (events, text lines).
    virtual void DeliverData();
    virtual bool WantsDataNow() const;
    // The parsed data has just been taken (before any delivery).
    virtual void ParsedDataAdded() {}
    void Update();
    // A setter's work: store and notify only when the value differs.
    template <typename T> void Store(T& AField, const T& AValue) {
        if (AField != AValue) {
            AField = AValue;
            Update();
        }
    }
    TclEncoder& Encoder(TclEncodeMethod AMethod);
    QByteArray DecodeParsed(const TclPartSource& AData);
    void SetDecodeError(const QString& AError) { FDecodeError = AError; }

    TclPartSource FParsed; // the parsed data; empty for a part built in code

private:
    TclMessageBodies* FOwner;
    QString FContentType;
    TclEncodeMethod FEncoding = cmNone;
    std::unique_ptr<TclEncoder> FEncoder;
    QString FContentDisposition;
    TclLines FExtraFields;
    QStringList FKnownFields;
    TclLines FRawHeader;
    qint64 FEncodedSize = 0;
    int FEncodedLines = 0;
    int FEncodedStart = 0;
    int FRawStart = 0;
    QString FDecodeError;
};

// A text in a charset.
class TclTextBody : public TclMessageBody {
public:
    explicit TclTextBody(TclMessageBodies* AOwner);
    static TclMessageBody* Create(TclMessageBodies* AOwner) { return new TclTextBody(AOwner); }
    QString ClassName() const override { return QStringLiteral("TclTextBody"); }

    // The text, one entry a line (a parsed text is decoded on first read).
    QStringList Strings() const;
    void SetStrings(const QStringList& AValue);
    QString CharSet() const { return FCharSet; }
    void SetCharSet(const QString& AValue);
    // The charset the text's bytes are written in: CharSet, else the message's, else UTF-8.
    QString EffectiveCharSet() const;
    // The name a text sent as a named file carries (a plain file name, or empty); written back
    // when the part is built.
    QString FileName() const { return FFileName; }
    void SetFileName(const QString& AValue);

    void Clear() override;
    void Assign(const TclMessageBody& ASource) override;
    QByteArray GetData() override;
    void SaveToWriter(platform::TWriter& AWriter) override;
    void LoadFromReader(platform::TReader& AReader) override;
    void ParsePartHeader(int ABodyStart, const TclLines& ASource,
                         const TclFieldIndex& AFieldList) override;
    void BuildPartHeader(TclLines& ASource, TclEncodeMethod AEncoding) override;
    // The charset the part's data is labelled with when built.
    QString LabelCharSet() const;

protected:
    void DeliverData() override;
    bool WantsDataNow() const override;
    void ParsedDataAdded() override;

private:
    void Materialize() const;
    void DropParsed();

    mutable QStringList FStrings;
    mutable bool FStringsPending = false; // FParsed not yet decoded into FStrings
    QString FCharSet;
    QString FFileName;
};

// Data from a file or a stream: when building, FileName names the file (or OnLoadAttachment
// supplies the data); when parsed, FileName is the safe name found in the header.
class TclAttachmentBody : public TclMessageBody {
public:
    explicit TclAttachmentBody(TclMessageBodies* AOwner);
    static TclMessageBody* Create(TclMessageBodies* AOwner) {
        return new TclAttachmentBody(AOwner);
    }
    QString ClassName() const override { return QStringLiteral("TclAttachmentBody"); }

    QString FileName() const { return FFileName; }
    // Stores the name and chooses the encoding from the data. Naming a file drops the data a
    // parse kept: the file is the data from then on.
    virtual void SetFileName(const QString& AValue);
    // The content id without angle brackets.
    QString ContentID() const { return FContentID; }
    void SetContentID(const QString& AValue);
    // A plain file name for the data, never empty, never a path: the last component of
    // FileName made valid, else the letters and digits of ContentID, else "noname.dat". This
    // is the name OnSaveAttachment receives.
    QString SafeFileName() const;

    TclEncodeMethod Encoding() const override;
    void Clear() override;
    void Assign(const TclMessageBody& ASource) override;
    QByteArray GetData() override;
    void SaveToWriter(platform::TWriter& AWriter) override;
    void LoadFromReader(platform::TReader& AReader) override;
    void ParsePartHeader(int ABodyStart, const TclLines& ASource,
                         const TclFieldIndex& AFieldList) override;
    void BuildPartHeader(TclLines& ASource, TclEncodeMethod AEncoding) override;

protected:
    friend class TclMailMessage;
    void RegisterKnownFields() override;
    void DeliverData() override;
    bool WantsDataNow() const override;
    void ChoosePreferredEncoding();
    // The data of a part built in code: OnLoadAttachment's stream, else the file. With
    // ACheckFileExists a missing file gives false instead of an error.
    bool ReadSourceData(QByteArray& AData, bool ACheckFileExists);
    void WriteAttachmentHeader(TclLines& ASource, TclEncodeMethod AEncoding,
                               const QString& ADefaultDisposition);
    void StoreFileName(const QString& AValue) { FFileName = AValue; }

private:
    QString FContentID;
    QString FFileName;
};

// An inline image: an attachment with a content id.
class TclImageBody : public TclAttachmentBody {
public:
    explicit TclImageBody(TclMessageBodies* AOwner);
    static TclMessageBody* Create(TclMessageBodies* AOwner) { return new TclImageBody(AOwner); }
    QString ClassName() const override { return QStringLiteral("TclImageBody"); }

    // Also fills an empty ContentID (MakeContentID) and an empty ContentType (image/ and the
    // file's extension).
    void SetFileName(const QString& AValue) override;
    void Clear() override;
    void ParsePartHeader(int ABodyStart, const TclLines& ASource,
                         const TclFieldIndex& AFieldList) override;
    void BuildPartHeader(TclLines& ASource, TclEncodeMethod AEncoding) override;
    // The extension of FileName (after its last "."), or empty; jpg, jpe and jfif give jpeg,
    // tif tiff, svg svg+xml.
    QString GetImageSubtype() const;
};

// A nested multipart part with a part list of its own.
class TclMultipartBody : public TclMessageBody {
public:
    explicit TclMultipartBody(TclMessageBodies* AOwner);
    ~TclMultipartBody() override;
    static TclMessageBody* Create(TclMessageBodies* AOwner) { return new TclMultipartBody(AOwner); }
    QString ClassName() const override { return QStringLiteral("TclMultipartBody"); }

    TclMessageBodies& Bodies() const { return *FBodies; }
    void SetBodies(const TclMessageBodies& AValue);
    // The "type" parameter of a multipart/related part.
    QString ContentSubType() const { return FContentSubType; }
    void SetContentSubType(const QString& AValue);
    // The boundary as parsed, or as last built (a new one at every build).
    QString Boundary() const { return FBoundary; }

    bool HasOwnData() const override { return false; }
    void Clear() override;
    void Assign(const TclMessageBody& ASource) override;
    QByteArray GetData() override;
    void SaveToWriter(platform::TWriter& AWriter) override;
    void LoadFromReader(platform::TReader& AReader) override;
    void ParsePartHeader(int ABodyStart, const TclLines& ASource,
                         const TclFieldIndex& AFieldList) override;
    void BuildPartHeader(TclLines& ASource, TclEncodeMethod AEncoding) override;

protected:
    friend class TclMailMessage;
    void DeliverData() override {}
    bool WantsDataNow() const override { return false; }
    void SetBoundary(const QString& AValue) { FBoundary = AValue; }

private:
    std::unique_ptr<TclMessageBodies> FBodies;
    QString FContentSubType;
    QString FBoundary;
};

// The ordered, owning list of a message's or a multipart part's parts. Its Owner is always the
// outermost message, so every change in the tree notifies that message.
class TclMessageBodies {
public:
    explicit TclMessageBodies(TclMailMessage* AOwner);
    ~TclMessageBodies();
    TclMessageBodies(const TclMessageBodies&) = delete;
    TclMessageBodies& operator=(const TclMessageBodies&) = delete;

    TclMailMessage* Owner() const { return FOwner; }
    int Count() const { return int(FList.size()); }
    TclMessageBody* Items(int AIndex) const;

    TclTextBody* AddText(const QString& AText);
    TclTextBody* AddHtml(const QString& AText);
    TclImageBody* AddImage(const QString& AFileName);
    TclAttachmentBody* AddAttachment(const QString& AFileName);
    TclMultipartBody* AddMultipart();
    // A new part of a registered class, appended; none for an unknown class name.
    TclMessageBody* CreateItem(QStringView AClassName);
    template <typename T> T* Add() { return static_cast<T*>(AddItem(T::Create(this))); }

    void Delete(int AIndex);
    void Move(int ACurIndex, int ANewIndex);
    void Clear();
    void Assign(const TclMessageBodies& ASource);

    // The list in the component stream: a list value holding, per part, its class name and
    // its values. Reading fails with platform::EReadError where multipart lists nest more
    // than MaxNestingLevel deep.
    void WriteData(platform::TWriter& AWriter) const;
    void ReadData(platform::TReader& AReader);

    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }

private:
    friend class TclMessageBody;
    // Takes a new part (made with this list as owner), sets it up, appends it, notifies.
    TclMessageBody* AddItem(TclMessageBody* ABody);
    void CheckIndex(int AIndex) const;
    void Changed();

    TclMailMessage* FOwner;
    std::vector<std::unique_ptr<TclMessageBody>> FList;
};

// A view of the message's attachment (or image) parts, in tree order. It refills itself after
// every change of the part tree, so it never holds a removed part.
class TclAttachmentList {
public:
    int Count() const;
    TclAttachmentBody* Items(int AIndex) const;
    auto begin() const { return Fill().begin(); }
    auto end() const { return Fill().end(); }

protected:
    friend class TclMailMessage;
    TclAttachmentList(const TclMailMessage* AMessage, bool AImages)
        : FMessage(AMessage), FImages(AImages) {}
    const QList<TclAttachmentBody*>& Fill() const;
    void Invalidate() { FFilled = false; }

private:
    const TclMailMessage* FMessage;
    bool FImages;
    mutable bool FFilled = false;
    mutable QList<TclAttachmentBody*> FList;
};

class TclImageList : public TclAttachmentList {
public:
    TclImageBody* Items(int AIndex) const;

protected:
    friend class TclMailMessage;
    explicit TclImageList(const TclMailMessage* AMessage) : TclAttachmentList(AMessage, true) {}
};

// ---- The message ------------------------------------------------------------------------

// The mail clients fill it through TclMailMessageSink (writing the source parses it).
class TclMailMessage : public TclMailMessageSink {
public:
    explicit TclMailMessage(QObject* AOwner = nullptr);
    ~TclMailMessage() override;

    // ---- header values
    QString CharSet() const { return FCharSet; }
    void SetCharSet(const QString& AValue);
    QString Subject() const { return FSubject; }
    void SetSubject(const QString& AValue);
    TclMessagePriority Priority() const { return FPriority; }
    void SetPriority(TclMessagePriority AValue);
    TDateTime Date() const { return FDate; }
    void SetDate(TDateTime AValue);
    // Edited in place, the address objects do not notify; their setters copy and notify.
    TclEmailAddressItem& From() { return FFrom; }
    const TclEmailAddressItem& From() const { return FFrom; }
    void SetFrom(const TclEmailAddressItem& AValue);
    TclEmailAddressList& ToList() { return FToList; }
    const TclEmailAddressList& ToList() const { return FToList; }
    void SetToList(const TclEmailAddressList& AValue);
    TclEmailAddressList& CCList() { return FCCList; }
    const TclEmailAddressList& CCList() const { return FCCList; }
    void SetCCList(const TclEmailAddressList& AValue);
    TclEmailAddressList& BCCList() { return FBCCList; }
    const TclEmailAddressList& BCCList() const { return FBCCList; }
    void SetBCCList(const TclEmailAddressList& AValue);
    TclMessageFormat MessageFormat() const { return FMessageFormat; }
    void SetMessageFormat(TclMessageFormat AValue);
    QString Boundary() const { return FBoundary; }
    TclEncodeMethod Encoding() const { return FEncoding; }
    void SetEncoding(TclEncodeMethod AValue);
    TclEncodeMethod HeaderEncoding() const { return FHeaderEncoding; }
    void SetHeaderEncoding(TclEncodeMethod AValue);
    bool IsParse() const { return FIsParse; }
    QString ContentType() const { return FContentType; }
    void SetContentType(const QString& AValue);
    QString ContentSubType() const { return FContentSubType; }
    void SetContentSubType(const QString& AValue);
    QString ContentDisposition() const { return FContentDisposition; }
    void SetContentDisposition(const QString& AValue);
    bool IncludeRFC822Header() const { return FIncludeRFC822Header; }
    void SetIncludeRFC822Header(bool AValue);
    QString ReplyTo() const { return FReplyTo; }
    void SetReplyTo(const QString& AValue);
    QString MessageID() const { return FMessageID; }
    void SetMessageID(const QString& AValue);
    QString ReadReceiptTo() const { return FReadReceiptTo; }
    void SetReadReceiptTo(const QString& AValue);
    QString MimeOLE() const { return FMimeOLE; }
    void SetMimeOLE(const QString& AValue);
    int CharsPerLine() const { return FCharsPerLine; }
    void SetCharsPerLine(int AValue);
    // Header fields the message does not know, «Name: value» each, bytes as they came.
    TclLines ExtraFields() const { return FExtraFields; }
    void SetExtraFields(const TclLines& AValue);
    QStringList NewsGroups() const { return FNewsGroups; }
    void SetNewsGroups(const QStringList& AValue);
    QStringList References() const { return FReferences; }
    void SetReferences(const QStringList& AValue);
    QStringList KnownFields() const { return FKnownFields; }
    // The header lines as parsed.
    TclLines RawHeader() const { return FRawHeader; }
    // The first line after the header's empty line, as parsed.
    int EncodedStart() const { return FEncodedStart; }

    // ---- parts and their views
    TclMessageBodies& Bodies() { return *FBodies; }
    const TclMessageBodies& Bodies() const { return *FBodies; }
    void SetBodies(const TclMessageBodies& AValue);
    // Parts of class exactly TclAttachmentBody (Attachments) or TclImageBody (Images), in tree
    // order, nested parts included.
    const TclAttachmentList& Attachments() const { return FAttachmentList; }
    const TclImageList& Images() const { return FImageList; }
    // The first text part of that content type (any, when empty), depth first; none when there
    // is none.
    TclTextBody* FindTextBody(const TclMessageBodies& ABodies, const QString& AContentType) const;
    TclTextBody* Text() const;
    TclTextBody* Html() const;
    // The lines of Html, else of Text, else of the first text part; empty without one.
    QStringList MessageText() const;
    virtual bool IsMultiPartContent() const;

    // ---- sources
    // Reading renders the model (cached until the next change); writing parses.
    TclLines MessageSource();
    void SetMessageSource(const TclLines& AValue) override;
    // Parses a message from its bytes as received or stored (lines ended by CR LF or LF, a
    // received message already dot-unstuffed): the same model as SetMessageSource of its lines,
    // without a byte array per line. Parts keep offsets into the one shared buffer and decode
    // from it when asked; a binary part's data is its bytes exactly, lone CR and LF included.
    void SetMessageBytes(const QByteArray& ABytes) override;
    TclLines HeaderSource();
    void SetHeaderSource(const TclLines& AValue);
    TclLines BodiesSource();

    void ParseHeader(const TclLines& ASource);
    void ParseBodies(const TclLines& ASource);
    void BuildHeader(TclLines& ASource);
    void BuildBodies(TclLines& ASource);
    // A new random boundary of fixed width.
    void GenerateBoundary();

    // ---- building from texts and files
    // AImages: inline images referenced by file name in AHtml (rewritten to "cid:");
    // AAttachments: files to attach. Addressing fields are set after building.
    void BuildMessage(const QString& AText, const QString& AHtml, const QStringList& AImages,
                      const QStringList& AAttachments);
    void BuildMessage(const QString& AText, const QString& AHtml);
    void BuildMessage(const QString& AText, const QStringList& AAttachments);

    // ---- notification
    void BeginUpdate();
    void EndUpdate();
    // Runs AWork as one batch: BeginUpdate, AWork, EndUpdate (also when AWork fails).
    template <typename F> void Batch(F&& AWork) {
        BeginUpdate();
        try {
            AWork();
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    void Update();
    virtual void Clear();
    virtual void Loaded();

    TNotifyEvent OnChanged;
    TclGetBodyStreamEvent OnSaveAttachment;
    TclGetBodyStreamEvent OnLoadAttachment;
    TclBodyDataAddedEvent OnDataAdded;
    TclBodyEncodingProgress OnEncodingProgress;

    // ---- hooks of the parts
    virtual void DoSaveAttachment(TclAttachmentBody* ABody, const QString& AFileName,
                                  std::unique_ptr<QIODevice>& AData, bool& Handled);
    virtual void DoLoadAttachment(TclAttachmentBody* ABody, const QString& AFileName,
                                  std::unique_ptr<QIODevice>& AData, bool& Handled);
    virtual void DoDataAdded(TclMessageBody* ABody, QIODevice* AData);
    virtual void DoEncodingProgress(TclMessageBody* ABody, qint64 ABytesProceed,
                                    qint64 ATotalBytes);

protected:
    friend class TclMessageBodies;
    friend class TclMessageBody;
    friend class TclMultipartBody;
    friend class TclAttachmentList;

    // Part factories: a part of a multipart message, the single part of a plain message, a
    // UUencoded block.
    virtual TclMessageBody* CreateBody(TclMessageBodies* ABodies, const QString& AContentType,
                                       const QString& ADisposition);
    virtual TclMessageBody* CreateSingleBody(const TclLines& ASource, TclMessageBodies* ABodies);
    virtual TclAttachmentBody* CreateUUEncodedBody(TclMessageBodies* ABodies,
                                                   const QString& AFileName);
    virtual void Changed();
    virtual void ParseContentType(const TclLines& ASource, const TclFieldIndex& AFieldList);
    virtual void BuildContentType(TclLines& ASource);
    virtual void RegisterFields();
    int RegisterField(const QString& AName);

    void SetBoundary(const QString& AValue);
    void SetAddressList(TclEmailAddressList& AField, const TclEmailAddressList& AValue);
    void InternalClear();
    // The part tree changed: the views forget their parts at once, even inside a batch.
    void BodiesChanged();

private:
    struct ParseFrame;
    // A part's data record for the source being parsed (sharing the bytes on the byte path).
    TclPartSource NewPartSource(const TclLines& ASource) const;
    // The part walk runs over the lines (TclLines) or, from bytes, over where they start
    // (TclLineStarts).
    template <class Lines> void ParseBodiesOf(const Lines& ASource);
    template <class Lines> void ParseMultipartBodies(const Lines& ASource);
    template <class Lines> void ParseSingleBody(const Lines& ASource);
    void RemoveEmptyTextBodies();
    void ParseDate(const TclLines& ASource, const TclFieldIndex& AFieldList);
    void ParsePriority(const QByteArray& AValue, const char* ALowWord, const char* AHighWord);
    void ParseAddressList(const QByteArray& AValue, TclEmailAddressList& AList);
    QString DecodeAddressField(const QByteArray& AValue) const;
    QByteArray EncodeAddressField(const QString& AValue) const;
    void AddAddressListField(TclLines& ASource, const TclEmailAddressList& AList,
                             const char* AName);
    void BuildBodyList(TclLines& ASource, const TclMessageBodies& ABodies,
                       const QByteArray& ABoundary, bool AMultipart, int ADepth);
    void BuildPart(TclLines& ASource, TclMessageBody* APart, const QByteArray& ABoundary,
                   int ADepth);
    void WriteSinglePartFields(TclLines& ASource, TclMessageBody* APart, TclEncodeMethod AEncoding);
    TclEncodeMethod EffectiveHeaderEncoding() const;
    QByteArray NewBoundary(const QList<QByteArray>& AInUse) const;
    void AddTextBodies(TclMessageBodies& ABodies, const QString& AText, const QString& AHtml,
                       QString& AContentType);
    void BuildRelatedBodies(TclMessageBodies& ABodies, const QString& AText, const QString& AHtml,
                            const QStringList& AImages, QString& AContentType);

    QString FCharSet;
    QString FSubject;
    TclMessagePriority FPriority = mpNormal;
    TDateTime FDate = 0;
    std::unique_ptr<TclMessageBodies> FBodies;
    TclEmailAddressList FBCCList;
    TclEmailAddressList FCCList;
    TclEmailAddressList FToList;
    TclEmailAddressItem FFrom;
    TclMessageFormat FMessageFormat = mfNone;
    QString FBoundary;
    TclEncodeMethod FEncoding = cmNone;
    TclEncodeMethod FHeaderEncoding = cmNone;
    int FUpdateCount = 0;
    bool FIsParse = false;
    bool FDestroying = false;
    QString FContentType;
    QString FContentSubType;
    TclLines FHeaderSource;
    TclLines FBodiesSource;
    TclLines FMessageSource;
    bool FIncludeRFC822Header = true;
    QString FReplyTo;
    QString FMessageID;
    TclLines FExtraFields;
    QStringList FNewsGroups;
    QStringList FReferences;
    int FLinesFieldPos = 0;
    QString FReadReceiptTo;
    QString FContentDisposition;
    QStringList FKnownFields;
    QString FMimeOLE;
    TclLines FRawHeader;
    int FCharsPerLine = 76;
    int FEncodedStart = 0;
    TclAttachmentList FAttachmentList;
    TclImageList FImageList;
    // The single part of a plain message as encoded for its header, kept for the body lines
    // of the same rendering (the data is read once).
    struct RenderedPart {
        TclMessageBody* Part = nullptr;
        TclEncodeMethod Method = cmNone;
        QByteArray Encoded;
    };
    RenderedPart FRender;
    // While SetMessageBytes parses: the buffer its lines share.
    QByteArray FParseBytes;
    bool FParseCrlfBreaks = false;
    RenderedPart& RenderSinglePart();
};

// A content id for a file name: the name (letters, digits, ".", "-" and "_" kept, any other
// character as "_"), "@", the day count of now and a random number.
QString MakeContentID(const QString& AFileName);
// The last component of a path, after the last "/", "\" or ":".
QString ExtractFileNamePart(const QString& APath);
