// The main window's search group: the engine box, the search text and its button.
#include "Application.h"
#include "MainWindow.h"
#include "search/HighlightText.h"
#include "search/SearchEngines.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

void TfrmMain::btnSearchClick() {
    const int code = GetSearchEngineCode(SearchEngine->currentText());
    if (code == CurrentPageCode) {
        // Marks the text in the page; the address box and the page's address stay as they are.
        HighlightText(CurrentWebBrowser(), edSearch->text());
        return;
    }
    setAddressText(BuildSearchAddress(code, edSearch->text()));
    platform::IgnoreFailure([&] {
        if (TEmbeddedWB* b = CurrentWebBrowser())
            b->Navigate(IEAddress->currentText());
    });
    IEAddress->update();
}

void TfrmMain::edSearchKeyPress(int& key) {
    if (key != 13)
        return;
    key = 0;
    btnSearchClick();
}

void TfrmMain::SearchEngineSelect() {
    if (!edSearch->text().isEmpty())
        btnSearch->click();
}
