// The main window's commands that show another window in a tab of their own.
#include "Application.h"
#include "HostedKinds.h"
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

namespace {
// clang-format off
const THostedTabKind kHostedTabKinds[] = {
    {TagWebLinks, "Web Links", -1, nullptr, 0, false, false, 0, "Web Links"},
    {TagUrlHistory, "URLs History", 0, nullptr, -1, false, false, 2, "URLs History"},
    {TagFileBrowser, "My PC", 0, "My PC", -1, false, false, 2, "My PC"},
    // An empty mail tab would hold the one mail slot with nothing to ask or close.
    {TagMail, "Send/Receive eMails", -1, nullptr, -1, true, true, 1, "Tessamund"},
};
// clang-format on
} // namespace

const THostedTabKind* HostedTabKind(int tag) {
    for (const THostedTabKind& k : kHostedTabKinds)
        if (k.Tag == tag)
            return &k;
    return nullptr;
}

TAdvTabSheet* TfrmMain::HostWindow(int tag, const std::function<QWidget*(QWidget* tab)>& create) {
    const THostedTabKind* row = HostedTabKind(tag);
    if (!row)
        throw std::logic_error("Not the tag of a hosted window");
    THostedKind kind;
    kind.Tag = tag;
    kind.Hint = QString::fromUtf8(row->Hint);
    kind.ImageAtCreation = row->ImageAtCreation;
    if (row->Caption)
        kind.Caption = QString::fromUtf8(row->Caption);
    kind.ImageAfterCaption = row->ImageAfterCaption;
    kind.CloseOnFailure = row->CloseOnFailure;
    if (row->CloseRunsTabHandler)
        kind.OnClose = [this](TAdvTabSheet* s) { platform::Guard([&] { TabSheetClose(s); }); };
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
