#pragma once
#include "EmbeddedWB.h"

#include <QIcon>
#include <QList>
#include <QListWidget>
#include <QPointer>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>

class QAction;
class QMenu;
class TUrlHistory;
using platform::TEmbeddedWB;
namespace platform {
class HistoryStore;
}

// The favorites folder: the shell folder "Favorites" of the settings, else the program's own
// folder in the user's data folder (made when missing).
QString GetFavoritesPath();
// The address an Internet shortcut (".url") holds; empty when it holds none.
QString FavoriteUrl(const QString& urlFile);
// A page title as a favorite's file name: no path separators or control characters, no leading
// dots, never empty; other characters ("&", "<", letters of any script) stay as they are.
QString SafeFavoriteName(const QString& title);
// Writes a shortcut for url named after title into folder (a free name: " (2)", " (3)", ...);
// returns its path. Throws when it cannot be written.
QString AddFavorite(const QString& folder, const QString& title, const QString& url);

// The favorites as an HTML bookmark file, the format every browser imports and exports:
// folders as nested lists, titles and addresses escaped. Written whole or not at all; throws
// on failure.
void ExportBookmarks(const QString& favoritesFolder, const QString& fileName);
// Reads an HTML bookmark file into targetFolder (made when missing), its folders as folders;
// returns the number of favorites written. Throws when the file cannot be read.
int ImportBookmarks(const QString& fileName, const QString& targetFolder);

// The image the favorites tree gives a node by its text.
int FavoritesNodeImage(const QString& text);
// The tree's node images: 0 tools, 1..4 the tool nodes, 5 the root, 6 and 7 a marked folder
// closed and open, 8 any other node.
QList<QIcon> FavoritesTreeImages();

// A list of the favorites folder's entries: subfolders first, then the shortcuts. A double
// click runs OnDblClick first, then opens a folder in the list or navigates the connected
// browser to a shortcut's address. Its context menu opens, renames, deletes (to the trash) and
// shows the properties of the entry under the mouse.
class TFavoritesListView : public QListWidget {
    Q_OBJECT
public:
    explicit TFavoritesListView(QWidget* parent = nullptr);

    // The context menu's commands on an entry; they throw with the reason when they fail.
    void OpenInNewTab(QListWidgetItem* item);
    void Rename(QListWidgetItem* item);
    void Delete(QListWidgetItem* item);
    void Properties(QListWidgetItem* item);
    QMenu* PopupMenu() const { return FPopup; }

    QString Root;   // the favorites folder
    QString Folder; // the folder shown
    void SetWebBrowser(TEmbeddedWB* browser) { FBrowser = browser; }
    TEmbeddedWB* WebBrowser() const { return FBrowser; }

    void Refresh(); // lists Folder again
    void LevelUp(); // shows the parent folder, never above Root
    // What a double click does on the row.
    void Activate(QListWidgetItem* item);

    std::function<void()> OnDblClick;
    std::function<void(const QString& url)> OnOpenInNewTab;
    std::function<void()> OnChanged; // an entry was renamed, deleted or given a new address

    static constexpr int PathRole = Qt::UserRole + 1;
    static constexpr int FolderRole = Qt::UserRole + 2;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void changed();
    QPointer<TEmbeddedWB> FBrowser;
    QMenu* FPopup;
    QAction* FShortcutOnly[2] = {};   // the commands a folder has no use for
    QPersistentModelIndex FPopupItem; // the entry the menu was opened on
};

// Node kinds the tree reports as it adds nodes.
enum TFavoriteNodeType { fnRoot, fnFolder, fnItem, fnTools, fnTool };

// The favorites as a tree under the root "Favorites", with a "Tools" node holding the
// organizer, add, import and export commands. Folders are read when first expanded.
class TFavoritesTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TFavoritesTree(QWidget* parent = nullptr);

    QString Root;
    QList<QIcon> Images;
    void SetWebBrowser(TEmbeddedWB* browser) { FBrowser = browser; }
    TEmbeddedWB* WebBrowser() const { return FBrowser; }

    void Refresh();
    // Asks for a name (the page's title first) and adds the connected browser's page.
    void AddToFavorites();
    void Activate(QTreeWidgetItem* node);

    static int ImageIndex(const QTreeWidgetItem* node);
    static void SetImageIndex(QTreeWidgetItem* node, int index, const QList<QIcon>& images);
    QTreeWidgetItem* FindNode(const QString& text) const;

    std::function<void(QTreeWidgetItem* node, int nodeType)> OnNodeAdded;
    std::function<void(QTreeWidgetItem* node)> OnExpanded;
    std::function<void()> OnDblClick;
    // The tool nodes' commands.
    std::function<void()> OnOrganize, OnImport, OnExport, OnAdded;

    static constexpr int PathRole = Qt::UserRole + 1;
    static constexpr int TypeRole = Qt::UserRole + 2;
    static constexpr int ImageRole = Qt::UserRole + 3;
    static constexpr int LoadedRole = Qt::UserRole + 4;

private:
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, int type,
                             const QString& path = {});
    void loadFolder(QTreeWidgetItem* node);
    QPointer<TEmbeddedWB> FBrowser;
};

// The browsing history, the latest visit first, read from the store as it scrolls. A double
// click runs OnDblClick, then navigates the connected browser to the entry.
class THistoryListView : public QTreeView {
    Q_OBJECT
public:
    explicit THistoryListView(platform::HistoryStore* store, QWidget* parent = nullptr);

    void SetWebBrowser(TEmbeddedWB* browser) { FBrowser = browser; }
    TEmbeddedWB* WebBrowser() const { return FBrowser; }
    TUrlHistory* Model() const { return FModel; }
    void Refresh();
    void Activate(const QModelIndex& index);

    std::function<void()> OnDblClick;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TUrlHistory* FModel;
    QPointer<TEmbeddedWB> FBrowser;
    bool FStale = true;
};
