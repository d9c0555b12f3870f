// The program on a real GNOME Shell: the screen shows clamp(M * rgb) of the program's own matrix,
// the correction leaves with the program however it ends, paused means no shader pass at all, an
// ignored monitor stays untouched and Ctrl+Alt+H arrives through the extension. Runs only when
// TINTARA_GNOME_TESTS=1 (tools/test-gnome sets it), since it needs GNOME Shell installed.
#include "color/ColorPellix.h"
#include "gnome/GnomeShellSession.h"
#include "support/ProgramUnderTest.h"
#include "support/WaitFor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>

namespace {

const QStringList patch_colours = {QStringLiteral("ff0000"), QStringLiteral("00ff00"),
                                   QStringLiteral("0000ff"), QStringLiteral("ffff00"),
                                   QStringLiteral("00ffff"), QStringLiteral("ff00ff"),
                                   QStringLiteral("ffffff"), QStringLiteral("808080"),
                                   QStringLiteral("c89664"), QStringLiteral("204080")};
const QString extension_service = QStringLiteral("example.tintara.Tintara.ScreenColor");
const QString extension_path = QStringLiteral("/example/tintara/Tintara/ScreenColor");
// The program's start, on a machine that is busy with other builds, may take a while.
constexpr int program_start_ms = 30000;
// Long enough for five of the program's once-a-second updates, or five calls; each would cost a
// frame. The shell paints a frame of its own now and then (after a call that wakes it from a
// still while, at the clock's minute), so up to two of those may fall into it.
constexpr int unchanged_calls = 5;
constexpr int quiet_screen_ms = 5500;
constexpr int stray_frames = 2;

// What the screen must show for `colour` under `matrix`, channel by channel, 0 to 255.
QColor corrected(const QColor& colour, const Matrix3& matrix) {
    const double in[3] = {colour.redF(), colour.greenF(), colour.blueF()};
    int out[3];
    for (int row = 0; row < 3; ++row) {
        double sum = 0;
        for (int column = 0; column < 3; ++column) {
            sum += static_cast<double>(matrix.m[row][column]) * in[column];
        }
        out[row] = static_cast<int>(std::lround(std::clamp(sum, 0.0, 1.0) * 255.0));
    }
    return QColor(out[0], out[1], out[2]);
}

int worst_difference(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

QPoint patch_centre(const QRect& monitor, int index) {
    const int width = monitor.width() / patch_colours.size();
    return {monitor.x() + index * width + width / 2, monitor.center().y()};
}

// The largest difference over all patches of `area` in `shot` between the picture and `matrix`
// applied to the drawn colours, leaving out patches under `covered`; each patch goes to the log
// as a row of the pixel table.
int worst_patch(const QImage& shot, const QRect& area, const Matrix3& matrix, const QString& label,
                const QRect& covered = {}) {
    if (shot.isNull() || area.isEmpty()) {
        return 255;
    }
    int worst = 0;
    for (int i = 0; i < patch_colours.size(); ++i) {
        if (covered.contains(patch_centre(area, i))) {
            continue;
        }
        const QColor drawn(QLatin1Char('#') + patch_colours[i]);
        const QColor expected = corrected(drawn, matrix);
        const QColor seen = shot.pixelColor(patch_centre(area, i));
        worst = std::max(worst, worst_difference(expected, seen));
        if (!label.isEmpty()) {
            qInfo().noquote() << QStringLiteral("| %1 | #%2 | %3 | %4 |")
                                     .arg(label, patch_colours[i], expected.name(), seen.name());
        }
    }
    return worst;
}

int measure(GnomeShellSession& session, int monitor, const Matrix3& matrix, const QString& label) {
    return worst_patch(session.screenshot(), session.monitor_rect(monitor), matrix, label);
}

// A shell that has just started, or just taken a screenshot, paints a few frames more, some of
// them seconds apart.
bool wait_for_still_stage(GnomeShellSession& session) {
    return wait_for(
        [&] {
            const int before = session.paint_count();
            QTest::qWait(3000);
            return session.paint_count() == before;
        },
        30000);
}

int own_extension_version() {
    QFile metadata(
        QStringLiteral(TINTARA_BUILD_DIR "/gnome-shell-extension/modules/metadata.json"));
    metadata.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(metadata.readAll())
        .object()
        .value(QStringLiteral("version"))
        .toInt();
}

Matrix3 program_matrix(const QString& mode, int severity, int delta) {
    const auto [s, d] = ColorPellix::slider_inputs(severity, delta);
    return ColorPellix().correction_matrix(mode, s, d, false, true);
}

} // namespace

class TestGnomeShellColor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void screen_shows_the_programs_matrix_data();
    void screen_shows_the_programs_matrix();
    void killed_program_leaves_the_screen_uncorrected();
    void unchanged_correction_repaints_nothing();
    void lock_screen_stays_corrected();
    void full_screen_window_stays_corrected();
    void partial_redraw_stays_exact();
    void extension_ignores_a_call_that_changes_nothing();
    void paused_attaches_no_effect_and_the_shortcut_works_data();
    void paused_attaches_no_effect_and_the_shortcut_works();
    void ignored_monitor_stays_untouched();
    void extension_refuses_bad_matrices_data();
    void extension_refuses_bad_matrices();
    void first_start_installs_enables_and_asks_for_login();
    void extension_switched_off_by_the_user_stays_off();
    void extensions_switched_off_as_a_whole_are_named();
    void copy_that_does_not_load_is_replaced();
    void systems_copy_is_not_hidden_data();
    void systems_copy_is_not_hidden();
    void top_bar_button_stands_for_the_tray_icon();
    void left_click_opens_the_window_under_the_button();
    void welcome_points_at_the_top_bar();
    void shell_cpu_with_and_without_the_effect();

private:
    void start_session(GnomeShellSession::Options options);
    // The program runs as a Wayland client unless the session has Xwayland, as a user's has.
    void start_program(const QMap<QString, QVariant>& settings);
    void save_screenshot(const QString& name);
    // Sets the correction as the program would, from the test itself.
    bool set_correction(const Matrix3& matrix);

    GnomeShellSession::Options session_options;
    std::unique_ptr<GnomeShellSession> session;
    std::unique_ptr<ProgramUnderTest> program;
};

void TestGnomeShellColor::initTestCase() {
    qDBusRegisterMetaType<QList<double>>();
    qDBusRegisterMetaType<QList<int>>();
}

void TestGnomeShellColor::init() {
    if (qEnvironmentVariable("TINTARA_GNOME_TESTS") != QStringLiteral("1")) {
        QSKIP("GNOME Shell tests run from tools/test-gnome");
    }
}

void TestGnomeShellColor::cleanup() {
    if (program && program->is_running()) {
        program->send_signal(SIGTERM);
        program->wait_for_exit(5000);
    }
    program.reset();
    session.reset();
    session_options = {};
}

void TestGnomeShellColor::start_session(GnomeShellSession::Options options) {
    session_options = options;
    session = std::make_unique<GnomeShellSession>(options);
    QString error;
    QVERIFY2(session->start(&error), qPrintable(error));
}

void TestGnomeShellColor::start_program(const QMap<QString, QVariant>& settings) {
    session->temporary_home().write_settings(settings);
    QProcessEnvironment env = session->environment();
    if (session_options.xwayland || session_options.x11_session) {
        env = session->x11_client_environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    }
    program = std::make_unique<ProgramUnderTest>(env);
    QVERIFY(program->start());
}

bool TestGnomeShellColor::set_correction(const Matrix3& matrix) {
    QList<double> entries;
    for (const auto& row : matrix.m) {
        entries << row[0] << row[1] << row[2];
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        extension_service, extension_path, extension_service, QStringLiteral("SetCorrection"));
    call << QVariant::fromValue(entries) << QVariant::fromValue(QList<int>());
    return session->bus().call(call).type() == QDBusMessage::ReplyMessage;
}

void TestGnomeShellColor::screen_shows_the_programs_matrix_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("xwayland");

    QTest::newRow("tritanopia") << ColorPellix::tritanopia << 50 << 100 << false;
    QTest::newRow("protanopia, severity 80, adjustment 60")
        << ColorPellix::protanopia << 80 << 60 << false;
    QTest::newRow("tritanopia, the program through Xwayland")
        << ColorPellix::tritanopia << 50 << 100 << true;
}

void TestGnomeShellColor::screen_shows_the_programs_matrix() {
    QFETCH(QString, mode);
    QFETCH(int, severity);
    QFETCH(int, delta);
    QFETCH(bool, xwayland);

    GnomeShellSession::Options options;
    options.xwayland = xwayland;
    start_session(options);
    QVERIFY(session->show_patches(0, patch_colours));
    start_program({{QStringLiteral("Mode"), mode},
                   {QStringLiteral("Severity"), severity},
                   {QStringLiteral("Delta"), delta}});
    const Matrix3 matrix = program_matrix(mode, severity, delta);
    QVERIFY2(wait_for([&] { return measure(*session, 0, matrix, {}) <= 1; }, program_start_ms),
             qPrintable(program->output()));
    const QString label = QStringLiteral("GNOME %1, %2")
                              .arg(session->shell_major())
                              .arg(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(measure(*session, 0, matrix, label) <= 1);
}

void TestGnomeShellColor::killed_program_leaves_the_screen_uncorrected() {
    start_session({});
    QVERIFY(session->show_patches(0, patch_colours));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    QVERIFY(wait_for([&] { return session->correction_attached(); }, program_start_ms));

    QElapsedTimer clock;
    program->send_signal(SIGKILL);
    clock.start();
    QVERIFY(wait_for([&] { return !session->correction_attached(); }, 1000));
    const qint64 restored_ms = clock.elapsed();
    qInfo() << "Correction removed" << restored_ms << "ms after kill -9";
    QCOMPARE(measure(*session, 0, Matrix3::identity(), {}), 0);
}

// GNOME Shell repaints the whole screen for every change of the correction; the program's
// once-a-second update must not make one of an unchanged matrix.
void TestGnomeShellColor::unchanged_correction_repaints_nothing() {
    start_session({});
    QVERIFY(session->show_patches(0, patch_colours));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    const Matrix3 matrix = program_matrix(ColorPellix::tritanopia, 50, 100);
    QVERIFY(wait_for([&] { return measure(*session, 0, matrix, {}) <= 1; }, program_start_ms));
    QVERIFY(wait_for_still_stage(*session));
    const int before = session->paint_count();
    QTest::qWait(quiet_screen_ms);
    QVERIFY2(session->paint_count() - before <= stray_frames,
             qPrintable(QString::number(session->paint_count() - before)));
}

// The program runs on while the session is locked, and the lock screen is as hard to read
// uncorrected as anything else; the correction on the stage covers whatever it shows.
void TestGnomeShellColor::lock_screen_stays_corrected() {
    start_session({});
    QVERIFY(session->show_patches(0, patch_colours));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    const Matrix3 matrix = program_matrix(ColorPellix::tritanopia, 50, 100);
    QVERIFY(wait_for([&] { return measure(*session, 0, matrix, {}) <= 1; }, program_start_ms));
    QVERIFY(session->set_locked(true));
    QTest::qWait(1000);
    QVERIFY(session->correction_attached());
    QVERIFY(session->set_locked(false));
    QVERIFY(wait_for([&] { return measure(*session, 0, matrix, {}) <= 1; }));
}

// A full-screen window that bypasses the compositor (a game, a video) goes to the screen
// without passing the stage, so only what the X server shows can tell.
void TestGnomeShellColor::full_screen_window_stays_corrected() {
    if (!qEnvironmentVariableIsEmpty("TINTARA_GNOME_CHROOT")) {
        QSKIP("GNOME Shell runs as an X11 compositor on this machine's own GNOME Shell only");
    }
    GnomeShellSession::Options options;
    options.x11_session = true;
    start_session(options);
    QVERIFY(session->show_patches(0, patch_colours));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    const Matrix3 matrix = program_matrix(ColorPellix::tritanopia, 50, 100);
    QVERIFY2(wait_for([&] { return measure(*session, 0, matrix, {}) <= 1; }, program_start_ms),
             qPrintable(program->output()));
    const QRect area = session->monitor_rect(0);
    const auto screen_worst = [&](const Matrix3& expected) {
        const QImage picture = session->x_server_picture();
        int worst = picture.isNull() ? 255 : 0;
        for (int i = 0; i < patch_colours.size() && !picture.isNull(); ++i) {
            const QColor drawn(QLatin1Char('#') + patch_colours[i]);
            worst = std::max(worst, worst_difference(corrected(drawn, expected),
                                                     picture.pixelColor(patch_centre(area, i))));
        }
        return worst;
    };
    QVERIFY(wait_for([&] { return screen_worst(matrix) <= 1; }));
    QTest::qWait(1000);
    QVERIFY(screen_worst(matrix) <= 1);
}

// Where GNOME Shell redraws only what changed, only that is corrected: the rest of the monitor
// holds what was corrected before and must not be corrected twice. Read from the monitor's
// framebuffer, since a screenshot paints everything anew.
void TestGnomeShellColor::partial_redraw_stays_exact() {
    const QStringList blinks = {QStringLiteral("e63319"), QStringLiteral("1a4de6")};
    start_session({});
    QVERIFY(session->show_patches(0, patch_colours));
    const Matrix3 matrix = program_matrix(ColorPellix::protanopia, 70, 40);
    QVERIFY(set_correction(matrix));
    QVERIFY(wait_for([&] { return measure(*session, 0, matrix, {}) <= 1; }));
    session->show_blinker(blinks);
    const QString blinker = QStringLiteral("Blinker");
    QVERIFY(wait_for([&] { return !session->window_area(blinker).isEmpty(); }));
    const QRect area = session->window_area(blinker);
    const QRect monitor = session->monitor_rect(0);
    int partial_frames = 0;
    for (int frame = 0; frame < 6; ++frame) {
        bool partial = false;
        const QImage picture = session->capture_next_frame(&partial);
        partial_frames += partial ? 1 : 0;
        QVERIFY(worst_patch(picture, monitor, matrix, {}, area) <= 1);
        const QColor seen = picture.pixelColor(area.center());
        const int blinker_worst = std::min(
            worst_difference(seen, corrected(QColor(QLatin1Char('#') + blinks[0]), matrix)),
            worst_difference(seen, corrected(QColor(QLatin1Char('#') + blinks[1]), matrix)));
        QVERIFY2(blinker_worst <= 1, qPrintable(seen.name()));
    }
    // Headless GNOME Shell 43 redraws a virtual monitor whole every time.
    if (session->shell_major() >= 44) {
        QVERIFY(partial_frames > 0);
    }
}

void TestGnomeShellColor::extension_ignores_a_call_that_changes_nothing() {
    start_session({});
    QVERIFY(session->show_patches(0, patch_colours));
    const Matrix3 matrix = program_matrix(ColorPellix::protanopia, 70, 40);
    QVERIFY(set_correction(matrix));
    QVERIFY(wait_for([&] { return measure(*session, 0, matrix, {}) <= 1; }));
    QVERIFY(wait_for_still_stage(*session));
    const int before = session->paint_count();
    for (int i = 0; i < unchanged_calls; ++i) {
        QVERIFY(set_correction(matrix));
        QTest::qWait(quiet_screen_ms / unchanged_calls);
    }
    QVERIFY2(session->paint_count() - before <= stray_frames,
             qPrintable(QString::number(session->paint_count() - before)));
}

void TestGnomeShellColor::paused_attaches_no_effect_and_the_shortcut_works_data() {
    QTest::addColumn<bool>("xwayland");

    QTest::newRow("the program as a Wayland client") << false;
    QTest::newRow("the program through Xwayland") << true;
}

void TestGnomeShellColor::paused_attaches_no_effect_and_the_shortcut_works() {
    QFETCH(bool, xwayland);

    GnomeShellSession::Options options;
    options.xwayland = xwayland;
    start_session(options);
    start_program({{QStringLiteral("Mode"), ColorPellix::paused},
                   {QStringLiteral("UseKeyboardShortcuts"), true}});
    const QString spell_window = QStringLiteral("Hidden features");
    // The program has started once the shortcut reaches it; presses before that go nowhere.
    QVERIFY2(wait_for(
                 [&] {
                     session->press_ctrl_alt_h();
                     return wait_for(
                         [&] { return session->window_titles().contains(spell_window); }, 500);
                 },
                 program_start_ms),
             qPrintable(program->output()));
    QVERIFY(!session->correction_attached());
}

void TestGnomeShellColor::ignored_monitor_stays_untouched() {
    start_session({2});
    QVERIFY(session->show_patches(0, patch_colours));
    QVERIFY(session->show_patches(1, patch_colours));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia},
                   {QStringLiteral("IgnoreMonitors"), QStringLiteral("2:")}});
    const Matrix3 matrix = program_matrix(ColorPellix::tritanopia, 50, 100);
    QVERIFY(wait_for([&] { return measure(*session, 0, matrix, {}) <= 1; }, program_start_ms));
    QCOMPARE(measure(*session, 1, Matrix3::identity(), {}), 0);
}

void TestGnomeShellColor::extension_refuses_bad_matrices_data() {
    QTest::addColumn<QList<double>>("matrix");
    QTest::addColumn<bool>("accepted");

    const double nan = std::nan("");
    const double infinity = HUGE_VAL;
    QTest::newRow("nine numbers") << QList<double>{0, 1, 0, 1, 0, 0, 0, 0, 1} << true;
    QTest::newRow("eight numbers") << QList<double>{0, 1, 0, 1, 0, 0, 0, 0} << false;
    QTest::newRow("ten numbers") << QList<double>{0, 1, 0, 1, 0, 0, 0, 0, 1, 0} << false;
    QTest::newRow("not a number") << QList<double>{1, 0, 0, 0, 1, 0, 0, 0, nan} << false;
    QTest::newRow("infinity") << QList<double>{1, 0, 0, 0, -infinity, 0, 0, 0, 1} << false;
}

void TestGnomeShellColor::extension_refuses_bad_matrices() {
    QFETCH(QList<double>, matrix);
    QFETCH(bool, accepted);

    start_session({});
    QDBusMessage call = QDBusMessage::createMethodCall(
        extension_service, extension_path, extension_service, QStringLiteral("SetCorrection"));
    call << QVariant::fromValue(matrix) << QVariant::fromValue(QList<int>());
    const QDBusMessage reply = session->bus().call(call);
    QVERIFY2((reply.type() == QDBusMessage::ReplyMessage) == accepted,
             qPrintable(reply.errorMessage()));
    QCOMPARE(session->correction_attached(), accepted);
    if (!accepted) {
        QVERIFY(reply.errorName().endsWith(QStringLiteral(".Error.InvalidArgs")));
    }
}

void TestGnomeShellColor::first_start_installs_enables_and_asks_for_login() {
    start_session({1, false});
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    QVERIFY2(wait_for(
                 [&] {
                     return session->window_titles().contains(
                         QStringLiteral("Quellon Color Effects"));
                 },
                 program_start_ms),
             qPrintable(program->output()));
    const QString installed = session->home() +
                              QStringLiteral("/.local/share/gnome-shell/extensions/") +
                              session->extension_uuid();
    QVERIFY(QFile::exists(installed + QStringLiteral("/extension.js")));
    QVERIFY(QFile::exists(installed + QStringLiteral("/metadata.json")));
    QVERIFY(session->enabled_extensions().contains(session->extension_uuid()));
    QVERIFY(!session->correction_attached());
}

// Turned off in the Extensions app while the program runs: the program notices and says how to
// turn it on; turned on again, the correction is back; the next start leaves it off.
void TestGnomeShellColor::extension_switched_off_by_the_user_stays_off() {
    const QString advice = QStringLiteral("turn on Tintara in the Extensions app");
    start_session({});
    QVERIFY(session->show_patches(0, patch_colours));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    const Matrix3 matrix = program_matrix(ColorPellix::tritanopia, 50, 100);
    QVERIFY(wait_for([&] { return measure(*session, 0, matrix, {}) <= 1; }, program_start_ms));

    QVERIFY(session->set_extension_enabled(false));
    QVERIFY2(wait_for([&] { return program->output().contains(advice); }),
             qPrintable(program->output()));
    // The tray icon that comes back claims no correction.
    QVERIFY2(
        wait_for([&] {
            const QStringList tooltips = session->tray_tooltips();
            return tooltips.size() == 1 &&
                   tooltips.first().endsWith(QStringLiteral(" - Color effects unavailable"));
        }),
        qPrintable((session->tray_items() + session->tray_tooltips()).join(QStringLiteral("; "))));
    // The program's message about it may cover the patches now.
    QVERIFY(session->set_extension_enabled(true));
    QVERIFY(wait_for([&] { return session->correction_attached(); }));

    QVERIFY(session->set_extension_enabled(false));
    program->send_signal(SIGTERM);
    QVERIFY(program->wait_for_exit(10000));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    QVERIFY2(wait_for([&] { return program->output().contains(advice); }, program_start_ms),
             qPrintable(program->output()));
    QVERIFY(!session->enabled_extensions().contains(session->extension_uuid()));
    QVERIFY(!program->output().contains(QStringLiteral("Log out")));
}

void TestGnomeShellColor::extensions_switched_off_as_a_whole_are_named() {
    start_session({});
    session->set_shell_setting(QStringLiteral("disable-user-extensions"), QStringLiteral("true"));
    QVERIFY(wait_for([&] {
        return !session->bus().interface()->isServiceRegistered(extension_service).value();
    }));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    QVERIFY2(
        wait_for([&] { return program->output().contains(QStringLiteral("turn on Extensions")); },
                 program_start_ms),
        qPrintable(program->output()));
    QVERIFY(!program->output().contains(QStringLiteral("Log out")));
}

// A newer copy of ours that this GNOME Shell refuses would otherwise ask for a login at every
// start, and GNOME Shell would refuse it again after each.
void TestGnomeShellColor::copy_that_does_not_load_is_replaced() {
    session = std::make_unique<GnomeShellSession>(GnomeShellSession::Options{1, false});
    QVERIFY(
        session->plant_extension(session->user_extension_dir(), 99, QStringLiteral("\"3.38\"")));
    QString error;
    QVERIFY2(session->start(&error), qPrintable(error));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    QVERIFY2(wait_for([&] { return program->output().contains(QStringLiteral("Log out")); },
                      program_start_ms),
             qPrintable(program->output()));
    QFile metadata(session->user_extension_dir() + QStringLiteral("/metadata.json"));
    QVERIFY(metadata.open(QIODevice::ReadOnly));
    QVERIFY2(!metadata.readAll().contains("3.38"), "the refused copy was kept");
}

void TestGnomeShellColor::systems_copy_is_not_hidden_data() {
    QTest::addColumn<int>("user_copy_version");

    QTest::newRow("no copy of the user's") << 0;
    QTest::newRow("an older copy of the user's") << 1;
}

// A copy of the user's would hide the system's from GNOME Shell, and every update with it.
void TestGnomeShellColor::systems_copy_is_not_hidden() {
    QFETCH(int, user_copy_version);

    session = std::make_unique<GnomeShellSession>(GnomeShellSession::Options{1, false});
    const QString shell = QString::number(session->shell_major());
    QVERIFY(session->plant_extension(session->system_extension_dir(), own_extension_version(),
                                     QLatin1Char('"') + shell + QLatin1Char('"')));
    if (user_copy_version > 0) {
        QVERIFY(session->plant_extension(session->user_extension_dir(), user_copy_version,
                                         QLatin1Char('"') + shell + QLatin1Char('"')));
    }
    QString error;
    QVERIFY2(session->start(&error), qPrintable(error));
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    QVERIFY2(
        wait_for([&] { return session->enabled_extensions().contains(session->extension_uuid()); },
                 program_start_ms),
        qPrintable(program->output()));
    QVERIFY(!QFile::exists(session->user_extension_dir() + QStringLiteral("/metadata.json")));
    if (user_copy_version == 0) {
        QVERIFY2(wait_for([&] { return session->correction_attached(); }),
                 qPrintable(program->output()));
    }
}

// GNOME has no notification area; the program's own button in the top bar takes the tray icon's
// place, even where the AppIndicator extension could show the icon (it fails to, now and then).
void TestGnomeShellColor::top_bar_button_stands_for_the_tray_icon() {
    start_session({});
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    const auto ticked = [&] {
        for (const auto& [path, tick] : session->program_button()) {
            if (tick) {
                return path;
            }
        }
        return QString();
    };
    QVERIFY2(wait_for([&] { return ticked() == QStringLiteral("Change mode/Tritanopia"); },
                      program_start_ms),
             qPrintable(program->output()));
    QVERIFY(session->tray_items().isEmpty());
    save_screenshot(QStringLiteral("top-bar-button"));
    session->open_program_menu();
    QTest::qWait(500);
    save_screenshot(QStringLiteral("top-bar-menu"));

    QVERIFY(session->activate_program_entry(QStringLiteral("Change mode/Protanopia")));
    QVERIFY(wait_for([&] { return ticked() == QStringLiteral("Change mode/Protanopia"); }));
    QVERIFY(wait_for([&] { return session->correction_attached(); }));
    // The middle button goes to the next mode, as on the tray icon.
    session->click_program_button(2);
    QVERIFY(wait_for([&] { return ticked() != QStringLiteral("Change mode/Protanopia"); }));
    session->click_program_button(1);
    QVERIFY(wait_for([&] { return session->window_titles().contains(QStringLiteral("Tintara")); }));
    QVERIFY(session->activate_program_entry(QStringLiteral("Exit")));
    QVERIFY(program->wait_for_exit(10000));
    QVERIFY(wait_for([&] { return session->program_button().isEmpty(); }));
}

// Through Xwayland, as users run it: a Wayland client cannot place its own windows.
void TestGnomeShellColor::left_click_opens_the_window_under_the_button() {
    GnomeShellSession::Options options;
    options.xwayland = true;
    start_session(options);
    start_program({{QStringLiteral("Mode"), ColorPellix::protanopia}});
    QVERIFY2(wait_for([&] { return !session->program_button_area().isEmpty(); }, program_start_ms),
             qPrintable(program->output()));
    const QRect button = session->program_button_area();
    const QRect screen = session->monitor_rect(0);

    session->click_program_button(1);
    QVERIFY(wait_for([&] { return !session->window_area(QStringLiteral("Tintara")).isEmpty(); }));
    // The window manager may still move it once after mapping.
    QTest::qWait(500);
    const QRect window = session->window_area(QStringLiteral("Tintara"));
    const QString where = QStringLiteral("button %1,%2 %3x%4, window %5,%6 %7x%8")
                              .arg(button.x())
                              .arg(button.y())
                              .arg(button.width())
                              .arg(button.height())
                              .arg(window.x())
                              .arg(window.y())
                              .arg(window.width())
                              .arg(window.height());
    QVERIFY2(screen.contains(window), qPrintable(where));
    QVERIFY2(window.left() <= button.center().x() && button.center().x() <= window.right(),
             qPrintable(where));
    QVERIFY2(window.top() > button.bottom() && window.top() - button.bottom() < 60,
             qPrintable(where));
}

// The first start's welcome says where the icon is and what its clicks do, through GNOME's own
// notifications.
void TestGnomeShellColor::welcome_points_at_the_top_bar() {
    start_session({});
    QProcessEnvironment env = session->environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    program = std::make_unique<ProgramUnderTest>(env);
    QVERIFY(program->start());
    const auto welcome = [&] {
        const QStringList shown = session->notifications();
        return shown.filter(QStringLiteral("Tintara crash course")).value(0);
    };
    QVERIFY2(wait_for([&] { return !welcome().isEmpty(); }, program_start_ms),
             qPrintable(program->output()));
    QVERIFY2(welcome().contains(QStringLiteral("in the top bar")), qPrintable(welcome()));
    QVERIFY2(welcome().contains(QStringLiteral("Left click it for the adjustment window")),
             qPrintable(welcome()));
}

// Kept for the project's notes, not compared.
void TestGnomeShellColor::save_screenshot(const QString& name) {
    const QString folder = QStringLiteral(TINTARA_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    session->screenshot().save(
        QStringLiteral("%1/gnome-%2-%3.png").arg(folder).arg(session->shell_major()).arg(name));
}

void TestGnomeShellColor::shell_cpu_with_and_without_the_effect() {
    if (qEnvironmentVariable("TINTARA_GNOME_CPU_REPORT") != QStringLiteral("1")) {
        QSKIP("CPU figures are taken with TINTARA_GNOME_CPU_REPORT=1");
    }
    start_session({});
    QVERIFY(session->show_patches(0, patch_colours));
    const auto cpu_percent = [&](int seconds) {
        const auto ticks = [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(session->shell_pid()));
            stat.open(QIODevice::ReadOnly);
            const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
            return fields.value(12).toLongLong() + fields.value(13).toLongLong();
        };
        const long long before = ticks();
        QTest::qWait(seconds * 1000);
        return 100.0 * static_cast<double>(ticks() - before) / (seconds * 100.0);
    };
    qInfo() << "Shell CPU, static screen, no effect:" << cpu_percent(10) << "%";
    // Set from here rather than by the program, so that only GNOME Shell draws.
    QVERIFY(set_correction(program_matrix(ColorPellix::tritanopia, 50, 100)));
    const auto call = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(extension_service, extension_path,
                                                              extension_service, method);
        message.setArguments(arguments);
        return session->bus().call(message).type() == QDBusMessage::ReplyMessage;
    };
    QTest::qWait(3000);
    qInfo() << "Shell CPU, static screen, with the effect:" << cpu_percent(10) << "%";
    session->show_moving_patches(0, patch_colours);
    QTest::qWait(2000);
    qInfo() << "Shell CPU, full-screen animation, with the effect:" << cpu_percent(10) << "%";
    QVERIFY(call(QStringLiteral("Reset"), {}));
    QVERIFY(!session->correction_attached());
    qInfo() << "Shell CPU, full-screen animation, no effect:" << cpu_percent(10) << "%";
}

QTEST_GUILESS_MAIN(TestGnomeShellColor)
#include "tst_GnomeShellColor.moc"
