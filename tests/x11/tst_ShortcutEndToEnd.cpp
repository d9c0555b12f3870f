// Ctrl+Alt+H typed into the desktop while the real program runs: the first time it opens the
// hidden-features help page, afterwards the spell window.
#include "support/ProgramUnderTest.h"
#include "support/RecordingXdgOpen.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

const QString help_page = QStringLiteral("/help/spells.html");
const QString spell_window_title = QStringLiteral("Hidden features");

// The program is quiet unless asked; these tests ask for its log, which says when the shortcut
// is ready.
QProcessEnvironment with_program_log() {
    QProcessEnvironment environment = VirtualDisplay::main_display()->environment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tintara.*.debug=true"));
    return environment;
}

bool output_contains(ProgramUnderTest& program, const QString& text, int timeout_ms = 10000) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!program.output().contains(text)) {
        if (deadline.hasExpired() || !program.is_running()) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

} // namespace

class TestShortcutEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void first_press_opens_help_then_the_spell_window();
    void typed_spell_leaves_a_monitor_neutral_and_back();

private:
    static bool cast_spell(ProgramUnderTest& program, const QString& spell);

    std::unique_ptr<RecordingXdgOpen> browser;
};

void TestShortcutEndToEnd::initTestCase() {
    browser = std::make_unique<RecordingXdgOpen>();
    QVERIFY(browser->is_ready());
    QVERIFY(VirtualDisplay::main_display()->add_ctm_property());
    // Without one the program would put a box in front of the spell window.
    QVERIFY(VirtualDisplay::main_display()->start_tray());
}

void TestShortcutEndToEnd::first_press_opens_help_then_the_spell_window() {
    TemporaryHome home;
    home.write_settings({{QStringLiteral("HiddenFeaturesHelpAlreadyShown"), false},
                         {QStringLiteral("UseKeyboardShortcuts"), true}});
    ProgramUnderTest program(with_program_log());
    QVERIFY(program.start());
    QVERIFY2(output_contains(program, QStringLiteral("Keyboard connected")),
             qPrintable(program.output()));
    browser->clear();

    QVERIFY(program.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+h")}));
    QVERIFY2(browser->wait_for(1), qPrintable(program.output()));
    const QUrl help(browser->urls().first());
    QVERIFY2(help.isLocalFile() && help.toLocalFile().startsWith(home.path()) &&
                 help.toLocalFile().endsWith(help_page),
             qPrintable(help.toString()));
    QVERIFY(program.wait_for_windows(spell_window_title, 500).isEmpty());
    QTRY_COMPARE(home.stored(QStringLiteral("HiddenFeaturesHelpAlreadyShown")).toString(),
                 QStringLiteral("true"));

    QVERIFY(program.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+h")}));
    QCOMPARE(program.wait_for_windows(spell_window_title).size(), 1);
    QCOMPARE(browser->urls().size(), 1);
}

bool TestShortcutEndToEnd::cast_spell(ProgramUnderTest& program, const QString& spell) {
    if (!program.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+h")})) {
        return false;
    }
    const QStringList windows = program.wait_for_windows(spell_window_title);
    return windows.size() == 1 &&
           program.xdotool(
               {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.first()}) &&
           program.xdotool(
               {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), spell}) &&
           program.xdotool({QStringLiteral("key"), QStringLiteral("Return")}) &&
           program.wait_until_gone(spell_window_title);
}

void TestShortcutEndToEnd::typed_spell_leaves_a_monitor_neutral_and_back() {
    VirtualDisplay& display = *VirtualDisplay::main_display();
    TemporaryHome home;
    home.write_settings({{QStringLiteral("Mode"), QStringLiteral("protanopia")},
                         {QStringLiteral("UseHiddenFeaturesNotifications"), false}});
    ProgramUnderTest program(with_program_log());
    QVERIFY(program.start());
    QVERIFY2(output_contains(program, QStringLiteral("Keyboard connected")),
             qPrintable(program.output()));
    QTRY_VERIFY(display.ctm_items() != VirtualDisplay::identity_ctm());
    const QVector<quint32> corrected = display.ctm_items();

    QVERIFY(cast_spell(program, QStringLiteral("disable monitor 1")));
    QTRY_COMPARE(display.ctm_items(), VirtualDisplay::identity_ctm());
    QTRY_COMPARE(home.stored(QStringLiteral("IgnoreMonitors")).toString(), QStringLiteral("1:"));

    QVERIFY(cast_spell(program, QStringLiteral("enable monitor 1")));
    QTRY_COMPARE(display.ctm_items(), corrected);
    QTRY_COMPARE(home.stored(QStringLiteral("IgnoreMonitors")).toString(), QString());

    // What the user types is theirs: even a full log never holds it, known spell or not.
    QVERIFY(cast_spell(program, QStringLiteral("my secret words")));
    const QString log = program.output();
    for (const char* typed : {"monitor 1", "secret"}) {
        QVERIFY2(!log.contains(QLatin1String(typed)), qPrintable(log));
    }
}

TINTARA_X11_TEST_MAIN(TestShortcutEndToEnd)
#include "tst_ShortcutEndToEnd.moc"
