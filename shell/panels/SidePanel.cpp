// The side panel's favorites, cookies, tree and history pages, and the History and Favorites
// menus of the menu bar.
#include "Application.h"
#include "Dialogs.h"
#include "HistoryStore.h"
#include "MainWindow.h"
#include "Shell.h"
#include "panels/Cookies.h"
#include "panels/Favorites.h"
#include "panels/ImportExportWizard.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>

using platform::Dialogs;

namespace {
// This file name under ExeDir serves the tree's import and export and the Export Favorites
// command. ExeDir is joined to it directly, so ExeDir is expected to end in a separator.
const QString kExportFile = QStringLiteral("newbook.htm");
// The subfolder of the favorites root that imported bookmarks are written into.
const QString kImportedFolder = QStringLiteral("Imported Bookmarks");
const QString kExported = QStringLiteral("Your favorites have been exported to successfully!");
// The most recent addresses asked of the history store for the History menu.
constexpr int kHistoryMenuCount = 15;

// A toolbar for a side-panel page, with small icons and text beside them.
QToolBar* pageToolBar(QWidget* page) {
    auto* bar = new QToolBar(page);
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return bar;
}

// Adds a raised tool button to bar and returns it. An empty text gives an icon-only button, which
// then shows only its hint as a tooltip.
QToolButton* barButton(QToolBar* bar, const char* name, const QString& text, const QString& hint,
                       QStyle::StandardPixmap icon) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setIcon(bar->style()->standardIcon(icon));
    b->setAutoRaise(true);
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    bar->addWidget(b);
    return b;
}

// Reuses the page's own vertical layout when it has one, so widgets already placed on the page,
// such as the cookies page's date picker, stay above the ones added here. Otherwise it creates the
// layout.
QVBoxLayout* pageLayout(QWidget* page) {
    auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
    if (!layout)
        layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    return layout;
}

// The favorites folder's entries as menu items, folders as submenus read when opened.
void fillFavoritesMenu(QMenu* menu, const QString& folder,
                       const std::function<void(const QString&)>& open) {
    // Folders come first, then .url files, each group sorted by name with case ignored.
    const QDir dir(folder);
    const QIcon folderIcon = menu->style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QIcon linkIcon = menu->style()->standardIcon(QStyle::SP_FileLinkIcon);
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        // A '&' is doubled so that a name like "R&D" shows as written instead of marking a
        // shortcut letter.
        QMenu* sub = menu->addMenu(folderIcon, QString(name).replace(u'&', QLatin1String("&&")));
        const QString path = dir.filePath(name);
        // A submenu is filled only when it opens, and cleared first, so reopening it lists the
        // folder's present contents without duplicating them.
        QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, path, open] {
            sub->clear();
            fillFavoritesMenu(sub, path, open);
        });
    }
    for (const QString& name :
         dir.entryList({QStringLiteral("*.url")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString path = dir.filePath(name);
        // Drops the ".url" extension, so "News.url" is shown as "News".
        QString text = name.chopped(4);
        menu->addAction(linkIcon, text.replace(u'&', QLatin1String("&&")),
                        [path, open] { open(FavoriteUrl(path)); });
    }
}
} // namespace

void TfrmMain::buildPanelPages() {
    // The five captions share the panel's width: tabs as narrow as their text, all in view.
    QTabBar* tabs = PageControl->tabBar();
    QFont small = tabs->font();
    // The tab captions are shrunk to 85% of the bar's font size, with tight padding and no
    // eliding.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    tabs->setFont(small);
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 2px; }"));
    tabs->setElideMode(Qt::ElideNone);
    // Favorites.
    QWidget* favorites = PageControl->findChild<QWidget*>(QStringLiteral("tsFavorites"));
    QVBoxLayout* favLayout = pageLayout(favorites);
    QToolBar* favBar = pageToolBar(favorites);
    AddBtn = barButton(favBar, "AddBtn", QStringLiteral("Add"), QStringLiteral("Add"),
                       QStyle::SP_FileDialogNewFolder);
    UpBtn = barButton(favBar, "UpBtn", QString(), QStringLiteral("Refresh"),
                      QStyle::SP_FileDialogToParent);
    // The expanding spacer pushes the close button to the right end of the bar.
    auto* spacer = new QWidget(favBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    favBar->addWidget(spacer);
    AdvToolBarButton1 = barButton(favBar, "AdvToolBarButton1", QString(), QStringLiteral("Close"),
                                  QStyle::SP_TitleBarCloseButton);
    favLayout->addWidget(favBar);
    FavoritesListView1 = new TFavoritesListView(favorites);
    FavoritesListView1->setObjectName(QStringLiteral("FavoritesListView1"));
    FavoritesListView1->setIconSize(QSize(16, 16));
    // The list view starts at the favorites root; UpBtnClick moves Folder back toward it.
    FavoritesListView1->Root = GetFavoritesPath();
    FavoritesListView1->Folder = FavoritesListView1->Root;
    favLayout->addWidget(FavoritesListView1, 1);

    // Cookies: the date picker is already at the top of the page.
    QWidget* cookies = PageControl->findChild<QWidget*>(QStringLiteral("tsCookies"));
    QVBoxLayout* cookLayout = pageLayout(cookies);
    QToolBar* cookBar = pageToolBar(cookies);
    SearchBtn = barButton(cookBar, "SearchBtn", QStringLiteral("Search"), QStringLiteral("Search"),
                          QStyle::SP_FileDialogContentsView);
    DelBtn = barButton(cookBar, "DelBtn", QStringLiteral("Delete"), QStringLiteral("Delete"),
                       QStyle::SP_TrashIcon);
    CookBtn = barButton(cookBar, "CookBtn", QString(), QStringLiteral("Cookies"),
                        QStyle::SP_BrowserReload);
    cookLayout->addWidget(cookBar);
    ListBox2 = new QListWidget(cookies);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    cookLayout->addWidget(ListBox2, 1);
    Memo3 = new QPlainTextEdit(cookies);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setLineWrapMode(QPlainTextEdit::NoWrap); // both scroll bars
    cookLayout->addWidget(Memo3, 1);
    // The mirror is parented to the window and works on the embedded browser profile's cookie
    // store.
    CookieMirror = new TCookieMirror(TEmbeddedWB::Profile()->cookieStore(), this);

    // Tree.
    QWidget* tree = PageControl->findChild<QWidget*>(QStringLiteral("tsTree"));
    FavoritesTree1 = new TFavoritesTree(tree);
    FavoritesTree1->setObjectName(QStringLiteral("FavoritesTree1"));
    // The tree shows the same root as the list view; OnAdded and OnChanged below keep the two
    // views in step.
    FavoritesTree1->Root = FavoritesListView1->Root;
    pageLayout(tree)->addWidget(FavoritesTree1);

    // History.
    QWidget* history = PageControl->findChild<QWidget*>(QStringLiteral("tsHistory"));
    HistoryListView1 = new THistoryListView(&platform::HistoryStore::Default(), history);
    HistoryListView1->setObjectName(QStringLiteral("HistoryListView1"));
    pageLayout(history)->addWidget(HistoryListView1);

    // Handlers.
    auto on = [this](QToolButton* b, void (TfrmMain::*handler)()) {
        connect(b, &QToolButton::clicked, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
    };
    on(BtnFavorites, &TfrmMain::BtnFavoritesClick);
    on(AdvToolBarButton1, &TfrmMain::AdvToolBarButton1Click);
    on(AddBtn, &TfrmMain::AddBtnClick);
    on(UpBtn, &TfrmMain::UpBtnClick);
    on(CookBtn, &TfrmMain::CookBtnClick);
    on(DelBtn, &TfrmMain::DelBtnClick);
    on(SearchBtn, &TfrmMain::SearchBtnClick);
    // itemClicked covers a click on the row that is already current, where currentItemChanged does
    // not fire.
    connect(ListBox2, &QListWidget::itemClicked, this,
            [this] { platform::Guard([&] { ListBox2Click(); }); });
    // The memo follows the current row however it moves: a click, the arrow keys, a search.
    connect(ListBox2, &QListWidget::currentItemChanged, this,
            [this] { platform::Guard([&] { ListBox2Click(); }); });
    // Switching pages hands the tree the current browser when page 0 becomes current.
    connect(PageControl, &QTabWidget::currentChanged, this,
            [this] { platform::Guard([&] { PageControlChange(); }); });
    FavoritesListView1->OnDblClick = [this] { FavoritesListView1DblClick(); };
    FavoritesTree1->OnDblClick = [this] { FavoritesTree1DblClick(); };
    HistoryListView1->OnDblClick = [this] { HistoryListView1DblClick(); };
    FavoritesTree1->OnNodeAdded = [this](QTreeWidgetItem* node, int type) {
        FavoritesTree1NodeAdded(node, type);
    };
    FavoritesTree1->OnExpanded = [this](QTreeWidgetItem* node) { FavoritesTree1Expanded(node); };
    FavoritesTree1->OnOrganize = [this] { FavoritesOrganizer1Click(); };
    // An addition in the tree refreshes the list view, and a change in the list view refreshes the
    // tree.
    FavoritesTree1->OnAdded = [this] { FavoritesListView1->Refresh(); };
    FavoritesListView1->OnOpenInNewTab = [this](const QString& url) {
        NavigateInNewTab(QUrl(url));
    };
    FavoritesListView1->OnChanged = [this] { FavoritesTree1->Refresh(); };
    FavoritesTree1->OnImport = [this] {
        // Imports from the fixed file beside the executable into the "Imported Bookmarks"
        // subfolder of the tree's root, then reloads both views.
        ImportBookmarks(ExeDir + kExportFile, QDir(FavoritesTree1->Root).filePath(kImportedFolder));
        FavoritesTree1->Refresh();
        FavoritesListView1->Refresh();
    };
    FavoritesTree1->OnExport = [this] {
        ExportBookmarks(FavoritesTree1->Root, ExeDir + kExportFile);
        Dialogs::ShowMessage(kExported);
    };
    // A zero minimum width lets the splitter narrow the panel below the views' own minimums.
    for (auto* view :
         {static_cast<QWidget*>(FavoritesListView1), static_cast<QWidget*>(FavoritesTree1),
          static_cast<QWidget*>(HistoryListView1)})
        view->setMinimumWidth(0);
    FavoritesListView1->Refresh();
    FavoritesTree1->Refresh();
    // BtnFavoritesClick switches this between 0 while hidden and 3 while shown.
    Splitter1->setHandleWidth(0); // the panel starts hidden
}

// Both menus are rebuilt each time they open, so they show the present history and favorites
// folder.
void TfrmMain::buildPanelMenus(QMenu* history, QMenu* favorites) {
    // Either menu opens its address in the active tab's browser, or a new tab when it has none.
    const auto open = [this](const QString& url) {
        // An empty address is ignored, for example when a shortcut file yields none.
        if (url.isEmpty())
            return;
        platform::Guard([&] {
            if (TEmbeddedWB* b = CurrentWebBrowser())
                b->Navigate(url);
            else
                NavigateInNewTab(QUrl(url));
        });
    };
    connect(history, &QMenu::aboutToShow, history, [history, open] {
        history->clear();
        // Builds the list in a lambda that is called on the spot. Addresses that Find no longer
        // resolves are dropped, so the menu can hold fewer than kHistoryMenuCount items.
        const QList<platform::HistoryEntry> entries = [] {
            QList<platform::HistoryEntry> list;
            platform::HistoryStore& store = platform::HistoryStore::Default();
            for (const QString& url : store.RecentUrls(kHistoryMenuCount))
                if (auto e = store.Find(url))
                    list.append(*e);
            return list;
        }();
        // A disabled "(Empty)" item keeps the menu from opening blank.
        if (entries.isEmpty()) {
            history->addAction(QStringLiteral("(Empty)"))->setEnabled(false);
            return;
        }
        for (const platform::HistoryEntry& e : entries) {
            // The title is shown when present, otherwise the address. The address is always the
            // tooltip.
            QString text = e.Title.isEmpty() ? e.Url : e.Title;
            QAction* a = history->addAction(text.replace(u'&', QLatin1String("&&")),
                                            [open, url = e.Url] { open(url); });
            a->setToolTip(e.Url);
        }
    });
    connect(favorites, &QMenu::aboutToShow, favorites, [this, favorites, open] {
        // The two fixed commands and a separator are added back after each clear, ahead of the
        // folder's entries.
        favorites->clear();
        favorites->addAction(QStringLiteral("Add to Favorites..."), this,
                             [this] { platform::Guard([&] { AddBtnClick(); }); });
        favorites->addAction(QStringLiteral("Organize Favorites..."), this,
                             [this] { platform::Guard([&] { FavoritesOrganizer1Click(); }); });
        favorites->addSeparator();
        fillFavoritesMenu(favorites, GetFavoritesPath(), open);
    });
}

// Toggles the panel. Showing it widens the splitter handle so it can be dragged, and gives the
// tree the current browser when page 0 is current.
void TfrmMain::BtnFavoritesClick() {
    if (PageControl->isVisible()) {
        PageControl->hide();
        Splitter1->setHandleWidth(0);
        return;
    }
    PageControl->show();
    Splitter1->setHandleWidth(3);
    if (PageControl->currentIndex() == 0)
        FavoritesTree1->SetWebBrowser(CurrentWebBrowser());
}

// The panel's close button uses the same toggle; since the button is only seen while the panel is
// shown, it hides the panel.
void TfrmMain::AdvToolBarButton1Click() {
    BtnFavoritesClick();
}

void TfrmMain::PageControlChange() {
    if (PageControl->currentIndex() == 0)
        FavoritesTree1->SetWebBrowser(CurrentWebBrowser());
}

void TfrmMain::FavoritesListView1DblClick() {
    FavoritesListView1->SetWebBrowser(CurrentWebBrowser());
}

void TfrmMain::FavoritesTree1DblClick() {
    FavoritesTree1->SetWebBrowser(CurrentWebBrowser());
}

void TfrmMain::HistoryListView1DblClick() {
    HistoryListView1->SetWebBrowser(CurrentWebBrowser());
}

void TfrmMain::UpBtnClick() {
    FavoritesListView1->LevelUp();
}

// The tree needs the current browser before it can add its page; the list view is then reloaded
// and repainted so the new entry shows.
void TfrmMain::AddBtnClick() {
    FavoritesTree1->SetWebBrowser(CurrentWebBrowser());
    FavoritesTree1->AddToFavorites();
    FavoritesListView1->Refresh();
    FavoritesListView1->update();
}

// A node given image 6, the same image FavoritesTree1Expanded gives a collapsed node, shows an
// expand indicator before its children are read.
void TfrmMain::FavoritesTree1NodeAdded(QTreeWidgetItem* node, int) {
    const int image = FavoritesNodeImage(node->text(0));
    TFavoritesTree::SetImageIndex(node, image, FavoritesTree1->Images);
    if (image == 6)
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

void TfrmMain::FavoritesTree1Expanded(QTreeWidgetItem* node) {
    const QString text = node->text(0);
    // Only captions containing "Links" or "Imported" (case-sensitive, so "Imported Bookmarks"
    // qualifies) switch between image 7 when expanded and 6 when collapsed.
    if (!text.contains(QLatin1String("Links")) && !text.contains(QLatin1String("Imported")))
        return;
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    TFavoritesTree::SetImageIndex(node, node->isExpanded() ? 7 : 6, FavoritesTree1->Images);
}

void TfrmMain::ImportExportFavorites1Click() {
    // Opening the wizard asks nothing of the disk; its actions report their own failures.
    platform::IgnoreFailure([&] {
        // The wizard deletes itself on close. open() returns at once, so its actions run later and
        // use the folders and callback set here.
        auto* wizard = new TImportExportWizard(CookieMirror, this);
        wizard->setAttribute(Qt::WA_DeleteOnClose);
        wizard->FavoritesFolder = GetFavoritesPath();
        // Imports go into "Imported Bookmarks" under the favorites folder, the same folder the
        // tree's own import uses.
        wizard->ImportFolder = QDir(wizard->FavoritesFolder).filePath(kImportedFolder);
        wizard->FileFolder = ExeDir;
        wizard->OnFavoritesChanged = [this] {
            FavoritesTree1->Refresh();
            FavoritesListView1->Refresh();
        };
        wizard->open();
    });
}

void TfrmMain::FavoritesOrganizer1Click() {
    const QString folder = GetFavoritesPath();
    // When nothing opens the folder, a message gives its path with native separators.
    if (!platform::Shell::Open(QUrl::fromLocalFile(folder)))
        Dialogs::ShowMessage(
            QStringLiteral("No file manager is set up to show the Favorites folder: %1")
                .arg(QDir::toNativeSeparators(folder)));
}

void TfrmMain::ExportFavorites1Click() {
    // cleanPath drops the trailing separator, for example "C:/App/" becomes "C:/App", so the
    // target is "C:/App/newbook.htm" with a single slash. The exported page is then opened in a
    // new tab.
    WorkFolder = QDir::cleanPath(ExeDir); // without the trailing separator
    const QString target = WorkFolder + u'/' + kExportFile;
    ExportBookmarks(GetFavoritesPath(), target);
    Dialogs::ShowMessage(kExported);
    NavigateInNewTab(QUrl::fromLocalFile(target));
}

QString TfrmMain::GetCookiesFolder() const {
    return GetCookiesFolderSetting();
}

void TfrmMain::CookBtnClick() {
    ListBox2->clear();
    // The folder is kept in CookiesFolder, which ListBox2Click and DelBtnClick use to resolve the
    // listed names until the next call here.
    CookiesFolder = GetCookiesFolder();
    // No folder named, or none there: an empty list, never a listing of another folder.
    if (CookiesFolder.trimmed().isEmpty())
        return;
    const QDir dir(CookiesFolder);
    if (!dir.exists())
        return;
    // Hidden and system files are listed too, in whatever order the file system returns them.
    ListBox2->addItems(dir.entryList({QStringLiteral("*.txt")},
                                     QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted));
}

void TfrmMain::ListBox2Click() {
    QListWidgetItem* item = ListBox2->currentItem();
    if (!item)
        return;
    // Resolved against the folder saved by CookBtnClick, so a changed setting takes effect only
    // after the list is reloaded.
    QFile f(QDir(CookiesFolder).filePath(item->text()));
    // A failure to open is shown in the memo rather than raised, so moving through the list never
    // brings up an error box.
    if (!f.open(QIODevice::ReadOnly)) {
        Memo3->setPlainText(QStringLiteral("Cannot open file \"%1\". %2")
                                .arg(QDir::toNativeSeparators(f.fileName()), f.errorString()));
        return;
    }
    // The file's bytes are read as UTF-8.
    Memo3->setPlainText(QString::fromUtf8(f.readAll()));
}

void TfrmMain::DelBtnClick() {
    QListWidgetItem* item = ListBox2->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    // The file is removed first. The row and the host's cookies are dropped only after that
    // succeeds.
    QFile f(QDir(CookiesFolder).filePath(name));
    // A file that stays keeps its entry, and the reason is shown.
    if (!f.remove())
        throw std::runtime_error(QStringLiteral("Cannot delete \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(f.fileName()), f.errorString())
                                     .toStdString());
    {
        // The memo keeps the deleted file's text, although another row becomes the current one.
        const QSignalBlocker blocker(ListBox2);
        // Deleting the item moves the current row, and the blocker keeps that move from loading
        // another file into the memo.
        delete item;
    }
    // The file name itself, as listed, is passed to the cookie mirror.
    CookieMirror->DeleteHostCookies(name);
}

void TfrmMain::SearchBtnClick() {
    QString answer;
    if (!Dialogs::InputQuery(QStringLiteral("Cookie Search"),
                             QStringLiteral("What cookie do you want to search ?"), answer))
        return;
    // Only a to z are folded, so the match ignores case for ASCII letters alone; "é" and "É" stay
    // different.
    auto upper = [](const QString& s) {
        QString out = s;
        for (QChar& c : out)
            if (c >= u'a' && c <= u'z')
                c = QChar(c.unicode() - 32);
        return out;
    };
    const QString key = upper(answer);
    if (key.isEmpty())
        return; // an empty text is contained in no name
    // The first matching row in list order wins, and the search stops there.
    for (int i = 0; i < ListBox2->count(); ++i)
        if (upper(ListBox2->item(i)->text()).contains(key)) {
            {
                // setCurrentRow on the row that is already current emits nothing. Blocking the
                // signals and calling ListBox2Click directly loads the file exactly once in every
                // case.
                const QSignalBlocker blocker(ListBox2); // shown once, below
                ListBox2->setCurrentRow(i);
            }
            ListBox2Click();
            return;
        }
}
