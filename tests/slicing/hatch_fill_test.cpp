#include "slicing/hatch_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "slicing/grid_numerics.h"
#include "support/case_names.h"

namespace {

constexpr int kType = PathType::SupportInterface;
constexpr int kOwner = 3;

// A W x H field from a function of the cell position, with region id `region` wherever it is inside.
struct Scene {
    int width, height;
    std::vector<float> field;
    std::vector<int> regions;

    Scene(int w, int h, const std::function<float(int, int)>& value, int region = 1)
        : width(w), height(h), field(w * h), regions(w * h, 0) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                field[x + y * w] = value(x, y);
                if (field[x + y * w] <= 0.0f) regions[x + y * w] = region;
            }
        }
    }

    RegionPathMap hatch(float angle, float spacing, int x0, int x1, int y0, int y1,
                        bool stack = false) const {
        RegionPathMap out;
        hatch_region(kType, angle, spacing, 0.0f, kOwner, regions, field, width, height, x0, x1, y0, y1, out,
                     stack);
        return out;
    }
};

std::vector<ToolPath> all_paths(const RegionPathMap& map) {
    std::vector<ToolPath> paths;
    for (const auto& [id, list] : map) paths.insert(paths.end(), list.begin(), list.end());
    return paths;
}

// Line number of a point for the family at `angle` degrees and spacing s (not rounded).
double line_number(float x, float y, double angle, double s) {
    const double a = angle * 0.017453292519943295;
    return (-x * std::sin(a) + y * std::cos(a)) / s;
}

TEST(HatchRegion, AngleZeroFollowsRowsAlternatingDirection) {
    const Scene scene(20, 20, [](int, int) { return -1.0f; });
    const auto paths = all_paths(scene.hatch(0.0f, 2.0f, 2, 17, 2, 17));
    ASSERT_EQ(paths.size(), 8u);  // y = 2, 4, ..., 16
    for (const ToolPath& path : paths) {
        ASSERT_GE(path.point_count(), 2u);
        const float y = path.points[1];
        const int j = static_cast<int>(std::lround(y / 2.0f));
        EXPECT_FLOAT_EQ(y, 2.0f * j);
        for (size_t k = 0; k < path.point_count(); ++k) {
            EXPECT_FLOAT_EQ(path.points[2 * k + 1], y);
            EXPECT_GE(path.points[2 * k], 2.0f);
            EXPECT_LE(path.points[2 * k], 17.0f);
        }
        const float run = path.points[2 * path.point_count() - 2] - path.points[0];
        if (j % 2 == 0) {
            EXPECT_LT(run, 0.0f) << "even lines run towards smaller x";
        } else {
            EXPECT_GT(run, 0.0f) << "odd lines run towards larger x";
        }
        // The area reaches the box's edge: the stretch runs between the first and last samples inside the
        // box, half a cell within its edges.
        EXPECT_NEAR(std::fabs(run), 14.0f, 1e-4f);
        EXPECT_NEAR(std::min(path.points[0], path.points[2 * path.point_count() - 2]), 2.5f, 1e-4f);
        EXPECT_EQ(path.type, kType);
        EXPECT_EQ(path.owner_key, kOwner);
        EXPECT_EQ(path.region_id, 1);
        EXPECT_EQ(path.sort_key, 0.0f);
        EXPECT_EQ(path.span_end, -1.0f);
        EXPECT_EQ(path.outermost, 1);
    }
}

TEST(HatchRegion, AngleNinetyFollowsColumnsAndZeroSpacingIsOneCell) {
    const Scene scene(12, 12, [](int, int) { return -1.0f; });
    const auto paths = all_paths(scene.hatch(90.0f, 0.0f, 1, 9, 1, 9, true));
    ASSERT_EQ(paths.size(), 9u);  // x = 1 .. 9, one cell apart
    std::vector<int> columns;
    for (const ToolPath& path : paths) {
        const float x = path.points[0];
        for (size_t k = 0; k < path.point_count(); ++k) EXPECT_NEAR(path.points[2 * k], x, 1e-5f);
        columns.push_back(static_cast<int>(std::lround(x)));
        EXPECT_EQ(path.sort_key, 1.0f);
    }
    std::sort(columns.begin(), columns.end());
    for (int k = 0; k < 9; ++k) EXPECT_EQ(columns[k], k + 1);
}

// A disc of radius r inside a larger box: every produced point lies inside the disc, on a line of the
// family (a whole line number), the points of one path on one line along the hatch direction, successive
// line numbers alternate direction, and every line that crosses the disc well inside gets a path.
struct HatchCase {
    float angle;
    float spacing;
};

void PrintTo(const HatchCase& c, std::ostream* out) {
    *out << "angle " << c.angle << " degrees, spacing " << c.spacing;
}

class HatchProperty : public ::testing::TestWithParam<HatchCase> {};

TEST_P(HatchProperty, LinesStayInsideAtSpacingAndAngle) {
    const HatchCase c = GetParam();
    constexpr float kCx = 20.3f, kCy = 19.6f, kRadius = 12.0f;
    const Scene scene(
        40, 40, [](int x, int y) { return std::hypot(x - kCx, y - kCy) - kRadius; }, 7);
    const auto paths = all_paths(scene.hatch(c.angle, c.spacing, 1, 38, 1, 38));
    ASSERT_FALSE(paths.empty());
    const double a = c.angle * 0.017453292519943295;
    std::vector<int> lines;
    for (const ToolPath& path : paths) {
        ASSERT_GE(path.point_count(), 2u);
        EXPECT_GE(path.length(), 0.25f);
        EXPECT_EQ(path.region_id, 7);
        const double j = line_number(path.points[0], path.points[1], c.angle, c.spacing);
        const int line = static_cast<int>(std::lround(j));
        EXPECT_NEAR(j, line, 1e-3);
        for (size_t k = 0; k < path.point_count(); ++k) {
            const float x = path.points[2 * k], y = path.points[2 * k + 1];
            EXPECT_NEAR(line_number(x, y, c.angle, c.spacing), line, 1e-3);
            EXPECT_LE(sample_bilinear(scene.field, 40, 40, x, y), 0.1f) << "point outside the area";
        }
        // Direction along the line: -u on even lines, +u on odd ones.
        const size_t n = path.point_count();
        const double run = (path.points[2 * n - 2] - path.points[0]) * std::cos(a) +
                           (path.points[2 * n - 1] - path.points[1]) * std::sin(a);
        EXPECT_EQ(run > 0.0, line % 2 != 0) << "line " << line;
        lines.push_back(line);
    }
    // Each line through the disc's inner part (clear of the boundary by a cell) has exactly one stretch.
    const double centre_line = line_number(kCx, kCy, c.angle, c.spacing);
    const int reach = static_cast<int>((kRadius - 1.5f) / c.spacing);
    for (int line = static_cast<int>(std::ceil(centre_line - reach)); line <= centre_line + reach; ++line) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << "line " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, HatchProperty,
                         ::testing::Values(HatchCase{0.0f, 1.0f}, HatchCase{45.0f, 2.0f},
                                           HatchCase{90.0f, 1.5f}, HatchCase{30.0f, 2.5f},
                                           HatchCase{-60.0f, 3.25f}, HatchCase{135.0f, 1.75f},
                                           HatchCase{200.0f, 4.0f}),
                         [](const ::testing::TestParamInfo<HatchCase>& param_info) {
                             return case_name_of("angle ", param_info.param.angle, " spacing ",
                                                 param_info.param.spacing);
                         });

TEST(HatchRegion, StretchesShorterThanAQuarterCellGiveNoPath) {
    // Only the samples between columns 5 and 6 are (barely) inside: each stretch is a few thousandths long.
    const Scene scene(12, 12, [](int x, int) { return (x == 5 || x == 6) ? -0.01f : 10.0f; });
    EXPECT_TRUE(scene.hatch(0.0f, 1.0f, 0, 11, 0, 10).empty());
}

TEST(HatchRegion, BoxTouchingAreaKeepsItsRegion) {
    // The whole grid is inside; regions left and right of x = 6. The box ends at column 4, inside region 2.
    Scene scene(12, 12, [](int, int) { return -1.0f; });
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) scene.regions[x + y * 12] = x < 6 ? 2 : 9;
    }
    const RegionPathMap out = scene.hatch(0.0f, 1.0f, 0, 4, 2, 8);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out.begin()->first, 2);
    for (const ToolPath& path : out.begin()->second) {
        for (size_t k = 0; k < path.point_count(); ++k) {
            EXPECT_GE(path.points[2 * k], 0.0f);
            EXPECT_LE(path.points[2 * k], 4.0f);
        }
    }
}

TEST(HatchRegion, BadArgumentsAddNothingOrAreClipped) {
    const Scene scene(10, 10, [](int, int) { return -1.0f; });
    RegionPathMap out;
    const std::vector<float> short_field(50, -1.0f);
    hatch_region(kType, 0.0f, 1.0f, 0.0f, kOwner, scene.regions, short_field, 10, 10, 0, 9, 0, 9, out, false);
    EXPECT_TRUE(out.empty());
    hatch_region(kType, NAN, 1.0f, 0.0f, kOwner, scene.regions, scene.field, 10, 10, 0, 9, 0, 9, out, false);
    EXPECT_TRUE(out.empty());
    hatch_region(kType, 0.0f, 1.0f, 0.0f, kOwner, scene.regions, scene.field, 10, 10, 5, 4, 0, 9, out, false);
    EXPECT_TRUE(out.empty());
    // A spacing that is not a number counts as 1; a box beyond the grid is clipped to it.
    const auto nan_spacing = all_paths(scene.hatch(0.0f, NAN, 0, 8, 0, 8));
    EXPECT_EQ(nan_spacing.size(), 9u);
    for (const ToolPath& path : all_paths(scene.hatch(30.0f, 1.0f, -50, 80, -50, 80))) {
        for (float v : path.points) {
            EXPECT_GE(v, -0.5f);
            EXPECT_LE(v, 9.5f);
        }
    }
}

}  // namespace
