#pragma once
#include <utility>

// A shortcut value (virtual-key code plus 8192 Shift, 16384 Ctrl, 32768 Alt) as the virtual key
// and the system's hot-key modifier flags (4 Shift, 1 Alt, 2 Ctrl).
std::pair<int, int> ShortCutToHotKey(int shortcut);
