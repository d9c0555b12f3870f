#pragma once

#include "color/Matrix3.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The display pipe's colour matrix as the X server's "CTM" output property holds it: nine numbers
// in row-major order (out = M * in), each a signed 31.32 fixed-point number in sign-magnitude form
// split into two 32-bit items, low word first.
class X11CtmCodec {
public:
    // The output property's name, as the drivers spell it.
    static constexpr const char* property_name = "CTM";
    static constexpr int item_count = 18;
    using Items = std::array<std::uint32_t, item_count>;

    static Items encode(const Matrix3& matrix);
    static Matrix3 decode(const Items& items);
    // Without the encoder, so that code free of the maths library can use it: 1.0 is a low word of
    // zero and a high word of one, 0.0 is all zeros.
    static constexpr Items identity() {
        Items items{};
        for (int diagonal = 0; diagonal < 3; ++diagonal) {
            items[static_cast<std::size_t>(8 * diagonal + 1)] = 1u;
        }
        return items;
    }

    // The two items of one value; values beyond the range of the format are clamped to it.
    static std::array<std::uint32_t, 2> encode_value(double value);
    static double decode_value(std::uint32_t low, std::uint32_t high);
};
