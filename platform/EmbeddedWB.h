#pragma once
#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <functional>

class QWebEngineProfile;

namespace platform {

class TEmbeddedWB;

// Ready states of a browser control's document.
enum TReadyState : int {
    READYSTATE_UNINITIALIZED = 0,
    READYSTATE_LOADING = 1,
    READYSTATE_LOADED = 2,
    READYSTATE_INTERACTIVE = 3,
    READYSTATE_COMPLETE = 4,
};

// Commands whose state OnCommandStateChange reports.
enum : int { CSC_UPDATECOMMANDS = -1, CSC_NAVIGATEFORWARD = 1, CSC_NAVIGATEBACK = 2 };

enum TScriptErrorAction { eaContinue, eaCancel, eaAskUser };

// Flags of OnBeforeNavigate2: a person followed a link (not a script, a redirect or the program).
enum : int { navLinkClicked = 0x1 };

// Page printing settings a browser control keeps (margins in millimetres).
struct TPrintOptions {
    double Margins[4] = {19.05, 19.05, 19.05, 19.05}; // left, top, right, bottom
    bool Portrait = true;
    QString Header = QStringLiteral("&w&bPage &p of &P");
    QString Footer = QStringLiteral("&u&b&d");
    QString HTMLHeader = QStringLiteral("<HTML></HTML>");
};

// Where a file the engine does not show (a download) stands. The file is written under a
// temporary name beside the one the user chose and takes that name only when it is complete.
struct TFileDownload {
    enum TState { dsRunning, dsDone, dsFailed, dsCancelled };
    QString FileName; // the file the user chose
    qint64 Received = 0;
    qint64 Total = -1; // -1 while the size is not known
    TState State = dsRunning;
    QString Error; // why it failed
};

// One entry of a browser's back or forward history.
struct TTravelLogEntry {
    QString Title;
    QString Url;
};

// A browser control: a web view with the operations and events the windows drive it by.
// Events are callbacks; each receives the control that raised it as its first argument.
class TEmbeddedWB : public QWebEngineView {
    Q_OBJECT
public:
    explicit TEmbeddedWB(QWidget* parent = nullptr);
    // A control whose pages live in another profile (which must outlive the control).
    TEmbeddedWB(QWebEngineProfile* profile, QWidget* parent);
    ~TEmbeddedWB() override;

    // The one persistent profile every browser control of the program shares.
    static QWebEngineProfile* Profile();

    // Navigation. A text with a scheme is taken as it stands (no re-encoding); other text is
    // read the way an address box reads what a person typed.
    void Navigate(const QString& address);
    void Navigate(const QUrl& url);
    void GoBack();
    void GoForward();
    void GoHome();
    void Stop();
    void Refresh();

    // The address a typed text stands for (what Navigate(text) opens).
    static QUrl AddressToUrl(const QString& address);

    // History: the entries before and after the current one, nearest first.
    QList<TTravelLogEntry> TravelLogBack() const;
    QList<TTravelLogEntry> TravelLogForward() const;
    // Moves that many entries through the history (negative: back); false when out of range.
    bool TravelTo(int offset);
    bool CanGoBack() const;
    bool CanGoForward() const;

    // Runs a script in the page, apart from the page's own scripts; done gets its result.
    void RunScript(const QString& source, std::function<void(const QVariant&)> done = {});

    // Addresses are written as the engine holds them (percent-encoded, never decoded).
    QString LocationURL() const;  // the page's address, "about:blank" when there is none
    QString LocationName() const; // the page's title, or its address while it has none
    bool Busy() const { return FBusy; }
    // The security level of the page as OnSetSecureLockIcon reports it when the page has loaded
    // (from its scheme and the certificate errors the user accepted, for its host or for any
    // frame or resource it shows); a failed load reports the unsecure level.
    int SecureLockLevel() const;
    // The level last reported for the page in view; -1 from the start of a load until its end.
    // Content of a host whose certificate error was accepted, coming after the report, lowers it
    // with a report of its own.
    int ReportedSecureLockLevel() const { return FReportedLevel; }
    TReadyState ReadyState() const { return FReadyState; }

    // Settings.
    void LoadSettings();
    TPrintOptions PrintOptions;
    bool DisableCtrlShortcutN = false;
    bool EnableFormAutoComplete = true;
    bool EnableThemes = true;
    // Completed navigations and titles go to the history store.
    bool AddToHistory = true;

    // Events (bound by the windows that own the control).
    std::function<void(TEmbeddedWB*, const QString& text)> OnStatusTextChange;
    // A page asks for a new window on url. A window given back receives the request; with
    // cancel or no window nothing opens.
    std::function<void(TEmbeddedWB*, TEmbeddedWB*& window, bool& cancel, const QString& url)>
        OnNewWindow2;
    std::function<void(TEmbeddedWB*)> OnDownloadComplete;
    std::function<void(TEmbeddedWB*, int command, bool enable)> OnCommandStateChange;
    std::function<void(TEmbeddedWB*, const QString& url, int flags, const QString& targetFrame,
                       const QByteArray& postData, const QString& headers, bool& cancel)>
        OnBeforeNavigate2;
    std::function<void(TEmbeddedWB*)> OnDownloadBegin;
    std::function<void(TEmbeddedWB*, const QString& url)> OnNavigateComplete2;
    std::function<void(TEmbeddedWB*, int progress, int progressMax)> OnProgressChange;
    std::function<void(TEmbeddedWB*, const QString& property)> OnPropertyChange;
    std::function<void(TEmbeddedWB*, int line, int character, int code, const QString& message,
                       const QString& url, TScriptErrorAction& action)>
        OnScriptError;
    std::function<void(TEmbeddedWB*, int level)> OnSetSecureLockIcon;
    std::function<void(TEmbeddedWB*, const QString& text)> OnTitleChange;
    // A download this control's page started: raised when it starts, as it grows, and at its end.
    std::function<void(TEmbeddedWB*, const TFileDownload& download)> OnFileDownload;

    // Home page address used by GoHome when the settings name none.
    static QString DefaultHomePage();

    // The user's browsing traces. They need no page, so they work whatever a tab holds.
    // The profile's HTTP cache and cookies; pages' own storage is removed at the next start.
    static void ClearCache();
    // The history store and the profile's visited links; the engine's own history and site
    // icons at the next start.
    static void ClearHistory();
    static void ClearTypedUrls(); // the list of addresses typed into the address box
    // Where the profile keeps its data on disk (before the profile exists).
    static QString ProfileStoragePath();
    // Removes the stores below storagePath a clean-up asked to go at the next start (pages' own
    // storage, the engine's history and site icons); true when it was asked and all of it went.
    static bool WipeStoresIfAsked(const QString& storagePath);

protected:
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    class Page;
    class ContentWatch;
    // A download that is no page's Save As: saved where the user says.
    static void fileDownload(class QWebEngineDownloadRequest* request);
    void setBusy(bool busy);
    void certificateError(class QWebEngineCertificateError error);
    void contentRequested(const QUrl& url);
    void reviewSecureLock();
    void newWindowRequested(class QWebEngineNewWindowRequest& request);
    void recordVisit();
    void updateCommandStates();
    bool beforeNavigate(const QUrl& url, bool isMainFrame, int flags);
    void scriptMessage(int level, const QString& message, int line, const QString& source);

    bool FBusy = false;
    int FReportedLevel = -1;
    // The page in view asked for something of a host whose certificate error the user accepted.
    bool FAcceptedContent = false;
    TReadyState FReadyState = READYSTATE_UNINITIALIZED;
    bool FCanGoBack = false;
    bool FCanGoForward = false;
    bool FCommandsKnown = false;
};

} // namespace platform
