#pragma once

#include "platform/x11/X11CtmCodec.h"

#include <string>

// The colour matrix lives in the X server and outlives the program. A guard is a small separate
// process, linked to the program by a socket, that puts the identity back on every output whose
// matrix is still the one the program last wrote once the program is gone without saying goodbye
// (killed, crashed). It leaves alone outputs that something newer has changed since, and it ends
// with the program; it holds neither the program's X connection nor any other of its files.
//
// The guard is this same executable started again: X11ColorGuard::run_if_requested() runs before
// main() and turns such a copy into the guard at once, before anything of the program starts.
class X11ColorGuard {
public:
    X11ColorGuard() = default;
    X11ColorGuard(const X11ColorGuard&) = delete;
    X11ColorGuard& operator=(const X11ColorGuard&) = delete;
    // Drops the link without goodbye: the guard restores what it was told about.
    ~X11ColorGuard();

    // Starts a guard for the X display `display_name` (empty: $DISPLAY). True when one runs.
    bool start(const std::string& display_name);
    bool is_running() const;
    int process_id() const;

    // Tells the guard that `output` carries, or is about to carry, `items`.
    bool report(unsigned long output, const X11CtmCodec::Items& items);
    // The program has restored the screen itself: the guard ends without touching anything.
    void say_goodbye();

    static void run_if_requested();

private:
    bool send_line(const std::string& line);
    void end_link(bool goodbye);

    int socket_fd = -1;
    int pid = -1;
};
