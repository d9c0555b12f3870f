#include "support/FakeNativeLibraries.h"

#include "platform/NativeNames.h"

#include <algorithm>

namespace {

FakeNativeLibraries* active_fake = nullptr;

BOOL report(FakeNativeLibraries::Call call) {
    return active_fake ? active_fake->record(std::move(call)) : 0;
}

BOOL mag_initialize() {
    return report({NativeNames::mag_initialize});
}
BOOL mag_uninitialize() {
    return report({NativeNames::mag_uninitialize});
}

BOOL mag_set_fullscreen_color_effect(const MAGCOLOREFFECT* effect) {
    return report({NativeNames::mag_set_fullscreen_color_effect, *effect});
}

BOOL mag_get_fullscreen_color_effect(MAGCOLOREFFECT* effect) {
    *effect = MAGCOLOREFFECT::identity();
    return report({NativeNames::mag_get_fullscreen_color_effect});
}

BOOL mag_set_fullscreen_transform(float factor, int x, int y) {
    return report(
        {NativeNames::mag_set_fullscreen_transform, {}, static_cast<double>(factor), x, y});
}

BOOL set_desktop_color_effect(const MAGCOLOREFFECT* effect) {
    return report({NativeNames::set_magnification_desktop_color_effect, *effect});
}

BOOL get_desktop_color_effect(MAGCOLOREFFECT* effect) {
    *effect = MAGCOLOREFFECT::identity();
    return report({NativeNames::get_magnification_desktop_color_effect});
}

BOOL set_desktop_magnification(double factor, int x, int y) {
    return report({NativeNames::set_magnification_desktop_magnification, {}, factor, x, y});
}

template <typename Function> NativeLibraries::Symbol as_symbol(Function function) {
    return reinterpret_cast<NativeLibraries::Symbol>(function);
}

NativeLibraries::Symbol entry_point(const std::string& name) {
    static const std::map<std::string, NativeLibraries::Symbol> table = {
        {NativeNames::mag_initialize, as_symbol<MagInitializeFunction>(mag_initialize)},
        {NativeNames::mag_uninitialize, as_symbol<MagUninitializeFunction>(mag_uninitialize)},
        {NativeNames::mag_set_fullscreen_color_effect,
         as_symbol<MagSetFullscreenColorEffectFunction>(mag_set_fullscreen_color_effect)},
        {NativeNames::mag_get_fullscreen_color_effect,
         as_symbol<MagGetFullscreenColorEffectFunction>(mag_get_fullscreen_color_effect)},
        {NativeNames::mag_set_fullscreen_transform,
         as_symbol<MagSetFullscreenTransformFunction>(mag_set_fullscreen_transform)},
        {NativeNames::set_magnification_desktop_color_effect,
         as_symbol<SetMagnificationDesktopColorEffectFunction>(set_desktop_color_effect)},
        {NativeNames::get_magnification_desktop_color_effect,
         as_symbol<GetMagnificationDesktopColorEffectFunction>(get_desktop_color_effect)},
        {NativeNames::set_magnification_desktop_magnification,
         as_symbol<SetMagnificationDesktopMagnificationFunction>(set_desktop_magnification)},
    };
    const auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

} // namespace

FakeNativeLibraries::FakeNativeLibraries() {
    active_fake = this;
    NativeLibraries::install(this);
}

FakeNativeLibraries::~FakeNativeLibraries() {
    NativeLibraries::install(nullptr);
    active_fake = nullptr;
    for (const Loaded* handle : open_handles) {
        delete handle;
    }
}

std::set<std::string> FakeNativeLibraries::magnification_entry_points() {
    return {NativeNames::mag_initialize, NativeNames::mag_uninitialize,
            NativeNames::mag_set_fullscreen_color_effect,
            NativeNames::mag_get_fullscreen_color_effect,
            NativeNames::mag_set_fullscreen_transform};
}

std::set<std::string> FakeNativeLibraries::user32_entry_points() {
    return {NativeNames::set_magnification_desktop_color_effect,
            NativeNames::get_magnification_desktop_color_effect,
            NativeNames::set_magnification_desktop_magnification};
}

std::map<std::string, std::set<std::string>> FakeNativeLibraries::full_system() {
    return {{NativeNames::magnification_library, magnification_entry_points()},
            {NativeNames::user32_library, user32_entry_points()}};
}

FakeNativeLibraries* FakeNativeLibraries::active() {
    return active_fake;
}

void FakeNativeLibraries::add_library(const std::string& file_name,
                                      const std::set<std::string>& entry_points) {
    available[file_name] = entry_points;
}

void FakeNativeLibraries::remove_library(const std::string& file_name) {
    available.erase(file_name);
}

void FakeNativeLibraries::set_result(const std::string& entry_point, BOOL result) {
    results[entry_point] = result;
}

NativeLibraries::LibraryHandle FakeNativeLibraries::load_library(const std::string& file_name) {
    ++loads[file_name];
    if (available.count(file_name) == 0) {
        return nullptr;
    }
    auto* handle = new Loaded{file_name};
    open_handles.insert(handle);
    return handle;
}

NativeLibraries::Symbol FakeNativeLibraries::resolve(LibraryHandle library,
                                                     const std::string& name) {
    const auto* handle = static_cast<const Loaded*>(library);
    if (!handle || open_handles.count(handle) == 0) {
        return nullptr;
    }
    const auto library_entry = available.find(handle->file_name);
    if (library_entry == available.end() || library_entry->second.count(name) == 0) {
        return nullptr;
    }
    return entry_point(name);
}

void FakeNativeLibraries::release(LibraryHandle library) {
    const auto* handle = static_cast<const Loaded*>(library);
    if (!handle) {
        return;
    }
    if (open_handles.erase(handle) == 0) {
        ++bad_releases;
        return;
    }
    ++releases[handle->file_name];
    delete handle;
}

NativeLibraries::Point FakeNativeLibraries::cursor_position() {
    return cursor;
}

NativeLibraries::Size FakeNativeLibraries::primary_screen_size() {
    return screen;
}

int FakeNativeLibraries::load_count(const std::string& file_name) const {
    const auto found = loads.find(file_name);
    return found == loads.end() ? 0 : found->second;
}

int FakeNativeLibraries::release_count(const std::string& file_name) const {
    const auto found = releases.find(file_name);
    return found == releases.end() ? 0 : found->second;
}

int FakeNativeLibraries::open_handle_count() const {
    return static_cast<int>(open_handles.size());
}

int FakeNativeLibraries::bad_release_count() const {
    return bad_releases;
}

int FakeNativeLibraries::call_count(const std::string& entry_point) const {
    return static_cast<int>(std::count_if(call_log.begin(), call_log.end(), [&](const Call& call) {
        return call.name == entry_point;
    }));
}

const std::vector<FakeNativeLibraries::Call>& FakeNativeLibraries::calls() const {
    return call_log;
}

void FakeNativeLibraries::clear_calls() {
    call_log.clear();
}

BOOL FakeNativeLibraries::record(Call call) {
    const auto result = results.find(call.name);
    call_log.push_back(std::move(call));
    return result == results.end() ? 1 : result->second;
}

bool FakeNativeLibraries::watch_color_effect(std::function<void()> changed) {
    color_effect_changed = std::move(changed);
    return tells_of_changes;
}
