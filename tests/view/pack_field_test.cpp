/*
 * Checks the packing field helpers: the in-place offset distance transform, the border-distance
 * fields of rectangular and round beds, clearance around occupied cells, field growth, quarter
 * turns of footprints, the placement search and the diagonal layout. Most tests compare the
 * results against a brute-force or hand-worked expectation. The placement tests build a field,
 * then call apply_clearance, then find_placement, because the search reads the cell values the
 * first two steps leave.
 */
#include "view/internal/pack_field.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Runs the distance transform over a grid with the given seeds; returns the offsets.
void transform(const std::vector<bool>& seeds, uint32_t w, uint32_t h, std::vector<float>& ox,
               std::vector<float>& oy) {
    // w + h exceeds any in-grid offset, so every non-seed cell starts farther away than any real
    // seed. For 31 x 23 it is 54, while the longest diagonal is about 37.
    const float far = float(w + h);
    ox.assign(size_t(w) * h, far);
    oy.assign(size_t(w) * h, far);
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Seeds point at themselves; the transform fills every other cell with the offset from it
        // to a seed, writing ox and oy in place.
        if (seeds[i]) ox[i] = oy[i] = 0;
    }
    pack_distance_transform(ox.data(), oy.data(), w, h);
}

TEST(PackDistanceTransform, PointsAtASeedNearlyTheNearestAndExactAlongRows) {
    std::mt19937 rng(7);
    // Single rows, single columns and a 2 x 2 grid exercise the edges, where a cell has neighbours
    // on only some sides.
    const uint32_t sizes[][2] = {{31, 23}, {1, 17}, {17, 1}, {2, 2}, {40, 3}};
    for (const auto& size : sizes) {
        const uint32_t w = size[0];
        const uint32_t h = size[1];
        std::vector<bool> seeds(size_t(w) * h);
        // About one cell in 23 becomes a seed. The forced seed on the next line keeps the grid
        // from having none, so every offset has a target.
        for (size_t i = 0; i < seeds.size(); ++i) seeds[i] = rng() % 23 == 0;
        seeds[rng() % seeds.size()] = true;
        std::vector<float> ox, oy;
        transform(seeds, w, h, ox, oy);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                // Offsets are floats holding whole-cell steps, so rounding recovers the seed's
                // cell.
                const int sx = int(x) + int(std::lround(ox[i]));
                const int sy = int(y) + int(std::lround(oy[i]));
                // ASSERT ends the test before an out-of-grid index could be used to read seeds.
                ASSERT_TRUE(sx >= 0 && sy >= 0 && sx < int(w) && sy < int(h)) << x << "," << y;
                EXPECT_TRUE(seeds[size_t(sy) * w + sx]) << "offset must point at a seed";
                // Brute force over every seed gives the true Euclidean nearest distance, and the
                // nearest within this row.
                double nearest = 1e9;
                double nearest_in_row = 1e9;
                for (uint32_t v = 0; v < h; ++v) {
                    for (uint32_t u = 0; u < w; ++u) {
                        if (!seeds[size_t(v) * w + u]) continue;
                        const double d = std::hypot(double(u) - x, double(v) - y);
                        nearest = std::min(nearest, d);
                        if (v == y) nearest_in_row = std::min(nearest_in_row, d);
                    }
                }
                const double got = std::hypot(ox[i], oy[i]);
                // The transform may miss the true nearest by up to half a cell.
                EXPECT_LE(got, nearest + 0.5) << x << "," << y;
                EXPECT_LE(got, nearest_in_row) << "row neighbours are always exact";
            }
        }
    }
}

// Each cell holds its distance to the outside, counting itself: min(c + 1, w - c, r + 1, h - r).
// For the middle row of 5 x 3 that gives 1 2 2 2 1.
TEST(PackFields, RectangularFieldHoldsBorderDistance) {
    PackField field;
    rect_bed_field(field, 5, 3);
    const float expected[3][5] = {{1, 1, 1, 1, 1}, {1, 2, 2, 2, 1}, {1, 1, 1, 1, 1}};
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 5; ++c) EXPECT_EQ(field.at(c, r), expected[r][c]) << c << "," << r;
    }
}

TEST(PackFields, RoundFieldCountsCellsOnTheEllipseAsOutside) {
    PackField field;
    round_bed_field(field, 5, 5);
    // The axis ends lie exactly on the ellipse; (1,1) has a^2 + b^2 = 0.5, the centre is 2 from outside.
    EXPECT_EQ(field.at(0, 2), kPackOutsideEllipse);
    EXPECT_EQ(field.at(2, 0), kPackOutsideEllipse);
    EXPECT_EQ(field.at(4, 2), kPackOutsideEllipse);
    EXPECT_EQ(field.at(0, 0), kPackOutsideEllipse);
    EXPECT_FLOAT_EQ(field.at(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(field.at(2, 2), 2.0f);
    // 11 x 11: (2, 1) has a = 0.8, b = 0.6, exactly on the ellipse.
    round_bed_field(field, 11, 11);
    EXPECT_EQ(field.at(2, 1), kPackOutsideEllipse);
    EXPECT_EQ(field.at(1, 2), kPackOutsideEllipse);
    EXPECT_GT(field.at(2, 2), 0.0f);
}

// These beds are one cell thick. A 1 x 1 bed keeps its single cell inside, a 7 x 1 row has outside
// ends and 3 at the centre, and 0 x 0 leaves no cells.
TEST(PackFields, DegenerateRoundFieldsLieOnTheCentreLine) {
    PackField field;
    round_bed_field(field, 1, 1);
    EXPECT_GT(field.at(0, 0), 0.0f);
    round_bed_field(field, 7, 1);
    EXPECT_EQ(field.at(0, 0), kPackOutsideEllipse);
    EXPECT_EQ(field.at(6, 0), kPackOutsideEllipse);
    EXPECT_FLOAT_EQ(field.at(3, 0), 3.0f);
    round_bed_field(field, 1, 7);
    EXPECT_EQ(field.at(0, 0), kPackOutsideEllipse);
    EXPECT_FLOAT_EQ(field.at(0, 2), 2.0f);
    round_bed_field(field, 0, 0);
    EXPECT_TRUE(field.cells.empty());
}

// Each free cell should hold the smaller of its border distance and its distance to the occupied
// centre less the clearance, clamped at zero. With clearance 1.5, the four direct neighbours drop
// to 0.
TEST(PackFields, ClearanceIsDistanceToOccupiedLessTheRunClearance) {
    for (float clearance : {0.0f, 1.5f}) {
        PackField field;
        rect_bed_field(field, 21, 21);
        field.cells[10 * 21 + 10] = kPackOccupied;
        field.apply_clearance(clearance);
        EXPECT_EQ(field.at(10, 10), kPackOccupied);
        for (uint32_t r = 0; r < 21; ++r) {
            for (uint32_t c = 0; c < 21; ++c) {
                if (c == 10 && r == 10) continue;
                // Border distance of the rectangular field, as in the 5 x 3 case.
                const float border = float(std::min({c + 1, 21 - c, r + 1, 21 - r}));
                const float distance = std::hypot(float(c) - 10, float(r) - 10);
                EXPECT_NEAR(field.at(c, r), std::min(border, std::max(distance - clearance, 0.0f)), 1e-4);
            }
        }
    }
}

TEST(PackFields, GrowingKeepsOccupiedCellsAndCentresRoundFields) {
    PackField field, spare;
    rect_bed_field(field, 10, 8);
    field.cells[3 * 10 + 4] = kPackOccupied;
    // Widening a rectangular field from 10 to 14 keeps cells at their coordinates; the new corner
    // (13, 7) gets border distance 1.
    grow_field(false, field, 14, 8, 0, spare);
    ASSERT_EQ(field.width, 14u);
    EXPECT_EQ(field.at(4, 3), kPackOccupied);
    EXPECT_EQ(field.at(13, 7), 1.0f);

    round_bed_field(field, 10, 10);
    field.cells[5 * 10 + 5] = kPackOccupied;
    // A round field is centred in the larger one. Splitting 16 - 10 and 12 - 10 evenly shifts it
    // by (3, 1), so the occupied cell at (5, 5) lands at (8, 6).
    grow_field(true, field, 16, 12, 0, spare);
    ASSERT_EQ(field.height, 12u);
    EXPECT_EQ(field.at(5 + 3, 5 + 1), kPackOccupied);
    EXPECT_GE(field.at(5, 5), 0.0f);
}

// Builds a size x size footprint of zero depth, except for the square [inner_from, inner_to) on
// both axes, which has depth 1.
PackFootprint square_footprint(uint32_t size, uint32_t inner_from, uint32_t inner_to) {
    PackFootprint fp;
    fp.width = fp.height = size;
    fp.depth.assign(size_t(size) * size, 0.0f);
    for (uint32_t r = inner_from; r < inner_to; ++r) {
        for (uint32_t c = inner_from; c < inner_to; ++c) fp.depth[size_t(r) * size + c] = 1.0f;
    }
    return fp;
}

TEST(PackFields, QuarterTurnExchangesSidesCounterClockwise) {
    PackFootprint fp;
    fp.width = 3;
    fp.height = 2;
    fp.depth = {1, 2, 3, 4, 5, 6};  // row 0: 1 2 3, row 1: 4 5 6
    const PackFootprint turned = quarter_turned(fp);
    // A quarter turn swaps width and height.
    ASSERT_EQ(turned.width, 2u);
    ASSERT_EQ(turned.height, 3u);
    // A point at (dx, dy) goes to (-dy, dx): the stored first row becomes the turned last column.
    EXPECT_EQ(turned.depth, (std::vector<float>{4, 1, 5, 2, 6, 3}));
}

// find_placement returns 0 when no window fits and a positive goodness otherwise, leaving the
// chosen cell in fp.x and fp.y.
TEST(PackFields, PlacementNeedsClearanceAtLeastTheDepth) {
    PackField field;
    rect_bed_field(field, 12, 12);
    PlacementSearch search;
    PackFootprint big = square_footprint(13, 1, 12);
    // A 13-cell footprint does not fit in a 12-cell bed, whatever the rotation.
    EXPECT_EQ(find_placement(field, true, big, false, search), 0.0);

    // Pulled toward +X and +Y, a small footprint goes into that corner.
    PackFootprint fp = square_footprint(4, 1, 3);
    fp.weight_x = 1;
    fp.weight_y = 1;
    EXPECT_GT(find_placement(field, false, fp, false, search), 0.0);
    // 8 = 12 - 4 is the farthest start that keeps the 4-wide footprint inside the bed. Its depth-1
    // cells at 9 and 10 still have a border distance of at least 1.
    EXPECT_EQ(fp.x, 8);
    EXPECT_EQ(fp.y, 8);

    // Occupy all but a 2 x 2 hole at (5, 5): only that window fits, whatever the pull.
    for (auto& cell : field.cells) cell = kPackOccupied;
    for (uint32_t r = 5; r < 7; ++r) {
        // 12 exceeds any distance in a 12 x 12 bed, so apply_clearance can lower these cells to
        // their distance from the occupied ones.
        for (uint32_t c = 5; c < 7; ++c) field.cells[r * 12 + c] = 12.0f;
    }
    field.apply_clearance(0);
    EXPECT_GT(find_placement(field, false, fp, false, search), 0.0);
    // At (4, 4) the depth-1 centre of the footprint covers exactly the hole, while its zero-depth
    // ring lies on occupied cells.
    EXPECT_EQ(fp.x, 4);
    EXPECT_EQ(fp.y, 4);
    PackFootprint wide = square_footprint(5, 1, 4);
    // The 3 x 3 depth-1 centre of this footprint cannot fit in a 2 x 2 hole.
    EXPECT_EQ(find_placement(field, true, wide, false, search), 0.0);
}

// A search that first looks for the candidate taken first (as after a search whose first candidate fitted)
// places every footprint where the ordered search over all candidates places it: on rectangular and round
// fields with scattered occupied cells, where the first candidate often fails the cell test.
TEST(PackFields, FirstCandidateLookupPlacesAsTheOrderedSearch) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 60; ++trial) {
        const bool round = trial % 2 == 1;
        PackField field;
        // Beds are 20 to 39 cells across and up to 6 cells taller, with a few occupied cells and
        // clearance 0 or 1.
        const uint32_t side = 20 + rng() % 20;
        if (round) {
            round_bed_field(field, side, side + rng() % 7);
        } else {
            rect_bed_field(field, side, side + rng() % 7);
        }
        for (int blob = 0; blob < int(rng() % 6); ++blob)
            field.cells[rng() % field.cells.size()] = kPackOccupied;
        field.apply_clearance(float(rng() % 2));
        PackFootprint fp;
        fp.width = 3 + rng() % 6;
        fp.height = 3 + rng() % 6;
        fp.depth.resize(size_t(fp.width) * fp.height);
        // Depths are 0, 0.75, 1.5 or 2.25, and the pull on each axis is -1, 0 or +1.
        for (float& depth : fp.depth) depth = float(rng() % 4) * 0.75f;
        fp.weight_x = float(int(rng() % 3) - 1);
        fp.weight_y = float(int(rng() % 3) - 1);
        const bool rotate = rng() % 2 == 0;
        // Both searches start from identical copies and differ only in first_fitted.
        PackFootprint ordered = fp, first = fp;
        PlacementSearch ordered_search, first_search;
        ordered_search.first_fitted = false;
        first_search.first_fitted = true;
        const double ordered_goodness = find_placement(field, rotate, ordered, round, ordered_search);
        const double first_goodness = find_placement(field, rotate, first, round, first_search);
        // Goodness must match exactly, as must position and number of turns.
        EXPECT_EQ(first_goodness, ordered_goodness) << "trial " << trial;
        EXPECT_EQ(first.x, ordered.x) << "trial " << trial;
        EXPECT_EQ(first.y, ordered.y) << "trial " << trial;
        EXPECT_EQ(first.turns, ordered.turns) << "trial " << trial;
    }
}

TEST(PackFields, DiagonalLayoutSurvivesZeroHeightAndHugeFootprints) {
    // A requested height of 0 has no width:height ratio; it must not divide by zero.
    std::vector<PackFootprint> fps(3);
    for (auto& fp : fps) {
        fp.width = 5;
        fp.height = 3;
    }
    const std::vector<size_t> order = {0, 1, 2};
    uint32_t w = 40, h = 0;
    // With h of 0 the layout still succeeds: the first footprint sits at the origin and the next
    // one to its right.
    EXPECT_GT(diagonal_layout(fps, order, w, h, true, 1.0f), 0.0f);
    EXPECT_EQ(fps[0].x, 0);
    EXPECT_EQ(fps[0].y, 0);
    EXPECT_GT(fps[1].x, 0);

    // Heights summing to 2^32 wrap to 0 in 32-bit arithmetic: the second divisor would be zero.
    std::vector<PackFootprint> huge(3);
    huge[0].width = 3;
    // 4294967293 + 3 is exactly 2^32.
    huge[0].height = 4294967293u;
    huge[1].width = 3;
    huge[1].height = 3;
    huge[2].width = 4000000000u;
    huge[2].height = 3;
    w = 10;
    h = 10;
    EXPECT_GT(diagonal_layout(huge, order, w, h, true, 0.0f), 0.0f);
    // The resulting height saturates at UINT32_MAX instead of wrapping.
    EXPECT_EQ(h, UINT32_MAX);
    EXPECT_EQ(huge[1].y, INT_MAX);  // beyond the int range: saturated, not wrapped
}

}  // namespace
