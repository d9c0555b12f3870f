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
        // Starts Xwayland with the shell, as a user's session does, so that X clients run.
        bool xwayland = false;
        // GNOME Shell as the compositing manager of an X server of its own (Xvfb) instead of a
        // Wayland compositor; the test window asks to bypass compositing, as games do.
        bool x11_session = false;
    };

    explicit GnomeShellSession(Options options);
    GnomeShellSession(const GnomeShellSession&) = delete;
    GnomeShellSession& operator=(const GnomeShellSession&) = delete;
    ~GnomeShellSession();

    // False, with the reason in `error`, when GNOME Shell could not be started.
    bool start(QString* error);

    QString home() const { return user_home.path(); }
    const TemporaryHome& temporary_home() const { return user_home; }
    int shell_major() { return find_shell_major(); }
    QProcessEnvironment environment() const { return env; }
    // The environment of an X client of the session's Xwayland (Options::xwayland).
    QProcessEnvironment x11_client_environment();
    QDBusConnection& bus() { return *connection; }
    // `pid` of GNOME Shell, for its CPU time.
    qint64 shell_pid() const;

    // Shows a full-screen window of colour patches (rrggbb) on monitor `monitor` (from 0); true
    // once GNOME Shell shows it there.
    bool show_patches(int monitor, const QStringList& colours);
    // The same patches, scrolling on every frame: a full-screen animation.
    void show_moving_patches(int monitor, const QStringList& colours);
    // A 20x20 window titled "Blinker" that shows the two colours (rrggbb) by turns, twice a
    // second.
    void show_blinker(const QStringList& colours);
    QImage screenshot();
    // What the first monitor's framebuffer holds after the next frame GNOME Shell paints
    // there, and whether that frame redrew the monitor only in part.
    QImage capture_next_frame(bool* partial);
    // What the X server itself shows (Options::x11_session): a window that bypasses the
    // compositor shows here as it is, whatever the stage shows.
    QImage x_server_picture();
    QRect monitor_rect(int monitor);
    bool correction_attached();
    // Frames GNOME Shell has painted since it started.
    int paint_count();
    bool press_ctrl_alt_h();
    // The menu of the program's button in the top bar, entry by entry ("label" or
    // "submenu/label"), each with its tick; empty while there is no button.
    QList<QPair<QString, bool>> program_button();
    bool activate_program_entry(const QString& path);
    // Clicks the program's button with the pointer: 1 is the left button, 2 the middle one.
    void click_program_button(int number);
    void open_program_menu();
    // GNOME Shell's notifications, each as "title: body".
    QStringList notifications();
    // Puts GNOME Shell into the session mode of its lock screen, or back.
    bool set_locked(bool locked);
    QStringList window_titles();
    // The frame of the first window titled `title`; empty while there is none.
    QRect window_area(const QString& title);
    // Where the program's button is in the top bar, as its extension tells the program.
    QRect program_button_area();
    // The tray icons registered with the AppIndicator extension.
    QStringList tray_items();
    // Their tooltips, as the AppIndicator extension reads them.
    QStringList tray_tooltips();
    QString extension_uuid() const;
    QString enabled_extensions() const;
    // Where GNOME Shell finds the user's copy of the program's extension.
    QString user_extension_dir() const;
    // A folder GNOME Shell searches for the system's extensions, as /usr/share is; empty until
    // the test plants a copy there before start().
    QString system_extension_dir() const;
    // Writes a copy of the program's extension for this GNOME Shell into `folder`, with
    // `version` and `shell_versions` in its metadata in place of the program's own.
    bool plant_extension(const QString& folder, int version, const QString& shell_versions);
    // Turns the program's extension off and on as the Extensions app does.
    bool set_extension_enabled(bool enabled);
    // Sets a key of GNOME Shell's settings, e.g. disable-user-extensions to true.
    void set_shell_setting(const QString& key, const QString& value);

private:
    QList<QPair<QString, QRect>> windows();
    int find_shell_major();
    bool hide_overview();
    void launch_test_window(const QString& script, const QStringList& arguments);
    bool start_bus(const QString& address, QString* error);
    bool start_x_server(QString* error);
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
    QString x_display;
};
