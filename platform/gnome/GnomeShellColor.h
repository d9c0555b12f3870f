#pragma once

#include "color/Matrix3.h"
#include "platform/IgnoredMonitors.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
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
        // GNOME Shell runs, the extension is installed and enabled, but GNOME Shell loads it only
        // at the next login.
        awaiting_login,
        ready,
    };

    GnomeShellColor();
    ~GnomeShellColor() override;

    // The one the program uses.
    static GnomeShellColor& shared();

    // Installs and enables the extension where GNOME Shell runs and says how far it got.
    Availability prepare();
    // Tells the user, once, that the correction starts after the next login.
    void ask_for_login_once();
    // False while the extension is not running; the matrix is kept and shown when it starts.
    bool apply(const Matrix3& matrix);
    // Takes the correction off the screen.
    void uninitialize();
    // The matrix last asked for; the identity before the first apply.
    Matrix3 current_matrix() const;

    void set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) override;

    // True when the extension runs now and can deliver Ctrl+Alt+H.
    bool offers_shortcut();
    // `on_pressed` runs on every Ctrl+Alt+H until stop_shortcut().
    bool start_shortcut(std::function<void()> on_pressed);
    void stop_shortcut();

private slots:
    void on_shortcut_activated();
    void on_extension_started();

private:
    bool connect_to_bus();
    bool extension_runs();
    bool send_correction();
    bool call_extension(const QString& method, const QList<QVariant>& arguments);

    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    Matrix3 matrix = Matrix3::identity();
    bool has_matrix = false;
    std::vector<int> ignored_monitors;
    std::function<void()> shortcut_handler;
    bool login_requested = false;
};
