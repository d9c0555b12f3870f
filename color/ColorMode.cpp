#include "color/ColorMode.h"

#include <QtGlobal>

#include <algorithm>

namespace {

Matrix3 rows(std::array<float, 3> r0, std::array<float, 3> r1, std::array<float, 3> r2) {
    Matrix3 result;
    result.m = {r0, r1, r2};
    return result;
}

constexpr ColorMode::Coefficients protanopia_simulation = {
    0.4720f,  -1.2946f, 0.9857f,  -0.6128f, 1.6326f,  0.0187f, 0.1407f,  -0.3380f, -0.0044f,
    -0.1420f, 0.2488f,  0.0044f,  0.1872f,  -0.3908f, 0.9942f, -0.0451f, 0.1420f,  0.0013f,
    0.0222f,  -0.0253f, -0.0004f, -0.0290f, -0.0201f, 0.0006f, 0.0068f,  0.0454f,  0.9990f};

constexpr ColorMode::Coefficients deuteranopia_simulation = {
    0.5442f,  -1.1454f, 0.9818f,  -0.7091f, 1.5287f,  0.0238f, 0.1650f,  -0.3833f, -0.0055f,
    -0.1664f, 0.4368f,  0.0056f,  0.2178f,  -0.5327f, 0.9927f, -0.0514f, 0.0958f,  0.0017f,
    0.0180f,  -0.0288f, -0.0006f, -0.0232f, -0.0649f, 0.0007f, 0.0052f,  0.0360f,  0.9998f};

constexpr ColorMode::Coefficients tritanopia_simulation = {
    0.4275f,  -0.0181f, 0.9307f, -0.2454f, 0.0013f,  0.0827f, -0.1821f, 0.0168f,  -0.0134f,
    -0.1280f, 0.0047f,  0.0202f, 0.0233f,  -0.0398f, 0.9728f, 0.1048f,  0.0352f,  0.0070f,
    -0.0156f, 0.0061f,  0.0071f, 0.3841f,  0.2947f,  0.0151f, -0.3685f, -0.3008f, 0.9778f};

// Red-green deficiencies move what is lost into green and blue; blue-yellow ones into red and
// green.
const Matrix3 red_green_shift_base = rows({0, 0, 0}, {0.7f, 1, 0}, {0.7f, 0, 1});
const Matrix3 red_green_shift_delta = rows({0, 0, 0}, {0.3f, 0, 0}, {-0.3f, 0, 0});
const Matrix3 blue_yellow_shift_base = rows({1, 0, 0.7f}, {0, 1, 0.7f}, {0, 0, 0});
const Matrix3 blue_yellow_shift_delta = rows({0, 0, 0.3f}, {0, 0, -0.3f}, {0, 0, 0});

std::vector<ColorMode> build_table() {
    return {
        {QStringLiteral("deuteranopia"), QStringLiteral("Deuteranopia"),
         QT_TRANSLATE_NOOP("TrayIcon", "&Deuteranopia"), true, deuteranopia_simulation,
         red_green_shift_base, red_green_shift_delta,
         QStringLiteral(":/images/pellix_deuteranopia.png"),
         QStringLiteral(":/images/pellix_deuteranopia_inverted.png"),
         QStringLiteral(":/images/setup/deuteranopia.png")},
        {QStringLiteral("protanopia"), QStringLiteral("Protanopia"),
         QT_TRANSLATE_NOOP("TrayIcon", "&Protanopia"), true, protanopia_simulation,
         red_green_shift_base, red_green_shift_delta,
         QStringLiteral(":/images/pellix_protanopia.png"),
         QStringLiteral(":/images/pellix_protanopia_inverted.png"),
         QStringLiteral(":/images/setup/protanopia.png")},
        {QStringLiteral("tritanopia"), QStringLiteral("Tritanopia"),
         QT_TRANSLATE_NOOP("TrayIcon", "&Tritanopia"), true, tritanopia_simulation,
         blue_yellow_shift_base, blue_yellow_shift_delta,
         QStringLiteral(":/images/pellix_tritanopia.png"),
         QStringLiteral(":/images/pellix_tritanopia_inverted.png"),
         QStringLiteral(":/images/setup/tritanopia.png")},
        {QStringLiteral("paused"),
         QStringLiteral("Paused"),
         QT_TRANSLATE_NOOP("TrayIcon", "&Paused"),
         false,
         {},
         Matrix3(),
         Matrix3(),
         QStringLiteral(":/images/pellix_paused.png"),
         QStringLiteral(":/images/pellix_paused_inverted.png"),
         QString()},
    };
}

} // namespace

const std::vector<ColorMode>& ColorMode::all() {
    static const std::vector<ColorMode> table = build_table();
    return table;
}

const ColorMode* ColorMode::find(const QString& name) {
    const auto& table = all();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&name](const ColorMode& mode) { return mode.name == name; });
    return row == table.end() ? nullptr : &*row;
}

const ColorMode& ColorMode::for_name(const QString& name) {
    const ColorMode* mode = find(name);
    return mode ? *mode : all().front();
}
