/*
 * Tests join_perimeter_loops on concentric rings: an outer perimeter (closed, first point
 * repeated) and an inner loop, with the join mode, a seam-gap scaler and an oversampling count as
 * inputs. In borrow mode the perimeter gains a lead-in and a lead-out taken from the loop's ends,
 * and a long loop shrinks by the same points. In absorb mode the loop is merged whole, and no loop
 * point may appear twice. Off mode and brim loops leave the list equal to its copy. The span
 * fields mark where the perimeter's own stretch lies along the joined path, checked against prefix
 * lengths.
 */
#include "slicing/perimeter_join.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kTwoPi = 6.2831853f;
// Oversampling passed to every join; the tests expect a long loop to lend 4 * kOs = 16 points at
// each end.
constexpr int kOs = 4;

// A closed perimeter (first point repeated) or an open loop on a circle, counter-clockwise from angle 0.
ToolPath ring(float radius, int shell, int count) {
    ToolPath path;
    // Shell 0 gives the perimeter; any other shell, including the negative one used for a brim
    // ring, gives a Loop whose sort key is the shell.
    path.type = shell == 0 ? PathType::Perimeter : PathType::Loop;
    path.sort_key = static_cast<float>(shell);
    for (int i = 0; i <= count; ++i) {
        // Only the perimeter reaches i == count, and i % count maps that back to angle 0, so its
        // last point repeats its first; loops stop at count points.
        if (i == count && shell != 0) break;
        const float a = kTwoPi * static_cast<float>(i % count) / static_cast<float>(count);
        path.points.push_back(radius * std::cos(a));
        path.points.push_back(radius * std::sin(a));
    }
    return path;
}

// Length of the first `segments` segments.
float prefix_length(const ToolPath& p, size_t segments) {
    ToolPath copy = p;
    // Keeps segments + 1 points, two floats each, so length() covers exactly the first segments;
    // e.g. 16 segments keep 17 points.
    copy.points.resize(2 * (segments + 1));
    return copy.length();
}

TEST(PerimeterJoin, ModeZeroLeavesTheListAlone) {
    PathList paths{ring(10, 0, 100), ring(9, 1, 100)};
    const PathList before = paths;
    join_perimeter_loops(paths, kJoinOff, 1.0f, kOs);
    EXPECT_EQ(paths, before);
    EXPECT_EQ(paths[0].span_end, -1.0f);
}

TEST(PerimeterJoin, BorrowedEndsOfALongLoop) {
    const ToolPath perimeter = ring(10, 0, 100);
    const ToolPath loop = ring(9, 1, 100);
    PathList paths{perimeter, loop};
    join_perimeter_loops(paths, kJoinBorrowEnds, 0.0f, kOs);
    ASSERT_EQ(paths.size(), 2u);
    const ToolPath& joined = paths[0];
    const size_t n = 4 * kOs;
    EXPECT_EQ(joined.type, PathType::Perimeter);
    // n lead-in points plus n lead-out points are added, and the loop loses the same 2n.
    EXPECT_EQ(joined.point_count(), perimeter.point_count() + 2 * n);
    EXPECT_EQ(paths[1].point_count(), loop.point_count() - 2 * n);
    EXPECT_EQ(joined.unsupported.size(), joined.point_count());
    // The lead-in is the loop's last n points, then the perimeter's own first point.
    EXPECT_EQ(joined.points[0], loop.points[2 * (loop.point_count() - n)]);
    EXPECT_EQ(joined.points[2 * n], perimeter.points[0]);
    EXPECT_NEAR(joined.span_start, prefix_length(joined, n), 1e-4f);
    EXPECT_NEAR(joined.span_end, prefix_length(joined, n + perimeter.point_count()), 1e-4f);
    // Index n + 101 is the first lead-out point after the perimeter's 101 points, so the span
    // covers the perimeter plus one step onto the lead-out.
    EXPECT_NEAR(joined.span_end - joined.span_start,
                perimeter.length() + std::hypot(joined.points[2 * (n + 101)] - perimeter.points[0],
                                                joined.points[2 * (n + 101) + 1] - perimeter.points[1]),
                1e-3f);
}

TEST(PerimeterJoin, ShortLoopIsUsedUpInModeOne) {
    const ToolPath perimeter = ring(10, 0, 100);
    PathList paths{perimeter, ring(9, 1, 20)};                // 20 < 8 * os: short, n = 10
    join_perimeter_loops(paths, kJoinBorrowEnds, 5.0f, kOs);  // the coarse loop's ends are 3 cells apart
    ASSERT_EQ(paths.size(), 1u);
    // The 20-point loop is used up entirely: 10 points on each side of the perimeter.
    EXPECT_EQ(paths[0].point_count(), perimeter.point_count() + 20);
    EXPECT_NEAR(paths[0].span_start, prefix_length(paths[0], 10), 1e-4f);
}

// Counts how often each point of `loop` occurs in the joined list.
int most_repeats(const PathList& paths, const ToolPath& loop) {
    int most = 0;
    for (size_t i = 0; i < loop.point_count(); ++i) {
        int seen = 0;
        for (const ToolPath& p : paths) {
            for (size_t k = 0; k < p.point_count(); ++k) {
                // Exact float equality holds because joined points are copied from the loop, not
                // recomputed.
                seen +=
                    p.points[2 * k] == loop.points[2 * i] && p.points[2 * k + 1] == loop.points[2 * i + 1];
            }
        }
        most = std::max(most, seen);
    }
    return most;
}

TEST(PerimeterJoin, ShortLoopIsNotPrintedTwiceInModeTwo) {
    const ToolPath perimeter = ring(10, 0, 100);
    const ToolPath loop = ring(9, 1, 20);
    for (const bool loop_first : {false, true}) {
        PathList paths = loop_first ? PathList{loop, perimeter} : PathList{perimeter, loop};
        join_perimeter_loops(paths, kJoinAbsorbLoop, 5.0f, kOs);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].point_count(), perimeter.point_count() + 20);
        EXPECT_EQ(most_repeats(paths, loop), 1);
    }
}

TEST(PerimeterJoin, LongLoopIsAbsorbedInModeTwo) {
    const ToolPath perimeter = ring(10, 0, 100);
    const ToolPath loop = ring(9, 1, 100);
    for (const bool loop_first : {false, true}) {
        PathList paths = loop_first ? PathList{loop, perimeter} : PathList{perimeter, loop};
        join_perimeter_loops(paths, kJoinAbsorbLoop, 0.0f, kOs);
        ASSERT_EQ(paths.size(), 1u);
        const ToolPath& joined = paths[0];
        EXPECT_EQ(joined.point_count(), perimeter.point_count() + loop.point_count());
        EXPECT_EQ(most_repeats(paths, loop), 1);
        // Perimeter first: 16 lead-in points; loop first: the lead-in is the loop's count minus
        // 16.
        const size_t lead_in = loop_first ? loop.point_count() - 16 : 16;
        EXPECT_EQ(joined.points[2 * lead_in], perimeter.points[0]);
        EXPECT_NEAR(joined.span_start, prefix_length(joined, lead_in), 1e-3f);
        EXPECT_NEAR(joined.span_end, prefix_length(joined, lead_in + perimeter.point_count()), 1e-3f);
    }
}

TEST(PerimeterJoin, SeamGapDecidesTheJoin) {
    // The loop's seam is 2 cells from the perimeter's: T = 2.25 joins, T = 1.95 does not.
    const struct {
        float gap_scaler;
        size_t paths_after;
    } cases[] = {{0.5f, 2}, {0.2f, 2}};
    for (const auto& c : cases) {
        PathList paths{ring(10, 0, 200), ring(8, 1, 200)};
        join_perimeter_loops(paths, kJoinBorrowEnds, c.gap_scaler, kOs);
        ASSERT_EQ(paths.size(), c.paths_after);
        // Only the 0.5 scaler joins, so has_span must follow which side of 0.3 the scaler lies.
        EXPECT_EQ(paths[0].has_span(), c.gap_scaler > 0.3f) << c.gap_scaler;
    }
}

TEST(PerimeterJoin, BrimLoopsNeverJoin) {
    // Shell -1 marks the outer ring as brim.
    PathList paths{ring(10, 0, 100), ring(11, -1, 100)};
    const PathList before = paths;
    join_perimeter_loops(paths, kJoinAbsorbLoop, 1.0f, kOs);
    EXPECT_EQ(paths, before);
}

TEST(PerimeterJoin, OversamplingBelowOneBorrowsFromEveryLoop) {
    // Oversampling 0 would borrow nothing and leave no point after the perimeter's own: it counts as 1.
    const ToolPath perimeter = ring(10, 0, 100);
    PathList paths{perimeter, ring(9, 1, 100)};
    join_perimeter_loops(paths, kJoinBorrowEnds, 0.0f, 0);
    ASSERT_EQ(paths.size(), 2u);
    // Oversampling 0 counts as 1, so 4 points per side: 8 in all.
    EXPECT_EQ(paths[0].point_count(), perimeter.point_count() + 8);
    EXPECT_GT(paths[0].span_end, paths[0].span_start);
    // The span must end before the path does, leaving the lead-out after it.
    EXPECT_LT(paths[0].span_end, paths[0].length());
}

TEST(PerimeterJoin, TwoPointLoopAndOnePointPerimeter) {
    ToolPath loop = ring(9, 1, 2);
    // Replaces the ring's points with a two-point loop straddling the single perimeter point.
    loop.points = {9.0f, 0.0f, 9.0f, 1.0f};
    ToolPath dot;
    dot.type = PathType::Perimeter;
    dot.points = {9.0f, 0.5f};
    PathList paths{dot, loop};
    join_perimeter_loops(paths, kJoinAbsorbLoop, 1.0f, kOs);
    ASSERT_EQ(paths.size(), 1u);  // n = 1 each side of the single point
    EXPECT_EQ(paths[0].point_count(), 3u);
    EXPECT_GE(paths[0].span_end, paths[0].span_start);
}

}  // namespace
