// The folder tree: five folders, one per message status, captioned with their counts.
#include "MailWindow.h"
#include "MessageList.h"

#include <QTreeWidget>

namespace {
struct FolderNode {
    int image;
    TclMailMessageStatus status;
};
const FolderNode kFolders[] = {
    {2, msInbox}, {3, msOutbox}, {0, msSent}, {4, msDeleted}, {1, msDraft}};
} // namespace

void TMainForm::InitFolders() {
    tvFolders->clear();
    for (const FolderNode& node : kFolders) {
        auto* item = new QTreeWidgetItem(tvFolders);
        item->setData(0, Qt::UserRole, int(node.status));
        item->setIcon(0, FolderImages().value(node.image));
        item->setText(0, FolderName(node.status));
    }
}

int TMainForm::CountMessages(TclMailMessageStatus status) const {
    int n = 0;
    for (int i = 0; i < FMessageList->Count(); ++i)
        if (FMessageList->Items(i)->Status() == status)
            ++n;
    return n;
}

void TMainForm::UpdateFolderCaptions() {
    // One pass over the store for all five counts.
    int counts[5] = {};
    for (int i = 0; i < FMessageList->Count(); ++i)
        ++counts[FMessageList->Items(i)->Status()];
    tvFolders->setUpdatesEnabled(false);
    for (int i = 0; i < tvFolders->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tvFolders->topLevelItem(i);
        const auto status = TclMailMessageStatus(item->data(0, Qt::UserRole).toInt());
        const int n = counts[status];
        item->setText(0, n > 0 ? QStringLiteral("%1 (%2)").arg(FolderName(status)).arg(n)
                               : FolderName(status));
    }
    tvFolders->setUpdatesEnabled(true);
}

TclMailMessageStatus TMainForm::GetSelectedFolder() const {
    // Before the window is first shown no folder is selected: the Inbox is meant then.
    const QTreeWidgetItem* item = tvFolders->currentItem();
    return item ? TclMailMessageStatus(item->data(0, Qt::UserRole).toInt()) : msInbox;
}

void TMainForm::tvFoldersChange() {
    UpdateFolderCaptions();
    FillMessageList(GetSelectedFolder());
}
