// The settings store: its version check, defaults, the monitor-list encoding and files damaged by
// hand or by other versions, always through a real settings file in a temporary home.
#include "settings/MonitorListCodec.h"
#include "settings/SaveManager.h"
#include "settings/SettingsFileReader.h"
#include "settings/SettingsValues.h"
#include "support/ControllerFixture.h"
#include "support/FileText.h"
#include "support/WarningLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QTest>

#include <optional>

#include <sys/stat.h>

namespace {

using file_text::contents;
using file_text::write_file;

} // namespace

class TestSettings : public QObject {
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
    void every_key_survives_a_round_trip_through_the_file_data();
    void every_key_survives_a_round_trip_through_the_file();
    void odd_stored_percentages_load_as_sensible_values_data();
    void odd_stored_percentages_load_as_sensible_values();

    void line_reader_data();
    void line_reader();
    void a_damaged_file_keeps_every_value_a_line_still_holds();
    void a_damaged_file_of_another_version_is_still_cleared();
    void a_damaged_file_without_a_version_keeps_its_values();
    void an_oversized_file_keeps_what_its_first_megabyte_holds();
    void a_damaged_file_that_cannot_be_copied_stays_as_it_is_data();
    void a_damaged_file_that_cannot_be_copied_stays_as_it_is();
    void only_a_settled_file_is_read_before_the_program_is_built_data();
    void only_a_settled_file_is_read_before_the_program_is_built();
    void settings_are_the_users_alone_data();
    void settings_are_the_users_alone();

    void an_abandoned_lock_is_cleared_data();
    void an_abandoned_lock_is_cleared();
    void a_settings_path_that_is_no_regular_file_is_left_alone_data();
    void a_settings_path_that_is_no_regular_file_is_left_alone();
};

void TestSettings::monitor_list_decoding_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("empty") << QString() << QList<int>{};
    QTest::newRow("order and duplicates kept") << "2:2:-1:" << QList<int>{2, 2, -1};
    QTest::newRow("letter and empty parts skipped") << "a:5::7" << QList<int>{5, 7};
    QTest::newRow("no trailing colon") << "3:4" << QList<int>{3, 4};
    QTest::newRow("beyond 32 bits skipped") << "99999999999:1:" << QList<int>{1};
    QTest::newRow("only colons") << ":::" << QList<int>{};
}

void TestSettings::monitor_list_decoding() {
    QFETCH(QString, stored);
    QFETCH(QList<int>, expected);
    QCOMPARE(MonitorListCodec::decode(stored), expected);
}

void TestSettings::monitor_list_round_trip() {
    QCOMPARE(MonitorListCodec::encode({2, 2, -1}), QStringLiteral("2:2:-1:"));
    QCOMPARE(MonitorListCodec::encode({}), QString());
    QCOMPARE(MonitorListCodec::decode(MonitorListCodec::encode({1, 3})), (QList<int>{1, 3}));
}

void TestSettings::version_check_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("kept");
    QTest::newRow("current") << "2" << true;
    QTest::newRow("older") << "1" << false;
    QTest::newRow("absent while other keys exist") << QString() << false;
    QTest::newRow("newer") << "3" << false;
}

void TestSettings::version_check() {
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

void TestSettings::empty_store_loads_the_defaults() {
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

void TestSettings::damaged_file_keeps_valid_values_and_saves_clean_ones() {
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
    QCOMPARE(controller.delta, 100);
    controller.update();
    QCOMPARE(controller.mode, QStringLiteral("deuteranopia"));

    controller.save_manager->save();
    QCOMPARE(fixture.home.stored(QStringLiteral("Mode")).toString(),
             QStringLiteral("deuteranopia"));
    QCOMPARE(fixture.home.stored(QStringLiteral("Delta")).toInt(), 100);
    QCOMPARE(fixture.home.stored(QStringLiteral("Severity")).toInt(), 70);
    QCOMPARE(fixture.home.stored(QStringLiteral("IgnoreMonitors")).toString(),
             QStringLiteral("2:3:"));
}

void TestSettings::reset_to_defaults_then_save_writes_every_default() {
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
        {QStringLiteral("IgnoreMonitors"), QString()},
        {QStringLiteral("NoNotificationAreaTold"), QStringLiteral("false")},
        {QStringLiteral("SendPageViews"), QStringLiteral("true")},
        {QStringLiteral("ColorEffectsReasonTold"), QString()}};
    QStringList keys = fixture.home.stored_keys();
    keys.sort();
    QStringList expected_keys = expected.keys();
    expected_keys.sort();
    QCOMPARE(keys, expected_keys);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QCOMPARE(fixture.home.stored(it.key()).toString(), it.value());
    }
}

// Every key is written by hand with a value other than its default, read into the controller,
// and written back to an emptied file: a key misspelt on either side comes back as its default or
// not at all.
void TestSettings::every_key_survives_a_round_trip_through_the_file_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::newRow("IsFirstStart") << "IsFirstStart"
                                  << "false";
    QTest::newRow("Mode") << "Mode"
                          << "tritanopia";
    QTest::newRow("Delta") << "Delta"
                           << "30";
    QTest::newRow("Severity") << "Severity"
                              << "70";
    QTest::newRow("UseHiddenFeatures") << "UseHiddenFeatures"
                                       << "false";
    QTest::newRow("StartAtStartup") << "StartAtStartup"
                                    << "false";
    QTest::newRow("CreateShortcutsAutomatically") << "CreateShortcutsAutomatically"
                                                  << "false";
    QTest::newRow("UseSpinningTrayIcon") << "UseSpinningTrayIcon"
                                         << "false";
    QTest::newRow("UseInvertedGamma") << "UseInvertedGamma"
                                      << "true";
    QTest::newRow("UseHiddenFeaturesNotifications") << "UseHiddenFeaturesNotifications"
                                                    << "false";
    QTest::newRow("HiddenFeaturesHelpAlreadyShown") << "HiddenFeaturesHelpAlreadyShown"
                                                    << "true";
    QTest::newRow("UseInvertedIcons") << "UseInvertedIcons"
                                      << "false";
    QTest::newRow("UseKeyboardShortcuts") << "UseKeyboardShortcuts"
                                          << "false";
    QTest::newRow("IgnoreMonitors") << "IgnoreMonitors"
                                    << "3:1:";
}

void TestSettings::every_key_survives_a_round_trip_through_the_file() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    ControllerFixture fixture;
    fixture.home.write_settings({{key, stored}});
    Pellix& controller = fixture.build();
    fixture.home.clear_settings();

    controller.save_manager->save();

    QVERIFY2(!controller.setup_dialog_open, "a returning user's start is no first start");
    QCOMPARE(fixture.home.stored(key).toString(), stored);
    const QByteArray line = key.toLatin1() + '=' + stored.toLatin1();
    QVERIFY2(contents(fixture.home.settings_file()).split('\n').contains(line),
             contents(fixture.home.settings_file()).constData());
}

void TestSettings::odd_stored_percentages_load_as_sensible_values_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("loaded");
    QTest::newRow("severity above") << "Severity"
                                    << "1000" << 100;
    QTest::newRow("severity below") << "Severity"
                                    << "-5" << 0;
    QTest::newRow("adjustment above") << "Delta"
                                      << "1000" << 100;
    QTest::newRow("adjustment below") << "Delta"
                                      << "-5" << 0;
    QTest::newRow("severity at the end") << "Severity"
                                         << "100" << 100;
    QTest::newRow("severity not a number is the default") << "Severity"
                                                          << "abc" << 50;
    QTest::newRow("adjustment not a number is the default") << "Delta"
                                                            << "lots" << 100;
    QTest::newRow("empty adjustment is the default") << "Delta"
                                                     << "" << 100;
}

void TestSettings::odd_stored_percentages_load_as_sensible_values() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, loaded);
    ControllerFixture fixture;
    fixture.home.write_settings({{key, stored}});
    Pellix& controller = fixture.build();

    QCOMPARE(key == QLatin1String("Delta") ? controller.delta : controller.severity, loaded);
    controller.save_manager->save();
    QCOMPARE(fixture.home.stored(key).toInt(), loaded);
}

void TestSettings::line_reader_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("first_damaged_line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("as the program writes it")
        << QByteArray("[General]\nDelta=40\nMode=protanopia\nSaveVersion=2\n") << 0 << "Delta"
        << "40";
    QTest::newRow("Windows line ends") << QByteArray("[General]\r\nDelta=40\r\n") << 0 << "Delta"
                                       << "40";
    QTest::newRow("blanks and comments")
        << QByteArray("; kept by hand\n\n  Delta = 40  \n") << 0 << "Delta"
        << "40";
    QTest::newRow("unbalanced quote")
        << QByteArray("[General]\nDelta=\"40\nSaveVersion=2\n") << 2 << "SaveVersion"
        << "2";
    QTest::newRow("unbalanced quote keeps its value")
        << QByteArray("Delta=\"40\nSaveVersion=2\n") << 1 << "Delta"
        << "40";
    QTest::newRow("trailing backslash") << QByteArray("Mode=x\\\nSeverity=70\n") << 1 << "Severity"
                                        << "70";
    QTest::newRow("line without a value")
        << QByteArray("Severity=70\nbroken line\n") << 2 << "Severity"
        << "70";
    QTest::newRow("quoted value") << QByteArray("Mode=\"protanopia\"\n") << 1 << "Mode"
                                  << "protanopia";
    QTest::newRow("comment after a value") << QByteArray("Mode=protanopia ; note\n") << 1 << "Mode"
                                           << "protanopia";
    QTest::newRow("other section is not ours")
        << QByteArray("[Other]\nDelta=5\n[General]\nSeverity=1\n") << 0 << "Delta" << QString();
    QTest::newRow("last line of a key wins") << QByteArray("Delta=1\nDelta=2\n") << 0 << "Delta"
                                             << "2";
    QTest::newRow("no final line end") << QByteArray("Mode=protanopia\nDelta=40") << 0 << "Delta"
                                       << "40";
    QTest::newRow("[general] in lower case") << QByteArray("[general]\nDelta=5\n") << 0 << "Delta"
                                             << "5";
    // Each of these reads as something else through the store's reader.
    QTest::newRow("comma, a list to the store")
        << QByteArray("IgnoreMonitors=1,2\n") << 1 << "IgnoreMonitors"
        << "1,2";
    QTest::newRow("leading @, a typed value to the store")
        << QByteArray("Mode=@Invalid()\n") << 1 << "Mode"
        << "@Invalid()";
    QTest::newRow("semicolon without a blank") << QByteArray("Mode=a;b\n") << 1 << "Mode"
                                               << "a";
    QTest::newRow("semicolon inside quotes") << QByteArray("Mode=\"a;b\"\n") << 1 << "Mode"
                                             << "a;b";
    QTest::newRow("carriage return inside a comment, a line end to the store")
        << QByteArray("; note\rDelta=5\n") << 1 << "Delta" << QString();
    QTest::newRow("first of two damaged lines")
        << QByteArray("Mode=\"x\nSeverity=70\nbroken line\n") << 1 << "Severity"
        << "70";
}

void TestSettings::line_reader() {
    QFETCH(QByteArray, text);
    QFETCH(int, first_damaged_line);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const SettingsFileReader::Result read = SettingsFileReader::read(text);
    QCOMPARE(read.first_damaged_line, first_damaged_line);
    QCOMPARE(read.values.value(key), value);
}

// One stray quote above the version line once made the store lose the version, clear every
// value, and then add a login entry and launchers that the user had turned off.
void TestSettings::a_damaged_file_keeps_every_value_a_line_still_holds() {
    ControllerFixture fixture;
    const QByteArray damaged = "[General]\nCreateShortcutsAutomatically=false\nSeverity=70\n"
                               "Delta=\"40\nSaveVersion=2\nStartAtStartup=false\n"
                               "UseKeyboardShortcuts=false\n";
    QVERIFY(write_file(fixture.home.settings_file(), damaged));
    QVERIFY(write_file(fixture.home.settings_file() + ".damaged", "an older copy"));
    WarningLog log;

    Pellix& controller = fixture.build();

    QCOMPARE(controller.severity, 70);
    QCOMPARE(controller.delta, 40);
    QCOMPARE(controller.start_at_startup, false);
    QCOMPARE(controller.create_shortcuts_automatically, false);
    QCOMPARE(controller.use_keyboard_shortcuts, false);
    QCOMPARE(controller.is_first_start, false);
    QVERIFY(!QFile::exists(fixture.home.path() + "/.config/autostart/Tintara.desktop"));
    QVERIFY(!QFile::exists(fixture.home.path() + "/.local/share/applications/Pellix"));

    QCOMPARE(contents(fixture.home.settings_file() + ".damaged"), damaged);
    QVERIFY(!SettingsFileReader::read(contents(fixture.home.settings_file())).damaged());
    const QStringList said = WarningLog::lines().filter(fixture.home.settings_file());
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(".damaged") && said.first().contains("line 4"),
             qPrintable(said.first()));
}

void TestSettings::a_damaged_file_of_another_version_is_still_cleared() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    QVERIFY(write_file(fixture.home.settings_file(),
                       "Severity=70\nIsFirstStart=false\nMode=\"x\nSaveVersion=1\n"));
    WarningLog log;

    SaveManager store(&controller);
    store.load();

    QCOMPARE(controller.severity, 50);
    QVERIFY(QFile::exists(fixture.home.settings_file() + ".damaged"));
    QCOMPARE(fixture.home.stored_keys(), QStringList{QStringLiteral("SaveVersion")});
    QCOMPARE(WarningLog::lines().filter(QStringLiteral("another version")).size(), 1);
}

// Without a version line the file is of no other version: its values are kept, not wiped.
void TestSettings::a_damaged_file_without_a_version_keeps_its_values() {
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    QVERIFY(write_file(fixture.home.settings_file(), "Severity=70\nMode=\"x\nDelta=40\n"));
    WarningLog log;

    SaveManager store(&controller);
    store.load();

    QCOMPARE(controller.severity, 70);
    QCOMPARE(controller.delta, 40);
    QCOMPARE(controller.is_first_start, false);
    QCOMPARE(fixture.home.stored(QStringLiteral("Severity")).toInt(), 70);
}

// A sparse file of gigabytes once took the start minutes and gigabytes of memory, and left a copy
// as large; with padding past the store's limit its valid lines read as nothing at all.
void TestSettings::an_oversized_file_keeps_what_its_first_megabyte_holds() {
    ControllerFixture fixture;
    const QString path = fixture.home.settings_file();
    const QByteArray lines = "[General]\nSaveVersion=2\nIsFirstStart=false\nSeverity=70\n";
    QVERIFY(write_file(path, lines + QByteArray(2000, ' ') + "\nDelta=40\n"));
    constexpr qint64 megabyte = 1 << 20;
    {
        QFile file(path);
        QVERIFY(file.resize(64 * megabyte));
    }
    WarningLog log;

    Pellix& controller = fixture.build();

    QCOMPARE(controller.severity, 70);
    QCOMPARE(controller.delta, 40);
    QCOMPARE(controller.is_first_start, false);
    QCOMPARE(QFileInfo(path + ".damaged").size(), megabyte);
    QVERIFY(contents(path + ".damaged").startsWith(lines));
    QVERIFY(QFileInfo(path).size() < 1000);
    QCOMPARE(fixture.home.stored(QStringLiteral("Severity")).toInt(), 70);
    const QStringList said = WarningLog::lines().filter(path);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains("1 MiB") && said.first().contains(".damaged"),
             qPrintable(said.first()));
}

// A folder at the copy's path once made the damaged text vanish while the log said it was kept.
void TestSettings::a_damaged_file_that_cannot_be_copied_stays_as_it_is_data() {
    QTest::addColumn<bool>("oversized");
    QTest::newRow("damaged line") << false;
    QTest::newRow("oversized") << true;
}

void TestSettings::a_damaged_file_that_cannot_be_copied_stays_as_it_is() {
    QFETCH(bool, oversized);
    ControllerFixture fixture;
    const QString path = fixture.home.settings_file();
    QByteArray damaged = "[General]\nSaveVersion=2\nSeverity=70\nMode=\"protanopia\n";
    if (oversized) {
        damaged.append(QByteArray((1 << 20) + 10, ';'));
    }
    QVERIFY(write_file(path, damaged));
    QVERIFY(QDir().mkpath(path + ".damaged"));
    WarningLog log;

    Pellix& controller = fixture.build();
    controller.delta = 10;
    controller.save_manager->save();

    QCOMPARE(controller.severity, 70);
    QCOMPARE(controller.mode, QStringLiteral("protanopia"));
    QCOMPARE(controller.is_first_start, false);
    QCOMPARE(contents(path), damaged);
    QVERIFY(QFileInfo(path + ".damaged").isDir());
    const QStringList said = WarningLog::lines().filter(path);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains("could not be copied") &&
                 said.first().contains("leaves the file as it is"),
             qPrintable(said.first()));
}

// What the stored correction puts on the screen before the program is built: nothing unless the
// file is clean, of this version and past the first-start setup, which would show its own picks.
void TestSettings::only_a_settled_file_is_read_before_the_program_is_built_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read");
    const QByteArray settled = "[General]\nSaveVersion=2\nIsFirstStart=false\nSeverity=70\n";
    QTest::newRow("settled") << settled << true;
    QTest::newRow("first start still to come")
        << QByteArray("[General]\nSaveVersion=2\nIsFirstStart=true\nSeverity=70\n") << false;
    QTest::newRow("first start by default")
        << QByteArray("[General]\nSaveVersion=2\nSeverity=70\n") << false;
    QTest::newRow("damaged") << settled + "Mode=\"x\n" << false;
    QTest::newRow("another version")
        << QByteArray("[General]\nSaveVersion=1\nIsFirstStart=false\n") << false;
    QTest::newRow("oversized") << settled + QByteArray(1 << 20, '\n') << false;
}

void TestSettings::only_a_settled_file_is_read_before_the_program_is_built() {
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    TemporaryHome home;
    QVERIFY(QDir().mkpath(QFileInfo(home.settings_file()).path()));
    QVERIFY(write_file(home.settings_file(), text));

    const std::optional<SettingsValues> values = SaveManager::read_untouched();

    QCOMPARE(values.has_value(), read);
    if (read) {
        QCOMPARE(values->severity, 70);
    }
}

// The settings tell which colour-vision deficiency the user has: nobody else may read them, also
// where an earlier version left them open.
void TestSettings::settings_are_the_users_alone_data() {
    QTest::addColumn<bool>("left_open");
    QTest::newRow("first written") << false;
    QTest::newRow("left open by an earlier version") << true;
}

void TestSettings::settings_are_the_users_alone() {
    QFETCH(bool, left_open);
    const mode_t previous_mask = ::umask(022);
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    const QString path = fixture.home.settings_file();
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    if (left_open) {
        QVERIFY(::chmod(folder.constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    } else {
        fixture.home.clear_settings();
        QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());
    }

    SaveManager store(&controller);
    store.save();
    ::umask(previous_mask);

    struct stat info {};
    QVERIFY(::stat(folder.constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
}

// A lock left behind by a copy killed while saving: every save would wait for it with the windows
// frozen. "Live other" is a running process that is not this one, as a copy saving right now.
void TestSettings::an_abandoned_lock_is_cleared_data() {
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("age_seconds");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("unreadable") << "none" << 0 << true;
    QTest::newRow("names this process, as after a PID namespace restart") << "self" << 0 << true;
    QTest::newRow("live other, older than any save") << "other" << 20 << true;
    QTest::newRow("live other, saving now") << "other" << 0 << false;
}

void TestSettings::an_abandoned_lock_is_cleared() {
    QFETCH(QString, owner);
    QFETCH(int, age_seconds);
    QFETCH(bool, cleared);
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    QProcess other;
    QByteArray lock_text;
    if (owner == QLatin1String("self")) {
        lock_text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                    QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n';
    } else if (owner == QLatin1String("other")) {
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        lock_text = QByteArray::number(other.processId()) + "\nsleep\n";
    }
    if (!lock_text.isEmpty()) {
        lock_text += QSysInfo::machineHostName().toUtf8() + '\n';
    }
    const QString lock_path = fixture.home.settings_file() + QStringLiteral(".lock");
    QVERIFY(write_file(lock_path, lock_text));
    {
        QFile lock(lock_path);
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-age_seconds),
                                 QFileDevice::FileModificationTime));
    }

    SaveManager store(&controller);

    QCOMPARE(!QFile::exists(lock_path), cleared);
    other.kill();
    other.waitForFinished();
}

// A pipe at the settings path once blocked the start before any window showed, deaf to SIGTERM.
// Such a file is the user's and is never opened: the program runs on its defaults (not as a
// first start) and saves nothing while it is there.
void TestSettings::a_settings_path_that_is_no_regular_file_is_left_alone_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << "pipe";
    QTest::newRow("folder") << "folder";
}

void TestSettings::a_settings_path_that_is_no_regular_file_is_left_alone() {
    QFETCH(QString, kind);
    ControllerFixture fixture;
    const QString path = fixture.home.settings_file();
    fixture.home.clear_settings();
    if (kind == QLatin1String("pipe")) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    WarningLog log;

    Pellix& controller = fixture.build();
    controller.severity = 80;
    controller.save_manager->save();

    QCOMPARE(controller.delta, 100);
    QCOMPARE(controller.is_first_start, false);
    struct stat info {};
    QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0);
    QVERIFY(kind == QLatin1String("pipe") ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode));
    const QStringList said = WarningLog::lines().filter(path);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains("not a regular file"), qPrintable(said.first()));
}

QTEST_MAIN(TestSettings)
#include "tst_Settings.moc"
