#pragma once
// The message list: a table model over the stored messages of one folder, the list control
// that hands its cells to the window's custom drawing, and the pictures of the lists.

#include "MessagePersister.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <vector>

class QIcon;

// The folder name of each status: "Drafts", "Outbox", "Sent Items", "Inbox", "Deleted Items".
QString FolderName(TclMailMessageStatus status);
// The image of a message row by its priority: low 2, normal none (-1), high 1.
int PriorityImage(TclMessagePriority priority);
// The "Received" column's text: the short date and the long time, the time left out when it is
// exactly midnight; empty for a message without a date.
QString ReceivedText(TDateTime date);

// The pictures of the window's lists: 0 attachment, 1 high priority, 2 low priority.
const QList<QIcon>& MessageImages();
// Folder pictures: 0 sent, 1 drafts, 2 inbox, 3 outbox, 4 deleted.
const QList<QIcon>& FolderImages();

// The rows of one folder, in store order; the row's cells come from the item's header cache,
// so a message's header is parsed when its row is first shown, once.
class TMessageListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, ImageIndexRole };

    explicit TMessageListModel(QObject* parent = nullptr);

    // Shows the messages of one status (all rows anew).
    void Fill(const TclMailMessageList* list, TclMailMessageStatus status);
    void Clear();
    TclMailMessageItem* Item(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<TclMailMessageItem*> FRows;
};

// Hands each cell to the list's custom drawing; cells it leaves to the default are drawn so.
class TMessageListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // option comes with the cell's font (bold while unread), text and state.
    std::function<void(QPainter* canvas, const QStyleOptionViewItem& option,
                       const QModelIndex& index, bool& defaultDraw)>
        OnCustomDrawItem;
};

// The list control: report rows with grid lines and whole-row selection; it reports double
// clicks (also on an empty spot) and key presses.
class TMessageListView : public QTableView {
    Q_OBJECT
public:
    explicit TMessageListView(QWidget* parent = nullptr);

    TMessageListDelegate* Delegate() const { return FDelegate; }

    std::function<void()> OnDblClick;
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TMessageListDelegate* FDelegate;
};
