#pragma once

#include <vector>

typedef struct _XDisplay Display;

// What the X server has said about outputs since the last look: one connection asks once for the
// RandR events about outputs, the screen and output properties, and then reads them only when they
// are already there, so that learning that nothing changed costs no request and no wait.
class X11OutputEvents {
public:
    using Output = unsigned long;

    struct News {
        // Outputs came, went, changed their connection, or the monitors were rearranged.
        bool layout_changed = false;
        // Outputs whose "CTM" got a new value, one entry per change, in the server's order.
        std::vector<Output> ctm_written;
        // The connection is gone (the server ended or closed it); it must not be used again.
        bool connection_lost = false;
    };

    // `display` must have RandR, with `event_base` as XRRQueryExtension reported it;
    // `has_resource_events` when it speaks RandR 1.4 or later. Waits for no answer.
    X11OutputEvents(Display* display, int event_base, bool has_resource_events);

    // Reads what has arrived without blocking and without sending anything.
    News take_news();

    // False once the server has gone away or closed the connection. Any Xlib call on such a
    // connection ends the process from inside Xlib's fatal-error handler.
    static bool connection_is_alive(Display* display);

private:
    void take_queued(News& news);

    Display* display;
    int event_base;
    unsigned long ctm_atom;
};
