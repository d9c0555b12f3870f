#include "platform/KeyboardHookApi.h"
#include "support/VirtualDisplay.h"
#include "support/WarningLog.h"
#include "system/SystemKeyboard.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace {

const QString client_name = QStringLiteral("tintara-key-client");
// Typed after every combination (a key that Caps Lock leaves alone): once the client reports it,
// everything before it has been delivered, so a key the client did not report never reached it.
const QString sentinel = QStringLiteral("space");
constexpr int wait_ms = 5000;
constexpr std::uint16_t control_alt_shift =
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;

bool run_xdotool(const QStringList& arguments, QString* output = nullptr) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    const bool ok = xdotool.waitForFinished(wait_ms) &&
                    xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    if (output) {
        *output = QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
    }
    return ok;
}

// Another program on the same display, holding one combination of the shortcut.
class RivalClient {
public:
    explicit RivalClient(const QString& display) {
        connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(connection)) {
            return;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
        xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols, 'h');
        keycode = keycodes ? keycodes[0] : 0;
        std::free(keycodes);
        xcb_key_symbols_free(symbols);
    }
    RivalClient(const RivalClient&) = delete;
    RivalClient& operator=(const RivalClient&) = delete;
    ~RivalClient() { xcb_disconnect(connection); }

    bool grab(std::uint16_t modifiers) {
        if (keycode == 0) {
            return false;
        }
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 0, root, modifiers, keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_keycode_t keycode = 0;
};

} // namespace

class TestGlobalShortcut : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void shortcut_is_withheld_from_the_focused_client_data();
    void shortcut_is_withheld_from_the_focused_client();
    void key_state_follows_the_shortcut_event();
    void removed_hook_lets_the_shortcut_through();
    void shortcut_held_by_another_program_leaves_no_grab();

private:
    // Types `combination` and the sentinel; returns the key presses the client saw before the
    // sentinel, as keysym names, or a list holding only "timeout".
    QStringList client_presses(const QString& combination);
    bool focus_client();

    QProcess client;
    QByteArray client_output;
    std::unique_ptr<SystemKeyboard> keyboard;
};

void TestGlobalShortcut::initTestCase() {
    for (const char* tool : {"xdotool", "xev", "stdbuf"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            const QByteArray reason = QByteArray(tool) + " is not installed";
            QTest::qSkip(reason.constData(), __FILE__, __LINE__);
            return;
        }
    }
    // Line buffering, so that each key the client sees is reported at once.
    client.start(QStringLiteral("stdbuf"),
                 {QStringLiteral("-oL"), QStringLiteral("xev"), QStringLiteral("-event"),
                  QStringLiteral("keyboard"), QStringLiteral("-name"), client_name});
    QVERIFY(client.waitForStarted(wait_ms));
    QVERIFY(focus_client());
}

void TestGlobalShortcut::init() {
    keyboard = std::make_unique<SystemKeyboard>();
    QVERIFY(focus_client());
}

void TestGlobalShortcut::cleanup() {
    keyboard.reset();
}

void TestGlobalShortcut::cleanupTestCase() {
    client.kill();
    client.waitForFinished(wait_ms);
}

bool TestGlobalShortcut::focus_client() {
    QString window;
    return run_xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                        QStringLiteral("--onlyvisible"), QStringLiteral("--name"), client_name},
                       &window) &&
           !window.isEmpty() &&
           run_xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                        window.section(QLatin1Char('\n'), 0, 0)});
}

QStringList TestGlobalShortcut::client_presses(const QString& combination) {
    client.readAllStandardOutput();
    client_output.clear();
    if (!run_xdotool({QStringLiteral("key"), combination}) ||
        !run_xdotool({QStringLiteral("key"), sentinel})) {
        return {QStringLiteral("xdotool failed")};
    }
    static const QRegularExpression press(QStringLiteral(
        R"(KeyPress event,[^\n]*\n[^\n]*\n\s*state 0x[0-9a-f]+, keycode \d+ \(keysym 0x[0-9a-f]+, ([^)]+)\))"));
    const QDeadlineTimer deadline(wait_ms);
    while (!deadline.hasExpired()) {
        QTest::qWait(10);
        client_output += client.readAllStandardOutput();
        QStringList presses;
        for (auto match = press.globalMatch(QString::fromLocal8Bit(client_output));
             match.hasNext();) {
            presses.append(match.next().captured(1));
        }
        if (presses.contains(sentinel)) {
            presses.removeAll(sentinel);
            // Any event of our own grab was sent before the sentinel's; let Qt deliver it.
            QTest::qWait(50);
            return presses;
        }
    }
    return {QStringLiteral("timeout")};
}

void TestGlobalShortcut::shortcut_is_withheld_from_the_focused_client_data() {
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("combination");
    QTest::addColumn<QString>("typed_key");
    QTest::addColumn<bool>("grabbed");

    QTest::newRow("Ctrl+Alt+H") << QString() << "ctrl+alt+h"
                                << "h" << true;
    QTest::newRow("Ctrl+Alt+Shift+H") << QString() << "ctrl+alt+shift+h"
                                      << "H" << true;
    QTest::newRow("Ctrl+Alt+H with Num Lock") << "Num_Lock"
                                              << "ctrl+alt+h"
                                              << "h" << true;
    QTest::newRow("Ctrl+Alt+H with Caps Lock") << "Caps_Lock"
                                               << "ctrl+alt+h"
                                               << "H" << true;
    QTest::newRow("Ctrl+H") << QString() << "ctrl+h"
                            << "h" << false;
    QTest::newRow("Alt+H") << QString() << "alt+h"
                           << "h" << false;
    QTest::newRow("H") << QString() << "h"
                       << "h" << false;
    QTest::newRow("Ctrl+Alt+J") << QString() << "ctrl+alt+j"
                                << "j" << false;
}

void TestGlobalShortcut::shortcut_is_withheld_from_the_focused_client() {
    QFETCH(QString, lock);
    QFETCH(QString, combination);
    QFETCH(QString, typed_key);
    QFETCH(bool, grabbed);

    QVERIFY(keyboard->set_hook_enabled(true));
    QSignalSpy pressed(keyboard.get(), &SystemKeyboard::key_pressed);
    QSignalSpy released(keyboard.get(), &SystemKeyboard::keyReleased);
    if (!lock.isEmpty()) {
        QVERIFY(run_xdotool({QStringLiteral("key"), lock}));
    }

    QStringList presses = client_presses(combination);

    if (!lock.isEmpty()) {
        QVERIFY(run_xdotool({QStringLiteral("key"), lock}));
        QVERIFY(presses.removeAll(lock) <= 1);
    }
    QVERIFY2(!presses.contains(QStringLiteral("timeout")), "the client reported no sentinel");
    QCOMPARE(presses.contains(typed_key), !grabbed);
    if (grabbed) {
        QTRY_COMPARE(pressed.count(), 1);
        QCOMPARE(pressed.first().at(0).value<DWORD>(), keyboard_hook::virtual_key_h);
        QTRY_COMPARE(released.count(), 1);
        QCOMPARE(released.first().at(1).value<DWORD>() & keyboard_hook::flag_up,
                 keyboard_hook::flag_up);
    } else {
        QCOMPARE(pressed.count(), 0);
        QCOMPARE(released.count(), 0);
    }
}

void TestGlobalShortcut::key_state_follows_the_shortcut_event() {
    QVERIFY(keyboard->set_hook_enabled(true));
    bool control_held = false;
    bool alt_held = false;
    connect(keyboard.get(), &SystemKeyboard::key_pressed, this, [&](DWORD, DWORD) {
        KeyboardHookApi& api = KeyboardHookApi::current();
        control_held = api.key_state(keyboard_hook::virtual_key_control) != 0;
        alt_held = api.key_state(keyboard_hook::virtual_key_menu) != 0;
    });

    QCOMPARE(client_presses(QStringLiteral("ctrl+alt+h")), (QStringList{"Control_L", "Alt_L"}));
    QTRY_VERIFY(control_held && alt_held);
}

void TestGlobalShortcut::removed_hook_lets_the_shortcut_through() {
    QVERIFY(keyboard->set_hook_enabled(true));
    QVERIFY(!client_presses(QStringLiteral("ctrl+alt+h")).contains(QStringLiteral("h")));
    QVERIFY(!keyboard->set_hook_enabled(false));
    QSignalSpy pressed(keyboard.get(), &SystemKeyboard::key_pressed);

    QVERIFY(client_presses(QStringLiteral("ctrl+alt+h")).contains(QStringLiteral("h")));
    QCOMPARE(pressed.count(), 0);

    // Destroying the keyboard object also gives the shortcut back.
    QVERIFY(keyboard->set_hook_enabled(true));
    keyboard.reset();
    QVERIFY(client_presses(QStringLiteral("ctrl+alt+h")).contains(QStringLiteral("h")));
}

void TestGlobalShortcut::shortcut_held_by_another_program_leaves_no_grab() {
    auto rival = std::make_unique<RivalClient>(VirtualDisplay::main_display()->name());
    QVERIFY(rival->grab(control_alt_shift));
    QSignalSpy pressed(keyboard.get(), &SystemKeyboard::key_pressed);
    {
        WarningLog log;
        QVERIFY(!keyboard->set_hook_enabled(true));
        QCOMPARE(WarningLog::lines().size(), 1);
        QVERIFY2(WarningLog::lines().first().contains(QStringLiteral("Ctrl+Alt+H")),
                 qPrintable(WarningLog::lines().first()));
    }

    // The combinations that were free must not stay grabbed by this program.
    QVERIFY(client_presses(QStringLiteral("ctrl+alt+h")).contains(QStringLiteral("h")));
    QCOMPARE(pressed.count(), 0);

    rival.reset();
    QVERIFY(keyboard->set_hook_enabled(true));
    QVERIFY(!client_presses(QStringLiteral("ctrl+alt+h")).contains(QStringLiteral("h")));
    QTRY_COMPARE(pressed.count(), 1);
}

TINTARA_X11_TEST_MAIN(TestGlobalShortcut)
#include "tst_GlobalShortcut.moc"
