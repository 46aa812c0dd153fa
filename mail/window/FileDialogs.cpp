#include "FileDialogs.h"

#include "Dialogs.h"

#include <QFileInfo>
#include <QStringList>

using platform::Dialogs;

QString TFileDialog::SeamFilter() const {
    const QStringList parts = Filter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        entries.append(parts[i] + QStringLiteral(" (") + patterns + u')');
    }
    return entries.join(QStringLiteral(";;"));
}

bool TOpenDialog::Execute() {
    const QString name = Dialogs::GetOpenFileName(Title, SeamFilter(), InitialDir, FileName);
    if (name.isEmpty())
        return false;
    FileName = name;
    return true;
}

bool TSaveDialog::Execute() {
    QString name = Dialogs::GetSaveFileName(Title, SeamFilter(), InitialDir, FileName, DefaultExt);
    if (name.isEmpty())
        return false;
    if (!DefaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += u'.' + DefaultExt;
    if ((Options & ofOverwritePrompt) && QFileInfo::exists(name) &&
        Dialogs::MessageDlg(QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                .arg(QFileInfo(name).fileName()),
                            platform::MsgIcon::Warning,
                            platform::mbYes | platform::mbNo) != platform::mrYes)
        return false;
    FileName = name;
    return true;
}
