// The 3D view window in the main window on a virtual screen: it takes the view area's place, draws the
// main window's bed there, follows the main window's view controls and keeps the settings window docked after
// a frame.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Item.H>

#include <cstring>
#include <memory>
#include <string>

#include "app/bed_view_link.h"
#include "app/program_state.h"
#include "app/view_placeholder.h"
#include "app_test_fixture.h"
#include "support/gui_test_support.h"
#include "view/opengl_box.h"

namespace {

Rgb rgb_of(uint32_t colour) {
    return {int(colour >> 24), int((colour >> 16) & 255), int((colour >> 8) & 255)};
}

class ViewInMainWindow : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        app = std::make_unique<AppFixture>();
        box = dynamic_cast<OpenGLbox*>(ui().widgets.get(Kept::view_3d));
        ASSERT_NE(box, nullptr);
        bed().show_summary = false;
        // The fixture records the view calls; these tests send them to the window over the bed.
        link = std::make_unique<BedViewLink>(bed());
        link->attach_window(box);
        ui().view = link.get();
        ui().show_windows(false);
        show_and_wait(ui().main_window());
        show_and_wait(ui().settings_window());
    }
    void TearDown() override {
        app.reset();
        pump_events(0.02);
    }
    MainUI& ui() { return *app->ui; }
    BedModel& bed() { return ui().bed(); }

    std::unique_ptr<AppFixture> app;
    std::unique_ptr<BedViewLink> link;
    OpenGLbox* box = nullptr;
};

}  // namespace

TEST_F(ViewInMainWindow, TakesTheViewAreasPlace) {
    Fl_Double_Window* main = ui().main_window();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ui().widgets.get(Kept::view_3d), box);
    EXPECT_EQ(box->window(), main);
    Fl_Group* group = box->parent();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->resizable(), box);
    for (int i = 0; i < group->children(); ++i)
        EXPECT_EQ(dynamic_cast<ViewPlaceholder*>(group->child(i)), nullptr);
    const WidgetRow* row = ui().row_of(box);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->label, "3D Window");
    EXPECT_EQ(ui().install_view_window(bed(), *link), box);

    // Dropped files follow the menu toggle "Load multiple STLs into a single model".
    Fl_Menu_Item* one_model =
        ui().menu_item("Preferences/File Handling/Load multiple STLs into a single model");
    ASSERT_NE(one_model, nullptr);
    ASSERT_TRUE(box->hooks.load_as_one_model);
    EXPECT_TRUE(box->hooks.load_as_one_model());
    one_model->clear();
    EXPECT_FALSE(box->hooks.load_as_one_model());
    // The previous layer is not drawn while G-code is written.
    ASSERT_TRUE(box->hooks.exporting_gcode);
    exporting_gcode = true;
    EXPECT_TRUE(box->hooks.exporting_gcode());
    exporting_gcode = false;
    EXPECT_FALSE(box->hooks.exporting_gcode());

    // Placed as the area was, and it grows with the main window.
    const int x = box->x(), y = box->y(), w = box->w(), h = box->h();
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 75);
    EXPECT_EQ(w, 485);
    EXPECT_EQ(h, 410);
    main->size(main->w() + 100, main->h() + 60);
    pump_events();
    EXPECT_GT(box->w(), w);
    EXPECT_GT(box->h(), h);
}

TEST_F(ViewInMainWindow, DrawsTheBedAndDocksTheSettingsWindowAfterAFrame) {
    const Pixels pixels = read_widget_pixels(box);
    EXPECT_GT(box->frames_drawn(), 0u);
    EXPECT_GT(pixels.count([&](Rgb c) { return colours_near(c, rgb_of(bed().foreground), 10); }), 50);

    Fl_Double_Window* main = ui().main_window();
    Fl_Double_Window* settings = ui().settings_window();
    settings->position(main->x() + 40, 0);
    pump_events();
    box->redraw();
    pump_events(0.2);
    EXPECT_EQ(settings->x(), main->x());
    // Under the main window (a frame's room below it), covering none of it.
    EXPECT_EQ(settings->y(), main->y() + main->decorated_h());
    EXPECT_GE(settings->y(), main->y() + main->h());
}

TEST_F(ViewInMainWindow, ViewControlsReachTheWindow) {
    read_widget_pixels(box);
    EXPECT_FALSE(box->renderer_name().empty());
    ui().widgets.get(Kept::paths_radio)->do_callback();
    EXPECT_EQ(bed().view_mode, 2);
    ui().widgets.get(Kept::models_radio)->do_callback();
    EXPECT_EQ(bed().view_mode, 0);

    auto* check = ui().widgets.as<Fl_Button>(Kept::paths_3d_check);
    check->value(1);
    check->do_callback();
    pump_events();
    EXPECT_TRUE(bed().paths_in_3D);  // the software renderer draws ribbons
    EXPECT_TRUE(check->active());
}

TEST_F(ViewInMainWindow, DroppedFilesOpenAsModels) {
    const std::string cube = std::string(PLYVANDER_TEST_DATA) + "/xyzCalibration_cube.stl";
    std::string text = "file://" + cube + "\r\n";
    Fl::e_text = text.data();
    Fl::e_length = static_cast<int>(text.size());
    EXPECT_EQ(box->handle(FL_PASTE), 1);
    Fl::e_text = nullptr;
    Fl::e_length = 0;
    pump_events();
    ASSERT_EQ(bed().entries().size(), 1u);
    EXPECT_EQ(ui().model_tiles().size(), 1u);
}
