// Mesh transforms of model entries: what each transform does to the mesh's measures, which sequences
// give the mesh back, stacking and restoring, and the refusals that keep the old mesh.
#include "printjob/entry_mesh_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>

#include "geometry/mesh_test_shapes.h"
#include "geometry/soup_transforms.h"
#include "support/case_names.h"
#include "support/test_support.h"

namespace {

struct Measures {
    double volume = 0, area = 0;
    std::array<double, 3> extent{};
};

// Volume and area of the mesh, and the extents of the display triangles (which a rebuilt mesh shows in
// the frame of the triangles it was built from).
Measures measures(ModelEntry& entry) {
    Measures m;
    m.volume = entry.geometry.volume;
    m.area = entry.geometry.surface_area;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < entry.display_triangles().size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], entry.display_triangles()[i]);
        hi[i % 3] = std::max(hi[i % 3], entry.display_triangles()[i]);
    }
    m.extent = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    return m;
}

// Which axis of the old frame each axis of the new one comes from.
std::array<int, 3> axis_source(int code) {
    switch (code) {
        case 0:
            return {2, 1, 0};
        case 1:
            return {0, 2, 1};
        default:
            return {0, 1, 2};
    }
}

// Sorted corners of the display triangles, rounded to 0.01 mm, after moving the lowest corner to the origin.
std::vector<std::array<long, 3>> corner_set(const std::vector<float>& soup) {
    float lo[3] = {1e30f, 1e30f, 1e30f};
    for (size_t i = 0; i < soup.size(); ++i) lo[i % 3] = std::min(lo[i % 3], soup[i]);
    std::vector<std::array<long, 3>> corners;
    for (size_t i = 0; i + 2 < soup.size(); i += 3)
        corners.push_back({std::lround((soup[i] - lo[0]) * 100), std::lround((soup[i + 1] - lo[1]) * 100),
                           std::lround((soup[i + 2] - lo[2]) * 100)});
    std::sort(corners.begin(), corners.end());
    return corners;
}

// Corners of `a` with no corner of `b` within 0.02 mm on every axis.
size_t corners_without_match(const std::vector<std::array<long, 3>>& a,
                             const std::vector<std::array<long, 3>>& b) {
    const std::set<std::array<long, 3>> known(b.begin(), b.end());
    size_t missing = 0;
    for (const auto& c : a) {
        bool found = false;
        for (long dx = -2; dx <= 2 && !found; ++dx)
            for (long dy = -2; dy <= 2 && !found; ++dy)
                for (long dz = -2; dz <= 2 && !found; ++dz)
                    found = known.count({c[0] + dx, c[1] + dy, c[2] + dz}) > 0;
        missing += !found;
    }
    return missing;
}

class EntryTransforms : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_GE(entry.setup({test_data_path(GetParam())}, 1, 0.0f, {}, false), 1.0f);
        // Work in a fixed build turn so that extents can be compared axis by axis.
        ASSERT_TRUE(transform_entry_mesh(entry, 99, 1, 45.0f).changed);
    }
    RecordingUserInterface ui;
    ModelEntry entry{"model"};
};

TEST_P(EntryTransforms, KeepVolumeAndAreaAndPermuteTheExtents) {
    for (int code = 0; code <= 6; ++code) {
        if (code == 5) continue;
        const Measures before = measures(entry);
        const size_t shells = entry.geometry.shells.size();
        bool rebuilding = false;
        MeshEditResult result = transform_entry_mesh(entry, code, 0, 0.0f, &rebuilding);
        ASSERT_TRUE(result.changed) << code;
        EXPECT_FALSE(rebuilding);
        const Measures after = measures(entry);
        // An open surface encloses no volume of its own (its figure depends on where the origin lies).
        if (!entry.has_mesh_errors) {
            EXPECT_NEAR(after.volume, before.volume, 1e-3 * before.volume) << code;
        }
        EXPECT_NEAR(after.area, before.area, 1e-3 * before.area) << code;
        for (int k = 0; k < 3; ++k) {
            const double expected = before.extent[axis_source(code)[k]];
            EXPECT_NEAR(after.extent[k], expected, 0.05 + 1e-3 * expected) << code;
        }
        EXPECT_FALSE(entry.slice_current);
        EXPECT_TRUE(entry.layer_paths.empty());
        // Mirrored shells are turned outward again: every shell encloses a positive volume.
        ASSERT_EQ(entry.geometry.shells.size(), shells);
        int32_t start = 0;
        for (const MeshShell& shell : entry.geometry.shells) {
            double volume = 0;
            const ModelGeometry& model = entry.geometry;
            for (int32_t t = start; t < shell.end_triangle; ++t) {
                const MeshTriangle& triangle = model.triangles[t];
                const Vector3d& p0 = model.vertices[triangle.v[0]].position;
                const Vector3d& p1 = model.vertices[triangle.v[1]].position;
                const Vector3d& p2 = model.vertices[triangle.v[2]].position;
                volume += (p1 - p0).cross(p2 - p0).dot(p0) / 6.0;
            }
            if (!entry.has_mesh_errors) {
                EXPECT_GT(volume, 0.0) << code;
            }
            start = shell.end_triangle;
        }
    }
}

TEST_P(EntryTransforms, MirrorsTwiceAndFourQuarterTurnsGiveTheMeshBack) {
    const auto original = corner_set(entry.display_triangles());
    const struct { int code, times; } sequences[] = {{2, 2}, {3, 2}, {4, 2}, {6, 2}, {0, 4}};
    for (const auto& s : sequences) {
        for (int i = 0; i < s.times; ++i) ASSERT_TRUE(transform_entry_mesh(entry, s.code, 0, 0.0f).changed);
        // The builder may choose another turn about Z: bring it back to the fixed one before comparing.
        ASSERT_TRUE(transform_entry_mesh(entry, 99, 1, 45.0f).changed);
        const auto now = corner_set(entry.display_triangles());
        ASSERT_EQ(now.size(), original.size());
        EXPECT_EQ(corners_without_match(now, original), 0u) << "code " << s.code;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, EntryTransforms,
                         ::testing::Values("Tolerance_6shells.stl", "teapot_open_edges.stl"),
                         CaseNameIsParam{});

struct BoxEntry {
    RecordingUserInterface ui;
    ModelEntry entry{"box"};
    BoxEntry() { entry.setup({}, 1, 0.0f, box_soup(0, 0, 0, 20, 10, 8), false); }
};

TEST(EntryStack, StacksCopiesWithTheirPartRecordsAndRestoreGivesOneBack) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    e.part_extruders[0].choice = 3;
    ASSERT_TRUE(transform_entry_mesh(e, 7, 3, 10.0f).changed);
    EXPECT_FLOAT_EQ(e.height, 28.0f);
    EXPECT_EQ(e.display_triangles().size(), 3u * 12u * 9u);
    ASSERT_EQ(e.part_extruders.size(), 3u);
    for (const PartExtruder& p : e.part_extruders) EXPECT_EQ(p.choice, 3);
    EXPECT_NEAR(e.geometry.volume, 3 * 1600.0f, 1.0f);

    // A negative stride is accepted: the copies go downwards and the mesh is put back on the bed.
    ASSERT_TRUE(transform_entry_mesh(e, 7, 2, -30.0f).changed);
    EXPECT_FLOAT_EQ(e.height, 58.0f);

    ASSERT_TRUE(transform_entry_mesh(e, 5, 0, 0.0f).changed);
    EXPECT_FLOAT_EQ(e.height, 8.0f);
    ASSERT_EQ(e.part_extruders.size(), 1u);
    EXPECT_EQ(e.part_extruders[0].choice, 3);
}

TEST(EntryRestore, GivesTheSetUpTrianglesBackAfterAnyEdits) {
    // Edits before the restore, by name: none, a turn on the bed, a mirror, a stack and a mirror.
    const struct {
        const char* what;
        std::function<void(ModelEntry&)> edit;
    } cases[] = {
        {"nothing", [](ModelEntry&) {}},
        {"turn",
         [](ModelEntry& e) {
             EntryControls controls = e.controls_shown;
             controls.angle_degrees = 90.0;
             e.apply_controls(controls);
         }},
        {"mirror", [](ModelEntry& e) { ASSERT_TRUE(transform_entry_mesh(e, 2, 0, 0.0f).changed); }},
        {"stack and mirror",
         [](ModelEntry& e) {
             ASSERT_TRUE(transform_entry_mesh(e, 7, 3, 10.0f).changed);
             ASSERT_TRUE(transform_entry_mesh(e, 3, 0, 0.0f).changed);
         }},
    };
    for (const auto& c : cases) {
        BoxEntry box;
        ModelEntry& e = box.entry;
        const std::vector<float> set_up = e.display_triangles();
        EXPECT_EQ(e.original_triangles(), set_up) << c.what;
        c.edit(e);
        EXPECT_EQ(e.original_triangles(), set_up) << c.what;
        for (int repeat = 0; repeat < 2; ++repeat) {
            ASSERT_TRUE(transform_entry_mesh(e, 5, 0, 0.0f).changed) << c.what;
            EXPECT_EQ(corner_set(e.display_triangles()), corner_set(set_up)) << c.what;
            EXPECT_EQ(e.original_triangles(), set_up) << c.what;
            EXPECT_NEAR(e.geometry.volume, 1600.0f, 1.0f) << c.what;
        }
    }
}

TEST(EntryStack, CountsOfOneOrLessAndAZeroStrideChangeNothing) {
    BoxEntry box;
    const std::vector<float> before = box.entry.display_triangles();
    for (const auto& [n, s] : {std::pair{1, 10.0f}, {0, 10.0f}, {-4, 10.0f}, {3, 0.0f}}) {
        const MeshEditResult result = transform_entry_mesh(box.entry, 7, n, s);
        EXPECT_FALSE(result.changed);
        EXPECT_TRUE(result.refusal.empty());
    }
    EXPECT_EQ(box.entry.display_triangles(), before);
    EXPECT_TRUE(box.ui.messages.empty());
}

TEST(EntryTransformMends, RefusalsKeepTheMeshAndSayWhy) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    e.slice_current = true;
    const std::vector<float> before = e.display_triangles();
    const float volume = e.geometry.volume;
    const struct {
        const char* what;
        std::function<MeshEditResult()> run;
    } cases[] = {
        {"nan factor", [&] { return scale_entry_xyz(e, NAN, 1, 1); }},
        {"infinite factor", [&] { return scale_entry_xyz(e, float(1e39), 1, 1); }},
        {"factor beyond the builder's range", [&] { return scale_entry_xyz(e, 1e15f, 1, 1); }},
        {"nan stride", [&] { return transform_entry_mesh(e, 7, 2, NAN); }},
        {"stack beyond the part limit", [&] { return transform_entry_mesh(e, 7, 4097, 10.0f); }},
        {"stack beyond memory", [&] { return transform_entry_mesh(e, 7, 4000000, 10.0f); }},
        {"nan depth", [&] { return transform_entry_mesh(e, 22, 0, NAN); }},
        {"infinite angle", [&] { return transform_entry_mesh(e, 99, 1, INFINITY); }},
    };
    for (const auto& c : cases) {
        box.ui.messages.clear();
        const MeshEditResult result = c.run();
        EXPECT_FALSE(result.changed) << c.what;
        EXPECT_FALSE(result.refusal.empty()) << c.what;
        ASSERT_EQ(box.ui.messages.size(), 1u) << c.what;
        EXPECT_NE(box.ui.messages[0].find(result.refusal), std::string::npos) << c.what;
        EXPECT_EQ(corner_set(e.display_triangles()), corner_set(before)) << c.what;
        EXPECT_NEAR(e.geometry.volume, volume, 1.0f) << c.what;
        EXPECT_EQ(e.part_extruders.size(), 1u) << c.what;
        EXPECT_EQ(e.z_clip, 0.0f) << c.what;
    }
    // A zero factor does nothing, silently.
    box.ui.messages.clear();
    EXPECT_FALSE(scale_entry_xyz(e, 0, 1, 1).changed);
    EXPECT_TRUE(box.ui.messages.empty());
}

TEST(EntryTransforms, ScaleAndClip) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    ASSERT_TRUE(scale_entry_xyz(e, 2, 0.5f, 3).changed);
    EXPECT_NEAR(e.geometry.volume, 1600.0f * 3, 1.0f);
    EXPECT_FLOAT_EQ(e.height, 24.0f);
    ASSERT_TRUE(transform_entry_mesh(e, 22, 0, 4.0f).changed);
    EXPECT_FLOAT_EQ(e.z_clip, 4.0f);
    EXPECT_FLOAT_EQ(e.height, 20.0f);  // the mesh is lowered 4 mm into the bed
    // The clip stays with the entry and is applied again by the next transform, not by a scale.
    ASSERT_TRUE(transform_entry_mesh(e, 2, 0, 0).changed);
    EXPECT_FLOAT_EQ(e.height, 20.0f);
    // A scale rests the mesh on the bed: -4 .. 20 mm halved is 12 mm tall.
    ASSERT_TRUE(scale_entry_xyz(e, 1, 1, 0.5f).changed);
    EXPECT_FLOAT_EQ(e.height, 12.0f);
}

TEST(EntryTransforms, UnknownCodesDoNothing) {
    BoxEntry box;
    for (const int code : {-1, 8, 21, 23, 98, 100})
        EXPECT_FALSE(transform_entry_mesh(box.entry, code, 2, 5.0f).changed) << code;
    EXPECT_TRUE(box.ui.messages.empty());
}

TEST(ForcedPathAngle, WholeTurnsAreTakenOff) {
    const float cases[][2] = {{-90, 270}, {360, 0}, {-360, 360}, {45, 45}, {725, 5}, {-725, 355}, {0, 0}};
    for (const auto& c : cases) EXPECT_NEAR(forced_path_angle(c[0]), c[1], 1e-3f) << c[0];
}

}  // namespace
