// The adjustment form, the setup and input windows, and the images they show.

#include "app/PellixForm.h"
#include "color/ColorPellix.h"
#include "color/Matrix3.h"
#include "tray/InputDialog.h"
#include "tray/InputDialogForm.h"
#include "tray/SetupDialog.h"
#include "tray/SetupDialogForm.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QStringList>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Stands in for the controller: it owns slots that the form must reach by object name.
class SliderWindow : public QWidget {
    Q_OBJECT

public:
    QStringList calls;

private slots:
    void on_delta_slider_valueChanged(int value) { calls << QString("delta %1").arg(value); }
    void on_severity_slider_valueChanged(int value) { calls << QString("severity %1").arg(value); }
};

// Both signals of a window in the order they arrive; the log lives as long as the connections.
template <typename Window> std::shared_ptr<QStringList> record_signals(Window* window) {
    auto log = std::make_shared<QStringList>();
    QObject::connect(window, &Window::finished, window,
                     [log](const QString& text) { *log << "finished(" + text + ")"; });
    QObject::connect(window, &Window::closed, window, [log]() { *log << "closed"; });
    return log;
}

double rgb_distance(const float a[3], const float b[3]) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double difference = 255.0 * (static_cast<double>(a[i]) - static_cast<double>(b[i]));
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

double distance_seen(const Matrix3& view, QRgb a, QRgb b) {
    const float x[3] = {qRed(a) / 255.0f, qGreen(a) / 255.0f, qBlue(a) / 255.0f};
    const float y[3] = {qRed(b) / 255.0f, qGreen(b) / 255.0f, qBlue(b) / 255.0f};
    float seen_x[3];
    float seen_y[3];
    for (int row = 0; row < 3; ++row) {
        seen_x[row] = view(row, 0) * x[0] + view(row, 1) * x[1] + view(row, 2) * x[2];
        seen_y[row] = view(row, 0) * y[0] + view(row, 1) * y[1] + view(row, 2) * y[2];
    }
    return rgb_distance(seen_x, seen_y);
}

// The letter's colour is the most common one inside a tile that is clearly not the tile's own;
// edge pixels blended by antialiasing are rarer than the letter's solid strokes.
QRgb letter_color(const QImage& strip, const QRect& tile, QRgb tile_color) {
    QMap<QRgb, int> counts;
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        for (int x = tile.left(); x <= tile.right(); ++x) {
            const QRgb pixel = strip.pixel(x, y);
            if (distance_seen(Matrix3::identity(), pixel, tile_color) > 30.0) {
                ++counts[pixel];
            }
        }
    }
    QRgb best = tile_color;
    int best_count = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best_count) {
            best = it.key();
            best_count = it.value();
        }
    }
    return best;
}

// A label whose image failed to load shows nothing and would pass a mere "has a pixmap" check.
bool shows_image(const QLabel* label, const QString& resource) {
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    return !shown.isNull() && shown.convertToFormat(QImage::Format_ARGB32) ==
                                  QImage(resource).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestForms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void images_load_data();
    void images_load();
    void setup_strips_test_their_deficiency_data();
    void setup_strips_test_their_deficiency();

    void adjustment_form_builds_its_table();
    void adjustment_form_keeps_a_given_object_name();
    void adjustment_sliders_reach_slots_by_name_data();
    void adjustment_sliders_reach_slots_by_name();

    void setup_window_builds_its_form();
    void setup_window_reports_choices_data();
    void setup_window_reports_choices();

    void input_window_builds_its_form();
    void input_window_reports_text_data();
    void input_window_reports_text();

    void closed_windows_set_to_delete_on_close_go_away_data();
    void closed_windows_set_to_delete_on_close_go_away();
};

void TestForms::initTestCase() {
    // The resources live in a static library; this keeps the linker from dropping them.
    Q_INIT_RESOURCE(resources);
}

void TestForms::cleanup() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        delete window;
    }
}

void TestForms::images_load_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    const QSize icon(50, 50);
    for (const char* mode : {"deuteranopia", "protanopia", "tritanopia", "paused"}) {
        for (const char* variant : {"", "_inverted"}) {
            const QString path = QString(":/images/pellix_%1%2.png").arg(mode, variant);
            QTest::newRow(qPrintable(path)) << path << icon;
        }
    }
    QTest::newRow("tray icon, inverted mode") << ":/images/pellix_inverted.png" << icon;
    QTest::newRow("menu icon") << ":/images/hidden_features.png" << icon;
    QTest::newRow("menu icon, inverted") << ":/images/hidden_features_inverted.png" << icon;
    const QSize strip(354, 42);
    QTest::newRow("deuteranopia strip") << ":/images/setup/deuteranopia.png" << strip;
    QTest::newRow("protanopia strip") << ":/images/setup/protanopia.png" << strip;
    QTest::newRow("tritanopia strip") << ":/images/setup/tritanopia.png" << strip;
}

void TestForms::images_load() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path + " does not load"));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    // Both see-through and solid pixels: the artwork is really there on a transparent ground.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    bool transparent = false;
    bool opaque = false;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            transparent = transparent || qAlpha(pixels.pixel(x, y)) == 0;
            opaque = opaque || qAlpha(pixels.pixel(x, y)) == 255;
        }
    }
    QVERIFY(transparent);
    QVERIFY(opaque);
}

void TestForms::setup_strips_test_their_deficiency_data() {
    QTest::addColumn<QString>("mode");
    // The red-green simulations collapse a confusion line almost to a point; the blue-yellow one
    // leaves about a sixth of the difference, so its pairs are shorter and the bound looser.
    QTest::addColumn<double>("max_simulated");
    QTest::newRow("deuteranopia") << "deuteranopia" << 8.0;
    QTest::newRow("protanopia") << "protanopia" << 8.0;
    QTest::newRow("tritanopia") << "tritanopia" << 30.0;
}

void TestForms::setup_strips_test_their_deficiency() {
    QFETCH(QString, mode);
    QFETCH(double, max_simulated);
    const QImage strip =
        QImage(":/images/setup/" + mode + ".png").convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!strip.isNull());
    const Matrix3 simulation = ColorPellix().simulation_matrix(mode, 1.0f);
    constexpr int tile_size = 42;
    constexpr int tile_step = 52;
    QList<QRgb> tile_colors;
    for (int tile_index = 0; tile_index < 7; ++tile_index) {
        const QRect tile(tile_index * tile_step, 0, tile_size, tile_size);
        const QRgb tile_color = strip.pixel(tile.left() + 1, tile.top() + 1);
        QCOMPARE(qAlpha(tile_color), 255);
        const QRgb letter = letter_color(strip, tile, tile_color);
        const double normal = distance_seen(Matrix3::identity(), tile_color, letter);
        const double simulated = distance_seen(simulation, tile_color, letter);
        const QString where = QString("tile %1: %2 on %3, %4 -> %5")
                                  .arg(tile_index)
                                  .arg(QColor(letter).name(), QColor(tile_color).name())
                                  .arg(normal)
                                  .arg(simulated);
        QVERIFY2(normal >= 120.0, qPrintable(where));
        QVERIFY2(simulated <= max_simulated, qPrintable(where));
        tile_colors << tile_color;
    }
    // A strip of seven identical tiles would test one colour only.
    QVERIFY(QSet<QRgb>(tile_colors.begin(), tile_colors.end()).size() == 7);
    QCOMPARE(qAlpha(strip.pixel(tile_size + 4, tile_size / 2)), 0);
}

void TestForms::adjustment_form_builds_its_table() {
    SliderWindow window;
    PellixForm form;
    form.setupUi(&window);

    QCOMPARE(window.objectName(), QString("Tintara"));
    QCOMPARE(window.size(), QSize(390, 225));
    QCOMPARE(window.windowTitle(), QString("Form"));

    const QList<QPair<QObject*, QString>> named{
        {form.background, "background"},
        {form.verticalLayoutWidget, "verticalLayoutWidget"},
        {form.verticalLayout, "verticalLayout"},
        {form.horizontalLayout_3, "horizontalLayout_3"},
        {form.pellix_mode, "pellix_mode"},
        {form.horizontalLayout_2, "horizontalLayout_2"},
        {form.label, "label"},
        {form.delta_label, "delta_label"},
        {form.delta_slider, "delta_slider"},
        {form.severity_label, "severity_label"},
        {form.severity_slider, "severity_slider"},
    };
    for (const auto& [object, name] : named) {
        QVERIFY2(object != nullptr, qPrintable(name));
        QCOMPARE(object->objectName(), name);
        QCOMPARE(window.findChild<QObject*>(name), object);
    }

    QCOMPARE(form.background->geometry(), QRect(-4, -8, 561, 471));
    QCOMPARE(form.background->styleSheet(), QString("background:white;\n"));
    QVERIFY(form.background->text().isEmpty());
    QCOMPARE(form.verticalLayoutWidget->geometry(), QRect(10, 10, 370, 205));
    QCOMPARE(form.verticalLayout->contentsMargins(), QMargins(0, 0, 0, 0));

    // The vertical order: picture, instruction, adjustment caption and slider, severity ones.
    QCOMPARE(form.verticalLayout->count(), 6);
    QCOMPARE(form.verticalLayout->itemAt(0)->layout(), form.horizontalLayout_3);
    QCOMPARE(form.verticalLayout->itemAt(1)->layout(), form.horizontalLayout_2);
    QCOMPARE(form.verticalLayout->itemAt(2)->widget(), form.delta_label);
    QCOMPARE(form.verticalLayout->itemAt(3)->widget(), form.delta_slider);
    QCOMPARE(form.verticalLayout->itemAt(4)->widget(), form.severity_label);
    QCOMPARE(form.verticalLayout->itemAt(5)->widget(), form.severity_slider);
    QCOMPARE(form.horizontalLayout_3->itemAt(0)->widget(), form.pellix_mode);
    QCOMPARE(form.horizontalLayout_2->itemAt(0)->widget(), form.label);

    QVERIFY(shows_image(form.pellix_mode, ":/images/setup/deuteranopia.png"));
    QVERIFY(form.pellix_mode->text().isEmpty());
    QCOMPARE(form.pellix_mode->alignment(), Qt::AlignCenter);
    QCOMPARE(form.label->text(), QString("Move the sliders until all letters are visible"));
    QCOMPARE(form.label->alignment(), Qt::AlignCenter);
    QCOMPARE(form.delta_label->text(), QString("Color adjustment"));
    QCOMPARE(form.severity_label->text(), QString("Severity"));
    for (QLabel* caption : {form.pellix_mode, form.delta_label, form.severity_label}) {
        QCOMPARE(caption->font().pointSize(), 12);
    }
    QCOMPARE(form.label->font(), QApplication::font());
    for (QLabel* caption : {form.delta_label, form.severity_label}) {
        QCOMPARE(caption->maximumSize(), QSize(1000, 30));
        QCOMPARE(caption->alignment(), Qt::AlignCenter);
    }
    for (QSlider* slider : {form.delta_slider, form.severity_slider}) {
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 100);
        QCOMPARE(slider->value(), 100);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QVERIFY(slider->hasTracking());
    }
    QVERIFY(window.calls.isEmpty());
}

void TestForms::adjustment_form_keeps_a_given_object_name() {
    QWidget window;
    window.setObjectName("adjustment");
    PellixForm form;
    form.setupUi(&window);
    QCOMPARE(window.objectName(), QString("adjustment"));
}

void TestForms::adjustment_sliders_reach_slots_by_name_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("color adjustment") << "delta_slider"
                                      << "delta";
    QTest::newRow("severity") << "severity_slider"
                              << "severity";
}

void TestForms::adjustment_sliders_reach_slots_by_name() {
    QFETCH(QString, slider);
    QFETCH(QString, prefix);
    SliderWindow window;
    PellixForm form;
    form.setupUi(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* moved = window.findChild<QSlider*>(slider);
    QVERIFY(moved != nullptr);
    moved->setValue(40);
    moved->setFocus();
    QTest::keyClick(moved, Qt::Key_Left);
    QTest::keyClick(moved, Qt::Key_Home);
    // One call per change, and only the slot of the slider that moved.
    QCOMPARE(window.calls, QStringList({prefix + " 40", prefix + " 39", prefix + " 0"}));
}

void TestForms::setup_window_builds_its_form() {
    auto* dialog = new SetupDialog("Setup", nullptr);
    auto* ui = dialog->findChild<QWidget*>("setup_dialog_widget");
    QVERIFY(ui != nullptr);

    QCOMPARE(dialog->objectName(), QString("setup_dialog"));
    QCOMPARE(dialog->windowTitle(), QString("Setup"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->minimumSize(), QSize(400, 380));
    QCOMPARE(dialog->maximumSize(), QSize(400, 380));
    QCOMPARE(dialog->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialog->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialog->windowType(), Qt::Window);
    QVERIFY(!dialog->isModal());

    const QList<QPair<QString, QString>> rows{
        {"deuteranopia", "label"}, {"protanopia", "label_2"}, {"tritanopia", "label_3"}};
    for (const auto& [mode, strip_name] : rows) {
        auto* button = ui->findChild<QRadioButton*>(mode + "_radio_button");
        QVERIFY2(button != nullptr, qPrintable(mode));
        QCOMPARE(button->text(), ColorPellix::display_name(mode));
        QVERIFY(!button->isChecked());
        auto* strip = ui->findChild<QLabel*>(strip_name);
        QVERIFY2(strip != nullptr, qPrintable(strip_name));
        QVERIFY2(shows_image(strip, ":/images/setup/" + mode + ".png"),
                 qPrintable(strip_name + " shows the wrong strip"));
        QVERIFY(strip->text().isEmpty());
    }
    auto* ok = ui->findChild<QPushButton*>("ok_button");
    QVERIFY(ok != nullptr);
    QCOMPARE(ok->text(), QString("OK"));
    QVERIFY(!ok->autoDefault() && !ok->isDefault());
    auto* heading = dialog->findChild<QLabel*>("label_4");
    QVERIFY(heading != nullptr);
    QCOMPARE(heading->text(), QString("Choose the row with the least visible letters"));
    QCOMPARE(heading->geometry(), QRect(0, 0, 400, 50));
    auto* background = dialog->findChild<QLabel*>("background");
    QVERIFY(background != nullptr);
    QCOMPARE(background->styleSheet(), QString("background-color:white;"));
    // Beneath everything: the first child painted.
    QCOMPARE(dialog->children().indexOf(background), 0);
}

void TestForms::setup_window_reports_choices_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("checked");
    QTest::newRow("OK before any choice")
        << QStringList{"ok_button"} << QStringList{"finished()", "closed"} << QString();
    QTest::newRow("protanopia, tritanopia, OK")
        << QStringList{"protanopia_radio_button", "tritanopia_radio_button", "ok_button"}
        << QStringList{"finished(protanopia)", "finished(tritanopia)", "finished(tritanopia)",
                       "closed"}
        << "tritanopia_radio_button";
    QTest::newRow("same row twice")
        << QStringList{"deuteranopia_radio_button", "deuteranopia_radio_button"}
        << QStringList{"finished(deuteranopia)", "finished(deuteranopia)"}
        << "deuteranopia_radio_button";
    QTest::newRow("close button after a choice")
        << QStringList{"protanopia_radio_button", "window close"}
        << QStringList{"finished(protanopia)", "closed"} << "protanopia_radio_button";
    QTest::newRow("close button at once")
        << QStringList{"window close"} << QStringList{"closed"} << QString();
}

void TestForms::setup_window_reports_choices() {
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, expected);
    QFETCH(QString, checked);
    auto* dialog = new SetupDialog("Setup", nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const auto log = record_signals(dialog);

    for (const QString& click : clicks) {
        if (click == "window close") {
            dialog->close();
            continue;
        }
        auto* button = dialog->findChild<QAbstractButton*>(click);
        QVERIFY2(button != nullptr, qPrintable(click));
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    QCOMPARE(*log, expected);
    for (auto* button : dialog->findChildren<QRadioButton*>()) {
        QCOMPARE(button->isChecked(), button->objectName() == checked);
    }
    QCOMPARE(dialog->isVisible(), !expected.contains("closed"));
}

void TestForms::input_window_builds_its_form() {
    auto* dialog = new InputDialog("Hidden features", "Cast away:", nullptr);
    QCOMPARE(dialog->objectName(), QString("input_dialog"));
    QCOMPARE(dialog->windowTitle(), QString("Hidden features"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->minimumSize(), QSize(260, 90));
    QCOMPARE(dialog->maximumSize(), QSize(260, 90));
    QCOMPARE(dialog->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialog->windowType(), Qt::Tool);
    QVERIFY(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    auto* widget = dialog->findChild<QWidget*>("input_dialog_widget");
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), QRect(0, 0, 261, 79));
    auto* caption = widget->findChild<QLabel*>("label");
    QVERIFY(caption != nullptr);
    QCOMPARE(caption->text(), QString("Cast away:"));
    auto* field = widget->findChild<QLineEdit*>("input_text");
    QVERIFY(field != nullptr);
    QVERIFY(field->text().isEmpty());
    auto* ok = widget->findChild<QPushButton*>("ok_button");
    QVERIFY(ok != nullptr);
    QCOMPARE(ok->text(), QString("OK"));
    QVERIFY(!ok->autoDefault() && !ok->isDefault());
    // Row order: caption, field, button.
    auto* rows = qobject_cast<QVBoxLayout*>(widget->layout());
    QVERIFY(rows != nullptr);
    QCOMPARE(rows->objectName(), QString("input_dialog_layout"));
    QCOMPARE(rows->count(), 3);
    QVERIFY(rows->itemAt(0)->layout()->indexOf(caption) >= 0);
    QVERIFY(rows->itemAt(1)->layout()->indexOf(field) >= 0);
    QVERIFY(rows->itemAt(2)->layout()->indexOf(ok) >= 0);
}

void TestForms::input_window_reports_text_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("OK") << "abra cadabra"
                        << "ok" << QStringList{"finished(abra cadabra)", "closed"};
    QTest::newRow("Return keeps blanks")
        << "  enable cursor   "
        << "return" << QStringList{"finished(  enable cursor   )", "closed"};
    QTest::newRow("Return on an empty field") << ""
                                              << "return" << QStringList{"finished()", "closed"};
    QTest::newRow("close button with text") << "reset settings"
                                            << "window close" << QStringList{"closed"};
}

void TestForms::input_window_reports_text() {
    QFETCH(QString, typed);
    QFETCH(QString, confirm);
    QFETCH(QStringList, expected);
    auto* dialog = new InputDialog("Hidden features", "Enter your spell:", nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const auto log = record_signals(dialog);
    auto* field = dialog->findChild<QLineEdit*>("input_text");
    QVERIFY(field != nullptr);

    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), typed);
    if (confirm == "ok") {
        QTest::mouseClick(dialog->findChild<QPushButton*>("ok_button"), Qt::LeftButton);
    } else if (confirm == "return") {
        QTest::keyClick(field, Qt::Key_Return);
    } else {
        dialog->close();
    }
    QCOMPARE(*log, expected);
    QVERIFY(!dialog->isVisible());
}

void TestForms::closed_windows_set_to_delete_on_close_go_away_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("setup, OK") << "setup";
    QTest::newRow("input, Return") << "input";
}

void TestForms::closed_windows_set_to_delete_on_close_go_away() {
    QFETCH(QString, kind);
    QPointer<QWidget> window;
    QSignalSpy* closed = nullptr;
    if (kind == "setup") {
        auto* dialog = new SetupDialog("Setup", nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        closed = new QSignalSpy(dialog, &SetupDialog::closed);
        window = dialog;
        QTest::mouseClick(dialog->findChild<QPushButton*>("ok_button"), Qt::LeftButton);
    } else {
        auto* dialog = new InputDialog("Hidden features", "Enter your spell:", nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        closed = new QSignalSpy(dialog, &InputDialog::closed);
        window = dialog;
        QTest::keyClick(dialog->findChild<QLineEdit*>("input_text"), Qt::Key_Return);
    }
    const std::unique_ptr<QSignalSpy> spy(closed);
    QCOMPARE(spy->count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
}

QTEST_MAIN(TestForms)
#include "tst_Forms.moc"
