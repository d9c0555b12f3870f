#include "support/ControllerFixture.h"
#include "system/HotkeyProcessor.h"
#include "tray/InputDialog.h"

#include <QApplication>
#include <QTest>

namespace {

constexpr int control = keyboard_hook::virtual_key_control;
constexpr int alt = keyboard_hook::virtual_key_menu;
constexpr int shift = 0x10;
constexpr DWORD key_h = keyboard_hook::virtual_key_h;

int open_spell_dialogs() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += qobject_cast<InputDialog*>(widget) && widget->isVisible() ? 1 : 0;
    }
    return count;
}

} // namespace

class TestHotkeyProcessor : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void only_ctrl_alt_h_asks_for_the_spell_dialog_data();
    void only_ctrl_alt_h_asks_for_the_spell_dialog();
};

void TestHotkeyProcessor::cleanup() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestHotkeyProcessor::only_ctrl_alt_h_asks_for_the_spell_dialog_data() {
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<DWORD>("key");
    QTest::addColumn<bool>("asks");

    QTest::newRow("Ctrl+Alt+H") << QList<int>{control, alt} << key_h << true;
    QTest::newRow("Ctrl+Alt+Shift+H") << QList<int>{control, alt, shift} << key_h << true;
    QTest::newRow("Ctrl+H") << QList<int>{control} << key_h << false;
    QTest::newRow("Alt+H") << QList<int>{alt} << key_h << false;
    QTest::newRow("Shift+H") << QList<int>{shift} << key_h << false;
    QTest::newRow("H") << QList<int>{} << key_h << false;
    QTest::newRow("Ctrl+Alt+J") << QList<int>{control, alt} << DWORD(0x4a) << false;
    QTest::newRow("Ctrl+Alt+Ctrl") << QList<int>{control, alt} << DWORD(control) << false;
}

void TestHotkeyProcessor::only_ctrl_alt_h_asks_for_the_spell_dialog() {
    QFETCH(QList<int>, held);
    QFETCH(DWORD, key);
    QFETCH(bool, asks);
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    QVERIFY(controller.hidden_features_help_already_shown);
    QVERIFY(!controller.hidden_features_dialog_open);
    fixture.keyboard.held_keys = std::set<int>(held.cbegin(), held.cend());

    HotkeyProcessor(&controller).process_key(key);

    QCOMPARE(controller.hidden_features_dialog_open, asks);
    QCOMPARE(open_spell_dialogs(), asks ? 1 : 0);
}

QTEST_MAIN(TestHotkeyProcessor)
#include "tst_HotkeyProcessor.moc"
