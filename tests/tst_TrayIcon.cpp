#include "app/Pellix.h"
#include "color/ColorMode.h"
#include "color/ColorPellix.h"
#include "color/MagColorEffect.h"
#include "platform/NativeNames.h"
#include "platform/StatusPlace.h"
#include "spells/HiddenFeatures.h"
#include "support/FakeKeyboardHook.h"
#include "support/FakeMessageBox.h"
#include "support/FakeNativeLibraries.h"
#include "support/ModalRecorder.h"
#include "support/TemporaryHome.h"
#include "tray/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

const QString separator = QStringLiteral("---");
const QString hidden_features_entry = QStringLiteral("&Hidden features");
const QString hidden_features_title = QStringLiteral("Hidden features");
const QString hidden_features_text = QStringLiteral(
    "My dear Sorcerer,\nGood job! Hidden features are activated :)\nRight click to see your new "
    "magic button.");

QString icon_file(const QString& mode, bool inverted) {
    return QStringLiteral(":/images/pellix_") + mode +
           (inverted ? QStringLiteral("_inverted.png") : QStringLiteral(".png"));
}

QString hidden_features_icon_file(bool inverted) {
    return inverted ? QStringLiteral(":/images/hidden_features_inverted.png")
                    : QStringLiteral(":/images/hidden_features.png");
}

// Pixmaps hold premultiplied pixels, so both sides are compared in that form.
QImage image_of(const QIcon& icon) {
    return icon.pixmap(QSize(50, 50))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage image_of_file(const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QStringList entry_texts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) {
        texts << (action->isSeparator() ? separator : action->text());
    }
    return texts;
}

QAction* entry_named(QMenu* menu, const QString& text) {
    const auto actions = menu->actions();
    for (QAction* action : actions) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

QStringList checked_entries(QMenu* menu) {
    QStringList texts;
    const auto actions = menu->actions();
    for (const QAction* action : actions) {
        if (action->isChecked()) {
            texts << action->text();
        }
    }
    return texts;
}

void invoke(QObject* object, const char* slot) {
    QVERIFY2(QMetaObject::invokeMethod(object, slot), slot);
}

// Collects the debug lines written while alive, so that a test can show that nothing was written.
class LogCapture {
public:
    LogCapture() {
        captured().clear();
        previous = qInstallMessageHandler(&LogCapture::record);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() { qInstallMessageHandler(previous); }

    QStringList lines() const { return captured(); }

private:
    static QStringList& captured() {
        static QStringList lines;
        return lines;
    }
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtDebugMsg) {
            captured() << message;
        }
    }

    QtMessageHandler previous = nullptr;
};

// A desktop's own place for the icon (a top bar) that says where it shows it.
class FakeStatusPlace : public StatusPlace {
public:
    bool take_over(QSystemTrayIcon*) override { return true; }
    bool holds_icon() const override { return true; }
    bool notify(const QString&, const QString&) override { return false; }
    QRect icon_area() override { return area; }

    QRect area;
};

} // namespace

Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

class TestTrayIcon : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void menu_lists_entries_in_order_data();
    void menu_lists_entries_in_order();
    void info_entry_waits_for_first_status();
    void menu_entries_reach_controller();
    void exit_entry_ends_event_loop_with_neutral_colours();
    void mode_menu_checks_current_mode_data();
    void mode_menu_checks_current_mode();
    void mode_menu_entries_switch_mode_data();
    void mode_menu_entries_switch_mode();

    void icon_set_follows_switches_data();
    void icon_set_follows_switches();
    void every_mode_change_shows_in_icon_tooltip_and_menu_data();
    void every_mode_change_shows_in_icon_tooltip_and_menu();

    void middle_clicks_cycle_through_all_modes();
    void unknown_mode_reads_as_deuteranopia();
    void clicks_open_window_for_mode_data();
    void clicks_open_window_for_mode();
    void click_opens_window_next_to_the_icon_data();
    void click_opens_window_next_to_the_icon();

    void gesture_switches_hidden_features_on();
    void click_during_pause_starts_over();
    void time_limit_clears_gesture();
    void duration_timer_from_start_clears_partial_count_silently();
    void clicks_do_nothing_while_hidden_features_on();

private:
    void start_controller(const QVariantMap& settings = {});
    TrayIcon* tray() const { return controller->tray_icon; }
    QMenu* menu() const { return tray()->contextMenu(); }
    QMenu* mode_menu() const;
    QTimer* timer_with_interval(int interval_ms) const;
    void click(QSystemTrayIcon::ActivationReason reason = QSystemTrayIcon::Trigger, int times = 1);
    void reach_abra();
    void reach_cadabra();
    MAGCOLOREFFECT expected_effect(const QString& mode) const;
    std::vector<MAGCOLOREFFECT> applied_effects() const;

    QVariant stored(const QString& key) const { return home.stored(key); }

    TemporaryHome home;
    FakeNativeLibraries native;
    FakeMessageBox message_box;
    FakeKeyboardHook keyboard_hook;
    std::unique_ptr<Pellix> controller;
};

void TestTrayIcon::initTestCase() {
    native.add_library(NativeNames::magnification_library,
                       FakeNativeLibraries::magnification_entry_points());
}

void TestTrayIcon::cleanup() {
    controller.reset();
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->inherits("SetupDialog") || window->inherits("InputDialog")) {
            delete window;
        }
    }
}

// A returning user with hidden features off, so that the controller starts quietly and the
// gesture is live; `settings` adds to or replaces single keys.
void TestTrayIcon::start_controller(const QVariantMap& settings) {
    QFile::remove(home.settings_file());
    QVariantMap values = {{QStringLiteral("UseHiddenFeatures"), false},
                          {QStringLiteral("UseKeyboardShortcuts"), false}};
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        values.insert(it.key(), it.value());
    }
    home.write_settings(values);
    controller = std::make_unique<Pellix>();
}

QMenu* TestTrayIcon::mode_menu() const {
    QAction* entry = entry_named(menu(), QStringLiteral("Change mode"));
    return entry ? entry->menu() : nullptr;
}

QTimer* TestTrayIcon::timer_with_interval(int interval_ms) const {
    const auto timers = tray()->findChildren<QTimer*>();
    for (QTimer* timer : timers) {
        if (timer->interval() == interval_ms) {
            return timer;
        }
    }
    return nullptr;
}

void TestTrayIcon::click(QSystemTrayIcon::ActivationReason reason, int times) {
    for (int i = 0; i < times; ++i) {
        emit tray()->activated(reason);
    }
}

void TestTrayIcon::reach_abra() {
    click(QSystemTrayIcon::Trigger, 6);
}

void TestTrayIcon::reach_cadabra() {
    reach_abra();
    invoke(tray(), "spell_timer_finished");
}

MAGCOLOREFFECT TestTrayIcon::expected_effect(const QString& mode) const {
    const auto [s, d] = ColorPellix::slider_inputs(controller->severity, controller->delta);
    return MAGCOLOREFFECT::from_correction(ColorPellix().correction_matrix(mode, s, d));
}

std::vector<MAGCOLOREFFECT> TestTrayIcon::applied_effects() const {
    std::vector<MAGCOLOREFFECT> effects;
    for (const FakeNativeLibraries::Call& call : native.calls()) {
        if (call.name == NativeNames::mag_set_fullscreen_color_effect) {
            effects.push_back(call.effect);
        }
    }
    return effects;
}

void TestTrayIcon::menu_lists_entries_in_order_data() {
    QTest::addColumn<bool>("hidden_features");
    QTest::addColumn<bool>("inverted_gamma");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("entries_after_info");
    QTest::addColumn<bool>("inverted_menu_icon");

    const QStringList without = {separator,
                                 QStringLiteral("Settings"),
                                 QStringLiteral("&Setup"),
                                 QStringLiteral("Change mode"),
                                 separator,
                                 QStringLiteral("&Exit")};
    QStringList with = without;
    with.insert(4, hidden_features_entry);

    QTest::newRow("hidden features off") << false << false << "protanopia" << without << false;
    QTest::newRow("hidden features on") << true << false << "protanopia" << with << false;
    QTest::newRow("hidden features on, inverted") << true << true << "protanopia" << with << true;
    QTest::newRow("hidden features on, inverted but paused")
        << true << true << "paused" << with << false;
}

// Built from the stored switches at start-up, before anything else touches the menu.
void TestTrayIcon::menu_lists_entries_in_order() {
    QFETCH(bool, hidden_features);
    QFETCH(bool, inverted_gamma);
    QFETCH(QString, mode);
    QFETCH(QStringList, entries_after_info);
    QFETCH(bool, inverted_menu_icon);

    start_controller({{QStringLiteral("UseHiddenFeatures"), hidden_features},
                      {QStringLiteral("UseInvertedGamma"), inverted_gamma},
                      {QStringLiteral("Mode"), mode}});

    const QList<QAction*> entries = menu()->actions();
    QVERIFY(!entries.isEmpty());
    QAction* info = entries.first();
    QCOMPARE(info->text(), tray()->toolTip());
    QVERIFY(!info->isEnabled());
    QVERIFY(!info->isCheckable());
    QCOMPARE(entry_texts(entries.mid(1)), entries_after_info);

    QCOMPARE(entry_texts(mode_menu()->actions()),
             QStringList({"&Deuteranopia", "&Protanopia", "&Tritanopia", "&Paused"}));
    for (const QAction* entry : entries) {
        QVERIFY2(!entry->isCheckable(), qPrintable(entry->text()));
    }

    if (QAction* hidden = entry_named(menu(), hidden_features_entry)) {
        const QImage expected = image_of_file(hidden_features_icon_file(inverted_menu_icon));
        QVERIFY(!expected.isNull());
        QCOMPARE(image_of(hidden->icon()), expected);
        QVERIFY(image_of(hidden->icon()) !=
                image_of_file(hidden_features_icon_file(!inverted_menu_icon)));
    }
}

void TestTrayIcon::info_entry_waits_for_first_status() {
    start_controller();
    TrayIcon fresh(controller.get());
    QAction* info = fresh.contextMenu()->actions().value(0);
    QVERIFY(info);
    QCOMPARE(info->text(), QStringLiteral("Loading..."));
    QVERIFY(!info->isEnabled());

    fresh.set_pellix_info(QStringLiteral("Tritanopia / 30% / 80%"));
    QCOMPARE(info->text(), QStringLiteral("Tritanopia / 30% / 80%"));
}

void TestTrayIcon::menu_entries_reach_controller() {
    start_controller({{QStringLiteral("UseHiddenFeatures"), true}});

    entry_named(menu(), QStringLiteral("Settings"))->trigger();
    QVERIFY(controller->isVisible());
    controller->hide();

    entry_named(menu(), QStringLiteral("&Setup"))->trigger();
    QVERIFY(controller->setup_dialog_open);
    QCOMPARE(controller->mode, ColorPellix::paused);

    entry_named(menu(), hidden_features_entry)->trigger();
    QVERIFY(controller->hidden_features_dialog_open);
}

// The entry quits through the application's own event loop, which this test runs.
void TestTrayIcon::exit_entry_ends_event_loop_with_neutral_colours() {
    start_controller({{QStringLiteral("Mode"), QStringLiteral("protanopia")}});
    native.clear_calls();

    QTimer::singleShot(0, entry_named(menu(), QStringLiteral("&Exit")), &QAction::trigger);
    bool timed_out = false;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [&timed_out] {
        timed_out = true;
        QCoreApplication::exit(1);
    });
    guard.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!timed_out);
    QVERIFY(!applied_effects().empty());
    QCOMPARE(applied_effects().back(), MAGCOLOREFFECT::identity());
}

void TestTrayIcon::mode_menu_checks_current_mode_data() {
    QTest::addColumn<QString>("previous_mode");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("checked");

    QTest::newRow("deuteranopia") << "tritanopia"
                                  << "deuteranopia"
                                  << "&Deuteranopia";
    QTest::newRow("protanopia") << "deuteranopia"
                                << "protanopia"
                                << "&Protanopia";
    QTest::newRow("tritanopia") << "deuteranopia"
                                << "tritanopia"
                                << "&Tritanopia";
    QTest::newRow("paused after a mode") << "tritanopia"
                                         << "paused"
                                         << "&Paused";
    QTest::newRow("mode after paused") << "paused"
                                       << "tritanopia"
                                       << "&Tritanopia";
    QTest::newRow("unknown name") << "paused"
                                  << "achromatopsia"
                                  << "&Deuteranopia";
}

void TestTrayIcon::mode_menu_checks_current_mode() {
    QFETCH(QString, previous_mode);
    QFETCH(QString, mode);
    QFETCH(QString, checked);

    start_controller();
    controller->mode = previous_mode;
    tray()->refresh_tray_menu();
    controller->mode = mode;
    tray()->refresh_tray_menu();

    QCOMPARE(checked_entries(mode_menu()), QStringList(checked));
}

void TestTrayIcon::mode_menu_entries_switch_mode_data() {
    QTest::addColumn<QString>("previous_mode");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("mode");

    QTest::newRow("deuteranopia") << "paused"
                                  << "&Deuteranopia"
                                  << "deuteranopia";
    QTest::newRow("protanopia") << "deuteranopia"
                                << "&Protanopia"
                                << "protanopia";
    QTest::newRow("tritanopia") << "deuteranopia"
                                << "&Tritanopia"
                                << "tritanopia";
    QTest::newRow("paused") << "protanopia"
                            << "&Paused"
                            << "paused";
    QTest::newRow("paused again") << "paused"
                                  << "&Paused"
                                  << "paused";
    QTest::newRow("same mode again") << "tritanopia"
                                     << "&Tritanopia"
                                     << "tritanopia";
}

void TestTrayIcon::mode_menu_entries_switch_mode() {
    QFETCH(QString, previous_mode);
    QFETCH(QString, entry);
    QFETCH(QString, mode);

    start_controller({{QStringLiteral("Mode"), previous_mode}});
    native.clear_calls();

    entry_named(mode_menu(), entry)->trigger();

    QCOMPARE(controller->mode, mode);
    QCOMPARE(checked_entries(mode_menu()), QStringList(entry));
    QCOMPARE(stored(QStringLiteral("Mode")).toString(), mode);
    QVERIFY(!applied_effects().empty());
    QCOMPARE(applied_effects().back(), expected_effect(mode));
    QCOMPARE(tray()->toolTip(), menu()->actions().first()->text());
    QVERIFY(tray()->toolTip().startsWith(ColorPellix::display_name(mode)));
}

void TestTrayIcon::icon_set_follows_switches_data() {
    QTest::addColumn<bool>("first_inverted_icons");
    QTest::addColumn<bool>("first_inverted_gamma");
    QTest::addColumn<QString>("first_mode");
    QTest::addColumn<bool>("inverted_icons");
    QTest::addColumn<bool>("inverted_gamma");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("inverted_set");

    QTest::newRow("normal set by default")
        << true << false << "deuteranopia" << true << false << "deuteranopia" << false;
    QTest::newRow("inversion on loads the inverted set")
        << true << false << "deuteranopia" << true << true << "protanopia" << true;
    QTest::newRow("inversion off loads the normal set again")
        << true << true << "deuteranopia" << true << false << "tritanopia" << false;
    QTest::newRow("paused shows the normal set")
        << true << true << "deuteranopia" << true << true << "paused" << false;
    QTest::newRow("leaving paused loads the inverted set")
        << true << true << "paused" << true << true << "tritanopia" << true;
    QTest::newRow("inversion switched off during a pause")
        << true << true << "deuteranopia" << true << false << "paused" << false;
    QTest::newRow("inverted set stays loaded when inverted icons are off")
        << true << true << "deuteranopia" << false << false << "tritanopia" << true;
    QTest::newRow("inverted set stays loaded when paused with inverted icons off")
        << true << true << "deuteranopia" << false << true << "paused" << true;
    QTest::newRow("normal set stays loaded when inverted icons are off")
        << false << true << "deuteranopia" << false << true << "protanopia" << false;
}

void TestTrayIcon::icon_set_follows_switches() {
    QFETCH(bool, first_inverted_icons);
    QFETCH(bool, first_inverted_gamma);
    QFETCH(QString, first_mode);
    QFETCH(bool, inverted_icons);
    QFETCH(bool, inverted_gamma);
    QFETCH(QString, mode);
    QFETCH(bool, inverted_set);

    start_controller({{QStringLiteral("UseHiddenFeatures"), true}});
    controller->use_inverted_icons = first_inverted_icons;
    controller->use_inverted_gamma = first_inverted_gamma;
    controller->mode = first_mode;
    tray()->refresh_tray_menu();

    controller->use_inverted_icons = inverted_icons;
    controller->use_inverted_gamma = inverted_gamma;
    controller->mode = mode;
    tray()->refresh_tray_menu();
    tray()->update_icon();

    const QImage expected = image_of_file(icon_file(mode, inverted_set));
    QVERIFY2(!expected.isNull(), qPrintable(icon_file(mode, inverted_set)));
    QCOMPARE(image_of(tray()->icon()), expected);
    QVERIFY(image_of(tray()->icon()) != image_of_file(icon_file(mode, !inverted_set)));
    QCOMPARE(image_of(entry_named(menu(), hidden_features_entry)->icon()),
             image_of_file(hidden_features_icon_file(inverted_set)));
}

void TestTrayIcon::every_mode_change_shows_in_icon_tooltip_and_menu_data() {
    QTest::addColumn<QString>("first_mode");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("inverted_set");

    // Inverted icons and the inversion switch are on: the inverted set belongs to every mode but
    // "paused".
    QTest::newRow("setup starts") << "protanopia"
                                  << "setup"
                                  << "paused" << false;
    QTest::newRow("setup choice") << "protanopia"
                                  << "setup choice"
                                  << "tritanopia" << true;
    QTest::newRow("middle click") << "protanopia"
                                  << "middle click"
                                  << "tritanopia" << true;
    QTest::newRow("mode menu") << "tritanopia"
                               << "mode menu"
                               << "paused" << false;
    QTest::newRow("reset settings") << "tritanopia"
                                    << "reset settings"
                                    << "deuteranopia" << false;
}

void TestTrayIcon::every_mode_change_shows_in_icon_tooltip_and_menu() {
    QFETCH(QString, first_mode);
    QFETCH(QString, change);
    QFETCH(QString, mode);
    QFETCH(bool, inverted_set);
    ModalRecorder notifications;
    start_controller({{QStringLiteral("Mode"), first_mode},
                      {QStringLiteral("UseInvertedIcons"), true},
                      {QStringLiteral("UseInvertedGamma"), true}});
    controller->update();
    QCOMPARE(image_of(tray()->icon()), image_of_file(icon_file(first_mode, true)));

    if (change == QLatin1String("setup")) {
        controller->setup_pellix();
    } else if (change == QLatin1String("setup choice")) {
        controller->setup_pellix();
        QVERIFY(QMetaObject::invokeMethod(controller.get(), "setup_changed",
                                          Q_ARG(QString, QStringLiteral("tritanopia"))));
    } else if (change == QLatin1String("middle click")) {
        click(QSystemTrayIcon::MiddleClick);
    } else if (change == QLatin1String("mode menu")) {
        entry_named(mode_menu(), QStringLiteral("&Paused"))->trigger();
    } else {
        controller->hidden_features->cast_spell("reset settings");
    }

    QCOMPARE(controller->mode, mode);
    QCOMPARE(image_of(tray()->icon()), image_of_file(icon_file(mode, inverted_set)));
    QCOMPARE(checked_entries(mode_menu()),
             QStringList(QString::fromLatin1(ColorMode::for_name(mode).menu_text)));
    QVERIFY(tray()->toolTip().startsWith(ColorPellix::display_name(mode)));
    QCOMPARE(menu()->actions().first()->text(), tray()->toolTip());
}

void TestTrayIcon::middle_clicks_cycle_through_all_modes() {
    start_controller({{QStringLiteral("Mode"), QStringLiteral("deuteranopia")}});

    const QStringList cycle = {"protanopia", "tritanopia", "paused", "deuteranopia", "protanopia"};
    for (const QString& mode : cycle) {
        native.clear_calls();
        click(QSystemTrayIcon::MiddleClick);

        QCOMPARE(controller->mode, mode);
        QCOMPARE(stored(QStringLiteral("Mode")).toString(), mode);
        QVERIFY(!applied_effects().empty());
        QCOMPARE(applied_effects().back(), expected_effect(mode));
        QCOMPARE(image_of(tray()->icon()), image_of_file(icon_file(mode, false)));
        QVERIFY(tray()->toolTip().startsWith(ColorPellix::display_name(mode)));
    }
}

void TestTrayIcon::unknown_mode_reads_as_deuteranopia() {
    start_controller({{QStringLiteral("Mode"), QStringLiteral("tritanopia")}});
    controller->mode = QStringLiteral("achromatopsia");

    tray()->update_icon();
    QCOMPARE(image_of(tray()->icon()), image_of_file(icon_file(ColorPellix::deuteranopia, false)));

    tray()->change_pellix_mode();
    QCOMPARE(controller->mode, ColorPellix::deuteranopia);
    QCOMPARE(stored(QStringLiteral("Mode")).toString(), ColorPellix::deuteranopia);
}

void TestTrayIcon::clicks_open_window_for_mode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("settings_window");
    QTest::addColumn<bool>("setup_dialog");

    QTest::newRow("left click") << "tritanopia" << QSystemTrayIcon::Trigger << true << false;
    QTest::newRow("double click") << "protanopia" << QSystemTrayIcon::DoubleClick << true << false;
    QTest::newRow("left click while paused")
        << "paused" << QSystemTrayIcon::Trigger << false << true;
    QTest::newRow("double click while paused")
        << "paused" << QSystemTrayIcon::DoubleClick << false << true;
    QTest::newRow("right click") << "tritanopia" << QSystemTrayIcon::Context << false << false;
    QTest::newRow("unknown") << "paused" << QSystemTrayIcon::Unknown << false << false;
}

void TestTrayIcon::clicks_open_window_for_mode() {
    QFETCH(QString, mode);
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, settings_window);
    QFETCH(bool, setup_dialog);

    start_controller({{QStringLiteral("Mode"), mode}, {QStringLiteral("UseHiddenFeatures"), true}});
    click(reason);

    QCOMPARE(controller->isVisible(), settings_window);
    QCOMPARE(controller->setup_dialog_open, setup_dialog);
    QCOMPARE(controller->mode, mode);
}

// Six clicks, six quiet seconds on the real timer, six more clicks.
// Icons at the screen's edges, where a window centred on them would stick out.
void TestTrayIcon::click_opens_window_next_to_the_icon_data() {
    QTest::addColumn<QRect>("icon");
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("top bar, right corner") << QRect(room.right() - 29, room.top(), 30, 24);
    QTest::newRow("top bar, middle") << QRect(room.center().x(), room.top(), 30, 24);
    QTest::newRow("task bar, left corner") << QRect(room.left(), room.bottom() - 23, 30, 24);
}

void TestTrayIcon::click_opens_window_next_to_the_icon() {
    QFETCH(QRect, icon);
    FakeStatusPlace top_bar;
    top_bar.area = icon;
    StatusPlace::install(&top_bar);
    const auto uninstall = qScopeGuard([] { StatusPlace::install(nullptr); });
    start_controller({{QStringLiteral("Mode"), ColorPellix::protanopia}});

    click();
    QVERIFY(controller->isVisible());
    const QRect window = controller->frameGeometry();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(room.contains(window), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                   .arg(window.x())
                                                   .arg(window.y())
                                                   .arg(window.width())
                                                   .arg(window.height())));
    QVERIFY(window.left() <= icon.center().x() && icon.center().x() <= window.right());
    QVERIFY(window.top() == icon.bottom() + 1 || window.bottom() + 1 == icon.top());
}

void TestTrayIcon::gesture_switches_hidden_features_on() {
    ModalRecorder notifications;
    start_controller();

    reach_abra();
    QTimer* pause = timer_with_interval(6000);
    QTimer* limit = timer_with_interval(30000);
    QVERIFY(pause && limit);
    QVERIFY(pause->isSingleShot() && limit->isSingleShot());
    QVERIFY(pause->isActive());
    QVERIFY(limit->isActive());
    QVERIFY(limit->remainingTime() > 29000);

    QTRY_VERIFY_WITH_TIMEOUT(!pause->isActive(), 8000);

    click(QSystemTrayIcon::Trigger, 5);
    click();

    QVERIFY(controller->use_hidden_features);
    QCOMPARE(notifications.titles(), QStringList(hidden_features_title));
    QCOMPARE(notifications.texts(), QStringList(hidden_features_text));
    QVERIFY(entry_named(menu(), hidden_features_entry));
    QCOMPARE(stored(QStringLiteral("UseHiddenFeatures")).toBool(), true);
}

void TestTrayIcon::click_during_pause_starts_over() {
    ModalRecorder notifications;
    start_controller();

    reach_abra();
    click(QSystemTrayIcon::Trigger, 1);
    invoke(tray(), "spell_timer_finished");

    // The series after the warning is a first series again, not the finishing one.
    reach_abra();
    QVERIFY(!controller->use_hidden_features);
    QCOMPARE(notifications.count(), 0);
    QCOMPARE(stored(QStringLiteral("UseHiddenFeatures")).toBool(), false);
}

void TestTrayIcon::time_limit_clears_gesture() {
    ModalRecorder notifications;
    start_controller();

    reach_cadabra();
    click(QSystemTrayIcon::Trigger, 3);
    invoke(tray(), "spell_duration_timer_finished");

    reach_abra();
    QVERIFY(!controller->use_hidden_features);
    QCOMPARE(notifications.count(), 0);
}

void TestTrayIcon::duration_timer_from_start_clears_partial_count_silently() {
    start_controller();
    QTimer* limit = timer_with_interval(30000);
    QVERIFY(limit);
    QVERIFY(limit->isActive());

    click(QSystemTrayIcon::Trigger, 4);
    {
        LogCapture log;
        invoke(tray(), "spell_duration_timer_finished");
        QCOMPARE(log.lines(), QStringList());
    }
    click(QSystemTrayIcon::Trigger, 5);
}

void TestTrayIcon::clicks_do_nothing_while_hidden_features_on() {
    ModalRecorder notifications;
    start_controller({{QStringLiteral("UseHiddenFeatures"), true}});
    QTimer* pause = timer_with_interval(6000);
    QVERIFY(pause);

    {
        LogCapture log;
        click(QSystemTrayIcon::Trigger, 12);
        QCOMPARE(log.lines(), QStringList());
    }
    QVERIFY(!pause->isActive());
    QVERIFY(controller->use_hidden_features);
    QCOMPARE(notifications.count(), 0);
}

QTEST_MAIN(TestTrayIcon)
#include "tst_TrayIcon.moc"
