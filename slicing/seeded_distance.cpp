#include "slicing/seeded_distance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/processor_features.h"
#include "platform/simd_lanes.h"
#include "slicing/grid_numerics.h"
#include "slicing/internal/cut_rows.h"
#include "slicing/internal/grid_clip.h"

namespace {

#if defined(PLYVANDER_SIMD_X86)

// The near-surface bits of whole words of a row (see BandSigns), eight cells at a time, for processors
// with 256-bit vectors: near is not at or beyond the band (a NaN counts as near, and as outside), inside is
// near and at or below 0. Returns the first cell it did not do.
__attribute__((target("avx2"))) int near_words_eight(const float* row, int width, float band, uint64_t* in,
                                                     uint64_t* out) {
    const __m256 limit = _mm256_set1_ps(band), zero = _mm256_setzero_ps();
    const __m256 magnitude_bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    int c = 0;
    for (; c + 64 <= width; c += 64) {
        uint64_t in_word = 0, out_word = 0;
        for (int k = 0; k < 64; k += 8) {
            const __m256 value = _mm256_loadu_ps(row + c + k);
            const uint64_t beyond = static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(value, magnitude_bits), limit, _CMP_GE_OQ)));
            const uint64_t at_or_below =
                static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(value, zero, _CMP_LE_OQ)));
            const uint64_t near = ~beyond & 0xff;
            in_word |= (near & at_or_below) << k;
            out_word |= (near & ~at_or_below) << k;
        }
        in[c >> 6] = in_word;
        out[c >> 6] = out_word;
    }
    return c;
}

// The distances of the eight cells from `at`, from their vectors' squared lengths: the length when its
// square is at most `cutoff`, else `far`; returns the lanes kept.
__attribute__((target("avx2"), always_inline)) inline int distances_of_block(const float* lengths_sq,
                                                                             float* ps, int at, __m256 cutoff,
                                                                             __m256 far) {
    const __m256 length_sq = _mm256_loadu_ps(lengths_sq + at);
    const __m256 within = _mm256_cmp_ps(length_sq, cutoff, _CMP_LE_OQ);
    _mm256_storeu_ps(ps + at, _mm256_blendv_ps(far, _mm256_sqrt_ps(length_sq), within));
    return _mm256_movemask_ps(within);
}

// The distances of a row's cells from `col` on (a multiple of eight) to the last whole block of eight
// before `last`, from their vectors' squared lengths, for processors with 256-bit vectors: the length when
// its square is at most `cutoff_sq`, else `far_value`; the tile holding a kept distance is marked (tiles are
// a multiple of four cells wide, the last taking the columns beyond it). Returns the first cell it did not
// do.
__attribute__((target("avx2"))) int distances_eight(const float* lengths_sq, float* ps, int col, int last,
                                                    float cutoff_sq, float far_value, uint8_t* tiles,
                                                    int halvings, int last_tile_x) {
    const __m256 cutoff = _mm256_set1_ps(cutoff_sq), far = _mm256_set1_ps(far_value);
    if (halvings >= 3) {
        // Tiles of eight cells or more: the blocks of one tile are done together, and the tile marked once.
        while (col + 8 <= last + 1) {
            const int tile_end = ((col >> halvings) + 1) << halvings;
            int kept = 0;
            for (; col + 8 <= last + 1 && col < tile_end; col += 8)
                kept |= distances_of_block(lengths_sq, ps, col, cutoff, far);
            if (kept != 0) tiles[std::min((col - 8) >> halvings, last_tile_x)] = 1;
        }
        return col;
    }
    if (halvings == 2) {
        // Tiles of four cells: a block's two tiles are marked together while both lie before the last.
        const int end = std::min(last + 1 - 8, 4 * last_tile_x - 8);
        for (; col <= end; col += 8) {
            const int kept = distances_of_block(lengths_sq, ps, col, cutoff, far);
            uint8_t* const pair = tiles + (col >> 2);
            if (kept == 0xff) {
                pair[0] = 1;
                pair[1] = 1;
                continue;
            }
            if ((kept & 0x0f) != 0) pair[0] = 1;
            if ((kept & 0xf0) != 0) pair[1] = 1;
        }
    }
    for (; col + 8 <= last + 1; col += 8) {
        const int kept = distances_of_block(lengths_sq, ps, col, cutoff, far);
        if ((kept & 0x0f) != 0) tiles[std::min(col >> halvings, last_tile_x)] = 1;
        if ((kept & 0xf0) != 0) tiles[std::min((col + 4) >> halvings, last_tile_x)] = 1;
    }
    return col;
}

// The near bits of `count` rows of a window of `width` (1..64) samples, rows `stride` apart from `first`,
// eight samples at a time for processors with 256-bit vectors: bit k of near[r] set when
// |first[r * stride + k] - level| < near_value. Reads no sample outside the window.
__attribute__((target("avx2"))) void near_rows_eight(const float* first, size_t stride, int count, int width,
                                                     float level, float near_value, uint64_t* near) {
    const __m256 level8 = _mm256_set1_ps(level), near8 = _mm256_set1_ps(near_value);
    const __m256 magnitude_bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int r = 0; r < count; ++r) {
        const float* row = first + static_cast<size_t>(r) * stride;
        uint64_t bits = 0;
        int k = 0;
        for (; k + 8 <= width; k += 8) {
            const __m256 u = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(row + k), level8), magnitude_bits);
            bits |= static_cast<uint64_t>(
                        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(u, near8, _CMP_LT_OQ))))
                    << k;
        }
        if (k < width) {
            const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(width - k), lanes);
            const __m256 u =
                _mm256_and_ps(_mm256_sub_ps(_mm256_maskload_ps(row + k, inside), level8), magnitude_bits);
            const uint32_t kept =
                static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(u, near8, _CMP_LT_OQ))) &
                ((1u << (width - k)) - 1);
            bits |= static_cast<uint64_t>(kept) << k;
        }
        near[r] = bits;
    }
}
#endif

// Rows that every one of the grids really holds, at most ny.
int common_rows(int nx, int ny, std::initializer_list<size_t> sizes) {
    if (nx <= 0 || ny <= 0) return 0;
    size_t rows = static_cast<size_t>(ny);
    for (size_t size : sizes) rows = std::min(rows, size / static_cast<size_t>(nx));
    return static_cast<int>(rows);
}

// A cell's seed grids: its distance P when kept, else only its vector (X, Y). Without P the current seed
// distance is the longer of |X| and |Y|: a seed has one of them 0, an unseeded cell the same large value
// in both.
template <bool kWithDistance>
struct SeedCell {
    float* p;
    float& x;
    float& y;
    float current() const {
        if constexpr (kWithDistance) return std::fabs(*p);
        return std::max(std::fabs(x), std::fabs(y));
    }
    void set(float distance, float vx, float vy) {
        if constexpr (kWithDistance) *p = distance;
        x = vx;
        y = vy;
    }
};

// Seeds the two cells a and b (b the next along the row, or up the column) from the crossings of the
// samples u_prev, u0 (at a), u1 (at b), u_next along that line.
template <bool kWithDistance>
void seed_pair(float u_prev, float u0, float u1, float u_next, SeedCell<kWithDistance> a,
               SeedCell<kWithDistance> b, bool along_row) {
    float crossings[2];
    const int count = cell_edge_crossings(0.0f, u_prev, u0, u1, u_next, crossings);
    for (int k = 0; k < count; ++k) {
        const float m = crossings[k];
        if (m < a.current()) a.set(m, along_row ? m : 0.0f, along_row ? 0.0f : m);
        if (1.0f - m < b.current()) b.set(1.0f - m, along_row ? m - 1.0f : 0.0f, along_row ? 0.0f : m - 1.0f);
    }
}

// The crossings of the source seeded into X and Y, and into P when kept, a row of pairs at a time: the
// pairs along row i from columns first..last, (j, i) - (j + 1, i), or the pairs across rows i and i + 1 in
// those columns, (j, i) - (j, i + 1). Every pair needs its cells and the range within `rows` existing rows.
template <bool kWithDistance>
class CrossingSeeder {
  public:
    CrossingSeeder(std::span<const float> source, float* p, std::span<float> x, std::span<float> y, int nx,
                   int rows, float band, float level, float slope_limit)
        : source_(source.data()),
          p_(p),
          x_(x.data()),
          y_(y.data()),
          nx_(nx),
          w_(static_cast<size_t>(nx)),
          rows_(rows),
          level_(level),
          near_((band - level) * 0.9999f),
          slope_limit_(slope_limit) {}

    void along_row(int i, int first, int last) {
        const float* row = source_ + static_cast<size_t>(i) * w_;
        usable_pairs(row, row + 1, first, last, [&](int j) { along_pair(i, j); });
    }

    void across_rows(int i, int first, int last) {
        const float* row = source_ + static_cast<size_t>(i) * w_;
        usable_pairs(row, row + w_, first, last, [&](int j) { across_pair(i, j); });
    }

    // The near bits of rows first_row..last_row over columns col..last (at most 64): bit k of near[r] set
    // when the sample of column col + k in row first_row + r is near the level.
    void near_rows(int first_row, int last_row, int col, int last, uint64_t* near) const {
        const int width = last - col + 1;
        const float* first = source_ + static_cast<size_t>(first_row) * w_ + col;
#if defined(PLYVANDER_SIMD_X86)
        if (wide_) {
            near_rows_eight(first, w_, last_row - first_row + 1, width, level_, near_, near);
            return;
        }
#endif
        const Float4 level4 = splat4(level_), near4 = splat4(near_);
        for (int r = 0; r <= last_row - first_row; ++r) {
            const float* row = first + static_cast<size_t>(r) * w_;
            uint64_t bits = 0;
            int k = 0;
            for (; k + 4 <= width; k += 4)
                bits |= static_cast<uint64_t>(lane_bits(abs4(load4(row + k) - level4) < near4)) << k;
            for (; k < width; ++k)
                if (std::fabs(row[k] - level_) < near_) bits |= uint64_t{1} << k;
            near[r] = bits;
        }
    }

    // The same pairs as along_row and across_rows, from the near bits of their rows (bit k: column col + k,
    // which holds every column the pairs reach).
    void along_row(int i, int first, int last, int col, uint64_t near) {
        uint64_t pairs = near & (near >> 1) & span_bits(first - col, last - col);
        const float* row = source_ + static_cast<size_t>(i) * w_;
        for (; pairs != 0; pairs &= pairs - 1) {
            const int j = col + std::countr_zero(pairs);
            if (std::fabs((row[j] - level_) - (row[j + 1] - level_)) <= slope_limit_) along_pair(i, j);
        }
    }
    void across_rows(int i, int first, int last, int col, uint64_t near, uint64_t near_next) {
        uint64_t pairs = near & near_next & span_bits(first - col, last - col);
        const float* row = source_ + static_cast<size_t>(i) * w_;
        for (; pairs != 0; pairs &= pairs - 1) {
            const int j = col + std::countr_zero(pairs);
            if (std::fabs((row[j] - level_) - (row[j + w_] - level_)) <= slope_limit_) across_pair(i, j);
        }
    }

  private:
    float s(size_t a) const {
        return source_[a] - level_;
    }
    float near_or(float value, float fallback) const {
        return std::fabs(value) < near_ ? value : fallback;
    }
    SeedCell<kWithDistance> cell(size_t a) const {
        return SeedCell<kWithDistance>{p_ ? p_ + a : nullptr, x_[a], y_[a]};
    }
    // Bits first..last (within 0..63).
    static uint64_t span_bits(int first, int last) {
        if (first > last) return 0;
        const uint64_t up_to_last = last >= 63 ? ~uint64_t{0} : (uint64_t{1} << (last + 1)) - 1;
        return up_to_last & (~uint64_t{0} << first);
    }

    // A usable pair along row i, (j, i) - (j + 1, i), or across rows, (j, i) - (j, i + 1).
    void along_pair(int i, int j) {
        const size_t a = j + i * w_;
        const float u0 = s(a), u1 = s(a + 1);
        const float u_prev = j > 0 ? near_or(s(a - 1), u0) : u0;
        if (cell_side_surely_uncrossed(u_prev, u0, u1)) return;
        const float u_next = j + 2 < nx_ ? near_or(s(a + 2), u1) : u1;
        seed_pair(u_prev, u0, u1, u_next, cell(a), cell(a + 1), true);
    }
    void across_pair(int i, int j) {
        const size_t a = j + i * w_;
        const float u0 = s(a), u1 = s(a + w_);
        const float u_prev = i > 0 ? near_or(s(a - w_), u0) : u0;
        if (cell_side_surely_uncrossed(u_prev, u0, u1)) return;
        const float u_next = i + 2 < rows_ ? near_or(s(a + 2 * w_), u1) : u1;
        seed_pair(u_prev, u0, u1, u_next, cell(a), cell(a + w_), false);
    }

    // `pair(j)` for every pair of cells j of rows a and b (columns first..last) whose two samples are usable
    // (both near, the step within the slope limit), four tested at a time (most pairs lie away from the
    // outline), in column order.
    template <class Pair>
    void usable_pairs(const float* a, const float* b, int first, int last, Pair pair) const {
        const Float4 level4 = splat4(level_), near4 = splat4(near_), slope4 = splat4(slope_limit_);
        int j = first;
        for (; j + 3 <= last; j += 4) {
            const Float4 u0 = load4(a + j) - level4, u1 = load4(b + j) - level4;
            const Mask4 ok = (abs4(u0) < near4) & (abs4(u1) < near4) & (abs4(u0 - u1) <= slope4);
            for (uint32_t bits = lane_bits(ok); bits != 0; bits &= bits - 1) pair(j + std::countr_zero(bits));
        }
        for (; j <= last; ++j) {
            const float u0 = a[j] - level_, u1 = b[j] - level_;
            if (std::fabs(u0) < near_ && std::fabs(u1) < near_ && std::fabs(u0 - u1) <= slope_limit_) pair(j);
        }
    }

    const float* source_;
    float* p_;
    float* x_;
    float* y_;
    int nx_;
    size_t w_;
    int rows_;
    float level_, near_, slope_limit_;
#if defined(PLYVANDER_SIMD_X86)
    bool wide_ = processor_has_avx2();
#endif
};

// The crossings of the source within the range (already clipped to `rows` existing rows), seeded into X
// and Y, and into P when kept: every pair along the range's rows, then every pair across them.
template <bool kWithDistance>
void seed_crossings(std::span<const float> source, float* p, std::span<float> x, std::span<float> y, int nx,
                    int rows, float band, float level, int col_first, int col_last, int row_first,
                    int row_last, float slope_limit) {
    CrossingSeeder<kWithDistance> seeder(source, p, x, y, nx, rows, band, level, slope_limit);
    for (int i = row_first; i <= row_last; ++i) seeder.along_row(i, col_first, col_last - 1);
    for (int i = row_first; i < row_last; ++i) seeder.across_rows(i, col_first, col_last);
}

// Signs of the rectangle's cells from the source grid, as the nearest near-surface cell gives them.
//
// A near-surface cell (|source| < band, or a NaN source) is its own source. Every other cell takes the
// vector to a near-surface cell that the transform carries to it through its neighbours; near-surface
// cells never change their own zero vector, so the chain that brings a cell its source runs through cells
// of its own group of 8-connected other cells, and the source lies next to that group. When every
// near-surface cell next to a group has one sign, the whole group has that sign; only groups bordered by
// both signs need the transform, and only over their own box grown by one cell (their cells read no cell
// outside it). The two corners the transform never updates, (x0, y0) and (x1, y1), stay unsigned unless
// they are near-surface cells, as does every cell when the rectangle holds no near-surface cell.
class BandSigns {
  public:
    BandSigns(std::span<const float> source, int nx, int x0, int x1, int y0, int y1, float band)
        : source_(source),
          nx_(static_cast<size_t>(nx)),
          x0_(x0),
          y0_(y0),
          width_(x1 - x0 + 1),
          height_(y1 - y0 + 1),
          words_(static_cast<size_t>((width_ + 63) / 64)),
          band_(band) {
        inside_.assign(static_cast<size_t>(height_) * words_, 0);
        outside_.assign(static_cast<size_t>(height_) * words_, 0);
        const Float4 limit = splat4(band);
#if defined(PLYVANDER_SIMD_X86)
        const bool wide = processor_has_avx2();
#endif
        for (int r = 0; r < height_; ++r) {
            const float* row = source.data() + static_cast<size_t>(y0 + r) * nx_ + x0;
            uint64_t* in = inside_.data() + static_cast<size_t>(r) * words_;
            uint64_t* out = outside_.data() + static_cast<size_t>(r) * words_;
            // Sixty-four cells a word, four (or eight) at a time, the word kept in registers until it is
            // full.
            int c = 0;
#if defined(PLYVANDER_SIMD_X86)
            if (wide) c = near_words_eight(row, width_, band, in, out);
#endif
            for (; c + 64 <= width_; c += 64) {
                uint64_t in_word = 0, out_word = 0;
                for (int k = 0; k < 64; k += 4) {
                    const Float4 value = load4(row + c + k);
                    // Near: not at or beyond the band (a NaN counts as near, and as outside).
                    const Mask4 near = ~(abs4(value) >= limit);
                    const uint64_t inside = lane_bits(near & (value <= splat4(0.0f)));
                    in_word |= inside << k;
                    out_word |= (lane_bits(near) & ~inside) << k;
                }
                in[c >> 6] = in_word;
                out[c >> 6] = out_word;
            }
            for (; c + 4 <= width_; c += 4) {
                const Float4 value = load4(row + c);
                const Mask4 near = ~(abs4(value) >= limit);
                const uint64_t inside = lane_bits(near & (value <= splat4(0.0f)));
                const uint64_t outside = lane_bits(near) & ~inside;
                in[c >> 6] |= inside << (c & 63);
                out[c >> 6] |= outside << (c & 63);
            }
            for (; c < width_; ++c) {
                const float value = row[c];
                if (std::fabs(value) >= band) continue;
                const uint64_t bit = uint64_t{1} << (c & 63);
                if (value <= 0.0f)
                    in[c >> 6] |= bit;
                else
                    out[c >> 6] |= bit;
            }
            if (!any_near_) {
                for (size_t w = 0; w < words_; ++w) {
                    if ((in[w] | out[w]) == 0) continue;
                    any_near_ = true;
                    first_near_row_ = r;
                    break;
                }
            }
        }
    }

    // Signs P over the rectangle: negative where the source is at or below 0 at the cell's source cell,
    // then shifted by `offset`. `outside_unchanged`: adding the offset leaves every distance as it is (a
    // zero offset, and no -0 or NaN among the distances), so outside cells need no pass.
    //
    // In three steps: `prepare` (from the source alone, before the distances exist), `sign_row` for every
    // row of the rectangle once its distances are in P (the cells near the surface and those of groups
    // bordered by one sign), and `finish` (groups bordered by both signs, which run the transform on X and
    // Y as work space). The steps write disjoint cells, each from its own distance.
    void prepare(float offset, bool outside_unchanged) {
        offset_ = offset;
        outside_unchanged_ = outside_unchanged;
        if (!any_near_ || width_ < 3 || height_ < 3) return;
        find_groups();
        // The rows `finish` changes: those holding a cell of a group bordered by both signs.
        waits_.assign(static_cast<size_t>(height_), 0);
        for (const Run& run : runs_)
            if (run.group_flags != kInsideNext && run.group_flags != kOutsideNext)
                waits_[static_cast<size_t>(run.row)] = 1;
        // Runs are found row by row: the first run of every row, and the end.
        row_runs_.assign(static_cast<size_t>(height_) + 1, runs_.size());
        for (size_t k = runs_.size(); k-- > 0;) row_runs_[static_cast<size_t>(runs_[k].row)] = k;
        for (int r = height_ - 1; r >= 0; --r)
            row_runs_[static_cast<size_t>(r)] =
                std::min(row_runs_[static_cast<size_t>(r)], row_runs_[static_cast<size_t>(r) + 1]);
    }

    // Row `row` of the grid (inside the rectangle) holds its distances.
    void sign_row(std::span<float> p, int row) {
        if (!any_near_ || width_ < 3 || height_ < 3) return;
        const int r = row - y0_;
        float* cells = p.data() + static_cast<size_t>(row) * nx_ + x0_;
        const uint64_t* in = inside_.data() + static_cast<size_t>(r) * words_;
        const uint64_t* out = outside_.data() + static_cast<size_t>(r) * words_;
        for (size_t w = 0; w < words_; ++w) {
            for (uint64_t bits = in[w]; bits != 0; bits &= bits - 1) {
                float& cell = cells[w * 64 + static_cast<size_t>(std::countr_zero(bits))];
                cell = -cell + offset_;
            }
            if (outside_unchanged_) continue;
            for (uint64_t bits = out[w]; bits != 0; bits &= bits - 1)
                cells[w * 64 + static_cast<size_t>(std::countr_zero(bits))] += offset_;
        }
        for (size_t k = row_runs_[static_cast<size_t>(r)]; k < row_runs_[static_cast<size_t>(r) + 1]; ++k) {
            const Run& run = runs_[k];
            const uint8_t flags = run.group_flags;
            if (flags != kInsideNext && flags != kOutsideNext) continue;
            if (flags == kOutsideNext && outside_unchanged_) continue;
            const int first = unreached_cell(run.first, run.row) ? run.first + 1 : run.first;
            const int last = unreached_cell(run.last, run.row) && run.last > first ? run.last - 1 : run.last;
            const Float4 sign = splat4(flags == kInsideNext ? -1.0f : 1.0f), shift = splat4(offset_);
            int c = first;
            for (; c + 4 <= last + 1; c += 4) store4(cells + c, sign * load4(cells + c) + shift);
            for (; c <= last; ++c) cells[c] = sign[0] * cells[c] + offset_;
        }
    }

    // Whether `finish` may still change P on row `row` of the grid (inside the rectangle; call after
    // `prepare`): every other row holds its final signed distances once `sign_row` has been called for it.
    bool row_waits(int row) const {
        if (!any_near_) return false;
        if (width_ < 3 || height_ < 3) return true;
        return waits_[static_cast<size_t>(row - y0_)] != 0;
    }

    // `reset` (when given): the value X and Y take back over every box searched.
    void finish(std::span<float> p, std::span<float> x, std::span<float> y, int rows_in_grid, float unreached,
                const float* reset) {
        if (!any_near_) return;
        if (width_ < 3 || height_ < 3) {
            // Too narrow for the argument above (the transform's sweeps skip the rectangle's edges): the
            // search over the whole rectangle.
            signs_in_box(0, width_ - 1, 0, height_ - 1, p, x, y, rows_in_grid, unreached, offset_, reset,
                         [](int, int) { return true; });
            return;
        }
        // Groups next to both signs (or, should one occur, to none): the transform over their own box.
        for (size_t k = 0; k < runs_.size(); ++k) {
            if (root(k) != k) continue;
            const uint8_t flags = runs_[k].flags;
            if (flags == kInsideNext || flags == kOutsideNext) continue;
            signs_of_group(k, p, x, y, rows_in_grid, unreached, offset_, reset);
        }
    }

    // Whether every cell of the rectangle's rows first..last (relative to it) ends with the outside sign,
    // offset by nothing, without a search: no near-surface cell there is inside, and every other cell lies
    // in a group bordered by outside near-surface cells alone (call after `prepare`).
    bool outside_rows(int first, int last) const {
        if (!outside_unchanged_ || width_ < 3 || height_ < 3) return false;
        if (!any_near_) return true;
        for (int r = first; r <= last; ++r) {
            const uint64_t* in = inside_.data() + static_cast<size_t>(r) * words_;
            for (size_t w = 0; w < words_; ++w)
                if (in[w] != 0) return false;
            for (size_t k = row_runs_[static_cast<size_t>(r)]; k < row_runs_[static_cast<size_t>(r) + 1]; ++k)
                if (runs_[k].group_flags != kOutsideNext) return false;
        }
        return true;
    }

  private:
    static constexpr uint8_t kInsideNext = 1, kOutsideNext = 2;

    struct Run {
        int row, first, last;  // relative to the rectangle
        size_t parent;
        uint8_t flags;                       // near-surface cells of either sign next to the run
        uint8_t group_flags;                 // the same next to the run's group, once the groups are known
        int box_x0, box_x1, box_y0, box_y1;  // box of the group, kept at its root
    };

    // A cell (not near the surface) that no vector reaches: the first column is only ever updated from its
    // right neighbour by the forward pass, which skips the first row and reaches no row below the first
    // one holding a near-surface cell; the last cell of the last row is never updated.
    bool unreached_cell(int c, int r) const {
        return (c == 0 && (r == 0 || r < first_near_row_)) || (c == width_ - 1 && r == height_ - 1);
    }
    // The first column from c on in row r that is near the surface (`near`) or not; width_ when none.
    int next_column(int r, int c, bool near) const {
        const uint64_t* in = inside_.data() + static_cast<size_t>(r) * words_;
        const uint64_t* out = outside_.data() + static_cast<size_t>(r) * words_;
        for (size_t w = static_cast<size_t>(c >> 6); w < words_; ++w) {
            uint64_t bits = in[w] | out[w];
            if (!near) bits = ~bits;
            if (w == static_cast<size_t>(c >> 6)) bits &= ~uint64_t{0} << (c & 63);
            if (bits != 0) return std::min(width_, static_cast<int>(w * 64) + std::countr_zero(bits));
        }
        return width_;
    }

    size_t root(size_t k) {
        while (runs_[k].parent != k) {
            runs_[k].parent = runs_[runs_[k].parent].parent;
            k = runs_[k].parent;
        }
        return k;
    }

    void join(size_t a, size_t b) {
        a = root(a);
        b = root(b);
        if (a == b) return;
        if (b < a) std::swap(a, b);
        runs_[b].parent = a;
    }

    // Signs of the near-surface cells in rows r - 1, r and r + 1 (relative, those that exist) between
    // columns lo and hi.
    uint8_t near_flags(int r, int lo, int hi) const {
        lo = std::max(lo, 0);
        hi = std::min(hi, width_ - 1);
        const int r0 = std::max(r - 1, 0), r1 = std::min(r + 1, height_ - 1);
        uint64_t in_bits = 0, out_bits = 0;
        for (int w = lo >> 6; w <= (hi >> 6); ++w) {
            uint64_t mask = ~uint64_t{0};
            if (w == (lo >> 6)) mask &= ~uint64_t{0} << (lo & 63);
            if (w == (hi >> 6) && (hi & 63) != 63) mask &= (uint64_t{1} << ((hi & 63) + 1)) - 1;
            for (int row = r0; row <= r1; ++row) {
                const size_t at = static_cast<size_t>(row) * words_ + static_cast<size_t>(w);
                in_bits |= inside_[at] & mask;
                out_bits |= outside_[at] & mask;
            }
        }
        return static_cast<uint8_t>((in_bits != 0 ? kInsideNext : 0) | (out_bits != 0 ? kOutsideNext : 0));
    }

    // Runs of the cells that are not near the surface, joined into 8-connected groups.
    void find_groups() {
        runs_.clear();
        size_t previous_first = 0, previous_end = 0;
        for (int r = 0; r < height_; ++r) {
            const size_t first_run = runs_.size();
            int c = 0;
            while (c < width_) {
                c = next_column(r, c, false);
                if (c >= width_) break;
                const int first = c;
                c = next_column(r, c, true);
                const int last = c - 1;
                const uint8_t flags = near_flags(r, first - 1, last + 1);
                runs_.push_back(Run{r, first, last, runs_.size(), flags, flags, first, last, r, r});
            }
            const size_t end_run = runs_.size();
            // 8-connected with the runs of the row below that overlap or touch diagonally.
            size_t j = previous_first;
            for (size_t k = first_run; k < end_run; ++k) {
                while (j < previous_end && runs_[j].last < runs_[k].first - 1) ++j;
                for (size_t i = j; i < previous_end && runs_[i].first <= runs_[k].last + 1; ++i) join(i, k);
            }
            previous_first = first_run;
            previous_end = end_run;
        }
        for (size_t k = 0; k < runs_.size(); ++k) {
            const size_t top = root(k);
            if (top == k) continue;
            Run& group = runs_[top];
            const Run& run = runs_[k];
            group.flags |= run.flags;
            group.box_x0 = std::min(group.box_x0, run.first);
            group.box_x1 = std::max(group.box_x1, run.last);
            group.box_y0 = std::min(group.box_y0, run.row);
            group.box_y1 = std::max(group.box_y1, run.row);
        }
        for (Run& run : runs_) run.group_flags = runs_[root(static_cast<size_t>(&run - runs_.data()))].flags;
    }

    // The transform from the near-surface cells over the box of group `top` grown by one cell (kept in
    // the rectangle), and the signs of the group's cells from their source cells.
    void signs_of_group(size_t top, std::span<float> p, std::span<float> x, std::span<float> y,
                        int rows_in_grid, float unreached, float offset, const float* reset) {
        const Run& group = runs_[top];
        std::vector<uint8_t>& member = member_;
        member.assign(static_cast<size_t>(group.box_x1 - group.box_x0 + 1) *
                          static_cast<size_t>(group.box_y1 - group.box_y0 + 1),
                      0);
        const size_t member_width = static_cast<size_t>(group.box_x1 - group.box_x0 + 1);
        for (size_t k = top; k < runs_.size(); ++k) {
            if (root(k) != top) continue;
            const Run& run = runs_[k];
            for (int c = run.first; c <= run.last; ++c)
                member[static_cast<size_t>(c - group.box_x0) +
                       static_cast<size_t>(run.row - group.box_y0) * member_width] = 1;
        }
        auto in_group = [&](int c, int r) {
            return c >= group.box_x0 && c <= group.box_x1 && r >= group.box_y0 && r <= group.box_y1 &&
                   member[static_cast<size_t>(c - group.box_x0) +
                          static_cast<size_t>(r - group.box_y0) * member_width] != 0;
        };
        signs_in_box(std::max(group.box_x0 - 1, 0), std::min(group.box_x1 + 1, width_ - 1),
                     std::max(group.box_y0 - 1, 0), std::min(group.box_y1 + 1, height_ - 1), p, x, y,
                     rows_in_grid, unreached, offset, reset, in_group);
    }

    // The search itself over the box bx0..bx1, by0..by1 (relative to the rectangle): near-surface cells
    // are sources, the transform carries them, and every cell for which `wanted` holds takes the sign of
    // its source cell when that lies in the rectangle; then X and Y take `*reset` over the box, when given.
    template <class Wanted>
    void signs_in_box(int bx0, int bx1, int by0, int by1, std::span<float> p, std::span<float> x,
                      std::span<float> y, int rows_in_grid, float unreached, float offset, const float* reset,
                      Wanted wanted) {
        for (int r = by0; r <= by1; ++r) {
            for (int c = bx0; c <= bx1; ++c) {
                const size_t a = static_cast<size_t>(x0_ + c) + static_cast<size_t>(y0_ + r) * nx_;
                const float to_source = std::fabs(source_[a]) >= band_ ? unreached : 0.0f;
                x[a] = to_source;
                y[a] = to_source;
            }
        }
        distance_transform(x, y, static_cast<int>(nx_), rows_in_grid, x0_ + bx0, x0_ + bx1, y0_ + by0,
                           y0_ + by1);
        const int x1 = x0_ + width_ - 1, y1 = y0_ + height_ - 1;
        for (int r = by0; r <= by1; ++r) {
            for (int c = bx0; c <= bx1; ++c) {
                if (!wanted(c, r)) continue;
                const int col = x0_ + c, row = y0_ + r;
                const size_t a = static_cast<size_t>(col) + static_cast<size_t>(row) * nx_;
                const float sx = std::floor(static_cast<float>(col) + 0.5f + x[a]);
                const float sy = std::floor(static_cast<float>(row) + 0.5f + y[a]);
                if (!(sx >= static_cast<float>(x0_) && sx <= static_cast<float>(x1) &&
                      sy >= static_cast<float>(y0_) && sy <= static_cast<float>(y1)))
                    continue;
                const size_t from = static_cast<size_t>(sx) + static_cast<size_t>(sy) * nx_;
                if (source_[from] <= 0.0f) p[a] = -p[a];
                p[a] += offset;
            }
        }
        if (reset == nullptr) return;
        for (int r = by0; r <= by1; ++r) {
            const size_t row = static_cast<size_t>(y0_ + r) * nx_;
            std::fill(x.begin() + row + x0_ + bx0, x.begin() + row + x0_ + bx1 + 1, *reset);
            std::fill(y.begin() + row + x0_ + bx0, y.begin() + row + x0_ + bx1 + 1, *reset);
        }
    }

    std::span<const float> source_;
    size_t nx_;
    int x0_, y0_;
    int width_, height_;
    size_t words_;
    float band_;
    bool any_near_ = false;
    int first_near_row_ = 0;                  // lowest rectangle row holding a near-surface cell
    std::vector<uint64_t> inside_, outside_;  // per rectangle row: near-surface cells by sign
    std::vector<Run> runs_;
    std::vector<size_t> row_runs_;  // per rectangle row: its first run; then the number of runs
    std::vector<uint8_t> member_;   // cells of one group, over its box
    std::vector<uint8_t> waits_;    // per rectangle row: 1 when `finish` may change it
    float offset_ = 0.0f;
    bool outside_unchanged_ = false;
};

// The rows at the bottom of the transform's rectangle that hold no seed, where the transform can do less
// and give the same results (see rows_below_the_seeds).
struct RowsBelowTheSeeds {
    int seeded_from;  // the first row holding a seed (y1 + 1 when none); no forward pass below it
    int kept_from;    // the first row the transform visits at all (at most seeded_from - 1, or y0)
};

// Which rows at the bottom of the rectangle x0..x1, y0..y1 the transform can pass over.
//
// Every vector in X and Y is, at every moment of the transform, either "real" (a seed's vector carried
// to the cell: from a cell of the rectangle to a point within one cell of a seeded cell) or "phantom" (an
// unseeded cell's (L, L), L the far value, carried as if L were a seed's offset: from a cell to a point
// (L, L) beyond a cell of the rectangle). With the rectangle W x H, real vectors are at most
// sqrt((W + 1)^2 + (H + 1)^2) long, phantom ones at least sqrt((L - W)^2 + (L - H)^2); when the latter is
// the longer by far, a real candidate always wins over a phantom vector and a phantom candidate never over
// a real one, so which cells hold real vectors, and their values, never depend on the phantom values.
// When the phantom vectors are also beyond the cut-off, every phantom cell's distance is the far value and
// it marks no tile, whatever its phantom value.
//
// 1. Rows y0 .. s - 1 below the first seeded row s hold only phantom vectors until the backward pass
//    reaches them (the forward pass reads a row and the one below). So the forward pass can start at row
//    s: only phantom values change (below s, and those row s reads from s - 1).
// 2. The backward pass visits the rows from the top down, each reading the row above, and is the last
//    to visit them: rows k .. y1 for a k < s end the same whether or not the pass goes on below k.
// 3. What rows y0 .. k - 1 would have ended with: every cell but the first column holds a real vector
//    (row s - 1 and every row below take one from the cell above in the backward pass, the last column
//    from its left neighbour; the first column is only ever updated by the forward pass, which leaves
//    phantoms there), pointing to a point at or above row s - 1 (seeds lie within a cell of their cell),
//    so at least s - 1 - row long. With k = s - 2 - ceil(kept_within) those rows' distances exceed
//    `kept_within` by more than a cell; when the real vectors all lie within the cut-off, every tile
//    holding a cell of columns x0 + 1 .. x1 in those rows is marked; and when BandSigns gives every cell
//    of those rows the outside sign with no offset, they may hold the far value.
// The rectangle needs three rows and columns at least (the sweeps skip its edges).
RowsBelowTheSeeds rows_below_the_seeds(std::span<const float> x, std::span<const float> y, int nx, int x0,
                                       int x1, int y0, int y1, float cutoff, float far_value,
                                       float kept_within, const BandSigns& signs) {
    RowsBelowTheSeeds below{y0, y0};
    const double width = x1 - x0 + 1, height = y1 - y0 + 1, far = far_value;
    if (width < 3 || height < 3 || !(far > width + height + 2.0)) return below;
    const double real_sq = (width + 1.0) * (width + 1.0) + (height + 1.0) * (height + 1.0);
    const double phantom_sq = (far - width) * (far - width) + (far - height) * (far - height);
    const double cutoff_sq = static_cast<double>(cutoff) * static_cast<double>(cutoff);
    // Margins far beyond the rounding of the single-precision lengths.
    if (!(phantom_sq > 4.0 * real_sq + 16.0 && phantom_sq > 1.01 * cutoff_sq + 16.0)) return below;
    const size_t w = static_cast<size_t>(nx);
    int row = y0;
    for (; row <= y1; ++row) {
        const float* xs = x.data() + static_cast<size_t>(row) * w;
        const float* ys = y.data() + static_cast<size_t>(row) * w;
        // (A NaN counts as a seed.)
        const Float4 far4 = splat4(far_value);
        Mask4 seeded4 = {0, 0, 0, 0};
        int c = x0;
        for (; c + 4 <= x1 + 1; c += 4) seeded4 |= (load4(xs + c) != far4) | (load4(ys + c) != far4);
        bool seeded = lane_bits(seeded4) != 0;
        for (; c <= x1; ++c) seeded |= !(xs[c] == far_value && ys[c] == far_value);
        if (seeded) break;
    }
    below.seeded_from = row;
    if (row > y1 || !(kept_within >= 0.0f) || !(cutoff_sq > 1.01 * real_sq + 16.0)) return below;
    const double skip = static_cast<double>(row) - 2.0 - std::ceil(static_cast<double>(kept_within));
    if (!(skip > static_cast<double>(y0))) return below;
    const int kept_from = static_cast<int>(skip);
    if (signs.outside_rows(0, kept_from - 1 - y0)) below.kept_from = kept_from;
    return below;
}

}  // namespace

void seed_distance_at_crossings(std::span<const float> source, std::span<float> p, std::span<float> x,
                                std::span<float> y, int nx, int ny, float band, float level, int col_first,
                                int col_last, int row_first, int row_last, float slope_limit) {
    const int rows = common_rows(nx, ny, {source.size(), p.size(), x.size(), y.size()});
    if (!clip_to_grid(col_first, col_last, row_first, row_last, nx, rows)) return;
    seed_crossings<true>(source, p.data(), x, y, nx, rows, band, level, col_first, col_last, row_first,
                         row_last, slope_limit);
    // Inside cells carry a negative distance. Setting the sign (rather than flipping it) keeps it right
    // when overlapping ranges visit a cell twice.
    const size_t w = static_cast<size_t>(nx);
    for (int i = row_first; i <= row_last; ++i) {
        for (int j = col_first; j <= col_last; ++j) {
            const size_t a = j + i * w;
            if (source[a] <= level) p[a] = -std::fabs(p[a]);
        }
    }
}

void seed_vectors_at_crossings(std::span<const float> source, std::span<float> x, std::span<float> y, int nx,
                               int ny, float band, float level, int col_first, int col_last, int row_first,
                               int row_last, float slope_limit) {
    const int rows = common_rows(nx, ny, {source.size(), x.size(), y.size()});
    if (!clip_to_grid(col_first, col_last, row_first, row_last, nx, rows)) return;
    seed_crossings<false>(source, nullptr, x, y, nx, rows, band, level, col_first, col_last, row_first,
                          row_last, slope_limit);
}

namespace {

// The tile walk of seed_vectors_over_tiles: each wanted tile's window seeds its pairs, leaving out those
// that the windows of earlier tiles seeded.
class TileSeeding {
  public:
    TileSeeding(CrossingSeeder<false>& seeder, int nx, int rows, int halvings)
        : seeder_(seeder), nx_(nx), rows_(rows), side_(1 << halvings) {}

    // Seeds the window of the tile at (c0, r0); `seen`: whether the windows of the tiles left, above left,
    // above and above right were seeded.
    void seed(int c0, int r0, const bool (&seen)[4]) {
        // Windows of up to 64 columns and rows find their pairs from the near bits of their rows.
        int cf = c0 - 1, cl = c0 + side_ + 1, rf = r0 - 1, rl = r0 + side_ + 1;
        const bool by_bits = clip_to_grid(cf, cl, rf, rl, nx_, rows_) && cl - cf < 64 && rl - rf < 64;
        if (by_bits) seeder_.near_rows(rf, rl, cf, cl, near_);
        window_ = {cf, rf, by_bits};
        // Windows reach a cell before their tile and two beyond it, so with tiles of four cells or more only
        // the windows of the tiles left, above left, above and above right overlap this one (smaller tiles
        // overlap more: their pairs are seeded again, which changes nothing).
        if (by_bits && side_ >= 4 && c0 >= 1 && c0 + side_ + 1 < nx_ && r0 >= 1 && r0 + side_ + 1 < rows_) {
            seed_inside(c0, r0, seen);
            return;
        }
        for (const bool along : {true, false}) seed_walk(c0, r0, along, seen);
    }

  private:
    enum Seen { kLeft, kAboveLeft, kUp, kAboveRight };

    // The pairs a tile's window seeds, clipped to the grid: along rows, or across rows (then `row_last` is
    // the last first row of a pair). Empty when first > last or row_first > row_last.
    struct Pairs {
        int first = 0, last = -1, row_first = 0, row_last = -1;
    };
    Pairs pairs_of(int c0, int r0, bool along) const {
        int cf = c0 - 1, cl = c0 + side_ + 1, rf = r0 - 1, rl = r0 + side_ + 1;
        if (!clip_to_grid(cf, cl, rf, rl, nx_, rows_)) return Pairs{};
        return along ? Pairs{cf, cl - 1, rf, rl} : Pairs{cf, cl, rf, rl - 1};
    }
    uint64_t near_of(int i) const { return near_[static_cast<size_t>(i - window_.first_row)]; }

    // A window inside the grid, with tiles of four cells or more, overlaps the earlier ones in a fixed way:
    // the left and above-left windows reach two columns into its pairs along rows (three into those across
    // rows), the above-right one as far back from its end, each over the first three rows of pairs along
    // rows (two across), which the window above covers whole; the left window also reaches into the later
    // rows. The same pairs as the general walk, row by row.
    void seed_inside(int c0, int r0, const bool (&seen)[4]) {
        const bool left = seen[kLeft], above_left = seen[kAboveLeft], up = seen[kUp],
                   above_right = seen[kAboveRight];
        const int cf = window_.first_column;
        for (int i = up ? r0 + 2 : r0 - 1; i <= r0 + side_ + 1; ++i) {
            const bool early = i <= r0 + 1;
            const int lo = left || (early && above_left) ? c0 + 1 : c0 - 1;
            const int hi = early && above_right ? c0 + side_ - 2 : c0 + side_;
            seeder_.along_row(i, lo, hi, cf, near_of(i));
        }
        for (int i = up ? r0 + 1 : r0 - 1; i <= r0 + side_; ++i) {
            const bool early = i <= r0;
            const int lo = left || (early && above_left) ? c0 + 2 : c0 - 1;
            const int hi = early && above_right ? c0 + side_ - 2 : c0 + side_ + 1;
            seeder_.across_rows(i, lo, hi, cf, near_of(i), near_of(i + 1));
        }
    }

    // The general walk: rows in stretches over which the same earlier windows cover the start or the end of
    // the row's pairs, those taking them off.
    void seed_walk(int c0, int r0, bool along, const bool (&seen)[4]) {
        const Pairs own = pairs_of(c0, r0, along);
        Pairs earlier[4];
        int count = 0;
        if (seen[kLeft]) earlier[count++] = pairs_of(c0 - side_, r0, along);
        if (seen[kAboveLeft]) earlier[count++] = pairs_of(c0 - side_, r0 - side_, along);
        if (seen[kUp]) earlier[count++] = pairs_of(c0, r0 - side_, along);
        if (seen[kAboveRight]) earlier[count++] = pairs_of(c0 + side_, r0 - side_, along);
        for (int i = own.row_first; i <= own.row_last;) {
            int lo = own.first, hi = own.last, until = own.row_last;
            for (int pass = 0; pass < 2; ++pass) {
                for (int e = 0; e < count; ++e) {
                    const Pairs& seen_pairs = earlier[e];
                    if (i < seen_pairs.row_first) until = std::min(until, seen_pairs.row_first - 1);
                    if (i < seen_pairs.row_first || i > seen_pairs.row_last) continue;
                    until = std::min(until, seen_pairs.row_last);
                    if (seen_pairs.first > hi || seen_pairs.last < lo) continue;
                    if (seen_pairs.first <= lo)
                        lo = std::max(lo, seen_pairs.last + 1);
                    else if (seen_pairs.last >= hi)
                        hi = std::min(hi, seen_pairs.first - 1);
                }
            }
            for (; lo <= hi && i <= until; ++i) {
                if (window_.by_bits && along)
                    seeder_.along_row(i, lo, hi, window_.first_column, near_of(i));
                else if (window_.by_bits)
                    seeder_.across_rows(i, lo, hi, window_.first_column, near_of(i), near_of(i + 1));
                else if (along)
                    seeder_.along_row(i, lo, hi);
                else
                    seeder_.across_rows(i, lo, hi);
            }
            i = until + 1;
        }
    }

    // The window of the tile being seeded: its first column and row, and whether its near bits are known.
    struct Window {
        int first_column = 0, first_row = 0;
        bool by_bits = false;
    };

    CrossingSeeder<false>& seeder_;
    const int nx_, rows_, side_;
    Window window_;
    uint64_t near_[64];
};

}  // namespace

void seed_vectors_over_tiles(std::span<const float> source, std::span<float> x, std::span<float> y, int nx,
                             int ny, float band, float level, float slope_limit, int halvings, int col_first,
                             int col_last, int row_first, int row_last,
                             const std::function<bool(int, int)>& wanted) {
    if (halvings < 0 || halvings > 24 || col_first > col_last || row_first > row_last) return;
    const int rows = common_rows(nx, ny, {source.size(), x.size(), y.size()});
    const int first_tx = col_first >> halvings, last_tx = col_last >> halvings;
    const int first_ty = row_first >> halvings, last_ty = row_last >> halvings;
    CrossingSeeder<false> seeder(source, nullptr, x, y, nx, rows, band, level, slope_limit);
    TileSeeding tiles(seeder, nx, rows, halvings);
    // Which tiles of the tile row above and of this one seeded their window (index: tile column + 1, so
    // that the neighbours of the first and last tiles read a 0).
    const size_t across = static_cast<size_t>(last_tx - first_tx + 1);
    std::vector<uint8_t> above(across + 2, 0), current(across + 2, 0);
    for (int ty = first_ty; ty <= last_ty; ++ty) {
        std::fill(current.begin(), current.end(), 0);
        const int r0 = ty << halvings;
        for (int tx = first_tx; tx <= last_tx; ++tx) {
            const int c0 = tx << halvings;
            if (!wanted(c0, r0)) continue;
            const size_t k = static_cast<size_t>(tx - first_tx) + 1;
            current[k] = 1;
            const bool seen[4] = {current[k - 1] != 0, above[k - 1] != 0, above[k] != 0, above[k + 1] != 0};
            tiles.seed(c0, r0, seen);
        }
        std::swap(above, current);
    }
}

namespace {

// The rows of distance_transform_masked as the transform makes each final (while it is still in the
// cache): its distances within the cut-off (the far value beyond) with the tiles that keep one marked, its
// signs, then `row_final` (or a wait for the signs that need a search) and the vectors of the row below
// reset.
struct MaskedRows {
    std::span<float> x, y, p;
    size_t width;
    int x0, x1, y1;
    float cutoff_sq, far_value;
    CoarseGrid& tiles_out;
    BandSigns& signs;
    bool reset_vectors;
    const std::function<void(int)>& row_final;
    std::vector<int>& waiting;  // rows whose signs `finish` may still change
#if defined(PLYVANDER_SIMD_X86)
    bool wide_bits = processor_has_avx2();
#endif

    // The tile marks of row `row`.
    uint8_t* tile_row(int row) const {
        return tiles_out.cells.data() +
               static_cast<size_t>(std::min(row >> tiles_out.halvings, tiles_out.height - 1)) *
                   tiles_out.width;
    }

    // X and Y of row r back to the far value, once the transform has no more use for them.
    void reset_row(int r) const {
        fill_row(x.data() + static_cast<size_t>(r) * width, x0, x1, far_value);
        fill_row(y.data() + static_cast<size_t>(r) * width, x0, x1, far_value);
    }

    // The distances of row `row` from its squared lengths, marking their tiles.
    void distances(int row, const float* lengths_sq) const {
        // (Through plain pointers: the stores of the tile marks could alias the grids' storage otherwise.)
        float* const ps = p.data() + static_cast<size_t>(row) * width;
        uint8_t* const tiles = tile_row(row);
        const int halvings = tiles_out.halvings, last_tile_x = tiles_out.width - 1;
        const float cutoff = cutoff_sq, far = far_value;
        const Float4 cutoff4 = splat4(cutoff), far4 = splat4(far);
        auto mark = [&](int col) { tiles[std::min(col >> halvings, last_tile_x)] = 1; };
        // One cell.
        auto cell = [&](int col) {
            const float length_sq = lengths_sq[col];
            const bool within = length_sq <= cutoff;
            ps[col] = within ? std::sqrt(length_sq) : far;
            if (within) mark(col);
        };
        // Four cells at a time, from a column that is a multiple of four; a tile is marked when any of its
        // cells keeps a finite distance. Tiles (but perhaps the last, which is wider) are a multiple of four
        // cells wide once halved twice, so the four cells lie in one tile.
        int col = x0;
#if defined(PLYVANDER_SIMD_X86)
        // Eight at a time where the processor can.
        if (wide_bits && halvings >= 2) {
            for (; col <= x1 && (col & 7) != 0; ++col) cell(col);
            col = distances_eight(lengths_sq, ps, col, x1, cutoff, far, tiles, halvings, last_tile_x);
        }
#endif
        for (; col <= x1 && (col & 3) != 0; ++col) cell(col);
        for (; col + 4 <= x1 + 1; col += 4) {
            const Float4 length_sq = load4(lengths_sq + col);
            const Mask4 within = length_sq <= cutoff4;
            store4(ps + col, select4(within, sqrt4(length_sq), far4));
            const uint32_t kept = lane_bits(within);
            if (kept == 0) continue;
            if (halvings >= 2) {
                mark(col);
            } else {
                for (uint32_t bits = kept; bits != 0; bits &= bits - 1) mark(col + std::countr_zero(bits));
            }
        }
        for (; col <= x1; ++col) cell(col);
    }

    void operator()(int row, const float* lengths_sq) const {
        distances(row, lengths_sq);
        signs.sign_row(p, row);
        if (row_final) {
            if (signs.row_waits(row))
                waiting.push_back(row);
            else
                row_final(row);
        }
        // The rows come from y1 back to y0, and the transform reads a row once more for the row before it.
        if (reset_vectors && row < y1) reset_row(row + 1);
    }

    // The rows the transform left out, y0 up to `kept_from`: every cell but the first column reached by a
    // seed, within the cut-off, but farther than the distance kept and outside.
    void fill_left_out(int y0, int kept_from) const {
        const int halvings = tiles_out.halvings, last_tile_x = tiles_out.width - 1;
        for (int row = y0; row < kept_from; ++row) {
            fill_row(p.data() + static_cast<size_t>(row) * width, x0, x1, far_value);
            uint8_t* const tiles = tile_row(row);
            for (int tile = std::min((x0 + 1) >> halvings, last_tile_x);
                 tile <= std::min(x1 >> halvings, last_tile_x); ++tile)
                tiles[tile] = 1;
        }
    }
};

}  // namespace

void distance_transform_masked(std::span<const float> source, std::span<float> x, std::span<float> y, int nx,
                               int ny, int x0, int x1, int y0, int y1, std::span<float> p, float cutoff,
                               float far_value, float band, CoarseGrid& tile_mask_out, float offset,
                               bool reset_vectors, float kept_within,
                               const std::function<void(int)>& row_final) {
    tile_mask_out.resize(nx, ny, 100, 0);
    const int rows = common_rows(nx, ny, {source.size(), p.size(), x.size(), y.size()});
    if (!clip_to_grid(x0, x1, y0, y1, nx, rows)) return;
    const float unreached = 2.0f * static_cast<float>(nx + ny);
    // Distances are square roots (never -0) or the far value.
    const bool outside_unchanged =
        offset == 0.0f && !std::isnan(far_value) && !(far_value == 0.0f && std::signbit(far_value));
    BandSigns signs(source, nx, x0, x1, y0, y1, band);
    signs.prepare(offset, outside_unchanged);
    const RowsBelowTheSeeds below =
        rows_below_the_seeds(x, y, nx, x0, x1, y0, y1, cutoff, far_value, kept_within, signs);
    thread_local std::vector<int> waiting;
    waiting.clear();
    const MaskedRows masked{x,         y,
                            p,         static_cast<size_t>(nx),
                            x0,        x1,
                            y1,        cutoff * cutoff,
                            far_value, tile_mask_out,
                            signs,     reset_vectors,
                            row_final, waiting};
    distance_transform_rows(x, y, nx, rows, x0, x1, y0, y1, std::cref(masked), below.seeded_from,
                            below.kept_from);
    if (reset_vectors) masked.reset_row(below.kept_from);
    masked.fill_left_out(y0, below.kept_from);
    signs.finish(p, x, y, rows, unreached, reset_vectors ? &far_value : nullptr);
    if (!row_final) return;
    for (int row = y0; row < below.kept_from; ++row) row_final(row);
    for (const int row : waiting) row_final(row);
}
