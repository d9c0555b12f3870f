#include "platform/RunList.h"
#include "platform/win/WinText.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

const wchar_t* const run_key_path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string run_key_name =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Closes the key when it goes out of scope, on every return path.
class OpenKey {
public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key) {
            RegCloseKey(key);
        }
    }

    LONG open(REGSAM access) {
        return RegOpenKeyExW(HKEY_CURRENT_USER, run_key_path, 0, access, &key);
    }

    LONG create() {
        return RegCreateKeyExW(HKEY_CURRENT_USER, run_key_path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_SET_VALUE, nullptr, &key, nullptr);
    }

    HKEY get() const { return key; }

private:
    HKEY key = nullptr;
};

SeamResult failure(const std::string& action, const std::string& name, LONG status) {
    return SeamResult::failure("cannot " + action + " the value \"" + name + "\" of " +
                               run_key_name + ": " + WinText::error_text(status));
}

// The registry keeps a string's bytes as written: the terminating null may be missing, or
// doubled, and a value may change between asking its size and reading it.
std::optional<std::wstring> query_string(HKEY key, const std::wstring& name) {
    DWORD size = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<wchar_t> buffer((size + sizeof(wchar_t) - 1) / sizeof(wchar_t) + 1, L'\0');
        DWORD type = REG_NONE;
        DWORD read_size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
        const LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                             reinterpret_cast<BYTE*>(buffer.data()), &read_size);
        if (status == ERROR_MORE_DATA) {
            size = read_size;
            continue;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return std::nullopt;
        }
        const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(read_size / sizeof(wchar_t));
        return std::wstring(buffer.begin(), std::find(buffer.begin(), end, L'\0'));
    }
    return std::nullopt;
}

// The registry names the key's unnamed default value with an empty name; it is no entry of the
// list and must never be written or removed by accident.
class WinRunList : public RunList {
public:
    std::optional<std::string> read(const std::string& name) override {
        OpenKey key;
        if (name.empty() || key.open(KEY_QUERY_VALUE) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        const std::optional<std::wstring> data = query_string(key.get(), WinText::wide(name));
        if (!data) {
            return std::nullopt;
        }
        return WinText::utf8(*data);
    }

    SeamResult write(const std::string& name, const std::string& data) override {
        if (name.empty()) {
            return SeamResult::failure("cannot write an entry without a name to " + run_key_name);
        }
        OpenKey key;
        if (const LONG status = key.create(); status != ERROR_SUCCESS) {
            return failure("write", name, status);
        }
        const std::wstring wide_data = WinText::wide(data);
        const auto size = static_cast<DWORD>((wide_data.size() + 1) * sizeof(wchar_t));
        const LONG status = RegSetValueExW(key.get(), WinText::wide(name).c_str(), 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(wide_data.c_str()), size);
        return status == ERROR_SUCCESS ? SeamResult() : failure("write", name, status);
    }

    SeamResult remove(const std::string& name) override {
        if (name.empty()) {
            return {};
        }
        OpenKey key;
        LONG status = key.open(KEY_SET_VALUE);
        if (status == ERROR_SUCCESS) {
            status = RegDeleteValueW(key.get(), WinText::wide(name).c_str());
        }
        if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
            return {};
        }
        return failure("remove", name, status);
    }

    std::string command_for(const std::string& executable) const override {
        std::string path = executable;
        std::replace(path.begin(), path.end(), '/', '\\');
        return '"' + path + '"';
    }
};

} // namespace

RunList& RunList::platform_default() {
    static WinRunList run_list;
    return run_list;
}
