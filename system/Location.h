#pragma once

#include <QObject>
#include <QString>

// Creates the launchers that start the program and its uninstaller from the applications menu
// and the desktop. Existing launchers, ours or not, are left as they are. Each operation returns
// whether its launchers are in place afterwards; a failure is logged in one line and nothing else
// happens. Only static operations; never instantiated.
class Location : public QObject {
    Q_OBJECT

public:
    Location() = delete;

    // The menu entry, the menu uninstaller and the desktop entry, in this order.
    static bool create_shortcuts();
    static bool create_start_menu_shortcut();
    static bool create_uninstall_shortcut();
    // Only where the user has a desktop folder: none is created for it.
    static bool create_desktop_shortcut();
};
