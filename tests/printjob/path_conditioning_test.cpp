#include "printjob/path_conditioning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ToolPath along_x(std::vector<float> xs) {
    ToolPath path;
    for (float x : xs) {
        path.points.push_back(x);
        path.points.push_back(0);
    }
    return path;
}

std::vector<float> xs_of(const ToolPath& path) {
    std::vector<float> xs;
    for (size_t k = 0; k < path.point_count(); ++k) xs.push_back(path.points[2 * k]);
    return xs;
}

}  // namespace

TEST(PathConditioning, OnePointPathsAreLeftAlone) {
    ToolPath single = along_x({1});
    EXPECT_EQ(count_short_segments(single, 0.2f), 0);
    EXPECT_EQ(merge_close_points(single, 0.2f), 0);
    EXPECT_EQ(merge_close_points_both_ways(single, 0.2f), 0);
    single.split_long_segments(0.2, 0);
    EXPECT_EQ(single.point_count(), 1u);
}

TEST(PathConditioning, MergeCutsWhereThePathLeavesTheCircle) {
    ToolPath path = along_x({0, 0.05f, 0.1f, 1.1f, 2.1f});
    EXPECT_EQ(count_short_segments(path, 0.2f), 2);
    EXPECT_EQ(merge_close_points(path, 0.2f), 1);
    const std::vector<float> xs = xs_of(path);
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_EQ(xs[0], 0.0f);
    EXPECT_NEAR(xs[1], 0.2f, 1e-6);
    EXPECT_EQ(xs[2], 1.1f);
    EXPECT_EQ(xs[3], 2.1f);
}

TEST(PathConditioning, BackwardPassCleansTheEnd) {
    ToolPath path = along_x({0, 1, 2, 2.9f, 3.0f});
    EXPECT_EQ(merge_close_points(path, 0.2f), 0);  // the last point always stays
    EXPECT_EQ(count_short_segments(path, 0.2f), 1);
    EXPECT_EQ(merge_close_points_both_ways(path, 0.2f), 0);
    const std::vector<float> xs = xs_of(path);
    EXPECT_EQ(xs.front(), 0.0f);
    EXPECT_EQ(xs.back(), 3.0f);
    EXPECT_NEAR(xs[xs.size() - 2], 2.8f, 1e-5);  // a cut point at distance x from the last point
}

TEST(PathConditioning, SplitKeepsFlagsAligned) {
    ToolPath path = along_x({0, 2.5f, 4.5f});
    path.unsupported = {false, true, false};
    path.split_long_segments(1.0, 0);
    const std::vector<float> xs = xs_of(path);
    ASSERT_EQ(xs.size(), 6u);  // 2.5 -> three pieces, 2 -> two pieces
    EXPECT_NEAR(xs[1], 2.5f / 3, 1e-6);
    EXPECT_NEAR(xs[4], 3.5f, 1e-6);
    EXPECT_EQ(path.unsupported, (std::vector<bool>{false, false, false, true, true, false}));
    ToolPath unflagged = along_x({0, 3});
    unflagged.split_long_segments(1.0, 0);
    EXPECT_TRUE(unflagged.unsupported.empty());
}
