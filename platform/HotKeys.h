#pragma once
#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

namespace platform {

// System-wide hot keys. Under X11 each combination is grabbed on the root window (also with
// Caps Lock and Num Lock on, so that a lit lock key does not swallow it); a press reaches
// OnHotKey with the identifier it was registered under. Without X11 (Wayland, no display)
// registration fails with a message saying so and the program goes on without hot keys.
class HotKeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The system's hot-key modifier flags.
    enum : int { ModAlt = 1, ModControl = 2, ModShift = 4 };

    explicit HotKeys(QObject* parent = nullptr);
    ~HotKeys() override; // releases every combination still registered

    // Registers the combination (a virtual-key code and modifier flags) under id, releasing
    // what id held before. False, with ErrorText saying why, when it cannot be registered.
    bool Register(int id, int virtualKey, int modifiers);
    // False when id held nothing.
    bool Unregister(int id);
    bool IsRegistered(int id) const { return FKeys.contains(id); }
    QString ErrorText() const { return FError; }

    // Runs on the GUI thread after a registered combination was pressed.
    std::function<void(int id)> OnHotKey;

    // The X key symbol of a virtual-key code, 0 for codes without one.
    static quint32 VirtualKeyToKeySym(int virtualKey);

    // Global atoms: each add counts one reference of the name; the value stays the same while
    // any reference is held.
    static int GlobalAddAtom(const QString& name);
    static void GlobalDeleteAtom(int atom);
    static int GlobalFindAtom(const QString& name); // 0 when the name holds no reference

    // False makes registrations succeed without touching the display (tests that are not
    // about hot keys share one display and must not fight over the same combinations).
    static bool UseX11;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        quint8 keycode = 0;
        quint16 mask = 0; // X modifier mask without the lock keys
        bool grabbed = false;
    };
    void release(const Grab& g);
    quint16 numLockMask() const;

    QHash<int, Grab> FKeys;
    QString FError;
    bool FFilterInstalled = false;
};

} // namespace platform
