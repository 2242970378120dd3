/*
 * Tests the bed-reach checks: how far out a prime-wall skirt certainly reaches, that walls built
 * by slice preparation hold the footprint grown by that reach, the convex outline of a point list,
 * and whether an outline grown by a reach certainly leaves a square, round or elliptic bed. Table
 * rows trace the numbers at the bed edge: a shape fits exactly at the limit and is refused a few
 * hundredths of a millimetre beyond. The last test ties grown_box_on_bed to
 * path_certainly_beyond_bed: whenever the box check passes, the closer check must find nothing
 * beyond.
 */
#include "printjob/bed_reach.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/mesh_test_shapes.h"
#include "geometry/model_geometry.h"
#include "slicing/prime_walls.h"
#include "slicing/slice_preparation.h"
#include "slicing/tool_path.h"

namespace {

// Fills only the extrusion width and the brim, gap, raft and support distances these tests vary;
// every other field keeps its default.
SliceSettings skirt_settings(float width_mm, float brim_mm, float brim_gap_mm, float raft_mm,
                             float support_mm) {
    SliceSettings s;
    s.extrusion_width = width_mm;
    s.brim_mm = brim_mm;
    s.brim_gap_mm = brim_gap_mm;
    s.inflate_raft_mm = raft_mm;
    s.inflate_support_mm = support_mm;
    return s;
}

// The skirt is certain only for the wall modes, as far out as its innermost wall less two widths.
TEST(BedReach, SkirtReachFollowsTheInnermostPrimeWall) {
    const struct {
        const char* what;
        SliceSettings settings;
        int32_t mode;
        float reach_mm;  // negative: no certain skirt
    } rows[] = {
        // Brim 2 loops + gap 2 widths, inflation (1 + 0.5) / 0.5 + 1 = 4: the wall 8 widths out.
        {"short wall", skirt_settings(0.5f, 1.0f, 1.0f, 1.0f, 0.5f), 4, (8 + 0.75f - 2) * 0.5f},
        {"wall on every layer", skirt_settings(0.5f, 1.0f, 1.0f, 1.0f, 0.5f), 5, (8 + 0.75f - 2) * 0.5f},
        {"no brim", skirt_settings(0.5f, 0.0f, 1.0f, 1.0f, 0.5f), 4, (4 + 0.75f - 2) * 0.5f},
        {"nothing but the wall", skirt_settings(0.4f, 0.0f, 0.0f, 0.0f, 0.0f), 4, (1 + 0.75f - 2) * 0.4f},
        {"no prime structure", skirt_settings(0.5f, 1.0f, 1.0f, 1.0f, 0.5f), 0, -1},
        {"a pillar, no walls", skirt_settings(0.5f, 1.0f, 1.0f, 1.0f, 0.5f), 1, -1},
        {"a short pillar", skirt_settings(0.5f, 1.0f, 1.0f, 1.0f, 0.5f), 2, -1},
        // Walls only on layers at or below one layer thickness: the first layer may lie higher.
        {"first layer only", skirt_settings(0.5f, 1.0f, 1.0f, 1.0f, 0.5f), 3, -1},
        {"no width", skirt_settings(0.0f, 1.0f, 1.0f, 1.0f, 0.5f), 4, -1},
    };
    for (const auto& row : rows) {
        const float reach = certain_skirt_reach_mm(row.settings, row.mode);
        // A row whose formula comes out negative is checked only for its sign: "nothing but the
        // wall" gives (1 + 0.75 - 2) * 0.4 = -0.1, so no skirt is certain there.
        if (row.reach_mm < 0)
            EXPECT_LT(reach, 0.0f) << row.what;
        else
            EXPECT_FLOAT_EQ(reach, row.reach_mm) << row.what;
    }
}

// The walls slice preparation builds hold the footprint grown by the certain reach, and a quarter width
// more (what the wipe's simplification may take back): compared by their extent in many directions.
TEST(BedReach, RealPrimeWallsHoldTheFootprintGrownByTheCertainReach) {
    std::vector<float> turned_box = box_soup(-9.3f, -3.1f, 0, 9.3f, 3.1f, 4);
    // Turns the box 0.5 rad about the Z axis so that no side lies along an axis; the loop steps
    // over x, y, z triples and leaves z alone.
    for (size_t i = 0; i + 2 < turned_box.size(); i += 3) {
        const float x = turned_box[i], y = turned_box[i + 1];
        turned_box[i] = x * std::cos(0.5f) - y * std::sin(0.5f);
        turned_box[i + 1] = x * std::sin(0.5f) + y * std::cos(0.5f);
    }
    std::vector<float> sphere;
    append_sphere_soup(sphere, 3, 4, 6.3f, 6.3f, 24, 48);
    const struct {
        const char* what;
        std::vector<float> soup;
    } models[] = {
        {"box of odd size", box_soup(0.37f, 0, 0, 20.13f, 7.7f, 5)},
        {"whole-cell box", box_soup(0, 0, 0, 20, 20, 5)},
        {"turned box", turned_box},
        {"sphere", sphere},
    };
    for (const auto& shape : models) {
        // Four setting sets cover widths from 0.4 to 0.63 mm, with and without brim, gap, raft and
        // support inflation.
        for (const SliceSettings& s :
             {skirt_settings(0.4f, 0.4f, 1.2f, 0.8f, 0.0f), skirt_settings(0.5f, 0.0f, 0.0f, 0.0f, 0.0f),
              skirt_settings(0.63f, 1.0f, 0.3f, 0.0f, 0.7f), skirt_settings(0.45f, 0.0f, 0.0f, 0.1f, 0.0f)}) {
            ModelGeometry model;
            ASSERT_GT(model.build_mesh(shape.soup, {}, false, 0.0f, 1, 0.0f), 0.0f) << shape.what;
            const float w = s.extrusion_width;
            model.extrusion_width = w;
            // The distance comes back in whole widths, while build_prime_walls takes millimetres,
            // hence the product with w.
            const int32_t d =
                prime_wall_distance_widths(brim_reach_widths(s), s.inflate_raft_mm, s.inflate_support_mm, w);
            build_prime_walls(model, static_cast<float>(d) * w, 1.5f * w);
            ASSERT_TRUE(model.prime_walls && !model.prime_walls->empty()) << shape.what;
            const ToolPath& innermost = model.prime_walls->front();
            std::vector<float> corners;
            // Only x and y are kept: the comparison is made in the bed plane.
            model.visit_display_corners([&](float x, float y, float) {
                corners.push_back(x);
                corners.push_back(y);
            });
            // Mode 4 is the short-wall mode of the first test's table.
            const float reach = certain_skirt_reach_mm(s, 4) + 0.25f * w;
            // Compares extents: in each of 72 directions 5 degrees apart, the farthest wall point
            // must lie at least the reach beyond the farthest footprint corner. Holding in every
            // direction means the wall's convex hull holds the footprint grown by the reach,
            // within the angular sampling.
            for (int k = 0; k < 360; k += 5) {
                const double ux = std::cos(k * M_PI / 180), uy = std::sin(k * M_PI / 180);
                double wall = -1e30, footprint = -1e30;
                // The points are stored as x, y pairs, hence the stride of 2.
                for (size_t i = 0; i + 1 < innermost.points.size(); i += 2)
                    wall = std::max(wall, innermost.points[i] * ux + innermost.points[i + 1] * uy);
                for (size_t i = 0; i + 1 < corners.size(); i += 2)
                    footprint = std::max(footprint, corners[i] * ux + corners[i + 1] * uy);
                EXPECT_GE(wall, footprint + reach) << shape.what << ", width " << w << ", direction " << k;
            }
        }
    }
}

TEST(BedReach, ConvexOutlineKeepsTheOuterCornersCounterClockwise) {
    // The NaN pair is dropped, the repeated interior point (2, 1) is left out, and (2, 3) lies on
    // the top edge between (0, 3) and (4, 3), so only the four box corners remain.
    const std::vector<float> points = {0, 0, 4, 0, 2, 1, 4, 3, 0, 3, 2, 1, std::nanf(""), 9, 2, 3};
    EXPECT_EQ(convex_outline(points), (std::vector<float>{0, 0, 4, 0, 4, 3, 0, 3}));
    // A repeated single point collapses to one point.
    EXPECT_EQ(convex_outline({1, 1, 1, 1}), (std::vector<float>{1, 1}));
}

WrittenFrame bed_frame(bool round, float half_x, float half_y, float gain = 1.0f) {
    WrittenFrame frame;
    // With a gain of 1, the rows below read each written point as the bed point plus 100 on both
    // axes: the right edge of a bed of half width 100 is written at x = 200.
    frame.bed = {round, 100, 100, half_x, half_y};
    frame.gain_x = frame.gain_y = gain;
    return frame;
}

// A path is refused when a point it certainly surrounds lies beyond the bed as written: exactly at the
// edge it fits, a hundredth of a millimetre further it does not.
TEST(BedReach, PathsCertainlyBeyondTheBed) {
    // Axis-aligned square centred at (cx, 0) with half side h, corners listed counterclockwise.
    const auto square = [](float cx, float h) {
        return std::vector<float>{cx - h, -h, cx + h, -h, cx + h, h, cx - h, h};
    };
    const struct {
        const char* what;
        WrittenFrame frame;
        std::vector<float> outline;
        float reach_mm;
        bool beyond;
        float x_mm, y_mm;  // the written point said, when beyond
    } rows[] = {
        {"skirt fits exactly", bed_frame(false, 100, 100), square(0, 90), 10, false, 0, 0},
        {"skirt just over on the right", bed_frame(false, 100, 100), square(0.02f, 90), 10, true, 200.02f,
         10},
        {"skirt just over below", bed_frame(false, 100, 100), {0, -90.02f}, 10, true, 100, -0.02f},
        {"no certain skirt", bed_frame(false, 100, 100), square(50, 90), -1, false, 0, 0},
        {"pillar centre on the edge", bed_frame(false, 100, 100), {-100, 0}, 0, false, 0, 0},
        {"pillar centre beyond", bed_frame(false, 100, 100), {-100.5f, 0}, 0, true, -0.5f, 100},
        {"round bed, across the edge", bed_frame(true, 100, 100), {30, 40}, 50, false, 0, 0},
        {"round bed, just over", bed_frame(true, 100, 100), {30, 40}, 50.02f, true, 160.012f, 180.016f},
        {"round bed, a box corner", bed_frame(true, 100, 100), square(0, 60), 15.2f, true, 29.252f, 29.252f},
        {"round bed, the box fits", bed_frame(true, 100, 100), square(0, 60), 15.1f, false, 0, 0},
        {"elliptic bed fits", bed_frame(true, 100, 50), {0, 40}, 10, false, 0, 0},
        {"elliptic bed, just over", bed_frame(true, 100, 50), {0, 40}, 10.02f, true, 100, 150.02f},
        {"anti-shrink gain moves it off", bed_frame(false, 100, 100, 1.01f), {98, 0}, 1, true, 200.99f, 101},
        {"anti-shrink gain, still on", bed_frame(false, 100, 100, 1.01f), {97, 0}, 1, false, 0, 0},
    };
    for (const auto& row : rows) {
        // Each outline is tagged as a prime pillar, and the refusal must carry that tag back.
        const ReachedOutline outline{row.outline, row.reach_mm, PathType::PrimePillar};
        // Round-bed trace: (30, 40) lies 50 from the centre, so a reach of 50 touches the radius
        // of 100 and fits, while 50.02 reaches 100.02 along (0.6, 0.8), written (160.012,
        // 180.016). A box corner at (-60, -60) lies 84.853 out: a reach of 15.1 stays inside, 15.2
        // reaches -70.748 on both axes, written 29.252.
        const auto off = path_certainly_beyond_bed({outline}, row.frame);
        ASSERT_EQ(off.has_value(), row.beyond) << row.what;
        // Rows that fit have no reported point to check.
        if (!off) continue;
        EXPECT_EQ(off->path_type, PathType::PrimePillar) << row.what;
        EXPECT_NEAR(off->x_mm, row.x_mm, 0.002) << row.what;
        EXPECT_NEAR(off->y_mm, row.y_mm, 0.002) << row.what;
        // These outlines report only x and y; z is left NaN.
        EXPECT_TRUE(std::isnan(off->z_mm)) << row.what;
        // The reported point must itself lie off the bed, not just some path around it.
        EXPECT_FALSE(row.frame.bed.holds(off->x_mm, off->y_mm)) << row.what;
    }
}

// A box grown by the reach with its corners on the bed rules out the closer look: no path around its
// points leaves the bed. It says no more than that: near a round bed's edge a box's corner may stick out
// where every path around the points inside still fits.
TEST(BedReach, AGrownBoxOnTheBedHoldsEveryPathAroundItsPoints) {
    const struct {
        const char* what;
        WrittenFrame frame;
        float low, high, reach_mm;
        bool on_bed;
    } rows[] = {
        {"square bed, exactly to the edge", bed_frame(false, 100, 100), -80, 80, 20, true},
        {"square bed, just over", bed_frame(false, 100, 100), -80, 80, 20.02f, false},
        {"round bed, corners inside", bed_frame(true, 100, 100), -60, 60, 10, true},
        {"round bed, a corner out", bed_frame(true, 100, 100), -60, 60, 11, false},
        {"elliptic bed", bed_frame(true, 100, 50), -10, 10, 10, true},
        {"anti-shrink gain moves it off", bed_frame(false, 100, 100, 1.01f), -97, 97, 2, false},
        {"anti-shrink gain, still on", bed_frame(false, 100, 100, 1.01f), -97, 97, 1, true},
        {"not a number", bed_frame(false, 100, 100), std::nanf(""), 10, 1, false},
    };
    for (const auto& row : rows) {
        // The box spans low to high on both axes and grows by the reach on each side as a square:
        // on the round bed, -60..60 grown by 10 puts a corner at (70, 70), 98.99 from the centre,
        // while 11 puts it at (71, 71), 100.41 out. On the elliptic bed, corner (20, 20) gives
        // (20/100)^2 + (20/50)^2 = 0.2.
        const bool on_bed = grown_box_on_bed(row.frame, row.low, row.low, row.high, row.high, row.reach_mm);
        EXPECT_EQ(on_bed, row.on_bed) << row.what;
        if (!on_bed) continue;
        const float mid = (row.low + row.high) / 2;
        // The outline holds the four box corners and two points on its sides, so points within the
        // box are checked as well as its corners.
        const ReachedOutline inside{{row.low, row.low, row.high, row.low, row.high, row.high, row.low,
                                     row.high, mid, row.high, row.low, mid},
                                    row.reach_mm,
                                    PathType::PrimePillar};
        EXPECT_FALSE(path_certainly_beyond_bed({inside}, row.frame)) << row.what;
    }
}

}  // namespace
