#pragma once

#include "platform/Seam.h"
#include "platform/SeamResult.h"

#include <string>
#include <vector>

// Launcher files that start a program from a menu or the desktop. A launcher is asked for by its
// shortcut path ("<folder>/<name>.lnk"); a platform with another kind of launcher keeps folder and
// name and uses its own extension. Where the shell shows a launcher's file name, the file is named
// after the launcher's shown name instead. An existing file is never overwritten: it may be the
// user's own, or one made by an earlier start.
class ShortcutFiles : public Seam<ShortcutFiles> {
public:
    // What a launcher shows besides its file name, and the arguments it passes to its target.
    // Texts are UTF-8 and already translated; each argument is passed on as one word. Platforms
    // whose launchers show their file name name the file after `name`.
    struct Details {
        std::string name;
        std::string comment;
        std::vector<std::string> arguments;
    };

    // Makes a launcher for `target` (a native path) at `link_path`. The folder must exist. A file
    // already there is success: it is left as it is.
    virtual SeamResult make_launcher(const std::string& link_path, const std::string& target,
                                     const Details& details) = 0;
    SeamResult make_launcher(const std::string& link_path, const std::string& target) {
        return make_launcher(link_path, target, Details());
    }
    // The file name of the uninstaller that an installation puts beside the executable. Without
    // that file there is nothing to uninstall, and no launcher for it is made.
    virtual std::string uninstaller_name() const = 0;
    // The program's own option that asks before running the uninstaller and shows its result,
    // for platforms whose uninstaller shows no windows of its own; empty where the launcher starts
    // the uninstaller itself.
    virtual std::string uninstall_option() const { return {}; }
    // Whether the system's own application menu already starts `executable` (a native path), as
    // an installation for all users provides; the program then adds no menu entry of its own.
    virtual bool in_system_menu(const std::string& executable) const {
        static_cast<void>(executable);
        return false;
    }

    // The folder of the program's entries in the application menu, where its name is shown.
    virtual std::string menu_folder_name() const { return "Pellix"; }
    // Whether an installer gave `executable` (a native path) its own menu entries, uninstaller
    // entry included; the program then adds none, so that nothing is listed twice and no entry
    // starts the uninstaller differently from the installer's.
    virtual bool installed_with_launchers(const std::string& executable) const {
        static_cast<void>(executable);
        return false;
    }

    static ShortcutFiles& platform_default();
};
