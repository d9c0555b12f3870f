#include "platform/CursorMode.h"

namespace {

// The X server applies an output's colour transformation matrix after the cursor plane has been
// composed on the drivers that offer one, so the pointer is corrected either way and there is
// nothing to switch. The spell still answers with its notification.
class X11CursorMode : public CursorMode {
public:
    void use_software_cursor(bool) override {}
};

} // namespace

CursorMode& CursorMode::platform_default() {
    static X11CursorMode mode;
    return mode;
}
