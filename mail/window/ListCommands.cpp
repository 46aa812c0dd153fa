// The message list's rows and its commands: delete, mark read or unread, show the source.
#include "MailWindow.h"
#include "MessageList.h"
#include "MessageSourceForm.h"

#include <QItemSelectionModel>
#include <QPainter>

void TMainForm::FillMessageList(TclMailMessageStatus status) {
    lvMessagesModel->Fill(FMessageList.get(), status);
}

void TMainForm::lvMessagesCustomDrawItem(QPainter* canvas, const QStyleOptionViewItem& option,
                                         const QModelIndex& index, bool& defaultDraw) {
    // The highlight colours only while the list has the focus; a selected row of an unfocused
    // list stays visible in the button face colour.
    const bool focused = lvMessages->hasFocus();
    const QPalette& pal = option.palette;
    QColor back = pal.color(QPalette::Base);
    QColor text = pal.color(QPalette::WindowText);
    if (option.state & QStyle::State_Selected) {
        back = focused ? pal.color(QPalette::Active, QPalette::Highlight)
                       : pal.color(QPalette::Button);
        text = focused ? pal.color(QPalette::Active, QPalette::HighlightedText)
                       : pal.color(QPalette::WindowText);
    }
    canvas->save();
    canvas->fillRect(option.rect, back);
    if (index.column() == 0) {
        const int image = index.data(TMessageListModel::ImageIndexRole).toInt();
        if (image >= 0)
            MessageImages().value(image).paint(
                canvas, QRect(option.rect.left() + 2,
                              option.rect.top() + (option.rect.height() - 16) / 2, 16, 16));
    } else {
        // The cell's text in the row's font (bold while unread), centred, cut with an ellipsis.
        canvas->setFont(option.font);
        canvas->setPen(text);
        const QRect r = option.rect.adjusted(3, 0, -3, 0);
        canvas->drawText(
            r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(option.font).elidedText(option.text, Qt::ElideRight, r.width()));
    }
    canvas->restore();
    defaultDraw = false;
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
