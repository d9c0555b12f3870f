#include "support/FileText.h"
#include "support/WarningLog.h"
#include "system/Location.h"
#include "system/Startup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using file_text::contents;
using file_text::write_file;

const QDateTime long_ago = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

bool make_old(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(long_ago, QFileDevice::FileModificationTime);
}

QDateTime modified(const QString& path) {
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toUTC();
}

// The uninstaller that an installation puts beside the executable, for the life of the object.
class InstalledUninstaller {
public:
    InstalledUninstaller() { write_file(path, "#!/bin/sh\n"); }
    InstalledUninstaller(const InstalledUninstaller&) = delete;
    InstalledUninstaller& operator=(const InstalledUninstaller&) = delete;
    ~InstalledUninstaller() { QFile::remove(path); }

private:
    const QString path = QCoreApplication::applicationDirPath() + "/uninstall";
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entry_starts_the_executable_data();
    void entry_starts_the_executable();
    void unchanged_entry_is_not_written_again();
    void moved_executable_rewrites_the_entry();
    void unregister_removes_only_our_entry();
    void unregister_without_entry_changes_nothing();
    void unwritable_autostart_folder_is_logged_once();
    void a_link_at_the_entry_is_never_written_through_data();
    void a_link_at_the_entry_is_never_written_through();

    void shortcuts_start_the_program_and_its_uninstaller();
    void no_uninstall_launcher_without_an_uninstaller();
    void launchers_name_an_icon_that_exists_data();
    void launchers_name_an_icon_that_exists();
    void system_menu_entry_replaces_our_own_data();
    void system_menu_entry_replaces_our_own();
    void second_run_leaves_launchers_untouched();
    void foreign_launcher_is_kept();
    void no_desktop_folder_means_no_desktop_launcher();
    void unwritable_menu_folder_is_logged_once();

private:
    QString autostart_entry() const { return home->filePath(".config/autostart/Tintara.desktop"); }
    QString menu_folder() const { return home->filePath(".local/share/applications/Pellix"); }
    QString desktop_folder() const { return home->filePath("Desktop"); }

    std::unique_ptr<QTemporaryDir> home;
};

void TestStartup::initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("Tintara"));
}

void TestStartup::init() {
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    qputenv("HOME", home->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home->filePath(".config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home->filePath(".local/share").toLocal8Bit());
}

void TestStartup::cleanup() {
    home.reset();
}

void TestStartup::entry_starts_the_executable_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QByteArray>("exec_line");

    // The lines are what a desktop session reads: quoted per the Exec rules, then escaped once
    // more as a string value, so a backslash written before $ or " appears doubled.
    QTest::newRow("plain") << "/opt/tintara/tintara"
                           << QByteArray(R"(Exec="/opt/tintara/tintara")");
    QTest::newRow("spaces") << "/home/ann/My Apps/tintara"
                            << QByteArray(R"(Exec="/home/ann/My Apps/tintara")");
    QTest::newRow("dollar") << "/home/ann/a$HOME/tintara"
                            << QByteArray(R"(Exec="/home/ann/a\\$HOME/tintara")");
    QTest::newRow("double quote") << R"(/home/ann/say "hi"/tintara)"
                                  << QByteArray(R"(Exec="/home/ann/say \\"hi\\"/tintara")");
    QTest::newRow("backquote") << "/home/ann/a`id`/tintara"
                               << QByteArray(R"(Exec="/home/ann/a\\`id\\`/tintara")");
    QTest::newRow("backslash") << R"(/home/ann/a\b/tintara)"
                               << QByteArray(R"(Exec="/home/ann/a\\\\b/tintara")");
    QTest::newRow("percent") << "/home/ann/100%f/tintara"
                             << QByteArray(R"(Exec="/home/ann/100%%f/tintara")");
}

void TestStartup::entry_starts_the_executable() {
    QFETCH(QString, executable);
    QFETCH(QByteArray, exec_line);
    WarningLog log;

    Startup::register_executable_at_login(executable);

    const QList<QByteArray> lines = contents(autostart_entry()).split('\n');
    QCOMPARE(lines.value(0), QByteArray("[Desktop Entry]"));
    QVERIFY(lines.contains("Type=Application"));
    QVERIFY(lines.contains("Name=Tintara"));
    QVERIFY2(lines.contains(exec_line), contents(autostart_entry()).constData());
    QCOMPARE(WarningLog::lines(), QStringList());
}

void TestStartup::unchanged_entry_is_not_written_again() {
    const QString executable = QStringLiteral("/home/ann/My $Apps/tintara");
    Startup::register_executable_at_login(executable);
    const QByteArray written = contents(autostart_entry());
    QVERIFY(!written.isEmpty());
    QVERIFY(make_old(autostart_entry()));

    Startup::register_executable_at_login(executable);

    QCOMPARE(modified(autostart_entry()), long_ago);
    QCOMPARE(contents(autostart_entry()), written);
}

void TestStartup::moved_executable_rewrites_the_entry() {
    Startup::register_executable_at_login(QStringLiteral("/opt/old/tintara"));
    QVERIFY(make_old(autostart_entry()));

    Startup::register_executable_at_login(QStringLiteral("/opt/new place/tintara"));

    QVERIFY(modified(autostart_entry()) != long_ago);
    const QByteArray text = contents(autostart_entry());
    QVERIFY(text.contains(R"(Exec="/opt/new place/tintara")"));
    QVERIFY(!text.contains("/opt/old/"));
}

void TestStartup::unregister_removes_only_our_entry() {
    Startup::register_at_login();
    const QString other = home->filePath(".config/autostart/other.desktop");
    QVERIFY(write_file(other, "[Desktop Entry]\nType=Application\nExec=other\n"));
    QVERIFY(QFile::exists(autostart_entry()));

    Startup::unregister_at_login();

    QVERIFY(!QFile::exists(autostart_entry()));
    QCOMPARE(contents(other), QByteArray("[Desktop Entry]\nType=Application\nExec=other\n"));
}

void TestStartup::unregister_without_entry_changes_nothing() {
    WarningLog log;
    Startup::unregister_at_login();
    QCOMPARE(QDir(home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(WarningLog::lines(), QStringList());
}

void TestStartup::unwritable_autostart_folder_is_logged_once() {
    // A file where the folder should be fails the same way for every user, root included.
    QVERIFY(QDir(home->path()).mkpath(".config"));
    const QString blocker = home->filePath(".config/autostart");
    QVERIFY(write_file(blocker, "not a folder"));
    WarningLog log;

    Startup::register_at_login();

    QCOMPARE(WarningLog::lines().size(), 1);
    QVERIFY2(WarningLog::lines().first().contains(blocker),
             qPrintable(WarningLog::lines().first()));
    QCOMPARE(contents(blocker), QByteArray("not a folder"));
}

// A link at the entry's name that leads out of the autostart folder, dangling or not, must not
// carry the entry to where it points; the link itself is replaced.
void TestStartup::a_link_at_the_entry_is_never_written_through_data() {
    QTest::addColumn<bool>("target_exists");
    QTest::newRow("dangling") << false;
    QTest::newRow("to a file elsewhere") << true;
}

void TestStartup::a_link_at_the_entry_is_never_written_through() {
    QFETCH(bool, target_exists);
    QVERIFY(QDir(home->path()).mkpath(".config/autostart"));
    QVERIFY(QDir(home->path()).mkpath("elsewhere"));
    const QString target = home->filePath("elsewhere/Tintara.desktop");
    if (target_exists) {
        QVERIFY(write_file(target, "someone else's file"));
    }
    QVERIFY(QFile::link(target, autostart_entry()));

    Startup::register_executable_at_login(QStringLiteral("/opt/tintara/tintara"));

    QVERIFY(!QFileInfo(autostart_entry()).isSymLink());
    QVERIFY(contents(autostart_entry()).contains(R"(Exec="/opt/tintara/tintara")"));
    QCOMPARE(QFile::exists(target), target_exists);
    if (target_exists) {
        QCOMPARE(contents(target), QByteArray("someone else's file"));
    }
}

void TestStartup::shortcuts_start_the_program_and_its_uninstaller() {
    QVERIFY(QDir(home->path()).mkpath("Desktop"));
    const QString program = QCoreApplication::applicationFilePath();
    QVERIFY2(!program.contains(QRegExp(R"(["`$\\% ])")), "the checks below assume a plain path");
    const InstalledUninstaller uninstaller;
    WarningLog log;

    QVERIFY(Location::create_shortcuts());

    const QList<QByteArray> menu_entry = contents(menu_folder() + "/Pellix.desktop").split('\n');
    QVERIFY(menu_entry.contains("Exec=\"" + program.toUtf8() + '"'));
    QVERIFY(menu_entry.contains("Name=Tintara"));
    QVERIFY(menu_entry.contains("Icon=tintara"));
    QVERIFY(menu_entry.contains("Categories=Utility;Accessibility;"));
    QVERIFY(menu_entry.contains("Comment=Re-colours the screen for colour-vision deficiencies"));
    // A launcher started from a menu has no terminal, so the program itself asks before
    // uninstalling.
    const QList<QByteArray> uninstall_entry =
        contents(menu_folder() + "/uninstall.desktop").split('\n');
    QVERIFY(uninstall_entry.contains("Exec=\"" + program.toUtf8() + "\" --uninstall"));
    QVERIFY(uninstall_entry.contains("Name=Uninstall Tintara"));
    QVERIFY(uninstall_entry.contains("Categories=Utility;Accessibility;"));
    QVERIFY(
        uninstall_entry.contains("Comment=Remove Tintara and its launchers from this computer"));
    const QString desktop_launcher = desktop_folder() + "/Pellix.desktop";
    QCOMPARE(contents(desktop_launcher).split('\n'), menu_entry);
    QVERIFY(QFileInfo(desktop_launcher).permissions() & QFile::ExeOwner);
    QCOMPARE(QDir(menu_folder()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"Pellix.desktop", "uninstall.desktop"}));
    QCOMPARE(WarningLog::lines(), QStringList());
}

void TestStartup::launchers_name_an_icon_that_exists_data() {
    QTest::addColumn<bool>("in_theme");
    QTest::newRow("installed: the theme's icon") << true;
    QTest::newRow("a build folder: the copy beside the program") << false;
}

// A build that was never installed has no icon in any theme; its launchers must not name one.
void TestStartup::launchers_name_an_icon_that_exists() {
    QFETCH(bool, in_theme);
    const QByteArray data_dirs = qgetenv("XDG_DATA_DIRS");
    const QString beside_program = QCoreApplication::applicationDirPath() + "/tintara.png";
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_DIRS", data_dirs);
        QFile::remove(beside_program);
    });
    QTemporaryDir system_data;
    qputenv("XDG_DATA_DIRS", system_data.path().toLocal8Bit());
    QVERIFY(write_file(beside_program, "png"));
    if (in_theme) {
        QVERIFY(QDir(system_data.path()).mkpath("icons/hicolor/48x48/apps"));
        QVERIFY(write_file(system_data.filePath("icons/hicolor/48x48/apps/tintara.png"), "png"));
    }

    QVERIFY(Location::create_shortcuts());

    const QList<QByteArray> entry = contents(menu_folder() + "/Pellix.desktop").split('\n');
    const QByteArray icon = in_theme ? QByteArray("tintara") : beside_program.toUtf8();
    QVERIFY2(entry.contains("Icon=" + icon), entry.join('\n').constData());
}

void TestStartup::no_uninstall_launcher_without_an_uninstaller() {
    WarningLog log;
    QVERIFY(Location::create_shortcuts());
    QCOMPARE(QDir(menu_folder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"Pellix.desktop"});
    QCOMPARE(WarningLog::lines(), QStringList());
}

void TestStartup::system_menu_entry_replaces_our_own_data() {
    QTest::addColumn<QByteArray>("exec");
    QTest::addColumn<bool>("ours");

    const QByteArray program = QCoreApplication::applicationFilePath().toUtf8();
    QTest::newRow("the program") << "\"" + program + '"' << true;
    QTest::newRow("a link on the search path") << QByteArray("tintara-on-path") << true;
    QTest::newRow("a link given with its path") << QByteArray("%BIN%/tintara-on-path") << true;
    QTest::newRow("another program") << QByteArray("/usr/bin/true") << false;
    QTest::newRow("a name not on the path") << QByteArray("tintara-nowhere") << false;
}

void TestStartup::system_menu_entry_replaces_our_own() {
    QFETCH(QByteArray, exec);
    QFETCH(bool, ours);
    // An installation for all users: its menu entry in a system data folder, a link in its bin/.
    const QString system_data = home->filePath("usr/share");
    const QString bin = home->filePath("usr/bin");
    QVERIFY(QDir(system_data).mkpath("applications") && QDir(bin).mkpath("."));
    QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), bin + "/tintara-on-path"));
    exec.replace("%BIN%", bin.toUtf8());
    QVERIFY(write_file(system_data + "/applications/tintara.desktop",
                       "[Desktop Entry]\nType=Application\nName=Tintara\nExec=" + exec + '\n'));
    const QByteArray old_path = qgetenv("PATH");
    qputenv("XDG_DATA_DIRS", system_data.toLocal8Bit());
    qputenv("PATH", bin.toLocal8Bit() + ':' + old_path);
    QVERIFY(QDir(home->path()).mkpath("Desktop"));

    const bool created = Location::create_shortcuts();
    qputenv("PATH", old_path);
    qunsetenv("XDG_DATA_DIRS");

    QVERIFY(created);
    QCOMPARE(QFile::exists(menu_folder() + "/Pellix.desktop"), !ours);
    // The desktop launcher is not a menu entry: the user still gets one.
    QVERIFY(QFile::exists(desktop_folder() + "/Pellix.desktop"));
}

void TestStartup::second_run_leaves_launchers_untouched() {
    QVERIFY(QDir(home->path()).mkpath("Desktop"));
    const InstalledUninstaller uninstaller;
    QVERIFY(Location::create_shortcuts());
    const QStringList launchers = {menu_folder() + "/Pellix.desktop",
                                   menu_folder() + "/uninstall.desktop",
                                   desktop_folder() + "/Pellix.desktop"};
    for (const QString& launcher : launchers) {
        QVERIFY(make_old(launcher));
    }
    WarningLog log;

    QVERIFY(Location::create_shortcuts());
    QVERIFY(Location::create_start_menu_shortcut());
    QVERIFY(Location::create_uninstall_shortcut());
    QVERIFY(Location::create_desktop_shortcut());

    for (const QString& launcher : launchers) {
        QCOMPARE(modified(launcher), long_ago);
    }
    QCOMPARE(WarningLog::lines(), QStringList());
}

void TestStartup::foreign_launcher_is_kept() {
    QVERIFY(QDir(menu_folder()).mkpath("."));
    const QString foreign = menu_folder() + "/Pellix.desktop";
    QVERIFY(write_file(foreign, "someone else's"));
    const InstalledUninstaller uninstaller;

    QVERIFY(Location::create_shortcuts());

    QCOMPARE(contents(foreign), QByteArray("someone else's"));
    QVERIFY(QFile::exists(menu_folder() + "/uninstall.desktop"));
}

void TestStartup::no_desktop_folder_means_no_desktop_launcher() {
    WarningLog log;
    QVERIFY(Location::create_desktop_shortcut());
    QVERIFY(!QFileInfo::exists(desktop_folder()));
    QCOMPARE(WarningLog::lines(), QStringList());
}

void TestStartup::unwritable_menu_folder_is_logged_once() {
    QVERIFY(QDir(home->path()).mkpath(".local/share/applications"));
    QVERIFY(write_file(menu_folder(), "not a folder"));
    QVERIFY(QDir(home->path()).mkpath("Desktop"));
    WarningLog log;

    QVERIFY(!Location::create_shortcuts());

    QCOMPARE(WarningLog::lines().size(), 1);
    QVERIFY2(WarningLog::lines().first().contains(menu_folder()),
             qPrintable(WarningLog::lines().first()));
    QCOMPARE(contents(menu_folder()), QByteArray("not a folder"));
    // The launcher that can be made still is.
    QVERIFY(QFile::exists(desktop_folder() + "/Pellix.desktop"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_Startup.moc"
