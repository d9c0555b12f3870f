// Prints the 5x5 colour effect the colour model gives for stored settings, in the layout the
// magnification stand-in records, so that the Windows program's matrices can be checked
// against the model computed here. Usage: expected_effect <mode> <severity %> <adjustment %>
#include "color/ColorPellix.h"
#include "color/MagColorEffect.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <mode> <severity percent> <adjustment percent>\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const int severity = std::atoi(argv[2]);
    const int delta = std::atoi(argv[3]);
    const ColorPellix::SliderInputs inputs = ColorPellix::slider_inputs(severity, delta);
    const ColorPellix model;
    const MAGCOLOREFFECT effect = MAGCOLOREFFECT::from_correction(
        model.correction_matrix(mode, inputs.s, inputs.d, false, true));
    std::printf("effect");
    for (const auto& row : effect.transform) {
        for (float value : row) {
            std::printf(" %.9g", static_cast<double>(value));
        }
    }
    std::printf("\n");
    return 0;
}
