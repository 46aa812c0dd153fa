#pragma once
#include <QString>
#include <utility>

// The three hot keys' codes when "Main.ini" names none: Ctrl+S, Ctrl+Alt+O, Ctrl+Alt+H.
inline constexpr int DefaultHotKeys[3] = {16467, 49231, 49224};

// A shortcut code as the user reads it: "Ctrl + Alt + H".
QString HotKeyText(int shortcut);

// A shortcut value (virtual-key code plus 8192 Shift, 16384 Ctrl, 32768 Alt) as the virtual key
// and the system's hot-key modifier flags (4 Shift, 1 Alt, 2 Ctrl).
std::pair<int, int> ShortCutToHotKey(int shortcut);
