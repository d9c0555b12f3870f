#include "OutputEncoding.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// SMPTE ST 2084, on light relative to the curve's range (for KWin's PQ, 0.005 to 10000 nits).
constexpr double pq_m1 = 2610.0 / 16384.0;
constexpr double pq_m2 = 2523.0 / 4096.0 * 128.0;
constexpr double pq_c1 = 3424.0 / 4096.0;
constexpr double pq_c2 = 2413.0 / 4096.0 * 32.0;
constexpr double pq_c3 = 2392.0 / 4096.0 * 32.0;

double srgb_decode(double encoded) {
    return encoded < 0.04045 ? std::max(encoded / 12.92, 0.0)
                             : std::clamp(std::pow((encoded + 0.055) / 1.055, 2.4), 0.0, 1.0);
}

double srgb_encode(double relative) {
    return relative < 0.0031308
               ? std::max(relative * 12.92, 0.0)
               : std::clamp(1.055 * std::pow(relative, 1.0 / 2.4) - 0.055, 0.0, 1.0);
}

double pq_decode(double encoded) {
    const double powed = std::pow(std::clamp(encoded, 0.0, 1.0), 1.0 / pq_m2);
    const double ratio = std::max(powed - pq_c1, 0.0) / (pq_c2 - pq_c3 * powed);
    return std::pow(ratio, 1.0 / pq_m1);
}

double pq_encode(double relative) {
    const double powed = std::pow(std::clamp(relative, 0.0, 1.0), pq_m1);
    return std::pow((pq_c1 + pq_c2 * powed) / (1.0 + pq_c3 * powed), pq_m2);
}

} // namespace

double OutputEncoding::Curve::to_nits(double encoded) const {
    const double range = max_nits - min_nits;
    switch (kind) {
    case srgb:
        return srgb_decode(encoded) * range + min_nits;
    case gamma22:
        return std::pow(std::max(encoded, 0.0), 2.2) * range + min_nits;
    case linear:
        return encoded * range + min_nits;
    case perceptual_quantizer:
        return pq_decode(encoded) * range + min_nits;
    }
    return encoded;
}

double OutputEncoding::Curve::to_encoded(double nits) const {
    const double relative = (nits - min_nits) / (max_nits - min_nits);
    switch (kind) {
    case srgb:
        return srgb_encode(relative);
    case gamma22:
        return std::pow(std::clamp(relative, 0.0, 1.0), 1.0 / 2.2);
    case linear:
        return relative;
    case perceptual_quantizer:
        return pq_encode(relative);
    }
    return nits;
}

OutputEncoding::OutputEncoding(Curve output_curve, Curve srgb_curve, Affine to_srgb_matrix,
                               Affine from_srgb_matrix)
    : output(output_curve)
    , srgb(srgb_curve)
    , output_to_srgb(std::move(to_srgb_matrix))
    , srgb_to_output(std::move(from_srgb_matrix)) {}

OutputEncoding::Vector OutputEncoding::times(const Matrix& matrix, const Vector& vector) {
    Vector result{};
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 3; ++column) {
            result[row] += matrix[row * 3 + column] * vector[column];
        }
    }
    return result;
}

OutputEncoding::Vector OutputEncoding::times(const Affine& affine, const Vector& vector) {
    Vector result{};
    for (size_t row = 0; row < 3; ++row) {
        result[row] = affine[row * 4 + 3];
        for (size_t column = 0; column < 3; ++column) {
            result[row] += affine[row * 4 + column] * vector[column];
        }
    }
    return result;
}

OutputEncoding::Vector OutputEncoding::to_srgb(const Vector& encoded) const {
    const Vector light =
        times(output_to_srgb,
              {output.to_nits(encoded[0]), output.to_nits(encoded[1]), output.to_nits(encoded[2])});
    return {srgb.to_encoded(light[0]), srgb.to_encoded(light[1]), srgb.to_encoded(light[2])};
}

OutputEncoding::Vector OutputEncoding::from_srgb(const Vector& values) const {
    const Vector light = times(srgb_to_output, {srgb.to_nits(values[0]), srgb.to_nits(values[1]),
                                                srgb.to_nits(values[2])});
    return {output.to_encoded(light[0]), output.to_encoded(light[1]), output.to_encoded(light[2])};
}

OutputEncoding::Vector OutputEncoding::correct(const Vector& encoded,
                                               const Matrix& correction) const {
    Vector corrected = times(correction, to_srgb(encoded));
    for (double& value : corrected) {
        value = std::clamp(value, 0.0, 1.0);
    }
    return from_srgb(corrected);
}
