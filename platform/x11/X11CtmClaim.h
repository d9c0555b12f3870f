#pragma once

typedef struct _XDisplay Display;
class X11ErrorTrap;

// Two users' copies on one X server (a shared seat, a program started with `su` or `runuser`, a
// remote login shown on this screen) would each put their own matrix back every second, and the
// screen would flicker between them. The first copy to write a matrix claims the display through
// an X selection whose owner window names its user. A copy of another user that finds the claim
// taken leaves the screen to it, says so once, and takes over once the claim is let go, which the
// X server does as soon as the claiming copy's connection closes, however that copy ended.
// Copies of one user do not yield to each other: only one of them runs at a time anyway.
class X11CtmClaim {
public:
    // The selection, and the property of its owner window that holds the owner's user id
    // (CARDINAL, format 32).
    static constexpr const char* selection_name = "_TINTARA_CTM_OWNER";
    static constexpr const char* user_property_name = "_TINTARA_CTM_USER";

    // Asks the server nothing until a write is due.
    explicit X11CtmClaim(Display* display);
    X11CtmClaim(const X11CtmClaim&) = delete;
    X11CtmClaim& operator=(const X11CtmClaim&) = delete;

    // True when this copy may write the display's matrices: it holds the claim, or has just taken
    // it. Costs no request while nothing has changed; `trap` (open on the display) takes the
    // errors of a claimant that vanishes meanwhile.
    bool may_write(X11ErrorTrap& trap);
    // The server said that the claim was taken from this copy, or that the copy it yielded to
    // has gone: the next write looks again.
    void look_again();

private:
    enum class State { unknown, held, yielded };

    bool try_to_take(X11ErrorTrap& trap);
    unsigned long claimant_user(unsigned long window, bool& known);
    void create_own_window();
    void say_yielded(unsigned long user, bool user_known);

    Display* display;
    unsigned long selection;
    unsigned long user_property;
    unsigned long own_window = 0;
    State state = State::unknown;
    bool has_yielded = false;
};
