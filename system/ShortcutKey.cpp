#include "system/ShortcutKey.h"

#include "platform/KeyboardHookApi.h"

bool ShortcutKey::is_pressed(DWORD key) {
    KeyboardHookApi& api = KeyboardHookApi::current();
    return key == keyboard_hook::virtual_key_h &&
           api.key_state(keyboard_hook::virtual_key_control) != 0 &&
           api.key_state(keyboard_hook::virtual_key_menu) != 0;
}
