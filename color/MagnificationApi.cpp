#include "color/MagnificationApi.h"

#include "color/ZoomGeometry.h"
#include "platform/MessageBoxApi.h"
#include "platform/NativeNames.h"

#include <QTextStream>

#include <cstdio>

namespace {

template <typename Function>
Function resolve_as(NativeLibraries::LibraryHandle library, const char* name) {
    return reinterpret_cast<Function>(NativeLibraries::current().resolve(library, name));
}

} // namespace

MagnificationApi::MagnificationApi(const std::string& reason_already_told)
    : QObject(nullptr)
    , Singleton<MagnificationApi>(this) {
    bind();
    initialize(reason_already_told);
}

MagnificationApi::~MagnificationApi() {
    if (mag_uninitialize) {
        mag_uninitialize();
    }
    release_libraries();
}

// A reason the user has been told already is not shown again at every start: the tooltip and
// the adjustment window keep saying it. A new reason, or none at all, is shown.
void MagnificationApi::initialize(const std::string& reason_already_told) {
    if (mag_initialize && mag_initialize()) {
        return;
    }
    unavailable = true;
    reason = MessageBoxApi::current().color_effects_unavailable_reason();
    if (!reason.empty() && reason == reason_already_told) {
        return;
    }
    QString text = tr("Failed to initialize color effects.");
    if (!reason.empty()) {
        text += QLatin1Char('\n') + QString::fromStdString(reason) + QLatin1Char('\n') +
                tr("Read more on Tintara's help page (the \"help\" spell), under \"When color "
                   "effects are unavailable\".");
    }
    MessageBoxApi::current().show_warning(text.toStdString(),
                                          tr("Quellon Color Effects").toStdString());
}

void MagnificationApi::release_libraries() {
    NativeLibraries& libraries = NativeLibraries::current();
    if (magnification_library) {
        libraries.release(magnification_library);
        magnification_library = nullptr;
    }
    if (user32_library) {
        libraries.release(user32_library);
        user32_library = nullptr;
    }
    // Entry points of a released library must never be called again.
    clear_entry_points();
}

void MagnificationApi::clear_entry_points() {
    mag_initialize = nullptr;
    mag_uninitialize = nullptr;
    mag_set_fullscreen_color_effect = nullptr;
    mag_get_fullscreen_color_effect = nullptr;
    mag_set_fullscreen_transform = nullptr;
    set_magnification_desktop_color_effect = nullptr;
    get_magnification_desktop_color_effect = nullptr;
    set_magnification_desktop_magnification = nullptr;
}

void MagnificationApi::bind() {
    release_libraries();
    NativeLibraries& libraries = NativeLibraries::current();
    magnification_library = libraries.load_library(NativeNames::magnification_library);
    if (magnification_library) {
        mag_initialize =
            resolve_as<MagInitializeFunction>(magnification_library, NativeNames::mag_initialize);
        mag_uninitialize = resolve_as<MagUninitializeFunction>(magnification_library,
                                                               NativeNames::mag_uninitialize);
        mag_set_fullscreen_color_effect = resolve_as<MagSetFullscreenColorEffectFunction>(
            magnification_library, NativeNames::mag_set_fullscreen_color_effect);
        mag_get_fullscreen_color_effect = resolve_as<MagGetFullscreenColorEffectFunction>(
            magnification_library, NativeNames::mag_get_fullscreen_color_effect);
        mag_set_fullscreen_transform = resolve_as<MagSetFullscreenTransformFunction>(
            magnification_library, NativeNames::mag_set_fullscreen_transform);
    }
    user32_library = libraries.load_library(NativeNames::user32_library);
    if (user32_library) {
        set_magnification_desktop_color_effect =
            resolve_as<SetMagnificationDesktopColorEffectFunction>(
                user32_library, NativeNames::set_magnification_desktop_color_effect);
        get_magnification_desktop_color_effect =
            resolve_as<GetMagnificationDesktopColorEffectFunction>(
                user32_library, NativeNames::get_magnification_desktop_color_effect);
        set_magnification_desktop_magnification =
            resolve_as<SetMagnificationDesktopMagnificationFunction>(
                user32_library, NativeNames::set_magnification_desktop_magnification);
    }
}

bool MagnificationApi::is_ready() const {
    return mag_set_fullscreen_color_effect || mag_get_fullscreen_color_effect ||
           set_magnification_desktop_color_effect || get_magnification_desktop_color_effect;
}

bool MagnificationApi::set_color_effect(const MAGCOLOREFFECT& matrix) {
    if (!magnification_library) {
        bind();
    }
    if (!is_ready()) {
        return false;
    }
    if (mag_set_fullscreen_color_effect) {
        return mag_set_fullscreen_color_effect(&matrix) != 0;
    }
    if (set_magnification_desktop_color_effect) {
        return set_magnification_desktop_color_effect(&matrix) != 0;
    }
    return false;
}

bool MagnificationApi::show_before_start(const MAGCOLOREFFECT& matrix,
                                         const std::vector<int>& ignored_monitors) {
    return NativeLibraries::current().show_before_start(matrix, ignored_monitors);
}

bool MagnificationApi::set_fullscreen_zoom(float factor) {
    if (factor < 1.0f) {
        return false;
    }
    if (mag_set_fullscreen_transform) {
        return zoom_with_transform(factor);
    }
    if (set_magnification_desktop_magnification) {
        return zoom_with_desktop_magnification(factor);
    }
    return false;
}

bool MagnificationApi::zoom_with_transform(float factor) {
    NativeLibraries& libraries = NativeLibraries::current();
    const NativeLibraries::Point cursor = libraries.cursor_position();
    const NativeLibraries::Size screen = libraries.primary_screen_size();
    const ZoomGeometry::Offsets offsets =
        ZoomGeometry::transform_offsets(factor, cursor.x, cursor.y, screen.width, screen.height);
    return mag_set_fullscreen_transform(factor, offsets.x, offsets.y) != 0;
}

bool MagnificationApi::zoom_with_desktop_magnification(float factor) {
    NativeLibraries& libraries = NativeLibraries::current();
    const NativeLibraries::Point cursor = libraries.cursor_position();
    const NativeLibraries::Size screen = libraries.primary_screen_size();
    const ZoomGeometry::DesktopOffsets offsets =
        ZoomGeometry::desktop_offsets(factor, cursor.x, cursor.y, screen.width, screen.height);
    QTextStream out(stdout);
    out << "offsetX:" << offsets.unclamped.x << ", offsetY:" << offsets.unclamped.y
        << ", magF:" << factor << ", coffX" << offsets.centre_x << '\n';
    out.flush();
    return set_magnification_desktop_magnification(static_cast<double>(factor), offsets.clamped.x,
                                                   offsets.clamped.y) != 0;
}

void MagnificationApi::UpdateMagnification() {
    set_fullscreen_zoom(magnification_factor);
}
