#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <cassert>

namespace {

Display* trapped_display = nullptr;
int trapped_errors = 0;
XErrorHandler chained_handler = nullptr;

int count_error(Display* display, XErrorEvent* event) {
    if (display == trapped_display) {
        ++trapped_errors;
        return 0;
    }
    return chained_handler ? chained_handler(display, event) : 0;
}

} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : watched(display) {
    assert(trapped_display == nullptr && "X error traps do not nest");
    XSync(watched, False);
    trapped_display = watched;
    trapped_errors = 0;
    chained_handler = XSetErrorHandler(count_error);
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(watched, False);
    XSetErrorHandler(chained_handler);
    chained_handler = nullptr;
    trapped_display = nullptr;
}

bool X11ErrorTrap::sync_and_check_failed() {
    XSync(watched, False);
    const bool failed = trapped_errors > 0;
    trapped_errors = 0;
    return failed;
}
