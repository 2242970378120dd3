/*
 * Tests BedPacker, which packs grown footprint rasters into a rectangular or round field, and the
 * pack_direction_bits code table. Test shapes are boolean grids with a model origin cell. Each
 * shape is packed into bytes and handed to add_footprint. arrange_footprints then places every
 * footprint; it rewrites the field size, reports the layout area, and sets crop_x/crop_y, the
 * offset of the cropped layout. expect_valid_layout rebuilds the layout from footprints() and
 * placement() alone, so every arrangement test checks it the same independent way.
 */
#include "view/bed_packer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A model footprint as the arrangement hands it over: bits, size and the model origin's cell.
struct Shape {
    // The cells are row-major, w per row, with w * h entries; at() and bits() both rely on that
    // size.
    uint32_t w = 0;
    uint32_t h = 0;
    std::vector<bool> cells;
    int origin_column = 0;
    int origin_row = 0;

    // The caller must keep c below w and r below h; nothing here checks the range.
    bool at(uint32_t c, uint32_t r) const { return cells[size_t(r) * w + c]; }
    // Cell i goes to bit i % 8 of byte i / 8, with the byte count rounded up; 9 cells take 2
    // bytes, and cell 8 is bit 0 of the second byte.
    std::vector<uint8_t> bits() const {
        std::vector<uint8_t> packed((cells.size() + 7) / 8, 0);
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i]) packed[i / 8] |= uint8_t(1u << (i % 8));
        }
        return packed;
    }
};

Shape rectangle(uint32_t w, uint32_t h) {
    // The origin is the centre cell, rounded down: a 4 by 3 rectangle has its origin at column 2,
    // row 1.
    Shape s{w, h, std::vector<bool>(size_t(w) * h, true), int(w / 2), int(h / 2)};
    return s;
}

// An L: the rectangle without its upper right quadrant.
Shape l_shape(uint32_t w, uint32_t h) {
    Shape s = rectangle(w, h);
    // Clears rows h/2 upward and columns w/2 rightward; an 8 by 8 L keeps 48 of its 64 cells.
    for (uint32_t r = h / 2; r < h; ++r) {
        for (uint32_t c = w / 2; c < w; ++c) s.cells[size_t(r) * w + c] = false;
    }
    // The origin moves to cell (0, 0), a corner the L always keeps.
    s.origin_column = 0;
    s.origin_row = 0;
    return s;
}

// A ring of outer diameter d with a hole.
Shape ring(uint32_t d) {
    Shape s{d, d, std::vector<bool>(size_t(d) * d, false), int(d / 2), int(d / 2)};
    // With an even d the centre falls between cells: d = 8 gives 3.5. That cell set is then radii
    // from 2 to 4, so corner (0, 0) at about 4.95 and cell (3, 3) at about 0.71 both stay empty.
    const double centre = (d - 1) / 2.0;
    for (uint32_t r = 0; r < d; ++r) {
        for (uint32_t c = 0; c < d; ++c) {
            const double radius = std::hypot(c - centre, r - centre);
            s.cells[size_t(r) * d + c] = radius <= d / 2.0 && radius >= d / 4.0;
        }
    }
    return s;
}

Shape random_shape(std::mt19937& rng, uint32_t smallest, uint32_t largest) {
    // Both sides are drawn in [smallest, largest]; rings take only w, raised to at least 5.
    const uint32_t span = largest - smallest + 1;
    const uint32_t w = smallest + rng() % span;
    const uint32_t h = smallest + rng() % span;
    switch (rng() % 3) {
        case 0:
            return rectangle(w, h);
        case 1:
            return l_shape(w, h);
        default:
            return ring(std::max(w, 5u));
    }
}

// Forwards in add_footprint's order: size, packed bits, margin, origin cell, priority, then
// direction bits; the defaults give no pull and zero priority.
bool add(BedPacker& packer, const Shape& s, uint32_t margin, int direction_bits = 0, float priority = 0) {
    const std::vector<uint8_t> bits = s.bits();
    return packer.add_footprint(s.w, s.h, bits, margin, s.origin_column, s.origin_row, priority,
                                direction_bits);
}

// Depth of a placed footprint at cell (c, r) of its placed raster, for its quarter turns: an
// independent statement of the counter-clockwise convention.
float placed_depth(const PackFootprint& fp, uint32_t c, uint32_t r) {
    // Maps a cell of the turned raster back to the stored unturned one. Odd turns make the placed
    // raster h wide and w high. For w = 4, h = 3 and one turn, placed (0, 0) reads stored row 2,
    // column 0.
    const uint32_t w = fp.width;
    const uint32_t h = fp.height;
    switch (fp.turns) {
        case 1:
            return fp.depth[size_t(h - 1 - c) * w + r];
        case 2:
            return fp.depth[size_t(h - 1 - r) * w + (w - 1 - c)];
        case 3:
            return fp.depth[size_t(c) * w + (w - 1 - r)];
        default:
            return fp.depth[size_t(r) * w + c];
    }
}

// A model cell at (dx, dy) from the origin after `turns` counter-clockwise quarter turns.
void turn_offset(int turns, int& dx, int& dy) {
    // Each quarter turn sends (dx, dy) to (-dy, dx): (2, 1) becomes (-1, 2), then (-2, -1), then
    // (1, -2); four turns restore it.
    for (int t = 0; t < turns; ++t) {
        const int x = dx;
        dx = -dy;
        dy = x;
    }
}

struct LayoutCheck {
    uint32_t width;  // the field after the run
    uint32_t height;
    // Model cells of different copies must be more than this many cells apart.
    uint32_t margin;
    // When set, every occupied cell (in the uncropped field) must lie inside this field's ellipse.
    bool round = false;
    // Size of the field before the run, since cropping and growth change width and height.
    uint32_t round_width = 0;
    uint32_t round_height = 0;
};

// Cell by cell: the grown footprints lie inside the field and never share a cell; each model cell lands
// inside its own grown footprint; model cells of different copies are more than one margin apart.
void expect_valid_layout(const BedPacker& packer, const std::vector<Shape>& shapes,
                         const LayoutCheck& check) {
    const uint32_t W = check.width;
    const uint32_t H = check.height;
    // Which footprint's grown raster covers each cell, or -1; a second claim on a cell is an
    // overlap.
    std::vector<int> owner(size_t(W) * H, -1);
    std::vector<int> model_owner(size_t(W) * H, -1);
    for (size_t i = 0; i < packer.size(); ++i) {
        const PackFootprint& fp = packer.footprints()[i];
        ASSERT_GE(fp.turns, 0);
        ASSERT_LE(fp.turns, 3);
        // Odd turns swap the placed raster's sides.
        const uint32_t pw = (fp.turns & 1) ? fp.height : fp.width;
        const uint32_t ph = (fp.turns & 1) ? fp.width : fp.height;
        for (uint32_t r = 0; r < ph; ++r) {
            for (uint32_t c = 0; c < pw; ++c) {
                // Only positive depth counts as occupied, so zero cells of a raster may lie over
                // other footprints or off the field.
                if (placed_depth(fp, c, r) <= 0) continue;
                // Widened to 64 bits so a negative position or a wide field compares without
                // wrapping.
                const int64_t x = int64_t(fp.x) + c;
                const int64_t y = int64_t(fp.y) + r;
                ASSERT_TRUE(x >= 0 && y >= 0 && x < W && y < H) << "footprint " << i << " leaves the field";
                int& cell = owner[size_t(y) * W + size_t(x)];
                ASSERT_EQ(cell, -1) << "footprints " << cell << " and " << i << " overlap at " << x << ","
                                    << y;
                cell = int(i);
                if (check.round) {
                    // Adding the crop offset returns to uncropped field coordinates, where the
                    // ellipse is defined.
                    const double fx = double(x + packer.crop_x());
                    const double fy = double(y + packer.crop_y());
                    // a and b run from 1 at the first cell to -1 at the last; for round_width 71,
                    // fx = 35 gives b = 0. A cell is inside when a² + b² < 1.
                    const double a = 1 - fy * 2 / (check.round_height - 1);
                    const double b = 1 - fx * 2 / (check.round_width - 1);
                    ASSERT_LT(a * a + b * b, 1.0) << "footprint " << i << " leaves the round bed";
                }
            }
        }
    }
    // Second pass: each model cell is turned about its origin and offset from placement's origin
    // cell. It must land on a cell that its own footprint claimed in the first pass.
    for (size_t i = 0; i < packer.size(); ++i) {
        const Shape& s = shapes[i];
        const PackPlacement place = packer.placement(i);
        EXPECT_EQ(place.turns, packer.footprints()[i].turns);
        for (uint32_t r = 0; r < s.h; ++r) {
            for (uint32_t c = 0; c < s.w; ++c) {
                if (!s.at(c, r)) continue;
                int dx = int(c) - s.origin_column;
                int dy = int(r) - s.origin_row;
                turn_offset(place.turns, dx, dy);
                const int x = place.x + dx;
                const int y = place.y + dy;
                ASSERT_TRUE(x >= 0 && y >= 0 && x < int(W) && y < int(H));
                ASSERT_EQ(owner[size_t(y) * W + x], int(i)) << "model cell outside its own footprint";
                model_owner[size_t(y) * W + x] = int(i);
            }
        }
    }
    // Third pass: around each model cell, a square of side 2m + 1 is scanned. Any other copy's
    // cell must lie more than m away. With m = 1, diagonal neighbours (squared distance 2) pass
    // and edge neighbours fail; with m = 0 only the same cell is checked.
    const int m = int(check.margin);
    for (int y = 0; y < int(H); ++y) {
        for (int x = 0; x < int(W); ++x) {
            const int mine = model_owner[size_t(y) * W + x];
            if (mine < 0) continue;
            for (int v = std::max(0, y - m); v <= std::min(int(H) - 1, y + m); ++v) {
                for (int u = std::max(0, x - m); u <= std::min(int(W) - 1, x + m); ++u) {
                    const int other = model_owner[size_t(v) * W + u];
                    if (other < 0 || other == mine) continue;
                    ASSERT_GT((u - x) * (u - x) + (v - y) * (v - y), m * m)
                        << "copies closer than the margin";
                }
            }
        }
    }
}

TEST(PackDirection, CodesPickTheEightPullsAndLowCodesKeepTheCurrentOne) {
    // Code -4 sits at index 0 and 3 at index 7; codes outside that range wrap with period 8.
    const int bits_by_code[8] = {1, 5, 4, 6, 2, 10, 8, 9};  // codes -4 to 3
    for (int code = -999; code <= 1000; ++code) {
        // The +20 and the double modulo keep the index non-negative: -999 gives -979 % 8 = -3 in
        // C++, then 5, so bits 10.
        const int index = ((code + 20) % 8 + 8) % 8;
        ASSERT_EQ(pack_direction_bits(code, 77), bits_by_code[index]) << code;
    }
    EXPECT_EQ(pack_direction_bits(-4, 0), kPackPullPlusY);
    EXPECT_EQ(pack_direction_bits(3, 0), kPackPullMinusX | kPackPullPlusY);
    // Codes at -1000 and below return the current bits unchanged, where -999 already wraps.
    EXPECT_EQ(pack_direction_bits(-1000, 6), 6);
    EXPECT_EQ(pack_direction_bits(INT_MIN, 9), 9);
    // The sum is taken in 64 bits to avoid overflow: 2147483667 % 8 = 3, so bits 6.
    EXPECT_EQ(pack_direction_bits(INT_MAX, 0), bits_by_code[(int64_t(INT_MAX) + 20) % 8]);
}

TEST(BedPacker, AddFootprintBuildsTheGrownDepthRaster) {
    BedPacker packer;
    const Shape s = rectangle(4, 3);
    // Margin 2 with pulls toward -X and +Y.
    ASSERT_TRUE(add(packer, s, 2, kPackPullMinusX | kPackPullPlusY, 0));
    const PackFootprint& fp = packer.footprints()[0];
    // Each side grows by 6: a margin of 2 on both ends plus the free outer ring.
    EXPECT_EQ(fp.width, 4u + 6);
    EXPECT_EQ(fp.height, 3u + 6);
    // Origin column 2 and row 1 of the model shift by margin plus ring, 3 cells each.
    EXPECT_EQ(fp.origin_x, 3 + 2);
    EXPECT_EQ(fp.origin_y, 3 + 1);
    EXPECT_EQ(fp.weight_x, -1.0f);
    EXPECT_EQ(fp.weight_y, 1.0f);
    double total = 0;
    for (uint32_t r = 0; r < fp.height; ++r) {
        for (uint32_t c = 0; c < fp.width; ++c) {
            const float d = fp.depth[r * fp.width + c];
            total += d;
            // Inside exactly when within margin + 0.1 of a model cell (columns 3..6, rows 3..5).
            const double dx = std::max({0.0, 3.0 - c, c - 6.0});
            const double dy = std::max({0.0, 3.0 - r, r - 5.0});
            EXPECT_EQ(d > 0, std::hypot(dx, dy) <= 2.1) << c << "," << r;
        }
    }
    // The deepest cells (4, 4) and (5, 4) are sqrt(13) from the cut-off corner cells (2, 1) and (7, 1).
    EXPECT_NEAR(fp.max_depth, std::sqrt(13.0f), 1e-5);
    // 12 equals the 4 by 3 model's cell count; the key is the negated sum of that and all depths.
    EXPECT_FLOAT_EQ(fp.size_key, -float(12 + total));
    // A zero priority leaves priority_key at size_key.
    EXPECT_EQ(fp.priority_key, fp.size_key);
    ASSERT_TRUE(add(packer, s, 0, 0, -1e20f));
    EXPECT_EQ(packer.footprints()[1].priority_key, -1e20f);
    // A NaN priority also falls back to size_key.
    ASSERT_TRUE(add(packer, s, 0, 0, NAN));
    EXPECT_EQ(packer.footprints()[2].priority_key, packer.footprints()[2].size_key);
}

TEST(BedPacker, BadRastersAreIgnored) {
    BedPacker packer;
    const std::vector<uint8_t> one_byte = {0xff};
    // A zero width is rejected.
    EXPECT_FALSE(packer.add_footprint(0, 5, one_byte, 1, 0, 0, 0, 0));
    EXPECT_FALSE(packer.add_footprint(3, 3, one_byte, 1, 0, 0, 0, 0));  // 9 cells, 8 bits
    // 65537 x 65537 cells: the count wraps to 131073 in 32 bits; the raster is far too short.
    EXPECT_FALSE(packer.add_footprint(65537, 65537, one_byte, 0, 0, 0, 0, 0));
    // A margin that would wrap the grown size, or grow the raster beyond reason.
    EXPECT_FALSE(packer.add_footprint(2, 2, one_byte, UINT32_MAX, 0, 0, 0, 0));
    EXPECT_FALSE(packer.add_footprint(2, 2, one_byte, 5000, 0, 0, 0, 0));
    EXPECT_EQ(packer.size(), 0u);
    // 2 by 4 is 8 cells, exactly one byte, so this one is accepted.
    EXPECT_TRUE(packer.add_footprint(2, 4, one_byte, 1, 0, 0, 0, 0));
    EXPECT_EQ(packer.size(), 1u);
    // An index past the end gives a default placement.
    EXPECT_EQ(packer.placement(5), PackPlacement{});
}

TEST(BedPacker, RandomLayoutsNeverOverlapAndStayOnTheBed) {
    std::mt19937 rng(20240611);
    int packed_without_growth = 0;
    for (int trial = 0; trial < 48; ++trial) {
        // Trial number picks the mode: round on odd trials, turning unless divisible by 3, growth
        // when trial % 4 is 2 or 3, clearance 1.5 on multiples of 5, final flag on multiples of 7.
        const bool round = trial % 2 == 1;
        const bool rotate = trial % 3 != 0;
        const bool grows = trial % 4 >= 2;
        const uint32_t margin = rng() % 3;
        const float clearance = trial % 5 == 0 ? 1.5f : 0.0f;
        const size_t count = 4 + rng() % 9;
        BedPacker packer;
        std::vector<Shape> shapes;
        for (size_t i = 0; i < count; ++i) {
            shapes.push_back(random_shape(rng, 3, 14));
            ASSERT_TRUE(add(packer, shapes.back(), margin, int(rng() % 16), 0));
        }
        const uint32_t field_w = 50 + rng() % 40;
        const uint32_t field_h = 50 + rng() % 40;
        uint32_t w = field_w;
        uint32_t h = field_h;
        // w and h are in and out: the requested field in, the cropped layout size out. The result
        // is w * h on success and 0 on failure.
        const float result = packer.arrange_footprints(round, w, h, grows ? 0.1f : 0.0f, rotate, clearance,
                                                       false, trial % 7 == 0);
        if (grows) {
            ASSERT_GT(result, 0.0f) << "growth always places everything";
        }
        if (result == 0) continue;
        EXPECT_EQ(result, float(w) * float(h));
        if (!grows) {
            ++packed_without_growth;
            // Without growth the layout never exceeds the request.
            EXPECT_LE(w, field_w);
            EXPECT_LE(h, field_h);
        }
        LayoutCheck check{w, h, margin};
        // The ellipse check needs the original field size, so it runs only when the field could
        // not grow.
        if (round && !grows) {
            check.round = true;
            check.round_width = field_w;
            check.round_height = field_h;
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expect_valid_layout(packer, shapes, check);
    }
    // At least 12 of the 24 trials without growth must pack.
    EXPECT_GE(packed_without_growth, 12);
}

TEST(BedPacker, PacksTowardEachOfTheEightDirections) {
    const uint32_t field = 60;
    for (int code = -4; code <= 3; ++code) {
        const int bits = pack_direction_bits(code, 0);
        BedPacker packer;
        // Four 8-wide rectangles of heights 6 to 9, margin 1, all with the same pull.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(add(packer, rectangle(8, 6 + i), 1, bits));
        uint32_t w = field;
        uint32_t h = field;
        ASSERT_GT(packer.arrange_footprints(false, w, h, 0, true, 0, false, false), 0.0f);
        // The occupied box in field cells; the raster's outer ring is free, so a box against a side
        // ends one cell short of it.
        const int left = packer.crop_x();
        const int bottom = packer.crop_y();
        const int right_gap = int(field) - (left + int(w));
        const int top_gap = int(field) - (bottom + int(h));
        SCOPED_TRACE(testing::Message() << "code " << code << " bits " << bits);
        // Sides are paired so that side ^ 1 is the opposite side.
        const int gaps[4] = {right_gap, left, top_gap, bottom};  // toward +X, -X, +Y, -Y
        const int pulls[4] = {kPackPullPlusX, kPackPullMinusX, kPackPullPlusY, kPackPullMinusY};
        for (int side = 0; side < 4; ++side) {
            // Against every pulled side, well away from the side opposite it.
            if (bits & pulls[side]) {
                EXPECT_LE(gaps[side], 1) << "side " << side;
                EXPECT_GT(gaps[side ^ 1], 15) << "side " << (side ^ 1);
            }
        }
    }
}

TEST(BedPacker, RoundFieldsDrawToTheCentreWhateverThePull) {
    std::vector<PackPlacement> first;
    // Three pull settings and no pull must give one layout.
    for (int bits : {0, kPackPullPlusX | kPackPullPlusY, kPackPullMinusX, kPackPullMinusY}) {
        BedPacker packer;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(add(packer, rectangle(10, 8), 2, bits));
        uint32_t w = 71, h = 61;
        ASSERT_GT(packer.arrange_footprints(true, w, h, 0, false, 0, false, false), 0.0f);
        const double centre_x = packer.crop_x() + w / 2.0;
        const double centre_y = packer.crop_y() + h / 2.0;
        // The layout centre stays within 8 cells of the field centre (35.5, 30.5).
        EXPECT_NEAR(centre_x, 71 / 2.0, 8.0);
        EXPECT_NEAR(centre_y, 61 / 2.0, 8.0);
        std::vector<PackPlacement> placements;
        for (size_t i = 0; i < packer.size(); ++i) {
            const PackPlacement p = packer.placement(i);
            // Placements are shifted to uncropped coordinates so layouts with different crops
            // compare equal.
            placements.push_back({p.x + packer.crop_x(), p.y + packer.crop_y(), p.turns});
        }
        if (first.empty()) first = placements;
        EXPECT_EQ(placements, first) << "direction bits " << bits;
    }
}

TEST(BedPacker, RunsRepeatExactly) {
    for (bool round : {false, true}) {
        std::vector<PackPlacement> first;
        for (int run = 0; run < 3; ++run) {
            std::mt19937 rng(99);
            BedPacker packer;
            // Identical copies tie on every key and many windows tie on score.
            for (int i = 0; i < 12; ++i) ASSERT_TRUE(add(packer, i % 2 ? ring(9) : rectangle(7, 7), 1));
            uint32_t w = 64, h = 48;
            ASSERT_GT(packer.arrange_footprints(round, w, h, 0.1f, true, 0, false, false), 0.0f);
            std::vector<PackPlacement> placements;
            for (size_t i = 0; i < packer.size(); ++i) placements.push_back(packer.placement(i));
            if (run == 0) first = placements;
            EXPECT_EQ(placements, first);
        }
    }
}

TEST(BedPacker, EqualKeysArePlacedInTheOrderAdded) {
    BedPacker alone;
    // One copy alone fixes where the first of equal copies should go.
    ASSERT_TRUE(add(alone, rectangle(6, 6), 1, kPackPullPlusX));
    uint32_t w = 40, h = 40;
    ASSERT_GT(alone.arrange_footprints(false, w, h, 0, false, 0, false, false), 0.0f);
    const int alone_x = alone.footprints()[0].x + alone.crop_x();
    const int alone_y = alone.footprints()[0].y + alone.crop_y();

    BedPacker pair;
    ASSERT_TRUE(add(pair, rectangle(6, 6), 1, kPackPullPlusX));
    ASSERT_TRUE(add(pair, rectangle(6, 6), 1, kPackPullPlusX));
    w = h = 40;
    ASSERT_GT(pair.arrange_footprints(false, w, h, 0, false, 0, false, false), 0.0f);
    // The first of two equal copies lands exactly where a lone copy does; the second needs another
    // row.
    EXPECT_EQ(pair.footprints()[0].x + pair.crop_x(), alone_x);
    EXPECT_EQ(pair.footprints()[0].y + pair.crop_y(), alone_y);
    EXPECT_NE(pair.footprints()[1].y + pair.crop_y(), alone_y);
}

// A lone footprint that may not turn is laid out alike in a rectangular field of its own raster's size,
// in larger ones (wherever it lands there), and in a smaller one that grows: the same placement relative
// to the cropped layout and the same layout size (what the bed arrangement reads of a single part).
TEST(BedPacker, ALoneFootprintIsLaidOutAlikeInAnyRectangularField) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 30; ++trial) {
        const Shape shape = random_shape(rng, 3, 14);
        const uint32_t margin = rng() % 3;
        const int pull = int(rng() % 16);
        BedPacker own;
        ASSERT_TRUE(add(own, shape, margin, pull));
        const uint32_t raster_w = own.footprints()[0].width, raster_h = own.footprints()[0].height;
        uint32_t own_w = raster_w, own_h = raster_h;
        // The reference run uses a field exactly the footprint raster's size.
        ASSERT_GT(own.arrange_footprints(false, own_w, own_h, 0, false, 1.5f, false, false), 0.0f);
        const struct {
            uint32_t w, h;
            float growth;
        } fields[] = {
            {raster_w + 9, raster_h + 23, 0}, {3 * raster_w, 2 * raster_h, 0}, {raster_w / 2 + 1, 2, 0.1f}};
        for (const auto& field : fields) {
            BedPacker other;
            ASSERT_TRUE(add(other, shape, margin, pull));
            uint32_t w = field.w, h = field.h;
            ASSERT_GT(other.arrange_footprints(false, w, h, field.growth, false, 1.5f, false, false), 0.0f);
            EXPECT_EQ(other.placement(0), own.placement(0)) << "trial " << trial;
            EXPECT_EQ(w, own_w) << "trial " << trial;
            EXPECT_EQ(h, own_h) << "trial " << trial;
        }
    }
}

TEST(BedPacker, DiagonalModeOrdersByPriorityAndNeverOverlaps) {
    BedPacker packer;
    std::vector<Shape> shapes = {rectangle(5, 9), rectangle(6, 4), l_shape(8, 8), rectangle(3, 3)};
    // Priorities per shape; the 3 by 3 pillar gets -1e20, the lowest.
    const float heights[] = {30, 10, 20, -1e20f};
    for (size_t i = 0; i < shapes.size(); ++i) ASSERT_TRUE(add(packer, shapes[i], 1, 0, heights[i]));
    // Runs with a 40-cell height and a zero height; both must succeed without growth.
    for (uint32_t requested_h : {40u, 0u}) {
        uint32_t w = 40, h = requested_h;
        ASSERT_GT(packer.arrange_footprints(false, w, h, 0, true, 2.0f, true, false), 0.0f);
        // The pillar (lowest priority) comes first, then the shortest part.
        EXPECT_EQ(packer.footprints()[3].x, 0);
        EXPECT_EQ(packer.footprints()[3].y, 0);
        // After the pillar, x rises with priority: 10, then 20, then 30.
        EXPECT_LT(packer.footprints()[1].x, packer.footprints()[2].x);
        EXPECT_LT(packer.footprints()[2].x, packer.footprints()[0].x);
        expect_valid_layout(packer, shapes, {w, h, 1});
    }
}

TEST(BedPacker, FailsCleanlyWithoutGrowthAndGrowsUntilAllArePlaced) {
    const uint32_t bed = 40;
    // More parts than the bed holds.
    {
        BedPacker packer;
        // Each 8 by 8 part with margin 1 grows to 12 by 12, so 30 parts need 4320 cells against
        // the bed's 1600.
        std::vector<Shape> shapes(30, rectangle(8, 8));
        for (const Shape& s : shapes) ASSERT_TRUE(add(packer, s, 1, kPackPullMinusX));
        for (bool round : {false, true}) {
            uint32_t w = bed, h = bed;
            EXPECT_EQ(packer.arrange_footprints(round, w, h, 0, true, 0, false, false), 0.0f);
            w = h = bed;
            ASSERT_GT(packer.arrange_footprints(round, w, h, 0.1f, true, 0, false, false), 0.0f);
            // With growth the field ends larger than the bed.
            EXPECT_GT(uint64_t(w) * h, uint64_t(bed) * bed);
            expect_valid_layout(packer, shapes, {w, h, 1});
        }
    }
    // One part larger than the bed.
    {
        BedPacker packer;
        // The 70-wide part cannot fit a 40-cell bed, so only growth places both.
        const std::vector<Shape> shapes = {rectangle(70, 20), rectangle(5, 5)};
        for (const Shape& s : shapes) ASSERT_TRUE(add(packer, s, 1, 0));
        for (bool round : {false, true}) {
            uint32_t w = bed, h = bed;
            EXPECT_EQ(packer.arrange_footprints(round, w, h, 0, true, 0, false, false), 0.0f);
            w = h = bed;
            ASSERT_GT(packer.arrange_footprints(round, w, h, 0.1f, false, 0, false, false), 0.0f);
            expect_valid_layout(packer, shapes, {w, h, 1});
        }
    }
    // An empty raster occupies nothing but is still placed.
    {
        BedPacker packer;
        Shape empty = rectangle(6, 6);
        empty.cells.assign(empty.cells.size(), false);
        const std::vector<Shape> shapes = {empty, rectangle(4, 4)};
        for (const Shape& s : shapes) ASSERT_TRUE(add(packer, s, 1, 0));
        // An empty model yields a raster with no positive depth.
        EXPECT_EQ(packer.footprints()[0].max_depth, 0.0f);
        uint32_t w = bed, h = bed;
        ASSERT_GT(packer.arrange_footprints(false, w, h, 0, true, 0, false, false), 0.0f);
        expect_valid_layout(packer, shapes, {w, h, 1});

        BedPacker only_empty;
        ASSERT_TRUE(add(only_empty, empty, 1, 0));
        w = h = bed;
        // An empty raster alone still succeeds, and reports the unchanged 40 by 40 area.
        EXPECT_EQ(only_empty.arrange_footprints(false, w, h, 0, true, 0, false, false), float(bed * bed));
    }
    // No footprints at all.
    {
        BedPacker packer;
        uint32_t w = bed, h = bed;
        // No footprints fail even with growth allowed.
        EXPECT_EQ(packer.arrange_footprints(false, w, h, 0.1f, true, 0, false, false), 0.0f);
    }
}

TEST(BedPacker, DegenerateRequestsEndWithoutHanging) {
    std::vector<Shape> shapes = {rectangle(9, 4), ring(8), l_shape(6, 10)};
    BedPacker packer;
    for (const Shape& s : shapes) ASSERT_TRUE(add(packer, s, 1, kPackPullPlusY));
    for (bool round : {false, true}) {
        // A zero field grows from the footprints' own size.
        uint32_t w = 0, h = 0;
        // A zero field with growth still ends with every part placed.
        ASSERT_GT(packer.arrange_footprints(round, w, h, 0.1f, true, 0, false, false), 0.0f);
        expect_valid_layout(packer, shapes, {w, h, 1});
        w = 0;
        h = 0;
        // Without growth a zero field fails.
        EXPECT_EQ(packer.arrange_footprints(round, w, h, 0, true, 0, false, false), 0.0f);
        // A huge growth factor, NaN and infinite arguments.
        w = h = 30;
        // Huge growth and a NaN clearance still succeed, and so does a negative clearance below.
        ASSERT_GT(packer.arrange_footprints(round, w, h, 1e30f, true, NAN, false, false), 0.0f);
        w = h = 30;
        ASSERT_GT(packer.arrange_footprints(round, w, h, 0.1f, true, -5.0f, false, false), 0.0f);
        expect_valid_layout(packer, shapes, {w, h, 1});
        w = h = 30;
        // NaN growth with infinite clearance only has to return.
        packer.arrange_footprints(round, w, h, NAN, true, INFINITY, false, false);
        // A field too large to build is refused.
        w = h = 100000;
        // A 100000 by 100000 field would need 10^10 cells and is refused.
        EXPECT_EQ(packer.arrange_footprints(round, w, h, 0, true, 0, false, false), 0.0f);
    }
}

}  // namespace
