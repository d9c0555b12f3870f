#include "support/FakeKeyboardHook.h"

FakeKeyboardHook::FakeKeyboardHook() {
    KeyboardHookApi::install(this);
}

FakeKeyboardHook::~FakeKeyboardHook() {
    KeyboardHookApi::install(nullptr);
}

KeyboardHookHandle FakeKeyboardHook::install_hook(KeyboardHookProcedure procedure) {
    ++install_calls;
    if (refuse_install) {
        return nullptr;
    }
    handle_tokens.push_back(0);
    live_handle = &handle_tokens.back();
    live_procedure = procedure;
    return live_handle;
}

bool FakeKeyboardHook::remove_hook(KeyboardHookHandle hook) {
    removed.push_back(hook);
    if (!hook || hook != live_handle) {
        return false;
    }
    live_handle = nullptr;
    live_procedure = nullptr;
    return true;
}

std::intptr_t FakeKeyboardHook::call_next_hook(KeyboardHookHandle hook, int code,
                                               std::uintptr_t message, KeyboardHookEvent* event) {
    passed_on.push_back({hook, code, message, event ? event->vkCode : 0});
    return next_hook_result;
}

std::int16_t FakeKeyboardHook::key_state(int virtual_key) {
    return held_keys.count(virtual_key) > 0 ? INT16_MIN : 0;
}

std::intptr_t FakeKeyboardHook::send(std::uintptr_t message, DWORD key, DWORD flags, int code) {
    if (!live_procedure) {
        return -1;
    }
    KeyboardHookEvent event;
    event.vkCode = key;
    event.flags = flags;
    return live_procedure(code, message, &event);
}
