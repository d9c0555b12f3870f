#pragma once

#include "platform/x11/X11CtmCodec.h"

#include <cstdint>

// What the program and its guard say over the socket that links them: one fixed-size message per
// packet, and nothing at all from the guard. The guard learns that the program is gone when the
// link closes.
struct X11GuardLink {
    // The guard finds its end of the link here, and its log (when set) in this variable.
    static constexpr int guard_fd = 3;
    static constexpr const char* log_variable = "TINTARA_GUARD_LOG";

    enum Kind : std::uint32_t {
        // `output` carries `items`, or is about to.
        matrix = 1,
        // The program has put the screen back itself: the guard ends without touching anything.
        goodbye = 2,
        // `output` holds `items` now: nothing else reported for it is on the screen any more.
        settled = 3,
    };

    struct Message {
        std::uint32_t kind = matrix;
        std::uint32_t output = 0;
        X11CtmCodec::Items items{};
    };
};
