#pragma once

#include "platform/NativeLibraries.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// A recording stand-in for the system's shared libraries. Tests say which libraries exist and
// which entry points each offers; every entry point the program calls is logged by name with its
// arguments and answers with a result the test chooses (1 unless told otherwise). The fake
// installs itself as NativeLibraries::current() while it lives.
//
// Known entry points: MagInitialize, MagUninitialize, MagSetFullscreenColorEffect,
// MagGetFullscreenColorEffect, MagSetFullscreenTransform, SetMagnificationDesktopColorEffect,
// GetMagnificationDesktopColorEffect, SetMagnificationDesktopMagnification.
class FakeNativeLibraries : public NativeLibraries {
public:
    struct Call {
        std::string name;
        MAGCOLOREFFECT effect{};
        double factor = 0.0;
        int x = 0;
        int y = 0;
    };

    FakeNativeLibraries();
    ~FakeNativeLibraries() override;

    // All colour and zoom entry points of both libraries.
    static std::map<std::string, std::set<std::string>> full_system();
    static std::set<std::string> magnification_entry_points();
    static std::set<std::string> user32_entry_points();

    void add_library(const std::string& file_name, const std::set<std::string>& entry_points);
    void remove_library(const std::string& file_name);
    void set_result(const std::string& entry_point, BOOL result);

    LibraryHandle load_library(const std::string& file_name) override;
    Symbol resolve(LibraryHandle library, const std::string& name) override;
    void release(LibraryHandle library) override;
    Point cursor_position() override;
    Size primary_screen_size() override;
    // Keeps `changed` in `color_effect_changed`; answers `tells_of_changes`.
    bool watch_color_effect(std::function<void()> changed) override;

    int load_count(const std::string& file_name) const;
    int release_count(const std::string& file_name) const;
    // Libraries loaded and not yet released.
    int open_handle_count() const;
    // Releases of handles that were never loaded or were released before.
    int bad_release_count() const;
    int call_count(const std::string& entry_point) const;
    const std::vector<Call>& calls() const;
    void clear_calls();

    Point cursor;
    Size screen{1920, 1080};
    // Whether this system says when its colour effect was changed by something else.
    bool tells_of_changes = true;
    // What the program asked to be told with; empty when it asked for nothing or stopped.
    std::function<void()> color_effect_changed;

    // The fake that the entry points report to.
    static FakeNativeLibraries* active();
    BOOL record(Call call);

private:
    struct Loaded {
        std::string file_name;
    };

    std::map<std::string, std::set<std::string>> available;
    std::map<std::string, BOOL> results;
    std::map<std::string, int> loads;
    std::map<std::string, int> releases;
    std::set<const Loaded*> open_handles;
    int bad_releases = 0;
    std::vector<Call> call_log;
};
