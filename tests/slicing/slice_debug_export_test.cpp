/*
 * Tests the debug dumps of a slice: an integer grid with a header and numbers four to a line, a
 * float grid as numbers or signs, and numbers that ignore the program's locale. The export tests
 * build on `prepared_cube`, which loads and prepares the calibration cube and can cut one layer.
 * `export_slice_debug` writes its four files only once the layer has been cut. It returns the
 * paths it failed to write and shows one message for them.
 */
#include "slicing/slice_debug_export.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "slicing/layer_cut.h"
#include "slicing/slicing_test_models.h"

namespace {

TEST(SliceDebugDump, IntGridCodesAndNumbersFourToALine) {
    TempDir dir;
    const std::string name = dir.file("grid.AStar.txt");
    ASSERT_TRUE(dump_int_grid({0, 3, -2}, 3, 1, {1.2f, 2.6f, 3.0f, 4.4f, 5.5f}, name));
    // The header is width, height and the count of numbers (3 1 5), then the grid codes, then the
    // five numbers rounded (1.2→1, 5.5→6), four to a line.
    EXPECT_EQ(read_file_bytes(name), "3 1 5\n 0 6 5\n1 3 3 4\n6");
}

TEST(SliceDebugDump, GridTextInNumberAndSignForms) {
    TempDir dir;
    const std::vector<float> grid = {0.0f, 3.0f, -2.0f, 4.0f, NAN, -0.25f};
    ASSERT_TRUE(dump_grid_text(grid, 3, 2, 4.0f, dir.file("n.csv"), false));
    // The cell equal to the 4.0 argument and the NaN cell are written as nothing; every other cell
    // has three decimals, and each cell is followed by a comma.
    EXPECT_EQ(read_file_bytes(dir.file("n.csv")), "0.000,3.000,-2.000,\n,,-0.250,\n");
    ASSERT_TRUE(dump_grid_text(grid, 3, 2, 4.0f, dir.file("s.txt"), true));
    // In sign form, cells 0 and 3 become '#', negative cells '.', and the 4.0 and NaN cells a
    // space.
    EXPECT_EQ(read_file_bytes(dir.file("s.txt")), "##.\n  .\n");
    ASSERT_TRUE(dump_grid_text({}, 0, 0, 1.0f, dir.file("empty.csv"), false));
    EXPECT_EQ(read_file_bytes(dir.file("empty.csv")), "");
}

TEST(SliceDebugDump, NumbersIgnoreTheProgramLocale) {
    TempDir dir;
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be missing; then the test checks the C locale only
    ASSERT_TRUE(dump_grid_text({1.5f}, 1, 1, 9.0f, dir.file("l.csv"), false));
    // The locale is restored before comparing, so only the writing ran under the changed locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(read_file_bytes(dir.file("l.csv")), "1.500,\n");
}

// The prepared cube and the Z of its layer `index`, cut when `cut` is set.
float prepared_cube(ModelGeometry& model, int32_t index, bool cut) {
    const SliceSettings settings = quick_slice_settings();
    // Returns -1 on a failed load, which callers catch by asserting a Z above 0.
    if (!load_and_prepare(model, "xyzCalibration_cube.stl", settings)) return -1.0f;
    // Walks the ordered layer centres to the `index`-th one, so `index` must be below their count.
    const float z = *std::next(model.layer_centres.begin(), index);
    if (cut)
        slice_layer(model, z, index, settings.layer_thickness_mm, settings.num_ISOs, settings.infill_style);
    return z;
}

TEST(SliceDebugExport, ASlicedLayerWritesItsFilesAnUnslicedModelNone) {
    RecordingUserInterface ui;
    TempDir dir;
    ModelGeometry model;
    const float z = prepared_cube(model, 10, false);
    ASSERT_GT(z, 0.0f);
    // A layer that was never cut reports no failures and leaves the folder empty.
    EXPECT_TRUE(export_slice_debug(model, z, dir.file("cube"), {}).empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    const SliceSettings settings = quick_slice_settings();
    slice_layer(model, z, 10, settings.layer_thickness_mm, settings.num_ISOs, settings.infill_style);
    std::map<float, PathList> paths;
    ToolPath path;
    // Two x,y pairs, one segment; its four floats give the 4 in the AStar header checked below.
    path.points = {0.0f, 0.0f, 1.0f, 1.0f};
    paths[z].push_back(path);
    EXPECT_TRUE(export_slice_debug(model, z, dir.file("cube"), paths).empty());
    for (const char* suffix : {"_2d.csv", "_sign2d.txt", ".AStar.txt", "_ID.csv"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("cube") + suffix))) << suffix;
    EXPECT_FALSE(std::filesystem::exists(dir.file("cube_Support.csv")));
    const std::string sign = read_file_bytes(dir.file("cube_sign2d.txt"));
    EXPECT_NE(sign.find('.'), std::string::npos);
    EXPECT_NE(sign.find('#'), std::string::npos);
    const std::string astar = read_file_bytes(dir.file("cube.AStar.txt"));
    EXPECT_EQ(
        astar.rfind(std::to_string(model.grid_width) + " " + std::to_string(model.grid_height) + " 4\n", 0),
        0u);
    EXPECT_TRUE(ui.messages.empty());
}

TEST(SliceDebugExport, FilesThatCannotBeWrittenAreReported) {
    RecordingUserInterface ui;
    TempDir dir;
    ModelGeometry model;
    const float z = prepared_cube(model, 0, true);
    ASSERT_GT(z, 0.0f);
    const std::string base = dir.file("missing_folder/cube");
    // The folder does not exist, so every write fails and each path comes back in writing order.
    const std::vector<std::string> failed = export_slice_debug(model, z, base, {});
    EXPECT_EQ(failed, (std::vector<std::string>{base + "_2d.csv", base + "_sign2d.txt", base + ".AStar.txt",
                                                base + "_ID.csv"}));
    // All failures share one message, which names at least the last file.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find(base + "_ID.csv"), std::string::npos);
}

}  // namespace
