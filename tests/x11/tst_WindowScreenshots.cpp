// The adjustment, setup and input windows on a real X server: each is mapped, painted and shows
// its pictures; the screenshots land in <build>/screenshots/ for a human to look at.

#include "app/PellixForm.h"
#include "support/VirtualDisplay.h"
#include "tray/InputDialog.h"
#include "tray/SetupDialog.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

const QString screenshot_folder = QStringLiteral(TINTARA_BUILD_DIR "/screenshots");

// What the X server itself says about the window, not what Qt believes.
QString map_state(const QWidget* window) {
    QProcess xwininfo;
    xwininfo.setProcessEnvironment(VirtualDisplay::main_display()->environment());
    xwininfo.start("xwininfo", {"-id", QString::number(window->winId())});
    if (!xwininfo.waitForFinished(10000)) {
        return "xwininfo did not finish";
    }
    for (const QString& line :
         QString::fromLocal8Bit(xwininfo.readAllStandardOutput()).split('\n')) {
        if (line.trimmed().startsWith("Map State:")) {
            return line.section(':', 1).trimmed();
        }
    }
    return "no map state";
}

int distinct_colors(const QImage& image) {
    QSet<QRgb> colors;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colors.insert(image.pixel(x, y) & RGB_MASK);
        }
    }
    return colors.size();
}

// Where the label's picture appears on the screen: labels centre their pixmap.
QPoint picture_origin(const QLabel* label) {
    const QSize picture = label->pixmap(Qt::ReturnByValue).size();
    const QRect area = label->contentsRect();
    const QPoint inside(area.left() + (area.width() - picture.width()) / 2,
                        area.top() + (area.height() - picture.height()) / 2);
    return label->mapToGlobal(inside);
}

// The adjustment form on a plain window, sized and titled the way the controller does it.
class AdjustmentWindow : public QWidget {
public:
    AdjustmentWindow() {
        form.setupUi(this);
        setWindowTitle("Tintara");
        setFixedSize(size());
        show();
    }

private:
    PellixForm form;
};

} // namespace

class TestWindowScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windows_show_their_content_data();
    void windows_show_their_content();
};

void TestWindowScreenshots::initTestCase() {
    Q_INIT_RESOURCE(resources);
    QVERIFY(QDir().mkpath(screenshot_folder));
}

void TestWindowScreenshots::windows_show_their_content_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("picture_label");
    QTest::addColumn<QString>("picture");
    QTest::newRow("adjustment") << "adjustment" << QSize(390, 225) << "Tintara"
                                << "pellix_mode"
                                << ":/images/setup/deuteranopia.png";
    QTest::newRow("setup") << "setup" << QSize(400, 380) << "Tintara setup"
                           << "label_3"
                           << ":/images/setup/tritanopia.png";
    QTest::newRow("input") << "input" << QSize(260, 90) << "Hidden features" << QString()
                           << QString();
}

void TestWindowScreenshots::windows_show_their_content() {
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(QString, picture_label);
    QFETCH(QString, picture);

    std::unique_ptr<QWidget> window;
    if (kind == "adjustment") {
        window = std::make_unique<AdjustmentWindow>();
    } else if (kind == "setup") {
        window = std::make_unique<SetupDialog>("Tintara setup", nullptr);
    } else {
        window = std::make_unique<InputDialog>("Hidden features", "Enter your spell:", nullptr);
    }
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(300);

    QCOMPARE(map_state(window.get()), QString("IsViewable"));
    QCOMPARE(window->size(), size);
    QCOMPARE(window->windowTitle(), title);

    const QString screen_path = screenshot_folder + "/" + kind + "_screen.png";
    QVERIFY(VirtualDisplay::main_display()->screenshot(screen_path));
    const QImage screen(screen_path);
    QVERIFY2(!screen.isNull(), qPrintable(screen_path));
    const QRect on_screen(window->mapToGlobal(QPoint(0, 0)), window->size());
    QVERIFY(screen.rect().contains(on_screen));
    const QImage shot = screen.copy(on_screen);
    QVERIFY(shot.save(screenshot_folder + "/" + kind + ".png"));

    // Text, controls and pictures make many colours; a blank or black window has one or two.
    QVERIFY2(distinct_colors(shot) > 20, qPrintable(QString::number(distinct_colors(shot))));

    if (!picture.isEmpty()) {
        const auto* label = window->findChild<QLabel*>(picture_label);
        QVERIFY(label != nullptr);
        const QImage expected = QImage(picture).convertToFormat(QImage::Format_RGB32);
        const QPoint origin = picture_origin(label);
        // The corners of the first and the last tile, as drawn in the image.
        for (const QPoint& point : {QPoint(2, 2), QPoint(expected.width() - 3, 2)}) {
            QCOMPARE(QColor(screen.pixel(origin + point)).name(),
                     QColor(expected.pixel(point)).name());
        }
    }
}

TINTARA_X11_TEST_MAIN(TestWindowScreenshots)
#include "tst_WindowScreenshots.moc"
