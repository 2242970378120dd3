// Model list entries without their window: set-up from triangles and from files, the inside-out question,
// the extruder tables, and every control change through apply_controls.
#include "printjob/model_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/mesh_test_shapes.h"
#include "geometry/stl_file.h"
#include "support/test_support.h"

namespace {

// A 20 x 10 x 8 mm box entry set up from triangles, with two copies.
struct BoxEntry {
    RecordingUserInterface ui;
    ModelEntry entry{"box"};
    BoxEntry() { entry.setup({}, 2, 0.0f, box_soup(0, 0, 0, 20, 10, 8), false); }
};

TEST(ModelEntry, SetUpFromTrianglesTakesHeightAngleAndOneDefaultPart) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    EXPECT_EQ(e.part_count, 1);
    ASSERT_EQ(e.part_extruders.size(), 1u);
    EXPECT_EQ(e.part_extruders[0].choice, -1);
    for (int32_t value : e.part_extruders[0].reserved) EXPECT_EQ(value, -1);
    EXPECT_FLOAT_EQ(e.height, 8.0f);
    EXPECT_FLOAT_EQ(e.original_height, 8.0f);
    EXPECT_EQ(e.copy_count, 2u);
    EXPECT_EQ(e.controls_shown.count, 2.0);
    EXPECT_FLOAT_EQ(e.controls_shown.height_mm, 8.0f);
    EXPECT_GE(e.angle, 0);
    EXPECT_LT(e.angle, 360);
    EXPECT_EQ(e.display_triangles().size(), 12u * 9u);
    EXPECT_EQ(e.original_triangles(), e.display_triangles());
    EXPECT_EQ(e.original_triangles().data(), e.display_triangles().data());  // one array, not a copy
    ASSERT_EQ(e.original_part_ends.size(), 1u);
    EXPECT_EQ(e.original_part_ends[0], 12 * 9);
    EXPECT_FALSE(e.has_mesh_errors);
    EXPECT_TRUE(box.ui.questions.empty());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(e.extruder_slot[k], 3 - k);
        EXPECT_EQ(e.slot_extruder[k], 3 - k);
    }
    EXPECT_NE(e.tooltip_text().find("Size: 20.0 x 10.0 x 8.0 [mm]"), std::string::npos) << e.tooltip_text();
}

// A mesh that cannot be built yields no part records, and the result is handed back as it is.
TEST(ModelEntry, FailedLoadMakesNoPartRecords) {
    RecordingUserInterface ui;
    ModelEntry entry("broken");
    const std::vector<float> two_triangles(18, 1.0f);
    EXPECT_LT(entry.setup({}, 1, 0.0f, two_triangles, false), 0.0f);
    EXPECT_TRUE(entry.part_extruders.empty());
    EXPECT_EQ(entry.part_count, 0);
    EXPECT_FALSE(entry.has_mesh());

    ModelEntry missing("missing");
    EXPECT_LT(missing.setup({test_data_path("no_such_model.stl")}, 1, 0.0f, {}, false), 1.0f);
    EXPECT_TRUE(missing.part_extruders.empty());
}

// A box with a hollow box inside (its faces turned inwards) and a separate box beside it: the hollow one
// comes out inside out, so the entry asks; all-outward meshes ask nothing.
TEST(ModelEntry, InsideOutPartsAreFixedOrMappedAsVoid) {
    TempDir dir;
    std::vector<float> soup = box_soup(0, 0, 0, 30, 30, 30);
    std::vector<float> hollow = box_soup(10, 10, 10, 20, 20, 20);
    for (size_t t = 0; t < hollow.size(); t += 9)  // swap two corners: faces point inwards
        for (int k = 0; k < 3; ++k) std::swap(hollow[t + 3 + k], hollow[t + 6 + k]);
    soup.insert(soup.end(), hollow.begin(), hollow.end());
    const std::string mixed = dir.file("mixed.stl");
    ASSERT_GT(write_stl_binary(mixed, soup), 0);
    const std::string plain = dir.file("plain.stl");
    std::vector<float> two = box_soup(0, 0, 0, 10, 10, 10);
    append_box_soup(two, 20, 0, 0, 30, 10, 10);
    ASSERT_GT(write_stl_binary(plain, two), 0);

    struct Row {
        std::string file;
        std::vector<int> answers;
        size_t questions;
        int void_parts;
    };
    const Row rows[] = {
        {mixed, {}, 1, 0},   // default answer: fix the mistakes
        {mixed, {1}, 1, 1},  // map the hollow spaces as void
        {plain, {1}, 0, 0},  // nothing inside out: no question
    };
    for (const Row& row : rows) {
        RecordingUserInterface ui;
        ui.scripted_answers = row.answers;
        ModelEntry entry("parts");
        EXPECT_EQ(entry.setup({row.file}, 1, 0.0f, {}, false), 2.0f) << row.file;
        ASSERT_EQ(entry.part_extruders.size(), 2u);
        EXPECT_EQ(ui.questions.size(), row.questions) << row.file;
        if (row.questions) {
            EXPECT_NE(ui.questions[0].find("Should Plyvander:"), std::string::npos);
        }
        int voids = 0;
        for (const PartExtruder& part : entry.part_extruders) voids += part.choice == 0;
        EXPECT_EQ(voids, row.void_parts) << row.file;
    }
}

TEST(ModelEntry, ControlsAreSettledAndWrittenBack) {
    struct Row {
        const char* what;
        double count;
        float height_scale;  // of the original height; 0 = the control shows 0
        double angle;
        double count_shown;
        double angle_shown;
        const char* label;
        bool paths_cleared;
    };
    const Row rows[] = {
        {"count rounds", 2.6, 1.0f, 0.0, 3.0, 0.0, "Height", false},
        {"count zero", 0.0, 1.0f, 0.0, 0.0, 0.0, "Height", false},
        {"negative count", -4.0, 1.0f, 0.0, 0.0, 0.0, "Height", false},
        {"angle above a turn", 1.0, 1.0f, 400.0, 1.0, 40.0, "Height", false},
        {"negative angle", 1.0, 1.0f, -15.0, 1.0, 345.0, "Height", false},
        {"one and a half times", 1.0, 1.5f, 0.0, 1.0, 0.0, "Height 150%", true},
        {"height 0 keeps the mesh", 1.0, 0.0f, 0.0, 1.0, 0.0, "Height", false},
    };
    for (const Row& row : rows) {
        BoxEntry box;
        ModelEntry& e = box.entry;
        e.layer_paths[0.3f] = PathList(1);
        e.layers[0.3f] = LayerPaths{};
        e.slice_current = true;
        EntryControls controls = e.controls_shown;
        controls.count = row.count;
        controls.height_mm = e.original_height * row.height_scale;
        controls.angle_degrees = row.angle;
        e.apply_controls(controls);
        EXPECT_EQ(controls.count, row.count_shown) << row.what;
        EXPECT_EQ(e.copy_count, static_cast<uint32_t>(row.count_shown)) << row.what;
        EXPECT_EQ(controls.angle_degrees, row.angle_shown) << row.what;
        EXPECT_EQ(e.angle, static_cast<int32_t>(row.angle_shown)) << row.what;
        EXPECT_EQ(controls.height_label, row.label) << row.what;
        const float expected_height = row.height_scale > 0.0f ? 8.0f * row.height_scale : 8.0f;
        EXPECT_FLOAT_EQ(e.height, expected_height) << row.what;
        EXPECT_FLOAT_EQ(controls.height_mm, expected_height) << row.what;
        EXPECT_NEAR(e.geometry.bounds_max.z - e.geometry.bounds_min.z, expected_height, 1e-4) << row.what;
        EXPECT_EQ(e.layer_paths.empty(), row.paths_cleared) << row.what;
        EXPECT_EQ(e.layers.empty(), row.paths_cleared) << row.what;
        EXPECT_EQ(e.slice_current, !row.paths_cleared) << row.what;
        EXPECT_TRUE(box.ui.messages.empty()) << row.what;
    }
}

TEST(ModelEntry, TurningEmptiesTheFootprintCacheAndRebuildsTheDisplay) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    e.footprint_bits = {1, 2, 3};
    e.footprint_width = 3;
    const std::vector<float> before = e.display_triangles();
    EntryControls controls = e.controls_shown;
    controls.angle_degrees = e.angle + 90.0;
    const ControlChanges changes = e.apply_controls(controls);
    EXPECT_TRUE(changes.angle);
    EXPECT_FALSE(changes.height);
    EXPECT_TRUE(e.footprint_bits.empty());
    EXPECT_EQ(e.footprint_width, 0);
    EXPECT_NE(e.display_triangles(), before);
    // The same values again change nothing.
    EXPECT_FALSE(e.apply_controls(controls).any());
}

// The normals are built when the view first asks for them, for the turn the display triangles were built
// with: a slicing run that turns the model for a moment meanwhile (prime walls) does not tilt the shading.
TEST(ModelEntry, DisplayNormalsFollowTheDisplayedTurn) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    EntryControls controls = e.controls_shown;
    controls.angle_degrees = e.angle + 90.0;
    ASSERT_TRUE(e.apply_controls(controls).angle);
    std::vector<float> positions, normals, extra;
    e.geometry.build_display_arrays(positions, normals, extra);
    ASSERT_EQ(positions, e.display_triangles());

    const float turn = e.geometry.rotation;
    e.geometry.set_angle(0);
    EXPECT_EQ(e.display_normals(), normals);
    e.geometry.set_angle(e.angle);
    EXPECT_EQ(e.geometry.rotation, turn);
    EXPECT_EQ(e.display_normals(), normals);
}

// A model that is only sliced never has its display arrays built: they are made when first asked for (the
// window's drawing), forgotten when the turn changes, and the originals outlive both.
TEST(ModelEntry, DisplayArraysAreBuiltWhenFirstAskedFor) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    EXPECT_FALSE(e.display_arrays_held());
    std::vector<float> positions, normals, extra;
    e.geometry.build_display_arrays(positions, normals, extra);
    EXPECT_EQ(e.display_triangles(), positions);
    EXPECT_TRUE(e.display_arrays_held());
    EXPECT_EQ(e.display_normals(), normals);
    EXPECT_TRUE(e.edge_segments().empty());
    EXPECT_EQ(e.edge_group_ends().size(), 5u);
    EXPECT_TRUE(e.error_markers().empty());

    EntryControls controls = e.controls_shown;
    controls.angle_degrees = e.angle + 90.0;
    ASSERT_TRUE(e.apply_controls(controls).angle);
    EXPECT_FALSE(e.display_arrays_held());
    EXPECT_EQ(e.original_triangles(), positions);
    controls.height_mm = 2.0f * e.height;
    ASSERT_TRUE(e.apply_controls(controls).height);
    EXPECT_EQ(e.original_triangles(), positions);
    EXPECT_FALSE(e.display_arrays_held());
}

// Count typed far beyond reason is capped (with a message) instead of reaching the packer.
TEST(ModelEntry, CopyCountIsCapped) {
    BoxEntry box;
    EntryControls controls = box.entry.controls_shown;
    controls.count = 1e9;
    EXPECT_TRUE(box.entry.apply_controls(controls).count);
    EXPECT_EQ(box.entry.copy_count, kMostCopiesPerEntry);
    EXPECT_EQ(controls.count, static_cast<double>(kMostCopiesPerEntry));
    ASSERT_EQ(box.ui.messages.size(), 1u);
    EXPECT_NE(box.ui.messages[0].find("10000"), std::string::npos);
    controls.count = std::nan("");
    box.entry.apply_controls(controls);
    EXPECT_EQ(box.entry.copy_count, 0u);
}

TEST(ModelEntry, RequestsAndHeightSetter) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    e.selected = true;
    EXPECT_FALSE(e.set_height(-1.0f).any());
    EXPECT_TRUE(e.set_height(16.0f).height);
    EXPECT_FLOAT_EQ(e.height, 16.0f);
    EXPECT_EQ(e.controls_shown.height_label, "Height 200%");
    e.request_reload();
    EXPECT_TRUE(e.reload_requested);
    EXPECT_FALSE(e.selected);
    EXPECT_EQ(e.copy_count, 2u);
    e.request_delete();
    EXPECT_TRUE(e.delete_requested);
    EXPECT_EQ(e.copy_count, 0u);
    EXPECT_EQ(e.controls_shown.count, 0.0);
}

// A mesh rebuilt from a scaled model takes its height as the original one: the label loses its percentage.
TEST(ModelEntry, ANewMeshShowsThePlainHeightLabel) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    e.set_height(4.0f);
    EXPECT_EQ(e.controls_shown.height_label, "Height 50%");
    e.reset_from_mesh();
    EXPECT_FLOAT_EQ(e.original_height, e.height);
    EXPECT_EQ(e.controls_shown.height_label, "Height");
}

// Set up again (a reload), a placement fixed from the command line keeps its turn.
TEST(ModelEntry, AFixedPlacementKeepsItsTurnThroughASecondSetUp) {
    BoxEntry box;
    ModelEntry& e = box.entry;
    e.set_fixed_placement(5, 5, 30);
    EXPECT_EQ(e.angle, 30);
    e.setup({}, 1, 0.0f, box_soup(0, 0, 0, 20, 10, 8), false);
    EXPECT_EQ(e.angle, 30);
    EXPECT_EQ(e.controls_shown.angle_degrees, 30);
    EXPECT_TRUE(e.controls_shown.fixed);
}

TEST(ModelEntry, GeneratedEntryIsKnownByItsLabelAlone) {
    EXPECT_TRUE(ModelEntry(kGeneratedPathsLabel).is_generated_paths());
    EXPECT_FALSE(ModelEntry("/Auto/Gen/Paths").is_generated_paths());
    EXPECT_FALSE(ModelEntry("boat.stl").is_generated_paths());
}

}  // namespace

namespace {

TEST(ExtruderTables, OrderTextGivesInversePermutations) {
    struct Row {
        const char* text;
        std::vector<int> slot_of_extruder;  // extruders 1..4
    };
    const Row rows[] = {
        {"1234", {3, 2, 1, 0}}, {"", {3, 2, 1, 0}},     {"31", {2, 1, 3, 0}},
        {"4321", {0, 1, 2, 3}}, {"3311", {2, 1, 3, 0}}, {"x2y", {2, 3, 1, 0}},
    };
    for (const Row& row : rows) {
        int8_t slot[4], extruder[4];
        extruder_tables_from_text(row.text, slot, extruder);
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(slot[e], row.slot_of_extruder[static_cast<size_t>(e)])
                << row.text << " extruder " << e + 1;
            EXPECT_EQ(extruder[slot[e]], e) << row.text;
        }
    }
    // Any text gives a permutation and its inverse.
    uint32_t seed = 12345;
    for (int trial = 0; trial < 500; ++trial) {
        std::string text;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text.push_back(static_cast<char>('0' + (seed >> 24) % 7));
        }
        int8_t slot[4], extruder[4];
        extruder_tables_from_text(text, slot, extruder);
        for (int e = 0; e < 4; ++e) {
            ASSERT_GE(slot[e], 0) << text;
            ASSERT_LE(slot[e], 3) << text;
            ASSERT_EQ(extruder[slot[e]], e) << text;
        }
    }
}

}  // namespace
