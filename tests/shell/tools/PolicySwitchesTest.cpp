#include "../ShellFixture.h"

#include "Desktop.h"
#include "OwnDisplay.h"
#include "core/Registry.h"

#include <QAction>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtGui/qguiapplication_platform.h>

#include <cstring>
#include <xcb/xcb.h>

using platform::Registry;

namespace {
const QString kSystem = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const QString kExplorer = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

// The four policy values, in the order System, then the three of Explorer; -1 when missing.
QList<int> policyValues() {
    return {Registry::ReadInteger(kSystem, "DisableTaskMgr", -1),
            Registry::ReadInteger(kExplorer, "NoChangeStartMenu", -1),
            Registry::ReadInteger(kExplorer, "NoClose", -1),
            Registry::ReadInteger(kExplorer, "NoLogOff", -1)};
}

} // namespace

TEST_F(ShellTest, PolicyValuesWrittenAndReadBackInBothModes) {
    OpenWindow(false);
    Window->SetSystemPolicies(0);
    EXPECT_EQ(policyValues(), QList<int>({1, 1, 1, 1}));
    Window->SetSystemPolicies(1);
    EXPECT_EQ(policyValues(), QList<int>({0, 0, 0, 0}));
}

TEST_F(ShellTest, AllowTaskManagerMarkMeansAllowed) {
    Registry::DeleteKey(kSystem);
    Registry::DeleteKey(kExplorer);
    OpenWindow(false);
    QAction* item = Window->MenuItem("EnabledTaskManager1");
    ASSERT_TRUE(item->isChecked()); // nothing stored: allowed
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(policyValues(), QList<int>({1, 1, 1, 1}));
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(policyValues(), QList<int>({0, 0, 0, 0}));

    // The next start shows what is stored.
    Window->SetSystemPolicies(0);
    CloseWindow();
    OpenWindow(false);
    EXPECT_FALSE(Window->MenuItem("EnabledTaskManager1")->isChecked());
}

TEST_F(ShellTest, SwitchesToggleAndCloseRestoresTrayAndIcons) {
    OpenWindow(false);
    for (const char* name : {"AutoHideTaskbar1", "HideSystemTray1", "DesktopIcons2"}) {
        Window->MenuItem(name)->trigger();
        EXPECT_TRUE(Window->MenuItem(name)->isChecked()) << name;
    }
    EXPECT_TRUE(platform::Desktop::TaskbarAutoHide());
    EXPECT_FALSE(platform::Desktop::TrayVisible());
    EXPECT_FALSE(platform::Desktop::DesktopIconsVisible());
    Window->FormClose();
    EXPECT_TRUE(platform::Desktop::TrayVisible());
    EXPECT_TRUE(platform::Desktop::DesktopIconsVisible());
    EXPECT_FALSE(Window->MenuItem("HideSystemTray1")->isChecked());
    EXPECT_FALSE(Window->MenuItem("DesktopIcons2")->isChecked());
    // Auto-hide is left as it is.
    EXPECT_TRUE(platform::Desktop::TaskbarAutoHide());
    Window->MenuItem("AutoHideTaskbar1")->trigger();
    EXPECT_FALSE(platform::Desktop::TaskbarAutoHide());
}

namespace {
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

QList<quint32> readList(xcb_connection_t* c, xcb_window_t w, const char* property) {
    QList<quint32> out;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, internAtom(c, property), XCB_ATOM_ANY, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            out.append(data[i]);
    }
    free(reply);
    return out;
}

void writeList(xcb_connection_t* c, xcb_window_t w, const char* property, xcb_atom_t type,
               const QList<quint32>& values) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, internAtom(c, property), type, 32,
                        uint32_t(values.size()), values.constData());
    xcb_flush(c);
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool mapped = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return mapped;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Each of the two states once, whatever was asked how often.
void expectSkipStatesOnce(xcb_connection_t* c, QWidget* window) {
    const QList<quint32> states = readList(c, xcb_window_t(window->winId()), "_NET_WM_STATE");
    EXPECT_EQ(states.count(internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR")), 1) << states.size();
    EXPECT_EQ(states.count(internAtom(c, "_NET_WM_STATE_SKIP_PAGER")), 1) << states.size();
    EXPECT_LE(states.size(), 6);
}

// A desktop's icon window, as a desktop program of its own (another client) makes it.
class DesktopProgram {
public:
    DesktopProgram() : C(xcb_connect(nullptr, nullptr)) {
        Window = xcb_generate_id(C);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
        xcb_create_window(C, XCB_COPY_FROM_PARENT, Window, screen->root, 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        writeList(C, Window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM,
                  {internAtom(C, "_NET_WM_WINDOW_TYPE_DESKTOP")});
        xcb_map_window(C, Window);
        xcb_flush(C);
    }
    ~DesktopProgram() { xcb_disconnect(C); }
    xcb_connection_t* C;
    xcb_window_t Window;
};

// The "Desktop Icons" switch hides the desktop's icon window and brings the same window back,
// also at exit, although a hidden window is no longer in the window manager's client list.
// windowManager: started when given, else the test keeps the client list as one would.
void hideAndShowDesktopIcons(std::unique_ptr<TfrmMain>& window, const QString& windowManager) {
    QProcess wm;
    DesktopProgram desktop;
    xcb_connection_t* c = desktop.C;
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = rootWindow(c);
    auto listed = [&] { return readList(c, root, "_NET_CLIENT_LIST").contains(desktop.Window); };
    if (!windowManager.isEmpty()) {
        wm.start(windowManager, {"--sm-disable"});
        ASSERT_TRUE(wm.waitForStarted());
        ASSERT_TRUE(WaitFor(listed)) << "the window manager did not take the desktop window";
    } else {
        writeList(c, root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {desktop.Window});
    }
    ASSERT_TRUE(WaitFor([&] { return viewable(c, desktop.Window); }));

    window = std::make_unique<TfrmMain>();
    EXPECT_EQ(window->DesktopIconWindow, desktop.Window);
    QAction* icons = window->MenuItem("DesktopIcons2");
    for (int round = 0; round < 2; ++round) {
        icons->trigger();
        ASSERT_TRUE(icons->isChecked());
        EXPECT_TRUE(WaitFor([&] { return !viewable(c, desktop.Window); })) << round;
        if (windowManager.isEmpty())
            writeList(c, root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {});
        EXPECT_TRUE(WaitFor([&] { return !listed(); })) << round;
        if (round == 0)
            icons->trigger(); // shown by the switch
        else
            window->FormClose(); // shown at exit
        EXPECT_FALSE(icons->isChecked());
        EXPECT_TRUE(WaitFor([&] { return viewable(c, desktop.Window); })) << round;
    }

    // Hidden, shown and activated many times, as the hot keys do, the window asks for its
    // taskbar states without piling them up in its property. Each step waits for the window
    // manager: hidden, it withdraws the window and clears its states.
    const xcb_window_t w = xcb_window_t(window->winId());
    const xcb_atom_t skip = internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    window->show();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(WaitFor([&] { return viewable(c, w); })) << i;
        window->FormActivate();
        ASSERT_TRUE(WaitFor([&] { return readList(c, w, "_NET_WM_STATE").contains(skip); })) << i;
        window->hide();
        ASSERT_TRUE(WaitFor([&] { return !viewable(c, w); })) << i;
        window->show();
    }
    ASSERT_TRUE(WaitFor([&] { return viewable(c, w); }));
    window->FormActivate();
    expectSkipStatesOnce(c, window.get());
    if (wm.state() != QProcess::NotRunning) {
        wm.terminate();
        wm.waitForFinished();
    }
}
} // namespace

TEST_F(ShellTest, TaskbarStatesAreNotPiledUpByManyShows) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr) << "this test needs an X11 display";
    OpenWindow();
    for (int i = 0; i < 50; ++i) {
        Window->hide();
        Window->show();
        Window->FormActivate();
    }
    expectSkipStatesOnce(x11->connection(), Window.get());
}

// Both on a display of their own: a window manager, or the client list a test writes itself,
// would reach the other test processes' windows on the shared one.
TEST_F(ShellTest, DesktopIconsComeBackUnderAWindowManager) {
    ASSERT_FALSE(QStandardPaths::findExecutable("openbox").isEmpty())
        << "openbox is not installed (scripts/setup test installs it)";
    RUN_ON_OWN_DISPLAY();
    hideAndShowDesktopIcons(Window, "openbox");
}

TEST_F(ShellTest, DesktopIconsComeBackWithoutAWindowManager) {
    RUN_ON_OWN_DISPLAY();
    hideAndShowDesktopIcons(Window, {});
}
