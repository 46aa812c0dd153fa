#include "EmbeddedWB.h"

#include "Dialogs.h"
#include "HistoryStore.h"
#include "OfflineMode.h"
#include "TypedUrls.h"
#include "Zones.h"
#include "core/Registry.h"
#include "core/ScriptString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaEnum>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <cstdio>

namespace platform {

// The page forwards the engine's navigation requests and script messages to its control.
class TEmbeddedWB::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, TEmbeddedWB* owner)
        : QWebEnginePage(profile, owner), FOwner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return FOwner->beforeNavigate(url, isMainFrame,
                                      type == NavigationTypeLinkClicked ? navLinkClicked : 0);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override {
        FOwner->scriptMessage(int(level), message, line, source);
    }

private:
    TEmbeddedWB* FOwner;
};

// Sees every request of the page: its frames' and their resources', answers from the cache too.
// The engine calls it on the GUI thread.
class TEmbeddedWB::ContentWatch : public QWebEngineUrlRequestInterceptor {
public:
    explicit ContentWatch(TEmbeddedWB* owner)
        : QWebEngineUrlRequestInterceptor(owner), FOwner(owner) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        FOwner->contentRequested(info.requestUrl());
    }

private:
    TEmbeddedWB* FOwner;
};

namespace {
// A page's Save As: the file and its kind come from the save dialog.
void saveAs(QWebEngineDownloadRequest* request) {
    DialogRequest r;
    r.kind = DialogRequest::SaveFile;
    r.title = QStringLiteral("Save As");
    r.filter = QStringLiteral("Web Page, complete (*.htm *.html);;"
                              "Web Archive, single file (*.mht *.mhtml);;"
                              "Web Page, HTML only (*.htm *.html)");
    r.value = request->suggestedFileName();
    r.filterIndex = 2;
    const DialogAnswer answer = Dialogs::Show(r);
    if (answer.result != mrOk || answer.value.isEmpty()) {
        request->cancel();
        return;
    }
    const QFileInfo file(answer.value);
    const QString suffix = file.suffix().toLower();
    int kind = answer.filterIndex;
    if (kind == 0) // the answer does not say: the file's extension does
        kind = suffix == QLatin1String("mht") || suffix == QLatin1String("mhtml") ? 2 : 1;
    request->setSavePageFormat(kind == 2   ? QWebEngineDownloadRequest::MimeHtmlSaveFormat
                               : kind == 3 ? QWebEngineDownloadRequest::SingleHtmlSaveFormat
                                           : QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
    request->setDownloadDirectory(file.absolutePath());
    request->setDownloadFileName(file.fileName());
    request->accept();
}

// Written into the engine's error page, which keeps the address and its place in the travel
// log: Refresh loads the page once the program is online again.
void showOfflinePage(TEmbeddedWB* browser, const QUrl& blocked) {
    const QString script = QStringLiteral("document.documentElement.innerHTML = %1;")
                               .arg(ScriptString(OfflinePageHtml(blocked)));
    QPointer<TEmbeddedWB> self(browser);
    // After the error page has loaded, so that it replaces the whole of it.
    QTimer::singleShot(0, browser, [self, script, blocked] {
        if (self && self->page()->url() == blocked)
            self->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
    });
}
} // namespace

namespace {
// What a clean-up asked to be removed once the engine no longer has the profile open: the
// names of the stores, one a line. An empty mark, as earlier versions left it, asks for pages'
// own storage.
const char kWipeMark[] = "site-storage.clear";
// The folders where pages keep their own data (local and session storage, databases, workers).
const QStringList kSiteStorage = {
    QStringLiteral("Local Storage"), QStringLiteral("Session Storage"),
    QStringLiteral("IndexedDB"),     QStringLiteral("databases"),
    QStringLiteral("File System"),   QStringLiteral("Service Worker"),
    QStringLiteral("WebStorage"),    QStringLiteral("shared_proto_db")};
// The engine's own history and its site icons, whose database maps every page that showed
// one to it.
const QStringList kEngineHistory = {QStringLiteral("History"), QStringLiteral("History-journal"),
                                    QStringLiteral("Favicons"), QStringLiteral("Favicons-journal")};

// The stores the mark in storage asks for, known ones only; empty when there is no mark.
QStringList askedStores(const QDir& storage) {
    QFile mark(storage.filePath(QLatin1String(kWipeMark)));
    if (!mark.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(mark.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return kSiteStorage;
    QStringList asked;
    // Nothing but the stores named here ever goes, whatever the file says.
    for (const QString& line : lines)
        if ((kSiteStorage.contains(line) || kEngineHistory.contains(line)) && !asked.contains(line))
            asked.append(line);
    return asked;
}

// Asks for these stores of the profile to be removed at the next start, before the engine
// opens them again; the engine offers no way to empty them while it has them open.
void wipeAtNextStart(const QStringList& stores) {
    const QString path = TEmbeddedWB::Profile()->persistentStoragePath();
    if (!QDir().mkpath(path))
        return;
    const QDir storage(path);
    QStringList asked = askedStores(storage);
    for (const QString& store : stores)
        if (!asked.contains(store))
            asked.append(store);
    QSaveFile mark(storage.filePath(QLatin1String(kWipeMark)));
    if (mark.open(QIODevice::WriteOnly)) {
        mark.write(asked.join(u'\n').toUtf8() + '\n');
        mark.commit();
    }
}
} // namespace

QString TEmbeddedWB::ProfileStoragePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/QtWebEngine/Norvalith");
}

bool TEmbeddedWB::WipeStoresIfAsked(const QString& storagePath) {
    const QDir storage(storagePath);
    if (!storage.exists(QLatin1String(kWipeMark)))
        return false;
    bool whole = true;
    for (const QString& name : askedStores(storage)) {
        const QFileInfo store(storage.filePath(name));
        if (store.isDir() && !store.isSymLink()) {
            if (!QDir(store.filePath()).removeRecursively())
                whole = false;
        } else if ((store.exists() || store.isSymLink()) && !QFile::remove(store.filePath())) {
            whole = false;
        }
    }
    // A store that could not go is tried again at the next start.
    if (whole)
        QFile::remove(storage.filePath(QLatin1String(kWipeMark)));
    return whole;
}

namespace {
// Why the engine gave up a download, in words. Its own wording covers only the reasons its
// interface names: for any other (the server sending less than it announced, among them) it
// answers with the words of a cancel by the user, so those are put in words here.
QString interruptText(const QWebEngineDownloadRequest* request) {
    const int reason = int(request->interruptReason());
    if (QMetaEnum::fromType<QWebEngineDownloadRequest::DownloadInterruptReason>().valueToKey(
            reason))
        return request->interruptReasonString();
    // The engine's own numbers for them.
    switch (reason) {
    case 31:
        return QStringLiteral("The server cannot resume the download where it broke off.");
    case 32:
        return QStringLiteral("The file on the server changed during the download.");
    case 38:
        return QStringLiteral("The server ended the transfer before the whole file had come.");
    case 39:
        return QStringLiteral("The server sent the download on to another site.");
    default:
        return QStringLiteral("The download was interrupted (reason %1).").arg(reason);
    }
}

// A name beside target that no file has yet, for the bytes while they arrive.
QString partialName(const QFileInfo& target) {
    for (int i = 0;; ++i) {
        const QString name =
            QStringLiteral(".%1%2.part")
                .arg(target.fileName(), i ? QStringLiteral(".%1").arg(i) : QString());
        if (!QFileInfo::exists(target.dir().filePath(name)))
            return name;
    }
}
} // namespace

void TEmbeddedWB::fileDownload(QWebEngineDownloadRequest* request) {
    // The engine resumes a download that broke off by asking for it once more: it goes on into
    // the same partial file, towards the same file, without a question.
    // By download: the file the user chose and the control whose page started it.
    static QHash<quint32, std::pair<QString, QPointer<TEmbeddedWB>>> targets;
    auto [chosen, owner] = targets.value(request->id());
    if (chosen.isEmpty()) {
        QWebEnginePage* page = request->page();
        owner = page ? qobject_cast<TEmbeddedWB*>(page->parent()) : nullptr;
        DialogRequest r;
        r.kind = DialogRequest::SaveFile;
        r.title = QStringLiteral("Save As");
        r.filter = QStringLiteral("All Files (*)");
        r.folder = request->downloadDirectory();
        r.value = request->suggestedFileName();
        const DialogAnswer answer = Dialogs::Show(r);
        if (answer.result != mrOk || answer.value.isEmpty()) {
            request->cancel();
            return;
        }
        const QFileInfo file(answer.value);
        // The dialog leaves the question of replacing a file to the program.
        if (file.exists() && Dialogs::MessageDlg(QStringLiteral("%1 already exists.\nDo you want "
                                                                "to replace it?")
                                                     .arg(file.filePath()),
                                                 MsgIcon::Warning, mbYes | mbNo) != mrYes) {
            request->cancel();
            return;
        }
        chosen = file.absoluteFilePath();
        targets.insert(request->id(), {chosen, owner});
        request->setDownloadDirectory(file.absolutePath());
        request->setDownloadFileName(partialName(file));
    }
    const QString target = chosen;
    const QPointer<TEmbeddedWB> reportTo = owner;

    auto report = [request, reportTo, target](TFileDownload::TState state, const QString& error) {
        TFileDownload d;
        d.FileName = target;
        d.Received = request->receivedBytes();
        d.Total = request->totalBytes() > 0 ? request->totalBytes() : -1;
        d.State = state;
        d.Error = error;
        if (reportTo && reportTo->OnFileDownload)
            reportTo->OnFileDownload(reportTo, d);
    };
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, request, [request, report] {
        if (request->state() == QWebEngineDownloadRequest::DownloadInProgress)
            report(TFileDownload::dsRunning, {});
    });
    connect(request, &QWebEngineDownloadRequest::stateChanged, request,
            [request, report, target](auto state) {
                if (state == QWebEngineDownloadRequest::DownloadInProgress ||
                    state == QWebEngineDownloadRequest::DownloadRequested ||
                    !targets.contains(request->id()))
                    return;
                targets.remove(request->id());
                const QString partial =
                    QDir(request->downloadDirectory()).filePath(request->downloadFileName());
                // The engine writes under a name of its own first and drops that file only some
                // time after a cancel: both go now.
                auto removePartial = [partial] {
                    QFile::remove(partial);
                    QFile::remove(partial + QStringLiteral(".download"));
                };
                QString error;
                if (state == QWebEngineDownloadRequest::DownloadCompleted) {
                    // Only a whole file takes the chosen name (replacing the file there).
                    if (std::rename(QFile::encodeName(partial).constData(),
                                    QFile::encodeName(target).constData()) == 0) {
                        report(TFileDownload::dsDone, {});
                        return;
                    }
                    error = QStringLiteral("The file could not be written.");
                } else if (state == QWebEngineDownloadRequest::DownloadCancelled) {
                    removePartial();
                    report(TFileDownload::dsCancelled, {});
                    return;
                } else {
                    // The engine has given up resuming it; what it got so far is of no use.
                    error = interruptText(request);
                    request->cancel();
                }
                removePartial();
                report(TFileDownload::dsFailed, error);
                DialogRequest r;
                r.title = QStringLiteral("Download");
                r.text = QStringLiteral("%1 could not be downloaded:\n%2")
                             .arg(QFileInfo(target).fileName(), error);
                r.icon = MsgIcon::Error;
                Dialogs::Show(r);
            });
    request->accept();
    report(TFileDownload::dsRunning, {});
}

QWebEngineProfile* TEmbeddedWB::Profile() {
    static QWebEngineProfile* profile = nullptr;
    if (!profile) {
        // The engine offers no way to empty pages' own storage, its history or its site icons
        // while it has them open: a clean-up asks for them, and they go here, before it opens
        // them again.
        WipeStoresIfAsked(ProfileStoragePath());
        // Owned by the application, so it outlives every page and is freed with it.
        profile = new QWebEngineProfile(QStringLiteral("Norvalith"), QCoreApplication::instance());
        QObject::connect(profile, &QObject::destroyed, [] { profile = nullptr; });
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                         [](QWebEngineDownloadRequest* request) {
                             if (request->isSavePageDownload())
                                 saveAs(request);
                             else
                                 fileDownload(request);
                         });
    }
    return profile;
}

TEmbeddedWB::TEmbeddedWB(QWidget* parent) : TEmbeddedWB(Profile(), parent) {}

void TEmbeddedWB::ClearCache() {
    Profile()->clearHttpCache();
    // The stored cookies are part of what a visit leaves behind, HttpOnly ones included.
    Profile()->cookieStore()->deleteAllCookies();
    // Pages' local and session storage name the sites too; they go at the next start.
    wipeAtNextStart(kSiteStorage);
}

void TEmbeddedWB::ClearHistory() {
    HistoryStore::Default().Clear();
    Profile()->clearAllVisitedLinks();
    // The engine's own history and site icons list the pages visited; they go at the next start.
    wipeAtNextStart(kEngineHistory);
}

void TEmbeddedWB::ClearTypedUrls() {
    TypedUrls::Clear();
}

TEmbeddedWB::TEmbeddedWB(QWebEngineProfile* profile, QWidget* parent) : QWebEngineView(parent) {
    setPage(new Page(profile, this));
    page()->setUrlRequestInterceptor(new ContentWatch(this));

    connect(this, &QWebEngineView::loadStarted, this, [this] {
        FReadyState = READYSTATE_LOADING;
        FReportedLevel = -1; // the page that loads has not been judged yet
        FAcceptedContent = false;
        setBusy(true);
        if (OnDownloadBegin)
            OnDownloadBegin(this);
    });
    connect(this, &QWebEngineView::loadProgress, this, [this](int progress) {
        if (progress >= 30 && FReadyState < READYSTATE_INTERACTIVE)
            FReadyState = READYSTATE_INTERACTIVE;
        if (OnProgressChange)
            OnProgressChange(this, progress, 100);
    });
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        FReadyState = READYSTATE_COMPLETE;
        if (ok)
            recordVisit();
        setBusy(false);
        updateCommandStates();
        // A load that failed (no connection, no handshake) shows no page of the site: whatever
        // its scheme, nothing came over an encrypted connection.
        FReportedLevel = ok ? SecureLockLevel() : SecureLockUnsecure;
        if (OnSetSecureLockIcon)
            OnSetSecureLockIcon(this, FReportedLevel);
        if (OnDownloadComplete)
            OnDownloadComplete(this);
    });
    connect(this, &QWebEngineView::urlChanged, this, [this](const QUrl& u) {
        updateCommandStates();
        if (OnNavigateComplete2)
            OnNavigateComplete2(this, u.toString(QUrl::FullyEncoded));
    });
    connect(this, &QWebEngineView::titleChanged, this, [this](const QString& title) {
        // Offline, a network address shows the offline page: its title is not the page's.
        if (AddToHistory && !(IsOffline() && IsNetworkUrl(url())))
            HistoryStore::Default().SetTitle(url().toString(QUrl::FullyEncoded), title);
        if (OnTitleChange)
            OnTitleChange(this, title);
    });
    connect(page(), &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                // The engine's error page names only its error code: say what happened.
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                    IsBlockedOffline(info.url(), info.errorCode()))
                    showOfflinePage(this, info.url());
            });
    connect(page(), &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { newWindowRequested(request); });
    connect(page(), &QWebEnginePage::certificateError, this,
            [this](QWebEngineCertificateError error) { certificateError(error); });
    connect(page(), &QWebEnginePage::linkHovered, this, [this](const QString& link) {
        if (OnStatusTextChange)
            OnStatusTextChange(this, link);
    });
}

TEmbeddedWB::~TEmbeddedWB() {
    // No event may reach an owner that is being destroyed with this control.
    OnStatusTextChange = nullptr;
    OnNewWindow2 = nullptr;
    OnDownloadComplete = nullptr;
    OnCommandStateChange = nullptr;
    OnBeforeNavigate2 = nullptr;
    OnDownloadBegin = nullptr;
    OnNavigateComplete2 = nullptr;
    OnProgressChange = nullptr;
    OnPropertyChange = nullptr;
    OnScriptError = nullptr;
    OnSetSecureLockIcon = nullptr;
    OnTitleChange = nullptr;
    OnFileDownload = nullptr;
    // The page must go before the profile; it is our child but destroy it while we still exist.
    delete page();
}

void TEmbeddedWB::Navigate(const QString& address) {
    Navigate(AddressToUrl(address));
}

QUrl TEmbeddedWB::AddressToUrl(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty())
        return QUrl(QStringLiteral("about:blank"));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // "host:port" reads as a scheme too; only a known scheme or a "//" marks a full address.
    const auto m = scheme.match(text);
    if (m.hasMatch()) {
        const QString s = m.captured(0).chopped(1).toLower();
        static const QStringList known = {
            QStringLiteral("http"),   QStringLiteral("https"),      QStringLiteral("file"),
            QStringLiteral("about"),  QStringLiteral("ftp"),        QStringLiteral("data"),
            QStringLiteral("mailto"), QStringLiteral("javascript"), QStringLiteral("view-source")};
        if (known.contains(s) || text.mid(m.capturedLength()).startsWith(QStringLiteral("//")))
            return QUrl(text, QUrl::TolerantMode);
    }
    return QUrl::fromUserInput(text);
}

void TEmbeddedWB::Navigate(const QUrl& url) {
    setUrl(url);
}

void TEmbeddedWB::GoBack() {
    back();
}
void TEmbeddedWB::GoForward() {
    forward();
}

QString TEmbeddedWB::DefaultHomePage() {
    return QStringLiteral("about:blank");
}

void TEmbeddedWB::GoHome() {
    const QString home =
        Registry::ReadString(QStringLiteral("Software\\Microsoft\\Internet Explorer\\Main"),
                             QStringLiteral("Start Page"), DefaultHomePage());
    Navigate(home.isEmpty() ? DefaultHomePage() : home);
}

namespace {
// Hosts whose certificate error the user accepted; the engine keeps the exception for the
// session, so later pages of the host raise no error again.
QSet<QString>& acceptedHosts() {
    static QSet<QString> hosts;
    return hosts;
}
} // namespace

int TEmbeddedWB::SecureLockLevel() const {
    const QUrl u = url();
    return SecureLockLevelOf(u, FAcceptedContent || acceptedHosts().contains(u.host().toLower()));
}

void TEmbeddedWB::contentRequested(const QUrl& url) {
    // The engine serves a host it holds an exception for without asking again.
    if (!FAcceptedContent && acceptedHosts().contains(url.host().toLower())) {
        FAcceptedContent = true;
        reviewSecureLock();
    }
}

void TEmbeddedWB::reviewSecureLock() {
    // Before the report the end of the load judges; an unsecure report can drop no further.
    if (FReportedLevel <= SecureLockUnsecure)
        return;
    const int level = SecureLockLevel();
    if (level == FReportedLevel)
        return;
    FReportedLevel = level;
    if (OnSetSecureLockIcon)
        OnSetSecureLockIcon(this, level);
}

void TEmbeddedWB::certificateError(QWebEngineCertificateError error) {
    if (!error.isOverridable())
        return; // rejected: the engine shows its error page
    // Asked after the signal returns: the question runs its own event loop.
    error.defer();
    QTimer::singleShot(0, this, [this, error]() mutable {
        const QString host = error.url().host();
        const int answer = Dialogs::MessageDlg(
            QStringLiteral("The certificate of %1 is not valid:\n%2\n\nOpen the page anyway?")
                .arg(host, error.description()),
            MsgIcon::Warning, mbYes | mbNo);
        if (answer == mrYes) {
            acceptedHosts().insert(host.toLower());
            // This page asked for it, as its own address or for a frame or resource it shows.
            FAcceptedContent = true;
            reviewSecureLock();
            error.acceptCertificate();
        } else {
            error.rejectCertificate();
        }
    });
}

void TEmbeddedWB::Stop() {
    stop();
}
void TEmbeddedWB::Refresh() {
    reload();
}

QString TEmbeddedWB::LocationURL() const {
    const QUrl u = url();
    return u.isEmpty() ? QStringLiteral("about:blank") : u.toString(QUrl::FullyEncoded);
}

namespace {
QList<TTravelLogEntry> travelLog(QWebEngineHistory* h, int from, int step) {
    QList<TTravelLogEntry> entries;
    for (int i = from; i >= 0 && i < h->count(); i += step) {
        const QWebEngineHistoryItem item = h->itemAt(i);
        entries.append({item.title(), item.url().toString(QUrl::FullyEncoded)});
    }
    return entries;
}
} // namespace

QList<TTravelLogEntry> TEmbeddedWB::TravelLogBack() const {
    return travelLog(history(), history()->currentItemIndex() - 1, -1);
}

QList<TTravelLogEntry> TEmbeddedWB::TravelLogForward() const {
    return travelLog(history(), history()->currentItemIndex() + 1, +1);
}

bool TEmbeddedWB::TravelTo(int offset) {
    QWebEngineHistory* h = history();
    const int index = h->currentItemIndex() + offset;
    if (offset == 0 || index < 0 || index >= h->count())
        return false;
    h->goToItem(h->itemAt(index));
    return true;
}

bool TEmbeddedWB::CanGoBack() const {
    return history()->canGoBack();
}

bool TEmbeddedWB::CanGoForward() const {
    return history()->canGoForward();
}

void TEmbeddedWB::RunScript(const QString& source, std::function<void(const QVariant&)> done) {
    // A world of its own: the page's scripts can neither see nor redefine what this one uses.
    if (done)
        page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, std::move(done));
    else
        page()->runJavaScript(source, QWebEngineScript::ApplicationWorld);
}

void TEmbeddedWB::recordVisit() {
    static const QStringList kept = {QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("ftp"), QStringLiteral("file")};
    const QUrl u = url();
    if (AddToHistory && kept.contains(u.scheme()))
        HistoryStore::Default().AddVisit(u.toString(QUrl::FullyEncoded), title());
}

QString TEmbeddedWB::LocationName() const {
    const QString t = title();
    return t.isEmpty() ? LocationURL() : t;
}

void TEmbeddedWB::LoadSettings() {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
}

QWebEngineView* TEmbeddedWB::createWindow(QWebEnginePage::WebWindowType) {
    // Every request goes through newWindowRequested, which knows the requested address.
    return nullptr;
}

void TEmbeddedWB::newWindowRequested(QWebEngineNewWindowRequest& request) {
    TEmbeddedWB* window = nullptr;
    bool cancel = false;
    if (OnNewWindow2)
        OnNewWindow2(this, window, cancel, request.requestedUrl().toString(QUrl::FullyEncoded));
    // A request left unhandled opens nothing.
    if (!cancel && window)
        request.openIn(window->page());
}

void TEmbeddedWB::setBusy(bool busy) {
    if (FBusy == busy)
        return;
    FBusy = busy;
    if (OnPropertyChange)
        OnPropertyChange(this, QStringLiteral("Busy"));
}

void TEmbeddedWB::updateCommandStates() {
    QWebEngineHistory* h = history();
    const bool back = h->canGoBack();
    const bool forward = h->canGoForward();
    const bool first = !FCommandsKnown;
    FCommandsKnown = true;
    if (OnCommandStateChange && (first || forward != FCanGoForward)) {
        FCanGoForward = forward;
        OnCommandStateChange(this, CSC_NAVIGATEFORWARD, forward);
    }
    if (OnCommandStateChange && (first || back != FCanGoBack)) {
        FCanGoBack = back;
        OnCommandStateChange(this, CSC_NAVIGATEBACK, back);
    }
    FCanGoForward = forward;
    FCanGoBack = back;
}

bool TEmbeddedWB::beforeNavigate(const QUrl& url, bool isMainFrame, int flags) {
    bool cancel = false;
    if (OnBeforeNavigate2)
        OnBeforeNavigate2(this, url.toString(QUrl::FullyEncoded), flags,
                          isMainFrame ? QString() : QStringLiteral("_frame"), QByteArray(),
                          QString(), cancel);
    return !cancel;
}

void TEmbeddedWB::scriptMessage(int level, const QString& message, int line,
                                const QString& source) {
    if (level != QWebEnginePage::ErrorMessageLevel || !OnScriptError)
        return;
    TScriptErrorAction action = eaAskUser;
    OnScriptError(this, line, 0, 0, message, source, action);
    // The engine shows no script-error dialog and scripts run on; eaCancel stops the page.
    if (action == eaCancel)
        page()->triggerAction(QWebEnginePage::Stop);
}

} // namespace platform
