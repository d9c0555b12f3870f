#pragma once

#include <QString>

// Names and checks that depend on who runs the program and on which display.
class UserScope {
public:
    // Whether this process may be the user's one running copy.
    enum class Claim {
        claimed,        // it is, and stays so until the process ends
        held_elsewhere, // another copy of this user runs
        unavailable,    // cannot be told here; the channel alone has to decide
    };

    // The local-socket name for the single-instance channel `key`, private to the current user.
    // Empty when no place private to the user can be had; `problem` then says why.
    static QString per_user_channel(const QString& key, QString* problem = nullptr);
    // Claims the place of the user's one running copy for `key`.
    static Claim claim_single_instance(const QString& key);
    // Empty when a display to run on is available; otherwise why not, in words for the user.
    static QString missing_display_reason();
    // Picks the toolkit's display platform where the user has not chosen one.
    static void choose_display_platform();
};
