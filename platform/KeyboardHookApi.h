#pragma once

#include "platform/Seam.h"
#include "platform/WinTypes.h"

#include <cstdint>

// One keyboard event as a low-level keyboard hook sees it.
struct KeyboardHookEvent {
    DWORD vkCode = 0;
    DWORD scanCode = 0;
    // Bit 0x80 marks a key going up, bit 0x20 a key pressed while Alt is down.
    DWORD flags = 0;
    DWORD time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

using KeyboardHookHandle = void*;
// Called for each key event with the hook code, the message identifier and the event. Returning
// non-zero without calling call_next_hook() consumes the event for the whole desktop.
using KeyboardHookProcedure = std::intptr_t (*)(int code, std::uintptr_t message,
                                                KeyboardHookEvent* event);

namespace keyboard_hook {
constexpr int action = 0;
constexpr std::uintptr_t key_down = 0x100;
constexpr std::uintptr_t key_up = 0x101;
constexpr std::uintptr_t system_key_down = 0x104;
constexpr std::uintptr_t system_key_up = 0x105;
constexpr DWORD flag_alt_down = 0x20;
constexpr DWORD flag_up = 0x80;
constexpr int virtual_key_control = 0x11;
constexpr int virtual_key_menu = 0x12;
constexpr DWORD virtual_key_h = 0x48;
} // namespace keyboard_hook

// The desktop-wide keyboard hook. The procedure is called on the thread that installed it while
// that thread runs its event loop. A platform that cannot watch the whole keyboard may deliver
// only the events of the program's own shortcut (Ctrl+Alt+H); then it also answers key_state()
// from the modifiers of the event being delivered.
class KeyboardHookApi : public Seam<KeyboardHookApi> {
public:
    // Installs `procedure` for all keyboard input of the desktop. Null when that fails; the
    // platform has then logged why.
    virtual KeyboardHookHandle install_hook(KeyboardHookProcedure procedure) = 0;
    // Removes a hook returned by install_hook(). A null handle is harmless and returns false.
    virtual bool remove_hook(KeyboardHookHandle hook) = 0;
    // Passes the event on to the other hooks and then to the focused window.
    virtual std::intptr_t call_next_hook(KeyboardHookHandle hook, int code, std::uintptr_t message,
                                         KeyboardHookEvent* event) = 0;
    // Non-zero when the key is down now or was pressed since the previous query; the high bit
    // marks "down now". Takes a virtual-key code.
    virtual std::int16_t key_state(int virtual_key) = 0;

    static KeyboardHookApi& platform_default();
};
