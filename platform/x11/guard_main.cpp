// The guard: started by the program in a session of its own, it waits on its link to the program
// and, once the link closes without a goodbye (the program was killed or crashed), puts the
// identity back on every output still holding a matrix the program reported. It holds nothing
// but the C library while it waits; Xlib and RandR are loaded only when there is work to do.
#include "platform/x11/X11CtmCalls.h"
#include "platform/x11/X11GuardLink.h"
#include "platform/x11/X11IdentityRestore.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Record = X11IdentityRestore::Record;

struct Records {
    Record* items = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

// The program runs all day; what it reports is kept as it keeps it, bounded per output.
void add(Records& records, const Record& record) {
    if (records.count == records.capacity) {
        const std::size_t capacity = records.capacity == 0 ? 16 : 2 * records.capacity;
        void* grown = std::realloc(records.items, capacity * sizeof(Record));
        if (!grown) {
            return;
        }
        records.items = static_cast<Record*>(grown);
        records.capacity = capacity;
    }
    X11IdentityRestore::remember(records.items, records.count, record);
}

// A group kill (Ctrl+C, a closed terminal, `kill -TERM -<group>`) ends the program; the guard
// has to outlive it to see whether it ended cleanly. Its own session keeps most of these away.
void ignore_ending_signals() {
    for (const int signal_number :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2}) {
        std::signal(signal_number, SIG_IGN);
    }
}

// Sanitizer reports and Xlib's complaints go where the program's own errors go, or to the log
// named in the environment. The shared lock lets a reader of that log wait for every guard still
// writing to it.
void open_log() {
    const char* log_path = std::getenv(X11GuardLink::log_variable);
    if (!log_path || !*log_path) {
        return;
    }
    const int log = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0600);
    if (log < 0) {
        return;
    }
    flock(log, LOCK_SH);
    dup2(log, STDERR_FILENO);
}

template <typename Function> bool find(void* library, const char* name, Function& function) {
    void* symbol = library ? dlsym(library, name) : nullptr;
    std::memcpy(&function, &symbol, sizeof function);
    return symbol != nullptr;
}

struct Xlib {
    X11CtmCalls ctm;
    decltype(&XOpenDisplay) open_display = nullptr;
    decltype(&XCloseDisplay) close_display = nullptr;
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
};

bool load(Xlib& xlib) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* xrandr = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
    return find(x11, "XOpenDisplay", xlib.open_display) &&
           find(x11, "XCloseDisplay", xlib.close_display) &&
           find(x11, "XSetErrorHandler", xlib.set_error_handler) &&
           find(x11, "XInternAtom", xlib.ctm.intern_atom) && find(x11, "XFree", xlib.ctm.free) &&
           find(xrandr, "XRRGetOutputProperty", xlib.ctm.get_output_property) &&
           find(xrandr, "XRRChangeOutputProperty", xlib.ctm.change_output_property);
}

// An output that went away since is no reason to leave the others tinted.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

int restore(const char* display_name, const Records& records) {
    if (records.count == 0) {
        return EXIT_SUCCESS;
    }
    Xlib xlib;
    if (!load(xlib)) {
        return EXIT_FAILURE;
    }
    Display* display = xlib.open_display(display_name);
    if (!display) {
        return EXIT_FAILURE;
    }
    xlib.set_error_handler(ignore_error);
    X11IdentityRestore::restore(xlib.ctm, display, records.items, records.count);
    // Closing waits for the server to have taken every request.
    xlib.close_display(display);
    return EXIT_SUCCESS;
}

} // namespace

// Usage: tintara-guard [display]; the link to the program is on descriptor 3.
int main(int argc, char** argv) {
    ignore_ending_signals();
    open_log();
    const char* display_name = argc > 1 ? argv[1] : nullptr;
    Records records;
    for (;;) {
        X11GuardLink::Message message;
        const ssize_t received = recv(X11GuardLink::guard_fd, &message, sizeof message, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            break;
        }
        if (received != static_cast<ssize_t>(sizeof message)) {
            continue;
        }
        if (message.kind == X11GuardLink::goodbye) {
            std::free(records.items);
            return EXIT_SUCCESS;
        }
        if (message.kind == X11GuardLink::matrix) {
            add(records, {message.output, message.items});
        } else if (message.kind == X11GuardLink::settled) {
            X11IdentityRestore::settle(records.items, records.count, message.output, message.items);
        }
    }
    const int result = restore(display_name, records);
    std::free(records.items);
    return result;
}
