#include "platform/x11/X11OutputEvents.h"

#include "platform/x11/X11CtmCodec.h"

#include <QX11Info>

#include <X11/Xlib.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>

namespace {

enum class SocketState { quiet, readable, lost };

// The X protocol's "sent by another client" bit of an event's type.
constexpr std::uint8_t sent_event_bit = 0x80;
// Enough for any burst a take can meet; a flood that outruns it is read on at the next take.
constexpr int most_events_per_take = 1 << 20;

SocketState socket_state(Display* display) {
    pollfd socket = {XConnectionNumber(display), POLLIN, 0};
    if (::poll(&socket, 1, 0) < 0 || (socket.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return SocketState::lost;
    }
    if ((socket.revents & POLLIN) == 0) {
        return SocketState::quiet;
    }
    // Readable with nothing to read is the server's end of file.
    char byte = 0;
    return ::recv(socket.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0 ? SocketState::readable
                                                                    : SocketState::lost;
}

void count_ctm_change(X11OutputEvents::News& news, X11OutputEvents::Output output) {
    for (auto& [known, changes] : news.ctm_written) {
        if (known == output) {
            ++changes;
            return;
        }
    }
    news.ctm_written.emplace_back(output, 1);
}

void note(const xcb_generic_event_t& event, int event_base, xcb_atom_t ctm_atom,
          X11OutputEvents::News& news) {
    const int type = event.response_type & ~sent_event_bit;
    if (type == XCB_CONFIGURE_NOTIFY || type == event_base + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
        news.layout_changed = true;
        return;
    }
    if (type != event_base + XCB_RANDR_NOTIFY) {
        return;
    }
    const auto& notify = reinterpret_cast<const xcb_randr_notify_event_t&>(event);
    if (notify.subCode != XCB_RANDR_NOTIFY_OUTPUT_PROPERTY) {
        // Output and resource changes alike can change which outputs there are to correct.
        news.layout_changed = true;
        return;
    }
    const xcb_randr_output_property_t& property = notify.u.op;
    if (property.atom != ctm_atom) {
        return;
    }
    if (property.status == XCB_PROPERTY_NEW_VALUE) {
        count_ctm_change(news, property.output);
    } else {
        news.layout_changed = true;
    }
}

} // namespace

X11OutputEvents::X11OutputEvents(Display* display_, int event_base_, bool has_resource_events)
    : display(display_)
    , event_base(event_base_)
    , ctm_atom(XInternAtom(display_, X11CtmCodec::property_name, False)) {
    connection = xcb_connect(XDisplayString(display), nullptr);
    if (xcb_connection_has_error(connection)) {
        // Without news every look finds the layout changed: each apply asks the server again.
        xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    listen(has_resource_events);
}

X11OutputEvents::~X11OutputEvents() {
    if (connection) {
        xcb_disconnect(connection);
    }
}

void X11OutputEvents::listen(bool has_resource_events) {
    const xcb_window_t root = static_cast<xcb_window_t>(XDefaultRootWindow(display));
    std::uint16_t mask = XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                         XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY;
    if (has_resource_events) {
        // Outputs that a driver creates on the fly (a display chain behind one port) are
        // announced only this way.
        mask |= XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE;
    }
    xcb_randr_select_input(connection, root, mask);
    // Monitors defined by hand (xrandr --setmonitor) change the numbering of monitors without a
    // RandR event; the server announces them as a configuration change of the root window.
    const std::uint32_t root_events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &root_events);
    // The outputs are looked at on the program's own connection: the server has to have taken
    // these requests before that, so that no change after the look goes unheard.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

X11OutputEvents::News X11OutputEvents::take_news() {
    News news;
    if (connection) {
        take_events(news);
    } else {
        news.layout_changed = true;
    }
    take_queued_on_display(news);
    const SocketState state = socket_state(display);
    news.connection_lost = state == SocketState::lost;
    if (state == SocketState::readable) {
        // One read of what is there: reading again with nothing there could meet a server that
        // has just gone, and Xlib ends the process on that.
        XEventsQueued(display, QueuedAfterReading);
        take_queued_on_display(news);
    }
    return news;
}

// Each read brings a few hundred events at most, and each is freed once counted.
void X11OutputEvents::take_events(News& news) {
    for (int taken = 0; taken < most_events_per_take; ++taken) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            break;
        }
        note(*event, event_base, static_cast<xcb_atom_t>(ctm_atom), news);
        std::free(event);
    }
    if (xcb_connection_has_error(connection)) {
        // The server is gone, which the program's own connection tells; or only this one was
        // closed, and from now on every look finds the layout changed.
        xcb_disconnect(connection);
        connection = nullptr;
        news.layout_changed = true;
    }
}

// The program's own connection hears only of the display's claim (see X11CtmClaim), and of what
// the server sends every client anyway (keyboard mapping changes), which is of no interest here.
void X11OutputEvents::take_queued_on_display(News& news) {
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear || event.type == DestroyNotify) {
            news.claim_changed = true;
        }
    }
}

void X11OutputEvents::quiet_toolkit_connection() {
    if (!QX11Info::isPlatformX11()) {
        return;
    }
    xcb_connection_t* toolkit = QX11Info::connection();
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(toolkit)); screen.rem;
         xcb_screen_next(&screen)) {
        // The server keeps a client's first choice of RandR events until it asks for none.
        xcb_randr_select_input(toolkit, screen.data->root, 0);
        xcb_randr_select_input(toolkit, screen.data->root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
    }
    xcb_flush(toolkit);
}

std::vector<int> X11OutputEvents::descriptors() const {
    std::vector<int> sockets{XConnectionNumber(display)};
    if (connection) {
        sockets.push_back(xcb_get_file_descriptor(connection));
    }
    return sockets;
}

// The connection of its own is only ever emptied to the end, so only the program's connection
// can hold news that its socket no longer shows.
bool X11OutputEvents::has_news_in_memory() const {
    return XEventsQueued(display, QueuedAlready) > 0;
}

bool X11OutputEvents::connection_is_alive(Display* display) {
    return socket_state(display) != SocketState::lost;
}
