#pragma once

#include "color/Matrix3.h"
#include "platform/IgnoredMonitors.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDBusServiceWatcher;

// Corrects the screen through the program's GNOME Shell extension, on Wayland and on X11 alike.
// The extension ties the correction to this program's bus connection, which therefore stays open
// for the program's life: if the program ends in any way, its name leaves the bus and GNOME Shell
// drops the correction at once. The extension also owns Ctrl+Alt+H for the program, since X key
// grabs never see Wayland windows.
class GnomeShellColor : public QObject, public IgnoredMonitors {
    Q_OBJECT

public:
    enum class Availability {
        // Not a GNOME Shell session, or one too old for the extension.
        absent,
        // GNOME Shell runs but the extension waits for the user: for the next login (GNOME Shell
        // loads a new extension only then), or for a choice in GNOME's settings.
        awaiting_user,
        ready,
    };

    GnomeShellColor();
    ~GnomeShellColor() override;

    // The one the program uses.
    static GnomeShellColor& shared();

    // Installs and enables the extension where GNOME Shell runs and says how far it got. An
    // extension the user switched off stays off.
    Availability prepare();
    // Tells the user, once, why the extension does not correct the screen yet and what helps:
    // the next login, or a choice the user made in GNOME. Says nothing where nothing helps.
    void explain_once();
    // False while the extension is not running; the matrix is kept and shown when it starts.
    bool apply(const Matrix3& matrix);
    // Takes the correction off the screen.
    void uninitialize();
    // The matrix last asked for; the identity before the first apply.
    Matrix3 current_matrix() const;

    void set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) override;

    // True when the extension runs now and can deliver Ctrl+Alt+H.
    bool offers_shortcut();
    bool extension_runs();
    // The connection the extension knows the program by, or nullptr without a session bus.
    QDBusConnection* connection();

    // `on_pressed` runs on every Ctrl+Alt+H until stop_shortcut().
    bool start_shortcut(std::function<void()> on_pressed);
    void stop_shortcut();

signals:
    // Whether the screen takes the correction may have changed: told before any message about it.
    void correction_holder_changed();
    // The extension has started, or has gone (turned off, or GNOME Shell ended).
    void extension_presence_changed(bool present);

private slots:
    void on_shortcut_activated();
    void on_extension_owner_changed(const QString& service, const QString& old_owner,
                                    const QString& new_owner);

private:
    // Why the extension does not run, for explain_once().
    enum class Hindrance {
        none,
        awaiting_login,
        switched_off_by_user,
        user_extensions_off,
        shell_too_new,
    };

    Hindrance find_hindrance(int shell_major);
    bool connect_to_bus();
    int extension_state();
    QString explanation() const;
    bool send_correction();
    bool call_extension(const QString& method, const QList<QVariant>& arguments);
    void on_extension_started();
    void explain_departure();
    bool user_extensions_enabled();

    // What the running extension holds, so that an unchanged correction is not sent again: each
    // call makes GNOME Shell repaint the whole screen.
    struct Delivered {
        QString extension_owner;
        Matrix3 matrix;
        std::vector<int> ignored_monitors;
    };

    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    Matrix3 matrix = Matrix3::identity();
    bool has_matrix = false;
    std::optional<Delivered> delivered;
    std::vector<int> ignored_monitors;
    std::function<void()> shortcut_handler;
    Hindrance hindrance = Hindrance::none;
    int newest_declared_shell = 0;
    int running_shell = 0;
    Hindrance explained = Hindrance::none;
};
