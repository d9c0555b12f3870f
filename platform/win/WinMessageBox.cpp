#include "platform/MessageBoxApi.h"
#include "platform/win/WinText.h"

#include <windows.h>

namespace {

class WinMessageBox : public MessageBoxApi {
public:
    void show_warning(const std::string& text, const std::string& caption) override {
        const std::wstring wide_text = WinText::wide(text);
        const std::wstring wide_caption = WinText::wide(caption);
        if (MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_OK | MB_ICONWARNING) <=
            0) {
            // No desktop to show it on: the text must still reach someone.
            WinText::log_warning(caption + ": " + text + " (the message box could not be shown: " +
                                 WinText::error_text(static_cast<long>(GetLastError())) + ")");
        }
    }
};

} // namespace

MessageBoxApi& MessageBoxApi::platform_default() {
    static WinMessageBox message_box;
    return message_box;
}
