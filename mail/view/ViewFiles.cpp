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

bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+' ||
           u == '-' || u == '.';
}

// Characters that may go on inside a content id; anything else (quotes, brackets, blanks,
// "&", "#", "?", ";", ",") ends the reference.
bool isIdChar(QChar c) {
    const char16_t u = c.unicode();
    if (u > 127)
        return true;
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    return QByteArrayView(".-_@$+~!*=%/^{}|`").contains(char(u));
}

} // namespace

QString ReplaceCidReferences(const QString& text, const QList<TContentIdFile>& files) {
    QString result;
    qsizetype copied = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(QLatin1String("cid:"), at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype idStart = at + 4;
        if (at > 0 && isWordChar(text[at - 1])) {
            at = idStart;
            continue;
        }
        const TContentIdFile* match = nullptr;
        for (const TContentIdFile& f : files) {
            const qsizetype end = idStart + f.ContentID.size();
            if (f.ContentID.isEmpty() || end > text.size())
                continue;
            if (QStringView(text)
                    .mid(idStart, f.ContentID.size())
                    .compare(f.ContentID, Qt::CaseInsensitive) != 0)
                continue;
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
        result += QString::fromLatin1(QUrl::toPercentEncoding(match->FileName));
        at = idStart + match->ContentID.size();
        copied = at;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

QStringList PlainTextPage(const QStringList& lines) {
    QStringList page{QStringLiteral("<!DOCTYPE html>"),
                     QStringLiteral("<html><head><meta charset=\"utf-8\"><style>"
                                    "pre { white-space: pre-wrap; overflow-wrap: anywhere; "
                                    "font-family: inherit; margin: 0; }</style></head><body>"),
                     // The parser drops one line break right after <pre>; this is that one, so
                     // a text that starts with a blank line keeps it.
                     QStringLiteral("<pre>")};
    page.reserve(lines.size() + 4);
    for (const QString& line : lines)
        page.append(line.toHtmlEscaped());
    page.last() += QLatin1String("</pre></body></html>");
    return page;
}

QString DeclareUtf8(const QString& html) {
    // <meta charset="x"> and <meta http-equiv="Content-Type" content="text/html; charset=x">.
    static const QRegularExpression declaration(
        QStringLiteral(R"((<meta\b[^>]*?\bcharset\s*=\s*["']?)([^\s"'/>;]*))"),
        QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(QLatin1String("charset"), Qt::CaseInsensitive))
        return html;
    QString result = html;
    result.replace(declaration, QStringLiteral("\\1utf-8"));
    return result;
}

QByteArray BodyFileBytes(const QStringList& lines) {
    QString text;
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString& line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + DeclareUtf8(text).toUtf8();
}

QString TempFileName(const QString& name, const std::function<bool(const QString&)>& taken) {
    const QString last = ExtractFileNamePart(name).trimmed();
    bool onlyDots = true;
    for (QChar c : last)
        onlyDots = onlyDots && c == u'.';
    QString plain =
        onlyDots ? QStringLiteral("noname.dat") : MakeValidFileName(last, QStringLiteral("_"));
    auto unusable = [&](const QString& candidate) {
        return candidate.compare(QLatin1String(kBodyFileName), Qt::CaseInsensitive) == 0 ||
               (taken && taken(candidate));
    };
    if (!unusable(plain))
        return plain;
    const qsizetype dot = plain.lastIndexOf(u'.');
    const QString stem = dot > 0 ? plain.left(dot) : plain;
    const QString ext = dot > 0 ? plain.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
        if (!unusable(candidate))
            return candidate;
    }
}

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    if (info.isExecutable())
        return true;
    static const QStringList programSuffixes = {
        "desktop", "sh",  "bash", "csh",        "ksh",  "zsh",      "fish",   "py",
        "pyw",     "pyc", "pl",   "rb",         "php",  "js",       "jse",    "mjs",
        "vbs",     "vbe", "wsf",  "wsh",        "bat",  "cmd",      "com",    "exe",
        "msi",     "scr", "pif",  "cpl",        "jar",  "run",      "bin",    "appimage",
        "deb",     "rpm", "ps1",  "psm1",       "lnk",  "reg",      "hta",    "command",
        "elf",     "so",  "out",  "flatpakref", "snap", "kdesktop", "action", "workflow"};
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
    for (const QMimeType& type : {db.mimeTypeForFile(info, QMimeDatabase::MatchExtension),
                                  db.mimeTypeForFile(info, QMimeDatabase::MatchContent)})
        for (const QString& program : programTypes)
            if (type.inherits(program))
                return true;
    return false;
}

void WritePrivateFile(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    auto fail = [&] {
        throw std::runtime_error(
            QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size())
        fail();
    if (!file.commit())
        fail();
}
