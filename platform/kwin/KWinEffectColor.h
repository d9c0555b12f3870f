#pragma once

#include "color/Matrix3.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QDBusServiceWatcher;
class QTimer;

// Corrects the screen on KDE Plasma 6 through the program's KWin effect. KWin is asked to load
// the effect now and at every later login. The effect ties the correction to this program's bus
// connection, which therefore stays open for the program's life: however the program ends, its
// name leaves the bus and KWin shows the screen's own colours again. The other way round, when
// the effect or KWin itself comes back (reloaded, restarted after a crash), the correction is
// sent again.
class KWinEffectColor : public QObject {
    Q_OBJECT

public:
    KWinEffectColor();
    ~KWinEffectColor() override;

    // The one the program uses.
    static KWinEffectColor& shared();

    // True when KWin runs and has loaded the effect.
    bool prepare();
    // False while the effect is not running; the matrix is kept and sent when it starts.
    bool apply(const Matrix3& matrix, const std::vector<int>& ignored_monitors);
    // Takes the correction off the screen.
    void uninitialize();

    // True while the effect is the program's way of correcting the screen and runs: KWin's global
    // shortcuts then see Ctrl+Alt+H in every window, Wayland's too, which an X grab would not.
    bool offers_shortcut();
    // `on_pressed` runs on every Ctrl+Alt+H until stop_shortcut(). The effect holds the keys for
    // the program as long as the program holds the correction.
    void start_shortcut(std::function<void()> on_pressed);
    void stop_shortcut();

private slots:
    void on_shortcut_activated();
    void on_owner_changed(const QString& service, const QString& old_owner,
                          const QString& new_owner);

private:
    bool connect_to_bus();
    bool is_running(const QString& service);
    bool load_effect();
    void enable_at_login();
    bool wait_for_effect();
    bool send_correction();
    void on_kwin_started();
    void retry_loading();

    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    std::unique_ptr<QTimer> load_retry;
    int load_attempts_left = 0;
    Matrix3 matrix = Matrix3::identity();
    std::vector<int> ignored_monitors;
    bool has_matrix = false;
    bool sent = false;
    bool in_use = false;
    std::function<void()> shortcut_handler;
};
