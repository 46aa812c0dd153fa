// Browser events: they act on the active tab's browser, not on the control that raised them.
#include "Application.h"
#include "MainWindow.h"
#include "controls/AdvPageControl.h"
#include "controls/StatusBar.h"
#include "hosting/HostedKinds.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

// Status text from any browser goes to panel 3. The stop button is then refreshed from the current
// state.
void TfrmMain::StatusTextChange(TEmbeddedWB*, const QString& text) {
    StatusBar1->SetPanelText(3, text);
    UpdateStopButton();
}

void TfrmMain::NewWindow2(TEmbeddedWB*, TEmbeddedWB*& window, bool& cancel, const QString& url) {
    // With pop-ups off, the request is cancelled and the address box shows the notice instead of
    // an address, with its edit background set to kMoneyGreen.
    if (!AllowPopups) {
        cancel = true;
        setAddressText(QStringLiteral("PopUps are blocked. Go to Edit menu to allow popups."));
        QPalette p = IEAddress->lineEdit()->palette();
        p.setColor(QPalette::Base, kMoneyGreen);
        IEAddress->lineEdit()->setPalette(p);
        return;
    }
    TEmbeddedWB* current = CurrentWebBrowser();
    // A pop-up is accepted only when the current tab's page has finished loading. It then opens in
    // a new tab, whose browser is handed back to the engine through window.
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

// Hides the progress bar and gives keyboard focus back to the current browser, if there is one.
void TfrmMain::DownloadComplete(TEmbeddedWB*) {
    StatusBar1->update();
    ProgressBar1->hide();
    if (TEmbeddedWB* b = CurrentWebBrowser())
        b->setFocus();
}

// Only the back and forward commands are handled, and any other command is ignored.
void TfrmMain::CommandStateChange(TEmbeddedWB*, int command, bool enable) {
    if (command == platform::CSC_NAVIGATEFORWARD)
        BtnForward->setEnabled(enable);
    else if (command == platform::CSC_NAVIGATEBACK)
        btnBack->setEnabled(enable);
}

// The travel log is rebound to the current tab's browser before each navigation, whichever browser
// raised the event.
void TfrmMain::BeforeNavigate2(TEmbeddedWB*, const QString&, int, const QString&, const QByteArray&,
                               const QString&, bool&) {
    TravelLog1.SetWebBrowser(CurrentWebBrowser());
    TravelLog1.Connect();
}

// The current browser is stored in FNavigation.MenusBrowser when a download starts.
void TfrmMain::DownloadBegin(TEmbeddedWB*) {
    UpdateStopButton();
    FNavigation.MenusBrowser = CurrentWebBrowser();
}

// The address box follows the current tab's URL, and the SSL status is refreshed after each
// completed navigation.
void TfrmMain::NavigateComplete2(TEmbeddedWB*, const QString&) {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        setAddressText(b->LocationURL());
    UpdateSSLStatus();
}

// A maximum of 0 would divide by zero, so that event updates only the stop button. The product is
// computed in 64 bits: 30,000,000 × 100 would overflow an int.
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

// Every script error is answered with eaContinue.
void TfrmMain::ScriptError(TEmbeddedWB*, int, int, int, const QString&, const QString&,
                           platform::TScriptErrorAction& action) {
    action = platform::eaContinue;
}

// Tabs whose Tag marks a hosted kind keep their own caption and are left alone here.
void TfrmMain::TitleChange(TEmbeddedWB*, const QString& text) {
    TAdvTabSheet* active = PageControl1->ActivePage();
    if (!active || HostedTabKind(active->Tag))
        return;
    TEmbeddedWB* b = CurrentWebBrowser();
    // For "about:blank" the window keeps its previous title, while the tab still takes its caption
    // and hint from that title.
    if (text != QLatin1String("about:blank") && b)
        setWindowTitle(b->LocationName());
    active->SetCaption(ShortenCaption(windowTitle()));
    active->SetHint(windowTitle());
    if (b) {
        setAddressText(b->LocationURL());
        FNavigation.AddressBrowser = b;
    }
    TravelLog1.SetWebBrowser(b);
    TravelLog1.Connect();
    StatusBar1->SetPanelText(3, text);
    UpdateSSLStatus();
    // A site icon not fetched yet is downloaded while events run on: the tab may go meanwhile.
    QPointer<TAdvTabSheet> tab = active;
    // An index below 0 means no icon was added, and the tab pointer is checked again because the
    // tab may have closed meanwhile.
    if (const int image = AddFaviconToImageList(); image >= 0 && tab)
        tab->SetImageIndex(image);
}

// Each download state becomes one line of text on status panel 3, with sizes formatted for the
// current locale.
void TfrmMain::FileDownload(TEmbeddedWB*, const platform::TFileDownload& download) {
    using platform::TFileDownload;
    const QString name = QFileInfo(download.FileName).fileName();
    const QLocale locale;
    QString text;
    switch (download.State) {
    case TFileDownload::dsRunning:
        // A percentage is shown only when the total is known. Example: 512 received of 2048 gives
        // 25 %; with a total of 0 only the received size is shown.
        text = download.Total > 0 ? QStringLiteral("Downloading %1: %2 % of %3")
                                        .arg(name)
                                        .arg(download.Received * 100 / download.Total)
                                        .arg(locale.formattedDataSize(download.Total))
                                  : QStringLiteral("Downloading %1: %2")
                                        .arg(name, locale.formattedDataSize(download.Received));
        break;
    case TFileDownload::dsDone:
        text = QStringLiteral("Downloaded %1 (%2)")
                   .arg(name, locale.formattedDataSize(download.Received));
        break;
    case TFileDownload::dsFailed:
        text = QStringLiteral("Download of %1 failed: %2").arg(name, download.Error);
        break;
    case TFileDownload::dsCancelled:
        text = QStringLiteral("Download of %1 cancelled").arg(name);
        break;
    }
    StatusBar1->SetPanelText(3, text);
}
