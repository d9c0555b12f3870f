#pragma once

#include "platform/NativeLibraries.h"

// There are no Windows libraries here: a built-in table stands in for them. "Magnification.dll"
// offers the colour-effect, initialize and uninitialize entry points, carried out by the first
// of the screen colour backends that serves here; the full-screen zoom has no counterpart and stays
// unresolved. "user32.dll" loads but offers nothing. File names compare without regard to case, as
// on Windows.
class X11NativeLibraries : public NativeLibraries {
public:
    LibraryHandle load_library(const std::string& file_name) override;
    Symbol resolve(LibraryHandle library, const std::string& name) override;
    void release(LibraryHandle library) override;
    Point cursor_position() override;
    Size primary_screen_size() override;
    // Through the X11 colour matrix, outside GNOME sessions: there the extension corrects the
    // screen, and it is reached over the session bus once the application runs.
    // Every backend hears of changes to its correction: the X11 colour matrix through the
    // server's events, the desktop's extension by holding the correction itself.
    bool watch_color_effect(std::function<void()> changed) override;
    bool show_before_start(const MAGCOLOREFFECT& effect,
                           const std::vector<int>& ignored_monitors) override;
};
