#pragma once

#include "color/MagColorEffect.h"
#include "platform/WinTypes.h"
#include "settings/SettingsValues.h"

#include <QList>
#include <QString>
#include <QWidget>

class ColorPellix;
class HiddenFeatures;
class IColorEffects;
class MagnificationApi;
class NetworkConfigurationManager;
class PellixForm;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class SaveManager;
class SystemKeyboard;
class TrayIcon;

// The one object that holds the program's state and ties every part together. The widget itself
// is the adjustment window. The user's settings are its SettingsValues; the settings store, the
// tray icon and the spell interpreter read and write them and the fields below directly, which is
// why they are public.
class Pellix : public QWidget, public SettingsValues {
    Q_OBJECT

public:
    Pellix();
    ~Pellix() override;

    void init_form();
    void refresh_info(int delta_value, int severity_value);
    void show_notification(const QString& title, const QString& text);
    void set_monitor_ignored(int monitor, bool ignore);
    void refresh_tray_menu();
    void restore_neutral_colors();
    void toggle_inverted_gamma();
    // A notification area can start a moment after the program at login, so its absence is only
    // believed after a grace period; then the user is told once and given the window.
    void check_tray_host_later();
    // The first-start balloon beside the tray icon.
    static QString welcome_text();
    static QString what_each_click_does();

    TrayIcon* tray_icon = nullptr;
    bool hidden_features_dialog_open = false;
    bool setup_dialog_open = false;
    bool keyboard_connected = false;
    bool missing_tray_told = false;

    SaveManager* save_manager = nullptr;
    PellixForm* ui = nullptr;
    MagnificationApi* magnification_api = nullptr;
    IColorEffects* color_effects = nullptr;
    ColorPellix* color_model = nullptr;
    SystemKeyboard* system_keyboard = nullptr;
    QNetworkAccessManager* analytics_manager = nullptr;
    NetworkConfigurationManager* network_configuration_manager = nullptr;
    HiddenFeatures* hidden_features = nullptr;
    // Only where the system cannot tell when the correction needs putting back.
    QTimer* update_timer = nullptr;

public slots:
    bool is_debug_mode();
    void update();
    void setup_pellix();
    void enter_hidden_feature_spell();
    void open_url(QString url);
    // True when the page opened; otherwise the user is told where the page's file is.
    bool open_hidden_features_help();
    void open_settings_view();
    void show_up();
    void quit();

private slots:
    void get_quellon();
    void show_share_with_friends_notification();
    void share_with_friends_notification_clicked();
    void analytics_request_finished(QNetworkReply* reply);
    void register_page_view();
    void setup_changed(QString type);
    void setting_changed(const QString& key);
    void activate_hidden_feature(QString text);
    void hidden_features_dialog_closed();
    void setup_dialog_closed();
    void offer_window_without_tray();
    void key_pressed(DWORD key, DWORD flags);
    void reconnect_keyboard_hook();
    void connect_keyboard_hook();
    void disconnect_keyboard_hook();
    void on_delta_slider_valueChanged(int value);
    void on_severity_slider_valueChanged(int value);

private:
    friend class HiddenFeatures;

    void run_first_start();
    void put_back_correction_when_changed();
    void remember_told_color_effects_reason();
    void offer_menu_in_window();
    enum class TrayAbsence { no_notification_area, icon_not_listed };
    void tell_tray_is_missing(TrayAbsence absence);
    void show_slider_values();
    MAGCOLOREFFECT wanted_effect() const;
    void refresh_open_window();
    void show_mode_picture();
    void feed_ignored_monitors();
    bool every_monitor_ignored() const;
    void put_back_state_before_setup();
    void show_balloon_once_docked(const QString& title, const QString& text, int attempts_left);

    // False while the screen does not take the correction, although the effects started (the
    // desktop's part of them was turned off meanwhile): the mode is then not claimed as applied.
    bool correction_shown = true;
    // The mode whose picture (or hint) the window shows.
    QString pictured_mode;
    // What was in use when the setup test opened: closing the test without a choice puts it back.
    QString mode_before_setup;
    int delta_before_setup = 0;
    int severity_before_setup = 0;
    bool setup_answered = false;
    // The help page could not be opened and the user was told why: later presses of this session
    // bring the spell window, while the stored first-press flag waits for a page that opens.
    bool help_failure_told = false;
    // What the screen was last given.
    MAGCOLOREFFECT shown_effect = MAGCOLOREFFECT::identity();
    QList<int> fed_ignored_monitors;
};
