// Parts left out of a print: files of a model that the slice made nothing of (too low for a layer, too
// small across, void by choice, or printed), whole models that were refused beside models that print, and
// the message that names them.
#include "printjob/left_out_parts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/mesh_test_shapes.h"
#include "geometry/stl_file.h"
#include "printjob/entry_mesh_edits.h"
#include "printjob/slicing_driver.h"
#include "support/case_names.h"
#include "support/slice_fixture.h"
#include "support/test_support.h"

namespace {

// A second file beside the cube in one model, and what the slice must say of it.
struct PartRow {
    const char* what;
    std::vector<float> soup;  // the second file's facets
    bool void_part = false;   // its part is given the void extruder
    bool left_out = false;
    LeftOutReason reason = LeftOutReason::no_path;
};

void PrintTo(const PartRow& row, std::ostream* out) {
    *out << row.what;
}

class SecondFile : public testing::TestWithParam<PartRow> {};

// The slice's request with the quick settings (0.3 mm layers, 0.5 mm cells).
SliceAllRequest quick_request() {
    SliceAllRequest request;
    request.settings = quick_slice_settings();
    request.job = fixture_job_options();
    request.ram_warning_mb = 1e9f;
    request.num_extruders = 1;
    return request;
}

}  // namespace

TEST_P(SecondFile, IsNamedWhenNothingOfItIsPrinted) {
    const PartRow& row = GetParam();
    TempDir dir;
    ASSERT_EQ(write_stl_binary(dir.file("second.stl"), row.soup), 1);
    ModelEntry entry("cube and second");
    ASSERT_GE(
        entry.setup({test_data_path("xyzCalibration_cube.stl"), dir.file("second.stl")}, 1, 0, {}, false),
        2.0f);
    ASSERT_EQ(entry.part_extruders.size(), entry.geometry.shells.size());
    if (row.void_part) {
        for (size_t k = 0; k < entry.geometry.shells.size(); ++k)
            if (entry.geometry.shells[k].file_index == 1) entry.part_extruders[k].choice = 0;
    }
    const SliceRunReport report = slice_all_models({&entry}, quick_request());
    ASSERT_EQ(report.outcomes.at(0).outcome, SliceOutcome::sliced);
    ASSERT_TRUE(prints_anything(entry));

    const std::vector<LeftOutPart> parts = parts_left_out(entry);
    ASSERT_EQ(parts.size(), row.left_out ? 1u : 0u);
    if (!row.left_out) return;
    EXPECT_EQ(parts[0].name, dir.file("second.stl"));
    EXPECT_EQ(parts[0].reason, row.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondFile,
    testing::Values(PartRow{"a box beside the cube", box_soup(40, 0, 0, 45, 5, 5)},
                    PartRow{"a box on the cube", box_soup(0, 0, 0, 0.05f, 0.05f, 25)},
                    PartRow{"a dot lower than a layer", box_soup(40, 40, 0, 40.05f, 40.05f, 0.05f), false,
                            true, LeftOutReason::no_layer},
                    PartRow{"a plate of no height", box_soup(40, 0, 0, 60, 20, 0), false, true,
                            LeftOutReason::no_layer},
                    PartRow{"a block lower than a layer", box_soup(40, 0, 0, 50, 10, 0.01f), false, true,
                            LeftOutReason::no_layer},
                    PartRow{"a needle narrower than a cell", box_soup(40, 40, 0, 40.05f, 40.05f, 2), false,
                            true, LeftOutReason::too_small},
                    PartRow{"a void dot", box_soup(40, 40, 0, 40.05f, 40.05f, 0.05f), true}),
    CaseNameFrom<&PartRow::what>{});

// A file lowered into the bed whole is left out by choice and not named; one that still stands above it
// with too little height is.
TEST(LeftOutParts, WhatALoweredModelHasBelowTheBedIsNotNamed) {
    TempDir dir;
    ASSERT_EQ(write_stl_binary(dir.file("low.stl"), box_soup(40, 0, 0, 50, 10, 2)), 1);
    ASSERT_EQ(write_stl_binary(dir.file("lid.stl"), box_soup(40, 20, 0, 50, 30, 3.05f)), 1);
    ModelEntry entry("cube and two");
    ASSERT_GE(
        entry.setup({test_data_path("xyzCalibration_cube.stl"), dir.file("low.stl"), dir.file("lid.stl")}, 1,
                    0, {}, false),
        3.0f);
    ASSERT_TRUE(
        transform_entry_mesh(entry, static_cast<int32_t>(EntryTransform::lower_into_bed), 0, 3.0f).changed);
    ASSERT_EQ(slice_all_models({&entry}, quick_request()).outcomes.at(0).outcome, SliceOutcome::sliced);
    const std::vector<LeftOutPart> parts = parts_left_out(entry);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, dir.file("lid.stl"));
    EXPECT_EQ(parts[0].reason, LeftOutReason::no_layer);
    EXPECT_NEAR(parts[0].height_mm, 0.05f, 0.01f);
}

// A model the slicing refused beside one that prints is left out whole, with the slicing's reason; one
// that printed is not.
TEST(LeftOutParts, ARefusedModelIsLeftOutWhole) {
    TempDir dir;
    ASSERT_EQ(write_stl_binary(dir.file("dot.stl"), box_soup(0, 0, 0, 0.05f, 0.05f, 0.05f)), 1);
    auto cube = std::make_unique<ModelEntry>("cube");
    ASSERT_TRUE(load_test_entry(*cube, "xyzCalibration_cube.stl"));
    auto dot = std::make_unique<ModelEntry>("dot");
    ASSERT_GE(dot->setup({dir.file("dot.stl")}, 1, 0, {}, false), 1.0f);
    const SliceRunReport report = slice_all_models({cube.get(), dot.get()}, quick_request());
    ASSERT_EQ(report.outcomes.at(1).outcome, SliceOutcome::refused);

    EXPECT_TRUE(parts_left_out(*cube).empty());
    const std::vector<LeftOutPart> parts = parts_left_out(*dot, report.outcomes[1].reason);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, dir.file("dot.stl"));
    EXPECT_EQ(parts[0].reason, LeftOutReason::not_sliced);
    EXPECT_EQ(parts[0].refusal, report.outcomes[1].reason);
}

TEST(LeftOutParts, TheMessageNamesEachPartWithItsReason) {
    std::vector<LeftOutPart> parts(4);
    parts[0] = {"low.stl", LeftOutReason::no_layer, 0.05f, 20.0f, {}};
    parts[1] = {"dot.stl", LeftOutReason::too_small, 2.0f, 0.049999f, {}};
    parts[2] = {"fin.stl", LeftOutReason::no_path, 10.0f, 15.0f, {}};
    parts[3] = {"m.stl', 'n.stl", LeftOutReason::not_sliced, 0.0f, 0.0f, "Cannot slice with these settings."};
    EXPECT_EQ(left_out_message(parts, 0.132f, 0.4f),
              "Left out of the print, as nothing of it was sliced:\n"
              "'low.stl': its height of 0.05 mm holds no layer (layers of 0.132 mm)\n"
              "'dot.stl': it is 0.05 mm across, narrower than the extrusion width of 0.4 mm\n"
              "'fin.stl': no path came of it (its walls are thinner than the extrusion width of 0.4 mm, most "
              "likely)\n"
              "'m.stl', 'n.stl': Cannot slice with these settings.");
}
