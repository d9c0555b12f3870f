#pragma once

#include <array>

// How an output's render target encodes colours, and the way from those values to the sRGB
// values a user sees and back. KWin draws an output in its own encoding (on Wayland: gamma 2.2
// over the output's luminance range with a reference luminance that follows the brightness,
// linear light while night light or an ICC profile is on, PQ for HDR); the correction is defined
// on sRGB values, so each pixel is decoded to light, brought into sRGB, corrected, and taken back.
// The effect's shader does exactly what correct() does here.
class OutputEncoding {
public:
    using Vector = std::array<double, 3>;
    // Row-major, applied to a column vector.
    using Matrix = std::array<double, 9>;
    // Three rows of four: a matrix and, in the fourth column, an offset (KWin maps black levels
    // onto each other that way).
    using Affine = std::array<double, 12>;

    struct Curve {
        // The same numbers as KWin's transfer function types.
        enum Kind { srgb = 0, linear = 1, perceptual_quantizer = 2, gamma22 = 3 };
        Kind kind = gamma22;
        // Light at encoded 0 and 1, in nits.
        double min_nits = 0.2;
        double max_nits = 80;

        double to_nits(double encoded) const;
        double to_encoded(double nits) const;
    };

    // `to_srgb` takes linear light of the output's encoding to linear light of sRGB (primaries and
    // luminance), `from_srgb` the way back.
    OutputEncoding(Curve output, Curve srgb, Affine to_srgb, Affine from_srgb);

    // clamp(M * rgb) on the sRGB values of `encoded` (straight, not premultiplied), in the
    // output's encoding again.
    Vector correct(const Vector& encoded, const Matrix& correction) const;
    Vector to_srgb(const Vector& encoded) const;
    Vector from_srgb(const Vector& srgb) const;

    static Vector times(const Matrix& matrix, const Vector& vector);
    static Vector times(const Affine& affine, const Vector& vector);

private:
    Curve output;
    Curve srgb;
    Affine output_to_srgb;
    Affine srgb_to_output;
};
