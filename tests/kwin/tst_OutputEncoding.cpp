// The effect's way from an output's encoding to sRGB values and back, held against KWin's own
// colour maths (the KWin the effect is built for) for the encodings KWin gives its outputs.
#include "OutputEncoding.h"

#include <core/colorspace.h>

#include <QTest>

#include <cmath>

using KWin::ColorDescription;
using KWin::NamedColorimetry;
using KWin::RenderingIntent;
using KWin::TransferFunction;

Q_DECLARE_METATYPE(KWin::ColorDescription)

namespace {

constexpr RenderingIntent intent = RenderingIntent::Perceptual;

OutputEncoding::Curve curve_of(const TransferFunction& function) {
    return {static_cast<OutputEncoding::Curve::Kind>(function.type), function.minLuminance,
            function.maxLuminance};
}

OutputEncoding::Affine affine_of(const QMatrix4x4& matrix) {
    OutputEncoding::Affine result{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            result[static_cast<size_t>(row * 4 + column)] = matrix(row, column);
        }
    }
    return result;
}

OutputEncoding encoding_of(const ColorDescription& output) {
    const ColorDescription& srgb = ColorDescription::sRGB;
    return OutputEncoding(curve_of(output.transferFunction()), curve_of(srgb.transferFunction()),
                          affine_of(output.toOther(srgb, intent)),
                          affine_of(srgb.toOther(output, intent)));
}

OutputEncoding::Vector vector_of(const QVector3D& v) {
    return {v.x(), v.y(), v.z()};
}

QVector3D qvector_of(const OutputEncoding::Vector& v) {
    return QVector3D(float(v[0]), float(v[1]), float(v[2]));
}

double largest_difference(const OutputEncoding::Vector& a, const OutputEncoding::Vector& b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

const QList<QVector3D> srgb_samples = {
    {0, 0, 0},          {1, 1, 1},           {1, 0, 0},
    {0, 1, 0},          {0, 0, 1},           {0.5f, 0.5f, 0.5f},
    {0.2f, 0.7f, 0.9f}, {0.9f, 0.4f, 0.05f}, {0.01f, 0.02f, 0.03f}};

} // namespace

class tst_OutputEncoding : public QObject {
    Q_OBJECT

private slots:
    void matches_kwin_data() {
        QTest::addColumn<ColorDescription>("output");
        QTest::newRow("sRGB") << ColorDescription::sRGB;
        QTest::newRow("SDR output, gamma 2.2 over 0.01-200 nits, brightness 200")
            << ColorDescription(NamedColorimetry::BT709,
                                TransferFunction(TransferFunction::gamma22, 0.01, 200), 200, 0.01,
                                200, 200);
        QTest::newRow("SDR output dimmed to 120 nits") << ColorDescription(
            NamedColorimetry::BT709, TransferFunction(TransferFunction::gamma22, 0.01, 200), 120,
            0.01, 200, 200);
        QTest::newRow("linear light buffer (night light, ICC profile)") << ColorDescription(
            NamedColorimetry::BT709, TransferFunction(TransferFunction::linear, 0, 200), 200, 0,
            200, 200);
        QTest::newRow("HDR, PQ in BT.2020") << ColorDescription(
            NamedColorimetry::BT2020, TransferFunction(TransferFunction::PerceptualQuantizer), 203,
            0.005, 1000, 1000);
    }

    // Each way on its own gives what KWin's own conversion gives.
    void matches_kwin() {
        QFETCH(ColorDescription, output);
        const OutputEncoding encoding = encoding_of(output);
        for (const QVector3D& srgb : srgb_samples) {
            const QVector3D encoded = ColorDescription::sRGB.mapTo(srgb, output, intent);
            QVERIFY2(largest_difference(encoding.from_srgb(vector_of(srgb)), vector_of(encoded)) <
                         1e-4,
                     qPrintable(QStringLiteral("from sRGB, at (%1, %2, %3)")
                                    .arg(srgb.x())
                                    .arg(srgb.y())
                                    .arg(srgb.z())));
            const QVector3D back = output.mapTo(encoded, ColorDescription::sRGB, intent);
            QVERIFY2(largest_difference(encoding.to_srgb(vector_of(encoded)), vector_of(back)) <
                         1e-4,
                     qPrintable(QStringLiteral("to sRGB, at (%1, %2, %3)")
                                    .arg(srgb.x())
                                    .arg(srgb.y())
                                    .arg(srgb.z())));
        }
    }

    // The identity leaves every colour from sRGB content as it was; a correction lands where
    // clamp(M * rgb) of the sRGB values lands in KWin's maths.
    void corrects_the_srgb_values_data() { matches_kwin_data(); }

    void corrects_the_srgb_values() {
        QFETCH(ColorDescription, output);
        const OutputEncoding encoding = encoding_of(output);
        const OutputEncoding::Matrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
        const OutputEncoding::Matrix tritan_like{1, 0, 0, 0.1, 0.9, 0, -0.3, 0.7, 0.6};
        for (const QVector3D& srgb : srgb_samples) {
            const OutputEncoding::Vector encoded =
                vector_of(ColorDescription::sRGB.mapTo(srgb, output, intent));
            QVERIFY(largest_difference(encoding.correct(encoded, identity), encoded) < 1e-3);

            OutputEncoding::Vector corrected = OutputEncoding::times(tritan_like, vector_of(srgb));
            for (double& value : corrected) {
                value = std::clamp(value, 0.0, 1.0);
            }
            const OutputEncoding::Vector expected =
                vector_of(ColorDescription::sRGB.mapTo(qvector_of(corrected), output, intent));
            QVERIFY(largest_difference(encoding.correct(encoded, tritan_like), expected) < 1e-3);
        }
    }
};

QTEST_GUILESS_MAIN(tst_OutputEncoding)
#include "tst_OutputEncoding.moc"
