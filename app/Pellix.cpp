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
#include "platform/NativeLibraries.h"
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
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <vector>

namespace {

constexpr int update_interval_ms = 1000;
constexpr int balloon_time_ms = 10000;
constexpr int docking_poll_ms = 100;
constexpr int docking_attempts = 30;
constexpr int tray_host_grace_ms = docking_poll_ms * docking_attempts;

const QString share_link = QStringLiteral("http://lnk.example/5ddbd");

// Quiet unless QT_LOGGING_RULES asks for it ("tintara.keyboard.debug=true").
Q_LOGGING_CATEGORY(keyboard_log, "tintara.keyboard", QtInfoMsg)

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
    // The settings come first: they say whether the user has been told why colour effects are
    // unavailable here.
    save_manager->load();
    magnification_api = new MagnificationApi(color_effects_reason_told.toStdString());
    remember_told_color_effects_reason();
    color_model = new ColorPellix();
    system_keyboard = new SystemKeyboard();
    hidden_features = new HiddenFeatures(this);
    color_effects = new WindowsColorEffects();
    setWindowTitle(QStringLiteral("Tintara"));

    feed_ignored_monitors();
    // The stored correction goes on the screen before the tray, the forms and the network parts
    // are built, so that the screen is right as soon as possible after login.
    update();
    connect(save_manager, &SaveManager::changed, this, &Pellix::setting_changed);

    tray_icon = new TrayIcon(this);
    init_form();
    tray_icon->show_first_icon(use_inverted_gamma);
    if (!StatusPlace::current().take_over(tray_icon)) {
        tray_icon->show();
    }

    if (start_at_startup) {
        Startup::register_at_login();
    } else {
        Startup::unregister_at_login();
    }

    if (is_first_start) {
        run_first_start();
    }

    register_page_view();

    put_back_correction_when_changed();

    refresh_tray_menu();

    connect(system_keyboard, &SystemKeyboard::key_pressed, this, &Pellix::key_pressed);
    reconnect_keyboard_hook();

    is_first_start = false;
}

Pellix::~Pellix() {
    NativeLibraries::current().watch_color_effect(nullptr);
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

// Another program may change the screen's colours, and a monitor plugged in has none of ours.
// Where the system tells of such changes the program sleeps until told; elsewhere it looks every
// second.
void Pellix::put_back_correction_when_changed() {
    if (NativeLibraries::current().watch_color_effect([this] { update(); })) {
        return;
    }
    update_timer = new QTimer(this);
    connect(update_timer, &QTimer::timeout, this, &Pellix::update);
    update_timer->start(update_interval_ms);
}

void Pellix::remember_told_color_effects_reason() {
    const QString reason = QString::fromStdString(magnification_api->unavailable_reason());
    if (magnification_api->effects_unavailable() && reason != color_effects_reason_told) {
        color_effects_reason_told = reason;
        save_manager->save();
    }
}

// The welcome explains the icon; on a desktop without a notification area it would point at
// nothing, so the user learns where the program is instead.
void Pellix::run_first_start() {
    if (StatusPlace::current().holds_icon()) {
        show_notification(tr("Tintara crash course"),
                          tr("You can find Tintara's icon in the top bar.") + QLatin1Char('\n') +
                              what_each_click_does());
    } else if (QSystemTrayIcon::isSystemTrayAvailable()) {
        show_notification(tr("Tintara crash course"), welcome_text());
    } else {
        tell_tray_is_missing(TrayAbsence::no_notification_area);
    }
    if (create_shortcuts_automatically) {
        Location::create_shortcuts();
    }
    setup_pellix();
}

// Each gesture as the tray icon and the top-bar button answer it.
QString Pellix::what_each_click_does() {
    return tr("Left click it for the adjustment window, middle click it to change modes, right "
              "click it for its menu.");
}

QString Pellix::welcome_text() {
    return tr("You can find Tintara's icon in the notification area.") + QLatin1Char('\n') +
           what_each_click_does() + QLatin1Char('\n') +
           tr("Hover over it to see which mode you use.");
}

void Pellix::init_form() {
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Tintara"));
    setFixedSize(width(), height());
    FormParts::close_with_escape(this);
    offer_menu_in_window();
    if (magnification_api->effects_unavailable()) {
        ui->label->setText(tr("Read more on the help page (the \"help\" spell)."));
    }
    pictured_mode = ColorPellix::deuteranopia;
    show_slider_values();
}

// Where there is no notification area the window is all the user has, so every command of the
// tray menu is also in the window: behind its menu button and as its context menu.
void Pellix::offer_menu_in_window() {
    QMenu* menu = tray_icon->contextMenu();
    ui->menu_button->setMenu(menu);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& place) { menu->popup(mapToGlobal(place)); });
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
    shown_effect = wanted_effect();
    correction_shown = magnification_api->set_color_effect(shown_effect);
    if (color_effects && mode == ColorPellix::paused) {
        color_effects->reset_effect();
    }
    refresh_info(delta, severity);
    refresh_open_window();
}

MAGCOLOREFFECT Pellix::wanted_effect() const {
    const QString& known_mode = ColorPellix::is_known_mode(mode) ? mode : ColorPellix::deuteranopia;
    const ColorPellix::SliderInputs inputs = ColorPellix::slider_inputs(severity, delta);
    return MAGCOLOREFFECT::from_correction(
        color_model->correction_matrix(known_mode, inputs.s, inputs.d, false, true));
}

// Whoever changes a setting may already have shown its effect; the screen is touched only when
// it still shows something else.
void Pellix::setting_changed(const QString& key) {
    Q_UNUSED(key)
    if (ignored_monitors != fed_ignored_monitors) {
        feed_ignored_monitors();
    } else if (wanted_effect() == shown_effect) {
        return;
    }
    update();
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
    // The letters would not change with the sliders, so the window says why in their place.
    if (magnification_api->effects_unavailable()) {
        if (ui->pellix_mode->text().isEmpty()) {
            ui->pellix_mode->setText(
                tr("Color effects unavailable.") + QLatin1Char(' ') +
                QString::fromStdString(magnification_api->unavailable_reason()));
        }
        return;
    }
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
        if (magnification_api->effects_unavailable() || !correction_shown) {
            info += QStringLiteral(" - ") + tr("Color effects unavailable");
        } else if (every_monitor_ignored()) {
            info += QStringLiteral(" - ") + tr("screen not corrected: every monitor is ignored");
        }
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
    // A balloon would come from an icon the notification area does not show.
    if (tray_icon && !missing_tray_told && QSystemTrayIcon::isSystemTrayAvailable() &&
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

bool Pellix::every_monitor_ignored() const {
    const int monitors = static_cast<int>(QGuiApplication::screens().size());
    for (int monitor = 1; monitor <= monitors; ++monitor) {
        if (!ignored_monitors.contains(monitor)) {
            return false;
        }
    }
    return monitors > 0;
}

void Pellix::feed_ignored_monitors() {
    fed_ignored_monitors = ignored_monitors;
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
    // A first start has no correction to go back to, so an unanswered first test stays paused.
    mode_before_setup = is_first_start ? ColorPellix::paused : mode;
    delta_before_setup = delta;
    severity_before_setup = severity;
    setup_answered = false;
    mode = ColorPellix::paused;
    auto* dialog = new SetupDialog(tr("Tintara setup"), nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SetupDialog::finished, this, &Pellix::setup_changed);
    connect(dialog, &SetupDialog::closed, this, &Pellix::setup_dialog_closed);
    setup_dialog_open = true;
    update();
}

// The row of the mode already in use keeps the sliders the user had tuned for it; another row
// starts from the sliders' defaults.
void Pellix::setup_changed(QString type) {
    if (type.isEmpty()) {
        return;
    }
    setup_answered = true;
    mode = type;
    if (type == mode_before_setup) {
        delta = delta_before_setup;
        severity = severity_before_setup;
    } else {
        delta = SettingsValues().delta;
        severity = SettingsValues().severity;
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
    if (!setup_answered) {
        put_back_state_before_setup();
    }
    if (missing_tray_told) {
        open_settings_view();
    }
}

// Closing the test is not a choice: the correction the user had comes back instead of a pause.
void Pellix::put_back_state_before_setup() {
    mode = mode_before_setup;
    delta = delta_before_setup;
    severity = severity_before_setup;
    update();
    save_manager->save();
}

void Pellix::check_tray_host_later() {
    QTimer::singleShot(tray_host_grace_ms, this, &Pellix::offer_window_without_tray);
}

void Pellix::offer_window_without_tray() {
    if (missing_tray_told || StatusPlace::current().holds_icon()) {
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (tray_icon) {
            tray_icon->confirm_registration([this] {
                if (!missing_tray_told) {
                    show_up();
                    tell_tray_is_missing(TrayAbsence::icon_not_listed);
                }
            });
        }
        return;
    }
    show_up();
    tell_tray_is_missing(TrayAbsence::no_notification_area);
}

// The window shows at every start without a tray; the explanation only the first time, saved
// before the box waits for the user.
void Pellix::tell_tray_is_missing(TrayAbsence absence) {
    missing_tray_told = true;
    if (no_tray_message_shown) {
        return;
    }
    no_tray_message_shown = true;
    save_manager->save();
    const bool icon_lost = absence == TrayAbsence::icon_not_listed;
    show_notification(
        icon_lost ? tr("Tintara icon not shown") : tr("No notification area"),
        (icon_lost ? tr("The notification area did not show the Tintara icon, also when asked "
                        "a second time.")
                   : tr("This desktop has no notification area, so the Tintara icon cannot be "
                        "shown.")) +
            QLatin1Char('\n') +
            tr("The adjustment window is shown instead; its Menu button holds the icon's menu. "
               "Start Tintara again to bring the window back after closing it; run \"tintara "
               "--quit\" to end Tintara."));
}

void Pellix::enter_hidden_feature_spell() {
    if (!hidden_features_help_already_shown && !help_failure_told) {
        if (open_hidden_features_help()) {
            hidden_features_help_already_shown = true;
            save_manager->save();
        }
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
// and always lists the spells of this very build. Without a program that opens pages (no
// xdg-open, no browser) the user still learns where the page is.
bool Pellix::open_hidden_features_help() {
    const QUrl page = HelpPage::local_url();
    if (page.isEmpty()) {
        help_failure_told = true;
        show_notification(tr("Hidden features"),
                          tr("The list of spells could not be written to your data folder. "
                             "Check that there is space left and that the folder can be "
                             "written."));
        return false;
    }
    if (QDesktopServices::openUrl(page)) {
        return true;
    }
    help_failure_told = true;
    show_notification(tr("Hidden features"),
                      tr("No web browser could be started to show the list of spells. Open "
                         "this file in a web browser to read it:\n%1")
                          .arg(QDir::toNativeSeparators(page.toLocalFile())));
    return false;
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

// The network parts live only while the request does: without a network manager on the system,
// Qt's watch of the connection state wakes the program every few seconds for as long as it exists.
void Pellix::register_page_view() {
    if (!send_page_views) {
        return;
    }
    analytics_manager = new QNetworkAccessManager(this);
    network_configuration_manager = new NetworkConfigurationManager(this);
    connect(analytics_manager, &QNetworkAccessManager::finished, this,
            &Pellix::analytics_request_finished);
    analytics_manager->get(
        QNetworkRequest(VendorSite::page(QStringLiteral("/custom-code/analytics/"))));
}

// Nothing is read from the reply; it is released with the network parts.
void Pellix::analytics_request_finished(QNetworkReply* reply) {
    reply->deleteLater();
    analytics_manager->deleteLater();
    analytics_manager = nullptr;
    network_configuration_manager->deleteLater();
    network_configuration_manager = nullptr;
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
    qCDebug(keyboard_log) << "Keyboard connected";
}

void Pellix::disconnect_keyboard_hook() {
    system_keyboard->set_hook_enabled(false);
    keyboard_connected = false;
    qCDebug(keyboard_log) << "Keyboard disconnected";
}
