#pragma once

#include "color/Matrix3.h"
#include "platform/IgnoredMonitors.h"
#include "platform/x11/X11ColorGuard.h"
#include "platform/x11/X11CtmCodec.h"

#include <map>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
class X11ErrorTrap;

// Puts one colour matrix on every connected output whose driver exposes the display pipe's
// colour matrix as the RandR output property "CTM". Outputs are looked up again on every apply,
// since monitors come and go, and an output whose matrix already matches is not written to again:
// each write re-programs the display pipe. Monitors on the ignored list get the identity.
//
// The connection to the X server is its own, so it works without a GUI application object, and
// no X error on it ends the process: an output that vanishes halfway is skipped.
class X11ColorTransform : public IgnoredMonitors {
public:
    // `display_name` as XOpenDisplay takes it; empty means $DISPLAY.
    explicit X11ColorTransform(std::string display_name = {});
    X11ColorTransform(const X11ColorTransform&) = delete;
    X11ColorTransform& operator=(const X11ColorTransform&) = delete;
    ~X11ColorTransform() override;

    // The one the program uses.
    static X11ColorTransform& shared();

    // False, with one log line that says why, when no connected output can take a matrix.
    bool initialise();
    // Puts the identity back on every output this object changed, unless something else has
    // changed that output since, and lets the guard go.
    void uninitialise();
    // True when every capable output now shows `matrix` (or the identity, where ignored).
    bool apply(const Matrix3& matrix);
    // The matrix last asked for; the identity before the first apply.
    Matrix3 current_matrix() const;

    void set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) override;

    const X11ColorGuard& guard() const;

private:
    bool connect_to_server();
    void disconnect_from_server();
    std::string unavailability_reason() const;
    std::vector<unsigned long> ignored_outputs() const;
    bool bring_to(X11ErrorTrap& trap, unsigned long output, const X11CtmCodec::Items& current,
                  const X11CtmCodec::Items& wanted);
    void restore_written_outputs();

    std::string display_name;
    Display* display = nullptr;
    bool has_monitor_list = false;
    bool has_matrix = false;
    Matrix3 matrix = Matrix3::identity();
    std::vector<int> ignored_monitors;
    std::map<unsigned long, X11CtmCodec::Items> written;
    X11ColorGuard color_guard;
};
