// The controller as the rest of the program and the user drive it: the effect it puts on the
// screen, its status text, the first start, the dialog guards, the sliders, the keyboard hook and
// shutdown. The colour library and the other system services are recording fakes; the settings
// file, the windows and the browser launcher are real.
#include "app/PellixForm.h"
#include "app/SingleApplication.h"
#include "color/ColorPellix.h"
#include "platform/NativeNames.h"
#include "settings/SaveManager.h"
#include "spells/HiddenFeatures.h"
#include "support/ControllerFixture.h"
#include "support/ModalRecorder.h"
#include "system/NetworkConfigurationManager.h"
#include "tray/InputDialog.h"
#include "tray/SetupDialog.h"
#include "tray/TrayIcon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

template <typename Window> QList<Window*> open_windows() {
    QList<Window*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) {
            found.append(window);
        }
    }
    return found;
}

void close_all_windows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void compare_effect(const MAGCOLOREFFECT& actual, const QVector<QVector<float>>& expected) {
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            QVERIFY2(qAbs(actual.transform[i][j] - expected[i][j]) < 1e-4f,
                     qPrintable(QStringLiteral("entry [%1][%2] is %3, expected %4")
                                    .arg(i)
                                    .arg(j)
                                    .arg(actual.transform[i][j])
                                    .arg(expected[i][j])));
        }
    }
}

QImage image_of(const QIcon& icon) {
    return icon.pixmap(QSize(50, 50))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Whether `rect`, in `widget`'s coordinates, is inside the widget and every one of its parents up
// to the window: a text that runs past any of them is cut off on screen.
bool visible_in_window(const QWidget* widget, QRect rect) {
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        if (!current->rect().contains(rect)) {
            return false;
        }
        if (current->isWindow()) {
            return true;
        }
        rect.translate(current->pos());
    }
    return true;
}

// Every label and button of `window` whose text does not show whole, with the reason.
QStringList cut_texts(const QWidget* window) {
    QStringList cut;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible()) {
            continue;
        }
        const QRect room = label->contentsRect();
        const int flags = static_cast<int>(label->alignment()) |
                          (label->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine);
        const QRect needed = label->fontMetrics().boundingRect(room, flags, label->text());
        if (!room.contains(needed) || !visible_in_window(label, needed)) {
            cut << QStringLiteral("%1: needs %2x%3, has %4x%5")
                       .arg(label->text())
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(room.width())
                       .arg(room.height());
        }
    }
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QStyle::SubElement contents = qobject_cast<const QRadioButton*>(button)
                                                ? QStyle::SE_RadioButtonContents
                                                : QStyle::SE_PushButtonContents;
        const QRect room = button->style()->subElementRect(contents, &option, button);
        const QRect needed = button->fontMetrics().boundingRect(
            room, Qt::AlignCenter | Qt::TextShowMnemonic, button->text());
        if (!room.contains(needed) || !visible_in_window(button, needed)) {
            cut << QStringLiteral("%1: needs %2x%3, has %4x%5")
                       .arg(button->text())
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(room.width())
                       .arg(room.height());
        }
    }
    return cut;
}

// The windows the controller opens, by the name a test row uses.
QWidget* open_window(Pellix& controller, const QString& name) {
    if (name == QLatin1String("adjustment")) {
        controller.open_settings_view();
        return &controller;
    }
    if (name == QLatin1String("setup")) {
        controller.setup_pellix();
        return open_windows<SetupDialog>().value(0);
    }
    controller.enter_hidden_feature_spell();
    return open_windows<InputDialog>().value(0);
}

} // namespace

class TestPellix : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void default_settings_put_the_expected_effect_on_the_screen();
    void paused_leaves_the_screen_neutral();
    void status_text_data();
    void status_text();
    void ignoring_a_monitor_is_kept_once_and_reaches_the_colour_layer();
    void ignoring_every_monitor_says_the_screen_is_not_corrected();
    void correction_is_put_back_when_told_or_else_every_second_data();
    void correction_is_put_back_when_told_or_else_every_second();
    void a_saved_change_is_announced_once_and_reaches_the_screen();
    void a_correction_the_screen_stops_taking_is_not_claimed();
    void ending_saves_and_leaves_neutral_colours();
    void quit_leaves_neutral_colours();

    void first_start_without_a_tray_says_so_and_runs_the_setup_test();
    void welcome_says_what_each_click_does();
    void unavailable_colour_effects_are_told_once_for_each_reason();
    void page_view_follows_its_setting_data();
    void page_view_follows_its_setting();
    void window_offers_the_tray_menu();
    void every_start_follows_the_login_and_launcher_settings_data();
    void every_start_follows_the_login_and_launcher_settings();
    void second_start_points_at_what_exists_data();
    void second_start_points_at_what_exists();
    void setup_choices_apply_at_once_data();
    void setup_choices_apply_at_once();
    void second_setup_while_one_is_open_changes_nothing();

    void settings_view_shows_the_mode_picture_or_a_hint();
    void open_window_follows_every_change_data();
    void open_window_follows_every_change();
    void windows_are_fixed_carry_the_icon_and_close_with_escape_data();
    void windows_are_fixed_carry_the_icon_and_close_with_escape();
    void every_text_shows_whole_data();
    void every_text_shows_whole();
    void moving_a_slider_applies_and_saves();

    void keyboard_hook_follows_the_setting_data();
    void keyboard_hook_follows_the_setting();
    void ctrl_alt_h_reaches_the_spell_request();
    void help_that_cannot_open_shows_its_path_and_keeps_the_first_press();
};

void TestPellix::cleanup() {
    close_all_windows();
}

void TestPellix::default_settings_put_the_expected_effect_on_the_screen() {
    ControllerFixture fixture;
    fixture.build();
    compare_effect(fixture.last_effect(), {{1, -0.0005f, 0.4654f, 0, 0},
                                           {0, 0.9749f, -0.5733f, 0, 0},
                                           {0, 0.0256f, 1.1368f, 0, 0},
                                           {0, 0, 0, 1, 0},
                                           {0, 0, 0, 0, 1}});
}

void TestPellix::paused_leaves_the_screen_neutral() {
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("Mode"), QStringLiteral("paused")}});
    Pellix& controller = fixture.build();
    fixture.libraries.clear_calls();
    controller.update();
    QCOMPARE(fixture.effect_count(), 2);
    QVERIFY(fixture.last_effect() == MAGCOLOREFFECT::identity());
}

void TestPellix::status_text_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("expected");
    QTest::newRow("paused has no figures") << "paused" << 30 << 80 << "Paused";
    QTest::newRow("tritanopia") << "tritanopia" << 30 << 80 << "Tritanopia / 30% / 80%";
    QTest::newRow("defaults") << "deuteranopia" << 100 << 50 << "Deuteranopia / 100% / 50%";
    QTest::newRow("unknown mode corrected") << "Deuteranopia" << 0 << 0 << "Deuteranopia / 0% / 0%";
}

void TestPellix::status_text() {
    QFETCH(QString, mode);
    QFETCH(int, delta);
    QFETCH(int, severity);
    QFETCH(QString, expected);
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    controller.mode = mode;
    controller.delta = delta;
    controller.severity = severity;
    controller.update();
    QCOMPARE(controller.tray_icon->toolTip(), expected);
}

void TestPellix::ignoring_a_monitor_is_kept_once_and_reaches_the_colour_layer() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    const int effects_before = fixture.effect_count();

    controller.set_monitor_ignored(2, true);
    controller.set_monitor_ignored(2, true);
    controller.set_monitor_ignored(5, false);
    QCOMPARE(controller.ignored_monitors, QList<int>{2});
    QCOMPARE(fixture.effect_count(), effects_before + 3);
    QCOMPARE(fixture.monitors.lists.back(), std::vector<int>{2});

    controller.set_monitor_ignored(2, false);
    QVERIFY(controller.ignored_monitors.isEmpty());
    QVERIFY(fixture.monitors.lists.back().empty());
}

// The offscreen platform has one monitor.
void TestPellix::ignoring_every_monitor_says_the_screen_is_not_corrected() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    controller.set_monitor_ignored(2, true);
    QCOMPARE(controller.tray_icon->toolTip(), QStringLiteral("Deuteranopia / 100% / 50%"));

    controller.set_monitor_ignored(1, true);
    QCOMPARE(controller.tray_icon->toolTip(),
             QStringLiteral("Deuteranopia / 100% / 50% - screen not corrected: every monitor is "
                            "ignored"));
}

void TestPellix::correction_is_put_back_when_told_or_else_every_second_data() {
    QTest::addColumn<bool>("system_tells");
    QTest::newRow("the system tells of changes") << true;
    QTest::newRow("the system cannot tell") << false;
}

// A program that is told when its correction was changed has nothing to look at between changes,
// so it keeps no timer; where nothing tells, it looks every second.
void TestPellix::correction_is_put_back_when_told_or_else_every_second() {
    QFETCH(bool, system_tells);
    ControllerFixture fixture;
    fixture.libraries.tells_of_changes = system_tells;
    Pellix& controller = fixture.build();
    const MAGCOLOREFFECT corrected = fixture.last_effect();

    const bool timer_runs = controller.update_timer && controller.update_timer->isActive();
    QCOMPARE(timer_runs, !system_tells);
    if (timer_runs) {
        QCOMPARE(controller.update_timer->interval(), 1000);
    }
    QVERIFY(fixture.libraries.color_effect_changed);
    const int effects_before = fixture.effect_count();
    fixture.libraries.color_effect_changed();
    QCOMPARE(fixture.effect_count(), effects_before + 1);
    QVERIFY(fixture.last_effect() == corrected);

    // A controller that is gone is never called back.
    fixture.destroy();
    QVERIFY(!fixture.libraries.color_effect_changed);
}

// Nothing reads the settings by a poll any more: a change that is saved is announced, key by key,
// and a correction that nobody has shown yet reaches the screen.
void TestPellix::a_saved_change_is_announced_once_and_reaches_the_screen() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    QSignalSpy announced(controller.save_manager, &SaveManager::changed);
    const int effects_before = fixture.effect_count();
    const MAGCOLOREFFECT effect_before = fixture.last_effect();

    controller.mode = ColorPellix::tritanopia;
    controller.ignored_monitors = {2};
    controller.save_manager->save();
    QCOMPARE(announced.size(), 2);
    QCOMPARE(announced.at(0).at(0).toString(), QStringLiteral("Mode"));
    QCOMPARE(announced.at(1).at(0).toString(), QStringLiteral("IgnoreMonitors"));
    QCOMPARE(fixture.effect_count(), effects_before + 1);
    QCOMPARE(fixture.monitors.lists.back(), std::vector<int>{2});
    const MAGCOLOREFFECT announced_effect = fixture.last_effect();
    QVERIFY(!(announced_effect == effect_before));

    controller.save_manager->save();
    QCOMPARE(announced.size(), 2);
    controller.update();
    QVERIFY(fixture.last_effect() == announced_effect);
    // A change its maker has already shown is not shown twice.
    controller.ui->delta_slider->setValue(30);
    QCOMPARE(announced.size(), 3);
    QCOMPARE(fixture.effect_count(), effects_before + 3);
}

// The effects started, then the screen stopped taking the correction (GNOME's extension turned
// off by the user): the tooltip and the menu say so until the screen takes it again.
void TestPellix::a_correction_the_screen_stops_taking_is_not_claimed() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    const QString applied = QStringLiteral("Deuteranopia / 100% / 50%");
    const QString unavailable = applied + QStringLiteral(" - Color effects unavailable");
    QAction* info = controller.tray_icon->contextMenu()->actions().value(0);
    QVERIFY(info);

    fixture.libraries.set_result(NativeNames::mag_set_fullscreen_color_effect, 0);
    controller.update();
    QCOMPARE(controller.tray_icon->toolTip(), unavailable);
    QCOMPARE(info->text(), unavailable);

    fixture.libraries.set_result(NativeNames::mag_set_fullscreen_color_effect, 1);
    controller.update();
    QCOMPARE(controller.tray_icon->toolTip(), applied);
    QCOMPARE(info->text(), applied);
}

void TestPellix::ending_saves_and_leaves_neutral_colours() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    controller.severity = 80;
    QVERIFY(!(fixture.last_effect() == MAGCOLOREFFECT::identity()));
    fixture.destroy();
    QVERIFY(fixture.last_effect() == MAGCOLOREFFECT::identity());
    QCOMPARE(fixture.home.stored(QStringLiteral("Severity")).toInt(), 80);
    QCOMPARE(fixture.home.stored(QStringLiteral("IsFirstStart")).toBool(), false);
}

void TestPellix::quit_leaves_neutral_colours() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    QTimer::singleShot(0, &controller, &Pellix::quit);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(fixture.last_effect() == MAGCOLOREFFECT::identity());
}

// The offscreen platform has no notification area, so the welcome says where the program is
// instead of pointing at an icon, and the adjustment window follows the answered test.
void TestPellix::first_start_without_a_tray_says_so_and_runs_the_setup_test() {
    ControllerFixture fixture;
    fixture.home.clear_settings();
    ModalRecorder notifications;
    Pellix& controller = fixture.build();

    QCOMPARE(notifications.titles(), QStringList{QStringLiteral("No notification area")});
    QVERIFY(notifications.texts().first().contains(QStringLiteral("tintara --quit")));
    QCOMPARE(controller.mode, QStringLiteral("paused"));
    QCOMPARE(open_windows<SetupDialog>().size(), 1);
    QVERIFY(!controller.isVisible());
    QVERIFY(fixture.last_effect() == MAGCOLOREFFECT::identity());
    QCOMPARE(controller.is_first_start, false);

    open_windows<SetupDialog>().first()->close();
    QVERIFY(controller.isVisible());
    QCOMPARE(notifications.count(), 1);

    // Told once per user: a later start shows the window without the explanation.
    fixture.destroy();
    Pellix& later = fixture.build();
    QVERIFY(QMetaObject::invokeMethod(&later, "offer_window_without_tray"));
    QVERIFY(later.isVisible());
    QCOMPARE(notifications.count(), 1);
}

// Without a tray the window is all the user has: every command of the tray menu is in it.
void TestPellix::window_offers_the_tray_menu() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    controller.open_settings_view();
    QMenu* tray_menu = controller.tray_icon->contextMenu();
    QStringList commands;
    for (const QAction* action : tray_menu->actions()) {
        commands << action->text();
    }
    for (const char* command : {"Settings", "&Setup", "Change mode", "&Exit"}) {
        QVERIFY2(commands.contains(QLatin1String(command)), command);
    }

    auto* button = controller.findChild<QToolButton*>(QStringLiteral("menu_button"));
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->menu(), tray_menu);

    emit controller.customContextMenuRequested(QPoint(20, 20));
    QTRY_VERIFY(tray_menu->isVisible());
    tray_menu->hide();
}

void TestPellix::page_view_follows_its_setting_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("requests");
    QTest::newRow("on unless told otherwise") << QVariant() << 1;
    QTest::newRow("on") << QVariant(true) << 1;
    QTest::newRow("off") << QVariant(false) << 0;
}

void TestPellix::page_view_follows_its_setting() {
    QFETCH(QVariant, stored);
    QFETCH(int, requests);
    ControllerFixture fixture;
    if (stored.isValid()) {
        fixture.home.write_settings({{QStringLiteral("SendPageViews"), stored}});
    }
    Pellix& controller = fixture.build();
    const QList<QNetworkReply*> sent = controller.findChildren<QNetworkReply*>();
    QCOMPARE(sent.size(), requests);
    for (const QNetworkReply* reply : sent) {
        QCOMPARE(reply->url().path(), QStringLiteral("/custom-code/analytics/"));
    }
    // Once answered (here the host is never found), nothing of the network stays: Qt's watch of
    // the connection state would wake an idle program every few seconds.
    QTRY_VERIFY_WITH_TIMEOUT(controller.findChildren<QNetworkAccessManager*>().isEmpty(), 60000);
    QVERIFY(controller.findChildren<NetworkConfigurationManager*>().isEmpty());
    QVERIFY(!controller.analytics_manager);
    QVERIFY(!controller.network_configuration_manager);
}

void TestPellix::unavailable_colour_effects_are_told_once_for_each_reason() {
    ControllerFixture fixture;
    fixture.libraries.set_result(NativeNames::mag_initialize, 0);
    // The longer of the two reasons the X11 side gives.
    fixture.message_box.reason = "This Wayland desktop offers programs no color matrix.";

    Pellix& first = fixture.build();
    QCOMPARE(fixture.message_box.count(), 1);
    const QStringList lines =
        QString::fromStdString(fixture.message_box.warnings().front().text).split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("Failed to initialize color effects."));
    QCOMPARE(lines.value(1), QString::fromStdString(fixture.message_box.reason));
    QVERIFY2(lines.value(2).contains(QStringLiteral("help page")), qPrintable(lines.value(2)));
    QVERIFY(first.tray_icon->toolTip().endsWith(QStringLiteral(" - Color effects unavailable")));
    first.open_settings_view();
    QVERIFY(
        first.ui->pellix_mode->text().contains(QString::fromStdString(fixture.message_box.reason)));
    QCOMPARE(cut_texts(&first).join("; "), QString());
    fixture.destroy();

    Pellix& again = fixture.build();
    QCOMPARE(fixture.message_box.count(), 1);
    QVERIFY(again.tray_icon->toolTip().endsWith(QStringLiteral(" - Color effects unavailable")));
    fixture.destroy();

    fixture.message_box.reason = "Another reason.";
    fixture.build();
    QCOMPARE(fixture.message_box.count(), 2);
}

void TestPellix::welcome_says_what_each_click_does() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    const QString welcome = Pellix::welcome_text();

    QVERIFY2(welcome.contains(QStringLiteral("middle click it to change modes")),
             qPrintable(welcome));
    emit controller.tray_icon->activated(QSystemTrayIcon::MiddleClick);
    QCOMPARE(controller.mode, QStringLiteral("protanopia"));
    QVERIFY(!controller.isVisible());

    QVERIFY2(welcome.contains(QStringLiteral("click it for the adjustment window")),
             qPrintable(welcome));
    emit controller.tray_icon->activated(QSystemTrayIcon::Trigger);
    QVERIFY(controller.isVisible());
    QCOMPARE(controller.mode, QStringLiteral("protanopia"));
}

void TestPellix::every_start_follows_the_login_and_launcher_settings_data() {
    QTest::addColumn<bool>("first_start");
    QTest::addColumn<bool>("start_at_login");
    QTest::addColumn<bool>("registered_before");
    QTest::addColumn<bool>("create_launchers");
    QTest::addColumn<bool>("launchers_after");
    QTest::newRow("login on, not yet registered") << false << true << false << true << false;
    QTest::newRow("login off, registered before") << false << false << true << true << false;
    QTest::newRow("first start with launchers") << true << true << false << true << true;
    QTest::newRow("first start without launchers") << true << false << true << false << false;
}

// The login entry follows the setting at every start, so a setting changed in the file or by a
// spell takes effect; launchers are made only at the first start, and only when wanted.
void TestPellix::every_start_follows_the_login_and_launcher_settings() {
    QFETCH(bool, first_start);
    QFETCH(bool, start_at_login);
    QFETCH(bool, registered_before);
    QFETCH(bool, create_launchers);
    QFETCH(bool, launchers_after);
    ControllerFixture fixture;
    const QString login_entry = fixture.home.path() + "/.config/autostart/" +
                                QCoreApplication::applicationName() + ".desktop";
    const QString menu_launcher =
        fixture.home.path() + "/.local/share/applications/Pellix/Pellix.desktop";
    if (registered_before) {
        QVERIFY(QDir().mkpath(QFileInfo(login_entry).path()));
        QFile entry(login_entry);
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Tintara\nExec=/old/tintara\n");
    }
    fixture.home.write_settings(
        {{QStringLiteral("IsFirstStart"), first_start},
         {QStringLiteral("StartAtStartup"), start_at_login},
         {QStringLiteral("CreateShortcutsAutomatically"), create_launchers}});
    ModalRecorder boxes;
    fixture.build();

    QCOMPARE(QFile::exists(login_entry), start_at_login);
    QCOMPARE(QFile::exists(menu_launcher), launchers_after);
    if (start_at_login) {
        QFile entry(login_entry);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains(QCoreApplication::applicationFilePath().toUtf8()));
    }
}

void TestPellix::second_start_points_at_what_exists_data() {
    QTest::addColumn<bool>("tray_present");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("text");
    const QString tray_text = QStringLiteral(
        "Tintara is already running.\nLook at the icon in the corner of the screen.");
    QTest::newRow("tray") << true << true << tray_text;
    QTest::newRow("tray, no answer") << true << false << tray_text;
    QTest::newRow("no tray")
        << false << true
        << "Tintara is already running.\nIts adjustment window is shown on the screen.";
    QTest::newRow("no tray, no answer")
        << false << false
        << "Tintara is already running, but it does not answer.\nLogging out and in again ends it.";
}

// The running copy shows its window on a second start; the message must not send the user looking
// for an icon that a desktop without a notification area does not have.
void TestPellix::second_start_points_at_what_exists() {
    QFETCH(bool, tray_present);
    QFETCH(bool, answered);
    QFETCH(QString, text);
    QCOMPARE(SingleApplication::already_running_text(tray_present, answered), text);
}

void TestPellix::setup_choices_apply_at_once_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("severity");
    QTest::newRow("protanopia") << QStringList{"protanopia_radio_button"} << "protanopia" << 100
                                << 50;
    QTest::newRow("protanopia then tritanopia then OK")
        << QStringList{"protanopia_radio_button", "tritanopia_radio_button", "ok_button"}
        << "tritanopia" << 100 << 50;
    QTest::newRow("the row in use keeps its sliders")
        << QStringList{"deuteranopia_radio_button", "ok_button"} << "deuteranopia" << 30 << 90;
    QTest::newRow("OK before any choice puts back what was in use")
        << QStringList{"ok_button"} << "deuteranopia" << 30 << 90;
    QTest::newRow("Escape puts back what was in use")
        << QStringList{"escape"} << "deuteranopia" << 30 << 90;
    QTest::newRow("the close button puts back what was in use")
        << QStringList{"close"} << "deuteranopia" << 30 << 90;
    QTest::newRow("keys: down twice, then Return")
        << QStringList{"Down", "Down", "Return"} << "protanopia" << 100 << 50;
    QTest::newRow("keys: up from the first row wraps to the last")
        << QStringList{"Down", "Up", "Enter"} << "tritanopia" << 100 << 50;
}

// The test pauses the correction while it is open, so that the strips are seen as they are; only
// a choice may change the correction for good.
void TestPellix::setup_choices_apply_at_once() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, mode);
    QFETCH(int, delta);
    QFETCH(int, severity);
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("Delta"), 30}, {QStringLiteral("Severity"), 90}});
    Pellix& controller = fixture.build();
    const MAGCOLOREFFECT before = fixture.last_effect();
    controller.setup_pellix();
    SetupDialog* dialog = open_windows<SetupDialog>().value(0);
    QVERIFY(dialog);
    QVERIFY(fixture.last_effect() == MAGCOLOREFFECT::identity());
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));

    const QMap<QString, Qt::Key> keys = {{QStringLiteral("escape"), Qt::Key_Escape},
                                         {QStringLiteral("Down"), Qt::Key_Down},
                                         {QStringLiteral("Up"), Qt::Key_Up},
                                         {QStringLiteral("Return"), Qt::Key_Return},
                                         {QStringLiteral("Enter"), Qt::Key_Enter}};
    for (const QString& name : clicks) {
        if (keys.contains(name)) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog,
                            keys.value(name));
        } else if (name == QLatin1String("close")) {
            dialog->close();
        } else {
            auto* button = dialog->findChild<QAbstractButton*>(name);
            QVERIFY2(button, qPrintable(name));
            button->click();
        }
    }
    QCOMPARE(controller.mode, mode);
    QCOMPARE(controller.delta, delta);
    QCOMPARE(controller.severity, severity);
    QVERIFY(!(fixture.last_effect() == MAGCOLOREFFECT::identity()));
    if (!clicks.last().endsWith(QLatin1String("radio_button"))) {
        QVERIFY(!controller.setup_dialog_open);
        QCOMPARE(fixture.home.stored(QStringLiteral("Mode")).toString(), mode);
        QCOMPARE(fixture.home.stored(QStringLiteral("Delta")).toInt(), delta);
    }
    if (mode == QLatin1String("deuteranopia") && delta == 30) {
        QVERIFY(fixture.last_effect() == before);
    }
}

void TestPellix::second_setup_while_one_is_open_changes_nothing() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    controller.setup_pellix();
    controller.mode = QStringLiteral("tritanopia");
    controller.setup_pellix();
    QCOMPARE(controller.mode, QStringLiteral("tritanopia"));
    QCOMPARE(open_windows<SetupDialog>().size(), 1);

    open_windows<SetupDialog>().first()->close();
    QVERIFY(!controller.setup_dialog_open);
    controller.setup_pellix();
    QCOMPARE(controller.mode, QStringLiteral("paused"));
}

void TestPellix::settings_view_shows_the_mode_picture_or_a_hint() {
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("Mode"), QStringLiteral("paused")},
                                 {QStringLiteral("Delta"), 40},
                                 {QStringLiteral("Severity"), 75}});
    Pellix& controller = fixture.build();
    controller.open_settings_view();
    QVERIFY(controller.isVisible());
    QCOMPARE(controller.size(), QSize(390, 225));
    QCOMPARE(controller.ui->pellix_mode->text(),
             QStringLiteral("Please first select mode from the Setup menu"));
    QCOMPARE(controller.ui->delta_label->text(), QStringLiteral("Color adjustment - 40%"));
    QCOMPARE(controller.ui->severity_label->text(), QStringLiteral("Severity - 75%"));
    QCOMPARE(controller.ui->delta_slider->value(), 40);
    QCOMPARE(controller.ui->severity_slider->value(), 75);

    controller.mode = QStringLiteral("protanopia");
    controller.open_settings_view();
    QVERIFY(controller.ui->pellix_mode->text().isEmpty());
    QVERIFY(!controller.ui->pellix_mode->pixmap(Qt::ReturnByValue).isNull());
}

void TestPellix::open_window_follows_every_change_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("severity");
    QTest::newRow("middle click") << "middle click"
                                  << "protanopia" << 40 << 75;
    QTest::newRow("mode menu") << "mode menu"
                               << "paused" << 40 << 75;
    QTest::newRow("setup choice") << "setup choice"
                                  << "tritanopia" << 100 << 50;
    QTest::newRow("reset settings") << "reset settings"
                                    << "deuteranopia" << 100 << 50;
}

// Opened while deuteranopia is corrected at 40 and 75, then the state changes elsewhere.
void TestPellix::open_window_follows_every_change() {
    QFETCH(QString, change);
    QFETCH(QString, mode);
    QFETCH(int, delta);
    QFETCH(int, severity);
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("Mode"), QStringLiteral("paused")},
                                 {QStringLiteral("Delta"), 40},
                                 {QStringLiteral("Severity"), 75}});
    ModalRecorder notifications;
    Pellix& controller = fixture.build();
    controller.mode = QStringLiteral("deuteranopia");
    controller.open_settings_view();

    if (change == QLatin1String("middle click")) {
        emit controller.tray_icon->activated(QSystemTrayIcon::MiddleClick);
    } else if (change == QLatin1String("mode menu")) {
        QVERIFY(QMetaObject::invokeMethod(controller.tray_icon, "change_pellix_mode_to_paused"));
    } else if (change == QLatin1String("setup choice")) {
        QVERIFY(QMetaObject::invokeMethod(&controller, "setup_changed",
                                          Q_ARG(QString, QStringLiteral("tritanopia"))));
    } else {
        controller.hidden_features->cast_spell("reset settings");
    }

    QCOMPARE(controller.mode, mode);
    if (mode == QLatin1String("paused")) {
        QCOMPARE(controller.ui->pellix_mode->text(),
                 QStringLiteral("Please first select mode from the Setup menu"));
    } else {
        QVERIFY(controller.ui->pellix_mode->text().isEmpty());
        QCOMPARE(controller.ui->pellix_mode->pixmap(Qt::ReturnByValue).toImage(),
                 QImage(QStringLiteral(":/images/setup/") + mode + QStringLiteral(".png"))
                     .convertToFormat(
                         controller.ui->pellix_mode->pixmap(Qt::ReturnByValue).toImage().format()));
    }
    QCOMPARE(controller.ui->delta_slider->value(), delta);
    QCOMPARE(controller.ui->severity_slider->value(), severity);
    QCOMPARE(controller.ui->delta_label->text(),
             QStringLiteral("Color adjustment - %1%").arg(delta));
    QCOMPARE(controller.ui->severity_label->text(), QStringLiteral("Severity - %1%").arg(severity));
}

void TestPellix::windows_are_fixed_carry_the_icon_and_close_with_escape_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("size");
    QTest::newRow("adjustment") << "adjustment" << QSize(390, 225);
    QTest::newRow("setup") << "setup" << QSize(400, 380);
    QTest::newRow("spell") << "spell" << QSize(260, 90);
}

void TestPellix::windows_are_fixed_carry_the_icon_and_close_with_escape() {
    QFETCH(QString, window);
    QFETCH(QSize, size);
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("Mode"), QStringLiteral("tritanopia")}});
    Pellix& controller = fixture.build();
    QWidget* shown = open_window(controller, window);
    QVERIFY(shown);

    QCOMPARE(shown->size(), size);
    QCOMPARE(shown->minimumSize(), size);
    QCOMPARE(shown->maximumSize(), size);
    // The title bar also holds the icon and the buttons of the window manager.
    constexpr int title_bar_buttons = 110;
    const QFontMetrics title_font(QApplication::font("QMdiSubWindowTitleBar"));
    QVERIFY2(title_font.horizontalAdvance(shown->windowTitle()) + title_bar_buttons <= size.width(),
             qPrintable(shown->windowTitle()));
    if (window == QLatin1String("setup")) {
        QCOMPARE(shown->windowTitle(), QStringLiteral("Tintara setup"));
    }

    const QImage program_icon(QStringLiteral(":/images/pellix_deuteranopia.png"));
    QCOMPARE(image_of(shown->windowIcon()),
             program_icon.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    QApplication::setActiveWindow(shown);
    QVERIFY(QTest::qWaitForWindowActive(shown));
    const QPointer<QWidget> watched(shown);
    QTest::keyClick(shown, Qt::Key_Escape);
    QVERIFY(!watched || !watched->isVisible());
    QVERIFY(!controller.setup_dialog_open);
    QVERIFY(!controller.hidden_features_dialog_open);
}

void TestPellix::every_text_shows_whole_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("point_size");

    // The fonts of stock desktops that are at hand: the toolkit's own default, and the common
    // sans-serif families at the larger size several desktops use.
    const QList<QPair<QString, int>> fonts = {{QString(), 0},
                                              {QStringLiteral("DejaVu Sans"), 11},
                                              {QStringLiteral("Liberation Sans"), 11}};
    const QList<QPair<QString, QString>> windows = {
        {QStringLiteral("adjustment"), QStringLiteral("paused")},
        {QStringLiteral("adjustment"), QStringLiteral("protanopia")},
        {QStringLiteral("setup"), QStringLiteral("tritanopia")},
        {QStringLiteral("spell"), QStringLiteral("tritanopia")}};
    for (const auto& [family, point_size] : fonts) {
        for (const auto& [window, mode] : windows) {
            const QString font_name = family.isEmpty()
                                          ? QStringLiteral("default font")
                                          : QStringLiteral("%1 %2").arg(family).arg(point_size);
            QTest::addRow("%s, %s, %s", qPrintable(window), qPrintable(mode), qPrintable(font_name))
                << window << mode << family << point_size;
        }
    }
}

void TestPellix::every_text_shows_whole() {
    QFETCH(QString, window);
    QFETCH(QString, mode);
    QFETCH(QString, family);
    QFETCH(int, point_size);
    const QFont previous_font = QApplication::font();
    const auto restore_font =
        qScopeGuard([&previous_font] { QApplication::setFont(previous_font); });
    if (!family.isEmpty()) {
        if (!QFontDatabase().families().contains(family)) {
            QSKIP(qPrintable(family + QStringLiteral(" is not installed")));
        }
        QApplication::setFont(QFont(family, point_size));
    }
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("Mode"), mode}});
    Pellix& controller = fixture.build();
    QWidget* shown = open_window(controller, window);
    QVERIFY(shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));

    const QStringList cut = cut_texts(shown);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TestPellix::moving_a_slider_applies_and_saves() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    const int effects_before = fixture.effect_count();

    controller.ui->severity_slider->setValue(75);
    QCOMPARE(controller.severity, 75);
    QCOMPARE(controller.ui->severity_label->text(), QStringLiteral("Severity - 75%"));
    QCOMPARE(fixture.effect_count(), effects_before + 1);
    QCOMPARE(fixture.home.stored(QStringLiteral("Severity")).toInt(), 75);

    controller.ui->delta_slider->setValue(40);
    QCOMPARE(controller.delta, 40);
    QCOMPARE(controller.ui->delta_label->text(), QStringLiteral("Color adjustment - 40%"));
    QCOMPARE(fixture.home.stored(QStringLiteral("Delta")).toInt(), 40);
}

void TestPellix::keyboard_hook_follows_the_setting_data() {
    QTest::addColumn<bool>("use_shortcuts");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestPellix::keyboard_hook_follows_the_setting() {
    QFETCH(bool, use_shortcuts);
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("UseKeyboardShortcuts"), use_shortcuts}});
    Pellix& controller = fixture.build();
    QCOMPARE(controller.keyboard_connected, use_shortcuts);
    QCOMPARE(fixture.keyboard.installed_handle() != nullptr, use_shortcuts);

    controller.use_keyboard_shortcuts = !use_shortcuts;
    QMetaObject::invokeMethod(&controller, "reconnect_keyboard_hook");
    QCOMPARE(controller.keyboard_connected, !use_shortcuts);
    QCOMPARE(fixture.keyboard.installed_handle() != nullptr, !use_shortcuts);
}

void TestPellix::ctrl_alt_h_reaches_the_spell_request() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    fixture.keyboard.held_keys = {0x11, 0x12};
    fixture.keyboard.press(0x48);
    QVERIFY(controller.hidden_features_dialog_open);
    QCOMPARE(open_windows<InputDialog>().size(), 1);
}

// The offscreen platform opens no page, as a desktop without xdg-open or a browser.
void TestPellix::help_that_cannot_open_shows_its_path_and_keeps_the_first_press() {
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("HiddenFeaturesHelpAlreadyShown"), false}});
    Pellix& controller = fixture.build();
    ModalRecorder notifications;

    controller.enter_hidden_feature_spell();
    const QString page =
        fixture.home.path() + QStringLiteral("/.local/share/QuellonTech/Tintara/help/spells.html");
    QCOMPARE(notifications.count(), 1);
    QVERIFY2(notifications.texts().first().contains(page), qPrintable(notifications.texts()[0]));
    QVERIFY(QFile::exists(page));
    QVERIFY(open_windows<InputDialog>().isEmpty());
    QCOMPARE(fixture.home.stored(QStringLiteral("HiddenFeaturesHelpAlreadyShown")).toBool(), false);

    controller.enter_hidden_feature_spell();
    QCOMPARE(open_windows<InputDialog>().size(), 1);
    QCOMPARE(notifications.count(), 1);
}

QTEST_MAIN(TestPellix)
#include "tst_Pellix.moc"
