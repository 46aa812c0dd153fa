/*
 * Drives the browser window through a local HTTP server and checks what a person sees: the address
 * box, the back and forward lists, Stop, Refresh and Home, pop-up handling, progress and titles,
 * and failed loads. Each test opens a window from the shared fixture and loads its current tab
 * with pages at "/page/n", whose titles it waits for. It then reads the buttons, status panel 3,
 * the window title and the tab captions. SetUp empties the typed-address list and the history
 * store before every test, so counts and completion lists hold only what that test put there.
 * Loads finish asynchronously, so most checks poll with WaitFor.
 */
#include "BrowserHelpers.h"
#include "HistoryStore.h"
#include "LocalHttpServer.h"
#include "ShellFixture.h"
#include "TypedUrls.h"
#include "core/Registry.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using platform::TEmbeddedWB;

namespace {
// Owns one local server per test, whose URLs carry the port it listens on, so tests build every
// address with Server.Url rather than a fixed string.
class NavigationTest : public ShellTest {
protected:
    // Both stores are reached through static calls, so they outlive a single test. Without this, a
    // typed address or visit left by an earlier test would change the list and count checks below.
    void SetUp() override {
        platform::TypedUrls::Clear();
        platform::HistoryStore::Default().Clear();
    }
    // Page(3) is the server's URL for "/page/3"; the tests expect that page's title to be "Page
    // 3".
    QString Page(int n) const { return Server.Url(QStringLiteral("/page/%1").arg(n)); }
    // Panel 3 of the status bar carries the current tab's title or status text, as the tests below
    // read it.
    QString PanelText3() const { return Window->StatusBar1->PanelText(3); }
    LocalHttpServer Server;
};

QList<QAction*> entriesOf(QMenu* menu) {
    return menu->actions();
}
} // namespace

TEST_F(NavigationTest, EnterInTheAddressBoxLoadsItAndRemembersWhatWasTyped) {
    OpenWindow();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    QLineEdit* edit = Window->IEAddress->lineEdit();
    edit->setText(Page(1));
    // The key as a person presses it: to the window, which hands it to the focused box.
    ASSERT_TRUE(ActivateInProcess(Window.get()));
    Window->IEAddress->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Window->IEAddress->hasFocus(); }));
    // The key goes to the window handle, not to the box, so the window's own key routing must pass
    // it on to the focused address box.
    QTest::keyClick(Window->windowHandle(), Qt::Key_Return);
    // Waits until the tab is no longer busy as well as titled, so the checks below see a finished
    // navigation.
    ASSERT_TRUE(WaitFor([&] { return Window->windowTitle() == "Page 1" && !wb->Busy(); }));
    EXPECT_EQ(Window->IEAddress->currentText(), Page(1));
    EXPECT_EQ(Window->windowTitle(), "Page 1");
    // The tab caption is the title padded with one space on each side.
    EXPECT_EQ(Tabs()->ActivePage()->Caption(), " Page 1 ");
    EXPECT_EQ(PanelText3(), "Page 1");

    // Go does the same; an address typed without its scheme is remembered as opened.
    Window->IEAddress->setEditText(Page(2).mid(7));
    Window->btnGo->click();
    ASSERT_TRUE(WaitFor([&] { return wb->title() == "Page 2" && !wb->Busy(); }));
    EXPECT_EQ(platform::TypedUrls::List(), QStringList({Page(2), Page(1)}));
    // Every completed visit of a browser tab is in the history store, the start page is not.
    EXPECT_EQ(platform::HistoryStore::Default().Find(Page(1))->Title, "Page 1");
    // Two visits: Page 1 and Page 2.
    EXPECT_EQ(platform::HistoryStore::Default().Count(), 2);
}

TEST_F(NavigationTest, AddressBoxCompletesFromTypedAndVisitedAddresses) {
    // One address is seeded in each source, so the rows below check completion from typed
    // addresses and from visits separately.
    platform::TypedUrls::Add(Server.Url("/typed/first"));
    platform::HistoryStore::Default().AddVisit(Server.Url("/visited/page"), "Visited");
    OpenWindow();
    QLineEdit* edit = Window->IEAddress->lineEdit();
    // The box completes while it has the keyboard focus, as a person typing into it.
    ASSERT_TRUE(ActivateInProcess(Window.get()));
    struct Row {
        QString typed, completed;
    };
    const QString host = Server.Url("").mid(7); // "127.0.0.1:PORT"
    const Row rows[] = {
        {Server.Url("/ty"), Server.Url("/typed/first")},
        {Server.Url("/vi"), Server.Url("/visited/page")},
        {host + "/vis", host + "/visited/page"}, // typed without the scheme
    };
    for (const Row& r : rows) {
        edit->setFocus();
        ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
        edit->clear();
        // keyClicks types character by character, so completion runs on each key as it would for a
        // person. clear() first removes the previous row's text and completion.
        QTest::keyClicks(edit, r.typed);
        // Example: typing the URL ending in "/ty" completes it to the one ending in
        // "/typed/first", and the selected rest is "ped/first".
        EXPECT_EQ(edit->text(), r.completed) << r.typed.toStdString();
        // The appended part is selected, so typing on replaces it.
        EXPECT_EQ(edit->selectedText(), r.completed.mid(r.typed.size()));
    }
}

TEST_F(NavigationTest, BackListShowsTenEntriesAndTravelsByTheirOffsets) {
    OpenWindow();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    // Sixteen loads leave fifteen back entries, Page 1 to Page 15, and nothing forward.
    for (int i = 1; i <= 16; ++i)
        ASSERT_TRUE(LoadAndWaitTitle(wb, Page(i), QStringLiteral("Page %1").arg(i)));
    EXPECT_TRUE(Window->btnBack->isEnabled());
    EXPECT_FALSE(Window->BtnForward->isEnabled());

    // The arrow of Back opens the drop-down filled with the back history.
    int shown = -1;
    // This timer is armed before the click. It counts the shown menu's entries and closes the
    // menu, so the click returns with the menu gone.
    QTimer::singleShot(300, [&] {
        shown = int(Window->pmnuLog->actions().size());
        Window->pmnuLog->close();
    });
    // A point 4 pixels inside the right edge and half way down, where the button's arrow part is
    // clicked rather than its main part.
    const QPoint arrow(Window->btnBack->width() - 4, Window->btnBack->height() / 2);
    QTest::mouseClick(Window->btnBack, Qt::LeftButton, {}, arrow);
    WaitFor([&] { return shown >= 0; });
    // Ten of the fifteen back entries are listed.
    EXPECT_EQ(shown, 10);
    EXPECT_TRUE(Window->ShowingBackList);

    // Calling the handler directly refills pmnuLog without showing it, so its actions can be read.
    Window->btnBackDropDown(Window->btnBack);
    QList<QAction*> back = entriesOf(Window->pmnuLog);
    ASSERT_EQ(back.size(), 10); // 15 entries, at most 10 shown
    // Nearest first: index 0 is one step back (Page 15) and index 9 is ten back (Page 6). The
    // entries are padded like tab captions.
    EXPECT_EQ(back[0]->text(), " Page 15 ");
    EXPECT_EQ(back[9]->text(), " Page 6 ");
    // The tooltip holds the entry's full address.
    EXPECT_EQ(back[2]->toolTip(), Page(13));
    back[2]->trigger(); // the third entry: three back
    ASSERT_TRUE(WaitFor([&] { return wb->title() == "Page 13"; }));
    EXPECT_TRUE(WaitFor([&] { return Window->BtnForward->isEnabled(); }));

    // From Page 13 the forward list holds Page 14, 15 and 16. Index 2 goes three forward to Page
    // 16, after which nothing is forward.
    Window->btnBackDropDown(Window->BtnForward);
    EXPECT_FALSE(Window->ShowingBackList);
    QList<QAction*> forward = entriesOf(Window->pmnuLog);
    ASSERT_EQ(forward.size(), 3);
    EXPECT_EQ(forward[0]->text(), " Page 14 ");
    forward[2]->trigger(); // the third entry: three forward
    ASSERT_TRUE(WaitFor([&] { return wb->title() == "Page 16"; }));
    EXPECT_TRUE(WaitFor([&] { return !Window->BtnForward->isEnabled(); }));

    // The plain button clicks each move a single step.
    Window->btnBackClick();
    EXPECT_TRUE(WaitFor([&] { return wb->title() == "Page 15"; }));
    Window->BtnForwardClick();
    EXPECT_TRUE(WaitFor([&] { return wb->title() == "Page 16"; }));
}

TEST_F(NavigationTest, BackgroundTabsNeverTouchButtonsStatusOrTitle) {
    OpenWindow();
    TEmbeddedWB* a = Window->CurrentWebBrowser();
    ASSERT_TRUE(LoadAndWaitTitle(a, Page(1), "Page 1"));
    ASSERT_TRUE(LoadAndWaitTitle(a, Page(2), "Page 2"));
    ASSERT_TRUE(Window->btnBack->isEnabled());

    Window->btnNewClick(); // a fresh tab has nothing to go back to
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(a, b);
    EXPECT_FALSE(Window->btnBack->isEnabled());
    ASSERT_TRUE(LoadAndWaitTitle(b, Page(7), "Page 7"));
    ASSERT_EQ(PanelText3(), "Page 7");

    // The background tab loads, goes back and renames its page: the window stays on tab b.
    ASSERT_TRUE(LoadAndWaitTitle(a, Page(3), "Page 3"));
    // Renaming the page changes tab a's title, which the window must not copy while tab b is
    // shown.
    Evaluate(a, "document.title = 'Background'; 1");
    ASSERT_TRUE(WaitFor([&] { return a->title() == "Background"; }));
    // The status-text handler is called with tab a as sender, as on a hover in a; panel 3 must
    // keep tab b's text.
    a->OnStatusTextChange(a, "http://hover.test/");
    EXPECT_EQ(PanelText3(), "Page 7");
    EXPECT_EQ(Window->windowTitle(), "Page 7");
    EXPECT_EQ(Window->IEAddress->currentText(), Page(7));
    EXPECT_FALSE(Window->btnBack->isEnabled());
    // Tab a sits at index 1. Its caption still reads Page 2, the title it had when it was left,
    // although it now shows Page 3.
    EXPECT_EQ(Tabs()->Pages(1)->Caption(), " Page 2 ");

    // Coming back to tab a shows its state.
    Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(Window->btnBack->isEnabled());
    // On return the panel shows the title tab a last had, "Background", and the box shows its
    // address.
    EXPECT_EQ(PanelText3(), "Background");
    EXPECT_EQ(Window->IEAddress->currentText(), Page(3));
}

TEST_F(NavigationTest, StopRefreshAndHome) {
    // Each path answers with a page named by its last segment, so "/home" gives title "home".
    // "/slow" waits three seconds first, long enough to press Stop while it loads.
    Server.Handler = [](const QString& path) {
        LocalHttpServer::Reply r{LocalHttpServer::Page(path.section('/', -1))};
        if (path == "/slow")
            r.DelayMs = 3000;
        return r;
    };
    // Home reads its address from this registry value, so it loads "/home" on the local server.
    platform::Registry::WriteString("Software\\Microsoft\\Internet Explorer\\Main", "Start Page",
                                    Server.Url("/home"));
    OpenWindow();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    Window->HomeBtnClick();
    ASSERT_TRUE(WaitFor([&] { return wb->title() == "home"; }));
    EXPECT_EQ(Window->IEAddress->currentText(), Server.Url("/home"));
    EXPECT_TRUE(WaitFor([&] { return !Window->BtnStop->isEnabled(); }));

    // Counting requests for "/home" shows that Refresh fetched the page again, for example going
    // from 1 to 2.
    const int before = int(Server.Requests.count("/home"));
    Window->ToolBtnRefreshClick();
    EXPECT_TRUE(WaitFor([&] { return Server.Requests.count("/home") == before + 1; }));

    wb->Navigate(Server.Url("/slow"));
    ASSERT_TRUE(WaitFor([&] { return Window->BtnStop->isEnabled(); }));
    Window->BtnStopClick();
    EXPECT_TRUE(WaitFor([&] { return !Window->BtnStop->isEnabled(); }));
    // The stopped load never replaced the page, so the title is still home's.
    EXPECT_EQ(wb->title(), "home");
}

TEST_F(NavigationTest, BlockedPopUpShowsTheMessageUntilTheNextNavigation) {
    OpenWindow();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    ASSERT_TRUE(LoadAndWaitTitle(wb, Page(1), "Page 1"));
    // Pop-ups start out blocked.
    ASSERT_FALSE(Window->AllowPopups);
    // window.open to a new address; with pop-ups blocked, the address box shows the message
    // instead of an address.
    Evaluate(wb, "window.open('/page/popup'); 1");
    const QString message = "PopUps are blocked. Go to Edit menu to allow popups.";
    ASSERT_TRUE(WaitFor([&] { return Window->IEAddress->currentText() == message; }));
    const QLineEdit* edit = Window->IEAddress->lineEdit();
    // The box takes this colour while it shows the message; the next navigation gives it another
    // one.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(192, 220, 192));
    // No tab was added, and the server never saw the pop-up's address.
    EXPECT_EQ(Tabs()->PageCount(), 2);
    EXPECT_FALSE(Server.Requests.contains("/page/popup"));

    ASSERT_TRUE(LoadAndWaitTitle(wb, Page(2), "Page 2"));
    EXPECT_EQ(Window->IEAddress->currentText(), Page(2));
    EXPECT_NE(edit->palette().color(QPalette::Base), QColor(192, 220, 192));
}

TEST_F(NavigationTest, AllowedPopUpOpensItsOwnAddressInANewTab) {
    OpenWindow();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    ASSERT_TRUE(LoadAndWaitTitle(wb, Page(1), "Page 1"));
    QAction* item = Window->MenuItem("AllowPopUp1");
    item->trigger();
    ASSERT_TRUE(Window->AllowPopups);
    ASSERT_TRUE(item->isChecked());
    // A title put in panel 3 that must not be taken as the pop-up's address.
    Window->StatusBar1->SetPanelText(3, "A title, not an address");

    // %26 is an encoded "&" in the query; it must reach both the tab and the server still encoded.
    Evaluate(wb, "window.open('/page/popup?a=%26'); 1");
    ASSERT_TRUE(WaitFor([&] { return Tabs()->PageCount() == 3; }));
    TEmbeddedWB* popup = Window->CurrentWebBrowser();
    ASSERT_NE(popup, wb);
    EXPECT_TRUE(WaitFor([&] { return popup->title() == "Page popup"; }));
    EXPECT_EQ(popup->LocationURL(), Server.Url("/page/popup?a=%26"));
    EXPECT_EQ(Window->IEAddress->currentText(), Server.Url("/page/popup?a=%26"));
    EXPECT_EQ(Server.Requests.count("/page/popup?a=%26"), 1); // opened once, in the tab only
}

TEST_F(NavigationTest, PopUpRefusedWhileLoadingKeepsThePermission) {
    // Every path answers only after three seconds, so the tab stays in the loading state.
    Server.Handler = [](const QString&) {
        return LocalHttpServer::Reply{LocalHttpServer::Page("slow"), {}, 3000};
    };
    OpenWindow();
    QAction* item = Window->MenuItem("AllowPopUp1");
    item->trigger();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    wb->Navigate(Server.Url("/slow"));
    ASSERT_TRUE(WaitFor([&] { return wb->ReadyState() == platform::READYSTATE_LOADING; }));
    TEmbeddedWB* window = wb;
    bool cancel = false;
    // NewWindow2 is called directly while the tab loads. It sets cancel, clears the window pointer
    // and opens no tab.
    Window->NewWindow2(wb, window, cancel, Server.Url("/page/popup"));
    EXPECT_TRUE(cancel);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(Tabs()->PageCount(), 2);
    EXPECT_TRUE(Window->AllowPopups);
    EXPECT_TRUE(item->isChecked());
    // The menu item still toggles: one more trigger turns pop-ups off.
    item->trigger();
    EXPECT_FALSE(Window->AllowPopups);
}

TEST_F(NavigationTest, ProgressAndTitleRules) {
    OpenWindow();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    ASSERT_TRUE(LoadAndWaitTitle(wb, Page(1), "Page 1"));
    QProgressBar* bar = Window->ProgressBar1;
    // 50 of 200 shows as 25, a percentage.
    Window->ProgressChange(wb, 50, 200);
    EXPECT_TRUE(bar->isVisibleTo(Window.get()));
    EXPECT_EQ(bar->value(), 25);
    Window->ProgressChange(wb, 99, 0); // no maximum: the bar stays as it is
    EXPECT_EQ(bar->value(), 25);
    // DownloadComplete hides the bar.
    Window->DownloadComplete(wb);
    EXPECT_FALSE(bar->isVisibleTo(Window.get()));

    // "about:blank" keeps the caption; the tab caption is made from it.
    Window->setWindowTitle("An older caption that is long");
    // With "about:blank" as title the window caption stays. The tab caption takes the caption's
    // first 20 characters, "An older caption tha", after a leading space and followed by "...".
    // Panel 3 shows the raw title.
    Window->TitleChange(wb, "about:blank");
    EXPECT_EQ(Window->windowTitle(), "An older caption that is long");
    EXPECT_EQ(Tabs()->ActivePage()->Caption(), " An older caption tha...");
    EXPECT_EQ(PanelText3(), "about:blank");
}

TEST_F(NavigationTest, AFailedNavigationNamesTheAddressNeverABlankPage) {
    OpenWindow();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    ASSERT_TRUE(LoadAndWaitTitle(wb, Page(1), "Page 1"));
    // Words typed into the address box are no address: a message names them.
    Window->IEAddress->setEditText("two words here");
    Window->btnGo->click();
    // Env.Shown records each message the window asked to show; the last one names the typed words
    // in quotes.
    ASSERT_FALSE(Env.Shown.isEmpty());
    EXPECT_TRUE(Env.Shown.last().text.contains("\"two words here\"")) << Env.Shown.last().text;
    EXPECT_EQ(wb->url().toString(), Page(1)) << "the page stays as it was";

    // A refused connection: the engine's error page, which names the host, under its title.
    QTcpServer closed;
    // Listening without a port picks a free one, and closing it at once leaves a local port where
    // connections are refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/gone").arg(closed.serverPort());
    closed.close();
    Window->IEAddress->setEditText(refused);
    Window->btnGo->click();
    QString shown;
    EXPECT_TRUE(WaitFor([&] {
        // The error page's text is read by script, and the wait also requires the tab to stop
        // being busy.
        shown = Evaluate(wb, "document.body ? document.body.innerText : ''").toString();
        return !wb->Busy() && shown.contains("127.0.0.1 refused to connect");
    })) << shown.toStdString();
    // The title now belongs to the error page, not to the last good page.
    EXPECT_NE(Window->windowTitle(), "Page 1");
    EXPECT_EQ(Window->IEAddress->currentText(), refused);
}
