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
#include "platform/simd_lanes.h"
#include "slicing/internal/grid_clip.h"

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

// Lane by lane `yes` where the mask is set, else `no`.
inline Mask4 select_bits(Mask4 mask, Mask4 yes, Mask4 no) {
    return (yes & mask) | (no & ~mask);
}

// Four floats truncated to halves at once, bit for bit `half(value)` of each lane (see half_float.h):
// NaNs stay quiet NaNs with the top payload bits, magnitudes from 2^16 become infinities, normal halves
// keep the top ten mantissa bits, subnormal halves the truncated multiple of 2^-24, smaller magnitudes a
// zero of the same sign. Returns the halves' bits in the low 16 bits of the lanes; `values` gets each
// half's exact float value (for a normal half the input with the dropped mantissa bits cleared).
inline Mask4 floats_to_halves4(Float4 in, Float4& values) {
    typedef uint32_t Unsigned4 __attribute__((vector_size(16)));
    const Mask4 bits = (Mask4)in;
    const Mask4 sign = bits & INT32_MIN;
    const Mask4 magnitude = bits & INT32_MAX;  // compared as non-negative signed lanes
    const Mask4 is_nan = magnitude > 0x7f800000;
    const Mask4 is_infinite = magnitude >= 0x47800000;   // 2^16 and above, infinity included
    const Mask4 is_normal = magnitude >= 0x38800000;     // at least 2^-14
    const Mask4 is_subnormal = magnitude >= 0x33800000;  // at least 2^-24
    const Mask4 top = (Mask4)((Unsigned4)magnitude >> 13);
    const Mask4 kept_bits = bits & ~0x1fff;
    // Subnormal: |value| * 2^24 lies in [1, 1024) and converts exactly, truncated toward zero; other
    // lanes convert 0.
    const Float4 scaled = select4(is_subnormal, (Float4)magnitude * splat4(16777216.0f), splat4(0.0f));
    const Mask4 multiple = __builtin_convertvector(select4(is_normal, splat4(0.0f), scaled), Mask4);
    const Mask4 small_value = (Mask4)(__builtin_convertvector(multiple, Float4) * splat4(1.0f / 16777216.0f));
    Mask4 h = select_bits(is_normal, top - (112 << 10), multiple);
    Mask4 wide = select_bits(is_normal, kept_bits, small_value | sign);
    h = select_bits(is_infinite, Mask4{} + 0x7c00, h);
    wide = select_bits(is_infinite, sign | 0x7f800000, wide);
    h = select_bits(is_nan, 0x7e00 | (top & 0x3ff), h);
    wide = select_bits(is_nan, (bits | 0x00400000) & ~0x1fff, wide);
    values = (Float4)wide;
    return h | (Mask4)((Unsigned4)sign >> 16);
}

// Stores the low 16 bits of the four lanes as four halves.
inline void store_halves4(Mask4 bits, half* out) {
    store_low16x4(bits, static_cast<void*>(out));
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
