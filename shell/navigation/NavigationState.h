#pragma once
#include "EmbeddedWB.h"

#include <QPointer>

class QAction;
class QToolButton;

// What the navigation commands keep between events.
struct TNavigationState {
    QPointer<platform::TEmbeddedWB> AddressBrowser; // the browser the address box is linked to
    QPointer<platform::TEmbeddedWB>
        MenusBrowser;                      // where the history and favorites menus open pages
    QToolButton* DropDownButton = nullptr; // the button whose arrow opened pmnuLog
    // The entries of the history drop-down (at most ten).
    int ItemsCounter = 0;
    QAction* PopUpItems[10] = {};
};
