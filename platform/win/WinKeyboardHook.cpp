#include "platform/KeyboardHookApi.h"
#include "platform/win/WinText.h"

#include <windows.h>

namespace {

// A low-level hook procedure gets no context of its own, so the one procedure the program
// installs is kept here; the system calls the adapter on the installing thread only.
KeyboardHookProcedure installed_procedure = nullptr;
HHOOK installed_hook = nullptr;

KeyboardHookEvent event_of(const KBDLLHOOKSTRUCT& native) {
    KeyboardHookEvent event;
    event.vkCode = native.vkCode;
    event.scanCode = native.scanCode;
    event.flags = native.flags;
    event.time = native.time;
    event.dwExtraInfo = native.dwExtraInfo;
    return event;
}

KBDLLHOOKSTRUCT native_of(const KeyboardHookEvent& event) {
    KBDLLHOOKSTRUCT native = {};
    native.vkCode = event.vkCode;
    native.scanCode = event.scanCode;
    native.flags = event.flags;
    native.time = event.time;
    native.dwExtraInfo = static_cast<ULONG_PTR>(event.dwExtraInfo);
    return native;
}

LRESULT CALLBACK forward_to_procedure(int code, WPARAM message, LPARAM data) {
    // Negative codes must go straight on, unexamined.
    if (code < 0 || !installed_procedure || data == 0) {
        return CallNextHookEx(nullptr, code, message, data);
    }
    KeyboardHookEvent event = event_of(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(data));
    return static_cast<LRESULT>(
        installed_procedure(code, static_cast<std::uintptr_t>(message), &event));
}

class WinKeyboardHook : public KeyboardHookApi {
public:
    KeyboardHookHandle install_hook(KeyboardHookProcedure procedure) override {
        if (!procedure) {
            WinText::log_warning("No keyboard hook installed: no hook procedure was given");
            return nullptr;
        }
        if (installed_hook) {
            WinText::log_warning("No second keyboard hook installed: this program already has one");
            return nullptr;
        }
        installed_procedure = procedure;
        installed_hook =
            SetWindowsHookExW(WH_KEYBOARD_LL, forward_to_procedure, GetModuleHandleW(nullptr), 0);
        if (!installed_hook) {
            installed_procedure = nullptr;
            WinText::log_warning("Ctrl+Alt+H is not available: the keyboard hook was refused: " +
                                 WinText::error_text(static_cast<long>(GetLastError())));
        }
        return installed_hook;
    }

    bool remove_hook(KeyboardHookHandle hook) override {
        if (!hook || !UnhookWindowsHookEx(static_cast<HHOOK>(hook))) {
            return false;
        }
        if (hook == installed_hook) {
            installed_hook = nullptr;
            installed_procedure = nullptr;
        }
        return true;
    }

    std::intptr_t call_next_hook(KeyboardHookHandle hook, int code, std::uintptr_t message,
                                 KeyboardHookEvent* event) override {
        KBDLLHOOKSTRUCT native = event ? native_of(*event) : KBDLLHOOKSTRUCT{};
        return static_cast<std::intptr_t>(
            CallNextHookEx(static_cast<HHOOK>(hook), code, static_cast<WPARAM>(message),
                           event ? reinterpret_cast<LPARAM>(&native) : 0));
    }

    std::int16_t key_state(int virtual_key) override {
        return static_cast<std::int16_t>(GetAsyncKeyState(virtual_key));
    }
};

} // namespace

KeyboardHookApi& KeyboardHookApi::platform_default() {
    static WinKeyboardHook hook;
    return hook;
}
