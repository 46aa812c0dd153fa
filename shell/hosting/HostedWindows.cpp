// The main window's commands that show another window in a tab of their own.
#include "Application.h"
#include "HostedTab.h"
#include "MainWindow.h"
#include "WBFuncs.h"
#include "controls/AdvPageControl.h"
#include "filebrowser/FileBrowser.h"
#include "urlhistory/UrlHistory.h"
#include "weblinks/WebLinks.h"
#include "window/MailWindow.h"

#include <QToolButton>
#include <stdexcept>

TAdvTabSheet* TfrmMain::HostWindow(int tag, const std::function<QWidget*(QWidget* tab)>& create) {
    THostedKind kind;
    kind.Tag = tag;
    switch (tag) {
    case TagWebLinks:
        kind.Hint = QStringLiteral("Web Links");
        kind.ImageAfterCaption = 0;
        break;
    case TagUrlHistory:
        kind.Hint = QStringLiteral("URLs History");
        kind.ImageAtCreation = 0;
        break;
    case TagFileBrowser:
        kind.Hint = QStringLiteral("My PC");
        kind.ImageAtCreation = 0;
        kind.Caption = QStringLiteral("My PC");
        break;
    case TagMail:
        kind.Hint = QStringLiteral("Send/Receive eMails");
        // An empty mail tab would hold the one mail slot with nothing to ask or close.
        kind.CloseOnFailure = true;
        kind.OnClose = [this](TAdvTabSheet* s) { platform::Guard([&] { TabSheetClose(s); }); };
        break;
    default:
        throw std::logic_error("Not the tag of a hosted window");
    }
    TAdvTabSheet* sheet = HostWindowInTab(PageControl1, kind, create);
    if (tag == TagMail)
        btnMail->setEnabled(false); // one mail tab at a time; TabSheetClose enables it again
    return sheet;
}

void TfrmMain::ShowAllLinksinthispage1Click() {
    // The links of the page in view when the command was chosen; none on a hosted window's tab.
    const QStringList links = WBFuncs::PageLinks(CurrentWebBrowser());
    HostWindow(TagWebLinks, [&](QWidget* tab) {
        auto* form = new TfrmWebLinks(this, tab);
        form->SetLinks(links);
        return form;
    });
}

void TfrmMain::ViewURLHistory1Click() {
    HostWindow(TagUrlHistory, [this](QWidget* tab) { return new TfrmURL(this, tab); });
}

void TfrmMain::MyPC1Click() {
    HostWindow(TagFileBrowser, [](QWidget* tab) { return new TfrmListView(tab); });
}

void TfrmMain::btnMailClick() {
    HostWindow(TagMail, [this](QWidget* tab) {
        auto* form = new TMainForm(tab);
        // Links in a shown message open in a browser tab of this window, never in the message.
        form->OnOpenLink = [this](const QUrl& url) { NavigateInNewTab(url); };
        return form;
    });
}
