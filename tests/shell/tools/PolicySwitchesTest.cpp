#include "../ShellFixture.h"

#include "Desktop.h"
#include "core/Registry.h"

#include <QAction>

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
