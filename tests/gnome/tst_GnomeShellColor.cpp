// The program on a real GNOME Shell: the screen shows clamp(M * rgb) of the program's own matrix,
// the correction leaves with the program however it ends, paused means no shader pass at all, an
// ignored monitor stays untouched and Ctrl+Alt+H arrives through the extension. Runs only when
// TINTARA_GNOME_TESTS=1 (tools/test-gnome sets it), since it needs GNOME Shell installed.
#include "color/ColorPellix.h"
#include "gnome/GnomeShellSession.h"
#include "support/ProgramUnderTest.h"
#include "support/WaitFor.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QFile>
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

// The largest difference over all patches of `monitor` between the screen and `matrix` applied
// to the drawn colours; each patch goes to the log as a row of the pixel table.
int measure(GnomeShellSession& session, int monitor, const Matrix3& matrix, const QString& label) {
    const QImage shot = session.screenshot();
    const QRect area = session.monitor_rect(monitor);
    int worst = 255;
    if (shot.isNull() || area.isEmpty()) {
        return worst;
    }
    worst = 0;
    for (int i = 0; i < patch_colours.size(); ++i) {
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
    void paused_attaches_no_effect_and_the_shortcut_works();
    void ignored_monitor_stays_untouched();
    void extension_refuses_bad_matrices_data();
    void extension_refuses_bad_matrices();
    void first_start_installs_enables_and_asks_for_login();
    void tray_icon_shows_through_the_appindicator_extension();
    void shell_cpu_with_and_without_the_effect();

private:
    void start_session(GnomeShellSession::Options options);
    void start_program(const QMap<QString, QVariant>& settings);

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
}

void TestGnomeShellColor::start_session(GnomeShellSession::Options options) {
    session = std::make_unique<GnomeShellSession>(options);
    QString error;
    QVERIFY2(session->start(&error), qPrintable(error));
}

void TestGnomeShellColor::start_program(const QMap<QString, QVariant>& settings) {
    session->temporary_home().write_settings(settings);
    QProcessEnvironment env = session->environment();
    // With --no-x11 there is no X server; the program runs as a Wayland client here.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    program = std::make_unique<ProgramUnderTest>(env);
    QVERIFY(program->start());
}

void TestGnomeShellColor::screen_shows_the_programs_matrix_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("delta");

    QTest::newRow("tritanopia") << ColorPellix::tritanopia << 50 << 100;
    QTest::newRow("protanopia, severity 80, adjustment 60") << ColorPellix::protanopia << 80 << 60;
}

void TestGnomeShellColor::screen_shows_the_programs_matrix() {
    QFETCH(QString, mode);
    QFETCH(int, severity);
    QFETCH(int, delta);

    start_session({});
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

void TestGnomeShellColor::paused_attaches_no_effect_and_the_shortcut_works() {
    start_session({});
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

void TestGnomeShellColor::tray_icon_shows_through_the_appindicator_extension() {
    start_session({});
    QVERIFY(session->tray_items().isEmpty());
    start_program({{QStringLiteral("Mode"), ColorPellix::tritanopia}});
    QVERIFY2(wait_for([&] { return !session->tray_items().isEmpty(); }, program_start_ms),
             qPrintable(program->output()));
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
    const Matrix3 matrix = program_matrix(ColorPellix::tritanopia, 50, 100);
    QList<double> entries;
    for (const auto& row : matrix.m) {
        entries << row[0] << row[1] << row[2];
    }
    const auto call = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(extension_service, extension_path,
                                                              extension_service, method);
        message.setArguments(arguments);
        return session->bus().call(message).type() == QDBusMessage::ReplyMessage;
    };
    QVERIFY(call(QStringLiteral("SetCorrection"),
                 {QVariant::fromValue(entries), QVariant::fromValue(QList<int>())}));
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
