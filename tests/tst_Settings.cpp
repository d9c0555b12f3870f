// The settings store: its version check, defaults, the monitor-list encoding and files damaged by
// hand or by other versions, always through a real settings file in a temporary home.
#include "settings/MonitorListCodec.h"
#include "settings/SaveManager.h"
#include "support/ControllerFixture.h"

#include <QFile>
#include <QSettings>
#include <QTest>

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void monitor_list_decoding_data();
    void monitor_list_decoding();
    void monitor_list_round_trip();

    void version_check_data();
    void version_check();
    void empty_store_loads_the_defaults();
    void damaged_file_keeps_valid_values_and_saves_clean_ones();
    void reset_to_defaults_then_save_writes_every_default();
    void a_lock_left_by_a_killed_copy_is_cleared();
};

void SettingsTest::monitor_list_decoding_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("empty") << QString() << QList<int>{};
    QTest::newRow("order and duplicates kept") << "2:2:-1:" << QList<int>{2, 2, -1};
    QTest::newRow("letter and empty parts skipped") << "a:5::7" << QList<int>{5, 7};
    QTest::newRow("no trailing colon") << "3:4" << QList<int>{3, 4};
    QTest::newRow("beyond 32 bits skipped") << "99999999999:1:" << QList<int>{1};
    QTest::newRow("only colons") << ":::" << QList<int>{};
}

void SettingsTest::monitor_list_decoding() {
    QFETCH(QString, stored);
    QFETCH(QList<int>, expected);
    QCOMPARE(MonitorListCodec::decode(stored), expected);
}

void SettingsTest::monitor_list_round_trip() {
    QCOMPARE(MonitorListCodec::encode({2, 2, -1}), QStringLiteral("2:2:-1:"));
    QCOMPARE(MonitorListCodec::encode({}), QString());
    QCOMPARE(MonitorListCodec::decode(MonitorListCodec::encode({1, 3})), (QList<int>{1, 3}));
}

void SettingsTest::version_check_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("kept");
    QTest::newRow("current") << "2" << true;
    QTest::newRow("older") << "1" << false;
    QTest::newRow("absent while other keys exist") << QString() << false;
    QTest::newRow("newer") << "3" << false;
}

void SettingsTest::version_check() {
    QFETCH(QString, version);
    QFETCH(bool, kept);
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    {
        QSettings file(fixture.home.settings_file(), QSettings::IniFormat);
        file.clear();
        file.setValue(QStringLiteral("Severity"), 70);
        if (!version.isNull()) {
            file.setValue(QStringLiteral("SaveVersion"), version);
        }
    }
    SaveManager store(&controller);
    store.load();
    QCOMPARE(controller.severity, kept ? 70 : 50);
    QCOMPARE(fixture.home.stored(QStringLiteral("SaveVersion")).toString(), QStringLiteral("2"));
}

void SettingsTest::empty_store_loads_the_defaults() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    fixture.home.clear_settings();

    SaveManager store(&controller);
    QCOMPARE(fixture.home.stored_keys(), QStringList{QStringLiteral("SaveVersion")});
    controller.ignored_monitors = {4};
    store.load();

    QCOMPARE(controller.is_first_start, true);
    QCOMPARE(controller.mode, QStringLiteral("deuteranopia"));
    QCOMPARE(controller.delta, 100);
    QCOMPARE(controller.severity, 50);
    QCOMPARE(controller.use_inverted_gamma, false);
    QCOMPARE(controller.hidden_features_help_already_shown, false);
    for (bool flag : {controller.use_hidden_features, controller.start_at_startup,
                      controller.create_shortcuts_automatically, controller.use_spinning_tray_icon,
                      controller.use_hidden_features_notifications, controller.use_inverted_icons,
                      controller.use_keyboard_shortcuts}) {
        QVERIFY(flag);
    }
    QVERIFY(controller.ignored_monitors.isEmpty());
}

void SettingsTest::damaged_file_keeps_valid_values_and_saves_clean_ones() {
    ControllerFixture fixture;
    {
        QFile file(fixture.home.settings_file());
        QVERIFY(file.open(QIODevice::Append));
        file.write("\nMode=sepia\nDelta=lots\nthis line is broken\n=orphan value\nSeverity=70\n"
                   "UseInvertedGamma=true\nIgnoreMonitors=2:x:3:\nSomethingElse=1\n");
    }
    Pellix& controller = fixture.build();

    QCOMPARE(controller.severity, 70);
    QCOMPARE(controller.use_inverted_gamma, true);
    QCOMPARE(controller.ignored_monitors, (QList<int>{2, 3}));
    QCOMPARE(controller.delta, 0);
    controller.update();
    QCOMPARE(controller.mode, QStringLiteral("deuteranopia"));

    controller.save_manager->save();
    QCOMPARE(fixture.home.stored(QStringLiteral("Mode")).toString(),
             QStringLiteral("deuteranopia"));
    QCOMPARE(fixture.home.stored(QStringLiteral("Delta")).toInt(), 0);
    QCOMPARE(fixture.home.stored(QStringLiteral("Severity")).toInt(), 70);
    QCOMPARE(fixture.home.stored(QStringLiteral("IgnoreMonitors")).toString(),
             QStringLiteral("2:3:"));
}

void SettingsTest::reset_to_defaults_then_save_writes_every_default() {
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("Mode"), QStringLiteral("tritanopia")},
                                 {QStringLiteral("UseKeyboardShortcuts"), false},
                                 {QStringLiteral("IgnoreMonitors"), QStringLiteral("1:")}});
    Pellix& controller = fixture.build();
    controller.save_manager->reset_to_defaults();
    controller.save_manager->save();

    const QMap<QString, QString> expected = {
        {QStringLiteral("SaveVersion"), QStringLiteral("2")},
        {QStringLiteral("IsFirstStart"), QStringLiteral("true")},
        {QStringLiteral("Mode"), QStringLiteral("deuteranopia")},
        {QStringLiteral("Delta"), QStringLiteral("100")},
        {QStringLiteral("Severity"), QStringLiteral("50")},
        {QStringLiteral("UseHiddenFeatures"), QStringLiteral("true")},
        {QStringLiteral("StartAtStartup"), QStringLiteral("true")},
        {QStringLiteral("CreateShortcutsAutomatically"), QStringLiteral("true")},
        {QStringLiteral("UseSpinningTrayIcon"), QStringLiteral("true")},
        {QStringLiteral("UseInvertedGamma"), QStringLiteral("false")},
        {QStringLiteral("UseHiddenFeaturesNotifications"), QStringLiteral("true")},
        {QStringLiteral("HiddenFeaturesHelpAlreadyShown"), QStringLiteral("false")},
        {QStringLiteral("UseInvertedIcons"), QStringLiteral("true")},
        {QStringLiteral("UseKeyboardShortcuts"), QStringLiteral("true")},
        {QStringLiteral("IgnoreMonitors"), QString()}};
    QStringList keys = fixture.home.stored_keys();
    keys.sort();
    QStringList expected_keys = expected.keys();
    expected_keys.sort();
    QCOMPARE(keys, expected_keys);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QCOMPARE(fixture.home.stored(it.key()).toString(), it.value());
    }
}

void SettingsTest::a_lock_left_by_a_killed_copy_is_cleared() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    // A copy killed between creating the lock and writing its owner into it leaves it empty;
    // waiting for it to age would freeze every save for half a minute.
    const QString lock_path = fixture.home.settings_file() + QStringLiteral(".lock");
    {
        QFile lock(lock_path);
        QVERIFY(lock.open(QIODevice::WriteOnly));
    }
    SaveManager store(&controller);
    QVERIFY(!QFile::exists(lock_path));
}

QTEST_MAIN(SettingsTest)
#include "tst_Settings.moc"
