#include "color/ColorPellix.h"
#include "color/IColorEffects.h"
#include "color/MagColorEffect.h"
#include "color/Singleton.h"

#include <QRegularExpression>
#include <QTest>

namespace {

constexpr float tolerance = 1e-4f;

using Rows = QVector<QVector<float>>;

Matrix3 matrix_from(const Rows& rows) {
    Matrix3 result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            result.m[i][j] = rows[i][j];
        }
    }
    return result;
}

QString describe(const Matrix3& matrix) {
    QStringList rows;
    for (const auto& row : matrix.m) {
        rows << QStringLiteral("[%1, %2, %3]").arg(row[0]).arg(row[1]).arg(row[2]);
    }
    return rows.join(QStringLiteral(", "));
}

bool close_to(const Matrix3& actual, const Matrix3& expected) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (std::abs(actual(i, j) - expected(i, j)) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

class SingletonProbe : public Singleton<SingletonProbe> {
public:
    SingletonProbe()
        : Singleton<SingletonProbe>(this) {}
};

} // namespace

class TestColorEngine : public QObject {
    Q_OBJECT

private slots:
    void correction_data();
    void correction();
    void default_correction_keeps_the_single_precision_order();
    void get_effect_data();
    void get_effect();
    void interface_defaults_do_nothing();
    void singleton_tracks_the_live_object();
};

void TestColorEngine::correction_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("adjustment");
    QTest::addColumn<Rows>("expected_correction");
    QTest::addColumn<Rows>("expected_shift");

    const Rows red_green_base = {{0, 0, 0}, {0.7f, 1, 0}, {0.7f, 0, 1}};
    const Rows blue_yellow_base = {{1, 0, 0.7f}, {0, 1, 0.7f}, {0, 0, 0}};
    const Rows identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    QTest::newRow("default settings")
        << ColorPellix::deuteranopia << 50 << 100
        << Rows{{1, 0, 0}, {-0.0005f, 0.9749f, 0.0256f}, {0.4654f, -0.5733f, 1.1368f}}
        << Rows{{0, 0, 0}, {0.4f, 1, 0}, {1, 0, 1}};
    QTest::newRow("protanopia full severity, half adjustment")
        << ColorPellix::protanopia << 100 << 50
        << Rows{{1, 0, 0}, {0.4746f, 0.4825f, 0.0430f}, {0.5893f, -0.6784f, 1.0900f}}
        << red_green_base;
    QTest::newRow("tritanopia full severity, half adjustment")
        << ColorPellix::tritanopia << 100 << 50
        << Rows{{0.6616f, -0.3243f, 0.6627f}, {0.1048f, 0.5580f, 0.3370f}, {0, 0, 1}}
        << blue_yellow_base;
    // Away from half adjustment the shift's signs matter: blue's lost part goes mostly to red.
    QTest::newRow("tritanopia, no adjustment")
        << ColorPellix::tritanopia << 75 << 0
        << Rows{{0.8395f, -0.3978f, 0.5583f}, {0.0471f, 0.8631f, 0.0897f}, {0, 0, 1}}
        << Rows{{1, 0, 1}, {0, 1, 0.4f}, {0, 0, 0}};
    QTest::newRow("severity 0 is not the identity")
        << ColorPellix::deuteranopia << 0 << 0
        << Rows{{1, 0, 0}, {0.0126f, 0.9835f, 0.0038f}, {0.0079f, -0.0102f, 1.0024f}}
        << Rows{{0, 0, 0}, {1, 1, 0}, {0.4f, 0, 1}};
    QTest::newRow("unknown mode reads as deuteranopia")
        << QStringLiteral("achromatopsia") << 50 << 100
        << Rows{{1, 0, 0}, {-0.0005f, 0.9749f, 0.0256f}, {0.4654f, -0.5733f, 1.1368f}}
        << Rows{{0, 0, 0}, {0.4f, 1, 0}, {1, 0, 1}};
    QTest::newRow("paused") << ColorPellix::paused << 30 << 70 << identity << identity;
}

void TestColorEngine::correction() {
    QFETCH(QString, mode);
    QFETCH(int, severity);
    QFETCH(int, adjustment);
    QFETCH(Rows, expected_correction);
    QFETCH(Rows, expected_shift);

    const ColorPellix model;
    const auto [s, d] = ColorPellix::slider_inputs(severity, adjustment);
    const Matrix3 correction = model.correction_matrix(mode, s, d);
    const Matrix3 expected = matrix_from(expected_correction);
    QVERIFY2(close_to(correction, expected), qPrintable(describe(correction)));
    const Matrix3 shift = model.shift_matrix(mode, d);
    QVERIFY2(close_to(shift, matrix_from(expected_shift)), qPrintable(describe(shift)));

    // The screen takes the correction transposed, with alpha and the offset row neutral.
    const MAGCOLOREFFECT effect = MAGCOLOREFFECT::from_correction(correction);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            const float wanted = i < 3 && j < 3 ? expected(j, i) : (i == j ? 1.0f : 0.0f);
            QVERIFY2(std::abs(effect.transform[i][j] - wanted) <= tolerance,
                     qPrintable(QStringLiteral("effect[%1][%2] = %3, not %4")
                                    .arg(i)
                                    .arg(j)
                                    .arg(effect.transform[i][j])
                                    .arg(wanted)));
        }
    }
    QCOMPARE(effect.color_matrix(), correction);
}

// Computed apart, in single precision and in the documented order: (a1*s + a2*(s*s)) + a0 for S,
// A + d*D for K, then (I + K) - K*S. A change of order moves the last bits.
void TestColorEngine::default_correction_keeps_the_single_precision_order() {
    const Matrix3 t = ColorPellix().correction_matrix(ColorPellix::deuteranopia, 0.5f, -1.0f);
    const float expected[3][3] = {{0x1p+0f, 0x0p+0f, 0x0p+0f},
                                  {-0x1.e26p-12f, 0x1.f31f8cp-1f, 0x1.a3982p-6f},
                                  {0x1.dc84b8p-2f, -0x1.258adcp-1f, 0x1.230552p+0f}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            QCOMPARE(QByteArray::number(static_cast<double>(t(row, column)), 'g', 17),
                     QByteArray::number(static_cast<double>(expected[row][column]), 'g', 17));
        }
    }
}

void TestColorEngine::get_effect_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("same_as");
    QTest::addColumn<bool>("is_unknown");

    QTest::newRow("1 is protanopia like 18") << 1 << 18 << false;
    QTest::newRow("20 is deuteranopia") << 20 << 20 << false;
    QTest::newRow("0 is unknown") << 0 << -1 << true;
    QTest::newRow("17 is unknown") << 17 << -1 << true;
    QTest::newRow("26 is unknown") << 26 << -1 << true;
}

void TestColorEngine::get_effect() {
    QFETCH(int, id);
    QFETCH(int, same_as);
    QFETCH(bool, is_unknown);

    IColorEffects effects;
    MAGCOLOREFFECT out;
    if (is_unknown) {
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^Wrong color effect: +%1$").arg(id)));
    }
    const MAGCOLOREFFECT& returned = effects.get_effect(out, id);
    QCOMPARE(&returned, &out);
    if (is_unknown) {
        QVERIFY(out == MAGCOLOREFFECT::identity());
        return;
    }
    MAGCOLOREFFECT reference;
    effects.get_effect(reference, same_as);
    QVERIFY(out == reference);
    QVERIFY(out != MAGCOLOREFFECT::identity());
    if (id == 20) {
        // Under deuteranopia the output red is 0.625 r + 0.375 g.
        QCOMPARE(out.transform[0][0], 0.625f);
        QCOMPARE(out.transform[1][0], 0.375f);
        QCOMPARE(out.transform[0][1], 0.7f);
    }
}

void TestColorEngine::interface_defaults_do_nothing() {
    IColorEffects effects;
    QCOMPARE(effects.apply_effect(20), -1);
    QCOMPARE(effects.reset_effect(), -1);
    QCOMPARE(effects.reserved_operation(), -1);
}

void TestColorEngine::singleton_tracks_the_live_object() {
    QVERIFY(SingletonProbe::instance() == nullptr);
    {
        SingletonProbe probe;
        QCOMPARE(SingletonProbe::instance(), &probe);
    }
    QVERIFY(SingletonProbe::instance() == nullptr);
}

QTEST_GUILESS_MAIN(TestColorEngine)
#include "tst_ColorEngine.moc"
