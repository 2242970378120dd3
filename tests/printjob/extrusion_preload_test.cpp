/*
 * These tests check how extruder speeds and positions are planned along a tool path.
 * compute_preload_run plans a single pass and returns a ramp length. compute_preload splits a path
 * into runs at changes of its unsupported flags, can merge close points first, and returns the
 * number of runs. keep_planned_points thins a path and its plan together. Most tests build a path,
 * run the planner, and check that the plan has one entry per point after any inserted or merged
 * points. Positions must never fall, and the last position must equal the path length times e / v.
 */
#include "printjob/extrusion_preload.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a straight solid path along X from 0 to length, with evenly spaced points stored as
// interleaved x, y pairs; for example line(30, 7) gives x = 0, 5, 10, …, 30 with every y at 0.
ToolPath line(float length, int points) {
    ToolPath path;
    path.type = PathType::Solid;
    for (int k = 0; k < points; ++k) {
        path.points.push_back(length * float(k) / float(points - 1));
        path.points.push_back(0);
    }
    return path;
}

}  // namespace

TEST(ExtrusionPreload, DegenerateInputGivesConstantSpeeds) {
    PreloadPlan plan;
    ToolPath single = line(0, 1);
    single.points.resize(2);
    // A one-point path gives no ramp, and its plan has three entries, each at the steady speed 30
    // with position 0.
    EXPECT_EQ(compute_preload_run(single, 0.1f, plan, true, 30, 0.5f, 0.1f, 20, true), 0.0f);
    EXPECT_EQ(plan.speeds_mm_per_s, std::vector<float>(3, 30.0f));
    EXPECT_EQ(plan.positions, std::vector<double>(3, 0.0));
    ToolPath no_flow = line(10, 2);
    // With an extrusion rate of 0, a 10 mm two-point line still comes back with four points, so
    // points are inserted even when nothing is extruded.
    compute_preload_run(no_flow, 0.1f, plan, true, 30, 0.0f, 0.1f, 20, true);
    EXPECT_EQ(plan.speeds_mm_per_s.size(), 4u);
}

TEST(ExtrusionPreload, PlainPassIsSteady) {
    PreloadPlan plan;
    ToolPath path = line(50, 2);
    // With the fifth argument at 0 no ramp is planned, so every speed stays at v = 25 and the
    // position is distance times e / v; at 50 mm that is 50 × 0.5 / 25 = 1.
    EXPECT_EQ(compute_preload_run(path, 0.1f, plan, true, 25, 0.5f, 0.1f, 0.0f, true), 0.0f);
    ASSERT_EQ(plan.speeds_mm_per_s.size(), path.point_count());
    ASSERT_GT(path.point_count(), 2u);  // ramp points inserted
    double s = 0;
    for (size_t k = 0; k < path.point_count(); ++k) {
        // Points are interleaved x, y pairs and every y is 0, so the step length is just the
        // difference of consecutive x values at 2k and 2k − 2.
        if (k > 0) s += path.points[2 * k] - path.points[2 * k - 2];
        EXPECT_EQ(plan.speeds_mm_per_s[k], 25.0f);
        EXPECT_NEAR(plan.positions[k], s * 0.5 / 25, 1e-9);
    }
}

TEST(ExtrusionPreload, ModelPassRampsAndHoldsThePreload) {
    const float v = 30, e = 0.5f, preload = 0.2f, ps = 20;
    // Traced: e = 0.5 is below 0.58 × 20 = 11.6, so h = 11.6.
    const float h = e < 0.58f * ps ? 0.58f * ps : 1.25f * e;
    // Traced: −ln(1 − 0.5 / 11.6) / (0.5 / 0.2) = 0.04406 / 2.5, which is about 0.0176 s.
    const float build_up_s = -std::log(1 - e / h) / (e / preload);
    PreloadPlan plan;
    ToolPath path = line(200, 2);
    // The returned value is a ramp length in mm; both ramps together must fit inside the 200 mm
    // line.
    const float ramp = compute_preload_run(path, 0.1f, plan, true, v, e, preload, ps, true);
    ASSERT_GT(ramp, 0.0f);
    ASSERT_LT(2 * ramp, 200.0f);
    const size_t n = path.point_count();
    ASSERT_EQ(plan.speeds_mm_per_s.size(), n);
    // The run starts from a speed of 0.
    EXPECT_EQ(plan.speeds_mm_per_s[0], 0.0f);
    EXPECT_NEAR(plan.positions[0], 0.0, 1e-9);
    // At the end the lead is gone: the position is 200 × 0.5 / 30, about 3.333.
    EXPECT_NEAR(plan.positions[n - 1], 200.0 * e / v, 1e-4);  // back to steady at the end
    // Traced: 0.0176 × (11.6 − 0.5) is about 0.196, which is below the cap of 0.2, so the lead
    // between the ramps is about 0.196.
    const double expected_preload = std::min(double(build_up_s) * (h - e), double(preload));
    bool saw_middle = false;
    double s = 0;
    for (size_t k = 1; k + 1 < n; ++k) {
        s += path.points[2 * k] - path.points[2 * k - 2];
        // Only points between the two ramps are checked, where the position leads the steady value
        // s × e / v by a constant amount.
        if (s >= ramp && s <= 200 - ramp) {
            saw_middle = true;
            EXPECT_NEAR(plan.positions[k] - s * e / v, expected_preload, 1e-4);
        }
    }
    EXPECT_TRUE(saw_middle);
}

TEST(ExtrusionPreload, UnsupportedStretchIsPlannedAsThreeRuns) {
    ToolPath path = line(30, 7);  // points every 5 mm
    // Points at x = 10 and x = 15 are flagged, so the path has an unflagged stretch, then a
    // flagged one, then an unflagged one again.
    path.unsupported = {false, false, true, true, false, false, false};
    PreloadPlan plan;
    // The returned 3 is the number of runs; the last argument 0.5 is the slow-down.
    EXPECT_EQ(compute_preload(path, 0.1f, plan, false, 30, 0.5f, 0, 20, 0.5f), 3.0f);
    ASSERT_EQ(path.unsupported.size(), path.point_count());
    ASSERT_EQ(plan.speeds_mm_per_s.size(), path.point_count());
    ASSERT_EQ(plan.positions.size(), path.point_count());
    // The joint at x = 10 carries the flag of the run that ends there (unflagged); x = 20 the flagged one.
    for (size_t k = 0; k < path.point_count(); ++k) {
        const float x = path.points[2 * k];
        if (x == 10.0f) {
            EXPECT_FALSE(path.unsupported[k]);
        }
        if (x == 20.0f) {
            EXPECT_TRUE(path.unsupported[k]);
        }
        if (x > 10.5f && x < 19.5f) {
            EXPECT_TRUE(path.unsupported[k]) << x;
        }
    }
    for (size_t k = 1; k < plan.positions.size(); ++k)
        EXPECT_GE(plan.positions[k], plan.positions[k - 1] - 1e-9);
    // Slow-down changes speeds but not how much is extruded: 30 mm × 0.5 / 30 = 0.5.
    EXPECT_NEAR(plan.positions.back(), 30 * 0.5 / 30, 1e-3);
}

TEST(ExtrusionPreload, AllFlaggedIsOneSlowRun) {
    ToolPath path = line(20, 3);
    path.unsupported = {true, true, true};
    PreloadPlan plan;
    EXPECT_EQ(compute_preload(path, 0.1f, plan, false, 30, 0.5f, 0, 20, 0.5f), 1.0f);
    // Every point is flagged, so the whole path is one run at 30 × 0.5 = 15 mm/s.
    for (float speed : plan.speeds_mm_per_s) EXPECT_NEAR(speed, 15.0f, 1e-4);
    EXPECT_EQ(path.unsupported.size(), path.point_count());
}

TEST(ExtrusionPreload, OnePassKeepsFlagsWithTheirStretch) {
    ToolPath path = line(20, 3);
    path.unsupported = {false, true, false};
    PreloadPlan plan;
    // With a slow-down of 1.0 the path stays one run, yet the flag still follows the stretch from
    // x = 10 to x = 20.
    EXPECT_EQ(compute_preload(path, 0.1f, plan, false, 30, 0.5f, 0, 20, 1.0f), 1.0f);
    ASSERT_EQ(path.unsupported.size(), path.point_count());
    for (size_t k = 0; k < path.point_count(); ++k) {
        const float x = path.points[2 * k];
        if (x > 10.5f && x < 19.5f) {
            EXPECT_TRUE(path.unsupported[k]) << x;
        }
        if (x < 9.5f) {
            EXPECT_FALSE(path.unsupported[k]) << x;
        }
    }
}

namespace {

// A 10 mm square whose corners are rounded with a radius of 0.05 mm in 4 points each, and a nick of
// 0.0004 mm at its seam: the detail that merging smooths away.
ToolPath rounded_square() {
    ToolPath path;
    path.type = PathType::Perimeter;
    const auto add = [&](float x, float y) {
        path.points.push_back(x);
        path.points.push_back(y);
    };
    add(0.05f, 0);
    add(0.0504f, 0);
    const float r = 0.05f;
    // Corner centres run counter-clockwise from the bottom right, each inset by r from the
    // square's edges.
    const float cx[] = {10 - r, 10 - r, r, r}, cy[] = {r, 10 - r, 10 - r, r};
    for (int corner = 0; corner < 4; ++corner) {
        for (int j = 0; j <= 3; ++j) {
            // The angle is π/2 × (corner − 1 + j/3), so corner 0 starts at −90°, giving (9.95, 0),
            // and each corner sweeps 90° in thirds.
            const float a = float(M_PI) / 2 * (float(corner) - 1 + float(j) / 3);
            add(cx[corner] + r * std::cos(a), cy[corner] + r * std::sin(a));
        }
    }
    // Closes the loop back at the start point.
    add(0.05f, 0);
    return path;
}

}  // namespace

// Merging close points cuts the corners it smooths, yet the path extrudes what it did before: its
// extruder position at the end is its length before merging at the steady rate, in one pass and in runs.
TEST(ExtrusionPreload, MergingKeepsThePathsExtrusion) {
    const float v = 20, e = 0.8f;
    // A minimum segment of 0 merges nothing, which is why the length check below is skipped for
    // it.
    for (const float min_segment_mm : {0.0f, 0.05f, 0.2f, 1.0f}) {
        for (const float slow_down : {1.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message()
                         << "minimum segment " << min_segment_mm << ", slow-down " << slow_down);
            ToolPath path = rounded_square();
            const double length_mm = path.length();
            path.unsupported.assign(path.point_count(), false);
            for (size_t k = 7; k < 12; ++k) path.unsupported[k] = true;  // the second corner and on
            PreloadPlan plan;
            compute_preload(path, min_segment_mm, plan, false, v, e, 0, 20, slow_down);
            ASSERT_EQ(plan.positions.size(), path.point_count());
            // The tolerance is relative to the expected extrusion: one part in a million.
            EXPECT_NEAR(plan.positions.back(), length_mm * e / v, 1e-6 * length_mm * e / v);
            if (min_segment_mm > 0) {
                EXPECT_LT(path.length(), length_mm);  // the nick and the corners were cut
            }
            for (size_t k = 1; k < plan.positions.size(); ++k)
                EXPECT_GE(plan.positions[k], plan.positions[k - 1]);
        }
    }
}

TEST(ExtrusionPreload, KeptPlannedPointsKeepTheirPlan) {
    ToolPath path = line(4, 5);
    path.unsupported = {false, true, true, false, false};
    // The first list gives speeds and the second gives positions, one entry per point.
    PreloadPlan plan{{1, 2, 3, 4, 5}, {0, 0.1, 0.2, 0.3, 0.4}};
    // Only points 0, 2 and 4 are kept; each kept point keeps its own flag, speed and position, so
    // the true flag at point 2 survives.
    keep_planned_points(path, plan, {0, 2, 4});
    EXPECT_EQ(path.points, (std::vector<float>{0, 0, 2, 0, 4, 0}));
    EXPECT_EQ(path.unsupported, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(plan.speeds_mm_per_s, (std::vector<float>{1, 3, 5}));
    EXPECT_EQ(plan.positions, (std::vector<double>{0, 0.2, 0.4}));
}
