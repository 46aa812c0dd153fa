// The switches of the "Other Tools" menu and the binding of their menu items.
#include "Application.h"
#include "Desktop.h"
#include "MainWindow.h"

#include <QAction>
#include <QMenu>

void TfrmMain::AutoHideTaskbar1Click() {
    QAction* item = MenuItem(QStringLiteral("AutoHideTaskbar1"));
    item->setChecked(!item->isChecked());
    platform::Desktop::SetTaskbarAutoHide(item->isChecked());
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
    toggle("AutoHideTaskbar1", &TfrmMain::AutoHideTaskbar1Click);

    bind(QStringLiteral("HotKeysSetup1"), [this] { HotKeysSetup1Click(); });
}
