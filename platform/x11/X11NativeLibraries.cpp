#include "platform/x11/X11NativeLibraries.h"

#include "platform/NativeNames.h"
#include "platform/gnome/GnomeShellColor.h"
#include "platform/x11/X11ColorTransform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The screen colour backend is chosen once, when the colour effects start: GNOME Shell's
// extension where GNOME Shell runs with it, else the X11 colour matrix. Where the extension waits
// for the next login but the X11 matrix works, the X11 matrix serves until then.
enum class Backend { none, gnome_shell, x11 };

Backend& chosen_backend() {
    static Backend backend = Backend::none;
    return backend;
}

bool is_gnome_session() {
    const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
    return std::any_of(desktops.cbegin(), desktops.cend(), [](const QByteArray& desktop) {
        return desktop.compare("GNOME", Qt::CaseInsensitive) == 0;
    });
}

Backend choose_backend() {
    GnomeShellColor& shell = GnomeShellColor::shared();
    const GnomeShellColor::Availability availability = shell.prepare();
    if (availability == GnomeShellColor::Availability::ready) {
        // A matrix put on the screen before the start would add to the extension's correction.
        X11ColorTransform::shared().uninitialize();
        return Backend::gnome_shell;
    }
    if (X11ColorTransform::shared().initialize()) {
        return Backend::x11;
    }
    if (availability == GnomeShellColor::Availability::awaiting_user) {
        // Not a failure: the correction starts as soon as GNOME Shell has loaded the extension.
        shell.explain_once();
        return Backend::gnome_shell;
    }
    return Backend::none;
}

BOOL initialize() {
    chosen_backend() = choose_backend();
    return chosen_backend() != Backend::none ? 1 : 0;
}

BOOL uninitialize() {
    if (chosen_backend() == Backend::gnome_shell) {
        GnomeShellColor::shared().uninitialize();
    } else {
        X11ColorTransform::shared().uninitialize();
    }
    return 1;
}

BOOL set_fullscreen_color_effect(const MAGCOLOREFFECT* effect) {
    if (!effect) {
        return 0;
    }
    const Matrix3 matrix = effect->color_matrix();
    const bool shown = chosen_backend() == Backend::gnome_shell
                           ? GnomeShellColor::shared().apply(matrix)
                           : X11ColorTransform::shared().apply(matrix);
    return shown ? 1 : 0;
}

BOOL get_fullscreen_color_effect(MAGCOLOREFFECT* effect) {
    if (!effect) {
        return 0;
    }
    const Matrix3 matrix = chosen_backend() == Backend::gnome_shell
                               ? GnomeShellColor::shared().current_matrix()
                               : X11ColorTransform::shared().current_matrix();
    *effect = MAGCOLOREFFECT::from_correction(matrix);
    return 1;
}

// The monitors to leave alone may be set before the backend is chosen, so both hear of them.
class BothBackendsIgnoredMonitors : public IgnoredMonitors {
public:
    void set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) override {
        X11ColorTransform::shared().set_ignored_monitors(one_based_monitor_numbers);
        GnomeShellColor::shared().set_ignored_monitors(one_based_monitor_numbers);
    }
};

struct Entry {
    const char* name;
    NativeLibraries::Symbol symbol;
};

struct Library {
    const char* file_name;
    std::array<Entry, 4> entries;
};

template <typename Function> NativeLibraries::Symbol as_symbol(Function function) {
    return reinterpret_cast<NativeLibraries::Symbol>(function);
}

std::array<Library, 2>& libraries() {
    static std::array<Library, 2> table = {{
        {NativeNames::magnification_library,
         {{{NativeNames::mag_initialize, as_symbol<MagInitializeFunction>(initialize)},
           {NativeNames::mag_uninitialize, as_symbol<MagUninitializeFunction>(uninitialize)},
           {NativeNames::mag_set_fullscreen_color_effect,
            as_symbol<MagSetFullscreenColorEffectFunction>(set_fullscreen_color_effect)},
           {NativeNames::mag_get_fullscreen_color_effect,
            as_symbol<MagGetFullscreenColorEffectFunction>(get_fullscreen_color_effect)}}}},
        {NativeNames::user32_library, {}},
    }};
    return table;
}

bool same_file_name(const std::string& a, const char* b) {
    const std::string other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

IgnoredMonitors& IgnoredMonitors::platform_default() {
    static BothBackendsIgnoredMonitors monitors;
    return monitors;
}

NativeLibraries& NativeLibraries::platform_default() {
    static X11NativeLibraries libraries;
    return libraries;
}

NativeLibraries::LibraryHandle X11NativeLibraries::load_library(const std::string& file_name) {
    for (Library& library : libraries()) {
        if (same_file_name(file_name, library.file_name)) {
            return &library;
        }
    }
    return nullptr;
}

NativeLibraries::Symbol X11NativeLibraries::resolve(LibraryHandle library,
                                                    const std::string& name) {
    if (!library) {
        return nullptr;
    }
    for (const Entry& entry : static_cast<const Library*>(library)->entries) {
        if (entry.name && name == entry.name) {
            return entry.symbol;
        }
    }
    return nullptr;
}

void X11NativeLibraries::release(LibraryHandle) {}

bool X11NativeLibraries::show_before_start(const MAGCOLOREFFECT& effect,
                                           const std::vector<int>& ignored_monitors) {
    if (is_gnome_session()) {
        return false;
    }
    X11ColorTransform& transform = X11ColorTransform::shared();
    transform.set_ignored_monitors(ignored_monitors);
    return transform.apply(effect.color_matrix());
}

NativeLibraries::Point X11NativeLibraries::cursor_position() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return {};
    }
    const QPoint position = QCursor::pos();
    return {position.x(), position.y()};
}

NativeLibraries::Size X11NativeLibraries::primary_screen_size() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return {};
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return {};
    }
    return {screen->geometry().width(), screen->geometry().height()};
}
