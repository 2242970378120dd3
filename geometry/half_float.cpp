#include "geometry/half_float.h"

#include <cstring>

#include "platform/processor_features.h"
#include "platform/simd_lanes.h"

namespace {

#if defined(PLYVANDER_SIMD_X86)
// Eight halves at a time with the processor's half conversion, for processors that have it. It is exact
// for every half but a signalling NaN, which it makes quiet: a block holding one is converted one half at
// a time. Returns the number of halves converted (a multiple of eight).
__attribute__((target("avx2,f16c"))) size_t halves_to_floats_by_eight(const half* in, float* out,
                                                                      size_t count) {
    const __m128i magnitude_bits = _mm_set1_epi16(0x7fff);
    const __m128i infinity = _mm_set1_epi16(0x7c00), quiet_nan = _mm_set1_epi16(0x7e00);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Signalling NaNs: magnitudes above infinity's and below the first quiet NaN's.
        const __m128i magnitude = _mm_and_si128(bits, magnitude_bits);
        const __m128i signalling =
            _mm_and_si128(_mm_cmpgt_epi16(magnitude, infinity), _mm_cmplt_epi16(magnitude, quiet_nan));
        if (_mm_movemask_epi8(signalling) != 0) {
            for (size_t k = i; k < i + 8; ++k) out[k] = static_cast<float>(in[k]);
            continue;
        }
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(bits));
    }
    return i;
}
#endif

}  // namespace

void floats_to_halves(const float* in, half* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = half(in[i]);
}

void halves_to_floats(const half* in, float* out, size_t count) {
    size_t i = 0;
#if defined(PLYVANDER_SIMD_X86)
    if (count >= 8 && processor_has_avx2_f16c()) i = halves_to_floats_by_eight(in, out, count);
#endif
#if defined(PLYVANDER_SIMD_X86)
    // Four at a time with the same exact results: a normal half's bits moved into a float and scaled by
    // 2^112 (which restores the exponent bias), a subnormal's significand times 2^-24, infinity and NaN
    // with the top exponent, then the sign.
    const __m128i exponent_bits = _mm_set1_epi32(0x7c00);
    const __m128 rebias = _mm_set1_ps(0x1p112f), subnormal_unit = _mm_set1_ps(0x1p-24f);
    for (; i + 4 <= count; i += 4) {
        __m128i bits;
        std::memcpy(&bits, in + i, 8);
        bits = _mm_unpacklo_epi16(_mm_loadl_epi64(&bits), _mm_setzero_si128());
        const __m128i sign = _mm_slli_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x8000)), 16);
        const __m128i magnitude = _mm_slli_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x7fff)), 13);
        const __m128i exponent = _mm_and_si128(bits, exponent_bits);
        const __m128 normal = _mm_mul_ps(_mm_castsi128_ps(magnitude), rebias);
        const __m128 subnormal =
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(bits, _mm_set1_epi32(0x03ff))), subnormal_unit);
        const __m128i is_subnormal = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
        const __m128i is_special = _mm_cmpeq_epi32(exponent, exponent_bits);
        __m128i value = _mm_or_si128(_mm_and_si128(is_subnormal, _mm_castps_si128(subnormal)),
                                     _mm_andnot_si128(is_subnormal, _mm_castps_si128(normal)));
        const __m128i special = _mm_or_si128(magnitude, _mm_set1_epi32(0x7f800000));
        value = _mm_or_si128(_mm_and_si128(is_special, special), _mm_andnot_si128(is_special, value));
        value = _mm_or_si128(value, sign);
        std::memcpy(out + i, &value, sizeof value);
    }
#endif
    for (; i < count; ++i) out[i] = static_cast<float>(in[i]);
}
