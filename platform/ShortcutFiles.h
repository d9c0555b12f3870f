#pragma once

#include "platform/Seam.h"

#include <string>

// Launcher files that start a program from a menu or the desktop. A launcher is asked for by its
// Windows shortcut path ("<folder>/<name>.lnk"); a platform with another kind of launcher keeps
// folder and name and uses its own extension. An existing file is never overwritten: it may be
// the user's own, or one made by an earlier start.
class ShortcutFiles : public Seam<ShortcutFiles> {
public:
    enum class Outcome { created, already_exists, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        // What failed, one line naming the file and the reason; empty unless outcome is failed.
        std::string error;
    };

    // Makes a launcher for `target` (a native path) at `link_path`. The folder must exist.
    virtual Result make_launcher(const std::string& link_path, const std::string& target) = 0;
    // The file name of the uninstaller that an installation puts beside the executable.
    virtual std::string uninstaller_name() const = 0;

    static ShortcutFiles& platform_default();
};
