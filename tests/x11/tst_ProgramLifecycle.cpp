// Starting and ending the real program: one copy per user, a stale channel after a crash, and
// the termination signals that must end it as cleanly as the tray's Exit.
#include "support/ProgramUnderTest.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString message_title = QStringLiteral("Tintara");
const QString unreachable_text = QStringLiteral("cannot be reached");

// The lowest descriptor number that the process has free: the next one it would get.
rlim_t lowest_free_descriptor(qint64 pid) {
    const QStringList open = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    rlim_t free = 0;
    while (open.contains(QString::number(free))) {
        ++free;
    }
    return free;
}

// Runs `--quit` with `environment`; its exit code, and its output through `output`.
int quit_running_copy(const QProcessEnvironment& environment, QString* output) {
    ProgramUnderTest quit(environment);
    if (!quit.start(QStringLiteral(TINTARA_BINARY), {QStringLiteral("--quit")}) ||
        !quit.wait_for_exit(20000)) {
        return -1;
    }
    *output = quit.output();
    return quit.exit_code();
}

bool press_return_in(const ProgramUnderTest& program, const QString& window) {
    return program.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}) &&
           program.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

bool is_identity(const QVector<quint32>& items) {
    return items == VirtualDisplay::identity_ctm();
}

// Whether the process has a handler for `signal_number`, as the kernel reports it: the channel
// appears a moment before the handlers are installed, and on a busy machine that moment is long.
bool catches_signal(qint64 pid, int signal_number) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            const quint64 caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
            return (caught >> (signal_number - 1)) & 1U;
        }
    }
    return false;
}

} // namespace

class TestProgramLifecycle : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void second_start_tells_the_user_and_exits_zero();
    void a_killed_copy_does_not_block_the_next_start();
    void options_need_no_display_data();
    void options_need_no_display();
    void quit_option_ends_the_running_copy_cleanly();
    void show_option_brings_up_the_running_copy();
    void quit_waits_for_a_copy_that_is_still_starting();
    void termination_signals_save_and_restore_neutral_colours_data();
    void termination_signals_save_and_restore_neutral_colours();
    void two_users_each_run_their_own_copy();
    void a_squatted_shared_folder_does_not_turn_the_user_away();
    void a_stray_folder_at_the_channel_still_lets_one_copy_run();
    void the_channel_listens_again_after_running_out_of_descriptors();
    void without_a_private_folder_one_copy_still_runs();
    void a_home_that_is_no_text_is_refused_data();
    void a_home_that_is_no_text_is_refused();

private:
    bool start_first_copy(ProgramUnderTest& program);
    QString channel_path() const;

    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<TemporaryHome> home;
};

void TestProgramLifecycle::init() {
    home = std::make_unique<TemporaryHome>();
    home->write_settings();
    display = std::make_unique<VirtualDisplay>();
    QString error;
    if (!display->start(&error)) {
        QSKIP(qPrintable(error));
    }
    QVERIFY(display->add_ctm_property());
    // Without a notification area the program offers its window by itself, which would hide
    // whether a second start or --show brought it up.
    QVERIFY(display->start_tray());
}

void TestProgramLifecycle::cleanup() {
    display.reset();
    home.reset();
}

QString TestProgramLifecycle::channel_path() const {
    return home->path() + QStringLiteral("/runtime/tintara/TintaraTechnologyTintara");
}

bool TestProgramLifecycle::start_first_copy(ProgramUnderTest& program) {
    return program.start() && wait_for([this] { return QFileInfo::exists(channel_path()); });
}

void TestProgramLifecycle::second_start_tells_the_user_and_exits_zero() {
    ProgramUnderTest first(display->environment());
    QVERIFY(start_first_copy(first));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QVERIFY2(!(QFileInfo(channel_path()).permissions() & others),
             "the channel must be the user's alone");

    ProgramUnderTest second(display->environment());
    QVERIFY(second.start());
    const QStringList boxes = second.wait_for_own_windows(message_title);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(second.is_running());
    QVERIFY(
        second.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), boxes.first()}));
    QVERIFY(second.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    QVERIFY2(second.wait_for_exit(), qPrintable(second.output()));
    QCOMPARE(second.exit_status(), QProcess::NormalExit);
    QCOMPARE(second.exit_code(), 0);
    QVERIFY(first.is_running());
    // Reachable without a tray: the running copy shows its adjustment window.
    QCOMPARE(first.wait_for_own_windows(message_title).size(), 1);
}

void TestProgramLifecycle::options_need_no_display_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("output");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--quit";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Tintara 1.";
    QTest::newRow("version names the licence")
        << QStringList{"--version"} << 0 << "\nLicense: GPL-3.0-or-later\n";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "'--frobnicate'";
    QTest::newRow("stray argument") << QStringList{"frobnicate"} << 2 << "'frobnicate'";
    QTest::newRow("two actions") << QStringList{"--show", "--quit"} << 2 << "--show and --quit";
    QTest::newRow("quit with none running") << QStringList{"--quit"} << 0 << "";
}

void TestProgramLifecycle::options_need_no_display() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, output);
    QProcessEnvironment environment = display->environment();
    environment.remove(QStringLiteral("DISPLAY"));
    ProgramUnderTest program(environment);
    QVERIFY(program.start(QStringLiteral(TINTARA_BINARY), arguments));
    QVERIFY(program.wait_for_exit());
    QCOMPARE(program.exit_code(), exit_code);
    QVERIFY2(program.output().contains(output), qPrintable(program.output()));
    if (exit_code == 2) {
        QCOMPARE(program.output().trimmed().count(QLatin1Char('\n')), 0);
    }
}

void TestProgramLifecycle::quit_option_ends_the_running_copy_cleanly() {
    home->write_settings({{QStringLiteral("Mode"), QStringLiteral("Protanopia")}});
    ProgramUnderTest running(display->environment());
    QVERIFY(start_first_copy(running));
    QVERIFY(wait_for([this] { return !is_identity(display->ctm_items()); }));

    ProgramUnderTest quit(display->environment());
    QVERIFY(quit.start(QStringLiteral(TINTARA_BINARY), {QStringLiteral("--quit")}));
    QVERIFY(quit.wait_for_exit());
    QCOMPARE(quit.exit_code(), 0);
    // --quit returns once the running copy has ended.
    QVERIFY(running.wait_for_exit(1000));
    QCOMPARE(running.exit_code(), 0);
    QVERIFY(is_identity(display->ctm_items()));
    QCOMPARE(home->stored(QStringLiteral("Mode")).toString(), QStringLiteral("deuteranopia"));
}

void TestProgramLifecycle::show_option_brings_up_the_running_copy() {
    ProgramUnderTest running(display->environment());
    QVERIFY(start_first_copy(running));

    ProgramUnderTest show(display->environment());
    QVERIFY(show.start(QStringLiteral(TINTARA_BINARY), {QStringLiteral("--show")}));
    QVERIFY(show.wait_for_exit());
    QCOMPARE(show.exit_code(), 0);
    QCOMPARE(running.wait_for_own_windows(message_title).size(), 1);
    QVERIFY(running.is_running());
}

// A copy holds its claim, and corrects the screen, a moment before its channel listens. Here a
// `flock` stands for that copy and the test answers on its channel once --quit is waiting: the
// request must wait for the channel rather than call the copy unreachable.
void TestProgramLifecycle::quit_waits_for_a_copy_that_is_still_starting() {
    const QString folder = QFileInfo(channel_path()).path();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess starting_copy;
    // -o: the lock stays with flock itself, so that ending it lets the claim go.
    starting_copy.start(QStringLiteral("flock"), {QStringLiteral("-o"), folder,
                                                  QStringLiteral("sleep"), QStringLiteral("20")});
    QVERIFY(starting_copy.waitForStarted());
    QVERIFY(wait_for([&folder] {
        return QProcess::execute(QStringLiteral("flock"),
                                 {QStringLiteral("-n"), QStringLiteral("-s"), folder,
                                  QStringLiteral("true")}) != 0;
    }));

    ProgramUnderTest quit(display->environment());
    QVERIFY(quit.start(QStringLiteral(TINTARA_BINARY), {QStringLiteral("--quit")}));
    QTest::qWait(1000);
    QVERIFY2(quit.is_running(), qPrintable(quit.output()));
    QLocalServer channel;
    QVERIFY(channel.listen(channel_path()));
    QVERIFY(channel.waitForNewConnection(10000));
    QLocalSocket* request = channel.nextPendingConnection();
    QVERIFY(
        wait_for([request] { return request->canReadLine() || request->waitForReadyRead(100); }));
    QCOMPARE(request->readLine(), QByteArray("quit\n"));
    starting_copy.kill();
    QVERIFY(starting_copy.waitForFinished());
    request->disconnectFromServer();
    QVERIFY(quit.wait_for_exit());
    QCOMPARE(quit.exit_code(), 0);
}

void TestProgramLifecycle::a_killed_copy_does_not_block_the_next_start() {
    ProgramUnderTest crashed(display->environment());
    QVERIFY(start_first_copy(crashed));
    crashed.send_signal(SIGKILL);
    QVERIFY(crashed.wait_for_exit());
    QVERIFY2(QFileInfo::exists(channel_path()), "a killed copy leaves its channel behind");

    ProgramUnderTest next(display->environment());
    QVERIFY(next.start());
    QThread::msleep(1500);
    QVERIFY2(next.is_running(), qPrintable(next.output()));
    QVERIFY(next.wait_for_windows(message_title, 500).isEmpty());

    // The new copy owns the channel: one more start is turned away.
    ProgramUnderTest third(display->environment());
    QVERIFY(third.start());
    QCOMPARE(third.wait_for_own_windows(message_title).size(), 1);
}

void TestProgramLifecycle::termination_signals_save_and_restore_neutral_colours_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<bool>("while_starting");
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGHUP") << SIGHUP << false;
    QTest::newRow("SIGTERM while still starting") << SIGTERM << true;
}

void TestProgramLifecycle::termination_signals_save_and_restore_neutral_colours() {
    QFETCH(int, signal_number);
    QFETCH(bool, while_starting);
    // A damaged mode is corrected in memory at once but reaches the file only at the next save,
    // which here is the one made while ending.
    home->write_settings({{QStringLiteral("Mode"), QStringLiteral("Protanopia")}});

    ProgramUnderTest program(display->environment());
    QVERIFY(start_first_copy(program));
    QVERIFY(wait_for([&] { return catches_signal(program.pid(), signal_number); }));
    if (!while_starting) {
        QVERIFY2(wait_for([this] { return !is_identity(display->ctm_items()); }),
                 qPrintable(program.output()));
    }

    program.send_signal(signal_number);
    QVERIFY(program.wait_for_exit());
    QCOMPARE(program.exit_status(), QProcess::NormalExit);
    QCOMPARE(program.exit_code(), 0);
    QVERIFY(is_identity(display->ctm_items()));
    QCOMPARE(home->stored(QStringLiteral("Mode")).toString(), QStringLiteral("deuteranopia"));
}

void TestProgramLifecycle::two_users_each_run_their_own_copy() {
    if (::geteuid() != 0) {
        QSKIP("needs root to create two users");
    }
    const QStringList users = {QStringLiteral("tintara-test-a"), QStringLiteral("tintara-test-b")};
    std::vector<std::unique_ptr<ProgramUnderTest>> copies;
    for (const QString& user : users) {
        QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("--create-home"), user});
        QProcessEnvironment environment = display->environment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            environment.remove(QString::fromLatin1(name));
        }
        copies.push_back(std::make_unique<ProgramUnderTest>(environment));
        QVERIFY(copies.back()->start(
            QStringLiteral("runuser"),
            {QStringLiteral("-u"), user, QStringLiteral("--"), QStringLiteral(TINTARA_BINARY)}));
        QThread::msleep(1500);
    }
    const bool both_running = copies[0]->is_running() && copies[1]->is_running();
    const bool turned_away = !copies[1]->wait_for_windows(message_title, 1000).isEmpty();
    for (const QString& user : users) {
        QProcess::execute(QStringLiteral("pkill"),
                          {QStringLiteral("-KILL"), QStringLiteral("-u"), user});
        QThread::msleep(200);
        QProcess::execute(QStringLiteral("userdel"), {QStringLiteral("--remove"), user});
    }
    QVERIFY2(both_running, qPrintable(copies[0]->output() + copies[1]->output()));
    QVERIFY(!turned_away);
}

// Without a usable runtime folder, the channel once fell back into the shared temporary folder,
// where anybody could listen under its name first and answer for the user's copy.
void TestProgramLifecycle::a_squatted_shared_folder_does_not_turn_the_user_away() {
    if (::geteuid() != 0) {
        QSKIP("needs root to give a folder to another user");
    }
    const QString shared = home->path() + QStringLiteral("/tmp");
    const QString foreign_runtime = shared + QStringLiteral("/runtime-") +
                                    QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    QVERIFY(QDir().mkpath(foreign_runtime));
    QVERIFY(::chown(QFile::encodeName(foreign_runtime).constData(), 65534, 65534) == 0);
    QLocalServer squatter;
    squatter.setSocketOptions(QLocalServer::WorldAccessOption);
    QVERIFY(squatter.listen(shared + QStringLiteral("/TintaraTechnologyTintara")));

    QProcessEnvironment environment = display->environment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), shared);
    ProgramUnderTest program(environment);
    QVERIFY(program.start());
    const QString channel =
        home->path() + QStringLiteral("/.cache/tintara/TintaraTechnologyTintara");
    QVERIFY2(wait_for([&] { return QFileInfo(channel).exists(); }), qPrintable(program.output()));
    QVERIFY(program.wait_for_windows(message_title, 1000).isEmpty());
    QVERIFY2(program.is_running(), qPrintable(program.output()));
}

// Something that is not a socket at the channel's name makes listening fail. The first copy says
// so and runs; a second is still turned away, as it is told by the claim, not by the socket.
void TestProgramLifecycle::a_stray_folder_at_the_channel_still_lets_one_copy_run() {
    QVERIFY(QDir().mkpath(channel_path()));
    ProgramUnderTest first(display->environment());
    QVERIFY(first.start());
    QVERIFY(wait_for([&] {
        return first.output().contains(QStringLiteral("cannot listen on its single-instance "
                                                      "channel"));
    }));
    QVERIFY2(first.output().contains(channel_path()), qPrintable(first.output()));

    ProgramUnderTest second(display->environment());
    QVERIFY(second.start());
    const QStringList boxes = second.wait_for_own_windows(message_title);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(
        second.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), boxes.first()}));
    QVERIFY(second.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY2(second.wait_for_exit(), qPrintable(second.output()));
    QCOMPARE(second.exit_code(), 0);
    QVERIFY(second.output().contains(QStringLiteral("did not answer")));
    QVERIFY(first.is_running());

    // --quit cannot end it either, and says so instead of reporting success.
    QString output;
    QCOMPARE(quit_running_copy(display->environment(), &output), 1);
    QVERIFY2(output.contains(unreachable_text), qPrintable(output));
    QVERIFY(first.is_running());
}

// Out of descriptors, the toolkit's server once closed its channel for good: --quit then reported
// success while the program ran on, and every later start was told the copy did not answer.
void TestProgramLifecycle::the_channel_listens_again_after_running_out_of_descriptors() {
#ifdef TINTARA_SANITIZED_PROGRAM
    // The undefined-behaviour sanitizer opens a pipe to check each virtual call; without a free
    // descriptor it reports every one of them as a call on no object and ends the program.
    QSKIP("the sanitizers need the descriptors that this test takes away from the program");
#endif
    ProgramUnderTest running(display->environment());
    QVERIFY(start_first_copy(running));
    QVERIFY(running.wait_for_tray_icon());
    struct rlimit previous {};
    QVERIFY(::prlimit(static_cast<pid_t>(running.pid()), RLIMIT_NOFILE, nullptr, &previous) == 0);
    struct rlimit exhausted = previous;
    exhausted.rlim_cur = lowest_free_descriptor(running.pid());
    QVERIFY(::prlimit(static_cast<pid_t>(running.pid()), RLIMIT_NOFILE, &exhausted, nullptr) == 0);

    QLocalSocket client;
    client.connectToServer(channel_path());
    QVERIFY(client.waitForConnected(1000));
    const bool closed =
        wait_for([&] { return running.output().contains(QStringLiteral("stopped listening")); });
    QVERIFY(::prlimit(static_cast<pid_t>(running.pid()), RLIMIT_NOFILE, &previous, nullptr) == 0);
    QVERIFY2(closed, qPrintable(running.output()));
    client.abort();

    QVERIFY(wait_for([this] { return QFileInfo::exists(channel_path()); }));
    QString output;
    QCOMPARE(quit_running_copy(display->environment(), &output), 0);
    QVERIFY(running.wait_for_exit(1000));
    QCOMPARE(running.exit_code(), 0);
}

// Without a runtime folder and with a plain file where the channel's folder belongs, two copies
// once ran side by side and --quit ended neither. The claim still turns a second copy away, and
// --quit says that it cannot reach the first.
void TestProgramLifecycle::without_a_private_folder_one_copy_still_runs() {
    QVERIFY(QDir(home->path()).mkpath(QStringLiteral(".cache")));
    QFile blocker(home->path() + QStringLiteral("/.cache/tintara"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcessEnvironment environment = display->environment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));

    ProgramUnderTest first(environment);
    QVERIFY(first.start());
    QVERIFY(wait_for([&] { return first.output().contains(QStringLiteral("no private place")); }));
    QVERIFY(first.wait_for_tray_icon());
    ProgramUnderTest second(environment);
    QVERIFY(second.start());
    const QStringList boxes = second.wait_for_own_windows(message_title);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(press_return_in(second, boxes.first()));
    QVERIFY2(second.wait_for_exit(), qPrintable(second.output()));
    QCOMPARE(second.exit_code(), 0);

    QString output;
    QCOMPARE(quit_running_copy(environment, &output), 1);
    QVERIFY2(output.contains(unreachable_text), qPrintable(output));
    QVERIFY(first.is_running());
}

// The toolkit reads such a name lossily, so the program's files would land in a sibling folder
// and the stored settings would never be found: the program refuses to run, and says why.
void TestProgramLifecycle::a_home_that_is_no_text_is_refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("start") << QStringList();
    QTest::newRow("--show") << QStringList{QStringLiteral("--show")};
    QTest::newRow("--quit") << QStringList{QStringLiteral("--quit")};
}

void TestProgramLifecycle::a_home_that_is_no_text_is_refused() {
    QFETCH(QStringList, arguments);
    const QByteArray odd_home = QFile::encodeName(home->path()) + "/caf\xe9";
    QVERIFY(::mkdir(odd_home.constData(), 0700) == 0);
    const QByteArray previous_home = qgetenv("HOME");
    const QByteArray previous_locale = qgetenv("LC_ALL");
    qputenv("HOME", odd_home);
    qputenv("LC_ALL", "C.UTF-8");
    // Started with this very environment, byte for byte.
    QProcess program;
    program.start(QStringLiteral(TINTARA_BINARY), arguments);
    const bool ended = program.waitForFinished(15000);
    qputenv("HOME", previous_home);
    if (previous_locale.isNull()) {
        qunsetenv("LC_ALL");
    } else {
        qputenv("LC_ALL", previous_locale);
    }
    QVERIFY(ended);

    const QString error = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(error.contains(QStringLiteral("HOME")) && error.contains(QStringLiteral("\\xe9")),
             qPrintable(error));
}

QTEST_GUILESS_MAIN(TestProgramLifecycle)
#include "tst_ProgramLifecycle.moc"
