#pragma once

#include <QDBusConnection>
#include <QString>

// Puts the program's GNOME Shell extension where GNOME Shell looks for a user's extensions, in the
// form the running GNOME Shell loads, and enables it. A copy already there is replaced only by a
// newer version or when it differs from the program's own of the same version (for example the
// form for an older GNOME Shell).
class GnomeExtensionInstaller {
public:
    // `shell_major` is GNOME Shell's major version, e.g. 43.
    explicit GnomeExtensionInstaller(int shell_major);

    static QString uuid();
    // ~/.local/share/gnome-shell/extensions/<uuid>
    static QString user_directory();

    // False, with a log line that says why, when the files could not be written.
    bool install_for_user() const;
    // True when GNOME Shell has enabled it now; false when that has to wait for the next login
    // (GNOME Shell looks for new extensions only then). Either way it is enabled from then on.
    bool enable(QDBusConnection& bus) const;

private:
    QString form_directory() const;
    bool needs_installing() const;
    static bool add_to_enabled_list();

    int shell_major;
};
