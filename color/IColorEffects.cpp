#include "color/IColorEffects.h"

#include <QDebug>

namespace {

// Only the colour block differs between the tables; alpha and the offset row stay neutral.
MAGCOLOREFFECT effect_from_block(std::array<float, 3> red_in, std::array<float, 3> green_in,
                                 std::array<float, 3> blue_in) {
    MAGCOLOREFFECT effect = MAGCOLOREFFECT::identity();
    for (int j = 0; j < 3; ++j) {
        effect.transform[0][j] = red_in[j];
        effect.transform[1][j] = green_in[j];
        effect.transform[2][j] = blue_in[j];
    }
    return effect;
}

const MAGCOLOREFFECT* table_for(int id) {
    static const MAGCOLOREFFECT protanopia =
        effect_from_block({0.567f, 0.558f, 0}, {0.433f, 0.442f, 0.242f}, {0, 0, 0.758f});
    static const MAGCOLOREFFECT protanomaly =
        effect_from_block({0.817f, 0.333f, 0}, {0.183f, 0.667f, 0.125f}, {0, 0, 0.875f});
    static const MAGCOLOREFFECT deuteranopia =
        effect_from_block({0.625f, 0.7f, 0}, {0.375f, 0.3f, 0.3f}, {0, 0, 0.7f});
    static const MAGCOLOREFFECT deuteranomaly =
        effect_from_block({0.8f, 0.258f, 0}, {0.2f, 0.742f, 0.142f}, {0, 0, 0.858f});
    static const MAGCOLOREFFECT tritanopia =
        effect_from_block({0.95f, 0, 0}, {0.05f, 0.433f, 0.475f}, {0, 0.567f, 0.525f});
    static const MAGCOLOREFFECT tritanomaly =
        effect_from_block({0.967f, 0, 0}, {0.033f, 0.733f, 0.183f}, {0, 0.267f, 0.817f});
    static const MAGCOLOREFFECT greyscale = effect_from_block(
        {0.299f, 0.299f, 0.299f}, {0.587f, 0.587f, 0.587f}, {0.114f, 0.114f, 0.114f});
    static const MAGCOLOREFFECT partial_greyscale = effect_from_block(
        {0.618f, 0.163f, 0.163f}, {0.32f, 0.775f, 0.32f}, {0.062f, 0.062f, 0.516f});

    switch (id) {
    case 1:
    case 18:
        return &protanopia;
    case 19:
        return &protanomaly;
    case 20:
        return &deuteranopia;
    case 21:
        return &deuteranomaly;
    case 22:
        return &tritanopia;
    case 23:
        return &tritanomaly;
    case 24:
        return &greyscale;
    case 25:
        return &partial_greyscale;
    default:
        return nullptr;
    }
}

} // namespace

int IColorEffects::apply_effect(int) {
    return -1;
}

MAGCOLOREFFECT& IColorEffects::get_effect(MAGCOLOREFFECT& out, int id) {
    if (const MAGCOLOREFFECT* table = table_for(id)) {
        out = *table;
    } else {
        qDebug() << "Wrong color effect: " << id;
        out = MAGCOLOREFFECT::identity();
    }
    return out;
}

int IColorEffects::reset_effect() {
    return -1;
}

int IColorEffects::reserved_operation() {
    return -1;
}
