#pragma once
#include <QColor>
#include <QString>
#include <functional>

class QWidget;
class TAdvPageControl;
class TAdvTabSheet;

// How the tab of one kind of hosted window looks when it is made.
struct THostedKind {
    int Tag = 0;
    QString Hint;
    int ImageAtCreation = -1;    // set before the window is made; -1: none
    QString Caption;             // empty: the window's own caption
    int ImageAfterCaption = -1;  // set after the caption; -1: none
    bool CloseOnFailure = false; // a tab whose window failed to build goes away at once
    std::function<void(TAdvTabSheet*)> OnClose;
};

// Background of the pages that host a window ($FAF1E9: red 233, green 241, blue 250).
inline const QColor kHostedPageColor(233, 241, 250);

// Shows a new window in a new, last, closable tab of pages and makes that tab active (from
// code, so the control's change event does not run). create builds the window with the tab as
// its parent; it fills the tab. Closing the tab asks the window first (its close event may
// refuse) and then destroys it with the tab. When create fails, the exception goes on to the
// caller; the tab stays, empty, unless the kind closes it.
TAdvTabSheet* HostWindowInTab(TAdvPageControl* pages, const THostedKind& kind,
                              const std::function<QWidget*(QWidget* tab)>& create);

// The window a hosted tab holds, or none.
QWidget* HostedWindow(const TAdvTabSheet* tab);
template <class T> T* HostedWindow(const TAdvTabSheet* tab) {
    return qobject_cast<T*>(HostedWindow(tab));
}

// Asks every hosted window whether it may close (its close event), without closing any; false
// as soon as one refuses.
bool HostedWindowsMayClose(TAdvPageControl* pages);
