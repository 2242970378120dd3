#include "slicing/path_simplify.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

ToolPath make_path(int type, std::vector<float> points) {
    ToolPath path;
    path.type = type;
    path.points = std::move(points);
    return path;
}

// 100 points 0.1 apart along x.
std::vector<float> straight_line() {
    std::vector<float> xy;
    for (int i = 0; i < 100; ++i) {
        xy.push_back(0.1f * static_cast<float>(i));
        xy.push_back(0.0f);
    }
    return xy;
}

void expect_points(const ToolPath& path, const std::vector<float>& expected, float tolerance = 1e-4f) {
    ASSERT_EQ(path.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(path.points[i], expected[i], tolerance) << i;
}

}  // namespace

TEST(FitLine, SmallCountsAndRegression) {
    float x0, y0, dx, dy;
    const float one[] = {3, 4};
    EXPECT_FALSE(fit_line(one, 0, x0, y0, dx, dy));
    EXPECT_FALSE(fit_line(one, 1, x0, y0, dx, dy));
    EXPECT_EQ(x0, 3.0f);
    EXPECT_EQ(dx, 0.0f);
    const float two[] = {1, 1, 4, 5};
    EXPECT_TRUE(fit_line(two, 2, x0, y0, dx, dy));
    EXPECT_FLOAT_EQ(dx, 0.6f);
    EXPECT_FLOAT_EQ(dy, 0.8f);
    const float same[] = {1, 1, 2, 2, 1, 1};
    EXPECT_FALSE(fit_line(same, 3, x0, y0, dx, dy));
    // Points around y = 1 with symmetric noise: the line y = 1 through x = 0 at the first parameter.
    const float noisy[] = {0, 1.1f, 1, 0.9f, 2, 0.9f, 3, 1.1f};
    EXPECT_TRUE(fit_line(noisy, 4, x0, y0, dx, dy));
    EXPECT_NEAR(dx, 1.0f, 1e-3f);
    EXPECT_NEAR(x0, 0.0f, 1e-4f);
    EXPECT_NEAR(y0, 1.0f, 1e-4f);
}

TEST(Simplify, StraightLineKeepsItsEnds) {
    ToolPath loop = make_path(PathType::Loop, straight_line());
    EXPECT_EQ(loop.simplify(0.05f, 1e10f), 4);
    expect_points(loop, {0, 0, 9.9f, 0});
    // A perimeter keeps the two points at each end (its seam).
    ToolPath perimeter = make_path(PathType::Perimeter, straight_line());
    EXPECT_EQ(perimeter.simplify(0.05f, 1e10f), 8);
    expect_points(perimeter, {0, 0, 0.1f, 0, 9.8f, 0, 9.9f, 0});
}

TEST(Simplify, ChangeOfTheFlagKeepsAVertexAndTheBitsFollow) {
    ToolPath path = make_path(PathType::Loop, straight_line());
    path.unsupported.assign(100, false);
    for (int i = 33; i <= 65; ++i) path.unsupported[i] = true;
    path.simplify(0.05f, 1e10f);
    expect_points(path, {0, 0, 3.25f, 0, 6.55f, 0, 9.9f, 0});
    EXPECT_EQ(path.unsupported, (std::vector<bool>{false, true, false, false}));
}

TEST(Simplify, ZigZagCollapsesOntoItsMidLine) {
    std::vector<float> xy;
    for (int i = 0; i < 8; ++i) {
        xy.push_back(static_cast<float>(i));
        xy.push_back(static_cast<float>(i % 2));
    }
    ToolPath path = make_path(PathType::Loop, xy);
    path.simplify(0.05f, 1e10f);
    expect_points(path, {0, 0, 1.5f, 0.5f, 3.5f, 0.5f, 5.5f, 0.5f, 7, 1});
    EXPECT_TRUE(path.unsupported.empty());
}

TEST(Simplify, ChamferedCornerIsRestored) {
    std::vector<float> xy;
    for (int i = 0; i < 40; ++i) xy.insert(xy.end(), {0.25f * i, 0.0f});
    for (int i = 1; i < 40; ++i) xy.insert(xy.end(), {10.0f, 0.25f * i});
    ToolPath path = make_path(PathType::Loop, xy);
    path.simplify(0.05f, 1e10f);
    expect_points(path, {0, 0, 10, 0, 10, 9.75f});

    // A corner cut by a diagonal too long for the runs' ends to merge: the corner between the two sides
    // is put back (without it the path would turn at 8, 0).
    std::vector<float> cut;
    for (int i = 0; i <= 8; ++i) cut.insert(cut.end(), {static_cast<float>(i), 0.0f});
    for (int i = 2; i <= 10; ++i) cut.insert(cut.end(), {10.0f, static_cast<float>(i)});
    ToolPath chamfered = make_path(PathType::Loop, cut);
    chamfered.simplify(0.05f, 1e10f);
    expect_points(chamfered, {0, 0, 10, 0, 10, 2, 10, 10});
}

TEST(Simplify, EveryCornerOfASpiralIsMergedFromItsOwnTwoSides) {
    // Sides of 12 to 40 points 0.25 apart, turning left by 90 degrees at each corner: the ends of
    // neighbouring runs merge into the corner itself, found from the lines fitted to the two sides that
    // meet there (the line of any other side puts it an eighth of a cell off).
    const float corners[][2] = {{0, 0}, {10, 0}, {10, 8}, {2, 8}, {2, 3}, {7, 3}, {7, 6}};
    std::vector<float> xy = {0, 0};
    for (size_t c = 1; c < std::size(corners); ++c) {
        const float dx = corners[c][0] - corners[c - 1][0], dy = corners[c][1] - corners[c - 1][1];
        const int steps = static_cast<int>(std::lround(4.0f * std::hypot(dx, dy)));
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            xy.insert(xy.end(), {corners[c - 1][0] + t * dx, corners[c - 1][1] + t * dy});
        }
    }
    for (const int type : {PathType::Loop, PathType::Perimeter}) {
        ToolPath path = make_path(type, xy);
        path.simplify(0.05f, 1e10f);
        std::vector<float> expected;
        for (const auto& corner : corners) expected.insert(expected.end(), {corner[0], corner[1]});
        if (type == PathType::Perimeter) {
            // A perimeter keeps its two first and two last points and merges the corners between.
            expected.insert(expected.begin() + 2, {0.25f, 0.0f});
            expected.insert(expected.end() - 2, {7.0f, 5.75f});
        }
        expect_points(path, expected, 1e-3f);
    }
}

TEST(Simplify, NegativeToleranceOnlyResamplesAndDropsRepeats) {
    ToolPath path = make_path(PathType::Solid, {0, 0, 0, 0, 1, 0, 1, 0});
    path.unsupported = {true, false, true, true};
    EXPECT_EQ(path.simplify(-1.0f, 0.25f), 12);
    expect_points(path, {0, 0, 0.2f, 0, 0.4f, 0, 0.6f, 0, 0.8f, 0, 1, 0});
    // The repeated first point ANDs its bit into the kept one; inner points take the segment end's bit.
    EXPECT_EQ(path.unsupported, (std::vector<bool>{false, true, true, true, true, true}));
}

TEST(Simplify, ZeroOrHugeMaxSegmentDoesNotResample) {
    for (float max_segment : {0.0f, -1.0f, 1e20f, NAN}) {
        ToolPath path = make_path(PathType::PrimePillar, {0, 0, 1e6f, 0});
        EXPECT_EQ(path.simplify(-1.0f, max_segment), 4) << max_segment;
    }
    // A huge segment is cut into a bounded number of pieces.
    ToolPath path = make_path(PathType::Solid, {0, 0, 1e30f, 0});
    EXPECT_LE(path.simplify(-1.0f, 1.0f), 2 * (1 << 20) + 2);
}

TEST(Simplify, SpanScalesWithTheLength) {
    // A dense square loop whose chamfered corners are restored: its length changes a little.
    ToolPath path = make_path(PathType::Loop, {0, 0, 1, 0, 2, 0, 2.5f, 0.5f, 2.5f, 1.5f, 2.5f, 2.5f});
    const float before = path.length();
    path.span_start = 1.0f;
    path.span_end = 3.0f;
    path.simplify(0.05f, 1e10f);
    const float ratio = path.length() / before;
    EXPECT_NE(ratio, 1.0f);
    EXPECT_FLOAT_EQ(path.span_start, 1.0f * ratio);
    EXPECT_FLOAT_EQ(path.span_end, 3.0f * ratio);
}

namespace {

// Bits of two float vectors, equal only when every value has the same bits (NaNs included).
std::vector<uint32_t> float_bits(const std::vector<float>& values) {
    std::vector<uint32_t> bits;
    for (const float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
    return bits;
}

// A traced-looking path: a closed or open walk round a noisy circle on a lattice of `1 / step` cells,
// with straight stretches, repeated points and 45-degree chamfers; sometimes a flagged stretch.
ToolPath random_traced_path(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float step = 1.0f / static_cast<float>(1 + random() % 4);
    const float radius = 2.0f + 30.0f * unit(random);
    const int count = 4 + static_cast<int>(random() % 300);
    std::vector<float> xy;
    for (int i = 0; i < count; ++i) {
        const float angle = 6.2831855f * static_cast<float>(i) / static_cast<float>(count);
        const float r = radius * (1.0f + 0.1f * std::sin(5.0f * angle));
        float x = 40.0f + r * std::cos(angle), y = 40.0f + r * std::sin(angle);
        if (random() % 3 != 0) {  // snapped to the lattice: staircases
            x = std::round(x / step) * step;
            y = std::round(y / step) * step;
        }
        xy.insert(xy.end(), {x, y});
        if (random() % 20 == 0) xy.insert(xy.end(), {x, y});
    }
    const int types[] = {PathType::Perimeter, PathType::Loop, PathType::Crown, PathType::Solid,
                         PathType::Travel};
    ToolPath path = make_path(types[random() % 5], xy);
    if (random() % 2 == 0) {
        path.unsupported.assign(path.point_count() + random() % 2, false);
        const size_t first = random() % path.point_count();
        const size_t length = random() % 40;
        for (size_t i = first; i < std::min(first + length, path.point_count()); ++i)
            path.unsupported[i] = true;
        if (random() % 5 == 0) path.unsupported.flip();
    }
    if (random() % 4 == 0) {
        path.span_start = unit(random);
        path.span_end = path.span_start + unit(random) * 10.0f;
    }
    return path;
}

// Integer directions (a, b) whose cosine a / |(a, b)| lies within 3e-10 of the corner test's bound 0.7071
// (inside the margin where the corner test without division falls back on the unit directions), above and
// below it.
std::vector<std::pair<int, int>> near_bound_directions() {
    std::vector<std::pair<int, int>> found;
    for (int b = 1; b < 1000000 && found.size() < 12; ++b) {
        const int a = static_cast<int>(std::lround(0.7071 * b / std::sqrt(1.0 - 0.7071 * 0.7071)));
        for (int da = -1; da <= 1; ++da) {
            const double cosine = (a + da) / std::hypot(double(a + da), double(b));
            if (std::fabs(cosine - 0.7071) < 3e-10) found.emplace_back(a + da, b);
        }
    }
    return found;
}

void expect_same_simplification(const ToolPath& input, float tolerance, float max_segment) {
    ToolPath fast = input, plain = input;
    const int fast_size = fast.simplify(tolerance, max_segment);
    const int plain_size = simplify_by_plain_passes(plain, tolerance, max_segment);
    ASSERT_EQ(fast_size, plain_size) << tolerance << " " << max_segment;
    ASSERT_EQ(float_bits(fast.points), float_bits(plain.points)) << tolerance << " " << max_segment;
    ASSERT_EQ(fast.unsupported, plain.unsupported);
    ASSERT_EQ(std::bit_cast<uint32_t>(fast.span_start), std::bit_cast<uint32_t>(plain.span_start));
    ASSERT_EQ(std::bit_cast<uint32_t>(fast.span_end), std::bit_cast<uint32_t>(plain.span_end));
}

}  // namespace

TEST(Simplify, RawStoragePassesGiveThePlainPassesPointsBitsAndSpan) {
    std::mt19937 random(20);
    const float tolerances[] = {0.0f, 0.0009765625f, 0.02f, 0.05f, 0.1f, 0.5f, 2.0f, -1.0f, NAN};
    const float max_segments[] = {0.25f, 0.3f, 1e10f, 0.0f, 1.0f, NAN};
    for (int trial = 0; trial < 300; ++trial) {
        const ToolPath path = random_traced_path(random);
        expect_same_simplification(path, tolerances[random() % std::size(tolerances)],
                                   max_segments[random() % std::size(max_segments)]);
    }
    // Resampling alone (a negative tolerance keeps every resampled point): segments cut into 2 to 40
    // pieces, by powers of two and by other lengths.
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    for (int trial = 0; trial < 100; ++trial) {
        std::vector<float> xy;
        for (int k = 0; k < 30; ++k) xy.insert(xy.end(), {coordinate(random), coordinate(random)});
        ToolPath path = make_path(PathType::Loop, xy);
        if (trial % 2 == 0) path.unsupported.assign(path.point_count(), trial % 4 == 0);
        for (const float max_segment : {0.25f, 0.5f, 4.0f, 0.3f, 1.0f / 3.0f, 0.7f, 3.0f})
            expect_same_simplification(path, -1.0f, max_segment * (1.0f + static_cast<float>(trial % 8)));
    }
    // Short paths, odd coordinate counts, repeats only.
    for (const std::vector<float>& xy : std::vector<std::vector<float>>{{},
                                                                        {1},
                                                                        {1, 2},
                                                                        {1, 2, 3},
                                                                        {0, 0, 1, 1},
                                                                        {0, 0, 0, 0, 0, 0, 0, 0},
                                                                        {0, 0, 1, 0, 1, 1},
                                                                        {0, 0, 1, 0, 1, 1, 0, 1, 5}}) {
        for (const int type : {PathType::Perimeter, PathType::Loop}) {
            for (const float tolerance : {0.0f, 0.05f}) {
                ToolPath path = make_path(type, xy);
                expect_same_simplification(path, tolerance, 0.25f);
                path.unsupported.assign(path.point_count(), true);
                expect_same_simplification(path, tolerance, 0.25f);
            }
        }
    }
}

TEST(Simplify, CornerTestWithoutDivisionDecidesAsThePlainOneAtTheBoundAndForHugeOrBrokenPoints) {
    // Edges turning by an angle whose cosine is within 1e-9 of the bound, both ways round, after long
    // straight edges; then coordinates whose squared lengths overflow, infinite and NaN points.
    const std::vector<std::pair<int, int>> directions = near_bound_directions();
    int above = 0, below = 0;
    for (const auto& [a, b] : directions) {
        (a / std::hypot(double(a), double(b)) > 0.7071 ? above : below) += 1;
        for (const float sign : {1.0f, -1.0f}) {
            // Integer coordinates below 2^24: every edge is exact.
            const float side = 1e6f;
            std::vector<float> xy = {0, 0, side, 0, 2 * side, 0, 3 * side, 0};
            for (int k = 1; k <= 3; ++k)
                xy.insert(xy.end(), {3 * side + static_cast<float>(k * a), sign * static_cast<float>(k * b)});
            for (const float tolerance : {0.05f, 0.5f})
                expect_same_simplification(make_path(PathType::Loop, xy), tolerance, 1e10f);
        }
    }
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
    const float specials[] = {1e30f, -1e30f, 3e38f, INFINITY, -INFINITY, NAN, 1e-30f};
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<float> xy;
        for (int k = 0; k < 12; ++k) {
            const float x = random() % 4 == 0 ? specials[random() % 7] : static_cast<float>(random() % 9);
            const float y = random() % 4 == 0 ? specials[random() % 7] : static_cast<float>(random() % 9);
            xy.insert(xy.end(), {x, y});
        }
        // Huge and infinite segments would be cut into 2^20 pieces each: not resampled here.
        const float max_segment = 0.0f;
        expect_same_simplification(make_path(PathType::Loop, xy), 0.05f, max_segment);
        expect_same_simplification(make_path(PathType::Perimeter, xy), 0.1f, max_segment);
    }
    // One huge segment cut into 2^20 pieces among short ones: the resampled storage grows mid-path.
    ToolPath huge = make_path(PathType::Perimeter, {0, 0, 1, 0, 1, 1, 1e30f, 1, 1e30f, 2, 1e30f, 3});
    huge.unsupported = {false, true, false, false, true, true};
    expect_same_simplification(huge, 0.1f, 0.25f);
}

TEST(PathsToBed, ZeroToleranceConvertsCoordinatesOnly) {
    PathList paths = {make_path(PathType::Perimeter, {0, 0, 0.5f, 0, 1, 0, 1, 1})};
    paths[0].span_start = 1.0f;
    paths[0].span_end = 2.0f;
    transform_paths_to_bed(paths, 10, -2, 0.4f, 0.0f, 0.0f, 0.0f);
    expect_points(paths[0], {4, -0.8f, 4.2f, -0.8f, 4.4f, -0.8f, 4.4f, -0.4f});
    EXPECT_FLOAT_EQ(paths[0].cell_size, 0.4f);
    EXPECT_FLOAT_EQ(paths[0].span_start, 0.4f);
    EXPECT_FLOAT_EQ(paths[0].span_end, 0.8f);
}

TEST(PathsToBed, TurnsByAngleLessBuildRotationAndSimplifiesByType) {
    PathList paths = {make_path(PathType::Loop, straight_line()),
                      make_path(PathType::Solid, straight_line())};
    const float half_turn = static_cast<float>(std::numbers::pi / 2);
    transform_paths_to_bed(paths, 0, 0, 2.0f, 0.1f, half_turn + 0.25f, 0.25f);
    // Turned by 90 degrees: x goes to y.
    expect_points(paths[0], {0, 0, 0, 19.8f});
    EXPECT_EQ(paths[1].point_count(), 2u);  // collinear fill points go as well, at the fine tolerance
}

TEST(RoundCorners, RightAngleBecomesAnArc) {
    ToolPath path = make_path(PathType::Perimeter, {0, 0, 10, 0, 10, 10});
    path.round_corners(0.1f, 40.0f);
    ASSERT_EQ(path.point_count(), 6u);         // first, 4 arc points, last
    EXPECT_NEAR(path.points[2], 9.9f, 1e-5f);  // tangent length 0.1
    EXPECT_NEAR(path.points[3], 0.0f, 1e-5f);
    EXPECT_NEAR(path.points[8], 10.0f, 1e-5f);
    EXPECT_NEAR(path.points[9], 0.1f, 1e-5f);
    for (size_t i = 1; i <= 4; ++i) {
        // Every arc point lies 0.1 from the centre (9.9, 0.1).
        EXPECT_NEAR(std::hypot(path.points[2 * i] - 9.9f, path.points[2 * i + 1] - 0.1f), 0.1f, 1e-5f);
    }
    EXPECT_EQ(path.unsupported.size(), 6u);
}

TEST(RoundCorners, ShortPathsAndGentleTurnsStay) {
    ToolPath two = make_path(PathType::Perimeter, {0, 0, 1, 1});
    two.unsupported = {true};
    two.round_corners(0.1f, 40.0f);
    EXPECT_EQ(two.points, (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(two.unsupported, std::vector<bool>{true});

    ToolPath gentle = make_path(PathType::Perimeter, {0, 0, 10, 0, 20, 1});
    gentle.round_corners(0.1f, 40.0f);
    EXPECT_EQ(gentle.points, (std::vector<float>{0, 0, 10, 0, 20, 1}));
    EXPECT_EQ(gentle.unsupported, std::vector<bool>(3, false));
}

TEST(RoundCorners, ReversalsRepeatsAndZeroStepsStayFinite) {
    struct Case {
        std::vector<float> points;
        float angle_degrees;
    };
    const Case cases[] = {
        {{0, 0, 10, 0, 0, 0}, 40.0f},           // turns straight back
        {{0, 0, 10, 0, 10, 0, 10, 10}, 40.0f},  // repeated point
        {{0, 0, 10, 0, 10, 10}, 0.0f},          // no angle step
    };
    for (const Case& c : cases) {
        ToolPath path = make_path(PathType::Travel, c.points);
        path.round_corners(0.1f, c.angle_degrees);
        for (float v : path.points) EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ(path.points, c.points);
    }
}

TEST(FlagUnsupportedPoints, HoldWidensAStretchBothWays) {
    // 20 points along row 1 of a 30 x 3 grid; the layer below is high (unsupported) only at column 10.
    const int w = 30, h = 3;
    std::vector<half> below(w * h, half(0.0f)), above(w * h, half(-1.0f));
    for (int y = 0; y < h; ++y) below[10 + y * w] = half(5.0f);
    for (int x = 0; x < 5; ++x) above[x + w] = above[x + 2 * w] = half(1.0f);
    std::vector<float> xy;
    for (int i = 0; i < 20; ++i) xy.insert(xy.end(), {static_cast<float>(i), 1.0f});
    ToolPath path = make_path(PathType::Perimeter, xy);
    EXPECT_EQ(flag_unsupported_points(path, 1.0f, 3.0f, below, above, w, h, 3), 5);
    std::vector<bool> expected(20, false);
    for (int i = 8; i <= 12; ++i) expected[i] = true;
    EXPECT_EQ(path.unsupported, expected);
    EXPECT_FLOAT_EQ(path.overhang, 1.0f);  // excess 4 over a range of 2
    EXPECT_FLOAT_EQ(path.exposed_share, 5.0f / 20.0f);

    // Nothing above lo: no flags, no overhang, whatever the hold.
    for (int hold : {0, 1, 50}) {
        EXPECT_EQ(flag_unsupported_points(path, 10.0f, 20.0f, below, above, w, h, hold), 0);
        EXPECT_TRUE(path.unsupported.empty());
        EXPECT_EQ(path.overhang, 0.0f);
    }
    // A slight excess (below a quarter of hi - lo) counts as supported.
    EXPECT_EQ(flag_unsupported_points(path, 4.5f, 10.0f, below, above, w, h, 3), 0);
    EXPECT_TRUE(path.unsupported.empty());
    // Equal thresholds do not divide by zero.
    EXPECT_EQ(flag_unsupported_points(path, 1.0f, 1.0f, below, above, w, h, 1), 1);
    EXPECT_FLOAT_EQ(path.overhang, 1.0f);
}

namespace {

// Flags `xy` on the half grids and on their values as floats: both must flag, measure and return alike.
// Returns the number of points flagged.
int expect_floats_flag_as_halves(const std::vector<float>& xy, float lo, float hi,
                                 const std::vector<half>& below, const std::vector<half>& above, int w, int h,
                                 int hold) {
    const std::vector<float> below_values(below.begin(), below.end()),
        above_values(above.begin(), above.end());
    ToolPath from_halves = make_path(PathType::Perimeter, xy), from_floats = from_halves;
    const int expected = flag_unsupported_points(from_halves, lo, hi, below, above, w, h, hold);
    EXPECT_EQ(flag_unsupported_points(from_floats, lo, hi, below_values, above_values, w, h, hold), expected);
    EXPECT_EQ(from_floats.unsupported, from_halves.unsupported);
    EXPECT_EQ(std::bit_cast<uint32_t>(from_floats.overhang), std::bit_cast<uint32_t>(from_halves.overhang));
    EXPECT_EQ(std::bit_cast<uint32_t>(from_floats.exposed_share),
              std::bit_cast<uint32_t>(from_halves.exposed_share));
    return expected;
}

}  // namespace

TEST(FlagUnsupportedPoints, FloatGridsGiveTheResultsOfTheirHalves) {
    // Random grids (some cells zero, subnormal, infinite or NaN) and random paths running in and out of the
    // grid: the float version on the halves' values must flag, measure and return exactly as the half one.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f), unit(0.0f, 1.0f);
    int flagged_paths = 0;
    for (int trial = 0; trial < 100; ++trial) {
        const int w = 2 + static_cast<int>(random() % 20), h = 2 + static_cast<int>(random() % 20);
        std::vector<half> below(static_cast<size_t>(w) * h), above(below.size());
        const float specials[] = {0.0f, 1e-6f, INFINITY, NAN};
        for (half& cell : below) cell = half(random() % 50 == 0 ? specials[random() % 4] : value(random));
        for (half& cell : above) cell = half(random() % 50 == 0 ? specials[random() % 4] : value(random));
        std::vector<float> xy;
        for (int k = 0; k < 40; ++k)
            xy.insert(xy.end(), {unit(random) * (w + 2) - 1.5f, unit(random) * (h + 2) - 1.5f});
        const float lo = value(random) * 0.5f, hi = lo + unit(random) * 2.0f;
        const int hold = static_cast<int>(random() % 4);
        const int expected = expect_floats_flag_as_halves(xy, lo, hi, below, above, w, h, hold);
        flagged_paths += expected > 0;
    }
    EXPECT_GT(flagged_paths, 10);
}

TEST(FlagUnsupportedPoints, FourPointsAtATimeGiveTheOnePointResults) {
    // Paths walking mostly inside the grids (so that most groups of four points are sampled together),
    // now and then stepping outside or onto a NaN: the float grids, sampled four points at a time where
    // all four lie inside, must flag, measure and return exactly as their halves sampled point by point.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f), unit(0.0f, 1.0f);
    int flagged_paths = 0, held_paths = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int w = 2 + static_cast<int>(random() % 40), h = 2 + static_cast<int>(random() % 40);
        std::vector<half> below(static_cast<size_t>(w) * h), above(below.size());
        for (half& cell : below) cell = half(value(random));
        for (half& cell : above) cell = half(value(random));
        std::vector<float> xy;
        float x = unit(random) * (w - 1), y = unit(random) * (h - 1);
        const int count = static_cast<int>(random() % 60);
        for (int k = 0; k < count; ++k) {
            x = std::clamp(x + (unit(random) - 0.5f), -0.5f, w - 1.2f);
            y = std::clamp(y + (unit(random) - 0.5f), -0.5f, h - 1.2f);
            const int odd = static_cast<int>(random() % 40);
            if (odd == 0)
                xy.insert(xy.end(), {x + w, y});
            else if (odd == 1)
                xy.insert(xy.end(), {x, NAN});
            else
                xy.insert(xy.end(), {x, y});
        }
        const float lo = value(random) * 0.8f, hi = lo + unit(random) * 2.0f;
        const int hold = static_cast<int>(random() % 12);
        const int expected = expect_floats_flag_as_halves(xy, lo, hi, below, above, w, h, hold);
        flagged_paths += expected > 0;
        held_paths += expected > 0 && hold > 4;
    }
    EXPECT_GT(flagged_paths, 40);
    EXPECT_GT(held_paths, 10);
}
