#include "Application.h"
#include "FileBrowser.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QTreeView>

// The context menus of the tree and the list. They pop up rather than wait in a loop of their
// own: a command runs from the main event loop, where the window may since have gone with its
// tab and the menu with it.

void TfrmListView::buildContextMenus() {
    TreeViewPopup = new QMenu(this);
    TreeViewPopup->setObjectName(QStringLiteral("TreeViewPopup"));
    QAction* expand = TreeViewPopup->addAction(QStringLiteral("Full &Expand"));
    expand->setObjectName(QStringLiteral("FullExpand1"));
    connect(expand, &QAction::triggered, this, [this] {
        if (ShellTree->currentIndex().isValid())
            ShellTree->expandRecursively(ShellTree->currentIndex());
    });
    QAction* collapse = TreeViewPopup->addAction(QStringLiteral("Full &Collapse"));
    collapse->setObjectName(QStringLiteral("FullCollapse1"));
    connect(collapse, &QAction::triggered, this, [this] {
        const QModelIndex node = ShellTree->currentIndex();
        if (!node.isValid())
            return;
        std::function<void(const QModelIndex&)> fold = [&](const QModelIndex& i) {
            for (int r = 0; r < TreeFilter->rowCount(i); ++r)
                fold(TreeFilter->index(r, 0, i));
            ShellTree->collapse(i);
        };
        fold(node);
    });

    ShellTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ShellTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { platform::Guard([&] { showTreeContextMenu(pos); }); });
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(ShellListIcons),
                                 static_cast<QAbstractItemView*>(ShellListDetails)}) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& pos) {
            platform::Guard([&] { showListContextMenu(v, pos); });
        });
    }
}

QMenu* TfrmListView::shellContextMenu(const QStringList& paths) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ShellContextMenu"));
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->addAction(QStringLiteral("Delete"), this,
                    [this, paths] { platform::Guard([&] { deletePaths(paths); }); });
    menu->addAction(QStringLiteral("Properties"), this,
                    [this, paths] { platform::Guard([&] { showProperties(paths); }); });
    return menu;
}

void TfrmListView::showListContextMenu(QAbstractItemView* view, const QPoint& pos) {
    if (!FListContextMenu)
        return;
    const QStringList paths = ListSelectedPaths();
    if (!paths.isEmpty())
        shellContextMenu(paths)->popup(view->viewport()->mapToGlobal(pos));
}

void TfrmListView::showTreeContextMenu(const QPoint& pos) {
    const QPoint at = ShellTree->viewport()->mapToGlobal(pos);
    if (!FTreeContextMenu) {
        TreeViewPopup->popup(at);
        return;
    }
    // The list's commands for the folder under the mouse (the selected one beside the nodes),
    // then the tree's own, which keep serving the selected folder.
    QModelIndex node = ShellTree->indexAt(pos);
    if (!node.isValid())
        node = ShellTree->currentIndex();
    if (!node.isValid()) {
        TreeViewPopup->popup(at);
        return;
    }
    QMenu* menu = shellContextMenu({TreeFilter->FilePath(node)});
    menu->addSeparator();
    menu->addActions(TreeViewPopup->actions());
    menu->popup(at);
}
