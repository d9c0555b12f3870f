// A running program keeps its correction on the screen whatever another client writes there. A
// program that is gone never leaves the screen tinted, never undoes what a newer copy put there,
// and never leaves its settings half-written, however it ends: killed, crashed, cut off by the X
// server, or killed while it saves in a tight loop.
#include "color/ColorPellix.h"
#include "support/FileText.h"
#include "support/ProgramUnderTest.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Everything the user can see in the settings file; a file missing any of them lost something.
const QStringList settings_keys = {QStringLiteral("IsFirstStart"),
                                   QStringLiteral("Mode"),
                                   QStringLiteral("Delta"),
                                   QStringLiteral("Severity"),
                                   QStringLiteral("UseHiddenFeatures"),
                                   QStringLiteral("StartAtStartup"),
                                   QStringLiteral("CreateShortcutsAutomatically"),
                                   QStringLiteral("UseSpinningTrayIcon"),
                                   QStringLiteral("UseInvertedGamma"),
                                   QStringLiteral("UseHiddenFeaturesNotifications"),
                                   QStringLiteral("HiddenFeaturesHelpAlreadyShown"),
                                   QStringLiteral("UseInvertedIcons"),
                                   QStringLiteral("UseKeyboardShortcuts"),
                                   QStringLiteral("IgnoreMonitors"),
                                   QStringLiteral("SaveVersion")};
constexpr int kill_rounds = 10;
const QString setup_title = QStringLiteral("Tintara setup");
const QString adjustment_title = QStringLiteral("Tintara");
// Any window of the program does for the X server to cut it off; the toolkit always keeps a hidden
// one whose name holds the application's. The private display has no other client of that name.
const QString program_window_pattern = QStringLiteral("Tintara");
const QPoint protanopia_radio_button(160, 153);
const QPoint ok_button(200, 337);
const QPoint severity_slider(195, 207);

// The process ids of the living children of `parent` whose name is `name` (zombies count as gone).
QList<qint64> children_named(qint64 parent, const QByteArray& name) {
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool is_pid = false;
        const qint64 pid = entry.toLongLong(&is_pid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!is_pid || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (comm) state ppid ...: the name may hold spaces, so read around its parentheses.
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('(');
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (open < 0 || close < open || rest.size() < 2) {
            continue;
        }
        if (line.mid(open + 1, close - open - 1) == name && rest[0] != "Z" &&
            rest[1].toLongLong() == parent) {
            found << pid;
        }
    }
    return found;
}

// A guard has its name once its executable runs, a moment after the program started it.
QList<qint64> guards_of(const ProgramUnderTest& program) {
    QList<qint64> guards;
    wait_for([&] {
        guards = children_named(program.pid(), "tintara-guard");
        return !guards.isEmpty();
    });
    return guards;
}

bool is_alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// Why the settings file is not one the program can pick up again; empty when it is.
QString settings_damage(const QString& file_name) {
    if (!QFile::exists(file_name)) {
        return QStringLiteral("the settings file is gone");
    }
    QSettings settings(file_name, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return QStringLiteral("the settings file cannot be read");
    }
    QStringList missing;
    for (const QString& key : settings_keys) {
        if (!settings.contains(key)) {
            missing << key;
        }
    }
    if (!missing.isEmpty()) {
        return QStringLiteral("keys missing: ") + missing.join(QStringLiteral(", "));
    }
    if (settings.value(QStringLiteral("SaveVersion")).toString() != QStringLiteral("2")) {
        return QStringLiteral("SaveVersion is ") +
               settings.value(QStringLiteral("SaveVersion")).toString();
    }
    for (const QString& key : {QStringLiteral("Severity"), QStringLiteral("Delta")}) {
        bool is_number = false;
        const int value = settings.value(key).toString().toInt(&is_number);
        if (!is_number || value < 0 || value > 100) {
            return key + QStringLiteral(" is ") + settings.value(key).toString();
        }
    }
    return {};
}

} // namespace

class TestScreenNeverTinted : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void a_matrix_from_another_client_is_replaced_data();
    void a_matrix_from_another_client_is_replaced();
    void an_ended_program_leaves_the_identity_data();
    void an_ended_program_leaves_the_identity();
    void a_group_kill_leaves_the_identity_data();
    void a_group_kill_leaves_the_identity();
    void a_dead_guard_is_replaced_at_once();
    void a_guard_replaced_after_long_adjusting_restores_the_screen();
    void an_old_guard_leaves_a_newer_copy_alone();
    void another_users_copy_leaves_the_screen_to_the_first();
    void settings_survive_a_kill_while_saving();
    void a_setup_choice_survives_an_unclean_end();

private:
    bool start_tinted(ProgramUnderTest& program, const QVector<quint32>& expected) const;
    void kill_while_saving(int round);

    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<TemporaryHome> home;
};

void TestScreenNeverTinted::init() {
    home = std::make_unique<TemporaryHome>();
    home->write_settings({{QStringLiteral("Mode"), ColorPellix::protanopia},
                          {QStringLiteral("Severity"), 70},
                          {QStringLiteral("Delta"), 40}});
    display = std::make_unique<VirtualDisplay>();
    QString error;
    if (!display->start(&error)) {
        QSKIP(qPrintable(error));
    }
    QVERIFY(display->add_ctm_property());
}

void TestScreenNeverTinted::cleanup() {
    display.reset();
    home.reset();
}

bool TestScreenNeverTinted::start_tinted(ProgramUnderTest& program,
                                         const QVector<quint32>& expected) const {
    return program.start() && wait_for([&] { return display->ctm_items() == expected; });
}

void TestScreenNeverTinted::a_matrix_from_another_client_is_replaced_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("identity written") << "identity";
    QTest::newRow("another tint written") << "tint";
    QTest::newRow("property gone and back, as after a monitor is plugged in again") << "recreated";
}

// The X server tells the program of each change, and the program answers at once: another tool's
// colours, or a re-attached monitor without correction, last only for that moment. The answer can
// come before the test looks, so the writes are counted: the other client's, then the program's.
void TestScreenNeverTinted::a_matrix_from_another_client_is_replaced() {
    QFETCH(QString, change);
    const QVector<quint32> corrected =
        VirtualDisplay::correction_ctm(ColorPellix::protanopia, 70, 40);
    ProgramUnderTest program(display->environment());
    QVERIFY2(start_tinted(program, corrected), qPrintable(program.output()));

    for (int round = 0; round < 3; ++round) {
        display->ctm_change_count();
        int changes_made = 0;
        if (change == QStringLiteral("identity")) {
            QVERIFY(display->set_ctm_items(VirtualDisplay::identity_ctm()));
            changes_made = 1;
        } else if (change == QStringLiteral("tint")) {
            QVERIFY(display->set_ctm_items(
                VirtualDisplay::correction_ctm(ColorPellix::tritanopia, 100, 0)));
            changes_made = 1;
        } else {
            QVERIFY(display->remove_ctm_property());
            QVERIFY(display->add_ctm_property());
            changes_made = 2;
        }
        int changes_seen = 0;
        QVERIFY2(wait_for(
                     [&] {
                         changes_seen += display->ctm_change_count();
                         return changes_seen > changes_made && display->ctm_items() == corrected;
                     },
                     5000),
                 qPrintable(QStringLiteral("round %1, %2 changes: %3")
                                .arg(round)
                                .arg(changes_seen)
                                .arg(program.output())));
    }
    QVERIFY(program.is_running());
}

void TestScreenNeverTinted::an_ended_program_leaves_the_identity_data() {
    QTest::addColumn<int>("signal_number");
    // 0: the X server closes the program's connection, as xkill or a dying session does.
    QTest::newRow("connection closed by the X server") << 0;
    QTest::newRow("SIGKILL") << int(SIGKILL);
    QTest::newRow("SIGSEGV") << int(SIGSEGV);
    QTest::newRow("SIGABRT") << int(SIGABRT);
}

void TestScreenNeverTinted::an_ended_program_leaves_the_identity() {
    QFETCH(int, signal_number);
    // A SIGSEGV sent from outside is the crash under test here, not a fault for the address
    // sanitizer to report: the signal is left to its default action.
    QProcessEnvironment environment = display->environment();
    const QString asan_options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan_options + QStringLiteral(":handle_segv=0"));
    ProgramUnderTest program(environment);
    QVERIFY2(start_tinted(program, VirtualDisplay::correction_ctm(ColorPellix::protanopia, 70, 40)),
             qPrintable(program.output()));
    const QList<qint64> guards = guards_of(program);
    QVERIFY(!guards.isEmpty());

    if (signal_number == 0) {
        QString window;
        QVERIFY(wait_for([&] {
            window = program
                         .xdotool_output({QStringLiteral("search"), QStringLiteral("--name"),
                                          program_window_pattern})
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        }));
        QProcess xkill;
        xkill.setProcessEnvironment(display->environment());
        xkill.start(QStringLiteral("xkill"), {QStringLiteral("-id"), window});
        QVERIFY(xkill.waitForFinished(5000));
    } else {
        program.send_signal(signal_number);
    }

    QVERIFY2(display->wait_for_ctm_items(VirtualDisplay::identity_ctm()),
             "the screen stays tinted after the program is gone");
    QVERIFY(program.wait_for_exit());
    for (const qint64 guard : guards) {
        QVERIFY2(wait_for([&] { return !is_alive(guard); }), "the guard outlives its program");
    }
}

void TestScreenNeverTinted::a_group_kill_leaves_the_identity_data() {
    QTest::addColumn<QList<int>>("signals_to_group");
    // As `kill -9 %1` from a job-control shell does.
    QTest::newRow("SIGKILL") << QList<int>{SIGKILL};
    // As a service manager or a closing session does, without waiting for the program to finish.
    QTest::newRow("SIGTERM, then SIGKILL") << QList<int>{SIGTERM, SIGKILL};
    QTest::newRow("SIGHUP, SIGINT, SIGQUIT, then SIGKILL")
        << QList<int>{SIGHUP, SIGINT, SIGQUIT, SIGKILL};
}

void TestScreenNeverTinted::a_group_kill_leaves_the_identity() {
    QFETCH(QList<int>, signals_to_group);
    ProgramUnderTest program(display->environment());
    // A process group and session of its own, as a terminal or a service manager gives it.
    QVERIFY(program.start(QStringLiteral("setsid"), {QStringLiteral(TINTARA_BINARY)}));
    QVERIFY2(wait_for([&] {
                 return display->ctm_items() ==
                        VirtualDisplay::correction_ctm(ColorPellix::protanopia, 70, 40);
             }),
             qPrintable(program.output()));
    const QList<qint64> guards = guards_of(program);
    QCOMPARE(guards.size(), 1);

    for (const int signal_number : signals_to_group) {
        ::kill(-static_cast<pid_t>(program.pid()), signal_number);
    }

    QVERIFY2(display->wait_for_ctm_items(VirtualDisplay::identity_ctm()),
             "the screen stays tinted after the program's process group was killed");
    QVERIFY(program.wait_for_exit());
    QVERIFY2(wait_for([&] { return !is_alive(guards.first()); }), "the guard outlives its work");
}

void TestScreenNeverTinted::a_dead_guard_is_replaced_at_once() {
    ProgramUnderTest program(display->environment());
    QVERIFY2(start_tinted(program, VirtualDisplay::correction_ctm(ColorPellix::protanopia, 70, 40)),
             qPrintable(program.output()));
    const QList<qint64> first_guards = guards_of(program);
    QCOMPARE(first_guards.size(), 1);
    ::kill(static_cast<pid_t>(first_guards.first()), SIGKILL);

    // Nothing on the screen changes meanwhile: the program learns of it from the link alone.
    QList<qint64> replacements;
    QVERIFY2(wait_for([&] {
                 replacements = children_named(program.pid(), "tintara-guard");
                 return !replacements.isEmpty() && !replacements.contains(first_guards.first());
             }),
             qPrintable(QStringLiteral("no new guard; ") + program.output()));
    program.send_signal(SIGKILL);

    QVERIFY2(display->wait_for_ctm_items(VirtualDisplay::identity_ctm()),
             "the screen stays tinted after the program lost its first guard");
    QVERIFY(program.wait_for_exit());
}

// Every slider position is a matrix of its own, and a guard started after an afternoon of
// adjusting has to learn what is on the screen as surely as the first one did, even when it is
// slow to start reading, as on a busy machine.
void TestScreenNeverTinted::a_guard_replaced_after_long_adjusting_restores_the_screen() {
    if (!display->start_tray()) {
        QSKIP("trayer did not come up on the private X server");
    }
    QProcessEnvironment environment = display->environment();
    const QString guard = environment.value(QStringLiteral("TINTARA_GUARD_PROGRAM"),
                                            QStringLiteral(TINTARA_BUILD_DIR "/tintara-guard"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString slow_guard = folder.filePath(QStringLiteral("slow-guard"));
    QVERIFY(file_text::write_file(
        slow_guard, QStringLiteral("#!/bin/sh\nsleep 1\nexec '%1' \"$@\"\n").arg(guard).toUtf8()));
    QVERIFY(QFile::setPermissions(slow_guard, QFile::ReadOwner | QFile::ExeOwner));
    environment.insert(QStringLiteral("TINTARA_GUARD_PROGRAM"), slow_guard);
    ProgramUnderTest program(environment);
    QVERIFY(program.start());
    const QString window = program.open_window_from_tray(adjustment_title);
    QVERIFY2(!window.isEmpty(), qPrintable(program.output()));
    QVERIFY(program.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    QVERIFY(program.click_in_window(window, severity_slider));
    display->ctm_change_count();

    // Down and up each slider in turn (the adjustment slider sits just before severity in the
    // focus chain, the window's menu button after it), each key press one step and each step a
    // matrix not seen before: severity at adjustment 40, adjustment at severity 100, severity at
    // adjustment 100, adjustment at severity 50.
    const QList<QPair<QString, int>> strokes = {
        {QStringLiteral("Left"), 110},    {QStringLiteral("Right"), 110},
        {QStringLiteral("shift+Tab"), 1}, {QStringLiteral("Left"), 110},
        {QStringLiteral("Right"), 110},   {QStringLiteral("Tab"), 1},
        {QStringLiteral("Left"), 110},    {QStringLiteral("Right"), 50},
        {QStringLiteral("shift+Tab"), 1}, {QStringLiteral("Left"), 110}};
    for (const auto& [key, times] : strokes) {
        QVERIFY(program.xdotool({QStringLiteral("key"), QStringLiteral("--repeat"),
                                 QString::number(times), QStringLiteral("--delay"),
                                 QStringLiteral("2"), key}));
    }
    const QVector<quint32> adjusted =
        VirtualDisplay::correction_ctm(ColorPellix::protanopia, 50, 0);
    QVERIFY2(display->wait_for_ctm_items(adjusted), qPrintable(program.output()));
    const int writes = display->ctm_change_count();
    QVERIFY2(writes >= 450, qPrintable(QStringLiteral("only %1 matrices written").arg(writes)));

    const QList<qint64> first_guards = guards_of(program);
    QCOMPARE(first_guards.size(), 1);
    ::kill(static_cast<pid_t>(first_guards.first()), SIGKILL);
    QList<qint64> replacements;
    QVERIFY2(wait_for([&] {
                 replacements = children_named(program.pid(), "tintara-guard");
                 return !replacements.isEmpty() && !replacements.contains(first_guards.first());
             }),
             qPrintable(QStringLiteral("no new guard; ") + program.output()));
    program.send_signal(SIGKILL);

    QVERIFY2(display->wait_for_ctm_items(VirtualDisplay::identity_ctm()),
             "the screen stays tinted after a long session and a replaced guard");
    QVERIFY(program.wait_for_exit());
}

void TestScreenNeverTinted::an_old_guard_leaves_a_newer_copy_alone() {
    ProgramUnderTest old_copy(display->environment());
    QVERIFY(
        start_tinted(old_copy, VirtualDisplay::correction_ctm(ColorPellix::protanopia, 70, 40)));
    const QList<qint64> guards = guards_of(old_copy);
    QCOMPARE(guards.size(), 1);
    // The old guard is held back so that it wakes up only after the newer copy has written: the
    // slowest it could ever be.
    ::kill(static_cast<pid_t>(guards.first()), SIGSTOP);
    old_copy.send_signal(SIGKILL);
    QVERIFY(old_copy.wait_for_exit());

    home->write_settings({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    const QVector<quint32> newer = VirtualDisplay::correction_ctm(ColorPellix::tritanopia, 70, 40);
    ProgramUnderTest new_copy(display->environment());
    QVERIFY2(start_tinted(new_copy, newer), qPrintable(new_copy.output()));

    ::kill(static_cast<pid_t>(guards.first()), SIGCONT);
    QVERIFY2(wait_for([&] { return !is_alive(guards.first()); }), "the old guard does not end");
    QVERIFY2(!wait_for([&] { return display->ctm_items() != newer; }, 2000),
             "the old guard reset the newer copy's matrix");
    QVERIFY(new_copy.is_running());
}

// Two users' copies on one X server once rewrote each other's matrix every second.
void TestScreenNeverTinted::another_users_copy_leaves_the_screen_to_the_first() {
    if (::geteuid() != 0) {
        QSKIP("needs root to run a copy as another user");
    }
    const QString user = QStringLiteral("tintara-test-c");
    QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("--create-home"), user});
    const QString other_home = QStringLiteral("/home/") + user;
    {
        QSettings settings(other_home + QStringLiteral("/.config/QuellonTech/Tintara.conf"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("SaveVersion"), QStringLiteral("2"));
        settings.setValue(QStringLiteral("IsFirstStart"), false);
        settings.setValue(QStringLiteral("StartAtStartup"), false);
        settings.setValue(QStringLiteral("Mode"), ColorPellix::tritanopia);
    }
    QProcess::execute(QStringLiteral("chown"),
                      {QStringLiteral("-R"), user + QLatin1Char(':') + user, other_home});
    const auto remove_user = [&] {
        QProcess::execute(QStringLiteral("pkill"),
                          {QStringLiteral("-KILL"), QStringLiteral("-u"), user});
        QThread::msleep(200);
        QProcess::execute(QStringLiteral("userdel"), {QStringLiteral("--remove"), user});
    };

    const QVector<quint32> first = VirtualDisplay::correction_ctm(ColorPellix::protanopia, 70, 40);
    const QVector<quint32> second =
        VirtualDisplay::correction_ctm(ColorPellix::tritanopia, 50, 100);
    ProgramUnderTest first_copy(display->environment());
    QVERIFY2(start_tinted(first_copy, first), qPrintable(first_copy.output()));
    QProcessEnvironment environment = display->environment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    ProgramUnderTest second_copy(environment);
    QVERIFY(second_copy.start(
        QStringLiteral("runuser"),
        {QStringLiteral("-u"), user, QStringLiteral("--"), QStringLiteral(TINTARA_BINARY)}));
    const bool says_so = wait_for(
        [&] { return second_copy.output().contains(QStringLiteral("leaves the screen")); }, 30000);
    const bool first_kept = !wait_for([&] { return display->ctm_items() != first; }, 3000);

    // The first copy ends: the second one corrects the screen from then on.
    first_copy.send_signal(SIGTERM);
    const bool first_ended = first_copy.wait_for_exit();
    const bool second_took_over = display->wait_for_ctm_items(second);
    // runuser waits for the program it started.
    for (const qint64 program : children_named(second_copy.pid(), "tintara")) {
        ::kill(static_cast<pid_t>(program), SIGKILL);
    }
    const bool restored = display->wait_for_ctm_items(VirtualDisplay::identity_ctm());
    const QString second_output = second_copy.output();
    remove_user();

    QVERIFY2(says_so, qPrintable(second_output));
    QCOMPARE(second_output.count(QStringLiteral("leaves the screen")), 1);
    QVERIFY2(first_kept, "the second user's copy wrote over the first one's matrix");
    QVERIFY(first_ended);
    QVERIFY2(second_took_over, qPrintable(second_output));
    QVERIFY2(restored, "the second copy's guard left its matrix behind");
}

void TestScreenNeverTinted::settings_survive_a_kill_while_saving() {
    if (!display->start_tray()) {
        QSKIP("trayer did not come up on the private X server");
    }
    for (int round = 1; round <= kill_rounds; ++round) {
        kill_while_saving(round);
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    // The program itself takes up the file the last kill left behind.
    const int severity = home->stored(QStringLiteral("Severity")).toInt();
    const int delta = home->stored(QStringLiteral("Delta")).toInt();
    ProgramUnderTest program(display->environment());
    QVERIFY2(start_tinted(program,
                          VirtualDisplay::correction_ctm(ColorPellix::protanopia, severity, delta)),
             qPrintable(program.output()));
}

void TestScreenNeverTinted::kill_while_saving(int round) {
    const QString where = QStringLiteral("round %1").arg(round);
    ProgramUnderTest program(display->environment());
    QVERIFY(program.start());
    const QString window = program.open_window_from_tray(adjustment_title);
    QVERIFY2(!window.isEmpty(), qPrintable(where + QStringLiteral(": ") + program.output()));
    QVERIFY(program.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    QVERIFY(program.click_in_window(window, severity_slider));

    const int start_value = home->stored(QStringLiteral("Severity")).toInt();
    QProcess keys;
    keys.setProcessEnvironment(display->environment());
    // Towards the far end, so that every key press changes the value and saves.
    keys.start(QStringLiteral("xdotool"),
               {QStringLiteral("key"), QStringLiteral("--repeat"), QStringLiteral("200"),
                QStringLiteral("--delay"), QStringLiteral("5"),
                start_value < 50 ? QStringLiteral("Right") : QStringLiteral("Left")});
    QVERIFY(keys.waitForStarted());
    const bool saving = wait_for([&] {
        return qAbs(home->stored(QStringLiteral("Severity")).toInt() - start_value) >= 3 + round;
    });
    program.send_signal(SIGKILL);
    QVERIFY(program.wait_for_exit());
    keys.kill();
    keys.waitForFinished();

    QVERIFY2(saving,
             qPrintable(where + QStringLiteral(": the slider did not save; ") + program.output()));
    const QString damage = settings_damage(home->settings_file());
    QVERIFY2(damage.isEmpty(), qPrintable(where + QStringLiteral(": ") + damage));
    QCOMPARE(home->stored(QStringLiteral("Mode")).toString(), ColorPellix::protanopia);
    QVERIFY2(!program.output().contains(QStringLiteral("could not write")),
             qPrintable(program.output()));
}

void TestScreenNeverTinted::a_setup_choice_survives_an_unclean_end() {
    if (!display->start_tray()) {
        QSKIP("trayer did not come up on the private X server");
    }
    home->clear_settings();
    ProgramUnderTest program(display->environment());
    QVERIFY(program.start());
    const QString setup = program.wait_for_windows(setup_title).value(0);
    QVERIFY(!setup.isEmpty());
    QVERIFY(program.click_in_window(setup, protanopia_radio_button));
    QVERIFY(program.click_in_window(setup, ok_button));
    QVERIFY(program.wait_until_gone(setup_title));
    const QVector<quint32> protanopia =
        VirtualDisplay::correction_ctm(ColorPellix::protanopia, 50, 100);
    QVERIFY(wait_for([&] { return display->ctm_items() == protanopia; }));

    program.send_signal(SIGKILL);
    QVERIFY(program.wait_for_exit());

    ProgramUnderTest again(display->environment());
    QVERIFY2(start_tinted(again, protanopia),
             "the choice made in the setup window was lost with the program");
    QVERIFY(again.wait_for_windows(setup_title, 0).isEmpty());
}

QTEST_GUILESS_MAIN(TestScreenNeverTinted)
#include "tst_ScreenNeverTinted.moc"
