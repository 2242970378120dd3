/*
 * Unit tests of plan_shell_paths on synthetic layers. Each test builds a Layer from an analytic
 * signed distance and a region function, changes a few model or input settings, plans the shells,
 * and checks their keys, types, closure, winding, iso-levels and nesting. Layer samples the field
 * into a fine grid at kOs samples per coarse cell and derives from it the coarse grid, region ids,
 * region box and minimum sample. Its ShellStageInput holds pointers to the Layer's own members, so
 * plan() reads whatever the test last set on the Layer.
 */
#include "slicing/shell_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "geometry/model_geometry.h"
#include "slicing/grid_numerics.h"
#include "slicing/loop_seams.h"

namespace {

constexpr int kOs = 4;     // fine cells per coarse cell
constexpr int kSize = 40;  // coarse cells per side

using Field = std::function<float(float, float)>;  // signed distance in coarse cells at a coarse point

// Signed distance to a circle, negative inside: with centre (20, 20) and r = 12, the centre gives
// -12 and (32, 20) gives 0.
float disc(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}
// Signed distance to an axis-aligned square of half-side `half`. Outside, it is the length of the
// positive excesses; inside, it is the larger (less negative) of dx and dy. At the centre of a
// half-14 box, dx = dy = -14 gives -14.
float box(float x, float y, float cx, float cy, float half) {
    const float dx = std::fabs(x - cx) - half, dy = std::fabs(y - cy) - half;
    return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f);
}

// A synthetic layer: fine and coarse distance grids of `field`, region ids from `region_of` (0 = none),
// the region box and the minimum sample, with a model of plain seam settings.
struct Layer {
    // Kept so that checks can evaluate the exact field at traced points rather than the sampled
    // grid.
    Field field;
    std::vector<float> fine, coarse;
    std::vector<int> regions;
    CoarseGrid mask;
    ModelGeometry model;
    Xsc32 random{1, 2, 3, 4, 0};
    ShellStageInput input;

    // Fine values are the field times kOs, so the fine grid is in fine cells, and fine sample (x,
    // y) is the field at coarse point (x / kOs, y / kOs).
    Layer(Field f, const std::function<int(float, float)>& region_of) : field(std::move(f)) {
        const int fine_size = kSize * kOs;
        fine.resize(static_cast<size_t>(fine_size) * fine_size);
        for (int y = 0; y < fine_size; ++y) {
            for (int x = 0; x < fine_size; ++x)
                fine[x + y * fine_size] = kOs * field(float(x) / kOs, float(y) / kOs);
        }
        mask.resize(fine_size, fine_size, 100, 1);
        coarse.resize(kSize * kSize);
        regions.resize(kSize * kSize);
        // The region box starts inverted, so the first cell with a region sets it. If no cell has
        // a region, it stays inverted.
        input.min_x = kSize, input.max_x = 0, input.min_y = kSize, input.max_y = 0;
        int highest = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // Coarse cell (x, y) takes the fine sample at (kOs x, kOs y), divided back into
                // coarse cells.
                const float d = fine[kOs * x + kOs * y * fine_size];
                coarse[x + y * kSize] = d / kOs;
                // The minimum is in fine cells and covers every coarse position, including cells
                // with region 0.
                input.minimum_sample = std::min(input.minimum_sample, d);
                const int id = region_of(float(x), float(y));
                regions[x + y * kSize] = id;
                highest = std::max(highest, id);
                if (id == 0) continue;
                input.min_x = std::min(input.min_x, x), input.max_x = std::max(input.max_x, x);
                input.min_y = std::min(input.min_y, y), input.max_y = std::max(input.max_y, y);
            }
        }
        model.oversampling = kOs;
        model.extrusion_width = 0.4f;
        model.grid_width = kSize;
        model.grid_height = kSize;
        model.seam_corner_x = -1.0f;
        model.seam_corner_y = -1.0f;
        model.seam_angle_degrees = 45.0f;
        input.fine_distance = &fine;
        input.fine_mask = &mask;
        // The saved field is the same vector as the working field, so the stage traces the field
        // that the checks compare against.
        input.saved_fine_distance = &fine;
        input.coarse_distance = &coarse;
        input.region_ids = &regions;
        input.highest_region_id = highest;
        input.random = &random;
        input.shell_count = 3;
    }

    RegionPathMap plan() {
        RegionPathMap out;
        plan_shell_paths(model, input, out);
        return out;
    }
};

// Shoelace sum giving twice the signed area, positive for counter-clockwise. The repeated closing
// point adds a zero term.
double twice_area(const ToolPath& p) {
    double area = 0;
    const size_t n = p.point_count();
    for (size_t k = 0; k < n; ++k) {
        const size_t j = (k + 1) % n;
        area += double(p.points[2 * k]) * p.points[2 * j + 1] - double(p.points[2 * j]) * p.points[2 * k + 1];
    }
    return area;
}

// Wraps the single point in a one-point path so that first_point_inside can test it against the
// outline.
bool inside(const ToolPath& outline, float x, float y) {
    ToolPath probe;
    probe.points = {x, y};
    return first_point_inside(probe, outline);
}

// Closed, counter-clockwise, on its iso-level, inside the part; shells of a chain count up from 0 and
// every loop lies inside the shell before it (when `nested`).
void expect_shell_properties(const Layer& layer, const PathList& list, bool nested) {
    for (size_t i = 0; i < list.size(); ++i) {
        const ToolPath& p = list[i];
        SCOPED_TRACE(testing::Message() << "path " << i << " shell " << p.sort_key);
        ASSERT_GE(p.point_count(), 4u);
        EXPECT_EQ(p.type, p.sort_key == 0 ? PathType::Perimeter : PathType::Loop);
        // Within a chain, every loop's key is one more than the path before it; only a perimeter
        // may start at 0.
        EXPECT_TRUE(p.sort_key == 0 || (i > 0 && p.sort_key == list[i - 1].sort_key + 1));
        const size_t n = p.point_count();
        EXPECT_EQ(p.points[0], p.points[2 * n - 2]);
        EXPECT_EQ(p.points[1], p.points[2 * n - 1]);
        EXPECT_GT(twice_area(p), 0.0);
        // Shell h lies at -(h + 0.5) coarse cells: -0.5 for the perimeter and -1.5 for the first
        // loop. The tolerance is 0.05 coarse cells.
        const float level = -(p.sort_key + 0.5f);
        for (size_t k = 0; k < n; ++k) {
            const float x = p.points[2 * k], y = p.points[2 * k + 1];
            ASSERT_NEAR(layer.field(x, y), level, 0.05f) << x << ", " << y;
            if (nested && p.sort_key > 0) {
                ASSERT_TRUE(inside(list[i - 1], x, y)) << x << ", " << y;
            }
        }
    }
}

std::vector<float> keys(const PathList& list) {
    std::vector<float> out;
    for (const ToolPath& p : list) out.push_back(p.sort_key);
    return out;
}

// A disc of radius 12 is deep enough for all three levels (-0.5, -1.5, -2.5). Region 0 must get no
// paths.
TEST(ShellStage, DiscGivesNestedClosedCounterClockwiseShells) {
    Layer layer([](float x, float y) { return disc(x, y, 20, 20, 12); },
                [](float x, float y) { return disc(x, y, 20, 20, 12) < 0 ? 1 : 0; });
    RegionPathMap out = layer.plan();
    ASSERT_EQ(out[1].size(), 3u);
    EXPECT_EQ(keys(out[1]), (std::vector<float>{0, 1, 2}));
    expect_shell_properties(layer, out[1], true);
    EXPECT_EQ(out[1][0].outermost, 1);
    EXPECT_TRUE(out[0].empty());
}

// A grid-aligned square's perimeter lies wholly outside the box of its inside cells: it must still be
// traced.
TEST(ShellStage, SquareWithAHoleHasTwoPerimetersAndOnlyTheOuterIsOutermost) {
    // The square minus a central hole of radius 5. The hole has its own perimeter chain, and those
    // loops lie outside the hole's perimeter polygon, so nesting is not checked here.
    auto field = [](float x, float y) { return std::max(box(x, y, 20, 20, 14), -disc(x, y, 20, 20, 5)); };
    Layer layer(field, [&](float x, float y) { return field(x, y) < 0 ? 1 : 0; });
    RegionPathMap out = layer.plan();
    const PathList& list = out[1];
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(keys(list), (std::vector<float>{0, 1, 2, 0, 1, 2}));
    expect_shell_properties(layer, list, false);
    int outer = 0;
    for (const ToolPath& p : list) {
        if (p.type != PathType::Perimeter) continue;
        // The outer perimeter sits 0.5 cells inside the square's edge. The hole's perimeter lies
        // at radius about 5.5, roughly 8.5 cells inside the box, so a threshold of -1 separates
        // the two.
        const bool is_outer = box(p.points[0], p.points[1], 20, 20, 14) > -1.0f;
        EXPECT_EQ(p.outermost, is_outer ? 1 : 0);
        outer += is_outer;
    }
    EXPECT_EQ(outer, 1);
}

TEST(ShellStage, TwoBlobsKeepTheirShellsInTheirRegions) {
    auto field = [](float x, float y) { return std::min(disc(x, y, 11, 20, 8), disc(x, y, 30, 20, 7)); };
    Layer layer(field, [](float x, float y) {
        return disc(x, y, 11, 20, 8) < 0 ? 1 : disc(x, y, 30, 20, 7) < 0 ? 2 : 0;
    });
    // With the perimeter last, each chain comes out as keys 2, 1, 0. The list is reversed so the
    // common checks apply.
    layer.model.loops_insideout = kPerimeterLast;
    RegionPathMap out = layer.plan();
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        PathList list = out[id];
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(keys(list), (std::vector<float>{2, 1, 0}));  // perimeter last
        std::reverse(list.begin(), list.end());
        expect_shell_properties(layer, list, true);
        for (const ToolPath& p : list) EXPECT_EQ(p.region_id, id);
    }
}

// With no shells requested, requested brim loops are not traced either, and the map gets no
// entries at all.
TEST(ShellStage, NoShellsMeansNoBrimEither) {
    Layer layer([](float x, float y) { return disc(x, y, 20, 20, 10); },
                [](float x, float y) { return disc(x, y, 20, 20, 16) < 0 ? 1 : 0; });
    layer.input.shell_count = 0;
    layer.input.brim_loops = 3;
    layer.input.brim_key = 0;
    EXPECT_TRUE(layer.plan().empty());
}

TEST(ShellStage, ThinLayerGetsNoPerimeterAndNoLoops) {
    Layer layer([](float x, float y) { return disc(x, y, 20, 20, 10); },
                [](float x, float y) { return disc(x, y, 20, 20, 10) < 0 ? 1 : 0; });
    // The perimeter level L(0) is -0.5 coarse cells, which is -2 fine cells. No sample reaches it,
    // so the region gets no paths.
    layer.input.minimum_sample = -1.0f;  // above L(0) = -2 fine cells
    RegionPathMap out = layer.plan();
    EXPECT_TRUE(out[1].empty());
}

TEST(ShellStage, BrimLeavesItsGapAndSkipsTheHole) {
    // Three brim loops, gap 1.5 widths: g = 2, shells -5..-1 traced, -2 and -1 dropped. The hole is
    // wide enough to hold contours at brim levels, which must not be kept.
    auto field = [](float x, float y) { return std::max(box(x, y, 20, 20, 10), -disc(x, y, 20, 20, 6)); };
    // Region 1 extends 7 cells beyond the square, so the brim contours outside it still belong to
    // a region.
    Layer layer(field, [&](float x, float y) { return field(x, y) < 7 ? 1 : 0; });
    layer.input.brim_loops = 3;
    layer.input.brim_key = 0;
    layer.model.brim_gap_mm = 1.5f * 0.4f;
    layer.input.shell_count = 1;
    RegionPathMap out = layer.plan();
    std::vector<float> brim_keys;
    for (const ToolPath& p : out[1]) {
        if (p.sort_key >= 0) continue;
        brim_keys.push_back(p.sort_key);
        EXPECT_EQ(p.type, PathType::Loop);
        // Checked at the first point, which must lie outside the square rather than in the hole.
        EXPECT_GT(box(p.points[0], p.points[1], 20, 20, 10), 0.0f);  // around the outside only
        // Shell h lies at -(h + 0.5) shifted out by the rest of the gap (-0.5 cells).
        EXPECT_NEAR(field(p.points[2], p.points[3]), -(p.sort_key + 0.5f) - 0.5f, 0.05f);
    }
    std::sort(brim_keys.begin(), brim_keys.end());
    EXPECT_EQ(brim_keys, (std::vector<float>{-5, -4, -3}));
}

TEST(ShellStage, JoinModeTwoAbsorbsTheFirstLoop) {
    Layer layer([](float x, float y) { return disc(x, y, 20, 20, 12); },
                [](float x, float y) { return disc(x, y, 20, 20, 12) < 0 ? 1 : 0; });
    // Join mode 2 folds the first loop into the perimeter. This leaves the perimeter, now carrying
    // a span, followed directly by shell 2.
    layer.model.join_perimeter_loop = 2;
    layer.model.seam_gap_scaler = 0.5f;
    RegionPathMap out = layer.plan();
    ASSERT_EQ(out[1].size(), 2u);
    EXPECT_EQ(out[1][0].type, PathType::Perimeter);
    EXPECT_TRUE(out[1][0].has_span());
    EXPECT_EQ(out[1][1].sort_key, 2.0f);
}

TEST(ShellStage, MissingGridsOrZeroWidthDoNothing) {
    Layer layer([](float x, float y) { return disc(x, y, 20, 20, 12); },
                [](float x, float y) { return disc(x, y, 20, 20, 12) < 0 ? 1 : 0; });
    // Each of these inputs, a zero extrusion width or missing region ids, must leave the map
    // empty.
    layer.model.extrusion_width = 0.0f;
    EXPECT_TRUE(layer.plan().empty());
    layer.model.extrusion_width = 0.4f;
    layer.input.region_ids = nullptr;
    EXPECT_TRUE(layer.plan().empty());
}

}  // namespace
