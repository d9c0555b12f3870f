#include "app/Pellix.h"

#include "app/HelpPage.h"
#include "app/PellixForm.h"
#include "app/VendorSite.h"
#include "color/ColorMode.h"
#include "color/ColorPellix.h"
#include "color/MagColorEffect.h"
#include "color/MagnificationApi.h"
#include "color/WindowsColorEffects.h"
#include "platform/IgnoredMonitors.h"
#include "platform/StatusPlace.h"
#include "settings/SaveManager.h"
#include "spells/HiddenFeatures.h"
#include "system/HotkeyProcessor.h"
#include "system/Location.h"
#include "system/NetworkConfigurationManager.h"
#include "system/Startup.h"
#include "system/SystemKeyboard.h"
#include "tray/FormParts.h"
#include "tray/InputDialog.h"
#include "tray/SetupDialog.h"
#include "tray/TrayIcon.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <iostream>
#include <vector>

namespace {

constexpr int update_interval_ms = 1000;
constexpr int balloon_time_ms = 10000;
constexpr int docking_poll_ms = 100;
constexpr int docking_attempts = 30;
constexpr int tray_host_grace_ms = docking_poll_ms * docking_attempts;

const QString share_link = QStringLiteral("http://lnk.example/5ddbd");

// "Severity - 75%": the slider's name and its value as a percentage.
QString slider_caption(const QString& name, int value) {
    return name + QStringLiteral(" - ") + QString::number(value) + QLatin1Char('%');
}

} // namespace

Pellix::Pellix() {
    // The images live in a static library; naming them here keeps the linker from dropping them.
    Q_INIT_RESOURCE(resources);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/pellix_deuteranopia.png")));
    save_manager = new SaveManager(this);
    ui = new PellixForm;
    magnification_api = new MagnificationApi();
    color_model = new ColorPellix();
    system_keyboard = new SystemKeyboard();
    hidden_features = new HiddenFeatures(this);
    color_effects = new WindowsColorEffects();
    setWindowTitle(QStringLiteral("Tintara"));

    save_manager->load();
    feed_ignored_monitors();
    // The stored correction goes on the screen before the tray, the forms and the network parts
    // are built, so that the screen is right as soon as possible after login.
    update();
    analytics_manager = new QNetworkAccessManager(this);
    network_configuration_manager = new NetworkConfigurationManager(this);

    tray_icon = new TrayIcon(this);
    init_form();
    tray_icon->show_first_icon(use_inverted_gamma);
    if (!StatusPlace::current().take_over(tray_icon)) {
        tray_icon->show();
    }

    connect(analytics_manager, &QNetworkAccessManager::finished, this,
            &Pellix::analytics_request_finished);

    if (start_at_startup) {
        Startup::register_at_login();
    } else {
        Startup::unregister_at_login();
    }

    if (is_first_start) {
        run_first_start();
    }

    register_page_view();

    update_timer = new QTimer(this);
    connect(update_timer, &QTimer::timeout, this, &Pellix::update);
    update_timer->start(update_interval_ms);

    refresh_tray_menu();

    connect(system_keyboard, &SystemKeyboard::key_pressed, this, &Pellix::key_pressed);
    reconnect_keyboard_hook();

    is_first_start = false;
}

Pellix::~Pellix() {
    save_manager->save();
    restore_neutral_colors();

    TrayIcon* icon = tray_icon;
    tray_icon = nullptr;
    delete icon;
    IColorEffects* effects = color_effects;
    color_effects = nullptr;
    delete effects;

    delete hidden_features;
    delete network_configuration_manager;
    delete analytics_manager;
    delete save_manager;

    // Released here rather than left to the end of the process, so that the keyboard grab and the
    // colour layer are given back in order and nothing is reported as leaked.
    delete system_keyboard;
    delete color_model;
    delete magnification_api;
    delete ui;
}

// The welcome explains the icon; on a desktop without a notification area it would point at
// nothing, so the user learns where the program is instead.
void Pellix::run_first_start() {
    const QString clicks = tr("Left click it for the adjustment window, middle click it to change "
                              "modes, right click it for its menu.");
    if (StatusPlace::current().holds_icon()) {
        show_notification(tr("Tintara crash course"),
                          tr("You can find Tintara's icon in the top bar.") + QLatin1Char('\n') +
                              clicks);
    } else if (QSystemTrayIcon::isSystemTrayAvailable()) {
        show_notification(tr("Tintara crash course"),
                          tr("You can find Tintara's icon in the notification area.") +
                              QLatin1Char('\n') + clicks + QLatin1Char('\n') +
                              tr("Hover over it to see which mode you use."));
    } else {
        tell_tray_is_missing();
    }
    if (create_shortcuts_automatically) {
        Location::create_shortcuts();
    }
    setup_pellix();
}

void Pellix::init_form() {
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Tintara"));
    setFixedSize(width(), height());
    FormParts::close_with_escape(this);
    pictured_mode = ColorPellix::deuteranopia;
    show_slider_values();
}

// Setting a slider to a stored value other than its current one runs its slot, which applies
// and saves: that is how the stored values reach the screen as soon as the form exists.
void Pellix::show_slider_values() {
    ui->delta_label->setText(slider_caption(tr("Color adjustment"), delta));
    ui->delta_slider->setValue(delta);
    ui->severity_label->setText(slider_caption(tr("Severity"), severity));
    ui->severity_slider->setValue(severity);
}

void Pellix::update() {
    if (!ColorPellix::is_known_mode(mode)) {
        mode = ColorPellix::deuteranopia;
    }
    const ColorPellix::SliderInputs inputs = ColorPellix::slider_inputs(severity, delta);
    const Matrix3 correction =
        color_model->correction_matrix(mode, inputs.s, inputs.d, false, true);
    magnification_api->set_color_effect(MAGCOLOREFFECT::from_correction(correction));
    if (color_effects && mode == ColorPellix::paused) {
        color_effects->reset_effect();
    }
    refresh_info(delta, severity);
    refresh_open_window();
}

// An open window follows changes made elsewhere (tray, setup, spells), so what it shows stays
// true. The sliders are set quietly: the values come from the state, there is nothing to apply.
void Pellix::refresh_open_window() {
    if (!isVisible()) {
        return;
    }
    show_mode_picture();
    const QSignalBlocker quiet_delta(ui->delta_slider);
    const QSignalBlocker quiet_severity(ui->severity_slider);
    show_slider_values();
}

// Only on a change: the once-a-second update must not repaint an unchanged picture.
void Pellix::show_mode_picture() {
    if (mode == pictured_mode) {
        return;
    }
    if (mode == ColorPellix::paused) {
        ui->pellix_mode->setText(tr("Please first select mode from the Setup menu"));
    } else {
        ui->pellix_mode->setPixmap(QPixmap(ColorMode::for_name(mode).setup_image));
    }
    pictured_mode = mode;
}

void Pellix::refresh_info(int delta_value, int severity_value) {
    QString info = ColorPellix::display_name(mode);
    if (mode != ColorPellix::paused) {
        info += QStringLiteral(" / ") + QString::number(delta_value) + QLatin1Char('%') +
                QStringLiteral(" / ") + QString::number(severity_value) + QLatin1Char('%');
    }
    if (tray_icon) {
        // Only on a change: the tray host repaints and re-reads whatever it is handed.
        if (tray_icon->toolTip() != info) {
            tray_icon->setToolTip(info);
        }
        tray_icon->set_pellix_info(info);
        tray_icon->show_mode();
    }
}

// Texts shown here can contain what the user typed; they are always shown literally, never as
// markup (the balloon is plain text already, the message box is told so).
void Pellix::show_notification(const QString& title, const QString& text) {
    if (StatusPlace::current().holds_icon() && StatusPlace::current().notify(title, text)) {
        return;
    }
    if (tray_icon && QSystemTrayIcon::isSystemTrayAvailable() &&
        QSystemTrayIcon::supportsMessages()) {
        show_balloon_once_docked(title, text, docking_attempts);
        return;
    }
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::NoButton);
    box.exec();
}

// The tray host docks a new icon asynchronously, and a balloon asked for before that is lost (the
// first-start welcome comes right after the icon is shown). Until it is docked the icon reports a
// place at the screen's origin; wait for a real place, a few seconds at most, since a tray at the
// very corner would never report another.
void Pellix::show_balloon_once_docked(const QString& title, const QString& text,
                                      int attempts_left) {
    if (!tray_icon) {
        return;
    }
    const QRect place = tray_icon->geometry();
    if ((place.isEmpty() || place.topLeft().isNull()) && attempts_left > 0) {
        QTimer::singleShot(docking_poll_ms, this, [this, title, text, attempts_left] {
            show_balloon_once_docked(title, text, attempts_left - 1);
        });
        return;
    }
    tray_icon->showMessage(title, text, QSystemTrayIcon::NoIcon, balloon_time_ms);
}

void Pellix::set_monitor_ignored(int monitor, bool ignore) {
    if (ignore) {
        if (!ignored_monitors.contains(monitor)) {
            ignored_monitors.append(monitor);
        }
    } else {
        ignored_monitors.removeAll(monitor);
    }
    feed_ignored_monitors();
    update();
}

void Pellix::feed_ignored_monitors() {
    IgnoredMonitors::current().set_ignored_monitors(
        std::vector<int>(ignored_monitors.cbegin(), ignored_monitors.cend()));
}

void Pellix::refresh_tray_menu() {
    if (tray_icon) {
        tray_icon->refresh_tray_menu();
    }
}

void Pellix::restore_neutral_colors() {
    if (color_effects) {
        color_effects->reset_effect();
    }
}

void Pellix::toggle_inverted_gamma() {
    use_inverted_gamma = !use_inverted_gamma;
}

bool Pellix::is_debug_mode() {
    return false;
}

void Pellix::setup_pellix() {
    if (setup_dialog_open) {
        return;
    }
    hide();
    mode = ColorPellix::paused;
    auto* dialog = new SetupDialog(tr("Setup"), nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SetupDialog::finished, this, &Pellix::setup_changed);
    connect(dialog, &SetupDialog::closed, this, &Pellix::setup_dialog_closed);
    setup_dialog_open = true;
    update();
}

void Pellix::setup_changed(QString type) {
    if (type.isEmpty()) {
        std::cout << "No type was selected" << std::endl;
    } else {
        std::cout << type.toStdString() << std::endl;
        mode = type;
        delta = 100;
        severity = 50;
    }
    update();
    // Saved at once: the answer to the first-start test is the one setting a user must never
    // have to give twice, even if the program is killed before anything else is saved.
    save_manager->save();
}

// Without a notification area the adjustment window is the only way back to the program, so it
// takes over once the test is answered.
void Pellix::setup_dialog_closed() {
    setup_dialog_open = false;
    if (missing_tray_told) {
        open_settings_view();
    }
}

void Pellix::check_tray_host_later() {
    QTimer::singleShot(tray_host_grace_ms, this, &Pellix::offer_window_without_tray);
}

void Pellix::offer_window_without_tray() {
    if (missing_tray_told || QSystemTrayIcon::isSystemTrayAvailable() ||
        StatusPlace::current().holds_icon()) {
        return;
    }
    show_up();
    tell_tray_is_missing();
}

void Pellix::tell_tray_is_missing() {
    missing_tray_told = true;
    show_notification(tr("No notification area"),
                      tr("This desktop has no notification area, so the Tintara icon cannot be "
                         "shown.\nThe adjustment window is shown instead. Start Tintara again "
                         "to bring it back after closing it; run \"tintara --quit\" to end "
                         "Tintara."));
}

void Pellix::enter_hidden_feature_spell() {
    if (!hidden_features_help_already_shown) {
        open_hidden_features_help();
        hidden_features_help_already_shown = true;
        save_manager->save();
        return;
    }
    if (hidden_features_dialog_open) {
        return;
    }
    auto* dialog = new InputDialog(tr("Hidden features"), tr("Enter your spell:"), nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &InputDialog::finished, this, &Pellix::activate_hidden_feature);
    connect(dialog, &InputDialog::closed, this, &Pellix::hidden_features_dialog_closed);
    hidden_features_dialog_open = true;
}

void Pellix::activate_hidden_feature(QString text) {
    if (text.isEmpty()) {
        return;
    }
    qDebug() << "Hidden feature spell:" << text;
    hidden_features->cast_spell(text.toStdString());
}

void Pellix::hidden_features_dialog_closed() {
    hidden_features_dialog_open = false;
}

void Pellix::open_settings_view() {
    show_mode_picture();
    show_slider_values();
    show();
    showNormal();
    raise();
    activateWindow();
}

// Asked for from outside (another start, --show, a desktop without a tray): the adjustment window,
// or the setup window while the test runs, since that one is what the user has to answer.
void Pellix::show_up() {
    if (setup_dialog_open) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<SetupDialog*>(window) && window->isVisible()) {
                window->showNormal();
                window->raise();
                window->activateWindow();
            }
        }
        return;
    }
    open_settings_view();
}

void Pellix::on_delta_slider_valueChanged(int value) {
    delta = value;
    ui->delta_label->setText(slider_caption(tr("Color adjustment"), value));
    update();
    save_manager->save();
}

void Pellix::on_severity_slider_valueChanged(int value) {
    severity = value;
    ui->severity_label->setText(slider_caption(tr("Severity"), value));
    update();
    save_manager->save();
}

void Pellix::quit() {
    restore_neutral_colors();
    QCoreApplication::quit();
}

void Pellix::open_url(QString url) {
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

// The page ships with the program and opens from a local file, so it is there without a network
// and always lists the spells of this very build.
void Pellix::open_hidden_features_help() {
    const QUrl page = HelpPage::local_url();
    if (page.isEmpty()) {
        show_notification(tr("Hidden features"),
                          tr("The list of spells could not be written to your data folder. "
                             "Check that there is space left and that the folder can be "
                             "written."));
        return;
    }
    QDesktopServices::openUrl(page);
}

void Pellix::get_quellon() {
    QDesktopServices::openUrl(VendorSite::page(QStringLiteral("/")));
}

void Pellix::show_share_with_friends_notification() {
    show_notification(tr("Hi"), tr("If you like Tintara you can help us save the eyes of more "
                                   "people by Clicking this pop up. Thank you! :)"));
    connect(tray_icon, &QSystemTrayIcon::messageClicked, this,
            &Pellix::share_with_friends_notification_clicked);
}

void Pellix::share_with_friends_notification_clicked() {
    QDesktopServices::openUrl(QUrl(share_link, QUrl::TolerantMode));
    disconnect(tray_icon, &QSystemTrayIcon::messageClicked, nullptr, nullptr);
}

void Pellix::register_page_view() {
    analytics_manager->get(
        QNetworkRequest(VendorSite::page(QStringLiteral("/custom-code/analytics/"))));
}

// Nothing is read from the reply; it is only released, so a long session does not collect one
// reply object per start.
void Pellix::analytics_request_finished(QNetworkReply* reply) {
    reply->deleteLater();
}

void Pellix::key_pressed(DWORD key, DWORD flags) {
    Q_UNUSED(flags)
    HotkeyProcessor processor(this);
    processor.process_key(key);
}

void Pellix::reconnect_keyboard_hook() {
    if (use_keyboard_shortcuts && !keyboard_connected) {
        connect_keyboard_hook();
    } else if (!use_keyboard_shortcuts && keyboard_connected) {
        disconnect_keyboard_hook();
    }
}

void Pellix::connect_keyboard_hook() {
    system_keyboard->set_hook_enabled(true);
    keyboard_connected = true;
    qDebug() << "Keyboard connected";
}

void Pellix::disconnect_keyboard_hook() {
    system_keyboard->set_hook_enabled(false);
    keyboard_connected = false;
    qDebug() << "Keyboard disconnected";
}
