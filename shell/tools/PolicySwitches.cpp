// The four switches of the "Other Tools" menu: the user policies headed by the Task Manager
// ban, the taskbar's auto-hide, the tray area and the desktop icons.
#include "Application.h"
#include "Desktop.h"
#include "MainWindow.h"
#include "core/Registry.h"

#include <QAction>

using platform::Registry;

namespace {
const QString kSystemPolicies =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");
const QString kExplorerPolicies =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer");
} // namespace

void TfrmMain::SetSystemPolicies(quint8 mode) {
    // Mode 0 restricts (1 in every value), mode 1 allows (0).
    const int value = mode == 0 ? 1 : 0;
    Registry::WriteInteger(kSystemPolicies, QStringLiteral("DisableTaskMgr"), value);
    for (const char* name : {"NoChangeStartMenu", "NoClose", "NoLogOff"})
        Registry::WriteInteger(kExplorerPolicies, QLatin1String(name), value);
}

// Each item is checkable: its click has already flipped the mark, and the handler makes the
// desktop follow it. Callers from code flip the mark first.

void TfrmMain::EnabledTaskManager1Click() {
    // The mark says what the caption says: Task Manager is allowed.
    SetSystemPolicies(MenuItem(QStringLiteral("EnabledTaskManager1"))->isChecked() ? 1 : 0);
}

void TfrmMain::AutoHideTaskbar1Click() {
    platform::Desktop::SetTaskbarAutoHide(
        MenuItem(QStringLiteral("AutoHideTaskbar1"))->isChecked());
}

void TfrmMain::HideSystemTray1Click() {
    platform::Desktop::SetTrayVisible(!MenuItem(QStringLiteral("HideSystemTray1"))->isChecked());
}

void TfrmMain::DesktopIcons2Click() {
    // The window found at start (or at the last hiding) is the one shown again.
    platform::Desktop::SetDesktopIconsVisible(
        !MenuItem(QStringLiteral("DesktopIcons2"))->isChecked(), DesktopIconWindow);
}

void TfrmMain::readPolicySwitches() {
    // Allow Task Manager starts as the stored policy stands.
    MenuItem(QStringLiteral("EnabledTaskManager1"))
        ->setChecked(Registry::ReadInteger(kSystemPolicies, QStringLiteral("DisableTaskMgr"), 0) ==
                     0);
}
