/*
 * Moves a stored message between the store and a file on disk. Saving writes each line, followed
 * by CR LF, through an atomic save file. Loading reads the whole file and splits it into byte
 * lines. The window's Save and Load commands pick the file with their dialogs and then call these.
 * Each failure is thrown as std::runtime_error holding the operation, the quoted file name and the
 * device's error text.
 */
#include "MessageFiles.h"

#include "MailWindow.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

namespace {
std::runtime_error fileError(const QString& what, const QString& fileName, const QString& why) {
    return std::runtime_error(
        QStringLiteral("%1 \"%2\". %3").arg(what, fileName, why).toStdString());
}

// A line of text as message bytes: the Latin-1 identity where it holds, else UTF-8 (as the
// store reads its text lines).
QByteArray textLine(const QString& text) {
    // One character above U+00FF turns the whole line into UTF-8. For example, "café" stays four
    // bytes with 0xE9, while "5 €" becomes five bytes.
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return text.toUtf8();
    return text.toLatin1();
}
} // namespace

QString ProposedSaveName(const QString& subject, const QString& extension) {
    QString name = MakeValidFileName(subject, QStringLiteral("_"));
    if (name.isEmpty())
        name = QStringLiteral("Message");
    // For example, an empty subject with the extension "eml" gives "Message.eml".
    return extension.isEmpty() ? name : name + u'.' + extension;
}

void SaveMessageFile(const QString& fileName, const TclLines& lines) {
    QByteArray bytes;
    // The exact output size is reserved first, each line plus two bytes for CR LF, so the appends
    // never reallocate. Lines of 10 and 0 bytes reserve 14.
    qsizetype size = 0;
    for (const QByteArray& line : lines)
        size += line.size() + 2;
    bytes.reserve(size);
    for (const QByteArray& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw fileError(QStringLiteral("Cannot create file"), fileName, f.errorString());
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw fileError(QStringLiteral("Cannot write file"), fileName, f.errorString());
}

TclLines LoadMessageFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw fileError(QStringLiteral("Cannot open file"), fileName, f.errorString());
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw fileError(QStringLiteral("Cannot read file"), fileName, f.errorString());
    TclLines lines;
    // A UTF-16 byte-order mark means the file is text, not raw message bytes. It is decoded
    // without the two mark bytes, split into text lines, and each line is turned back into bytes.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decode = QStringDecoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                                  : QStringDecoder::Utf16BE);
        const QString text = decode(QByteArrayView(bytes).sliced(2));
        QStringList textLines;
        AddTextToLines(textLines, text, false);
        for (const QString& line : textLines)
            lines.append(textLine(line));
        return lines;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // The lines share the file's one buffer: no copy per line.
    return SplitSharedLines(bytes, nullptr, true);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TMainForm::SaveBtnClick() {
    const TclMailMessageItem* item = GetSelectedMessage();
    if (!item)
        return;
    SaveDialog1.FileName = ProposedSaveName(item->Subject(), SaveDialog1.DefaultExt);
    if (!SaveDialog1.Execute())
        return;
    SaveMessageFile(SaveDialog1.FileName, item->MailMessage());
}

void TMainForm::btnLoadClick() {
    if (!OpenDialog1.Execute())
        return;
    // Read first: a file that cannot be read leaves no empty message behind.
    TclLines lines = LoadMessageFile(OpenDialog1.FileName);
    TStoreBatch batch(this);
    TclMailMessageItem* item = FMessageList->Add();
    // The item gets its folder before its content. An exception from LoadMessageFile leaves this
    // handler before anything is added.
    item->SetStatus(msInbox);
    item->SetMailMessage(std::move(lines));
}
