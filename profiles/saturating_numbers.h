// Conversions of setting values (floats that a user may set to anything, NaN and infinity included) into
// integers, counts and loop bounds without undefined behaviour.
//
// A plain static_cast of a float beyond the integer's range is undefined; these conversions truncate
// toward zero as the cast does for every value in range, and give the type's limit beyond it. Every value
// that fits is converted exactly as the cast would convert it.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// v truncated toward zero into Integer; below the range the lowest value, above it the highest, NaN gives
// `if_nan`.
template <class Integer>
constexpr Integer saturating_cast(double v, Integer if_nan = 0) {
    if (v != v) return if_nan;
    // The limits as doubles: the lowest is a power of two (exact); for the highest, compare with the
    // next power of two, which is exact, so a value that rounds up to it is already out of range.
    constexpr double kLowest = static_cast<double>(std::numeric_limits<Integer>::lowest());
    constexpr double kAboveHighest = 2.0 * static_cast<double>(std::numeric_limits<Integer>::max() / 2 + 1);
    if (v <= kLowest) return std::numeric_limits<Integer>::lowest();
    if (v >= kAboveHighest) return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(v);
}

inline int32_t saturating_int32(double v) {
    return saturating_cast<int32_t>(v);
}

// The count a setting asks for, truncated, at least 0 and at most `most` (NaN gives 0).
inline int32_t capped_count(double v, int32_t most) {
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(most)) return most;
    return static_cast<int32_t>(v);
}
