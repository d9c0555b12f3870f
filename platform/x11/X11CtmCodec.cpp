#include "platform/x11/X11CtmCodec.h"

#include <cmath>

namespace {

constexpr double fraction_scale = 4294967296.0; // 2^32
constexpr std::uint32_t sign_bit = 0x80000000u;
constexpr std::uint64_t largest_magnitude = 0x7fffffffffffffffull;

} // namespace

std::array<std::uint32_t, 2> X11CtmCodec::encode_value(double value) {
    if (std::isnan(value)) {
        return {0u, 0u};
    }
    const bool negative = value < 0.0;
    const double scaled = std::round(std::fabs(value) * fraction_scale);
    // 2^63 itself does not fit the magnitude, so compare before converting.
    const std::uint64_t magnitude =
        scaled >= 9223372036854775808.0 ? largest_magnitude : static_cast<std::uint64_t>(scaled);
    // A value that rounds to zero carries no sign: -0 would never compare equal to 0.
    const bool signed_value = negative && magnitude != 0;
    const auto low = static_cast<std::uint32_t>(magnitude & 0xffffffffu);
    const auto high = static_cast<std::uint32_t>(magnitude >> 32) | (signed_value ? sign_bit : 0u);
    return {low, high};
}

double X11CtmCodec::decode_value(std::uint32_t low, std::uint32_t high) {
    const std::uint64_t magnitude =
        (static_cast<std::uint64_t>(high & ~sign_bit) << 32) | static_cast<std::uint64_t>(low);
    const double value = static_cast<double>(magnitude) / fraction_scale;
    return (high & sign_bit) != 0 ? -value : value;
}

X11CtmCodec::Items X11CtmCodec::encode(const Matrix3& matrix) {
    Items items{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const auto words = encode_value(static_cast<double>(matrix(row, column)));
            const int index = 2 * (3 * row + column);
            items[static_cast<std::size_t>(index)] = words[0];
            items[static_cast<std::size_t>(index + 1)] = words[1];
        }
    }
    return items;
}

Matrix3 X11CtmCodec::decode(const Items& items) {
    Matrix3 matrix;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const auto index = static_cast<std::size_t>(2 * (3 * row + column));
            matrix(row, column) = static_cast<float>(decode_value(items[index], items[index + 1]));
        }
    }
    return matrix;
}
