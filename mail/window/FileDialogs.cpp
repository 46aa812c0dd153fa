/*
 * Turns the window's "Name|pattern" filter into the form the platform dialog seam takes, asks the
 * seam for a file, and keeps the chosen filter entry on the dialog object and, on success, the
 * chosen name. Ask is shared by the open and save dialogs. TSaveDialog's Execute then adds a
 * missing extension and, with ofOverwritePrompt, asks before replacing an existing file.
 */
#include "FileDialogs.h"

#include "Dialogs.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

using platform::Dialogs;

QString TFileDialog::SeamFilter() const {
    const QStringList parts = Filter.split(u'|');
    QStringList entries;
    // Works on pairs of name and patterns, and a trailing name without patterns is dropped.
    // Example: "Mail|*.eml|All|*.*" gives "Mail (*.eml);;All (*.*)", and "*.htm;*.html" becomes
    // "*.htm *.html".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        entries.append(parts[i] + QStringLiteral(" (") + patterns + u')');
    }
    return entries.join(QStringLiteral(";;"));
}

int TFileDialog::FilterIndexOf(const QString& fileName) const {
    // Only the name is matched, not its folder. Each pattern becomes an anchored, case-insensitive
    // expression, so "A.EML" matches "*.eml" and gives entry 1 for the filter above.
    const QString name = QFileInfo(fileName).fileName();
    const QStringList parts = Filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QRegularExpression re(
                QRegularExpression::wildcardToRegularExpression(pattern.trimmed()),
                QRegularExpression::CaseInsensitiveOption);
            if (re.match(name).hasMatch())
                return int(i / 2) + 1;
        }
    return 0;
}

QString TFileDialog::Ask(int kind) {
    platform::DialogRequest r;
    r.kind = platform::DialogRequest::Kind(kind);
    r.title = Title;
    r.filter = SeamFilter();
    r.folder = InitialDir;
    r.value = FileName;
    r.filterIndex = FilterIndex;
    if (kind == platform::DialogRequest::SaveFile)
        r.defaultExt = DefaultExt;
    const platform::DialogAnswer a = Dialogs::Show(r);
    // A cancel and an empty name both give an empty result and leave FilterIndex unchanged.
    if (a.result != platform::mrOk || a.value.isEmpty())
        return {};
    // An answer that does not say which entry was chosen: the entry of the file's type.
    const int index = a.filterIndex > 0 ? a.filterIndex : FilterIndexOf(a.value);
    // When neither the answer nor the name points to an entry, the previous FilterIndex stays.
    if (index > 0)
        FilterIndex = index;
    return a.value;
}

bool TOpenDialog::Execute() {
    const QString name = Ask(platform::DialogRequest::OpenFile);
    if (name.isEmpty())
        return false;
    FileName = name;
    return true;
}

bool TSaveDialog::Execute() {
    QString name = Ask(platform::DialogRequest::SaveFile);
    if (name.isEmpty())
        return false;
    // A bare name takes the extension of the type chosen ("RTF Files" gives .rtf).
    if (!DefaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name +=
            u'.' + Dialogs::EntrySuffix(
                       SeamFilter().split(QStringLiteral(";;")).value(FilterIndex - 1), DefaultExt);
    // The check runs on the name with any added extension, so "notes" saved as notes.rtf asks
    // about notes.rtf. value() gives an empty entry when FilterIndex is out of range. Any answer
    // but Yes returns false and keeps FileName.
    if ((Options & ofOverwritePrompt) && QFileInfo::exists(name) &&
        Dialogs::MessageDlg(QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                .arg(QFileInfo(name).fileName()),
                            platform::MsgIcon::Warning,
                            platform::mbYes | platform::mbNo) != platform::mrYes)
        return false;
    FileName = name;
    return true;
}
