/*
 * Shows a folder tree over a preview box, beside a list of the current folder drawn as large
 * icons, a list or details, with menus and tool bars to browse, refresh, check, copy and trash
 * files. Each view reads its rows through a TShellFilter, which wraps either the tree's
 * QFileSystemModel or the list's TShellListModel, hides rows by its options, answers check marks
 * from the shared TShellSelection and reads image thumbnails on the thread pool. Navigation goes
 * through Navigate, which sets the tree's current row; that row's currentChanged signal calls
 * ShellTreeChange, which records history, points the list model at the folder, refills the address
 * box and starts the preview. makeModels swaps in fresh models and filters and must be followed by
 * SetRoot. Copies and moves to the trash are handed to TFileJob, which reports back through
 * OnFinished.
 */
#include "FileBrowser.h"

#include "Application.h"
#include "CopyWorker.h"
#include "Dialogs.h"
#include "FileOperations.h"
#include "ShellListModel.h"
#include "ShellSelection.h"
#include "controls/AdvPageControl.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStringListModel>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using platform::Dialogs;

namespace {
// Every entry, hidden and system ones too, without "."; the tree's model adds QDir::NoDotDot to
// this, so ".." never reaches the tree.
const QDir::Filters kModelFilter =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDot | QDir::AllDirs;

// Judges by the text after the last dot, lowercased, against the formats QImageReader can read; a
// name with no dot, or whose only dot is its first character, is not an image. Example:
// "Photo.JPG" gives "jpg".
bool isImageName(const QString& name) {
    // Built once, on the first call, with the format names lowercased so that the suffix test
    // ignores case.
    static const QSet<QByteArray> formats = [] {
        QSet<QByteArray> set;
        for (const QByteArray& f : QImageReader::supportedImageFormats())
            set.insert(f.toLower());
        return set;
    }();
    const int dot = int(name.lastIndexOf(u'.'));
    return dot > 0 && formats.contains(name.mid(dot + 1).toLower().toLatin1());
}

// An image read at a size that fits the box, or a null image when it is none.
QImage readScaled(const QString& path, int box) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken sideways is shown upright.
    reader.setAutoTransform(true);
    // Only the header is read here; an invalid size means the file is unreadable or not an image,
    // and the null QImage returned then is what callers test with isNull.
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    // Only a larger image is shrunk, keeping its proportions: 4000x3000 in a box of 190 becomes
    // 190x142, while 100x80 keeps its size.
    if (size.width() > box || size.height() > box)
        size.scale(box, box, Qt::KeepAspectRatio);
    // The decoder scales while reading, so a large photo is never held whole at full size.
    reader.setScaledSize(size);
    return reader.read();
}

// The desktop's icons where it has a theme, else the style's own folder and file pictures;
// icons and type names are looked up once per kind of file (the model asks for every file on
// the GUI thread, and a type lookup per file would hold the window up in a large folder).
class TShellIconProvider : public QFileIconProvider {
public:
    // The style's folder, file and drive pictures are taken once here, as the fallbacks for a
    // theme that has no icon.
    explicit TShellIconProvider(QStyle* style)
        : FFolder(style->standardIcon(QStyle::SP_DirIcon)),
          FFile(style->standardIcon(QStyle::SP_FileIcon)),
          FDrive(style->standardIcon(QStyle::SP_DriveHDIcon)) {}

    // Roots get the theme's icon or the drive picture and are not cached. Every folder shares the
    // key "/" and every file its lowercased suffix, so the first file of a kind asked about
    // decides the icon for all of that kind: "a.PDF" and "b.pdf" share "pdf".
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot())
            return or_(QFileIconProvider::icon(info), FDrive);
        const QString key = info.isDir() ? QStringLiteral("/") : info.suffix().toLower();
        // The lock keeps both caches whole when the provider is called from more than one thread
        // at once.
        QMutexLocker lock(&FLock);
        auto it = FIcons.find(key);
        if (it == FIcons.end())
            it = FIcons.insert(key,
                               or_(QFileIconProvider::icon(info), info.isDir() ? FFolder : FFile));
        return *it;
    }
    // Not cached: the theme's icon for the kind, else the drive picture for drives and computers,
    // the folder picture for folders and the file picture for the rest.
    QIcon icon(IconType type) const override {
        return or_(QFileIconProvider::icon(type), type == Folder                      ? FFolder
                                                  : type == Drive || type == Computer ? FDrive
                                                                                      : FFile);
    }
    // Folders and files without a suffix get fixed names without asking the base class; other
    // types are looked up once per lowercased suffix and kept.
    QString type(const QFileInfo& info) const override {
        if (info.isDir())
            return QStringLiteral("Folder");
        const QString key = info.suffix().toLower();
        if (key.isEmpty())
            return QStringLiteral("File");
        QMutexLocker lock(&FLock);
        auto it = FTypes.find(key);
        if (it == FTypes.end())
            it = FTypes.insert(key, QFileIconProvider::type(info));
        return *it;
    }

private:
    // The theme's icon unless it is null.
    static QIcon or_(const QIcon& themed, const QIcon& own) {
        return themed.isNull() ? own : themed;
    }

    QIcon FFolder, FFile, FDrive;
    // Mutable, as the overrides that fill the caches are const.
    mutable QMutex FLock;
    mutable QHash<QString, QIcon> FIcons;
    mutable QHash<QString, QString> FTypes;
};

// The folder above a path, or an empty string for "/", which ends the walk in fillCombo and makes
// Navigate refuse. Example: "/home/u" gives "/home", and "/home" gives "/".
QString parentOf(const QString& path) {
    return path == QStringLiteral("/") ? QString() : QFileInfo(path).absolutePath();
}
} // namespace

// ---------------------------------------------------------------------------------------------

TShellFilter::TShellFilter(QFileSystemModel* model, TShellSelection* selection, QObject* parent)
    : QSortFilterProxyModel(parent), FModel(model), FSelection(selection) {
    // This filter wraps the tree's model; the methods below use FModel when it is set and FList
    // otherwise.
    setSourceModel(model);
    setDynamicSortFilter(false); // the model keeps its own order
}

// This filter wraps the list's model, with FModel left unset.
TShellFilter::TShellFilter(TShellListModel* model, TShellSelection* selection, QObject* parent)
    : QSortFilterProxyModel(parent), FList(model), FSelection(selection) {
    setSourceModel(model);
    setDynamicSortFilter(false);
}

// An invalid proxy index gives an empty path; otherwise the row is mapped down and its path asked
// of whichever model is wrapped.
QString TShellFilter::FilePath(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid())
        return {};
    const QModelIndex source = mapToSource(proxyIndex);
    return FModel ? FModel->filePath(source) : FList->FilePath(source);
}

// Gives an invalid index both when the model does not know the path and when this filter hides its
// row, since mapFromSource has nothing to map a hidden row to.
QModelIndex TShellFilter::IndexOf(const QString& path) const {
    const QModelIndex source = FModel ? FModel->index(path) : FList->IndexOf(path);
    return source.isValid() ? mapFromSource(source) : QModelIndex();
}

void TShellFilter::sort(int column, Qt::SortOrder order) {
    // The model orders its rows (the list's off the view's own sorting); this filter keeps them.
    sourceModel()->sort(column, order);
}

// Only the tree's filter keeps a root. Its parent is held as a persistent index so it stays right
// as the model inserts rows; an empty path clears the rule, and invalidateFilter applies the
// change at once.
void TShellFilter::SetRootPath(const QString& path) {
    if (!FModel)
        return;
    FRootPath = path;
    FRootParent = path.isEmpty() ? QPersistentModelIndex()
                                 : QPersistentModelIndex(FModel->index(path).parent());
    invalidateFilter();
}

// The root rule comes first: under the root's parent only the root itself is kept, even when it is
// hidden. With root "/home/u", "/home/v" is dropped while "/home/u" stays.
bool TShellFilter::filterAcceptsRow(int row, const QModelIndex& sourceParent) const {
    const QModelIndex index = sourceModel()->index(row, 0, sourceParent);
    if (FModel && !FRootPath.isEmpty() && sourceParent == FRootParent)
        return FModel->filePath(index) == FRootPath;
    const QString name = FModel ? FModel->fileName(index) : FList->FileName(index);
    // The list model's ".." entry is shown only by its own option, whatever the other options say.
    if (name == QLatin1String(".."))
        return ShowParentEntry;
    if (!ShowFiles && !(FModel ? FModel->isDir(index) : FList->IsDir(index)))
        return false;
    // Hidden means a name starting with a dot: ".config" is dropped unless ShowHidden is on.
    return ShowHidden || !name.startsWith(u'.');
}

// Only the name column gets a check box, and only while CheckBoxes is on.
Qt::ItemFlags TShellFilter::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    if (CheckBoxes && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TShellFilter::data(const QModelIndex& index, int role) const {
    if (index.column() == 0) {
        // The mark comes from the shared selection by path, not from the model, so the tree and
        // both list views agree on every path.
        if (role == Qt::CheckStateRole && CheckBoxes)
            return FSelection->Contains(FilePath(index)) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DecorationRole && Thumbnails) {
            const QString path = FilePath(index);
            // A cached null icon marks an image that could not be read: it falls through to the
            // model's own icon and is not read again. A path not yet cached starts a reading and
            // shows the model's icon meanwhile.
            if (isImageName(path)) {
                const auto it = FThumbs.constFind(path);
                if (it != FThumbs.constEnd()) {
                    if (!it->isNull())
                        return *it;
                } else {
                    loadThumbnail(path);
                }
            }
        }
    }
    return QSortFilterProxyModel::data(index, role);
}

// Other roles, other columns, and the check role with CheckBoxes off go to the base class.
bool TShellFilter::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !CheckBoxes || index.column() != 0)
        return QSortFilterProxyModel::setData(index, value, role);
    // Only this row is announced here; the other views repaint through the selection's Changed
    // signal, which the window connects.
    FSelection->SetChecked(FilePath(index), value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

// Every cached thumbnail is for the old size, so the cache is emptied and the rows filtered again,
// making the views ask for their pictures anew.
void TShellFilter::SetThumbnailSize(int size) {
    ThumbnailSize = size;
    FThumbs.clear();
    FLoading.clear(); // a reading at the old size that is still on its way is dropped on arrival
    invalidateFilter();
}

// Each path is read at most once at a time; FLoading holds the ones on their way. The image is
// read on the thread pool and handed to the GUI thread by a queued call on the application object;
// the QPointer lets that call notice a filter that has gone.
void TShellFilter::loadThumbnail(const QString& path) const {
    if (FLoading.contains(path))
        return;
    FLoading.insert(path);
    QPointer<TShellFilter> self(const_cast<TShellFilter*>(this));
    // Copied, so the reading uses the size in force when it was asked for and its answer can be
    // checked against the size in force when it arrives.
    const int size = ThumbnailSize;
    QThreadPool::globalInstance()->start([self, path, size] {
        const QImage image = readScaled(path, size);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, size, image] {
                // A stale answer returns before it removes the path from FLoading, so a newer
                // reading of the same path at the new size stays marked as on its way.
                if (!self || self->ThumbnailSize != size)
                    return;
                self->FLoading.remove(path);
                // A failed reading is stored as a null icon, which data() takes as final for this
                // size.
                self->FThumbs.insert(path,
                                     image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
                // The row is looked up again, as it may have moved or been filtered out while the
                // image was read.
                const QModelIndex at = self->IndexOf(path);
                if (at.isValid())
                    emit self->dataChanged(at, at, {Qt::DecorationRole});
            },
            Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------------------------------------

TfrmListView::TfrmListView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmListView"));
    setWindowTitle(QStringLiteral("My PC"));
    setWindowFlag(Qt::FramelessWindowHint);
    resize(1006, 590);
    // Made before the menus and models: the filters take it, and the handlers below use it.
    Selection = new TShellSelection(this);
    // FormCreate: the end of a counting writes the counts.
    Selection->OnCompletedCalculateFiles = [this] {
        platform::Guard([&] { ShowSelectionCounts(); });
    };

    // The window fills its tab edge to edge.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Menus come before tool bars because MenuItem looks actions up in MainMenu1; the toggles
    // reach the filters only when clicked, after makeModels has made them.
    buildMenus();
    layout->setMenuBar(MainMenu1);
    buildToolBars();
    layout->addWidget(ToolBar1);
    layout->addWidget(ToolBar2);

    auto* panes = new QSplitter(Qt::Horizontal, this);
    panes->setObjectName(QStringLiteral("Splitter1"));
    // The left pane: the folder tree above the preview label.
    ThumbnailSplitter = new QSplitter(Qt::Vertical, panes);
    ThumbnailSplitter->setObjectName(QStringLiteral("ThumbnailSplitter"));
    ShellTree = new QTreeView(ThumbnailSplitter);
    ShellTree->setObjectName(QStringLiteral("ShellTree"));
    ShellTree->setHeaderHidden(true);
    ShellTree->setIndentation(19);
    ShellTree->setRootIsDecorated(true);
    ShellTree->setUniformRowHeights(true);
    ShellTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShellTree->setDragEnabled(true);
    Thumbnail = new QLabel(ThumbnailSplitter);
    Thumbnail->setObjectName(QStringLiteral("Thumbnail"));
    Thumbnail->setToolTip(QStringLiteral("Thumbnail Preview"));
    Thumbnail->setStatusTip(QStringLiteral("Thumbnail Preview"));
    Thumbnail->setAlignment(Qt::AlignCenter);
    Thumbnail->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Thumbnail->setLineWidth(2);
    Thumbnail->setAutoFillBackground(true);
    QPalette white = Thumbnail->palette();
    white.setColor(QPalette::Window, Qt::white);
    Thumbnail->setPalette(white);
    Thumbnail->setMinimumHeight(40);
    ThumbnailSplitter->addWidget(ShellTree);
    ThumbnailSplitter->addWidget(Thumbnail);
    // Extra height goes to the tree; the preview keeps its own.
    ThumbnailSplitter->setStretchFactor(0, 1);
    ThumbnailSplitter->setStretchFactor(1, 0);
    ThumbnailSplitter->setSizes({390, 198});

    // The right pane holds two views of one filter, an icon or list view and a details view;
    // applyListLook picks which one is shown.
    ShellList = new QStackedWidget(panes);
    ShellList->setObjectName(QStringLiteral("ShellList"));
    ShellListIcons = new QListView(ShellList);
    ShellListIcons->setObjectName(QStringLiteral("ShellListIcons"));
    ShellListIcons->setUniformItemSizes(true);
    ShellListIcons->setResizeMode(QListView::Adjust); // icons auto-arranged
    ShellListIcons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ShellListIcons->setSelectionBehavior(QAbstractItemView::SelectRows); // as the details view
    ShellListIcons->setEditTriggers(QAbstractItemView::EditKeyPressed);
    ShellListIcons->setWordWrap(true);
    ShellListDetails = new QTreeView(ShellList);
    ShellListDetails->setObjectName(QStringLiteral("ShellListDetails"));
    ShellListDetails->setRootIsDecorated(false);
    ShellListDetails->setItemsExpandable(false);
    ShellListDetails->setUniformRowHeights(true);
    ShellListDetails->setAllColumnsShowFocus(true); // whole-row selection
    ShellListDetails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ShellListDetails->setEditTriggers(QAbstractItemView::EditKeyPressed);
    ShellListDetails->header()->setSortIndicator(TShellListModel::ColName, Qt::AscendingOrder);
    ShellListDetails->setSortingEnabled(true); // the columns order the list in both views
    ShellList->addWidget(ShellListIcons);
    ShellList->addWidget(ShellListDetails);
    // Activation, a double click or Enter, opens a folder or goes up for "..", in either view.
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(ShellListIcons),
                                 static_cast<QAbstractItemView*>(ShellListDetails)})
        connect(v, &QAbstractItemView::activated, this,
                [this](const QModelIndex& i) { platform::Guard([&] { openListItem(i); }); });
    panes->addWidget(ThumbnailSplitter);
    panes->addWidget(ShellList);
    panes->setStretchFactor(0, 0);
    panes->setStretchFactor(1, 1);
    panes->setSizes({217, 789});
    layout->addWidget(panes, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    buildContextMenus();

    // Check marks are drawn from the selection, so both visible panes repaint when it changes.
    connect(Selection, &TShellSelection::Changed, this, [this] {
        ShellTree->viewport()->update();
        listView()->viewport()->update();
    });

    // The icon provider must exist before any model that uses it; FList takes it here and the
    // tree's model in makeModels.
    FIcons = std::make_unique<TShellIconProvider>(style());
    FList = new TShellListModel(FIcons.get(), this);
    FList->setObjectName(QStringLiteral("ShellListModel"));
    // makeModels must run before SetViewStyle, which reads ListFilter, and before SetRoot, which
    // reads FModel and TreeFilter.
    makeModels();
    SetViewStyle(vsIcon);
    SetRoot(QDir::homePath());
}

TfrmListView::~TfrmListView() {
    // The model reads with the icon provider on its own thread: it goes first.
    delete TreeFilter;
    // The filters go before the models they wrap, and all four before FIcons, which its unique_ptr
    // frees only after this body.
    delete ListFilter;
    delete FModel;
    delete FList;
}

// Builds a new tree model and two new filters, copies the old filters' options over, points the
// views at them and connects their selection models, and only then deletes the old ones, so no
// view is left on a deleted model. The new model has no root path, so callers follow with SetRoot.
// On the first call there is nothing to copy and the tree starts with folders only.
void TfrmListView::makeModels() {
    TShellFilter* oldTree = TreeFilter;
    TShellFilter* oldList = ListFilter;
    QFileSystemModel* oldModel = FModel;

    FModel = new QFileSystemModel(this);
    FModel->setObjectName(QStringLiteral("JamShellLink"));
    FModel->setReadOnly(false); // new folders are named in place
    FModel->setIconProvider(FIcons.get());
    FModel->setFilter(kModelFilter | QDir::NoDotDot);
    TreeFilter = new TShellFilter(FModel, Selection, this);
    ListFilter = new TShellFilter(FList, Selection, this);
    if (oldTree) {
        // Each new filter takes the options of the old one in the same role: tree from tree, list
        // from list.
        for (auto [to, from] : {std::pair{TreeFilter, oldTree}, std::pair{ListFilter, oldList}}) {
            to->ShowFiles = from->ShowFiles;
            to->ShowHidden = from->ShowHidden;
            to->ShowParentEntry = from->ShowParentEntry;
            to->CheckBoxes = from->CheckBoxes;
            to->Thumbnails = from->Thumbnails;
            to->ThumbnailSize = from->ThumbnailSize;
        }
    } else {
        TreeFilter->ShowFiles = false;
    }
    // Carries the auto refresh choices over to the new tree model.
    applyWatching();

    ShellTree->setModel(TreeFilter);
    // The tree shows only the name; the model's other columns are hidden.
    for (int c = 1; c < FModel->columnCount(); ++c)
        ShellTree->setColumnHidden(c, true);
    ShellListIcons->setModel(ListFilter);
    ShellListDetails->setModel(ListFilter);
    // The details view takes the icon view's selection model, so a selection survives a change of
    // view style and listSelectedRows reads it from one place.
    ShellListDetails->setSelectionModel(ShellListIcons->selectionModel());
    ShellListDetails->setColumnWidth(0, 280);
    // setModel made new selection models, so these connections are made afresh on each rebuild.
    connect(
        ShellTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) { platform::Guard([&] { ShellTreeChange(current); }); });
    connect(ShellListIcons->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { platform::Guard([&] { ShellListSelectItem(); }); });
    connect(ShellListIcons->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    showPreview(ListFilter->FilePath(current),
                                FList->FileIcon(ListFilter->mapToSource(current)));
            });
    delete oldTree;
    delete oldList;
    delete oldModel;
    ShellListDetails->setColumnWidth(0, 280);
}

// ---------------------------------------------------------------------------------------------
// Menus and tool bars

QAction* TfrmListView::MenuItem(const QString& name) const {
    return MainMenu1->findChild<QAction*>(name);
}

void TfrmListView::buildMenus() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Adds a menu to the given menu, or to the bar when that is null.
    auto top = [this](QMenu* parent, const char* caption) {
        QMenu* m = parent ? parent->addMenu(QString::fromUtf8(caption))
                          : MainMenu1->addMenu(QString::fromUtf8(caption));
        return m;
    };
    auto item = [this](QMenu* menu, const char* name, const char* caption,
                       const std::function<void()>& handler, bool checkable = false,
                       bool checked = false) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        a->setCheckable(checkable);
        a->setChecked(checked);
        // A check mark is set by the handler, from the option it changed.
        connect(a, &QAction::triggered, this, [a, checkable, handler] {
            // A checkable action has already flipped its mark when triggered arrives; flipping it
            // back leaves the mark as it was, so an unchecked item clicked stays unchecked until a
            // handler says otherwise.
            if (checkable)
                a->setChecked(!a->isChecked());
            platform::Guard(handler);
        });
        return a;
    };

    QMenu* file = top(nullptr, "&File");
    item(file, "Exit1", "E&xit", [this] { Exit1Click(); });

    QMenu* tree = top(nullptr, "JamShell&Tree");
    QMenu* rooted = top(tree, "&Rooted At");
    item(rooted, "Desktop1", "Desktop", [this] { SetRoot(QDir::homePath()); });
    item(rooted, "MyComputer1", "My Computer", [this] { SetRoot(QDir::rootPath()); });
    item(rooted, "C1", "C:\\", [this] { SetRoot(QDir::rootPath()); });
    item(rooted, "BrowseForFolder2", "&Select Folder...", [this] { BrowseForFolder2Click(); });
    QMenu* treeOptions = top(tree, "&Options");
    // The checkable option items get empty handlers here; bindToggle below replaces each with the
    // one that flips its option.
    item(
        treeOptions, "AutomaticRefreshMenuItem", "&Automatic Refresh", [] {}, true, true);
    item(
        treeOptions, "ContextMenuItem", "Explorer &Context Menu", [] {}, true, true);
    item(
        treeOptions, "OLEDragDropMenuItem", "OLE &Drag && Drop", [] {}, true, true);
    item(
        treeOptions, "ShowFilesMenuItem", "Show &Files", [] {}, true);
    item(
        treeOptions, "ShowHiddenObjectsTreeMenuItem", "Show &Hidden Objects", [] {}, true);
    // The comma runs makeModels and then SetRoot, so a full refresh of the tree ends at its root.
    item(tree, "FullRefreshMenuItem", "F&ull Refresh", [this] { makeModels(), SetRoot(FRoot); });
    item(tree, "SmartRefreshMenuItem", "&Smart Refresh", [this] {
        // Captured first: SetRoot clears FCurrent before going to the root, and Navigate then
        // comes back to this folder if it still exists inside the root.
        const QString at = FCurrent;
        makeModels();
        SetRoot(FRoot);
        Navigate(at);
    });

    QMenu* list = top(nullptr, "JamShell&List");
    QMenu* listOptions = top(list, "&Options");
    item(
        listOptions, "AutomaticRefreshMenuItemList", "&Automatic Refresh", [] {}, true, true);
    item(
        listOptions, "ContextMenuItem2", "Explorer &Context Menu", [] {}, true, true);
    item(
        listOptions, "ShowHiddenObjectsMenuItem", "Show &Hidden Objects", [] {}, true);
    item(
        listOptions, "ShowParentFolderIcon1", "Show Parent Folder Icon", [] {}, true);
    item(
        listOptions, "Thumbnail1", "&Show Thumbnails", [] {}, true);
    QAction* xl = item(
        listOptions, "ShowExtraLargeIcons1", "Show &Extra Large Icons (XP or later)", [] {}, true);
    xl->setStatusTip(QStringLiteral("This works only with Windows XP or later."));
    QAction* jumbo = item(
        listOptions, "ShowJumboIcons1", "Show &Jumbo Icons (Vista or later)", [] {}, true);
    jumbo->setStatusTip(QStringLiteral("This works only with Windows Vista or later."));
    // The list's full and smart refresh both rebuild everything and return to the folder shown, as
    // the tree's smart refresh does.
    item(list, "FullRefreshMenuItemList", "F&ull Refresh", [this] {
        const QString at = FCurrent;
        makeModels();
        SetRoot(FRoot);
        Navigate(at);
    });
    item(list, "SmartRefreshMenuItemList", "S&mart Refresh", [this] {
        const QString at = FCurrent;
        makeModels();
        SetRoot(FRoot);
        Navigate(at);
    });
    item(list, "CreateNewFolder1", "&Create New Folder", [this] { NewFolderButtonClick(); });

    QMenu* checks = top(nullptr, "&Checkboxes");
    item(
        checks, "Enabled1", "&Enabled", [] {}, true);
    item(checks, "Showselected1", "Show &Selected", [this] { Showselected1Click(); });
    item(checks, "CopySelected", "&Copy Selected", [this] { CopySelectedClick(); });
    item(checks, "ClearSelected1", "Clear Selected", [this] { ClearSelected1Click(); });

    // The network drive dialogs have no counterpart here.
    QMenu* dialogs = top(nullptr, "&Dialogs");
    // Uses the title the last copy set; the folder chosen is not used.
    item(dialogs, "BrowseForFolder1", "Jam&BrowseForFolder",
         [this] { Dialogs::GetExistingDirectory(FBrowseTitle); });

    QMenu* help = top(nullptr, "&Help");
    item(help, "About1", "&About...", [this] { About1Click(); });

    // The toggles: each flips one option and shows what it reads back (or the new value).
    auto bindToggle = [this](const char* name, const std::function<bool()>& flip) {
        QAction* a = MenuItem(QLatin1String(name));
        disconnect(a, &QAction::triggered, this, nullptr);
        connect(a, &QAction::triggered, this, [a, flip] {
            a->setChecked(!a->isChecked()); // undo the action's own toggle: the mark is set below
            platform::Guard([&] { a->setChecked(flip()); });
        });
    };
    bindToggle("AutomaticRefreshMenuItem", [this] {
        FTreeAutoRefresh = !FTreeAutoRefresh;
        applyWatching();
        return FTreeAutoRefresh;
    });
    // The assignment's value is the new setting.
    bindToggle("ContextMenuItem", [this] { return FTreeContextMenu = !FTreeContextMenu; });
    bindToggle("OLEDragDropMenuItem", [this] {
        FTreeDragDrop = !FTreeDragDrop;
        ShellTree->setDragEnabled(FTreeDragDrop);
        return ShellTree->dragEnabled();
    });
    bindToggle("ShowFilesMenuItem", [this] {
        TreeFilter->ShowFiles = !TreeFilter->ShowFiles;
        TreeFilter->Refilter();
        return TreeFilter->ShowFiles;
    });
    bindToggle("ShowHiddenObjectsTreeMenuItem", [this] {
        TreeFilter->ShowHidden = !TreeFilter->ShowHidden;
        TreeFilter->Refilter();
        return TreeFilter->ShowHidden;
    });
    bindToggle("AutomaticRefreshMenuItemList", [this] {
        FListAutoRefresh = !FListAutoRefresh;
        applyWatching();
        return FListAutoRefresh;
    });
    bindToggle("ContextMenuItem2", [this] { return FListContextMenu = !FListContextMenu; });
    bindToggle("ShowHiddenObjectsMenuItem", [this] {
        ListFilter->ShowHidden = !ListFilter->ShowHidden;
        ListFilter->Refilter();
        return ListFilter->ShowHidden;
    });
    bindToggle("ShowParentFolderIcon1", [this] {
        // The mark was put back by the action's handler before this runs, so its negation is the
        // new value: an unchecked item clicked gives on = true.
        const bool on = !MenuItem(QStringLiteral("ShowParentFolderIcon1"))->isChecked();
        ListFilter->ShowParentEntry = on;
        ListFilter->Refilter();
        return on;
    });
    bindToggle("Thumbnail1", [this] {
        ListFilter->Thumbnails = !ListFilter->Thumbnails;
        applyListLook();
        return ListFilter->Thumbnails;
    });
    bindToggle("ShowExtraLargeIcons1", [this] {
        FExtraLarge = !FExtraLarge;
        // Extra large wins: on gives 48; off falls back to 256 while FJumbo is set, else 0, which
        // leaves the size to the view style.
        FBigIconSize = FExtraLarge ? 48 : FJumbo ? 256 : 0;
        applyListLook();
        MenuItem(QStringLiteral("ShowJumboIcons1"))->setChecked(false);
        return FExtraLarge;
    });
    bindToggle("ShowJumboIcons1", [this] {
        FJumbo = !FJumbo;
        // The same choice with jumbo first: on gives 256, off gives 48 while FExtraLarge is set,
        // else 0.
        FBigIconSize = FJumbo ? 256 : FExtraLarge ? 48 : 0;
        applyListLook();
        MenuItem(QStringLiteral("ShowExtraLargeIcons1"))->setChecked(false);
        return FJumbo;
    });
    bindToggle("Enabled1", [this] {
        // Read from the mark, as the parent folder item does; both filters get the same setting so
        // the tree and the list show check boxes together.
        const bool on = !MenuItem(QStringLiteral("Enabled1"))->isChecked();
        TreeFilter->CheckBoxes = on;
        ListFilter->CheckBoxes = on;
        TreeFilter->Refilter();
        ListFilter->Refilter();
        ShellTree->viewport()->update();
        listView()->viewport()->update();
        return on;
    });
}

void TfrmListView::buildToolBars() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(30, 30));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Makes a tool button, stores it in the member passed by reference and wires its click to the
    // member function given.
    auto button = [this](QToolButton*& b, const char* name, const char* hint,
                         QStyle::StandardPixmap picture, void (TfrmListView::*handler)()) {
        b = new QToolButton(ToolBar1);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(QString::fromUtf8(hint));
        b->setStatusTip(QString::fromUtf8(hint));
        b->setIcon(style()->standardIcon(picture));
        b->setFixedSize(37, 36);
        b->setFocusPolicy(Qt::NoFocus); // the pane that had the focus stays the one served
        connect(b, &QToolButton::clicked, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
        ToolBar1->addWidget(b);
    };
    button(MoveBackButton, "MoveBackButton", "Back", QStyle::SP_ArrowBack,
           &TfrmListView::MoveBackButtonClick);
    button(MoveForwardButton, "MoveForwardButton", "Forward", QStyle::SP_ArrowForward,
           &TfrmListView::MoveForwardButtonClick);
    button(ParentButton, "ParentButton", "Parent Folder", QStyle::SP_FileDialogToParent,
           &TfrmListView::ParentButtonClick);
    button(NewFolderButton, "NewFolderButton", "New Folder", QStyle::SP_FileDialogNewFolder,
           &TfrmListView::NewFolderButtonClick);
    button(DeleteButton, "DeleteButton", "Delete", QStyle::SP_TrashIcon,
           &TfrmListView::DeleteButtonClick);
    button(PropertiesButton, "PropertiesButton", "Show Properties", QStyle::SP_FileDialogInfoView,
           &TfrmListView::PropertiesButtonClick);
    ToolBar1->addSeparator();
    button(LargeIconsButton, "LargeIconsButton", "Show Large Icons",
           QStyle::SP_FileDialogContentsView, &TfrmListView::LargeIconsButtonClick);
    button(ListButton, "ListButton", "Show List", QStyle::SP_FileDialogListView,
           &TfrmListView::IconListButtonClick);
    button(ReportButton, "ReportButton", "Show Details", QStyle::SP_FileDialogDetailedView,
           &TfrmListView::DetailsButtonClick);
    button(ThumbnailsButton, "ThumbnailsButton", "Show Thumbnails", QStyle::SP_DesktopIcon,
           &TfrmListView::TumbnailsButtonClick);
    button(ThumbnailSpeedButton, "ThumbnailSpeedButton", "Enable / Disbale Thumbnail Image",
           QStyle::SP_TitleBarNormalButton, &TfrmListView::ThumbnailSpeedButtonClick);
    ToolBar1->addSeparator();
    // Back and Forward stay disabled until ShellTreeChange finds history to move in.
    MoveBackButton->setEnabled(false);
    MoveForwardButton->setEnabled(false);

    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    JamShellCombo1 = new QComboBox(ToolBar2);
    JamShellCombo1->setObjectName(QStringLiteral("JamShellCombo1"));
    JamShellCombo1->setEditable(true);
    JamShellCombo1->setInsertPolicy(QComboBox::NoInsert);
    JamShellCombo1->setMaxVisibleItems(16);
    ToolBar2->addWidget(JamShellCombo1);
    // Completion offers the folders of the folder typed so far, read when that folder changes
    // (a file-system model here would take in every file of a large folder on the GUI thread).
    auto* completer = new QCompleter(JamShellCombo1);
    auto* folders = new QStringListModel(completer);
    completer->setModel(folders);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    JamShellCombo1->setCompleter(completer);
    // textEdited comes only from typing, not from fillCombo's changes. The folder part runs to the
    // last slash: typing "/usr/lo" lists the folders of "/usr/" as full paths, and typing on to
    // "/usr/loc" reads nothing new. Text with no slash empties the list.
    connect(JamShellCombo1->lineEdit(), &QLineEdit::textEdited, this,
            [this, folders](const QString& text) {
                const QString typed = QDir::fromNativeSeparators(text);
                const int slash = int(typed.lastIndexOf(u'/'));
                const QString dir = slash < 0 ? QString() : typed.left(slash + 1);
                if (dir == FCompletionFolder)
                    return;
                FCompletionFolder = dir;
                QStringList paths;
                if (!dir.isEmpty())
                    for (const QString& name : QDir(dir).entryList(
                             QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
                        paths.append(QDir::toNativeSeparators(dir + name));
                folders->setStringList(paths);
            });
    // Its resizes reach eventFilter, which reapplies the address box's sizing.
    ToolBar2->installEventFilter(this);
    connect(JamShellCombo1->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { platform::Guard([&] { JamShellCombo1Enter(); }); });
    // Each item's data holds the path in the model's form, which Navigate takes directly.
    connect(JamShellCombo1, &QComboBox::activated, this, [this](int index) {
        platform::Guard([&] { Navigate(JamShellCombo1->itemData(index).toString()); });
    });
}

// ---------------------------------------------------------------------------------------------
// Tree, list and address box

bool TfrmListView::SetRoot(const QString& path) {
    // A path that is not a folder leaves everything as it was and gives false.
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    // Absolute and cleaned, e.g. "/home/u/../u/" becomes "/home/u", so the prefix tests in
    // Navigate and the root test in TreeLevel compare like with like.
    FRoot = QDir::cleanPath(info.absoluteFilePath());
    // The tree reads (and watches) the folders it shows from here down; the list reads its own.
    FModel->setRootPath(FRoot);
    TreeFilter->SetRootPath(FRoot);
    const QModelIndex root = TreeFilter->IndexOf(FRoot);
    // The view's root is the folder's parent, so the folder shows as the single top node, its
    // siblings filtered out.
    ShellTree->setRootIndex(root.parent());
    // History starts over. FCurrent and the current row are cleared so that Navigate's
    // setCurrentIndex fires and ShellTreeChange reloads the list, even when the new root is the
    // old one.
    FHistory.clear();
    FHistoryIndex = -1;
    FCurrent.clear();
    ShellTree->setCurrentIndex(QModelIndex());
    Navigate(FRoot);
    // The root is opened to show its first level.
    ShellTree->expand(TreeFilter->IndexOf(FRoot));
    return true;
}

// Goes only to a folder inside the root that the tree shows; otherwise gives false with nothing
// changed.
bool TfrmListView::Navigate(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The slash keeps root "/home/u" from taking in "/home/user2", while "/home/u/x" passes. With
    // root "/" the root itself is the prefix, so every absolute path passes.
    const bool inside =
        clean == FRoot || clean.startsWith(FRoot == QStringLiteral("/") ? FRoot : FRoot + u'/');
    if (!inside || !QFileInfo(clean).isDir())
        return false;
    const QModelIndex node = TreeFilter->IndexOf(clean);
    if (!node.isValid())
        return false; // hidden from the tree
    // setCurrentIndex emits nothing for the row already current, so the handler is called
    // directly; the refresh items rely on this to reload the list.
    if (node == ShellTree->currentIndex()) {
        ShellTreeChange(node);
        return true;
    }
    ShellTree->scrollTo(node);
    // This emits currentChanged, whose handler ShellTreeChange does the rest.
    ShellTree->setCurrentIndex(node);
    return true;
}

// Steps from a row up to the root's row: the root is 0, its child 1. For a row outside the root
// the count runs until the index is invalid.
int TfrmListView::TreeLevel(const QModelIndex& proxyIndex) const {
    int level = 0;
    for (QModelIndex i = proxyIndex; i.isValid() && TreeFilter->FilePath(i) != FRoot;
         i = i.parent())
        ++level;
    return level;
}

void TfrmListView::ShellTreeChange(const QModelIndex& node) {
    const QString path = TreeFilter->FilePath(node);
    if (node.isValid())
        setStatus(QDir::toNativeSeparators(path));
    // Nothing is recorded while Back or Forward moves, nor the path already at the index. A new
    // folder after going back drops the entries ahead: history A, B, C at index 0, then D, gives
    // A, D at index 1. At index -1 the erase empties the list.
    if (node.isValid() && !FMovingInHistory &&
        (FHistoryIndex < 0 || FHistory.value(FHistoryIndex) != path)) {
        FHistory.erase(FHistory.begin() + (FHistoryIndex + 1), FHistory.end());
        FHistory.append(path);
        FHistoryIndex = int(FHistory.size()) - 1;
    }
    // The list, address box and preview change only when the folder does, so choosing the current
    // folder again does not reload them.
    if (node.isValid() && QFileInfo(path).isDir() && path != FCurrent) {
        FCurrent = path;
        FList->SetFolder(path);
        fillCombo();
        showPreview(path, FModel->fileIcon(FModel->index(path)));
    }
    // Forward needs an entry past the index, Back one before it, Parent a row below the root.
    MoveForwardButton->setEnabled(FHistoryIndex >= 0 && FHistoryIndex < FHistory.size() - 1);
    MoveBackButton->setEnabled(FHistoryIndex > 0);
    ParentButton->setEnabled(node.isValid() && TreeLevel(node) > 0);
}

void TfrmListView::fillCombo() {
    // Blocked so that clearing and filling the box emits no activated, which would navigate.
    const QSignalBlocker block(JamShellCombo1);
    JamShellCombo1->clear();
    // The folder and each one above it, nearest first, up to "/": "/home/u" gives "/home/u",
    // "/home", "/". The text is native, the data the model's form.
    for (QString p = FCurrent; !p.isEmpty(); p = parentOf(p))
        JamShellCombo1->addItem(FModel->fileIcon(FModel->index(p)), QDir::toNativeSeparators(p), p);
    JamShellCombo1->setCurrentIndex(0);
}

void TfrmListView::JamShellCombo1Enter() {
    const QString text = JamShellCombo1->currentText().trimmed();
    if (text.isEmpty())
        return;
    // Accepts native separators; a missing folder and one the tree cannot show get different
    // messages.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(text));
    if (!QFileInfo(path).isDir())
        Dialogs::ShowError(QStringLiteral("The folder \"%1\" does not exist.").arg(text));
    else if (!Navigate(path))
        Dialogs::ShowError(
            QStringLiteral("The folder \"%1\" is not shown in the folder tree.").arg(text));
}

// The details view in report style, the icon view for both other styles.
QAbstractItemView* TfrmListView::listView() const {
    return FViewStyle == vsReport ? static_cast<QAbstractItemView*>(ShellListDetails)
                                  : static_cast<QAbstractItemView*>(ShellListIcons);
}

QModelIndexList TfrmListView::listSelectedRows() const {
    // Both views share one selection; the icon views select the name only, the details view
    // whole rows, so a row counts once whatever of it is selected.
    QModelIndexList rows;
    QSet<int> seen;
    for (const QModelIndex& i : ShellListIcons->selectionModel()->selectedIndexes())
        if (!seen.contains(i.row())) {
            seen.insert(i.row());
            // Column 0, so FilePath reads each row by its name cell whichever cell was selected.
            rows.append(i.siblingAtColumn(0));
        }
    return rows;
}

// Empty paths and ".." are left out and the rest sorted, so the order does not follow the order of
// clicking.
QStringList TfrmListView::ListSelectedPaths() const {
    QStringList paths;
    for (const QModelIndex& i : listSelectedRows()) {
        const QString p = ListFilter->FilePath(i);
        if (!p.isEmpty() && QFileInfo(p).fileName() != QLatin1String(".."))
            paths.append(p);
    }
    paths.sort();
    return paths;
}

// The rows the filter shows under the view's root, ".." included when shown, in display order.
QStringList TfrmListView::ListPaths() const {
    QStringList paths;
    const QModelIndex root = ShellListIcons->rootIndex();
    for (int r = 0; r < ListFilter->rowCount(root); ++r)
        paths.append(ListFilter->FilePath(ListFilter->index(r, 0, root)));
    return paths;
}

void TfrmListView::openListItem(const QModelIndex& index) {
    const QString path = ListFilter->FilePath(index);
    // ".." goes to the parent of the folder shown, which Navigate refuses above the root; a file
    // does nothing.
    if (QFileInfo(path).fileName() == QLatin1String("..") || path.endsWith(QLatin1String("/..")))
        Navigate(parentOf(FCurrent));
    else if (QFileInfo(path).isDir())
        Navigate(path);
}

void TfrmListView::ShellListSelectItem() {
    // Counted by row, as listSelectedRows gives one entry per row.
    const int n = int(listSelectedRows().size());
    setStatus(QStringLiteral("%1 item(s) selected.").arg(n));
}

void TfrmListView::ShowSelectionCounts() {
    // Shown only while the list has check boxes, as the counts are of checked items.
    if (!ListFilter->CheckBoxes)
        return;
    setStatus(QStringLiteral("%1 file(s) selected, %2 folder(s) selected.")
                  .arg(Selection->FileCount())
                  .arg(Selection->FolderCount()));
}

void TfrmListView::setStatus(const QString& text) {
    StatusBar->showMessage(text);
}

QString TfrmListView::StatusText() const {
    return StatusBar->currentMessage();
}

void TfrmListView::showPreview(const QString& path, const QIcon& icon) {
    // Each call takes a new number; an image from an earlier call arrives with an older one and is
    // dropped, so a quick move across files ends with the last file's picture.
    const quint64 mine = ++FPreviewGeneration;
    // The icon is shown at once and stays for a file that is not an image or cannot be read.
    Thumbnail->setPixmap(icon.pixmap(64, 64));
    if (!isImageName(path))
        return;
    QPointer<TfrmListView> self(this);
    // Images are fitted inside this many pixels each way before they are shown.
    const int box = 190;
    QThreadPool::globalInstance()->start([self, path, mine, box] {
        const QImage image = readScaled(path, box);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, mine, image] {
                if (self && self->FPreviewGeneration == mine && !image.isNull())
                    self->Thumbnail->setPixmap(QPixmap::fromImage(image));
            },
            Qt::QueuedConnection);
    });
}

void TfrmListView::applyWatching() {
    // The tree's model watches only while its auto refresh is on; the list's model takes its own
    // flag.
    FModel->setOption(QFileSystemModel::DontWatchForChanges, !FTreeAutoRefresh);
    FList->SetWatching(FListAutoRefresh);
}

// The first match decides: details 16; an extra large or jumbo choice; thumbnails 96; large icons
// 32; list 16. Example: list style with thumbnails on gives 96.
int TfrmListView::ListIconSize() const {
    if (FViewStyle == vsReport)
        return 16;
    if (FBigIconSize)
        return FBigIconSize;
    if (ListFilter->Thumbnails)
        return 96;
    return FViewStyle == vsIcon ? 32 : 16;
}

void TfrmListView::applyListLook() {
    const int size = ListIconSize();
    // Only on change, as setting the size empties the thumbnail cache.
    if (ListFilter->ThumbnailSize != size)
        ListFilter->SetThumbnailSize(size);
    // Icon mode in the large icon style, and in list style too once icons grow past 32.
    const bool icons = FViewStyle == vsIcon || size > 32;
    ShellListIcons->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
    ShellListIcons->setFlow(icons ? QListView::LeftToRight : QListView::TopToBottom);
    ShellListIcons->setWrapping(true);
    ShellListIcons->setMovement(QListView::Static);
    ShellListIcons->setResizeMode(QListView::Adjust);
    ShellListIcons->setIconSize(QSize(size, size));
    // Cells are the icon's width, at least 48, plus 40, and the icon's height plus 40: size 32
    // gives 88 by 72, size 256 gives 296 by 296. List mode has no grid.
    ShellListIcons->setGridSize(icons ? QSize(qMax(size, 48) + 40, size + 40) : QSize());
    ShellListIcons->setSpacing(icons ? 0 : 2);
    ShellList->setCurrentWidget(FViewStyle == vsReport ? static_cast<QWidget*>(ShellListDetails)
                                                       : ShellListIcons);
}

void TfrmListView::SetViewStyle(TViewStyle style) {
    FViewStyle = style;
    applyListLook();
}

// ---------------------------------------------------------------------------------------------
// Commands

void TfrmListView::FormShow() {
    ToolBar2Resize();
}

void TfrmListView::ToolBar2Resize() {
    // The address box takes the bar's width. Not as a fixed width taken from the bar: that
    // would also become the bar's least width, and the window could then never be narrowed
    // again (each resize of the bar widened it a little more).
    JamShellCombo1->setMinimumWidth(100);
    JamShellCombo1->setMaximumWidth(QWIDGETSIZE_MAX);
    JamShellCombo1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TfrmListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show the program asks for, not one from the window system, such as a restore from
    // minimized.
    if (!event->spontaneous())
        platform::Guard([&] { FormShow(); });
}

bool TfrmListView::eventFilter(QObject* watched, QEvent* event) {
    // Only watches; the event still goes on to the tool bar.
    if (watched == ToolBar2 && event->type() == QEvent::Resize)
        platform::Guard([&] { ToolBar2Resize(); });
    return QWidget::eventFilter(watched, event);
}

bool TfrmListView::event(QEvent* event) {
    // The hint under the mouse goes to the status line.
    if (event->type() == QEvent::StatusTip) {
        setStatus(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QWidget::event(event);
}

void TfrmListView::MoveBackButtonClick() {
    // FMovingInHistory keeps ShellTreeChange from recording the move. If Navigate refuses, e.g.
    // the folder has gone, the index is put back.
    if (FHistoryIndex <= 0)
        return;
    FMovingInHistory = true;
    --FHistoryIndex;
    if (!Navigate(FHistory[FHistoryIndex]))
        ++FHistoryIndex;
    FMovingInHistory = false;
    // Run again with the flag off so the buttons and status match the final index, also when
    // Navigate failed and no change handler ran.
    ShellTreeChange(ShellTree->currentIndex());
}

void TfrmListView::MoveForwardButtonClick() {
    // Needs an entry past the index.
    if (FHistoryIndex < 0 || FHistoryIndex >= FHistory.size() - 1)
        return;
    FMovingInHistory = true;
    ++FHistoryIndex;
    if (!Navigate(FHistory[FHistoryIndex]))
        --FHistoryIndex;
    FMovingInHistory = false;
    ShellTreeChange(ShellTree->currentIndex());
}

void TfrmListView::ParentButtonClick() {
    const QModelIndex node = ShellTree->currentIndex();
    // Goes up only from a row below the root.
    if (node.isValid() && TreeLevel(node) > 0)
        Navigate(parentOf(TreeFilter->FilePath(node)));
}

void TfrmListView::NewFolderButtonClick() {
    if (FCurrent.isEmpty())
        return;
    const QDir folder(FCurrent);
    // The first free name: "New Folder", then "New Folder (2)", "New Folder (3)" and so on.
    QString name = QStringLiteral("New Folder");
    for (int n = 2; folder.exists(name); ++n)
        name = QStringLiteral("New Folder (%1)").arg(n);
    // Made through the model; a failure throws, and the message names the full native path.
    if (!FModel->mkdir(FModel->index(FCurrent), name).isValid())
        throw std::runtime_error(QStringLiteral("Cannot create the folder \"%1\".")
                                     .arg(QDir::toNativeSeparators(folder.filePath(name)))
                                     .toStdString());
    // The new row is made current and opened for editing, so it is named in place.
    const QModelIndex item = ListFilter->mapFromSource(FList->Add(name));
    listView()->setCurrentIndex(item);
    listView()->edit(item);
}

void TfrmListView::runOnFocusedPane(void (TfrmListView::*verb)(const QStringList&)) {
    // The tool buttons take no focus, so the pane focused before the click decides; focus anywhere
    // else, or a tree with no current row, does nothing.
    QWidget* focus = focusWidget();
    if (focus == ShellListIcons || focus == ShellListDetails)
        (this->*verb)(ListSelectedPaths());
    else if (focus == ShellTree && ShellTree->currentIndex().isValid())
        (this->*verb)({TreeFilter->FilePath(ShellTree->currentIndex())});
}

void TfrmListView::DeleteButtonClick() {
    runOnFocusedPane(&TfrmListView::deletePaths);
}

void TfrmListView::PropertiesButtonClick() {
    runOnFocusedPane(&TfrmListView::showProperties);
}

void TfrmListView::deletePaths(const QStringList& chosen) {
    QPointer<TfrmListView> self(this); // the boxes below wait: the tab may go meanwhile
    QStringList paths = chosen;
    // The root is never trashed; with it removed, the rest goes on after the warning.
    if (paths.removeAll(FRoot) > 0)
        Dialogs::MessageDlg(QStringLiteral("\"%1\" is the root of the folder tree and is not "
                                           "deleted.")
                                .arg(QDir::toNativeSeparators(FRoot)),
                            platform::MsgIcon::Warning, platform::mbOK);
    // The window may have gone while the warning was open.
    if (!self || paths.isEmpty())
        return;
    // One item is named by its file name; several are counted.
    const QString question =
        paths.size() == 1
            ? QStringLiteral("Are you sure you want to move \"%1\" to the trash?")
                  .arg(QFileInfo(paths.first()).fileName())
            : QStringLiteral("Are you sure you want to move these %1 items to the trash?")
                  .arg(paths.size());
    if (Dialogs::MessageDlg(question, platform::MsgIcon::Confirmation,
                            platform::mbYes | platform::mbNo) != platform::mrYes ||
        !self)
        return;
    // The tree leaves a folder that goes, before it goes.
    for (const QString& p : paths)
        if (FCurrent == p || FCurrent.startsWith(p + u'/')) {
            // Goes up from the first such path: showing "/home/u/a/b" and trashing "/home/u/a"
            // goes to "/home/u".
            Navigate(parentOf(p));
            break;
        }
    // The job deletes itself when done; its OnFinished unchecks the trashed paths and rereads the
    // list.
    auto* job = filebrowser::TFileJob::Trash(paths, this);
    job->OnFinished = [this, paths] {
        for (const QString& p : paths)
            Selection->SetChecked(p, false);
        FList->Refresh();
    };
}

void TfrmListView::showProperties(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    const QLocale locale;
    QStringList lines;
    if (paths.size() == 1) {
        const QFileInfo info(paths.first());
        // A root has no file name, so "/" is named by its path.
        lines << QStringLiteral("Name: %1")
                     .arg(info.fileName().isEmpty() ? info.filePath() : info.fileName())
              << QStringLiteral("Location: %1").arg(QDir::toNativeSeparators(info.absolutePath()))
              << QStringLiteral("Type: %1")
                     .arg(info.isDir()       ? QStringLiteral("Folder")
                          : info.isSymLink() ? QStringLiteral("Link")
                                             : FIcons->type(info));
        // A file's size is given both as SizeText's text and as a byte count in the locale's
        // grouping.
        if (!info.isDir())
            lines << QStringLiteral("Size: %1 (%2 bytes)")
                         .arg(filebrowser::SizeText(info.size()), locale.toString(info.size()));
        lines << QStringLiteral("Modified: %1")
                     .arg(locale.toString(info.lastModified(), QLocale::ShortFormat));
        QStringList attributes;
        if (info.isHidden())
            attributes << QStringLiteral("Hidden");
        if (!info.isWritable())
            attributes << QStringLiteral("Read-only");
        if (!attributes.isEmpty())
            lines << QStringLiteral("Attributes: %1").arg(attributes.join(QStringLiteral(", ")));
    } else {
        // Several items: folders are counted and the size sums files alone, not what the folders
        // hold; the location is taken from the first path.
        int folders = 0;
        qint64 size = 0;
        for (const QString& p : paths) {
            const QFileInfo info(p);
            if (info.isDir())
                ++folders;
            else
                size += info.size();
        }
        lines << QStringLiteral("%1 file(s), %2 folder(s)").arg(paths.size() - folders).arg(folders)
              << QStringLiteral("Location: %1")
                     .arg(QDir::toNativeSeparators(QFileInfo(paths.first()).absolutePath()))
              << QStringLiteral("Size of the files: %1").arg(filebrowser::SizeText(size));
    }
    platform::DialogRequest r;
    r.title = QStringLiteral("Properties");
    r.text = lines.join(u'\n');
    r.icon = platform::MsgIcon::Information;
    Dialogs::Show(r);
}

void TfrmListView::LargeIconsButtonClick() {
    SetViewStyle(vsIcon);
}

void TfrmListView::IconListButtonClick() {
    SetViewStyle(vsList);
}

void TfrmListView::DetailsButtonClick() {
    SetViewStyle(vsReport);
}

void TfrmListView::TumbnailsButtonClick() {
    ListFilter->Thumbnails = true; // the menu item's mark stays as it is
    applyListLook();
}

void TfrmListView::ThumbnailSpeedButtonClick() {
    Thumbnail->setVisible(!Thumbnail->isVisible());
}

void TfrmListView::Exit1Click() {
    // The window goes with its tab; a tab left empty would serve nothing.
    auto* sheet = qobject_cast<TAdvTabSheet*>(parentWidget());
    // Outside a tab sheet, or in one not on a page control, the window closes itself.
    if (!sheet || !sheet->PageControl()) {
        close();
        return;
    }
    QPointer<TAdvTabSheet> tab(sheet);
    QPointer<TAdvPageControl> pages(sheet->PageControl());
    // Closing is put off to the event loop, as this handler is still running inside the window the
    // page closes. The pointers skip the close if the tab or the page control went first.
    QTimer::singleShot(0, pages, [tab, pages] {
        if (tab && pages)
            pages->ClosePage(tab);
    });
}

void TfrmListView::Showselected1Click() {
    // A counting still on its way is never waited for here (the window, and the menu that
    // called this, may go meanwhile), nor given as a number: the report says it is not done.
    QString text;
    // Paths one per line, then the total size only once counting is done, then the count or a
    // note.
    for (const QString& p : Selection->Paths())
        text += QDir::toNativeSeparators(p) + u'\n';
    text += QStringLiteral("\n\n");
    if (Selection->Calculated())
        text += filebrowser::SizeText(Selection->Size());
    text += QStringLiteral("\n\n");
    text += Selection->Calculated()
                ? QString::number(Selection->FileCount()) + QStringLiteral(" File(s)")
                : QStringLiteral("The selected files are still being counted.");
    Dialogs::ShowMessage(text);
}

void TfrmListView::CopySelectedClick() {
    // Kept in FBrowseTitle, which the Dialogs menu's browse item reuses.
    FBrowseTitle = QStringLiteral("Please choose destination");
    QPointer<TfrmListView> self(this);
    // Opens at the folder shown; an empty answer means no folder was chosen.
    const QString destination = Dialogs::GetExistingDirectory(FBrowseTitle, FCurrent);
    if (!self || destination.isEmpty())
        return;
    // Copies the checked paths, not the list's selection; the job runs on its own and deletes
    // itself.
    filebrowser::TFileJob::Copy(Selection->Paths(), destination, this);
}

void TfrmListView::ClearSelected1Click() {
    Selection->Clear();
}

void TfrmListView::BrowseForFolder2Click() {
    QPointer<TfrmListView> self(this);
    // The chosen folder becomes the tree's root; SetRoot ignores a path that is not a folder.
    const QString folder = Dialogs::GetExistingDirectory(FBrowseTitle, FRoot);
    if (self && !folder.isEmpty())
        SetRoot(folder);
}

void TfrmListView::About1Click() {
    platform::DialogRequest r;
    r.title = QStringLiteral("About Shell Browser");
    // Shows the Qt version in use at run time.
    r.text = QStringLiteral("Shell Browser (Qt file system model)\nVersion %1")
                 .arg(QString::fromLatin1(qVersion()));
    r.icon = platform::MsgIcon::Information;
    Dialogs::Show(r);
}
