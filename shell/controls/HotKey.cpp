/*
 * Converts between an integer shortcut code, which packs a virtual-key code in the low byte with
 * shift, ctrl and alt bits above it, and Qt's key combinations. THotKey is a key-sequence editor
 * that reads and writes that code, using only the first combination of its sequence.
 */
#include "HotKey.h"

namespace {
// The modifier flags sit above the key byte, so code & 0xFF is always the key.
constexpr int scShift = 0x2000;
constexpr int scCtrl = 0x4000;
constexpr int scAlt = 0x8000;

// Virtual-key codes of the keys a hot key is made from: letters and digits are their ASCII
// codes; function keys start at 0x70.
Qt::Key virtualKeyToQt(int vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return Qt::Key(vk);
    // 0x70 to 0x87 are F1 to F24: 0x73 gives F4.
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key(Qt::Key_F1 + (vk - 0x70));
    switch (vk) {
    case 0x08:
        return Qt::Key_Backspace;
    case 0x09:
        return Qt::Key_Tab;
    case 0x0D:
        return Qt::Key_Return;
    case 0x1B:
        return Qt::Key_Escape;
    case 0x20:
        return Qt::Key_Space;
    case 0x21:
        return Qt::Key_PageUp;
    case 0x22:
        return Qt::Key_PageDown;
    case 0x23:
        return Qt::Key_End;
    case 0x24:
        return Qt::Key_Home;
    case 0x25:
        return Qt::Key_Left;
    case 0x26:
        return Qt::Key_Up;
    case 0x27:
        return Qt::Key_Right;
    case 0x28:
        return Qt::Key_Down;
    case 0x2D:
        return Qt::Key_Insert;
    case 0x2E:
        return Qt::Key_Delete;
    default:
        return Qt::Key_unknown;
    }
}

int qtToVirtualKey(Qt::Key key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return int(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    // Other keys are found by searching every byte value through virtualKeyToQt; Key_unknown and
    // keys without a code give 0.
    for (int vk = 0; vk < 0x100; ++vk)
        if (virtualKeyToQt(vk) == key && key != Qt::Key_unknown)
            return vk;
    return 0;
}
} // namespace

THotKey::THotKey(QWidget* parent) : QKeySequenceEdit(parent) {}

QKeyCombination THotKey::ShortCutToKey(int code) {
    Qt::KeyboardModifiers mods;
    if (code & scShift)
        mods |= Qt::ShiftModifier;
    if (code & scCtrl)
        mods |= Qt::ControlModifier;
    if (code & scAlt)
        mods |= Qt::AltModifier;
    // 0x4041 is the ctrl flag plus 0x41, so Ctrl+A; any set bits other than the three flags and
    // the key byte are ignored.
    return QKeyCombination(mods, virtualKeyToQt(code & 0xFF));
}

int THotKey::KeyToShortCut(QKeyCombination key) {
    const int vk = qtToVirtualKey(key.key());
    // A key without a code gives 0 whatever the modifiers, and Meta is never encoded.
    // Ctrl+Shift+F1 gives 0x70|0x2000|0x4000 = 0x6070.
    if (!vk)
        return 0;
    int code = vk;
    if (key.keyboardModifiers() & Qt::ShiftModifier)
        code |= scShift;
    if (key.keyboardModifiers() & Qt::ControlModifier)
        code |= scCtrl;
    if (key.keyboardModifiers() & Qt::AltModifier)
        code |= scAlt;
    return code;
}

int THotKey::HotKey() const {
    const QKeySequence seq = keySequence();
    return seq.isEmpty() ? 0 : KeyToShortCut(seq[0]);
}

void THotKey::SetHotKey(int code) {
    const QKeyCombination k = ShortCutToKey(code);
    // A code with no known key, 0 among them, clears the editor.
    setKeySequence(k.key() == Qt::Key_unknown ? QKeySequence() : QKeySequence(k));
}
