// Vector lanes: the one place that knows which processors and compilers the vector code is built for, and
// the lane types the vector code works in.
//
// PLYVANDER_SIMD_X86 is defined where the compiler targets x86 with SSE2 and takes GCC's vector extensions
// and per-function processor targets (GCC, Clang). Only then is code for wider lanes built, in functions
// marked for their processor target (__attribute__((target("avx2")))), and it runs only where the
// processor has them (processor_features.h); everywhere else the plain paths run, which give the same
// results.
//
// Four single-precision lanes (Float4, Mask4) serve every build: GCC vector types with the few operations
// they lack as operators. Eight lanes (Float8, Mask8) are for the functions with a 256-bit target. Every
// lane does the same IEEE single-precision arithmetic as scalar code, so results match a lane-by-lane
// loop bit for bit.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define PLYVANDER_SIMD_X86 1
#endif

#if defined(__SSE2__)
#include <immintrin.h>
#endif

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Mask4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int32_t Mask8 __attribute__((vector_size(32)));

inline Float4 splat4(float v) {
    return Float4{v, v, v, v};
}
inline Float4 load4(const float* p) {
    Float4 value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
inline void store4(float* p, Float4 value) {
    std::memcpy(p, &value, sizeof value);
}
inline Float4 select4(Mask4 mask, Float4 yes, Float4 no) {
    return (Float4)(((Mask4)yes & mask) | ((Mask4)no & ~mask));
}
inline Float4 abs4(Float4 v) {
    return (Float4)((Mask4)v & ~(Mask4)splat4(-0.0f));
}
#if defined(__SSE2__)
inline Float4 max4(Float4 a, Float4 b) {
    return (Float4)_mm_max_ps((__m128)a, (__m128)b);
}
inline Float4 min4(Float4 a, Float4 b) {
    return (Float4)_mm_min_ps((__m128)a, (__m128)b);
}
inline Float4 sqrt4(Float4 v) {
    return (Float4)_mm_sqrt_ps((__m128)v);
}
// Bit k set when lane k of the mask is set.
inline uint32_t lane_bits(Mask4 mask) {
    return static_cast<uint32_t>(_mm_movemask_ps((__m128)mask));
}
#else
inline Float4 max4(Float4 a, Float4 b) {
    return select4(a > b, a, b);
}
inline Float4 min4(Float4 a, Float4 b) {
    return select4(a < b, a, b);
}
inline Float4 sqrt4(Float4 v) {
    return Float4{__builtin_sqrtf(v[0]), __builtin_sqrtf(v[1]), __builtin_sqrtf(v[2]), __builtin_sqrtf(v[3])};
}
inline uint32_t lane_bits(Mask4 mask) {
    return (mask[0] & 1u) | (mask[1] & 2u) | (mask[2] & 4u) | (mask[3] & 8u);
}
#endif

// Stores the low 16 bits of the four lanes as four 16-bit values.
inline void store_low16x4(Mask4 bits, void* out) {
#if defined(PLYVANDER_SIMD_X86)
    // Sign-extended from 16 bits, the lanes pack without saturating.
    const __m128i wide = _mm_srai_epi32(_mm_slli_epi32((__m128i)bits, 16), 16);
    const __m128i packed = _mm_packs_epi32(wide, wide);
    std::memcpy(out, &packed, 4 * sizeof(int16_t));
#else
    const int16_t low[4] = {static_cast<int16_t>(bits[0]), static_cast<int16_t>(bits[1]),
                            static_cast<int16_t>(bits[2]), static_cast<int16_t>(bits[3])};
    std::memcpy(out, low, sizeof low);
#endif
}

// Four int16 values widened to 32-bit lanes, sign kept.
inline Mask4 load_int16x4(const int16_t* in) {
#if defined(PLYVANDER_SIMD_X86)
    int64_t four = 0;
    std::memcpy(&four, in, sizeof four);
    const __m128i values = _mm_cvtsi64_si128(four);
    // Each value in the high half of its lane, then shifted down with its sign.
    return (Mask4)_mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16);
#else
    return Mask4{in[0], in[1], in[2], in[3]};
#endif
}

#if defined(PLYVANDER_SIMD_X86)
// Eight lanes, for functions with a 256-bit processor target (they inline into those alone).
__attribute__((target("avx"), always_inline)) inline Float8 load8(const float* p) {
    return (Float8)_mm256_loadu_ps(p);
}
__attribute__((target("avx"), always_inline)) inline Float8 max8(Float8 a, Float8 b) {
    return (Float8)_mm256_max_ps((__m256)a, (__m256)b);
}
__attribute__((target("avx"), always_inline)) inline Float8 min8(Float8 a, Float8 b) {
    return (Float8)_mm256_min_ps((__m256)a, (__m256)b);
}
// Bit k set when lane k of the mask is set.
__attribute__((target("avx"), always_inline)) inline uint32_t lane_bits8(Mask8 mask) {
    return static_cast<uint32_t>(_mm256_movemask_ps((__m256)mask));
}
#endif
