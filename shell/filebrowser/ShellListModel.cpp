/*
 * Backs the file list: a folder is read on a thread-pool worker, sorted by name with collation
 * keys, and handed back to the GUI thread by a queued call. A shared generation counter retires
 * stale work: SetFolder, every reading and the destructor increment it, and workers, queued
 * deliveries and slice fills compare against the value they started with. A first reading is shown
 * in slices, spaced by zero-delay timers. A refresh instead merges into the rows already shown,
 * keeping rows made through Add meanwhile by way of FAdded. A folder watcher drives refreshes
 * through a 200 ms single-shot timer.
 */
#include "ShellListModel.h"

#include "Dialogs.h"
#include "FileOperations.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QMap>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <numeric>
#include <tuple>
#include <vector>

namespace {
// NoDot keeps ".." in every listing; this entry is never dragged or renamed and stays on top in
// any sort order.
const QString kParent = QStringLiteral("..");

// Size and suffix are set for files only, so folders show no size. The suffix is lowercased so
// "A.JPG" and "b.jpg" share one cached look under "jpg".
TShellEntry entryOf(const QFileInfo& info) {
    TShellEntry e;
    e.name = info.fileName();
    e.dir = info.isDir();
    if (!e.dir) {
        e.suffix = info.suffix().toLower();
        e.size = info.size();
    }
    e.modified = info.lastModified().toMSecsSinceEpoch();
    return e;
}

// A folder's entries in name order, folders first, names compared as the locale collates them
// (case aside, digits by value where the collation can); empty when a newer listing has replaced
// this one.
QList<TShellEntry> readFolder(const QString& folder, const std::atomic<quint64>& generation,
                              quint64 mine) {
    QList<TShellEntry> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDot);
    while (it.hasNext()) {
        // Checked before each entry so a superseded reading stops early; its empty result is
        // thrown away by the caller's own generation check.
        if (generation.load(std::memory_order_relaxed) != mine)
            return {};
        entries.append(entryOf(it.nextFileInfo()));
    }
    // One sort key per name: comparing keys is far cheaper than comparing names.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(entries.size()));
    for (const TShellEntry& e : entries)
        keys.push_back(collator.sortKey(e.name));
    std::vector<int> order(size_t(entries.size()));
    std::iota(order.begin(), order.end(), 0);
    // Folders come first, then collation order, so numeric mode puts "file2" before "file10".
    // Names that collate equal, such as "a" and "A", fall back to a plain comparison to keep the
    // order strict.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (entries[a].dir != entries[b].dir)
            return entries[a].dir;
        const int c = keys[size_t(a)].compare(keys[size_t(b)]);
        return c != 0 ? c < 0 : entries[a].name < entries[b].name;
    });
    QList<TShellEntry> sorted;
    sorted.reserve(entries.size());
    for (int i = 0; i < int(order.size()); ++i) {
        sorted.append(std::move(entries[order[size_t(i)]]));
        // The position in name order, which arrange uses as its last tie-break so every other sort
        // falls back to name order.
        sorted.back().rank = i;
    }
    return sorted;
}
} // namespace

// The counter lives in a shared pointer so worker tasks can still read it after the model is gone.
TShellListModel::TShellListModel(const QFileIconProvider* icons, QObject* parent)
    : QAbstractTableModel(parent), FIcons(icons),
      FGeneration(std::make_shared<std::atomic<quint64>>(0)) {
    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setSingleShot(true);
    FRefreshTimer->setInterval(200); // one reading for a burst of changes
    connect(FRefreshTimer, &QTimer::timeout, this, &TShellListModel::Refresh);
}

TShellListModel::~TShellListModel() {
    // Any task still running sees a newer value and drops its result; the shared pointer keeps the
    // counter alive for it.
    ++*FGeneration; // a listing still running stops at its next entry
}

// Bumping the generation first turns away a running reading and any slice timer still queued. The
// rows are reset, then the folder is watched and read afresh without merging. An empty path leaves
// the model empty and unwatched.
void TShellListModel::SetFolder(const QString& path) {
    ++*FGeneration;
    FRefreshTimer->stop();
    beginResetModel();
    FRows.clear();
    FPending.clear();
    FAdded.clear();
    FFolder = path;
    FReading = false;
    FRefreshAgain = false;
    endResetModel();
    watch();
    if (!path.isEmpty())
        read(false);
}

// While Loading() reports true, this only notes that another reading is due; received and
// fillSlice call Refresh again once the current reading is in. Otherwise the folder is read with
// keepRows, so the shown rows are merged rather than reset.
void TShellListModel::Refresh() {
    if (FFolder.isEmpty())
        return;
    if (Loading()) {
        FRefreshAgain = true;
        return;
    }
    read(true);
}

void TShellListModel::SetWatching(bool on) {
    FWatching = on;
    watch();
}

// Every watched path is dropped first so only the current folder is watched. A change restarts the
// single-shot timer, so a burst of changes within 200 ms leads to one Refresh.
void TShellListModel::watch() {
    if (FWatcher && !FWatcher->directories().isEmpty())
        FWatcher->removePaths(FWatcher->directories());
    if (!FWatching || FFolder.isEmpty())
        return;
    if (!FWatcher) {
        FWatcher = new QFileSystemWatcher(this);
        connect(FWatcher, &QFileSystemWatcher::directoryChanged, FRefreshTimer,
                qOverload<>(&QTimer::start));
    }
    FWatcher->addPath(FFolder);
}

void TShellListModel::read(bool keepRows) {
    // The task captures copies of the folder and the shared counter plus a QPointer, so it reads
    // no member of the model.
    const quint64 mine = ++*FGeneration;
    FReading = true;
    FRefreshAgain = false;
    const QString folder = FFolder;
    const auto generation = FGeneration;
    QPointer<TShellListModel> self(this);
    QThreadPool::globalInstance()->start([self, folder, generation, mine, keepRows] {
        QList<TShellEntry> entries = readFolder(folder, *generation, mine);
        // Superseded while reading: nothing is posted.
        if (generation->load() != mine)
            return;
        // The lambda is queued to the application object and so runs on its thread. It checks
        // again, because SetFolder or a newer reading may come in before it runs, and self is null
        // once the model is destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, mine, keepRows, entries = std::move(entries)]() mutable {
                if (self && generation->load() == mine)
                    self->received(std::move(entries), keepRows);
            },
            Qt::QueuedConnection);
    });
}

// Entries arrive in name order and are rearranged only for another column or descending order. A
// refresh merges; a first reading goes to FPending to be shown in slices.
void TShellListModel::received(QList<TShellEntry> entries, bool keepRows) {
    FReading = false;
    if (FSortColumn != ColName || FSortOrder != Qt::AscendingOrder)
        arrange(entries);
    if (keepRows) {
        merge(std::move(entries));
        if (FRefreshAgain)
            Refresh();
        return;
    }
    FPending = std::move(entries);
    fillSlice(FGeneration->load());
}

// Takes up to kSlice entries from the front of FPending, skips names Add already showed, and
// appends the rest. Then it queues the next slice behind a zero-delay timer so the window handles
// events between slices. At the end FAdded is cleared, unless a refresh came in meanwhile: then it
// is run now, and FAdded is kept so the merge keeps those rows.
void TShellListModel::fillSlice(quint64 generation) {
    if (generation != FGeneration->load())
        return;
    const int n = int(std::min<qsizetype>(kSlice, FPending.size()));
    QList<TShellEntry> slice;
    slice.reserve(n);
    for (int i = 0; i < n; ++i)
        if (FAdded.isEmpty() || !FAdded.contains(FPending[i].name)) // not shown meanwhile
            slice.append(std::move(FPending[i]));
    FPending.remove(0, n);
    if (!slice.isEmpty()) {
        const int first = int(FRows.size());
        beginInsertRows({}, first, first + int(slice.size()) - 1);
        for (TShellEntry& e : slice)
            FRows.append(std::move(e));
        endInsertRows();
    }
    if (!FPending.isEmpty()) {
        QTimer::singleShot(0, this, [this, generation] { fillSlice(generation); });
        return;
    }
    if (!FRefreshAgain)
        FAdded.clear();
    else
        Refresh();
}

// Each call removes up to kSlice entries, so the loop ends; a slice timer still queued later finds
// nothing pending.
void TShellListModel::showAllPending() {
    while (!FPending.isEmpty())
        fillSlice(FGeneration->load());
}

// fresh maps each name of the new listing to its index there. Removals go backwards in contiguous
// runs, one remove call per run. Example: rows a, b, c, d with a and d still present; at row 2 the
// run extends back to row 1, and rows 1 to 2 go in one call.
void TShellListModel::merge(QList<TShellEntry> entries) {
    QHash<QString, int> fresh;
    fresh.reserve(entries.size());
    for (int i = 0; i < int(entries.size()); ++i)
        fresh.insert(entries[i].name, i);
    // Rows gone, a run at a time from the end (one the browser made after the reading began
    // stays: the next reading has it).
    const auto stays = [&](const QString& name) {
        return fresh.contains(name) || FAdded.contains(name);
    };
    for (int row = int(FRows.size()) - 1; row >= 0; --row) {
        if (stays(FRows[row].name))
            continue;
        const int last = row;
        while (row > 0 && !stays(FRows[row - 1].name))
            --row;
        beginRemoveRows({}, row, last);
        FRows.remove(row, last - row + 1);
        endRemoveRows();
    }
    // New names are appended at the end; reorder then moves them to their place.
    QSet<QString> shown;
    shown.reserve(FRows.size());
    for (const TShellEntry& e : FRows)
        shown.insert(e.name);
    QList<TShellEntry> added;
    for (const TShellEntry& e : entries)
        if (!shown.contains(e.name))
            added.append(e);
    if (!added.isEmpty()) {
        const int first = int(FRows.size());
        beginInsertRows({}, first, first + int(added.size()) - 1);
        FRows.append(added);
        endInsertRows();
    }
    // Sizes, dates and name order may have changed for every row.
    for (TShellEntry& e : FRows) {
        const auto it = fresh.constFind(e.name);
        if (it != fresh.constEnd())
            e = entries[*it];
    }
    // Kept while another reading is due, so rows added during this one survive until that reading
    // lists them.
    if (!FRefreshAgain)
        FAdded.clear();
    reorder();
    // Every value may have changed, so the whole table is reported.
    if (!FRows.isEmpty())
        emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, ColCount - 1));
}

// Shows a just-created entry at once instead of waiting for a reading, or returns the row already
// showing that name. Refresh only starts a reading or notes one, so the returned index still
// points at the new row when Add returns.
QModelIndex TShellListModel::Add(const QString& name) {
    if (FFolder.isEmpty())
        return {};
    const int shown = rowOf(name);
    if (shown >= 0)
        return index(shown, 0);
    TShellEntry e = entryOf(QFileInfo(QDir(FFolder).filePath(name)));
    // Ranked past every known row, so it sorts after the rest on ties.
    e.rank = int(FRows.size() + FPending.size()); // after the rest until the folder is read again
    const int row = int(FRows.size());
    beginInsertRows({}, row, row);
    if (Loading())
        FAdded.insert(e.name);
    FRows.append(std::move(e));
    endInsertRows();
    Refresh();
    return index(row, 0);
}

// Sorts entries in place by the current column and order and returns, for each new position, the
// entry's old index. For the Type column each kind's type name is looked up once and the names are
// collated. Kinds with the same type name, such as "jpg" and "jpeg" if the provider names both
// alike, get one rank, and name rank decides between them.
std::vector<int> TShellListModel::arrange(QList<TShellEntry>& entries) const {
    // One key per row, worked out once: a sort compares some million pairs.
    // Type names in collation order, looked up once per kind of file.
    QHash<QString, int> kindRank;
    if (FSortColumn == ColType) {
        QMap<QString, QString> kinds; // kind -> type name
        for (const TShellEntry& e : entries)
            if (!kinds.contains(kindOf(e)))
                kinds.insert(kindOf(e), look(e).type);
        QStringList types = kinds.values();
        types.removeDuplicates();
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(types.begin(), types.end(), collator);
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
            kindRank.insert(it.key(), int(types.indexOf(it.value())));
    }
    struct Key {
        bool up;      // the way up, which stays on top
        int group;    // folders before files where the column has no value for folders
        qint64 value; // the column's value
        int rank;     // name order
        int at;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(entries.size()));
    for (int i = 0; i < int(entries.size()); ++i) {
        const TShellEntry& e = entries[i];
        // In descending order the whole tuple flips, so by size the largest files come first and
        // folders last, while ".." stays on top. Name sorting leaves value and group at zero and
        // orders by rank alone.
        Key k{e.name == kParent, 0, 0, e.rank, i};
        switch (FSortColumn) {
        case ColSize:
            k.group = e.dir ? 0 : 1;
            k.value = e.size;
            break;
        case ColType:
            k.value = kindRank.value(kindOf(e));
            break;
        case ColModified:
            k.value = e.modified;
            break;
        default:
            break;
        }
        keys.push_back(k);
    }
    const bool descending = FSortOrder == Qt::DescendingOrder;
    std::sort(keys.begin(), keys.end(), [descending](const Key& a, const Key& b) {
        if (a.up != b.up)
            return a.up;
        const auto ka = std::tie(a.group, a.value, a.rank), kb = std::tie(b.group, b.value, b.rank);
        return descending ? kb < ka : ka < kb;
    });
    QList<TShellEntry> sorted;
    sorted.reserve(entries.size());
    std::vector<int> from;
    from.reserve(keys.size());
    for (const Key& k : keys) {
        sorted.append(std::move(entries[k.at]));
        from.push_back(k.at);
    }
    entries = std::move(sorted);
    return from;
}

// arrange gives each new row its old index; inverting that moves persistent indexes, such as the
// selection and current item, to the rows their entries now occupy. Example: order [2, 0, 1] gives
// rowNow[2]=0, rowNow[0]=1, rowNow[1]=2, so an index at old row 0 moves to row 1.
void TShellListModel::reorder() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> order = arrange(FRows);
    std::vector<int> rowNow(order.size());
    for (int row = 0; row < int(order.size()); ++row)
        rowNow[size_t(order[size_t(row)])] = row;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(rowNow[size_t(i.row())], i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A linear scan; -1 when no row has that name.
int TShellListModel::rowOf(const QString& name) const {
    for (int row = 0; row < int(FRows.size()); ++row)
        if (FRows[row].name == name)
            return row;
    return -1;
}

// An out-of-range column, such as -1, leaves the order unchanged.
void TShellListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColCount)
        return;
    FSortColumn = column;
    FSortOrder = order;
    // The rows still to come join at once: one order covers every row.
    showAllPending();
    reorder();
}

// "/" cannot be a file suffix, so folders get a key of their own; files without a suffix share the
// empty key. The reference is to a static or to the entry's own member.
const QString& TShellListModel::kindOf(const TShellEntry& entry) {
    static const QString folder = QStringLiteral("/");
    return entry.dir ? folder : entry.suffix;
}

// One icon and type name per kind, taken from the first entry of that kind asked for, so every
// file with the same suffix shows that entry's icon.
const TShellListModel::TLook& TShellListModel::look(const TShellEntry& entry) const {
    auto it = FLooks.find(kindOf(entry));
    if (it == FLooks.end()) {
        const QFileInfo info(QDir(FFolder).filePath(entry.name));
        it = FLooks.insert(kindOf(entry), {FIcons->icon(info), FIcons->type(info)});
    }
    return *it;
}

// Avoids a doubled slash at the root: "/" and "etc" give "/etc", while "/home" and "a" give
// "/home/a". An out-of-range row gives an empty string.
QString TShellListModel::FilePath(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= FRows.size())
        return {};
    const QString& name = FRows[index.row()].name;
    return FFolder == QStringLiteral("/") ? FFolder + name : FFolder + u'/' + name;
}

QString TShellListModel::FileName(const QModelIndex& index) const {
    return index.isValid() && index.row() < FRows.size() ? FRows[index.row()].name : QString();
}

bool TShellListModel::IsDir(const QModelIndex& index) const {
    return index.isValid() && index.row() < FRows.size() && FRows[index.row()].dir;
}

// Only paths directly inside the current folder match: "/etc" splits at 0 into "/" and "etc", and
// "/home/a/b" into "/home/a" and "b". A path without a slash gives an invalid index.
QModelIndex TShellListModel::IndexOf(const QString& path) const {
    const int slash = int(path.lastIndexOf(u'/'));
    if (slash < 0 || (slash == 0 ? QStringLiteral("/") : path.left(slash)) != FFolder)
        return {};
    const int row = rowOf(path.mid(slash + 1));
    return row < 0 ? QModelIndex() : index(row, 0);
}

QIcon TShellListModel::FileIcon(const QModelIndex& index) const {
    return index.isValid() && index.row() < FRows.size() ? look(FRows[index.row()]).icon : QIcon();
}

// A flat table: no row has children.
int TShellListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FRows.size());
}

int TShellListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCount;
}

QVariant TShellListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FRows.size())
        return {};
    const TShellEntry& e = FRows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case ColName:
            return e.name;
        case ColSize:
            // Blank for folders, whose size was never read.
            return e.dir ? QString() : filebrowser::SizeText(e.size);
        case ColType:
            return look(e).type;
        case ColModified:
            return QLocale().toString(QDateTime::fromMSecsSinceEpoch(e.modified),
                                      QLocale::ShortFormat);
        }
        break;
    case Qt::DecorationRole:
        if (index.column() == ColName)
            return look(e).icon;
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == ColSize)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    return {};
}

QVariant TShellListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColName:
        return QStringLiteral("Name");
    case ColSize:
        return QStringLiteral("Size");
    case ColType:
        return QStringLiteral("Type");
    case ColModified:
        return QStringLiteral("Date Modified");
    }
    return {};
}

Qt::ItemFlags TShellListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Asked for every row whenever a view lays the list out: no copies here.
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (index.row() < FRows.size() && FRows[index.row()].name != kParent) {
        f |= Qt::ItemIsDragEnabled; // dragged out as file addresses
        if (index.column() == ColName)
            f |= Qt::ItemIsEditable; // renamed in place
    }
    return f;
}

QStringList TShellListModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TShellListModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    // Only name-column indexes add a URL, so a row selected across all columns yields one URL. By
    // Qt's convention the caller owns the returned object.
    for (const QModelIndex& i : indexes)
        if (i.column() == ColName)
            urls.append(QUrl::fromLocalFile(FilePath(i)));
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

bool TShellListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The flags check turns away "..", invalid indexes and rows past the end, so FRows[row] below
    // is in range. An unchanged name is accepted without touching the disk.
    if (role != Qt::EditRole || index.column() != ColName || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int row = index.row();
    const QString old = FRows[row].name;
    const QString name = value.toString();
    if (name == old)
        return true;
    // A name is one entry of this folder: never a path that leads out of it.
    QDir folder(FFolder);
    const bool valid = !name.isEmpty() && name != QStringLiteral(".") && name != kParent &&
                       !name.contains(u'/') && !name.contains(QChar(0));
    // An existing entry of that name is never overwritten. On any failure the error is shown and
    // the row keeps its old name.
    if (!valid || folder.exists(name) || !folder.rename(old, name)) {
        platform::Dialogs::ShowError(
            QStringLiteral("Cannot rename \"%1\" to \"%2\".").arg(old, name));
        return false;
    }
    FRows[row].name = name;
    // The suffix is worked out again so the type and icon follow the new extension, as in "a.txt"
    // to "a.md".
    FRows[row].suffix = FRows[row].dir ? QString() : QFileInfo(name).suffix().toLower();
    emit dataChanged(this->index(row, 0), this->index(row, ColCount - 1));
    Refresh(); // its place in the order
    return true;
}
