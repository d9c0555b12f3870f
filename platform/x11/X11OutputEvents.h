#pragma once

#include <utility>
#include <vector>

typedef struct _XDisplay Display;
struct xcb_connection_t;

// What the X server has said about outputs since the last look. The RandR events about outputs,
// the screen and output properties come on a connection of their own that carries nothing else:
// they are read in small steps, each dropped once counted, so that another client writing "CTM"
// as fast as the server lets it costs time but never memory, and never piles up behind an answer
// the program waits for on its own connection. Learning that nothing changed costs no request and
// no wait.
class X11OutputEvents {
public:
    using Output = unsigned long;

    struct News {
        // Outputs came, went, changed their connection, or the monitors were rearranged.
        bool layout_changed = false;
        // Outputs whose "CTM" got new values, each once with the number of changes, in the order
        // of their first change.
        std::vector<std::pair<Output, int>> ctm_written;
        // The display's claim was taken from this copy, or the copy it yielded to is gone.
        bool claim_changed = false;
        // The program's connection is gone (the server ended or closed it); it must not be used
        // again.
        bool connection_lost = false;
    };

    // Listens to the server of `display`, which must have RandR, with `event_base` as
    // XRRQueryExtension reported it; `has_resource_events` when it speaks RandR 1.4 or later.
    // Once this returns, the server will report every change that follows.
    X11OutputEvents(Display* display, int event_base, bool has_resource_events);
    X11OutputEvents(const X11OutputEvents&) = delete;
    X11OutputEvents& operator=(const X11OutputEvents&) = delete;
    ~X11OutputEvents();

    // Reads what has arrived without blocking and without sending anything.
    News take_news();

    // The toolkit's own connection asks for the same output property events and ignores them;
    // its reader thread would still queue every one of a flood faster than the event loop takes
    // them, and keep the memory. It is told to ask for the changes of outputs it uses, no more.
    static void quiet_toolkit_connection();

    // The sockets on which news arrives: a readable one means take_news() has something to take.
    std::vector<int> descriptors() const;
    // News that has already left its socket and waits in memory, read along with an answer the
    // program waited for; a look at the sockets would miss it.
    bool has_news_in_memory() const;

    // False once the server has gone away or closed the connection. Any Xlib call on such a
    // connection ends the process from inside Xlib's fatal-error handler.
    static bool connection_is_alive(Display* display);

private:
    void listen(bool has_resource_events);
    void take_events(News& news);
    void take_queued_on_display(News& news);

    Display* display;
    xcb_connection_t* connection = nullptr;
    int event_base;
    unsigned long ctm_atom;
};
