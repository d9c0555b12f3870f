#pragma once

#include "platform/WinTypes.h"

// The program's keyboard shortcut, Ctrl+Alt+H. The hook that withholds the key press from the
// focused window and the processor that reacts to it must agree on what the shortcut is, so both
// ask here.
class ShortcutKey {
public:
    // Whether a press of `key` with the modifiers down now is the shortcut. Shift is allowed.
    static bool is_pressed(DWORD key);
};
