#include "../BrowserHelpers.h"
#include "../ShellFixture.h"
#include "HistoryStore.h"
#include "LocalHttpServer.h"
#include "TypedUrls.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

using platform::TEmbeddedWB;

namespace {
// Files below root whose name or bytes hold any of the words.
QStringList FilesNaming(const QString& root, const QList<QByteArray>& words) {
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        for (const QByteArray& w : words)
            if (path.contains(QLatin1String(w)) || bytes.contains(w)) {
                found.append(path);
                break;
            }
    }
    return found;
}

// Copies a folder tree (the engine keeps its own open, so a copy stands for the next start).
void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(path, target);
    }
}
} // namespace

namespace {
class PrivacyTest : public ShellTest {
protected:
    // A site whose first page sets a session cookie, HttpOnly, and which has a site icon.
    void ServeCookieSite() {
        Server.Handler = [](const QString& path) {
            if (path == "/favicon.ico")
                return LocalHttpServer::Reply{ImageBytes("PNG"), "image/png"};
            LocalHttpServer::Reply r{LocalHttpServer::Page("Site " + path.section(u'/', -1))};
            r.CacheControl = "max-age=3600"; // the pages are kept in the cache
            if (path == "/one")
                r.Headers = "Set-Cookie: session=s3cr3t; HttpOnly; Path=/; Max-Age=3600\r\n";
            return r;
        };
    }
    // Visits the site twice; true when the second visit sent the cookie the first one set.
    bool VisitSite(TEmbeddedWB* b) {
        if (!LoadAndWaitTitle(b, Server.Url("/one"), "Site one") ||
            !LoadAndWaitTitle(b, Server.Url("/two"), "Site two"))
            return false;
        return LastCookie("/two") == "session=s3cr3t";
    }
    QByteArray LastCookie(const QString& path) const {
        return Server.Header(int(Server.Requests.lastIndexOf(path)), "Cookie");
    }
    QString CookieFile() const {
        return qEnvironmentVariable("XDG_DATA_HOME") + "/Norvalith/Cookies/127.0.0.1.txt";
    }
    LocalHttpServer Server;
};

// The drop-down opens as a person opens it: a click on the box's arrow.
void OpenDropDown(QComboBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
    box->hidePopup();
}

TEST_F(PrivacyTest, DropDownListsTheTypedAddressesAndTypedUrlsEmptiesIt) {
    OpenWindow();
    platform::TypedUrls::Clear();
    platform::TypedUrls::Add("http://first.example/");
    platform::TypedUrls::Add("http://second.example/a,b=c");
    Window->IEAddress->setEditText("typed so far");
    OpenDropDown(Window->IEAddress);
    ASSERT_EQ(Window->IEAddress->count(), 2);
    EXPECT_EQ(Window->IEAddress->itemText(0), "http://second.example/a,b=c");
    EXPECT_EQ(Window->IEAddress->currentText(), "typed so far");

    Env.Shown.clear();
    Window->MenuItem("Cookie1")->trigger();
    EXPECT_EQ(Window->IEAddress->count(), 0);
    EXPECT_TRUE(platform::TypedUrls::List().isEmpty());
    OpenDropDown(Window->IEAddress);
    EXPECT_EQ(Window->IEAddress->count(), 0);
    // Again with no list at all: nothing changes and nothing is said.
    Window->MenuItem("Cookie1")->trigger();
    EXPECT_TRUE(Env.Shown.isEmpty());
}

TEST_F(PrivacyTest, ClearAllWithAHostedTabActiveEmptiesCacheHistoryAndTypedAddresses) {
    LocalHttpServer server;
    server.Handler = [](const QString& path) {
        LocalHttpServer::Reply r{LocalHttpServer::Page("Cached " + path.section(u'/', -1))};
        r.CacheControl = "max-age=3600";
        return r;
    };
    OpenWindow();
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    auto visitA = [&] {
        return LoadAndWaitTitle(b, server.Url("/b"), "Cached b") &&
               LoadAndWaitTitle(b, server.Url("/a"), "Cached a");
    };
    ASSERT_TRUE(visitA());
    ASSERT_TRUE(visitA());
    ASSERT_EQ(server.Requests.count("/a"), 1) << "the second visit comes from the cache";
    platform::TypedUrls::Add("http://typed.example/");
    ASSERT_GT(platform::HistoryStore::Default().Count(), 0);

    Window->ShowAllLinksinthispage1Click(); // a hosted window's tab becomes the active one
    ASSERT_EQ(Window->CurrentWebBrowser(), nullptr);
    Env.Shown.clear();
    Window->MenuItem("ClearAll1")->trigger();

    EXPECT_EQ(platform::HistoryStore::Default().Count(), 0);
    EXPECT_TRUE(platform::TypedUrls::List().isEmpty());
    EXPECT_TRUE(Env.Shown.isEmpty());
    // The cache is emptied in the background, and a load under way then may be dropped: the
    // page is asked for again until the server sees it (it never would from a kept cache).
    bool refetched = false;
    for (int i = 0; i < 20 && !refetched; ++i) {
        // "/a" only ever after "/b" has loaded: the same address again would be a reload.
        b->Navigate(server.Url("/b"));
        if (!WaitFor([&] { return b->title() == "Cached b" && !b->Busy(); }, 3000))
            continue;
        b->Navigate(server.Url("/a"));
        WaitFor([&] { return b->title() == "Cached a" && !b->Busy(); }, 3000);
        refetched = server.Requests.count("/a") >= 2;
    }
    EXPECT_TRUE(refetched);
}

TEST_F(PrivacyTest, ClearCacheRemovesTheCookiesTheSiteWouldGetBack) {
    ServeCookieSite();
    OpenWindow();
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_TRUE(VisitSite(b));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(CookieFile()); }));
    Window->CookBtnClick();
    ASSERT_EQ(Window->ListBox2->findItems("127.0.0.1.txt", Qt::MatchExactly).size(), 1);

    QStringList removed;
    QObject::connect(TEmbeddedWB::Profile()->cookieStore(), &QWebEngineCookieStore::cookieRemoved,
                     Window.get(), [&](const QNetworkCookie& c) { removed.append(c.name()); });
    Window->MenuItem("ClearCache1")->trigger();
    EXPECT_FALSE(QFileInfo::exists(CookieFile()));
    EXPECT_TRUE(Window->ListBox2->findItems("127.0.0.1.txt", Qt::MatchExactly).isEmpty());
    ASSERT_TRUE(WaitFor([&] { return removed.contains("session"); }));
    // The cache is emptied in the background, and a load under way then may be dropped: the
    // page is asked for again until it has come.
    bool loaded = false;
    for (int i = 0; i < 10 && !loaded; ++i) {
        b->Navigate(Server.Url("/three"));
        loaded = WaitFor([&] { return b->title() == "Site three" && !b->Busy(); }, 3000);
    }
    ASSERT_TRUE(loaded);
    for (int i = 0; i < Server.Requests.size(); ++i)
        if (Server.Requests[i] == "/three")
            EXPECT_EQ(Server.Header(i, "Cookie"), QByteArray());
}

// Every file the program keeps, the engine's whole profile included, scanned for the site as the
// next start finds it.
TEST_F(PrivacyTest, ClearAllLeavesNoFileNamingTheSite) {
    ServeCookieSite();
    OpenWindow();
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_TRUE(VisitSite(b));
    const QString favicons = Env.File("Favicons");
    const QString engine = TEmbeddedWB::Profile()->persistentStoragePath();
    const QString cache = TEmbeddedWB::Profile()->cachePath();
    ASSERT_FALSE(cache.startsWith(engine + "/"));
    const QList<QByteArray> words{"127.0.0.1", "s3cr3t"};
    // The engine writes its cache and site icons a while after the page has shown.
    ASSERT_TRUE(WaitFor(
        [&] {
            return QFileInfo::exists(CookieFile()) && !QDir(favicons).isEmpty(QDir::Files) &&
                   ReadFile(engine + "/Favicons").contains("127.0.0.1") &&
                   !FilesNaming(cache, words).isEmpty();
        },
        60000));
    QStringList removed;
    QObject::connect(TEmbeddedWB::Profile()->cookieStore(), &QWebEngineCookieStore::cookieRemoved,
                     Window.get(), [&](const QNetworkCookie& c) { removed.append(c.name()); });
    Window->MenuItem("ClearAll1")->trigger();
    ASSERT_TRUE(WaitFor([&] { return removed.contains("session"); }));

    // Files of the engine's profile that may still name the site, by name, each for its reason;
    // any other file of it that does is a trace left behind. None today: every store that
    // names the site is emptied at once or before the engine opens it at the next start.
    const QStringList exceptions = {};
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + "/Norvalith";
    auto traces = [&] {
        QStringList found;
        for (const QString& root : {Env.Folder(),
                                    qEnvironmentVariable("XDG_CONFIG_HOME") + "/Norvalith", data,
                                    cache})
            for (const QString& path : FilesNaming(root, words))
                if (!path.startsWith(engine + "/"))
                    found.append(path);
        // The engine keeps its profile open: it is seen as the next start finds it.
        QTemporaryDir nextStart;
        CopyTree(engine, nextStart.path());
        TEmbeddedWB::WipeStoresIfAsked(nextStart.path());
        for (const QString& path : FilesNaming(nextStart.path(), words)) {
            const QString name = path.mid(nextStart.path().size() + 1);
            if (!exceptions.contains(name))
                found.append(engine + "/" + name);
        }
        return found;
    };
    EXPECT_TRUE(WaitFor([&] { return traces().isEmpty(); }, 15000))
        << traces().join(", ").toStdString();
}
} // namespace

// Pages' own storage (local and session) names the site as well: after Clear Cache it is gone
// by the next start, before the engine opens the profile again.
TEST_F(PrivacyTest, PagesOwnStorageIsGoneByTheNextStartAfterClearCache) {
    Server.Handler = [](const QString& path) {
        return LocalHttpServer::Reply{LocalHttpServer::Page(
            "Site " + path.section(u'/', -1),
            "<script>localStorage.setItem('k', 'l0cal-v4lue');"
            "sessionStorage.setItem('k', 'sess10n-v4lue');</script>")};
    };
    OpenWindow();
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_TRUE(LoadAndWaitTitle(b, Server.Url("/stored"), "Site stored"));
    const QString storage = TEmbeddedWB::Profile()->persistentStoragePath();
    EXPECT_EQ(storage, TEmbeddedWB::ProfileStoragePath());
    const QList<QByteArray> words{"l0cal-v4lue", "sess10n-v4lue"};
    // The engine writes its storage a while after the page has set it.
    ASSERT_TRUE(WaitFor([&] { return !FilesNaming(storage, words).isEmpty(); }, 60000));
    Window->MenuItem("ClearCache1")->trigger();

    QTemporaryDir nextStart;
    CopyTree(storage, nextStart.path());
    ASSERT_FALSE(FilesNaming(nextStart.path(), words).isEmpty());
    EXPECT_TRUE(TEmbeddedWB::WipeStoresIfAsked(nextStart.path()));
    EXPECT_EQ(FilesNaming(nextStart.path(), words), QStringList());
    // Asked once: a later start leaves the profile alone.
    EXPECT_FALSE(TEmbeddedWB::WipeStoresIfAsked(nextStart.path()));
}

// The engine's site icons list every page that showed one: after Clear History they are gone by
// the next start, before the engine opens the profile again.
TEST_F(PrivacyTest, SiteIconsAreGoneByTheNextStartAfterClearHistory) {
    ServeCookieSite();
    OpenWindow();
    ASSERT_TRUE(LoadAndWaitTitle(Window->CurrentWebBrowser(), Server.Url("/one"), "Site one"));
    const QString storage = TEmbeddedWB::Profile()->persistentStoragePath();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(storage + "/Favicons").contains("127.0.0.1"); },
                        60000));
    Window->MenuItem("ClearHistory1")->trigger();

    QTemporaryDir nextStart;
    CopyTree(storage, nextStart.path());
    ASSERT_TRUE(ReadFile(nextStart.path() + "/Favicons").contains("127.0.0.1"));
    EXPECT_TRUE(TEmbeddedWB::WipeStoresIfAsked(nextStart.path()));
    // The engine's history goes with them; pages' own storage is Clear Cache's.
    for (const char* name : {"Favicons", "Favicons-journal", "History", "History-journal"})
        EXPECT_FALSE(QFileInfo::exists(nextStart.path() + "/" + name)) << name;
    EXPECT_TRUE(QFileInfo::exists(nextStart.path() + "/Session Storage"));
}
