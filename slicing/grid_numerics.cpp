#include "slicing/grid_numerics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/processor_features.h"
#include "platform/simd_lanes.h"
#include "slicing/internal/grid_clip.h"

namespace {

template <class Cell>
float sample_bilinear_cells(const std::vector<Cell>& grid, int width, int height, float x, float y) {
    if (grid.empty()) return 0.0f;
    const int rows = existing_rows(grid.size(), width, height);
    if (!bilinear_cells_exist(x, y, width, rows)) return static_cast<float>(grid[0]);
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const size_t i = static_cast<size_t>(ix) + static_cast<size_t>(width) * static_cast<size_t>(iy);
    const float g00 = static_cast<float>(grid[i]);
    const float g10 = static_cast<float>(grid[i + 1]);
    const float g01 = static_cast<float>(grid[i + width]);
    const float g11 = static_cast<float>(grid[i + width + 1]);
    return (fx * g11 + (1.0f - fx) * g01) * fy + (fx * g10 + (1.0f - fx) * g00) * (1.0f - fy);
}

// trunc(value) clamped to lo..hi without ever converting an out-of-range float to int.
int truncate_clamped(float value, int lo, int hi) {
    if (!(value > static_cast<float>(lo))) return lo;
    if (!(value < static_cast<float>(hi))) return hi;
    return std::clamp(static_cast<int>(value), lo, hi);
}

// One candidate of the vector distance transform: replaces (u, v) when strictly shorter.
// Written as selects rather than a branch: which candidate wins is unpredictable, and mispredicted
// branches would dominate the transform's time.
inline void take_if_shorter(float& u, float& v, float& length_sq, float cu, float cv) {
    const float candidate = cu * cu + cv * cv;
    const bool shorter = length_sq > candidate;
    u = shorter ? cu : u;
    v = shorter ? cv : v;
    length_sq = shorter ? candidate : length_sq;
}

// Squared length of (u, v), computed as every comparison of the transform computes it.
inline float length_sq(float u, float v) {
    return u * u + v * v;
}

// The successor of a non-negative float (the next float above it), so that "a < successor(b)" holds
// exactly when "a <= b". Infinity and NaN stay as they are.
inline float successor(float value) {
    if (!(value < std::numeric_limits<float>::infinity())) return value;
    return std::bit_cast<float>(std::bit_cast<uint32_t>(value) + 1u);
}

// Which of the four cells x, x + step, x + 2 step, x + 3 step (bit k for x + k step) would take the vector
// of its predecessor, shifted by (shift, 0), as that vector stands now: its squared length below the
// cell's threshold.
//
// With kNotSame, a cell whose vector is bit for bit the candidate does not count as taking: taking it would
// change nothing, and its successor is offered the same vector either way.
template <int kStep, bool kNotSame>
uint32_t takes_of_four(const float* u, const float* v, const float* threshold, int x, Float4 shift) {
    // Lanes hold the cells x .. x + 3, or x - 3 .. x going back.
    const int own = kStep > 0 ? x : x - 3;
    const Float4 cu = load4(u + own - kStep) + shift, cv = load4(v + own - kStep);
    Mask4 takes = cu * cu + cv * cv < load4(threshold + own);
    if constexpr (kNotSame)
        takes &= ~(((Mask4)cu == (Mask4)load4(u + own)) & ((Mask4)cv == (Mask4)load4(v + own)));
    if constexpr (kStep > 0) {
        return lane_bits(takes);
    } else {
        // The lane bits come in reverse order.
        static constexpr uint8_t kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        return kReversed[lane_bits(takes)];
    }
}

#if defined(PLYVANDER_SIMD_X86)

// takes_of_four on sixteen cells (bit k for x + k step), for processors with 256-bit vectors: the same
// single-precision operations lane by lane (no fused multiply-add).
template <int kStep, bool kNotSame>
__attribute__((target("avx2"))) uint32_t takes_of_sixteen(const float* u, const float* v,
                                                          const float* threshold, int x, float shift) {
    // Lanes hold the cells x .. x + 15, or x - 15 .. x going back.
    const int own = kStep > 0 ? x : x - 15;
    const __m256 shift8 = _mm256_set1_ps(shift);
    uint32_t bits = 0;
    for (int half = 0; half < 2; ++half) {
        const int o = own + 8 * half;
        const __m256 cu = _mm256_add_ps(_mm256_loadu_ps(u + o - kStep), shift8);
        const __m256 cv = _mm256_loadu_ps(v + o - kStep);
        __m256 takes = _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(cu, cu), _mm256_mul_ps(cv, cv)),
                                     _mm256_loadu_ps(threshold + o), _CMP_LT_OQ);
        if constexpr (kNotSame) {
            const __m256i same_u = _mm256_cmpeq_epi32(
                _mm256_castps_si256(cu), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + o)));
            const __m256i same_v = _mm256_cmpeq_epi32(
                _mm256_castps_si256(cv), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + o)));
            takes = _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_and_si256(same_u, same_v)), takes);
        }
        bits |= static_cast<uint32_t>(_mm256_movemask_ps(takes)) << (8 * half);
    }
    if constexpr (kStep > 0) {
        return bits;
    } else {
        // The lane bits come in reverse order.
        static constexpr auto kReversed = [] {
            std::array<uint8_t, 256> table{};
            for (int b = 0; b < 256; ++b)
                for (int k = 0; k < 8; ++k)
                    if (b & (1 << k)) table[b] |= static_cast<uint8_t>(1 << (7 - k));
            return table;
        }();
        return static_cast<uint32_t>(kReversed[bits >> 8]) | static_cast<uint32_t>(kReversed[bits & 0xff])
                                                                 << 8;
    }
}
#endif

// True when the floats a and b have the same bits.
inline bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// One sweep along a row over x = first, first + step, ..., last (step +1 or -1): every cell takes the
// vector of the cell visited before it, shifted by (shift, 0), when that candidate's squared length is
// below the cell's threshold; `length` follows the cell's vector. Nothing happens when `last` lies before
// `first`.
//
// The candidate depends on the previous cell's outcome, so this is the one sequential chain of the
// transform. But a cell whose predecessor kept its own vector is offered that vector as it stood before
// the sweep, which can be tested for many cells at once; only the runs of cells that take (where the
// carried vector moves on) are followed one cell at a time. Most cells keep their own vector. Sixteen
// cells are tested together, so that whether a stretch holds any cell that takes is seldom in doubt.
// kNotSame (for thresholds that let an equally long candidate win): a cell offered its own vector bit for
// bit keeps it, which ends the run as taking it would have changed nothing.
template <int kStep, bool kNotSame = false>
void chain_sweep(float* u, float* v, float* length, const float* threshold, int first, int last,
                 float shift) {
    if ((last - first) * kStep < 0) return;
    const Float4 shift4 = splat4(shift);
    // Cell c takes its predecessor's vector, which is carried on while the next cells take it; returns the
    // first cell that keeps its own vector (last + step when none).
    auto run_from = [&](int c) {
        float carried_u = u[c - kStep];
        const float carried_v = v[c - kStep];
        for (; c != last + kStep; c += kStep) {
            const float cu = carried_u + shift;
            const float candidate = length_sq(cu, carried_v);
            if (!(candidate < threshold[c])) break;
            if (kNotSame && same_bits(cu, u[c]) && same_bits(carried_v, v[c])) break;
            u[c] = cu;
            v[c] = carried_v;
            length[c] = candidate;
            carried_u = cu;
        }
        return c;
    };
    int x = first;
#if defined(PLYVANDER_SIMD_X86)
    const bool wide = processor_has_avx2();
#endif
    while ((last - x) * kStep >= 15) {
        // Bit k: cell x + k step takes, should its predecessor be unchanged.
        uint32_t takes;
#if defined(PLYVANDER_SIMD_X86)
        if (wide)
            takes = takes_of_sixteen<kStep, kNotSame>(u, v, threshold, x, shift);
        else
#endif
            takes = takes_of_four<kStep, kNotSame>(u, v, threshold, x, shift4) |
                    takes_of_four<kStep, kNotSame>(u, v, threshold, x + 4 * kStep, shift4) << 4 |
                    takes_of_four<kStep, kNotSame>(u, v, threshold, x + 8 * kStep, shift4) << 8 |
                    takes_of_four<kStep, kNotSame>(u, v, threshold, x + 12 * kStep, shift4) << 12;
        int next = x + 16 * kStep;
        while (takes != 0) {
            const int kept = run_from(x + std::countr_zero(takes) * kStep);
            if (kept == last + kStep) return;
            // Every cell up to the one that kept its vector is settled; the next cell's predecessor is
            // unchanged again.
            const int settled = (kept - x) * kStep;
            if (settled >= 15) {
                next = kept + kStep;
                break;
            }
            takes &= ~((2u << settled) - 1);
        }
        x = next;
    }
    // The last few cells: four at a time, then one at a time.
    for (;;) {
        bool found = false;
        for (; (last - x) * kStep >= 3; x += 4 * kStep) {
            const uint32_t takes = takes_of_four<kStep, kNotSame>(u, v, threshold, x, shift4);
            if (takes != 0) {
                x += std::countr_zero(takes) * kStep;
                found = true;
                break;
            }
        }
        if (!found) {
            for (; x != last + kStep; x += kStep) {
                const float cu = u[x - kStep] + shift;
                if (length_sq(cu, v[x - kStep]) < threshold[x] &&
                    !(kNotSame && same_bits(cu, u[x]) && same_bits(v[x - kStep], v[x]))) {
                    found = true;
                    break;
                }
            }
            if (!found) return;
        }
        x = run_from(x);
        if (x == last + kStep) return;
        x += kStep;
    }
}

// take_if_shorter on four cells.
inline void take_if_shorter4(Float4& u, Float4& v, Float4& length, Float4 cu, Float4 cv) {
    const Float4 candidate = cu * cu + cv * cv;
    const Mask4 shorter = length > candidate;
    u = select4(shorter, cu, u);
    v = select4(shorter, cv, v);
    length = select4(shorter, candidate, length);
}

#if defined(PLYVANDER_SIMD_X86)
// take_if_shorter on eight cells.
__attribute__((target("avx2"), always_inline)) inline void take_if_shorter8(__m256& cu, __m256& cv,
                                                                            __m256& len,
                                                                            const __m256& candidate_u,
                                                                            const __m256& candidate_v) {
    const __m256 candidate =
        _mm256_add_ps(_mm256_mul_ps(candidate_u, candidate_u), _mm256_mul_ps(candidate_v, candidate_v));
    const __m256 shorter = _mm256_cmp_ps(len, candidate, _CMP_GT_OQ);
    cu = _mm256_blendv_ps(cu, candidate_u, shorter);
    cv = _mm256_blendv_ps(cv, candidate_v, shorter);
    len = _mm256_blendv_ps(len, candidate, shorter);
}

// take_from_row on eight cells at a time, for processors with 256-bit vectors: the same single-precision
// operations lane by lane (no fused multiply-add), so the same results bit for bit. Starts at x and
// returns the first cell it left.
__attribute__((target("avx2"))) int take_from_row_eight(float* u, float* v, const float* n_u,
                                                        const float* n_v, float dv, int x, int x1,
                                                        float* length, float* threshold) {
    const __m256 one = _mm256_set1_ps(1.0f), dv8 = _mm256_set1_ps(dv);
    for (; x + 7 <= x1 - 1; x += 8) {
        __m256 cu = _mm256_loadu_ps(u + x);
        __m256 cv = _mm256_loadu_ps(v + x);
        const __m256 own_len = _mm256_add_ps(_mm256_mul_ps(cu, cu), _mm256_mul_ps(cv, cv));
        __m256 len = own_len;
        take_if_shorter8(cu, cv, len, _mm256_sub_ps(_mm256_loadu_ps(n_u + x - 1), one),
                         _mm256_add_ps(_mm256_loadu_ps(n_v + x - 1), dv8));
        take_if_shorter8(cu, cv, len, _mm256_loadu_ps(n_u + x), _mm256_add_ps(_mm256_loadu_ps(n_v + x), dv8));
        take_if_shorter8(cu, cv, len, _mm256_add_ps(_mm256_loadu_ps(n_u + x + 1), one),
                         _mm256_add_ps(_mm256_loadu_ps(n_v + x + 1), dv8));
        _mm256_storeu_ps(u + x, cu);
        _mm256_storeu_ps(v + x, cv);
        _mm256_storeu_ps(length + x, len);
        if (threshold != nullptr) {
            const __m256 from_row = _mm256_cmp_ps(len, own_len, _CMP_LT_OQ);
            const __m256 next =
                _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(len), _mm256_set1_epi32(1)));
            _mm256_storeu_ps(threshold + x, _mm256_blendv_ps(len, next, from_row));
        }
    }
    return x;
}

#endif

// For the cells x0 + 1 .. x1 - 1 of a row (u, v): takes the shortest of the cell's own vector and the
// candidates of the neighbouring row (n_u, n_v) at x - 1, x and x + 1, shifted by (-1, dv), (0, dv) and
// (1, dv), in that order, the first of equals winning; several cells at a time, as the candidates do not
// depend on one another. Writes the squared length of every cell's vector x0 .. x1 to `length`, and, when
// asked for, to `threshold` the length below which a candidate that ranks between the own vector and the
// neighbouring row's wins: the winner's length, or its successor when the winner came from that row.
void take_from_row(float* u, float* v, const float* n_u, const float* n_v, float dv, int x0, int x1,
                   float* length, float* threshold) {
    length[x0] = length_sq(u[x0], v[x0]);
    length[x1] = length_sq(u[x1], v[x1]);
    const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Float4 dv4 = {dv, dv, dv, dv};
    int x = x0 + 1;
#if defined(PLYVANDER_SIMD_X86)
    if (processor_has_avx2()) x = take_from_row_eight(u, v, n_u, n_v, dv, x, x1, length, threshold);
#endif
    for (; x + 3 <= x1 - 1; x += 4) {
        Float4 cu = load4(u + x);
        Float4 cv = load4(v + x);
        const Float4 own_len = cu * cu + cv * cv;
        Float4 len = own_len;
        take_if_shorter4(cu, cv, len, load4(n_u + x - 1) - one, load4(n_v + x - 1) + dv4);
        take_if_shorter4(cu, cv, len, load4(n_u + x), load4(n_v + x) + dv4);
        take_if_shorter4(cu, cv, len, load4(n_u + x + 1) + one, load4(n_v + x + 1) + dv4);
        store4(u + x, cu);
        store4(v + x, cv);
        store4(length + x, len);
        if (threshold == nullptr) continue;
        const Mask4 from_row = len < own_len;
        const Float4 next = (Float4)((Mask4)len + 1);
        store4(threshold + x, select4(from_row, next, len));
    }
    for (; x <= x1 - 1; ++x) {
        float cu = u[x];
        float cv = v[x];
        const float own_len = length_sq(cu, cv);
        float len = own_len;
        take_if_shorter(cu, cv, len, n_u[x - 1] - 1.0f, n_v[x - 1] + dv);
        take_if_shorter(cu, cv, len, n_u[x], n_v[x] + dv);
        take_if_shorter(cu, cv, len, n_u[x + 1] + 1.0f, n_v[x + 1] + dv);
        u[x] = cu;
        v[x] = cv;
        length[x] = len;
        if (threshold != nullptr) threshold[x] = len < own_len ? successor(len) : len;
    }
}

// Per-thread rows of squared lengths and thresholds, kept between calls.
struct SweepScratch {
    std::vector<float> length, threshold;
};
SweepScratch& sweep_scratch(int width) {
    thread_local SweepScratch scratch;
    if (scratch.length.size() < static_cast<size_t>(width)) {
        scratch.length.resize(static_cast<size_t>(width));
        scratch.threshold.resize(static_cast<size_t>(width));
    }
    return scratch;
}

}  // namespace

float sample_bilinear(const std::vector<float>& grid, int width, int height, float x, float y) {
    return sample_bilinear_cells(grid, width, height, x, y);
}

float sample_bilinear_half(const std::vector<half>& grid, int width, int height, float x, float y) {
    return sample_bilinear_cells(grid, width, height, x, y);
}

float refine_parabolic_peak(float s0, float s1, float s2, float& offset, float& value) {
    const float curvature = s0 + s2 - 2.0f * s1;
    if (!(curvature > 0.0f)) return curvature;
    const float slope = (s2 - s0) / 2.0f;
    float vertex = -slope / curvature;
    offset = vertex;
    if (!(std::fabs(vertex) <= 0.5f)) return curvature;
    value = s1 - 0.75f * std::fabs(slope) + (0.5f * curvature * vertex + slope) * vertex;
    // The parabola's vertex lags the true minimum of a cone-shaped distance field; a cubic in the
    // offset's magnitude corrects most of that.
    const double t = std::fabs(vertex);
    const float correction = static_cast<float>(((1.97322 * t - 2.8263) * t + 0.92152) * t);
    if (vertex > 0.0f) vertex += correction;
    if (vertex < 0.0f) vertex -= correction;
    offset = vertex;
    return curvature;
}

int nearest_nonzero_cell(float x, float y, const std::vector<int>& grid, int width, int height,
                         float window_cells) {
    const int rows = existing_rows(grid.size(), width, height);
    if (rows == 0) return 0;
    // A window wholly outside the grid (or NaN coordinates) gives an empty range.
    const int row_first = truncate_clamped(y - window_cells, 0, rows);
    const int row_last = truncate_clamped(y + 1.0f + window_cells, -1, rows - 1);
    const int col_first = truncate_clamped(x - window_cells, 0, width);
    const int col_last = truncate_clamped(x + 1.0f + window_cells, -1, width - 1);
    int best_label = 0;
    float best_distance_sq = 1e20f;
    for (int row = row_first; row <= row_last; ++row) {
        const int* line = grid.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
        const double dy = static_cast<double>(static_cast<float>(row) - y);
        for (int col = col_first; col <= col_last; ++col) {
            if (line[col] == 0) continue;
            const double dx = static_cast<double>(static_cast<float>(col) - x);
            const float distance_sq = static_cast<float>(dx * dx + dy * dy);
            if (distance_sq < best_distance_sq) {
                best_distance_sq = distance_sq;
                best_label = std::abs(line[col]);
            }
        }
    }
    return best_label;
}

void distance_transform(std::span<float> u, std::span<float> v, int width, int height, int x0, int x1, int y0,
                        int y1) {
    distance_transform_rows(u, v, width, height, x0, x1, y0, y1, {});
}

void distance_transform_rows(std::span<float> u, std::span<float> v, int width, int height, int x0, int x1,
                             int y0, int y1, const std::function<void(int, const float*)>& row_done,
                             int seeded_from, int kept_from) {
    const int rows = existing_rows(std::min(u.size(), v.size()), width, height);
    if (rows == 0 || !clip_to_grid(x0, x1, y0, y1, width, rows)) return;
    const size_t w = static_cast<size_t>(width);
    float* const U = u.data();
    float* const V = v.data();
    SweepScratch& scratch = sweep_scratch(width);
    float* const length = scratch.length.data();
    float* const threshold = scratch.threshold.data();

    // Each row first takes, four cells at a time, the shortest of its own vector and the candidates from
    // the neighbouring row (which do not depend on one another), then runs the sweeps along the row. The
    // result is that of taking the candidates of every cell one by one in the order given in the header.

    // Forward pass: own, lower-left, lower, lower-right; then left (strictly shorter), then right.
    for (int y = std::max(y0 + 1, seeded_from); y <= y1; ++y) {
        float* const ur = U + y * w;
        float* const vr = V + y * w;
        take_from_row(ur, vr, ur - w, vr - w, -1.0f, x0, x1, length, nullptr);
        chain_sweep<1>(ur, vr, length, length, x0 + 1, x1 - 1, -1.0f);
        chain_sweep<-1>(ur, vr, length, length, x1 - 1, x0, 1.0f);
    }
    // The backward pass leaves the last row as it is (whose lengths the forward pass found, when it ran).
    if (row_done) {
        if (std::max(y0 + 1, seeded_from) > y1)
            for (int x = x0; x <= x1; ++x) length[x] = length_sq(U[x + y1 * w], V[x + y1 * w]);
        row_done(y1, length);
    }

    // Backward pass: own, right, upper-left, upper, upper-right, the first of equals winning; then left.
    // The right candidate, which comes second, wins when strictly shorter than the cell's own vector and
    // no longer than a winner from the row above.
    // (Kept rows start below the first seeded row, and within the rectangle.)
    const int last = kept_from > y0 ? std::min({kept_from, std::max(seeded_from, y0 + 1) - 1, y1}) : y0;
    for (int y = y1 - 1; y >= last; --y) {
        float* const ur = U + y * w;
        float* const vr = V + y * w;
        take_from_row(ur, vr, ur + w, vr + w, 1.0f, x0, x1, length, threshold);
        chain_sweep<-1, true>(ur, vr, length, threshold, x1 - 1, x0 + 1, 1.0f);
        chain_sweep<1>(ur, vr, length, length, x0 + 1, x1, -1.0f);
        if (row_done) row_done(y, length);
    }
}

namespace {

// The scan-line fill of flood_fill_relabel: the area of `old_label` around the start relabelled span by span
// within the window, counting the contacts of its boundary with positive labels (and the window's edge) and
// with labels of at most 0.
struct SpanFill {
    struct Cell {
        int x, y;
    };
    int* g;
    size_t w;
    int old_label, new_label;
    int xmin, xmax, ymin, ymax;
    std::vector<RowSpan>& spans;
    long long positive = 0;
    long long non_positive = 0;
    std::vector<Cell> stack;
    std::vector<int> seeds_below;  // columns in row y - 1
    std::vector<int> seeds_above;  // columns in row y + 1

    void count_contact(int neighbour) {
        if (neighbour == old_label || neighbour == new_label) return;
        if (neighbour <= 0) {
            ++non_positive;
        } else {
            ++positive;
        }
    }

    // Relabels the span of `cell` (still of the old label), notes it, and stacks the cells that start the
    // runs of the old label next to it in the rows below and above.
    void fill_span(Cell cell) {
        int* const row = g + cell.y * w;
        int first = cell.x;
        while (first > xmin && row[first - 1] == old_label) --first;
        if (first == xmin) {
            ++positive;  // the window edge
        } else if (row[first - 1] < 0) {
            ++non_positive;
        } else {
            ++positive;
        }
        const bool look_below = cell.y > ymin;
        const bool look_above = cell.y < ymax;
        int* const below = row - (look_below ? w : 0);
        int* const above = row + (look_above ? w : 0);
        seeds_below.clear();
        seeds_above.clear();
        bool had_below = false;
        bool had_above = false;
        // The last column of the window is scanned like every other, so an area that continues only
        // through that column is still found.
        int end = first;
        for (; end <= xmax && row[end] == old_label; ++end) {
            if (look_below) {
                const bool is_old = below[end] == old_label;
                if (is_old && !had_below) seeds_below.push_back(end);
                had_below = is_old;
                count_contact(below[end]);
            }
            if (look_above) {
                const bool is_old = above[end] == old_label;
                if (is_old && !had_above) seeds_above.push_back(end);
                had_above = is_old;
                count_contact(above[end]);
            }
            row[end] = new_label;
        }
        if (end > xmax) {
            ++positive;  // the window edge
        } else if (row[end] <= 0) {
            ++non_positive;
        } else {
            ++positive;
        }
        spans.push_back({cell.y, first, end - 1});
        for (int seed : seeds_below) stack.push_back({seed, cell.y - 1});
        for (int seed : seeds_above) stack.push_back({seed, cell.y + 1});
    }
};

}  // namespace

float flood_fill_relabel(int x, int y, std::vector<int>& grid, int new_label, int width, int height, int xmin,
                         int xmax, int ymin, int ymax, std::vector<RowSpan>& spans) {
    const int rows = existing_rows(grid.size(), width, height);
    if (!clip_to_grid(xmin, xmax, ymin, ymax, width, rows)) return 0.0f;
    if (x < xmin || x > xmax || y < ymin || y > ymax) return 0.0f;
    const size_t w = static_cast<size_t>(width);
    int* const g = grid.data();
    const int old_label = g[x + y * w];
    // Refilling with the same label would find the same cells again and again.
    if (old_label == new_label) return 0.0f;
    SpanFill fill{g, w, old_label, new_label, xmin, xmax, ymin, ymax, spans, 0, 0, {}, {}, {}};
    fill.stack.push_back({x, y});
    while (!fill.stack.empty()) {
        const SpanFill::Cell cell = fill.stack.back();
        fill.stack.pop_back();
        if (g[cell.x + cell.y * w] != old_label) continue;
        fill.fill_span(cell);
    }
    return static_cast<float>(fill.non_positive) / static_cast<float>(fill.positive + fill.non_positive);
}

int cell_edge_crossings(float level, float s0, float s1, float s2, float s3, float positions[2]) {
    float e = s0 - s1 - s2 + s3;
    float f = s1 + s3 - 2.0f * s2;
    if (e < 0.0f) {
        e = -e;
        f = -f;
    }
    int count = 0;
    float kink = 0.0f;
    float piece_start = s1;
    if (f >= 0.0f && e > 0.0f && e >= f) {
        // The lines through the outer sample pairs meet inside the side: model it as two pieces.
        kink = f / e;
        const float middle = s1 + (s1 - s0) * kink;
        if (middle != s1 && (level - s1) * (level - middle) <= 0.0f) {
            const float g = (level - s1) / (middle - s1);
            if (g > -0.5f) positions[count++] = g * kink;
        }
        piece_start = middle;
    }
    if (piece_start != s2 && (level - piece_start) * (level - s2) <= 0.0f) {
        const float g = (level - piece_start) / (s2 - piece_start);
        if (g > -0.5f) positions[count++] = kink + (1.0f - kink) * g;
    }
    return count;
}
