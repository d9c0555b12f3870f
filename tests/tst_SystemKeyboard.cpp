#include "support/FakeKeyboardHook.h"
#include "system/SystemKeyboard.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr int control = keyboard_hook::virtual_key_control;
constexpr int alt = keyboard_hook::virtual_key_menu;
constexpr DWORD key_h = keyboard_hook::virtual_key_h;
constexpr DWORD key_j = 0x4a;

} // namespace

class TestSystemKeyboard : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enabling_twice_installs_one_hook();
    void disabling_removes_the_installed_hook();
    void disabling_without_a_hook_changes_nothing();
    void failed_install_is_reported_and_retried();
    void destruction_removes_the_hook_and_clears_the_instance();
    void answers_to_both_base_names();

    void hook_procedure_data();
    void hook_procedure();
    void signal_carries_key_and_flags();
    void shortcut_is_signalled_before_it_is_swallowed();

private:
    std::unique_ptr<FakeKeyboardHook> fake;
    std::unique_ptr<SystemKeyboard> keyboard;
};

void TestSystemKeyboard::init() {
    fake = std::make_unique<FakeKeyboardHook>();
    keyboard = std::make_unique<SystemKeyboard>();
}

void TestSystemKeyboard::cleanup() {
    keyboard.reset();
    fake.reset();
}

void TestSystemKeyboard::enabling_twice_installs_one_hook() {
    QVERIFY(keyboard->set_hook_enabled(true));
    QVERIFY(keyboard->set_hook_enabled(true));
    QCOMPARE(fake->install_calls, 1);
    QVERIFY(fake->installed_handle() != nullptr);
}

void TestSystemKeyboard::disabling_removes_the_installed_hook() {
    QVERIFY(keyboard->set_hook_enabled(true));
    const KeyboardHookHandle installed = fake->installed_handle();
    QVERIFY(!keyboard->set_hook_enabled(false));
    QCOMPARE(fake->removed, std::vector<KeyboardHookHandle>{installed});
    QCOMPARE(fake->installed_handle(), nullptr);

    QVERIFY(keyboard->set_hook_enabled(true));
    QCOMPARE(fake->install_calls, 2);
}

void TestSystemKeyboard::disabling_without_a_hook_changes_nothing() {
    QVERIFY(!keyboard->set_hook_enabled(false));
    QCOMPARE(fake->install_calls, 0);
    QCOMPARE(fake->installed_handle(), nullptr);
    for (const KeyboardHookHandle removed : fake->removed) {
        QCOMPARE(removed, nullptr);
    }
}

void TestSystemKeyboard::failed_install_is_reported_and_retried() {
    fake->refuse_install = true;
    QVERIFY(!keyboard->set_hook_enabled(true));
    fake->refuse_install = false;
    QVERIFY(keyboard->set_hook_enabled(true));
    QCOMPARE(fake->install_calls, 2);
}

void TestSystemKeyboard::destruction_removes_the_hook_and_clears_the_instance() {
    QCOMPARE(SystemKeyboard::instance(), keyboard.get());
    QVERIFY(keyboard->set_hook_enabled(true));
    const KeyboardHookHandle installed = fake->installed_handle();

    keyboard.reset();
    QCOMPARE(SystemKeyboard::instance(), nullptr);
    QCOMPARE(fake->removed, std::vector<KeyboardHookHandle>{installed});
    QCOMPARE(fake->installed_handle(), nullptr);

    // A new object starts without a hook of its own.
    keyboard = std::make_unique<SystemKeyboard>();
    QVERIFY(keyboard->set_hook_enabled(true));
    QCOMPARE(fake->install_calls, 2);
}

void TestSystemKeyboard::answers_to_both_base_names() {
    QVERIFY(keyboard->qt_metacast("SystemKeyboard") != nullptr);
    QVERIFY(keyboard->qt_metacast("Singleton<SystemKeyboard>") != nullptr);
}

void TestSystemKeyboard::hook_procedure_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<qulonglong>("message");
    QTest::addColumn<DWORD>("key");
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("releases");
    QTest::addColumn<bool>("swallowed");

    const int action = keyboard_hook::action;
    const qulonglong down = keyboard_hook::key_down;
    const qulonglong system_down = keyboard_hook::system_key_down;
    const qulonglong up = keyboard_hook::key_up;
    const qulonglong system_up = keyboard_hook::system_key_up;
    const QList<int> control_alt = {control, alt};

    QTest::newRow("Ctrl+Alt+H down") << action << down << key_h << control_alt << 1 << 0 << true;
    QTest::newRow("Ctrl+Alt+H system down")
        << action << system_down << key_h << control_alt << 1 << 0 << true;
    QTest::newRow("Ctrl+Alt+H up") << action << up << key_h << control_alt << 0 << 1 << false;
    QTest::newRow("Ctrl+Alt+H system up")
        << action << system_up << key_h << control_alt << 0 << 1 << false;
    QTest::newRow("Ctrl+H down") << action << down << key_h << QList<int>{control} << 1 << 0
                                 << false;
    QTest::newRow("Alt+H down") << action << system_down << key_h << QList<int>{alt} << 1 << 0
                                << false;
    QTest::newRow("H down") << action << down << key_h << QList<int>{} << 1 << 0 << false;
    QTest::newRow("Ctrl+Alt+J down") << action << down << key_j << control_alt << 1 << 0 << false;
    QTest::newRow("Ctrl down while Alt held")
        << action << down << DWORD(control) << control_alt << 1 << 0 << false;
    QTest::newRow("Ctrl+Alt+H with a non-action code")
        << 3 << down << key_h << control_alt << 0 << 0 << false;
    QTest::newRow("other message")
        << action << qulonglong(0x200) << key_h << control_alt << 0 << 0 << false;
}

void TestSystemKeyboard::hook_procedure() {
    QFETCH(int, code);
    QFETCH(qulonglong, message);
    QFETCH(DWORD, key);
    QFETCH(QList<int>, held);
    QFETCH(int, presses);
    QFETCH(int, releases);
    QFETCH(bool, swallowed);

    QVERIFY(keyboard->set_hook_enabled(true));
    fake->held_keys = std::set<int>(held.cbegin(), held.cend());
    fake->next_hook_result = 7;
    QSignalSpy pressed(keyboard.get(), &SystemKeyboard::key_pressed);
    QSignalSpy released(keyboard.get(), &SystemKeyboard::keyReleased);

    const std::intptr_t result = fake->send(static_cast<std::uintptr_t>(message), key, 0, code);

    QCOMPARE(pressed.count(), presses);
    QCOMPARE(released.count(), releases);
    if (swallowed) {
        QCOMPARE(result, std::intptr_t(1));
        QVERIFY(fake->passed_on.empty());
    } else {
        QCOMPARE(result, fake->next_hook_result);
        QCOMPARE(fake->passed_on.size(), std::size_t(1));
        const FakeKeyboardHook::PassedOn& passed = fake->passed_on.front();
        QCOMPARE(passed.hook, fake->installed_handle());
        QCOMPARE(passed.code, code);
        QCOMPARE(qulonglong(passed.message), message);
        QCOMPARE(passed.key, key);
    }
}

void TestSystemKeyboard::signal_carries_key_and_flags() {
    QVERIFY(keyboard->set_hook_enabled(true));
    QSignalSpy pressed(keyboard.get(), &SystemKeyboard::key_pressed);
    QSignalSpy released(keyboard.get(), &SystemKeyboard::keyReleased);

    fake->send(keyboard_hook::key_down, key_j, 0x21);
    fake->send(keyboard_hook::key_up, key_j, 0x81);

    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.first().at(0).value<DWORD>(), key_j);
    QCOMPARE(pressed.first().at(1).value<DWORD>(), DWORD(0x21));
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.first().at(0).value<DWORD>(), key_j);
    QCOMPARE(released.first().at(1).value<DWORD>(), DWORD(0x81));
}

void TestSystemKeyboard::shortcut_is_signalled_before_it_is_swallowed() {
    QVERIFY(keyboard->set_hook_enabled(true));
    fake->held_keys = {control, alt};
    QList<DWORD> seen;
    connect(keyboard.get(), &SystemKeyboard::key_pressed, this,
            [&seen](DWORD key, DWORD) { seen.append(key); });

    // A held key repeats its key-down; each repetition counts and is swallowed again.
    QCOMPARE(fake->press(key_h), std::intptr_t(1));
    QCOMPARE(fake->press(key_h), std::intptr_t(1));
    QCOMPARE(seen, (QList<DWORD>{key_h, key_h}));

    // The key-up of H passes through, so the focused application sees no stuck key.
    fake->release(key_h);
    QCOMPARE(fake->passed_on.size(), std::size_t(1));
    QCOMPARE(fake->passed_on.front().message, keyboard_hook::key_up);
}

QTEST_MAIN(TestSystemKeyboard)
#include "tst_SystemKeyboard.moc"
