/*
 * Turns the values an IMessage holds into a TclMailMessage. Build calls ReadBody, which reads the
 * body file and, for an HTML body, replaces each local picture reference with the file's absolute
 * path and collects those pictures. Build then settles the charset, makes the page's own charset
 * declaration match it, and fills the target message in one Batch call. Prepare resets every value
 * before a new message, and AddAttachment checks each file when it is added.
 */
#include "SmtpMessage.h"

#include "clMailMessage.h"
#include "clTranslator.h"
#include "richedit/RVHtml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString DefaultCharSet = QStringLiteral("iso-8859-1");
constexpr int DefaultCharsPerLine = 76;

// A text fits when turning it into the charset's bytes and back gives the same text; a character
// the charset lacks comes back changed.
bool Fits(const QString& AText, const QString& ACharSet) {
    return TclTranslator::GetString(TclTranslator::GetBytes(AText, ACharSet), ACharSet) == AText;
}

// The local file a picture reference names, or empty: web addresses, content ids and data
// stay as they are; a relative name is taken from the page's folder.
QString LocalPicture(const QString& AReference, const QDir& AFolder) {
    QString ref = AReference.trimmed();
    // References are taken as written in HTML source, so an escaped ampersand in a file name
    // becomes a plain one before the file is looked up.
    ref.replace(QLatin1String("&amp;"), QLatin1String("&"));
    if (ref.isEmpty())
        return QString();
    if (ref.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        ref = QUrl(ref).toLocalFile();
    } else {
        // Any other scheme prefix, such as "http:", "cid:" or "data:", marks a reference that is
        // left as it stands.
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        if (scheme.match(ref).hasMatch())
            return QString();
    }
    // With folder /home/u/page, "img/a.png" becomes /home/u/page/img/a.png; only an existing,
    // readable file is returned.
    const QFileInfo file(QDir::isAbsolutePath(ref) ? ref : AFolder.absoluteFilePath(ref));
    return file.isFile() && file.isReadable() ? file.absoluteFilePath() : QString();
}

// The page with each local picture named by its absolute path (the message builder turns
// exactly that text into the picture's "cid:" reference), and the pictures, each once.
QString ResolvePictures(const QString& AHtml, const QDir& AFolder, QStringList& AImages) {
    static const QRegularExpression img(
        QStringLiteral(R"re(<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    QString html;
    qsizetype done = 0;
    for (auto it = img.globalMatch(AHtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Exactly one of the three alternatives (double-quoted, single-quoted, bare) captures;
        // groups 1 and 2 are checked, and if neither matched, group 3 is used.
        int group = 1;
        while (group < 3 && m.capturedStart(group) < 0)
            ++group;
        const QString path = LocalPicture(m.captured(group), AFolder);
        if (path.isEmpty())
            continue;
        // Only the captured value is replaced, so quotes and the rest of the tag stay; references
        // left unchanged are copied later as part of the next slice.
        html += QStringView(AHtml).sliced(done, m.capturedStart(group) - done);
        html += path;
        done = m.capturedEnd(group);
        // A picture shown twice is listed once.
        if (!AImages.contains(path))
            AImages.append(path);
    }
    html += QStringView(AHtml).sliced(done);
    return html;
}

// A page's own charset declaration must name the charset its bytes go out in.
void DeclareCharSet(QString& AHtml, const QString& ACharSet) {
    static const QRegularExpression meta(
        QStringLiteral(R"re((<meta\b[^>]*?charset\s*=\s*["']?\s*)([A-Za-z0-9_.:-]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = meta.match(AHtml);
    // Only the first declaration is checked, and case is ignored, so "UTF-8" against "utf-8"
    // leaves the page untouched.
    if (m.hasMatch() && m.captured(2).compare(ACharSet, Qt::CaseInsensitive) != 0)
        AHtml.replace(m.capturedStart(2), m.capturedLength(2), ACharSet);
}

} // namespace

void IAddressList::Add(const QString& AText, int AIndex) {
    // The index is clamped: a negative one inserts first, and with 2 entries an index of 5 appends
    // at position 2.
    FEntries.insert(qBound<qsizetype>(0, qsizetype(AIndex), FEntries.size()), AText);
}

void IMessage::Prepare(int APriority, int AEncoding, const QString& AContentType) {
    *this = IMessage();
    FPriority = APriority;
    FEncoding = AEncoding;
    FContentType = AContentType;
}

int IMessage::AddAttachment(const QString& AFileName) {
    const QFileInfo file(AFileName);
    if (!file.isFile() || !file.isReadable())
        throw EclMailMessageError(
            QStringLiteral("Cannot attach \"%1\": there is no readable file of that name")
                .arg(AFileName),
            clErrAttachmentRead);
    FAttachments.append(AFileName);
    // The first attachment returns 0.
    return int(FAttachments.size() - 1);
}

struct IMessage::Body {
    QString Text;
    QString Html;
    QStringList Images;
};

IMessage::Body IMessage::ReadBody() const {
    Body body;
    // No body file gives a Body whose text, page and pictures are all empty.
    if (FHtmlFile.isEmpty())
        return body;
    QFile file(FHtmlFile);
    if (!file.open(QIODevice::ReadOnly))
        throw EclMailMessageError(QStringLiteral("Cannot read the message body \"%1\": %2")
                                      .arg(FHtmlFile, file.errorString()),
                                  clErrAttachmentRead);
    const QString text = platform::DecodeHtml(file.readAll());
    // Any type but text/html makes the whole file plain text, and no pictures are looked for.
    if (FContentType.trimmed().compare(QLatin1String("text/html"), Qt::CaseInsensitive) != 0) {
        body.Text = text;
        return body;
    }
    // Relative picture names resolve against the body file's folder, not the working directory.
    body.Html = ResolvePictures(text, QFileInfo(FHtmlFile).absoluteDir(), body.Images);
    return body;
}

void IMessage::Build(TclMailMessage& AMessage) const {
    Body body = ReadBody();
    // A blank or all-space charset means the default.
    QString charSet = FCharSet.trimmed().isEmpty() ? DefaultCharSet : FCharSet.trimmed();
    // Characters the charset cannot hold would become "?": such a message goes out in UTF-8.
    if (!Fits(body.Text, charSet) || !Fits(body.Html, charSet) || !Fits(FSubject, charSet))
        charSet = QStringLiteral("utf-8");
    DeclareCharSet(body.Html, charSet);

    // Each list's entries go over as one text joined by ", ", for TclEmailAddressList to split.
    auto addresses = [](const IAddressList& AList, TclEmailAddressList& AInto) {
        AInto.SetEmailAddresses(AList.Text());
    };
    TclEmailAddressList to, cc, bcc;
    addresses(FTo, to);
    addresses(FCc, cc);
    addresses(FBcc, bcc);

    AMessage.Batch([&] {
        AMessage.Clear();
        AMessage.SetCharSet(charSet);
        // An encoding outside cmNone..cm8Bit becomes cmNone instead of being cast to a value the
        // enum lacks.
        AMessage.SetEncoding(FEncoding >= cmNone && FEncoding <= cm8Bit
                                 ? static_cast<TclEncodeMethod>(FEncoding)
                                 : cmNone);
        AMessage.SetCharsPerLine(FCharsPerLine > 0 ? FCharsPerLine : DefaultCharsPerLine);
        // A message with no text, no page and no attachments still gets one empty text part.
        if (body.Text.isEmpty() && body.Html.isEmpty() && FAttachments.isEmpty())
            AMessage.Bodies().AddText(QString());
        else
            AMessage.BuildMessage(body.Text, body.Html, body.Images, FAttachments);
        // A priority outside the range, say 7, becomes mpNormal.
        AMessage.SetPriority(FPriority >= mpLow && FPriority <= mpHigh
                                 ? static_cast<TclMessagePriority>(FPriority)
                                 : mpNormal);
        AMessage.SetSubject(FSubject);
        AMessage.SetFrom(TclEmailAddressItem(FFrom));
        AMessage.SetToList(to);
        AMessage.SetCCList(cc);
        AMessage.SetBCCList(bcc);
        AMessage.SetReplyTo(FHeader.ReplyTo());
    });
}
