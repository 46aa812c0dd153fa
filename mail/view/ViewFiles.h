#pragma once
// What the message view decides without a window: "cid:" references, the body file's text,
// the names of files in the message temp folder, and which saved files may be opened.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The body file in the message temp folder; no attachment takes its name.
inline constexpr char kBodyFileName[] = "htmlbody.htm";

struct TContentIdFile {
    QString ContentID; // without angle brackets
    QString FileName;  // the file in the temp folder, beside the body file
};

// Every whole "cid:" reference (compared ignoring case) to one of the ids becomes that id's file
// name, percent-encoded as a relative address. A reference is whole when it is not part of a
// longer word before it nor of a longer id after it (cid:image1 never matches inside
// cid:image10). The first entry of an id wins; an empty id matches nothing.
QString ReplaceCidReferences(const QString& text, const QList<TContentIdFile>& files);

// A page that shows a plain text as it is: its markup characters escaped, its lines, blank
// lines and runs of blanks kept, a line longer than the view wrapped.
QStringList PlainTextPage(const QStringList& lines);

// One text of a message's body, as its part holds it.
struct TBodyPiece {
    QStringList Lines;
    bool Html = false;
};

// The page that shows the texts one after another, in their order. A single HTML text is the
// page as it is, a single plain text its PlainTextPage. Several are divided by a rule: a plain
// text shown as it is (as in PlainTextPage), an HTML text followed by whatever ends a comment
// or a raw-text element (style, title, ...) it leaves open, so it never swallows the texts after
// it.
QStringList BodyPage(const QList<TBodyPiece>& pieces);

// The HTML as the body file holds it: written in UTF-8, so every charset the document declares
// for itself is made to say UTF-8 too.
QString DeclareUtf8(const QString& html);

// The body lines as the file's bytes: a UTF-8 byte-order mark (which the browser trusts before
// any declaration), the text with every line followed by CR LF.
QByteArray BodyFileBytes(const QStringList& lines);

// A plain file name for the temp folder: the last path component of name made valid; then,
// while the name is reserved (the body file) or taken (compared ignoring case), " (2)", " (3)",
// ... before its extension.
QString TempFileName(const QString& name, const std::function<bool(const QString&)>& taken);

// True for a file that could run a program when opened: an execute bit, a script, a program,
// a desktop entry or an installer, judged by its name and by its content.
bool IsExecutableFile(const QString& path);

// Writes data whole or not at all, the file readable and writable by its owner only; an
// exception names the file and the system's reason.
void WritePrivateFile(const QString& path, const QByteArray& data);
