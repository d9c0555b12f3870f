#pragma once

#include "color/MagColorEffect.h"
#include "platform/Seam.h"
#include "platform/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

// Run-time binding to the operating system's shared libraries, and the two screen facts that the
// full-screen zoom needs. Callers load a library by its file name, resolve each entry point by
// name and cast it to one of the function types below; a missing library or name is not an error
// but a null result, so a program can work with whatever the system offers.
class NativeLibraries : public Seam<NativeLibraries> {
public:
    // Opaque; null means "not loaded".
    using LibraryHandle = void*;
    // A resolved entry point; cast it to its real type before calling. Null means "not found".
    using Symbol = void (*)();

    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Size {
        int width = 0;
        int height = 0;
    };

    // Null when no library of that name exists.
    virtual LibraryHandle load_library(const std::string& file_name) = 0;
    // Null when `library` is null or has no entry point of that name.
    virtual Symbol resolve(LibraryHandle library, const std::string& name) = 0;
    // Ignores null. A handle must not be used after its release.
    virtual void release(LibraryHandle library) = 0;

    // In physical pixels of the virtual desktop.
    virtual Point cursor_position() = 0;
    virtual Size primary_screen_size() = 0;

    // Puts `effect` on the screen before the program's application object exists, with the
    // monitors in `ignored_monitors` (1-based) left alone, where the platform can do so without
    // one; the colour effects started later take it over. False where it cannot: the effect then
    // comes with the colour effects, as it always does.
    virtual bool show_before_start(const MAGCOLOREFFECT& effect,
                                   const std::vector<int>& ignored_monitors) {
        static_cast<void>(effect);
        static_cast<void>(ignored_monitors);
        return false;
    }

    // Where the platform hears of every change to the colour effect it shows (another program
    // writing its own, a monitor plugged in or out), it calls `changed` on the thread of the
    // event loop after each such change and returns true: the caller then puts its effect back
    // when told and otherwise sleeps. False where the platform cannot know: the caller has to
    // look again from time to time. An empty `changed` ends the watch.
    virtual bool watch_color_effect(std::function<void()> changed) {
        static_cast<void>(changed);
        return false;
    }

    static NativeLibraries& platform_default();
};

// The entry points of the colour and zoom libraries; every one returns non-zero on success.
using MagInitializeFunction = BOOL (*)();
using MagUninitializeFunction = BOOL (*)();
using MagSetFullscreenColorEffectFunction = BOOL (*)(const MAGCOLOREFFECT*);
using MagGetFullscreenColorEffectFunction = BOOL (*)(MAGCOLOREFFECT*);
using MagSetFullscreenTransformFunction = BOOL (*)(float, int, int);
using SetMagnificationDesktopColorEffectFunction = BOOL (*)(const MAGCOLOREFFECT*);
using GetMagnificationDesktopColorEffectFunction = BOOL (*)(MAGCOLOREFFECT*);
using SetMagnificationDesktopMagnificationFunction = BOOL (*)(double, int, int);
