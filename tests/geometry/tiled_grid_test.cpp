/*
 * Checks a sparse grid that keeps its cells in square (2D) or cubic (3D) tiles, each created only
 * when one of its cells is first written. Writes go through cell(), which creates any missing tile
 * filled with the default value and widens the touched bounds. Reads go through value(), which
 * returns the default for a missing tile without creating one. Tile keys are coordinates shifted
 * right by shift, so negative cells fall in negative tiles, and inside a tile x varies fastest.
 * The tests also cover init, copying, swapping, moving and shift clamping.
 */
#include "geometry/tiled_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "geometry/vector3d.h"

namespace {

TEST(TiledGrid2D, NegativeShiftMeansOneCellPerTile) {
    // The shift of -3 is raised to 0, so every cell is its own tile and two distinct x values give
    // two tiles.
    TiledGrid2D<int32_t> grid(5, -3);
    EXPECT_EQ(grid.shift, 0);
    EXPECT_EQ(grid.mask, 0);
    EXPECT_EQ(grid.tile_cells, 1);
    grid.cell(2, -7) = 1;
    grid.cell(3, -7) = 2;
    EXPECT_EQ(grid.tiles.size(), 2u);
    EXPECT_EQ(grid.value(2, -7), 1);
    EXPECT_EQ(grid.value(3, -7), 2);
    EXPECT_EQ(grid.value(4, -7), 5);
}

TEST(TiledGrid2D, NegativeCellsAddressTheLastCellOfTheTileBefore) {
    TiledGrid2D<int32_t> grid(0, 5);
    // With shift 5 the mask is 31 and a tile holds 32 * 32 = 1024 cells.
    EXPECT_EQ(grid.mask, 31);
    EXPECT_EQ(grid.tile_cells, 1024);
    // -1 >> 5 is -1 and -1 & 31 is 31, so this cell is local (31, 31) of tile (-1, -1).
    grid.cell(-1, -1) = 42;
    ASSERT_EQ(grid.tiles.size(), 1u);
    const auto& [key, cells] = *grid.tiles.begin();
    EXPECT_EQ(key, (TiledGrid2D<int32_t>::TileKey{-1, -1}));
    ASSERT_EQ(cells.size(), 1024u);
    // Local x plus local y shifted by shift: 31 + 31 * 32 = 1023, the tile's last cell.
    EXPECT_EQ(cells[31 + (31 << 5)], 42);
    EXPECT_EQ(cells[1023], 42);
}

TEST(TiledGrid2D, BoundsGrowWithTouchedCellsOnly) {
    TiledGrid2D<int32_t> grid(0, 5);
    grid.cell(3, 4) = 1;
    EXPECT_EQ((std::array{grid.x_min, grid.x_max, grid.y_min, grid.y_max}), (std::array{3, 3, 4, 4}));
    grid.cell(-2, 10) = 1;
    EXPECT_EQ((std::array{grid.x_min, grid.x_max, grid.y_min, grid.y_max}), (std::array{-2, 3, 4, 10}));
    EXPECT_EQ(grid.value(1000, -1000), 0);
    EXPECT_EQ((std::array{grid.x_min, grid.x_max, grid.y_min, grid.y_max}), (std::array{-2, 3, 4, 10}))
        << "a read-only lookup leaves the bounds alone";
    grid.init(7, 2);
    EXPECT_TRUE(grid.tiles.empty());
    // init empties the tiles and zeroes the bounds, yet those zeros do not count as touched.
    EXPECT_EQ((std::array{grid.x_min, grid.x_max, grid.y_min, grid.y_max}), (std::array{0, 0, 0, 0}));
    grid.cell(-9, -9) = 1;
    EXPECT_EQ((std::array{grid.x_min, grid.x_max, grid.y_min, grid.y_max}), (std::array{-9, -9, -9, -9}))
        << "the first touch after init sets the bounds";
}

TEST(TiledGrid2D, ReadOnlyLookupCreatesNothing) {
    const Vector3d up(0, 0, 1);
    TiledGrid2D<Vector3d> grid(up, 5);
    EXPECT_EQ(grid.value(-100, 55), up);
    EXPECT_TRUE(grid.tiles.empty());
    grid.cell(0, 0).x = 2;
    // Writing (0, 0) made tile (0, 0) with every cell set to up, and (31, 31) lies in that tile.
    // (32, 0) lies in tile (1, 0), which does not exist.
    EXPECT_EQ(grid.value(31, 31), up) << "a new tile holds the default value";
    EXPECT_EQ(grid.value(32, 0), up);
    EXPECT_EQ(grid.tiles.size(), 1u);
}

// Random writes across tiles (negative coordinates included) read back, references stay put while new
// tiles are created, and copies and swaps carry every cell.
TEST(TiledGrid2D, MatchesADenseGridAndKeepsReferences) {
    constexpr int32_t kSide = 200;
    constexpr int32_t kOffset = -100;
    std::vector<int32_t> dense(kSide * kSide, -1);
    // Shift 3 gives 8 by 8 tiles, so many tiles are created after the reference first is taken.
    TiledGrid2D<int32_t> grid(-1, 3);
    int32_t& first = grid.cell(kOffset, kOffset);
    first = 12345;
    dense[0] = 12345;
    std::mt19937 random(3);
    for (int i = 0; i < 5000; ++i) {
        const int32_t x = static_cast<int32_t>(random() % kSide);
        const int32_t y = static_cast<int32_t>(random() % kSide);
        if (x == 0 && y == 0) continue;
        grid.cell(x + kOffset, y + kOffset) = i;
        dense[x + y * kSide] = i;
    }
    // The reference still reads its value, so existing cells do not move when new tiles are added.
    EXPECT_EQ(first, 12345);
    TiledGrid2D<int32_t> copy = grid;
    TiledGrid2D<int32_t> other(0, 1);
    // The swap gives copy the empty state of other and gives other the copied tiles and shift.
    other.swap(copy);
    EXPECT_TRUE(copy.tiles.empty());
    EXPECT_EQ(other.shift, 3);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            ASSERT_EQ(grid.value(x + kOffset, y + kOffset), dense[x + y * kSide]);
            ASSERT_EQ(other.value(x + kOffset, y + kOffset), dense[x + y * kSide]);
        }
    }
    // Writes through one grid never reach its copy, also right after copying and swapping.
    other.cell(kOffset, kOffset) = 1;
    // copy is empty after the swap, so this write makes a fresh tile and must not reach grid.
    copy.cell(kOffset, kOffset) = 2;
    EXPECT_EQ(grid.value(kOffset, kOffset), 12345);
    EXPECT_EQ(other.value(kOffset, kOffset), 1);
    TiledGrid2D<int32_t> moved = std::move(other);
    // The moved-from grid is reinitialized before reuse, and writing to it must leave moved alone.
    other.init(0, 3);
    other.cell(kOffset, kOffset) = 3;
    EXPECT_EQ(moved.value(kOffset, kOffset), 1);
}

TEST(TiledGrid3D, AddressesXFastestThenYThenZ) {
    TiledGrid3D<float> grid(0.0f, 5);
    EXPECT_EQ(grid.tile_cells, 32768);
    grid.cell(1, 2, 3) = 1.5f;
    grid.cell(-1, -1, -1) = 2.5f;
    ASSERT_EQ(grid.tiles.size(), 2u);
    // 1 + ((2 + 3 * 32) * 32) = 1 + 98 * 32 = 3137.
    EXPECT_EQ(grid.tiles.at({0, 0, 0})[1 + ((2 + (3 << 5)) << 5)], 1.5f);
    // Local (31, 31, 31) gives index 32767, the tile's last cell.
    EXPECT_EQ(grid.tiles.at({-1, -1, -1})[32767], 2.5f);
    EXPECT_EQ((std::array{grid.x_min, grid.x_max, grid.y_min, grid.y_max, grid.z_min, grid.z_max}),
              (std::array{-1, 1, -1, 2, -1, 3}));
    // (1, 2, 4) is in an existing tile but was never written, and (100, 2, 3) is in missing tile
    // (3, 0, 0). Neither read adds a tile.
    EXPECT_EQ(grid.value(1, 2, 4), 0.0f);
    EXPECT_EQ(grid.value(100, 2, 3), 0.0f);
    EXPECT_EQ(grid.tiles.size(), 2u);
}

TEST(TiledGrid3D, InitSwapAndShiftLimits) {
    TiledGrid3D<uint8_t> grid(0, -1);
    EXPECT_EQ(grid.tile_cells, 1);
    grid.cell(5, 6, 7) = 1;
    TiledGrid3D<uint8_t> empty(9, 2);
    // The swap exchanges the default value and the bounds along with the tiles.
    grid.swap(empty);
    EXPECT_EQ(grid.default_value, 9);
    EXPECT_TRUE(grid.tiles.empty());
    EXPECT_EQ(empty.value(5, 6, 7), 1);
    EXPECT_EQ((std::array{empty.x_min, empty.z_max}), (std::array{5, 7}));
    grid.init(0, 40);  // larger tiles than an int32 cell count can hold are not made
    EXPECT_EQ(grid.shift, TiledGrid3D<uint8_t>::kMaxShift);
    TiledGrid2D<uint8_t> flat(0, 40);
    EXPECT_EQ(flat.shift, TiledGrid2D<uint8_t>::kMaxShift);
}

}  // namespace
