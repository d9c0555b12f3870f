// The stored correction is on the screen before the toolkit starts, and the program built later
// takes it over without writing it again. Nothing is written early by a copy that is not the
// user's one running copy, nor from settings that loading would change, and a start that fails
// after the early write never leaves the screen tinted.
#include "color/ColorPellix.h"
#include "support/ProgramUnderTest.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

// Long enough for the built program's first once-a-second update.
constexpr int update_wait_ms = 1500;
const QString window_title = QStringLiteral("Tintara");
// A platform the toolkit does not have: the program ends as soon as it builds its application
// object, so only what it did before that reaches the screen.
const QString missing_platform = QStringLiteral("tintara-test-missing-platform");

using Settings = QMap<QString, QVariant>;

} // namespace

class TestStartCorrection : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void what_reaches_the_screen_before_the_toolkit_data();
    void what_reaches_the_screen_before_the_toolkit();
    void the_program_takes_over_the_early_correction_data();
    void the_program_takes_over_the_early_correction();
    void a_second_copy_writes_nothing();

private:
    QProcessEnvironment environment() const;

    std::unique_ptr<TemporaryHome> home;
    std::unique_ptr<VirtualDisplay> display;
};

void TestStartCorrection::init() {
    home = std::make_unique<TemporaryHome>();
    display = std::make_unique<VirtualDisplay>();
    QString error;
    if (!display->start(&error)) {
        QSKIP(qPrintable(error));
    }
    QVERIFY(display->add_ctm_property());
    display->ctm_change_count();
}

void TestStartCorrection::cleanup() {
    display.reset();
    home.reset();
}

QProcessEnvironment TestStartCorrection::environment() const {
    QProcessEnvironment result = display->environment();
    result.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    return result;
}

void TestStartCorrection::what_reaches_the_screen_before_the_toolkit_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<int>("changes");
    // Written, then put back by the guard when the failed start ends.
    QTest::newRow("stored correction") << "protanopia"
                                       << "" << 2;
    QTest::newRow("first start") << "none"
                                 << "" << 0;
    QTest::newRow("damaged file, which loading repairs") << "damaged"
                                                         << "" << 0;
    QTest::newRow("another version, which loading clears") << "old"
                                                           << "" << 0;
    // There the extension corrects the screen, and only the running program reaches it.
    QTest::newRow("GNOME session") << "protanopia"
                                   << "ubuntu:GNOME" << 0;
}

void TestStartCorrection::what_reaches_the_screen_before_the_toolkit() {
    QFETCH(QString, settings);
    QFETCH(QString, desktop);
    QFETCH(int, changes);
    if (settings != QStringLiteral("none")) {
        home->write_settings({{QStringLiteral("Mode"), ColorPellix::protanopia},
                              {QStringLiteral("Severity"), 70},
                              {QStringLiteral("Delta"), 40}});
    }
    if (settings == QStringLiteral("damaged")) {
        QFile file(home->settings_file());
        QVERIFY(file.open(QIODevice::Append));
        file.write("Severity=\"70\n");
    } else if (settings == QStringLiteral("old")) {
        home->write_settings({{QStringLiteral("SaveVersion"), QStringLiteral("1")}});
    }
    QProcessEnvironment start_environment = environment();
    start_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), missing_platform);
    if (!desktop.isEmpty()) {
        start_environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    }

    ProgramUnderTest program(start_environment);
    QVERIFY(program.start());
    QVERIFY(program.wait_for_exit());
    QVERIFY2(program.exit_status() == QProcess::CrashExit || program.exit_code() != 0,
             "the toolkit was expected to refuse the missing platform");

    QVERIFY2(wait_for([&] { return display->ctm_items() == VirtualDisplay::identity_ctm(); }),
             "the screen stays tinted after a failed start");
    QCOMPARE(display->ctm_change_count(), changes);
}

void TestStartCorrection::the_program_takes_over_the_early_correction_data() {
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QVector<quint32>>("shown");
    QTest::addColumn<int>("changes");
    const Settings protanopia = {{QStringLiteral("Mode"), ColorPellix::protanopia},
                                 {QStringLiteral("Severity"), 70},
                                 {QStringLiteral("Delta"), 40}};
    QTest::newRow("protanopia") << protanopia
                                << VirtualDisplay::correction_ctm(ColorPellix::protanopia, 70, 40)
                                << 1;
    QTest::newRow("unknown mode, shown as deuteranopia")
        << Settings{{QStringLiteral("Mode"), QStringLiteral("Sepia")},
                    {QStringLiteral("Severity"), 100},
                    {QStringLiteral("Delta"), 0}}
        << VirtualDisplay::correction_ctm(ColorPellix::deuteranopia, 100, 0) << 1;
    QTest::newRow("paused") << Settings{{QStringLiteral("Mode"), ColorPellix::paused}}
                            << VirtualDisplay::identity_ctm() << 0;
    Settings ignored = protanopia;
    ignored.insert(QStringLiteral("IgnoreMonitors"), QStringLiteral("1:"));
    QTest::newRow("the only monitor ignored") << ignored << VirtualDisplay::identity_ctm() << 0;
}

// One write in all: a second one would mean the early correction and the program's own differ,
// and the screen would change twice at every login.
void TestStartCorrection::the_program_takes_over_the_early_correction() {
    QFETCH(Settings, settings);
    QFETCH(QVector<quint32>, shown);
    QFETCH(int, changes);
    home->write_settings(settings);

    ProgramUnderTest program(environment());
    QVERIFY(program.start());
    // The toolkit's own hidden window is there once the program is built.
    QVERIFY2(wait_for([&] {
                 return !program
                             .xdotool_output({QStringLiteral("search"), QStringLiteral("--pid"),
                                              QString::number(program.pid())})
                             .isEmpty();
             }),
             qPrintable(program.output()));
    QTest::qWait(update_wait_ms);

    QVERIFY2(program.is_running(), qPrintable(program.output()));
    QCOMPARE(display->ctm_items(), shown);
    QCOMPARE(display->ctm_change_count(), changes);
}

// The second copy finds settings that differ from what the running copy shows; were it to write
// them, the running copy's screen would change under it. They sit in a settings folder of its
// own, so the running copy, however slowly it starts, never reads them.
void TestStartCorrection::a_second_copy_writes_nothing() {
    home->write_settings({{QStringLiteral("Mode"), ColorPellix::protanopia},
                          {QStringLiteral("Severity"), 70},
                          {QStringLiteral("Delta"), 40}});
    const QVector<quint32> shown = VirtualDisplay::correction_ctm(ColorPellix::protanopia, 70, 40);
    ProgramUnderTest first(environment());
    QVERIFY(first.start());
    QVERIFY2(wait_for([&] { return display->ctm_items() == shown; }), qPrintable(first.output()));
    display->ctm_change_count();

    const QString other_config = home->path() + QStringLiteral("/other-config");
    QSettings other(other_config + QStringLiteral("/QuellonTech/Tintara.conf"),
                    QSettings::IniFormat);
    other.setValue(QStringLiteral("SaveVersion"), QStringLiteral("2"));
    other.setValue(QStringLiteral("IsFirstStart"), false);
    other.setValue(QStringLiteral("Mode"), ColorPellix::tritanopia);
    other.sync();
    QProcessEnvironment second_environment = environment();
    second_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), other_config);
    ProgramUnderTest second(second_environment);
    QVERIFY(second.start());
    const QStringList boxes = second.wait_for_own_windows(window_title);
    QCOMPARE(boxes.size(), 1);

    QCOMPARE(display->ctm_change_count(), 0);
    QCOMPARE(display->ctm_items(), shown);
    QVERIFY(
        second.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), boxes.first()}));
    QVERIFY(second.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY2(second.wait_for_exit(), qPrintable(second.output()));
    QCOMPARE(display->ctm_items(), shown);
    QVERIFY(first.is_running());
}

QTEST_GUILESS_MAIN(TestStartCorrection)
#include "tst_StartCorrection.moc"
