#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include "support/TemporaryHome.h"

#include <memory>
#include <vector>

// A GNOME Shell of its own for one test: headless, Wayland only, with its own session bus, a
// private system bus (GNOME Shell stops at start without one) and a temporary home. The test-only
// helper extension in tests/gnome/helper is enabled in it to take screenshots, press keys and
// report what is attached to the stage. With TINTARA_GNOME_CHROOT set, GNOME Shell and the test
// window run inside that root (which must see this machine's /tmp at the same place).
class GnomeShellSession {
public:
    struct Options {
        int monitors = 1;
        // Installs the program's extension and enables it before GNOME Shell starts, as after
        // the login that follows the program's first start.
        bool with_extension = true;
        // Enables Debian's AppIndicator extension, GNOME Shell's host for tray icons. Without
        // one the program offers its window in the middle of the screen the test looks at.
        bool with_tray = true;
    };

    explicit GnomeShellSession(Options options);
    GnomeShellSession(const GnomeShellSession&) = delete;
    GnomeShellSession& operator=(const GnomeShellSession&) = delete;
    ~GnomeShellSession();

    // False, with the reason in `error`, when GNOME Shell could not be started.
    bool start(QString* error);

    QString home() const { return user_home.path(); }
    const TemporaryHome& temporary_home() const { return user_home; }
    int shell_major() const { return major; }
    QProcessEnvironment environment() const { return env; }
    QDBusConnection& bus() { return *connection; }
    // `pid` of GNOME Shell, for its CPU time.
    qint64 shell_pid() const;

    // Shows a full-screen window of colour patches (rrggbb) on monitor `monitor` (from 0); true
    // once GNOME Shell shows it there.
    bool show_patches(int monitor, const QStringList& colours);
    // The same patches, scrolling on every frame: a full-screen animation.
    void show_moving_patches(int monitor, const QStringList& colours);
    QImage screenshot();
    QRect monitor_rect(int monitor);
    bool correction_attached();
    bool press_ctrl_alt_h();
    QStringList window_titles();
    // The tray icons registered with the AppIndicator extension.
    QStringList tray_items();
    QString extension_uuid() const;
    QString enabled_extensions() const;

private:
    bool hide_overview();
    void launch_patches(const QStringList& arguments);
    bool start_bus(const QString& address, QString* error);
    QProcess* launch(const QString& program, const QStringList& arguments, bool in_root);
    bool install_extension(const QString& uuid, const QString& extension_js,
                           const QString& metadata) const;
    QString helper_script() const;
    bool call_helper(const QString& method, const QVariantList& arguments = {},
                     QVariantList* reply = nullptr);
    QString run_gsettings(const QStringList& arguments) const;

    Options options;
    TemporaryHome user_home;
    QString chroot;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
    QProcess* shell = nullptr;
    std::unique_ptr<QDBusConnection> connection;
    int major = 0;
};
