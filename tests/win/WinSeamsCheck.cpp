// Runs the Windows side of the operating-system interfaces against the real system services
// (under wine on the build machines). Plain C++: there is no Qt for Windows here.
#include "platform/CursorMode.h"
#include "platform/KeyboardHookApi.h"
#include "platform/MessageBoxApi.h"
#include "platform/NativeLibraries.h"
#include "platform/NativeNames.h"
#include "platform/RunList.h"
#include "platform/ShortcutFiles.h"
#include "platform/win/WinText.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what.c_str());
    ++(ok ? passed : failed);
}

void note(const std::string& text) {
    std::printf("INFO %s\n", text.c_str());
}

std::wstring system_folder() {
    wchar_t buffer[MAX_PATH] = {};
    GetSystemDirectoryW(buffer, MAX_PATH);
    return buffer;
}

std::wstring program_folder() {
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path = buffer;
    return path.substr(0, path.find_last_of(L'\\'));
}

std::string file_contents(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file(const std::wstring& path, const std::string& contents) {
    std::ofstream(path.c_str(), std::ios::binary) << contents;
}

// ---------------------------------------------------------------------------------------------

void check_native_libraries() {
    NativeLibraries& libraries = NativeLibraries::platform_default();

    NativeLibraries::LibraryHandle user32 = libraries.load_library(NativeNames::user32_library);
    check(user32 != nullptr, "libraries: user32.dll loads");
    const auto get_system_metrics =
        reinterpret_cast<int(WINAPI*)(int)>(libraries.resolve(user32, "GetSystemMetrics"));
    check(get_system_metrics && get_system_metrics(SM_CXSCREEN) == GetSystemMetrics(SM_CXSCREEN),
          "libraries: GetSystemMetrics resolves to the real entry point");
    check(libraries.resolve(user32, "NoSuchEntryPointAnywhere") == nullptr,
          "libraries: an unknown entry point resolves to null");
    check(libraries.resolve(nullptr, "GetSystemMetrics") == nullptr,
          "libraries: resolving in a null library gives null");
    libraries.release(user32);

    check(libraries.load_library("tintara-no-such-library.dll") == nullptr &&
              libraries.load_library("") == nullptr,
          "libraries: a missing library gives null");
    libraries.release(nullptr);

    // msimg32.dll is not imported by this program, so only the load under test holds it.
    if (GetModuleHandleA("msimg32.dll")) {
        note("msimg32.dll was loaded before the release check; release not verified");
    } else {
        NativeLibraries::LibraryHandle library = libraries.load_library("msimg32.dll");
        const bool loaded = library && GetModuleHandleA("msimg32.dll") == library;
        libraries.release(library);
        check(loaded && GetModuleHandleA("msimg32.dll") == nullptr,
              "libraries: release unloads the library");
    }

    // A system library's name on a copy beside the program must not be picked up.
    const std::wstring planted = program_folder() + L"\\tintaraplanted.dll";
    CopyFileW((system_folder() + L"\\version.dll").c_str(), planted.c_str(), FALSE);
    HMODULE by_path = LoadLibraryW(planted.c_str());
    if (!by_path) {
        note("the planted copy of version.dll does not load even by path; search check skipped");
    } else {
        FreeLibrary(by_path);
        NativeLibraries::LibraryHandle by_name = libraries.load_library("tintaraplanted.dll");
        check(by_name == nullptr, "libraries: plain names are looked up in the system folder only");
        libraries.release(by_name);
    }
    DeleteFileW(planted.c_str());

    NativeLibraries::LibraryHandle magnification =
        libraries.load_library(NativeNames::magnification_library);
    if (!magnification) {
        note("Magnification.dll is not available on this system (null handle)");
    } else {
        std::string found;
        for (const char* name : {NativeNames::mag_initialize, NativeNames::mag_uninitialize,
                                 NativeNames::mag_set_fullscreen_color_effect,
                                 NativeNames::mag_get_fullscreen_color_effect,
                                 NativeNames::mag_set_fullscreen_transform}) {
            found += std::string(" ") + name + (libraries.resolve(magnification, name) ? "+" : "-");
        }
        note("Magnification.dll loads; entry points:" + found);
        libraries.release(magnification);
    }

    const NativeLibraries::Size screen = libraries.primary_screen_size();
    check(screen.width > 0 && screen.height > 0, "libraries: the primary screen has a size (" +
                                                     std::to_string(screen.width) + "x" +
                                                     std::to_string(screen.height) + ")");
    const NativeLibraries::Point cursor = libraries.cursor_position();
    check(cursor.x >= 0 && cursor.x < screen.width && cursor.y >= 0 && cursor.y < screen.height,
          "libraries: the cursor is on the screen (" + std::to_string(cursor.x) + "," +
              std::to_string(cursor.y) + ")");
}

// ---------------------------------------------------------------------------------------------

void check_text() {
    const std::string accented = "Gr\xc3\xbcn \xe2\x9c\x93 Farben";
    check(WinText::wide(accented) == L"Gr\u00fcn \u2713 Farben",
          "text: UTF-8 becomes the same letters in UTF-16");
    check(WinText::utf8(WinText::wide(accented)) == accented, "text: UTF-16 back to UTF-8");
    check(WinText::wide("a\xff!") == L"a\ufffd!",
          "text: invalid UTF-8 becomes a replacement character, not an empty text");
    const std::string error = WinText::error_text(ERROR_FILE_NOT_FOUND);
    check(error.find("0x00000002") != std::string::npos && error.size() > 12,
          "text: an error code becomes a sentence with its number (" + error + ")");
}

// Closes the message box from a second thread once it shows, so the check can go on.
DWORD WINAPI close_message_box(void* found) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (HWND box = FindWindowW(nullptr, L"Tintara check \u2713")) {
            *static_cast<bool*>(found) = true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return 0;
        }
        Sleep(50);
    }
    return 0;
}

void check_message_box(bool headless) {
    if (headless) {
        note("no display: the message box cannot show, so its check is skipped");
        return;
    }
    bool found = false;
    const HANDLE closer = CreateThread(nullptr, 0, close_message_box, &found, 0, nullptr);
    MessageBoxApi::platform_default().show_warning("Failed to initialize color effects.",
                                                   "Tintara check \xe2\x9c\x93");
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    check(found, "message box: shows with the UTF-8 caption converted and closes with OK");
}

// ---------------------------------------------------------------------------------------------

std::optional<std::wstring> registry_string(const std::wstring& name) {
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

void check_run_list() {
    RunList& run_list = RunList::platform_default();

    struct CommandCase {
        const char* executable;
        const char* command;
    };
    for (const CommandCase& row : {
             CommandCase{"C:/Program Files/Tintara/tintara.exe",
                         "\"C:\\Program Files\\Tintara\\tintara.exe\""},
             CommandCase{"D:\\Apps\\Tool\\x.exe", "\"D:\\Apps\\Tool\\x.exe\""},
             CommandCase{"C:/Mixed\\Slashes/t.exe", "\"C:\\Mixed\\Slashes\\t.exe\""},
         }) {
        check(run_list.command_for(row.executable) == row.command,
              std::string("run list: command for ") + row.executable + " is " + row.command);
    }

    const std::string name = "TintaraCheck \xc3\xa9";
    const std::wstring wide_name = L"TintaraCheck \u00e9";
    const std::string command = run_list.command_for("C:/Program Files/Tintara/tintara.exe");
    run_list.remove(name);

    check(!run_list.read(name), "run list: an absent entry reads as nothing");
    check(run_list.write(name, command).ok && run_list.read(name) == command,
          "run list: write then read gives the command back");
    check(registry_string(wide_name) == L"\"C:\\Program Files\\Tintara\\tintara.exe\"",
          "run list: the registry holds the command as a string value under the UTF-8 name");
    const std::string moved = run_list.command_for("E:/Elsewhere/t\xc3\xafntara.exe");
    check(run_list.write(name, moved).ok && run_list.read(name) == moved,
          "run list: writing again replaces the command");
    check(run_list.remove(name).ok && !run_list.read(name) && !registry_string(wide_name),
          "run list: remove deletes the value");
    check(run_list.remove(name).ok, "run list: removing an absent entry is no failure");

    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                  KEY_SET_VALUE | KEY_QUERY_VALUE, &key);
    const DWORD number = 7;
    RegSetValueExW(key, wide_name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof(number));
    check(!run_list.read(name), "run list: a value that is no string reads as nothing");
    run_list.remove(name);

    const SeamResult refused = run_list.write("", command);
    const bool default_untouched =
        RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
    check(!refused.ok && !refused.message.empty() && default_untouched && !run_list.read(""),
          "run list: an empty name is refused and the key's default value stays unset");
    RegCloseKey(key);
}

// ---------------------------------------------------------------------------------------------

std::wstring shortcut_target(const std::wstring& link_path) {
    std::wstring result;
    IShellLinkW* link = nullptr;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = {};
            if (SUCCEEDED(file->Load(link_path.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0))) {
                result = path;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return result;
}

std::wstring make_temporary_folder() {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    const std::wstring folder =
        std::wstring(base) + L"tintara-shortcuts-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void check_shortcut_files() {
    ShortcutFiles& files = ShortcutFiles::platform_default();
    const std::wstring folder = make_temporary_folder();
    const std::string folder_utf8 = WinText::utf8(folder);
    const std::wstring target = system_folder() + L"\\notepad.exe";
    const std::string target_utf8 = WinText::utf8(target);

    const std::wstring link = folder + L"\\Pellix.lnk";
    const SeamResult first = files.make_launcher(WinText::utf8(link), target_utf8);
    check(first.ok && first.message.empty(), "shortcuts: the first launcher is created");
    check(_wcsicmp(shortcut_target(link).c_str(), target.c_str()) == 0,
          "shortcuts: the file is a shell link to the target");

    const std::string made = file_contents(link);
    const SeamResult second =
        files.make_launcher(WinText::utf8(link), WinText::utf8(system_folder() + L"\\write.exe"));
    check(second.ok && second.message.empty(), "shortcuts: a launcher already there is no failure");
    check(!made.empty() && file_contents(link) == made,
          "shortcuts: the existing launcher is left untouched");

    const std::wstring users_own = folder + L"\\uninstall.lnk";
    write_file(users_own, "the user's own file");
    check(files.make_launcher(WinText::utf8(users_own), target_utf8).ok &&
              file_contents(users_own) == "the user's own file",
          "shortcuts: a file that is no shortcut is not overwritten either");

    std::string forward = folder_utf8 + "/Forward \xc3\xa9.lnk";
    std::replace(forward.begin(), forward.end(), '\\', '/');
    check(files.make_launcher(forward, target_utf8).ok &&
              GetFileAttributesW((folder + L"\\Forward \u00e9.lnk").c_str()) !=
                  INVALID_FILE_ATTRIBUTES,
          "shortcuts: forward slashes and UTF-8 in the link path are honoured");

    const std::string missing_folder = folder_utf8 + "\\no-such-folder\\Pellix.lnk";
    const SeamResult missing = files.make_launcher(missing_folder, target_utf8);
    check(!missing.ok && missing.message.find(missing_folder) != std::string::npos,
          "shortcuts: a missing folder fails and names the file (" + missing.message + ")");

    check(files.uninstaller_name() == "uninstall.exe",
          "shortcuts: the uninstaller is uninstall.exe");

    const ShortcutFiles::Details shown{"Uninstall Tintara: <2>?", "", {}};
    const std::wstring named = folder + L"\\Uninstall Tintara 2.lnk";
    check(files.make_launcher(folder_utf8 + "\\uninstall-id.lnk", target_utf8, shown).ok &&
              _wcsicmp(shortcut_target(named).c_str(), target.c_str()) == 0 &&
              GetFileAttributesW((folder + L"\\uninstall-id.lnk").c_str()) ==
                  INVALID_FILE_ATTRIBUTES,
          "shortcuts: the file carries the shown name, less what a file name cannot hold");
    check(files.menu_folder_name() == "Tintara", "shortcuts: the menu folder is named Tintara");

    DeleteFileW(named.c_str());
    DeleteFileW(link.c_str());
    DeleteFileW(users_own.c_str());
    DeleteFileW((folder + L"\\Forward \u00e9.lnk").c_str());
    RemoveDirectoryW(folder.c_str());
}

// The setup program's entry in Apps & features names the folder it installed into; a copy there
// has its launchers from the setup program, a copy elsewhere does not.
void check_installed_with_launchers() {
    const ShortcutFiles& files = ShortcutFiles::platform_default();
    const wchar_t* const key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tintara";
    const std::wstring folder = L"C:\\Program Files\\T\u00e9st Tintara";
    check(!files.installed_with_launchers(WinText::utf8(folder + L"\\tintara.exe")),
          "installed: without a setup entry the program makes its own launchers");
    for (const HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::wstring with_separator = folder + L"\\";
        RegSetKeyValueW(hive, key, L"InstallLocation", REG_SZ, with_separator.c_str(),
                        static_cast<DWORD>((with_separator.size() + 1) * sizeof(wchar_t)));
        const std::string hive_name = hive == HKEY_CURRENT_USER ? "user's" : "machine's";
        check(files.installed_with_launchers(WinText::utf8(folder + L"\\TINTARA.exe")),
              "installed: a copy in the folder of the " + hive_name +
                  " setup entry has its launchers");
        check(!files.installed_with_launchers(
                  WinText::utf8(L"C:\\Program Files\\T\u00e9st\\tintara.exe")),
              "installed: a copy elsewhere does not (" + hive_name + " entry)");
        RegDeleteTreeW(hive, key);
    }
}

// ---------------------------------------------------------------------------------------------

struct SeenKey {
    int code;
    std::uintptr_t message;
    KeyboardHookEvent event;
};

std::vector<SeenKey> seen_keys;
KeyboardHookHandle current_hook = nullptr;

// Keys no keyboard has, so nothing else on the desktop reacts to them.
constexpr WORD passed_key = VK_F24;
constexpr WORD swallowed_key = VK_F23;
constexpr ULONG_PTR extra_info = 0x5eed;

std::intptr_t record_key(int code, std::uintptr_t message, KeyboardHookEvent* event) {
    if (event && (event->vkCode == passed_key || event->vkCode == swallowed_key)) {
        seen_keys.push_back({code, message, *event});
        if (event->vkCode == swallowed_key && message == keyboard_hook::key_down) {
            return 1;
        }
    }
    return KeyboardHookApi::platform_default().call_next_hook(current_hook, code, message, event);
}

void send_keys(std::initializer_list<WORD> keys, bool release) {
    std::vector<INPUT> inputs;
    for (const WORD key : keys) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
        input.ki.dwExtraInfo = extra_info;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The hook procedure runs while this thread takes its messages.
void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
}

void pump_messages_until_seen(std::size_t count) {
    for (int attempt = 0; attempt < 100 && seen_keys.size() < count; ++attempt) {
        pump_messages();
    }
}

bool is_down(std::int16_t state) {
    return (static_cast<std::uint16_t>(state) & 0x8000u) != 0;
}

// The key state follows the hook chain a moment later, so it is polled. Input is handled in
// order: once the passed key, sent last, shows as down, the swallowed key has been dealt with.
bool wait_until_down(KeyboardHookApi& hooks, WORD key) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (is_down(hooks.key_state(key))) {
            return true;
        }
        pump_messages();
    }
    return false;
}

void check_key_events(KeyboardHookApi& hooks) {
    send_keys({swallowed_key, passed_key}, false);
    pump_messages_until_seen(2);
    const bool passed_down = wait_until_down(hooks, passed_key);
    const std::int16_t swallowed_state = hooks.key_state(swallowed_key);
    send_keys({swallowed_key, passed_key}, true);
    pump_messages_until_seen(4);

    check(seen_keys.size() == 4,
          "keyboard hook: injected presses and releases reach the procedure");
    if (seen_keys.size() != 4) {
        return;
    }
    const SeenKey& down = seen_keys[1];
    check(down.code == keyboard_hook::action && down.message == keyboard_hook::key_down &&
              down.event.vkCode == passed_key && down.event.dwExtraInfo == extra_info &&
              (down.event.flags & keyboard_hook::flag_up) == 0,
          "keyboard hook: a press arrives as key-down with the event's fields");
    const SeenKey& up = seen_keys[3];
    check(up.message == keyboard_hook::key_up && up.event.vkCode == passed_key &&
              (up.event.flags & keyboard_hook::flag_up) != 0,
          "keyboard hook: a release arrives as key-up with the up flag");
    check(passed_down, "keyboard hook: key_state sees a key passed on by call_next_hook as down");
    check(
        swallowed_state == 0,
        "keyboard hook: a key-down the procedure consumes reaches no one, not even the key state");
}

void check_keyboard_hook(bool headless) {
    KeyboardHookApi& hooks = KeyboardHookApi::platform_default();

    current_hook = hooks.install_hook(record_key);
    check(current_hook != nullptr, "keyboard hook: installs");
    check(hooks.install_hook(record_key) == nullptr,
          "keyboard hook: a second hook is refused while one is installed");

    if (headless) {
        note("no display: key events are not delivered, so their checks are skipped");
    } else {
        check_key_events(hooks);
    }

    check(hooks.remove_hook(current_hook), "keyboard hook: removes");
    check(!hooks.remove_hook(current_hook), "keyboard hook: removing it again reports false");
    check(!hooks.remove_hook(nullptr), "keyboard hook: removing null reports false");

    KeyboardHookHandle again = hooks.install_hook(record_key);
    check(again != nullptr && hooks.remove_hook(again),
          "keyboard hook: installs again after removal");
    current_hook = nullptr;
}

// ---------------------------------------------------------------------------------------------

void check_cursor_mode() {
    CursorMode& mode = CursorMode::platform_default();
    UINT trails = 12345;
    mode.use_software_cursor(true);
    SystemParametersInfoW(SPI_GETMOUSETRAILS, 0, &trails, 0);
    check(trails == static_cast<UINT>(-1), "cursor mode: software pointer sets mouse trails to -1");
    mode.use_software_cursor(false);
    SystemParametersInfoW(SPI_GETMOUSETRAILS, 0, &trails, 0);
    check(trails == 0, "cursor mode: hardware pointer sets mouse trails to 0");
}

} // namespace

int main() {
    // Set where wine runs without a display: no window shows and no input arrives.
    const bool headless = GetEnvironmentVariableW(L"TINTARA_WINE_HEADLESS", nullptr, 0) > 0;
    check_native_libraries();
    check_text();
    check_run_list();
    check_shortcut_files();
    check_installed_with_launchers();
    check_keyboard_hook(headless);
    check_cursor_mode();
    // Last: the focus changes of its window make the system refresh its key state, which would
    // race with the key-state checks.
    check_message_box(headless);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
