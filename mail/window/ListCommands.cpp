// The message list's rows and its commands: delete, mark read or unread, show the source.
#include "MailWindow.h"
#include "MessageList.h"
#include "MessageSourceForm.h"

#include <QItemSelectionModel>

void TMainForm::FillMessageList(TclMailMessageStatus status) {
    lvMessagesModel->Fill(FMessageList.get(), status);
}

TclMailMessageItem* TMainForm::GetSelectedMessage() const {
    const QModelIndexList rows = lvMessages->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : lvMessagesModel->Item(rows.constFirst().row());
}

void TMainForm::DeleteBtnClick() {
    TclMailMessageItem* item = GetSelectedMessage();
    if (!item)
        return;
    TStoreBatch batch(this);
    // Inbox (or any folder) -> Deleted Items -> gone for good.
    if (item->Status() == msDeleted)
        FMessageList->Delete(item->Index());
    else
        item->SetStatus(msDeleted);
}

void TMainForm::DeleteMessage2Click() {
    DeleteBtnClick();
}

void TMainForm::MarkasRead1Click() {
    if (TclMailMessageItem* item = GetSelectedMessage()) {
        TStoreBatch batch(this);
        item->SetMarkedAsRead(true);
    }
}

void TMainForm::MarkasUnRead1Click() {
    if (TclMailMessageItem* item = GetSelectedMessage()) {
        TStoreBatch batch(this);
        item->SetMarkedAsRead(false);
    }
}

void TMainForm::MsgSourceBtnClick() {
    if (const TclMailMessageItem* item = GetSelectedMessage())
        TfrmMessageSource::ShowMessageSource(item->MailMessage());
}

void TMainForm::Properties2Click() {
    MsgSourceBtnClick();
}
