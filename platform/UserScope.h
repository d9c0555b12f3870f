#pragma once

#include <QString>

// Names and checks that depend on who runs the program and on which display.
class UserScope {
public:
    // The local-socket name for a single-instance channel, private to the current user.
    static QString per_user_channel(const QString& key);
    // Empty when a display to run on is available; otherwise why not, in words for the user.
    static QString missing_display_reason();
};
