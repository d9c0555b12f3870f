#pragma once

#include <QObject>
#include <QString>

// Registers the program in the user's list of programs started at login, under the application
// name. Only static operations; never instantiated.
class Startup : public QObject {
    Q_OBJECT

public:
    Startup() = delete;

    // Registers the running executable. Each start calls it, so an entry left by a copy that has
    // since moved is brought up to date; an entry that is already right is not written again.
    static void register_at_login();
    // The same for any executable path, as Qt reports it (forward slashes).
    static void register_executable_at_login(const QString& executable);
    // Removes the entry; nothing happens when there is none.
    static void unregister_at_login();
};
