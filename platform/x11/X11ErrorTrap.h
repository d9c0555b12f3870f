#pragma once

typedef struct _XDisplay Display;

// Keeps X protocol errors on one connection from reaching Xlib's default handler, which ends the
// process: while a trap lives, errors on its connection are counted instead, and errors on other
// connections go on to whichever handler was installed before. Traps do not nest: a second one
// would chain to the first and lose its count when either ends, so it stops the program where
// assertions are on.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
    ~X11ErrorTrap();

    // Waits for the server to answer every request sent so far, then tells whether any failed
    // since the trap was set or since the previous call.
    bool sync_and_check_failed();

private:
    Display* watched;
};
