/*
 * Tests the window's global hot keys. They cover the mapping from stored shortcut values to a key
 * and modifier flags, the mapping from virtual keys to X11 key symbols, and reading and writing
 * the keys in Main.ini, which is written only when a value changes and repaired when a value is
 * bad. They also cover the show/hide behaviour bound to hot keys 2 and 3, and release of the keys
 * and their atoms on close. Two tests use real displays: one grabs keys on an X11 display of its
 * own and presses them with xdotool, and the other checks the offscreen platform, where nothing
 * can be registered and one message explains why.
 */
#include "../ShellFixture.h"

#include "Desktop.h"
#include "HotKeys.h"
#include "OwnDisplay.h"
#include "controls/HotKey.h"
#include "hotkeys/HotKeyCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QToolButton>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {
// Stored shortcut values add 16384 for Ctrl and 32768 for Alt to the key code, as the table in
// ShortCutToHotKeyTest shows.
constexpr int kCtrlAltH = 16384 + 32768 + 'H';
constexpr int kCtrlAltJ = 16384 + 32768 + 'J';
constexpr int kCtrlAltK = 16384 + 32768 + 'K';

// Runs xdotool to send the keys to the current display and counts only a zero exit code as
// success.
bool pressKeys(const char* keys) {
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("key"), QLatin1String(keys)}) == 0;
}

// Looks up the first keycode bound to the key symbol on this connection, or 0 when the symbol has
// none; the list and the symbol table are both released before returning.
xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t sym) {
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    free(codes);
    xcb_key_symbols_free(syms);
    return code;
}

// Whether another client may grab Ctrl+Alt with the key on the root window.
bool grab(xcb_connection_t* c, xcb_keysym_t sym) {
    // Grabs Ctrl+Alt with the key on the first screen's root window and waits for the server's
    // reply, so the result shows whether another client already holds that combination. A grab
    // that succeeds stays held by this connection.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                keycodeOf(c, sym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    free(error);
    return !error;
}
} // namespace

// Each row maps a stored value to a key and flags: 16467 = 16384 + 'S' gives Ctrl+S, 49231 = 16384
// + 32768 + 'O' gives Ctrl+Alt+O, 8257 = 8192 + 'A' gives Shift+A, and 32880 = 32768 + 0x70 gives
// Alt+F1. A value with no modifier bits maps to the bare key with no flags.
TEST(ShortCutToHotKeyTest, Table) {
    struct Row {
        int shortcut, key, flags;
    };
    const Row rows[] = {
        {16467, 'S', platform::HotKeys::ModControl},
        {49231, 'O', platform::HotKeys::ModControl | platform::HotKeys::ModAlt},
        {8257, 'A', platform::HotKeys::ModShift},
        {32880, 0x70, platform::HotKeys::ModAlt}, // F1
        {'H', 'H', 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ShortCutToHotKey(r.shortcut), std::make_pair(r.key, r.flags)) << r.shortcut;
}

TEST(HotKeysLayer, KeySymbolsOfVirtualKeys) {
    // A letter maps to its lower-case key symbol and a digit to its own code.
    EXPECT_EQ(platform::HotKeys::VirtualKeyToKeySym('H'), 0x68u); // XK_h
    EXPECT_EQ(platform::HotKeys::VirtualKeyToKeySym('0'), 0x30u);
    EXPECT_EQ(platform::HotKeys::VirtualKeyToKeySym(0x70), 0xffbeu); // XK_F1
    // A virtual key with no key symbol gives 0.
    EXPECT_EQ(platform::HotKeys::VirtualKeyToKeySym(0x0A), 0u);
}

TEST_F(ShellTest, MainIniIsWrittenOnlyOnAChange) {
    // Without a Main.ini, start-up registers the default keys and leaves the file absent.
    OpenWindow(false);
    // Start-up registers the keys read from the file (here: the defaults) and writes nothing.
    EXPECT_FALSE(QFile::exists(Env.File("Main.ini")));
    for (int id : Window->HotKeyIds)
        EXPECT_TRUE(Window->FHotKeys->IsRegistered(id));
    // Applying an unchanged key writes nothing.
    Window->Changes1Click();
    EXPECT_FALSE(QFile::exists(Env.File("Main.ini")));

    Window->HotKey1->SetHotKey(kCtrlAltJ);
    Window->Changes1Click();
    // Only the changed key is written, and the stored value and the edit box both follow it.
    EXPECT_EQ(ReadFile(Env.File("Main.ini")),
              "[HotKeys]\nKey1=" + QByteArray::number(kCtrlAltJ) + "\n");
    EXPECT_EQ(Window->HotKeyValues[0], kCtrlAltJ);
    EXPECT_EQ(Window->edHotKey1->text(), QString::number(kCtrlAltJ));
    ASSERT_TRUE(QFile::remove(Env.File("Main.ini")));
    // After the file is removed, applying the same value again counts as no change, so the file is
    // not created again.
    Window->Changes1Click(); // no change this time
    EXPECT_FALSE(QFile::exists(Env.File("Main.ini")));
}

TEST_F(ShellTest, ABadKeyInMainIniIsReportedOnceAndReplacedByItsDefault) {
    // Key1 is not a number and Key3 is empty, while Key2 holds a valid value that must survive.
    ASSERT_TRUE(WriteFile(Env.File("Main.ini"), "[HotKeys]\nKey1=abc\nKey2=49232\nKey3=\n"));
    OpenWindow(false);
    // The two bad values give a single message, which quotes the text that could not be read.
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_TRUE(Env.Shown[0].text.contains("'abc'")) << Env.Shown[0].text.toStdString();
    ASSERT_NE(Window->FHotKeys, nullptr) << "the keys are registered all the same";
    for (int id : Window->HotKeyIds)
        EXPECT_TRUE(Window->FHotKeys->IsRegistered(id));
    EXPECT_EQ(Window->edHotKey1->text(), "16467");
    // The file is rewritten with Key1 and Key3 replaced by their defaults; 49224 is 16384 + 32768
    // + 'H', which is Ctrl+Alt+H.
    EXPECT_EQ(ReadFile(Env.File("Main.ini")), "[HotKeys]\nKey1=16467\nKey2=49232\nKey3=49224\n");
    CloseWindow();

    Env.Shown.clear();
    // On the second start the repaired file loads without any message, and Key2 keeps its value.
    OpenWindow(false);
    EXPECT_TRUE(Env.Shown.isEmpty()) << Env.ShownTexts().join("\n").toStdString();
    EXPECT_EQ(Window->HotKeyValues[1], 49232);
    for (int id : Window->HotKeyIds)
        EXPECT_TRUE(Window->FHotKeys->IsRegistered(id));
}

TEST_F(ShellTest, HideKeyKeepsTheWindowWhileTheShowKeyIsMissing) {
    OpenWindow();
    // Index 1 is the show key and index 2 the hide key; with the show key gone, hiding would leave
    // no way to bring the window back.
    ASSERT_TRUE(Window->FHotKeys->Unregister(Window->HotKeyIds[1]));
    Window->WMHotKey(Window->HotKeyIds[2]);
    EXPECT_TRUE(Window->isVisible());
    // Instead of hiding, the window names the missing key in status bar panel 3.
    EXPECT_TRUE(Window->StatusBar1->PanelText(3).contains("hot key 2"));
    // Applying hot key 2 registers the show key again, after which hiding and showing work.
    Window->Changes2Click();
    Window->WMHotKey(Window->HotKeyIds[2]);
    EXPECT_FALSE(Window->isVisible());
    Window->WMHotKey(Window->HotKeyIds[1]);
    EXPECT_TRUE(Window->isVisible());
}

TEST_F(ShellTest, ShowAndHideKeysSwitchTaskbarAutoHideOff) {
    OpenWindow();
    Window->MenuItem("AutoHideTaskbar1")->trigger();
    ASSERT_TRUE(Window->MenuItem("AutoHideTaskbar1")->isChecked());
    ASSERT_TRUE(platform::Desktop::TaskbarAutoHide());
    // Hiding through hot key 3 also unchecks the auto-hide menu item and turns the taskbar's
    // auto-hide setting off.
    Window->WMHotKey(Window->HotKeyIds[2]);
    EXPECT_FALSE(Window->MenuItem("AutoHideTaskbar1")->isChecked());
    EXPECT_FALSE(platform::Desktop::TaskbarAutoHide());
}

TEST_F(ShellTest, CloseReleasesTheKeysAndTheirAtoms) {
    OpenWindow(false);
    const int id = Window->HotKeyIds[0];
    ASSERT_NE(id, 0);
    // Each key's id is the atom named after its position, here "MyHotKey_1" for the first key.
    EXPECT_EQ(platform::HotKeys::GlobalFindAtom("MyHotKey_1"), id);
    // Closing unregisters every key, deletes its atom and sets every stored id to 0.
    Window->FormClose();
    EXPECT_FALSE(Window->FHotKeys->IsRegistered(id));
    EXPECT_EQ(platform::HotKeys::GlobalFindAtom("MyHotKey_1"), 0);
    for (int k : Window->HotKeyIds)
        EXPECT_EQ(k, 0);
}

TEST_F(ShellTest, SetupPanelIsCentredAndNeverOutside) {
    OpenWindow();
    Window->MenuItem("HotKeysSetup1")->trigger();
    ASSERT_TRUE(Window->gbKeys->isVisible());
    QWidget* client = Window->centralWidget();
    const QRect r = Window->gbKeys->geometry();
    // The panel sits at half the client size minus half its own, for example (800 / 2 − 300 / 2) =
    // 250, and never at a negative position.
    EXPECT_EQ(r.left(), qMax(0, client->width() / 2 - r.width() / 2));
    EXPECT_EQ(r.top(), qMax(0, client->height() / 2 - r.height() / 2));
    // A client smaller than the panel would give a negative offset, which must be clamped to 0.
    Window->resize(100, 100);
    Window->CenterInClient(Window->gbKeys, client);
    EXPECT_GE(Window->gbKeys->x(), 0);
    EXPECT_GE(Window->gbKeys->y(), 0);
    Window->findChild<QToolButton*>("PanelHotKeysCloseButton")->click();
    EXPECT_FALSE(Window->gbKeys->isVisible());
}

// Real key grabs on the display, pressed with xdotool. One test, in a child on a display of its
// own: on the shared one a menu open in another test process holds the keyboard and takes the
// keys, and the key presses and Num Lock would reach the other processes' windows.
TEST_F(ShellTest, GlobalKeysHideAndShowTheWindowOnTheDisplay) {
    RUN_ON_OWN_DISPLAY();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr) << "these tests need an X11 display";
    // Forces the X11 backend for the hot keys before the window registers them.
    platform::HotKeys::UseX11 = true;
    OpenWindow();
    // The error text is printed if a key could not be registered, since the key presses below
    // depend on every grab.
    for (int id : Window->HotKeyIds)
        ASSERT_TRUE(Window->FHotKeys->IsRegistered(id))
            << Window->FHotKeys->ErrorText().toStdString();

    // Ctrl+Alt+H hides, Ctrl+Alt+O shows; also with Num Lock on.
    for (int numLock = 0; numLock < 2; ++numLock) {
        if (numLock) {
            ASSERT_TRUE(pressKeys("Num_Lock"));
        }
        ASSERT_TRUE(pressKeys("ctrl+alt+h"));
        EXPECT_TRUE(WaitFor([&] { return !Window->isVisible(); }, 5000)) << "num lock " << numLock;
        ASSERT_TRUE(pressKeys("ctrl+alt+o"));
        EXPECT_TRUE(WaitFor([&] { return Window->isVisible(); }, 5000)) << "num lock " << numLock;
    }
    // Turns Num Lock back off so the remaining presses run without it; the result is not checked.
    pressKeys("Num_Lock");

    // Registering hot key 3 anew frees its old combination.
    Window->HotKey3->SetHotKey(kCtrlAltJ);
    Window->Changes3Click();
    ASSERT_TRUE(pressKeys("ctrl+alt+h"));
    // Ctrl+Alt+H no longer belongs to the window, so after a short wait the window must still be
    // visible.
    QTest::qWait(500);
    EXPECT_TRUE(Window->isVisible());
    ASSERT_TRUE(pressKeys("ctrl+alt+j"));
    EXPECT_TRUE(WaitFor([&] { return !Window->isVisible(); }, 5000));
    ASSERT_TRUE(pressKeys("ctrl+alt+o"));
    EXPECT_TRUE(WaitFor([&] { return Window->isVisible(); }, 5000));
    // The old combination is free for another program.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    // Succeeding here shows the window released the old combination; the other client keeps
    // holding it from now on.
    EXPECT_TRUE(grab(other, 'h'));
    EXPECT_FALSE(grab(other, 'j')) << "hot key 3 holds it now";

    // A combination another program holds is refused, and the user is told.
    ASSERT_TRUE(grab(other, 'k'));
    Window->HotKey1->SetHotKey(kCtrlAltK);
    Env.Shown.clear();
    Window->Changes1Click();
    EXPECT_FALSE(Window->FHotKeys->IsRegistered(Window->HotKeyIds[0]));
    ASSERT_EQ(Env.Shown.size(), 1);
    // The failure gives one message that starts by naming the key.
    EXPECT_TRUE(Env.Shown[0].text.startsWith("Hot key 1")) << Env.Shown[0].text.toStdString();
    xcb_disconnect(other);
}

// Without X11 (here: the offscreen platform, as under Wayland) the keys are not registered,
// one message says why, and the window works on; hot key 3 then never hides it.
TEST_F(ShellTest, WithoutX11TheKeysFailClearlyAndTheWindowRuns) {
    // On any other platform the test re-runs itself in a child process with the offscreen
    // platform, and only the child's result counts.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        EXPECT_TRUE(PassesInChild({{"QT_QPA_PLATFORM", "offscreen"}}));
        return;
    }
    // The X11 backend is requested even though no X11 display is present, which is the failure
    // under test.
    platform::HotKeys::UseX11 = true;
    OpenWindow();
    for (int id : Window->HotKeyIds)
        EXPECT_FALSE(Window->FHotKeys->IsRegistered(id));
    ASSERT_EQ(Env.Shown.size(), 1);
    // A single message names the missing X11 display once for each of the three keys.
    EXPECT_EQ(Env.Shown[0].text.count("X11 display"), 3) << Env.Shown[0].text.toStdString();
    // With hot key 2 unregistered, the hide key must leave the window visible.
    Window->WMHotKey(Window->HotKeyIds[2]);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->PageControl1->PageCount(), 2);
}
