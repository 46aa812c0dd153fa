/*
 * Shows the browser history store as a five-column table that is filled in batches, inside a
 * frameless window. TUrlHistory::Enumerate resets the model, opens one query on the store using
 * the filter and sort held in its public fields, counts the matches and loads the first batch. The
 * grid then pulls more batches through canFetchMore and fetchMore, which share that open query and
 * the FMore flag. TfrmURL copies the combo box and filter text into the model before each
 * Enumerate, which runs on every programmatic show and on the Enumerate button. A double click
 * hands the current row's address to the main window.
 */
#include "UrlHistory.h"

#include "Application.h"
#include "MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QShowEvent>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using platform::HistoryEntry;
using platform::HistoryField;
using platform::HistoryMatch;

namespace {
// Rows read per fetchMore call. A batch shorter than this means the query is exhausted.
constexpr int kFetchRows = 256;
// Pixel widths of the grid's columns, in column order: last visited, title, URL, last updated,
// expires.
const int kColumnWidths[] = {90, 250, 450, 95, 90};

// sfLastVisited, and any value outside the listed cases, falls through to LastVisited.
HistoryField fieldOf(TSortField f) {
    switch (f) {
    case sfTitle:
        return HistoryField::Title;
    case sfURL:
        return HistoryField::Url;
    case sfLastUpdated:
        return HistoryField::LastUpdated;
    case sfExpires:
        return HistoryField::Expires;
    case sfLastVisited:
        break;
    }
    return HistoryField::LastVisited;
}

// Any value other than seURL or seTitle searches both the address and the title.
HistoryMatch matchOf(TSearchField f) {
    return f == seURL ? HistoryMatch::Url : f == seTitle ? HistoryMatch::Title : HistoryMatch::Both;
}

QString longTimeFormat() {
    // The long time without the zone name the locale may append.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // In a Qt time format 't' is the zone name, so "HH:mm:ss t" becomes "HH:mm:ss " and then
    // "HH:mm:ss" after trimming.
    format.remove(u't');
    return format.trimmed();
}
} // namespace

TUrlHistory::TUrlHistory(platform::HistoryStore* store, QObject* parent)
    : QAbstractTableModel(parent), FStore(store) {}

int TUrlHistory::Enumerate() {
    // The reset brackets the clearing so that attached views drop every index into the old rows
    // before they vanish.
    beginResetModel();
    FRows.clear();
    // Replacing the query releases any result set still open from an earlier fill.
    FQuery = QSqlQuery();
    FMore = false;
    FCount = 0;
    // With no store, or a closed one, the model stays empty and the count is 0.
    if (FStore && FStore->IsOpen()) {
        FQuery = FStore->NewQuery();
        // The list is shown from the end of its order.
        FMore = FStore->Select(FQuery, Search, matchOf(SearchField), fieldOf(SortField),
                               SortDirection == sdAscending);
        // The count covers every match, so Count() can exceed rowCount() until all batches have
        // been fetched.
        FCount = FStore->CountMatching(Search, matchOf(SearchField));
    }
    endResetModel();
    // Loads the first batch at once, so up to 256 rows appear without the view having to ask.
    if (FMore)
        fetchMore({});
    return FCount;
}

int TUrlHistory::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TUrlHistory::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

bool TUrlHistory::canFetchMore(const QModelIndex& parent) const {
    // The view calls this when it scrolls near the end. It stays true until a short batch has been
    // read.
    return !parent.isValid() && FMore;
}

void TUrlHistory::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !FMore)
        return;
    QVector<HistoryEntry> batch;
    batch.reserve(kFetchRows);
    // Example: 600 matches arrive as batches of 256, 256 and 88. With exactly 512, the third call
    // reads nothing, clears FMore and inserts no rows.
    while (batch.size() < kFetchRows && FQuery.next())
        batch.append(platform::HistoryStore::EntryOf(FQuery));
    if (batch.size() < kFetchRows) {
        FMore = false;
        // Releases the exhausted result set. FMore is false from here on, so the query is not
        // touched again until the next Enumerate.
        FQuery.finish();
    }
    if (batch.isEmpty())
        return;
    // New rows run from the old size to old size + batch - 1; for example 256 rows plus 88 insert
    // rows 256 to 343.
    beginInsertRows({}, int(FRows.size()), int(FRows.size() + batch.size()) - 1);
    FRows += batch;
    endInsertRows();
}

QString TUrlHistory::DateText(const QDateTime& value) {
    if (!value.isValid())
        return {};
    const QLocale locale;
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    // A value at exactly midnight shows the date alone, as it does for dates stored without a
    // time.
    if (value.time() != QTime(0, 0))
        text += u' ' + locale.toString(value.time(), longTimeFormat());
    return text;
}

QVariant TUrlHistory::data(const QModelIndex& index, int role) const {
    // Only display text is given, and a row past the fetched ones yields nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= FRows.size())
        return {};
    const HistoryEntry& e = FRows.at(index.row());
    switch (index.column()) {
    case 0:
        return DateText(e.LastVisited);
    case 1:
        return e.Title;
    case 2:
        return e.Url;
    case 3:
        return DateText(e.LastUpdated);
    case 4:
        return DateText(e.Expires);
    }
    return {};
}

QVariant TUrlHistory::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const captions[] = {"Last Visited", "TITLE", "URL", "Last Updated",
                                           "EXPIRES"};
    // Anything but the five horizontal captions goes to the base class, which numbers the
    // sections.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section > 4)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(captions[section]);
}

// ---------------------------------------------------------------------------------------------

TfrmURL::TfrmURL(TfrmMain* main, QWidget* parent, platform::HistoryStore* store)
    : QWidget(parent), FMain(main) {
    setObjectName(QStringLiteral("frmURL"));
    setWindowTitle(QStringLiteral("URLs History"));
    setToolTip(QStringLiteral("URLs History"));
    setWindowFlag(Qt::FramelessWindowHint);
    resize(766, 421);
    // A null store falls back to the default history store.
    UrlHistory1 = new TUrlHistory(store ? store : &platform::HistoryStore::Default(), this);
    UrlHistory1->setObjectName(QStringLiteral("UrlHistory1"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setToolTip(QStringLiteral("Double Click on Selected Item"));
    StringGrid1->setModel(UrlHistory1);
    StringGrid1->setShowGrid(true);
    // Contiguous cell selection with no editing; the double click only reads the current index.
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setWordWrap(false);
    StringGrid1->verticalHeader()->hide();
    // Hidden row numbers with a fixed 16-pixel row height.
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->verticalHeader()->setDefaultSectionSize(16);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    layout->addWidget(StringGrid1, 1);
    // The handler is run inside platform::Guard.
    connect(StringGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        platform::Guard([&] { StringGrid1DblClickCell(i.row(), i.column()); });
    });

    // The tool bar docked along the bottom edge.
    auto* dock = new QWidget(this);
    dock->setObjectName(QStringLiteral("ToolBar1"));
    dock->setFixedHeight(28);
    auto* bar = new QHBoxLayout(dock);
    bar->setContentsMargins(2, 1, 2, 1);
    URLbtn = new QToolButton(dock);
    URLbtn->setObjectName(QStringLiteral("URLbtn"));
    URLbtn->setText(QStringLiteral("Enumerate"));
    connect(URLbtn, &QToolButton::clicked, this,
            [this] { platform::Guard([&] { URLbtnClick(); }); });
    bar->addWidget(URLbtn);
    bar->addSpacing(8);
    bar->addWidget(new QLabel(QStringLiteral("Sort by:"), dock));
    ComboBox1 = new QComboBox(dock);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // Typed text is never added as a new item.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems({QStringLiteral("Last visted"), QStringLiteral("Title"),
                         QStringLiteral("Url"), QStringLiteral("Last updated"),
                         QStringLiteral("Expires")});
    // With no item current, URLbtnClick leaves SortField at its existing value until an entry is
    // picked.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("Last vistited"));
    ComboBox1->setMinimumWidth(120);
    bar->addWidget(ComboBox1);
    bar->addSpacing(8);
    bar->addWidget(new QLabel(QStringLiteral("Filter: "), dock));
    Edit1 = new QLineEdit(dock);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(200);
    bar->addWidget(Edit1);
    bar->addSpacing(8);
    CheckBox2 = new QCheckBox(QStringLiteral("Only sites visited today"), dock);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    bar->addWidget(CheckBox2);
    bar->addStretch(1);
    layout->addWidget(dock);
    // Column widths are applied once the grid has its model and all five columns.
    for (int c = 0; c < 5; ++c)
        StringGrid1->setColumnWidth(c, kColumnWidths[c]);
}

void TfrmURL::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example on restoring a minimised window.
    // Only a show requested by the program refills the grid.
    if (!event->spontaneous())
        platform::Guard([&] { FormShow(); });
}

void TfrmURL::FormShow() {
    URLbtnClick();
}

void TfrmURL::URLbtnClick() {
    // Maps combo positions to sort fields, in the order the items were added.
    static const TSortField byIndex[] = {sfLastVisited, sfTitle, sfURL, sfLastUpdated, sfExpires};
    const int index = ComboBox1->currentIndex();
    if (index >= 0 && index < 5)
        UrlHistory1->SortField = byIndex[index];
    UrlHistory1->Search = Edit1->text();
    UrlHistory1->Enumerate(); // a fill that finds nothing leaves an empty grid
    // Sets the table's widths again after the refill.
    for (int c = 0; c < 5; ++c)
        StringGrid1->setColumnWidth(c, kColumnWidths[c]);
}

void TfrmURL::StringGrid1DblClickCell(int, int) {
    // The current row's address, wherever the double click landed.
    const QModelIndex current = StringGrid1->currentIndex();
    // The main window may be gone, since FMain is a guarded pointer. The row check keeps Entry()
    // inside the fetched rows.
    if (!FMain || !current.isValid() || current.row() >= UrlHistory1->rowCount())
        return;
    FMain->NavigateInNewTab(QUrl(UrlHistory1->Entry(current.row()).Url));
}
