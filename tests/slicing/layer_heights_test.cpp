#include "slicing/layer_heights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A triangle record with only what the planner reads: area, unit normal and height range.
MeshTriangle face(double nz, double z_lo, double z_hi, float area) {
    MeshTriangle t;
    t.normal = Vector3d(std::sqrt(std::max(0.0, 1.0 - nz * nz)), 0.0, nz);
    t.z_min = z_lo;
    t.z_max = z_hi;
    t.area = area;
    return t;
}

std::vector<float> as_vector(const std::set<float>& plan) {
    return {plan.begin(), plan.end()};
}

// Thickness of the layer holding height z.
float thickness_at(const std::set<float>& plan, float z) {
    const auto upper = plan.upper_bound(z);
    if (upper == plan.begin() || upper == plan.end()) return 0.0f;
    return *upper - *std::prev(upper);
}

TEST(LayerHeights, EqualThicknessesGiveTheEvenPlanRoundedToTheZStep) {
    std::set<float> plan;
    const std::vector<MeshTriangle> walls = {face(0.0, 0.0, 1.05, 10.0f)};
    ASSERT_TRUE(plan_layer_heights(0.2f, 0.2f, 0.5f, 0.5f, plan, 0.0f, 0.3f, walls, Vector3d(1, 1, 1.05)));
    const std::vector<float> expected = {0.0f, 0.3f, 0.5f, 0.7f, 0.9f, 1.1f};
    ASSERT_EQ(plan.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(as_vector(plan)[i], expected[i], 1e-6f);
}

TEST(LayerHeights, ImpossibleInputsGiveNoPlan) {
    std::set<float> plan = {1.0f};
    const std::vector<MeshTriangle> walls = {face(0.0, 0.0, 5.0, 10.0f)};
    EXPECT_FALSE(plan_layer_heights(0.2f, 0.3f, 0.5f, 0.5f, plan, 0.0f, 0.2f, {}, Vector3d(1, 1, 5)));
    EXPECT_TRUE(plan.empty());
    EXPECT_FALSE(plan_layer_heights(0.2f, 0.3f, 0.5f, 0.5f, plan, 0.0f, 0.2f, walls, Vector3d(1, 1, 0.09)));
    EXPECT_FALSE(plan_layer_heights(0.0f, -1.0f, 0.5f, 0.5f, plan, 0.0f, 0.2f, walls, Vector3d(1, 1, 5)));
    // Thicknesses so small that the plan would need billions of layers, and ones that are not numbers.
    EXPECT_FALSE(plan_layer_heights(1e-9f, 1e-9f, 0.5f, 0.5f, plan, 0.0f, 0.0f, walls, Vector3d(1, 1, 5)));
    EXPECT_FALSE(plan_layer_heights(0.2f, 0.3f, 0.5f, 0.5f, plan, 0.0f, NAN, walls, Vector3d(1, 1, 5)));
    EXPECT_TRUE(plan.empty());
}

TEST(LayerHeights, AdaptivePlanFollowsTheSlopesAndMarksFlatFaces) {
    // Steep walls all the way up, a shallow slope from 2 to 3 mm and a large flat face at 4 mm.
    const std::vector<MeshTriangle> triangles = {face(0.0, 0.0, 6.0, 100.0f), face(0.95, 2.0, 3.0, 20.0f),
                                                 face(1.0, 4.0, 4.0, 50.0f)};
    std::set<float> plan;
    ASSERT_TRUE(plan_layer_heights(0.1f, 0.3f, 0.5f, 0.5f, plan, 0.0f, 0.2f, triangles, Vector3d(1, 1, 6)));
    EXPECT_EQ(*plan.begin(), 0.0f);
    EXPECT_NEAR(*plan.rbegin(), 6.0f, 1e-4f);
    EXPECT_EQ(plan.count(4.0f), 1u);
    EXPECT_LT(thickness_at(plan, 2.5f), 0.2f);
    EXPECT_GT(thickness_at(plan, 1.2f), 0.25f);
    EXPECT_GT(thickness_at(plan, 5.0f), 0.25f);
    for (auto it = std::next(plan.begin()); it != plan.end(); ++it) {
        const float thickness = *it - *std::prev(it);
        EXPECT_GE(thickness, 0.1f - 1e-4f) << *it;
        EXPECT_LE(thickness, 0.3f * 1.5f) << *it;  // stretched onto a mark at most by half a layer
        EXPECT_NEAR(std::round(*it * 1000.0f), *it * 1000.0f, 1e-2f) << "rounded to the 0.001 mm quantum";
    }
}

TEST(LayerHeights, AFirstLayerReachingPastTheSlotTableStillEnds) {
    // The first layer (3 mm) is thicker than the whole table (five maximum layers above a 1 mm top).
    const std::vector<MeshTriangle> walls = {face(0.0, 0.0, 1.0, 10.0f)};
    std::set<float> plan;
    ASSERT_TRUE(plan_layer_heights(0.1f, 0.2f, 0.5f, 0.5f, plan, 0.0f, 3.0f, walls, Vector3d(1, 1, 1)));
    EXPECT_EQ(*plan.begin(), 0.0f);
    EXPECT_NEAR(*plan.rbegin(), 1.0f, 1e-4f);
}

TEST(LayerHeights, FacesBelowZeroTouchOnlyTheSlotsThatExist) {
    // A model sunk 0.5 mm into the bed: its walls start below the slot table.
    const std::vector<MeshTriangle> triangles = {face(0.0, -0.5, 3.0, 10.0f), face(0.9, -0.5, 0.5, 5.0f)};
    std::set<float> plan;
    ASSERT_TRUE(plan_layer_heights(0.1f, 0.3f, 0.5f, 0.5f, plan, 0.0f, 0.2f, triangles, Vector3d(1, 1, 3)));
    EXPECT_EQ(*plan.begin(), 0.0f);
}

TEST(LayerHeights, ATinyZStepBecomesAMultipleNearAThousandth) {
    const std::vector<MeshTriangle> walls = {face(0.0, 0.0, 2.0, 10.0f)};
    std::set<float> plan;
    ASSERT_TRUE(
        plan_layer_heights(0.1234f, 0.1234f, 0.5f, 0.5f, plan, 0.0001f, 0.0f, walls, Vector3d(1, 1, 2)));
    for (const float z : plan) EXPECT_NEAR(std::round(z * 1000.0f), z * 1000.0f, 1e-2f) << z;
}

TEST(FlatHeights, MergeNearMarksAndKeepFarOnes) {
    FlatHeightMap marks = {{0.0f, 1e15f}, {10.0f, 1e15f}};
    FlatFaceList faces = {{2.0f, 5.0f}, {1.0f, 5.02f}, {4.0f, 9.999f}};
    merge_flat_heights(faces, marks, 0.05f);
    ASSERT_EQ(marks.size(), 3u);
    // The two faces near 5 merge into their weighted mean; the one at the top joins the top seed.
    const auto middle = std::next(marks.begin());
    EXPECT_NEAR(middle->first, (2.0f * 5.0f + 1.0f * 5.02f) / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(middle->second, 3.0f);
    EXPECT_NEAR(marks.rbegin()->first, 10.0f, 1e-4f);
}

TEST(FlatHeights, ThinningKeepsTheHeaviestApart) {
    FlatHeightMap marks = {{0.0f, 100.0f}, {1.0f, 5.0f}, {1.05f, 7.0f}, {3.0f, 1.0f}, {10.0f, 100.0f}};
    thin_height_marks(marks, 0.09f);
    const std::vector<float> kept = [&] {
        std::vector<float> z;
        for (const auto& entry : marks) z.push_back(entry.first);
        return z;
    }();
    EXPECT_EQ(kept, (std::vector<float>{0.0f, 1.05f, 3.0f, 10.0f}));
    FlatHeightMap two = {{0.0f, 1.0f}, {0.01f, 1.0f}};
    thin_height_marks(two, 1.0f);
    EXPECT_EQ(two.size(), 2u);
}

}  // namespace
