/*
 * Prepares what the message view writes into its temp folder: the body page assembled from the
 * message's texts, its "cid:" references turned into file names, its bytes in UTF-8 with each
 * charset declaration rewritten, the names of the files saved beside it, and the write that stores
 * them. BodyPage and PlainTextPage build a page as a list of lines, and BodyFileBytes joins those
 * lines with CR LF and prefixes a byte-order mark. ReplaceCidReferences works on plain text.
 * TempFileName avoids the body file's name and any name the caller reports as taken.
 * IsExecutableFile judges a saved file by its mode, its suffix and its detected type.
 */
#include "ViewFiles.h"

#include "clMailMessage.h"
#include "clUtils.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>
#include <stdexcept>

namespace {

// A character that, right before "cid:", makes it the tail of a longer word such as "xcid:", so no
// reference starts there: ASCII letters, digits, '+', '-' and '.'.
bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+' ||
           u == '-' || u == '.';
}

// Characters that may go on inside a content id; anything else (quotes, brackets, blanks,
// "&", "#", "?", ";", ",") ends the reference.
bool isIdChar(QChar c) {
    const char16_t u = c.unicode();
    // Any non-ASCII character counts as part of the id, so a reference never ends in the middle of
    // one.
    if (u > 127)
        return true;
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    // Here u is at most 127, so the cast to char keeps it whole.
    return QByteArrayView(".-_@$+~!*=%/^{}|`").contains(char(u));
}

} // namespace

// Builds the result piecewise: copied marks how much of text has gone into result, and each
// replacement appends the untouched run before it and then the encoded name.
QString ReplaceCidReferences(const QString& text, const QList<TContentIdFile>& files) {
    QString result;
    qsizetype copied = 0;
    qsizetype at = 0;
    // Example: with the id "img1" and the file "a b.png", src="cid:img1" becomes src="a%20b.png",
    // and the search resumes after the replaced id.
    while ((at = text.indexOf(QLatin1String("cid:"), at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype idStart = at + 4;
        // A "cid:" glued to a preceding letter, digit, '+', '-' or '.' is skipped, and the search
        // goes on from after it.
        if (at > 0 && isWordChar(text[at - 1])) {
            at = idStart;
            continue;
        }
        const TContentIdFile* match = nullptr;
        for (const TContentIdFile& f : files) {
            const qsizetype end = idStart + f.ContentID.size();
            // An empty id would match every reference, and an id running past the end cannot fit,
            // so both are passed over.
            if (f.ContentID.isEmpty() || end > text.size())
                continue;
            if (QStringView(text)
                    .mid(idStart, f.ContentID.size())
                    .compare(f.ContentID, Qt::CaseInsensitive) != 0)
                continue;
            // The id is followed by more id characters, so it is not a match: "img1" followed by
            // "0" in cid:img10 fails here, and the next file is tried.
            if (end < text.size() && isIdChar(text[end]))
                continue;
            match = &f;
            break;
        }
        if (!match) {
            at = idStart;
            continue;
        }
        result += QStringView(text).mid(copied, at - copied);
        // toPercentEncoding leaves only letters, digits and "-._~" as they are, so a slash or '#'
        // in the name is encoded too and the name stays one relative path segment.
        result += QString::fromLatin1(QUrl::toPercentEncoding(match->FileName));
        at = idStart + match->ContentID.size();
        copied = at;
    }
    // Any replacement moves copied past 0, so 0 means nothing was replaced and the text is
    // returned as it is.
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

namespace {

// A plain text in a block of its own, styled in place, so a page's own style sheet cannot
// hide or squeeze it.
void appendPlainBlock(QStringList& page, const QStringList& lines) {
    // The parser drops one line break right after <pre>; this is that one, so a text that
    // starts with a blank line keeps it.
    page.append(QStringLiteral("<pre style=\"white-space: pre-wrap; overflow-wrap: anywhere; "
                               "font-family: inherit; margin: 0;\">"));
    // Each line becomes one list entry, escaped so '<' and '&' in the text show as themselves.
    for (const QString& line : lines)
        page.append(line.toHtmlEscaped());
    // The closing tag joins the last line; with no lines, that is the <pre> line itself, which
    // gives an empty block.
    page.last() += QLatin1String("</pre>");
}

// The head of a page built from plain texts only: UTF-8 declared and body opened, while the caller
// closes body and html on the last line.
const QStringList kPlainPageHead{
    QStringLiteral("<!DOCTYPE html>"),
    QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>")};

// What ends the comment or the raw-text element that html leaves open, if any: after an open
// "<!--" or "<style>" the browser reads everything that follows as part of it.
QString openHtmlEnd(const QString& html) {
    // Elements whose content the parser reads as raw text up to their end tag.
    static const QLatin1String rawText[] = {QLatin1String("script"),   QLatin1String("style"),
                                            QLatin1String("textarea"), QLatin1String("title"),
                                            QLatin1String("xmp"),      QLatin1String("iframe"),
                                            QLatin1String("noembed"),  QLatin1String("noframes")};
    // A tag name ends at the text's end, a blank, '/' or '>', so "<style>" and "<style type=..."
    // match but "<styles>" does not.
    auto nameEnds = [&](qsizetype at) {
        return at >= html.size() || html[at].isSpace() || html[at] == u'/' || html[at] == u'>';
    };
    qsizetype at = 0;
    while ((at = html.indexOf(u'<', at)) >= 0) {
        if (QStringView(html).mid(at, 4) == QLatin1String("<!--")) {
            // "<!-->" and "<!--->" are whole comments too.
            const qsizetype end = html.indexOf(QLatin1String("-->"), at + 2);
            // An unended comment swallows the rest, so "-->" is what closes it.
            if (end < 0)
                return QStringLiteral("-->");
            at = end + 3;
            continue;
        }
        // Past the '<': when no raw-text name follows, the outer search resumes here, so end tags
        // and other tags are passed over.
        ++at;
        for (QLatin1String name : rawText) {
            if (QStringView(html).mid(at, name.size()).compare(name, Qt::CaseInsensitive) != 0 ||
                !nameEnds(at + name.size()))
                continue;
            const QString endTag = QLatin1String("</") + name;
            qsizetype end = at;
            // Looks for the first "</name" whose name also ends, so "</styles" does not end a
            // style element.
            while ((end = html.indexOf(endTag, end, Qt::CaseInsensitive)) >= 0 &&
                   !nameEnds(end + endTag.size()))
                end += endTag.size();
            // No end tag. If the start tag's own '>' is missing too, as in html ending with
            // "<title", the answer is "></title>", which closes the tag and then the element;
            // otherwise, as with "<style>p{", it is "</style>".
            if (end < 0)
                return html.indexOf(u'>', at) < 0 ? QLatin1String("></") + name + u'>'
                                                  : endTag + u'>';
            // The element's content is skipped, so a "<!--" or "<style" inside it counts for
            // nothing.
            at = end + endTag.size();
            break;
        }
    }
    // Nothing is left open: the empty string, which BodyPage takes as nothing to add.
    return {};
}

} // namespace

QStringList PlainTextPage(const QStringList& lines) {
    QStringList page = kPlainPageHead;
    page.reserve(lines.size() + 4);
    appendPlainBlock(page, lines);
    // The closing tags join the last line, which already holds "</pre>".
    page.last() += QLatin1String("</body></html>");
    return page;
}

QStringList BodyPage(const QList<TBodyPiece>& pieces) {
    if (pieces.isEmpty())
        return {};
    if (pieces.size() == 1)
        return pieces[0].Html ? pieces[0].Lines : PlainTextPage(pieces[0].Lines);
    bool html = false;
    for (const TBodyPiece& piece : pieces)
        html = html || piece.Html;
    // Texts only: the page of a plain text, with all of them. An HTML text sets the page up
    // itself (its doctype and style come first).
    QStringList page = html ? QStringList() : kPlainPageHead;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const TBodyPiece& piece = pieces[i];
        // The rule goes only between pieces, never before the first.
        if (i > 0)
            page.append(QStringLiteral("<hr>"));
        if (!piece.Html) {
            appendPlainBlock(page, piece.Lines);
            continue;
        }
        page += piece.Lines;
        // Only a piece with others after it needs its open comment or element ended, since the
        // last one has nothing after it to swallow.
        if (i + 1 < pieces.size())
            if (const QString end = openHtmlEnd(piece.Lines.join(u'\n')); !end.isEmpty())
                page.append(end);
    }
    // Without an HTML piece, the page opened from kPlainPageHead is closed on its last line, after
    // the last piece's "</pre>".
    if (!html)
        page.last() += QLatin1String("</body></html>");
    return page;
}

QString DeclareUtf8(const QString& html) {
    // <meta charset="x"> and <meta http-equiv="Content-Type" content="text/html; charset=x">.
    static const QRegularExpression declaration(
        QStringLiteral(R"((<meta\b[^>]*?\bcharset\s*=\s*["']?)([^\s"'/>;]*))"),
        QRegularExpression::CaseInsensitiveOption);
    // A document that never says "charset" is returned without running the expression.
    if (!html.contains(QLatin1String("charset"), Qt::CaseInsensitive))
        return html;
    QString result = html;
    // The first group keeps everything from "<meta" through "charset=" and any opening quote, and
    // the value after it, up to a blank, quote, '/', '>' or ';', becomes utf-8. Example:
    // content="text/html; charset=iso-8859-1" gives content="text/html; charset=utf-8". An empty
    // value becomes utf-8 too.
    result.replace(declaration, QStringLiteral("\\1utf-8"));
    return result;
}

QByteArray BodyFileBytes(const QStringList& lines) {
    QString text;
    qsizetype size = 0;
    // The first pass sizes the text, each line plus two for CR LF, so the second pass appends
    // without growing the buffer.
    for (const QString& line : lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString& line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    // The rewrite runs over the joined text, and [^>] also matches line breaks, so a meta tag
    // split across lines is still found.
    return QByteArray("\xEF\xBB\xBF") + DeclareUtf8(text).toUtf8();
}

QString TempFileName(const QString& name, const std::function<bool(const QString&)>& taken) {
    const QString last = ExtractFileNamePart(name).trimmed();
    // A name of dots only, or an empty one (the loop leaves onlyDots true), cannot stand as a file
    // name and becomes noname.dat.
    bool onlyDots = true;
    for (QChar c : last)
        onlyDots = onlyDots && c == u'.';
    QString plain =
        onlyDots ? QStringLiteral("noname.dat") : MakeValidFileName(last, QStringLiteral("_"));
    // The body file's name is refused whatever taken says; a null taken leaves only that check.
    auto unusable = [&](const QString& candidate) {
        return candidate.compare(QLatin1String(kBodyFileName), Qt::CaseInsensitive) == 0 ||
               (taken && taken(candidate));
    };
    if (!unusable(plain))
        return plain;
    // The extension starts at the last dot past the first character: "photo.jpg" gives "photo
    // (2).jpg", "a.tar.gz" gives "a.tar (2).gz", and ".profile", with its dot at 0, gives
    // ".profile (2)".
    const qsizetype dot = plain.lastIndexOf(u'.');
    const QString stem = dot > 0 ? plain.left(dot) : plain;
    const QString ext = dot > 0 ? plain.mid(dot) : QString();
    // Counts up from 2 with no upper bound, so the loop ends only when a candidate is neither the
    // body file nor taken.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
        if (!unusable(candidate))
            return candidate;
    }
}

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    // An execute bit settles it before any name or content check.
    if (info.isExecutable())
        return true;
    static const QStringList programSuffixes = {
        "desktop", "sh",  "bash", "csh",        "ksh",  "zsh",      "fish",   "py",
        "pyw",     "pyc", "pl",   "rb",         "php",  "js",       "jse",    "mjs",
        "vbs",     "vbe", "wsf",  "wsh",        "bat",  "cmd",      "com",    "exe",
        "msi",     "scr", "pif",  "cpl",        "jar",  "run",      "bin",    "appimage",
        "deb",     "rpm", "ps1",  "psm1",       "lnk",  "reg",      "hta",    "command",
        "elf",     "so",  "out",  "flatpakref", "snap", "kdesktop", "action", "workflow"};
    // suffix() is what follows the last dot, lower-cased here so "RUN.SH" matches "sh".
    if (programSuffixes.contains(info.suffix().toLower()))
        return true;
    static const QStringList programTypes = {"application/x-executable",
                                             "application/x-sharedlib",
                                             "application/x-pie-executable",
                                             "application/x-shellscript",
                                             "application/x-desktop",
                                             "application/x-ms-dos-executable",
                                             "application/x-msdownload",
                                             "application/x-msi",
                                             "application/x-java-archive",
                                             "application/javascript",
                                             "application/x-perl",
                                             "text/x-python",
                                             "text/x-python3",
                                             "application/x-ruby",
                                             "application/x-php",
                                             "application/vnd.appimage",
                                             "application/x-deb",
                                             "application/x-rpm",
                                             "application/x-executable-script",
                                             "application/x-csh"};
    const QMimeDatabase db;
    // The type is judged twice, by the name and by the bytes, so a program under a harmless
    // extension is still caught by its content; inherits also accepts types derived from a listed
    // one.
    for (const QMimeType& type : {db.mimeTypeForFile(info, QMimeDatabase::MatchExtension),
                                  db.mimeTypeForFile(info, QMimeDatabase::MatchContent)})
        for (const QString& program : programTypes)
            if (type.inherits(program))
                return true;
    return false;
}

void WritePrivateFile(const QString& path, const QByteArray& data) {
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a throw before
    // commit leaves any existing file at path untouched.
    QSaveFile file(path);
    auto fail = [&] {
        throw std::runtime_error(
            QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    // The permissions are set before any data is written, so the data never sits in a file with
    // wider access.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure, like an error.
    if (file.write(data) != data.size())
        fail();
    if (!file.commit())
        fail();
}
