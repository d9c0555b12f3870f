#include "platform/ShortcutFiles.h"
#include "platform/win/WinText.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

namespace {

struct ReleaseInterface {
    void operator()(IUnknown* object) const { object->Release(); }
};

template <typename Interface> using ComPointer = std::unique_ptr<Interface, ReleaseInterface>;

// COM on the calling thread for the duration of one call. A thread that already runs COM in the
// other apartment model can still make shell links; it just must not be uninitialised here.
class ComScope {
public:
    ComScope()
        : status(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(status)) {
            CoUninitialize();
        }
    }

    HRESULT result() const { return status == RPC_E_CHANGED_MODE ? S_OK : status; }

private:
    HRESULT status;
};

std::wstring native_path(const std::string& path) {
    std::wstring result = WinText::wide(path);
    std::replace(result.begin(), result.end(), L'/', L'\\');
    return result;
}

std::wstring folder_of(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L'\\');
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// One command line from words, each quoted where the command-line parser would split it.
std::wstring command_line(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const std::string& argument : arguments) {
        const std::wstring word = WinText::wide(argument);
        const bool plain = !word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos;
        line += (line.empty() ? L"" : L" ") + (plain ? word : L"\"" + word + L"\"");
    }
    return line;
}

HRESULT save_shell_link(const std::wstring& link, const std::wstring& target,
                        const ShortcutFiles::Details& details) {
    const ComScope com;
    if (FAILED(com.result())) {
        return com.result();
    }
    IShellLinkW* raw_link = nullptr;
    HRESULT status = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, reinterpret_cast<void**>(&raw_link));
    if (FAILED(status)) {
        return status;
    }
    const ComPointer<IShellLinkW> shell_link(raw_link);
    status = shell_link->SetPath(target.c_str());
    if (SUCCEEDED(status)) {
        // Programs look for their files beside themselves more often than in the current folder.
        status = shell_link->SetWorkingDirectory(folder_of(target).c_str());
    }
    if (SUCCEEDED(status)) {
        status = shell_link->SetArguments(command_line(details.arguments).c_str());
    }
    if (SUCCEEDED(status)) {
        status = shell_link->SetDescription(WinText::wide(details.comment).c_str());
    }
    IPersistFile* raw_file = nullptr;
    if (SUCCEEDED(status)) {
        status = shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&raw_file));
    }
    if (FAILED(status)) {
        return status;
    }
    const ComPointer<IPersistFile> file(raw_file);
    return file->Save(link.c_str(), TRUE);
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The shell lists a shortcut by its file name, so the file carries the name users are meant to
// see, less the characters a file name cannot hold.
std::wstring shown_link_path(const std::wstring& link, const std::string& shown_name) {
    std::wstring name = WinText::wide(shown_name);
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](wchar_t letter) {
                                  return letter < L' ' || std::wcschr(L"\\/:*?\"<>|", letter);
                              }),
               name.end());
    if (name.empty()) {
        return link;
    }
    const std::wstring folder = folder_of(link);
    return (folder.empty() ? L"" : folder + L"\\") + name + L".lnk";
}

// The folder the setup program installed into, from its entry in Apps & features; empty when it
// has none in that hive.
std::wstring installed_folder(HKEY hive) {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD size = sizeof(folder) - sizeof(wchar_t);
    const LONG status =
        RegGetValueW(hive, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tintara",
                     L"InstallLocation", RRF_RT_REG_SZ, nullptr, folder, &size);
    return status == ERROR_SUCCESS ? std::wstring(folder) : std::wstring();
}

bool same_folder(std::wstring first, std::wstring second) {
    for (std::wstring* path : {&first, &second}) {
        while (!path->empty() && path->back() == L'\\') {
            path->pop_back();
        }
    }
    return !first.empty() &&
           CompareStringOrdinal(first.c_str(), -1, second.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Shell shortcut files. The link file is first created empty with "create new only", which
// cannot replace a file that is there already or appears meanwhile; the shortcut is then saved
// over that reservation.
class WinShortcutFiles : public ShortcutFiles {
public:
    SeamResult make_launcher(const std::string& link_path, const std::string& target,
                             const Details& details) override {
        const std::wstring link = shown_link_path(native_path(link_path), details.name);
        const HANDLE reservation = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (reservation == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || exists(link)) {
                return {};
            }
            return failure(link_path, static_cast<long>(error));
        }
        CloseHandle(reservation);
        const HRESULT status = save_shell_link(link, native_path(target), details);
        if (FAILED(status)) {
            DeleteFileW(link.c_str());
            return failure(link_path, status);
        }
        return {};
    }

    std::string uninstaller_name() const override { return "uninstall.exe"; }

    std::string menu_folder_name() const override { return "Tintara"; }

    // The setup program makes the menu entries, the uninstaller's and the desktop launcher, for
    // the scope it installed in.
    bool installed_with_launchers(const std::string& executable) const override {
        const std::wstring folder = folder_of(native_path(executable));
        return same_folder(installed_folder(HKEY_CURRENT_USER), folder) ||
               same_folder(installed_folder(HKEY_LOCAL_MACHINE), folder);
    }

private:
    static SeamResult failure(const std::string& link_path, long code) {
        return SeamResult::failure("cannot create " + link_path + ": " + WinText::error_text(code));
    }
};

} // namespace

ShortcutFiles& ShortcutFiles::platform_default() {
    static WinShortcutFiles files;
    return files;
}
