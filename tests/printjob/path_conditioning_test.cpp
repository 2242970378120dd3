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

TEST(PathConditioning, MergedPointsCarryTheirDistanceAlongThePath) {
    // A corner with a nick in it: the merge cuts the nick off, the values along the path stay those of
    // the path before it, interpolated at the cut point.
    ToolPath path;
    path.points = {0, 0, 1, 0, 1.05f, 0.05f, 1.05f, 1, 1.05f, 2};
    std::vector<double> along = {0, 1, 1.0707, 2.0207, 3.0207};
    EXPECT_EQ(merge_close_points(path, 0.2f, &along), 1);
    ASSERT_EQ(path.point_count(), along.size());
    ASSERT_EQ(path.point_count(), 5u);
    EXPECT_EQ(along[0], 0.0);
    EXPECT_EQ(along[1], 1.0);
    // The cut point where the path leaves the circle of 0.2 around (1, 0): on the segment from
    // (1.05, 0.05) up to (1.05, 1), at y = sqrt(0.2^2 - 0.05^2).
    const double y = std::sqrt(0.04 - 0.0025);
    EXPECT_NEAR(path.points[5], y, 1e-6);
    EXPECT_NEAR(along[2], 1.0707 + (y - 0.05), 1e-6);
    EXPECT_EQ(along[3], 2.0207);
    EXPECT_EQ(along[4], 3.0207);

    // Backwards as well: the values stay with their points.
    ToolPath end = along_x({0, 1, 2, 2.9f, 3.0f});
    std::vector<double> end_along = {0, 1, 2, 2.9, 3.0};
    EXPECT_EQ(merge_close_points_both_ways(end, 0.2f, &end_along), 0);
    ASSERT_EQ(end_along.size(), end.point_count());
    for (size_t k = 0; k < end.point_count(); ++k) EXPECT_NEAR(end_along[k], end.points[2 * k], 1e-6);
}

TEST(PathConditioning, MergeNeverShrinksALoopToNothing) {
    // A loop 0.3 across with a merge distance of 0.5: every point lies within it of the start, so
    // merging would leave the two coincident ends; the loop stays as it was.
    ToolPath loop;
    loop.points = {0, 0, 0.3f, 0, 0.3f, 0.3f, 0, 0.3f, 0, 0};
    const std::vector<float> before = loop.points;
    EXPECT_EQ(merge_close_points(loop, 0.5f), 0);
    EXPECT_EQ(merge_close_points_both_ways(loop, 0.5f), 4);
    EXPECT_EQ(loop.points, before);
    // The loop found in the boat at 0.2 mm: forwards it keeps a point across the loop, backwards it would
    // lose it.
    ToolPath small;
    small.points = {93.253f, 94.383f, 93.137f, 94.414f, 93.146f, 94.086f, 93.197f,
                    94.101f, 93.328f, 94.199f, 93.323f, 94.279f, 93.253f, 94.383f};
    merge_close_points_both_ways(small, 0.202f);
    ASSERT_GE(small.point_count(), 3u);
    EXPECT_GT(small.length(), 0.4f);
}

namespace {

struct WrittenMovesCase {
    const char* what;
    std::vector<WrittenXy> written;
    double min_length_um;
    std::vector<size_t> kept;
};

}  // namespace

TEST(PathConditioning, PointsForWrittenMoves) {
    const double key_um = 1000.0 * double(0.05f);  // the key as a profile gives it, a hair off 50
    const WrittenMovesCase cases[] = {
        {"nothing to drop", {{0, 0}, {50, 0}, {100, 0}}, key_um, {0, 1, 2}},
        {"a repeated inner point", {{0, 0}, {1000, 0}, {1000, 0}, {2000, 0}}, 0, {0, 1, 3}},
        {"a repeated end", {{0, 0}, {1000, 0}, {2000, 0}, {2000, 0}}, 0, {0, 1, 3}},
        {"a repeated start", {{0, 0}, {0, 0}, {1000, 0}}, 0, {0, 2}},
        {"1 um apart is a move with no key", {{0, 0}, {1, 0}, {1, 1}}, 0, {0, 1, 2}},
        {"a short inner move", {{0, 0}, {30, 0}, {100, 0}, {200, 0}}, key_um, {0, 2, 3}},
        {"a short end move", {{0, 0}, {100, 0}, {200, 0}, {220, 0}}, key_um, {0, 1, 3}},
        {"points too close to the end go back by back",
         {{0, 0}, {100, 0}, {200, 0}, {260, 0}, {230, 0}},
         key_um,
         {0, 1, 4}},
        {"a path within the key of its start", {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, key_um, {0, 3}},
        {"a loop smaller than the key", {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}, key_um, {0, 2, 4}},
        {"a path on one spot", {{7, 7}, {7, 7}, {7, 7}}, 0, {0, 2}},
        {"two points", {{0, 0}, {0, 0}}, key_um, {0, 1}},
        {"one point", {{0, 0}}, key_um, {0}},
        {"no point", {}, key_um, {}},
    };
    for (const WrittenMovesCase& c : cases)
        EXPECT_EQ(points_for_written_moves(c.written, c.min_length_um), c.kept) << c.what;
}
