// The main window's menus, built from one table: each row names its item and the handler the
// item runs, so an item and its command can never drift apart.
#include "Application.h"
#include "MainWindow.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <stdexcept>
#include <variant>

namespace {

using Plain = void (TfrmMain::*)();
using WithSender = void (TfrmMain::*)(QAction* sender);

enum : int {
    Checkable = 0x1,
    Checked = 0x2,
    SubMenu = 0x4, // a menu of its own, in its parent or (no parent) in the menu bar
    Popup = 0x8,   // a menu of its own that other controls show
};

struct Row {
    const char* Parent;  // the menu the item goes in
    const char* Name;    // the item's object name; "" for a separator
    const char* Caption; // "-" for a separator
    std::variant<std::nullptr_t, Plain, WithSender> Handler = nullptr;
    int Flags = 0;
};

// clang-format off
const Row kMenuRows[] = {
    {"", "File1", "&File", nullptr, SubMenu},
    {"File1", "NewTabBlank", "New", &TfrmMain::NewTabBlankClick},
    {"File1", "Open1", "Open..."},
    {"File1", "SaveAs1", "Save As..."},
    {"File1", "", "-"},
    {"File1", "PrintSetup", "Print Setup"},
    {"File1", "PrintPreview", "Print Preview"},
    {"File1", "Print", "Print"},
    {"File1", "Properties1", "Properties"},
    {"File1", "", "-"},
    {"File1", "OfflineMode1", "Offline Mode", nullptr, Checkable},
    {"File1", "", "-"},
    {"File1", "Exit1", "Exit", &TfrmMain::Exit1Click},

    {"", "Edit1", "&Edit", nullptr, SubMenu},
    {"Edit1", "AllowPopUp1", "Allow PopUp", &TfrmMain::AllowPopUp1Click, Checkable},
    {"Edit1", "", "-"},
    {"Edit1", "Cut1", "Cut"},
    {"Edit1", "Copy1", "Copy"},
    {"Edit1", "Paste1", "Paste"},
    {"Edit1", "", "-"},
    {"Edit1", "SelectAll1", "Select All"},
    {"Edit1", "", "-"},
    {"Edit1", "Search1", "Search (Current Page)..."},

    {"", "View1", "&View", nullptr, SubMenu},
    {"View1", "ShowAllLinksinthispage1", "Show All Links in this page",
     &TfrmMain::ShowAllLinksinthispage1Click},
    {"View1", "CharacterSet1", "Encoding", nullptr, SubMenu},
    {"CharacterSet1", "CharSetAutomatic", "Automatic"},
    {"CharacterSet1", "CentralEuropeanISO1", "Central European (ISO)"},
    {"CharacterSet1", "WesternEuropeanISO1", "Western European (ISO)"},
    {"CharacterSet1", "UnicodeUTF81", "Unicode (UTF-8)"},
    {"CharacterSet1", "ArabicWindows1", "Arabic (Windows)"},
    {"CharacterSet1", "GreekWindows1", "Greek (Windows)"},
    {"CharacterSet1", "BalticWindows1", "Baltic (Windows)"},
    {"CharacterSet1", "ChineseSimplifiedGB2312", "Chinese Simplified (GB2312)"},
    {"CharacterSet1", "ChineseTraditionalBIG51", "Chinese Traditional (Big5)"},
    {"CharacterSet1", "Korean1", "Korean (ISO)"},
    {"CharacterSet1", "haiWindows1", "Thai (Windows)"},
    {"CharacterSet1", "urkishWindows1", "Turkish (Windows)"},
    {"View1", "Zoom1", "Text Size", nullptr, SubMenu},
    {"Zoom1", "Largest1", "Largest"},
    {"Zoom1", "Larger1", "Larger"},
    {"Zoom1", "Medium1", "Medium"},
    {"Zoom1", "Smaller1", "Smaller"},
    {"Zoom1", "Smallest1", "Smallest"},
    {"View1", "", "-"},
    {"View1", "ViewSource1", "Source Code"},
    {"View1", "ViewURLHistory1", "View URL History"},

    {"", "Tools1", "&Tools", nullptr, SubMenu},
    {"Tools1", "ShortCuts1", "Short Cuts", nullptr, SubMenu},
    {"ShortCuts1", "AppCa1", "App Cache Viewer"},
    {"ShortCuts1", "DOSFTP1", "DOS FTP"},
    {"ShortCuts1", "PhoneDialer1", "Phone Dialer"},
    {"ShortCuts1", "SystemConfig1", "System Config"},
    {"ShortCuts1", "SystemEditor1", "System Editor"},
    {"ShortCuts1", "NetworkConfig1", "Network Config"},
    {"ShortCuts1", "IExpress1", "IExpress"},
    {"ShortCuts1", "CharacterEditor1", "Character Editor"},
    {"ShortCuts1", "DirectXDiagnostic1", "DirectX Diagnostic"},
    {"ShortCuts1", "SystemPerformance1", "System Performance"},
    {"ShortCuts1", "SystemSecurity1", "System Security"},
    {"ShortCuts1", "SystemTransferWizard1", "Movie Maker"},
    {"Tools1", "FrequentlyUse1", "Frequently Use", nullptr, SubMenu},
    {"FrequentlyUse1", "MyPC1", "My PC"},
    {"FrequentlyUse1", "MaliciousSoftwareRemovalTool2", "Malicious Software Removal Tool"},
    {"FrequentlyUse1", "SecurityCenter2", "Security Center"},
    {"FrequentlyUse1", "Services2", "Services"},
    {"FrequentlyUse1", "WindowsFirewall2", "Windows Firewall"},
    {"Tools1", "Clearyourtrace1", "Clear your trace", nullptr, SubMenu},
    {"Clearyourtrace1", "ClearCache1", "Clear Cache"},
    {"Clearyourtrace1", "ClearHistory1", "Clear History"},
    {"Clearyourtrace1", "TypedUrls1", "Typed Urls"},
    {"Clearyourtrace1", "ClearAll1", "Clear All"},
    {"Tools1", "", "-"},
    {"Tools1", "ImportExportFavorites1", "Import/Export Favorites"},
    {"Tools1", "FavoritesOrganizer1", "Favorites Organizer"},
    {"Tools1", "", "-"},
    {"Tools1", "SendLinkofCurrentPage1", "Send Link of Current Page"},
    {"Tools1", "InternetOptions1", "Internet Options..."},
    {"Tools1", "SaveScreenToFile1", "Save Screen To File"},
    {"Tools1", "", "-"},
    {"Tools1", "ShowCookiesPath1", "Show Cookies Path"},
    {"Tools1", "ShowHistoryPath1", "Show History Path"},

    {"", "Options1", "&Options", nullptr, SubMenu},
    {"Options1", "CurrentIEHomePage1", "Current IE Home Page"},
    {"Options1", "SetHomePageforBrowser1", "Set Home Page for Browser"},
    {"Options1", "", "-"},
    {"Options1", "WindowsUptime1", "Windows Uptime?"},
    {"Options1", "ExportFavorites1", "Export Favorites"},
    {"Options1", "StatusBar", "Status Bar", &TfrmMain::StatusBarClick, Checkable | Checked},

    {"", "Windows1", "&Windows", nullptr, SubMenu},
    {"Windows1", "OpenTaskManager1", "Open Task Manager"},
    {"Windows1", "OpenNewsClient1", "Open Add/Remove Software"},
    {"Windows1", "MediaPlayer1", "Media Player"},
    {"Windows1", "DriverVerifier1", "Driver Verifier"},
    {"Windows1", "SysInfo", "System quick info"},
    {"Windows1", "FileSignature1", "File Signature"},
    {"Windows1", "CreateShareFolder1", "Create Share Folder"},
    {"Windows1", "ODBCDataSource1", "ODBC Data Source"},
    {"Windows1", "CharacterMap1", "Character Map"},
    {"Windows1", "DiskCleanUp1", "Disk Clean Up"},
    {"Windows1", "", "-"},
    {"Windows1", "SystemCheck1", "Off-Line Sync"},

    {"", "Help1", "&Help", nullptr, SubMenu},
    {"Help1", "About1", "About"},
    {"Help1", "", "-"},
    {"Help1", "IEversion1", "IE version"},
    {"Help1", "WindowsVersion1", "Windows Version"},
    {"Help1", "SystemInfo1", "System Info"},
    {"Help1", "WindowsExplorer1", "Windows Explorer"},
    {"Help1", "", "-"},
    {"Help1", "Brindlemar1", "Kesto"},
    {"Help1", "VisitNorvalithpage1", "Visit Norvalith page"},
    {"Help1", "Feedback1", "Feedback"},
    {"Help1", "", "-"},
    {"Help1", "WindowsUpdate1", "Windows Update"},
    {"Help1", "WindowsuserhasAdministratorrights1", "Has Windows User Administrator rights?"},

    {"", "pmOthers", "", nullptr, Popup},
    {"pmOthers", "HotKeysSetup1", "Hot Keys Setup"},
    {"pmOthers", "", "-"},
    {"pmOthers", "AllowTaskManager1", "Allow Task Manager", nullptr, Checkable | Checked},
    {"pmOthers", "AutoHideTaskbar1", "Auto Hide Taskbar", nullptr, Checkable},
    {"pmOthers", "HideSystemTray1", "Hide System Tray", nullptr, Checkable},
    {"pmOthers", "DesktopIcons1", "Desktop Icons", nullptr, Checkable},

    {"", "pmExit", "", nullptr, Popup},
    {"pmExit", "Exit2", "Exit", &TfrmMain::Exit2Click},
    {"pmExit", "", "-"},
    {"pmExit", "MinimizetoTaskbar1", "Minimize to Taskbar", &TfrmMain::MinimizetoTaskbar1Click},

    {"", "fsPopUp", "", nullptr, Popup},
    {"fsPopUp", "Largest2", "Largest"},
    {"fsPopUp", "Larger2", "Larger"},
    {"fsPopUp", "Medium2", "Medium"},
    {"fsPopUp", "Smaller2", "Smaller"},
    {"fsPopUp", "Smallest2", "Smallest"},
};
// clang-format on

} // namespace

void TfrmMain::buildMenus() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);

    // A row that names an unknown menu or repeats a name is a mistake in the table: it stops
    // the start at once rather than leaving an item without its command.
    QHash<QString, QMenu*> menus;
    QHash<QString, QAction*> items;
    for (const Row& row : kMenuRows) {
        const QString name = QLatin1String(row.Name);
        const QString caption = QString::fromUtf8(row.Caption);
        const bool separator = caption == QLatin1String("-");
        if (!separator && (name.isEmpty() || menus.contains(name) || items.contains(name)))
            throw std::logic_error("Menu table: missing or repeated name \"" + name.toStdString() +
                                   '"');
        QMenu* parent = nullptr;
        if (*row.Parent) {
            parent = menus.value(QLatin1String(row.Parent));
            if (!parent)
                throw std::logic_error("Menu table: unknown menu \"" + std::string(row.Parent) +
                                       "\" for \"" + name.toStdString() + '"');
        }
        if (row.Flags & Popup) {
            auto* m = new QMenu(this);
            m->setObjectName(name);
            menus.insert(name, m);
            continue;
        }
        if (row.Flags & SubMenu) {
            QMenu* m = parent ? parent->addMenu(caption) : MainMenu1->addMenu(caption);
            m->setObjectName(name);
            if (parent)
                m->menuAction()->setObjectName(name);
            menus.insert(name, m);
            continue;
        }
        if (!parent)
            throw std::logic_error("Menu table: item \"" + name.toStdString() + "\" has no menu");
        if (separator) {
            parent->addSeparator();
            continue;
        }
        QAction* a = parent->addAction(caption);
        a->setObjectName(name);
        a->setCheckable(row.Flags & Checkable);
        a->setChecked(row.Flags & Checked);
        items.insert(name, a);
        if (const auto* plain = std::get_if<Plain>(&row.Handler))
            connect(a, &QAction::triggered, this,
                    [this, h = *plain] { platform::Guard([&] { (this->*h)(); }); });
        else if (const auto* withSender = std::get_if<WithSender>(&row.Handler))
            connect(a, &QAction::triggered, this,
                    [this, a, h = *withSender] { platform::Guard([&] { (this->*h)(a); }); });
    }
    pmOthers = menus.value(QStringLiteral("pmOthers"));
    pmExit = menus.value(QStringLiteral("pmExit"));
    fsPopUp = menus.value(QStringLiteral("fsPopUp"));
}
