/*
 * Supplies the message list's table model, its drawing hook and its control, plus the 16x16
 * pictures and texts the window's lists use. Fill keeps pointers to the items of one status in
 * list order. The model answers each cell from the item's From, Subject, Date and Priority, and
 * orEmpty turns an exception thrown while reading them into an empty value. The view paints
 * through its delegate, which lets a custom-drawing callback take over a cell. It forwards
 * double-clicks on a row and key presses to its callbacks. The picture lists are built once, on
 * first use.
 */
#include "MessageList.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {
const char* const kFolderNames[] = {"Drafts", "Outbox", "Sent Items", "Inbox", "Deleted Items"};
// Indexed by TclMessagePriority. Each entry is an index into MessageImages, and -1 means no
// picture.
const int kPriorityImages[] = {2, -1, 1}; // mpLow, mpNormal, mpHigh

QPixmap blankImage() {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    return p;
}

// A paperclip outline drawn in grey on a transparent pixmap, so no image file is needed.
QIcon attachmentImage() {
    QPixmap p = blankImage();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(90, 90, 90), 1.4));
    QPainterPath clip;
    clip.moveTo(6, 11);
    clip.lineTo(6, 4);
    clip.arcTo(6, 1.5, 5, 5, 180, -180);
    clip.lineTo(11, 12);
    clip.arcTo(4, 9.5, 7, 5, 0, -180);
    clip.lineTo(4, 5);
    g.drawPath(clip);
    return QIcon(p);
}

QIcon highPriorityImage() {
    QPixmap p = blankImage();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(200, 0, 0));
    g.drawRoundedRect(QRectF(6, 1, 4, 10), 1.5, 1.5);
    g.drawEllipse(QRectF(6, 12, 4, 3.5));
    return QIcon(p);
}

QIcon lowPriorityImage() {
    QPixmap p = blankImage();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0, 70, 200));
    g.drawRect(QRectF(6.5, 1, 3, 8));
    QPolygonF head;
    head << QPointF(3, 8) << QPointF(13, 8) << QPointF(8, 15);
    g.drawPolygon(head);
    return QIcon(p);
}

// The locale's long time format without its time-zone name.
QString timeFormat() {
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    f.remove(u't');
    return f.trimmed();
}

// Runs f and returns its result, or a value-initialised result of the same type when it throws a
// std::exception.
template <class F> auto orEmpty(F f) -> decltype(f()) {
    // A header the parser rejects shows empty cells; the message itself stays readable.
    try {
        return f();
    } catch (const std::exception&) {
        return {};
    }
}
} // namespace

QString FolderName(TclMailMessageStatus status) {
    // The status value is the array index directly, so it must lie within the five entries.
    return QString::fromLatin1(kFolderNames[status]);
}

int PriorityImage(TclMessagePriority priority) {
    return kPriorityImages[priority];
}

QString ReceivedText(TDateTime date) {
    // A zero TDateTime stands for no date.
    if (date == 0)
        return QString();
    const QDateTime dt = DateTimeToQDateTime(date);
    QString text = QLocale::system().toString(dt.date(), QLocale::ShortFormat);
    // Exactly midnight counts as no time, so a date at 00:00 shows only the short date.
    if (dt.time() != QTime(0, 0))
        text += u' ' + QLocale::system().toString(dt.time(), timeFormat());
    return text;
}

const QList<QIcon>& MessageImages() {
    // Built on the first call and shared afterwards. The order fixes the indices used by
    // PriorityImage and headerData.
    static const QList<QIcon> images{attachmentImage(), highPriorityImage(), lowPriorityImage()};
    return images;
}

const QList<QIcon>& FolderImages() {
    static const QList<QIcon> images = [] {
        // The style comes from the running QApplication, so the first call must come after the
        // application exists.
        QStyle* st = QApplication::style();
        return QList<QIcon>{st->standardIcon(QStyle::SP_ArrowRight),  // sent
                            st->standardIcon(QStyle::SP_FileIcon),    // drafts
                            st->standardIcon(QStyle::SP_DirOpenIcon), // inbox
                            st->standardIcon(QStyle::SP_ArrowUp),     // outbox
                            st->standardIcon(QStyle::SP_TrashIcon)};  // deleted
    }();
    return images;
}

// ---------------------------------------------------------------------------------------------
// Model

TMessageListModel::TMessageListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TMessageListModel::Fill(const TclMailMessageList* list, TclMailMessageStatus status) {
    beginResetModel();
    // Only raw pointers are kept, so the items must stay alive until the next Fill or Clear.
    FRows.clear();
    if (list)
        for (int i = 0; i < list->Count(); ++i)
            if (TclMailMessageItem* item = list->Items(i); item->Status() == status)
                FRows.push_back(item);
    endResetModel();
}

void TMessageListModel::Clear() {
    beginResetModel();
    FRows.clear();
    endResetModel();
}

TclMailMessageItem* TMessageListModel::Item(int row) const {
    // An out-of-range row, including the -1 of an invalid index, gives nullptr, which data answers
    // with an empty value.
    return row >= 0 && row < int(FRows.size()) ? FRows[row] : nullptr;
}

int TMessageListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TMessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant TMessageListModel::data(const QModelIndex& index, int role) const {
    const TclMailMessageItem* item = Item(index.row());
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 1:
            return orEmpty([&] { return item->From(); });
        case 2:
            return orEmpty([&] { return item->Subject(); });
        case 3:
            return orEmpty([&] { return ReceivedText(item->Date()); });
        default:
            return {};
        }
    case Qt::FontRole: {
        QFont f;
        // Unread messages are drawn bold.
        f.setBold(!item->MarkedAsRead());
        return f;
    }
    case Qt::DecorationRole:
        if (index.column() == 0) {
            // The picture index comes through ImageIndexRole, so both paths use one lookup. A
            // value of -1 draws nothing.
            const int image = data(index, ImageIndexRole).toInt();
            if (image >= 0)
                return MessageImages().value(image);
        }
        return {};
    case ImageIndexRole:
        return orEmpty([&] { return PriorityImage(item->Priority()); });
    case ItemRole:
        // Constness is dropped so the pointer fits a plain void* variant.
        return QVariant::fromValue(const_cast<void*>(static_cast<const void*>(item)));
    default:
        return {};
    }
}

QVariant TMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        static const char* const captions[] = {"", "From", "Subject", "Received"};
        return section >= 0 && section < 4 ? QString::fromLatin1(captions[section]) : QVariant();
    }
    if (role == Qt::DecorationRole && section == 0)
        return MessageImages().value(1);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TMessageListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The callback may clear defaultDraw to take over the cell. It gets the option already filled
    // by initStyleOption, while the default paint gets the original option and fills it itself.
    bool defaultDraw = true;
    if (OnCustomDrawItem)
        OnCustomDrawItem(painter, opt, index, defaultDraw);
    if (defaultDraw)
        QStyledItemDelegate::paint(painter, option, index);
}

// ---------------------------------------------------------------------------------------------
// Control

TMessageListView::TMessageListView(QWidget* parent) : QTableView(parent), FDelegate(nullptr) {
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setIconSize(QSize(16, 16));
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // Equal rows: the view places 10,000 rows without asking each one for its size.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // For example, a font 13 pixels high gives 18, and one 16 pixels high gives 20.
    verticalHeader()->setDefaultSectionSize(qMax(18, fontMetrics().height() + 4));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setMinimumSectionSize(20);
    // Parented to the view, which owns and deletes it.
    FDelegate = new TMessageListDelegate(this);
    setItemDelegate(FDelegate);
}

void TMessageListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // Only a row opens: a double-click below the rows must not open the selected message.
    if (OnDblClick && indexAt(event->position().toPoint()).isValid())
        OnDblClick();
}

void TMessageListView::keyPressEvent(QKeyEvent* event) {
    // OnKeyDown may change the key through its reference. Setting it to 0 swallows the press, so
    // the table never handles it.
    int key = event->key();
    if (OnKeyDown)
        OnKeyDown(key, event->modifiers());
    if (key == 0)
        return;
    QTableView::keyPressEvent(event);
}

void TMessageListView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update(); // the selected row's colours follow the focus
}

void TMessageListView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}
