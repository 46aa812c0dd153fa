// The main window's menus, built from one table: each row names its item and the handler the
// item runs, so an item and its command can never drift apart.
#include "Application.h"
#include "MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <stdexcept>
#include <variant>

namespace {

using Plain = void (TfrmMain::*)();
using WithSender = void (TfrmMain::*)(QAction* sender);

// Bit flags for Row::Flags. They combine with |, as in Checkable | Checked.
enum : int {
    // The item gets a check mark that toggles on its own.
    Checkable = 0x1,
    // The item starts checked. This matters only together with Checkable or Radio, since Qt
    // ignores setChecked on an action that is not checkable.
    Checked = 0x2,
    // For SubMenu, Parent names the containing menu, and an empty Parent puts it in the bar. Its
    // Caption becomes the menu title.
    SubMenu = 0x4, // a menu of its own, in its parent or (no parent) in the menu bar
    // Popup menus are created without a place in the bar or in another menu, and their Parent and
    // Caption are not used. They are reached later through pmOthers, pmExit and fsPopUp.
    Popup = 0x8,   // a menu of its own that other controls show
    // Radio items are made checkable and share one exclusive group per parent menu, so checking
    // one unchecks the others in that menu.
    Radio = 0x10,  // one of the menu's check marks, exclusive
    // The item is shown but cannot be triggered.
    Disabled = 0x20,
};

// One row of the menu table. Rows are read in order, so a menu's row must come before any row that
// names it as Parent.
struct Row {
    // This must be the Name of a SubMenu or Popup row above it. An empty string is allowed only
    // for SubMenu and Popup rows.
    const char* Parent;  // the menu the item goes in
    // Names must be unique across both menus and items, or buildMenus throws.
    const char* Name;    // the item's object name; "" for a separator
    // Stored as UTF-8 and used as-is, so an "&" marks the mnemonic letter.
    const char* Caption; // "-" for a separator
    // nullptr connects nothing; submenus and popups use it. Plain handlers take no argument, and
    // WithSender handlers receive the triggering action.
    std::variant<std::nullptr_t, Plain, WithSender> Handler = nullptr;
    // A combination of the flags above.
    int Flags = 0;
    // A null Hint leaves the action's data unset. Otherwise a handler can tell apart the rows that
    // share it, such as the encoding items, through QAction::data().
    const char* Hint = nullptr; // kept as the item's data (an encoding item's charset name)
};

// clang-format off
const Row kMenuRows[] = {
    {"", "File1", "&File", nullptr, SubMenu},
    {"File1", "NewTabBlank", "New", &TfrmMain::NewTabBlankClick},
    {"File1", "Open1", "Open...", &TfrmMain::Open1Click},
    {"File1", "SaveAs1", "Save As...", &TfrmMain::SaveAs1Click},
    {"File1", "", "-"},
    {"File1", "PrintSetup", "Print Setup", &TfrmMain::PrintSetupClick},
    {"File1", "PrintPreview", "Print Preview", &TfrmMain::PrintPreviewClick},
    {"File1", "Print", "Print", &TfrmMain::PrintClick},
    {"File1", "Properties1", "Properties", &TfrmMain::Properties1Click},
    {"File1", "", "-"},
    {"File1", "OfflineMode1", "Offline Mode", &TfrmMain::OfflineMode1Click, Checkable},
    {"File1", "", "-"},
    {"File1", "Exit1", "Exit", &TfrmMain::Exit1Click},

    {"", "Edit1", "&Edit", nullptr, SubMenu},
    {"Edit1", "AllowPopUp1", "Allow PopUp", &TfrmMain::AllowPopUp1Click, Checkable},
    {"Edit1", "", "-"},
    {"Edit1", "Cut1", "Cut", &TfrmMain::Cut1Click},
    {"Edit1", "Copy1", "Copy", &TfrmMain::Copy1Click},
    {"Edit1", "Paste1", "Paste", &TfrmMain::Paste1Click},
    {"Edit1", "", "-"},
    {"Edit1", "SelectAll1", "Select All", &TfrmMain::SelectAll1Click},
    {"Edit1", "", "-"},
    {"Edit1", "Search1", "Search (Current Page)...", &TfrmMain::Search1Click},

    {"", "View1", "&View", nullptr, SubMenu},
    {"View1", "ShowAllLinksinthispage1", "Show All Links in this page",
     &TfrmMain::ShowAllLinksinthispage1Click},
    {"View1", "CharacterSet1", "Encoding", nullptr, SubMenu},
    {"CharacterSet1", "CharSetAutomatic", "Automatic",
     &TfrmMain::CentralEuropeanISO1Click, Radio | Checked,
     "_autodetect_all"},
    {"CharacterSet1", "CentralEuropeanISO1", "Central European (ISO)",
     &TfrmMain::CentralEuropeanISO1Click, Radio,
     "iso-8859-2"},
    {"CharacterSet1", "WesternEuropeanISO1", "Western European (ISO)",
     &TfrmMain::CentralEuropeanISO1Click, Radio,
     "iso-8859-1"},
    {"CharacterSet1", "UnicodeUTF81", "Unicode (UTF-8)", &TfrmMain::CentralEuropeanISO1Click, Radio,
     "utf-8"},
    {"CharacterSet1", "ArabicWindows1", "Arabic (Windows)",
     &TfrmMain::CentralEuropeanISO1Click, Radio,
     "windows-1256"},
    {"CharacterSet1", "GreekWindows1", "Greek (Windows)",
     &TfrmMain::CentralEuropeanISO1Click, Radio,
     "windows-1253"},
    {"CharacterSet1", "BalticWindows1", "Baltic (Windows)",
     &TfrmMain::CentralEuropeanISO1Click, Radio,
     "windows-1257"},
    {"CharacterSet1", "ChineseSimplifiedGB2312", "Chinese Simplified (GB2312)",
     &TfrmMain::CentralEuropeanISO1Click, Radio,
     "gb2312"},
    {"CharacterSet1", "ChineseTraditionalBIG51", "Chinese Traditional (Big5)",
     &TfrmMain::CentralEuropeanISO1Click, Radio,
     "big5"},
    {"CharacterSet1", "Korean1", "Korean (ISO)", &TfrmMain::CentralEuropeanISO1Click, Radio,
     "iso-2022-kr"},
    {"CharacterSet1", "haiWindows1", "Thai (Windows)", &TfrmMain::CentralEuropeanISO1Click, Radio,
     "windows-874"},
    {"CharacterSet1", "urkishWindows1", "Turkish (Windows)",
     &TfrmMain::CentralEuropeanISO1Click, Radio,
     "windows-1254"},
    {"View1", "Zoom1", "Text Size", nullptr, SubMenu},
    {"Zoom1", "Largest1", "Largest", &TfrmMain::Medium1Click},
    {"Zoom1", "Larger1", "Larger", &TfrmMain::Medium1Click},
    {"Zoom1", "Medium1", "Medium", &TfrmMain::Medium1Click, Disabled},
    {"Zoom1", "Smaller1", "Smaller", &TfrmMain::Medium1Click},
    {"Zoom1", "Smallest1", "Smallest", &TfrmMain::Medium1Click},
    {"View1", "", "-"},
    {"View1", "ViewSource1", "Source Code", &TfrmMain::ViewSource1Click},
    {"View1", "ViewURLHistory1", "View URL History", &TfrmMain::ViewURLHistory1Click},

    {"", "Tools1", "&Tools", nullptr, SubMenu},
    {"Tools1", "ShortCuts1", "Short Cuts", nullptr, SubMenu},
    {"ShortCuts1", "AppCa1", "App Cache Viewer", &TfrmMain::RunTool},
    {"ShortCuts1", "DOSFTP1", "DOS FTP", &TfrmMain::RunTool},
    {"ShortCuts1", "PhoneDialer1", "Phone Dialer", &TfrmMain::RunTool},
    {"ShortCuts1", "SystemConfig1", "System Config", &TfrmMain::RunTool},
    {"ShortCuts1", "SystemEditor1", "System Editor", &TfrmMain::RunTool},
    {"ShortCuts1", "NetworkConfig1", "Network Config", &TfrmMain::RunTool},
    {"ShortCuts1", "IExpress1", "IExpress", &TfrmMain::RunTool},
    {"ShortCuts1", "CharacterEditor1", "Character Editor", &TfrmMain::RunTool},
    {"ShortCuts1", "DirectXDiagnostic1", "DirectX Diagnostic", &TfrmMain::RunTool},
    {"ShortCuts1", "SystemPerformance1", "System Performance", &TfrmMain::RunTool},
    {"ShortCuts1", "SystemSecurity1", "System Security", &TfrmMain::RunTool},
    {"ShortCuts1", "SystemTransferWizard1", "Movie Maker", &TfrmMain::RunTool},
    {"Tools1", "FrequentlyUse1", "Frequently Use", nullptr, SubMenu},
    {"FrequentlyUse1", "MyPC1", "My PC", &TfrmMain::MyPC1Click},
    {"FrequentlyUse1", "MaliciousSoftwareRemovalTool2", "Malicious Software Removal Tool",
     &TfrmMain::RunTool},
    {"FrequentlyUse1", "SecurityCenter2", "Security Center", &TfrmMain::RunTool},
    {"FrequentlyUse1", "Services2", "Services", &TfrmMain::RunTool},
    {"FrequentlyUse1", "WindowsFirewall2", "Windows Firewall", &TfrmMain::RunTool},
    {"Tools1", "Clearyourtrace1", "Clear your trace", nullptr, SubMenu},
    {"Clearyourtrace1", "ClearCache1", "Clear Cache", &TfrmMain::ClearCache1Click},
    {"Clearyourtrace1", "ClearHistory1", "Clear History", &TfrmMain::ClearHistory1Click},
    {"Clearyourtrace1", "Cookie1", "Typed Urls", &TfrmMain::Cookie1Click},
    {"Clearyourtrace1", "ClearAll1", "Clear All", &TfrmMain::ClearAll1Click},
    {"Tools1", "", "-"},
    {"Tools1", "ImportExportFavorites1", "Import/Export Favorites",
     &TfrmMain::ImportExportFavorites1Click},
    {"Tools1", "FavoritesOrganizer1", "Favorites Organizer", &TfrmMain::FavoritesOrganizer1Click},
    {"Tools1", "", "-"},
    {"Tools1", "SendLinkofCurrentPage1", "Send Link of Current Page",
     &TfrmMain::SendLinkofCurrentPage1Click},
    {"Tools1", "SaveScreenToFile1", "Save Screen To File", &TfrmMain::SaveScreenToFile1Click},
    {"Tools1", "", "-"},
    {"Tools1", "ShowCookiesPath1", "Show Cookies Path", &TfrmMain::ShowCookiesPath1Click},
    {"Tools1", "ShowHistoryPath1", "Show History Path", &TfrmMain::ShowHistoryPath1Click},

    {"", "Options1", "&Options", nullptr, SubMenu},
    {"Options1", "CurrentIEHomePage1", "Current IE Home Page",
     &TfrmMain::CurrentIEHomePage1Click},
    {"Options1", "SetHomePageforBrowser1", "Set Home Page for Browser",
     &TfrmMain::SetHomePageforBrowser1Click},
    {"Options1", "", "-"},
    {"Options1", "WindowsUptime1", "Windows Uptime?", &TfrmMain::WindowsUptime1Click},
    {"Options1", "ExportFavorites1", "Export Favorites", &TfrmMain::ExportFavorites1Click},
    {"Options1", "StatusBar", "Status Bar", &TfrmMain::StatusBarClick, Checkable | Checked},

    {"", "Windows1", "&Windows", nullptr, SubMenu},
    {"Windows1", "OpenTaskManager1", "Open Task Manager", &TfrmMain::RunTool},
    {"Windows1", "OpenNewsClient1", "Open Add/Remove Software", &TfrmMain::RunTool},
    {"Windows1", "MediaPlayer1", "Media Player", &TfrmMain::RunTool},
    {"Windows1", "DriverVerifier1", "Driver Verifier", &TfrmMain::RunTool},
    {"Windows1", "SysInfo", "System quick info", &TfrmMain::RunTool},
    {"Windows1", "FileSignature1", "File Signature", &TfrmMain::RunTool},
    {"Windows1", "CreateShareFolder1", "Create Share Folder", &TfrmMain::RunTool},
    {"Windows1", "ODBCDataSource1", "ODBC Data Source", &TfrmMain::RunTool},
    {"Windows1", "CharacterMap1", "Character Map", &TfrmMain::RunTool},
    {"Windows1", "DiskCleanUp1", "Disk Clean Up", &TfrmMain::RunTool},
    {"Windows1", "", "-"},
    {"Windows1", "SystemCheck1", "Off-Line Sync", &TfrmMain::RunTool},

    {"", "Help1", "&Help", nullptr, SubMenu},
    {"Help1", "About1", "About", &TfrmMain::About1Click},
    {"Help1", "", "-"},
    {"Help1", "IEversion1", "IE version", &TfrmMain::IEversion1Click},
    {"Help1", "WindowsVersion1", "Windows Version", &TfrmMain::RunTool},
    {"Help1", "SystemInfo1", "System Info", &TfrmMain::RunTool},
    {"Help1", "WindowsExplorer1", "Windows Explorer", &TfrmMain::RunTool},
    {"Help1", "", "-"},
    {"Help1", "Brindlemar1", "Kesto", &TfrmMain::Brindlemar1Click},
    {"Help1", "VisitNorvalithpage1", "Visit Norvalith page",
     &TfrmMain::VisitNorvalithpage1Click},
    {"Help1", "Feedback1", "Feedback", &TfrmMain::Feedback1Click},
    {"Help1", "", "-"},
    {"Help1", "WindowsUpdate1", "Windows Update", &TfrmMain::WindowsUpdate1Click},
    {"Help1", "WindowsuserhasAdministratorrights1", "Has Windows User Administrator rights?",
     &TfrmMain::WindowsuserhasAdministratorrights1Click},

    {"", "pmOthers", "", nullptr, Popup},
    {"pmOthers", "HotKeysSetup1", "Hot Keys Setup", &TfrmMain::HotKeysSetup1Click},
    {"pmOthers", "", "-"},
    {"pmOthers", "EnabledTaskManager1", "Allow Task Manager",
     &TfrmMain::EnabledTaskManager1Click, Checkable | Checked},
    {"pmOthers", "AutoHideTaskbar1", "Auto Hide Taskbar",
     &TfrmMain::AutoHideTaskbar1Click, Checkable},
    {"pmOthers", "HideSystemTray1", "Hide System Tray", &TfrmMain::HideSystemTray1Click, Checkable},
    {"pmOthers", "DesktopIcons2", "Desktop Icons", &TfrmMain::DesktopIcons2Click, Checkable},

    {"", "pmExit", "", nullptr, Popup},
    {"pmExit", "Exit2", "Exit", &TfrmMain::Exit2Click},
    {"pmExit", "", "-"},
    {"pmExit", "MinimizetoTaskbar1", "Minimize to Taskbar", &TfrmMain::MinimizetoTaskbar1Click},

    {"", "fsPopUp", "", nullptr, Popup},
    {"fsPopUp", "Largest2", "Largest", &TfrmMain::Medium2Click},
    {"fsPopUp", "Larger2", "Larger", &TfrmMain::Medium2Click},
    {"fsPopUp", "Medium2", "Medium", &TfrmMain::Medium2Click, Disabled},
    {"fsPopUp", "Smaller2", "Smaller", &TfrmMain::Medium2Click},
    {"fsPopUp", "Smallest2", "Smallest", &TfrmMain::Medium2Click},
};
// clang-format on

} // namespace

// Builds the menu bar, the submenus, the popups and every item from kMenuRows in one pass. It then
// keeps the three popup menus in their members. Any table error throws std::logic_error, and rows
// before the faulty one are already built by then.
void TfrmMain::buildMenus() {
    // The menu bar is parented to the window, which owns it along with every menu and action
    // created below.
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // With the native bar off, the bar stays inside the window on platforms that would otherwise
    // move it to a global menu bar.
    MainMenu1->setNativeMenuBar(false);

    // A row that names an unknown menu or repeats a name is a mistake in the table: it stops
    // the start at once rather than leaving an item without its command.
    QHash<QString, QMenu*> menus;
    // These map names to built actions, and they are used here only to catch a name that is
    // repeated.
    QHash<QString, QAction*> items;
    // One action group per menu, created lazily by its first Radio row. The group is parented to
    // that menu, so it lives as long as the menu does.
    QHash<QMenu*, QActionGroup*> groups;
    for (const Row& row : kMenuRows) {
        const QString name = QLatin1String(row.Name);
        const QString caption = QString::fromUtf8(row.Caption);
        // Separator rows skip the name check, which lets many of them share the empty name.
        const bool separator = caption == QLatin1String("-");
        // Example: a second row named "Print" anywhere in the table throws here, before anything
        // is built for it.
        if (!separator && (name.isEmpty() || menus.contains(name) || items.contains(name)))
            throw std::logic_error("Menu table: missing or repeated name \"" + name.toStdString() +
                                   '"');
        QMenu* parent = nullptr;
        // An empty Parent means the top level. A non-empty one must already be in menus, so
        // parents have to appear above their children.
        if (*row.Parent) {
            parent = menus.value(QLatin1String(row.Parent));
            if (!parent)
                throw std::logic_error("Menu table: unknown menu \"" + std::string(row.Parent) +
                                       "\" for \"" + name.toStdString() + '"');
        }
        // Popup menus are registered by name only. Later rows can then name them as Parent, while
        // they themselves get no action or place in any menu.
        if (row.Flags & Popup) {
            auto* m = new QMenu(this);
            m->setObjectName(name);
            menus.insert(name, m);
            continue;
        }
        if (row.Flags & SubMenu) {
            // Top-level submenus become menu-bar entries, and nested ones become entries in their
            // parent menu.
            QMenu* m = parent ? parent->addMenu(caption) : MainMenu1->addMenu(caption);
            m->setObjectName(name);
            // Only nested submenus give their menu action the row's name as well.
            if (parent)
                m->menuAction()->setObjectName(name);
            menus.insert(name, m);
            continue;
        }
        // Past this point the row is a separator or an item, and both need a menu to go in.
        if (!parent)
            throw std::logic_error("Menu table: item \"" + name.toStdString() + "\" has no menu");
        if (separator) {
            parent->addSeparator();
            continue;
        }
        QAction* a = parent->addAction(caption);
        a->setObjectName(name);
        // Radio implies checkable, so exclusive items need no separate Checkable flag.
        a->setCheckable(row.Flags & (Checkable | Radio));
        a->setChecked(row.Flags & Checked);
        a->setEnabled(!(row.Flags & Disabled));
        // The Hint becomes the action's data as a QString, for example "utf-8" on the Unicode
        // encoding item.
        if (row.Hint)
            a->setData(QString::fromUtf8(row.Hint));
        if (row.Flags & Radio) {
            // operator[] inserts a null entry the first time a menu is seen, so the group is
            // created exactly once per menu.
            QActionGroup*& group = groups[parent];
            if (!group)
                group = new QActionGroup(parent);
            group->addAction(a);
        }
        items.insert(name, a);
        // Whichever variant the row holds decides the connection, and a nullptr handler leaves the
        // item unconnected. Every handler call runs inside platform::Guard.
        if (const auto* plain = std::get_if<Plain>(&row.Handler))
            connect(a, &QAction::triggered, this,
                    [this, h = *plain] { platform::Guard([&] { (this->*h)(); }); });
        else if (const auto* withSender = std::get_if<WithSender>(&row.Handler))
            connect(a, &QAction::triggered, this,
                    [this, a, h = *withSender] { platform::Guard([&] { (this->*h)(a); }); });
    }
    // value() returns nullptr if the table lacks one of these popup names.
    pmOthers = menus.value(QStringLiteral("pmOthers"));
    pmExit = menus.value(QStringLiteral("pmExit"));
    fsPopUp = menus.value(QStringLiteral("fsPopUp"));
}
