#include "slicing/loop_seams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kTwoPi = 6.2831853f;

// A loop of `count` points on a circle, counter-clockwise from `start_angle`, not explicitly closed (as
// the tracer leaves loops). A perimeter (shell 0) also gets its first point again at the end.
ToolPath ring(float cx, float cy, float radius, int shell, int count = 64, float start_angle = 0.0f) {
    ToolPath path;
    path.type = shell == 0 ? PathType::Perimeter : PathType::Loop;
    path.sort_key = static_cast<float>(shell);
    for (int i = 0; i < count; ++i) {
        const float a = start_angle + kTwoPi * static_cast<float>(i) / static_cast<float>(count);
        path.points.push_back(cx + radius * std::cos(a));
        path.points.push_back(cy + radius * std::sin(a));
    }
    if (shell == 0) {
        path.points.push_back(path.points[0]);
        path.points.push_back(path.points[1]);
    }
    return path;
}

float end_gap(const ToolPath& p) {
    const size_t n = p.points.size();
    return std::hypot(p.points[n - 2] - p.points[0], p.points[n - 1] - p.points[1]);
}

std::vector<float> keys(const PathList& paths) {
    std::vector<float> out;
    for (const ToolPath& p : paths) out.push_back(p.sort_key);
    return out;
}

TEST(LoopSeams, ClosedTestNeedsThreePointsWithinTwoCells) {
    ToolPath p;
    p.points = {0, 0, 1, 0, 1.5f, 1.5f};  // squared gap 4.5
    EXPECT_FALSE(is_closed_loop(p));
    p.points = {0, 0, 1, 0, 1.4f, 1.4f};  // squared gap 3.92
    EXPECT_TRUE(is_closed_loop(p));
    p.points = {0, 0, 5, 0};
    EXPECT_FALSE(is_closed_loop(p));
}

TEST(LoopSeams, SinglePerimeterIsLeftAlone) {
    PathList paths{ring(0, 0, 10, 0)};
    const PathList before = paths;
    align_loop_seams(paths, kPerimeterLast, 1.0f, 1.0f);
    EXPECT_EQ(paths, before);
}

TEST(LoopSeams, LoopStartsAtThePerimeterSeamAndIsClosed) {
    // Perimeter seam at angle 0 = (10, 0); the loop starts half a turn away.
    PathList paths{ring(0, 0, 10, 0), ring(0, 0, 9, 1, 64, kTwoPi / 2)};
    align_loop_seams(paths, kPerimeterFirst, 0.0f, 0.0f);
    ASSERT_EQ(paths.size(), 2u);
    const ToolPath& loop = paths[1];
    EXPECT_EQ(loop.type, PathType::Loop);
    EXPECT_EQ(loop.point_count(), 65u);
    EXPECT_NEAR(loop.points[0], 9.0f, 1e-4f);
    EXPECT_NEAR(loop.points[1], 0.0f, 1e-4f);
    EXPECT_EQ(end_gap(loop), 0.0f);
}

TEST(LoopSeams, LoopOutOfSeamReachKeepsItsStartButIsClosedAndOpened) {
    // Shell 1 reaches 2.5 cells: the loop at radius 5 is too far from the seam at (10, 0).
    const ToolPath original = ring(0, 0, 5, 1, 64, 1.0f);
    PathList paths{ring(0, 0, 10, 0), original};
    align_loop_seams(paths, kPerimeterFirst, 1.0f, 0.0f);
    const ToolPath& loop = paths[1];
    const float gap = 0.7853982f;
    EXPECT_NEAR(end_gap(loop), gap, 0.01f);
    // The opening is centred on the original start point.
    const float mx = 0.5f * (loop.points[0] + loop.points[loop.points.size() - 2]);
    const float my = 0.5f * (loop.points[1] + loop.points.back());
    EXPECT_NEAR(std::atan2(my, mx), 1.0f, 0.01f);
}

TEST(LoopSeams, GapLongerThanTheLoopRemovesHalfOfIt) {
    PathList paths{ring(0, 0, 10, 0), ring(30, 30, 1, 1, 16)};
    const float closed_length = [&] {
        ToolPath p = paths[1];
        p.points.push_back(p.points[0]);
        p.points.push_back(p.points[1]);
        return p.length();
    }();
    align_loop_seams(paths, kPerimeterFirst, 100.0f, 0.0f);
    for (const ToolPath& p : paths) {
        if (p.type == PathType::Loop) {
            EXPECT_NEAR(p.length(), 0.5f * closed_length, 1e-3f);
        }
    }
}

TEST(LoopSeams, FirstLoopLeavesRoomForTheSeamTuck) {
    PathList paths{ring(0, 0, 10, 0, 256), ring(0, 0, 9, 1, 256)};
    const float full = [&] {
        ToolPath p = paths[1];
        p.points.push_back(p.points[0]);
        p.points.push_back(p.points[1]);
        return p.length();
    }();
    align_loop_seams(paths, kPerimeterFirst, 1.0f, 2.5f);  // depth counts at most 1
    EXPECT_NEAR(full - paths[1].length(), 0.7853982f + 0.7071f, 0.01f);
}

// Two islands, each with a perimeter and two loops, at x = 0 and x = 40.
PathList two_islands() {
    return {ring(40, 0, 9, 1),  ring(0, 0, 8, 2), ring(0, 0, 10, 0),
            ring(40, 0, 10, 0), ring(0, 0, 9, 1), ring(40, 0, 8, 2)};
}

TEST(LoopSeams, IslandsBecomeChainsInShellOrder) {
    PathList paths = two_islands();
    align_loop_seams(paths, kPerimeterFirst, 0.0f, 0.0f);
    EXPECT_EQ(keys(paths), (std::vector<float>{0, 1, 2, 0, 1, 2}));
    // Each chain stays on one island; the island nearer the start (0, 0) comes first.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(paths[i].points[0], i < 3 ? 10.0f - i : 53.0f - i, 1e-3f) << i;
}

TEST(LoopSeams, PerimeterLastReversesTheWholeRun) {
    PathList paths = two_islands();
    align_loop_seams(paths, kPerimeterLast, 0.0f, 0.0f);
    EXPECT_EQ(keys(paths), (std::vector<float>{2, 1, 0, 2, 1, 0}));
    EXPECT_NEAR(paths[0].points[0], 48.0f, 1e-3f);  // island B's loop 2 first
    EXPECT_NEAR(paths[5].points[0], 10.0f, 1e-3f);  // island A's perimeter last
}

TEST(LoopSeams, FirstLoopGoesBeforeItsPerimeter) {
    PathList paths{ring(0, 0, 10, 0), ring(0, 0, 9, 1), ring(0, 0, 8, 2)};
    align_loop_seams(paths, kFirstLoopBeforePerimeter, 0.0f, 0.0f);
    EXPECT_EQ(keys(paths), (std::vector<float>{1, 0, 2}));
    EXPECT_EQ(paths[1].type, PathType::Perimeter);
}

TEST(LoopSeams, BrimLoopsStayPutAndSeparateReversedRuns) {
    PathList paths{ring(0, 0, 13, -3), ring(0, 0, 12, -2), ring(0, 0, 10, 0), ring(0, 0, 9, 1)};
    align_loop_seams(paths, kPerimeterLast, 0.0f, 0.0f);
    EXPECT_EQ(keys(paths), (std::vector<float>{-3, -2, 1, 0}));
}

TEST(LoopSeams, PathsWithoutPointsDoNotBreakTheOrder) {
    PathList paths{ring(0, 0, 10, 0), ToolPath{}, ring(0, 0, 9, 1)};
    paths[1].type = PathType::Loop;
    paths[1].sort_key = 1;
    align_loop_seams(paths, kPerimeterLast, 1.0f, 1.0f);
    EXPECT_EQ(paths.size(), 3u);
}

}  // namespace
