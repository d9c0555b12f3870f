#pragma once

#include "platform/KeyboardHookApi.h"

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

// Stands for the desktop-wide keyboard hook: records installs, removals and pass-ons, and lets a
// test type keys into the installed procedure. Installs itself as the platform's hook while alive.
class FakeKeyboardHook : public KeyboardHookApi {
public:
    struct PassedOn {
        KeyboardHookHandle hook;
        int code;
        std::uintptr_t message;
        DWORD key;
    };

    FakeKeyboardHook();
    ~FakeKeyboardHook() override;

    KeyboardHookHandle install_hook(KeyboardHookProcedure procedure) override;
    bool remove_hook(KeyboardHookHandle hook) override;
    std::intptr_t call_next_hook(KeyboardHookHandle hook, int code, std::uintptr_t message,
                                 KeyboardHookEvent* event) override;
    std::int16_t key_state(int virtual_key) override;

    // Calls the installed procedure as the system would; -1 when no hook is installed.
    std::intptr_t send(std::uintptr_t message, DWORD key, DWORD flags = 0,
                       int code = keyboard_hook::action);
    std::intptr_t press(DWORD key) { return send(keyboard_hook::key_down, key); }
    std::intptr_t release(DWORD key) {
        return send(keyboard_hook::key_up, key, keyboard_hook::flag_up);
    }

    // The virtual keys that key_state() reports as held.
    std::set<int> held_keys;
    // When set, install_hook() fails as the system may.
    bool refuse_install = false;

    int install_calls = 0;
    std::vector<KeyboardHookHandle> removed;
    std::vector<PassedOn> passed_on;
    // The value call_next_hook() answers, as the rest of the chain would.
    std::intptr_t next_hook_result = 0;

    KeyboardHookHandle installed_handle() const { return live_handle; }
    KeyboardHookProcedure installed_procedure() const { return live_procedure; }

private:
    // Storage whose addresses serve as distinct handles.
    std::deque<char> handle_tokens;
    KeyboardHookHandle live_handle = nullptr;
    KeyboardHookProcedure live_procedure = nullptr;
};
