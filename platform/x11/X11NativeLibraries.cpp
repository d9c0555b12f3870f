#include "platform/x11/X11NativeLibraries.h"

#include "platform/NativeNames.h"
#include "platform/gnome/GnomeShellColor.h"
#include "platform/x11/ScreenColorBackends.h"
#include "platform/x11/X11ColorEffectWatch.h"
#include "platform/x11/X11ColorTransform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cctype>

namespace {

bool is_gnome_session() {
    const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
    return std::any_of(desktops.cbegin(), desktops.cend(), [](const QByteArray& desktop) {
        return desktop.compare("GNOME", Qt::CaseInsensitive) == 0;
    });
}

// The Windows magnification entry points, carried out by this system's screen colour backends.
BOOL initialize() {
    return ScreenColorBackends::shared().start() ? 1 : 0;
}

BOOL uninitialize() {
    ScreenColorBackends::shared().stop();
    return 1;
}

BOOL set_fullscreen_color_effect(const MAGCOLOREFFECT* effect) {
    if (!effect) {
        return 0;
    }
    return ScreenColorBackends::shared().apply(effect->color_matrix()) ? 1 : 0;
}

BOOL get_fullscreen_color_effect(MAGCOLOREFFECT* effect) {
    if (!effect) {
        return 0;
    }
    *effect = MAGCOLOREFFECT::from_correction(ScreenColorBackends::shared().current_matrix());
    return 1;
}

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
    return ScreenColorBackends::shared();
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

bool X11NativeLibraries::watch_color_effect(std::function<void()> changed) {
    static X11ColorEffectWatch watch(X11ColorTransform::shared());
    static QMetaObject::Connection extension_watch;
    QObject::disconnect(extension_watch);
    if (changed) {
        // GNOME's extension going or coming back decides whether the screen takes the correction.
        GnomeShellColor& shell = GnomeShellColor::shared();
        extension_watch =
            QObject::connect(&shell, &GnomeShellColor::correction_holder_changed, &shell, changed);
    }
    watch.set_handler(std::move(changed));
    return true;
}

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
