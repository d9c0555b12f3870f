#pragma once

#include <array>
#include <cmath>

// A 3x3 single-precision colour matrix, row-major, applied to a column vector (r, g, b).
// The arithmetic is spelled out element by element so that results are bit-for-bit the same on
// every compiler: the correction is compared against fixed figures.
struct Matrix3 {
    std::array<std::array<float, 3>, 3> m{};

    static Matrix3 identity() {
        Matrix3 result;
        for (int i = 0; i < 3; ++i) {
            result.m[i][i] = 1.0f;
        }
        return result;
    }

    // A NaN or an infinity would reach the screen as garbage or as the format's largest value.
    bool is_finite() const {
        for (const auto& row : m) {
            for (const float value : row) {
                if (!std::isfinite(value)) {
                    return false;
                }
            }
        }
        return true;
    }

    float operator()(int row, int column) const { return m[row][column]; }
    float& operator()(int row, int column) { return m[row][column]; }

    friend Matrix3 operator+(const Matrix3& a, const Matrix3& b) {
        Matrix3 result;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                result.m[i][j] = a.m[i][j] + b.m[i][j];
            }
        }
        return result;
    }

    friend Matrix3 operator-(const Matrix3& a, const Matrix3& b) {
        Matrix3 result;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                result.m[i][j] = a.m[i][j] - b.m[i][j];
            }
        }
        return result;
    }

    friend Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
        Matrix3 result;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                result.m[i][j] =
                    a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
            }
        }
        return result;
    }

    friend bool operator==(const Matrix3& a, const Matrix3& b) { return a.m == b.m; }
    friend bool operator!=(const Matrix3& a, const Matrix3& b) { return !(a == b); }
};
