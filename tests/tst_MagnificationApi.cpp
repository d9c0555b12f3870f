#include "color/MagnificationApi.h"
#include "color/WindowsColorEffects.h"
#include "platform/NativeNames.h"
#include "support/FakeMessageBox.h"
#include "support/FakeNativeLibraries.h"

#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using System = std::map<std::string, std::set<std::string>>;

const std::string magnification = NativeNames::magnification_library;
const std::string user32 = NativeNames::user32_library;

MAGCOLOREFFECT sample_effect() {
    Matrix3 correction = Matrix3::identity();
    correction(1, 0) = -0.5f;
    correction(2, 1) = 0.25f;
    return MAGCOLOREFFECT::from_correction(correction);
}

// Collects what the code under test writes to standard output while it lives.
class StandardOutputCapture {
public:
    StandardOutputCapture() {
        file.open();
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        dup2(file.handle(), STDOUT_FILENO);
    }
    ~StandardOutputCapture() { restore(); }

    QString text() {
        restore();
        file.seek(0);
        return QString::fromUtf8(file.readAll());
    }

private:
    void restore() {
        if (saved >= 0) {
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            close(saved);
            saved = -1;
        }
    }

    QTemporaryFile file;
    int saved = -1;
};

} // namespace

Q_DECLARE_METATYPE(System)

class TestMagnificationApi : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void binding_data();
    void binding();
    void missing_library_is_retried_until_it_loads();
    void destruction_uninitializes_and_releases();
    void is_the_single_instance();
    void zoom_data();
    void zoom();
    void zoom_slot_uses_factor_one();
    void effects_reach_the_backend_only_when_ready_data();
    void effects_reach_the_backend_only_when_ready();
    void effects_without_backend_do_nothing();

private:
    std::unique_ptr<FakeNativeLibraries> libraries;
    std::unique_ptr<FakeMessageBox> message_box;
};

void TestMagnificationApi::init() {
    libraries = std::make_unique<FakeNativeLibraries>();
    message_box = std::make_unique<FakeMessageBox>();
}

void TestMagnificationApi::cleanup() {
    message_box.reset();
    libraries.reset();
}

void TestMagnificationApi::binding_data() {
    QTest::addColumn<System>("system");
    QTest::addColumn<int>("initialize_result");
    QTest::addColumn<bool>("expect_message");
    QTest::addColumn<bool>("expect_ready");
    QTest::addColumn<QString>("expected_setter");

    const System full = FakeNativeLibraries::full_system();
    QTest::newRow("both libraries")
        << full << 1 << false << true << NativeNames::mag_set_fullscreen_color_effect;
    QTest::newRow("colour library without desktop functions")
        << System{{magnification, FakeNativeLibraries::magnification_entry_points()}} << 1 << false
        << true << NativeNames::mag_set_fullscreen_color_effect;
    QTest::newRow("desktop functions only")
        << System{{user32, FakeNativeLibraries::user32_entry_points()}} << 1 << true << true
        << NativeNames::set_magnification_desktop_color_effect;
    QTest::newRow("initialization fails")
        << full << 0 << true << true << NativeNames::mag_set_fullscreen_color_effect;
    QTest::newRow("only the readers")
        << System{{magnification, {NativeNames::mag_get_fullscreen_color_effect}}} << 1 << true
        << true << "";
    QTest::newRow("neither") << System{{user32, {}}} << 1 << true << false << "";
}

void TestMagnificationApi::binding() {
    QFETCH(System, system);
    QFETCH(int, initialize_result);
    QFETCH(bool, expect_message);
    QFETCH(bool, expect_ready);
    QFETCH(QString, expected_setter);

    for (const auto& [name, entry_points] : system) {
        libraries->add_library(name, entry_points);
    }
    libraries->set_result(NativeNames::mag_initialize, initialize_result);

    MagnificationApi api;
    QCOMPARE(message_box->count(), expect_message ? 1 : 0);
    if (expect_message) {
        QCOMPARE(message_box->warnings().front().text,
                 std::string("Failed to initialize color effects."));
        QCOMPARE(message_box->warnings().front().caption, std::string("Quellon Color Effects"));
    }
    QCOMPARE(api.is_ready(), expect_ready);

    libraries->clear_calls();
    const MAGCOLOREFFECT effect = sample_effect();
    const bool applied = api.set_color_effect(effect);
    QCOMPARE(applied, !expected_setter.isEmpty());
    if (expected_setter.isEmpty()) {
        QVERIFY(libraries->calls().empty());
    } else {
        QCOMPARE(libraries->calls().size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(libraries->calls().front().name), expected_setter);
        QVERIFY(libraries->calls().front().effect == effect);
    }
    QCOMPARE(message_box->count(), expect_message ? 1 : 0);
}

void TestMagnificationApi::missing_library_is_retried_until_it_loads() {
    libraries->add_library(user32, {});
    MagnificationApi api;
    QCOMPARE(message_box->count(), 1);
    QVERIFY(!api.is_ready());

    QVERIFY(!api.set_color_effect(sample_effect()));
    QCOMPARE(libraries->load_count(magnification), 2);

    libraries->add_library(magnification, FakeNativeLibraries::magnification_entry_points());
    QVERIFY(api.set_color_effect(sample_effect()));
    QVERIFY(api.set_color_effect(sample_effect()));
    QCOMPARE(libraries->load_count(magnification), 3);
    QCOMPARE(libraries->call_count(NativeNames::mag_set_fullscreen_color_effect), 2);
    // The retry does not initialize again, and no handle leaks or is released twice.
    QCOMPARE(libraries->call_count(NativeNames::mag_initialize), 0);
    QCOMPARE(libraries->open_handle_count(), 2);
    QCOMPARE(libraries->bad_release_count(), 0);
    QCOMPARE(message_box->count(), 1);
}

void TestMagnificationApi::destruction_uninitializes_and_releases() {
    for (const auto& [name, entry_points] : FakeNativeLibraries::full_system()) {
        libraries->add_library(name, entry_points);
    }
    {
        MagnificationApi api;
        QCOMPARE(libraries->open_handle_count(), 2);
    }
    QCOMPARE(libraries->call_count(NativeNames::mag_uninitialize), 1);
    QCOMPARE(libraries->open_handle_count(), 0);
    QCOMPARE(libraries->release_count(magnification), 1);
    QCOMPARE(libraries->release_count(user32), 1);
    QCOMPARE(libraries->bad_release_count(), 0);
}

void TestMagnificationApi::is_the_single_instance() {
    QVERIFY(MagnificationApi::instance() == nullptr);
    {
        MagnificationApi api;
        QCOMPARE(MagnificationApi::instance(), &api);
        QVERIFY(api.inherits("Singleton<MagnificationApi>"));
        QCOMPARE(static_cast<Singleton<MagnificationApi>*>(
                     api.qt_metacast("Singleton<MagnificationApi>")),
                 static_cast<Singleton<MagnificationApi>*>(&api));
        QVERIFY(api.parent() == nullptr);
    }
    QVERIFY(MagnificationApi::instance() == nullptr);
}

void TestMagnificationApi::zoom_data() {
    QTest::addColumn<QString>("entry_point");
    QTest::addColumn<float>("factor");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<bool>("expected_result");
    QTest::addColumn<QPoint>("expected_offsets");
    QTest::addColumn<QString>("expected_output");

    const QString transform = QString::fromLatin1(NativeNames::mag_set_fullscreen_transform);
    const QString desktop =
        QString::fromLatin1(NativeNames::set_magnification_desktop_magnification);
    QTest::newRow("factor 1 never moves, transform")
        << transform << 1.0f << QPoint(1500, 900) << true << QPoint(0, 0) << "";
    QTest::newRow("factor 2 near the bottom-left corner, transform")
        << transform << 2.0f << QPoint(100, 1000) << true << QPoint(0, 540) << "";
    QTest::newRow("factor 2 at the centre, transform")
        << transform << 2.0f << QPoint(960, 540) << true << QPoint(480, 270) << "";
    QTest::newRow("factor 0.5 is refused, transform")
        << transform << 0.5f << QPoint(960, 540) << false << QPoint() << "";
    QTest::newRow("factor 2 near the bottom-left corner, desktop")
        << desktop << 2.0f << QPoint(100, 1000) << true << QPoint(0, -1080)
        << "offsetX:760, offsetY:-1460, magF:2, coffX960\n";
    QTest::newRow("factor 1.5 at the centre, desktop")
        << desktop << 1.5f << QPoint(960, 540) << true << QPoint(-480, -270)
        << "offsetX:-480, offsetY:-270, magF:1.5, coffX960\n";
    QTest::newRow("factor 0.5 is refused, desktop")
        << desktop << 0.5f << QPoint(960, 540) << false << QPoint() << "";
    QTest::newRow("no zoom function")
        << QString() << 2.0f << QPoint(960, 540) << false << QPoint() << "";
}

void TestMagnificationApi::zoom() {
    QFETCH(QString, entry_point);
    QFETCH(float, factor);
    QFETCH(QPoint, cursor);
    QFETCH(bool, expected_result);
    QFETCH(QPoint, expected_offsets);
    QFETCH(QString, expected_output);

    const bool through_transform =
        entry_point == QString::fromLatin1(NativeNames::mag_set_fullscreen_transform);
    libraries->add_library(
        magnification, {NativeNames::mag_initialize, NativeNames::mag_set_fullscreen_color_effect});
    libraries->add_library(user32, {});
    if (!entry_point.isEmpty()) {
        libraries->add_library(through_transform ? magnification : user32,
                               {NativeNames::mag_initialize,
                                NativeNames::mag_set_fullscreen_color_effect,
                                entry_point.toStdString()});
    }
    libraries->cursor = {cursor.x(), cursor.y()};
    libraries->screen = {1920, 1080};
    MagnificationApi api;
    libraries->clear_calls();

    StandardOutputCapture capture;
    QCOMPARE(api.set_fullscreen_zoom(factor), expected_result);
    QCOMPARE(capture.text(), expected_output);
    if (!expected_result) {
        QVERIFY(libraries->calls().empty());
        return;
    }
    QCOMPARE(libraries->calls().size(), std::size_t{1});
    const FakeNativeLibraries::Call& call = libraries->calls().front();
    QCOMPARE(QString::fromStdString(call.name), entry_point);
    QCOMPARE(call.factor, static_cast<double>(factor));
    QCOMPARE(QPoint(call.x, call.y), expected_offsets);
}

void TestMagnificationApi::zoom_slot_uses_factor_one() {
    libraries->add_library(magnification, FakeNativeLibraries::magnification_entry_points());
    libraries->cursor = {1700, 20};
    MagnificationApi api;
    libraries->clear_calls();
    QVERIFY(QMetaObject::invokeMethod(&api, "UpdateMagnification"));
    QCOMPARE(libraries->call_count(NativeNames::mag_set_fullscreen_transform), 1);
    QCOMPARE(libraries->calls().front().factor, 1.0);
    QCOMPARE(QPoint(libraries->calls().front().x, libraries->calls().front().y), QPoint(0, 0));
}

void TestMagnificationApi::effects_reach_the_backend_only_when_ready_data() {
    QTest::addColumn<bool>("ready");
    QTest::newRow("ready") << true;
    QTest::newRow("no colour-effect function") << false;
}

void TestMagnificationApi::effects_reach_the_backend_only_when_ready() {
    QFETCH(bool, ready);
    libraries->add_library(magnification, ready
                                              ? FakeNativeLibraries::magnification_entry_points()
                                              : std::set<std::string>{NativeNames::mag_initialize});
    MagnificationApi api;
    WindowsColorEffects effects;
    libraries->clear_calls();

    MAGCOLOREFFECT deuteranopia;
    effects.get_effect(deuteranopia, 20);
    QCOMPARE(effects.apply_effect(20), 0);
    QCOMPARE(effects.reset_effect(), 0);
    QCOMPARE(effects.reserved_operation(), -1);

    if (!ready) {
        QVERIFY(libraries->calls().empty());
        return;
    }
    QCOMPARE(libraries->calls().size(), std::size_t{2});
    QVERIFY(libraries->calls()[0].effect == deuteranopia);
    QVERIFY(libraries->calls()[1].effect == MAGCOLOREFFECT::identity());
}

void TestMagnificationApi::effects_without_backend_do_nothing() {
    WindowsColorEffects effects;
    QCOMPARE(effects.apply_effect(20), 0);
    QCOMPARE(effects.reset_effect(), 0);
    QVERIFY(libraries->calls().empty());
}

QTEST_GUILESS_MAIN(TestMagnificationApi)
#include "tst_MagnificationApi.moc"
