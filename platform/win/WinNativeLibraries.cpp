#include "platform/NativeLibraries.h"

#include <windows.h>

namespace {

// The libraries asked for by plain name are system libraries. Searching only the system folder
// keeps a file of the same name in the program's folder or the current folder from being loaded
// into a process that sees every key press.
constexpr DWORD system_folder_only = LOAD_LIBRARY_SEARCH_SYSTEM32;

bool is_plain_name(const std::string& file_name) {
    return file_name.find_first_of("/\\:") == std::string::npos;
}

HMODULE module_of(NativeLibraries::LibraryHandle library) {
    return static_cast<HMODULE>(library);
}

class WinNativeLibraries : public NativeLibraries {
public:
    LibraryHandle load_library(const std::string& file_name) override {
        if (file_name.empty()) {
            return nullptr;
        }
        return LoadLibraryExA(file_name.c_str(), nullptr,
                              is_plain_name(file_name) ? system_folder_only : 0);
    }

    Symbol resolve(LibraryHandle library, const std::string& name) override {
        if (!library || name.empty()) {
            return nullptr;
        }
        return reinterpret_cast<Symbol>(GetProcAddress(module_of(library), name.c_str()));
    }

    void release(LibraryHandle library) override {
        if (library) {
            FreeLibrary(module_of(library));
        }
    }

    // Zero where there is no interactive desktop to ask (a service or a locked workstation).
    Point cursor_position() override {
        POINT position = {};
        if (!GetCursorPos(&position)) {
            return {};
        }
        return {position.x, position.y};
    }

    Size primary_screen_size() override {
        return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
};

} // namespace

NativeLibraries& NativeLibraries::platform_default() {
    static WinNativeLibraries libraries;
    return libraries;
}
