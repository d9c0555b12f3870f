#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

// The few Xlib and RandR entry points that reading and writing "CTM" needs, as a table: the
// program fills it from the libraries it is linked with, the guard from libraries it loads only
// once it has something to restore, which keeps its start nearly free.
struct X11CtmCalls {
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XRRGetOutputProperty) get_output_property = nullptr;
    decltype(&XRRChangeOutputProperty) change_output_property = nullptr;
    decltype(&XFree) free = nullptr;

    static X11CtmCalls linked() {
        return {&XInternAtom, &XRRGetOutputProperty, &XRRChangeOutputProperty, &XFree};
    }
};
