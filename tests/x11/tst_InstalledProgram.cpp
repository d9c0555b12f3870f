// The program as a package or `cmake --install` put it in place, named by
// TINTARA_INSTALLED_PROGRAM (tools/test-package sets it): it corrects the screen like the build
// does and leaves it neutral when it ends. Skipped when nothing installed is named.
#include "color/ColorPellix.h"
#include "support/ProgramUnderTest.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>

class TestInstalledProgram : public QObject {
    Q_OBJECT

private slots:
    void installed_program_corrects_the_screen();
};

void TestInstalledProgram::installed_program_corrects_the_screen() {
    const QString program = qEnvironmentVariable("TINTARA_INSTALLED_PROGRAM");
    if (program.isEmpty()) {
        QSKIP("no installed program named in TINTARA_INSTALLED_PROGRAM");
    }
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    TemporaryHome home;
    home.write_settings({{QStringLiteral("Mode"), ColorPellix::protanopia},
                         {QStringLiteral("Severity"), 70},
                         {QStringLiteral("Delta"), 40}});
    VirtualDisplay display;
    QString error;
    if (!display.start(&error)) {
        QSKIP(qPrintable(error));
    }
    QVERIFY(display.add_ctm_property());

    ProgramUnderTest installed(display.environment());
    QVERIFY(installed.start(program));
    const QVector<quint32> expected =
        VirtualDisplay::correction_ctm(ColorPellix::protanopia, 70, 40);
    QVERIFY2(wait_for([&] { return display.ctm_items() == expected; }, 30000),
             qPrintable(installed.output()));

    installed.send_signal(SIGTERM);
    QVERIFY(installed.wait_for_exit());
    QCOMPARE(display.ctm_items(), VirtualDisplay::identity_ctm());
}

QTEST_GUILESS_MAIN(TestInstalledProgram)
#include "tst_InstalledProgram.moc"
