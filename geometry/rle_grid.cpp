#include "geometry/rle_grid.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/processor_features.h"
#include "platform/simd_lanes.h"

namespace {

// Copies a literal run into the output, converting each cell.
template <typename Cell, typename Out>
void copy_literals(const Cell* in, Out* out, size_t count) {
    if constexpr (std::is_same_v<Cell, half>) {
        halves_to_floats(in, out, count);
    } else {
        std::copy(in, in + count, out);
    }
}

// Fills `count` cells with `value` (floats eight at a time).
template <typename Out>
void fill_cells(Out* out, size_t count, Out value) {
    if constexpr (std::is_same_v<Out, float>) {
        float block[8];
        std::fill_n(block, 8, value);
        size_t i = 0;
        for (; i + 8 <= count; i += 8) std::memcpy(out + i, block, sizeof block);
        std::fill_n(out + i, count - i, value);
    } else {
        std::fill_n(out, count, value);
    }
}

// Expands the runs of `grid` into `output` (already width * height cells). False, with nothing promised
// about `output`, when a run would read past the values or write past the grid.
template <typename Cell, typename Companion, typename Out>
bool expand_runs(const RLE_grid<Cell, Companion>& grid, std::vector<Out>& output) {
    Out* out = output.data();
    size_t covered = 0;
    const bool fits =
        grid.for_each_run(covered, [out](size_t position, size_t n, const Cell* first, bool literal) {
            if (literal)
                copy_literals(first, out + position, n);
            else
                fill_cells(out + position, n, static_cast<Out>(*first));
        });
    if (!fits) return false;
    std::fill(out + covered, out + output.size(), Out{});
    return true;
}

// Makes `output` the full width x height grid. Storage of a fitting size (at least the grid, at most twice
// it) is reused, as the callers unpack layer after layer into the same vector; any other is released. A
// damaged grid, whose runs do not fit the grid or its values, leaves an empty vector.
template <typename Cell, typename Companion, typename Out>
void unpack_into(const RLE_grid<Cell, Companion>& grid, std::vector<Out>& output) {
    const size_t cell_count =
        static_cast<size_t>(std::max(grid.width, 0)) * static_cast<size_t>(std::max(grid.height, 0));
    if (cell_count == 0 || output.capacity() < cell_count || output.capacity() / 2 > cell_count) {
        std::vector<Out>().swap(output);
    }
    output.resize(cell_count);
    if (!expand_runs(grid, output)) std::vector<Out>().swap(output);
}

// Bit-identical sources that are not NaN make equal cells (a half truncated from one float twice is the
// same half): the packer can pass over a stretch of them without converting and comparing each cell.
template <typename Source>
bool same_source(const Source& a, const Source& b) {
    if constexpr (std::is_floating_point_v<Source>) {
        return std::memcmp(&a, &b, sizeof a) == 0 && a == a;
    } else {
        return a == b;
    }
}

#if defined(PLYVANDER_SIMD_X86)
// Passes over the blocks of 64 bytes from `i` on that all repeat the 32-byte `pattern` (at most `end`
// bytes from `bytes`), for processors with 256-bit vectors; returns the first byte it did not pass over.
__attribute__((target("avx2"))) size_t repeated_blocks(const char* bytes, size_t i, size_t end,
                                                       const char* pattern_bytes) {
    const __m256i pattern = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pattern_bytes));
    for (; i + 64 <= end; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi8(a, pattern), _mm256_cmpeq_epi8(b, pattern));
        if (_mm256_movemask_epi8(same) != -1) break;
    }
    return i;
}

#endif

// End of the stretch of cells from `first` on that are bit-identical to source[first] (at most `end`).
template <typename Source>
size_t identical_until(const Source* source, size_t first, size_t end) {
    const Source value = source[first];
    size_t i = first + 1;
#if defined(PLYVANDER_SIMD_X86)
    // Sixty-four bytes at a time where the processor can, while they all repeat the value.
    if constexpr (32 % sizeof(Source) == 0) {
        if (processor_has_avx2() && end - i >= 64 / sizeof(Source)) {
            Source repeated[32 / sizeof(Source)];
            std::fill_n(repeated, 32 / sizeof(Source), value);
            const char* bytes = reinterpret_cast<const char*>(source);
            i = repeated_blocks(bytes, i * sizeof(Source), end * sizeof(Source),
                                reinterpret_cast<const char*>(repeated)) /
                sizeof(Source);
        }
    }
#endif
#if defined(PLYVANDER_SIMD_X86)
    // Sixteen bytes at a time while they all repeat the value.
    constexpr size_t kPerBlock = 16 / sizeof(Source);
    if constexpr (kPerBlock > 1 && 16 % sizeof(Source) == 0) {
        alignas(16) Source repeated[kPerBlock];
        std::fill_n(repeated, kPerBlock, value);
        const __m128i pattern = _mm_load_si128(reinterpret_cast<const __m128i*>(repeated));
        while (i + kPerBlock <= end) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern)) != 0xffff) break;
            i += kPerBlock;
        }
    }
#endif
    // Eight bytes at a time while they all repeat the value.
    constexpr size_t kPerWord = sizeof(uint64_t) / sizeof(Source);
    if constexpr (kPerWord > 1 && sizeof(uint64_t) % sizeof(Source) == 0) {
        uint64_t pattern = 0;
        for (size_t k = 0; k < kPerWord; ++k)
            std::memcpy(reinterpret_cast<char*>(&pattern) + k * sizeof(Source), &value, sizeof(Source));
        while (i + kPerWord <= end) {
            uint64_t word;
            std::memcpy(&word, source + i, sizeof word);
            if (word != pattern) break;
            i += kPerWord;
        }
    }
    while (i < end && std::memcmp(source + i, &value, sizeof(Source)) == 0) ++i;
    return i;
}

// Four cells of a float grid as the halves they truncate to (bits, one per 32-bit lane) and, in bit k,
// whether cell k equals the cell before it as halves do (IEEE: +0 == -0, a NaN equals nothing); the cell
// before the first is `before`. The same halves as half(float), cell by cell.
struct HalfBlock {
    uint16_t bits[4];
    uint32_t equal_before;
};
HalfBlock halves_of_four(const float* in, uint16_t before) {
    HalfBlock block;
#if defined(PLYVANDER_SIMD_X86)
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i sign = _mm_and_si128(_mm_srli_epi32(f, 16), _mm_set1_epi32(0x8000));
    const __m128i magnitude = _mm_and_si128(f, _mm_set1_epi32(0x7fffffff));
    // Normal halves: the float's exponent rebiased and its mantissa cut to ten bits.
    const __m128i normal = _mm_sub_epi32(_mm_srli_epi32(magnitude, 13), _mm_set1_epi32(112 << 10));
    // Subnormal halves (and zeros): the magnitude in units of 2^-24, truncated; exact, as scaling by a power
    // of two is, and small enough for the conversion below whenever it is used.
    const __m128i small = _mm_cvttps_epi32(_mm_mul_ps(_mm_castsi128_ps(magnitude), _mm_set1_ps(16777216.0f)));
    const __m128i is_normal = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32((113 << 23) - 1));
    const __m128i is_huge = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32((143 << 23) - 1));
    const __m128i is_nan = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7f800000));
    const __m128i nan = _mm_or_si128(_mm_set1_epi32(0x7e00),
                                     _mm_and_si128(_mm_srli_epi32(magnitude, 13), _mm_set1_epi32(0x3ff)));
    auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    __m128i h = select(is_normal, normal, small);
    h = select(is_huge, _mm_set1_epi32(0x7c00), h);
    h = select(is_nan, nan, h);
    h = _mm_or_si128(h, sign);
    // The cell before each: `before`, then the block's own first three.
    const __m128i previous = _mm_or_si128(_mm_slli_si128(h, 4), _mm_cvtsi32_si128(before));
    const __m128i low = _mm_set1_epi32(0x7fff), top = _mm_set1_epi32(0x7c00);
    const __m128i either_nan = _mm_or_si128(_mm_cmpgt_epi32(_mm_and_si128(h, low), top),
                                            _mm_cmpgt_epi32(_mm_and_si128(previous, low), top));
    const __m128i same =
        _mm_or_si128(_mm_cmpeq_epi32(h, previous),
                     _mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(h, previous), low), _mm_setzero_si128()));
    block.equal_before =
        static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(either_nan, same))));
    uint32_t lanes[4];
    std::memcpy(lanes, &h, sizeof lanes);
    for (int k = 0; k < 4; ++k) block.bits[k] = static_cast<uint16_t>(lanes[k]);
#else
    block.equal_before = 0;
    half previous = half::from_bits(before);
    for (int k = 0; k < 4; ++k) {
        const half cell(in[k]);
        block.bits[k] = cell.bits();
        if (cell == previous) block.equal_before |= 1u << k;
        previous = cell;
    }
#endif
    return block;
}

#if defined(PLYVANDER_SIMD_X86)
// halves_of_four on eight cells, for processors with 256-bit vectors and half conversion: the conversion
// rounding toward zero is the same truncation, but stops at the largest finite half where the truncating
// conversion gives infinity (magnitudes of 2^16 and above), so those lanes are made infinity. The halves
// go to `h` (one per 16-bit lane); bit k of the result: cell k equals the cell before it.
__attribute__((target("avx2,f16c"), always_inline)) inline uint32_t eight_halves(const float* in,
                                                                                 uint16_t before,
                                                                                 __m128i& h) {
    const __m256 f = _mm256_loadu_ps(in);
    const __m128i toward_zero = _mm256_cvtps_ph(f, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(f), _mm256_set1_epi32(0x7fffffff));
    const __m256i huge =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x7f800000)),
                            _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32((143 << 23) - 1)));
    const __m128i huge_lanes =
        _mm_packs_epi32(_mm256_castsi256_si128(huge), _mm256_extracti128_si256(huge, 1));
    const __m128i infinity = _mm_or_si128(
        _mm_and_si128(toward_zero, _mm_set1_epi16(static_cast<int16_t>(0x8000))), _mm_set1_epi16(0x7c00));
    h = _mm_blendv_epi8(toward_zero, infinity, huge_lanes);
    // Equal to the cell before as halves are: the same bits or two zeros, and neither a NaN.
    const __m128i previous = _mm_or_si128(_mm_slli_si128(h, 2), _mm_cvtsi32_si128(before));
    const __m128i low = _mm_set1_epi16(0x7fff), top = _mm_set1_epi16(0x7c00);
    const __m128i either_nan = _mm_or_si128(_mm_cmpgt_epi16(_mm_and_si128(h, low), top),
                                            _mm_cmpgt_epi16(_mm_and_si128(previous, low), top));
    const __m128i same =
        _mm_or_si128(_mm_cmpeq_epi16(h, previous),
                     _mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(h, previous), low), _mm_setzero_si128()));
    const __m128i equal = _mm_andnot_si128(either_nan, same);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(equal, _mm_setzero_si128())));
}

// eight_halves with the halves written to `bits`.
__attribute__((target("avx2,f16c"))) uint32_t halves_of_eight(const float* in, uint16_t before,
                                                              uint16_t bits[8]) {
    __m128i h;
    const uint32_t equal_before = eight_halves(in, before, h);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bits), h);
    return equal_before;
}

// The halves of the cells of `in` (`count` of them, a multiple of eight) written to `out`, eight at a time,
// up to the first block of eight in which a cell equals the cell before it (the first one compared with
// `before`); returns the number of cells written. Such a stretch continues a literal run as it stands.
__attribute__((target("avx2,f16c"))) size_t distinct_halves(const float* in, size_t count, uint16_t before,
                                                            void* out) {
    char* const bytes = static_cast<char*>(out);
    size_t i = 0;
    for (; i < count; i += 8) {
        __m128i h;
        if (eight_halves(in + i, before, h) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 2 * i), h);
        before = static_cast<uint16_t>(_mm_extract_epi16(h, 7));
    }
    return i;
}

#endif

}  // namespace

void CoarseGrid::resize(int32_t width_cells, int32_t height_cells, int32_t limit, uint8_t fill_value) {
    const int64_t twice_limit = 2 * static_cast<int64_t>(std::max(limit, int32_t{1}));
    width = width_cells;
    height = height_cells;
    halvings = 0;
    fill = fill_value;
    while (width >= twice_limit || height >= twice_limit) {
        width >>= 1;
        height >>= 1;
        ++halvings;
    }
    width = std::max(width, int32_t{1});
    height = std::max(height, int32_t{1});
    // Filled in the storage the mask already has: a mask resized for every shell of every layer keeps its
    // pages instead of taking fresh ones from the system each time.
    cells.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

PackedTileMask::PackedTileMask(const CoarseGrid& mask)
    : tiles_(mask.cells.size()),
      width_(mask.width),
      height_(mask.height),
      halvings_(mask.halvings),
      fill_(mask.fill) {
    // Eight bytes at a time: any bit but the lowest of a byte set means a byte beyond 1.
    const uint8_t* cells = mask.cells.data();
    uint64_t high_bits = 0;
    size_t i = 0;
    for (uint64_t word; i + 8 <= tiles_; i += 8) {
        std::memcpy(&word, cells + i, sizeof word);
        high_bits |= word;
    }
    high_bits &= 0xfefefefefefefefeull;
    for (; i < tiles_; ++i) high_bits |= cells[i] & 0xfeu;
    if (high_bits != 0) {
        bytes_ = mask.cells;
        return;
    }
    bits_.assign((tiles_ + 63) / 64, 0);
    i = 0;
    // (Byte k of a word read from memory is its k-th lowest byte on this processor.)
    for (uint64_t word; kLittleEndian && i + 8 <= tiles_; i += 8) {
        // The lowest bits of the eight bytes (each 0 or 1) gathered into the top byte of the product.
        std::memcpy(&word, cells + i, sizeof word);
        const uint64_t eight = (word * 0x0102040810204080ull) >> 56;
        bits_[i / 64] |= eight << (i % 64);
    }
    for (; i < tiles_; ++i) bits_[i / 64] |= uint64_t{cells[i]} << (i % 64);
}

CoarseGrid PackedTileMask::unpack() const {
    CoarseGrid mask;
    mask.width = width_;
    mask.height = height_;
    mask.halvings = halvings_;
    mask.fill = fill_;
    if (!bytes_.empty()) {
        mask.cells = bytes_;
        return mask;
    }
    mask.cells.resize(tiles_);
    uint8_t* cells = mask.cells.data();
    size_t i = 0;
    for (; kLittleEndian && i + 8 <= tiles_; i += 8) {
        // Eight bits spread to the lowest bits of eight bytes.
        const uint64_t eight = (bits_[i / 64] >> (i % 64)) & 0xff;
        const uint64_t kept = (eight * 0x0101010101010101ull) & 0x8040201008040201ull;  // bit k in byte k
        const uint64_t word = ((kept + 0x7f7f7f7f7f7f7f7full) >> 7) & 0x0101010101010101ull;
        std::memcpy(cells + i, &word, sizeof word);
    }
    for (; i < tiles_; ++i) cells[i] = static_cast<uint8_t>((bits_[i / 64] >> (i % 64)) & 1);
    return mask;
}

template <typename Cell, typename Companion>
bool RLE_grid<Cell, Companion>::pack_grid(const std::vector<Source>& source, int32_t grid_width,
                                          int32_t grid_height, const Companion& new_companion,
                                          int32_t max_run_cells) {
    return pack_rows(source, grid_width, grid_height, new_companion, 0, grid_height - 1, Source{},
                     max_run_cells);
}

namespace {

// Packs cells into runs (see the top of rle_grid.h), cell after cell and stretch after stretch, into
// `values` and `runs`; finish() closes the last run.
template <typename Cell, typename Source>
class RunPacker {
  public:
    RunPacker(std::vector<Cell>& values, std::vector<int32_t>& runs, int32_t max_run_cells)
        : values_(values),
          runs_(runs),
          // The packer needs room for a repeat run of 2 cells; no limit exceeds what the format allows.
          limit_(std::clamp(max_run_cells, int32_t{2}, kRleMaxRunCells)) {}

    // `count` cells of the value `fill`.
    void add_fill(Source fill, size_t count) {
        if (count == 0) return;
        const Cell cell = static_cast<Cell>(fill);
        add_first(cell);
        if (!(cell == cell)) {
            for (size_t k = 1; k < count; ++k) add_cell(cell, false);
        } else if (count > 1) {
            add_cell(cell, true);
            add_repeats(static_cast<int64_t>(count - 2));
        }
    }

    // The cells begin..end-1 of `source`.
    void add_source(std::span<const Source> source, size_t begin, size_t end) {
        if (begin >= end) return;
        add_first(static_cast<Cell>(source[begin]));
        for (size_t i = begin + 1; i < end;) {
            if (pending_ < 0 && same_source(source[i], source[i - 1])) {
                // An open repeat run goes on over the whole stretch of identical sources.
                const size_t stretch_end = identical_until(source.data(), i - 1, end);
                add_repeats(static_cast<int64_t>(stretch_end - i));
                i = stretch_end;
                continue;
            }
            if constexpr (std::is_same_v<Cell, half>) {
#if defined(PLYVANDER_SIMD_X86)
                // Eight cells at a time where the processor can.
                if (i + 8 <= end && wide_halves_) {
                    i += add_eight_halves(source.data() + i, end - i);
                    continue;
                }
#endif
                // Four cells at a time: converted together, each compared with the one before it.
                if (i + 4 <= end) {
                    add_four_halves(source.data() + i);
                    i += 4;
                    continue;
                }
            }
            const Cell cell = static_cast<Cell>(source[i]);  // half cells truncate
            add_cell(cell, cell == last_);
            ++i;
        }
    }

    void finish() {
        runs_.push_back(pending_);
    }

  private:
    // `repeats` more cells of the open repeat run.
    void add_repeats(int64_t repeats) {
        while (repeats > 0) {
            if (pending_ <= -limit_) {
                runs_.push_back(-limit_);
                values_.push_back(last_);
                pending_ = 0;
            }
            const int64_t step = std::min<int64_t>(repeats, int64_t{limit_} + pending_);
            pending_ -= static_cast<int32_t>(step);
            repeats -= step;
        }
    }

    // The next cell, equal to the last stored value or not.
    void add_cell(Cell cell, bool equal) {
        if (!equal) {
            values_.push_back(cell);
            if (pending_ < 0) {
                runs_.push_back(pending_);
                pending_ = 1;
            } else {
                if (pending_ >= limit_) {
                    runs_.push_back(limit_);
                    pending_ = 0;
                }
                ++pending_;
            }
            last_ = cell;
        } else if (pending_ > 0) {
            // The last stored value starts a repeat run.
            if (pending_ != 1) runs_.push_back(pending_ - 1);
            pending_ = -2;
        } else {
            add_repeats(1);
        }
    }

    // The first cell of a stretch, compared with the cell before it (none for the grid's first cell).
    void add_first(Cell cell) {
        if (started_) {
            add_cell(cell, cell == last_);  // IEEE for half cells: +0 == -0, a NaN differs from all
            return;
        }
        values_.push_back(cell);
        last_ = cell;
        pending_ = 1;
        started_ = true;
    }

    // Four cells from `in`, converted to halves together.
    void add_four_halves(const float* in) {
        const HalfBlock block = halves_of_four(in, last_.bits());
        if (block.equal_before == 0xf && pending_ < 0) {
            add_repeats(4);
        } else if (block.equal_before == 0 && pending_ > 0 && pending_ <= limit_ - 4) {
            for (int k = 0; k < 4; ++k) values_.push_back(half::from_bits(block.bits[k]));
            pending_ += 4;
            last_ = values_.back();
        } else {
            for (int k = 0; k < 4; ++k)
                add_cell(half::from_bits(block.bits[k]), ((block.equal_before >> k) & 1) != 0);
        }
    }

#if defined(PLYVANDER_SIMD_X86)
    // Eight or more cells from `in` (of `available`, at least eight), converted to halves by the processor;
    // returns how many were taken.
    size_t add_eight_halves(const float* in, size_t available) {
        // An open literal run goes on over a stretch in which no cell equals the one before it (most cells
        // near a surface), converted straight into the stored values.
        if (pending_ > 0 && pending_ <= limit_ - 8) {
            constexpr size_t kStretch = 512;
            uint16_t stretch[kStretch];
            const size_t room =
                std::min({available, static_cast<size_t>(limit_ - pending_), kStretch}) & ~size_t{7};
            const size_t taken = distinct_halves(in, room, last_.bits(), stretch);
            if (taken > 0) {
                const size_t stored = values_.size();
                values_.resize(stored + taken);
                std::memcpy(values_.data() + stored, stretch, taken * sizeof(uint16_t));
                pending_ += static_cast<int32_t>(taken);
                last_ = values_.back();
                return taken;
            }
        }
        uint16_t bits[8];
        const uint32_t equal_before = halves_of_eight(in, last_.bits(), bits);
        if (equal_before == 0xff && pending_ < 0) {
            add_repeats(8);
        } else if (equal_before == 0 && pending_ > 0 && pending_ <= limit_ - 8) {
            half block[8];
            std::memcpy(block, bits, sizeof block);
            values_.insert(values_.end(), block, block + 8);
            pending_ += 8;
            last_ = half::from_bits(bits[7]);
        } else {
            for (int k = 0; k < 8; ++k) add_cell(half::from_bits(bits[k]), ((equal_before >> k) & 1) != 0);
        }
        return 8;
    }

    const bool wide_halves_ = std::is_same_v<Cell, half> && processor_has_avx2_f16c();
#endif

    std::vector<Cell>& values_;
    std::vector<int32_t>& runs_;
    const int32_t limit_;
    Cell last_{};
    int32_t pending_ = 0;  // > 0: open literal run, < 0: open repeat run; 0 before the first cell
    bool started_ = false;
};

}  // namespace

template <typename Cell, typename Companion>
bool RLE_grid<Cell, Companion>::pack_rows(std::span<const Source> source, int32_t grid_width,
                                          int32_t grid_height, const Companion& new_companion,
                                          int32_t first_row, int32_t last_row, Source fill,
                                          int32_t max_run_cells) {
    width = 0;
    height = 0;
    values.clear();
    runs.clear();
    companion = StoredCompanion(new_companion);
    const int64_t cell_count = static_cast<int64_t>(grid_width) * grid_height;
    if (source.empty() || grid_width < 0 || grid_height < 0 ||
        cell_count != static_cast<int64_t>(source.size())) {
        std::fputs("RLE_grid::pack_grid error\n\n", stdout);
        return false;
    }
    width = grid_width;
    height = grid_height;
    // The cells read from `source`: the rows first_row..last_row (clipped to the grid); all others are
    // `fill`.
    first_row = std::max(first_row, int32_t{0});
    last_row = std::min(last_row, grid_height - 1);
    const size_t row_cells = static_cast<size_t>(grid_width);
    const size_t read_begin = first_row > last_row ? 0 : static_cast<size_t>(first_row) * row_cells;
    const size_t read_end = first_row > last_row ? 0 : static_cast<size_t>(last_row + 1) * row_cells;

    // Built in per-thread working vectors that keep their storage from grid to grid.
    thread_local std::vector<Cell> values_out;
    thread_local std::vector<int32_t> runs_out;
    values_out.clear();
    runs_out.clear();
    RunPacker<Cell, Source> packer(values_out, runs_out, max_run_cells);
    packer.add_fill(fill, read_begin);
    packer.add_source(source, read_begin, read_end);
    packer.add_fill(fill, source.size() - read_end);
    packer.finish();
    // Stored at their exact sizes; the working vectors keep their storage for the next grid.
    // (Sized first and copied as bytes: a range copy of half cells, whose default value makes them a
    // non-trivial type, would go cell by cell.)
    std::vector<Cell> exact(values_out.size());
    if (!values_out.empty()) std::memcpy(exact.data(), values_out.data(), values_out.size() * sizeof(Cell));
    exact.swap(values);
    std::vector<int32_t>(runs_out.begin(), runs_out.end()).swap(runs);
    return true;
}

CellWindow CellWindow::hull(const CellWindow& other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    return {std::min(x0, other.x0), std::max(x1, other.x1), std::min(y0, other.y0), std::max(y1, other.y1)};
}

namespace {

// Widens `window` by the cells first .. first + count - 1 (count > 0) of a grid `width` cells wide: their
// columns when they lie in one row, else whole rows.
void add_cells(CellWindow& window, size_t first, size_t count, size_t width) {
    const size_t last = first + count - 1;
    const auto row_a = static_cast<int32_t>(first / width), row_b = static_cast<int32_t>(last / width);
    CellWindow cells{0, static_cast<int32_t>(width - 1), row_a, row_b};
    if (row_a == row_b) {
        cells.x0 = static_cast<int32_t>(first % width);
        cells.x1 = static_cast<int32_t>(last % width);
    }
    window = window.hull(cells);
}

}  // namespace

template <typename Cell, typename Companion>
bool RLE_grid<Cell, Companion>::window_apart_from(Cell fill, CellWindow& window) const {
    window = CellWindow{};
    const size_t cells = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    if (cells == 0) return false;
    const size_t w = static_cast<size_t>(width);
    CellWindow found;
    size_t position = 0;
    const bool fits = for_each_run(position, [&](size_t first, size_t n, const Cell* value, bool literal) {
        if (literal || std::memcmp(value, &fill, sizeof(Cell)) != 0) add_cells(found, first, n, w);
    });
    if (!fits) return false;
    // The cells past the last run unpack as zeros.
    const Cell zero{};
    if (position < cells && std::memcmp(&zero, &fill, sizeof(Cell)) != 0)
        add_cells(found, position, cells - position, w);
    window = found;
    return true;
}

template <typename Cell, typename Companion>
bool RLE_grid<Cell, Companion>::unpack_window(std::vector<Source>& output, const CellWindow& window) const {
    const size_t cells = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    if (cells == 0 || output.size() != cells) return false;
    const CellWindow clipped{std::max(window.x0, int32_t{0}), std::min(window.x1, width - 1),
                             std::max(window.y0, int32_t{0}), std::min(window.y1, height - 1)};
    if (clipped.empty()) return true;
    const size_t w = static_cast<size_t>(width);
    const size_t x0 = static_cast<size_t>(clipped.x0), x1 = static_cast<size_t>(clipped.x1) + 1;
    const size_t y0 = static_cast<size_t>(clipped.y0), y1 = static_cast<size_t>(clipped.y1);
    const size_t window_begin = y0 * w + x0, window_end = y1 * w + x1;
    Source* out = output.data();
    // Writes the cells first .. end - 1 that lie in the window, row piece by row piece; `literal` tells
    // whether they take successive values from `source` or all the value there.
    auto write = [&](size_t first, size_t end, const Cell* source, bool literal) {
        const size_t row_a = std::max(first / w, y0), row_b = std::min((end - 1) / w, y1);
        for (size_t row = row_a; row <= row_b; ++row) {
            const size_t a = std::max(first, row * w + x0), b = std::min(end, row * w + x1);
            if (a >= b) continue;
            if (literal) {
                copy_literals(source + (a - first), out + a, b - a);
            } else {
                fill_cells(out + a, b - a, static_cast<Source>(*source));
            }
        }
    };
    size_t position = 0;
    // The runs past the window are still checked.
    const bool fits = for_each_run(position, [&](size_t first, size_t n, const Cell* value, bool literal) {
        if (first < window_end && first + n > window_begin) write(first, first + n, value, literal);
    });
    if (!fits) return false;
    // The cells past the last run unpack as zeros.
    if (position < window_end) {
        const Cell zero{};
        write(std::max(position, window_begin), cells, &zero, false);
    }
    return true;
}

template <typename Cell, typename Companion>
Companion RLE_grid<Cell, Companion>::unpack_grid(std::vector<Source>& output) const {
    unpack_into(*this, output);
    return companion_value();
}

template <typename Cell, typename Companion>
template <class Cells>
requires(std::is_same_v<Cells, int16_t>) Companion RLE_grid<Cell, Companion>::unpack_grid(
    std::vector<int32_t>& output)
const {
    unpack_into(*this, output);
    return companion_value();
}

template struct RLE_grid<half, CoarseGrid>;
template struct RLE_grid<half, float>;
template struct RLE_grid<int8_t, int32_t>;
template struct RLE_grid<uint8_t, int32_t>;
template struct RLE_grid<int32_t, int32_t>;
template struct RLE_grid<int16_t, float>;
template float RLE_grid<int16_t, float>::unpack_grid<int16_t>(std::vector<int32_t>&) const;
