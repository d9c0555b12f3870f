#include "color/ColorPellix.h"

#include <algorithm>

const QString ColorPellix::deuteranopia = QStringLiteral("deuteranopia");
const QString ColorPellix::protanopia = QStringLiteral("protanopia");
const QString ColorPellix::tritanopia = QStringLiteral("tritanopia");
const QString ColorPellix::paused = QStringLiteral("paused");

namespace {

Matrix3 rows(std::array<float, 3> r0, std::array<float, 3> r1, std::array<float, 3> r2) {
    Matrix3 result;
    result.m = {r0, r1, r2};
    return result;
}

// Per matrix entry, row-major: the coefficients (a2, a1, a0) of a2*s^2 + a1*s + a0.
constexpr std::array<float, 27> protanopia_simulation = {
    0.4720f,  -1.2946f, 0.9857f,  -0.6128f, 1.6326f,  0.0187f, 0.1407f,  -0.3380f, -0.0044f,
    -0.1420f, 0.2488f,  0.0044f,  0.1872f,  -0.3908f, 0.9942f, -0.0451f, 0.1420f,  0.0013f,
    0.0222f,  -0.0253f, -0.0004f, -0.0290f, -0.0201f, 0.0006f, 0.0068f,  0.0454f,  0.9990f};

constexpr std::array<float, 27> deuteranopia_simulation = {
    0.5442f,  -1.1454f, 0.9818f,  -0.7091f, 1.5287f,  0.0238f, 0.1650f,  -0.3833f, -0.0055f,
    -0.1664f, 0.4368f,  0.0056f,  0.2178f,  -0.5327f, 0.9927f, -0.0514f, 0.0958f,  0.0017f,
    0.0180f,  -0.0288f, -0.0006f, -0.0232f, -0.0649f, 0.0007f, 0.0052f,  0.0360f,  0.9998f};

constexpr std::array<float, 27> tritanopia_simulation = {
    0.4275f,  -0.0181f, 0.9307f, -0.2454f, 0.0013f,  0.0827f, -0.1821f, 0.0168f,  -0.0134f,
    -0.1280f, 0.0047f,  0.0202f, 0.0233f,  -0.0398f, 0.9728f, 0.1048f,  0.0352f,  0.0070f,
    -0.0156f, 0.0061f,  0.0071f, 0.3841f,  0.2947f,  0.0151f, -0.3685f, -0.3008f, 0.9778f};

} // namespace

ColorPellix::ColorPellix(QObject* parent)
    : QObject(parent)
    , identity(Matrix3::identity())
    , protanopia_tables{protanopia_simulation, rows({0, 0, 0}, {0.7f, 1, 0}, {0.7f, 0, 1}),
                        rows({0, 0, 0}, {0.3f, 0, 0}, {-0.3f, 0, 0})}
    , deuteranopia_tables{deuteranopia_simulation, protanopia_tables.shift_base,
                          protanopia_tables.shift_delta}
    , tritanopia_tables{tritanopia_simulation, rows({1, 0, 0.7f}, {0, 1, 0.7f}, {0, 0, 0}),
                        rows({0, 0, 0.3f}, {0, 0, -0.3f}, {0, 0, 0})} {}

const std::array<QString, 4>& ColorPellix::mode_names() {
    static const std::array<QString, 4> names = {deuteranopia, protanopia, tritanopia, paused};
    return names;
}

bool ColorPellix::is_known_mode(const QString& mode) {
    const auto& names = mode_names();
    return std::find(names.begin(), names.end(), mode) != names.end();
}

QString ColorPellix::display_name(const QString& mode) {
    if (mode == protanopia) {
        return QStringLiteral("Protanopia");
    }
    if (mode == tritanopia) {
        return QStringLiteral("Tritanopia");
    }
    if (mode == paused) {
        return QStringLiteral("Paused");
    }
    return QStringLiteral("Deuteranopia");
}

const ColorPellix::ModeTables& ColorPellix::tables_for(const QString& mode) const {
    if (mode == protanopia) {
        return protanopia_tables;
    }
    if (mode == tritanopia) {
        return tritanopia_tables;
    }
    return deuteranopia_tables;
}

Matrix3 ColorPellix::simulation_matrix(QString mode, float s) const {
    if (mode == paused) {
        return identity;
    }
    const Coefficients& c = tables_for(mode).simulation_coefficients;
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
    if (mode == paused) {
        return identity;
    }
    const ModeTables& tables = tables_for(mode);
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
