#pragma once
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "EmbeddedWB.h"
#include "navigation/NavigationState.h"
#include "navigation/TravelLog.h"
#include "page/PageCommands.h"
#include "security/SecurityStatus.h"

class QAction;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TAdvPageControl;
class TAdvTabSheet;
class TAddressCompleter;
class TCookieMirror;
class TFavoritesListView;
class TFavoritesTree;
class THistoryListView;
class QListWidget;
class QPlainTextEdit;
class QTreeWidgetItem;
class THotKey;
class TStatusBar;
class TTextEncoder;
namespace platform {
class HotKeys;
class SingleInstance;
}

using platform::TEmbeddedWB;

// Tags of the tab control's pages.
enum : int {
    TagNewTab = 999,
    TagBrowser = 0,
    TagWebLinks = 1101,
    TagUrlHistory = 1102,
    TagFileBrowser = 1103,
    TagMail = 1104,
};

// Colours of the window's own: the " New " tab and the blocked pop-up message.
inline const QColor kMoneyGreen(192, 220, 192);
inline const QColor kNavy(0, 0, 128);

// The running-time text: hours, minutes and seconds without leading zeros ("1:5:9").
QString GetSessionTimeText(qint64 seconds);
// Whole seconds between two millisecond tick readings, counted as the clock shows them.
qint64 SessionSeconds(qint64 startTick, qint64 nowTick);
// A page title as a tab caption: at most 20 characters, "&" doubled, blank-padded or "...".
QString ShortenCaption(const QString& title);
// Half of a height, rounded to the nearest pixel with halves to the even number.
int HalfHeight(int height);
// The computer's IPv4 addresses in dotted form.
QStringList GetLocalIPList();

// The main window: toolbars, address and search boxes, the browser tab control, the hidden side
// panel and the status bar. It coordinates; each handler keeps the name its command has.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // True when start-up found another instance: the window must not be shown.
    bool Terminated() const { return FTerminated; }

    // The browser control of the active tab, or none.
    TEmbeddedWB* CurrentWebBrowser() const;

    // The clock's time source (milliseconds of a monotonic clock); tests replace it.
    static std::function<qint64()> TickCount;

    // Unit-wide state.
    QString ExeDir;
    QString StartPagePath;
    QString WorkFolder;
    quint32 DesktopIconWindow = 0;
    qint64 StartTick = 0;
    bool AllowPopups = false;
    bool ShowingBackList = false;
    int HotKeyValues[3] = {16467, 49231, 49224};

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormResize();
    bool FormCloseQuery();
    void FormClose();
    void Exit1Click();
    void Exit2Click();
    void ExitBtnClick();
    void MinimizetoTaskbar1Click();
    void StatusBarClick();
    void StatusBar1DrawPanel(int panel, const QRect& rect, class QPainter* painter);
    void Timer1Timer();

    void btnNewClick();
    void NewTabBlankClick();
    // Opens an address in a new browser tab, which becomes the active one (other windows' links).
    void NavigateInNewTab(const QUrl& url);
    void TabSheetClose(TAdvTabSheet* sheet);
    void PageControl1Change();
    void PageControl1MouseDown(Qt::MouseButton button, const QPoint& pos);
    void PageControl1MouseMove(const QPoint& pos);
    TAdvTabSheet* GetVisibleTab(TAdvPageControl* control, int n) const;
    QString GetVisibleTabHint(TAdvPageControl* control, int n) const;

    // Windows shown in tabs of their own: create builds the window with the tab as its parent;
    // tag (TagWebLinks .. TagMail) gives the tab's look and rules.
    TAdvTabSheet* HostWindow(int tag, const std::function<QWidget*(QWidget* tab)>& create);
    void ShowAllLinksinthispage1Click();
    void ViewURLHistory1Click();
    void MyPC1Click();
    void btnMailClick();

    void About1Click();
    void SaveScreenToFile1Click();

    // Side panel: favorites, cookies and history.
    void BtnFavoritesClick();
    void AdvToolBarButton1Click();
    void PageControlChange();
    void FavoritesListView1DblClick();
    void FavoritesTree1DblClick();
    void HistoryListView1DblClick();
    void UpBtnClick();
    void AddBtnClick();
    void FavoritesTree1NodeAdded(QTreeWidgetItem* node, int nodeType);
    void FavoritesTree1Expanded(QTreeWidgetItem* node);
    void ImportExportFavorites1Click();
    void FavoritesOrganizer1Click();
    void ExportFavorites1Click();
    QString GetCookiesFolder() const;
    void CookBtnClick();
    void ListBox2Click();
    void DelBtnClick();
    void SearchBtnClick();
    QString CookiesFolder; // found by the last refresh of the cookie list
    QToolButton* AddBtn = nullptr;
    QToolButton* UpBtn = nullptr;
    QToolButton* AdvToolBarButton1 = nullptr;
    TFavoritesListView* FavoritesListView1 = nullptr;
    TFavoritesTree* FavoritesTree1 = nullptr;
    THistoryListView* HistoryListView1 = nullptr;
    QToolButton* SearchBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* CookBtn = nullptr;
    QListWidget* ListBox2 = nullptr;
    QPlainTextEdit* Memo3 = nullptr;
    TCookieMirror* CookieMirror = nullptr;

    // Clear your trace.
    void ClearCache1Click();
    void ClearHistory1Click();
    void Cookie1Click();
    void ClearAll1Click();

    // Global hot keys and their setup panel (hotkeys/).
    void Changes1Click();
    void Changes2Click();
    void Changes3Click();
    void WMHotKey(int id);
    void HotKeysSetup1Click();
    void PanelHotKeysClose();
    void CenterInClient(QWidget* obj, QWidget* objRef);
    int HotKeyIds[3] = {};
    platform::HotKeys* FHotKeys = nullptr;
    QWidget* PanelHotKeys = nullptr;
    QPushButton* Changes1 = nullptr;
    QPushButton* Changes2 = nullptr;
    QPushButton* Changes3 = nullptr;

    // System policy switches and the tool launcher (tools/).
    void SetSystemPolicies(quint8 mode);
    void EnabledTaskManager1Click();
    void AutoHideTaskbar1Click();
    void HideSystemTray1Click();
    void DesktopIcons2Click();
    // Every launcher item ("DOSFTP1", "OpenTaskManager1", ...) starts its tool through here.
    void RunTool(QAction* sender);
    void WindowsUptime1Click();
    void WindowsuserhasAdministratorrights1Click();
    void Brindlemar1Click();
    void Feedback1Click();

    void btnGoClick();
    void IEAddressKeyDown(int& key, Qt::KeyboardModifiers shift);
    void btnBackClick();
    void BtnForwardClick();
    void btnBackDropDown(QToolButton* sender);
    void TravelLog1Entry(const QString& title, const QString& url, bool& cancel);
    void TravelLogItemClick(QAction* sender);
    void BtnStopClick();
    void ToolBtnRefreshClick();
    void HomeBtnClick();
    void AllowPopUp1Click();
    void UpdateStopButton();

    // Search group.
    void btnSearchClick();
    void edSearchKeyPress(int& key);
    void SearchEngineSelect();

    // Page commands.
    void Open1Click();
    void OpenBtnClick();
    void SaveAs1Click();
    void PrintSetupClick();
    void PrintPreviewClick();
    void PrintClick();
    void PrintBtnClick();
    void Properties1Click();
    void OfflineMode1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void SelectAll1Click();
    void Search1Click();
    void ToolBtnSearchClick();
    void CentralEuropeanISO1Click(QAction* sender); // every encoding item
    void Medium1Click(QAction* sender);             // the "Text Size" items
    void Medium2Click(QAction* sender);             // the status bar's "Zoom" items
    void ViewSource1Click();
    void SendLinkofCurrentPage1Click();
    void ShowCookiesPath1Click();
    void ShowHistoryPath1Click();
    void CurrentIEHomePage1Click();
    void SetHomePageforBrowser1Click();
    void IEversion1Click();
    void VisitNorvalithpage1Click();
    void WindowsUpdate1Click();

    // Security look, zone and site icon of the current page.
    void UpdateSSLStatus();
    // The zone icon of the browser's address; writes the zone's name into panel 4.
    QIcon ShowZoneInfo(TEmbeddedWB* browser);
    // Downloads "favicon.ico" of url's site (http or https) into dest.
    bool GrabFavicon(const QString& url, const QString& dest);
    // The image of the address box's site icon in the tab images (fetched once per site); -1
    // when the site has none.
    int AddFaviconToImageList();
    static constexpr int kFaviconTimeoutMs = 5000;

    // Browser events (bound to every browser tab's control).
    void StatusTextChange(TEmbeddedWB* sender, const QString& text);
    void NewWindow2(TEmbeddedWB* sender, TEmbeddedWB*& window, bool& cancel, const QString& url);
    void DownloadComplete(TEmbeddedWB* sender);
    void CommandStateChange(TEmbeddedWB* sender, int command, bool enable);
    void BeforeNavigate2(TEmbeddedWB* sender, const QString& url, int flags,
                         const QString& targetFrame, const QByteArray& postData,
                         const QString& headers, bool& cancel);
    void DownloadBegin(TEmbeddedWB* sender);
    void NavigateComplete2(TEmbeddedWB* sender, const QString& url);
    void ProgressChange(TEmbeddedWB* sender, int progress, int progressMax);
    void PropertyChange(TEmbeddedWB* sender, const QString& property);
    void ScriptError(TEmbeddedWB* sender, int line, int character, int code, const QString& message,
                     const QString& url, platform::TScriptErrorAction& action);
    void SetSecureLockIcon(TEmbeddedWB* sender, int level);
    void TitleChange(TEmbeddedWB* sender, const QString& text);
    void FileDownload(TEmbeddedWB* sender, const platform::TFileDownload& download);

    // Components (named as the window's own; tests find them by these names too).
    QToolBar* AdvToolBar2 = nullptr;
    QToolBar* AdvToolBar1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QToolButton* btnBack = nullptr;
    QToolButton* BtnForward = nullptr;
    QToolButton* BtnStop = nullptr;
    QToolButton* BtnFavorites = nullptr;
    QToolButton* ToolBtnRefresh = nullptr;
    QToolButton* ToolBtnSearch = nullptr;
    QToolButton* HomeBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* OpenBtn = nullptr;
    QToolButton* btnTools = nullptr;
    QToolButton* btnMail = nullptr;
    QToolButton* btnNew = nullptr;
    QToolButton* btnSecurity = nullptr;
    QComboBox* IEAddress = nullptr;
    QToolButton* btnGo = nullptr;
    QComboBox* SearchEngine = nullptr;
    QLineEdit* edSearch = nullptr;
    QToolButton* btnSearch = nullptr;
    QToolButton* ExitBtn = nullptr;
    QTabWidget* PageControl = nullptr; // the side panel
    QSplitter* Splitter1 = nullptr;
    QWidget* tsUtil = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    TTextEncoder* TextEncoder = nullptr; // the "Misc" page's encoder, inside GroupBox1
    QWidget* Panel9 = nullptr;
    QDateTimeEdit* DateTimePicker1 = nullptr;
    TAdvPageControl* PageControl1 = nullptr;
    TAdvTabSheet* tsNew = nullptr;
    TEmbeddedWB* NewPage = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolButton* FontBtn = nullptr;
    QLineEdit* edHotKey1 = nullptr;
    QLineEdit* edHotKey2 = nullptr;
    QLineEdit* edHotKey3 = nullptr;
    QGroupBox* gbKeys = nullptr;
    THotKey* HotKey1 = nullptr;
    THotKey* HotKey2 = nullptr;
    THotKey* HotKey3 = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* pmOthers = nullptr;
    QMenu* pmExit = nullptr;
    QMenu* pmnuLog = nullptr;
    QMenu* fsPopUp = nullptr;
    TIETravelLog TravelLog1;
    TAddressCompleter* IEAddressCompleter = nullptr;

    // Menu items by name ("AllowPopUp1", "StatusBar", "AutoHideTaskbar1", ...).
    QAction* MenuItem(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildLayout();
    void buildMenus();
    void buildSidePanel();
    void buildPanelPages(); // the favorites, cookies, tree and history pages' controls
    void buildPanelMenus(QMenu* history, QMenu* favorites);
    void buildStatusBar();
    // Panels at least as wide as their longest text in the bar's font.
    void fitStatusPanels();
    void bindBrowserEvents(TEmbeddedWB* wb);
    void writeStartPage();
    void readHotKeys();
    void buildHotKeysPanel(QWidget* parent);
    void registerHotKeys();
    // Registers one hot key from its control and stores a changed value; the failure's text.
    QString changeHotKey(int index);
    void reportHotKeyErrors(const QStringList& errors);
    void releaseHotKeys();
    void readPolicySwitches();
    // Address box, caption and panel 3 from the active tab (after a fall-back or a close).
    void refreshFromActiveTab();
    // A hosted window's tab gets its caption and image from its tag; false for other tabs.
    bool applyHostedLook(TAdvTabSheet* sheet);
    // Address box, panel 3, caption, travel log and buttons from the active tab's browser.
    void followActiveBrowser(TEmbeddedWB* b);
    void setAddressText(const QString& text);
    void selectAddress();
    // Back, Forward, Stop and the progress bar as the active tab's browser stands.
    void followBrowserState(TEmbeddedWB* b);

    TPageState FPage;
    TFaviconCache FFavicons;
    std::unique_ptr<platform::SingleInstance> FInstance;
    bool FTerminated = false;
    bool FShown = false;
    bool FClosing = false;
    TNavigationState FNavigation;
    QPalette FAddressPalette;
};
