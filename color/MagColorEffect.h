#pragma once

#include "color/Matrix3.h"

#include <array>

// The 5x5 colour effect the screen backend takes: row-major, applied to the row vector
// [r, g, b, a, 1], so output channel j is the sum over i of input i times transform[i][j].
// The name and layout are those of the Windows magnification API, which the backend mirrors.
struct MAGCOLOREFFECT {
    std::array<std::array<float, 5>, 5> transform{};

    static MAGCOLOREFFECT identity() {
        MAGCOLOREFFECT effect;
        for (int i = 0; i < 5; ++i) {
            effect.transform[i][i] = 1.0f;
        }
        return effect;
    }

    // A column-vector Matrix3 enters the row-vector effect transposed; alpha and the offset row
    // pass through unchanged.
    static MAGCOLOREFFECT from_correction(const Matrix3& correction) {
        MAGCOLOREFFECT effect;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                effect.transform[j][i] = correction.m[i][j];
            }
        }
        effect.transform[3][3] = 1.0f;
        effect.transform[4][4] = 1.0f;
        return effect;
    }

    // The colour block back in column-vector form (out = M * in), as display pipes take it.
    Matrix3 color_matrix() const {
        Matrix3 result;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                result.m[i][j] = transform[j][i];
            }
        }
        return result;
    }

    friend bool operator==(const MAGCOLOREFFECT& a, const MAGCOLOREFFECT& b) {
        return a.transform == b.transform;
    }
    friend bool operator!=(const MAGCOLOREFFECT& a, const MAGCOLOREFFECT& b) { return !(a == b); }
};
