#pragma once

#include "platform/x11/X11CtmCodec.h"

#include <cstddef>

typedef struct _XDisplay Display;
struct X11CtmCalls;

// Puts the identity back on every output whose "CTM" still holds a matrix that this copy of the
// program wrote or was about to write. An output holding anything else has been changed since by
// something newer (another copy, another tool) and keeps it. The program runs this when it ends
// cleanly, the guard when the program is gone without saying goodbye; it allocates nothing and
// needs neither the toolkit nor the C++ runtime, so the guard can stay small.
class X11IdentityRestore {
public:
    struct Record {
        unsigned long output = 0;
        X11CtmCodec::Items items{};
    };

    // Callers hold off X errors (an output that went away) and flush the connection themselves.
    // The number of outputs set back to the identity.
    static std::size_t restore(const X11CtmCalls& calls, Display* display, const Record* records,
                               std::size_t count);

    // What a restore needs is kept by the program and its guard alike, in the same order, through
    // these two: per output, the matrix last known to be on it and those reported since, at most
    // `records_per_output` of them, so that an afternoon of moving sliders keeps it small.
    static constexpr std::size_t records_per_output = 4;
    // Adds `record` unless it is known; true when it was added. `records` has room for one more.
    // When its output has `records_per_output` already, the oldest one reported after the first
    // gives way: the first is the one last known to be on the screen.
    static bool remember(Record* records, std::size_t& count, const Record& record);
    // `output` is known to hold `items` now: no other matrix reported for it is on the screen.
    // True when that forgot something.
    static bool settle(Record* records, std::size_t& count, unsigned long output,
                       const X11CtmCodec::Items& items);
};
