#include "BrowserHelpers.h"
#include "LocalHttpServer.h"
#include "ShellFixture.h"
#include "security/SecurityStatus.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using platform::TEmbeddedWB;

namespace {
// Types an address into the address box and sends it with Enter, as a person does.
void TypeAddress(TfrmMain* window, const QString& address) {
    ASSERT_TRUE(ActivateInProcess(window));
    QLineEdit* edit = window->IEAddress->lineEdit();
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    edit->selectAll();
    QTest::keyClicks(edit, address);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
}
} // namespace

TEST(SecurityStatus, RemoveTextIgnoreCase) {
    struct Row {
        const char *text, *needle, *result;
    };
    const Row rows[] = {{"HTTP://Host/Path", "HTTP://", "Host/Path"},
                        {"http://Host/Path", "HTTP://", "Host/Path"},
                        {"a hTTp://b http://c", "HTTP://", "a b http://c"},
                        {"Host/Path", "HTTP://", "Host/Path"},
                        {"", "HTTP://", ""}};
    for (const Row& r : rows)
        EXPECT_EQ(RemoveTextIgnoreCase(r.text, r.needle), QString::fromLatin1(r.result)) << r.text;
}

TEST(SecurityStatus, LevelNames) {
    const char* names[] = {"UnSecure", "Mixed",    "Unknown Bits", "40 Bit",
                           "56 Bit",   "Fortezza", "128 Bit"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(SecurityLevelName(i), QString::fromLatin1(names[i]));
    EXPECT_EQ(SecurityLevelName(7), "");
    EXPECT_EQ(SecurityLevelName(-1), "");
}

TEST(SecurityStatus, FaviconAddressOfAPage) {
    struct Row {
        const char *page, *icon;
    };
    const Row rows[] = {
        {"HTTP://Host.Example/dir/page.html?q=1#top", "http://host.example/favicon.ico"},
        {"https://secure.example:8443/a/b", "https://secure.example:8443/favicon.ico"},
        {"http://user:pw@site.example/", "http://site.example/favicon.ico"},
        {"http://intranet", "http://intranet/favicon.ico"},
        {"file:///tmp/page.html", ""},
        {"about:blank", ""},
        {"ftp://files.example/x", ""},
        {"", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FaviconAddress(r.page).toString(), QString::fromLatin1(r.icon)) << r.page;
}

TEST(SecurityStatus, FaviconFileNameStaysInItsFolder) {
    TestEnv env;
    const QString folder = env.File("Favicons");
    QDir().mkpath(folder);
    const QUrl icons[] = {
        QUrl("http://host.example/favicon.ico"),
        QUrl("https://host.example:8443/favicon.ico"),
        QUrl("http://[::1]:80/favicon.ico"),
        QUrl("http://..%2F..%2Fetc/favicon.ico"),
        QUrl("http://b\u00fccher.example/favicon.ico"),
    };
    QStringList names;
    for (const QUrl& icon : icons) {
        const QString path = FaviconFileName(folder, icon);
        if (icon.host().isEmpty()) {
            EXPECT_EQ(path, "") << icon.toString().toStdString();
            continue;
        }
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), QDir(folder).absolutePath()) << path.toStdString();
        EXPECT_FALSE(info.fileName().startsWith(u'.')) << path.toStdString();
        names.append(info.fileName());
    }
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 4) << "one file per scheme, host and port";
}

TEST_F(ShellTest, FaviconIsFetchedOncePerSiteAndAMissingOneAddsNothing) {
    OpenWindow();
    LocalHttpServer withIcon;
    withIcon.Handler = [](const QString& path) {
        LocalHttpServer::Reply r;
        if (path == QLatin1String("/favicon.ico")) {
            r.Body = ImageBytes("ICO");
            r.ContentType = "image/x-icon";
        } else {
            r.Body = LocalHttpServer::Page(QStringLiteral("Site"));
        }
        return r;
    };
    LocalHttpServer without;
    without.Handler = [](const QString& path) {
        LocalHttpServer::Reply r;
        r.Status = path == QLatin1String("/favicon.ico") ? 404 : 200;
        r.Body = LocalHttpServer::Page(QStringLiteral("Bare"));
        return r;
    };
    const qsizetype images = Tabs()->Images.size();
    Window->IEAddress->setEditText(withIcon.Url("/dir/page.html"));
    const int index = Window->AddFaviconToImageList();
    EXPECT_EQ(index, images);
    EXPECT_EQ(Tabs()->Images.size(), images + 1);
    EXPECT_EQ(withIcon.Requests.count("/favicon.ico"), 1);
    EXPECT_EQ(QDir(Window->WorkFolder).entryList(QDir::Files).size(), 1);
    // Another page of the same site: the same image, nothing fetched, nothing added.
    Window->IEAddress->setEditText(withIcon.Url("/other"));
    EXPECT_EQ(Window->AddFaviconToImageList(), index);
    EXPECT_EQ(withIcon.Requests.count("/favicon.ico"), 1);
    EXPECT_EQ(Tabs()->Images.size(), images + 1);

    Window->IEAddress->setEditText(without.Url("/page"));
    EXPECT_EQ(Window->AddFaviconToImageList(), -1);
    EXPECT_EQ(Window->AddFaviconToImageList(), -1);
    EXPECT_EQ(without.Requests.count("/favicon.ico"), 1);
    EXPECT_EQ(Tabs()->Images.size(), images + 1);
}

TEST_F(ShellTest, SecurityLookFollowsTheActiveTabAndIsNeverSecureBeforeAReport) {
    OpenWindow();
    LocalHttpServer server;
    TEmbeddedWB* first = Window->CurrentWebBrowser();
    ASSERT_NE(first, nullptr);
    first->Navigate(server.Url("/page/1"));
    ASSERT_TRUE(WaitFor([&] { return first->title() == "Page 1" && !first->Busy(); }));
    ASSERT_TRUE(WaitFor([&] { return first->ReportedSecureLockLevel() == 0; }));
    EXPECT_EQ(Window->StatusBar1->PanelText(6), "Security Level: UnSecure");
    const QColor plain = Window->IEAddress->lineEdit()->palette().color(QPalette::Base);

    // A tab whose page is still loading has no report: no level, not the secure look.
    QTcpServer stalled;
    ASSERT_TRUE(stalled.listen(QHostAddress::LocalHost));
    Window->btnNewClick();
    TEmbeddedWB* second = Window->CurrentWebBrowser();
    second->Navigate(QStringLiteral("http://127.0.0.1:%1/").arg(stalled.serverPort()));
    ASSERT_TRUE(WaitFor([&] { return second->Busy(); }));
    Window->PageControl1Change();
    EXPECT_EQ(Window->StatusBar1->PanelText(6), "");
    EXPECT_EQ(Window->IEAddress->lineEdit()->palette().color(QPalette::Base), plain);
    EXPECT_FALSE(Window->btnSecurity->property("secure").toBool());

    // Back on the first tab, its own level shows again.
    Tabs()->SetActivePage(Tabs()->Pages(1));
    Window->PageControl1Change();
    EXPECT_EQ(Window->StatusBar1->PanelText(6), "Security Level: UnSecure");
}

// The zone's name is drawn beside its icon in panel 4, and the panel's tooltip gives it whole.
TEST_F(ShellTest, ZoneNameIsShownBesideItsIcon) {
    OpenWindow();
    LocalHttpServer server;
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(LoadAndWaitTitle(b, server.Url("/page/1"), "Page 1"));
    TStatusBar* bar = Window->StatusBar1;
    ASSERT_TRUE(WaitFor([&] { return bar->PanelText(4) == "Local intranet"; }));

    const QRect panel = bar->PanelRect(4);
    const QFontMetrics fm(bar->font());
    EXPECT_GE(panel.width(), 16 + fm.horizontalAdvance("Local intranet"));
    // Text-coloured pixels right of the icon: the name is painted, not only stored.
    const QImage image = bar->grab(panel).toImage();
    const QColor text = bar->palette().color(QPalette::WindowText);
    int inked = 0;
    for (int x = 20; x < image.width() - 2; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qAbs(QColor(image.pixel(x, y)).lightness() - text.lightness()) < 60)
                ++inked;
    EXPECT_GT(inked, 20);

    QHelpEvent hover(QEvent::ToolTip, panel.center(), bar->mapToGlobal(panel.center()));
    QApplication::sendEvent(bar, &hover);
    EXPECT_TRUE(WaitFor([&] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), "Local intranet");
}

// An https address whose server never answers over TLS: the failed load shows the unsecured
// state, never the lock and level of a secure page.
TEST_F(ShellTest, AnHttpsAddressThatNeverConnectsShowsTheUnsecuredState) {
    OpenWindow();
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    const QColor plain = Window->IEAddress->lineEdit()->palette().color(QPalette::Base);
    // Nothing listens on the first port; the second one takes the connection and drops it.
    QTcpServer refusing;
    ASSERT_TRUE(refusing.listen(QHostAddress::LocalHost));
    const quint16 refused = refusing.serverPort();
    refusing.close();
    QTcpServer dropping;
    ASSERT_TRUE(dropping.listen(QHostAddress::LocalHost));
    QObject::connect(&dropping, &QTcpServer::newConnection, &dropping, [&] {
        while (QTcpSocket* s = dropping.nextPendingConnection()) {
            s->abort();
            s->deleteLater();
        }
    });
    for (const quint16 port : {refused, dropping.serverPort()}) {
        const QString address = QStringLiteral("https://127.0.0.1:%1/update").arg(port);
        SCOPED_TRACE(address.toStdString());
        bool started = false;
        const QMetaObject::Connection watch =
            QObject::connect(b, &QWebEngineView::loadStarted, [&] { started = true; });
        ASSERT_NO_FATAL_FAILURE(TypeAddress(Window.get(), address));
        EXPECT_TRUE(WaitFor(
            [&] { return started && !b->Busy() && b->ReportedSecureLockLevel() >= 0; }, 60000));
        QObject::disconnect(watch);
        EXPECT_EQ(b->url().port(), port);
        EXPECT_EQ(Window->StatusBar1->PanelText(6), "Security Level: UnSecure");
        EXPECT_FALSE(Window->btnSecurity->property("secure").toBool());
        EXPECT_EQ(Window->IEAddress->lineEdit()->palette().color(QPalette::Base), plain);
    }
}

// The user accepts a certificate the engine flagged: the page is shown, but with the unsecured
// look and level for as long as it is, another page of the host included (the engine serves it
// under the same exception without asking again), never the lock of a sound connection.
TEST_F(ShellTest, APageWhoseCertificateTheUserAcceptedShowsTheUnsecuredLook) {
    OpenWindow();
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    const QColor plain = Window->IEAddress->lineEdit()->palette().color(QPalette::Base);
    LocalHttpServer server(LocalHttpServer::Tls);
    auto unsecured = [&] {
        EXPECT_EQ(b->ReportedSecureLockLevel(), 0);
        EXPECT_EQ(Window->StatusBar1->PanelText(6), "Security Level: UnSecure");
        EXPECT_FALSE(Window->btnSecurity->property("secure").toBool());
        EXPECT_EQ(Window->IEAddress->lineEdit()->palette().color(QPalette::Base), plain);
    };

    Env.Answer(platform::mrYes); // "Open the page anyway?"
    ASSERT_NO_FATAL_FAILURE(TypeAddress(Window.get(), server.Url("/page/1")));
    ASSERT_TRUE(WaitFor(
        [&] { return b->title() == "Page 1" && !b->Busy() && b->ReportedSecureLockLevel() >= 0; },
        60000));
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_TRUE(Env.Shown[0].text.startsWith("The certificate of 127.0.0.1 is not valid"))
        << Env.Shown[0].text.toStdString();
    unsecured();

    // Away to another tab and back: the page keeps its look.
    Window->btnNewClick();
    ASSERT_NE(Window->CurrentWebBrowser(), b);
    Tabs()->SetActivePage(Tabs()->Pages(1));
    Window->PageControl1Change();
    ASSERT_EQ(Window->CurrentWebBrowser(), b);
    unsecured();

    ASSERT_NO_FATAL_FAILURE(TypeAddress(Window.get(), server.Url("/page/2")));
    ASSERT_TRUE(WaitFor(
        [&] { return b->title() == "Page 2" && !b->Busy() && b->ReportedSecureLockLevel() >= 0; },
        60000));
    EXPECT_EQ(Env.Shown.size(), 1) << "the engine keeps the exception for the host";
    unsecured();
}

// A page of a soundly certified host that shows a frame or an image of a host whose certificate
// error the user accepted (asked there, or earlier in another tab, when nothing is asked again)
// is not vouched for as a whole: the unsecured level and look, until the tab goes to a page
// without such content.
TEST_F(ShellTest, APageShowingContentOfAnAcceptedHostShowsTheUnsecuredLook) {
    // Made before the window: the engine reads the authorities it trusts when it starts.
    LocalHttpServer flagged(LocalHttpServer::Tls);      // 127.0.0.1, self-signed
    LocalHttpServer sound(LocalHttpServer::TrustedTls); // localhost, trusted
    flagged.Handler = [](const QString& path) {
        LocalHttpServer::Reply r;
        if (path == QLatin1String("/pic.png")) {
            r.Body = ImageBytes("PNG");
            r.ContentType = "image/png";
        } else {
            r.Body = LocalHttpServer::Page(QStringLiteral("Page ") + path.section(u'/', -1));
        }
        return r;
    };
    sound.Handler = [&](const QString& path) {
        LocalHttpServer::Reply r;
        if (path == QLatin1String("/framing")) {
            r.Body = LocalHttpServer::Page(
                QStringLiteral("Framing"),
                QStringLiteral("<iframe src=\"%1\"></iframe>").arg(flagged.Url("/page/Inner")));
        } else if (path == QLatin1String("/picture")) {
            r.Body = LocalHttpServer::Page(
                QStringLiteral("Picture"),
                QStringLiteral("<img src=\"%1\">").arg(flagged.Url("/pic.png")));
        } else if (path == QLatin1String("/later")) {
            // The frame comes when the user asks for it, after the page has loaded.
            r.Body = LocalHttpServer::Page(
                QStringLiteral("Later"),
                QStringLiteral("<button id=\"show\" style=\"width:200px;height:80px\" "
                               "onclick=\"var f = document.createElement('iframe'); f.src = "
                               "'%1'; document.body.appendChild(f);\">Show</button>")
                    .arg(flagged.Url("/page/Later")));
        } else {
            r.Body = LocalHttpServer::Page(QStringLiteral("Page ") + path.section(u'/', -1));
        }
        return r;
    };
    OpenWindow();
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    const QColor plain = Window->IEAddress->lineEdit()->palette().color(QPalette::Base);
    const QColor tooltip = Window->IEAddress->lineEdit()->palette().color(QPalette::ToolTipBase);
    ASSERT_NE(plain, tooltip);
    auto open = [&](const QString& address, const QString& title) {
        ASSERT_NO_FATAL_FAILURE(TypeAddress(Window.get(), address));
        TEmbeddedWB* tab = Window->CurrentWebBrowser();
        ASSERT_TRUE(WaitFor(
            [&] {
                return tab->title() == title && !tab->Busy() && tab->ReportedSecureLockLevel() >= 0;
            },
            60000))
            << address.toStdString();
    };
    auto look = [&](const char* level, bool secure) {
        EXPECT_EQ(Window->StatusBar1->PanelText(6),
                  QStringLiteral("Security Level: ") + QLatin1String(level));
        EXPECT_EQ(Window->btnSecurity->property("secure").toBool(), secure);
        EXPECT_EQ(Window->IEAddress->lineEdit()->palette().color(QPalette::Base),
                  secure ? tooltip : plain);
    };

    // The sound host alone is secure.
    ASSERT_NO_FATAL_FAILURE(open(sound.Url("/page/1"), "Page 1"));
    {
        SCOPED_TRACE("the sound host alone");
        look("128 Bit", true);
    }
    EXPECT_TRUE(Env.Shown.isEmpty());

    // Its page frames the flagged host: the user is asked and accepts.
    Env.Answer(platform::mrYes); // "Open the page anyway?"
    ASSERT_NO_FATAL_FAILURE(open(sound.Url("/framing"), "Framing"));
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_TRUE(Env.Shown[0].text.startsWith("The certificate of 127.0.0.1 is not valid"))
        << Env.Shown[0].text.toStdString();
    EXPECT_TRUE(flagged.Requests.contains("/page/Inner"));
    {
        SCOPED_TRACE("a frame of the host accepted there");
        look("UnSecure", false);
    }

    // The tab goes on to a page without such content: secure again.
    ASSERT_NO_FATAL_FAILURE(open(sound.Url("/page/2"), "Page 2"));
    {
        SCOPED_TRACE("the next page, without it");
        look("128 Bit", true);
    }

    // In other tabs the engine shows the accepted host's content without asking.
    struct Row {
        const char *path, *title, *fetched;
    };
    for (const Row& row :
         {Row{"/framing", "Framing", "/page/Inner"}, Row{"/picture", "Picture", "/pic.png"}}) {
        SCOPED_TRACE(row.path);
        const qsizetype asked = flagged.Requests.count(QLatin1String(row.fetched));
        Window->btnNewClick();
        ASSERT_NE(Window->CurrentWebBrowser(), b);
        ASSERT_NO_FATAL_FAILURE(open(sound.Url(QLatin1String(row.path)), row.title));
        EXPECT_EQ(flagged.Requests.count(QLatin1String(row.fetched)), asked + 1);
        look("UnSecure", false);
    }

    // A frame the page shows after its level was reported.
    ASSERT_NO_FATAL_FAILURE(open(sound.Url("/later"), "Later"));
    TEmbeddedWB* later = Window->CurrentWebBrowser();
    {
        SCOPED_TRACE("before the frame");
        look("128 Bit", true);
    }
    ASSERT_TRUE(ClickElement(later, QStringLiteral("show")));
    EXPECT_TRUE(WaitFor([&] {
        return flagged.Requests.contains("/page/Later") && later->ReportedSecureLockLevel() == 0;
    }));
    {
        SCOPED_TRACE("after the frame");
        look("UnSecure", false);
    }
    EXPECT_EQ(Env.Shown.size(), 1) << "the engine keeps the exception for the host";
}
