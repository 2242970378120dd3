// Model list tiles and the mesh-to-extruder tree over real models, without a display.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Tree_Item.H>
#include <FL/Fl_Value_Input.H>

#include <cstdlib>
#include <memory>

#include "app/model_container.h"
#include "app_test_fixture.h"
#include "support/test_support.h"

namespace {

class ModelListTest : public testing::Test {
  protected:
    // Removing DISPLAY for the whole suite builds the widgets without connecting to a display.
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }

    // Adds a tile for the files to the model list.
    ModelContainer& add_model(const std::string& name, const std::vector<std::string>& files) {
        // Each entry is held by a unique_ptr, so it keeps its address as the vector grows. This
        // matters because the tile keeps a reference to it.
        entries.push_back(std::make_unique<ModelEntry>(name));
        auto* list = app.ui->widgets.as<Fl_Pack>(Kept::model_list);
        // Clearing the current group stops the new tile from being added to whatever group is
        // still open; it is added to the list explicitly.
        Fl_Group::current(nullptr);
        auto* tile = new ModelContainer(0, 0, 200, 110, name.c_str(), app.ui.get(), *entries.back());
        list->add(tile);
        std::vector<std::string> paths;
        // File names are resolved through test_data_path before setup, which must return more than
        // zero.
        for (const std::string& file : files) paths.push_back(test_data_path(file));
        EXPECT_GT(tile->setup(paths, 1, 0, {}, false), 0);
        return *tile;
    }

    // Skips the root and indents two spaces per level below it, the same form as the tree-rows
    // test.
    std::vector<std::string> tree_labels() {
        std::vector<std::string> labels;
        auto* tree = app.ui->widgets.as<Fl_Tree>(Kept::mesh_tree);
        for (Fl_Tree_Item* item = tree->first(); item; item = tree->next(item)) {
            if (item == tree->root()) continue;
            labels.push_back(std::string(static_cast<size_t>(item->depth() - 1) * 2, ' ') + item->label());
        }
        return labels;
    }

    // Returns the first item with that label; items without a label are passed over.
    Fl_Tree_Item* item_labelled(const std::string& label) {
        auto* tree = app.ui->widgets.as<Fl_Tree>(Kept::mesh_tree);
        for (Fl_Tree_Item* item = tree->first(); item; item = tree->next(item)) {
            if (item->label() && label == item->label()) return item;
        }
        return nullptr;
    }

    RecordingUserInterface quiet;  // the inside-out question and messages stay in the test
    AppFixture app;
    std::vector<std::unique_ptr<ModelEntry>> entries;  // the tiles are removed in TearDown, before these go

    void TearDown() override {
        auto* list = app.ui->widgets.as<Fl_Pack>(Kept::model_list);
        list->clear();
    }
};

}  // namespace

TEST_F(ModelListTest, TreeRowsForShellsAndFiles) {
    ModelContainer& teapot = add_model("teapot", {"teapot_open_edges.stl"});
    add_model("cube", {"xyzCalibration_cube.stl"});
    add_model("pair", {"xyzCalibration_cube.stl", "Tolerance_6shells.stl"});
    auto* expand = app.ui->widgets.as<Fl_Choice>(Kept::expand_tree_choice);
    // Choice 2 opens the tree down to the meshes.
    expand->value(2);
    app.ui->rebuild_model_list();

    const size_t teapot_shells = teapot.entry().geometry.shells.size();
    ASSERT_GE(teapot_shells, 3u);
    std::vector<std::string> labels = tree_labels();
    ASSERT_GE(labels.size(), teapot_shells + 1);
    // Only the start of each model row is checked; the volume after "<" depends on the mesh.
    EXPECT_EQ(labels[0].rfind("1 teapot  <", 0), 0u) << labels[0];
    for (size_t i = 0; i < teapot_shells; ++i) EXPECT_EQ(labels[1 + i], "  mesh_" + std::to_string(i));
    size_t at = 1 + teapot_shells;
    EXPECT_EQ(labels[at].rfind("2 cube  <", 0), 0u);
    EXPECT_EQ(labels[at + 1], "  mesh_1");
    EXPECT_EQ(labels[at + 2].rfind("3 pair  <", 0), 0u);
    EXPECT_EQ(labels[at + 3], "  xyzCalibration_cube.stl");
    EXPECT_EQ(labels[at + 4], "    mesh_0");
    EXPECT_EQ(labels[at + 5], "  Tolerance_6shells.stl");
    // The six rows after the Tolerance file row are its meshes, so the count is at + 6 + 6.
    EXPECT_EQ(labels.size(), at + 6 + 6);

    // Objects only: every model row is closed; files: only the two-file model opens.
    expand->value(0);
    app.ui->rebuild_model_list();
    EXPECT_TRUE(item_labelled("mesh_1")->parent()->is_close());
    expand->value(1);
    app.ui->rebuild_model_list();
    EXPECT_TRUE(item_labelled("mesh_1")->parent()->is_close());
    EXPECT_TRUE(item_labelled("Tolerance_6shells.stl")->parent()->is_open());
    EXPECT_TRUE(item_labelled("Tolerance_6shells.stl")->is_close());
}

TEST_F(ModelListTest, AFileRowsExtruderReachesEverySubMeshUnderIt) {
    ModelContainer& pair = add_model("pair", {"xyzCalibration_cube.stl", "Tolerance_6shells.stl"});
    app.ui->widgets.as<Fl_Choice>(Kept::expand_tree_choice)->value(2);
    app.ui->rebuild_model_list();
    auto* tree = app.ui->widgets.as<Fl_Tree>(Kept::mesh_tree);
    tree->select_only(item_labelled("Tolerance_6shells.stl"), 0);
    // Rebuilds are counted from zero so that exactly one is seen for the change.
    app.view.rebuilds = 0;
    // The file row is selected, so every part under that file gets choice 2. Here that is parts 1
    // to 6, while the cube's part 0 stays -1.
    app.ui->set_mesh_extruder(2);
    const std::vector<PartExtruder>& parts = pair.entry().part_extruders;
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[0].choice, -1) << "the cube's mesh keeps its default";
    for (size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i].choice, 2) << i;
    EXPECT_EQ(app.view.rebuilds, 1);

    // Selecting a mesh row selects its model and offers the priority only for models of several parts.
    tree->select_only(item_labelled("xyzCalibration_cube.stl"), 0);
    app.ui->select_tree_model();
    EXPECT_EQ(app.ui->selected_tree_model, 0);
    EXPECT_EQ(app.view.selected.back(), 0);
    EXPECT_TRUE(app.ui->widgets.get(Kept::priority_set_button)->active());
    EXPECT_STREQ(app.ui->widgets.as<Fl_Input>(Kept::priority_input)->value(), "1234");

    // After "31" is applied, the two arrays are inverse permutations of each other:
    // slot_extruder[0] is 3 and extruder_slot[3] is 0, and the same holds for each of the four.
    app.ui->widgets.as<Fl_Input>(Kept::priority_input)->value("31");
    app.ui->apply_priority_text();
    EXPECT_EQ(pair.entry().extruder_order_text, "31");
    const int8_t levels[4] = {2, 1, 3, 0};
    const int8_t extruders[4] = {3, 1, 0, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pair.entry().extruder_slot[i], levels[i]);
        EXPECT_EQ(pair.entry().slot_extruder[i], extruders[i]);
    }
}

TEST_F(ModelListTest, TileControlsApplyThroughTheEntry) {
    ModelContainer& cube = add_model("cube", {"xyzCalibration_cube.stl"});
    ASSERT_NE(cube.count_control(), nullptr);
    EXPECT_STREQ(cube.count_control()->label(), "Count");
    EXPECT_STREQ(cube.height_control()->label(), "Height");
    EXPECT_STREQ(cube.angle_control()->label(), "\xC2\xBA");
    EXPECT_STREQ(cube.delete_control()->label(), "X");
    EXPECT_STREQ(cube.lock_control()->label(), "Lock\nPaths");
    EXPECT_STREQ(cube.count_control()->tooltip(), "How many to print");
    EXPECT_NE(std::string(cube.tooltip()).find("Size: "), std::string::npos);
    // The count control sits 80 pixels in from the right edge of the 200-wide tile.
    EXPECT_EQ(cube.count_control()->x(), cube.x() + 200 - 80);
    const float original = cube.entry().original_height;
    ASSERT_GT(original, 0);

    // Applying wraps -15 to 345, labels 1.5 times the original height "Height 150%", and causes
    // exactly one arrange.
    cube.angle_control()->value(-15);
    cube.height_control()->value(original * 1.5f);
    cube.count_control()->value(3);
    app.view.arranges = 0;
    cube.apply_widgets();
    EXPECT_EQ(cube.angle_control()->value(), 345);
    EXPECT_STREQ(cube.height_control()->label(), "Height 150%");
    EXPECT_EQ(cube.entry().copy_count, 3u);
    EXPECT_EQ(app.view.arranges, 1);

    // Asking to delete sets the count to 0 and flags the entry.
    cube.request_delete();
    EXPECT_EQ(cube.count_control()->value(), 0);
    EXPECT_TRUE(cube.entry().delete_requested);
}
