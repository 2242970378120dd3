// Bilinear sampling of half-float grids for the loops that sample one pair of grids at every point of a
// path: the corners are converted four at a time where every one is a normal half (almost every cell of a
// distance grid), with the results of the general conversion bit for bit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/half_float.h"
#include "slicing/internal/grid_clip.h"
#include "slicing/internal/simd4.h"

// The value of a half as a float, bit for bit its own conversion. A normal half only needs its exponent
// rebiased, which one integer addition does; zeros, subnormals, infinities and NaNs take the general
// conversion.
inline float half_value(half value) {
    const uint32_t bits = value.bits();
    const uint32_t exponent = bits & 0x7c00u;
    if (exponent == 0 || exponent == 0x7c00u) return static_cast<float>(value);
    const uint32_t rebiased = ((bits & 0x7fffu) << 13) + ((127u - 15u) << 23);
    return std::bit_cast<float>(rebiased | ((bits & 0x8000u) << 16));
}

// `sample_bilinear_half` on two half grids of the same size at once: `sample(x, y, a, b)` gives
// a = sample_bilinear_half(first, ...) and b = sample_bilinear_half(second, ...), bit for bit.
class HalfGridPairSampler {
  public:
    HalfGridPairSampler(const std::vector<half>& first, const std::vector<half>& second, int width,
                        int height)
        : first_(first), second_(second), width_(width) {
        first_rows_ = existing_rows(first.size(), width, height);
        second_rows_ = existing_rows(second.size(), width, height);
    }

    void sample(float x, float y, float& a, float& b) const {
        // Both grids whole and the point inside: the eight corners at once.
        if (first_rows_ == second_rows_ && !first_.empty() && !second_.empty() &&
            bilinear_cells_exist(x, y, width_, first_rows_)) {
            const int ix = static_cast<int>(x);
            const int iy = static_cast<int>(y);
            const float fx = x - static_cast<float>(ix);
            const float fy = y - static_cast<float>(iy);
            const size_t i = static_cast<size_t>(ix) + static_cast<size_t>(width_) * static_cast<size_t>(iy);
            Float4 p, q;
            if (corner_values(first_.data() + i, width_, p) && corner_values(second_.data() + i, width_, q)) {
                a = blend(p, fx, fy);
                b = blend(q, fx, fy);
                return;
            }
        }
        a = sample_one(first_, first_rows_, x, y);
        b = sample_one(second_, second_rows_, x, y);
    }

  private:
    typedef uint32_t Bits4 __attribute__((vector_size(16)));

    // The corners (i, i + 1, i + width, i + width + 1) as floats when all four are normal halves.
    static bool corner_values(const half* cell, int width, Float4& values) {
        uint32_t low = 0, high = 0;
        std::memcpy(&low, cell, sizeof low);
        std::memcpy(&high, cell + width, sizeof high);
        const Bits4 bits = {low & 0xffffu, low >> 16, high & 0xffffu, high >> 16};
        const Bits4 exponent = bits & 0x7c00u;
        const Mask4 special = (Mask4)((exponent == 0u) | (exponent == 0x7c00u));
        if (lane_bits(special) != 0) return false;
        const Bits4 rebiased = ((bits & 0x7fffu) << 13) + ((127u - 15u) << 23);
        values = (Float4)(rebiased | ((bits & 0x8000u) << 16));
        return true;
    }

    static float blend(Float4 g, float fx, float fy) {
        return (fx * g[3] + (1.0f - fx) * g[2]) * fy + (fx * g[1] + (1.0f - fx) * g[0]) * (1.0f - fy);
    }

    float sample_one(const std::vector<half>& grid, int rows, float x, float y) const {
        if (grid.empty()) return 0.0f;
        if (!bilinear_cells_exist(x, y, width_, rows)) return half_value(grid[0]);
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        const float fx = x - static_cast<float>(ix);
        const float fy = y - static_cast<float>(iy);
        const size_t i = static_cast<size_t>(ix) + static_cast<size_t>(width_) * static_cast<size_t>(iy);
        const Float4 g = {half_value(grid[i]), half_value(grid[i + 1]), half_value(grid[i + width_]),
                          half_value(grid[i + width_ + 1])};
        return blend(g, fx, fy);
    }

    const std::vector<half>& first_;
    const std::vector<half>& second_;
    int width_ = 0;
    int first_rows_ = 0, second_rows_ = 0;
};
