#pragma once

#include <string>

// The program's texts are UTF-8; the wide Windows functions take UTF-16. Also turns the system's
// error codes into the sentence the system has for them, for one-line failure reports.
class WinText {
public:
    WinText() = delete;

    // Invalid UTF-8 becomes U+FFFD rather than an empty text: a garbled letter is better than a
    // blank message.
    static std::wstring wide(const std::string& utf8);
    static std::string utf8(const std::wstring& wide);
    // Takes a Win32 error code or an HRESULT; never empty.
    static std::string error_text(long code);
    // Where a Windows program's diagnostics go: the debugger output and standard error.
    static void log_warning(const std::string& text);
};
