// The attachment list of the " Message " page: where each parsed part's data goes (a file of
// its own in the message temp folder), and the list's commands: insert, delete, save, and
// save-then-open on a double-click.
#include "Application.h"
#include "Dialogs.h"
#include "ViewFiles.h"
#include "window/MailWindow.h"
#include "window/MessageList.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSaveFile>
#include <stdexcept>

using platform::Dialogs;

namespace {

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

QListWidgetItem* selectedItem(QListWidget* list) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? nullptr : items.constFirst();
}

// Copies a file into the temp folder whole or not at all.
void copyPrivateFile(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read \"%1\": %2").arg(source, in.errorString()));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, out.errorString()));
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray buffer;
    while (!in.atEnd()) {
        buffer = in.read(1 << 20);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError)
            fail(QStringLiteral("Cannot read \"%1\": %2").arg(source, in.errorString()));
        if (out.write(buffer) != buffer.size())
            fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, out.errorString()));
    }
    if (in.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read \"%1\": %2").arg(source, in.errorString()));
    if (!out.commit())
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, out.errorString()));
}

} // namespace

QString TMainForm::GetAttachmentFileName(const TclAttachmentBody* part) const {
    // The name the part gives (a plain file name), else the letters and digits of its content
    // id, else "noname.dat".
    return part->SafeFileName();
}

QString TMainForm::attachmentTempName(const QString& name) const {
    return TempFileName(name, [this](const QString& candidate) {
        for (const QString& used : FPartFileNames)
            if (used.compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        for (int i = 0; i < lvAttach->count(); ++i)
            if (lvAttach->item(i)
                    ->data(AttachFileRole)
                    .toString()
                    .compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    });
}

void TMainForm::MessageParserGetBodyStream(TclMailMessage*, TclAttachmentBody* ABody,
                                           const QString& AFileName,
                                           std::unique_ptr<QIODevice>& AStream, bool& Handled) {
    // Each part gets a file of its own inside the temp folder, whatever its name says: a name
    // is reduced to a plain file name there, and one that another part of this message or the
    // body file already uses gets a number.
    const QString name = AFileName.isEmpty() ? GetAttachmentFileName(ABody) : AFileName;
    const QString fileName = attachmentTempName(name);
    FPartFiles.insert(ABody, fileName);
    FPartFileNames.append(fileName);
    const QString path = GetMessageTempDir() + fileName;
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(path, file->errorString()));
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    AStream = std::move(file);
    Handled = true;
}

void TMainForm::AddAttachmentItem(TclAttachmentBody* part) {
    // The part's place among the message's attachments finds it again when it is saved.
    int place = 0;
    for (TclAttachmentBody* a : MessageParser->Attachments()) {
        if (a == part)
            break;
        ++place;
    }
    auto* item = new QListWidgetItem(MessageImages().value(0), GetAttachmentFileName(part));
    item->setData(AttachFileRole, FPartFiles.value(part, GetAttachmentFileName(part)));
    item->setData(AttachPartRole, place < MessageParser->Attachments().Count() ? place : -1);
    lvAttach->addItem(item);
}

void TMainForm::GetAttachmentFiles(QStringList& list) const {
    list.clear();
    const QString folder = const_cast<TMainForm*>(this)->GetMessageTempDir();
    for (int i = 0; i < lvAttach->count(); ++i)
        list.append(folder + lvAttach->item(i)->data(AttachFileRole).toString());
}

void TMainForm::lvAttachContextPopup() {
    const bool selected = selectedItem(lvAttach) != nullptr;
    mnuInsertFileAttachment->setEnabled(!FReadOnly);
    mnuDeleteFileAttachment->setEnabled(!FReadOnly && selected);
    mnuSaveFileAttachment->setEnabled(FReadOnly && selected);
}

void TMainForm::mnuInsertFileAttachmentClick() {
    if (!OpenDialog1.Execute())
        return;
    const QString source = OpenDialog1.FileName;
    const QString caption = QFileInfo(source).fileName();
    const QString fileName = attachmentTempName(caption);
    // A copy that fails is reported and adds nothing.
    copyPrivateFile(source, GetMessageTempDir() + fileName);
    auto* item = new QListWidgetItem(MessageImages().value(0), caption);
    item->setData(AttachFileRole, fileName);
    item->setData(AttachPartRole, -1);
    lvAttach->addItem(item);
}

void TMainForm::mnuDeleteFileAttachmentClick() {
    QListWidgetItem* item = selectedItem(lvAttach);
    if (!item)
        return;
    QFile::remove(GetMessageTempDir() + item->data(AttachFileRole).toString());
    delete item;
}

void TMainForm::mnuSaveFileAttachmentClick() {
    QListWidgetItem* item = selectedItem(lvAttach);
    if (!item)
        return;
    FSelectedAttachName = item->text();
    FAttachmentOpenPath.clear();
    struct Reset {
        QString& name;
        ~Reset() { name.clear(); }
    } reset{FSelectedAttachName};
    const int part = item->data(AttachPartRole).toInt();
    const QString tempFile = GetMessageTempDir() + item->data(AttachFileRole).toString();
    // The data of this very part: the shown message is parsed again and the part found by its
    // place among the attachments, so two attachments of one name each keep their own bytes.
    QByteArray data;
    const bool fromPart = part >= 0;
    if (fromPart) {
        parseShownMessage();
        const TclAttachmentList& parts = MessageParser->Attachments();
        if (part >= parts.Count())
            fail(QStringLiteral("\"%1\" is no longer in the message.").arg(FSelectedAttachName));
    }
    SaveDialog1.FileName = FSelectedAttachName;
    if (!SaveDialog1.Execute())
        return;
    if (fromPart) {
        data = MessageParser->Attachments().Items(part)->GetData();
    } else {
        QFile file(tempFile);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("Cannot read \"%1\": %2").arg(tempFile, file.errorString()));
        data = file.readAll();
    }
    const QString target = SaveDialog1.FileName;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, out.errorString()));
    // A saved attachment is never a program that runs, whatever file it replaced.
    out.setPermissions(out.permissions() & ~(QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                             QFileDevice::ExeGroup | QFileDevice::ExeOther));
    if (out.write(data) != data.size() || !out.commit())
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, out.errorString()));
    FAttachmentOpenPath = target;
}

void TMainForm::lvAttachDblClick() {
    if (!selectedItem(lvAttach))
        return;
    mnuSaveFileAttachmentClick();
    // The copy the user just saved is what opens; nothing saved, nothing opens.
    const QString path = FAttachmentOpenPath;
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    if (IsExecutableFile(path)) {
        Dialogs::MessageDlg(
            QStringLiteral("\"%1\" is a program or a script. It is saved, but it is not opened.")
                .arg(name),
            platform::MsgIcon::Warning, platform::mbOK);
        return;
    }
    if (Dialogs::MessageDlg(QStringLiteral("Do you want to open \"%1\"?").arg(name),
                            platform::MsgIcon::Confirmation,
                            platform::mbYes | platform::mbNo) != platform::mrYes)
        return;
    if (OpenDocument && !OpenDocument(QUrl::fromLocalFile(path)))
        fail(QStringLiteral("No program opens \"%1\".").arg(name));
}
