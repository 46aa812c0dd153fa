/*
 * Main window of a tabbed browser shell. FormCreate refuses a second running instance, then builds
 * the toolbars, address and search boxes, hidden side panel, tabs and status bar, and in
 * separately guarded steps adds menus, writes the start page, makes the Favicons folder and sets
 * up hot keys. The first show fills the screen and opens the first browser tab. Switching tabs
 * makes the address box, title, status bar and buttons follow the active browser, and display
 * events from background browsers are dropped. Closing asks hosted windows and the user, then
 * releases hot keys, restores hidden items and deletes the start page.
 */
#include "MainWindow.h"

#include "Application.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "TypedUrls.h"
#include "controls/AdvPageControl.h"
#include "controls/HotKey.h"
#include "controls/PlainTip.h"
#include "controls/StatusBar.h"
#include "core/IniFile.h"
#include "core/ProgramFolder.h"
#include "core/SingleInstance.h"
#include "encoder/TextEncoder.h"
#include "hosting/HostedKinds.h"
#include "hosting/HostedTab.h"
#include "hotkeys/HotKeyCommands.h"
#include "navigation/AddressCompleter.h"
#include "search/HighlightText.h"
#include "search/SearchEngines.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QPainter>
#include <QProgressBar>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <stdexcept>

using platform::Dialogs;
using platform::MsgIcon;

namespace {
// The window title from construction until followActiveBrowser replaces it with the active
// browser's location name.
const QString kCaption = QStringLiteral("Norvalith v6.0");
// Caption of each new browser tab until PageControl1Change gives it the page's shortened location
// name.
const QString kBlankCaption = QStringLiteral("blank - Norvalith");

// Runs a routine whenever the watched widget changes its size.
class ResizeWatcher : public QObject {
public:
    // Parented to the watched widget, so the watcher is destroyed with it; it filters that
    // widget's events from construction on.
    ResizeWatcher(QWidget* watched, std::function<void()> onResize)
        : QObject(watched), FOnResize(std::move(onResize)) {
        watched->installEventFilter(this);
    }

protected:
    // The routine runs inside Guard, so its failure is shown rather than thrown out of the event
    // filter; returning false lets the widget still handle the resize itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            platform::Guard([&] { FOnResize(); });
        return false;
    }

private:
    std::function<void()> FOnResize;
};

// The "Misc" page's group box and the panel below it, each half the page's height.
void sizeMiscPage(QWidget* page, QWidget* groupBox, QWidget* below) {
    // The group box starts at the top and the panel directly below it, both as wide as the page
    // and each h high.
    const int h = HalfHeight(page->height());
    groupBox->setGeometry(0, 0, page->width(), h);
    below->setGeometry(0, h, page->width(), h);
}

// Images of ImageList1: 0 Web Links, 1 mail, 2 history and file browser, 3 the " New " tab,
// 4 history drop-down entries; favicons are appended after these.
QList<QIcon> standardImages(QStyle* style) {
    // The order is the index scheme above: tsNew's SetImageIndex(3) depends on the " New " tab
    // image being fourth.
    return {style->standardIcon(QStyle::SP_FileDialogContentsView),
            style->standardIcon(QStyle::SP_MessageBoxInformation),
            style->standardIcon(QStyle::SP_ComputerIcon), style->standardIcon(QStyle::SP_FileIcon),
            style->standardIcon(QStyle::SP_ArrowRight)};
}

} // namespace

// Tab caption from a page title: at most 20 UTF-16 units, framed by spaces, with "..." in place of
// the closing space when cut, and each '&' doubled so it is not taken as a mnemonic.
QString ShortenCaption(const QString& title) {
    // Twenty characters, but never half of a surrogate pair.
    qsizetype n = qMin<qsizetype>(title.size(), 20);
    // When the 20th unit is a high surrogate whose low half is the 21st, n drops to 19 and the
    // whole pair is left out.
    if (n < title.size() && n > 0 && title.at(n - 1).isHighSurrogate() &&
        title.at(n).isLowSurrogate())
        --n;
    QString text = title.left(n);
    // Doubling comes after the cut, so the 20-unit limit counts each '&' once; the caption itself
    // can then be longer.
    text.replace(u'&', QStringLiteral("&&"));
    // Tests the title's own length, not n: a 21-unit title cut back to 19 units still ends in
    // "...", a 20-unit one gets a closing space.
    return title.size() <= 20 ? u' ' + text + u' ' : u' ' + text + QStringLiteral("...");
}

int HalfHeight(int height) {
    // Rounds to nearest, halves going to the even neighbour in the default rounding mode: 301
    // gives 150, 303 gives 152.
    return int(std::nearbyint(height / 2.0));
}

// IPv4 addresses of all interfaces except loopback, as text in the order Qt lists them; empty when
// there are none.
QStringList GetLocalIPList() {
    QStringList list;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            list.append(a.toString());
    return list;
}

// Frameless window; all setup happens in FormCreate, which returns before any layout is built when
// another instance already runs.
TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);
    setWindowFlag(Qt::FramelessWindowHint);
    FormCreate();
}

// findChildren searches recursively, so the browsers of every tab and of the " New " tab are
// included; a deleted child leaves its parent's child list, so the base destructor does not delete
// it again.
TfrmMain::~TfrmMain() {
    // Browser controls unbind from this window before the window's members go.
    for (TEmbeddedWB* wb : findChildren<TEmbeddedWB*>())
        delete wb;
}

// Finds an action by object name anywhere below the window; null when none has that name.
QAction* TfrmMain::MenuItem(const QString& name) const {
    return findChild<QAction*>(name);
}

// ---------------------------------------------------------------------------------------------
// Layout

void TfrmMain::buildLayout() {
    // Builds one column top to bottom: two 36-pixel toolbar rows, the splitter with side panel and
    // tab control taking all extra height, then the status bar; afterwards it wires the handlers
    // and starts Timer1.
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    auto* dock1 = new QWidget(central);
    dock1->setObjectName(QStringLiteral("AdvDockPanel1"));
    dock1->setFixedHeight(36);
    auto* dock1Layout = new QHBoxLayout(dock1);
    dock1Layout->setContentsMargins(0, 0, 0, 0);
    AdvToolBar2 = new QToolBar(dock1);
    AdvToolBar2->setObjectName(QStringLiteral("AdvToolBar2"));
    AdvToolBar2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    dock1Layout->addWidget(AdvToolBar2);
    column->addWidget(dock1);

    auto* dock3 = new QWidget(central);
    dock3->setObjectName(QStringLiteral("AdvDockPanel3"));
    dock3->setFixedHeight(36);
    auto* dock3Layout = new QHBoxLayout(dock3);
    dock3Layout->setContentsMargins(0, 0, 0, 0);
    AdvToolBar1 = new QToolBar(dock3);
    AdvToolBar1->setObjectName(QStringLiteral("AdvToolBar1"));
    AdvToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    dock3Layout->addWidget(AdvToolBar1);
    column->addWidget(dock3);

    QStyle* st = style();
    // Each toolbar button gets a standard icon, text beside it, a tooltip from the text without
    // padding spaces (" Exit" tips as "Exit") and an object name for lookup.
    auto button = [&](QToolBar* bar, const char* name, const QString& text,
                      QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(text.trimmed());
        b->setIcon(st->standardIcon(icon));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->addWidget(b);
        return b;
    };

    // MainMenu1, pmOthers and pmExit are used below, so buildMenus comes before them and before
    // the charset item is looked up by name.
    buildMenus();
    FPage.CharsetItem = MenuItem(QStringLiteral("CharSetAutomatic"));
    AdvToolBar2->addWidget(MainMenu1);
    AdvToolBar2->addSeparator();
    btnBack = button(AdvToolBar2, "btnBack", QStringLiteral("Back"), QStyle::SP_ArrowBack);
    BtnForward =
        button(AdvToolBar2, "BtnForward", QStringLiteral("Forward"), QStyle::SP_ArrowForward);
    // Back and Forward share one history menu; which button opened it is read from
    // FNavigation.DropDownButton when the menu is about to show, with Back as fallback.
    pmnuLog = new QMenu(this);
    pmnuLog->setObjectName(QStringLiteral("pmnuLog"));
    btnBack->setPopupMode(QToolButton::MenuButtonPopup);
    BtnForward->setPopupMode(QToolButton::MenuButtonPopup);
    btnBack->setMenu(pmnuLog);
    BtnForward->setMenu(pmnuLog);
    BtnForward->setEnabled(false);
    BtnStop = button(AdvToolBar2, "BtnStop", QStringLiteral("Stop"), QStyle::SP_BrowserStop);
    BtnStop->setEnabled(false);
    BtnFavorites =
        button(AdvToolBar2, "BtnFavorites", QStringLiteral("Favorites"), QStyle::SP_DirLinkIcon);
    ToolBtnRefresh =
        button(AdvToolBar2, "ToolBtnRefresh", QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
    ToolBtnSearch = button(AdvToolBar2, "ToolBtnSearch", QStringLiteral("Search"),
                           QStyle::SP_FileDialogContentsView);
    HomeBtn = button(AdvToolBar2, "HomeBtn", QStringLiteral("Home"), QStyle::SP_DirHomeIcon);
    // Print and Open have no text, so their tooltips are set by hand.
    PrintBtn = button(AdvToolBar2, "PrintBtn", QString(), QStyle::SP_FileDialogDetailedView);
    PrintBtn->setToolTip(QStringLiteral("Print"));
    OpenBtn = button(AdvToolBar2, "OpenBtn", QString(), QStyle::SP_DialogOpenButton);
    OpenBtn->setToolTip(QStringLiteral("Open"));
    btnTools = button(AdvToolBar2, "btnTools", QStringLiteral("Other Tools"),
                      QStyle::SP_FileDialogListView);
    btnTools->setPopupMode(QToolButton::InstantPopup);
    btnTools->setMenu(pmOthers);
    btnMail =
        button(AdvToolBar2, "btnMail", QStringLiteral("Mail"), QStyle::SP_MessageBoxInformation);

    btnNew = button(AdvToolBar1, "btnNew", QStringLiteral("New Page"), QStyle::SP_FileIcon);
    btnSecurity = button(AdvToolBar1, "btnSecurity", QString(), QStyle::SP_MessageBoxWarning);
    IEAddress = new QComboBox(AdvToolBar1);
    IEAddress->setObjectName(QStringLiteral("IEAddress"));
    IEAddress->setEditable(true);
    // NoInsert: pressing Enter does not add the typed address to the drop-down list.
    IEAddress->setInsertPolicy(QComboBox::NoInsert);
    IEAddress->setMinimumWidth(420);
    IEAddress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FAddressPalette = IEAddress->lineEdit()->palette();
    IEAddressCompleter = new TAddressCompleter(IEAddress);
    AdvToolBar1->addWidget(IEAddress);
    btnGo = button(AdvToolBar1, "btnGo", QStringLiteral("Go"), QStyle::SP_CommandLink);
    AdvToolBar1->addSeparator();
    SearchEngine = new QComboBox(AdvToolBar1);
    SearchEngine->setObjectName(QStringLiteral("SearchEngine"));
    SearchEngine->setMinimumWidth(150);
    // A text can be typed too: names outside the list ("Bits & Pieces") are reached that way.
    SearchEngine->setEditable(true);
    SearchEngine->setInsertPolicy(QComboBox::NoInsert);
    SearchEngine->setMaxVisibleItems(30);
    SearchEngine->addItems(SearchEngineBoxItems());
    // The box starts empty; FormShow selects the first engine once the window is first shown.
    SearchEngine->setCurrentIndex(-1);
    AdvToolBar1->addWidget(SearchEngine);
    edSearch = new QLineEdit(AdvToolBar1);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setMinimumWidth(180);
    edSearch->setMaximumWidth(260);
    AdvToolBar1->addWidget(edSearch);
    btnSearch = button(AdvToolBar1, "btnSearch", QStringLiteral("Search"),
                       QStyle::SP_FileDialogContentsView);
    ExitBtn = button(AdvToolBar1, "ExitBtn", QStringLiteral(" Exit"), QStyle::SP_DialogCloseButton);
    ExitBtn->setPopupMode(QToolButton::MenuButtonPopup);
    ExitBtn->setMenu(pmExit);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    buildSidePanel();
    Splitter1->addWidget(PageControl);
    PageControl1 = new TAdvPageControl(Splitter1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->Images = standardImages(st);
    Splitter1->addWidget(PageControl1);
    // The tab control takes all extra width; the side panel starts at 210 pixels, its fixed width.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({210, 1000});
    column->addWidget(Splitter1, 1);

    // The " New " tab and its browser.
    tsNew = new TAdvTabSheet(PageControl1);
    tsNew->setObjectName(QStringLiteral("tsNew"));
    tsNew->Tag = TagNewTab;
    tsNew->SetCaption(QStringLiteral(" New "));
    tsNew->TabColor = kMoneyGreen;
    tsNew->CaptionColor = kNavy;
    tsNew->SetImageIndex(3);
    tsNew->SetPageControl(PageControl1);
    auto* newLayout = new QVBoxLayout(tsNew);
    newLayout->setContentsMargins(0, 0, 0, 0);
    NewPage = new TEmbeddedWB(tsNew);
    NewPage->setObjectName(QStringLiteral("NewPage"));
    NewPage->DisableCtrlShortcutN = true;
    NewPage->EnableFormAutoComplete = true;
    NewPage->EnableThemes = true;
    NewPage->AddToHistory = false; // its page is the program's own start page
    NewPage->LoadSettings();
    newLayout->addWidget(NewPage);

    buildStatusBar();
    column->addWidget(StatusBar1);

    // Hidden controls of the hot keys.
    edHotKey1 = new QLineEdit(central);
    edHotKey2 = new QLineEdit(central);
    edHotKey3 = new QLineEdit(central);
    edHotKey1->setObjectName(QStringLiteral("edHotKey1"));
    edHotKey2->setObjectName(QStringLiteral("edHotKey2"));
    edHotKey3->setObjectName(QStringLiteral("edHotKey3"));
    // gbKeys is used in the hiding loop below, so buildHotKeysPanel runs first.
    buildHotKeysPanel(central);
    for (QWidget* w : {static_cast<QWidget*>(edHotKey1), static_cast<QWidget*>(edHotKey2),
                       static_cast<QWidget*>(edHotKey3), static_cast<QWidget*>(gbKeys)})
        w->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Fires once a second from the end of buildLayout; Timer1Timer does the work.
    Timer1->setInterval(1000);

    // Handlers.
    auto on = [this](QToolButton* b, void (TfrmMain::*handler)()) {
        connect(b, &QToolButton::clicked, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
    };
    on(btnNew, &TfrmMain::btnNewClick);
    on(btnGo, &TfrmMain::btnGoClick);
    on(btnBack, &TfrmMain::btnBackClick);
    on(BtnForward, &TfrmMain::BtnForwardClick);
    on(BtnStop, &TfrmMain::BtnStopClick);
    on(ToolBtnRefresh, &TfrmMain::ToolBtnRefreshClick);
    on(HomeBtn, &TfrmMain::HomeBtnClick);
    on(ExitBtn, &TfrmMain::ExitBtnClick);
    on(btnSearch, &TfrmMain::btnSearchClick);
    on(btnMail, &TfrmMain::btnMailClick);
    on(PrintBtn, &TfrmMain::PrintBtnClick);
    on(OpenBtn, &TfrmMain::OpenBtnClick);
    on(ToolBtnSearch, &TfrmMain::ToolBtnSearchClick);
    connect(SearchEngine, &QComboBox::activated, this,
            [this] { platform::Guard([&] { SearchEngineSelect(); }); });
    // Keys of the address and search boxes, and which arrow opens the history drop-down.
    // The box hands keys to its edit directly, past the edit's own filters: watch both.
    IEAddress->installEventFilter(this);
    IEAddress->lineEdit()->installEventFilter(this);
    edSearch->installEventFilter(this);
    btnBack->installEventFilter(this);
    BtnForward->installEventFilter(this);
    // The shared history menu is filled just before it shows, for whichever button opened it.
    connect(pmnuLog, &QMenu::aboutToShow, this, [this] {
        platform::Guard([&] {
            btnBackDropDown(FNavigation.DropDownButton ? FNavigation.DropDownButton : btnBack);
        });
    });
    pmnuLog->setToolTipsVisible(true);
    // The travel log hands each entry to TravelLog1Entry, which can set cancel.
    TravelLog1.OnEntry = [this](const QString& title, const QString& url, bool& cancel) {
        TravelLog1Entry(title, url, cancel);
    };
    connect(Timer1, &QTimer::timeout, this, [this] { platform::Guard([&] { Timer1Timer(); }); });
    readPolicySwitches();
    // Switching tabs runs the full update in PageControl1Change; after a close,
    // refreshFromActiveTab updates the window without caption or favicon work.
    PageControl1->OnChange = [this] { platform::Guard([&] { PageControl1Change(); }); };
    PageControl1->OnAfterClose = [this] { platform::Guard([&] { refreshFromActiveTab(); }); };
    PageControl1->OnMouseDown = [this](Qt::MouseButton b, const QPoint& p) {
        platform::Guard([&] { PageControl1MouseDown(b, p); });
    };
    PageControl1->OnMouseMove = [this](const QPoint& p) {
        platform::Guard([&] { PageControl1MouseMove(p); });
    };
    // Started only after all controls and handlers exist.
    Timer1->start();
}

void TfrmMain::buildSidePanel() {
    // A 210-pixel tab widget with Favorites, Cookies, Misc, Tree and History pages, built hidden;
    // buildPanelPages runs once all five pages exist.
    PageControl = new QTabWidget(Splitter1);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setFixedWidth(210);
    auto page = [this](const char* name, const QString& caption) {
        auto* w = new QWidget(PageControl);
        w->setObjectName(QLatin1String(name));
        PageControl->addTab(w, caption);
        return w;
    };
    page("tsFavorites", QStringLiteral("Favorites"));
    QWidget* cookies = page("tsCookies", QStringLiteral("Cookies"));
    auto* cookiesLayout = new QVBoxLayout(cookies);
    DateTimePicker1 = new QDateTimeEdit(cookies);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    cookiesLayout->addWidget(DateTimePicker1);
    tsUtil = page("tsUtil", QStringLiteral("Misc"));
    GroupBox1 = new QGroupBox(tsUtil);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // The text encoder lives inside the Misc page's group box, the upper half of the page.
    TextEncoder = new TTextEncoder(GroupBox1);
    Panel9 = new QWidget(tsUtil);
    Panel9->setObjectName(QStringLiteral("Panel9"));
    // The hidden panel's pages get their size only when the panel is first shown, long after
    // the window's own resize: the page sizes its halves whenever it changes size itself.
    new ResizeWatcher(tsUtil, [this] { sizeMiscPage(tsUtil, GroupBox1, Panel9); });
    page("tsTree", QStringLiteral(" Tree "));
    page("tsHistory", QStringLiteral(" History "));
    buildPanelPages();
    PageControl->hide();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TfrmMain::FormCreate() {
    // Only one instance may run: a second one drops its lock object, tells the user, sets
    // FTerminated and returns before buildLayout, so none of the window's controls exist for it.
    FInstance = std::make_unique<platform::SingleInstance>(QStringLiteral("Norvalith"));
    if (!FInstance->Acquire()) {
        FInstance.reset();
        Dialogs::ShowMessage(QStringLiteral("This program is already running."));
        FTerminated = true;
        return;
    }
    // Every guarded step below uses controls made here: MainMenu1, tsNew, NewPage, the hot key
    // edits and DateTimePicker1.
    buildLayout();
    // Each later step reports its own failure and the others still run.
    platform::Guard([&] {
        // The history and favorites menus take their places in the menu bar.
        const QList<QAction*> tops = MainMenu1->actions();
        auto* history = new QMenu(QStringLiteral("&History"), MainMenu1);
        history->setObjectName(QStringLiteral("HistoryMenu"));
        // tops.value(2) is the third top-level action from before any insertion, and History goes
        // in front of it (at the end when there are fewer than three, as value then gives null);
        // Favorites then goes before the sixth action of the updated list, which already holds
        // History.
        MainMenu1->insertMenu(tops.value(2), history);
        auto* favorites = new QMenu(QStringLiteral("F&avorites"), MainMenu1);
        favorites->setObjectName(QStringLiteral("FavoritesMenu1"));
        MainMenu1->insertMenu(MainMenu1->actions().value(5), favorites);
        buildPanelMenus(history, favorites);
    });
    // Set before the steps that build paths from it; names are appended to it directly, so it has
    // to end in a separator.
    ExeDir = platform::ProgramFolder();
    platform::Guard([&] { writeStartPage(); });
    platform::Guard([&] {
        // A folder that cannot be made is thrown so that Guard shows the message; start-up goes
        // on.
        WorkFolder = ExeDir + QStringLiteral("Favicons/");
        if (!QDir().mkpath(WorkFolder))
            throw std::runtime_error(("Cannot create folder " + WorkFolder).toStdString());
    });
    platform::Guard([&] { DesktopIconWindow = platform::Desktop::FindDesktopIconWindow(); });
    // A bad key in Main.ini is reported and replaced by its default: the keys still register.
    platform::Guard([&] { readHotKeys(); });
    // Registers whatever readHotKeys left in HotKeyValues, defaults included, even when
    // readHotKeys threw after finding bad keys.
    platform::Guard([&] { registerHotKeys(); });
    StartTick = TickCount();
    // The cookies page's date picker starts at today.
    DateTimePicker1->setDate(QDate::currentDate());
}

namespace {
// Runs its action once, when the watched widget is first seen in view, then goes. A widget shown
// only for a moment (the first tab while the window opens, before the window's first browser tab
// takes its place) does not count: whether it is still in view is asked once events have run.
class TFirstShowWatcher : public QObject {
public:
    // Parented to the watched widget so it is destroyed with it; the caller installs it as event
    // filter separately.
    TFirstShowWatcher(QWidget* watched, std::function<void()> action)
        : QObject(watched), FWatched(watched), FAction(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The check is queued: by the time it runs, a page shown only while the window was opening
        // has been hidden again and is skipped.
        if (event->type() == QEvent::Show && FAction)
            QMetaObject::invokeMethod(this, [this] { runIfInView(); }, Qt::QueuedConnection);
        // Passes every event on; the Show event is never consumed.
        return QObject::eventFilter(watched, event);
    }

private:
    void runIfInView() {
        // Later Show events queue further checks; once FAction is empty they do nothing.
        if (!FAction || !FWatched->isVisible())
            return;
        // The action is moved out and the watcher scheduled for deletion before it runs, so a Show
        // caused by the action itself cannot run it a second time.
        auto action = std::move(FAction);
        FAction = nullptr;
        deleteLater();
        platform::Guard(action);
    }
    QWidget* FWatched;
    std::function<void()> FAction;
};
} // namespace

void TfrmMain::writeStartPage() {
    // Copies the embedded start page to Tab.mht beside the program; QSaveFile writes a temporary
    // file and renames it on commit, so the file is either complete or not replaced.
    StartPagePath = ExeDir + QStringLiteral("Tab.mht");
    QFile resource(QStringLiteral(":/NewTab.mht"));
    if (!resource.open(QIODevice::ReadOnly))
        throw std::runtime_error("The start page resource is missing");
    QSaveFile out(StartPagePath);
    // A failure in open, write or commit throws with the native path and Qt's error text; Guard in
    // FormCreate shows it and start-up continues.
    if (!out.open(QIODevice::WriteOnly) || out.write(resource.readAll()) < 0 || !out.commit())
        throw std::runtime_error(("Cannot create file \"" +
                                  QDir::toNativeSeparators(StartPagePath) + "\". " +
                                  out.errorString())
                                     .toStdString());
    if (!QFile::exists(StartPagePath))
        return;
    // The " New " tab is seldom in view: its page (and the engine process behind it) is made
    // when the tab is first shown, not at start, so the first browser tab loads alone.
    if (tsNew->isVisible()) {
        NewPage->Navigate(QUrl::fromLocalFile(StartPagePath));
        return;
    }
    // The watcher navigates on the first real showing, but only if the page has no URL yet and the
    // file still exists, since FormClose deletes it.
    auto* firstShow = new TFirstShowWatcher(tsNew, [this] {
        if (NewPage->url().isEmpty() && QFile::exists(StartPagePath))
            NewPage->Navigate(QUrl::fromLocalFile(StartPagePath));
    });
    tsNew->installEventFilter(firstShow);
}

void TfrmMain::readHotKeys() {
    // Key1 to Key3 from the HotKeys section of Main.ini; a missing key yields its DefaultHotKeys
    // value as text.
    platform::IniFile ini(ExeDir + QStringLiteral("Main.ini"));
    QLineEdit* edits[3] = {edHotKey1, edHotKey2, edHotKey3};
    THotKey* controls[3] = {HotKey1, HotKey2, HotKey3};
    for (int i = 0; i < 3; ++i)
        edits[i]->setText(ini.ReadString(QStringLiteral("HotKeys"),
                                         QStringLiteral("Key%1").arg(i + 1),
                                         QString::number(DefaultHotKeys[i])));
    QStringList bad;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Trimmed before parsing, so " 123 " is accepted, while "12a" or an empty text fails and
        // takes the default.
        int value = edits[i]->text().trimmed().toInt(&ok);
        if (!ok) {
            bad.append(QStringLiteral("'%1' is not a valid integer value").arg(edits[i]->text()));
            // Written back, so that the next start is clean; a file that cannot be written
            // only means the message comes again then.
            value = DefaultHotKeys[i];
            edits[i]->setText(QString::number(value));
            platform::IgnoreFailure([&] {
                ini.WriteString(QStringLiteral("HotKeys"), QStringLiteral("Key%1").arg(i + 1),
                                QString::number(value));
            });
        }
        // HotKeyValues and the THotKey controls get every value, good or defaulted, before the
        // exception below is thrown.
        HotKeyValues[i] = value;
        controls[i]->SetHotKey(value);
    }
    // A bad key falls back to its default; the message names every bad value at once.
    if (!bad.isEmpty())
        throw std::runtime_error(bad.join(u'\n').toStdString());
}

void TfrmMain::showEvent(QShowEvent* event) {
    // Base class first, then FormShow inside Guard, so a failure is shown instead of leaving the
    // event handler.
    QMainWindow::showEvent(event);
    platform::Guard([&] { FormShow(); });
}

void TfrmMain::FormShow() {
    // Hiding from the taskbar runs on every show and every activation; the rest runs on the first
    // show only.
    platform::Desktop::HideFromTaskbar(this);
    if (FShown)
        return; // the one-time work belongs to the first show only
    FShown = true;
    // Fills the screen's available area, which leaves out space reserved by the taskbar.
    if (QScreen* screen = this->screen())
        setGeometry(screen->availableGeometry());
    QString addresses;
    // Each IPv4 address followed by CR LF, so the panel gets one address per line with a trailing
    // break.
    for (const QString& a : GetLocalIPList())
        addresses += a + QStringLiteral("\r\n");
    StatusBar1->SetPanelText(2, addresses);
    fitStatusPanels();
    if (SearchEngine->count() > 0)
        SearchEngine->setCurrentIndex(0);
    CookBtnClick();
    // btnNewClick makes the new tab active, so btnGoClick right after it acts with that tab
    // current.
    btnNewClick();
    btnGoClick();
}

bool TfrmMain::event(QEvent* event) {
    // Only WindowActivate is added; every event still gets the base class handling and its result.
    if (event->type() == QEvent::WindowActivate)
        platform::Guard([&] { FormActivate(); });
    return QMainWindow::event(event);
}

void TfrmMain::FormActivate() {
    platform::Desktop::HideFromTaskbar(this);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    platform::Guard([&] { FormResize(); });
}

void TfrmMain::FormResize() {
    // Repeats the Misc page sizing for window resizes and resets the status bar font to 10 points
    // before the panels are fitted.
    sizeMiscPage(tsUtil, GroupBox1, Panel9);
    QFont f = StatusBar1->font();
    f.setPointSize(10);
    StatusBar1->setFont(f);
    fitStatusPanels();
}

// ---------------------------------------------------------------------------------------------
// Closing

void TfrmMain::closeEvent(QCloseEvent* event) {
    // canClose starts false, so a FormCloseQuery that throws (reported by Guard) keeps the window
    // open; FormClose runs only after every question was answered yes.
    bool canClose = false;
    platform::Guard([&] { canClose = FormCloseQuery(); });
    if (!canClose) {
        event->ignore();
        return;
    }
    platform::Guard([&] { FormClose(); });
    event->accept();
}

bool TfrmMain::FormCloseQuery() {
    // Hosted windows get the first say; then the user confirms, and a second question comes only
    // while the auto-hide taskbar item is checked; any "No" keeps the window open.
    if (!HostedWindowsMayClose(PageControl1))
        return false;
    if (Dialogs::MessageDlg(QStringLiteral("Are you sure to Exit Norvalith?"),
                            MsgIcon::Confirmation,
                            platform::mbYes | platform::mbNo) != platform::mrYes)
        return false;
    if (MenuItem(QStringLiteral("AutoHideTaskbar1"))->isChecked() &&
        Dialogs::MessageDlg(
            QStringLiteral("Do you really want to leave the Taskbar-Auto-Hidden activated?"),
            MsgIcon::Confirmation, platform::mbYes | platform::mbNo) != platform::mrYes)
        return false;
    return true;
}

void TfrmMain::FormClose() {
    FClosing = true;
    releaseHotKeys();
    // What was hidden comes back; the taskbar's auto-hide state is left as it is.
    if (QAction* tray = MenuItem(QStringLiteral("HideSystemTray1")); tray->isChecked()) {
        // Unchecking the item before calling its click handler makes the handler see the unticked
        // state.
        tray->setChecked(false);
        HideSystemTray1Click();
    }
    if (QAction* icons = MenuItem(QStringLiteral("DesktopIcons2")); icons->isChecked()) {
        icons->setChecked(false);
        DesktopIcons2Click();
    }
    // Rebuilt from ExeDir rather than relying on the value writeStartPage left.
    StartPagePath = ExeDir + QStringLiteral("Tab.mht");
    if (QFile::exists(StartPagePath)) {
        // The " New " tab's browser is stopped before the file it shows is removed.
        NewPage->stop();
        QFile::remove(StartPagePath); // a failure is of no consequence
    }
}

void TfrmMain::Exit1Click() {
    // Every exit path ends in close(), so closeEvent's questions always run.
    Exit2Click();
}
void TfrmMain::Exit2Click() {
    close();
}
void TfrmMain::ExitBtnClick() {
    close();
}
void TfrmMain::MinimizetoTaskbar1Click() {
    showMinimized();
}

// ---------------------------------------------------------------------------------------------
// Tabs

TEmbeddedWB* TfrmMain::CurrentWebBrowser() const {
    // Null when there is no tab control, no active page, or the sheet's first widget child is not
    // a browser.
    TAdvTabSheet* page = PageControl1 ? PageControl1->ActivePage() : nullptr;
    if (!page)
        return nullptr;
    for (QObject* child : page->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            return qobject_cast<TEmbeddedWB*>(w); // only the first child control counts
    return nullptr;
}

void TfrmMain::NewTabBlankClick() {
    btnNewClick();
}

void TfrmMain::btnNewClick() {
    // Each new tab is a closable browser sheet, made active before its browser exists.
    auto* sheet = new TAdvTabSheet(PageControl1);
    sheet->Tag = TagBrowser;
    sheet->SetCaption(kBlankCaption);
    sheet->SetPageControl(PageControl1);
    sheet->SetShowClose(true);
    sheet->OnClose = [this](TAdvTabSheet* s) { platform::Guard([&] { TabSheetClose(s); }); };
    PageControl1->SetActivePage(sheet);

    auto* wb = new TEmbeddedWB(sheet);
    // The browser's object name carries its creation time to the millisecond.
    wb->setObjectName(QStringLiteral("WB_") +
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wb);
    wb->LoadSettings();
    wb->show();
    bindBrowserEvents(wb);
    followBrowserState(wb);

    selectAddress();
}

void TfrmMain::NavigateInNewTab(const QUrl& url) {
    // btnNewClick makes the new tab active, so CurrentWebBrowser below returns its browser; the
    // box shows the fully encoded address.
    btnNewClick();
    const QString address = url.toString(QUrl::FullyEncoded);
    setAddressText(address);
    if (TEmbeddedWB* b = CurrentWebBrowser())
        b->Navigate(url);
}

void TfrmMain::bindBrowserEvents(TEmbeddedWB* wb) {
    // Each handler runs guarded: a failure shows its text and never reaches the browser engine.
    auto guarded = [this](auto handler) {
        return [this, handler](auto&&... args) {
            platform::Guard([&] { (this->*handler)(std::forward<decltype(args)>(args)...); });
        };
    };
    // The one place that decides "is this the active tab": what the window shows follows the
    // active tab's browser only, so a background tab never writes the address box, the
    // status bar, the buttons or the progress bar, nor takes the focus.
    auto activeOnly = [this](auto handler) {
        // The sender is compared with the active tab's browser when each event arrives; a tab that
        // becomes active later gets its state from followActiveBrowser instead.
        return [this, handler](TEmbeddedWB* sender, auto&&... args) {
            if (sender != CurrentWebBrowser())
                return;
            platform::Guard(
                [&] { (this->*handler)(sender, std::forward<decltype(args)>(args)...); });
        };
    };
    wb->OnStatusTextChange = activeOnly(&TfrmMain::StatusTextChange);
    // NewWindow2, BeforeNavigate2, ScriptError and SetSecureLockIcon run for every tab, background
    // ones included.
    wb->OnNewWindow2 = guarded(&TfrmMain::NewWindow2);
    wb->OnDownloadComplete = activeOnly(&TfrmMain::DownloadComplete);
    wb->OnCommandStateChange = activeOnly(&TfrmMain::CommandStateChange);
    wb->OnBeforeNavigate2 = guarded(&TfrmMain::BeforeNavigate2);
    wb->OnDownloadBegin = activeOnly(&TfrmMain::DownloadBegin);
    wb->OnNavigateComplete2 = activeOnly(&TfrmMain::NavigateComplete2);
    wb->OnProgressChange = activeOnly(&TfrmMain::ProgressChange);
    wb->OnPropertyChange = activeOnly(&TfrmMain::PropertyChange);
    wb->OnScriptError = guarded(&TfrmMain::ScriptError);
    wb->OnSetSecureLockIcon = guarded(&TfrmMain::SetSecureLockIcon);
    wb->OnTitleChange = activeOnly(&TfrmMain::TitleChange);
    // A download belongs to the window, whichever tab started it.
    wb->OnFileDownload = guarded(&TfrmMain::FileDownload);
}

void TfrmMain::TabSheetClose(TAdvTabSheet*) {
    // Looks at the active page, not the closing sheet passed in: Mail is enabled again when the
    // active page carries TagMail.
    TAdvTabSheet* active = PageControl1->ActivePage();
    if (active && active->Tag == TagMail)
        btnMail->setEnabled(true);
}

void TfrmMain::PageControl1Change() {
    TAdvTabSheet* active = PageControl1->ActivePage();
    if (!active)
        return;
    // Index 0 is the " New " tab: selecting it makes a fresh tab when it is the only page, else
    // moves on to index 1.
    if (PageControl1->ActivePageIndex() == 0) {
        if (PageControl1->PageCount() == 1) {
            btnNewClick();
        } else {
            PageControl1->SetActivePageIndex(1);
            refreshFromActiveTab();
        }
        return;
    }
    // A hosted tab gets its fixed image and caption, and the browser follow-up is skipped.
    if (applyHostedLook(active))
        return;
    TEmbeddedWB* b = CurrentWebBrowser();
    if (!b)
        return;
    followActiveBrowser(b);
    // The tab's hint gets the full location name and its caption the shortened one: a 30-character
    // name becomes a space, its first 20 characters and "...".
    const QString name = b->LocationName();
    active->SetHint(name);
    active->SetCaption(ShortenCaption(name));
    IEAddress->update();
    selectAddress();
    UpdateSSLStatus();
    // Last: a site icon not fetched yet is downloaded while events run on, the tab may go.
    QPointer<TAdvTabSheet> tab = active;
    // A negative image means no icon; a null tab means the tab was closed while the icon was
    // fetched, and the index is dropped.
    if (const int image = AddFaviconToImageList(); image >= 0 && tab)
        tab->SetImageIndex(image);
}

bool TfrmMain::applyHostedLook(TAdvTabSheet* sheet) {
    // The kind comes from the tab's Tag; a Tag with no kind means a browser tab, and false is
    // returned with the sheet untouched.
    const THostedTabKind* kind = HostedTabKind(sheet->Tag);
    if (!kind)
        return false;
    sheet->SetImageIndex(kind->LastingImage);
    sheet->SetCaption(QString::fromUtf8(kind->LastingCaption));
    return true;
}

void TfrmMain::followActiveBrowser(TEmbeddedWB* b) {
    // The address box, status panel 3, title, travel log and button state all follow b;
    // FNavigation.AddressBrowser records which browser the address box now shows.
    setAddressText(b->LocationURL());
    FNavigation.AddressBrowser = b;
    StatusBar1->SetPanelText(3, b->LocationName());
    setWindowTitle(b->LocationName());
    TravelLog1.SetWebBrowser(b);
    followBrowserState(b);
}

void TfrmMain::refreshFromActiveTab() {
    // Lighter than PageControl1Change: no index-0 handling, caption or favicon; a hosted tab also
    // clears status panel 3.
    TAdvTabSheet* active = PageControl1->ActivePage();
    if (!active)
        return;
    if (applyHostedLook(active)) {
        StatusBar1->SetPanelText(3, QString());
        return;
    }
    if (TEmbeddedWB* b = CurrentWebBrowser())
        followActiveBrowser(b);
    UpdateSSLStatus();
}

void TfrmMain::PageControl1MouseDown(Qt::MouseButton, const QPoint& pos) {
    // A press on the first tab, with any mouse button, opens a new browser tab.
    if (PageControl1->IndexOfTabAt(pos) == 0)
        btnNewClick();
}

void TfrmMain::PageControl1MouseMove(const QPoint& pos) {
    const int index = PageControl1->IndexOfTabAt(pos);
    // IndexOfTabAt gives -1 off any tab; the tooltip is cleared then.
    if (index < 0) {
        PageControl1->setToolTip(QString());
        return;
    }
    // The index is taken as a position among visible tabs by GetVisibleTabHint.
    const QString h = PlainTip(GetVisibleTabHint(PageControl1, index));
    // Only a change of text touches the tooltip, so moving within one tab does not restart it.
    if (h != PageControl1->toolTip()) {
        PageControl1->setToolTip(h);
        // Show the new text at once rather than after the hint pause.
        if (!h.isEmpty())
            QToolTip::showText(PageControl1->TabBar()->mapToGlobal(pos), h, PageControl1->TabBar());
        else
            QToolTip::hideText();
    }
}

TAdvTabSheet* TfrmMain::GetVisibleTab(TAdvPageControl* control, int n) const {
    // n counts only visible tabs: with tab 0 hidden and tabs 1 and 2 visible, n 1 gives Pages(2);
    // n is checked against all pages, so an n inside that range but beyond the visible tabs gives
    // null.
    if (!control)
        throw std::logic_error("Assertion failure (Unit1, line 1860)");
    if (n < 0 || n >= control->PageCount())
        throw std::logic_error("Assertion failure (Unit1, line 1861)");
    int visible = 0;
    for (int i = 0; i < control->PageCount(); ++i) {
        if (!control->TabVisible(i))
            continue;
        if (visible == n)
            return control->Pages(i);
        ++visible;
    }
    return nullptr;
}

QString TfrmMain::GetVisibleTabHint(TAdvPageControl* control, int n) const {
    // Empty when no visible tab has that position.
    TAdvTabSheet* tab = GetVisibleTab(control, n);
    return tab ? tab->Hint() : QString();
}
