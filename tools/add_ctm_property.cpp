// Gives every connected output of an X server a "CTM" colour-matrix property holding the
// identity, the way capable display drivers do. Virtual servers such as Xvfb lack it; with it,
// Tintara runs there as it would on real hardware and its writes can be watched with
// `xrandr --verbose`. Usage: DISPLAY=:5 tintara-add-ctm-property
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <array>
#include <cstdio>

namespace {

// Nine S31.32 sign-magnitude numbers, each as its low then its high 32-bit word.
std::array<long, 18> identity_items() {
    std::array<long, 18> items{};
    for (int i = 0; i < 3; ++i) {
        items[static_cast<size_t>(2 * (4 * i) + 1)] = 1;
    }
    return items;
}

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "tintara-add-ctm-property: cannot open the X display\n");
        return 1;
    }
    const Window root = XDefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) {
        std::fprintf(stderr, "tintara-add-ctm-property: the X server has no RandR\n");
        XCloseDisplay(display);
        return 1;
    }
    const Atom ctm = XInternAtom(display, "CTM", False);
    const std::array<long, 18> items = identity_items();
    int changed = 0;
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info && info->connection == RR_Connected) {
            XRRChangeOutputProperty(display, resources->outputs[i], ctm, XA_INTEGER, 32,
                                    PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(items.data()),
                                    static_cast<int>(items.size()));
            std::printf("CTM added to output %s\n", info->name);
            ++changed;
        }
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
    XSync(display, False);
    XCloseDisplay(display);
    return changed > 0 ? 0 : 1;
}
