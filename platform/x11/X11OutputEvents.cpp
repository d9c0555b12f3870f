#include "platform/x11/X11OutputEvents.h"

#include "platform/x11/X11CtmCodec.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>
#include <sys/socket.h>

namespace {

enum class SocketState { quiet, readable, lost };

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

void note(const XEvent& event, int event_base, Atom ctm_atom, X11OutputEvents::News& news) {
    if (event.type == ConfigureNotify || event.type == event_base + RRScreenChangeNotify) {
        news.layout_changed = true;
        return;
    }
    if (event.type != event_base + RRNotify) {
        return;
    }
    const auto& notify = reinterpret_cast<const XRRNotifyEvent&>(event);
    if (notify.subtype != RRNotify_OutputProperty) {
        // Output and resource changes alike can change which outputs there are to correct.
        news.layout_changed = true;
        return;
    }
    const auto& property = reinterpret_cast<const XRROutputPropertyNotifyEvent&>(event);
    if (property.property != ctm_atom) {
        return;
    }
    if (property.state == PropertyNewValue) {
        news.ctm_written.push_back(property.output);
    } else {
        news.layout_changed = true;
    }
}

} // namespace

X11OutputEvents::X11OutputEvents(Display* display_, int event_base_, bool has_resource_events)
    : display(display_)
    , event_base(event_base_)
    , ctm_atom(XInternAtom(display_, X11CtmCodec::property_name, False)) {
    int mask = RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RROutputPropertyNotifyMask;
    if (has_resource_events) {
        // Outputs that a driver creates on the fly (a display chain behind one port) are
        // announced only this way.
        mask |= RRResourceChangeNotifyMask;
    }
    XRRSelectInput(display, XDefaultRootWindow(display), mask);
    // Monitors defined by hand (xrandr --setmonitor) change the numbering of monitors without a
    // RandR event; the server announces them as a configuration change of the root window.
    XSelectInput(display, XDefaultRootWindow(display), StructureNotifyMask);
    XFlush(display);
}

X11OutputEvents::News X11OutputEvents::take_news() {
    News news;
    // Answers to this connection's own requests may have brought events along already; Xlib
    // reads the socket only once those are taken.
    take_queued(news);
    const SocketState state = socket_state(display);
    news.connection_lost = state == SocketState::lost;
    if (state == SocketState::readable) {
        // One read of what is there: reading again with nothing there could meet a server that
        // has just gone, and Xlib ends the process on that.
        XEventsQueued(display, QueuedAfterReading);
        take_queued(news);
    }
    return news;
}

void X11OutputEvents::take_queued(News& news) {
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        note(event, event_base, ctm_atom, news);
    }
}

bool X11OutputEvents::connection_is_alive(Display* display) {
    return socket_state(display) != SocketState::lost;
}
