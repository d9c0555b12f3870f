#pragma once

#include "color/Matrix3.h"
#include "platform/IgnoredMonitors.h"
#include "platform/x11/X11ColorGuard.h"
#include "platform/x11/X11CtmClaim.h"
#include "platform/x11/X11CtmCodec.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11OutputEvents.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

// Puts one colour matrix on every connected output whose driver exposes the display pipe's
// colour matrix as the RandR output property "CTM". Monitors on the ignored list get the identity.
//
// The program applies its matrix whenever something may have changed, so an apply that changes
// nothing must cost the X server nothing: what is on each output is remembered, and the server's
// own events say when monitors come and go or another client writes a "CTM" (and wake the program
// through news_descriptors()). Only then are outputs looked up again,
// and an output is written only when what it shows differs from what it should show (each write
// re-programs the display pipe).
//
// The connection to the X server is its own, so it works without a GUI application object, and
// no X error on it ends the process: an output that vanishes halfway is skipped. Where another
// user's copy already corrects the display, this one leaves the screen to it (see X11CtmClaim).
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
    bool initialize();
    // Puts the identity back on every output this object changed, unless something else has
    // changed that output since, and lets the guard go.
    void uninitialize();
    // True when every capable output now shows `matrix` (or the identity, where ignored).
    bool apply(const Matrix3& matrix);
    // The matrix last asked for; the identity before the first apply.
    Matrix3 current_matrix() const;

    void set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) override;

    // The sockets on which the server tells of changes; empty while there is no connection.
    std::vector<int> news_descriptors() const;
    // True when the server's news waits in memory, where its sockets do not show it.
    bool has_news_in_memory() const;
    // Takes what the server has told since the last look, as an apply would. True when an apply
    // now has something to do: another client wrote a matrix, or monitors or the display's claim
    // changed. This object's own writes coming back are not news, nor is a lost connection.
    bool take_news_needing_apply();

    const X11ColorGuard& guard() const;
    // Requests sent on this object's connection so far; zero before it has one.
    unsigned long requests_sent() const;

private:
    using Output = unsigned long;

    // What an output's "CTM" holds as far as this object knows, and how many of the changes the
    // server announces for it are this object's own writes, not yet heard back.
    struct KnownOutput {
        X11CtmCodec::Items items{};
        int own_writes_unheard = 0;
        bool changed_by_others = false;
    };

    bool connect_to_server();
    void disconnect_from_server();
    void abandon_lost_connection();
    void forget_outputs();
    std::string unavailability_reason() const;
    bool take_server_news();
    void open_trap(std::optional<X11ErrorTrap>& trap) const;
    bool look_up_outputs(std::optional<X11ErrorTrap>& trap);
    void reread_outputs_changed_by_others(std::optional<X11ErrorTrap>& trap);
    std::set<Output> find_ignored_outputs() const;
    bool bring_to(std::optional<X11ErrorTrap>& trap, Output output, KnownOutput& known,
                  const X11CtmCodec::Items& wanted);
    void restore_written_outputs();

    std::string display_name;
    Display* display = nullptr;
    bool has_monitor_list = false;
    bool has_matrix = false;
    Matrix3 matrix = Matrix3::identity();
    std::vector<int> ignored_monitors;
    std::unique_ptr<X11OutputEvents> events;
    std::optional<X11CtmClaim> claim;
    // Valid only while `outputs_known`; outputs not on the map take no matrix.
    std::map<Output, KnownOutput> outputs;
    std::set<Output> ignored;
    bool outputs_known = false;
    X11ColorGuard color_guard;
};
