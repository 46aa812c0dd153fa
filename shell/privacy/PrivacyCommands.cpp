// "Clear your trace": the traces browsing leaves in the user's stores. Nothing is asked before
// and nothing is said after; a store that cannot be cleared is passed over.
#include "Application.h"
#include "MainWindow.h"
#include "navigation/AddressCompleter.h"
#include "panels/Cookies.h"

#include <QPlainTextEdit>

void TfrmMain::ClearCache1Click() {
    platform::IgnoreFailure([] { TEmbeddedWB::ClearCache(); });
    // The cookie files and the site icons name the sites visited just as the cache did.
    platform::IgnoreFailure([&] {
        CookieMirror->Clear();
        Memo3->clear();
        CookBtnClick();
    });
    platform::IgnoreFailure([&] {
        RemoveFaviconFiles(ExeDir + QStringLiteral("Favicons/"));
        FFavicons.Clear();
    });
}

void TfrmMain::ClearHistory1Click() {
    platform::IgnoreFailure([] { TEmbeddedWB::ClearHistory(); });
}

void TfrmMain::Cookie1Click() {
    platform::IgnoreFailure([&] {
        TEmbeddedWB::ClearTypedUrls();
        // The address box's drop-down and completion forget them at once.
        IEAddressCompleter->FillDropDown();
        IEAddressCompleter->Invalidate();
    });
}

void TfrmMain::ClearAll1Click() {
    ClearCache1Click();
    ClearHistory1Click();
    Cookie1Click();
}
