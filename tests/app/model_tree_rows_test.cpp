/*
 * Checks how model_tree_rows turns a list of sources into flat rows for each expansion level, with
 * the depth, label, part, part value, icon, model index and open state of each row. labels()
 * writes each row indented two spaces per depth, so a whole tree compares as one list of strings.
 */
#include <gtest/gtest.h>

#include "app/model_tree_rows.h"

namespace {

std::vector<std::string> labels(const std::vector<ModelTreeRow>& rows) {
    std::vector<std::string> out;
    for (const ModelTreeRow& row : rows) out.push_back(std::string(row.depth * 2, ' ') + row.label);
    return out;
}

ModelTreeSource teapot() {
    return {"teapot", 12.34, {"/data/teapot.stl"}, {0, 0, 0}, {-1, 2, 0}, true};
}
ModelTreeSource cube() {
    return {"cube", 8.0, {"C:\\parts\\cube.stl"}, {0}, {}, true};
}
ModelTreeSource two_files() {
    return {"pair", 1.05, {"/a/left.stl", "/b/right.stl"}, {1, 0, 1}, {1, 2, 3}, true};
}

}  // namespace

// The hidden model gives no rows but still takes number 2, so cube is "3" and pair "4". The model
// field stays zero-based, so pair's rows have model 3. Volumes show one decimal, so 12.34 shows as
// 12.3 and 1.05 as 1.1.
TEST(ModelTreeRows, ShellsFilesAndNumbering) {
    const ModelTreeSource hidden{"ghost", 0, {}, {}, {}, false};
    const std::vector<ModelTreeRow> rows =
        model_tree_rows({teapot(), hidden, cube(), two_files()}, expand_meshes);
    const std::vector<std::string> expected{
        "1 teapot  <12.3 cm3>", "  mesh_0",   "  mesh_1",   "  mesh_2",    "3 cube  <8.0 cm3>", "  mesh_1",
        "4 pair  <1.1 cm3>",    "  left.stl", "    mesh_0", "  right.stl", "    mesh_0",        "    mesh_1",
    };
    EXPECT_EQ(labels(rows), expected);
    // Mesh rows map to parts in file order; their icons show the part's extruder value.
    EXPECT_EQ(rows[2].part, 1);
    EXPECT_EQ(rows[2].part_value, 2);
    EXPECT_EQ(rows[5].part, 0);
    EXPECT_EQ(rows[5].part_value, -1);
    EXPECT_EQ(rows[8].part, 0);
    EXPECT_EQ(rows[8].part_value, 1);
    EXPECT_EQ(rows[10].part, 1);
    EXPECT_EQ(rows[11].part, 2);
    // File rows carry the file icon and no part.
    EXPECT_EQ(rows[7].icon, TreeIcon::file);
    EXPECT_EQ(rows[7].part, -1);
    EXPECT_EQ(rows[11].model, 3);
}

// The row indices are the same at every level: 0 is teapot, 4 is pair after teapot's three meshes,
// and 5 is left.stl. Only the open flags change with the level.
TEST(ModelTreeRows, ExpansionLevels) {
    const struct {
        int expansion;
        bool single_file_model_open, multi_file_model_open, file_open;
    } rows[] = {
        {expand_objects, false, false, false},
        {expand_files, false, true, false},
        {expand_meshes, true, true, true},
    };
    for (const auto& row : rows) {
        const std::vector<ModelTreeRow> tree = model_tree_rows({teapot(), two_files()}, row.expansion);
        EXPECT_EQ(tree[0].open, row.single_file_model_open) << row.expansion;
        EXPECT_EQ(tree[4].open, row.multi_file_model_open) << row.expansion;
        EXPECT_EQ(tree[5].open, row.file_open) << row.expansion;
    }
}
