#include "app/Pellix.h"
#include "app/PellixForm.h"
#include "app/VendorSite.h"
#include "settings/SaveManager.h"
#include "spells/HiddenFeatures.h"
#include "spells/SpellParser.h"
#include "support/ControllerFixture.h"
#include "support/ModalRecorder.h"
#include "support/RecordingXdgOpen.h"
#include "tray/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSlider>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>

using StoredSettings = QMap<QString, QString>;

namespace {

const QString invalid_title = QStringLiteral("Invalid spell");

QString invalid_message(const QString& typed) {
    return QStringLiteral("The spell \"") + typed +
           QStringLiteral("\" seems wrong. Check the syntax or try with some other hidden "
                          "feature.\nUse \"help\" to see the list of all hidden features :)");
}

bool& flag_of(Pellix& controller, const QString& key) {
    static const QMap<QString, bool Pellix::*> flags{
        {"UseHiddenFeatures", &Pellix::use_hidden_features},
        {"StartAtStartup", &Pellix::start_at_startup},
        {"CreateShortcutsAutomatically", &Pellix::create_shortcuts_automatically},
        {"UseSpinningTrayIcon", &Pellix::use_spinning_tray_icon},
        {"UseInvertedGamma", &Pellix::use_inverted_gamma},
        {"UseHiddenFeaturesNotifications", &Pellix::use_hidden_features_notifications},
        {"UseInvertedIcons", &Pellix::use_inverted_icons},
        {"UseKeyboardShortcuts", &Pellix::use_keyboard_shortcuts},
        {"SendPageViews", &Pellix::send_page_views},
    };
    return controller.*flags.value(key);
}

// What is on disk, read as text, so that a value only held in memory does not count as saved.
StoredSettings read_settings_file(const QString& path) {
    QFile file(path);
    StoredSettings values;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return values;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const QString& line : lines) {
        const int separator = line.indexOf('=');
        if (separator > 0) {
            values.insert(line.left(separator), line.mid(separator + 1));
        }
    }
    return values;
}

} // namespace

class TestHiddenFeatures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void flag_spells_set_store_and_announce_data();
    void flag_spells_set_store_and_announce();
    void hidden_features_spell_rebuilds_the_menu();
    void start_at_startup_follows_the_login_entry();
    void keyboard_shortcuts_follow_the_hook();
    void notification_spell_announces_under_the_old_value_data();
    void notification_spell_announces_under_the_old_value();
    void notifications_off_silences_every_spell_data();
    void notifications_off_silences_every_spell();
    void monitor_spells_data();
    void monitor_spells();
    void disabling_a_monitor_twice_keeps_one_entry();
    void reset_colors_changes_no_setting_data();
    void reset_colors_changes_no_setting();
    void reset_settings_restores_every_default();
    void invert_twice_returns_to_the_first_value();
    void cursor_spells_choose_the_cursor_data();
    void cursor_spells_choose_the_cursor();
    void help_opens_a_local_page_listing_every_spell();
    void page_spells_open_the_browser_data();
    void page_spells_open_the_browser();
    void deadpoll_spells_do_nothing_visible_data();
    void deadpoll_spells_do_nothing_visible();
    void invalid_spells_quote_the_text_as_typed_data();
    void invalid_spells_quote_the_text_as_typed();
    void every_spell_saves_the_settings_data();
    void every_spell_saves_the_settings();
    void hostile_bytes_are_an_invalid_spell_data();
    void hostile_bytes_are_an_invalid_spell();

private:
    void cast(const QByteArray& spell) {
        controller->hidden_features->cast_spell(spell.toStdString());
    }

    StoredSettings stored() const { return read_settings_file(fixture->home.settings_file()); }

    QString autostart_entry_path() const {
        return fixture->home.config_path() + QStringLiteral("/autostart/Tintara.desktop");
    }

    RecordingXdgOpen browser;
    std::unique_ptr<ModalRecorder> notifications;
    std::unique_ptr<ControllerFixture> fixture;
    Pellix* controller = nullptr;
};

// The names the program runs under; the start-at-login entry is named after the application.
void TestHiddenFeatures::initTestCase() {
    QCoreApplication::setOrganizationName("QuellonTech");
    QCoreApplication::setApplicationName("Tintara");
    QVERIFY(browser.is_ready());
}

// Every test gets its own home and a controller built on the settings of a returning user.
void TestHiddenFeatures::init() {
    notifications = std::make_unique<ModalRecorder>();
    fixture = std::make_unique<ControllerFixture>();
    controller = &fixture->build();
    QCOMPARE(notifications->titles(), QStringList());
    browser.clear();
}

void TestHiddenFeatures::cleanup() {
    QCOMPARE(fixture->message_box.count(), 0);
    controller = nullptr;
    fixture.reset();
    notifications.reset();
}

void TestHiddenFeatures::flag_spells_set_store_and_announce_data() {
    QTest::addColumn<QByteArray>("spell");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("value");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    QTest::newRow("enable hidden features")
        << QByteArray("enable hidden features") << "UseHiddenFeatures" << true << QString()
        << QString();
    QTest::newRow("disable hidden features")
        << QByteArray("Disable Hidden Features") << "UseHiddenFeatures" << false
        << "Hidden features disabled"
        << "Hidden features are disabled. To enable them again see the Hidden features article in "
           "the Tintara website.";
    QTest::newRow("yes start at startup") << QByteArray("yes start at startup") << "StartAtStartup"
                                          << true << "Start at startup enabled"
                                          << "Tintara will start when you turn ON your computer";
    QTest::newRow("halt start at startup")
        << QByteArray("halt start at startup") << "StartAtStartup" << false
        << "Start at startup disabled"
        << "Tintara will not start when you turn ON your computer";
    QTest::newRow("on create shortcuts automatically")
        << QByteArray("on create shortcuts automatically") << "CreateShortcutsAutomatically" << true
        << "Create shortcuts enabled"
        << "Tintara will create shortcuts automatically. This is used to add Tintara to the start "
           "menu automatically";
    QTest::newRow("off create shortcuts automatically")
        << QByteArray("off create shortcuts automatically") << "CreateShortcutsAutomatically"
        << false << "Create shortcuts disabled"
        << "Tintara will not create shortcuts automatically. This feature was used to add Tintara "
           "to the start menu automatically";
    QTest::newRow("use tray icon rotation")
        << QByteArray("use tray icon rotation") << "UseSpinningTrayIcon" << true
        << "Tray icon rotation is enabled"
        << "The choice is kept, but this version of Tintara never rotates its icon.";
    QTest::newRow("stop tray icon rotation")
        << QByteArray("STOP tray icon rotation") << "UseSpinningTrayIcon" << false
        << "Tray icon rotation is disabled"
        << "The choice is kept; this version of Tintara never rotates its icon.";
    QTest::newRow("true inverted icons") << QByteArray("true inverted icons") << "UseInvertedIcons"
                                         << true << "Inverted icons enabled"
                                         << "They are used in inverted mode";
    QTest::newRow("false inverted icons")
        << QByteArray("false inverted icons") << "UseInvertedIcons" << false
        << "Inverted icons disabled"
        << "Inverted mode keeps the normal icons";
    QTest::newRow("enable keyboard shortcuts")
        << QByteArray("enable keyboard shortcuts") << "UseKeyboardShortcuts" << true
        << "Keyboard shortcuts enabled"
        << "You can now change Tintara settings via the keyboard";
    QTest::newRow("disable keyboard shortcuts")
        << QByteArray("disable keyboard shortcuts") << "UseKeyboardShortcuts" << false
        << "Keyboard shortcuts disabled"
        << "Tintara keyboard shortcuts are disabled";
    QTest::newRow("disable page views")
        << QByteArray("disable page views") << "SendPageViews" << false << "Page views disabled"
        << "Tintara will no longer tell www.tintara.example when it starts.";
    QTest::newRow("enable page views")
        << QByteArray("enable page views") << "SendPageViews" << true << "Page views enabled"
        << "Tintara will tell www.tintara.example each time it starts. It sends nothing else.";
}

// Each spell starts from the opposite value, in memory and on disk, so a spell that changes or
// saves nothing is caught.
void TestHiddenFeatures::flag_spells_set_store_and_announce() {
    QFETCH(QByteArray, spell);
    QFETCH(QString, key);
    QFETCH(bool, value);
    QFETCH(QString, title);
    QFETCH(QString, message);
    flag_of(*controller, key) = !value;
    controller->save_manager->save();

    cast(spell);

    QCOMPARE(flag_of(*controller, key), value);
    QCOMPARE(stored().value(key), value ? QString("true") : QString("false"));
    QCOMPARE(notifications->titles(), title.isEmpty() ? QStringList() : QStringList{title});
    QCOMPARE(notifications->texts(), message.isEmpty() ? QStringList() : QStringList{message});
}

namespace {

bool menu_offers_hidden_features(const Pellix& controller) {
    const auto actions = controller.tray_icon->contextMenu()->actions();
    return std::any_of(actions.begin(), actions.end(), [](const QAction* action) {
        return action->text() == QStringLiteral("&Hidden features");
    });
}

} // namespace

void TestHiddenFeatures::hidden_features_spell_rebuilds_the_menu() {
    cast("disable hidden features");
    QVERIFY(!menu_offers_hidden_features(*controller));

    cast("enable hidden features");
    QVERIFY(menu_offers_hidden_features(*controller));
}

void TestHiddenFeatures::start_at_startup_follows_the_login_entry() {
    cast("disable start at startup");
    QVERIFY(!QFile::exists(autostart_entry_path()));

    cast("enable start at startup");
    QVERIFY2(QFile::exists(autostart_entry_path()), qPrintable(autostart_entry_path()));

    cast("disable start at startup");
    QVERIFY(!QFile::exists(autostart_entry_path()));
    QCOMPARE(stored().value("StartAtStartup"), QString("false"));
}

void TestHiddenFeatures::keyboard_shortcuts_follow_the_hook() {
    QVERIFY(controller->keyboard_connected);
    QVERIFY(fixture->keyboard.installed_handle() != nullptr);

    cast("disable keyboard shortcuts");
    QVERIFY(!controller->keyboard_connected);
    QVERIFY(fixture->keyboard.installed_handle() == nullptr);

    cast("enable keyboard shortcuts");
    QVERIFY(controller->keyboard_connected);
    QVERIFY(fixture->keyboard.installed_handle() != nullptr);
}

void TestHiddenFeatures::notification_spell_announces_under_the_old_value_data() {
    QTest::addColumn<bool>("before");
    QTest::addColumn<QByteArray>("spell");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("messages");

    const QString enabled_text = "Hidden features notifications are enabled. They are show so you "
                                 "will know when your spell is successful";
    const QString disabled_text = "Hidden features notifications are disabled. This is the last "
                                  "notification that you will see";
    QTest::newRow("on, switched off")
        << true << QByteArray("disable hidden features notifications") << false
        << QStringList{"Notifications disabled"} << QStringList{disabled_text};
    QTest::newRow("off, switched on") << false << QByteArray("enable hidden features notifications")
                                      << true << QStringList{} << QStringList{};
    QTest::newRow("on, switched on")
        << true << QByteArray("on hidden features notifications") << true
        << QStringList{"Notifications enabled"} << QStringList{enabled_text};
    QTest::newRow("off, switched off") << false << QByteArray("no hidden features notifications")
                                       << false << QStringList{} << QStringList{};
}

void TestHiddenFeatures::notification_spell_announces_under_the_old_value() {
    QFETCH(bool, before);
    QFETCH(QByteArray, spell);
    QFETCH(bool, after);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, messages);
    controller->use_hidden_features_notifications = before;
    const bool hidden_features_before = controller->use_hidden_features;

    cast(spell);

    QCOMPARE(controller->use_hidden_features_notifications, after);
    QCOMPARE(controller->use_hidden_features, hidden_features_before);
    QCOMPARE(stored().value("UseHiddenFeaturesNotifications"),
             after ? QString("true") : QString("false"));
    QCOMPARE(notifications->titles(), titles);
    QCOMPARE(notifications->texts(), messages);
}

void TestHiddenFeatures::notifications_off_silences_every_spell_data() {
    QTest::addColumn<QByteArray>("spell");

    QTest::newRow("flag") << QByteArray("disable tray icon rotation");
    QTest::newRow("monitor") << QByteArray("disable monitor 3");
    QTest::newRow("reset colors") << QByteArray("reset colors");
    QTest::newRow("invert") << QByteArray("invert");
    QTest::newRow("software cursor") << QByteArray("enable software cursor");
    QTest::newRow("hidden features off") << QByteArray("disable hidden features");
    QTest::newRow("invalid spell") << QByteArray("Hello");
}

void TestHiddenFeatures::notifications_off_silences_every_spell() {
    QFETCH(QByteArray, spell);
    controller->use_hidden_features_notifications = false;

    cast(spell);

    QCOMPARE(notifications->titles(), QStringList());
}

void TestHiddenFeatures::monitor_spells_data() {
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QByteArray>("spell");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored_list");

    QTest::newRow("disable monitor 2")
        << QList<int>{} << QByteArray("disable monitor 2") << QList<int>{2} << "Monitor 2 disabled"
        << "Tintara will not apply color changes to Monitor 2"
        << "2:";
    QTest::newRow("already ignored") << QList<int>{1, 2} << QByteArray("halt monitor 2")
                                     << QList<int>{1, 2} << "Monitor 2 disabled"
                                     << "Tintara will not apply color changes to Monitor 2"
                                     << "1:2:";
    QTest::newRow("enable removes every occurrence")
        << QList<int>{2, 3, 2} << QByteArray("Enable Monitor 2") << QList<int>{3}
        << "Monitor 2 enabled"
        << "Tintara will apply color changes to Monitor 2"
        << "3:";
    QTest::newRow("enable one not ignored")
        << QList<int>{4} << QByteArray("on monitor 5") << QList<int>{4} << "Monitor 5 enabled"
        << "Tintara will apply color changes to Monitor 5"
        << "4:";
    const auto refused = [](const char* number) {
        return QStringLiteral("There is no monitor %1. Monitors are numbered from 1 to 99 in the "
                              "order that the system lists them. Monitors found now: 1.")
            .arg(QLatin1String(number));
    };
    QTest::newRow("zero is refused") << QList<int>{} << QByteArray("disable monitor 0")
                                     << QList<int>{} << "Monitor not changed" << refused("0") << "";
    QTest::newRow("negative is refused")
        << QList<int>{} << QByteArray("off monitor -1") << QList<int>{} << "Monitor not changed"
        << refused("-1") << "";
    QTest::newRow("beyond 32 bits is refused whole")
        << QList<int>{} << QByteArray("disable monitor 4294967298") << QList<int>{}
        << "Monitor not changed" << refused("4294967298") << "";
    QTest::newRow("one past the last is refused")
        << QList<int>{} << QByteArray("enable monitor 100") << QList<int>{} << "Monitor not changed"
        << refused("100") << "";
    QTest::newRow("the last") << QList<int>{} << QByteArray("disable monitor 99") << QList<int>{99}
                              << "Monitor 99 disabled"
                              << "Tintara will not apply color changes to Monitor 99"
                              << "99:";
    QTest::newRow("a huge number is not an older list's entry")
        << QList<int>{2} << QByteArray("enable monitor 4294967298") << QList<int>{2}
        << "Monitor not changed" << refused("4294967298") << "2:";
    QTest::newRow("an older list's zero can be enabled")
        << QList<int>{0, 2} << QByteArray("enable monitor 0") << QList<int>{2}
        << "Monitor 0 enabled"
        << "Tintara will apply color changes to Monitor 0"
        << "2:";
}

void TestHiddenFeatures::monitor_spells() {
    QFETCH(QList<int>, before);
    QFETCH(QByteArray, spell);
    QFETCH(QList<int>, after);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, stored_list);
    controller->ignored_monitors = before;
    // Saved, the list is announced and reaches the colour layer before the spell.
    controller->save_manager->save();
    const std::size_t lists_fed = fixture->monitors.lists.size();

    cast(spell);

    QCOMPARE(controller->ignored_monitors, after);
    if (title == QLatin1String("Monitor not changed")) {
        QCOMPARE(fixture->monitors.lists.size(), lists_fed);
    } else {
        QVERIFY(!fixture->monitors.lists.empty());
        QCOMPARE(fixture->monitors.lists.back(), std::vector<int>(after.begin(), after.end()));
    }
    QCOMPARE(stored().value("IgnoreMonitors"), stored_list);
    QCOMPARE(notifications->titles(), QStringList{title});
    QCOMPARE(notifications->texts(), QStringList{message});
}

void TestHiddenFeatures::disabling_a_monitor_twice_keeps_one_entry() {
    cast("disable monitor 2");
    cast("disable monitor 2");

    QCOMPARE(controller->ignored_monitors, QList<int>{2});
    QCOMPARE(stored().value("IgnoreMonitors"), QString("2:"));
    QCOMPARE(notifications->titles(), (QStringList{"Monitor 2 disabled", "Monitor 2 disabled"}));
}

void TestHiddenFeatures::reset_colors_changes_no_setting_data() {
    QTest::addColumn<QByteArray>("spell");

    QTest::newRow("reset") << QByteArray("reset");
    QTest::newRow("reset colors") << QByteArray("Reset  Colors");
}

void TestHiddenFeatures::reset_colors_changes_no_setting() {
    QFETCH(QByteArray, spell);
    controller->mode = "protanopia";
    controller->ignored_monitors = {3};
    controller->update();
    controller->hidden_features->cast_spell("enable deadpoll");
    QVERIFY(!(fixture->last_effect() == MAGCOLOREFFECT::identity()));
    const StoredSettings before = stored();

    cast(spell);

    QCOMPARE(fixture->last_effect(), MAGCOLOREFFECT::identity());
    QCOMPARE(stored(), before);
    QCOMPARE(controller->mode, QString("protanopia"));
    QCOMPARE(notifications->titles(), QStringList{"Reset colors"});
    QCOMPARE(notifications->texts(), QStringList{"Screen colors are reset to default values"});
}

void TestHiddenFeatures::reset_settings_restores_every_default() {
    Pellix& c = *controller;
    c.mode = "tritanopia";
    c.delta = 20;
    c.severity = 80;
    c.use_hidden_features = false;
    c.start_at_startup = false;
    c.create_shortcuts_automatically = false;
    c.use_spinning_tray_icon = false;
    c.use_inverted_gamma = true;
    c.hidden_features_help_already_shown = true;
    c.use_inverted_icons = false;
    c.use_keyboard_shortcuts = false;
    c.ignored_monitors = {1, 3};
    c.send_page_views = false;
    controller->hidden_features->cast_spell("disable keyboard shortcuts");
    controller->hidden_features->cast_spell("disable hidden features notifications");
    notifications->clear();

    cast("reset settings");

    const StoredSettings expected{
        {"SaveVersion", "2"},
        {"IsFirstStart", "true"},
        {"Mode", "deuteranopia"},
        {"Delta", "100"},
        {"Severity", "50"},
        {"UseHiddenFeatures", "true"},
        {"StartAtStartup", "true"},
        {"CreateShortcutsAutomatically", "true"},
        {"UseSpinningTrayIcon", "true"},
        {"UseInvertedGamma", "false"},
        {"UseHiddenFeaturesNotifications", "true"},
        {"HiddenFeaturesHelpAlreadyShown", "false"},
        {"UseInvertedIcons", "true"},
        {"UseKeyboardShortcuts", "true"},
        {"IgnoreMonitors", ""},
        {"NoNotificationAreaTold", "false"},
        {"SendPageViews", "true"},
        {"ColorEffectsReasonTold", ""},
    };
    QCOMPARE(stored(), expected);
    // Restored notifications announce the reset itself.
    QCOMPARE(notifications->titles(), QStringList{"Reset settings"});
    QCOMPARE(notifications->texts(), QStringList{"Tintara settings are reset to default values"});
    // The running program follows the restored settings at once.
    QVERIFY(c.ignored_monitors.isEmpty());
    QCOMPARE(fixture->monitors.lists.back(), std::vector<int>());
    QVERIFY(c.keyboard_connected);
    QVERIFY(fixture->keyboard.installed_handle() != nullptr);
    QCOMPARE(c.ui->delta_slider->value(), 100);
    QCOMPARE(c.ui->severity_slider->value(), 50);
    QVERIFY(QFile::exists(autostart_entry_path()));
}

void TestHiddenFeatures::invert_twice_returns_to_the_first_value() {
    const bool first = controller->use_inverted_gamma;

    cast("invert");
    QCOMPARE(controller->use_inverted_gamma, !first);
    QCOMPARE(stored().value("UseInvertedGamma"), !first ? QString("true") : QString("false"));

    cast("Invert Colors");
    QCOMPARE(controller->use_inverted_gamma, first);
    QCOMPARE(stored().value("UseInvertedGamma"), first ? QString("true") : QString("false"));

    QCOMPARE(notifications->titles(), (QStringList{"Invert", "Invert"}));
    const QString on = QStringLiteral("Inverted mode is on: the tray icon uses its inverted "
                                      "artwork. The screen's colors are not inverted.");
    const QString off =
        QStringLiteral("Inverted mode is off: the tray icon uses its normal artwork.");
    QCOMPARE(notifications->texts(), first ? (QStringList{off, on}) : (QStringList{on, off}));
}

void TestHiddenFeatures::cursor_spells_choose_the_cursor_data() {
    QTest::addColumn<QByteArray>("spell");
    QTest::addColumn<bool>("software");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    const QString software_text = "Color changes will apply also on the cursor. If it starts to "
                                  "dissappear use disable software cursor to make it bright again.";
    const QString hardware_text =
        "Color changes will not apply on the cursor. If you don't like the bright blue cursor at "
        "night use enable software cursor to make apply color changes on the cursor.";
    QTest::newRow("Enable Software Cursor") << QByteArray("Enable Software Cursor") << true
                                            << "Software cursor enabled" << software_text;
    QTest::newRow("start software mouse")
        << QByteArray("start software mouse") << true << "Software cursor enabled" << software_text;
    QTest::newRow("stop software cursor") << QByteArray("stop software cursor") << false
                                          << "Hardware cursor enabled" << hardware_text;
    QTest::newRow("disable software mouse") << QByteArray("disable software mouse") << false
                                            << "Hardware cursor enabled" << hardware_text;
}

void TestHiddenFeatures::cursor_spells_choose_the_cursor() {
    QFETCH(QByteArray, spell);
    QFETCH(bool, software);
    QFETCH(QString, title);
    QFETCH(QString, message);
    const StoredSettings before = stored();

    cast(spell);

    QCOMPARE(fixture->cursor.choices, std::vector<bool>{software});
    QCOMPARE(notifications->titles(), QStringList{title});
    QCOMPARE(notifications->texts(), QStringList{message});
    QCOMPARE(stored(), before);
}

// Every spell the page names is one the program knows, and every pattern of the table is shown by
// at least one example, so the page cannot fall behind the spells.
void TestHiddenFeatures::help_opens_a_local_page_listing_every_spell() {
    cast("Help");

    QVERIFY(browser.wait_for(1));
    const QUrl page(browser.urls().first());
    QVERIFY2(page.isLocalFile(), qPrintable(page.toString()));
    QVERIFY(page.toLocalFile().startsWith(fixture->home.path() + QLatin1Char('/')));
    QFile file(page.toLocalFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QVERIFY(html.contains(QStringLiteral("<kbd>Ctrl</kbd>+<kbd>Alt</kbd>+<kbd>H</kbd>")));

    QStringList examples;
    const QRegularExpression spell_example(QStringLiteral("<code class=\"spell\">([^<]+)</code>"));
    for (auto match = spell_example.globalMatch(html); match.hasNext();) {
        examples << match.next().captured(1);
    }
    const QStringList patterns = HiddenFeatures::spell_patterns();
    QVERIFY(patterns.size() > 20);
    const auto matches = [](const QString& example, const QString& pattern) {
        return SpellParser(example.toStdString(), false).matches(pattern.toStdString());
    };
    // Crude jokes keep working but are left out of what the program documents.
    const QStringList unlisted = {QStringLiteral("boobs"), QStringLiteral("fuck you")};
    for (const QString& pattern : patterns) {
        const bool listed =
            std::any_of(examples.cbegin(), examples.cend(),
                        [&](const QString& example) { return matches(example, pattern); });
        QVERIFY2(listed != unlisted.contains(pattern),
                 qPrintable(QStringLiteral("listed wrongly: ") + pattern));
    }
    for (const QString& example : examples) {
        QVERIFY2(std::any_of(patterns.cbegin(), patterns.cend(),
                             [&](const QString& pattern) { return matches(example, pattern); }),
                 qPrintable(QStringLiteral("not a spell: ") + example));
    }
    QCOMPARE(notifications->titles(), QStringList());
}

void TestHiddenFeatures::page_spells_open_the_browser_data() {
    QTest::addColumn<QByteArray>("spell");
    QTest::addColumn<QString>("path");

    QTest::newRow("affiliate") << QByteArray("affiliate") << "/affiliate";
    QTest::newRow("trololo") << QByteArray("trololo") << "/videos/trololo/";
    QTest::newRow("boobs") << QByteArray("boobs") << "/videos/boobs/";
    QTest::newRow("fuck you") << QByteArray("fuck  you") << "/videos/fuck-you/";
    QTest::newRow("salsa") << QByteArray("SALSA") << "/videos/salsa/";
    QTest::newRow("bachata") << QByteArray("bachata") << "/videos/bachata/";
    QTest::newRow("obicham te") << QByteArray("obicham te") << "/videos/obicham-te/";
    QTest::newRow("muni money") << QByteArray("muni money") << "/videos/muni-money/";
}

void TestHiddenFeatures::page_spells_open_the_browser() {
    QFETCH(QByteArray, spell);
    QFETCH(QString, path);

    cast(spell);

    QVERIFY(browser.wait_for(1));
    QCOMPARE(browser.urls(), QStringList{VendorSite::page(path).toString()});
    QCOMPARE(notifications->titles(), QStringList());
}

void TestHiddenFeatures::deadpoll_spells_do_nothing_visible_data() {
    QTest::addColumn<QByteArray>("spell");

    QTest::newRow("enable deadpoll") << QByteArray("enable deadpoll");
    QTest::newRow("halt deadpoll") << QByteArray("halt deadpoll");
}

void TestHiddenFeatures::deadpoll_spells_do_nothing_visible() {
    QFETCH(QByteArray, spell);
    cast("enable deadpoll");
    const StoredSettings before = stored();

    cast(spell);

    QCOMPARE(stored(), before);
    QCOMPARE(notifications->titles(), QStringList());
    QVERIFY(fixture->cursor.choices.empty());
    QTest::qWait(100);
    QCOMPARE(browser.urls(), QStringList());
}

void TestHiddenFeatures::invalid_spells_quote_the_text_as_typed_data() {
    QTest::addColumn<QByteArray>("spell");
    QTest::addColumn<QString>("quoted");

    QTest::newRow("capital letter kept") << QByteArray("Hello") << "Hello";
    QTest::newRow("blanks kept") << QByteArray("  Reset  Everything ") << "  Reset  Everything ";
    QTest::newRow("deadpoll alone") << QByteArray("deadpoll") << "deadpoll";
    QTest::newRow("lone boolean") << QByteArray("enable") << "enable";
    QTest::newRow("monitor by name") << QByteArray("enable monitor two") << "enable monitor two";
    QTest::newRow("monitor as real") << QByteArray("enable monitor 2.0") << "enable monitor 2.0";
    QTest::newRow("one word too many")
        << QByteArray("enable hidden features now") << "enable hidden features now";
    QTest::newRow("bold markup") << QByteArray("<b>x</b>") << "<b>x</b>";
    QTest::newRow("image markup") << QByteArray("<img src=\"file:///etc/passwd\">")
                                  << "<img src=\"file:///etc/passwd\">";
    QTest::newRow("entity") << QByteArray("&lt;&amp;") << "&lt;&amp;";
    QTest::newRow("non-ASCII") << QByteArray("H\xC3\xA9llo \xE2\x9C\x93")
                               << QString::fromUtf8("H\xC3\xA9llo \xE2\x9C\x93");
    QTest::newRow("invalid UTF-8") << QByteArray("\xFF\xFE") << QString("\uFFFD\uFFFD");
}

void TestHiddenFeatures::invalid_spells_quote_the_text_as_typed() {
    QFETCH(QByteArray, spell);
    QFETCH(QString, quoted);

    cast(spell);

    QCOMPARE(notifications->titles(), QStringList{invalid_title});
    QCOMPARE(notifications->texts(), QStringList{invalid_message(quoted)});
    QCOMPARE(notifications->records().front().text_format, Qt::PlainText);
}

void TestHiddenFeatures::every_spell_saves_the_settings_data() {
    QTest::addColumn<QByteArray>("spell");
    QTest::addColumn<bool>("notifications_on");

    QTest::newRow("flag") << QByteArray("enable inverted icons") << true;
    QTest::newRow("deadpoll") << QByteArray("halt deadpoll") << true;
    QTest::newRow("page") << QByteArray("trololo") << true;
    QTest::newRow("help") << QByteArray("help") << true;
    QTest::newRow("cursor") << QByteArray("enable software cursor") << true;
    QTest::newRow("reset colors") << QByteArray("reset colors") << true;
    QTest::newRow("invalid") << QByteArray("Hello") << true;
    QTest::newRow("invalid, notifications off") << QByteArray("Hello") << false;
}

// A value changed in memory only reaches the file through the save that ends every spell.
void TestHiddenFeatures::every_spell_saves_the_settings() {
    QFETCH(QByteArray, spell);
    QFETCH(bool, notifications_on);
    controller->use_hidden_features_notifications = notifications_on;
    controller->delta = 37;
    controller->mode = "tritanopia";

    cast(spell);

    QCOMPARE(stored().value("Delta"), QString("37"));
    QCOMPARE(stored().value("Mode"), QString("tritanopia"));
}

void TestHiddenFeatures::hostile_bytes_are_an_invalid_spell_data() {
    QTest::addColumn<QByteArray>("spell");

    QTest::newRow("invalid UTF-8 words")
        << QByteArray("\xC3\x28 \xA0\xA1 monitor \xF0\x28\x8C\x28");
    QTest::newRow("truncated UTF-8 at the end") << QByteArray("enable monitor \xE2\x82");
    QTest::newRow("embedded NUL") << QByteArray("enable\0monitor 2", 16);
    QTest::newRow("control characters") << QByteArray("\x01\x07\x1B[2J\x7F reset");
    QTest::newRow("100 kB line") << QByteArray(100 * 1024, 'x');
    QTest::newRow("thousands of words") << QByteArray("enable monitor 2 ").repeated(3000);
    QTest::newRow("beyond 64 bits") << QByteArray("disable monitor 99999999999999999999");
    QTest::newRow("far beyond 64 bits") << QByteArray("disable monitor -" + QByteArray(500, '9'));
}

void TestHiddenFeatures::hostile_bytes_are_an_invalid_spell() {
    QFETCH(QByteArray, spell);
    controller->delta = 37;
    const QList<int> monitors_before = controller->ignored_monitors;

    cast(spell);

    QCOMPARE(notifications->titles(), QStringList{invalid_title});
    QVERIFY(notifications->texts().front().startsWith("The spell \""));
    QCOMPARE(controller->ignored_monitors, monitors_before);
    QCOMPARE(stored().value("Delta"), QString("37"));
}

QTEST_MAIN(TestHiddenFeatures)
#include "tst_HiddenFeatures.moc"
