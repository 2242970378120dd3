#include "slicing/slice_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>

#include "geometry/mesh_test_shapes.h"
#include "geometry/triangle_distance.h"
#include "slicing/slicing_test_models.h"

namespace {

// Records messages and whether the model lock was free when each was shown (a modal box runs the event
// loop, which must be able to take the lock).
class LockCheckingInterface : public RecordingUserInterface {
  public:
    void show_message(MessageKind kind, const std::string& text) override {
        const bool free = model_mutex.try_lock();
        if (free) model_mutex.unlock();
        lock_was_free.push_back(free);
        RecordingUserInterface::show_message(kind, text);
    }
    std::vector<bool> lock_was_free;
};

bool build_box(ModelGeometry& model, float x0, float y0, float z0, float x1, float y1, float z1) {
    return model.build_mesh(box_soup(x0, y0, z0, x1, y1, z1), {}, false, 0.0f, 1, 0.0f) > 0.0f;
}

TEST(SlicePreparation, OversamplingFromTheResolution) {
    EXPECT_EQ(oversampling_for(0.4f, 0.05f), 8);
    EXPECT_EQ(oversampling_for(0.45f, 0.1f), 5);
    EXPECT_EQ(oversampling_for(0.4f, 0.0f), 50);
    EXPECT_EQ(oversampling_for(0.4f, -1.0f), 50);
    EXPECT_EQ(oversampling_for(0.4f, 0.008f), 50);
    EXPECT_EQ(oversampling_for(0.4f, 10.0f), 1);
}

TEST(SlicePreparation, CubeGetsAnEvenPlanAGridAroundItAndBandsThatHoldItsTriangles) {
    const SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    ASSERT_TRUE(load_and_prepare(model, "xyzCalibration_cube.stl", settings));
    EXPECT_EQ(model.oversampling, 4);
    EXPECT_NEAR(*model.layer_centres.begin(), 0.15f, 1e-5f);
    EXPECT_LE(*model.layer_centres.rbegin(), model.bounds_max.z);
    const double w = model.extrusion_width;
    EXPECT_LT((model.grid_origin_x + 1) * w, model.bounds_min.x - model.far_distance);
    EXPECT_GT((model.grid_origin_x + model.grid_width - 1) * w, model.bounds_max.x + model.far_distance);
    EXPECT_LT((model.grid_origin_y + 1) * w, model.bounds_min.y - model.far_distance);
    EXPECT_GT((model.grid_origin_y + model.grid_height - 1) * w, model.bounds_max.y + model.far_distance);
    EXPECT_FLOAT_EQ(model.z_tolerance, 0.003f);
    // Every triangle within the far distance of a layer is in that layer's band.
    for (const float z : model.layer_centres) {
        const std::span<const uint32_t> band = model.triangle_bands.band_at(z);
        ASSERT_FALSE(band.empty()) << z;
        for (uint32_t i = 0; i < model.triangles.size(); ++i) {
            const MeshTriangle& t = model.triangles[i];
            if (t.min.z <= z + model.far_distance && t.max.z >= z - model.far_distance) {
                ASSERT_TRUE(std::binary_search(band.begin(), band.end(), i))
                    << "triangle " << i << " layer " << z;
            }
        }
    }
    EXPECT_TRUE(model.brim_loops_by_layer.empty());
}

// The bands as the working-set walk over the two height indexes defines them, kept as a map of sets.
static std::map<float, std::set<uint32_t>> walked_bands(const ModelGeometry& model, float t) {
    std::map<float, std::set<uint32_t>> bands;
    const float z_lo = model.triangles_by_min_z.begin()->first;
    const float z_hi = model.triangles_by_max_z.rbegin()->first;
    const float height = std::max((z_hi - z_lo) * 0.004f, 0.5f * model.far_distance + t);
    std::set<uint32_t> working;
    auto adding = model.triangles_by_min_z.begin();
    auto removing = model.triangles_by_max_z.begin();
    for (float r = 0.0f;;) {
        const float n = r + height;
        for (; adding != model.triangles_by_min_z.end() && adding->first <= model.far_distance + n; ++adding)
            working.insert(adding->second);
        for (; removing != model.triangles_by_max_z.end() && removing->first < r - model.far_distance;
             ++removing)
            working.erase(removing->second);
        bands.emplace(n, working);
        if (!(z_hi > n)) return bands;
        r = n;
    }
}

TEST(SlicePreparation, BandsHoldTheTrianglesOfTheWorkingSetWalk) {
    for (const char* name : {"teapot_open_edges.stl", "Tolerance_6shells.stl"}) {
        const SliceSettings settings = quick_slice_settings();
        ModelGeometry model;
        ASSERT_TRUE(load_and_prepare(model, name, settings)) << name;
        const std::map<float, std::set<uint32_t>> expected = walked_bands(model, settings.layer_thickness_mm);
        ASSERT_EQ(model.triangle_bands.size(), expected.size()) << name;
        size_t band = 0;
        for (const auto& [top, triangles] : expected) {
            EXPECT_EQ(model.triangle_bands.top(band), top) << name;
            const std::span<const uint32_t> stored = model.triangle_bands.band(band);
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), triangles.begin(), triangles.end()))
                << name << " band " << band;
            ++band;
        }
        // Lookups by layer height, between the bands and beyond the last one.
        std::vector<float> heights(model.layer_centres.begin(), model.layer_centres.end());
        for (const auto& [top, triangles] : expected) heights.insert(heights.end(), {top, top + 1e-4f});
        for (const float z : heights) {
            const auto found = expected.lower_bound(z);
            const std::span<const uint32_t> stored = model.triangle_bands.band_at(z);
            if (found == expected.end()) {
                EXPECT_TRUE(stored.empty()) << name << " z " << z;
                continue;
            }
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), found->second.begin(), found->second.end()))
                << name << " z " << z;
        }
    }
}

TEST(SlicePreparation, BrimLoopsTaperOrStayFull) {
    struct Case {
        float brim_ht_mm;
        std::vector<int32_t> expected;
    };
    // 0.3 mm layers, 0.5 mm cells, a 2 mm brim: 4 loops at the bottom.
    const Case cases[] = {{-0.7f, {4, 4}}, {0.1f, {4}}, {1.0f, {4, 1}}};
    for (const Case& c : cases) {
        SliceSettings settings = quick_slice_settings();
        settings.brim_mm = 2.0f;
        settings.brim_ht_mm = c.brim_ht_mm;
        ModelGeometry model;
        ASSERT_TRUE(build_box(model, 0, 0, 0, 10, 10, 5));
        std::vector<float> overhang;
        int32_t width = 0;
        prepare_slicing(model, overhang, width, settings, {});
        EXPECT_EQ(model.brim_loops_by_layer, c.expected) << "brim height " << c.brim_ht_mm;
    }
}

TEST(SlicePreparation, OverhangGridOfAThinPlateWithVerticalSides) {
    // A plate thinner than one layer: its vertical sides count as first-layer faces but have no plane
    // height over a grid point; its top is the highest surface over every point it covers.
    SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    ASSERT_TRUE(build_box(model, 0, 0, 0, 6, 4, 0.2f));
    std::vector<float> overhang;
    int32_t width = 0;
    prepare_slicing(model, overhang, width, settings, {});
    ASSERT_EQ(width, model.grid_width);
    ASSERT_EQ(overhang.size(), static_cast<size_t>(model.grid_width) * model.grid_height);
    int covered = 0;
    for (const float z : overhang) {
        ASSERT_TRUE(std::isfinite(z));
        if (z > -1e9f) {
            EXPECT_NEAR(z, static_cast<float>(model.bounds_max.z), 1e-4f);
            ++covered;
        }
    }
    // The plate spans 6 x 4 mm: 13 x 9 grid points of 0.5 mm, give or take the edges.
    EXPECT_GE(covered, 11 * 7);
    EXPECT_LE(covered, 13 * 9);
}

TEST(SlicePreparation, UnevenJointPlanWarnsAfterTheLockIsReleased) {
    LockCheckingInterface ui;
    const SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    ASSERT_TRUE(build_box(model, 0, 0, 0, 10, 10, 2));
    std::set<float> joint = {0.0f, 0.3f, 0.4f, 0.7f, 1.0f, 1.3f, 1.6f, 1.9f, 2.2f};
    std::vector<float> overhang;
    int32_t width = 0;
    prepare_slicing(model, overhang, width, settings, joint);
    joint.erase(2.2f);  // the joint plan is taken up to half a layer above the model's top
    EXPECT_EQ(model.layer_boundaries, joint);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.message_kinds[0], MessageKind::alert);
    EXPECT_EQ(ui.messages[0].rfind("Possible layer thickness problem:\nmin: 0.100000\navg: ", 0), 0u)
        << ui.messages[0];
    EXPECT_TRUE(ui.lock_was_free[0]);

    // An even plan warns about nothing; a joint plan ending below the model is ignored.
    ModelGeometry even;
    ASSERT_TRUE(build_box(even, 0, 0, 0, 10, 10, 2));
    prepare_slicing(even, overhang, width, settings, {0.0f, 0.3f, 0.6f});
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_NEAR(*even.layer_boundaries.rbegin(), 2.1f, 1e-4f);
}

TEST(SlicePreparation, LayerThicknessAlertText) {
    EXPECT_EQ(layer_thickness_alert({0.0f, 0.3f, 0.6f, 0.9f}, 0.3f, 0.0f), "");
    // The bottom layer never counts, however thick.
    EXPECT_EQ(layer_thickness_alert({0.0f, 2.0f, 2.3f}, 0.3f, 0.0f), "");
    EXPECT_EQ(
        layer_thickness_alert({0.0f, 0.5f, 1.0f}, 0.3f, 0.0f),
        "Possible layer thickness problem:\nmin: 0.500000\navg: 0.500000\nmax: 0.500000\nstd: 0.000000");
}

TEST(SlicePreparation, NoWidthOrNoThicknessGivesNoLayersAndNoGrid) {
    for (const int which : {0, 1, 2}) {
        SliceSettings settings = quick_slice_settings();
        (which == 0 ? settings.extrusion_width : settings.layer_thickness_mm) = 0.0f;
        if (which == 2) settings.layer_thickness_mm = 1e-7f;  // an even plan of this never reached the top
        ModelGeometry model;
        ASSERT_TRUE(build_box(model, 0, 0, 0, 10, 10, 2));
        std::vector<float> overhang = {1.0f};
        int32_t width = 7;
        prepare_slicing(model, overhang, width, settings, {});
        EXPECT_TRUE(model.layer_centres.empty());
        if (which == 2) continue;  // a thickness, however small, still gives a grid
        EXPECT_TRUE(overhang.empty());
        EXPECT_EQ(width, 0);
    }
}

TEST(TriangleDistance, FaceEdgeAndCornerFeatures) {
    ModelGeometry model;
    ASSERT_TRUE(build_box(model, 0, 0, 0, 10, 10, 10));
    // The nearest of all triangles gives the box's signed distance.
    auto box_distance = [&](const Vector3d& p) {
        double best = 1e30;
        for (uint32_t i = 0; i < model.triangles.size(); ++i) {
            const double d = closest_point_on_triangle(model, p, i);
            if (std::fabs(d) < std::fabs(best)) best = d;
        }
        return best;
    };
    const Vector3d c = model.bounds_min;                             // the box is centred when built
    EXPECT_NEAR(box_distance(c + Vector3d(5, 5, 9.5)), -0.5, 1e-9);  // just under the top face
    EXPECT_NEAR(box_distance(c + Vector3d(5, 5, 11)), 1.0, 1e-9);
    EXPECT_NEAR(box_distance(c + Vector3d(-3, 5, -4)), 5.0, 1e-9);               // beyond an edge
    EXPECT_NEAR(box_distance(c + Vector3d(12, 12, 12)), std::sqrt(12.0), 1e-9);  // beyond a corner
    std::vector<double> distances;
    closest_point_on_triangle(model, {c + Vector3d(5, 5, 11), c + Vector3d(5, 5, 12)}, 0, distances);
    EXPECT_EQ(distances.size(), 2u);
}

}  // namespace
