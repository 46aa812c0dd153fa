/*
 * Turns virtual-key combinations into X11 key grabs on the root window, and turns matching key
 * presses back into OnHotKey calls. Register maps the virtual key to a key symbol and then to a
 * keycode of the current keyboard. It grabs that keycode with the requested modifiers under each
 * Caps Lock and Num Lock state. FKeys keeps each grab under its id so that Unregister and the
 * destructor can undo it. The first real grab installs the object as a native event filter, which
 * compares each root-window key press with FKeys and queues the call. A separate process-wide
 * table hands out counted atom values by name.
 */
#include "HotKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMap>
#include <QMetaObject>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <cstdlib>

namespace platform {

// Read by each Register call. When false, grabs are stored marked not grabbed, and both release
// and the event filter skip those.
bool HotKeys::UseX11 = true;

namespace {
// Null without a GUI application or when it does not run on X11; Register and release check for
// null before grabbing or ungrabbing.
xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : static_cast<xcb_connection_t*>(nullptr);
}

// The root window of the connection's first screen; both the grabs and the press test use it.
xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The modifier bits a hot key is made of; the rest (lock keys, mouse buttons) is ignored.
constexpr quint16 kComboMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// value is the number handed out for a name; refs counts the adds not yet matched by a delete.
struct AtomEntry {
    int value;
    int refs;
};
QMap<QString, AtomEntry>& atomTable() {
    static QMap<QString, AtomEntry> table;
    return table;
}
} // namespace

// Letters map to lower-case symbols, and the ranges run in step: 'C' gives XK_a + 2, which is
// XK_c, and 0x72 gives XK_F1 + 2, which is XK_F3. Codes 0x60..0x69 are the keypad digits and
// 0x70..0x87 are F1 to F24. Anything unlisted returns 0, which Register reports as an error.
quint32 HotKeys::VirtualKeyToKeySym(int vk) {
    if (vk >= 'A' && vk <= 'Z')
        return quint32(XK_a + (vk - 'A'));
    if (vk >= '0' && vk <= '9')
        return quint32(XK_0 + (vk - '0'));
    if (vk >= 0x60 && vk <= 0x69)
        return quint32(XK_KP_0 + (vk - 0x60));
    if (vk >= 0x70 && vk <= 0x87)
        return quint32(XK_F1 + (vk - 0x70));
    switch (vk) {
    case 0x08:
        return XK_BackSpace;
    case 0x09:
        return XK_Tab;
    case 0x0D:
        return XK_Return;
    case 0x13:
        return XK_Pause;
    case 0x1B:
        return XK_Escape;
    case 0x20:
        return XK_space;
    case 0x21:
        return XK_Prior;
    case 0x22:
        return XK_Next;
    case 0x23:
        return XK_End;
    case 0x24:
        return XK_Home;
    case 0x25:
        return XK_Left;
    case 0x26:
        return XK_Up;
    case 0x27:
        return XK_Right;
    case 0x28:
        return XK_Down;
    case 0x2C:
        return XK_Print;
    case 0x2D:
        return XK_Insert;
    case 0x2E:
        return XK_Delete;
    case 0x6A:
        return XK_KP_Multiply;
    case 0x6B:
        return XK_KP_Add;
    case 0x6D:
        return XK_KP_Subtract;
    case 0x6E:
        return XK_KP_Decimal;
    case 0x6F:
        return XK_KP_Divide;
    case 0xBA:
        return XK_semicolon;
    case 0xBB:
        return XK_equal;
    case 0xBC:
        return XK_comma;
    case 0xBD:
        return XK_minus;
    case 0xBE:
        return XK_period;
    case 0xBF:
        return XK_slash;
    case 0xC0:
        return XK_grave;
    case 0xDB:
        return XK_bracketleft;
    case 0xDC:
        return XK_backslash;
    case 0xDD:
        return XK_bracketright;
    case 0xDE:
        return XK_apostrophe;
    default:
        return 0;
    }
}

// Names compare case-insensitively, so "Foo" and "FOO" share one entry; a second add only raises
// the count and returns the same value.
int HotKeys::GlobalAddAtom(const QString& name) {
    auto& table = atomTable();
    auto it = table.find(name.toLower());
    if (it != table.end()) {
        ++it->refs;
        return it->value;
    }
    // String atoms of the system lie in 0xC000..0xFFFF; a value is not reused while held.
    static int next = 0xC000;
    // next only grows, so a value freed by GlobalDeleteAtom is never handed out again.
    table.insert(name.toLower(), {next, 1});
    return next++;
}

// Finds the atom by value with a linear scan. The entry goes when its count reaches zero, and an
// unknown value is ignored.
void HotKeys::GlobalDeleteAtom(int atom) {
    auto& table = atomTable();
    for (auto it = table.begin(); it != table.end(); ++it)
        if (it->value == atom) {
            if (--it->refs <= 0)
                table.erase(it);
            return;
        }
}

// The {0, 0} default makes an absent name give 0, and the lookup adds no reference.
int HotKeys::GlobalFindAtom(const QString& name) {
    return atomTable().value(name.toLower(), {0, 0}).value;
}

HotKeys::HotKeys(QObject* parent) : QObject(parent) {}

HotKeys::~HotKeys() {
    for (const Grab& g : std::as_const(FKeys))
        release(g);
    if (FFilterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Finds which of the eight modifier rows holds a Num Lock keycode. The reply lists
// keycodes_per_modifier codes per row, in the order Shift, Lock, Control, Mod1..Mod5. A match in
// row 4 (Mod2) therefore gives 1 << 4, which is XCB_MOD_MASK_2. The keycode list for the symbol
// ends with XCB_NO_SYMBOL.
quint16 HotKeys::numLockMask() const {
    xcb_connection_t* c = connection();
    quint16 mask = 0;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    xcb_keycode_t* numLock = syms ? xcb_key_symbols_get_keycode(syms, XK_Num_Lock) : nullptr;
    xcb_get_modifier_mapping_reply_t* map =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (numLock && map) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
        const int per = map->keycodes_per_modifier;
        for (int mod = 0; mod < 8; ++mod)
            for (int k = 0; k < per; ++k)
                for (const xcb_keycode_t* n = numLock; *n != XCB_NO_SYMBOL; ++n)
                    if (codes[mod * per + k] == *n)
                        mask |= quint16(1u << mod);
    }
    // Both are malloc-allocated by XCB; free(nullptr) does nothing when a step failed.
    free(map);
    free(numLock);
    if (syms)
        xcb_key_symbols_free(syms);
    return mask ? mask : quint16(XCB_MOD_MASK_2); // the usual place of Num Lock
}

// Ungrabs the same four lock variants that Register grabbed. The flush sends the requests at once,
// since nothing waits for a reply.
void HotKeys::release(const Grab& g) {
    if (!g.grabbed)
        return;
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const quint16 num = numLockMask();
    for (quint16 lock :
         {quint16(0), quint16(XCB_MOD_MASK_LOCK), num, quint16(XCB_MOD_MASK_LOCK | num)})
        xcb_ungrab_key(c, g.keycode, rootOf(c), quint16(g.mask | lock));
    xcb_flush(c);
}

bool HotKeys::Unregister(int id) {
    auto it = FKeys.find(id);
    if (it == FKeys.end())
        return false;
    // release needs the keycode and mask, so it runs before the entry is erased.
    release(*it);
    FKeys.erase(it);
    return true;
}

bool HotKeys::Register(int id, int virtualKey, int modifiers) {
    // Clearing id first means a failed registration leaves id holding nothing, not its old
    // combination.
    Unregister(id);
    FError.clear();
    const quint32 keysym = VirtualKeyToKeySym(virtualKey);
    if (!keysym) {
        FError = QStringLiteral("The key code %1 has no key on this system.").arg(virtualKey);
        return false;
    }
    Grab g;
    // ModControl | ModShift (6) becomes XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, 4 | 1 = 5.
    if (modifiers & ModShift)
        g.mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & ModControl)
        g.mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & ModAlt)
        g.mask |= XCB_MOD_MASK_1;
    // IsRegistered then reports true, but no press reaches OnHotKey.
    if (!UseX11) {
        FKeys.insert(id, g);
        return true;
    }
    xcb_connection_t* c = connection();
    if (!c) {
        FError = QStringLiteral("Global hot keys need an X11 display; this session has none.");
        return false;
    }
    // The first keycode producing the symbol is used; if the keyboard lacks the symbol, keycode
    // stays 0.
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = syms ? xcb_key_symbols_get_keycode(syms, keysym) : nullptr;
    if (codes && *codes != XCB_NO_SYMBOL)
        g.keycode = codes[0];
    free(codes);
    if (syms)
        xcb_key_symbols_free(syms);
    if (!g.keycode) {
        FError = QStringLiteral("The keyboard has no key for the key code %1.").arg(virtualKey);
        return false;
    }
    // The same combination with each state of Caps Lock and Num Lock; one refused grab (another
    // program holds the combination) undoes the others.
    const quint16 num = numLockMask();
    bool ok = true;
    for (quint16 lock :
         {quint16(0), quint16(XCB_MOD_MASK_LOCK), num, quint16(XCB_MOD_MASK_LOCK | num)}) {
        // The checked request plus xcb_request_check waits for each answer, so a refusal shows up
        // here rather than as a later asynchronous error.
        xcb_void_cookie_t cookie =
            xcb_grab_key_checked(c, 1, rootOf(c), quint16(g.mask | lock), g.keycode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            free(error);
            ok = false;
        }
    }
    // Set before the check, so that release also undoes the variants that did succeed.
    g.grabbed = true;
    if (!ok) {
        release(g);
        FError = QStringLiteral("Another program already uses this key combination.");
        return false;
    }
    // Installed once per object, and only after a real grab.
    if (!FFilterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        FFilterInstalled = true;
    }
    FKeys.insert(id, g);
    return true;
}

// Only key presses on the root window count; the 0x7F mask drops the bit XCB sets on events sent
// by another client. The state is masked with kComboMask, so a press with a lock key lit still
// equals the stored mask. Returning true consumes the press.
bool HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & 0x7F) != XCB_KEY_PRESS)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    xcb_connection_t* c = connection();
    if (!c || key->event != rootOf(c))
        return false;
    for (auto it = FKeys.cbegin(); it != FKeys.cend(); ++it)
        if (it->grabbed && it->keycode == key->detail && (key->state & kComboMask) == it->mask) {
            // After the native event is done with: the handler may hide or show windows.
            const int id = it.key();
            // Queued, so OnHotKey runs from the event loop after this filter returns; it is read
            // at that time, and an empty function then does nothing.
            QMetaObject::invokeMethod(
                this,
                [this, id] {
                    if (OnHotKey)
                        OnHotKey(id);
                },
                Qt::QueuedConnection);
            return true;
        }
    return false;
}

} // namespace platform
