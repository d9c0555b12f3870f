#include "platform/x11/X11CtmClaim.h"

#include "platform/x11/X11ErrorTrap.h"

#include <QDebug>
#include <QString>

// Xlib's macros (Bool, Status, None) would break the toolkit's headers included after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <pwd.h>
#include <unistd.h>

namespace {

// Claimants that come and go while this copy looks; past this many, it writes as it always did.
constexpr int attempts = 3;

QString user_name(unsigned long user) {
    const passwd* entry = getpwuid(static_cast<uid_t>(user));
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("user id %1").arg(user);
}

} // namespace

X11CtmClaim::X11CtmClaim(Display* display_)
    : display(display_)
    , selection(None)
    , user_property(None) {}

bool X11CtmClaim::may_write(X11ErrorTrap& trap) {
    if (state == State::unknown) {
        state = try_to_take(trap) ? State::held : State::yielded;
    }
    return state == State::held;
}

void X11CtmClaim::look_again() {
    state = State::unknown;
}

bool X11CtmClaim::try_to_take(X11ErrorTrap& trap) {
    if (selection == None) {
        selection = XInternAtom(display, selection_name, False);
        user_property = XInternAtom(display, user_property_name, False);
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const Window claimant = XGetSelectionOwner(display, selection);
        if (claimant != None && claimant != own_window) {
            bool user_known = false;
            const unsigned long user = claimant_user(claimant, user_known);
            if (!user_known || user != getuid()) {
                // Told when that copy's window goes, so that the screen is taken over at once.
                XSelectInput(display, claimant, StructureNotifyMask);
                const bool still_claimed = !trap.sync_and_check_failed() &&
                                           XGetSelectionOwner(display, selection) == claimant;
                if (still_claimed) {
                    say_yielded(user, user_known);
                    return false;
                }
                continue;
            }
        }
        create_own_window();
        XSetSelectionOwner(display, selection, own_window, CurrentTime);
        if (XGetSelectionOwner(display, selection) == own_window) {
            break;
        }
    }
    if (has_yielded) {
        has_yielded = false;
        qInfo() << "The other user's copy has let go of this display's colours; this copy "
                   "corrects them again";
    }
    return true;
}

unsigned long X11CtmClaim::claimant_user(unsigned long window, bool& known) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, user_property, 0, 1, False, XA_CARDINAL,
                                          &type, &format, &count, &bytes_after, &data);
    known = status == Success && type == XA_CARDINAL && format == 32 && count == 1 && data;
    // Xlib hands format-32 data over as longs.
    const unsigned long user =
        known ? static_cast<std::uint32_t>(*reinterpret_cast<const long*>(data)) : 0;
    if (data) {
        XFree(data);
    }
    return user;
}

// Never shown: it only names this copy's user, and goes with the connection.
void X11CtmClaim::create_own_window() {
    if (own_window != None) {
        return;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    own_window = XCreateWindow(display, XDefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                               nullptr, CWOverrideRedirect, &attributes);
    const long user = static_cast<long>(getuid());
    XChangeProperty(display, own_window, user_property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&user), 1);
}

void X11CtmClaim::say_yielded(unsigned long user, bool user_known) {
    if (has_yielded) {
        return;
    }
    has_yielded = true;
    const QString whose = user_known ? QStringLiteral("The copy of user ") + user_name(user)
                                     : QStringLiteral("Another user's copy");
    qWarning().noquote() << whose + QStringLiteral(" corrects this display's colours: this copy "
                                                   "leaves the screen to it until it ends");
}
