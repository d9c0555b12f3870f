#include "color/ColorPellix.h"
#include "color/MagnificationApi.h"
#include "color/WindowsColorEffects.h"
#include "platform/x11/X11ColorGuard.h"
#include "platform/x11/X11ColorTransform.h"
#include "platform/x11/X11CtmClaim.h"
#include "platform/x11/X11CtmCodec.h"
#include "platform/x11/X11CtmProperty.h"
#include "platform/x11/X11ErrorTrap.h"
#include "support/FakeMessageBox.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"
#include "support/WarningLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <iostream>
#include <limits>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would break the toolkit's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr const char* helper_flag = "--apply-and-wait";

Matrix3 default_correction() {
    return ColorPellix().correction_matrix(ColorPellix::deuteranopia, 0.5f, -1.0f);
}

Matrix3 other_correction() {
    return ColorPellix().correction_matrix(ColorPellix::tritanopia, 1.0f, 0.0f);
}

QVector<quint32> as_vector(const X11CtmCodec::Items& items) {
    return QVector<quint32>(items.begin(), items.end());
}

QVector<quint32> words_of(const Matrix3& matrix) {
    return as_vector(X11CtmCodec::encode(matrix));
}

X11CtmCodec::Items items_named(const QString& name) {
    if (name == QStringLiteral("default")) {
        return X11CtmCodec::encode(default_correction());
    }
    return name == QStringLiteral("other") ? X11CtmCodec::encode(other_correction())
                                           : X11CtmCodec::identity();
}

// As the kernel names it: "pipe:[1234]" is no path to resolve.
QByteArray link_text(const QString& path) {
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, static_cast<int>(length)) : QByteArray();
}

// The /proc/<pid>/stat fields after the name: state, parent, process group, session, ...
QList<QByteArray> process_status(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray line = status.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// A copy of the program that puts a matrix on the screen and then waits to be killed; it prints
// the process id of its guard once the matrix is there. Each line it reads names a matrix to put
// there next; it says when it starts on one. It ends at the end of its input.
int apply_and_wait(int, char** argv) {
    const bool other = std::string(argv[2]) == "other";
    X11ColorTransform transform;
    if (!transform.apply(other ? other_correction() : default_correction())) {
        return 1;
    }
    std::cout << "applied " << transform.guard().process_id() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << "applying" << std::endl;
        transform.apply(line == "other" ? other_correction() : default_correction());
    }
    return 0;
}

QByteArray process_name(int pid) {
    QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
    return name.open(QIODevice::ReadOnly) ? name.readAll().trimmed() : QByteArray();
}

bool process_is_gone(int pid) {
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return true;
    }
    // A zombie has done all it will do.
    return status.readAll().contains(") Z ");
}

} // namespace

Q_DECLARE_METATYPE(Matrix3)

class TestCtmOutput : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void encodes_values_data();
    void encodes_values();
    void writes_exact_items_data();
    void writes_exact_items();
    void a_matrix_that_is_not_finite_is_refused_data();
    void a_matrix_that_is_not_finite_is_refused();
    void unchanged_matrix_is_not_written_again();
    void unchanged_apply_costs_the_server_nothing_data();
    void unchanged_apply_costs_the_server_nothing();
    void change_by_another_client_is_corrected_data();
    void change_by_another_client_is_corrected();
    void a_flood_of_changes_by_another_client_leaves_no_memory_behind();
    void another_users_copy_keeps_the_screen_until_it_ends();
    void ignored_monitor_stays_identity();
    void initialize_fails_without_ctm();
    void output_with_short_ctm_is_skipped();
    void uninitialize_restores_only_own_matrix();
    void errors_do_not_end_the_process();
    void backend_through_the_library_table();
    void backend_without_ctm_reports_once();
    void the_program_is_woken_only_by_others_changes_data();
    void the_program_is_woken_only_by_others_changes();
    void guard_restores_after_unclean_death_data();
    void guard_restores_after_unclean_death();
    void guard_leaves_a_newer_matrix_alone();
    void guard_restores_any_reported_matrix_data();
    void guard_restores_any_reported_matrix();
    void a_matrix_is_reported_before_it_is_written();
    void guard_runs_apart_from_the_program();
    void a_long_session_leaves_a_guard_little_to_learn();
    void a_guard_that_keeps_dying_is_tried_again_less_often();

private:
    VirtualDisplay& display() const { return *VirtualDisplay::main_display(); }
    // `tracer`: a command that runs the helper, such as strace and its options.
    std::unique_ptr<QProcess> start_helper(const QString& matrix_name, int* guard_pid,
                                           const QStringList& tracer = {});
};

void TestCtmOutput::init() {
    QVERIFY(display().add_ctm_property());
    display().ctm_change_count();
}

void TestCtmOutput::cleanup() {
    X11ColorTransform::shared().uninitialize();
}

void TestCtmOutput::encodes_values_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<quint32>("low");
    QTest::addColumn<quint32>("high");

    QTest::newRow("one") << 1.0 << 0u << 1u;
    QTest::newRow("zero") << 0.0 << 0u << 0u;
    QTest::newRow("negative zero carries no sign") << -0.0 << 0u << 0u;
    // Rounds to zero: a sign bit here would be a minus zero that never compares equal to zero.
    QTest::newRow("tiny negative rounds to unsigned zero") << -1e-12 << 0u << 0u;
    QTest::newRow("smallest negative step") << -1.0 / 4294967296.0 << 1u << 0x80000000u;
    QTest::newRow("minus one half") << -0.5 << 0x80000000u << 0x80000000u;
    QTest::newRow("one and a quarter") << 1.25 << 0x40000000u << 1u;
    QTest::newRow("minus one and three quarters") << -1.75 << 0xc0000000u << 0x80000001u;
    QTest::newRow("smallest step") << 1.0 / 4294967296.0 << 1u << 0u;
    QTest::newRow("largest below 2^31") << 2147483647.5 << 0x80000000u << 0x7fffffffu;
    QTest::newRow("2^31 is clamped") << 2147483648.0 << 0xffffffffu << 0x7fffffffu;
    QTest::newRow("-2^31 is clamped") << -2147483648.0 << 0xffffffffu << 0xffffffffu;
    QTest::newRow("too large is clamped") << 1e30 << 0xffffffffu << 0x7fffffffu;
}

void TestCtmOutput::encodes_values() {
    QFETCH(double, value);
    QFETCH(quint32, low);
    QFETCH(quint32, high);

    const auto words = X11CtmCodec::encode_value(value);
    QCOMPARE(words[0], low);
    QCOMPARE(words[1], high);
    const double steps = value * 4294967296.0;
    if (std::abs(value) < 2147483648.0 && steps == std::round(steps)) {
        QCOMPARE(X11CtmCodec::decode_value(low, high), value);
    }
}

void TestCtmOutput::writes_exact_items_data() {
    QTest::addColumn<Matrix3>("matrix");
    QTest::addColumn<QVector<double>>("expected_values");

    QTest::newRow("default correction")
        << default_correction()
        << QVector<double>{1, 0, 0, -0.0005, 0.9749, 0.0256, 0.4654, -0.5733, 1.1368};
    QTest::newRow("identity") << Matrix3::identity() << QVector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1};
}

void TestCtmOutput::writes_exact_items() {
    QFETCH(Matrix3, matrix);
    QFETCH(QVector<double>, expected_values);

    // Start from something else, so that the identity has to be written too.
    QVERIFY(display().set_ctm_items(words_of(other_correction())));
    X11ColorTransform transform(display().name().toStdString());
    QVERIFY(transform.initialize());
    QVERIFY(transform.apply(matrix));

    const QVector<quint32> items = display().ctm_items();
    QCOMPARE(items, words_of(matrix));
    for (int i = 0; i < 9; ++i) {
        const double value = X11CtmCodec::decode_value(items[2 * i], items[2 * i + 1]);
        QVERIFY2(std::abs(value - expected_values[i]) < 1e-4,
                 qPrintable(QStringLiteral("item %1 is %2").arg(i).arg(value)));
    }
}

void TestCtmOutput::a_matrix_that_is_not_finite_is_refused_data() {
    QTest::addColumn<float>("entry");
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity();
    QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity();
}

// Encoded, such an entry would reach the screen as zero or as the format's largest number: a
// black or garish screen. The correction already shown stays.
void TestCtmOutput::a_matrix_that_is_not_finite_is_refused() {
    QFETCH(float, entry);
    X11ColorTransform transform(display().name().toStdString());
    QVERIFY(transform.apply(default_correction()));
    display().ctm_change_count();
    Matrix3 broken = other_correction();
    broken(1, 2) = entry;
    QVERIFY(!transform.apply(broken));
    QCOMPARE(display().ctm_items(), words_of(default_correction()));
    QCOMPARE(display().ctm_change_count(), 0);
    QCOMPARE(transform.current_matrix(), default_correction());
}

void TestCtmOutput::unchanged_matrix_is_not_written_again() {
    X11ColorTransform transform(display().name().toStdString());
    QVERIFY(transform.apply(default_correction()));
    QCOMPARE(display().ctm_change_count(), 1);
    QVERIFY(transform.apply(default_correction()));
    QVERIFY(transform.apply(default_correction()));
    QCOMPARE(display().ctm_change_count(), 0);
    QVERIFY(transform.apply(other_correction()));
    QCOMPARE(display().ctm_change_count(), 1);
}

// What happened on the server before an apply that finds nothing to change.
enum class Before { own_write, own_writes_heard_late, others_write, ignored_list, layout_change };
Q_DECLARE_METATYPE(Before)

void TestCtmOutput::unchanged_apply_costs_the_server_nothing_data() {
    QTest::addColumn<Before>("before");
    QTest::newRow("own write") << Before::own_write;
    QTest::newRow("several own writes heard later") << Before::own_writes_heard_late;
    QTest::newRow("another client's write, corrected") << Before::others_write;
    QTest::newRow("new list of ignored monitors") << Before::ignored_list;
    QTest::newRow("monitors rearranged") << Before::layout_change;
}

// The program applies its matrix every second; when nothing changed, that must send no request
// (so no round trip either) and write nothing.
void TestCtmOutput::unchanged_apply_costs_the_server_nothing() {
    QFETCH(Before, before);
    X11ColorTransform transform(display().name().toStdString());
    QVERIFY(transform.apply(default_correction()));
    switch (before) {
    case Before::own_write:
        break;
    case Before::own_writes_heard_late:
        QVERIFY(transform.apply(other_correction()));
        QVERIFY(transform.apply(default_correction()));
        break;
    case Before::others_write:
        QVERIFY(display().set_ctm_items(words_of(other_correction())));
        QVERIFY(transform.apply(default_correction()));
        break;
    case Before::ignored_list:
        transform.set_ignored_monitors({2});
        break;
    case Before::layout_change:
        QVERIFY(
            display().run_xrandr({QStringLiteral("--setmonitor"), QStringLiteral("left"),
                                  QStringLiteral("640/100x800/100+0+0"), QStringLiteral("none")}));
        QVERIFY(transform.apply(default_correction()));
        QVERIFY(display().run_xrandr({QStringLiteral("--delmonitor"), QStringLiteral("left")}));
        QVERIFY(transform.apply(default_correction()));
        break;
    }
    QCOMPARE(display().ctm_items(), words_of(default_correction()));
    // The server has answered everything that went before, so its events have all arrived.
    display().ctm_change_count();

    for (int tick = 0; tick < 3; ++tick) {
        const unsigned long requests_before = transform.requests_sent();
        QVERIFY(transform.apply(default_correction()));
        QCOMPARE(transform.requests_sent(), requests_before);
    }
    QCOMPARE(display().ctm_change_count(), 0);
}

void TestCtmOutput::change_by_another_client_is_corrected_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("other matrix") << QStringLiteral("other");
    QTest::newRow("identity") << QStringLiteral("identity");
    QTest::newRow("property removed and given again") << QStringLiteral("removed");
    QTest::newRow("too short, then full again") << QStringLiteral("short");
}

// Another client (or a driver reset) puts something else on the output: the next apply puts the
// correction back, having learned of the change from the server rather than by asking.
void TestCtmOutput::change_by_another_client_is_corrected() {
    QFETCH(QString, change);
    X11ColorTransform transform(display().name().toStdString());
    QVERIFY(transform.apply(default_correction()));
    if (change == QLatin1String("other")) {
        QVERIFY(display().set_ctm_items(words_of(other_correction())));
    } else if (change == QLatin1String("identity")) {
        QVERIFY(display().add_ctm_property());
    } else if (change == QLatin1String("removed")) {
        QVERIFY(display().remove_ctm_property());
        QVERIFY(!transform.apply(default_correction()));
        QVERIFY(display().ctm_items().isEmpty());
        QVERIFY(display().add_ctm_property());
    } else {
        QVERIFY(display().set_ctm_items({0}));
        QVERIFY(!transform.apply(default_correction()));
        QCOMPARE(display().ctm_items(), QVector<quint32>{0});
        QVERIFY(display().add_ctm_property());
    }
    display().ctm_change_count();
    QVERIFY(transform.apply(default_correction()));
    QCOMPARE(display().ctm_items(), words_of(default_correction()));
    QCOMPARE(display().ctm_change_count(), 1);
}

// Another client writing "CTM" as fast as the server lets it brings the program one event per
// write. However many wait when the program looks, what they pass through is given back.
void TestCtmOutput::a_flood_of_changes_by_another_client_leaves_no_memory_behind() {
    if (mallinfo2().uordblks == 0) {
        QSKIP("the allocator in use keeps no count of the memory in use");
    }
    X11ColorTransform transform(display().name().toStdString());
    // As in the program, the toolkit's own connection runs beside it: the events would pile up
    // there too, as long as the event loop does not run.
    QVERIFY(transform.initialize());
    QVERIFY(transform.apply(default_correction()));
    Display* flooder = display().open_connection();
    QVERIFY(flooder);
    const auto targets = X11CtmProperty::capable_outputs(flooder);
    QCOMPARE(targets.size(), std::size_t(1));
    const X11CtmCodec::Items other = X11CtmCodec::encode(other_correction());
    const std::size_t in_use_before = mallinfo2().uordblks;
    for (int round = 0; round < 3; ++round) {
        for (int change = 0; change < 20000; ++change) {
            X11CtmProperty::write(flooder, targets.front().output,
                                  change % 2 == 0 ? other : X11CtmCodec::identity());
        }
        XSync(flooder, False);
        QVERIFY(transform.apply(default_correction()));
        QCOMPARE(display().ctm_items(), words_of(default_correction()));
    }
    const std::size_t in_use_after = mallinfo2().uordblks;
    VirtualDisplay::close_connection(flooder);
    QVERIFY2(in_use_after < in_use_before + 1024 * 1024,
             qPrintable(QStringLiteral("%1 kB more in use after 60000 changes")
                            .arg((in_use_after - in_use_before) / 1024)));
}

// Two users' copies on one X server would put their own matrices back in turn every second. The
// one that came second leaves the screen to the first, says so once, and takes over once the
// first copy's connection is gone.
void TestCtmOutput::another_users_copy_keeps_the_screen_until_it_ends() {
    Display* other_copy = display().open_connection();
    QVERIFY(other_copy);
    const Window claim_window =
        XCreateSimpleWindow(other_copy, XDefaultRootWindow(other_copy), 0, 0, 1, 1, 0, 0, 0);
    const long other_user = static_cast<long>(::getuid()) + 1;
    XChangeProperty(other_copy, claim_window,
                    XInternAtom(other_copy, X11CtmClaim::user_property_name, False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&other_user), 1);
    XSetSelectionOwner(other_copy, XInternAtom(other_copy, X11CtmClaim::selection_name, False),
                       claim_window, CurrentTime);
    XSync(other_copy, False);
    QVERIFY(display().set_ctm_items(words_of(other_correction())));

    WarningLog warnings;
    X11ColorTransform transform(display().name().toStdString());
    QVERIFY(transform.initialize());
    for (int tick = 0; tick < 3; ++tick) {
        QVERIFY(!transform.apply(default_correction()));
    }
    QCOMPARE(display().ctm_items(), words_of(other_correction()));
    QVERIFY2(!transform.guard().is_running(), "a guard for a screen this copy leaves alone");
    QCOMPARE(WarningLog::lines().filter(QStringLiteral("leaves the screen")).size(), 1);

    VirtualDisplay::close_connection(other_copy);
    QTRY_VERIFY_WITH_TIMEOUT(transform.apply(default_correction()), 10000);
    QCOMPARE(display().ctm_items(), words_of(default_correction()));

    // This copy holds the display now, for any copy that comes later to find.
    Display* later_copy = display().open_connection();
    QVERIFY(later_copy);
    const Atom selection = XInternAtom(later_copy, X11CtmClaim::selection_name, False);
    const Window holder = XGetSelectionOwner(later_copy, selection);
    VirtualDisplay::close_connection(later_copy);
    QVERIFY(holder != None);
}

void TestCtmOutput::ignored_monitor_stays_identity() {
    X11ColorTransform transform(display().name().toStdString());
    transform.set_ignored_monitors({1});
    QVERIFY(transform.apply(default_correction()));
    QCOMPARE(display().ctm_items(), VirtualDisplay::identity_ctm());
    QCOMPARE(display().ctm_change_count(), 0);

    transform.set_ignored_monitors({2, 7});
    QCOMPARE(display().ctm_items(), words_of(default_correction()));

    // A correction already on the screen follows a new list at once.
    transform.set_ignored_monitors({1});
    QCOMPARE(display().ctm_items(), VirtualDisplay::identity_ctm());

    // A monitor defined by hand comes first and makes the output monitor 2.
    transform.set_ignored_monitors({2});
    QCOMPARE(display().ctm_items(), words_of(default_correction()));
    QVERIFY(display().run_xrandr({QStringLiteral("--setmonitor"), QStringLiteral("left"),
                                  QStringLiteral("640/100x800/100+0+0"), QStringLiteral("none")}));
    QVERIFY(transform.apply(default_correction()));
    QCOMPARE(display().ctm_items(), VirtualDisplay::identity_ctm());
    QVERIFY(display().run_xrandr({QStringLiteral("--delmonitor"), QStringLiteral("left")}));
    QVERIFY(transform.apply(default_correction()));
    QCOMPARE(display().ctm_items(), words_of(default_correction()));
}

void TestCtmOutput::initialize_fails_without_ctm() {
    QVERIFY(display().remove_ctm_property());
    X11ColorTransform transform(display().name().toStdString());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("no connected output offers.*CTM")));
    QVERIFY(!transform.initialize());
    QVERIFY(!transform.apply(default_correction()));
    QVERIFY(display().ctm_items().isEmpty());
}

void TestCtmOutput::output_with_short_ctm_is_skipped() {
    QVERIFY(display().set_ctm_items({0}));
    X11ColorTransform transform(display().name().toStdString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("CTM")));
    QVERIFY(!transform.initialize());
    QVERIFY(!transform.apply(default_correction()));
    QCOMPARE(display().ctm_items(), QVector<quint32>{0});
}

void TestCtmOutput::uninitialize_restores_only_own_matrix() {
    {
        X11ColorTransform transform(display().name().toStdString());
        QVERIFY(transform.apply(default_correction()));
        transform.uninitialize();
        QCOMPARE(display().ctm_items(), VirtualDisplay::identity_ctm());
    }
    X11ColorTransform transform(display().name().toStdString());
    QVERIFY(transform.apply(default_correction()));
    // Another program has put its own matrix there since: that one stays.
    QVERIFY(display().set_ctm_items(words_of(other_correction())));
    transform.uninitialize();
    QCOMPARE(display().ctm_items(), words_of(other_correction()));
}

void TestCtmOutput::errors_do_not_end_the_process() {
    Display* connection = display().open_connection();
    QVERIFY(connection);
    {
        X11ErrorTrap trap(connection);
        const unsigned long no_such_output = 0x1fffff;
        QVERIFY(!X11CtmProperty::read(connection, no_such_output));
        X11CtmProperty::write(connection, no_such_output, X11CtmCodec::identity());
        QVERIFY(trap.sync_and_check_failed());
        QVERIFY(!trap.sync_and_check_failed());
    }
    VirtualDisplay::close_connection(connection);
}

void TestCtmOutput::backend_through_the_library_table() {
    FakeMessageBox message_box;
    {
        MagnificationApi api;
        QCOMPARE(message_box.count(), 0);
        QVERIFY(api.is_ready());
        QVERIFY(api.set_color_effect(MAGCOLOREFFECT::from_correction(default_correction())));
        QCOMPARE(display().ctm_items(), words_of(default_correction()));
        QVERIFY(!api.set_fullscreen_zoom(2.0f));

        WindowsColorEffects effects;
        QCOMPARE(effects.apply_effect(20), 0);
        MAGCOLOREFFECT deuteranopia;
        QCOMPARE(display().ctm_items(),
                 words_of(effects.get_effect(deuteranopia, 20).color_matrix()));
        QVERIFY(api.set_color_effect(MAGCOLOREFFECT::from_correction(default_correction())));
    }
    QCOMPARE(display().ctm_items(), VirtualDisplay::identity_ctm());
}

void TestCtmOutput::the_program_is_woken_only_by_others_changes_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("other matrix") << QStringLiteral("other");
    QTest::newRow("identity") << QStringLiteral("identity");
    QTest::newRow("property removed and given again, as by a monitor plugged in again")
        << QStringLiteral("removed");
}

// No timer runs here: the event loop sleeps until the server tells of a change, and the
// correction comes back from that alone. The program's own writes wake nothing.
void TestCtmOutput::the_program_is_woken_only_by_others_changes() {
    QFETCH(QString, change);
    FakeMessageBox message_box;
    MagnificationApi api;
    const MAGCOLOREFFECT corrected = MAGCOLOREFFECT::from_correction(default_correction());
    int wakes = 0;
    QVERIFY(NativeLibraries::current().watch_color_effect([&] {
        ++wakes;
        api.set_color_effect(corrected);
    }));
    const auto stop_watching =
        qScopeGuard([] { NativeLibraries::current().watch_color_effect(nullptr); });
    QVERIFY(api.set_color_effect(corrected));
    // Long enough for the echo of that write to arrive.
    QTest::qWait(300);
    QCOMPARE(wakes, 0);

    for (int round = 1; round <= 3; ++round) {
        if (change == QLatin1String("other")) {
            QVERIFY(display().set_ctm_items(words_of(other_correction())));
        } else if (change == QLatin1String("identity")) {
            QVERIFY(display().add_ctm_property());
        } else {
            QVERIFY(display().remove_ctm_property());
            QVERIFY(display().add_ctm_property());
        }
        QVERIFY(display().ctm_items() != words_of(default_correction()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            display().ctm_items() == words_of(default_correction()),
            qPrintable(QStringLiteral("round %1, %2 wakes").arg(round).arg(wakes)), 10000);
        QVERIFY(wakes >= round);
    }
    const int wakes_for_changes = wakes;
    QTest::qWait(300);
    QCOMPARE(wakes, wakes_for_changes);
}

void TestCtmOutput::backend_without_ctm_reports_once() {
    QVERIFY(display().remove_ctm_property());
    FakeMessageBox message_box;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("CTM")));
    MagnificationApi api;
    QCOMPARE(message_box.count(), 1);
    QVERIFY(!api.set_color_effect(MAGCOLOREFFECT::from_correction(default_correction())));
    QCOMPARE(message_box.count(), 1);

    // A capable monitor that shows up later is corrected without a restart.
    QVERIFY(display().add_ctm_property());
    QVERIFY(api.set_color_effect(MAGCOLOREFFECT::from_correction(default_correction())));
    QCOMPARE(display().ctm_items(), words_of(default_correction()));
}

std::unique_ptr<QProcess> TestCtmOutput::start_helper(const QString& matrix_name, int* guard_pid,
                                                      const QStringList& tracer) {
    auto helper = std::make_unique<QProcess>();
    helper->setProcessEnvironment(display().environment());
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList command = tracer + QStringList{QCoreApplication::applicationFilePath(),
                                                     QString::fromLatin1(helper_flag), matrix_name};
    helper->start(command.first(), command.mid(1));
    if (!helper->waitForStarted(5000)) {
        return nullptr;
    }
    while (!helper->canReadLine() && helper->waitForReadyRead(5000)) {
    }
    const QByteArray line = helper->readLine().trimmed();
    if (!line.startsWith("applied ")) {
        return nullptr;
    }
    *guard_pid = line.mid(8).toInt();
    return helper;
}

void TestCtmOutput::guard_restores_after_unclean_death_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("killed") << SIGKILL;
    QTest::newRow("segmentation fault") << SIGSEGV;
    QTest::newRow("abort") << SIGABRT;
}

void TestCtmOutput::guard_restores_after_unclean_death() {
    QFETCH(int, signal_number);
    int guard_pid = 0;
    const auto helper = start_helper(QStringLiteral("default"), &guard_pid);
    QVERIFY(helper);
    QVERIFY(guard_pid > 0);
    QCOMPARE(display().ctm_items(), words_of(default_correction()));

    ::kill(static_cast<pid_t>(helper->processId()), signal_number);
    QVERIFY(helper->waitForFinished(5000));
    QVERIFY(display().wait_for_ctm_items(VirtualDisplay::identity_ctm()));
    QTRY_VERIFY_WITH_TIMEOUT(process_is_gone(guard_pid), 2000);
}

void TestCtmOutput::guard_leaves_a_newer_matrix_alone() {
    int guard_pid = 0;
    const auto helper = start_helper(QStringLiteral("default"), &guard_pid);
    QVERIFY(helper);
    // A newer copy of the program puts its own matrix on the screen, then the old one dies.
    X11ColorTransform newer(display().name().toStdString());
    QVERIFY(newer.apply(other_correction()));
    helper->kill();
    QVERIFY(helper->waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(process_is_gone(guard_pid), 2000);
    QCOMPARE(display().ctm_items(), words_of(other_correction()));
}

void TestCtmOutput::guard_restores_any_reported_matrix_data() {
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<QString>("on_screen");
    QTest::addColumn<bool>("goodbye");
    QTest::addColumn<QString>("left_on_screen");

    QTest::newRow("the newest matrix")
        << QStringList{"default"} << "default" << false << "identity";
    QTest::newRow("an older matrix, the newest not yet written")
        << QStringList{"default", "other"} << "default" << false << "identity";
    QTest::newRow("an older tint, the identity not yet written")
        << QStringList{"default", "identity"} << "default" << false << "identity";
    QTest::newRow("a newer copy's matrix") << QStringList{"default"} << "other" << false << "other";
    QTest::newRow("after goodbye") << QStringList{"default"} << "default" << true << "default";
}

void TestCtmOutput::guard_restores_any_reported_matrix() {
    QFETCH(QStringList, reported);
    QFETCH(QString, on_screen);
    QFETCH(bool, goodbye);
    QFETCH(QString, left_on_screen);

    Display* connection = display().open_connection();
    QVERIFY(connection);
    const auto targets = X11CtmProperty::capable_outputs(connection);
    VirtualDisplay::close_connection(connection);
    QCOMPARE(targets.size(), std::size_t(1));
    {
        X11ColorGuard guard;
        QVERIFY(guard.start(display().name().toStdString()));
        for (const QString& name : reported) {
            guard.report(targets.front().output, items_named(name));
        }
        QVERIFY(display().set_ctm_items(as_vector(items_named(on_screen))));
        if (goodbye) {
            guard.say_goodbye();
        }
        // Dropping the link without goodbye is all the guard sees of a killed program; the
        // guard is reaped here, so its work is done on leaving.
    }
    QCOMPARE(display().ctm_items(), as_vector(items_named(left_on_screen)));
}

// The guard exists for the moment between a write and the program's death: it has to hear of a
// matrix before the matrix leaves for the X server. The system calls of a copy of the program
// show the order: the message to the guard first (sendto), then the request (writev).
void TestCtmOutput::a_matrix_is_reported_before_it_is_written() {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        QSKIP("strace is not installed");
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString trace = folder.filePath(QStringLiteral("trace"));
    int guard_pid = 0;
    const auto helper =
        start_helper(QStringLiteral("default"), &guard_pid,
                     {strace, QStringLiteral("-qq"), QStringLiteral("-e"),
                      QStringLiteral("trace=sendto,writev,write"), QStringLiteral("-o"), trace});
    QVERIFY(helper);
    helper->write("other\n");
    QVERIFY(helper->waitForBytesWritten(5000));
    QVERIFY(display().wait_for_ctm_items(words_of(other_correction())));
    helper->closeWriteChannel();
    QVERIFY(helper->waitForFinished(10000));

    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> calls = file.readAll().split('\n');
    const auto first_after = [&](int start, const std::function<bool(const QByteArray&)>& is) {
        for (int i = start; i < calls.size(); ++i) {
            if (is(calls[i])) {
                return i;
            }
        }
        return -1;
    };
    const int applying =
        first_after(0, [](const QByteArray& call) { return call.contains("\"applying\\n\""); });
    QVERIFY(applying >= 0);
    // A matrix message starts with its kind, 1; the request with the matrix is 96 bytes long.
    const int told = first_after(applying, [](const QByteArray& call) {
        return call.startsWith("sendto(") && call.contains("\"\\1\\0\\0\\0");
    });
    const int written = first_after(applying, [](const QByteArray& call) {
        return call.startsWith("writev(") && call.contains("\\214\\r");
    });
    const QByteArray listing = calls.mid(applying).join('\n');
    QVERIFY2(told >= 0 && written >= 0, listing.constData());
    QVERIFY2(told < written, listing.constData());
}

void TestCtmOutput::guard_runs_apart_from_the_program() {
    int guard_pid = 0;
    const auto helper = start_helper(QStringLiteral("default"), &guard_pid);
    QVERIFY(helper);
    QTRY_COMPARE_WITH_TIMEOUT(process_name(guard_pid), QByteArray("tintara-guard"), 2000);
    // Its own session and process group: nothing aimed at the program's group reaches it.
    const QList<QByteArray> status = process_status(guard_pid);
    QVERIFY(status.size() > 3);
    QCOMPARE(status[2].toInt(), guard_pid);
    QCOMPARE(status[3].toInt(), guard_pid);
    // Standard input and output on /dev/null, standard error shared with the program so that
    // its complaints (and sanitizer reports) are seen, and the link to the program. The name
    // changes at exec, while the loader (and, in a sanitizer build, the sanitizer's start-up) may
    // still hold a file open for a moment.
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(guard_pid));
    const auto open_files = [&] {
        QStringList files;
        for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System |
                                                         QDir::Hidden | QDir::NoDotAndDotDot)) {
            files << name + QLatin1Char(' ') +
                         QString::fromLocal8Bit(link_text(descriptors.filePath(name)));
        }
        return files;
    };
    QStringList files;
    wait_for([&] {
        files = open_files();
        return files.size() == 4;
    });
    const QByteArray listing = files.join(QStringLiteral(", ")).toLocal8Bit();
    QVERIFY2(files.size() == 4, listing.constData());
    QVERIFY2(files.at(3).startsWith(QStringLiteral("3 socket:")), listing.constData());
    QCOMPARE(QFileInfo(descriptors.filePath(QStringLiteral("1"))).symLinkTarget(),
             QStringLiteral("/dev/null"));
    QCOMPARE(link_text(descriptors.filePath(QStringLiteral("2"))),
             link_text(QStringLiteral("/proc/%1/fd/2").arg(helper->processId())));
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(guard_pid)).symLinkTarget(),
             QStringLiteral("/"));
    helper->closeWriteChannel();
    QVERIFY(helper->waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(process_is_gone(guard_pid), 2000);
    QCOMPARE(display().ctm_items(), VirtualDisplay::identity_ctm());
}

// Every slider position is a matrix of its own. Once it has been replaced on the screen, the guard
// no longer needs it; a guard started after hundreds of them learns only what is still there.
void TestCtmOutput::a_long_session_leaves_a_guard_little_to_learn() {
    X11ColorTransform transform(display().name().toStdString());
    for (int position = 0; position < 320; ++position) {
        Matrix3 matrix = default_correction();
        matrix(0, 1) = static_cast<float>(position) / 1000.0f;
        QVERIFY(transform.apply(matrix));
    }
    QCOMPARE(transform.guard().reported().size(), std::size_t(1));

    const int first_guard = transform.guard().process_id();
    ::kill(first_guard, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(process_is_gone(first_guard), 10000);
    QVERIFY(transform.apply(default_correction()));
    QVERIFY2(transform.guard().is_running(), "no guard after the first one died");
    QVERIFY(transform.guard().process_id() != first_guard);
}

// A guard that dies at once (a broken installation, a machine out of memory) is started again
// after pauses that grow, not in a loop that eats the processor, and not given up on: once a guard
// can run again, one does without any change of the matrix.
void TestCtmOutput::a_guard_that_keeps_dying_is_tried_again_less_often() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString starts = folder.filePath(QStringLiteral("starts"));
    const QString repaired = folder.filePath(QStringLiteral("repaired"));
    const QString guard = folder.filePath(QStringLiteral("guard"));
    QFile script(guard);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\necho >> '%1'\n[ -e '%2' ] && exec '%3' \"$@\"\nexit 1\n")
            .arg(starts, repaired, qEnvironmentVariable("TINTARA_GUARD_PROGRAM"))
            .toLocal8Bit());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray real_guard = qgetenv("TINTARA_GUARD_PROGRAM");
    qputenv("TINTARA_GUARD_PROGRAM", QFile::encodeName(guard));
    const auto start_count = [&] {
        QFile file(starts);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };

    WarningLog warnings;
    {
        X11ColorTransform transform(display().name().toStdString());
        QVERIFY(transform.apply(default_correction()));
        // The first guard and two replacements at once, then one after a pause of a second and
        // one after two more.
        QTRY_VERIFY_WITH_TIMEOUT(start_count() >= 5, 20000);
        QTest::qWait(3000);
        const int started = start_count();
        QVERIFY2(started <= 8, qPrintable(QStringLiteral("%1 guards started").arg(started)));

        QFile(repaired).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(transform.guard().is_running() &&
                                     process_name(transform.guard().process_id()) ==
                                         QByteArray("tintara-guard"),
                                 120000);
        QCOMPARE(display().ctm_items(), words_of(default_correction()));
    }
    qputenv("TINTARA_GUARD_PROGRAM", real_guard);
    const QStringList unguarded = WarningLog::lines().filter(QStringLiteral("stays tinted"));
    QVERIFY2(unguarded.size() == 1, qPrintable(WarningLog::lines().join(QLatin1Char('\n'))));
}

TINTARA_X11_TEST_MAIN_WITH_HELPER(TestCtmOutput, helper_flag, apply_and_wait)
#include "tst_CtmOutput.moc"
