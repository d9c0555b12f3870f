#include "platform/CursorMode.h"
#include "platform/win/WinText.h"

#include <windows.h>

namespace {

// Mouse trails of -1 make the system draw the pointer in software, into the picture that the
// full-screen colour effect corrects; 0 turns trails off and gives the hardware pointer back.
// Flags 0: the choice is neither written to the user profile nor broadcast, so it ends with the
// session.
class WinCursorMode : public CursorMode {
public:
    void use_software_cursor(bool software) override {
        const UINT trails = software ? static_cast<UINT>(-1) : 0;
        if (!SystemParametersInfoW(SPI_SETMOUSETRAILS, trails, nullptr, 0)) {
            WinText::log_warning(std::string("The ") + (software ? "software" : "hardware") +
                                 " mouse pointer could not be chosen: " +
                                 WinText::error_text(static_cast<long>(GetLastError())));
        }
    }
};

} // namespace

CursorMode& CursorMode::platform_default() {
    static WinCursorMode mode;
    return mode;
}
