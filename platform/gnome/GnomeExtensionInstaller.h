#pragma once

#include <QDBusConnection>
#include <QString>

// Puts the program's GNOME Shell extension where GNOME Shell looks for a user's extensions, in the
// form the running GNOME Shell loads, and enables it. A copy already there is replaced only by a
// newer version, when it differs from the program's own of the same version (for example the
// form for an older GNOME Shell), or when GNOME Shell could not load it. Where the system has a
// copy of the same or a newer version, the user gets none: it would hide the system's copy from
// GNOME Shell, and with it every update the package brings.
class GnomeExtensionInstaller {
public:
    // `shell_major` is GNOME Shell's major version, e.g. 43.
    explicit GnomeExtensionInstaller(int shell_major);

    static QString uuid();
    // ~/.local/share/gnome-shell/extensions/<uuid>
    static QString user_directory();

    // The newest GNOME Shell the extension declares itself made for.
    int newest_declared_shell() const;
    // True when GNOME Shell would load the extension: it is declared for this GNOME Shell, or
    // the user told GNOME Shell not to check.
    bool shell_accepts_version() const;
    // True when the system's copy serves (the per-user one, if any, is then removed).
    bool system_copy_serves() const;
    // `replace_unloadable` also replaces a copy of any version that GNOME Shell refused.
    // False, with a log line that says why, when the files could not be written.
    bool install_for_user(bool replace_unloadable) const;
    // True when GNOME Shell has enabled it now; false when that has to wait for the next login
    // (GNOME Shell looks for new extensions only then). Either way it is enabled from then on.
    bool enable(QDBusConnection& bus) const;

    // What the user chose in GNOME's settings.
    static bool user_extensions_switched_off();
    static bool switched_off_by_user();

private:
    static QString quoted_uuid();
    QString form_directory() const;
    bool needs_installing() const;
    bool remove_user_copy() const;
    static bool add_to_enabled_list();

    int shell_major;
};
