/*
 * Tests the side-panel pages and the favorites and cookies code behind them. A fixture points the
 * shell folder registry values for Favorites and Cookies at test folders and fills them with .url
 * shortcuts. The tests drive the list and tree views, the context menu, the import/export wizard,
 * the cookie list, the history page and the menus. Bookmark files are checked on import and
 * export, including round trips that must keep titles and addresses and decode HTML entities
 * exactly once. The cookie tests follow cookies from the QWebEngine store into per-host files,
 * which must keep owner-only permissions, and into the Netscape cookies.txt format and back.
 */
#include "../BrowserHelpers.h"
#include "../ShellFixture.h"
#include "HistoryStore.h"
#include "Shell.h"
#include "core/Registry.h"
#include "panels/Cookies.h"
#include "panels/Favorites.h"
#include "urlhistory/UrlHistory.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkCookie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <sys/stat.h>

using platform::TEmbeddedWB;

namespace {
// The registry key from which the window reads its Favorites and Cookies folders; SetUp points
// both values at the test folders and TearDown removes them.
const QString kShellFolders =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// An address with commas and a doubled "=" in its query, which must reach the browser unchanged.
const QString kCommaUrl = "http://127.0.0.1:9/q?a=1,2&b==3";

class PanelsTest : public ShellTest {
protected:
    // Paths come from Env, so every test gets folders of its own; the folders are created before
    // the window opens and reads them.
    void SetUp() override {
        Favorites = Env.File("Favorites");
        Cookies = Env.File("Cookies");
        platform::Registry::WriteString(kShellFolders, "Favorites", Favorites);
        platform::Registry::WriteString(kShellFolders, "Cookies", Cookies);
        QDir().mkpath(Favorites);
        QDir().mkpath(Cookies);
    }
    void TearDown() override {
        // The base fixture tears down first, before the registry values it might still read are
        // removed.
        ShellTest::TearDown();
        platform::Registry::DeleteValue(kShellFolders, "Favorites");
        platform::Registry::DeleteValue(kShellFolders, "Cookies");
    }
    // Writes an Internet shortcut in INI form with CRLF line ends at a path relative to the
    // favorites folder, creating any folders on the way.
    void Shortcut(const QString& relative, const QString& url) {
        const QString path = Favorites + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(WriteFile(path, "[InternetShortcut]\r\nURL=" + url.toUtf8() + "\r\n"));
    }
    // The fixture folder: two marked folders, a plain one, a shortcut and a stray file.
    void MakeFixture() {
        Shortcut("Links/Inside.url", "http://127.0.0.1:9/inside");
        QDir().mkpath(Favorites + "/Imported Bookmarks");
        Shortcut("News/Paper.url", "http://127.0.0.1:9/paper");
        Shortcut("a.url", kCommaUrl);
        ASSERT_TRUE(WriteFile(Favorites + "/notes.txt", "not a favorite"));
    }
    QStringList Texts(QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out.append(list->item(i)->text());
        return out;
    }
    // Returns the first entry whose text matches exactly, or nullptr when there is none.
    QListWidgetItem* Item(QListWidget* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    QString Favorites, Cookies;
};

TEST(FavoritesNodeImage, FollowsTheNodeText) {
    // Images come from the node text alone, and the match is exact and case-sensitive: "Links" and
    // "My Links" give 6 while "links" gives 8. Text that matches no special name, such as "News"
    // or "tools", also gives 8.
    const std::pair<const char*, int> cases[] = {{"Tools", 0},
                                                 {"Organize favorites", 1},
                                                 {"Add To favorites", 2},
                                                 {"Import favorites", 3},
                                                 {"Export favorites", 4},
                                                 {"Favorites", 5},
                                                 {"Links", 6},
                                                 {"My Links", 6},
                                                 {"Imported Bookmarks", 6},
                                                 {"links", 8},
                                                 {"imported", 8},
                                                 {"News", 8},
                                                 {"tools", 8}};
    for (const auto& [text, image] : cases)
        EXPECT_EQ(FavoritesNodeImage(text), image) << text;
}

TEST(SafeFavoriteName, NeverLeavesTheFolder) {
    // Slashes and backslashes become underscores, line breaks become spaces, and spaces and dots
    // at either end are stripped. "../../etc/passwd" becomes ".._.._etc_passwd" and then, with its
    // leading dots gone, "_.._etc_passwd". A name left empty, such as ".." or "", becomes
    // "Untitled", and markup characters are kept.
    const std::pair<const char*, const char*> cases[] = {{"../../etc/passwd", "_.._etc_passwd"},
                                                         {"..", "Untitled"},
                                                         {"", "Untitled"},
                                                         {"a\\b/c", "a_b_c"},
                                                         {" .hidden. ", "hidden"},
                                                         {"Tom & Jerry <3", "Tom & Jerry <3"},
                                                         {"line\nbreak", "line break"}};
    for (const auto& [title, name] : cases)
        EXPECT_EQ(SafeFavoriteName(QString::fromUtf8(title)), QString::fromUtf8(name)) << title;
    QTemporaryDir dir;
    // A title that tries to climb out of the folder still yields a file directly inside Favs.
    const QString path = AddFavorite(dir.path() + "/Favs", "../../escape", "http://x/");
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir.path() + "/Favs").absolutePath());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/escape.url"));
}

TEST_F(PanelsTest, ListAndTreeShowTheFavoritesFolderWithTheirImages) {
    MakeFixture();
    OpenWindow();
    TFavoritesListView* list = Window->FavoritesListView1;
    // The stray notes.txt is not listed, while the empty "Imported Bookmarks" folder is.
    EXPECT_EQ(Texts(list), QStringList({"Imported Bookmarks", "Links", "News", "a"}));

    // A folder opens in the list; Up goes back, and never above the favorites folder.
    list->Activate(Item(list, "Links"));
    EXPECT_EQ(Texts(list), QStringList({"Inside"}));
    Window->UpBtn->click();
    // The second click is already at the favorites folder, so it leaves the list unchanged.
    Window->UpBtn->click();
    EXPECT_EQ(Texts(list), QStringList({"Imported Bookmarks", "Links", "News", "a"}));

    // A shortcut opens in the active tab, its address whole (commas and "=" included).
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    // NavigationCapture records the addresses the browser is sent to, so the shortcut's URL can be
    // compared without loading it.
    NavigationCapture capture(b);
    list->Activate(Item(list, "a"));
    ASSERT_TRUE(capture.WaitForCount(1));
    // Comparing as QUrl checks the address itself rather than its exact spelling.
    EXPECT_EQ(QUrl(capture.Urls.first()), QUrl(kCommaUrl));

    TFavoritesTree* tree = Window->FavoritesTree1;
    const std::pair<const char*, int> images[] = {{"Favorites", 5},
                                                  {"Tools", 0},
                                                  {"Organize favorites", 1},
                                                  {"Add To favorites", 2},
                                                  {"Import favorites", 3},
                                                  {"Export favorites", 4},
                                                  {"Links", 6},
                                                  {"Imported Bookmarks", 6},
                                                  {"News", 8},
                                                  {"a", 8}};
    for (const auto& [text, image] : images) {
        QTreeWidgetItem* node = tree->FindNode(text);
        ASSERT_NE(node, nullptr) << text;
        EXPECT_EQ(TFavoritesTree::ImageIndex(node), image) << text;
    }
    // A folder shows an expand indicator before its children are loaded; expanding it loads
    // "Inside".
    QTreeWidgetItem* links = tree->FindNode("Links");
    EXPECT_EQ(links->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    links->setExpanded(true);
    // The image follows the expanded state, 7 when open and 6 when closed; "News" has image 8 and
    // keeps it when expanded.
    EXPECT_EQ(TFavoritesTree::ImageIndex(links), 7);
    ASSERT_EQ(links->childCount(), 1);
    EXPECT_EQ(links->child(0)->text(0), "Inside");
    links->setExpanded(false);
    EXPECT_EQ(TFavoritesTree::ImageIndex(links), 6);
    QTreeWidgetItem* news = tree->FindNode("News");
    news->setExpanded(true);
    EXPECT_EQ(TFavoritesTree::ImageIndex(news), 8);
}

TEST_F(PanelsTest, AddExportImportRoundTripKeepsTitlesAndAddresses) {
    OpenWindow();
    // The title mixes HTML markup characters with non-ASCII letters, so both the file name and the
    // exported HTML have to keep it intact.
    const QString title =
        QString::fromUtf8("Tom & Jerry <3 \xC3\x9Cn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9");
    ASSERT_TRUE(WriteFile(Env.File("page.html"), "<html><head><meta charset='utf-8'><title>" +
                                                     title.toHtmlEscaped().toUtf8() +
                                                     "</title></head></html>"));
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    // The query holds "&" and "<>", which the saved address must keep as the browser reports it.
    const QString page = QUrl::fromLocalFile(Env.File("page.html")).toString() + "?x=1&y=<2>";
    ASSERT_TRUE(LoadAndWaitTitle(b, page, title));
    // The queued answer is the name typed into the Add Favorite box.
    Env.Answer(platform::mrOk, title);
    Window->AddBtn->click();
    const QString file = Favorites + "/" + title + ".url";
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(FavoriteUrl(file), b->LocationURL());
    EXPECT_TRUE(Texts(Window->FavoritesListView1).contains(title));

    Env.Shown.clear();
    Window->MenuItem("ExportFavorites1")->trigger();
    // Export writes newbook.htm into the test folder and makes that the work folder.
    EXPECT_EQ(Window->WorkFolder, QDir::cleanPath(Env.Folder()));
    EXPECT_TRUE(Env.ShownTexts().contains("Your favorites have been exported to successfully!"));
    const QByteArray html = ReadFile(Env.File("newbook.htm"));
    EXPECT_TRUE(html.startsWith("<!DOCTYPE NETSCAPE-Bookmark-file-1>"));
    EXPECT_TRUE(html.contains(title.toHtmlEscaped().toUtf8())) << html.constData();
    // A raw "<3" would be markup, so finding it at all means the title was written unescaped.
    EXPECT_FALSE(html.contains("<3")) << "a title's markup characters are escaped";
    // The exported file is then opened in a tab other than the one the page was added from.
    EXPECT_TRUE(WaitFor([&] {
        TEmbeddedWB* shown = Window->CurrentWebBrowser();
        return shown && shown != b && shown->url() == QUrl::fromLocalFile(Env.File("newbook.htm"));
    }));

    QTemporaryDir target;
    // Importing the export back into an empty folder gives one favorite with the same title and
    // address.
    EXPECT_EQ(ImportBookmarks(Env.File("newbook.htm"), target.path()), 1);
    EXPECT_EQ(FavoriteUrl(target.path() + "/" + title + ".url"), b->LocationURL());
}

TEST_F(PanelsTest, ImportsTheCommonBookmarkFormatWithItsFolders) {
    // Covers the common export format: upper- and lower-case tags, single-quoted attributes, extra
    // attributes such as ICON, entities in titles and addresses, and a DD description.
    ASSERT_TRUE(WriteFile(Env.File("bookmarks.html"), R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks Menu</H1>
<DL><p>
    <DT><H3 ADD_DATE="1" PERSONAL_TOOLBAR_FOLDER="true">Bookmarks &amp; Bar</H3>
    <DL><p>
        <DT><A HREF="https://example.org/?a=1&amp;b=2" ADD_DATE="1" ICON="data:image/png;base64,AA==">Caf&eacute; &lt;Menu&gt; &#x263A; &#39;q&#39;</A>
        <DT><h3>Deeper</h3>
        <dl><p>
            <dt><a href='http://127.0.0.1:9/deep'>Deep</a>
        </dl><p>
    </DL><p>
    <DT><A HREF="http://127.0.0.1:9/top">Top</A>
    <DD>A description that is not a favorite
</DL><p>
)"));
    QTemporaryDir target;
    // Three links are counted; H3 headings become folders, nested to any depth, and the DD line
    // adds nothing.
    EXPECT_EQ(ImportBookmarks(Env.File("bookmarks.html"), target.path()), 3);
    const QString bar = target.path() + "/Bookmarks & Bar";
    EXPECT_EQ(FavoriteUrl(target.path() + "/Top.url"), "http://127.0.0.1:9/top");
    EXPECT_EQ(FavoriteUrl(bar + "/Deeper/Deep.url"), "http://127.0.0.1:9/deep");
    const QString cafe = bar + QString::fromUtf8("/Caf\xC3\xA9 <Menu> \xE2\x98\xBA 'q'.url");
    EXPECT_TRUE(QFileInfo::exists(cafe)) << QDir(bar).entryList().join(", ");
    // The &amp; in the HREF is decoded, so the saved address has a plain "&".
    EXPECT_EQ(FavoriteUrl(cafe), "https://example.org/?a=1&b=2");
}

TEST(BookmarkFile, EveryEntityIsDecodedOnImport) {
    // Each row pairs what is written in the file with the file name expected after import; named,
    // decimal and hex references are decoded. Unknown names, &#0;, a lone surrogate and a wrongly
    // cased name are kept as written. "&amp;eacute;" is decoded only once.
    const std::pair<const char*, const char*> cases[] = {
        {"Caf&eacute;", "Caf\xC3\xA9"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt; &quot;q&quot; &apos;a&apos;", "<b> \"q\" 'a'"},
        {"&Eacute;t&eacute; &hellip; &euro;5 &frac12;",
         "\xC3\x89t\xC3\xA9 \xE2\x80\xA6 \xE2\x82\xAC"
         "5 \xC2\xBD"},
        {"&#233;&#xE9;&#XE9; &#x1F600;", "\xC3\xA9\xC3\xA9\xC3\xA9 \xF0\x9F\x98\x80"},
        {"it&#146;s &#151; ok", "it\xE2\x80\x99s \xE2\x80\x94 ok"}, // windows-1252 numbers
        {"&NotEqualTilde; &bigstar;", "\xE2\x89\x82\xCC\xB8 \xE2\x98\x85"},
        {"&amp;eacute; stays one level", "&eacute; stays one level"},
        {"&nosuch; &#0; &#xD800; &EACUTE;", "&nosuch; &#0; &#xD800; &EACUTE;"},
    };
    QTemporaryDir dir;
    for (const auto& [written, title] : cases) {
        const QString file = dir.filePath("b.html");
        const QString target = dir.filePath("t");
        // The target folder is emptied for every case, so entryList holds only that case's file.
        QDir(target).removeRecursively();
        ASSERT_TRUE(WriteFile(file, QByteArray("<DL><p><DT><A HREF=\"http://127.0.0.1:9/\">") +
                                        written + "</A></DL><p>"));
        ASSERT_EQ(ImportBookmarks(file, target), 1);
        EXPECT_EQ(QDir(target).entryList(QDir::Files),
                  QStringList(QString::fromUtf8(title) + ".url"))
            << written;
    }
}

// Titles as another browser writes them come back the same after an export and a new import.
TEST(BookmarkFile, ExportWritesEachTitleEscapedOnceAndImportsItBack) {
    QTemporaryDir dir;
    const QString original = dir.filePath("other.html");
    ASSERT_TRUE(WriteFile(original, R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
    <DT><H3>R&eacute;sum&eacute;s &amp; CVs</H3>
    <DL><p>
        <DT><A HREF="http://127.0.0.1:9/a?x=1&amp;y=2">Caf&eacute; &lt;Menu&gt; &#8364;</A>
    </DL><p>
    <DT><A HREF="http://127.0.0.1:9/b">Tom &amp; Jerry &quot;Live&quot;</A>
</DL><p>
)"));
    const QString first = dir.filePath("first");
    const QString second = dir.filePath("second");
    // The first import gives two favorites, one of them inside the folder made from the H3.
    ASSERT_EQ(ImportBookmarks(original, first), 2);
    ExportBookmarks(first, dir.filePath("exported.html"));
    const QByteArray html = ReadFile(dir.filePath("exported.html"));
    // Export writes non-ASCII letters as UTF-8 rather than entities and escapes only what HTML
    // needs, in titles, headings and HREFs alike.
    EXPECT_TRUE(html.contains("Caf\xC3\xA9 &lt;Menu&gt; \xE2\x82\xAC</A>")) << html.constData();
    EXPECT_TRUE(html.contains("R\xC3\xA9sum\xC3\xA9s &amp; CVs</H3>")) << html.constData();
    EXPECT_TRUE(html.contains("HREF=\"http://127.0.0.1:9/a?x=1&amp;y=2\"")) << html.constData();
    // A doubled escape would mean a title or address was escaped a second time.
    EXPECT_FALSE(html.contains("&amp;amp;") || html.contains("&amp;eacute;")) << html.constData();
    ASSERT_EQ(ImportBookmarks(dir.filePath("exported.html"), second), 2);
    // Collects every file path below root, relative to it and sorted, so that two imported trees
    // can be compared.
    auto names = [](const QString& root) {
        QStringList out;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next().mid(root.size()));
        out.sort();
        return out;
    };
    const QString cafe =
        QString::fromUtf8("/R\xC3\xA9sum\xC3\xA9s & CVs/Caf\xC3\xA9 <Menu> \xE2\x82\xAC.url");
    EXPECT_EQ(names(first), QStringList({cafe, "/Tom & Jerry \"Live\".url"}));
    // The second import must give the same tree as the first, and the address must be decoded back
    // to a plain "&".
    EXPECT_EQ(names(second), names(first));
    EXPECT_EQ(FavoriteUrl(second + cafe), "http://127.0.0.1:9/a?x=1&y=2");
}

// The context-menu event a right-click on the entry gives, then a click on the command in the
// menu that opens.
void RunFromContextMenu(QListWidget* list, QListWidgetItem* item, const char* command) {
    // The menu is found by its object name under the list, so it must already exist before the
    // right-click.
    ASSERT_NE(item, nullptr) << command;
    QMenu* menu = list->findChild<QMenu*>("FavoritesPopupMenu");
    ASSERT_NE(menu, nullptr);
    const QPoint at = list->visualItemRect(item).center();
    // A context-menu event with mouse reason, at the entry's centre and with the matching global
    // position, is what a right-click would send to the viewport.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); })) << command;
    QAction* action = menu->findChild<QAction*>(command);
    ASSERT_NE(action, nullptr) << command;
    // The command is clicked at its place in the menu, which runs it through the menu as the user
    // would.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    ASSERT_TRUE(WaitFor([&] { return !menu->isVisible(); })) << command;
}

TEST_F(PanelsTest, ContextMenuRenamesAndDeletesAFavoriteToTheTrash) {
    Shortcut("a.url", "http://127.0.0.1:9/a");
    Shortcut("b.url", "http://127.0.0.1:9/b");
    OpenWindow();
    Window->BtnFavorites->click();
    TFavoritesListView* list = Window->FavoritesListView1;
    ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));

    Env.Answer(platform::mrOk, "Renamed a");
    RunFromContextMenu(list, Item(list, "a"), "FavoriteRename");
    // Renaming changes the file, so the list, the file's address and the tree node all follow the
    // new name.
    EXPECT_EQ(Texts(list), QStringList({"b", "Renamed a"}));
    EXPECT_EQ(FavoriteUrl(Favorites + "/Renamed a.url"), "http://127.0.0.1:9/a");
    EXPECT_NE(Window->FavoritesTree1->FindNode("Renamed a"), nullptr);

    // A name another favorite has already is refused: neither is lost.
    Env.Answer(platform::mrOk, "b");
    RunFromContextMenu(list, Item(list, "Renamed a"), "FavoriteRename");
    EXPECT_EQ(Texts(list), QStringList({"b", "Renamed a"}));
    EXPECT_EQ(FavoriteUrl(Favorites + "/b.url"), "http://127.0.0.1:9/b");
    EXPECT_TRUE(Env.ShownTexts().join("\n").contains("Cannot rename"));

    RunFromContextMenu(list, Item(list, "Renamed a"), "FavoriteDelete");
    EXPECT_EQ(Texts(list), QStringList({"b"}));
    EXPECT_FALSE(QFileInfo::exists(Favorites + "/Renamed a.url"));
    EXPECT_EQ(Window->FavoritesTree1->FindNode("Renamed a"), nullptr);
    // Deleting moves the file into the trash under XDG_DATA_HOME, where it keeps its content and
    // can be restored.
    const QString trashed = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/Renamed a.url";
    EXPECT_EQ(FavoriteUrl(trashed), "http://127.0.0.1:9/a") << "in the trash, to be restored";
}

TEST_F(PanelsTest, OrganizerOpensTheFavoritesFolderThroughTheDesktop) {
    OpenWindow();
    QList<QUrl> opened;
    // The handler replaces the desktop open call and records the URL instead of opening anything.
    platform::Shell::SetOpenHandler([&](const QUrl& u) {
        opened.append(u);
        return true;
    });
    Window->MenuItem("FavoritesOrganizer1")->trigger();
    // The handler is reset to empty so later tests use the normal open call again.
    platform::Shell::SetOpenHandler({});
    EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(Favorites)}));
}

TEST_F(PanelsTest, CookieListShowsTextFilesOnlyAndSearchShowsTheFirstMatch) {
    ASSERT_TRUE(WriteFile(Cookies + "/a.txt", "cookie of a"));
    ASSERT_TRUE(WriteFile(Cookies + "/B.TXT", "cookie of b"));
    ASSERT_TRUE(WriteFile(Cookies + "/ab.txt", "cookie of ab"));
    ASSERT_TRUE(WriteFile(Cookies + "/c.log", "not listed"));
    // A folder named like a text file must not be listed.
    QDir().mkpath(Cookies + "/x.txt");
    OpenWindow();
    Window->CookBtn->click();
    QStringList names = Texts(Window->ListBox2);
    names.sort();
    // Only files ending in .txt, in either case, are listed; c.log and the x.txt folder are not.
    EXPECT_EQ(names, QStringList({"B.TXT", "a.txt", "ab.txt"}));

    Env.Answer(platform::mrOk, "b");
    // Search matches the answer against the names ignoring case, selects the first match and shows
    // that file's text in the memo.
    Window->SearchBtn->click();
    ASSERT_NE(Window->ListBox2->currentItem(), nullptr);
    const QString found = Window->ListBox2->currentItem()->text();
    EXPECT_TRUE(found.toUpper().contains("B"));
    EXPECT_EQ(Window->Memo3->toPlainText(), QString::fromLatin1(ReadFile(Cookies + "/" + found)));
    // The first match in list order.
    for (int i = 0; i < Window->ListBox2->currentRow(); ++i)
        EXPECT_FALSE(Window->ListBox2->item(i)->text().toUpper().contains("B"));

    // An empty answer and a cancel select nothing new.
    Window->ListBox2->setCurrentRow(-1);
    Env.Answer(platform::mrOk, "");
    Window->SearchBtn->click();
    Window->SearchBtn->click(); // cancelled
    EXPECT_EQ(Window->ListBox2->currentItem(), nullptr);
}

TEST_F(PanelsTest, CookieMemoFollowsTheCurrentRowOnArrowKeys) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        ASSERT_TRUE(WriteFile(Cookies + "/" + name, QByteArray("cookie of ") + name));
    OpenWindow();
    Window->BtnFavorites->click();
    QTabBar* tabs = Window->PageControl->tabBar();
    // Tab 1 of the side panel is the cookies page.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QListWidget* list = Window->ListBox2;
    ASSERT_TRUE(WaitFor([&] { return list->isVisible() && list->count() == 3; }));
    // The window must be active in this process for the click to give the list keyboard focus.
    ASSERT_TRUE(ActivateInProcess(Window.get()));
    QListWidgetItem* first = list->item(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(first).center());
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == list; }));
    auto shown = [&] { return Window->Memo3->toPlainText(); };
    EXPECT_EQ(shown(), "cookie of " + first->text());
    // After Down, Down, Up from row 0 the current row is 1, and the memo follows each move.
    for (const auto key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(shown(), "cookie of " + list->currentItem()->text()) << key;
    }
    EXPECT_EQ(list->currentRow(), 1);
}

TEST_F(PanelsTest, EmptyOrMissingCookiesFolderGivesAnEmptyList) {
    OpenWindow();
    // An empty path and a folder that does not exist both give an empty list rather than an error.
    for (const QString& folder : {QString(), Env.File("missing")}) {
        platform::Registry::WriteString(kShellFolders, "Cookies", folder);
        Window->CookBtn->click();
        EXPECT_EQ(Window->ListBox2->count(), 0) << folder;
    }
}

TEST_F(PanelsTest, DeleteRemovesTheHostsCookiesAndKeepsAnEntryItCannotDelete) {
    OpenWindow();
    // The profile's store is shared with the window, which mirrors each host's cookies into a text
    // file named after the host in the cookies folder.
    QWebEngineCookieStore* store = TEmbeddedWB::Profile()->cookieStore();
    QStringList removed;
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, Window.get(),
                     [&](const QNetworkCookie& c) {
                         // A domain cookie's domain starts with a dot.
                         QString domain = c.domain();
                         if (domain.startsWith(u'.'))
                             domain.remove(0, 1);
                         removed.append(domain + "/" + c.name());
                     });
    QNetworkCookie gone("k", "v");
    gone.setDomain("del.example");
    gone.setPath("/");
    QNetworkCookie kept("k", "w");
    kept.setDomain("keep.example");
    kept.setPath("/");
    store->setCookie(gone, QUrl("http://del.example/"));
    store->setCookie(kept, QUrl("http://keep.example/"));
    // The files appear only after the store reports the cookies, so the test waits for both.
    ASSERT_TRUE(WaitFor([&] {
        return QFileInfo::exists(Cookies + "/del.example.txt") &&
               QFileInfo::exists(Cookies + "/keep.example.txt");
    }));
    Window->CookBtn->click();
    QListWidgetItem* item = Item(Window->ListBox2, "del.example.txt");
    ASSERT_NE(item, nullptr);
    Window->ListBox2->setCurrentItem(item);
    // Calling the click handler directly loads the selected file into the memo.
    Window->ListBox2Click();
    EXPECT_TRUE(Window->Memo3->toPlainText().contains("k=v"));
    // Deleting removes the file, its list entry and that host's cookies from the store, and leaves
    // the memo's text in place.
    Window->DelBtn->click();
    EXPECT_FALSE(QFileInfo::exists(Cookies + "/del.example.txt"));
    EXPECT_EQ(Item(Window->ListBox2, "del.example.txt"), nullptr);
    EXPECT_TRUE(Window->Memo3->toPlainText().contains("k=v")) << "the memo keeps its text";
    EXPECT_TRUE(WaitFor([&] { return removed.contains("del.example/k"); }))
        << removed.join(", ").toStdString();
    // The other host's cookie and file must be left alone.
    EXPECT_FALSE(removed.contains("keep.example/k"));
    EXPECT_TRUE(QFileInfo::exists(Cookies + "/keep.example.txt"));

    // A file that cannot be deleted (here: gone already) keeps its entry and says why.
    QListWidgetItem* stays = Item(Window->ListBox2, "keep.example.txt");
    ASSERT_NE(stays, nullptr);
    // The file is removed behind the window's back, so the Delete button's own removal fails.
    ASSERT_TRUE(QFile::remove(Cookies + "/keep.example.txt"));
    Window->ListBox2->setCurrentItem(stays);
    Env.Shown.clear();
    Window->DelBtn->click();
    EXPECT_NE(Item(Window->ListBox2, "keep.example.txt"), nullptr);
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_TRUE(Env.Shown.first().text.contains("keep.example.txt"));
    // Removes the cookie left in the store so it cannot reach later tests.
    store->deleteCookie(kept, QUrl("http://keep.example/"));
}

// The files hold session values: the user's alone, also those an earlier version left open.
TEST_F(PanelsTest, CookieFilesAreTheUsersAlone) {
    ASSERT_TRUE(WriteFile(Cookies + "/old.example.txt", "k=old"));
    // These Qt permission flags open the folder to group and others, as mode 0755 would, and the
    // file as 0644.
    ASSERT_TRUE(QFile::setPermissions(Cookies, QFileDevice::Permissions(0x7755)));
    ASSERT_TRUE(
        QFile::setPermissions(Cookies + "/old.example.txt", QFileDevice::Permissions(0x6644)));
    OpenWindow();
    QWebEngineCookieStore* store = TEmbeddedWB::Profile()->cookieStore();
    const std::pair<const char*, const char*> hosts[] = {{"new.example", "new"},
                                                         {"old.example", "old"}};
    for (const auto& [host, value] : hosts) {
        QNetworkCookie c("k", value);
        c.setDomain(host);
        c.setPath("/");
        c.setHttpOnly(true);
        store->setCookie(c, QUrl(QString("http://") + host + "/"));
    }
    // The old file counts as rewritten once it holds the value in the mirror's format, with the
    // ";" that follows it.
    ASSERT_TRUE(WaitFor([&] {
        return QFileInfo::exists(Cookies + "/new.example.txt") &&
               ReadFile(Cookies + "/old.example.txt").contains("k=old;");
    }));
    // Both the folder and every file in it must end up owner-only, the files at 0600 whatever mode
    // they had before.
    const std::pair<QString, unsigned> modes[] = {{Cookies, 0700},
                                                  {Cookies + "/new.example.txt", 0600},
                                                  {Cookies + "/old.example.txt", 0600}};
    for (const auto& [path, mode] : modes) {
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_mode & 0777, mode) << path.toStdString();
    }
    // Deletes the two cookies so the store is empty for the next test.
    for (const auto& [host, value] : hosts) {
        QNetworkCookie c("k", value);
        c.setDomain(host);
        c.setPath("/");
        store->deleteCookie(c, QUrl(QString("http://") + host + "/"));
    }
}

TEST(CookiesTxt, ReadsTheFileOtherToolsWrite) {
    // Comment lines, blank lines, a line with too few fields and a line whose expiry is not a
    // number are skipped. A "#HttpOnly_" prefix marks a cookie, not a comment, and CRLF and LF
    // line ends are both accepted.
    const QByteArray file = "# Netscape HTTP Cookie File\r\n"
                            "# a comment\r\n"
                            "\r\n"
                            ".dom.example\tTRUE\t/\tFALSE\t0\tsid\tv=1;x\r\n"
                            "#HttpOnly_host.example\tFALSE\t/app\tTRUE\t2000000000\tk\tsecret\n"
                            "sub.example\tTRUE\t/\tFALSE\t0\tlead\tdot\n"
                            "short\tTRUE\t/\n"
                            "bad.example\tFALSE\t/\tFALSE\tnever\tn\tv\n";
    struct Row {
        const char* name;
        const char* value;
        const char* domain; // empty: for the host alone
        const char* origin;
        const char* path;
        bool secure, httpOnly;
        qint64 expiry; // 0: a session cookie
    };
    // An include-subdomains flag of TRUE gives a domain with a leading dot, adding one when it is
    // missing; FALSE gives an empty domain, meaning the host alone. A secure cookie gets an https
    // origin, and an expiry of 0 gives a session cookie.
    const Row rows[] = {
        {"sid", "v=1;x", ".dom.example", "http://dom.example/", "/", false, false, 0},
        {"k", "secret", "", "https://host.example/app", "/app", true, true, 2000000000},
        {"lead", "dot", ".sub.example", "http://sub.example/", "/", false, false, 0}};
    const QList<TCookieEntry> got = CookiesFromNetscape(file);
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const QNetworkCookie& c = got[i].Cookie;
        EXPECT_EQ(c.name(), r.name);
        EXPECT_EQ(c.value(), r.value);
        EXPECT_EQ(c.domain(), r.domain) << r.name;
        EXPECT_EQ(got[i].Origin, QUrl(r.origin)) << r.name;
        EXPECT_EQ(c.path(), r.path);
        EXPECT_EQ(c.isSecure(), r.secure) << r.name;
        EXPECT_EQ(c.isHttpOnly(), r.httpOnly) << r.name;
        EXPECT_EQ(c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch(), r.expiry);
    }
}

// The wizard as the user goes through it: the command, a direction, OK, then the file.
void RunWizard(TfrmMain* window, TestEnv& env, const char* choice, const QString& file) {
    window->MenuItem("ImportExportFavorites1")->trigger();
    // The wizard is found by object name among the window's dialogs, and only a visible one
    // counts, since earlier runs may leave hidden ones behind.
    QDialog* wizard = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (QDialog* d : window->findChildren<QDialog*>("ImportExportWizard"))
            if (d->isVisible())
                wizard = d;
        return wizard != nullptr;
    }));
    auto* radio = wizard->findChild<QRadioButton*>(choice);
    ASSERT_NE(radio, nullptr) << choice;
    QTest::mouseClick(radio, Qt::LeftButton);
    ASSERT_TRUE(radio->isChecked()) << choice;
    // The file name is queued before OK, because the wizard asks for it after the direction is
    // confirmed.
    env.Answer(platform::mrOk, file);
    QTest::mouseClick(
        wizard->findChild<QDialogButtonBox*>("WizardButtons")->button(QDialogButtonBox::Ok),
        Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !wizard->isVisible(); }));
}

TEST_F(PanelsTest, WizardExportsAndImportsFavoritesAndCookies) {
    Shortcut("Mine/Caf\xC3\xA9 & co.url", "http://127.0.0.1:9/cafe?a=1&b=2");
    OpenWindow();

    // Favorites: out to a bookmark file, and back in from it under "Imported Bookmarks".
    RunWizard(Window.get(), Env, "rbExportFavorites", Env.File("out.htm"));
    const QByteArray html = ReadFile(Env.File("out.htm"));
    // The folder becomes an H3 heading and the "&" in the shortcut's name is escaped once.
    EXPECT_TRUE(html.contains("<H3>Mine</H3>")) << html.constData();
    EXPECT_TRUE(html.contains("Caf\xC3\xA9 &amp; co</A>")) << html.constData();
    RunWizard(Window.get(), Env, "rbImportFavorites", Env.File("out.htm"));
    // Importing puts the whole tree under "Imported Bookmarks" in the favorites folder.
    EXPECT_EQ(FavoriteUrl(Favorites + "/Imported Bookmarks/Mine/Caf\xC3\xA9 & co.url"),
              "http://127.0.0.1:9/cafe?a=1&b=2");
    EXPECT_TRUE(Texts(Window->FavoritesListView1).contains("Imported Bookmarks"));

    // Cookies: out to cookies.txt, gone from the profile, and back in from the file.
    QWebEngineCookieStore* store = TEmbeddedWB::Profile()->cookieStore();
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 86400;
    QNetworkCookie domain("sid", "v1");
    domain.setDomain(".wiz.example");
    domain.setPath("/");
    domain.setSecure(true);
    domain.setHttpOnly(true);
    domain.setExpirationDate(QDateTime::fromSecsSinceEpoch(expiry));
    QNetworkCookie host("k", "v2");
    // This cookie has no domain set, so it is for its host alone.
    host.setPath("/app");
    store->setCookie(domain, QUrl("https://wiz.example/"));
    store->setCookie(host, QUrl("http://host.wiz.example/app"));
    auto lines = [&] {
        QStringList out;
        for (const QNetworkCookie& c : Window->CookieMirror->AllCookies())
            out.append(QString::fromUtf8(CookiesToNetscape({c}).split('\n').value(1)));
        return out;
    };
    // The host cookie shows FALSE and expiry 0. The domain cookie carries the HttpOnly prefix, its
    // leading dot, TRUE for secure and its expiry in seconds.
    const QStringList expected = {"host.wiz.example\tFALSE\t/app\tFALSE\t0\tk\tv2",
                                  "#HttpOnly_.wiz.example\tTRUE\t/\tTRUE\t" +
                                      QString::number(expiry) + "\tsid\tv1"};
    ASSERT_TRUE(WaitFor([&] { return lines() == expected; })) << lines().join(" | ").toStdString();
    RunWizard(Window.get(), Env, "rbExportCookies", Env.File("cookies.txt"));
    const QByteArray txt = ReadFile(Env.File("cookies.txt"));
    for (const QString& line : expected)
        EXPECT_TRUE(txt.contains(line.toUtf8() + "\n")) << txt.constData();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Env.File("cookies.txt")).constData(), &st), 0);
    // The exported cookies.txt holds cookie values, so it is written owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Emptying the store first means the later match can only come from the import.
    store->deleteAllCookies();
    ASSERT_TRUE(WaitFor([&] { return lines().isEmpty(); }));
    RunWizard(Window.get(), Env, "rbImportCookies", Env.File("cookies.txt"));
    EXPECT_TRUE(WaitFor([&] { return lines() == expected; })) << lines().join(" | ").toStdString();
    store->deleteAllCookies();
}

// A file the wizard cannot write or read: the user is told why, and nothing is written.
TEST_F(PanelsTest, WizardReportsAFileItCannotWriteOrRead) {
    Shortcut("Mine/a.url", "http://127.0.0.1:9/a");
    OpenWindow();
    // The folder does not exist, so every path inside it can be neither written nor read.
    const QString missing = Env.File("no such folder/");
    struct Row {
        const char* choice;
        QString file;
        // Import failures start "Cannot open" and export failures "Cannot write", each followed by
        // the quoted file name.
        const char* error; // the start of the error box's text, before the file's name
    };
    const Row rows[] = {
        {"rbExportFavorites", missing + "out.htm", "Cannot write"},
        {"rbExportCookies", missing + "cookies.txt", "Cannot write"},
        {"rbImportFavorites", missing + "in.htm", "Cannot open"},
        {"rbImportCookies", missing + "cookies.txt", "Cannot open"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.choice);
        Env.Shown.clear();
        RunWizard(Window.get(), Env, row.choice, row.file);
        ASSERT_FALSE(Env.Shown.isEmpty());
        const platform::DialogRequest& shown = Env.Shown.last();
        EXPECT_EQ(shown.kind, platform::DialogRequest::Message);
        EXPECT_EQ(shown.icon, platform::MsgIcon::Error);
        EXPECT_TRUE(shown.text.startsWith(QString("%1 \"%2\"").arg(row.error, row.file)))
            << shown.text.toStdString();
        // A failed export creates no folder, and a failed import creates no "Imported Bookmarks".
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_FALSE(QFileInfo::exists(Favorites + "/Imported Bookmarks"));
    }
}

TEST_F(PanelsTest, SidePanelShowsAndHidesWithTheSplitter) {
    OpenWindow();
    EXPECT_FALSE(Window->PageControl->isVisible());
    // A hidden side panel leaves a zero-width splitter handle; showing it gives a 3-pixel handle.
    EXPECT_EQ(Window->Splitter1->handleWidth(), 0);
    Window->BtnFavorites->click();
    EXPECT_TRUE(Window->PageControl->isVisible());
    EXPECT_EQ(Window->Splitter1->handleWidth(), 3);
    // Showing the panel binds the favorites tree to the current browser.
    EXPECT_EQ(Window->FavoritesTree1->WebBrowser(), Window->CurrentWebBrowser());
    Window->AdvToolBarButton1->click();
    EXPECT_FALSE(Window->PageControl->isVisible());
    EXPECT_EQ(Window->Splitter1->handleWidth(), 0);
}

TEST_F(PanelsTest, HistoryPageAndMenusShowTheStores) {
    // The default store is shared, so it is cleared before the test and again at the end.
    platform::HistoryStore& store = platform::HistoryStore::Default();
    store.Clear();
    const QDateTime now = QDateTime::currentDateTime();
    store.AddVisit("http://127.0.0.1:9/old", "Old", now.addSecs(-60));
    store.AddVisit("http://127.0.0.1:9/new", "New & shiny", now);
    Shortcut("a.url", kCommaUrl);
    OpenWindow();
    Window->BtnFavorites->click();
    // Page 4 of the side panel is the history page.
    Window->PageControl->setCurrentIndex(4);
    TUrlHistory* model = Window->HistoryListView1->Model();
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 2; }));
    // Entries are listed newest first, so the later visit is row 0.
    EXPECT_EQ(model->Entry(0).Url, "http://127.0.0.1:9/new");
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    NavigationCapture capture(b);
    // Activating column 1 of row 1 opens that row's address, here the older visit.
    Window->HistoryListView1->Activate(model->index(1, 1));
    ASSERT_TRUE(capture.WaitForCount(1));
    EXPECT_EQ(capture.Urls.first(), "http://127.0.0.1:9/old");

    // The history menu is the third top-level menu and the favorites menu the sixth.
    const QList<QAction*> tops = Window->MainMenu1->actions();
    ASSERT_GT(tops.size(), 5);
    QMenu* history = tops[2]->menu();
    QMenu* favorites = tops[5]->menu();
    ASSERT_TRUE(history && favorites);
    EXPECT_EQ(history->objectName(), "HistoryMenu");
    EXPECT_EQ(favorites->objectName(), "FavoritesMenu1");
    // Both menus are filled when they are about to show, so the signal is emitted directly instead
    // of opening them.
    emit history->aboutToShow();
    QStringList texts;
    for (QAction* a : history->actions())
        texts.append(a->text());
    // A single "&" in a Qt action text would mark a shortcut letter, so the title's "&" is
    // doubled.
    EXPECT_EQ(texts, QStringList({"New && shiny", "Old"}));
    emit favorites->aboutToShow();
    QAction* fav = nullptr;
    for (QAction* a : favorites->actions())
        if (a->text() == "a")
            fav = a;
    ASSERT_NE(fav, nullptr);
    // Choosing a favorite from the menu opens its address whole, just as the list does.
    fav->trigger();
    ASSERT_TRUE(capture.WaitForCount(2));
    EXPECT_EQ(QUrl(capture.Urls.at(1)), QUrl(kCommaUrl));
    store.Clear();
}
} // namespace
