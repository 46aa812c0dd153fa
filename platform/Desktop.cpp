/*
 * Drives the X11 desktop through the XCB connection of Qt's application: finding the desktop-icon
 * window, showing or hiding the tray and that window, starting the screen saver and keeping a
 * window off the taskbar and pager. The settings live in one process-wide State that the getters
 * return. The setters record the value first and act on the X server only when an X11 connection
 * exists, so elsewhere they only remember it. The helpers intern atoms, read 32-bit list
 * properties and query map states, each freeing its reply.
 */
#include "Desktop.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace platform {

namespace {
// Holds only what this program last asked for; the getters never read it back from the X server.
struct State {
    bool autoHide = false;
    bool trayVisible = true;
    bool iconsVisible = true;
};
State& state() {
    static State s;
    return s;
}

// Null before the application exists or when it is not an X11 one; every caller returns early
// then.
xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : static_cast<xcb_connection_t*>(nullptr);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // With only_if_exists 0 the server creates a missing atom, so NONE comes only from a failed
    // request.
    auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    // The first screen's root window.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::vector<xcb_window_t> windowList(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
    std::vector<xcb_window_t> out;
    // The length is in 32-bit units, so at most 4096 entries are read and a longer list is cut
    // there.
    auto cookie = xcb_get_property(c, 0, w, prop, XCB_ATOM_ANY, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply && reply->format == 32) {
        auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes; 8 bytes give 2 windows. A missing property or another
        // format gives an empty list.
        out.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return out;
}

xcb_window_t trayWindow(xcb_connection_t* c) {
    // The owner of this selection is the tray of screen 0; 0 when there is no tray.
    const xcb_atom_t sel = atom(c, "_NET_SYSTEM_TRAY_S0");
    if (sel == XCB_ATOM_NONE)
        return 0;
    auto cookie = xcb_get_selection_owner(c, sel);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    const xcb_window_t owner = reply ? reply->owner : 0;
    free(reply);
    return owner;
}

// The window's map state; a window that does not exist (any more) is neither mapped nor there.
std::optional<uint8_t> mapState(xcb_connection_t* c, xcb_window_t w) {
    if (!w)
        return std::nullopt;
    auto cookie = xcb_get_window_attributes(c, w);
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, cookie, nullptr);
    std::optional<uint8_t> state;
    if (reply)
        state = reply->map_state;
    free(reply);
    return state;
}
bool windowExists(xcb_connection_t* c, xcb_window_t w) {
    return mapState(c, w).has_value();
}
bool isMapped(xcb_connection_t* c, xcb_window_t w) {
    const std::optional<uint8_t> state = mapState(c, w);
    return state && *state != XCB_MAP_STATE_UNMAPPED;
}

void setMapped(xcb_window_t w, bool mapped) {
    xcb_connection_t* c = connection();
    if (!c || !w)
        return;
    if (mapped)
        xcb_map_window(c, w);
    else
        xcb_unmap_window(c, w);
    // Flushed because no reply is awaited that would send the request.
    xcb_flush(c);
}
} // namespace

// The first client whose window types include the desktop type; 0 when none does.
quint32 Desktop::FindDesktopIconWindow() {
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    const xcb_atom_t typeAtom = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktopType = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    for (xcb_window_t w : windowList(c, rootOf(c), atom(c, "_NET_CLIENT_LIST")))
        for (xcb_atom_t t : windowList(c, w, typeAtom))
            if (t == desktopType)
                return w;
    return 0;
}

bool Desktop::TaskbarAutoHide() {
    return state().autoHide;
}

void Desktop::SetTaskbarAutoHide(bool on) {
    // No desktop standard lets a program switch a panel's auto-hide: the state is recorded.
    state().autoHide = on;
}

bool Desktop::TrayVisible() {
    return state().trayVisible;
}

void Desktop::SetTrayVisible(bool visible) {
    state().trayVisible = visible;
    if (xcb_connection_t* c = connection())
        setMapped(trayWindow(c), visible);
}

bool Desktop::DesktopIconsVisible() {
    return state().iconsVisible;
}

void Desktop::SetDesktopIconsVisible(bool visible, quint32& iconWindow) {
    state().iconsVisible = visible;
    xcb_connection_t* c = connection();
    if (!c)
        return;
    // The cached window is reused while it exists and is looked up again only when hiding; when
    // showing, a window that is gone is left alone.
    if (!visible && !windowExists(c, iconWindow))
        iconWindow = FindDesktopIconWindow();
    if (windowExists(c, iconWindow))
        setMapped(iconWindow, visible);
}

bool Desktop::StartScreenSaver() {
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    // Forces the saver on; true only means the request was sent.
    xcb_force_screen_saver(c, XCB_SCREEN_SAVER_ACTIVE);
    xcb_flush(c);
    return true;
}

void Desktop::HideFromTaskbar(QWidget* window) {
    xcb_connection_t* c = connection();
    // Acts only on a widget that already has a native window.
    if (!c || !window || !window->windowHandle())
        return;
    const xcb_window_t w = xcb_window_t(window->winId());
    const xcb_atom_t wmState = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    if (isMapped(c, w)) {
        // The window manager owns the property of a mapped window: ask it (EWMH).
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = wmState;
        ev.data.data32[0] = 1; // add
        ev.data.data32[1] = skipTaskbar;
        ev.data.data32[2] = skipPager;
        ev.data.data32[3] = 1; // asked by an application
        xcb_send_event(c, 0, rootOf(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    } else {
        // Read by the window manager when it maps the window; the states already there stay.
        std::vector<xcb_window_t> states = windowList(c, w, wmState);
        const size_t before = states.size();
        // Each state is added once, so repeated calls leave the list as it is.
        for (xcb_atom_t s : {skipTaskbar, skipPager})
            if (std::find(states.begin(), states.end(), s) == states.end())
                states.push_back(s);
        // Written only when something was added, and in full, since REPLACE drops what the list
        // does not hold.
        if (states.size() != before)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmState, XCB_ATOM_ATOM, 32,
                                uint32_t(states.size()), states.data());
    }
    xcb_flush(c);
}

} // namespace platform
