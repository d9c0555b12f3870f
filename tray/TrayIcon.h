#pragma once

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Pellix;
class QAction;
class QActionGroup;
class QMenu;
class QTimer;

// The program's presence in the notification area: an icon that tells the current mode, a
// context menu with the main commands, and the click gesture that brings the hidden features
// back. It keeps no setting of its own and reads the controller's fields whenever it needs them.
class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT

public:
    explicit TrayIcon(Pellix* controller);
    ~TrayIcon() override;

    // The icon shown at start-up, before the first update shows the mode's own.
    void show_first_icon(bool inverted_gamma);
    // Shows the controller's mode everywhere the tray shows it: the icon set that belongs to it,
    // the tick in "Change mode" and the icon. The controller runs it on every update, so each step
    // touches the tray only when what it shows changes.
    void show_mode();
    void update_icon();
    // A StatusNotifier host can miss an icon that registers while it starts, and says nothing:
    // where the host does not list the icon, it registers once more, and `when_lost` runs if the
    // host still does not list it a moment later.
    void confirm_registration(std::function<void()> when_lost);

public slots:
    void refresh_tray_menu();
    void change_pellix_mode();
    void set_pellix_info(QString info);
    void change_pellix_mode_to_deuteranopia();
    void change_pellix_mode_to_protanopia();
    void change_pellix_mode_to_tritanopia();
    void change_pellix_mode_to_paused();

private slots:
    void icon_activated(QSystemTrayIcon::ActivationReason reason);
    void count_spell_clicks();
    void start_hidden_features_spell_timer();
    void start_spell_duration_timer();
    void spell_timer_finished();
    void spell_duration_timer_finished();
    void activate_hidden_features();
    void reset_spell();

private:
    void refresh_icons();
    void load_icon_set(bool inverted);
    void create_timers();
    void create_menu_entries();
    void create_mode_menu();
    void check_current_mode();
    void switch_mode_to(const QString& mode);
    void open_view_for_mode();
    QRect clicked_area();
    static QPoint place_next_to(const QRect& icon, const QSize& window);
    // The position of `mode` in the mode table; a name not in it reads as the default mode.
    static std::size_t mode_index(const QString& mode);

    Pellix* controller;
    // One icon per row of the mode table, from the set now in use.
    std::vector<QIcon> mode_icons;
    bool inverted_icons_in_use = false;
    // The icon on screen, so that an unchanged one is not handed to the tray (and repainted) again.
    qint64 shown_icon_key = 0;
    // Whether the menu was last built with the hidden-features entry; empty before the first build.
    std::optional<bool> menu_has_hidden_features;
    int spell_clicks = 0;
    bool abra_cast = false;
    bool cadabra_cast = false;
    QTimer* spell_timer = nullptr;
    QTimer* spell_duration_timer = nullptr;
    std::unique_ptr<QMenu> tray_menu;
    QAction* info_action = nullptr;
    QAction* settings_action = nullptr;
    QAction* setup_action = nullptr;
    QMenu* change_mode_menu = nullptr;
    QActionGroup* mode_group = nullptr;
    // One entry per row of the mode table.
    std::vector<QAction*> mode_actions;
    QAction* hidden_features_action = nullptr;
    QAction* exit_action = nullptr;
};
