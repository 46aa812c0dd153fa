// The four switches of the "Other Tools" menu: the user policies headed by the Task Manager
// ban, the taskbar's auto-hide, the tray area and the desktop icons; and the binding of the
// launcher's and the switches' menu items.
#include "Application.h"
#include "Desktop.h"
#include "MainWindow.h"
#include "ToolLauncher.h"
#include "core/Registry.h"

#include <QAction>
#include <QMenu>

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

void TfrmMain::EnabledTaskManager1Click() {
    // The mark says what the caption says: Task Manager is allowed.
    QAction* item = MenuItem(QStringLiteral("EnabledTaskManager1"));
    if (item->isChecked()) {
        item->setChecked(false);
        SetSystemPolicies(0);
    } else {
        item->setChecked(true);
        SetSystemPolicies(1);
    }
}

void TfrmMain::AutoHideTaskbar1Click() {
    QAction* item = MenuItem(QStringLiteral("AutoHideTaskbar1"));
    item->setChecked(!item->isChecked());
    platform::Desktop::SetTaskbarAutoHide(item->isChecked());
}

void TfrmMain::HideSystemTray1Click() {
    QAction* item = MenuItem(QStringLiteral("HideSystemTray1"));
    item->setChecked(!item->isChecked());
    platform::Desktop::SetTrayVisible(!item->isChecked());
}

void TfrmMain::DesktopIcons2Click() {
    // The icon window is looked up anew: a desktop restarted since start-up has a new one.
    QAction* item = MenuItem(QStringLiteral("DesktopIcons2"));
    item->setChecked(!item->isChecked());
    platform::Desktop::SetDesktopIconsVisible(!item->isChecked());
}

void TfrmMain::bindToolCommands() {
    auto bind = [this](const QString& name, const std::function<void()>& handler) {
        QAction* a = MenuItem(name);
        if (!a)
            throw std::logic_error("No menu item " + name.toStdString());
        connect(a, &QAction::triggered, this, [handler] { platform::Guard(handler); });
    };
    // The switches flip their own marks (the close handler and the hot keys run them too), so
    // the flip that the menu made on the click is taken back first.
    auto toggle = [this, bind](const char* name, void (TfrmMain::*handler)()) {
        const QString item = QLatin1String(name);
        bind(item, [this, item, handler] {
            QAction* a = MenuItem(item);
            a->setChecked(!a->isChecked());
            (this->*handler)();
        });
    };
    toggle("EnabledTaskManager1", &TfrmMain::EnabledTaskManager1Click);
    toggle("AutoHideTaskbar1", &TfrmMain::AutoHideTaskbar1Click);
    toggle("HideSystemTray1", &TfrmMain::HideSystemTray1Click);
    toggle("DesktopIcons2", &TfrmMain::DesktopIcons2Click);
    MenuItem(QStringLiteral("EnabledTaskManager1"))
        ->setChecked(Registry::ReadInteger(kSystemPolicies, QStringLiteral("DisableTaskMgr"), 0) ==
                     0);

    bind(QStringLiteral("HotKeysSetup1"), [this] { HotKeysSetup1Click(); });
    for (const TToolRow& row : ToolTable()) {
        const QString item = QLatin1String(row.item);
        bind(item, [this, item] { RunTool(item); });
    }
    bind(QStringLiteral("WindowsUptime1"), [this] { WindowsUptime1Click(); });
    bind(QStringLiteral("WindowsuserhasAdministratorrights1"),
         [this] { WindowsuserhasAdministratorrights1Click(); });
    bind(QStringLiteral("Brindlemar1"), [this] { Brindlemar1Click(); });
    bind(QStringLiteral("Feedback1"), [this] { Feedback1Click(); });
}
