// The real program draws all its windows without OpenGL: the GL driver (with its compiler, most
// of the program's memory once loaded) is never mapped, whichever window has been opened.
#include "support/ProgramUnderTest.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

// Qt's GLX plugin, the vendor-neutral GLX front end's Mesa back end, Mesa's drivers, LLVM.
const QRegularExpression
    gl_driver(QStringLiteral(R"(libqxcb-glx-integration|libGLX_mesa|_dri\.so|libLLVM)"));

QStringList gl_driver_libraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList found;
    if (!maps.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("(maps unreadable)")};
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line).section(QLatin1Char(' '), -1);
        if (gl_driver.match(path).hasMatch() && !found.contains(path)) {
            found << path;
        }
    }
    return found;
}

int visible_windows(const ProgramUnderTest& program) {
    return program
        .xdotool_output({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(program.pid())})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .size();
}

} // namespace

class TestLightFootprint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windows_draw_without_the_gl_driver();
};

void TestLightFootprint::initTestCase() {
    QVERIFY(VirtualDisplay::main_display()->add_ctm_property());
    QVERIFY(VirtualDisplay::main_display()->start_tray());
}

void TestLightFootprint::windows_draw_without_the_gl_driver() {
    TemporaryHome home;
    home.write_settings({{QStringLiteral("HiddenFeaturesHelpAlreadyShown"), true},
                         {QStringLiteral("UseKeyboardShortcuts"), true}});
    ProgramUnderTest program(VirtualDisplay::main_display()->environment());
    QVERIFY(program.start());
    const auto key = [&program](const QString& keys) {
        return program.xdotool({QStringLiteral("key"), keys});
    };
    const auto open_menu = [&program] {
        const int before = visible_windows(program);
        return program.click_tray_icon(3) &&
               QTest::qWaitFor([&] { return visible_windows(program) > before; }, 5000);
    };

    // Each stays open while the next one opens; the menu leaves by itself once used.
    struct Window {
        const char* name;
        QString title;
        std::function<bool()> open;
    };
    const Window windows[] = {
        {"adjustment window", QStringLiteral("Tintara"),
         [&program] {
             return !program.open_window_from_tray(QStringLiteral("Tintara")).isEmpty();
         }},
        {"tray menu", QString(),
         [&] {
             return open_menu() && key(QStringLiteral("Escape"));
         }},
        {"setup window", QStringLiteral("Tintara setup"),
         [&] {
             return open_menu() && key(QStringLiteral("s"));
         }},
        {"spell window", QStringLiteral("Hidden features"),
         [&] {
             return key(QStringLiteral("ctrl+alt+h"));
         }},
    };
    for (const Window& window : windows) {
        QVERIFY2(window.open(), window.name);
        if (!window.title.isEmpty()) {
            QVERIFY2(!program.wait_for_windows(window.title).isEmpty(), window.name);
        }
        QTest::qWait(300);
        QVERIFY2(gl_driver_libraries(program.pid()).isEmpty(),
                 qPrintable(QString::fromLatin1(window.name) + QStringLiteral(" mapped ") +
                            gl_driver_libraries(program.pid()).join(QLatin1Char(' '))));
    }
}

TINTARA_X11_TEST_MAIN(TestLightFootprint)
#include "tst_LightFootprint.moc"
