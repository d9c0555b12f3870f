#include "color/ColorPellix.h"

#include "color/ColorMode.h"

const QString ColorPellix::deuteranopia = QStringLiteral("deuteranopia");
const QString ColorPellix::protanopia = QStringLiteral("protanopia");
const QString ColorPellix::tritanopia = QStringLiteral("tritanopia");
const QString ColorPellix::paused = QStringLiteral("paused");

ColorPellix::ColorPellix(QObject* parent)
    : QObject(parent)
    , identity(Matrix3::identity()) {}

bool ColorPellix::is_known_mode(const QString& mode) {
    return ColorMode::find(mode) != nullptr;
}

QString ColorPellix::display_name(const QString& mode) {
    return ColorMode::for_name(mode).display_name;
}

ColorPellix::SliderInputs ColorPellix::slider_inputs(int severity, int delta) {
    const float s = static_cast<float>(severity) / 100.0f;
    const float d = ((100.0f - static_cast<float>(delta)) / 100.0f) * 2.0f - 1.0f;
    return {s, d};
}

Matrix3 ColorPellix::simulation_matrix(QString mode, float s) const {
    const ColorMode& tables = ColorMode::for_name(mode);
    if (!tables.corrects) {
        return identity;
    }
    const ColorMode::Coefficients& c = tables.simulation_coefficients;
    Matrix3 result;
    for (int k = 0; k < 9; ++k) {
        const float a2 = c[3 * k];
        const float a1 = c[3 * k + 1];
        const float a0 = c[3 * k + 2];
        result.m[k / 3][k % 3] = (a1 * s + a2 * (s * s)) + a0;
    }
    return result;
}

Matrix3 ColorPellix::shift_matrix(QString mode, float d) const {
    const ColorMode& tables = ColorMode::for_name(mode);
    if (!tables.corrects) {
        return identity;
    }
    Matrix3 result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            result.m[i][j] = tables.shift_base.m[i][j] + d * tables.shift_delta.m[i][j];
        }
    }
    return result;
}

Matrix3 ColorPellix::correction_matrix(QString mode, float s, float d, bool simulation_only,
                                       bool enabled) const {
    if (!enabled) {
        return identity;
    }
    const Matrix3 simulation = simulation_matrix(mode, s);
    if (simulation_only) {
        return simulation;
    }
    const Matrix3 shift = shift_matrix(mode, d);
    const Matrix3 lost_and_shifted = shift * simulation;
    const Matrix3 shifted_identity = identity + shift;
    return shifted_identity - lost_and_shifted;
}
