/*
 * Builds tabs that host a window, finds the window a tab holds, and asks hosted windows whether
 * they may close. HostWindowInTab styles a new sheet, calls create, and then makes the window a
 * plain child that fills the page. It also sets OnCloseQuery to ask that window, and
 * HostedWindowsMayClose uses that setting to tell hosted tabs from the rest.
 */
#include "HostedTab.h"

#include "controls/AdvPageControl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <stdexcept>

TAdvTabSheet* HostWindowInTab(TAdvPageControl* pages, const THostedKind& kind,
                              const std::function<QWidget*(QWidget* tab)>& create) {
    auto* sheet = new TAdvTabSheet(pages);
    sheet->Tag = kind.Tag;
    sheet->SetPageControl(pages); // attached as the last tab
    sheet->SetShowClose(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, kHostedPageColor);
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
    sheet->SetHint(kind.Hint);
    if (kind.ImageAtCreation >= 0)
        sheet->SetImageIndex(kind.ImageAtCreation);
    sheet->OnClose = kind.OnClose;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);

    QWidget* window = nullptr;
    try {
        window = create(sheet);
        if (!window)
            throw std::runtime_error("The window could not be created");
    } catch (...) {
        if (kind.CloseOnFailure) {
            // The tab is taken out of the control before it is deleted, and the exception is then
            // thrown again, so the caller still sees the failure.
            pages->removeTab(pages->IndexOfPage(sheet));
            delete sheet;
        }
        throw;
    }
    // A form living inside a tab: no frame of its own, filling the page.
    window->setParent(sheet, Qt::Widget);
    layout->addWidget(window);
    window->show();
    // The tab asks its own window, never one found elsewhere.
    QPointer<QWidget> hosted = window;
    // close() returns false when the window's close event refuses, which keeps the tab open; a
    // window already destroyed lets the tab close.
    sheet->OnCloseQuery = [hosted](TAdvTabSheet*) { return !hosted || hosted->close(); };

    // The caption is set only now, because the window's own title exists only once create has run.
    sheet->SetCaption(kind.Caption.isEmpty() ? window->windowTitle() : kind.Caption);
    if (kind.ImageAfterCaption >= 0)
        sheet->SetImageIndex(kind.ImageAfterCaption);
    pages->SetActivePage(sheet);
    return sheet;
}

QWidget* HostedWindow(const TAdvTabSheet* tab) {
    if (!tab)
        return nullptr;
    // The layout is a child object but not a widget, so it is skipped here.
    for (QObject* child : tab->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            return w;
    return nullptr;
}

bool HostedWindowsMayClose(TAdvPageControl* pages) {
    for (int i = 0; i < pages->PageCount(); ++i) {
        TAdvTabSheet* sheet = pages->Pages(i);
        QWidget* window = sheet->OnCloseQuery ? HostedWindow(sheet) : nullptr;
        if (!window)
            continue; // browser tabs are not asked
        // A new close event starts accepted, and sendEvent only runs the window's handler, so no
        // window actually closes.
        QCloseEvent query;
        QCoreApplication::sendEvent(window, &query);
        if (!query.isAccepted())
            return false;
    }
    return true;
}
