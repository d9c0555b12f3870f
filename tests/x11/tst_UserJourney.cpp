// The built program driven the way a user drives it: a first start with the setup test, the mode
// changed from the tray icon, the sliders moved with the keyboard, Exit from the tray menu and a
// later start that picks up where the user left off. Everything goes through a private X server,
// a real tray host and real pointer and key events.
#include "color/ColorPellix.h"
#include "support/ProgramUnderTest.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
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
const QSize setup_size(400, 380);
const QSize adjustment_size(390, 225);
const QPoint protanopia_radio_button(160, 153);
const QPoint ok_button(200, 337);
// The tray does not report a second press of the middle button inside the double-click interval,
// so the user's clicks come at a relaxed pace.
constexpr int pause_between_clicks_ms = 600;
constexpr int default_severity = 50;
constexpr int default_delta = 100;

QString describe(const QVector<quint32>& items) {
    QStringList words;
    for (const quint32 item : items) {
        words << QString::number(item);
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

class TestUserJourney : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void first_start_to_exit_and_back();

private:
    void first_start_shows_the_setup_test_uncorrected(ProgramUnderTest& program);
    void choosing_protanopia_corrects_for_it(ProgramUnderTest& program);
    void middle_clicks_cycle_the_modes(ProgramUnderTest& program);
    void keyboard_moves_the_sliders(ProgramUnderTest& program);
    void exit_from_the_tray_menu(ProgramUnderTest& program);
    void restart_keeps_everything(ProgramUnderTest& program);

    QStringList program_windows_of_type(const ProgramUnderTest& program,
                                        const QString& window_type) const;
    bool ctm_becomes(const QVector<quint32>& expected) const;
    void take_screenshot(const QString& name) const;

    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<TemporaryHome> home;
    int severity = default_severity;
    int delta = default_delta;
};

void TestUserJourney::init() {
    home = std::make_unique<TemporaryHome>();
    home->clear_settings();
    display = std::make_unique<VirtualDisplay>();
    QString error;
    if (!display->start(&error)) {
        QSKIP(qPrintable(error));
    }
    if (!display->start_tray()) {
        QSKIP("trayer did not come up on the private X server");
    }
    // Something left the screen tinted before the program ever ran: a paused program has to put
    // the neutral matrix there, so its first writes are visible.
    QVERIFY(
        display->set_ctm_items(VirtualDisplay::correction_ctm(ColorPellix::tritanopia, 100, 0)));
    QVERIFY(QDir().mkpath(screenshot_dir));
    severity = default_severity;
    delta = default_delta;
}

void TestUserJourney::cleanup() {
    display.reset();
    home.reset();
}

QStringList TestUserJourney::program_windows_of_type(const ProgramUnderTest& program,
                                                     const QString& window_type) const {
    QStringList matching;
    const QStringList windows =
        program
            .xdotool_output({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), QString::number(program.pid())})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& window : windows) {
        QProcess xprop;
        xprop.setProcessEnvironment(display->environment());
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")});
        xprop.waitForFinished(5000);
        if (QString::fromLatin1(xprop.readAllStandardOutput()).contains(window_type)) {
            matching << window;
        }
    }
    return matching;
}

bool TestUserJourney::ctm_becomes(const QVector<quint32>& expected) const {
    return wait_for([&] { return display->ctm_items() == expected; });
}

void TestUserJourney::take_screenshot(const QString& name) const {
    const QString path =
        screenshot_dir + QStringLiteral("journey-") + name + QStringLiteral(".png");
    QVERIFY2(display->screenshot(path), qPrintable(path));
}

void TestUserJourney::first_start_to_exit_and_back() {
    ProgramUnderTest program(display->environment());
    QVERIFY(program.start());
    first_start_shows_the_setup_test_uncorrected(program);
    if (QTest::currentTestFailed()) {
        return;
    }
    choosing_protanopia_corrects_for_it(program);
    if (QTest::currentTestFailed()) {
        return;
    }
    middle_clicks_cycle_the_modes(program);
    if (QTest::currentTestFailed()) {
        return;
    }
    keyboard_moves_the_sliders(program);
    if (QTest::currentTestFailed()) {
        return;
    }
    exit_from_the_tray_menu(program);
    if (QTest::currentTestFailed()) {
        return;
    }
    ProgramUnderTest again(display->environment());
    QVERIFY(again.start());
    restart_keeps_everything(again);
}

void TestUserJourney::first_start_shows_the_setup_test_uncorrected(ProgramUnderTest& program) {
    const QStringList setup = program.wait_for_windows(setup_title);
    QCOMPARE(setup.size(), 1);
    QCOMPARE(program.window_geometry(setup.first()).size(), setup_size);
    QVERIFY2(ctm_becomes(VirtualDisplay::identity_ctm()),
             qPrintable(describe(display->ctm_items())));
    // With a tray host the welcome is a balloon beside the icon, never a box to dismiss first.
    QVERIFY(wait_for([&] {
        return !program_windows_of_type(program, QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP"))
                    .isEmpty();
    }));
    QVERIFY(program.wait_for_windows(welcome_box_title, 0).isEmpty());
    take_screenshot(QStringLiteral("first-start"));
}

void TestUserJourney::choosing_protanopia_corrects_for_it(ProgramUnderTest& program) {
    const QString setup = program.wait_for_windows(setup_title).value(0);
    QVERIFY(!setup.isEmpty());
    QVERIFY(program.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), setup,
                             QString::number(protanopia_radio_button.x()),
                             QString::number(protanopia_radio_button.y()), QStringLiteral("click"),
                             QStringLiteral("1")}));
    const QVector<quint32> protanopia =
        VirtualDisplay::correction_ctm(ColorPellix::protanopia, default_severity, default_delta);
    QVERIFY2(ctm_becomes(protanopia), qPrintable(describe(display->ctm_items())));
    take_screenshot(QStringLiteral("protanopia-chosen"));

    QVERIFY(program.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), setup,
                             QString::number(ok_button.x()), QString::number(ok_button.y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY(program.wait_until_gone(setup_title));
    QCOMPARE(display->ctm_items(), protanopia);
}

void TestUserJourney::middle_clicks_cycle_the_modes(ProgramUnderTest& program) {
    const QStringList cycle = {ColorPellix::tritanopia, ColorPellix::paused,
                               ColorPellix::deuteranopia, ColorPellix::protanopia};
    for (const QString& mode : cycle) {
        QThread::msleep(pause_between_clicks_ms);
        QVERIFY(program.click_tray_icon(2));
        const QVector<quint32> expected =
            mode == ColorPellix::paused ? VirtualDisplay::identity_ctm()
                                        : VirtualDisplay::correction_ctm(mode, severity, delta);
        QVERIFY2(ctm_becomes(expected), qPrintable(mode));
        QVERIFY2(wait_for([&] { return home->stored(QStringLiteral("Mode")).toString() == mode; }),
                 qPrintable(mode));
    }
}

void TestUserJourney::keyboard_moves_the_sliders(ProgramUnderTest& program) {
    QVERIFY(program.click_tray_icon(1));
    const QStringList windows = program.wait_for_windows(adjustment_title);
    QCOMPARE(windows.size(), 1);
    const QString window = windows.first();
    QCOMPARE(program.window_geometry(window).size(), adjustment_size);
    take_screenshot(QStringLiteral("adjustment-window"));

    struct Step {
        QString key;
        int severity;
        int delta;
    };
    // The first key of each slider goes to it after a click on its handle, which gives it focus
    // without moving it: the handle of a 0..100 slider sits in proportion across the window.
    const QList<Step> severity_steps = {
        {QStringLiteral("Right"), 51, 100},   {QStringLiteral("Page_Up"), 61, 100},
        {QStringLiteral("Left"), 60, 100},    {QStringLiteral("Page_Down"), 50, 100},
        {QStringLiteral("End"), 100, 100},    {QStringLiteral("Home"), 0, 100},
        {QStringLiteral("Page_Up"), 10, 100}, {QStringLiteral("Right"), 11, 100}};
    const QList<Step> delta_steps = {{QStringLiteral("Left"), 11, 99},
                                     {QStringLiteral("Page_Down"), 11, 89},
                                     {QStringLiteral("Home"), 11, 0},
                                     {QStringLiteral("Page_Up"), 11, 10}};
    const QPoint severity_handle(195, 207);
    const QPoint delta_handle(372, 150);

    QVERIFY(program.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    for (const auto& [handle, steps] : {std::make_pair(severity_handle, severity_steps),
                                        std::make_pair(delta_handle, delta_steps)}) {
        QVERIFY(program.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                 QString::number(handle.x()), QString::number(handle.y()),
                                 QStringLiteral("click"), QStringLiteral("1")}));
        for (const Step& step : steps) {
            QVERIFY(program.xdotool({QStringLiteral("key"), step.key}));
            severity = step.severity;
            delta = step.delta;
            const QString where = QStringLiteral("%1 -> severity %2, delta %3")
                                      .arg(step.key)
                                      .arg(step.severity)
                                      .arg(step.delta);
            QVERIFY2(ctm_becomes(
                         VirtualDisplay::correction_ctm(ColorPellix::protanopia, severity, delta)),
                     qPrintable(where));
            QVERIFY2(wait_for([&] {
                         return home->stored(QStringLiteral("Severity")).toInt() == severity &&
                                home->stored(QStringLiteral("Delta")).toInt() == delta;
                     }),
                     qPrintable(where));
        }
    }
    take_screenshot(QStringLiteral("sliders-moved"));
}

void TestUserJourney::exit_from_the_tray_menu(ProgramUnderTest& program) {
    QVERIFY(program.click_tray_icon(3));
    QVERIFY(wait_for([&] {
        return !program_windows_of_type(program, QStringLiteral("_NET_WM_WINDOW_TYPE_POPUP_MENU"))
                    .isEmpty();
    }));
    take_screenshot(QStringLiteral("tray-menu"));
    // The open menu holds the keyboard: its accelerator picks "&Exit".
    QVERIFY(program.xdotool({QStringLiteral("key"), QStringLiteral("e")}));

    QVERIFY2(program.wait_for_exit(), qPrintable(program.output()));
    QCOMPARE(program.exit_status(), QProcess::NormalExit);
    QCOMPARE(program.exit_code(), 0);
    QCOMPARE(display->ctm_items(), VirtualDisplay::identity_ctm());
    QCOMPARE(home->stored(QStringLiteral("Mode")).toString(), ColorPellix::protanopia);
    QCOMPARE(home->stored(QStringLiteral("Severity")).toInt(), severity);
    QCOMPARE(home->stored(QStringLiteral("Delta")).toInt(), delta);
    QCOMPARE(home->stored(QStringLiteral("IsFirstStart")).toBool(), false);
}

void TestUserJourney::restart_keeps_everything(ProgramUnderTest& program) {
    const QVector<quint32> expected =
        VirtualDisplay::correction_ctm(ColorPellix::protanopia, severity, delta);
    QVERIFY2(ctm_becomes(expected), qPrintable(program.output()));
    // The icon docks only once the program's start-up is complete, setup included.
    QVERIFY(program.wait_for_tray_icon());
    QVERIFY(program.wait_for_windows(setup_title, 0).isEmpty());
    QVERIFY(program.wait_for_windows(welcome_box_title, 0).isEmpty());
    QVERIFY(program.is_running());
    take_screenshot(QStringLiteral("restarted"));

    program.send_signal(SIGTERM);
    QVERIFY(program.wait_for_exit());
    QCOMPARE(display->ctm_items(), VirtualDisplay::identity_ctm());
}

QTEST_GUILESS_MAIN(TestUserJourney)
#include "tst_UserJourney.moc"
