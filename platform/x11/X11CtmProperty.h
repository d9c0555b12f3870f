#pragma once

#include "platform/x11/X11CtmCodec.h"

#include <optional>
#include <vector>

typedef struct _XDisplay Display;

// Reading and writing the "CTM" output property on one X connection. Requests that fail (an
// output that has just gone away) give empty results; callers hold an X11ErrorTrap meanwhile.
class X11CtmProperty {
public:
    using Output = unsigned long;

    struct Target {
        Output output = 0;
        X11CtmCodec::Items items{};
    };

    // Connected outputs whose "CTM" has the full 18 items, with those items; outputs reporting
    // another length (a driver without a colour pipe on that output) are left out.
    static std::vector<Target> capable_outputs(Display* display);
    // Outputs currently connected, in the server's order.
    static std::vector<Output> connected_outputs(Display* display);
    static bool offers_ctm(Display* display, Output output);

    static std::optional<X11CtmCodec::Items> read(Display* display, Output output);
    static void write(Display* display, Output output, const X11CtmCodec::Items& items);
};
