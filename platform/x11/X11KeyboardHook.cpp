#include "platform/KeyboardHookApi.h"
#include "platform/gnome/GnomeShellColor.h"
#include "platform/kwin/KWinEffectColor.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>
#include <QX11Info>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr std::uint16_t shortcut_modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// Caps Lock, Num Lock (Mod2) and Shift must not keep the shortcut from working, so every
// combination of them is grabbed along with Ctrl+Alt.
constexpr std::uint16_t tolerated_modifiers[] = {XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                 XCB_MOD_MASK_SHIFT};
constexpr std::uint8_t event_type_mask = 0x7f;

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

struct Grab {
    xcb_keycode_t keycode;
    std::uint16_t modifiers;
};

std::vector<std::uint16_t> grabbed_modifier_sets() {
    std::vector<std::uint16_t> sets = {shortcut_modifiers};
    for (const std::uint16_t extra : tolerated_modifiers) {
        const std::size_t count = sets.size();
        for (std::size_t i = 0; i < count; ++i) {
            sets.push_back(static_cast<std::uint16_t>(sets[i] | extra));
        }
    }
    return sets;
}

std::vector<xcb_keycode_t> keycodes_of_h(xcb_connection_t* connection) {
    std::vector<xcb_keycode_t> keycodes;
    const std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(
        xcb_key_symbols_alloc(connection));
    if (!symbols) {
        return keycodes;
    }
    const std::unique_ptr<xcb_keycode_t, FreeDeleter> found(
        xcb_key_symbols_get_keycode(symbols.get(), XK_h));
    for (const xcb_keycode_t* code = found.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        keycodes.push_back(*code);
    }
    return keycodes;
}

// The X server offers no hook on the whole keyboard, and watching every key would be an
// eavesdropper's tool anyway. Instead the shortcut itself is grabbed on the root window: its
// presses and releases come to this program alone, and the hook procedure sees exactly those.
class X11KeyboardHook : public KeyboardHookApi, private QAbstractNativeEventFilter {
public:
    KeyboardHookHandle install_hook(KeyboardHookProcedure hook_procedure) override {
        if (procedure) {
            qWarning("Ctrl+Alt+H is already grabbed by this program");
            return nullptr;
        }
        // Under GNOME Shell the program's extension owns the shortcut: an X grab would miss every
        // Wayland window.
        if (GnomeShellColor::shared().offers_shortcut()) {
            if (!GnomeShellColor::shared().start_shortcut([this] { deliver_whole_shortcut(); })) {
                return nullptr;
            }
            procedure = hook_procedure;
            source = Source::gnome_shell;
            return handle();
        }
        // The same under KWin when its effect corrects the screen; KWin's shortcuts would not
        // get the keys while an X grab held them.
        if (KWinEffectColor::shared().offers_shortcut()) {
            KWinEffectColor::shared().start_shortcut([this] { deliver_whole_shortcut(); });
            procedure = hook_procedure;
            source = Source::kwin;
            return handle();
        }
        if (!QX11Info::isPlatformX11() || !QX11Info::connection()) {
            qWarning("Ctrl+Alt+H is not available: the program is not running on an X11 display");
            return nullptr;
        }
        if (!grab_shortcut()) {
            return nullptr;
        }
        procedure = hook_procedure;
        QCoreApplication::instance()->installNativeEventFilter(this);
        return handle();
    }

    bool remove_hook(KeyboardHookHandle hook) override {
        if (!hook || hook != handle() || !procedure) {
            return false;
        }
        if (source != Source::x_grab) {
            if (source == Source::gnome_shell) {
                GnomeShellColor::shared().stop_shortcut();
            } else {
                KWinEffectColor::shared().stop_shortcut();
            }
            source = Source::x_grab;
            procedure = nullptr;
            return true;
        }
        QCoreApplication::instance()->removeNativeEventFilter(this);
        release(grabs);
        grabs.clear();
        held_keycode = 0;
        procedure = nullptr;
        return true;
    }

    // Nothing to pass on: a grabbed key never reaches any other client.
    std::intptr_t call_next_hook(KeyboardHookHandle, int, std::uintptr_t,
                                 KeyboardHookEvent*) override {
        return 0;
    }

    // Answers from the modifiers of the last shortcut event, the only keys this program sees.
    std::int16_t key_state(int virtual_key) override {
        return (event_state & modifier_mask(virtual_key)) != 0 ? key_is_down : 0;
    }

private:
    static constexpr std::int16_t key_is_down = INT16_MIN;

    static std::uint16_t modifier_mask(int virtual_key) {
        switch (virtual_key) {
        case keyboard_hook::virtual_key_control:
            return XCB_MOD_MASK_CONTROL;
        case keyboard_hook::virtual_key_menu:
            return XCB_MOD_MASK_1;
        default:
            return 0;
        }
    }

    KeyboardHookHandle handle() { return static_cast<KeyboardHookApi*>(this); }

    // All combinations or none: a half-grabbed shortcut would work or not depending on the
    // state of Caps Lock and Num Lock, which nobody could make sense of.
    bool grab_shortcut() {
        xcb_connection_t* connection = QX11Info::connection();
        const std::vector<xcb_keycode_t> keycodes = keycodes_of_h(connection);
        if (keycodes.empty()) {
            qWarning("Ctrl+Alt+H is not available: the keyboard map has no H key");
            return false;
        }
        std::vector<Grab> requested;
        std::vector<xcb_void_cookie_t> cookies;
        for (const xcb_keycode_t keycode : keycodes) {
            for (const std::uint16_t modifiers : grabbed_modifier_sets()) {
                requested.push_back({keycode, modifiers});
                cookies.push_back(xcb_grab_key_checked(connection, 0, QX11Info::appRootWindow(),
                                                       modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC));
            }
        }
        std::vector<Grab> granted;
        int refused = 0;
        std::uint8_t error_code = 0;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            const std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(
                xcb_request_check(connection, cookies[i]));
            if (error) {
                ++refused;
                error_code = error->error_code;
            } else {
                granted.push_back(requested[i]);
            }
        }
        if (refused > 0) {
            release(granted);
            qWarning("Ctrl+Alt+H is not available: another program holds %d of its %d key "
                     "combinations (X error %d); the keyboard shortcut stays off",
                     refused, static_cast<int>(requested.size()), error_code);
            return false;
        }
        grabs = granted;
        return true;
    }

    static void release(const std::vector<Grab>& released) {
        xcb_connection_t* connection = QX11Info::connection();
        for (const Grab& grab : released) {
            xcb_ungrab_key(connection, grab.keycode, QX11Info::appRootWindow(), grab.modifiers);
        }
        xcb_flush(connection);
    }

    bool nativeEventFilter(const QByteArray& event_type, void* message, long*) override {
        if (event_type != "xcb_generic_event_t" || !procedure) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t type = event->response_type & event_type_mask;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
            return false;
        }
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const bool pressed = type == XCB_KEY_PRESS;
        if (key->event != QX11Info::appRootWindow() ||
            !(pressed ? starts_shortcut(*key) : ends_shortcut(*key))) {
            return false;
        }
        held_keycode = pressed ? key->detail : 0;
        deliver(*key, pressed);
        return true;
    }

    bool starts_shortcut(const xcb_key_press_event_t& key) const {
        if ((key.state & shortcut_modifiers) != shortcut_modifiers) {
            return false;
        }
        for (const Grab& grab : grabs) {
            if (grab.keycode == key.detail) {
                return true;
            }
        }
        return false;
    }

    // H may be let go after Ctrl and Alt, so its release counts whatever modifiers are left.
    bool ends_shortcut(const xcb_key_press_event_t& key) const {
        return held_keycode != 0 && key.detail == held_keycode;
    }

    void deliver(const xcb_key_press_event_t& key, bool pressed) {
        event_state = key.state;
        KeyboardHookEvent hook_event;
        hook_event.vkCode = keyboard_hook::virtual_key_h;
        hook_event.scanCode = key.detail;
        hook_event.flags = ((key.state & XCB_MOD_MASK_1) != 0 ? keyboard_hook::flag_alt_down : 0) |
                           (pressed ? 0 : keyboard_hook::flag_up);
        hook_event.time = key.time;
        procedure(keyboard_hook::action, pressed ? keyboard_hook::key_down : keyboard_hook::key_up,
                  &hook_event);
    }

    // GNOME Shell and KWin report the shortcut as a whole, so it arrives as a press and a release
    // of H with Ctrl and Alt held.
    void deliver_whole_shortcut() {
        if (!procedure) {
            return;
        }
        xcb_key_press_event_t key{};
        key.state = shortcut_modifiers;
        deliver(key, true);
        if (procedure) {
            deliver(key, false);
        }
    }

    enum class Source { x_grab, gnome_shell, kwin };

    KeyboardHookProcedure procedure = nullptr;
    Source source = Source::x_grab;
    std::vector<Grab> grabs;
    xcb_keycode_t held_keycode = 0;
    std::uint16_t event_state = 0;
};

} // namespace

KeyboardHookApi& KeyboardHookApi::platform_default() {
    static X11KeyboardHook hook;
    return hook;
}
