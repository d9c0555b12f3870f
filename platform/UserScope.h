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
    // Claims the place of the user's one running copy for `key`. Where no private place for the
    // channel can be had, the claim is still made, so that a second copy is turned away.
    static Claim claim_single_instance(const QString& key);
    // Whether another process holds that claim now; for a process that does not claim it itself.
    static bool claim_held_elsewhere(const QString& key);
    // Empty when the folders that the environment names for the user's files (the home folder
    // and the XDG folders) can be used as they are; otherwise why not, in words for the user.
    static QString unusable_folders_reason();
    // Empty when a display to run on is available; otherwise why not, in words for the user.
    static QString missing_display_reason();
    // Picks the toolkit's display platform where the user has not chosen one.
    static void choose_display_platform();
};
