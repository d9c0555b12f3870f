#include "platform/x11/X11ColorTransform.h"

#include "platform/x11/X11CtmProperty.h"
#include "platform/x11/X11ErrorTrap.h"

#include <QDebug>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace {

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

bool is_wayland_session() {
    const char* session_type = std::getenv("XDG_SESSION_TYPE");
    return is_set("WAYLAND_DISPLAY") || (session_type && std::string(session_type) == "wayland");
}

bool is_finite(const Matrix3& matrix) {
    for (const auto& row : matrix.m) {
        for (const float value : row) {
            if (!std::isfinite(value)) {
                return false;
            }
        }
    }
    return true;
}

// A server that has gone away (or closed this connection) shows as a hang-up or an end of file on
// the socket. Any Xlib call on such a connection ends the process from inside Xlib's fatal-error
// handler, which during the toolkit's own exit would mean exiting twice.
bool connection_is_alive(Display* display) {
    pollfd socket = {XConnectionNumber(display), POLLIN, 0};
    if (::poll(&socket, 1, 0) < 0 || (socket.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return false;
    }
    if ((socket.revents & POLLIN) == 0) {
        return true;
    }
    char byte = 0;
    return ::recv(socket.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void log_unavailable(const std::string& reason) {
    qWarning().noquote() << "Screen colour effects unavailable:" << QString::fromStdString(reason);
}

} // namespace

IgnoredMonitors& IgnoredMonitors::platform_default() {
    return X11ColorTransform::shared();
}

X11ColorTransform::X11ColorTransform(std::string display_name_)
    : display_name(std::move(display_name_)) {}

X11ColorTransform::~X11ColorTransform() {
    uninitialise();
}

X11ColorTransform& X11ColorTransform::shared() {
    static X11ColorTransform transform;
    return transform;
}

bool X11ColorTransform::connect_to_server() {
    if (display) {
        return true;
    }
    display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display) {
        return false;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base) ||
        !XRRQueryVersion(display, &major, &minor) || (major == 1 && minor < 3)) {
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    has_monitor_list = major > 1 || minor >= 5;
    return true;
}

void X11ColorTransform::disconnect_from_server() {
    if (display) {
        XCloseDisplay(display);
        display = nullptr;
    }
}

std::string X11ColorTransform::unavailability_reason() const {
    if (!display) {
        if (display_name.empty() && !is_set("DISPLAY")) {
            return is_wayland_session() ? "a Wayland session without an X display"
                                        : "no X display (DISPLAY is not set)";
        }
        return "the X display cannot be opened or its server lacks RandR 1.3";
    }
    if (is_wayland_session()) {
        return "a Wayland session: its X server offers no colour matrix on any output";
    }
    return "no connected output offers a \"CTM\" colour matrix (the driver cannot do it, "
           "as with the proprietary NVIDIA driver or a virtual X server)";
}

bool X11ColorTransform::initialise() {
    if (connect_to_server()) {
        X11ErrorTrap trap(display);
        if (!X11CtmProperty::capable_outputs(display).empty()) {
            return true;
        }
    }
    log_unavailable(unavailability_reason());
    return false;
}

void X11ColorTransform::uninitialise() {
    if (display && !connection_is_alive(display)) {
        // Nothing to restore on a server that is gone, and nothing may be said to it; the
        // connection is abandoned with the process.
        display = nullptr;
    }
    if (display) {
        restore_written_outputs();
    }
    written.clear();
    color_guard.say_goodbye();
    disconnect_from_server();
    has_matrix = false;
    matrix = Matrix3::identity();
}

void X11ColorTransform::restore_written_outputs() {
    X11ErrorTrap trap(display);
    const X11CtmCodec::Items identity = X11CtmCodec::identity();
    for (const auto& [output, items] : written) {
        if (items == identity) {
            continue;
        }
        // Something newer may have put its own matrix there since; that one stays.
        const auto current = X11CtmProperty::read(display, output);
        if (current && *current == items) {
            X11CtmProperty::write(display, output, identity);
        }
    }
    trap.sync_and_check_failed();
}

bool X11ColorTransform::apply(const Matrix3& new_matrix) {
    if (!is_finite(new_matrix)) {
        qWarning() << "Refusing a colour matrix with entries that are not numbers";
        return false;
    }
    matrix = new_matrix;
    has_matrix = true;
    if (!connect_to_server()) {
        return false;
    }
    X11ErrorTrap trap(display);
    const auto targets = X11CtmProperty::capable_outputs(display);
    if (trap.sync_and_check_failed() && targets.empty()) {
        return false;
    }
    const auto ignored = ignored_outputs();
    const X11CtmCodec::Items corrected = X11CtmCodec::encode(matrix);
    const X11CtmCodec::Items identity = X11CtmCodec::identity();
    bool all_shown = !targets.empty();
    for (const auto& target : targets) {
        const bool is_ignored =
            std::find(ignored.begin(), ignored.end(), target.output) != ignored.end();
        if (!bring_to(trap, target.output, target.items, is_ignored ? identity : corrected)) {
            all_shown = false;
        }
    }
    return all_shown;
}

bool X11ColorTransform::bring_to(X11ErrorTrap& trap, unsigned long output,
                                 const X11CtmCodec::Items& current,
                                 const X11CtmCodec::Items& wanted) {
    if (current == wanted) {
        return true;
    }
    // The guard hears of a matrix before it reaches the screen, so that a crash right after the
    // write cannot leave it behind unnoticed.
    if (color_guard.start(display_name)) {
        color_guard.report(output, wanted);
    }
    X11CtmProperty::write(display, output, wanted);
    if (trap.sync_and_check_failed()) {
        return false;
    }
    written[output] = wanted;
    return true;
}

std::vector<unsigned long> X11ColorTransform::ignored_outputs() const {
    std::vector<unsigned long> outputs;
    if (ignored_monitors.empty()) {
        return outputs;
    }
    if (!has_monitor_list) {
        // Without monitor objects every connected output counts as one monitor.
        const auto connected = X11CtmProperty::connected_outputs(display);
        for (const int number : ignored_monitors) {
            if (number >= 1 && static_cast<std::size_t>(number) <= connected.size()) {
                outputs.push_back(connected[static_cast<std::size_t>(number - 1)]);
            }
        }
        return outputs;
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, XDefaultRootWindow(display), False, &count);
    if (!monitors) {
        return outputs;
    }
    for (const int number : ignored_monitors) {
        if (number < 1 || number > count) {
            continue;
        }
        const XRRMonitorInfo& monitor = monitors[number - 1];
        outputs.insert(outputs.end(), monitor.outputs, monitor.outputs + monitor.noutput);
    }
    XRRFreeMonitors(monitors);
    return outputs;
}

Matrix3 X11ColorTransform::current_matrix() const {
    return has_matrix ? matrix : Matrix3::identity();
}

void X11ColorTransform::set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) {
    ignored_monitors = one_based_monitor_numbers;
    if (has_matrix) {
        apply(matrix);
    }
}

const X11ColorGuard& X11ColorTransform::guard() const {
    return color_guard;
}
