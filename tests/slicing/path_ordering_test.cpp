/*
 * Tests of order_paths and is_reversible_path. Each test builds a few ToolPath values with
 * make_path, runs order_paths with chosen options over a guide grid, and checks the resulting
 * paths. The checks cover joins of nearby lines, the reversal of fill lines into a zigzag, paths
 * whose direction must stay fixed, and that ordering never loses or adds points. point_set
 * compares point sets while ignoring path order and direction.
 */
#include "slicing/path_ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Defaults to a Solid path with sort key 0, which covers most of the tests.
ToolPath make_path(std::vector<float> points, int type = PathType::Solid, float sort_key = 0.0f) {
    ToolPath path;
    path.type = type;
    path.points = std::move(points);
    path.sort_key = sort_key;
    return path;
}

// A guide of `value` everywhere on a width x height grid.
std::vector<float> flat_guide(int width, int height, float value) {
    // Sized width times height so that the guide matches the dimensions passed to order_paths,
    // except where a test passes a mismatched one on purpose.
    return std::vector<float>(static_cast<size_t>(width) * height, value);
}

// All points of all paths, sorted, to compare the point sets before and after ordering.
std::vector<std::pair<float, float>> point_set(const std::vector<ToolPath>& paths) {
    std::vector<std::pair<float, float>> set;
    for (const ToolPath& path : paths)
        for (size_t i = 0; i + 1 < path.points.size(); i += 2)
            set.emplace_back(path.points[i], path.points[i + 1]);
    // Sorting makes the comparison independent of path order and of reversed paths.
    std::sort(set.begin(), set.end());
    return set;
}

// Sets the join distance and turns on check_level; the tests that expect joins, or that expect the
// guide to block them, use these options.
PathOrderOptions joining(float join_distance) {
    PathOrderOptions options;
    options.join_distance = join_distance;
    options.check_level = true;
    return options;
}

}  // namespace

TEST(PathOrderingTest, EmptyAndSinglePath) {
    std::vector<ToolPath> none;
    order_paths(none, PathOrderOptions{}, flat_guide(4, 4, 0.0f), 4, 4);
    EXPECT_TRUE(none.empty());

    const ToolPath line = make_path({5, 5, 1, 1, 0, 3});
    std::vector<ToolPath> one = {line};
    // Even with joining on, a lone path comes back identical, points and key included.
    order_paths(one, joining(2.0f), flat_guide(8, 8, 0.0f), 8, 8);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], line);
}

TEST(PathOrderingTest, CollinearLinesWithAnInsideGapBecomeOnePath) {
    std::vector<ToolPath> paths = {make_path({1, 2, 4, 2}, PathType::Solid, 1.0f),
                                   make_path({5, 2, 9, 2}, PathType::Solid, 3.0f)};
    PathOrderOptions options = joining(1.5f);
    options.start_x = 0.0f;
    options.start_y = 2.0f;
    options.direction_degrees = 0.0f;
    order_paths(paths, options, flat_guide(12, 6, 0.0f), 12, 6);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].points, (std::vector<float>{1, 2, 4, 2, 5, 2, 9, 2}));
    // Each path has 4 coordinates, so (1·4 + 3·4) / 8 = 2.
    EXPECT_FLOAT_EQ(paths[0].sort_key, 2.0f);  // mean of the keys weighted by coordinate counts

    // Keeping the join points adds the routed inner points: trunc(3 + 1) = 4 steps over a 3-cell gap.
    std::vector<ToolPath> far = {make_path({1, 2, 4, 2}), make_path({7, 2, 9, 2})};
    options.join_distance = 2.0f;
    options.keep_join_points = true;
    order_paths(far, options, flat_guide(12, 6, 0.0f), 12, 6);
    ASSERT_EQ(far.size(), 1u);
    // The gap runs from x 4 to x 7, so 4 steps of 0.75 add 4.75, 5.5 and 6.25 between the two
    // ends.
    EXPECT_EQ(far[0].points, (std::vector<float>{1, 2, 4, 2, 4.75f, 2, 5.5f, 2, 6.25f, 2, 7, 2, 9, 2}));
}

TEST(PathOrderingTest, JoinsThatLeaveTheInsideOrAreDisabledAreNotMade) {
    struct Case {
        const char* name;
        float join_distance;
        std::vector<float> guide;  // 12 x 6
        int guide_width, guide_height;
    };
    std::vector<float> wall = flat_guide(12, 6, 0.0f);
    // Columns 4 to 6 are outside in every row, so the straight gap from x 3 to x 7 on row 2 must
    // cross them.
    for (int y = 0; y < 6; ++y) wall[4 + 12 * y] = wall[5 + 12 * y] = wall[6 + 12 * y] = 1.0f;  // outside
    const Case cases[] = {
        {"join distance 0", 0.0f, flat_guide(12, 6, 0.0f), 12, 6},
        {"gap crosses the outside", 1.5f, wall, 12, 6},
        {"gap too long for the join distance", 1.0f, flat_guide(12, 6, 0.0f), 12, 6},
        {"guide smaller than 2 x 2", 1.5f, flat_guide(1, 1, 0.0f), 1, 1},
        {"guide shorter than its size", 1.5f, flat_guide(2, 2, 0.0f), 12, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ToolPath> paths = {make_path({1, 2, 3, 2}), make_path({7, 2, 9, 2})};
        const auto before = point_set(paths);
        PathOrderOptions options = joining(c.join_distance);
        options.start_y = 2.0f;
        order_paths(paths, options, c.guide, c.guide_width, c.guide_height);
        // Every case must leave the two lines apart, with no point added or lost.
        EXPECT_EQ(paths.size(), 2u);
        EXPECT_EQ(point_set(paths), before);
    }
}

TEST(PathOrderingTest, ReversesFillLinesButNeverPerimetersLoopsOrPillars) {
    // Lines alternately drawn the wrong way: ordered from (0, 0) they come back as a zigzag.
    std::vector<ToolPath> fill = {make_path({0, 0, 10, 0}), make_path({0, 1, 10, 1}),
                                  make_path({0, 2, 10, 2})};
    // After the first line ends at (10, 0), the nearer end of the next line is (10, 1), so that
    // line is reversed.
    order_paths(fill, PathOrderOptions{}, flat_guide(2, 2, 0.0f), 2, 2);
    ASSERT_EQ(fill.size(), 3u);
    EXPECT_EQ(fill[0].points, (std::vector<float>{0, 0, 10, 0}));
    EXPECT_EQ(fill[1].points, (std::vector<float>{10, 1, 0, 1}));
    EXPECT_EQ(fill[2].points, (std::vector<float>{0, 2, 10, 2}));

    for (const int fixed_type : {PathType::Perimeter, PathType::Loop, PathType::PrimePillar}) {
        SCOPED_TRACE(fixed_type);
        std::vector<ToolPath> paths = {make_path({0, 0, 10, 0}), make_path({0, 1, 10, 1}),
                                       make_path({0, 2, 10, 2}, fixed_type)};
        const auto before = point_set(paths);
        order_paths(paths, joining(0.0f), flat_guide(12, 4, 0.0f), 12, 4);
        ASSERT_EQ(paths.size(), 3u);
        EXPECT_EQ(point_set(paths), before);
        for (const ToolPath& path : paths) {
            if (path.type == fixed_type) {
                // The fixed-type path keeps the direction it was given, whatever position it ends
                // up in.
                EXPECT_EQ(path.points, (std::vector<float>{0, 2, 10, 2}));
            }
        }
    }
    // A path with a single point is not reversible, while a two-point Crown path is.
    EXPECT_FALSE(is_reversible_path(make_path({0, 0}, PathType::Solid)));
    EXPECT_TRUE(is_reversible_path(make_path({0, 0, 1, 1}, PathType::Crown)));
}

TEST(PathOrderingTest, KeepsEveryPointOfScatteredLines) {
    std::vector<ToolPath> paths;
    for (int i = 0; i < 40; ++i) {
        // The multipliers 37 and 11 scatter the starts over a 50 by 30 area, and each line runs 3
        // units along x.
        const float x = static_cast<float>((i * 37) % 50), y = static_cast<float>((i * 11) % 30);
        paths.push_back(make_path({x, y, x + 3.0f, y}, PathType::SparseInfill));
    }
    // The empty path must survive, which makes 41 paths afterwards.
    paths.push_back(make_path({}));  // no points: carried along
    const auto before = point_set(paths);
    order_paths(paths, joining(0.0f), flat_guide(60, 40, 0.0f), 60, 40);
    EXPECT_EQ(paths.size(), 41u);
    EXPECT_EQ(point_set(paths), before);
}
