#include "app/Pellix.h"
#include "color/ColorPellix.h"
#include "support/FakeMessageBox.h"
#include "support/ModalRecorder.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"
#include "tray/TrayIcon.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

const QString screenshot_dir = QStringLiteral(TINTARA_BUILD_DIR "/screenshots/");

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Each value of the property is a signed 31.32 fixed-point number in sign-magnitude form, low
// word first; decoded here on its own so the test does not trust the product's encoder.
double ctm_value(quint32 low, quint32 high) {
    const double magnitude =
        static_cast<double>(high & 0x7fffffffu) + static_cast<double>(low) / 4294967296.0;
    return (high & 0x80000000u) ? -magnitude : magnitude;
}

bool ctm_matches(const QVector<quint32>& items, const Matrix3& expected) {
    if (items.size() != 18) {
        return false;
    }
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int index = 2 * (3 * row + column);
            const double value = ctm_value(items[index], items[index + 1]);
            if (std::abs(value - static_cast<double>(expected.m[row][column])) > 1e-6) {
                return false;
            }
        }
    }
    return true;
}

QWidget* visible_window_of_class(const char* class_name) {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->inherits(class_name) && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

QStringList label_texts(const QWidget* window) {
    QStringList texts;
    const auto labels = window->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        texts << label->text();
    }
    return texts;
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// The widget that draws the docked icon.
QWidget* docked_icon_widget() {
    const auto widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (widget->inherits("QSystemTrayIconSys")) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

class TestTrayOnDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void icon_docks_in_tray();
    void left_click_opens_window_for_mode_data();
    void left_click_opens_window_for_mode();
    void middle_clicks_recolour_output();
    void right_click_opens_menu();
    void unchanged_updates_leave_the_tray_alone();
    void notification_shows_as_balloon();
    void without_a_tray_host_boxes_replace_balloons_and_the_window_is_offered();

private:
    VirtualDisplay& display() const { return *VirtualDisplay::main_display(); }
    TrayIcon* tray() const { return controller->tray_icon; }
    bool click_icon(int button) const;
    Matrix3 expected_matrix(const QString& mode) const;
    void take_screenshot(const QString& name) const;

    TemporaryHome home;
    FakeMessageBox message_box;
    std::unique_ptr<Pellix> controller;
};

void TestTrayOnDesktop::initTestCase() {
    if (!display().start_tray()) {
        QSKIP("trayer did not come up on the private X server");
    }
    QVERIFY(display().add_ctm_property());
    QVERIFY(QDir().mkpath(screenshot_dir));
    // Hidden features on keeps the left clicks of these tests out of the click gesture.
    home.write_settings({{QStringLiteral("Mode"), ColorPellix::deuteranopia},
                         {QStringLiteral("UseHiddenFeatures"), true},
                         {QStringLiteral("UseKeyboardShortcuts"), false}});
    controller = std::make_unique<Pellix>();
    QTRY_VERIFY_WITH_TIMEOUT(tray()->geometry().isValid(), 10000);
}

void TestTrayOnDesktop::cleanupTestCase() {
    controller.reset();
}

bool TestTrayOnDesktop::click_icon(int button) const {
    const QPoint centre = tray()->geometry().center();
    return xdotool({QStringLiteral("mousemove"), QString::number(centre.x()),
                    QString::number(centre.y()), QStringLiteral("click"), QString::number(button)});
}

Matrix3 TestTrayOnDesktop::expected_matrix(const QString& mode) const {
    const auto [s, d] = ColorPellix::slider_inputs(controller->severity, controller->delta);
    return ColorPellix().correction_matrix(mode, s, d);
}

void TestTrayOnDesktop::take_screenshot(const QString& name) const {
    QVERIFY2(display().screenshot(screenshot_dir + name), qPrintable(name));
}

void TestTrayOnDesktop::icon_docks_in_tray() {
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(tray()->isVisible());
    const QRect icon = tray()->geometry();
    QVERIFY2(QRect(0, 0, 1280, 800).contains(icon), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(icon.x())
                                                                   .arg(icon.y())
                                                                   .arg(icon.width())
                                                                   .arg(icon.height())));
    QVERIFY(icon.width() >= 16 && icon.height() >= 16);
    QTest::qWait(300);
    take_screenshot(QStringLiteral("tray_docked.png"));
}

void TestTrayOnDesktop::left_click_opens_window_for_mode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("settings_window");

    QTest::newRow("protanopia opens the adjustment window") << "protanopia" << true;
    QTest::newRow("paused opens the setup window") << "paused" << false;
}

void TestTrayOnDesktop::left_click_opens_window_for_mode() {
    QFETCH(QString, mode);
    QFETCH(bool, settings_window);

    controller->mode = mode;
    controller->update();
    QVERIFY(click_icon(1));

    if (settings_window) {
        QTRY_VERIFY(controller->isVisible());
        controller->hide();
    } else {
        QTRY_VERIFY(visible_window_of_class("SetupDialog"));
        QVERIFY(!controller->isVisible());
        delete visible_window_of_class("SetupDialog");
        controller->setup_dialog_open = false;
    }
}

void TestTrayOnDesktop::middle_clicks_recolour_output() {
    controller->mode = ColorPellix::deuteranopia;
    controller->update();
    QTRY_VERIFY(ctm_matches(display().ctm_items(), expected_matrix(ColorPellix::deuteranopia)));

    const QStringList cycle = {ColorPellix::protanopia, ColorPellix::tritanopia,
                               ColorPellix::paused, ColorPellix::deuteranopia};
    for (const QString& mode : cycle) {
        // A quicker second press of the same button arrives as a double click, which the tray
        // reports for the left button only.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(click_icon(2));
        QTRY_COMPARE(controller->mode, mode);
        QTRY_VERIFY2(ctm_matches(display().ctm_items(), expected_matrix(mode)), qPrintable(mode));
        QCOMPARE(home.stored(QStringLiteral("Mode")).toString(), mode);
    }
}

void TestTrayOnDesktop::right_click_opens_menu() {
    controller->mode = ColorPellix::tritanopia;
    controller->update();
    QVERIFY(click_icon(3));
    QTRY_VERIFY(tray()->contextMenu()->isVisible());
    QVERIFY(!controller->isVisible());
    QCOMPARE(controller->mode, ColorPellix::tritanopia);
    QTest::qWait(300);
    take_screenshot(QStringLiteral("tray_menu.png"));
    tray()->contextMenu()->hide();
}

// The once-a-second update runs whether or not anything changed; the icon is repainted only when
// what it shows changes.
void TestTrayOnDesktop::unchanged_updates_leave_the_tray_alone() {
    controller->mode = ColorPellix::tritanopia;
    controller->update();
    QWidget* icon = docked_icon_widget();
    QVERIFY(icon);
    QTest::qWait(300);
    PaintCounter counter;
    icon->installEventFilter(&counter);

    for (int tick = 0; tick < 5; ++tick) {
        controller->update();
        QTest::qWait(50);
    }
    QCOMPARE(counter.paints, 0);

    controller->mode = ColorPellix::protanopia;
    controller->update();
    QTRY_VERIFY(counter.paints > 0);
    icon->removeEventFilter(&counter);
}

// Shown without an icon, and for ten seconds.
void TestTrayOnDesktop::notification_shows_as_balloon() {
    // A balloon under the pointer stays open until the pointer leaves it.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400")}));
    const QString text = QStringLiteral("Shown beside the icon");
    controller->show_notification(QStringLiteral("Tintara"), text);

    QTRY_VERIFY(visible_window_of_class("QBalloonTip"));
    QElapsedTimer shown;
    shown.start();
    const QWidget* balloon = visible_window_of_class("QBalloonTip");
    QVERIFY(label_texts(balloon).contains(text));
    const auto labels = balloon->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        QVERIFY2(label->pixmap(Qt::ReturnByValue).isNull(), "the balloon shows no icon");
    }
    QTest::qWait(300);
    take_screenshot(QStringLiteral("tray_balloon.png"));

    QTest::qWait(8500);
    QVERIFY2(visible_window_of_class("QBalloonTip"), "closed before ten seconds");
    QTRY_VERIFY_WITH_TIMEOUT(!visible_window_of_class("QBalloonTip"), 5000);
    QVERIFY(shown.elapsed() >= 9000);
}

// Runs last: it takes the notification area away. While a tray host is there the program stays
// in it; once it is gone, notifications become boxes and the adjustment window is offered, once.
void TestTrayOnDesktop::without_a_tray_host_boxes_replace_balloons_and_the_window_is_offered() {
    ModalRecorder boxes;
    controller->hide();
    controller->check_tray_host_later();
    QTest::qWait(4000);
    QCOMPARE(boxes.count(), 0);
    QVERIFY(!controller->isVisible());

    display().stop_tray();
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    controller->show_notification(QStringLiteral("Tintara"), QStringLiteral("No tray here"));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.records().first().class_name, QStringLiteral("QMessageBox"));
    QCOMPARE(boxes.titles(), QStringList(QStringLiteral("Tintara")));
    QCOMPARE(boxes.texts(), QStringList(QStringLiteral("No tray here")));

    controller->check_tray_host_later();
    controller->check_tray_host_later();
    QVERIFY(boxes.wait_for(2, 6000));
    QCOMPARE(boxes.titles().last(), QStringLiteral("No notification area"));
    QVERIFY(controller->isVisible());
    QTest::qWait(1000);
    QCOMPARE(boxes.count(), 2);
}

TINTARA_X11_TEST_MAIN(TestTrayOnDesktop)
#include "tst_TrayOnDesktop.moc"
