/*
 * Tests the main shell window, TfrmMain, and the free helpers it uses: the session clock text,
 * caption shortening, the half-height rule and hotkey code conversion are checked as pure
 * functions, while the ShellTest cases open the window through the fixture and check its start
 * page file, tab handling, tooltips, close questions, hotkeys read from Main.ini, status bar
 * layout and the single-instance guard. Env records each message shown and answers the questions
 * from a queue, and Tabs() gives the window's page control; most cases call OpenWindow first and
 * read results back through them.
 */
#include "ShellFixture.h"

#include "BrowserHelpers.h"
#include "LocalHttpServer.h"

#include "Desktop.h"
#include "controls/HotKey.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

// Each row gives two millisecond ticks and the clock text; the text is hours, minutes and seconds
// with no zero padding, so 3909000 ms is 3909 s, that is 1 h 5 min 9 s, "1:5:9".
TEST(SessionClock, WholeSecondsWithoutLeadingZeros) {
    struct Row {
        qint64 startTick, nowTick;
        const char* text;
    };
    const Row rows[] = {
        {0, 0, "0:0:0"},
        {0, 5000, "0:0:5"},
        {0, 3909000, "1:5:9"},
        {1999, 2000, "0:0:1"}, // the whole-second rule, not exact milliseconds
        {1000, 1999, "0:0:0"},
        {0, 90061000, "25:1:1"},
        // Past 49.7 days of uptime the clock keeps counting forward.
        {4294960000LL, 4294967295LL + 10000, "0:0:17"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GetSessionTimeText(SessionSeconds(r.startTick, r.nowTick)), r.text)
            << r.startTick << " -> " << r.nowTick;
}

// A caption is the title framed by one space on each side; titles over 20 UTF-16 units are cut to
// 20 and get "..." in place of the closing space, and "&" is doubled so the tab shows it literally
// instead of taking it as a mnemonic.
TEST(ShortenCaptionTest, Table) {
    const QString twenty = QStringLiteral("abcdefghijklmnopqrst");
    struct Row {
        QString title, caption;
    };
    const Row rows[] = {
        {"Example", " Example "},
        {twenty, " " + twenty + " "},
        {twenty + "u", " " + twenty + "..."},
        {twenty + "uvwxy", " " + twenty + "..."},
        {"A&B", " A&&B "},
        {"", "  "},
        // The cut never splits a surrogate pair (U+1F600 takes two UTF-16 units).
        {QStringLiteral("abcdefghijklmnopqrs") + QString::fromUcs4(U"\U0001F600") + "z",
         QStringLiteral(" abcdefghijklmnopqrs...")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ShortenCaption(r.title), r.caption) << r.title.toStdString();
    // Twenty units fit exactly: one space, twenty letters and one space make 22.
    EXPECT_EQ(ShortenCaption(twenty).size(), 22);
}

// Halves round to the even number on a tie: 815/2 = 407.5 gives 408, 813/2 = 406.5 gives 406, 1/2
// gives 0 and 3/2 gives 2, while 814 halves exactly to 407.
TEST(HalfHeightTest, HalvesGoToTheEvenNumber) {
    const std::pair<int, int> rows[] = {{815, 408}, {813, 406}, {814, 407}, {0, 0}, {1, 0}, {3, 2}};
    for (auto [h, half] : rows)
        EXPECT_EQ(HalfHeight(h), half) << h;
}

TEST(HotKeyControl, ShortCutCodesRoundTrip) {
    // The codes are those the shell uses as its default hotkeys; 16467 must give Ctrl+S and 49231
    // Ctrl+Alt+O.
    EXPECT_EQ(THotKey::ShortCutToKey(16467), QKeyCombination(Qt::ControlModifier, Qt::Key_S));
    EXPECT_EQ(THotKey::ShortCutToKey(49231),
              QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_O));
    // Converting a code to a key combination and back must give the same code, for the three
    // defaults and for two codes with other modifier bits.
    for (int code : {16467, 49231, 49224, 0x2000 | 0x70, 0x4000 | '7'})
        EXPECT_EQ(THotKey::KeyToShortCut(THotKey::ShortCutToKey(code)), code);
}

// Start-up writes Tab.mht into the test folder and makes a Favicons folder; no "Screen" entry may
// appear, and closing the window deletes Tab.mht again.
TEST_F(ShellTest, StartPageIsWrittenShownAndRemovedAtExit) {
    OpenWindow();
    const QString tab = Env.File("Tab.mht");
    EXPECT_TRUE(QFileInfo::exists(tab));
    EXPECT_EQ(Window->StartPagePath, tab);
    EXPECT_TRUE(QFileInfo(Env.File("Favicons")).isDir());
    EXPECT_FALSE(QFileInfo::exists(Env.File("Screen")));
    // Hidden behind the first browser tab, the " New " tab has no page and no engine process.
    TEmbeddedWB* first = Window->CurrentWebBrowser();
    ASSERT_NE(first, nullptr);
    // The first browser tab has a page loaded once it is no longer busy and a render process has
    // started.
    EXPECT_TRUE(WaitFor([&] { return !first->Busy() && first->page()->renderProcessPid() > 0; }));
    EXPECT_TRUE(Window->NewPage->url().isEmpty())
        << Window->NewPage->url().toString().toStdString();
    EXPECT_EQ(Window->NewPage->page()->renderProcessPid(), 0);
    // It shows the start page once it comes into view.
    ASSERT_TRUE(Tabs()->ClosePage(Tabs()->Pages(1)));
    // With the only browser tab closed, the " New " tab comes into view, which is when NewPage
    // loads the start page file.
    ASSERT_EQ(Tabs()->ActivePage(), Window->tsNew);
    EXPECT_TRUE(WaitFor([&] { return Window->NewPage->title() == "New Tab"; }))
        << Window->NewPage->title().toStdString();
    EXPECT_EQ(Window->NewPage->url(), QUrl::fromLocalFile(tab));
    CloseWindow();
    EXPECT_FALSE(QFileInfo::exists(tab));
}

// After the first show there are exactly two tabs: the " New " tab at position 0 and one browser
// tab at 1, which is made active.
TEST_F(ShellTest, FirstShowOpensOneBrowserTabAndLaterShowsDoNot) {
    OpenWindow();
    ASSERT_EQ(Tabs()->PageCount(), 2);
    EXPECT_EQ(Tabs()->ActivePageIndex(), 1);
    TAdvTabSheet* tab = Tabs()->Pages(1);
    EXPECT_EQ(tab->Tag, TagBrowser);
    auto* wb = Window->CurrentWebBrowser();
    ASSERT_NE(wb, nullptr);
    // A browser's object name is "WB_" followed by 17 digits.
    EXPECT_TRUE(QRegularExpression("^WB_\\d{17}$").match(wb->objectName()).hasMatch())
        << wb->objectName().toStdString();
    EXPECT_EQ(Tabs()->Pages(0)->Caption(), " New ");
    EXPECT_EQ(Tabs()->Pages(0)->Tag, TagNewTab);
    // Hiding and showing the window again must not open another browser tab.
    Window->hide();
    Window->show();
    QApplication::processEvents();
    EXPECT_EQ(Tabs()->PageCount(), 2);
}

// CurrentWebBrowser gives the browser that is a direct child of the active tab, NewPage while the
// " New " tab is active, and null otherwise.
TEST_F(ShellTest, CurrentWebBrowserOnTheThreeTabKinds) {
    OpenWindow();
    TEmbeddedWB* tabBrowser = Window->CurrentWebBrowser();
    ASSERT_NE(tabBrowser, nullptr);
    EXPECT_EQ(tabBrowser->parentWidget(), Tabs()->Pages(1));

    Tabs()->SetActivePageIndex(0);
    EXPECT_EQ(Window->CurrentWebBrowser(), Window->NewPage);

    // A hosted window's tab: its direct child is the window, even when that holds a browser.
    auto* hosted = new TAdvTabSheet(Tabs());
    hosted->Tag = TagFileBrowser;
    hosted->SetPageControl(Tabs());
    auto* inner = new QWidget(hosted);
    new TEmbeddedWB(inner);
    Tabs()->SetActivePage(hosted);
    // The browser here sits one level down inside the hosted widget, so it is not found.
    EXPECT_EQ(Window->CurrentWebBrowser(), nullptr);
}

TEST_F(ShellTest, ClosingTheOnlyBrowserTabLeavesTheNewTabInView) {
    OpenWindow();
    ASSERT_EQ(Tabs()->PageCount(), 2);
    ASSERT_TRUE(Tabs()->ClosePage(Tabs()->Pages(1)));
    EXPECT_EQ(Tabs()->PageCount(), 1);
    EXPECT_EQ(Tabs()->ActivePage(), Window->tsNew);
}

TEST_F(ShellTest, ClosingTheRightmostTabLandsOnTheFirstBrowserTabAndShowsIt) {
    OpenWindow();
    TEmbeddedWB* first = Window->CurrentWebBrowser();
    first->setHtml("<html><head><title>First page</title></head><body>1</body></html>");
    ASSERT_TRUE(WaitFor([&] { return first->title() == "First page"; }));
    Window->btnNewClick();
    ASSERT_EQ(Tabs()->PageCount(), 3);
    // The address box is given other text, so the checks below show it was set again from the tab
    // that comes into view.
    Window->IEAddress->setEditText("somewhere else");
    // The tab being closed is the last one, so the active tab becomes the first browser tab at
    // position 1.
    ASSERT_TRUE(Tabs()->ClosePage(Tabs()->Pages(2)));
    EXPECT_EQ(Tabs()->PageCount(), 2);
    EXPECT_EQ(Tabs()->ActivePageIndex(), 1);
    // The window now shows the tab it landed on, not the closed one.
    EXPECT_EQ(Window->windowTitle(), "First page");
    EXPECT_EQ(Window->StatusBar1->PanelText(3), "First page");
    EXPECT_EQ(Window->IEAddress->currentText(), first->LocationURL());
}

TEST_F(ShellTest, ClosingAMiddleTabGoesToTheNextOne) {
    OpenWindow();
    TAdvTabSheet* a = Tabs()->Pages(1);
    Window->btnNewClick();
    TAdvTabSheet* b = Tabs()->Pages(2);
    Window->btnNewClick();
    TAdvTabSheet* c = Tabs()->Pages(3);
    // Closing an active tab that has tabs after it selects the one that took its place, not the
    // one before it.
    Tabs()->SetActivePage(b);
    ASSERT_TRUE(Tabs()->ClosePage(b));
    EXPECT_EQ(Tabs()->ActivePage(), c);
    // Closing a tab after position 1 leaves the earlier tabs where they were.
    EXPECT_EQ(Tabs()->IndexOfPage(a), 1);
}

TEST_F(ShellTest, OnlyTheMailTabReenablesTheMailButton) {
    OpenWindow();
    struct Row {
        int tag;
        bool enabledAfter;
    };
    for (Row r : {Row{TagWebLinks, false}, Row{TagBrowser, false}, Row{TagMail, true}}) {
        // The button is disabled before each close so that only TabSheetClose can enable it again,
        // and it does so only for a mail tab.
        Window->btnMail->setEnabled(false);
        auto* sheet = new TAdvTabSheet(Tabs());
        sheet->Tag = r.tag;
        sheet->SetPageControl(Tabs());
        sheet->SetShowClose(true);
        // A tab built by hand gets the window's close handler the same way a real tab would, so
        // the close runs TabSheetClose.
        sheet->OnClose = [this](TAdvTabSheet* s) { Window->TabSheetClose(s); };
        Tabs()->SetActivePage(sheet);
        ASSERT_TRUE(Tabs()->ClosePage(sheet));
        EXPECT_EQ(Window->btnMail->isEnabled(), r.enabledAfter) << r.tag;
    }
}

TEST_F(ShellTest, HostedTabRefusingToCloseStaysOpen) {
    OpenWindow();
    auto* sheet = new TAdvTabSheet(Tabs());
    sheet->Tag = TagMail;
    sheet->SetPageControl(Tabs());
    // OnCloseQuery answering false makes ClosePage report false and keeps the tab, and it stays
    // the active page.
    sheet->OnCloseQuery = [](TAdvTabSheet*) { return false; };
    Tabs()->SetActivePage(sheet);
    EXPECT_FALSE(Tabs()->ClosePage(sheet));
    EXPECT_EQ(Tabs()->ActivePage(), sheet);
}

TEST_F(ShellTest, NewTabHasNoCloseButtonAndBrowserTabsDo) {
    OpenWindow();
    QTabBar* bar = Tabs()->TabBar();
    // Tab 1 is a browser tab and carries a close button on the right of its label.
    EXPECT_EQ(bar->tabButton(1, QTabBar::RightSide) != nullptr, true);
    Tabs()->SetActivePageIndex(0);
    // The " New " tab has no close button even while it is active.
    EXPECT_EQ(bar->tabButton(0, QTabBar::RightSide), nullptr);
}

TEST_F(ShellTest, SelectingTheNewTabFallsBackOrOpensATab) {
    OpenWindow();
    // With other tabs: the change lands on position 1, no tab is opened.
    Tabs()->setCurrentIndex(0); // as a person's choice: the change handler runs
    EXPECT_EQ(Tabs()->ActivePageIndex(), 1);
    EXPECT_EQ(Tabs()->PageCount(), 2);
    // As the only tab: a browser tab opens.
    Tabs()->ClosePage(Tabs()->Pages(1));
    ASSERT_EQ(Tabs()->PageCount(), 1);
    // The change handler is called directly here, as with the " New " tab being the only one it
    // opens a browser tab at position 1.
    Window->PageControl1Change();
    EXPECT_EQ(Tabs()->PageCount(), 2);
    EXPECT_EQ(Tabs()->ActivePageIndex(), 1);
}

TEST_F(ShellTest, AnyMouseButtonOnTheNewTabOpensABrowserTab) {
    OpenWindow();
    QTabBar* bar = Tabs()->TabBar();
    // Press and release on the " New " tab with each of three buttons opens one browser tab each
    // time, and the new tab is last and active.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        const int before = Tabs()->PageCount();
        QTest::mousePress(bar, button, {}, bar->tabRect(0).center());
        QTest::mouseRelease(bar, button, {}, bar->tabRect(0).center());
        EXPECT_EQ(Tabs()->PageCount(), before + 1);
        EXPECT_EQ(Tabs()->ActivePageIndex(), Tabs()->PageCount() - 1);
    }
    const int before = Tabs()->PageCount();
    // A click on a browser tab only selects it and opens nothing.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(Tabs()->PageCount(), before);
}

// A page's title is the server's text: the tab's tooltip shows it as written, whether the
// mouse passes over the tab or rests on it, and so does the status bar that names the page.
TEST_F(ShellTest, ATabsTooltipShowsThePagesTitleAsWritten) {
    OpenWindow();
    LocalHttpServer server;
    server.Handler = [](const QString&) {
        // The title is sent with its markup escaped, so the browser's title is the literal text
        // with angle brackets and "&", and a tip must show those characters instead of reading
        // them as rich text.
        return LocalHttpServer::Reply{"<title>&lt;h1&gt;Down&lt;/h1&gt; &amp; <b>out</b></title>"};
    };
    const QString title = QStringLiteral("<h1>Down</h1> & <b>out</b>");
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(LoadAndWaitTitle(b, server.Url("/t"), title));
    // The tab's hint holds the title among other text and is set some time after the title itself,
    // so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return Tabs()->Pages(1)->Hint().contains(title); }));
    const QString hint = Tabs()->Pages(1)->Hint();
    QTabBar* bar = Tabs()->TabBar();
    const QPoint over = bar->tabRect(1).center();
    const QPoint off = bar->tabRect(0).center();
    TStatusBar* status = Window->StatusBar1;
    // The status bar's panel 3 holds the page title alone, which is why its tip is compared with
    // the title and the tab's tip with the whole hint.
    ASSERT_EQ(status->PanelText(3), title);
    const QPoint panel = status->PanelRect(3).center();

    // Test processes share the display: another one's window may take the activation and hide
    // a tip at any moment, so the gesture is made again until its tip is on screen.
    auto tipOf = [](const std::function<void()>& gesture) {
        // A tip that is hidden stays on screen a moment longer: the next one is waited for.
        QToolTip::hideText();
        // If the last tip cannot be hidden within 5 seconds, the returned text makes the
        // comparison fail with a reason instead of reading an old tip.
        if (!WaitFor([] { return !QToolTip::isVisible(); }, 5000))
            return QStringLiteral("(the last tip stays)");
        QString shown;
        const bool seen = WaitFor(
            [&] {
                if (QLabel* tip = ShownToolTip()) {
                    shown = DisplayedText(tip);
                    return true;
                }
                // Each poll that sees no tip repeats the gesture, for at most 15 seconds.
                gesture();
                return false;
            },
            15000);
        return seen ? shown : QStringLiteral("(no tip shown)");
    };
    // The mouse passes over the tab (from the tab beside it, whose hint differs). The moves go
    // to the bar itself: the display's pointer may be over another process's window.
    auto moveTo = [bar](const QPoint& at) {
        // The event carries both the bar's local point and its screen position, as a real move
        // would.
        QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    };
    EXPECT_EQ(tipOf([&] {
                  moveTo(off);
                  moveTo(over);
              }),
              hint);
    // The mouse rests on the tab, and on the status bar's panel that names the page.
    EXPECT_EQ(tipOf([&] {
                  // A QEvent::ToolTip help event is what Qt sends when the mouse rests, so sending
                  // one asks for the tip without waiting for the pause.
                  QHelpEvent rest(QEvent::ToolTip, over, bar->mapToGlobal(over));
                  QApplication::sendEvent(bar, &rest);
              }),
              hint);
    EXPECT_EQ(tipOf([&] {
                  QHelpEvent rest(QEvent::ToolTip, panel, status->mapToGlobal(panel));
                  QApplication::sendEvent(status, &rest);
              }),
              title);
}

TEST_F(ShellTest, VisibleTabAssertions) {
    OpenWindow();
    // GetVisibleTab counts tabs in view, so index 0 gives the " New " tab.
    EXPECT_EQ(Window->GetVisibleTab(Tabs(), 0), Window->tsNew);
    Tabs()->Pages(1)->SetHint("hint one");
    EXPECT_EQ(Window->GetVisibleTabHint(Tabs(), 1), "hint one");
    // A null page control and an index past the tabs in view each raise std::logic_error with its
    // own assertion text, and the test checks each text exactly.
    try {
        Window->GetVisibleTab(nullptr, 0);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Assertion failure (Unit1, line 1860)");
    }
    try {
        Window->GetVisibleTab(Tabs(), 2);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Assertion failure (Unit1, line 1861)");
    }
}

TEST_F(ShellTest, CloseQuestions) {
    struct Row {
        int firstAnswer;
        bool autoHide;
        int secondAnswer;
        bool closes;
        int questions;
    };
    // Each row gives the answer to the exit question, whether the taskbar is set to hide itself,
    // the answer to a second question if one is queued, and whether the window may close; a second
    // question is asked only after Yes while the taskbar auto-hide item is checked.
    const Row rows[] = {
        {platform::mrNo, false, 0, false, 1},
        {platform::mrNo, true, 0, false, 1},
        {platform::mrYes, false, 0, true, 1},
        {platform::mrYes, true, platform::mrNo, false, 2},
        {platform::mrYes, true, platform::mrYes, true, 2},
    };
    for (const Row& r : rows) {
        OpenWindow(false);
        Window->MenuItem("AutoHideTaskbar1")->setChecked(r.autoHide);
        Env.Shown.clear();
        Env.Answer(r.firstAnswer);
        // A zero second answer means none is queued, for rows where no second question should
        // appear.
        if (r.secondAnswer)
            Env.Answer(r.secondAnswer);
        EXPECT_EQ(Window->FormCloseQuery(), r.closes);
        // The count of shown messages shows whether the second question was asked; ASSERT stops
        // the row before it reads entries that are not there.
        ASSERT_EQ(Env.Shown.size(), r.questions);
        EXPECT_EQ(Env.Shown[0].text, "Are you sure to Exit Norvalith?");
        EXPECT_EQ(Env.Shown[0].icon, platform::MsgIcon::Confirmation);
        EXPECT_EQ(Env.Shown[0].buttons, platform::mbYes | platform::mbNo);
        if (r.questions == 2) {
            EXPECT_EQ(Env.Shown[1].text,
                      "Do you really want to leave the Taskbar-Auto-Hidden activated?");
        }
        CloseWindow();
    }
}

TEST_F(ShellTest, RefusedCloseKeepsTheWindowAndItsFiles) {
    OpenWindow();
    // A No to the exit question keeps the window shown and leaves its start page file in place.
    Env.Answer(platform::mrNo);
    EXPECT_FALSE(Window->close());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(QFileInfo::exists(Env.File("Tab.mht")));
}

TEST_F(ShellTest, CloseRestoresTrayAndDesktopIconsOnlyWhenHidden) {
    OpenWindow(false);
    Window->MenuItem("HideSystemTray1")->setChecked(true);
    Window->MenuItem("DesktopIcons2")->setChecked(true);
    // The tray and desktop icons are hidden by hand, as the two checked menu items would have
    // them.
    platform::Desktop::SetTrayVisible(false);
    platform::Desktop::SetDesktopIconsVisible(false, Window->DesktopIconWindow);
    // FormClose shows both of them again and unchecks the tray item.
    Window->FormClose();
    EXPECT_TRUE(platform::Desktop::TrayVisible());
    EXPECT_TRUE(platform::Desktop::DesktopIconsVisible());
    EXPECT_FALSE(Window->MenuItem("HideSystemTray1")->isChecked());
}

TEST_F(ShellTest, HotKeysFromMainIni) {
    struct Row {
        // An empty ini string means Main.ini is removed and not written again for that row.
        const char* ini; // empty: no file
        int keys[3];
        bool error;
    };
    const Row rows[] = {
        {"", {16467, 49231, 49224}, false},
        {"[HotKeys]\nKey1=16468\nkey2=49232\nKEY3=49225\n", {16468, 49232, 49225}, false},
        {"[hotkeys]\nKey2=49232\n", {16467, 49232, 49224}, false},
        {"[HotKeys]\nKey1=abc\nKey2=49232\nKey3=\n", {16467, 49232, 49224}, true},
    };
    for (const Row& r : rows) {
        QFile::remove(Env.File("Main.ini"));
        if (*r.ini)
            ASSERT_TRUE(WriteFile(Env.File("Main.ini"), r.ini));
        Env.Shown.clear();
        OpenWindow(false);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Window->HotKeyValues[i], r.keys[i]) << r.ini << " key " << i;
        // The first hotkey control shows the value read for the first key.
        EXPECT_EQ(Window->HotKey1->HotKey(), r.keys[0]);
        EXPECT_EQ(Env.Shown.size(), r.error ? 1 : 0) << r.ini;
        if (r.error) {
            EXPECT_EQ(Env.Shown[0].icon, platform::MsgIcon::Error);
        }
        // The steps after a bad key still ran.
        EXPECT_GT(Window->StartTick, 0);
        CloseWindow();
    }
}

TEST_F(ShellTest, StartPageThatCannotBeWrittenIsReportedAndStartUpGoesOn) {
    // A folder at the start page's path makes writing the file fail.
    QDir().mkpath(Env.File("Tab.mht")); // a folder where the file should go
    OpenWindow();
    // The failure is reported once with a message naming Tab.mht, and start-up still creates
    // Favicons, starts the clock and opens both tabs.
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_TRUE(Env.Shown[0].text.contains("Tab.mht")) << Env.Shown[0].text.toStdString();
    EXPECT_TRUE(QFileInfo(Env.File("Favicons")).isDir());
    EXPECT_GT(Window->StartTick, 0);
    EXPECT_EQ(Tabs()->PageCount(), 2);
}

TEST_F(ShellTest, ClockWritesPanelOne) {
    OpenWindow(false);
    const auto saved = TfrmMain::TickCount;
    // The tick source is replaced so the elapsed time is exact: 3909000 ms after a StartTick of
    // 1000 is 3909 s, shown as "1:5:9".
    TfrmMain::TickCount = [] { return qint64(1000) + 3909000; };
    Window->StartTick = 1000;
    Window->Timer1Timer();
    // The real tick source is put back before any check, so later tests read the real clock.
    TfrmMain::TickCount = saved;
    // The clock text is followed by three spaces in panel 1, so the check is only on its start.
    EXPECT_TRUE(Window->StatusBar1->PanelText(1).startsWith("1:5:9   "))
        << Window->StatusBar1->PanelText(1).toStdString();
}

TEST_F(ShellTest, StatusPanelsHoldTheirTextInTheBarsFont) {
    OpenWindow();
    // A wide font, as a user's settings may give: the panels grow to it.
    QFont wide = Window->StatusBar1->font();
    wide.setStretch(QFont::UltraExpanded);
    Window->StatusBar1->setFont(wide);
    // FormResize and Timer1Timer set the panel widths and the clock text again for the new font.
    Window->FormResize();
    Window->Timer1Timer();
    Window->StatusBar1->SetPanelText(6, "Security Level: Unknown Bits");
    const QFontMetrics fm(Window->StatusBar1->font());
    for (int panel : {1, 2, 6}) {
        QString text = Window->StatusBar1->PanelText(panel);
        // A panel's text may hold line breaks; they are joined with spaces before its width is
        // measured.
        text.replace("\r\n", " ");
        // Each text must fit in its panel with 8 pixels to spare.
        EXPECT_LE(fm.horizontalAdvance(text.trimmed()),
                  Window->StatusBar1->PanelRect(panel).width() - 8)
            << panel << ": " << text.toStdString();
    }
    // The " New " tab in its own colours.
    TAdvTabSheet* tab = Tabs()->Pages(0);
    EXPECT_EQ(tab->TabColor, kMoneyGreen);
    EXPECT_EQ(tab->CaptionColor, kNavy);
    QTabBar* bar = Tabs()->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    const QImage strip = bar->grab().toImage();
    const QRect r = bar->tabRect(0);
    // The pixel is taken 3 pixels inside the lower-left corner of tab 0, inside the painted
    // background away from the border.
    EXPECT_EQ(QColor(strip.pixel(r.left() + 3, r.bottom() - 3)), kMoneyGreen);
}

TEST_F(ShellTest, ResizeGivesTheMiscGroupHalfTheTabHeight) {
    OpenWindow(false);
    // The utility tab is 815 pixels high; half of that by the even-rounding rule is 408, and that
    // height goes to both the group box and Panel9.
    Window->tsUtil->resize(200, 815);
    Window->FormResize();
    EXPECT_EQ(Window->GroupBox1->height(), 408);
    EXPECT_EQ(Window->Panel9->height(), 408);
    // The status bar font is 10 points after the resize.
    EXPECT_EQ(Window->StatusBar1->font().pointSize(), 10);
}

TEST_F(ShellTest, StatusBarItemTogglesTheBar) {
    OpenWindow();
    QAction* item = Window->MenuItem("StatusBar");
    // The status bar item starts checked, and each trigger flips both the check and the bar's
    // visibility.
    ASSERT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(Window->StatusBar1->isVisible());
    item->trigger();
    EXPECT_TRUE(Window->StatusBar1->isVisible());
}

TEST_F(ShellTest, SecondInstanceIsRefusedAndLeavesTheFirstUntouched) {
    OpenWindow();
    const QString tab = Env.File("Tab.mht");
    // The start page file's time is kept so that any rewrite by the second process shows up.
    const QDateTime written = QFileInfo(tab).lastModified();
    QTemporaryFile log;
    ASSERT_TRUE(log.open());
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The second process writes the messages it would show into this log file, which the test
    // reads afterwards.
    env.insert("NORVALITH_DIALOG_LOG", log.fileName());
    // It needs no screen: it must stop before it shows anything.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(NORVALITH_BINARY_DIR "/shell/norvalith"), {});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(second.waitForFinished(30000));
    // The refused instance ends on its own with exit code 0 within 30 seconds, after reporting
    // that the program is already running.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(log.readAll().contains("This program is already running."));
    EXPECT_TRUE(QFileInfo::exists(tab));
    // The first instance's start page file is still there with its time unchanged, and its window
    // is still shown.
    EXPECT_EQ(QFileInfo(tab).lastModified(), written);
    EXPECT_TRUE(Window->isVisible());
}
