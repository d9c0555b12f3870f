// Controller commands that leave the program: web pages go to the desktop's browser launcher,
// which only exists on a real display, so these run under Xvfb with a recording xdg-open.
#include "support/ControllerFixture.h"
#include "support/RecordingXdgOpen.h"
#include "support/VirtualDisplay.h"
#include "tray/InputDialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QTest>

namespace {

int open_input_windows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<InputDialog*>(widget) && widget->isVisible()) {
            ++count;
        }
    }
    return count;
}

} // namespace

class TestCommandsOnDesktop : public QObject {
    Q_OBJECT

private slots:
    void init() { browser.clear(); }
    void spell_requests_open_help_then_one_window();
    void vendor_pages_data();
    void vendor_pages();

private:
    // One launcher for the whole run: the desktop services look it up once per process.
    RecordingXdgOpen browser;
};

void TestCommandsOnDesktop::spell_requests_open_help_then_one_window() {
    QVERIFY(browser.is_ready());
    ControllerFixture fixture;
    fixture.home.write_settings({{QStringLiteral("HiddenFeaturesHelpAlreadyShown"), false}});
    Pellix& controller = fixture.build();

    controller.enter_hidden_feature_spell();
    QVERIFY(browser.wait_for(1));
    const QUrl help(browser.urls().first());
    QVERIFY2(help.isLocalFile() && QFileInfo(help.toLocalFile()).isFile(),
             qPrintable(help.toString()));
    QVERIFY(help.toLocalFile().startsWith(fixture.home.path() + QLatin1Char('/')));
    QCOMPARE(open_input_windows(), 0);
    QCOMPARE(fixture.home.stored(QStringLiteral("HiddenFeaturesHelpAlreadyShown")).toBool(), true);

    controller.enter_hidden_feature_spell();
    controller.enter_hidden_feature_spell();
    QCOMPARE(open_input_windows(), 1);
    QCOMPARE(browser.urls().size(), 1);
}

void TestCommandsOnDesktop::vendor_pages_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("url");
    QTest::newRow("vendor site") << "get_quellon"
                                 << "http://www.tintara.example/";
}

void TestCommandsOnDesktop::vendor_pages() {
    QFETCH(QString, slot);
    QFETCH(QString, url);
    ControllerFixture fixture;
    Pellix& controller = fixture.build();
    QVERIFY(QMetaObject::invokeMethod(&controller, slot.toLatin1().constData()));
    QVERIFY(browser.wait_for(1));
    QCOMPARE(browser.urls(), QStringList{url});
}

TINTARA_X11_TEST_MAIN(TestCommandsOnDesktop)
#include "tst_CommandsOnDesktop.moc"
