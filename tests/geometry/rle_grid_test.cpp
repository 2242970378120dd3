/*
 * Exercises the run-length grid code through its public members: CoarseGrid resizing and tile
 * lookup, PackedTileMask round trips, and RLE_grid packing and unpacking for six pairings of value
 * type and companion type. The typed suite runs each table test and property test on every
 * instance. It builds sources with to_source, reads stored values back with stored_values and
 * checks each packed grid with expect_invariants, which restates the run format: a positive count
 * is a literal run with one stored value per cell, and a negative count is a repeat run with a
 * single stored value. Random tests use fixed mt19937 seeds, so every failing trial reproduces. A
 * cell-by-cell reference packer pins down the half instance bit for bit.
 */
#include "geometry/rle_grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------------
// CoarseGrid

struct ResizeCase {
    // Inputs to resize come first: sides in cells, the limit and the fill. Then come the expected
    // tile width, tile height and halving count.
    int32_t width_cells, height_cells, limit;
    uint8_t fill;
    int32_t width, height, halvings;
};

TEST(CoarseGrid, ResizeHalvesUntilBothSidesAreBelowTwiceTheLimit) {
    // Worked case: with limit 100, halving goes on while a side is at least 200. 1000 becomes 500,
    // then 250, then 125, so three halvings give 1000 >> 3 = 125 and 300 >> 3 = 37, with the
    // remainder dropped. With limit 0 counted as 1, 1000 needs nine halvings to drop below 2,
    // since 1000 >> 8 = 3, and 3 >> 9 = 0 is raised to 1.
    const ResizeCase cases[] = {
        {1000, 300, 100, 0, 125, 37, 3}, {0, 0, 1, 7, 1, 1, 0},  // empty grid: a 1 x 1 mask
        {199, 199, 100, 1, 199, 199, 0}, {200, 10, 100, 1, 100, 5, 1},
        {3, 1000, 0, 2, 1, 1, 9},   // limit below 1 counts as 1; sides raised to 1
        {-5, 40, 10, 0, 1, 10, 2},  // a negative side is raised to 1
    };
    for (const ResizeCase& c : cases) {
        CoarseGrid mask;
        mask.resize(c.width_cells, c.height_cells, c.limit, c.fill);
        EXPECT_EQ(mask.width, c.width) << c.width_cells << "x" << c.height_cells;
        EXPECT_EQ(mask.height, c.height) << c.width_cells << "x" << c.height_cells;
        EXPECT_EQ(mask.halvings, c.halvings) << c.width_cells << "x" << c.height_cells;
        EXPECT_EQ(mask.fill, c.fill);
        // Every tile starts at the fill. The expected size is formed in size_t so the product
        // cannot exceed int.
        EXPECT_EQ(mask.cells, std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height, c.fill));
    }
}

TEST(CoarseGrid, LookupAndMarkUseTheTileOfTheCell) {
    CoarseGrid mask;
    // Three halvings make each tile span 8 x 8 cells, so cell (x, y) maps to tile (x >> 3, y >>
    // 3).
    mask.resize(1000, 300, 100, 0);  // tiles of 8 x 8 cells, 125 x 37 tiles
    // 17 >> 3 = 2 and 23 >> 3 = 2, so the mark lands at index 2 + 2 * 125 of the row-major tile
    // cells.
    mask.mark(17, 23, 5);            // tile (2, 2)
    EXPECT_EQ(mask.cells[2 + 2 * 125], 5);
    // Cells 16 to 23 share tile 2 on each axis, while column 24 falls in tile 3, which is still
    // unmarked.
    EXPECT_EQ(mask.at(16, 16), 5);
    EXPECT_EQ(mask.at(23, 23), 5);
    EXPECT_EQ(mask.at(24, 23), 0);
    // at() returns the fill for cells off the mask, and setting it after resize changes what those
    // lookups give.
    mask.fill = 9;
    EXPECT_EQ(mask.at(-1, 0), 9);   // arithmetic shift: tile -1 lies outside
    // 296 >> 3 = 37 equals the tile height, which is one row past the last tile row.
    EXPECT_EQ(mask.at(0, 296), 9);  // tile row 37 lies outside
    // 999 >> 3 = 124 and 295 >> 3 = 36 are the last tile column and row, so they are inside and
    // still hold 0.
    EXPECT_EQ(mask.at(999, 295), 0);
    const CoarseGrid before = mask;
    mask.mark(-1, 0);
    // 1000 >> 3 = 125 equals the tile width, so this mark is ignored like the negative one.
    mask.mark(1000, 0);
    EXPECT_EQ(mask, before) << "marking outside the mask changes nothing";

    // An empty grid still yields a single tile, and both that tile and the fill hold 7.
    CoarseGrid single;
    single.resize(0, 0, 1, 7);
    EXPECT_EQ(single.at(0, 0), 7);
    EXPECT_EQ(single.at(5, -3), 7);
}

// Checks the round trip through the packed form. For every pair of masks, equality of the packed
// forms must match equality of the masks, so packing neither merges distinct masks nor splits
// equal ones.
TEST(PackedTileMask, GivesBackTheMaskItWasMadeFrom) {
    std::mt19937 random(20);
    std::vector<CoarseGrid> masks(1);  // first a default mask: no cells at all
    for (const int32_t side : {1, 7, 8, 9, 63, 64, 65, 200}) {
        CoarseGrid mask;
        // Heights differ from widths, and the fill alternates with the parity of the side so the
        // fill is covered by the equality checks.
        mask.resize(side, side / 2 + 3, 100, side % 2 == 0 ? 0 : 1);
        for (uint8_t& cell : mask.cells) cell = static_cast<uint8_t>(random() % 2);
        masks.push_back(mask);
        // Bytes beyond 0 and 1 are kept as they are.
        mask.cells[mask.cells.size() / 2] = static_cast<uint8_t>(2 + random() % 254);
        masks.push_back(mask);
    }
    CoarseGrid uneven;  // cells that do not match the sides still come back as they were
    uneven.width = 3;
    uneven.height = 2;
    uneven.halvings = 4;
    uneven.fill = 1;
    // Ten cells for sides of 3 x 2, so the packed form must not rebuild the cells from width and
    // height.
    uneven.cells = {1, 0, 0, 1, 1, 1, 1, 0, 1, 1};
    masks.push_back(uneven);

    for (size_t i = 0; i < masks.size(); ++i) {
        const PackedTileMask packed(masks[i]);
        EXPECT_EQ(packed.unpack(), masks[i]) << "mask " << i;
        for (size_t j = 0; j < masks.size(); ++j)
            EXPECT_EQ(packed == PackedTileMask(masks[j]), masks[i] == masks[j]) << "masks " << i << ", " << j;
    }
}

// ---------------------------------------------------------------------------------------------------------
// RLE_grid: the six instances share one set of table and property tests.

template <typename Grid>
using CompanionOf = decltype(std::declval<const Grid&>().companion_value());

// Gives one fixed companion per instance that differs from a value-initialized one, so the tests
// can tell a stored companion from a default.
template <typename Grid>
CompanionOf<Grid> sample_companion() {
    using Companion = CompanionOf<Grid>;
    if constexpr (std::is_same_v<Companion, CoarseGrid>) {
        CoarseGrid mask;
        // With limit 4, halving stops once both sides are below 8. That takes four halvings (64 >>
        // 4 = 4, 32 >> 4 = 2), and the mark lands in tile (40 >> 4, 9 >> 4) = (2, 0).
        mask.resize(64, 32, 4, 0);
        mask.mark(40, 9, 1);
        return mask;
    } else if constexpr (std::is_same_v<Companion, float>) {
        return 1.25f;
    } else {
        return 0x2b;
    }
}

template <typename Grid>
std::vector<typename Grid::Source> to_source(const std::vector<int>& cells) {
    std::vector<typename Grid::Source> source;
    // Every table and alphabet value used here lies in 0..127, so the cast keeps it unchanged in
    // every Source type, int8_t included.
    for (const int v : cells) source.push_back(static_cast<typename Grid::Source>(v));
    return source;
}

// Stored values as ints, for comparison with the tables.
template <typename Grid>
std::vector<int> stored_values(const Grid& grid) {
    std::vector<int> out;
    // Each stored value goes through Source first, so a half becomes the float it holds before the
    // conversion to int.
    for (const auto& v : grid.values) out.push_back(static_cast<int>(static_cast<typename Grid::Source>(v)));
    return out;
}

bool same_cell_value(float a, float b) {
    // NaN never equals itself, so two NaN cells count as the same value here.
    return a == b || (std::isnan(a) && std::isnan(b));
}
template <typename T>
bool same_cell_value(T a, T b) {
    return a == b;
}

// The invariants every packed grid keeps; `max_run_cells` is the split limit it was packed with.
template <typename Grid>
void expect_invariants(const Grid& grid, int32_t max_run_cells = kRleMaxRunCells) {
    // covered sums the cells spanned by all runs, and expected_values counts one value per literal
    // cell plus one per repeat. cursor walks grid.values in step with the runs.
    int64_t covered = 0;
    int64_t expected_values = 0;
    size_t cursor = 0;
    bool after_full_repeat = false;
    for (const int32_t count : grid.runs) {
        // A zero count would cover no cells and store no value, so the packer must never emit one.
        ASSERT_NE(count, 0);
        ASSERT_LE(std::abs(count), max_run_cells);
        covered += std::abs(count);
        if (count > 0) {
            expected_values += count;
            ASSERT_LE(cursor + count, grid.values.size());
            for (int32_t i = 1; i < count; ++i) {
                // Neighbours are compared as stored cells. For half grids, two floats that
                // truncate to the same half would count as equal here.
                ASSERT_FALSE(grid.values[cursor + i] == grid.values[cursor + i - 1])
                    << "equal neighbours inside a literal run";
            }
            cursor += count;
            after_full_repeat = false;
            continue;
        }
        // A repeat run stores exactly one value, however many cells it spans.
        ++expected_values;
        // A repeat that follows a full-limit repeat continues it and may span a single cell.
        // Anywhere else, a lone cell belongs in a literal.
        if (!after_full_repeat) {
            ASSERT_LE(count, -2) << "a repeat run covers at least 2 cells";
        }
        // Example: with limit 4, five equal cells give -4 and then -1, and the -1 passes only
        // because the -4 before it was full.
        after_full_repeat = count == -max_run_cells;
        ++cursor;
    }
    // Widened to int64_t so width * height cannot exceed int32_t.
    EXPECT_EQ(covered, int64_t{grid.width} * grid.height);
    EXPECT_EQ(static_cast<int64_t>(grid.values.size()), expected_values);
}

template <typename Grid>
class RleGridInstances : public ::testing::Test {};

using Instances =
    ::testing::Types<RLE_grid<half, CoarseGrid>, RLE_grid<half, float>, RLE_grid<int8_t, int32_t>,
                     RLE_grid<uint8_t, int32_t>, RLE_grid<int32_t, int32_t>, RLE_grid<int16_t, float>>;
// Test names of the instances: the value type, then the run type.
struct InstanceNames {
    // gtest calls this to name each instance in test output. Every instance in Instances has its
    // own name, and "unnamed" only appears for a type added to the list without a branch here.
    template <typename Grid>
    static std::string GetName(int) {
        if constexpr (std::is_same_v<Grid, RLE_grid<half, CoarseGrid>>) return "half_CoarseGrid";
        if constexpr (std::is_same_v<Grid, RLE_grid<half, float>>) return "half_float";
        if constexpr (std::is_same_v<Grid, RLE_grid<int8_t, int32_t>>) return "int8_int32";
        if constexpr (std::is_same_v<Grid, RLE_grid<uint8_t, int32_t>>) return "uint8_int32";
        if constexpr (std::is_same_v<Grid, RLE_grid<int32_t, int32_t>>) return "int32_int32";
        if constexpr (std::is_same_v<Grid, RLE_grid<int16_t, float>>) return "int16_float";
        return "unnamed";
    }
};
TYPED_TEST_SUITE(RleGridInstances, Instances, InstanceNames);

struct PackCase {
    const char* name;
    int32_t width, height;
    std::vector<int> cells;
    std::vector<int> values;
    std::vector<int32_t> runs;
};

// Example row "repeat, literal, repeat": 5, 5 become -2 with one stored 5, the lone 7 is a literal
// of 1, and 9, 9, 9 become -3. "runs cross row ends" shows that runs ignore row boundaries.
const PackCase kPackCases[] = {
    {"single cell", 1, 1, {4}, {4}, {1}},
    {"all cells equal", 3, 4, std::vector<int>(12, 6), {6}, {-12}},
    {"alternating values", 4, 1, {1, 2, 1, 2}, {1, 2, 1, 2}, {4}},
    {"repeat, literal, repeat", 6, 1, {5, 5, 7, 9, 9, 9}, {5, 7, 9}, {-2, 1, -3}},
    {"literal then repeat", 3, 1, {5, 7, 7}, {5, 7}, {1, -2}},
    {"runs cross row ends", 3, 2, {1, 2, 3, 3, 3, 4}, {1, 2, 3, 4}, {2, -3, 1}},
    {"repeat after longer literal", 2, 3, {1, 2, 3, 4, 4, 1}, {1, 2, 3, 4, 1}, {3, -2, 1}},
};

TYPED_TEST(RleGridInstances, PacksTheTableAndUnpacksItBack) {
    using Grid = TypeParam;
    for (const PackCase& c : kPackCases) {
        Grid grid;
        // pack_grid returns true on success and stores the companion passed in.
        ASSERT_TRUE(grid.pack_grid(to_source<Grid>(c.cells), c.width, c.height, sample_companion<Grid>()));
        EXPECT_EQ(grid.width, c.width) << c.name;
        EXPECT_EQ(grid.height, c.height) << c.name;
        EXPECT_EQ(stored_values(grid), c.values) << c.name;
        EXPECT_EQ(grid.runs, c.runs) << c.name;
        expect_invariants(grid);

        // The preset contents must be replaced, so a correct unpack leaves exactly width * height
        // cells.
        std::vector<typename Grid::Source> full(3, 99);  // replaced, not appended to
        // unpack_grid fills the vector and hands back the stored companion.
        const CompanionOf<Grid> companion = grid.unpack_grid(full);
        EXPECT_EQ(companion, sample_companion<Grid>()) << c.name;
        EXPECT_EQ(full, to_source<Grid>(c.cells)) << c.name;

        // A copy must unpack the same way, so the grid holds no state that ties it to its own
        // address.
        const Grid copy = grid;  // member-wise
        std::vector<typename Grid::Source> from_copy;
        copy.unpack_grid(from_copy);
        EXPECT_EQ(from_copy, full) << c.name;
    }
}

TYPED_TEST(RleGridInstances, SizeMismatchReportsOnStandardOutputAndLeavesAnEmptyGrid) {
    using Grid = TypeParam;
    struct BadSource {
        size_t elements;
        int32_t width, height;
    };
    // Cases: 11 cells for 3 x 4; sides of 0 x 0; no cells for 3 x 4; negative sides whose product
    // is 12; and sides of 65536 x 65536, whose product does not fit in int32_t.
    const BadSource cases[] = {{11, 3, 4}, {0, 0, 0}, {0, 3, 4}, {12, -3, -4}, {1, 65536, 65536}};
    for (const BadSource& c : cases) {
        Grid grid;
        // A successful pack comes first, so the checks below show that the failed pack clears
        // earlier contents.
        ASSERT_TRUE(grid.pack_grid(to_source<Grid>({1, 1, 2}), 3, 1, CompanionOf<Grid>{}));
        ::testing::internal::CaptureStdout();
        const bool packed = grid.pack_grid(std::vector<typename Grid::Source>(c.elements, 1), c.width,
                                           c.height, sample_companion<Grid>());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "RLE_grid::pack_grid error\n\n");
        EXPECT_FALSE(packed);
        EXPECT_EQ(grid.width, 0);
        EXPECT_EQ(grid.height, 0);
        EXPECT_TRUE(grid.values.empty());
        EXPECT_TRUE(grid.runs.empty());
        EXPECT_EQ(grid.companion_value(), sample_companion<Grid>())
            << "the companion is stored also on failure";
        // Unpacking the cleared grid empties the output and still returns the companion.
        std::vector<typename Grid::Source> full(5, 1);
        EXPECT_EQ(grid.unpack_grid(full), sample_companion<Grid>());
        EXPECT_TRUE(full.empty());
    }
}

// Random grids of runs over a small alphabet: every pack keeps the invariants and unpacks to the source.
TYPED_TEST(RleGridInstances, RandomGridsRoundTrip) {
    using Grid = TypeParam;
    using Source = typename Grid::Source;
    std::mt19937 random(7);
    // All five values fit in every source type, the byte types included.
    std::vector<Source> alphabet = {0, 1, 2, 100, 127};
    if constexpr (std::is_same_v<Source, float>) {
        // Float sources also get signed zero, a value outside the half range and NaN, which never
        // repeats as a run.
        alphabet.insert(alphabet.end(),
                        {-0.0f, 0.3f, -1e6f, 70000.0f, std::numeric_limits<float>::quiet_NaN()});
    }
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 40);
        const int32_t height = 1 + static_cast<int32_t>(random() % 40);
        std::vector<Source> source;
        while (source.size() < static_cast<size_t>(width) * height) {
            const Source v = alphabet[random() % alphabet.size()];
            // Now and then a run long enough for the packer's widest comparisons, even of byte cells.
            const size_t longest = trial % 4 == 0 ? 150 : 12;
            // About one draw in three starts a run of up to `longest` equal cells, and the rest
            // add a single cell. Runs are cut short at the grid end.
            const size_t repeat = (random() % 3 == 0) ? 1 + random() % longest : 1;
            for (size_t i = 0; i < repeat && source.size() < static_cast<size_t>(width) * height; ++i) {
                source.push_back(v);
            }
        }
        Grid grid;
        ASSERT_TRUE(grid.pack_grid(source, width, height, sample_companion<Grid>()));
        expect_invariants(grid);
        std::vector<Source> full;
        grid.unpack_grid(full);
        ASSERT_EQ(full.size(), source.size());
        for (size_t i = 0; i < full.size(); ++i) {
            Source expected = source[i];
            // Float cells are stored as halves, so the expected value is the source truncated to
            // half.
            if constexpr (std::is_same_v<Source, float>) expected = half(source[i]);
            ASSERT_TRUE(same_cell_value(full[i], expected)) << "trial " << trial << " cell " << i;
        }
    }
}

// Packing only some rows, the others counting as a fill value, gives the grid of the whole source with the
// fill on those rows, value for value and run for run, whatever the unread rows hold; under several run
// limits, with row ranges empty, partial, whole and beyond the grid.
TYPED_TEST(RleGridInstances, PackingSomeRowsGivesTheGridOfTheFilledSource) {
    using Grid = TypeParam;
    using Source = typename Grid::Source;
    std::mt19937 random(23);
    std::vector<Source> alphabet = {0, 1, 2, 100, 127};
    if constexpr (std::is_same_v<Source, float>) {
        alphabet.insert(alphabet.end(),
                        {-0.0f, 0.3f, 0.30001f, 70000.0f, std::numeric_limits<float>::quiet_NaN()});
    }
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 30);
        const int32_t height = 1 + static_cast<int32_t>(random() % 30);
        const Source fill = alphabet[random() % alphabet.size()];
        // first ranges over -2..height+1 and last over first-1..first+height, so the read range
        // can be empty, can start above row 0 or can end past the grid.
        int32_t first = static_cast<int32_t>(random() % (height + 4)) - 2;
        int32_t last = first + static_cast<int32_t>(random() % (height + 2)) - 1;
        // Swapping usually makes first exceed last, which is the case where no rows are read.
        if (trial % 10 == 0) std::swap(first, last);  // no rows read
        std::vector<Source> filled, unread;
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t c = 0; c < width; ++c) {
                // Stretches of fill next to the rows read now and then, so that runs cross their edges.
                const bool fill_cell = random() % 3 == 0;
                const Source v = fill_cell ? fill : alphabet[random() % alphabet.size()];
                const bool read = r >= first && r <= last;
                // filled holds the fill on unread rows. unread holds random values there, which
                // pack_rows must ignore.
                filled.push_back(read ? v : fill);
                unread.push_back(read ? v : alphabet[random() % alphabet.size()]);
            }
        }
        // Limits as small as 2 force splits at nearly every run, including runs that cross the
        // edges of the read rows.
        for (const int32_t limit : {2, 3, 7, kRleMaxRunCells}) {
            Grid whole, rows;
            ASSERT_TRUE(whole.pack_grid(filled, width, height, sample_companion<Grid>(), limit));
            ASSERT_TRUE(
                rows.pack_rows(unread, width, height, sample_companion<Grid>(), first, last, fill, limit));
            ASSERT_EQ(rows.runs, whole.runs) << "trial " << trial << " limit " << limit;
            ASSERT_EQ(rows.values.size(), whole.values.size()) << "trial " << trial << " limit " << limit;
            for (size_t k = 0; k < whole.values.size(); ++k)
                ASSERT_EQ(std::memcmp(&rows.values[k], &whole.values[k], sizeof whole.values[k]), 0)
                    << "trial " << trial << " limit " << limit << " value " << k;
            EXPECT_EQ(rows.width, width);
            EXPECT_EQ(rows.height, height);
            EXPECT_EQ(rows.companion_value(), sample_companion<Grid>());
            expect_invariants(rows, limit);
        }
    }
}

// Long runs are split at the run limit; a small limit stands in for 2^30 - 1.
TYPED_TEST(RleGridInstances, LongRunsAreSplitAtTheLimit) {
    using Grid = TypeParam;
    struct SplitCase {
        const char* name;
        int32_t max_run_cells;
        std::vector<int> cells;
        std::vector<int> values;
        std::vector<int32_t> runs;
    };
    // Worked case "continuation grows": with limit 3, five 9s fill -3 and then continue as -2,
    // storing 9 a second time, and the final 2 is a literal of 1. "exactly the limit" shows that a
    // repeat of exactly the limit needs no continuation.
    const SplitCase cases[] = {
        {"literal run split into limit and rest",
         3,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {3, 3, 2}},
        {"repeat of limit + 1 cells", 4, {9, 9, 9, 9, 9}, {9, 9}, {-4, -1}},
        {"repeat over two limits", 3, {9, 9, 9, 9, 9, 9, 9}, {9, 9, 9}, {-3, -3, -1}},
        {"continuation grows into a repeat", 3, {9, 9, 9, 9, 9, 2}, {9, 9, 2}, {-3, -2, 1}},
        {"full literal then repeat", 3, {1, 2, 3, 4, 4}, {1, 2, 3, 4}, {3, -2}},
        {"exactly the limit", 3, {5, 5, 5, 6, 7, 8}, {5, 6, 7, 8}, {-3, 3}},
    };
    for (const SplitCase& c : cases) {
        Grid grid;
        // One row whose width is the cell count, so the run limit alone decides the splits.
        ASSERT_TRUE(grid.pack_grid(to_source<Grid>(c.cells), static_cast<int32_t>(c.cells.size()), 1,
                                   sample_companion<Grid>(), c.max_run_cells));
        EXPECT_EQ(stored_values(grid), c.values) << c.name;
        EXPECT_EQ(grid.runs, c.runs) << c.name;
        expect_invariants(grid, c.max_run_cells);
        std::vector<typename Grid::Source> full;
        grid.unpack_grid(full);
        EXPECT_EQ(full, to_source<Grid>(c.cells)) << c.name;
    }
}

// Unpacking checks each run against the grid and the stored values, so a damaged grid gives an empty
// vector instead of writing or reading out of bounds; the windowed unpacking refuses it, and an output of
// another size, without writing.
TYPED_TEST(RleGridInstances, DamagedGridUnpacksToAnEmptyVector) {
    using Grid = TypeParam;
    using Source = typename Grid::Source;
    Grid grid;
    // A 2 x 2 grid of 1, 2, 2, 3 packs as the runs 1, -2, 1 over the values 1, 2, 3.
    ASSERT_TRUE(grid.pack_grid(to_source<Grid>({1, 2, 2, 3}), 2, 2, sample_companion<Grid>()));
    Grid too_many_cells = grid;
    // The extra -5 covers more cells than width * height allows.
    too_many_cells.runs.push_back(-5);
    Grid too_few_values = grid;
    // Dropping the last value leaves the final literal run without a value to read.
    too_few_values.values.pop_back();
    Grid huge_repeat = grid;
    // A single repeat whose count is the int32_t minimum.
    huge_repeat.runs = {std::numeric_limits<int32_t>::min()};
    const Grid empty;
    // The window spans columns 0..1 and rows 0..1, which is the whole 2 x 2 grid.
    const CellWindow all{0, 1, 0, 1};
    const Grid* const refused[] = {&too_many_cells, &too_few_values, &huge_repeat, &empty};
    for (const Grid* damaged : refused) {
        std::vector<Source> full(2, 1);
        EXPECT_EQ(damaged->unpack_grid(full), damaged->companion_value());
        EXPECT_TRUE(full.empty());
        CellWindow window{0, 0, 0, 0};
        // window_apart_from fails on each damaged grid and leaves the window empty.
        EXPECT_FALSE(damaged->window_apart_from(grid.values[0], window));
        EXPECT_TRUE(window.empty());
        std::vector<Source> output(4, 1);
        EXPECT_FALSE(damaged->unpack_window(output, all));
    }
    // Output sizes other than the grid's 4 cells are refused, and the output keeps its contents
    // untouched.
    for (const size_t size : {0, 3, 5}) {
        std::vector<Source> output(size, 1);
        EXPECT_FALSE(grid.unpack_window(output, all)) << size;
        EXPECT_EQ(output, std::vector<Source>(size, 1)) << size;
    }
}

template <typename T>
bool same_bits(const T& a, const T& b) {
    // Compares object bytes, so NaN payloads and signed zeros only match when their bits are
    // identical.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Random grids of a background value with blobs of other runs, some with their last runs cut off (those
// cells unpack as zeros): every cell outside the window apart from the background holds it, and writing
// that window plus any other into a grid holding the background outside the other window gives exactly
// the unpacked grid. A cell written outside the two windows, or one of them missed, fails the test.
TYPED_TEST(RleGridInstances, WindowedUnpackingGivesTheUnpackedGrid) {
    using Grid = TypeParam;
    using Cell = std::remove_cvref_t<decltype(std::declval<Grid>().values[0])>;
    using Source = typename Grid::Source;
    std::mt19937 random(23);
    std::vector<Source> alphabet = {0, 1, 2, 100, 127};
    if constexpr (std::is_same_v<Source, float>) {
        alphabet.insert(alphabet.end(),
                        {-0.0f, 0.3f, -1e6f, 70000.0f, std::numeric_limits<float>::quiet_NaN()});
    }
    int narrow_windows = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 50);
        const int32_t height = 1 + static_cast<int32_t>(random() % 50);
        const size_t cells = static_cast<size_t>(width) * height;
        const Source background = alphabet[random() % alphabet.size()];
        std::vector<Source> source(cells, background);
        // Up to three blobs of up to 60 cells each, clipped at the grid end. About a third of blob
        // cells keep the background, so the runs inside a blob vary.
        for (int blob = static_cast<int>(random() % 4); blob > 0; --blob) {
            const size_t first = random() % cells, length = 1 + random() % 60;
            for (size_t i = first; i < std::min(cells, first + length); ++i)
                source[i] = random() % 3 == 0 ? background : alphabet[random() % alphabet.size()];
        }
        Grid grid;
        ASSERT_TRUE(grid.pack_grid(source, width, height, sample_companion<Grid>()));
        // Every fifth trial drops the last run, so those cells unpack as zeros while the window
        // must still account for them.
        if (trial % 5 == 0 && grid.runs.size() > 1) grid.runs.pop_back();
        std::vector<Source> full;
        grid.unpack_grid(full);
        ASSERT_EQ(full.size(), cells);

        // One trial in seven takes the fill from a stored value other than the background, so the
        // window may have to grow.
        const Cell fill = trial % 7 == 0 ? grid.values[random() % grid.values.size()] : Cell(background);
        const Source fill_value = static_cast<Source>(fill);
        // The preset window holds arbitrary coordinates, which window_apart_from must replace.
        CellWindow own{5, 2, 5, 2};
        ASSERT_TRUE(grid.window_apart_from(fill, own)) << "trial " << trial;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (x >= own.x0 && x <= own.x1 && y >= own.y0 && y <= own.y1) continue;
                ASSERT_TRUE(same_bits(full[x + static_cast<size_t>(y) * width], fill_value))
                    << "trial " << trial << " cell " << x << ", " << y << " outside the window";
            }
        }
        // Counts windows that cover less than half the grid. The final check on narrow_windows
        // makes sure windows are not trivially the whole grid.
        if (!own.empty() && (own.x1 - own.x0 + 1) * (own.y1 - own.y0 + 1) < width * height / 2)
            ++narrow_windows;

        // A grid that holds the fill outside `other` and anything inside it.
        const int32_t ox = static_cast<int32_t>(random() % (width + 2)) - 1,
                      oy = static_cast<int32_t>(random() % (height + 2)) - 1;
        // One time in four, `other` is a default CellWindow.
        const CellWindow other = random() % 4 == 0 ? CellWindow{}
                                                   : CellWindow{ox, ox + static_cast<int32_t>(random() % 20),
                                                                oy, oy + static_cast<int32_t>(random() % 20)};
        std::vector<Source> kept(cells, fill_value);
        for (int32_t y = std::max(other.y0, 0); y <= std::min(other.y1, height - 1); ++y)
            for (int32_t x = std::max(other.x0, 0); x <= std::min(other.x1, width - 1); ++x)
                kept[x + static_cast<size_t>(y) * width] = static_cast<Source>(random() % 50);
        // Within hull(own, other), unpack_window must overwrite every cell, and outside it, it
        // must write nothing. Only then does kept equal full cell for cell.
        ASSERT_TRUE(grid.unpack_window(kept, own.hull(other)));
        for (size_t i = 0; i < cells; ++i)
            ASSERT_TRUE(same_bits(kept[i], full[i])) << "trial " << trial << " cell " << i;
    }
    EXPECT_GT(narrow_windows, 30);
}

// ---------------------------------------------------------------------------------------------------------
// Instance-specific behaviour

TEST(RleGridHalf, SignedZerosFormOneRepeatAndNansNeverRepeat) {
    RLE_grid<half, float> grid;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Half keeps 10 fraction bits, so 1.0 + 2^-12 truncates to 1.0, while 0.0 and -0.0 compare
    // equal as halves.
    ASSERT_TRUE(grid.pack_grid({0.0f, -0.0f, nan, nan, 1.0f, 1.0f + 0x1p-12f}, 6, 1, 2.5f));
    // Zeros form a repeat of 2, the two NaNs a literal of 2, and the ones a repeat of 2, which
    // gives four stored values.
    EXPECT_EQ(grid.runs, (std::vector<int32_t>{-2, 2, -2}));
    ASSERT_EQ(grid.values.size(), 4u);
    std::vector<float> full;
    EXPECT_EQ(grid.unpack_grid(full), 2.5f);
    ASSERT_EQ(full.size(), 6u);
    EXPECT_EQ(full[0], 0.0f);
    EXPECT_FALSE(std::signbit(full[1])) << "the repeat run holds the first zero";
    EXPECT_TRUE(std::isnan(full[2]) && std::isnan(full[3]));
    EXPECT_EQ(full[4], 1.0f);
    EXPECT_EQ(full[5], 1.0f) << "truncated to half before comparing";
}

// The packer cell by cell: each cell truncated to a half and compared with the last stored value.
void pack_cell_by_cell(const std::vector<float>& source, int32_t limit, std::vector<half>& values,
                       std::vector<int32_t>& runs) {
    // Needs at least one source cell. The first cell opens a literal of length 1.
    half last(source[0]);
    values = {last};
    runs.clear();
    // A positive pending is an open literal that includes the last cell. A negative pending is an
    // open repeat.
    int32_t pending = 1;
    for (size_t i = 1; i < source.size(); ++i) {
        const half cell(source[i]);
        // Uses ! with == so that a NaN always counts as different, even from another NaN.
        if (!(cell == last)) {
            values.push_back(cell);
            // A different cell closes the open repeat and starts a literal of one.
            if (pending < 0) {
                runs.push_back(pending);
                pending = 1;
            } else {
                // A full literal is emitted at the limit, and pending restarts from the new cell.
                if (pending >= limit) {
                    runs.push_back(limit);
                    pending = 0;
                }
                ++pending;
            }
            last = cell;
        } else if (pending > 0) {
            if (pending != 1) runs.push_back(pending - 1);
            pending = -2;
        } else {
            // A full repeat is emitted, and the value is stored again so the continuation has its
            // own value. Reaching 0 and then -1 lets the continuation start from one cell, so with
            // limit 4 five equal cells give -4, -1.
            if (pending <= -limit) {
                runs.push_back(-limit);
                values.push_back(last);
                pending = 0;
            }
            --pending;
        }
    }
    // The run still open at the end is emitted without any check against the limit, since both
    // branches keep it within the limit.
    runs.push_back(pending);
}

// The packer converts and compares several cells at a time, passes over stretches of identical cells and
// converts long stretches of distinct cells straight into a literal run; it stores the values and runs of
// the packer that takes one cell at a time, bit for bit: on slowly changing fields (many cells equal only as
// halves), steeper ones (long literal runs, some beyond the packer's stretch of 512 cells), identical
// stretches, signed zeros, NaNs, subnormal halves, values beyond the half range and arbitrary bit patterns,
// under several run limits.
TEST(RleGridHalf, PacksAsTheCellByCellPacker) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float unusual[] = {0.0f,
                             -0.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             1e-6f,
                             -3e-5f,
                             6.1e-5f,
                             5.9e-8f,
                             1e-9f,
                             65504.0f,
                             65519.0f,
                             65536.0f,
                             -1e9f,
                             std::numeric_limits<float>::infinity(),
                             0x1p-14f,
                             0x1p-24f};
    for (int trial = 0; trial < 400; ++trial) {
        // Trials with trial % 4 == 1 run up to 1500 cells and ramps up to 700, which passes the
        // 512-cell stretch.
        const size_t cells = 1 + random() % (trial % 4 == 1 ? 1500 : 300);
        std::vector<float> source;
        float value = (unit(random) - 0.5f) * 40.0f;
        while (source.size() < cells) {
            const int kind = static_cast<int>(random() % 7);
            if (kind == 6) {
                // A steep ramp: every cell a half of its own, up and down.
                const size_t stretch = 1 + random() % (trial % 4 == 1 ? 700 : 40);
                const float step = (random() % 2 == 0 ? 0.37f : -0.23f) * (1.0f + unit(random));
                for (size_t k = 0; k < stretch; ++k) source.push_back(value += step);
            } else if (kind == 0) {
                // Random bit patterns cover NaNs with payloads, infinities and subnormals.
                source.push_back(std::bit_cast<float>(static_cast<uint32_t>(random())));
            } else if (kind == 1) {
                source.push_back(unusual[random() % std::size(unusual)]);
            } else if (kind == 2) {
                const size_t repeat = 1 + random() % (trial % 2 == 0 ? 20 : 80);
                for (size_t k = 0; k < repeat; ++k) source.push_back(value);
            } else {
                // A slow ramp: neighbours often truncate to one half.
                value += (unit(random) - 0.5f) * (trial % 3 == 0 ? 0.001f : 0.05f);
                source.push_back(value);
            }
        }
        source.resize(cells);
        for (const int32_t limit : {2, 3, 5, 8, 9, 13, 16, kRleMaxRunCells}) {
            RLE_grid<half, float> grid;
            // One row whose width is the cell count, with companion 0.
            ASSERT_TRUE(grid.pack_grid(source, static_cast<int32_t>(cells), 1, 0.0f, limit));
            std::vector<half> values;
            std::vector<int32_t> runs;
            pack_cell_by_cell(source, limit, values, runs);
            ASSERT_EQ(grid.runs, runs) << "trial " << trial << " limit " << limit;
            ASSERT_EQ(grid.values.size(), values.size()) << "trial " << trial << " limit " << limit;
            for (size_t k = 0; k < values.size(); ++k)
                ASSERT_EQ(grid.values[k].bits(), values[k].bits()) << "trial " << trial << " value " << k;
        }
    }
}

TEST(RleGridHalf, ConstructorFromFloatGridKeepsTheMask) {
    CoarseGrid mask;
    // With limit 1, halving stops after two steps (4 >> 2 = 1, 2 >> 2 = 0 raised to 1), which
    // gives a single tile.
    mask.resize(4, 2, 1, 0);
    mask.mark(3, 1);
    const RLE_grid<half, CoarseGrid> grid({0.5f, 0.5f, 0.25f, -2.0f, 7, 7, 7, 7}, 4, 2, mask);
    // 0.5, 0.5 form a repeat, 0.25 and -2.0 form a literal, and the four 7s form a repeat that
    // crosses the row end.
    EXPECT_EQ(grid.runs, (std::vector<int32_t>{-2, 2, -4}));
    std::vector<float> full;
    EXPECT_EQ(grid.unpack_grid(full), mask);
    EXPECT_EQ(full, (std::vector<float>{0.5f, 0.5f, 0.25f, -2.0f, 7, 7, 7, 7}));

    ::testing::internal::CaptureStdout();
    // The constructor packs the same way as pack_grid. It reports the size mismatch, leaves width
    // at 0 and keeps the mask.
    const RLE_grid<half, CoarseGrid> failed(std::vector<float>(11, 1.0f), 3, 4, mask);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "RLE_grid::pack_grid error\n\n");
    EXPECT_EQ(failed.width, 0);
    EXPECT_EQ(failed.companion_value(), mask);
}

TEST(RleGridSupport, StatesUnpackSignExtendedToInt32) {
    RLE_grid<int16_t, float> grid;
    // A 3 x 2 int16_t grid holding the extremes -5, -32768 and 300.
    ASSERT_TRUE(grid.pack_grid({-5, -5, 300, -32768, 4, 4}, 3, 2, 0.6f));
    std::vector<int32_t> wide;
    EXPECT_EQ(grid.unpack_grid(wide), 0.6f);
    // Unpacking into int32_t sign-extends the values, so negatives keep their value.
    EXPECT_EQ(wide, (std::vector<int32_t>{-5, -5, 300, -32768, 4, 4}));
    std::vector<int16_t> narrow;
    grid.unpack_grid(narrow);
    EXPECT_EQ(narrow, (std::vector<int16_t>{-5, -5, 300, -32768, 4, 4}));
}

}  // namespace
