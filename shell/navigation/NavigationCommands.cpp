// The main window's navigation commands: the address box, Go, Back and Forward with their
// history drop-down, Stop, Refresh, Home and the pop-up permission.
#include "Application.h"
#include "Dialogs.h"
#include "MainWindow.h"
#include "TypedUrls.h"
#include "controls/AdvPageControl.h"
#include "navigation/AddressCompleter.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>

// ---------------------------------------------------------------------------------------------
// Navigation

void TfrmMain::setAddressText(const QString& text) {
    // Only the box's text changes; nothing is opened.
    IEAddress->setEditText(text);
}

void TfrmMain::selectAddress() {
    // Selecting before focusing means the next keystroke replaces the whole address.
    IEAddress->lineEdit()->selectAll();
    IEAddress->setFocus();
}

// A null browser disables Back and Forward and hides the progress bar; the Stop button is judged
// by CurrentWebBrowser, not by b.
void TfrmMain::followBrowserState(TEmbeddedWB* b) {
    btnBack->setEnabled(b && b->CanGoBack());
    BtnForward->setEnabled(b && b->CanGoForward());
    UpdateStopButton();
    if (!b || !b->Busy())
        ProgressBar1->hide();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // A press on Back or Forward records that button first, so the drop-down handler can tell
    // which history list to show.
    if (event->type() == QEvent::MouseButtonPress && (watched == btnBack || watched == BtnForward))
        FNavigation.DropDownButton = static_cast<QToolButton*>(watched);
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const bool enter = keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter;
    // The key may reach the combo box or its inner line edit, so both are checked.
    if (enter && (watched == IEAddress || watched == IEAddress->lineEdit())) {
        int key = 13;
        platform::Guard([&] { IEAddressKeyDown(key, keyEvent->modifiers()); });
        return false; // the key goes on to the box
    }
    if (enter && watched == edSearch) {
        int key = 13;
        platform::Guard([&] { edSearchKeyPress(key); });
        // The Enter press is consumed only when edSearchKeyPress sets key to 0; otherwise it goes
        // on to the box.
        return key == 0;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::btnGoClick() {
    const QString text = IEAddress->currentText();
    TEmbeddedWB* b = CurrentWebBrowser();
    if (!b)
        return;
    // Validity is judged on the converted URL, but Navigate is given the text as typed.
    const QUrl url = TEmbeddedWB::AddressToUrl(text);
    if (!url.isValid()) {
        // The engine would show a blank page under the old title: say what cannot be opened.
        platform::Dialogs::ShowError(
            QStringLiteral("Cannot open \"%1\": it is not a valid address.").arg(text.trimmed()));
        return;
    }
    b->Navigate(text);
    // What was typed joins the typed-address list, as the address it opens.
    if (!text.trimmed().isEmpty()) {
        // about: pages are opened but never join the typed-address list.
        if (url.scheme() != QLatin1String("about")) {
            platform::TypedUrls::Add(url.toString(QUrl::FullyEncoded));
            // Called after each addition, so the completer is told the list has changed.
            IEAddressCompleter->Invalidate();
        }
    }
}

void TfrmMain::IEAddressKeyDown(int& key, Qt::KeyboardModifiers) {
    // Only Enter (13, as eventFilter passes it) acts; other keys do nothing.
    if (key == 13)
        btnGoClick();
}

void TfrmMain::btnBackClick() {
    // With a blank address box, Back does nothing.
    if (IEAddress->currentText().trimmed().isEmpty())
        return;
    if (TEmbeddedWB* b = CurrentWebBrowser()) {
        // The address box is linked to this browser before the move starts.
        FNavigation.AddressBrowser = b;
        platform::IgnoreFailure([&] { b->GoBack(); });
    }
}

void TfrmMain::BtnForwardClick() {
    if (IEAddress->currentText().trimmed().isEmpty())
        return;
    if (TEmbeddedWB* b = CurrentWebBrowser()) {
        FNavigation.AddressBrowser = b;
        platform::IgnoreFailure([&] { b->GoForward(); });
    }
}

void TfrmMain::btnBackDropDown(QToolButton* sender) {
    // The travel log is pointed at the current tab and connected before anything is enumerated, or
    // entries would come from the tab it last used.
    TravelLog1.SetWebBrowser(CurrentWebBrowser());
    TravelLog1.Connect();
    FNavigation.ItemsCounter = 0;
    std::fill(std::begin(FNavigation.PopUpItems), std::end(FNavigation.PopUpItems), nullptr);
    // The list is taken before clear() empties the menu; the actions are parented to the window,
    // so they are deleted here explicitly.
    const QList<QAction*> old = pmnuLog->actions();
    pmnuLog->clear();
    qDeleteAll(old);
    // The Forward button lists forward entries; any other sender lists back entries.
    if (sender == BtnForward) {
        TravelLog1.EnumerateForward();
        ShowingBackList = false;
    } else {
        TravelLog1.EnumerateBack();
        ShowingBackList = true;
    }
}

void TfrmMain::TravelLog1Entry(const QString& title, const QString& url, bool& cancel) {
    auto* item = new QAction(ShortenCaption(title), this);
    // ItemsCounter stays within 0..9 here, because the tenth entry cancels the enumeration below.
    FNavigation.PopUpItems[FNavigation.ItemsCounter] = item;
    item->setIcon(PageControl1->Images.value(4));
    item->setToolTip(url);
    connect(item, &QAction::triggered, this,
            [this, item] { platform::Guard([&] { TravelLogItemClick(item); }); });
    pmnuLog->addAction(item);
    // After the tenth entry cancel stops the enumeration, so the menu and PopUpItems hold at most
    // ten items.
    if (++FNavigation.ItemsCounter >= 10)
        cancel = true;
}

void TfrmMain::TravelLogItemClick(QAction* sender) {
    const int i = int(pmnuLog->actions().indexOf(sender));
    if (i < 0)
        return;
    // The menu's position gives the distance: the third item (i = 2) moves back 3 in the back list
    // and forward 3 in the forward list.
    TravelLog1.TravelTo(ShowingBackList ? -(i + 1) : i + 1);
}

void TfrmMain::BtnStopClick() {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        platform::IgnoreFailure([&] { b->Stop(); });
}

void TfrmMain::ToolBtnRefreshClick() {
    if (TEmbeddedWB* b = CurrentWebBrowser())
        platform::IgnoreFailure([&] { b->Refresh(); });
}

void TfrmMain::HomeBtnClick() {
    if (TEmbeddedWB* b = CurrentWebBrowser()) {
        platform::IgnoreFailure([&] { b->GoHome(); });
        // The address box is linked after GoHome, even when GoHome failed.
        FNavigation.AddressBrowser = b;
    }
}

void TfrmMain::AllowPopUp1Click() {
    // A checkable item: the click has already inverted the mark.
    AllowPopups = MenuItem(QStringLiteral("AllowPopUp1"))->isChecked();
}

void TfrmMain::UpdateStopButton() {
    TEmbeddedWB* b = CurrentWebBrowser();
    // Stop is enabled only while the current browser is busy; with no tab it is disabled.
    BtnStop->setEnabled(b && b->Busy());
}
