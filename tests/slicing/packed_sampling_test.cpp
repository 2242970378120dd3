#include "slicing/internal/packed_sampling.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace {

// The lattice as read from the fully unpacked grid; false when unpacking gives no grid of `cells` cells.
bool lattice_from_unpacked(const RLE_grid<half, CoarseGrid>& grid, size_t cells, size_t row_cells, int step,
                           int columns, int rows, std::vector<float>& out) {
    std::vector<float> full;
    grid.unpack_grid(full);
    if (full.size() != cells) return false;
    out.clear();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            out.push_back(full[static_cast<size_t>(step) * x + static_cast<size_t>(step) * y * row_cells]);
    return true;
}

// A field with long constant stretches and varying ones, packed with short runs so that both run kinds
// start and end everywhere relative to the lattice.
RLE_grid<half, CoarseGrid> packed_field(int width, int height, int32_t max_run) {
    std::vector<float> field(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            field[static_cast<size_t>(x) + static_cast<size_t>(y) * width] =
                (x + y) % 11 < 5 ? 3.0f : 0.25f * static_cast<float>(x - 2 * y);
    RLE_grid<half, CoarseGrid> grid;
    EXPECT_TRUE(grid.pack_grid(field, width, height, CoarseGrid{}, max_run));
    return grid;
}

// A random field of constant stretches (a new value now and then) and varying cells (`offset` plus a
// multiple of 0.01 below 50), with now and then one of `specials`. `constant_below` (of ten kinds) sets how
// often a cell carries the stretch's value.
std::vector<float> random_field(std::mt19937& random, int width, int height, std::span<const float> specials,
                                uint32_t constant_below, float offset) {
    std::vector<float> field(static_cast<size_t>(width) * height);
    float current = 1.0f;
    for (float& cell : field) {
        const uint32_t kind = random() % 10;
        if (kind == 0) current = static_cast<float>(static_cast<int>(random() % 200) - 100) * 0.37f;
        cell = kind == 1               ? specials[random() % specials.size()]
               : kind < constant_below ? current
                                       : 0.01f * static_cast<float>(random() % 5000) + offset;
    }
    return field;
}

TEST(PackedSampling, LatticeEqualsTheUnpackedGridsCells) {
    struct Case {
        int width, height, step;
        int32_t max_run;
    };
    for (const Case c :
         {Case{12, 8, 4, 3}, Case{12, 8, 4, 1000}, Case{15, 9, 3, 2}, Case{7, 5, 1, 4}, Case{40, 24, 8, 5}}) {
        const RLE_grid<half, CoarseGrid> grid = packed_field(c.width, c.height, c.max_run);
        const size_t cells = static_cast<size_t>(c.width) * c.height;
        const int columns = c.width / c.step, rows = c.height / c.step;
        std::vector<float> expected, sampled(3, 9.0f);
        ASSERT_TRUE(lattice_from_unpacked(grid, cells, c.width, c.step, columns, rows, expected));
        ASSERT_TRUE(sample_packed_lattice(grid, cells, c.width, c.step, columns, rows, sampled));
        EXPECT_EQ(sampled, expected) << c.width << " x " << c.height << " step " << c.step;
    }
}

TEST(PackedSampling, RandomFieldsGiveTheUnpackedGridsCells) {
    // Random sizes, steps and run limits; fields of constant stretches, varying cells and now and then a
    // zero, subnormal, infinity or NaN, so that runs of both kinds start and end anywhere on the lattice.
    std::mt19937 random(23);
    const float specials[] = {0.0f, -0.0f, 3e-7f, INFINITY, -INFINITY, NAN};
    for (int trial = 0; trial < 150; ++trial) {
        const int width = 1 + static_cast<int>(random() % 40), height = 1 + static_cast<int>(random() % 30);
        const int step = 1 + static_cast<int>(random() % 6);
        const std::vector<float> field = random_field(random, width, height, specials, 5, 0.0f);
        RLE_grid<half, CoarseGrid> grid;
        ASSERT_TRUE(
            grid.pack_grid(field, width, height, CoarseGrid{}, 1 + static_cast<int32_t>(random() % 50)));
        const size_t cells = field.size();
        const int columns = (width + step - 1) / step, rows = (height + step - 1) / step;
        std::vector<float> expected, sampled;
        ASSERT_TRUE(lattice_from_unpacked(grid, cells, width, step, columns, rows, expected));
        ASSERT_TRUE(sample_packed_lattice(grid, cells, width, step, columns, rows, sampled));
        ASSERT_EQ(sampled.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(std::bit_cast<uint32_t>(sampled[i]), std::bit_cast<uint32_t>(expected[i]))
                << "trial " << trial << " sample " << i;
    }
}

TEST(PackedSampling, HalvesAreThoseOfTheSamplesDividedByTheDivisor) {
    // Random fields as above, sampled as halves of the samples divided by a divisor (1, 4, 3, 0.1): every
    // half and value must be those of the float samples converted one by one.
    std::mt19937 random(29);
    const float specials[] = {0.0f, -0.0f, 3e-7f, 70000.0f, INFINITY, -INFINITY, NAN, 6592.0f};
    const float divisors[] = {1.0f, 4.0f, 3.0f, 0.1f};
    for (int trial = 0; trial < 150; ++trial) {
        const int width = 1 + static_cast<int>(random() % 40), height = 1 + static_cast<int>(random() % 30);
        const int step = 1 + static_cast<int>(random() % 6);
        const std::vector<float> field = random_field(random, width, height, specials, 6, -20.0f);
        RLE_grid<half, CoarseGrid> grid;
        ASSERT_TRUE(
            grid.pack_grid(field, width, height, CoarseGrid{}, 1 + static_cast<int32_t>(random() % 50)));
        if (trial % 5 == 0) grid.runs.resize(grid.runs.size() / 2);  // the rest reads 0
        const size_t cells = field.size();
        const int columns = (width + step - 1) / step, rows = (height + step - 1) / step;
        const float divisor = divisors[trial % 4];
        std::vector<float> samples, values(2, 5.0f);
        std::vector<half> halves(7);
        ASSERT_TRUE(sample_packed_lattice(grid, cells, width, step, columns, rows, samples));
        ASSERT_TRUE(
            sample_packed_lattice_halves(grid, cells, width, step, columns, rows, divisor, halves, values));
        ASSERT_EQ(halves.size(), samples.size());
        ASSERT_EQ(values.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            const half expected(samples[i] / divisor);
            EXPECT_EQ(halves[i].bits(), expected.bits()) << "trial " << trial << " sample " << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(values[i]),
                      std::bit_cast<uint32_t>(static_cast<float>(expected)))
                << "trial " << trial << " sample " << i;
        }
    }
    // Refused like the float samples.
    const RLE_grid<half, CoarseGrid> good = packed_field(12, 8, 3);
    std::vector<half> halves;
    std::vector<float> values;
    RLE_grid<half, CoarseGrid> too_long = good;
    too_long.runs.push_back(-5);
    EXPECT_FALSE(sample_packed_lattice_halves(too_long, 96, 12, 4, 3, 2, 4.0f, halves, values));
    EXPECT_FALSE(sample_packed_lattice_halves(good, 96, 12, 4, 3, 3, 4.0f, halves, values));
    EXPECT_TRUE(sample_packed_lattice_halves(good, 96, 12, 4, 3, 2, 4.0f, halves, values));
    EXPECT_EQ(halves.size(), 6u);
}

TEST(PackedSampling, DamagedOrMisfittingGridsAreRefusedLikeUnpacking) {
    const RLE_grid<half, CoarseGrid> good = packed_field(12, 8, 3);
    std::vector<float> out, expected;
    // Runs short of the grid: the rest reads 0, as unpacking fills it.
    RLE_grid<half, CoarseGrid> short_runs = good;
    short_runs.runs.resize(short_runs.runs.size() / 2);
    ASSERT_TRUE(lattice_from_unpacked(short_runs, 96, 12, 4, 3, 2, expected));
    ASSERT_TRUE(sample_packed_lattice(short_runs, 96, 12, 4, 3, 2, out));
    EXPECT_EQ(out, expected);

    RLE_grid<half, CoarseGrid> too_long = good;
    too_long.runs.push_back(-5);
    RLE_grid<half, CoarseGrid> few_values = good;
    few_values.values.resize(few_values.values.size() / 2);
    RLE_grid<half, CoarseGrid> empty;
    for (const RLE_grid<half, CoarseGrid>* grid : {&too_long, &few_values, &empty}) {
        EXPECT_FALSE(lattice_from_unpacked(*grid, 96, 12, 4, 3, 2, expected));
        EXPECT_FALSE(sample_packed_lattice(*grid, 96, 12, 4, 3, 2, out));
    }
    EXPECT_FALSE(sample_packed_lattice(good, 100, 12, 4, 3, 2, out));  // another size
    EXPECT_FALSE(sample_packed_lattice(good, 96, 12, 4, 4, 2, out));   // a column past the row
    EXPECT_FALSE(sample_packed_lattice(good, 96, 12, 4, 3, 3, out));   // a row past the grid
    EXPECT_FALSE(sample_packed_lattice(good, 96, 12, 0, 3, 2, out));
    EXPECT_TRUE(sample_packed_lattice(good, 96, 12, 4, 0, 0, out));
    EXPECT_TRUE(out.empty());
}

TEST(PackedSampling, FitCheckAgreesWithUnpacking) {
    // Sound grids and damaged ones (runs cut short, runs past the grid, values missing, sizes that differ
    // from the expected cell count): the check says yes exactly when unpacking gives that many cells.
    std::mt19937 random(31);
    int refused = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int width = 1 + static_cast<int>(random() % 20), height = 1 + static_cast<int>(random() % 20);
        std::vector<uint8_t> cells(static_cast<size_t>(width) * height);
        for (uint8_t& cell : cells) cell = random() % 3 == 0 ? static_cast<uint8_t>(random() % 4) : 1;
        RLE_grid<uint8_t, int32_t> grid;
        ASSERT_TRUE(grid.pack_grid(cells, width, height, 3, 1 + static_cast<int32_t>(random() % 30)));
        switch (random() % 6) {
            case 0:
                grid.runs.resize(grid.runs.size() / 2);
                break;
            case 1:
                grid.runs.push_back(random() % 2 ? -3 : 2);
                break;
            case 2:
                grid.values.resize(grid.values.size() / 2);
                break;
            case 3:
                grid.height = random() % 2 ? 0 : -grid.height;
                break;
            default:
                break;
        }
        const size_t expected_cells = cells.size() + (random() % 5 == 0 ? 1 : 0);
        std::vector<uint8_t> unpacked;
        grid.unpack_grid(unpacked);
        const bool unpacks = unpacked.size() == expected_cells;
        EXPECT_EQ(unpacks_to(grid, expected_cells), unpacks) << "trial " << trial;
        refused += unpacks ? 0 : 1;
    }
    EXPECT_GT(refused, 50);  // the damaged kinds do occur
}

// The tiles that hold a cell with a corner (within the grid) whose unpacked value differs from `fill` bit
// for bit, read cell by cell from the unpacked grid.
std::vector<uint8_t> tiles_apart_from_unpacked(const RLE_grid<half, CoarseGrid>& grid, half fill,
                                               const CoarseGrid& tiles) {
    std::vector<float> full;
    grid.unpack_grid(full);
    const int w = grid.width, h = grid.height;
    const uint32_t fill_bits = std::bit_cast<uint32_t>(static_cast<float>(fill));
    std::vector<uint8_t> marked(tiles.cells.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool differs = false;
            for (int dy = 0; dy <= 1; ++dy)
                for (int dx = 0; dx <= 1; ++dx)
                    if (x + dx < w && y + dy < h &&
                        std::bit_cast<uint32_t>(
                            full[static_cast<size_t>(x + dx) + static_cast<size_t>(y + dy) * w]) != fill_bits)
                        differs = true;
            const int tx = x >> tiles.halvings, ty = y >> tiles.halvings;
            if (differs && tx < tiles.width && ty < tiles.height)
                marked[static_cast<size_t>(tx) + static_cast<size_t>(ty) * tiles.width] = 1;
        }
    return marked;
}

TEST(PackedSampling, TilesApartFromTheFillAreThoseWithADifferingCorner) {
    // Random blobs on a background of one value, packed with random run limits. Where every stretch of
    // background cells (in grid order) is at least two long, the packer keeps all of them in repeat runs and
    // the marks must be exactly the tiles with a differing corner; with single background cells among
    // others (stored as literals) the marks may only be more.
    std::mt19937 random(41);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    size_t unmarked_seen = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int width = 1 + static_cast<int>(random() % 70), height = 1 + static_cast<int>(random() % 50);
        const float background = trial % 3 == 0 ? INFINITY : 6592.0f;
        const float cx = unit(random) * width, cy = unit(random) * height, r = unit(random) * 12.0f;
        std::vector<float> field(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float d = std::hypot(x - cx, y - cy) - r;
                const uint32_t pick = random() % 60;
                float v = d < 0.0f ? d : background;
                if (pick == 0) v = 0.5f * static_cast<float>(x - y);  // a stray value outside the blob
                if (pick == 1) v = background;                        // a stray background cell inside
                field[static_cast<size_t>(x) + static_cast<size_t>(y) * width] = v;
            }
        const bool long_stretches = trial % 2 == 0;
        if (long_stretches) {
            for (size_t i = 0; i < field.size(); ++i) {
                const bool alone = field[i] == background && (i == 0 || field[i - 1] != background) &&
                                   (i + 1 == field.size() || field[i + 1] != background);
                if (alone) field[i] = -1.0f;
            }
        }
        RLE_grid<half, CoarseGrid> grid;
        ASSERT_TRUE(
            grid.pack_grid(field, width, height, CoarseGrid{}, 2 + static_cast<int32_t>(random() % 40)));
        CoarseGrid tiles;
        tiles.resize(width, height, 1 + static_cast<int32_t>(random() % 8), 0);
        ASSERT_TRUE(mark_tiles_apart_from(grid, half(background), tiles));
        const std::vector<uint8_t> expected = tiles_apart_from_unpacked(grid, half(background), tiles);
        for (size_t t = 0; t < expected.size(); ++t) {
            if (long_stretches) {
                EXPECT_EQ(tiles.cells[t], expected[t]) << "trial " << trial << " tile " << t;
            } else if (expected[t]) {
                EXPECT_EQ(tiles.cells[t], 1) << "trial " << trial << " tile " << t;
            }
            unmarked_seen += tiles.cells[t] == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(unmarked_seen, 1000u);
}

TEST(PackedSampling, TileMarksOfShortOrDamagedGrids) {
    const RLE_grid<half, CoarseGrid> good = packed_field(12, 8, 3);
    CoarseGrid tiles;
    tiles.resize(12, 8, 2, 0);
    // Runs short of the grid: the rest unpacks as zeros, which differ from a fill of 3.
    RLE_grid<half, CoarseGrid> short_runs = good;
    short_runs.runs.resize(short_runs.runs.size() / 2);
    ASSERT_TRUE(mark_tiles_apart_from(short_runs, half(3.0f), tiles));
    const std::vector<uint8_t> expected = tiles_apart_from_unpacked(short_runs, half(3.0f), tiles);
    for (size_t t = 0; t < expected.size(); ++t) {
        if (expected[t]) {
            EXPECT_EQ(tiles.cells[t], 1) << "tile " << t;
        }
    }
    // Grids the unpacking refuses are refused.
    RLE_grid<half, CoarseGrid> too_long = good;
    too_long.runs.push_back(-5);
    RLE_grid<half, CoarseGrid> few_values = good;
    few_values.values.resize(few_values.values.size() / 2);
    EXPECT_FALSE(mark_tiles_apart_from(too_long, half(3.0f), tiles));
    EXPECT_FALSE(mark_tiles_apart_from(few_values, half(3.0f), tiles));
    EXPECT_FALSE(mark_tiles_apart_from(RLE_grid<half, CoarseGrid>{}, half(3.0f), tiles));
}

}  // namespace
