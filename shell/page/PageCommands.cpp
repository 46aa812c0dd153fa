// Commands on the page of the current browser tab: files, printing, clipboard, find, text
// size, encoding, source, offline mode, the link by mail and the browser's settings.
#include "PageCommands.h"

#include "Application.h"
#include "Dialogs.h"
#include "HistoryStore.h"
#include "MainWindow.h"
#include "OfflineMode.h"
#include "Shell.h"
#include "WBFuncs.h"
#include "controls/StatusBar.h"
#include "core/Registry.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPrinter>
#include <QSplitter>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

using platform::Dialogs;
using namespace WBFuncs;

namespace {
// The start page setting is read by CurrentIEHomePage1Click and written by
// SetHomePageforBrowser1Click.
const QString kIEMainKey = QStringLiteral("Software\\Microsoft\\Internet Explorer\\Main");
// shellFolder reads the named folder settings under this key.
const QString kShellFoldersKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

// The control calls behind the page commands: a failure raised by the control is ignored.
template <class F> void guarded(F&& f) {
    platform::IgnoreFailure(std::forward<F>(f));
}
} // namespace

// Percent-encoding keeps separators out of the address: a title "A&B" becomes "subject=A%26B", and
// spaces become "%20".
QString SendLinkAddress(const QString& title, const QString& pageAddress) {
    return QStringLiteral("mailto:?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(title)) + QStringLiteral("&body=") +
           QString::fromLatin1(QUrl::toPercentEncoding(pageAddress));
}

int ChooseTextSize(QMenu* menu, QMenu* twin, QAction* chosen) {
    for (QMenu* m : {menu, twin})
        for (QAction* a : m->actions())
            a->setEnabled(true);
    chosen->setEnabled(false);
    for (QAction* a : twin->actions())
        if (a->text() == chosen->text())
            a->setEnabled(false);
    // Example: the item at position 1 gives level 3; an item not in menu gives -1, though it has
    // still been disabled above.
    const int position = int(menu->actions().indexOf(chosen));
    return position >= 0 && position <= 4 ? 4 - position : -1;
}

TPageState::TPageState() = default;
TPageState::~TPageState() = default;

QPrinter* TPageState::Printer() {
    // Made on first use with high resolution, then reused, so page set-up choices carry into
    // preview and print.
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return FPrinter.get();
}

// ---------------------------------------------------------------------------------------------
// File

void TfrmMain::Open1Click() {
    OpenBtnClick();
}

void TfrmMain::OpenBtnClick() {
    const QString file = Dialogs::GetOpenFileName(
        QStringLiteral("Open"),
        QStringLiteral("Internet Files (*.htm *.html *.url *.mht *.mhtml *.php *.asp);;"
                       "Image Files (*.gif *.bmp *.ico *.jpg *.png *.wmf *.emf);;"
                       "Text & Documents Files (*.txt *.doc *.xls *.dot);;"
                       "Compressed Files (*.zip);;XML Files (*.xml);;Any Files (*)"));
    // A cancelled dialog opens no tab.
    if (!file.isEmpty())
        NavigateInNewTab(QUrl::fromLocalFile(file));
}

void TfrmMain::SaveAs1Click() {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        guarded([&] { ExecDocumentCommand(b, false, OLECMDID_SAVEAS, OLECMDEXECOPT_DODEFAULT); });
}

void TfrmMain::PrintSetupClick() {
    if (CurrentWebBrowser())
        guarded(
            [&] { Dialogs::ExecPageSetupDialog(FPage.Printer(), QStringLiteral("Page Setup")); });
}

void TfrmMain::PrintPreviewClick() {
    // Guarded because the dialogs run while the tab may close; b is checked again when the preview
    // renders and after the print dialog.
    QPointer<TEmbeddedWB> b = CurrentWebBrowser();
    if (!b)
        return;
    guarded([&] {
        Dialogs::ExecPrintPreview(
            FPage.Printer(),
            [b](QPrinter* printer) {
                if (b)
                    PrintToPrinter(b, printer);
            },
            QStringLiteral("Print Preview"));
    });
}

void TfrmMain::PrintClick() {
    QPointer<TEmbeddedWB> b = CurrentWebBrowser();
    if (!b)
        return;
    guarded([&] {
        // Prints only when the dialog was accepted and the tab still exists.
        if (Dialogs::ExecPrintDialog(FPage.Printer()) && b)
            PrintToPrinterOrFile(b, FPage.Printer());
    });
}

void TfrmMain::PrintBtnClick() {
    // The toolbar button opens the preview rather than printing at once.
    PrintPreviewClick();
}

void TfrmMain::Properties1Click() {
    QPointer<TEmbeddedWB> b = CurrentWebBrowser();
    if (!b)
        return;
    QString type;
    // -1 means unknown and shows as an empty size.
    qint64 size = -1;
    guarded([&] {
        // The script returns the content type and a size: the navigation entry's decoded body size
        // when it is nonzero, else the byte size of the document's serialized HTML.
        const std::optional<QVariant> facts = EvaluateInDocument(
            b, QStringLiteral(
                   "(function () { var n = performance.getEntriesByType('navigation')[0];"
                   " var size = n && n.decodedBodySize ? n.decodedBodySize :"
                   " new Blob([document.documentElement ? document.documentElement.outerHTML :"
                   " '']).size; return [document.contentType, size]; })()"));
        // Without a result the type stays empty and the size unknown.
        if (facts) {
            const QVariantList list = facts->toList();
            type = list.value(0).toString();
            size = list.value(1).toLongLong();
        }
    });
    // Checked again, since the tab may have closed while the script ran.
    if (!b)
        return;
    platform::DialogRequest r;
    r.title = QStringLiteral("Properties");
    r.text = QStringLiteral("Title: %1\nAddress: %2\nType: %3\nSize: %4")
                 .arg(b->LocationName(), b->LocationURL(), type,
                      size < 0 ? QString() : QStringLiteral("%L1 bytes").arg(size));
    r.icon = platform::MsgIcon::Information;
    Dialogs::Show(r);
}

void TfrmMain::OfflineMode1Click() {
    // A checkable item: the click has already inverted the mark.
    platform::SetConnectedState(MenuItem(QStringLiteral("OfflineMode1"))->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Edit

void TfrmMain::Cut1Click() {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        guarded([&] { ExecDocumentCommand(b, false, OLECMDID_CUT, OLECMDEXECOPT_DODEFAULT); });
}

void TfrmMain::Copy1Click() {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        guarded([&] { ExecDocumentCommand(b, false, OLECMDID_COPY, OLECMDEXECOPT_DODEFAULT); });
}

void TfrmMain::Paste1Click() {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        guarded([&] { ExecDocumentCommand(b, false, OLECMDID_PASTE, OLECMDEXECOPT_DODEFAULT); });
}

void TfrmMain::SelectAll1Click() {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        guarded(
            [&] { ExecDocumentCommand(b, false, OLECMDID_SELECTALL, OLECMDEXECOPT_DODEFAULT); });
}

void TfrmMain::Search1Click() {
    ToolBtnSearchClick();
}

void TfrmMain::ToolBtnSearchClick() {
    // Without a tab no bar is made or shown.
    if (!CurrentWebBrowser())
        return;
    // FindBar is a guarded pointer, so a destroyed bar is made again here.
    if (!FPage.FindBar) {
        // Under the pages, above the status bar.
        FPage.FindBar = new TFindBar(centralWidget());
        // The callback reads the current tab at each search, so the bar follows tab switches.
        FPage.FindBar->Browser = [this] { return CurrentWebBrowser(); };
        // The bar is placed right after Splitter1 only when the central layout is a box layout.
        if (auto* column = qobject_cast<QBoxLayout*>(centralWidget()->layout()))
            column->insertWidget(column->indexOf(Splitter1) + 1, FPage.FindBar);
    }
    FPage.FindBar->Open();
}

// ---------------------------------------------------------------------------------------------
// View

void TfrmMain::CentralEuropeanISO1Click(QAction* sender) {
    // The group has moved the mark already; it stays only when the page takes the charset.
    TEmbeddedWB* b = CurrentWebBrowser();
    bool ok = false;
    if (b)
        guarded([&] { ok = SetDocumentCharset(b, sender->data().toString()); });
    if (ok) {
        FPage.CharsetItem = sender;
        return;
    }
    // The previous choice takes the mark back; with no previous choice the clicked item is
    // unmarked.
    if (FPage.CharsetItem)
        FPage.CharsetItem->setChecked(true);
    else
        sender->setChecked(false);
    if (b) // said, where a mark alone would pretend
        StatusBar1->SetPanelText(
            3, QStringLiteral("This page cannot be shown in %1.").arg(sender->text().remove(u'&')));
}

namespace {
void setZoom(TEmbeddedWB* b, int level) {
    QVariant range;
    ExecDocumentCommand(b, false, OLECMDID_GETZOOMRANGE, OLECMDEXECOPT_DODEFAULT, {}, &range);
    // The range packs the minimum in its low 16 bits and the maximum in its high 16 bits; with a
    // minimum of 0 and a maximum of 4, a level of 6 becomes 4.
    if (range.isValid())
        level = qBound(range.toInt() & 0xFFFF, level, range.toInt() >> 16);
    // Without a valid range the level is passed unclamped.
    ExecDocumentCommand(b, false, OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, level);
}
} // namespace

void TfrmMain::Medium1Click(QAction* sender) {
    // The View menu's Zoom1 is searched for the item's position and the pop-up menu is the twin.
    const int level = ChooseTextSize(findChild<QMenu*>(QStringLiteral("Zoom1")), fsPopUp, sender);
    if (level >= 0)
        if (TEmbeddedWB* b = CurrentWebBrowser())
            guarded([&] { setZoom(b, level); });
}

void TfrmMain::Medium2Click(QAction* sender) {
    // Reversed: the position is counted in the pop-up menu, and Zoom1 is the twin.
    const int level = ChooseTextSize(fsPopUp, findChild<QMenu*>(QStringLiteral("Zoom1")), sender);
    if (level >= 0)
        if (TEmbeddedWB* b = CurrentWebBrowser())
            guarded([&] { setZoom(b, level); });
}

void TfrmMain::ViewSource1Click() {
    TEmbeddedWB* b = CurrentWebBrowser();
    // A tab with no address has no source to show.
    if (!b || b->url().isEmpty())
        return;
    // The encoded address after "view-source:" opens the page's source in a new tab.
    NavigateInNewTab(QUrl(QStringLiteral("view-source:") + b->url().toString(QUrl::FullyEncoded)));
}

// ---------------------------------------------------------------------------------------------
// Tools, Options and Help

void TfrmMain::SendLinkofCurrentPage1Click() {
    TEmbeddedWB* b = CurrentWebBrowser();
    if (!b)
        return;
    // Strict parsing makes a malformed mail address invalid; when the shell cannot open it, a
    // message says so.
    if (!platform::Shell::Open(
            QUrl(SendLinkAddress(b->LocationName(), b->LocationURL()), QUrl::StrictMode)))
        Dialogs::ShowMessage(QStringLiteral("No mail program is set up to send the link."));
}

namespace {
// A shell folder as the settings name it; without a setting, the folder the program really
// keeps that store in.
QString shellFolder(const QString& name, const QString& actual) {
    const QString set = platform::Registry::ReadString(kShellFoldersKey, name);
    // A blank setting falls back to the actual folder in native separators; a set value is
    // returned as stored.
    return set.trimmed().isEmpty() ? QDir::toNativeSeparators(actual) : set;
}
} // namespace

void TfrmMain::ShowCookiesPath1Click() {
    // The cookies live in the browser profile's storage.
    Dialogs::ShowMessage(
        shellFolder(QStringLiteral("Cookies"), TEmbeddedWB::Profile()->persistentStoragePath()));
}

void TfrmMain::ShowHistoryPath1Click() {
    Dialogs::ShowMessage(
        shellFolder(QStringLiteral("History"),
                    QFileInfo(platform::HistoryStore::DefaultFileName()).absolutePath()));
}

void TfrmMain::CurrentIEHomePage1Click() {
    Dialogs::ShowMessage(platform::Registry::ReadString(kIEMainKey, QStringLiteral("Start Page")));
}

void TfrmMain::SetHomePageforBrowser1Click() {
    QString address;
    if (!Dialogs::InputQuery(QStringLiteral("Set Browser Homepage"),
                             QStringLiteral("Enter address for new homepage: "), address))
        return;
    // Stored as typed: paths and queries may depend on their letter case.
    platform::IgnoreFailure([&] {
        // At most the first 255 characters are stored.
        platform::Registry::WriteString(kIEMainKey, QStringLiteral("Start Page"),
                                        address.left(255));
    });
}

void TfrmMain::IEversion1Click() {
    // Reports the Qt WebEngine and Chromium versions the program runs on.
    Dialogs::ShowMessage(QStringLiteral("Qt WebEngine %1\nChromium %2")
                             .arg(QString::fromLatin1(qWebEngineVersion()),
                                  QString::fromLatin1(qWebEngineChromiumVersion())));
}

void TfrmMain::VisitNorvalithpage1Click() {
    NavigateInNewTab(QUrl(kProductPage));
}

void TfrmMain::WindowsUpdate1Click() {
    // A new tab is opened first, so the update page loads there rather than over the current page.
    btnNewClick();
    if (TEmbeddedWB* b = CurrentWebBrowser())
        LoadPageAndWait(b, kUpdatePage);
}
