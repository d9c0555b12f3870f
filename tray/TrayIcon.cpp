#include "tray/TrayIcon.h"

#include "app/Pellix.h"
#include "color/ColorMode.h"
#include "color/ColorPellix.h"
#include "platform/StatusPlace.h"
#include "settings/SaveManager.h"

#include <QAction>
#include <QActionGroup>
#include <QDebug>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int spell_pause_ms = 6000;
constexpr int spell_duration_ms = 30000;
constexpr int clicks_per_series = 6;
// Long enough for a host to list an icon that registered with it.
constexpr int registration_grace_ms = 3000;

// The click gesture's progress; quiet unless QT_LOGGING_RULES asks ("tintara.tray.debug=true").
Q_LOGGING_CATEGORY(tray_log, "tintara.tray", QtInfoMsg)

QIcon hidden_features_icon(bool inverted) {
    return QIcon(inverted ? QStringLiteral(":/images/hidden_features_inverted.png")
                          : QStringLiteral(":/images/hidden_features.png"));
}

} // namespace

TrayIcon::TrayIcon(Pellix* owner)
    : QSystemTrayIcon(owner)
    , controller(owner) {
    load_icon_set(false);
    create_timers();
    tray_menu = std::make_unique<QMenu>();
    setContextMenu(tray_menu.get());
    create_menu_entries();
    refresh_tray_menu();
    connect(this, &QSystemTrayIcon::activated, this, &TrayIcon::icon_activated);
}

// Out of line, where QMenu is complete, so that the owned menu can be destroyed.
TrayIcon::~TrayIcon() = default;

void TrayIcon::create_timers() {
    spell_timer = new QTimer(this);
    spell_timer->setSingleShot(true);
    spell_timer->setInterval(spell_pause_ms);
    connect(spell_timer, &QTimer::timeout, this, &TrayIcon::spell_timer_finished);

    spell_duration_timer = new QTimer(this);
    spell_duration_timer->setSingleShot(true);
    spell_duration_timer->setInterval(spell_duration_ms);
    connect(spell_duration_timer, &QTimer::timeout, this, &TrayIcon::spell_duration_timer_finished);
    spell_duration_timer->start();
}

void TrayIcon::create_menu_entries() {
    info_action = new QAction(tr("Loading..."), this);
    info_action->setEnabled(false);

    settings_action = new QAction(tr("Settings"), this);
    connect(settings_action, &QAction::triggered, controller, &Pellix::open_settings_view);

    setup_action = new QAction(tr("&Setup"), this);
    connect(setup_action, &QAction::triggered, controller, &Pellix::setup_pellix);

    create_mode_menu();

    hidden_features_action = new QAction(hidden_features_icon(false), tr("&Hidden features"), this);
    connect(hidden_features_action, &QAction::triggered, controller,
            &Pellix::enter_hidden_feature_spell);

    exit_action = new QAction(tr("&Exit"), this);
    connect(exit_action, &QAction::triggered, controller, &Pellix::quit);
}

// Desktops that open the menu on a left click never deliver a middle click, so the mode has to be
// reachable from the menu as well.
void TrayIcon::create_mode_menu() {
    change_mode_menu = new QMenu(tr("Change mode"), tray_menu.get());
    mode_group = new QActionGroup(this);
    mode_group->setExclusive(true);

    for (const ColorMode& mode : ColorMode::all()) {
        auto* action = new QAction(tr(mode.menu_text), this);
        action->setCheckable(true);
        const QString name = mode.name;
        connect(action, &QAction::triggered, this, [this, name] { switch_mode_to(name); });
        change_mode_menu->addAction(action);
        mode_group->addAction(action);
        mode_actions.push_back(action);
    }
}

// The menu's entries depend only on the hidden-features switch; it is rebuilt only when that
// changed, so an open menu is never pulled from under the pointer for nothing.
void TrayIcon::refresh_tray_menu() {
    refresh_icons();
    check_current_mode();
    if (menu_has_hidden_features == controller->use_hidden_features) {
        return;
    }
    menu_has_hidden_features = controller->use_hidden_features;
    tray_menu->clear();
    tray_menu->addAction(info_action);
    tray_menu->addSeparator();
    tray_menu->addAction(settings_action);
    tray_menu->addAction(setup_action);
    tray_menu->addMenu(change_mode_menu);
    if (controller->use_hidden_features) {
        tray_menu->addAction(hidden_features_action);
    }
    tray_menu->addSeparator();
    tray_menu->addAction(exit_action);
}

void TrayIcon::check_current_mode() {
    mode_actions[mode_index(controller->mode)]->setChecked(true);
}

std::size_t TrayIcon::mode_index(const QString& mode) {
    return static_cast<std::size_t>(&ColorMode::for_name(mode) - ColorMode::all().data());
}

// The inverted set belongs on screen exactly while the inversion switch is on and the mode is not
// "paused"; with inverted icons disabled, whatever set is loaded stays loaded.
void TrayIcon::refresh_icons() {
    if (!controller->use_inverted_icons) {
        return;
    }
    const bool wanted = controller->use_inverted_gamma && controller->mode != ColorPellix::paused;
    if (wanted == inverted_icons_in_use) {
        return;
    }
    load_icon_set(wanted);
    hidden_features_action->setIcon(hidden_features_icon(wanted));
    inverted_icons_in_use = wanted;
}

void TrayIcon::load_icon_set(bool inverted) {
    mode_icons.clear();
    for (const ColorMode& mode : ColorMode::all()) {
        mode_icons.emplace_back(mode.icon(inverted));
    }
}

void TrayIcon::show_first_icon(bool inverted_gamma) {
    const QIcon icon(inverted_gamma ? QStringLiteral(":/images/pellix_inverted.png")
                                    : ColorMode::for_name(ColorPellix::deuteranopia).tray_icon);
    setIcon(icon);
    shown_icon_key = icon.cacheKey();
}

void TrayIcon::show_mode() {
    refresh_icons();
    check_current_mode();
    update_icon();
}

void TrayIcon::update_icon() {
    const QIcon& icon = mode_icons[mode_index(controller->mode)];
    if (icon.cacheKey() == shown_icon_key) {
        return;
    }
    setIcon(icon);
    shown_icon_key = icon.cacheKey();
}

// A left click is also one click of the gesture; a double click arrives as a left click followed
// by a double click, so each press is counted once.
void TrayIcon::icon_activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        open_view_for_mode();
        count_spell_clicks();
        break;
    case QSystemTrayIcon::MiddleClick:
        change_pellix_mode();
        break;
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TrayIcon::confirm_registration(std::function<void()> when_lost) {
    const std::optional<bool> registered = StatusPlace::current().tray_icon_registered();
    if (!registered || *registered) {
        return;
    }
    qInfo() << "The notification area does not list the tray icon; registering it again";
    hide();
    show();
    QTimer::singleShot(registration_grace_ms, this, [when_lost = std::move(when_lost)] {
        const std::optional<bool> again = StatusPlace::current().tray_icon_registered();
        if (again && !*again) {
            qWarning() << "The notification area still does not list the tray icon";
            when_lost();
        }
    });
}

void TrayIcon::open_view_for_mode() {
    if (controller->mode == ColorPellix::paused) {
        controller->setup_pellix();
        return;
    }
    const QRect icon = clicked_area();
    // The frame's size is known only once the window has been shown, so it is placed again then.
    const auto place = [&] {
        if (!icon.isEmpty()) {
            controller->move(place_next_to(icon, controller->frameGeometry().size()));
        }
    };
    place();
    controller->open_settings_view();
    place();
}

// The desktop's own place for the icon where it holds it, else the notification area's, which
// reports the screen's origin until it has docked the icon.
QRect TrayIcon::clicked_area() {
    StatusPlace& place = StatusPlace::current();
    if (place.holds_icon()) {
        return place.icon_area();
    }
    const QRect area = geometry();
    return area.topLeft().isNull() ? QRect() : area;
}

// Under an icon in the upper half of its screen (a top bar), above one in the lower half (a task
// bar), centred on it and kept whole on that screen.
QPoint TrayIcon::place_next_to(const QRect& icon, const QSize& window) {
    const QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect room = screen ? screen->availableGeometry() : icon;
    const bool below = icon.center().y() < room.center().y();
    const int x = icon.center().x() - window.width() / 2;
    const int y = below ? icon.bottom() + 1 : icon.top() - window.height();
    return {std::clamp(x, room.left(), std::max(room.left(), room.right() + 1 - window.width())),
            std::clamp(y, room.top(), std::max(room.top(), room.bottom() + 1 - window.height()))};
}

// A name outside the table is followed by the default mode, like the last one of the cycle.
void TrayIcon::change_pellix_mode() {
    const auto& modes = ColorMode::all();
    const std::size_t next =
        ColorMode::find(controller->mode) ? mode_index(controller->mode) + 1 : 0;
    switch_mode_to(modes[next % modes.size()].name);
}

void TrayIcon::change_pellix_mode_to_deuteranopia() {
    switch_mode_to(ColorPellix::deuteranopia);
}

void TrayIcon::change_pellix_mode_to_protanopia() {
    switch_mode_to(ColorPellix::protanopia);
}

void TrayIcon::change_pellix_mode_to_tritanopia() {
    switch_mode_to(ColorPellix::tritanopia);
}

void TrayIcon::change_pellix_mode_to_paused() {
    switch_mode_to(ColorPellix::paused);
}

void TrayIcon::switch_mode_to(const QString& mode) {
    controller->mode = mode;
    update_icon();
    refresh_tray_menu();
    controller->update();
    controller->save_manager->save();
}

void TrayIcon::set_pellix_info(QString info) {
    info_action->setText(info);
}

void TrayIcon::count_spell_clicks() {
    if (controller->use_hidden_features) {
        return;
    }
    ++spell_clicks;
    abra_cast = false;
    qCDebug(tray_log) << "Spell clicks:" << spell_clicks;
    if (spell_clicks < clicks_per_series) {
        return;
    }
    spell_clicks = 0;
    if (cadabra_cast) {
        activate_hidden_features();
        cadabra_cast = false;
        return;
    }
    abra_cast = true;
    qCDebug(tray_log) << "Abra";
    start_hidden_features_spell_timer();
    start_spell_duration_timer();
}

void TrayIcon::start_hidden_features_spell_timer() {
    spell_timer->start();
}

void TrayIcon::start_spell_duration_timer() {
    spell_duration_timer->start();
}

void TrayIcon::spell_timer_finished() {
    if (spell_clicks == 0 && abra_cast) {
        cadabra_cast = true;
        qCDebug(tray_log) << "Cadabra";
    } else {
        qCDebug(tray_log)
            << "My dear Sorcerer,\nDon't rush anything. When the time is right, it will "
               "happen...";
    }
    spell_clicks = 0;
}

void TrayIcon::spell_duration_timer_finished() {
    if (cadabra_cast) {
        qCDebug(tray_log)
            << "My dear Sorcerer,\nSometimes in life, your situation will keep repeating "
               "itself until you learn your lesson...";
    }
    reset_spell();
}

void TrayIcon::activate_hidden_features() {
    controller->use_hidden_features = !controller->use_hidden_features;
    qCDebug(tray_log) << "Alakazam:" << controller->use_hidden_features;
    refresh_tray_menu();
    reset_spell();
    controller->show_notification(tr("Hidden features"),
                                  tr("My dear Sorcerer,\nGood job! Hidden features are activated "
                                     ":)\nRight click to see your new magic button."));
    controller->save_manager->save();
}

void TrayIcon::reset_spell() {
    spell_clicks = 0;
    abra_cast = false;
    cadabra_cast = false;
}
