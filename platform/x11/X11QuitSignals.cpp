#include "platform/QuitSignals.h"

#include <QDebug>
#include <QObject>
#include <QSocketNotifier>

#include <cassert>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the socket pair; the event loop does the rest.
extern "C" void forward_signal(int signal_number) {
    const char byte = static_cast<char>(signal_number);
    const ssize_t written = ::write(signal_pipe[0], &byte, 1);
    static_cast<void>(written);
}

// A write to a peer that has gone away (the X server, most of all) must fail with EPIPE, which the
// connections handle by ending cleanly, rather than kill the program before it saves. A handler
// that does nothing, not SIG_IGN, so that programs started from here get the default back.
extern "C" void ignore_signal(int) {}

bool install_handlers() {
    struct sigaction broken_pipe = {};
    broken_pipe.sa_handler = ignore_signal;
    sigemptyset(&broken_pipe.sa_mask);
    broken_pipe.sa_flags = SA_RESTART;
    if (sigaction(SIGPIPE, &broken_pipe, nullptr) != 0) {
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(signal_number, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void QuitSignals::route_to(QObject* context, std::function<void()> on_request) {
    assert(signal_pipe[0] == -1 && "termination signals are routed once per process");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) {
        qWarning() << "Cannot watch for termination signals; a terminated Tintara may leave the "
                      "screen colours as they were.";
        return;
    }
    auto* notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [on_request = std::move(on_request)] {
                         char byte = 0;
                         if (::read(signal_pipe[1], &byte, 1) == 1) {
                             on_request();
                         }
                     });
    if (!install_handlers()) {
        qWarning() << "Cannot install the termination signal handlers.";
    }
}
