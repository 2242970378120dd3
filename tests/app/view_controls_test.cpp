// The main window's view controls over the bed model, the layer readout, the model tile's menu, the
// All Models commands and the print estimate's effect on the drawn paths, without a display.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Value_Input.H>

#include <cstdlib>
#include <memory>

#include "app/bed_view_link.h"
#include "app/main_menu.h"
#include "app/model_container.h"
#include "app_test_fixture.h"
#include "geometry/mesh_test_shapes.h"
#include "support/test_support.h"
#include "view/bed_model.h"

namespace {

// Fixture for the view controls with no display. SetUp points the UI's view at a BedViewLink over
// the local `bed`, so every control callback below lands on `bed` and not on the fixture's own
// bed. TearDown puts the fixture's view back before the members are destroyed.
class ViewControls : public testing::Test {
  protected:
    // Runs once, before any test of the suite, so creating widgets and running their callbacks
    // never reaches a display server.
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }
    void SetUp() override { app.ui->view = &link; }
    void TearDown() override { app.ui->view = &app.view; }

    // Adds a model tile for a box of the given height. Its ModelEntry is owned by `entries`, and
    // the tile itself is handed to the UI's model list pack.
    ModelContainer& add_box(const std::string& name, float height) {
        entries.push_back(std::make_unique<ModelEntry>(name));
        auto* list = app.ui->widgets.as<Fl_Pack>(Kept::model_list);
        // FLTK widget constructors add themselves to the current group. Clearing it means the tile
        // joins only the model list, through the explicit add below.
        Fl_Group::current(nullptr);
        auto* tile = new ModelContainer(0, 0, 200, 110, name.c_str(), app.ui.get(), *entries.back());
        list->add(tile);
        // setup must report a positive result for the box mesh; the tests rely on the entry's
        // height equalling `height`.
        EXPECT_GT(tile->setup({}, 1, 0, box_soup(0, 0, 0, 10, 10, height), false), 0);
        return *tile;
    }

    // Scripted answers for the prompts that the menu commands raise, such as the factor typed for
    // a scale.
    RecordingUserInterface recording;
    AppFixture app;
    BedModel bed;
    BedViewLink link{bed};
    std::vector<std::unique_ptr<ModelEntry>> entries;
};

TEST_F(ViewControls, ModeRadiosCheckAndSlidersReachTheBed) {
    // operator[] creates three empty layers; only their keys matter to the slider and the readout.
    for (float key : {0.2f, 0.4f, 0.6f}) bed.bed_layers[key];
    auto* slider = app.ui->widgets.as<Fl_Valuator>(Kept::layer_slider);
    app.ui->widgets.as<Fl_Widget>(Kept::models_paths_radio)->do_callback();
    EXPECT_EQ(bed.view_mode, 1);
    // With three layers the slider runs from -2 to 0, one step per layer.
    EXPECT_EQ(slider->minimum(), -2);
    EXPECT_EQ(slider->maximum(), 0);
    app.ui->widgets.as<Fl_Widget>(Kept::paths_radio)->do_callback();
    EXPECT_EQ(bed.view_mode, 2);

    auto* check = app.ui->widgets.as<Fl_Button>(Kept::paths_3d_check);
    // The value is set before the callback because the callback reads the widget's state, as after
    // a real click.
    check->value(1);
    check->do_callback();
    EXPECT_TRUE(bed.paths_in_3D);
    EXPECT_TRUE(check->active());

    auto* percent = app.ui->widgets.as<Fl_Valuator>(Kept::path_percent_slider);
    percent->value(0.25);
    percent->do_callback();
    EXPECT_FLOAT_EQ(bed.path_fraction, 0.25f);

    auto* lower = app.ui->widgets.as<Fl_Button>(Kept::lower_layers_check);
    lower->value(0);
    lower->do_callback();
    EXPECT_FALSE(bed.draw_lower_layers);
}

TEST_F(ViewControls, DisplayTogglesOfTheMenuReachTheBed) {
    // Each row pairs a menu item's path with its command and a pointer to the BedModel flag it
    // must set.
    const struct {
        const char* path;
        MenuCommand command;
        bool BedModel::*field;
    } toggles[] = {{"Preferences/Display Options/Show Summary Text", MenuCommand::show_summary_text,
                    &BedModel::show_summary},
                   {"Preferences/Display Options/Perspective View", MenuCommand::perspective_view,
                    &BedModel::perspective},
                   {"Preferences/Display Previous Layer", MenuCommand::display_previous_layer,
                    &BedModel::show_previous_layer}};
    for (const auto& t : toggles) {
        Fl_Menu_Item* item = app.ui->menu_item(t.path);
        ASSERT_NE(item, nullptr) << t.path;
        // Both states are tried for every item, false first, so a flag that is already true by
        // default cannot pass unnoticed.
        for (const bool on : {false, true}) {
            // The command reads the item's checked state, so that state is set or cleared before
            // the command runs.
            if (on) {
                item->set();
            } else {
                item->clear();
            }
            run_menu_command(*app.ui, t.command);
            EXPECT_EQ(bed.*(t.field), on) << t.path;
        }
    }
}

TEST_F(ViewControls, LayerReadoutShowsTheSlidersLayerAndResetsTheReplay) {
    for (float key : {0.2f, 0.4f, 0.6f}) bed.bed_layers[key];
    auto* slider = app.ui->widgets.as<Fl_Valuator>(Kept::layer_slider);
    auto* z_value = app.ui->widgets.as<Fl_Choice>(Kept::z_value_choice);
    auto* percent = app.ui->widgets.as<Fl_Valuator>(Kept::path_percent_slider);
    // With an offset of 0.5 and no roughness or raft, the G-code figure here is the model Z plus
    // 0.5: 0.400 + 0.5 = 0.900.
    printer_profiles[0].bed_offset_z_mm = 0.5f;
    printer_profiles[0].bed_roughness_mm = 0.0f;
    app.ui->current_settings.raft_style = 0;

    z_value->value(1);  // "Model"
    slider->value(-1);  // the second layer
    // A partial path fraction is set on both the slider and the bed, so the reset to 1.0 on a
    // layer change can be seen.
    percent->value(0.3);
    bed.path_fraction = 0.3f;
    // A slider value of -1 selects layer 2, at Z 0.4. The label shows its number and Z, and the
    // path replay is reset to the whole layer.
    slider->do_callback();
    EXPECT_STREQ(slider->label(), "Layer 2\n0.400");
    EXPECT_FLOAT_EQ(bed.shown_layer_z, 0.4f);
    EXPECT_EQ(percent->value(), 1.0);
    EXPECT_FLOAT_EQ(bed.path_fraction, 1.0f);

    z_value->value(0);  // "G-code": the printer's bed offset is added
    z_value->do_callback();
    EXPECT_STREQ(slider->label(), "Layer 2\n0.900");

    slider->value(1);  // index 0: every layer
    slider->do_callback();
    EXPECT_STREQ(slider->label(), "All Layers");
}

TEST_F(ViewControls, TileMenuAsksThroughTheDoorAndFollowsUp) {
    ModelContainer& tile = add_box("box", 8);
    // Cleared first, so only the menu command can set it again.
    bed.arrange_pending = false;
    recording.scripted_texts = {"2"};
    // Menu code 1 asks for a factor through the recording interface. The answer "2" doubles the
    // box's height from 8 to 16, in both the entry and the tile's height control, and the command
    // then asks the bed to re-arrange.
    const ModelMenuOutcome outcome = tile.run_menu_code(1);
    EXPECT_TRUE(outcome.applied);
    EXPECT_FLOAT_EQ(tile.entry().height, 16.0f);
    EXPECT_EQ(tile.height_control()->value(), 16.0);
    EXPECT_TRUE(bed.arrange_pending);

    // A transform sets the bed's flag only while the mesh is rebuilt.
    EXPECT_TRUE(tile.run_menu_code(10).applied);
    EXPECT_FALSE(bed.rebuilding_meshes);
    // Code 19 asks its caller for a reload rather than reporting an applied change.
    EXPECT_TRUE(tile.run_menu_code(19).reload);
}

TEST_F(ViewControls, AllModelsCommandsChangeEveryTile) {
    ModelContainer& a = add_box("a", 10);
    ModelContainer& b = add_box("b", 4);
    // Each height is multiplied by 25.4: 10 becomes 254 and 4 becomes 101.6. The control value is
    // compared with the product taken in float.
    run_menu_command(*app.ui, MenuCommand::inch_to_mm);
    EXPECT_FLOAT_EQ(a.entry().height, 254.0f);
    EXPECT_EQ(b.height_control()->value(), double(4.0f * 25.4f));
    recording.scripted_texts = {"0.1"};
    // The scripted 0.1 scales every tile: 254 × 0.1 = 25.4.
    run_menu_command(*app.ui, MenuCommand::scale_by_x);
    EXPECT_FLOAT_EQ(a.entry().height, 25.4f);
    // Reverting brings b back to the height it was loaded with, 4, after both scalings.
    run_menu_command(*app.ui, MenuCommand::revert_heights);
    EXPECT_FLOAT_EQ(b.entry().height, 4.0f);
    // The entries are only marked for deletion; they stay in `entries`, so their flags can still
    // be read.
    run_menu_command(*app.ui, MenuCommand::remove_all);
    EXPECT_TRUE(a.entry().delete_requested && b.entry().delete_requested);
}

}  // namespace

// The estimate sets the paths' printed widths, so the view must build its ribbons again.
TEST_F(ViewControls, PrintEstimateWidensThePathsAndMovesTheLayersOn) {
    // The estimate works on the window's own bed, not on the local `bed` that the link drives.
    BedModel& bed_of_window = app.ui->bed();
    ToolPath perimeter;
    perimeter.type = PathType::Perimeter;
    perimeter.points = {0, 0, 10, 0};
    // Starts at 0 so that the width the estimate writes can be seen.
    perimeter.cell_size = 0;
    bed_of_window.bed_layers[0.2f][0].push_back(perimeter);
    bed_of_window.bed_extruder_order[0.2f] = 1;
    // The generation is compared after the estimate; a higher value tells the view to rebuild its
    // ribbons.
    const uint64_t before = bed_of_window.layers_generation;
    app.ui->update_print_estimates();
    EXPECT_GT(bed_of_window.bed_layers[0.2f][0][0].cell_size, 0.0f);
    EXPECT_GT(bed_of_window.layers_generation, before);
}
