#pragma once

// The file and entry-point names the colour binding looks up at run time. The binding, the X11
// stand-in table, the Windows check and the test fakes all spell them from here: a name misspelt
// on one side would still build and would silently leave the colour effects off.
// Plain C++, so that the Windows side builds it without Qt.
namespace NativeNames {

inline constexpr const char* magnification_library = "Magnification.dll";
inline constexpr const char* user32_library = "user32.dll";

// In the magnification library.
inline constexpr const char* mag_initialize = "MagInitialize";
inline constexpr const char* mag_uninitialize = "MagUninitialize";
inline constexpr const char* mag_set_fullscreen_color_effect = "MagSetFullscreenColorEffect";
inline constexpr const char* mag_get_fullscreen_color_effect = "MagGetFullscreenColorEffect";
inline constexpr const char* mag_set_fullscreen_transform = "MagSetFullscreenTransform";

// In user32, on systems whose magnification library lacks the full-screen entry points.
inline constexpr const char* set_magnification_desktop_color_effect =
    "SetMagnificationDesktopColorEffect";
inline constexpr const char* get_magnification_desktop_color_effect =
    "GetMagnificationDesktopColorEffect";
inline constexpr const char* set_magnification_desktop_magnification =
    "SetMagnificationDesktopMagnification";

} // namespace NativeNames
