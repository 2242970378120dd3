#include "geometry/rle_grid.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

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

// Expands `runs` over `values` into `output` (already width * height cells). False, with nothing promised
// about `output`, when a run would read past the values or write past the grid.
template <typename Cell, typename Out>
bool expand_runs(const std::vector<Cell>& values, const std::vector<int32_t>& runs,
                 std::vector<Out>& output) {
    const size_t cell_count = output.size();
    const size_t value_count = values.size();
    Out* out = output.data();
    const Cell* in = values.data();
    size_t position = 0;
    size_t cursor = 0;
    for (const int32_t count : runs) {
        if (count > 0) {
            const size_t n = static_cast<size_t>(count);
            if (n > cell_count - position || n > value_count - cursor) return false;
            copy_literals(in + cursor, out + position, n);
            cursor += n;
            position += n;
        } else if (count < 0) {
            const size_t n = static_cast<size_t>(-static_cast<int64_t>(count));
            if (n > cell_count - position || cursor >= value_count) return false;
            fill_cells(out + position, n, static_cast<Out>(in[cursor]));
            ++cursor;
            position += n;
        }
    }
    std::fill(out + position, out + cell_count, Out{});
    return true;
}

// Makes `output` the full width x height grid. Storage of a fitting size (at least the grid, at most twice
// it) is reused, as the callers unpack layer after layer into the same vector; any other is released. A
// damaged grid, whose runs do not fit the grid or its values, leaves an empty vector.
template <typename Cell, typename Out>
void unpack_into(const std::vector<Cell>& values, const std::vector<int32_t>& runs, int32_t width,
                 int32_t height, std::vector<Out>& output) {
    const size_t cell_count =
        static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    if (cell_count == 0 || output.capacity() < cell_count || output.capacity() / 2 > cell_count) {
        std::vector<Out>().swap(output);
    }
    output.resize(cell_count);
    if (!expand_runs(values, runs, output)) std::vector<Out>().swap(output);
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

// End of the stretch of cells from `first` on that are bit-identical to source[first] (at most `end`).
template <typename Source>
size_t identical_until(const Source* source, size_t first, size_t end) {
    const Source value = source[first];
    size_t i = first + 1;
    // Eight bytes at a time while they all repeat the value.
    constexpr size_t per_word = sizeof(uint64_t) / sizeof(Source);
    if constexpr (per_word > 1 && sizeof(uint64_t) % sizeof(Source) == 0) {
        uint64_t pattern = 0;
        for (size_t k = 0; k < per_word; ++k)
            std::memcpy(reinterpret_cast<char*>(&pattern) + k * sizeof(Source), &value, sizeof(Source));
        while (i + per_word <= end) {
            uint64_t word;
            std::memcpy(&word, source + i, sizeof word);
            if (word != pattern) break;
            i += per_word;
        }
    }
    while (i < end && std::memcmp(source + i, &value, sizeof(Source)) == 0) ++i;
    return i;
}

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
    std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height), fill).swap(cells);
}

template <typename Cell, typename Companion>
bool RLE_grid<Cell, Companion>::pack_grid(const std::vector<Source>& source, int32_t grid_width,
                                          int32_t grid_height, const Companion& new_companion,
                                          int32_t max_run_cells) {
    width = 0;
    height = 0;
    values.clear();
    runs.clear();
    companion = new_companion;
    const int64_t cell_count = static_cast<int64_t>(grid_width) * grid_height;
    if (source.empty() || grid_width < 0 || grid_height < 0 ||
        cell_count != static_cast<int64_t>(source.size())) {
        std::fputs("RLE_grid::pack_grid error\n\n", stdout);
        return false;
    }
    width = grid_width;
    height = grid_height;

    // The packer needs room for a repeat run of 2 cells; no limit exceeds what the format allows.
    const int32_t limit = std::clamp(max_run_cells, int32_t{2}, rle_max_run_cells);
    Cell last = static_cast<Cell>(source[0]);
    values.push_back(last);
    int32_t pending = 1;  // > 0: open literal run, < 0: open repeat run
    const size_t size = source.size();
    for (size_t i = 1; i < size; ++i) {
        if (pending < 0 && same_source(source[i], source[i - 1])) {
            // An open repeat run goes on over the whole stretch of identical sources.
            int64_t repeats = static_cast<int64_t>(identical_until(source.data(), i - 1, size) - i);
            i += static_cast<size_t>(repeats) - 1;
            while (repeats > 0) {
                if (pending <= -limit) {
                    runs.push_back(-limit);
                    values.push_back(last);
                    pending = 0;
                }
                const int64_t step = std::min<int64_t>(repeats, int64_t{limit} + pending);
                pending -= static_cast<int32_t>(step);
                repeats -= step;
            }
            continue;
        }
        const Cell cell = static_cast<Cell>(source[i]);  // half cells truncate
        if (cell != last) {  // IEEE for half cells: +0 == -0, a NaN differs from all
            values.push_back(cell);
            if (pending < 0) {
                runs.push_back(pending);
                pending = 1;
            } else {
                if (pending >= limit) {
                    runs.push_back(limit);
                    pending = 0;
                }
                ++pending;
            }
            last = cell;
            continue;
        }
        if (pending > 0) {
            if (pending != 1) runs.push_back(pending - 1);
            pending = -2;
            continue;
        }
        if (pending <= -limit) {
            runs.push_back(-limit);
            values.push_back(last);
            pending = 0;
        }
        --pending;
    }
    runs.push_back(pending);
    values.shrink_to_fit();
    runs.shrink_to_fit();
    return true;
}

template <typename Cell, typename Companion>
Companion RLE_grid<Cell, Companion>::unpack_grid(std::vector<Source>& output) const {
    unpack_into(values, runs, width, height, output);
    return companion;
}

template <typename Cell, typename Companion>
template <class Cells>
requires(std::is_same_v<Cells, int16_t>) Companion RLE_grid<Cell, Companion>::unpack_grid(
    std::vector<int32_t>& output)
const {
    unpack_into(values, runs, width, height, output);
    return companion;
}

template struct RLE_grid<half, CoarseGrid>;
template struct RLE_grid<half, float>;
template struct RLE_grid<int8_t, int32_t>;
template struct RLE_grid<uint8_t, int32_t>;
template struct RLE_grid<int32_t, int32_t>;
template struct RLE_grid<int16_t, float>;
template float RLE_grid<int16_t, float>::unpack_grid<int16_t>(std::vector<int32_t>&) const;
