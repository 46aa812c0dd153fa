#include "MainWindow.h"

#include "Application.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "TypedUrls.h"
#include "controls/AdvPageControl.h"
#include "controls/HotKey.h"
#include "controls/StatusBar.h"
#include "core/IniFile.h"
#include "core/ProgramFolder.h"
#include "core/SingleInstance.h"
#include "encoder/TextEncoder.h"
#include "hosting/HostedTab.h"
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
const QColor kMoneyGreen(192, 220, 192);
const QColor kNavy(0, 0, 128);
const QString kCaption = QStringLiteral("Norvalith v6.0");
const QString kBlankCaption = QStringLiteral("blank - Norvalith");
const QString kHotKeyDefaults[3] = {QStringLiteral("16467"), QStringLiteral("49231"),
                                    QStringLiteral("49224")};

// Images of ImageList1: 0 Web Links, 1 mail, 2 history and file browser, 3 the " New " tab,
// 4 history drop-down entries; favicons are appended after these.
QList<QIcon> standardImages(QStyle* style) {
    return {style->standardIcon(QStyle::SP_FileDialogContentsView),
            style->standardIcon(QStyle::SP_MessageBoxInformation),
            style->standardIcon(QStyle::SP_ComputerIcon), style->standardIcon(QStyle::SP_FileIcon),
            style->standardIcon(QStyle::SP_ArrowRight)};
}

struct HostedLook {
    int tag;
    int image;
    const char* caption;
};
const HostedLook kHostedLooks[] = {{TagWebLinks, 0, "Web Links"},
                                   {TagUrlHistory, 2, "URLs History"},
                                   {TagFileBrowser, 2, "My PC"},
                                   {TagMail, 1, "Tessamund"}};

const HostedLook* hostedLook(int tag) {
    for (const HostedLook& l : kHostedLooks)
        if (l.tag == tag)
            return &l;
    return nullptr;
}
} // namespace

std::function<qint64()> TfrmMain::TickCount = [] {
    // Milliseconds of the monotonic clock: never jumps with the wall clock, never wraps.
    using namespace std::chrono;
    return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
};

QString GetSessionTimeText(qint64 seconds) {
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds - 3600 * h) / 60;
    const qint64 s = seconds - 3600 * h - 60 * m;
    return QStringLiteral("%1:%2:%3").arg(h).arg(m).arg(s);
}

qint64 SessionSeconds(qint64 startTick, qint64 nowTick) {
    // Whole seconds of each reading, so 1,999 ms to 2,000 ms already counts one second.
    return nowTick / 1000 - startTick / 1000;
}

QString ShortenCaption(const QString& title) {
    // Twenty characters, but never half of a surrogate pair.
    qsizetype n = qMin<qsizetype>(title.size(), 20);
    if (n < title.size() && n > 0 && title.at(n - 1).isHighSurrogate() &&
        title.at(n).isLowSurrogate())
        --n;
    QString text = title.left(n);
    text.replace(u'&', QStringLiteral("&&"));
    return title.size() <= 20 ? u' ' + text + u' ' : u' ' + text + QStringLiteral("...");
}

int HalfHeight(int height) {
    return int(std::nearbyint(height / 2.0));
}

QStringList GetLocalIPList() {
    QStringList list;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            list.append(a.toString());
    return list;
}

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);
    setWindowFlag(Qt::FramelessWindowHint);
    FormCreate();
}

TfrmMain::~TfrmMain() {
    // Browser controls unbind from this window before the window's members go.
    for (TEmbeddedWB* wb : findChildren<TEmbeddedWB*>())
        delete wb;
}

QAction* TfrmMain::MenuItem(const QString& name) const {
    return findChild<QAction*>(name);
}

// ---------------------------------------------------------------------------------------------
// Layout

void TfrmMain::buildLayout() {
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

    buildMenus();
    AdvToolBar2->addWidget(MainMenu1);
    AdvToolBar2->addSeparator();
    btnBack = button(AdvToolBar2, "btnBack", QStringLiteral("Back"), QStyle::SP_ArrowBack);
    BtnForward =
        button(AdvToolBar2, "BtnForward", QStringLiteral("Forward"), QStyle::SP_ArrowForward);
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
    gbKeys = new QGroupBox(central);
    gbKeys->setObjectName(QStringLiteral("gbKeys"));
    auto* keysLayout = new QVBoxLayout(gbKeys);
    HotKey1 = new THotKey(gbKeys);
    HotKey2 = new THotKey(gbKeys);
    HotKey3 = new THotKey(gbKeys);
    HotKey1->setObjectName(QStringLiteral("HotKey1"));
    HotKey2->setObjectName(QStringLiteral("HotKey2"));
    HotKey3->setObjectName(QStringLiteral("HotKey3"));
    keysLayout->addWidget(HotKey1);
    keysLayout->addWidget(HotKey2);
    keysLayout->addWidget(HotKey3);
    for (QWidget* w : {static_cast<QWidget*>(edHotKey1), static_cast<QWidget*>(edHotKey2),
                       static_cast<QWidget*>(edHotKey3), static_cast<QWidget*>(gbKeys)})
        w->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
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
    connect(SearchEngine, &QComboBox::activated, this,
            [this] { platform::Guard([&] { SearchEngineSelect(); }); });
    // Keys of the address and search boxes, and which arrow opens the history drop-down.
    // The box hands keys to its edit directly, past the edit's own filters: watch both.
    IEAddress->installEventFilter(this);
    IEAddress->lineEdit()->installEventFilter(this);
    edSearch->installEventFilter(this);
    btnBack->installEventFilter(this);
    BtnForward->installEventFilter(this);
    connect(pmnuLog, &QMenu::aboutToShow, this, [this] {
        platform::Guard([&] { btnBackDropDown(FDropDownButton ? FDropDownButton : btnBack); });
    });
    pmnuLog->setToolTipsVisible(true);
    TravelLog1.OnEntry = [this](const QString& title, const QString& url, bool& cancel) {
        TravelLog1Entry(title, url, cancel);
    };
    connect(Timer1, &QTimer::timeout, this, [this] { platform::Guard([&] { Timer1Timer(); }); });
    PageControl1->OnChange = [this] { platform::Guard([&] { PageControl1Change(); }); };
    PageControl1->OnAfterClose = [this] { platform::Guard([&] { refreshFromActiveTab(); }); };
    PageControl1->OnMouseDown = [this](Qt::MouseButton b, const QPoint& p) {
        platform::Guard([&] { PageControl1MouseDown(b, p); });
    };
    PageControl1->OnMouseMove = [this](const QPoint& p) {
        platform::Guard([&] { PageControl1MouseMove(p); });
    };
    Timer1->start();
}

void TfrmMain::buildMenus() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);

    // A menu item: "-" is a separator; a name of "" leaves the item unnamed.
    struct Item {
        const char* name;
        const char* caption;
        bool checkable = false;
        bool checked = false;
    };
    auto fill = [this](QMenu* menu, std::initializer_list<Item> items) {
        for (const Item& it : items) {
            if (QLatin1String(it.caption) == QLatin1String("-")) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(QString::fromUtf8(it.caption));
            a->setObjectName(QLatin1String(it.name));
            a->setCheckable(it.checkable);
            a->setChecked(it.checked);
        }
    };
    auto sub = [this](QMenu* parent, const char* name, const char* caption) {
        QMenu* m = parent->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        return m;
    };
    auto top = [this](const char* name, const char* caption) {
        QMenu* m = MainMenu1->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QLatin1String(name));
        return m;
    };

    QMenu* file = top("File1", "&File");
    fill(file, {{"NewTabBlank", "New"},
                {"Open1", "Open..."},
                {"SaveAs1", "Save As..."},
                {"", "-"},
                {"PrintSetup", "Print Setup"},
                {"PrintPreview", "Print Preview"},
                {"Print", "Print"},
                {"Properties1", "Properties"},
                {"", "-"},
                {"OfflineMode1", "Offline Mode", true},
                {"", "-"},
                {"Exit1", "Exit"}});
    QMenu* edit = top("Edit1", "&Edit");
    fill(edit, {{"AllowPopUp1", "Allow PopUp", true, false},
                {"", "-"},
                {"Cut1", "Cut"},
                {"Copy1", "Copy"},
                {"Paste1", "Paste"},
                {"", "-"},
                {"SelectAll1", "Select All"},
                {"", "-"},
                {"Search1", "Search (Current Page)..."}});
    QMenu* view = top("View1", "&View");
    fill(view, {{"ShowAllLinksinthispage1", "Show All Links in this page"}});
    QMenu* encoding = sub(view, "CharacterSet1", "Encoding");
    fill(encoding, {{"CharSetAutomatic", "Automatic"},
                    {"CentralEuropeanISO1", "Central European (ISO)"},
                    {"WesternEuropeanISO1", "Western European (ISO)"},
                    {"UnicodeUTF81", "Unicode (UTF-8)"},
                    {"ArabicWindows1", "Arabic (Windows)"},
                    {"GreekWindows1", "Greek (Windows)"},
                    {"BalticWindows1", "Baltic (Windows)"},
                    {"ChineseSimplifiedGB2312", "Chinese Simplified (GB2312)"},
                    {"ChineseTraditionalBIG51", "Chinese Traditional (Big5)"},
                    {"Korean1", "Korean (ISO)"},
                    {"haiWindows1", "Thai (Windows)"},
                    {"urkishWindows1", "Turkish (Windows)"}});
    QMenu* zoom = sub(view, "Zoom1", "Text Size");
    fill(zoom, {{"Largest1", "Largest"},
                {"Larger1", "Larger"},
                {"Medium1", "Medium"},
                {"Smaller1", "Smaller"},
                {"Smallest1", "Smallest"}});
    fill(view,
         {{"", "-"}, {"ViewSource1", "Source Code"}, {"ViewURLHistory1", "View URL History"}});
    QMenu* tools = top("Tools1", "&Tools");
    QMenu* shortCuts = sub(tools, "ShortCuts1", "Short Cuts");
    fill(shortCuts, {{"AppCa1", "App Cache Viewer"},
                     {"DOSFTP1", "DOS FTP"},
                     {"PhoneDialer1", "Phone Dialer"},
                     {"SystemConfig1", "System Config"},
                     {"SystemEditor1", "System Editor"},
                     {"NetworkConfig1", "Network Config"},
                     {"IExpress1", "IExpress"},
                     {"CharacterEditor1", "Character Editor"},
                     {"DirectXDiagnostic1", "DirectX Diagnostic"},
                     {"SystemPerformance1", "System Performance"},
                     {"SystemSecurity1", "System Security"},
                     {"SystemTransferWizard1", "Movie Maker"}});
    QMenu* frequent = sub(tools, "FrequentlyUse1", "Frequently Use");
    fill(frequent, {{"MyPC1", "My PC"},
                    {"MaliciousSoftwareRemovalTool2", "Malicious Software Removal Tool"},
                    {"SecurityCenter2", "Security Center"},
                    {"Services2", "Services"},
                    {"WindowsFirewall2", "Windows Firewall"}});
    QMenu* clear = sub(tools, "Clearyourtrace1", "Clear your trace");
    fill(clear, {{"ClearCache1", "Clear Cache"},
                 {"ClearHistory1", "Clear History"},
                 {"TypedUrls1", "Typed Urls"},
                 {"ClearAll1", "Clear All"}});
    fill(tools, {{"", "-"},
                 {"ImportExportFavorites1", "Import/Export Favorites"},
                 {"FavoritesOrganizer1", "Favorites Organizer"},
                 {"", "-"},
                 {"SendLinkofCurrentPage1", "Send Link of Current Page"},
                 {"InternetOptions1", "Internet Options..."},
                 {"SaveScreenToFile1", "Save Screen To File"},
                 {"", "-"},
                 {"ShowCookiesPath1", "Show Cookies Path"},
                 {"ShowHistoryPath1", "Show History Path"}});
    QMenu* options = top("Options1", "&Options");
    fill(options, {{"CurrentIEHomePage1", "Current IE Home Page"},
                   {"SetHomePageforBrowser1", "Set Home Page for Browser"},
                   {"", "-"},
                   {"WindowsUptime1", "Windows Uptime?"},
                   {"ExportFavorites1", "Export Favorites"},
                   {"StatusBar", "Status Bar", true, true}});
    QMenu* windows = top("Windows1", "&Windows");
    fill(windows, {{"OpenTaskManager1", "Open Task Manager"},
                   {"OpenNewsClient1", "Open Add/Remove Software"},
                   {"MediaPlayer1", "Media Player"},
                   {"DriverVerifier1", "Driver Verifier"},
                   {"SysInfo", "System quick info"},
                   {"FileSignature1", "File Signature"},
                   {"CreateShareFolder1", "Create Share Folder"},
                   {"ODBCDataSource1", "ODBC Data Source"},
                   {"CharacterMap1", "Character Map"},
                   {"DiskCleanUp1", "Disk Clean Up"},
                   {"", "-"},
                   {"SystemCheck1", "Off-Line Sync"}});
    QMenu* help = top("Help1", "&Help");
    fill(help, {{"About1", "About"},
                {"", "-"},
                {"IEversion1", "IE version"},
                {"WindowsVersion1", "Windows Version"},
                {"SystemInfo1", "System Info"},
                {"WindowsExplorer1", "Windows Explorer"},
                {"", "-"},
                {"Brindlemar1", "Kesto"},
                {"VisitNorvalithpage1", "Visit Norvalith page"},
                {"Feedback1", "Feedback"},
                {"", "-"},
                {"WindowsUpdate1", "Windows Update"},
                {"WindowsuserhasAdministratorrights1", "Has Windows User Administrator rights?"}});

    pmOthers = new QMenu(this);
    pmOthers->setObjectName(QStringLiteral("pmOthers"));
    fill(pmOthers, {{"HotKeysSetup1", "Hot Keys Setup"},
                    {"", "-"},
                    {"AllowTaskManager1", "Allow Task Manager", true, true},
                    {"AutoHideTaskbar1", "Auto Hide Taskbar", true, false},
                    {"HideSystemTray1", "Hide System Tray", true, false},
                    {"DesktopIcons1", "Desktop Icons", true, false}});
    pmExit = new QMenu(this);
    pmExit->setObjectName(QStringLiteral("pmExit"));
    fill(pmExit, {{"Exit2", "Exit"}, {"", "-"}, {"MinimizetoTaskbar1", "Minimize to Taskbar"}});
    fsPopUp = new QMenu(this);
    fsPopUp->setObjectName(QStringLiteral("fsPopUp"));
    fill(fsPopUp, {{"Largest2", "Largest"},
                   {"Larger2", "Larger"},
                   {"Medium2", "Medium"},
                   {"Smaller2", "Smaller"},
                   {"Smallest2", "Smallest"}});

    auto bind = [this](const char* name, void (TfrmMain::*handler)()) {
        if (QAction* a = MenuItem(QLatin1String(name)))
            connect(a, &QAction::triggered, this,
                    [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
    };
    bind("NewTabBlank", &TfrmMain::NewTabBlankClick);
    bind("Exit1", &TfrmMain::Exit1Click);
    bind("Exit2", &TfrmMain::Exit2Click);
    bind("MinimizetoTaskbar1", &TfrmMain::MinimizetoTaskbar1Click);
    bind("StatusBar", &TfrmMain::StatusBarClick);
    bind("AllowPopUp1", &TfrmMain::AllowPopUp1Click);
    bind("ShowAllLinksinthispage1", &TfrmMain::ShowAllLinksinthispage1Click);
    bind("ViewURLHistory1", &TfrmMain::ViewURLHistory1Click);
    bind("MyPC1", &TfrmMain::MyPC1Click);
    bind("About1", &TfrmMain::About1Click);
    bind("SaveScreenToFile1", &TfrmMain::SaveScreenToFile1Click);
}

void TfrmMain::buildSidePanel() {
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
    cookiesLayout->addStretch(1);
    tsUtil = page("tsUtil", QStringLiteral("Misc"));
    GroupBox1 = new QGroupBox(tsUtil);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    TextEncoder = new TTextEncoder(GroupBox1);
    Panel9 = new QWidget(tsUtil);
    Panel9->setObjectName(QStringLiteral("Panel9"));
    page("tsTree", QStringLiteral(" Tree "));
    page("tsHistory", QStringLiteral(" History "));
    PageControl->hide();
}

void TfrmMain::buildStatusBar() {
    StatusBar1 = new TStatusBar(centralWidget());
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->SetPanels({{75, TStatusBar::psOwnerDraw},
                           {130, TStatusBar::psText},
                           {100, TStatusBar::psText, Qt::AlignRight},
                           {410, TStatusBar::psText},
                           {20, TStatusBar::psOwnerDraw},
                           {150, TStatusBar::psOwnerDraw},
                           {170, TStatusBar::psText}});
    FontBtn = new QToolButton(StatusBar1);
    FontBtn->setObjectName(QStringLiteral("FontBtn"));
    FontBtn->setText(QStringLiteral("Zoom"));
    FontBtn->setPopupMode(QToolButton::InstantPopup);
    FontBtn->setMenu(fsPopUp);
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    StatusBar1->OnDrawPanel = [this](TStatusBar*, int panel, const QRect& rect, QPainter* p) {
        platform::Guard([&] { StatusBar1DrawPanel(panel, rect, p); });
    };
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TfrmMain::FormCreate() {
    FInstance = std::make_unique<platform::SingleInstance>(QStringLiteral("Norvalith"));
    if (!FInstance->Acquire()) {
        FInstance.reset();
        Dialogs::ShowMessage(QStringLiteral("This program is already running."));
        FTerminated = true;
        return;
    }
    buildLayout();
    // Each later step reports its own failure and the others still run.
    platform::Guard([&] {
        // The history and favorites menus take their places in the menu bar.
        const QList<QAction*> tops = MainMenu1->actions();
        auto* history = new QMenu(QStringLiteral("&History"), MainMenu1);
        history->setObjectName(QStringLiteral("HistoryMenu"));
        MainMenu1->insertMenu(tops.value(2), history);
        auto* favorites = new QMenu(QStringLiteral("F&avorites"), MainMenu1);
        favorites->setObjectName(QStringLiteral("FavoritesMenu1"));
        MainMenu1->insertMenu(MainMenu1->actions().value(5), favorites);
    });
    ExeDir = platform::ProgramFolder();
    platform::Guard([&] { writeStartPage(); });
    platform::Guard([&] {
        WorkFolder = ExeDir + QStringLiteral("Favicons/");
        if (!QDir().mkpath(WorkFolder))
            throw std::runtime_error(("Cannot create folder " + WorkFolder).toStdString());
    });
    platform::Guard([&] { DesktopIconWindow = platform::Desktop::FindDesktopIconWindow(); });
    platform::Guard([&] { readHotKeys(); });
    StartTick = TickCount();
    DateTimePicker1->setDate(QDate::currentDate());
}

void TfrmMain::writeStartPage() {
    StartPagePath = ExeDir + QStringLiteral("Tab.mht");
    QFile resource(QStringLiteral(":/NewTab.mht"));
    if (!resource.open(QIODevice::ReadOnly))
        throw std::runtime_error("The start page resource is missing");
    QSaveFile out(StartPagePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(resource.readAll()) < 0 || !out.commit())
        throw std::runtime_error(("Cannot create file \"" +
                                  QDir::toNativeSeparators(StartPagePath) + "\". " +
                                  out.errorString())
                                     .toStdString());
    if (QFile::exists(StartPagePath))
        NewPage->Navigate(QUrl::fromLocalFile(StartPagePath));
}

void TfrmMain::readHotKeys() {
    const platform::IniFile ini(ExeDir + QStringLiteral("Main.ini"));
    QLineEdit* edits[3] = {edHotKey1, edHotKey2, edHotKey3};
    THotKey* controls[3] = {HotKey1, HotKey2, HotKey3};
    for (int i = 0; i < 3; ++i)
        edits[i]->setText(ini.ReadString(QStringLiteral("HotKeys"),
                                         QStringLiteral("Key%1").arg(i + 1), kHotKeyDefaults[i]));
    QStringList bad;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        int value = edits[i]->text().trimmed().toInt(&ok);
        if (!ok) {
            bad.append(QStringLiteral("'%1' is not a valid integer value").arg(edits[i]->text()));
            value = kHotKeyDefaults[i].toInt();
        }
        HotKeyValues[i] = value;
        controls[i]->SetHotKey(value);
    }
    // A bad key falls back to its default; the message names every bad value at once.
    if (!bad.isEmpty())
        throw std::runtime_error(bad.join(u'\n').toStdString());
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    platform::Guard([&] { FormShow(); });
}

void TfrmMain::FormShow() {
    platform::Desktop::HideFromTaskbar(this);
    if (FShown)
        return; // the one-time work belongs to the first show only
    FShown = true;
    if (QScreen* screen = this->screen())
        setGeometry(screen->availableGeometry());
    QString addresses;
    for (const QString& a : GetLocalIPList())
        addresses += a + QStringLiteral("\r\n");
    StatusBar1->SetPanelText(2, addresses);
    if (SearchEngine->count() > 0)
        SearchEngine->setCurrentIndex(0);
    btnNewClick();
    btnGoClick();
}

bool TfrmMain::event(QEvent* event) {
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
    const int h = HalfHeight(tsUtil->height());
    GroupBox1->setGeometry(0, 0, tsUtil->width(), h);
    Panel9->setGeometry(0, h, tsUtil->width(), h);
    QFont f = StatusBar1->font();
    f.setPointSize(10);
    StatusBar1->setFont(f);
}

// ---------------------------------------------------------------------------------------------
// Closing

void TfrmMain::closeEvent(QCloseEvent* event) {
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
    // What was hidden comes back; the taskbar's auto-hide state is left as it is.
    if (QAction* tray = MenuItem(QStringLiteral("HideSystemTray1")); tray->isChecked()) {
        tray->setChecked(false);
        platform::Desktop::SetTrayVisible(true);
    }
    if (QAction* icons = MenuItem(QStringLiteral("DesktopIcons1")); icons->isChecked()) {
        icons->setChecked(false);
        platform::Desktop::SetDesktopIconsVisible(true);
    }
    StartPagePath = ExeDir + QStringLiteral("Tab.mht");
    if (QFile::exists(StartPagePath)) {
        NewPage->stop();
        QFile::remove(StartPagePath); // a failure is of no consequence
    }
}

void TfrmMain::Exit1Click() {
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

void TfrmMain::StatusBarClick() {
    QAction* item = MenuItem(QStringLiteral("StatusBar"));
    // The item is checkable, so the click has already flipped its mark.
    StatusBar1->setVisible(item->isChecked());
}

void TfrmMain::StatusBar1DrawPanel(int panel, const QRect& rect, QPainter* painter) {
    if (panel == 4 && !CurrentWebBrowser())
        StatusBar1->SetPanelText(3, QString());
    if (panel == 0)
        FontBtn->setGeometry(rect.adjusted(0, -1, 0, 0));
    if (panel == 5)
        ProgressBar1->setGeometry(rect);
}

void TfrmMain::Timer1Timer() {
    DateTimePicker1->setTime(QTime::currentTime());
    const QString text = GetSessionTimeText(SessionSeconds(StartTick, TickCount()));
    StatusBar1->SetPanelText(
        1, text + QStringLiteral("   ") +
               QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
}

// ---------------------------------------------------------------------------------------------
// Tabs

TEmbeddedWB* TfrmMain::CurrentWebBrowser() const {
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
    auto* sheet = new TAdvTabSheet(PageControl1);
    sheet->Tag = TagBrowser;
    sheet->SetCaption(kBlankCaption);
    sheet->SetPageControl(PageControl1);
    sheet->SetShowClose(true);
    sheet->OnClose = [this](TAdvTabSheet* s) { platform::Guard([&] { TabSheetClose(s); }); };
    PageControl1->SetActivePage(sheet);

    auto* wb = new TEmbeddedWB(sheet);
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
        return [this, handler](TEmbeddedWB* sender, auto&&... args) {
            if (sender != CurrentWebBrowser())
                return;
            platform::Guard(
                [&] { (this->*handler)(sender, std::forward<decltype(args)>(args)...); });
        };
    };
    wb->OnStatusTextChange = activeOnly(&TfrmMain::StatusTextChange);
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
}

void TfrmMain::TabSheetClose(TAdvTabSheet*) {
    TAdvTabSheet* active = PageControl1->ActivePage();
    if (active && active->Tag == TagMail)
        btnMail->setEnabled(true);
}

void TfrmMain::PageControl1Change() {
    TAdvTabSheet* active = PageControl1->ActivePage();
    if (!active)
        return;
    if (PageControl1->ActivePageIndex() == 0) {
        if (PageControl1->PageCount() == 1) {
            btnNewClick();
        } else {
            PageControl1->SetActivePageIndex(1);
            refreshFromActiveTab();
        }
        return;
    }
    if (applyHostedLook(active))
        return;
    TEmbeddedWB* b = CurrentWebBrowser();
    if (!b)
        return;
    followActiveBrowser(b);
    const QString name = b->LocationName();
    active->SetHint(name);
    active->SetCaption(ShortenCaption(name));
    if (const int image = AddFaviconToImageList(); image >= 0)
        active->SetImageIndex(image);
    IEAddress->update();
    selectAddress();
    UpdateSSLStatus();
}

bool TfrmMain::applyHostedLook(TAdvTabSheet* sheet) {
    const HostedLook* look = hostedLook(sheet->Tag);
    if (!look)
        return false;
    sheet->SetImageIndex(look->image);
    sheet->SetCaption(QString::fromUtf8(look->caption));
    return true;
}

void TfrmMain::followActiveBrowser(TEmbeddedWB* b) {
    setAddressText(b->LocationURL());
    FAddressBrowser = b;
    StatusBar1->SetPanelText(3, b->LocationName());
    setWindowTitle(b->LocationName());
    TravelLog1.SetWebBrowser(b);
    followBrowserState(b);
}

void TfrmMain::refreshFromActiveTab() {
    TAdvTabSheet* active = PageControl1->ActivePage();
    if (!active)
        return;
    if (applyHostedLook(active)) {
        StatusBar1->SetPanelText(3, QString());
        return;
    }
    if (TEmbeddedWB* b = CurrentWebBrowser())
        followActiveBrowser(b);
}

void TfrmMain::PageControl1MouseDown(Qt::MouseButton, const QPoint& pos) {
    if (PageControl1->IndexOfTabAt(pos) == 0)
        btnNewClick();
}

void TfrmMain::PageControl1MouseMove(const QPoint& pos) {
    const int index = PageControl1->IndexOfTabAt(pos);
    if (index < 0) {
        PageControl1->setToolTip(QString());
        return;
    }
    const QString h = GetVisibleTabHint(PageControl1, index);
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
    TAdvTabSheet* tab = GetVisibleTab(control, n);
    return tab ? tab->Hint() : QString();
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TfrmMain::setAddressText(const QString& text) {
    IEAddress->setEditText(text);
}

void TfrmMain::selectAddress() {
    IEAddress->lineEdit()->selectAll();
    IEAddress->setFocus();
}

void TfrmMain::followBrowserState(TEmbeddedWB* b) {
    btnBack->setEnabled(b && b->CanGoBack());
    BtnForward->setEnabled(b && b->CanGoForward());
    UpdateStopButton();
    if (!b || !b->Busy())
        ProgressBar1->hide();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && (watched == btnBack || watched == BtnForward))
        FDropDownButton = static_cast<QToolButton*>(watched);
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const bool enter = keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter;
    if (enter && (watched == IEAddress || watched == IEAddress->lineEdit())) {
        int key = 13;
        platform::Guard([&] { IEAddressKeyDown(key, keyEvent->modifiers()); });
        return false; // the key goes on to the box
    }
    if (enter && watched == edSearch) {
        int key = 13;
        platform::Guard([&] { edSearchKeyPress(key); });
        return key == 0;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::btnGoClick() {
    const QString text = IEAddress->currentText();
    TEmbeddedWB* b = CurrentWebBrowser();
    if (!b)
        return;
    b->Navigate(text);
    // What was typed joins the typed-address list, as the address it opens.
    if (!text.trimmed().isEmpty()) {
        const QUrl url = TEmbeddedWB::AddressToUrl(text);
        if (url.isValid() && url.scheme() != QLatin1String("about")) {
            platform::TypedUrls::Add(url.toString(QUrl::FullyEncoded));
            IEAddressCompleter->Invalidate();
        }
    }
}

void TfrmMain::IEAddressKeyDown(int& key, Qt::KeyboardModifiers) {
    if (key == 13)
        btnGoClick();
}

void TfrmMain::btnBackClick() {
    if (IEAddress->currentText().trimmed().isEmpty())
        return;
    if (TEmbeddedWB* b = CurrentWebBrowser()) {
        FAddressBrowser = b;
        platform::IgnoreFailure([&] { b->GoBack(); });
    }
}

void TfrmMain::BtnForwardClick() {
    if (IEAddress->currentText().trimmed().isEmpty())
        return;
    if (TEmbeddedWB* b = CurrentWebBrowser()) {
        FAddressBrowser = b;
        platform::IgnoreFailure([&] { b->GoForward(); });
    }
}

void TfrmMain::btnBackDropDown(QToolButton* sender) {
    TravelLog1.SetWebBrowser(CurrentWebBrowser());
    TravelLog1.Connect();
    ItemsCounter = 0;
    std::fill(std::begin(PopUpItems), std::end(PopUpItems), nullptr);
    const QList<QAction*> old = pmnuLog->actions();
    pmnuLog->clear();
    qDeleteAll(old);
    if (sender == BtnForward) {
        TravelLog1.EnumerateForward();
        ShowingBackList = false;
    } else {
        TravelLog1.EnumerateBack();
        ShowingBackList = true;
    }
}

void TfrmMain::TravelLog1Entry(const QString& title, const QString& url, bool& cancel) {
    auto* item = new QAction(ShortenCaption(title), this);
    PopUpItems[ItemsCounter] = item;
    item->setIcon(PageControl1->Images.value(4));
    item->setToolTip(url);
    connect(item, &QAction::triggered, this,
            [this, item] { platform::Guard([&] { TravelLogItemClick(item); }); });
    pmnuLog->addAction(item);
    if (++ItemsCounter >= 10)
        cancel = true;
}

void TfrmMain::TravelLogItemClick(QAction* sender) {
    const int i = int(pmnuLog->actions().indexOf(sender));
    if (i < 0)
        return;
    TravelLog1.TravelTo(ShowingBackList ? -(i + 1) : i + 1);
}

void TfrmMain::BtnStopClick() {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        platform::IgnoreFailure([&] { b->Stop(); });
}

void TfrmMain::ToolBtnRefreshClick() {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        platform::IgnoreFailure([&] { b->Refresh(); });
}

void TfrmMain::HomeBtnClick() {
    if (TEmbeddedWB* b = CurrentWebBrowser()) {
        platform::IgnoreFailure([&] { b->GoHome(); });
        FAddressBrowser = b;
    }
}

void TfrmMain::AllowPopUp1Click() {
    // A checkable item: the click has already inverted the mark.
    AllowPopups = MenuItem(QStringLiteral("AllowPopUp1"))->isChecked();
}

void TfrmMain::UpdateStopButton() {
    TEmbeddedWB* b = CurrentWebBrowser();
    BtnStop->setEnabled(b && b->Busy());
}

void TfrmMain::UpdateSSLStatus() {
    IEAddress->lineEdit()->setPalette(FAddressPalette);
}

int TfrmMain::AddFaviconToImageList() {
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Browser events: they act on the active tab's browser, not on the control that raised them.

void TfrmMain::StatusTextChange(TEmbeddedWB*, const QString& text) {
    StatusBar1->SetPanelText(3, text);
    UpdateStopButton();
}

void TfrmMain::NewWindow2(TEmbeddedWB*, TEmbeddedWB*& window, bool& cancel, const QString& url) {
    if (!AllowPopups) {
        cancel = true;
        setAddressText(QStringLiteral("PopUps are blocked. Go to Edit menu to allow popups."));
        QPalette p = IEAddress->lineEdit()->palette();
        p.setColor(QPalette::Base, kMoneyGreen);
        IEAddress->lineEdit()->setPalette(p);
        return;
    }
    TEmbeddedWB* current = CurrentWebBrowser();
    if (current && current->ReadyState() == platform::READYSTATE_COMPLETE) {
        btnNewClick();
        // The address the page asked for (the status text may be a title or nothing at all);
        // the new tab's browser takes the request, so the engine opens no window beside it.
        setAddressText(url);
        window = CurrentWebBrowser();
        return;
    }
    // Refused while the page still loads; the user's permission stays as it was set.
    window = nullptr;
    cancel = true;
}

void TfrmMain::DownloadComplete(TEmbeddedWB*) {
    StatusBar1->update();
    ProgressBar1->hide();
    if (TEmbeddedWB* b = CurrentWebBrowser())
        b->setFocus();
}

void TfrmMain::CommandStateChange(TEmbeddedWB*, int command, bool enable) {
    if (command == platform::CSC_NAVIGATEFORWARD)
        BtnForward->setEnabled(enable);
    else if (command == platform::CSC_NAVIGATEBACK)
        btnBack->setEnabled(enable);
}

void TfrmMain::BeforeNavigate2(TEmbeddedWB*, const QString&, int, const QString&, const QByteArray&,
                               const QString&, bool&) {
    TravelLog1.SetWebBrowser(CurrentWebBrowser());
    TravelLog1.Connect();
}

void TfrmMain::DownloadBegin(TEmbeddedWB*) {
    UpdateStopButton();
    FMenusBrowser = CurrentWebBrowser();
}

void TfrmMain::NavigateComplete2(TEmbeddedWB*, const QString&) {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        setAddressText(b->LocationURL());
    UpdateSSLStatus();
}

void TfrmMain::ProgressChange(TEmbeddedWB*, int progress, int progressMax) {
    UpdateStopButton();
    if (progressMax == 0)
        return;
    ProgressBar1->show();
    ProgressBar1->setValue(int(qint64(progress) * 100 / progressMax));
}

void TfrmMain::PropertyChange(TEmbeddedWB*, const QString&) {
    UpdateStopButton();
}

void TfrmMain::ScriptError(TEmbeddedWB*, int, int, int, const QString&, const QString&,
                           platform::TScriptErrorAction& action) {
    action = platform::eaContinue;
}

void TfrmMain::SetSecureLockIcon(TEmbeddedWB*, int) {}

void TfrmMain::TitleChange(TEmbeddedWB*, const QString& text) {
    TAdvTabSheet* active = PageControl1->ActivePage();
    if (!active || (active->Tag >= 1101 && active->Tag <= 1105))
        return;
    TEmbeddedWB* b = CurrentWebBrowser();
    if (text != QLatin1String("about:blank") && b)
        setWindowTitle(b->LocationName());
    active->SetCaption(ShortenCaption(windowTitle()));
    active->SetHint(windowTitle());
    if (b) {
        setAddressText(b->LocationURL());
        FAddressBrowser = b;
    }
    TravelLog1.SetWebBrowser(b);
    TravelLog1.Connect();
    StatusBar1->SetPanelText(3, text);
    UpdateSSLStatus();
    if (const int image = AddFaviconToImageList(); image >= 0)
        active->SetImageIndex(image);
}

// ---------------------------------------------------------------------------------------------
// Search

void TfrmMain::btnSearchClick() {
    const int code = GetSearchEngineCode(SearchEngine->currentText());
    if (code == CurrentPageCode) {
        // Marks the text in the page; the address box and the page's address stay as they are.
        HighlightText(CurrentWebBrowser(), edSearch->text());
        return;
    }
    setAddressText(BuildSearchAddress(code, edSearch->text()));
    platform::IgnoreFailure([&] {
        if (TEmbeddedWB* b = CurrentWebBrowser())
            b->Navigate(IEAddress->currentText());
    });
    IEAddress->update();
}

void TfrmMain::edSearchKeyPress(int& key) {
    if (key != 13)
        return;
    key = 0;
    btnSearchClick();
}

void TfrmMain::SearchEngineSelect() {
    if (!edSearch->text().isEmpty())
        btnSearch->click();
}
