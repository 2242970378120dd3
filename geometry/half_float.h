// half: the 16-bit IEEE 754 floating-point number (1 sign bit, 5 exponent bits, 10 mantissa bits) in
// which the packed distance grids keep their cells, halving the memory of a float grid.
//
// Conversions:
// - float -> half truncates the mantissa (rounds toward zero). Magnitudes of 2^16 and above become
//   infinity with the sign kept; magnitudes in [65504, 65536) truncate to the largest finite half,
//   65504. Magnitudes below the smallest subnormal half (2^-24) become a zero of the same sign. A NaN stays
//   a NaN (quiet, sign kept).
// - half -> float is exact (every half value is a float value), NaN payloads and the sign of zero kept.
// Comparison with == is IEEE equality: +0 equals -0, a NaN equals nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// Bit pattern of the half that `value` truncates to (see above).
constexpr uint16_t float_to_half_bits(float value) {
    const uint32_t f = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((f >> 16) & 0x8000u);
    const uint32_t magnitude = f & 0x7fffffffu;
    const uint32_t mantissa = f & 0x007fffffu;
    const int32_t exponent = static_cast<int32_t>(magnitude >> 23);  // biased by 127
    if (magnitude > 0x7f800000u) {
        // NaN: keep the top payload bits and force the quiet bit so it cannot turn into infinity.
        return static_cast<uint16_t>(sign | 0x7e00u | (mantissa >> 13));
    }
    if (exponent >= 127 + 16) return static_cast<uint16_t>(sign | 0x7c00u);  // infinity, or beyond 2^16
    if (exponent >= 127 - 14) {                                              // normal half
        return static_cast<uint16_t>(sign | ((exponent - 127 + 15) << 10) | (mantissa >> 13));
    }
    if (exponent >= 127 - 24) {  // subnormal half: the significand with its leading 1, shifted down
        const uint32_t significand = mantissa | 0x00800000u;
        return static_cast<uint16_t>(sign | (significand >> (126 - exponent)));
    }
    return sign;  // too small: a zero of the same sign
}

// The float whose value the half bit pattern `bits` holds; exact.
constexpr float half_bits_to_float(uint16_t bits) {
    const uint32_t sign = static_cast<uint32_t>(bits & 0x8000u) << 16;
    const uint32_t exponent = (bits >> 10) & 0x1fu;
    const uint32_t mantissa = bits & 0x03ffu;
    if (exponent == 0x1fu) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 127 - 15) << 23) | (mantissa << 13));
    // Zero or subnormal: mantissa * 2^-24, exact in float.
    const float magnitude = static_cast<float>(mantissa) * (1.0f / 16777216.0f);
    return sign ? -magnitude : magnitude;
}

class half {
  public:
    // +0.
    constexpr half() = default;
    // Truncating conversion, see the top of this file.
    constexpr explicit half(float value) : bits_(float_to_half_bits(value)) {}
    // Exact conversion.
    constexpr operator float() const { return half_bits_to_float(bits_); }

    static constexpr half from_bits(uint16_t bits) {
        half h;
        h.bits_ = bits;
        return h;
    }
    constexpr uint16_t bits() const { return bits_; }
    constexpr bool is_nan() const { return (bits_ & 0x7fffu) > 0x7c00u; }

    // IEEE equality: +0 == -0; a NaN is unequal to everything, itself included.
    friend constexpr bool operator==(half a, half b) {
        if (a.is_nan() || b.is_nan()) return false;
        return a.bits_ == b.bits_ || ((a.bits_ | b.bits_) & 0x7fffu) == 0;
    }

  private:
    uint16_t bits_ = 0;
};

static_assert(sizeof(half) == 2, "half must be exactly 16 bits so grids of it are half the size of floats");

// Converts `count` floats to halves (truncating) and halves to floats (exact); the arrays must not overlap.
void floats_to_halves(const float* in, half* out, size_t count);
void halves_to_floats(const half* in, float* out, size_t count);
