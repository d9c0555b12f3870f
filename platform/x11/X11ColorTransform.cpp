#include "platform/x11/X11ColorTransform.h"

#include "platform/x11/X11CtmProperty.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11IdentityRestore.h"

#include <QDebug>

// Xlib's macros (Bool, Status, None) would break the toolkit's headers included after them.
#include "platform/x11/X11CtmCalls.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

void log_unavailable(const std::string& reason) {
    qWarning().noquote() << "Screen colour effects unavailable:" << QString::fromStdString(reason);
}

} // namespace

X11ColorTransform::X11ColorTransform(std::string display_name_)
    : display_name(std::move(display_name_)) {}

X11ColorTransform::~X11ColorTransform() {
    uninitialize();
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
    // Asked for before the outputs are first looked at, so that no change after that look is
    // missed.
    events = std::make_unique<X11OutputEvents>(display, event_base, major > 1 || minor >= 4);
    claim.emplace(display);
    forget_outputs();
    return true;
}

void X11ColorTransform::disconnect_from_server() {
    events.reset();
    // Closing the connection lets the claim go.
    claim.reset();
    forget_outputs();
    if (display) {
        XCloseDisplay(display);
        display = nullptr;
    }
}

// Nothing may be said on a connection whose server is gone, not even goodbye; it is left to the
// end of the process. A server that comes back later is a new one, with nothing of ours on it.
void X11ColorTransform::abandon_lost_connection() {
    events.reset();
    claim.reset();
    forget_outputs();
    display = nullptr;
}

void X11ColorTransform::forget_outputs() {
    outputs.clear();
    ignored.clear();
    outputs_known = false;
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

bool X11ColorTransform::initialize() {
    if (connect_to_server()) {
        take_server_news();
        X11OutputEvents::quiet_toolkit_connection();
    }
    color_guard.keep_watch();
    if (display) {
        std::optional<X11ErrorTrap> trap;
        if ((outputs_known || look_up_outputs(trap)) && !outputs.empty()) {
            return true;
        }
    }
    log_unavailable(unavailability_reason());
    return false;
}

void X11ColorTransform::uninitialize() {
    if (display && !X11OutputEvents::connection_is_alive(display)) {
        abandon_lost_connection();
    }
    if (display) {
        restore_written_outputs();
        color_guard.say_goodbye();
    } else {
        // The server may still be there with our matrix on it; the guard has a connection of its
        // own to find out.
        color_guard.hand_over();
    }
    disconnect_from_server();
    has_matrix = false;
    matrix = Matrix3::identity();
}

void X11ColorTransform::restore_written_outputs() {
    X11ErrorTrap trap(display);
    const auto& reported = color_guard.reported();
    X11IdentityRestore::restore(X11CtmCalls::linked(), display, reported.data(), reported.size());
    trap.sync_and_check_failed();
}

bool X11ColorTransform::apply(const Matrix3& new_matrix) {
    if (!new_matrix.is_finite()) {
        qWarning() << "Refusing a colour matrix with entries that are not numbers";
        return false;
    }
    matrix = new_matrix;
    has_matrix = true;
    if (!connect_to_server()) {
        return false;
    }
    take_server_news();
    if (!display) {
        return false;
    }
    // Opened only when the server has to be asked or told something: an apply that changes
    // nothing sends no request at all.
    std::optional<X11ErrorTrap> trap;
    if (outputs_known) {
        reread_outputs_changed_by_others(trap);
    }
    if (!outputs_known && !look_up_outputs(trap)) {
        return false;
    }
    const X11CtmCodec::Items corrected = X11CtmCodec::encode(matrix);
    const X11CtmCodec::Items identity = X11CtmCodec::identity();
    bool all_shown = !outputs.empty();
    for (auto& [output, known] : outputs) {
        const bool is_ignored = ignored.count(output) > 0;
        if (!bring_to(trap, output, known, is_ignored ? identity : corrected)) {
            all_shown = false;
        }
    }
    return all_shown;
}

bool X11ColorTransform::take_server_news() {
    const X11OutputEvents::News news = events->take_news();
    if (news.connection_lost) {
        abandon_lost_connection();
        return true;
    }
    bool needs_apply = news.layout_changed || news.claim_changed;
    if (news.layout_changed) {
        outputs_known = false;
    }
    if (news.claim_changed) {
        claim->look_again();
    }
    for (const auto& [output, changes] : news.ctm_written) {
        const auto found = outputs.find(output);
        if (found == outputs.end()) {
            // An output that had no usable "CTM" may have one now.
            outputs_known = false;
            needs_apply = true;
            continue;
        }
        KnownOutput& known = found->second;
        const int own_writes = std::min(changes, known.own_writes_unheard);
        known.own_writes_unheard -= own_writes;
        if (changes > own_writes) {
            known.changed_by_others = true;
            needs_apply = true;
        }
    }
    return needs_apply;
}

std::vector<int> X11ColorTransform::news_descriptors() const {
    return events ? events->descriptors() : std::vector<int>{};
}

bool X11ColorTransform::has_news_in_memory() const {
    return events && events->has_news_in_memory();
}

// A server that has gone is not looked for again from here: the program ends with its own
// connection, and connecting to what is left of a server that went away can wait for ever.
bool X11ColorTransform::take_news_needing_apply() {
    return display && take_server_news() && display;
}

void X11ColorTransform::open_trap(std::optional<X11ErrorTrap>& trap) const {
    if (!trap) {
        trap.emplace(display);
    }
}

bool X11ColorTransform::look_up_outputs(std::optional<X11ErrorTrap>& trap) {
    open_trap(trap);
    const auto targets = X11CtmProperty::capable_outputs(display);
    const bool failed = trap->sync_and_check_failed();
    std::map<Output, KnownOutput> found;
    for (const auto& target : targets) {
        KnownOutput& known = found[target.output];
        known.items = target.items;
        // Own writes still on their way back must not later pass for someone else's.
        const auto previous = outputs.find(target.output);
        if (previous != outputs.end()) {
            known.own_writes_unheard = previous->second.own_writes_unheard;
        }
    }
    outputs = std::move(found);
    ignored = find_ignored_outputs();
    // An output that vanished halfway leaves errors; the next apply looks again.
    outputs_known = !failed && !trap->sync_and_check_failed();
    return !(failed && outputs.empty());
}

void X11ColorTransform::reread_outputs_changed_by_others(std::optional<X11ErrorTrap>& trap) {
    for (auto& [output, known] : outputs) {
        if (!known.changed_by_others) {
            continue;
        }
        open_trap(trap);
        const auto items = X11CtmProperty::read(display, output);
        if (!items) {
            // Gone, or no longer a full matrix.
            outputs_known = false;
            return;
        }
        known.items = *items;
        known.changed_by_others = false;
    }
}

bool X11ColorTransform::bring_to(std::optional<X11ErrorTrap>& trap, Output output,
                                 KnownOutput& known, const X11CtmCodec::Items& wanted) {
    if (known.items == wanted) {
        return true;
    }
    open_trap(trap);
    if (!claim->may_write(*trap)) {
        return false;
    }
    // The guard hears of a matrix before it reaches the screen, so that a crash right after the
    // write cannot leave it behind unnoticed.
    color_guard.start(display_name);
    color_guard.report(output, wanted);
    X11CtmProperty::write(display, output, wanted);
    if (trap->sync_and_check_failed()) {
        outputs_known = false;
        return false;
    }
    known.items = wanted;
    ++known.own_writes_unheard;
    color_guard.settle(output, wanted);
    return true;
}

std::set<X11ColorTransform::Output> X11ColorTransform::find_ignored_outputs() const {
    std::set<Output> found;
    if (ignored_monitors.empty()) {
        return found;
    }
    if (!has_monitor_list) {
        // Without monitor objects every connected output counts as one monitor.
        const auto connected = X11CtmProperty::connected_outputs(display);
        for (const int number : ignored_monitors) {
            if (number >= 1 && static_cast<std::size_t>(number) <= connected.size()) {
                found.insert(connected[static_cast<std::size_t>(number - 1)]);
            }
        }
        return found;
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, XDefaultRootWindow(display), False, &count);
    if (!monitors) {
        return found;
    }
    for (const int number : ignored_monitors) {
        if (number < 1 || number > count) {
            continue;
        }
        const XRRMonitorInfo& monitor = monitors[number - 1];
        found.insert(monitor.outputs, monitor.outputs + monitor.noutput);
    }
    XRRFreeMonitors(monitors);
    return found;
}

Matrix3 X11ColorTransform::current_matrix() const {
    return has_matrix ? matrix : Matrix3::identity();
}

void X11ColorTransform::set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) {
    if (one_based_monitor_numbers == ignored_monitors) {
        return;
    }
    ignored_monitors = one_based_monitor_numbers;
    // Which outputs the numbers stand for is found out with the outputs themselves.
    outputs_known = false;
    if (has_matrix) {
        apply(matrix);
    }
}

const X11ColorGuard& X11ColorTransform::guard() const {
    return color_guard;
}

unsigned long X11ColorTransform::requests_sent() const {
    return display ? XNextRequest(display) - 1 : 0;
}
