// The program on a desktop that lacks something it would like to have: no X display at all, no
// notification area, no output that can take a colour matrix, and an X server that goes away
// under it. Each ends in a clear message or a program that carries on, never in a crash.
#include "color/ColorPellix.h"
#include "support/ProgramUnderTest.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRect>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>

namespace {

const QString screenshot_dir = QStringLiteral(TINTARA_BUILD_DIR "/screenshots/");
const QString setup_title = QStringLiteral("Tintara setup");
const QString adjustment_title = QStringLiteral("Tintara");
const QString welcome_box_title = QStringLiteral("Tintara crash course");
const QString missing_tray_box_title = QStringLiteral("No notification area");
const QString failure_box_title = QStringLiteral("Quellon Color Effects");
const QPoint protanopia_radio_button(160, 153);
const QPoint ok_button(200, 337);
const QPoint severity_slider_handle(195, 207);
// Marks of a program that did not end on its own terms: crash reports of the toolkit, the C
// library and the sanitizers.
const QStringList crash_marks = {QStringLiteral("Segmentation fault"), QStringLiteral("Aborted"),
                                 QStringLiteral("Sanitizer"), QStringLiteral("runtime error:"),
                                 QStringLiteral("core dumped")};

QString crash_mark_in(const QString& output) {
    for (const QString& mark : crash_marks) {
        if (output.contains(mark)) {
            return mark;
        }
    }
    return {};
}

bool press_in_window(const ProgramUnderTest& program, const QString& window, const QString& key) {
    return program.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}) &&
           program.xdotool({QStringLiteral("key"), key});
}

} // namespace

class TestEnvironmentFaults : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void without_a_display_the_program_says_why_data();
    void without_a_display_the_program_says_why();
    void without_a_tray_host_the_window_is_the_way_in_data();
    void without_a_tray_host_the_window_is_the_way_in();
    void without_ctm_the_failure_shows_once_and_the_program_runs_on();
    void quit_while_a_start_up_box_is_open_ends_the_program();
    void losing_the_x_server_ends_the_program_cleanly_data();
    void losing_the_x_server_ends_the_program_cleanly();

private:
    bool start_display(bool with_tray, bool with_ctm);
    void take_screenshot(const QString& name) const;

    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<TemporaryHome> home;
};

void TestEnvironmentFaults::init() {
    home = std::make_unique<TemporaryHome>();
    display = std::make_unique<VirtualDisplay>();
}

void TestEnvironmentFaults::cleanup() {
    display.reset();
    home.reset();
}

bool TestEnvironmentFaults::start_display(bool with_tray, bool with_ctm) {
    return display->start() && (!with_tray || display->start_tray()) &&
           (!with_ctm || display->add_ctm_property());
}

void TestEnvironmentFaults::take_screenshot(const QString& name) const {
    QVERIFY(QDir().mkpath(screenshot_dir));
    const QString path = screenshot_dir + QStringLiteral("faults-") + name + QStringLiteral(".png");
    QVERIFY2(display->screenshot(path), qPrintable(path));
}

void TestEnvironmentFaults::without_a_display_the_program_says_why_data() {
    QTest::addColumn<QString>("display_variable");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("explanation");

    QTest::newRow("DISPLAY unset") << QString() << QString() << "DISPLAY is not set";
    QTest::newRow("DISPLAY unset, xcb asked for") << QString() << "xcb"
                                                  << "DISPLAY is not set";
    QTest::newRow("DISPLAY names no server") << ":4093" << QString() << "\":4093\"";
    QTest::newRow("DISPLAY is not a display name")
        << "not a display" << QString() << "\"not a display\"";
}

void TestEnvironmentFaults::without_a_display_the_program_says_why() {
    QFETCH(QString, display_variable);
    QFETCH(QString, platform);
    QFETCH(QString, explanation);
    home->write_settings();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (!display_variable.isNull()) {
        environment.insert(QStringLiteral("DISPLAY"), display_variable);
    }
    if (!platform.isNull()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TINTARA_BINARY), QStringList());
    QVERIFY(program.waitForFinished(15000));

    const QString error = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() != 0, qPrintable(error));
    QVERIFY2(error.contains(explanation), qPrintable(error));
    QVERIFY2(crash_mark_in(error).isEmpty(), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("platform plugin")), qPrintable(error));
    // Nothing was started, so nothing was written either.
    QCOMPARE(home->stored(QStringLiteral("Mode")), QVariant());
}

void TestEnvironmentFaults::without_a_tray_host_the_window_is_the_way_in_data() {
    QTest::addColumn<bool>("first_start");
    QTest::addColumn<bool>("told_before");
    QTest::newRow("first start") << true << false;
    QTest::newRow("later start") << false << false;
    QTest::newRow("later start, told before") << false << true;
}

// Without a notification area the user is told so in a box, once for good, and the adjustment
// window is shown at every start; at the first start it follows the setup test, which comes first.
void TestEnvironmentFaults::without_a_tray_host_the_window_is_the_way_in() {
    QFETCH(bool, first_start);
    QFETCH(bool, told_before);
    QVERIFY(start_display(false, true));
    if (first_start) {
        home->clear_settings();
    } else {
        home->write_settings({{QStringLiteral("NoNotificationAreaTold"), told_before}});
    }
    ProgramUnderTest program(display->environment());
    QVERIFY(program.start());

    if (!told_before) {
        const QStringList boxes = program.wait_for_windows(missing_tray_box_title);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(program.wait_for_windows(welcome_box_title, 0).isEmpty());
        take_screenshot(first_start ? QStringLiteral("no-tray-first-start")
                                    : QStringLiteral("no-tray-later-start"));
        QVERIFY(press_in_window(program, boxes.first(), QStringLiteral("Return")));
        QVERIFY(program.wait_until_gone(missing_tray_box_title));
    }
    if (first_start) {
        const QStringList setup = program.wait_for_windows(setup_title);
        QCOMPARE(setup.size(), 1);
        QVERIFY(press_in_window(program, setup.first(), QStringLiteral("Escape")));
    }

    QCOMPARE(program.wait_for_own_windows(adjustment_title).size(), 1);
    QThread::msleep(1000);
    QVERIFY(program.wait_for_windows(missing_tray_box_title, 0).isEmpty());
    QVERIFY(program.is_running());
    QCOMPARE(home->stored(QStringLiteral("NoNotificationAreaTold")).toBool(), true);
}

void TestEnvironmentFaults::without_ctm_the_failure_shows_once_and_the_program_runs_on() {
    QVERIFY(start_display(true, false));
    home->clear_settings();
    ProgramUnderTest program(display->environment());
    QVERIFY(program.start());

    const QStringList boxes = program.wait_for_windows(failure_box_title);
    QCOMPARE(boxes.size(), 1);
    take_screenshot(QStringLiteral("color-effects-box"));
    QVERIFY(press_in_window(program, boxes.first(), QStringLiteral("Return")));
    QVERIFY(program.wait_until_gone(failure_box_title));

    const QString setup = program.wait_for_windows(setup_title).value(0);
    QVERIFY2(!setup.isEmpty(), qPrintable(program.output()));
    QVERIFY(program.click_in_window(setup, protanopia_radio_button));
    QVERIFY(program.click_in_window(setup, ok_button));
    QVERIFY(program.wait_until_gone(setup_title));
    // A few update ticks go by: each retries the screen, none may ask the user again.
    QVERIFY2(program.wait_for_windows(failure_box_title, 3000).isEmpty(),
             "the failure box came back");
    QVERIFY(program.is_running());

    program.send_signal(SIGTERM);
    QVERIFY(program.wait_for_exit());
    QCOMPARE(program.exit_status(), QProcess::NormalExit);
    QCOMPARE(program.exit_code(), 0);
    QVERIFY2(program.output().contains(QStringLiteral("CTM")), qPrintable(program.output()));
    QCOMPARE(home->stored(QStringLiteral("Mode")).toString(), ColorPellix::protanopia);
    QCOMPARE(home->stored(QStringLiteral("IsFirstStart")).toBool(), false);
    // The program never makes up a colour matrix where the driver offers none.
    QVERIFY(display->ctm_items().isEmpty());

    // The user has been told why; a later start says it in the tooltip and window only.
    ProgramUnderTest again(display->environment());
    QVERIFY(again.start());
    QVERIFY(again.wait_for_tray_icon());
    QVERIFY2(again.wait_for_windows(failure_box_title, 3000).isEmpty(),
             "the failure box came back at the next start");
    QVERIFY(again.is_running());
}

// The first start's boxes open before the program is wholly built; a --quit that came then was
// once dropped, so uninstalling, which ends the running copy first, stopped there.
void TestEnvironmentFaults::quit_while_a_start_up_box_is_open_ends_the_program() {
    QVERIFY(start_display(true, false));
    home->clear_settings();
    ProgramUnderTest program(display->environment());
    QVERIFY(program.start());
    QCOMPARE(program.wait_for_windows(failure_box_title).size(), 1);

    ProgramUnderTest quit(display->environment());
    QVERIFY(quit.start(QStringLiteral(TINTARA_BINARY), {QStringLiteral("--quit")}));
    QVERIFY(quit.wait_for_exit(20000));
    QVERIFY2(quit.exit_code() == 0, qPrintable(quit.output()));
    QVERIFY(program.wait_for_exit());
    QCOMPARE(program.exit_status(), QProcess::NormalExit);
    QCOMPARE(program.exit_code(), 0);
}

void TestEnvironmentFaults::losing_the_x_server_ends_the_program_cleanly_data() {
    QTest::addColumn<bool>("first_start");
    QTest::addColumn<bool>("adjusting");

    QTest::newRow("running quietly") << false << false;
    QTest::newRow("setup window open") << true << false;
    QTest::newRow("just moved a slider") << false << true;
}

void TestEnvironmentFaults::losing_the_x_server_ends_the_program_cleanly() {
    QFETCH(bool, first_start);
    QFETCH(bool, adjusting);
    QVERIFY(start_display(true, true));
    if (first_start) {
        home->clear_settings();
    } else {
        home->write_settings({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    }
    ProgramUnderTest program(display->environment());
    QVERIFY(program.start());
    if (first_start) {
        QCOMPARE(program.wait_for_windows(setup_title).size(), 1);
    } else {
        QVERIFY(wait_for([&] { return display->ctm_items() != VirtualDisplay::identity_ctm(); }));
        // The stored correction is written before the toolkit connects; the subject here is a
        // program that is up, not one the server leaves in the middle of starting.
        QVERIFY(program.wait_for_tray_icon());
    }
    if (adjusting) {
        const QString window = program.open_window_from_tray(adjustment_title);
        QVERIFY(!window.isEmpty());
        QVERIFY(program.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
        QVERIFY(program.click_in_window(window, severity_slider_handle));
        QVERIFY(program.xdotool({QStringLiteral("key"), QStringLiteral("Right")}));
        QVERIFY(wait_for([&] { return home->stored(QStringLiteral("Severity")).toInt() == 51; }));
    }

    display->stop();
    QVERIFY2(program.wait_for_exit(), "the program outlives its X server");
    QCOMPARE(program.exit_status(), QProcess::NormalExit);
    QVERIFY2(crash_mark_in(program.output()).isEmpty(), qPrintable(program.output()));
    if (adjusting) {
        QCOMPARE(home->stored(QStringLiteral("Severity")).toInt(), 51);
    }
    if (!first_start) {
        QCOMPARE(home->stored(QStringLiteral("Mode")).toString(), ColorPellix::tritanopia);
    }
}

QTEST_GUILESS_MAIN(TestEnvironmentFaults)
#include "tst_EnvironmentFaults.moc"
