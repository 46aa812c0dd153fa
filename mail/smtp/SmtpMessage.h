#pragma once
// IMessage: the message object of the SMTP control. The sender fills it with texts and file
// names (addresses as typed, the HTML body as a file, attachments as files); Build turns it
// into a TclMailMessage: the HTML body with the pictures it shows as inline parts, and the
// attachments after it.

#include <QString>
#include <QStringList>

class TclMailMessage;

// Entries of an address field as typed; one entry may hold several mailboxes ("a@x, b@y").
class IAddressList {
public:
    // Inserts the entry before position AIndex (0: first); past the end it is appended.
    void Add(const QString& AText, int AIndex);
    void Clear() { FEntries.clear(); }
    const QStringList& Entries() const { return FEntries; }
    // Every entry, joined by ", ".
    QString Text() const { return FEntries.join(QStringLiteral(", ")); }

private:
    QStringList FEntries;
};

// Header values beyond the addresses and the subject.
class IMessageHeader {
public:
    const QString& ReplyTo() const { return FReplyTo; }
    // Empty: no Reply-To field.
    void SetReplyTo(const QString& Value) { FReplyTo = Value; }

private:
    QString FReplyTo;
};

class IMessage {
public:
    // Starts a new message: every value and list cleared, then the priority (a
    // TclMessagePriority: 0 low, 1 normal, 2 high), the transfer encoding of the body (a
    // TclEncodeMethod; 0 lets each part choose its own) and the content type of the body file
    // ("text/html": the file is an HTML page; any other type: the file is plain text).
    void Prepare(int APriority, int AEncoding, const QString& AContentType);
    IMessageHeader& Header() { return FHeader; }
    const IMessageHeader& Header() const { return FHeader; }
    // The charset of the texts; empty: iso-8859-1. A text that charset cannot hold makes the
    // whole message UTF-8.
    const QString& CharSet() const { return FCharSet; }
    void SetCharSet(const QString& Value) { FCharSet = Value; }
    // The longest encoded line; 0 or less: 76.
    int CharsPerLine() const { return FCharsPerLine; }
    void SetCharsPerLine(int Value) { FCharsPerLine = Value; }

    IAddressList& To() { return FTo; }
    IAddressList& Cc() { return FCc; }
    IAddressList& Bcc() { return FBcc; }
    const IAddressList& To() const { return FTo; }
    const IAddressList& Cc() const { return FCc; }
    const IAddressList& Bcc() const { return FBcc; }
    const QString& From() const { return FFrom; }
    void SetFrom(const QString& Value) { FFrom = Value; }
    const QString& Subject() const { return FSubject; }
    void SetSubject(const QString& Value) { FSubject = Value; }

    // The file that holds the body. An HTML body's pictures are the local files its <img>
    // tags name (relative to the file's folder, or absolute).
    const QString& HtmlFile() const { return FHtmlFile; }
    void SetHtmlFile(const QString& Value) { FHtmlFile = Value; }
    // A file to attach; EclMailMessageError (clErrAttachmentRead) when it is no readable file.
    // Returns the attachment's position in Attachments.
    int AddAttachment(const QString& AFileName);
    const QStringList& Attachments() const { return FAttachments; }

    // Fills AMessage from these values (Bcc included: the sender leaves it off the wire). The
    // body file and the attachments are read now; EclMailMessageError when one cannot be.
    void Build(TclMailMessage& AMessage) const;

private:
    struct Body;
    Body ReadBody() const;

    int FPriority = 1;
    int FEncoding = 0;
    QString FContentType = QStringLiteral("text/html");
    IMessageHeader FHeader;
    QString FCharSet;
    int FCharsPerLine = 0;
    IAddressList FTo, FCc, FBcc;
    QString FFrom;
    QString FSubject;
    QString FHtmlFile;
    QStringList FAttachments;
};
