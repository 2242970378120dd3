/*
 * Row helpers of the per-layer cut: giving an owner key to cells at or below zero, replacing
 * values above a band with a far value, and filling a range. Ranges are inclusive first..last.
 * Each helper first hands the row to a 256-bit loop when AVX2 is present at run time. That loop
 * returns the first cell it did not do, so a four-lane loop takes further groups of four and a
 * scalar loop takes the tail.
 */
#include "slicing/internal/cut_rows.h"

#include <bit>
#include <cstring>

#include "platform/processor_features.h"
#include "platform/simd_lanes.h"

namespace {

#if defined(PLYVANDER_SIMD_X86)
// mark_owned_cells thirty-two cells at a time from `c` on, for processors with 256-bit vectors; returns
// the first cell it did not do.
__attribute__((target("avx2"))) int32_t mark_owned_thirty_two(const float* distances, uint8_t* owner,
                                                              int32_t c, int32_t last, uint8_t key,
                                                              bool& owns) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256i keys = _mm256_set1_epi8(static_cast<char>(key));
    // The packing below interleaves the 32-bit groups of four cells; this puts them back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // The bound is inclusive: with first 0 and last 70, this loop does cells 0..63 and returns 64;
    // the four-lane loop then does 64..67 and the scalar loop 68..70.
    for (; c + 32 <= last + 1; c += 32) {
        // The ordered compare is false for NaN, so NaN distances are never owned, as in the other
        // paths.
        const __m256i m0 =
            _mm256_castps_si256(_mm256_cmp_ps(_mm256_loadu_ps(distances + c), zero, _CMP_LE_OQ));
        const __m256i m1 =
            _mm256_castps_si256(_mm256_cmp_ps(_mm256_loadu_ps(distances + c + 8), zero, _CMP_LE_OQ));
        const __m256i m2 =
            _mm256_castps_si256(_mm256_cmp_ps(_mm256_loadu_ps(distances + c + 16), zero, _CMP_LE_OQ));
        const __m256i m3 =
            _mm256_castps_si256(_mm256_cmp_ps(_mm256_loadu_ps(distances + c + 24), zero, _CMP_LE_OQ));
        // The all-ones or zero lanes stay -1 or 0 through the saturating packs, so each byte is
        // 0xff or 0, one per cell.
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packs_epi16(_mm256_packs_epi32(m0, m1), _mm256_packs_epi32(m2, m3)), order);
        // One bit per byte; -1 means all 32 cells are owned, so the keys are stored without
        // reading the old bytes.
        const int32_t taken = _mm256_movemask_epi8(bytes);
        if (taken == 0) continue;
        owns = true;
        __m256i* const out = reinterpret_cast<__m256i*>(owner + c);
        if (taken == -1)
            _mm256_storeu_si256(out, keys);
        else
            _mm256_storeu_si256(out, _mm256_blendv_epi8(_mm256_loadu_si256(out), keys, bytes));
    }
    return c;
}

// clip_row eight cells at a time from `c` on; returns the first cell it did not do.
__attribute__((target("avx2"))) int32_t clip_eight(float* row, int32_t c, int32_t last, float band,
                                                   float far) {
    const __m256 band8 = _mm256_set1_ps(band), far8 = _mm256_set1_ps(far);
    for (; c + 8 <= last + 1; c += 8) {
        const __m256 v = _mm256_loadu_ps(row + c);
        // The ordered greater-than is false for NaN, so NaN cells stay as they are.
        _mm256_storeu_ps(row + c, _mm256_blendv_ps(v, far8, _mm256_cmp_ps(v, band8, _CMP_GT_OQ)));
    }
    return c;
}

// fill_row eight cells at a time from `c` on; returns the first cell it did not do.
__attribute__((target("avx2"))) int32_t fill_eight(float* row, int32_t c, int32_t last, float value) {
    const __m256 v = _mm256_set1_ps(value);
    for (; c + 8 <= last + 1; c += 8) _mm256_storeu_ps(row + c, v);
    return c;
}
#endif

}  // namespace

bool mark_owned_cells(const float* distances, uint8_t* owner, int32_t first, int32_t last, uint8_t key,
                      bool wide) {
    bool owns = false;
    int32_t c = first;
#if defined(PLYVANDER_SIMD_X86)
    // When `wide` is false the 32-cell path is skipped; the narrower loops give the same bytes.
    if (wide && processor_has_avx2()) c = mark_owned_thirty_two(distances, owner, c, last, key, owns);
#else
    (void)wide;
#endif
    uint32_t key4;
    // Four copies of the key, so a fully owned group of four is written by one four-byte copy.
    std::memset(&key4, key, sizeof key4);
    const Float4 zero = splat4(0.0f);
    for (; c + 4 <= last + 1; c += 4) {
        const uint32_t lanes = lane_bits(load4(distances + c) <= zero);
        if (lanes == 0) continue;
        owns = true;
        if (lanes == 0xf) {
            std::memcpy(owner + c, &key4, sizeof key4);
        } else {
            // Each pass clears the lowest set bit and writes that lane: lanes 0b0101 write cells c
            // and c + 2.
            for (uint32_t bits = lanes; bits != 0; bits &= bits - 1) owner[c + std::countr_zero(bits)] = key;
        }
    }
    for (; c <= last; ++c) {
        if (distances[c] <= 0.0f) {
            owner[c] = key;
            owns = true;
        }
    }
    return owns;
}

void clip_row(float* row, int32_t first, int32_t last, float band, float far) {
    int32_t c = first;
#if defined(PLYVANDER_SIMD_X86)
    if (processor_has_avx2()) c = clip_eight(row, c, last, band, far);
#endif
    const Float4 band4 = splat4(band), far4 = splat4(far);
    for (; c + 4 <= last + 1; c += 4) {
        const Float4 v = load4(row + c);
        // `v > band4` is false for NaN, so NaN lanes keep their value.
        store4(row + c, select4(v > band4, far4, v));
    }
    for (; c <= last; ++c) row[c] = row[c] > band ? far : row[c];
}

void fill_row(float* row, int32_t first, int32_t last, float value) {
    int32_t c = first;
#if defined(PLYVANDER_SIMD_X86)
    if (processor_has_avx2()) c = fill_eight(row, c, last, value);
#endif
    for (const Float4 v = splat4(value); c + 4 <= last + 1; c += 4) store4(row + c, v);
    for (; c <= last; ++c) row[c] = value;
}
