#pragma once
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QWidget>
#include <memory>

class QAbstractItemView;
class QAction;
class QComboBox;
class QFileIconProvider;
class QFileSystemModel;
class QLabel;
class QListView;
class QMenu;
class QMenuBar;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeView;
class TShellListModel;
class TShellSelection;

// What one pane shows of its model (the tree's file-system model or the list's folder model):
// files or folders only, hidden entries, the parent-folder entry, check boxes over the check-box
// selection and image thumbnails (read on worker threads). The tree's filter also hides
// everything beside its root, so that the root is the one top node. Sorting is the model's own.
class TShellFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    TShellFilter(QFileSystemModel* model, TShellSelection* selection, QObject* parent);
    TShellFilter(TShellListModel* model, TShellSelection* selection, QObject* parent);

    bool ShowFiles = true;
    bool ShowHidden = false;
    bool ShowParentEntry = false;
    bool CheckBoxes = false;
    bool Thumbnails = false;
    int ThumbnailSize = 96;
    // Thumbnails read at another size are dropped and read again.
    void SetThumbnailSize(int size);
    void Refilter() { invalidateFilter(); }
    // Tree only: the one node shown at the top (empty: every node).
    void SetRootPath(const QString& path);
    QString RootPath() const { return FRootPath; }

    QString FilePath(const QModelIndex& proxyIndex) const;
    QModelIndex IndexOf(const QString& path) const;

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& sourceParent) const override;

private:
    void loadThumbnail(const QString& path) const;

    QFileSystemModel* FModel = nullptr;
    TShellListModel* FList = nullptr;
    TShellSelection* FSelection;
    QString FRootPath;
    QPersistentModelIndex FRootParent;
    mutable QHash<QString, QIcon> FThumbs;
    mutable QSet<QString> FLoading;
};

// The file browser shown as "My PC": a folder tree with a preview under it, the chosen folder's
// contents, an address box, tool buttons, a status line and the window's own menu. The tree shows
// a file-system model; the list its own folder model, which lists, reads and orders a folder on
// a worker thread and takes its rows in slices, so that a huge folder never holds the window up.
class TfrmListView : public QWidget {
    Q_OBJECT
public:
    explicit TfrmListView(QWidget* parent = nullptr);
    ~TfrmListView() override;

    // Roots the tree at a folder and shows it; false when it is no folder.
    bool SetRoot(const QString& path);
    QString Root() const { return FRoot; }
    // Selects a folder below the root in the tree (the list follows); false when it cannot.
    bool Navigate(const QString& path);
    QString CurrentFolder() const { return FCurrent; }
    QString StatusText() const;
    QStringList ListSelectedPaths() const;
    QStringList ListPaths() const; // the list's entries in view order
    int TreeLevel(const QModelIndex& proxyIndex) const;

    // Handlers.
    void FormShow();
    void ToolBar2Resize();
    void ShellTreeChange(const QModelIndex& node);
    void ShellListSelectItem();
    void ShowSelectionCounts();
    void MoveBackButtonClick();
    void MoveForwardButtonClick();
    void ParentButtonClick();
    void NewFolderButtonClick();
    void DeleteButtonClick();
    void PropertiesButtonClick();
    void LargeIconsButtonClick();
    void IconListButtonClick();
    void DetailsButtonClick();
    void TumbnailsButtonClick();
    void ThumbnailSpeedButtonClick();
    void Exit1Click();
    void Showselected1Click();
    void CopySelectedClick();
    void ClearSelected1Click();
    void BrowseForFolder2Click();
    void About1Click();
    void JamShellCombo1Enter();

    QMenuBar* MainMenu1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QComboBox* JamShellCombo1 = nullptr;
    QTreeView* ShellTree = nullptr;
    QLabel* Thumbnail = nullptr;
    QSplitter* ThumbnailSplitter = nullptr;
    QStackedWidget* ShellList = nullptr;
    QListView* ShellListIcons = nullptr; // icons, list and thumbnails
    QTreeView* ShellListDetails = nullptr;
    QStatusBar* StatusBar = nullptr;
    QMenu* TreeViewPopup = nullptr;
    QToolButton* MoveBackButton = nullptr;
    QToolButton* MoveForwardButton = nullptr;
    QToolButton* ParentButton = nullptr;
    QToolButton* NewFolderButton = nullptr;
    QToolButton* DeleteButton = nullptr;
    QToolButton* PropertiesButton = nullptr;
    QToolButton* LargeIconsButton = nullptr;
    QToolButton* ListButton = nullptr;
    QToolButton* ReportButton = nullptr;
    QToolButton* ThumbnailsButton = nullptr;
    QToolButton* ThumbnailSpeedButton = nullptr;
    TShellSelection* Selection = nullptr;
    TShellFilter* TreeFilter = nullptr;
    TShellFilter* ListFilter = nullptr;

    // The menu item of an object name, or none.
    QAction* MenuItem(const QString& name) const;

    // The list's view styles.
    enum TViewStyle { vsIcon, vsList, vsReport };
    TViewStyle ViewStyle() const { return FViewStyle; }
    void SetViewStyle(TViewStyle style);
    int ListIconSize() const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void makeModels(); // a fresh model and filters, keeping the options
    void buildToolBars();
    void buildContextMenus();
    void showListContextMenu(QAbstractItemView* view, const QPoint& pos);
    void showTreeContextMenu(const QPoint& pos);
    QMenu* shellContextMenu(const QStringList& paths);
    QAbstractItemView* listView() const;
    void applyListLook();
    void applyWatching();
    void fillCombo();
    void showPreview(const QString& path, const QIcon& icon);
    void openListItem(const QModelIndex& index);
    QModelIndexList listSelectedRows() const; // one index per selected row, in column 0
    void runOnFocusedPane(void (TfrmListView::*verb)(const QStringList&));
    void deletePaths(const QStringList& paths);
    void showProperties(const QStringList& paths);
    void setStatus(const QString& text);

    std::unique_ptr<QFileIconProvider> FIcons; // outlives every model that uses it
    QFileSystemModel* FModel = nullptr;
    TShellListModel* FList = nullptr; // the list's rows, kept over refreshes
    QString FRoot;
    QString FCurrent;
    QStringList FHistory;
    int FHistoryIndex = -1;
    bool FMovingInHistory = false;
    TViewStyle FViewStyle = vsIcon;
    bool FExtraLarge = false;
    bool FJumbo = false;
    int FBigIconSize = 0;
    bool FTreeAutoRefresh = true;
    bool FListAutoRefresh = true;
    bool FTreeContextMenu = true;
    bool FListContextMenu = true;
    bool FTreeDragDrop = true;
    QString FCompletionFolder; // the folder whose subfolders the address box completes
    QString FBrowseTitle;      // the folder picker's title, kept between uses
    quint64 FPreviewGeneration = 0;
};
