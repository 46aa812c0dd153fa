// The three global hot keys: registered from the set-up panel's controls, kept in Main.ini,
// and acted on when pressed.
#include "HotKeyCommands.h"

#include "Application.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "HotKeys.h"
#include "MainWindow.h"
#include "controls/HotKey.h"
#include "controls/StatusBar.h"
#include "core/IniFile.h"

#include <QAction>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The three modifier bits of a shortcut value; the key code sits in the bits below them, so
// masking these three out leaves the key.
constexpr int scShift = 0x2000;
constexpr int scCtrl = 0x4000;
constexpr int scAlt = 0x8000;

// Names for the atoms behind hot keys 1 to 3; the array index is the same index that changeHotKey,
// HotKeyIds and HotKeyValues use.
const char* const kAtomNames[3] = {"MyHotKey_1", "MyHotKey_2", "MyHotKey_3"};
} // namespace

// Splits a shortcut into the key code and the system's modifier flags, bit by bit. For example,
// 0x6041 has the Shift and Ctrl bits set, so it gives key 0x41 with ModShift | ModControl. Bits
// other than the three modifiers stay in the key part.
std::pair<int, int> ShortCutToHotKey(int shortcut) {
    int flags = 0;
    if (shortcut & scShift)
        flags |= platform::HotKeys::ModShift;
    if (shortcut & scCtrl)
        flags |= platform::HotKeys::ModControl;
    if (shortcut & scAlt)
        flags |= platform::HotKeys::ModAlt;
    return {shortcut & ~(scShift | scCtrl | scAlt), flags};
}

// Modifiers always come out in the order Ctrl, Shift, Alt, whatever the bit order. Only the low
// byte is passed on as the key. A code with no known key gives just the modifier names, and 0
// gives an empty string.
QString HotKeyText(int shortcut) {
    QStringList parts;
    if (shortcut & scCtrl)
        parts.append(QStringLiteral("Ctrl"));
    if (shortcut & scShift)
        parts.append(QStringLiteral("Shift"));
    if (shortcut & scAlt)
        parts.append(QStringLiteral("Alt"));
    const QKeyCombination key = THotKey::ShortCutToKey(shortcut & 0xFF);
    if (key.key() != Qt::Key_unknown)
        parts.append(QKeySequence(key).toString(QKeySequence::PortableText));
    return parts.join(QStringLiteral(" + "));
}

// Builds the set-up group box: a framed caption panel beside a grid of three hot-key edits, each
// with its "Key n" button. The box is only built here; HotKeysSetup1Click shows it and the close
// button hides it again.
void TfrmMain::buildHotKeysPanel(QWidget* parent) {
    gbKeys = new QGroupBox(parent);
    gbKeys->setObjectName(QStringLiteral("gbKeys"));
    auto* row = new QHBoxLayout(gbKeys);

    PanelHotKeys = new QFrame(gbKeys);
    PanelHotKeys->setObjectName(QStringLiteral("PanelHotKeys"));
    static_cast<QFrame*>(PanelHotKeys)->setFrameShape(QFrame::StyledPanel);
    auto* panel = new QVBoxLayout(PanelHotKeys);
    auto* captionRow = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Hot Keys Setup"), PanelHotKeys);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto* closeButton = new QToolButton(PanelHotKeys);
    closeButton->setObjectName(QStringLiteral("PanelHotKeysCloseButton"));
    closeButton->setText(QStringLiteral("X"));
    connect(closeButton, &QToolButton::clicked, this,
            [this] { platform::Guard([&] { PanelHotKeysClose(); }); });
    captionRow->addWidget(caption, 1);
    captionRow->addWidget(closeButton);
    panel->addLayout(captionRow);
    auto* text = new QLabel(
        QStringLiteral("Place cursor in edit box, then press a combination of keys, and click "
                       "Key's.\n\n1. Hotkey 1 = Screen saver \n2. Hotkey 2 = Bring back Norvalith "
                       "\n3. Hotkey 3 = Hide Norvalith"),
        PanelHotKeys);
    QFont f = text->font();
    f.setPointSize(10);
    text->setFont(f);
    panel->addWidget(text);
    row->addWidget(PanelHotKeys);

    auto* keys = new QGridLayout;
    // These are pointers to the members themselves, so the loop below can create HotKey1..3,
    // Changes1..3 and their handlers by index. Row i of the grid is hot key i + 1.
    THotKey** controls[3] = {&HotKey1, &HotKey2, &HotKey3};
    QPushButton** buttons[3] = {&Changes1, &Changes2, &Changes3};
    void (TfrmMain::*handlers[3])() = {&TfrmMain::Changes1Click, &TfrmMain::Changes2Click,
                                       &TfrmMain::Changes3Click};
    for (int i = 0; i < 3; ++i) {
        *controls[i] = new THotKey(gbKeys);
        (*controls[i])->setObjectName(QStringLiteral("HotKey%1").arg(i + 1));
        *buttons[i] = new QPushButton(QStringLiteral("Key %1").arg(i + 1), gbKeys);
        (*buttons[i])->setObjectName(QStringLiteral("Changes%1").arg(i + 1));
        // The handler is copied into each lambda, so every button keeps the handler of its own
        // iteration.
        connect(*buttons[i], &QPushButton::clicked, this,
                [this, h = handlers[i]] { platform::Guard([&] { (this->*h)(); }); });
        keys->addWidget(*controls[i], i, 0);
        keys->addWidget(*buttons[i], i, 1);
    }
    row->addLayout(keys);
}

// Each button registers and reports only its own key, so a failure shows a message with a single
// line.
void TfrmMain::Changes1Click() {
    reportHotKeyErrors({changeHotKey(0)});
}
void TfrmMain::Changes2Click() {
    reportHotKeyErrors({changeHotKey(1)});
}
void TfrmMain::Changes3Click() {
    reportHotKeyErrors({changeHotKey(2)});
}

void TfrmMain::registerHotKeys() {
    // As the three buttons would, but with one message for all that failed.
    reportHotKeyErrors({changeHotKey(0), changeHotKey(1), changeHotKey(2)});
}

// An empty string means that key registered. The dialog appears only when at least one failed,
// with one line per failure in key order.
void TfrmMain::reportHotKeyErrors(const QStringList& errors) {
    QStringList lines;
    for (const QString& e : errors)
        if (!e.isEmpty())
            lines.append(e);
    if (!lines.isEmpty())
        platform::Dialogs::ShowMessage(lines.join(u'\n'));
}

// Registers hot key index (0 to 2) from its control's current value and returns an error text, or
// an empty string on success. The value is kept and saved whether or not registration succeeded.
QString TfrmMain::changeHotKey(int index) {
    THotKey* controls[3] = {HotKey1, HotKey2, HotKey3};
    QLineEdit* edits[3] = {edHotKey1, edHotKey2, edHotKey3};
    const int value = controls[index]->HotKey();
    const auto [key, modifiers] = ShortCutToHotKey(value);
    // The hot-key object is created on the first call only. Every press is routed through OnHotKey
    // to WMHotKey with the identifier that was registered.
    if (!FHotKeys) {
        FHotKeys = new platform::HotKeys(this);
        FHotKeys->OnHotKey = [this](int id) { platform::Guard([&] { WMHotKey(id); }); };
    }
    // One atom reference per key while it is held, so that closing frees the atom for good.
    if (!HotKeyIds[index])
        HotKeyIds[index] = platform::HotKeys::GlobalAddAtom(QLatin1String(kAtomNames[index]));
    // Registering under the same identifier frees the combination it held before.
    QString error;
    // On failure the message names the combination as the control shows it, or "none" when the
    // control is empty.
    if (!FHotKeys->Register(HotKeyIds[index], key, modifiers)) {
        const QString combination =
            controls[index]->keySequence().toString(QKeySequence::NativeText);
        error = QStringLiteral("Hot key %1 (%2) is not registered: %3")
                    .arg(index + 1)
                    .arg(combination.isEmpty() ? QStringLiteral("none") : combination,
                         FHotKeys->ErrorText());
    }
    // Main.ini is written only when the value changed. Pressing "Key n" again on the same
    // combination re-registers it but leaves the file as it is. The edit box holds the number that
    // is written.
    if (value != HotKeyValues[index]) {
        HotKeyValues[index] = value;
        edits[index]->setText(QString::number(value));
        platform::IniFile(ExeDir + QStringLiteral("Main.ini"))
            .WriteString(QStringLiteral("HotKeys"), QStringLiteral("Key%1").arg(index + 1),
                         edits[index]->text());
    }
    return error;
}

// Unregisters each key before deleting its atom, and sets the slot to 0 so a second call skips it.
// A later changeHotKey then takes a fresh atom.
void TfrmMain::releaseHotKeys() {
    for (int& id : HotKeyIds) {
        if (!id)
            continue; // released already, or never registered
        if (FHotKeys)
            FHotKeys->Unregister(id);
        platform::HotKeys::GlobalDeleteAtom(id);
        id = 0;
    }
}

// A slot of 0 means that key holds no atom. Without the early return, an id of 0 would match an
// unheld slot and act on it.
void TfrmMain::WMHotKey(int id) {
    if (!id)
        return;
    // Showing or hiding the window switches the taskbar's auto-hide off.
    auto autoHideOff = [this] {
        // The item is looked up by its object name from the menu table.
        QAction* autoHide = MenuItem(QStringLiteral("AutoHideTaskbar1"));
        // The item is unchecked first, so the handler, run as a click would run it, acts on the
        // unchecked state.
        if (autoHide->isChecked()) {
            autoHide->setChecked(false);
            AutoHideTaskbar1Click();
        }
    };
    if (id == HotKeyIds[0]) {
        platform::Desktop::StartScreenSaver();
    } else if (id == HotKeyIds[1]) {
        // showNormal is used on a minimized window because show alone would leave it minimized.
        if (isMinimized())
            showNormal();
        else
            show();
        raise();
        activateWindow();
        autoHideOff();
    } else if (id == HotKeyIds[2]) {
        // Without the key that brings it back, a hidden window could not be reached again.
        if (!FHotKeys || !FHotKeys->IsRegistered(HotKeyIds[1])) {
            // Panel 3 is the same status-text panel that the browser's status messages use.
            StatusBar1->SetPanelText(
                3, QStringLiteral("The window stays shown: hot key 2, which brings it back, is "
                                  "not registered."));
            return;
        }
        hide();
        autoHideOff();
    }
}

// The size is adjusted before centering, because CenterInClient uses the box's current width and
// height.
void TfrmMain::HotKeysSetup1Click() {
    PanelHotKeys->show();
    gbKeys->adjustSize();
    gbKeys->show();
    gbKeys->raise();
    CenterInClient(gbKeys, centralWidget());
}

void TfrmMain::PanelHotKeysClose() {
    gbKeys->hide();
}

// Example: a contents rect 800 wide and an object 300 wide give left = 400 - 150 = 250. An object
// wider than the reference would give a negative offset, which qMax clamps to 0.
void TfrmMain::CenterInClient(QWidget* obj, QWidget* objRef) {
    const int left = objRef->contentsRect().width() / 2 - obj->width() / 2;
    const int top = objRef->contentsRect().height() / 2 - obj->height() / 2;
    obj->move(qMax(0, left), qMax(0, top));
}
