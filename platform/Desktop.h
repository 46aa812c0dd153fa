#pragma once
#include <QtGlobal>

class QWidget;

namespace platform {

// The desktop's taskbar, tray area and icon window. Under X11 the tray and the desktop icon
// window are found through their EWMH names and shown or hidden; where no such window exists
// (no desktop shell, or not X11) the state is only recorded, and reads back as set.
class Desktop {
public:
    // The desktop's icon window (a window of type _NET_WM_WINDOW_TYPE_DESKTOP), or 0.
    static quint32 FindDesktopIconWindow();

    static bool TaskbarAutoHide();
    static void SetTaskbarAutoHide(bool on);

    static bool TrayVisible();
    static void SetTrayVisible(bool visible);

    static bool DesktopIconsVisible();
    // Hides or shows the desktop's icon window, kept in iconWindow. A hidden window leaves the
    // window manager's client list, so it cannot be found again: showing maps the window kept.
    // Hiding looks the window up anew only when the kept one is gone (a desktop restarted).
    static void SetDesktopIconsVisible(bool visible, quint32& iconWindow);

    // Starts the display's screen saver (blanking under X11); false where there is none.
    static bool StartScreenSaver();

    // Keeps the window off the taskbar and the pager (_NET_WM_STATE_SKIP_TASKBAR/PAGER): a
    // mapped window asks the window manager, an unmapped one gets the states in its property.
    // Asking again adds nothing.
    static void HideFromTaskbar(QWidget* window);
};

} // namespace platform
