#include "platform/x11/X11CtmProperty.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace {

Atom ctm_atom(Display* display) {
    return XInternAtom(display, X11CtmCodec::property_name, False);
}

} // namespace

std::vector<X11CtmProperty::Output> X11CtmProperty::connected_outputs(Display* display) {
    std::vector<Output> outputs;
    // The "current" variant answers from the server's state without probing the monitors, which
    // would take long and can make screens flicker.
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display, XDefaultRootWindow(display));
    if (!resources) {
        return outputs;
    }
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info && info->connection == RR_Connected) {
            outputs.push_back(resources->outputs[i]);
        }
        if (info) {
            XRRFreeOutputInfo(info);
        }
    }
    XRRFreeScreenResources(resources);
    return outputs;
}

bool X11CtmProperty::offers_ctm(Display* display, Output output) {
    int count = 0;
    Atom* properties = XRRListOutputProperties(display, output, &count);
    if (!properties) {
        return false;
    }
    const Atom ctm = ctm_atom(display);
    const bool found = std::find(properties, properties + count, ctm) != properties + count;
    XFree(properties);
    return found;
}

std::vector<X11CtmProperty::Target> X11CtmProperty::capable_outputs(Display* display) {
    std::vector<Target> targets;
    for (const Output output : connected_outputs(display)) {
        if (!offers_ctm(display, output)) {
            continue;
        }
        if (const auto items = read(display, output)) {
            targets.push_back({output, *items});
        }
    }
    return targets;
}

std::optional<X11CtmCodec::Items> X11CtmProperty::read(Display* display, Output output) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const int status = XRRGetOutputProperty(
        display, output, ctm_atom(display), 0, X11CtmCodec::item_count, False, False,
        AnyPropertyType, &actual_type, &actual_format, &count, &bytes_after, &data);
    std::optional<X11CtmCodec::Items> items;
    if (status == Success && actual_format == 32 && count == X11CtmCodec::item_count &&
        bytes_after == 0 && data) {
        // Xlib hands format-32 data over as longs.
        const long* words = reinterpret_cast<const long*>(data);
        X11CtmCodec::Items read_items{};
        for (std::size_t i = 0; i < read_items.size(); ++i) {
            read_items[i] = static_cast<std::uint32_t>(words[i]);
        }
        items = read_items;
    }
    if (data) {
        XFree(data);
    }
    return items;
}

void X11CtmProperty::write(Display* display, Output output, const X11CtmCodec::Items& items) {
    std::array<long, X11CtmCodec::item_count> words{};
    std::copy(items.begin(), items.end(), words.begin());
    XRRChangeOutputProperty(display, output, ctm_atom(display), XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(words.data()),
                            X11CtmCodec::item_count);
}
