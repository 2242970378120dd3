// The controls of the bed, the 3D view, the model tiles and the settings window, driven through their
// widgets in the whole program on a virtual screen: each control is set as the user sets it (its value
// and callback, a menu pick, a right-click menu, a tab click) and the test looks at what it drives: the
// bed's packing, the view's preview state and picture, the tile, the profiles and their files, and the
// preferences when the program starts again.
#include <gtest/gtest.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Value_Input.H>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/control_wiring_bed_support.h"
#include "view/bed_model.h"
#include "view/opengl_box.h"

namespace {

namespace fs = std::filesystem;

class ControlWiringBed : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        fs::copy(samples_folder() / "settings", settings(), fs::copy_options::recursive);
        // A second material, so that the material choices have a choice to make.
        std::string petg = read_file_bytes((settings() / "_materials" / "PLA 1.75mm.ini").string());
        petg.replace(petg.find("[PLA 1.75mm]"), 12, "[PETG]");
        ASSERT_TRUE(write_file_bytes((settings() / "_materials" / "PETG.ini").string(), petg));
        start();
    }
    void TearDown() override { session.reset(); }

    fs::path settings() const { return work.path() / "S"; }
    void start(int level = 2) {
        session.reset();
        session = std::make_unique<ProgramSession>(settings(), home.path(), level);
        ASSERT_TRUE(session->started());
    }
    MainUI& ui() { return session->ui(); }
    BedModel& bed() { return ui().bed(); }
    OpenGLbox* view() { return dynamic_cast<OpenGLbox*>(ui().widgets.get(Kept::view_3d)); }
    template <class W>
    W* kept(Kept slot) {
        return ui().widgets.as<W>(slot);
    }
    Fl_Widget* tagged(const char* key) { return widget_with_key(ui().widgets.get(Kept::settings_panel), key); }
    // Sets a valuator (or picks a choice item) and runs its callback, as the user does.
    static void set(Fl_Widget* widget, double value) {
        if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
            choice->value(static_cast<int>(value));
        } else if (auto* button = dynamic_cast<Fl_Button*>(widget)) {
            button->value(value != 0 ? 1 : 0);
        } else {
            static_cast<Fl_Valuator*>(widget)->value(value);
        }
        widget->do_callback();
    }
    // Opens the sample cube into a new tile.
    ModelContainer& open_cube(const std::vector<float>& fixed = {}) {
        const size_t before = ui().model_tiles().size();
        EXPECT_GT(ui().open_model_files({(samples_folder() / "xyzCalibration_cube.stl").string()}, nullptr,
                                        fixed, false),
                  0);
        EXPECT_EQ(ui().model_tiles().size(), before + 1);
        pump_events(0.05);
        return *ui().model_tiles().back();
    }

    TempDir work;
    TempDir home;
    std::unique_ptr<ProgramSession> session;
};

// Cyan preview planes (alpha 0.5 over the dark background) among the view's pixels.
int cyan_pixels(const Pixels& pixels) {
    return pixels.count([](Rgb c) { return c.g > 90 && c.b > 90 && c.r < 60 && std::abs(c.g - c.b) < 30; });
}

}  // namespace

// Each row sets one control through its widget and checks what it drives in the bed model.
TEST_F(ControlWiringBed, ControlsReachTheBedAndTheView) {
    open_cube();
    open_cube();
    auto* dial = kept<Fl_Valuator>(Kept::pillar_dial);
    struct Row {
        const char* control;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"Object Packing Quality: Precise packs at 450 cells",
         [&] { set(kept<Fl_Choice>(Kept::packing_quality_choice), 2); },
         [&] {
             EXPECT_EQ(bed().packing_quality, 2);
             EXPECT_EQ(bed().pack_raster_size, 450);
             EXPECT_FALSE(bed().arrange_pending) << "arranged at once";
         }},
        {"Object Packing Quality: Balanced", [&] { set(kept<Fl_Choice>(Kept::packing_quality_choice), 1); },
         [&] { EXPECT_EQ(bed().pack_raster_size, 300); }},
        {"pillar dial 1.7 snaps to corner 3 (-X and +Y)", [&] { set(dial, 1.7); },
         [&] {
             EXPECT_EQ(dial->value(), 3);
             EXPECT_EQ(bed().pack_direction, 9);
             EXPECT_TRUE(bed().arrange_pending);
         }},
        {"pillar dial -0.3 snaps to corner 1 (-X and -Y)", [&] { set(dial, -0.3); },
         [&] {
             EXPECT_EQ(dial->value(), 1);
             EXPECT_EQ(bed().pack_direction, 10);
         }},
        {"pillar dial -3.2 snaps to corner -3 (+X and +Y)", [&] { set(dial, -3.2); },
         [&] {
             EXPECT_EQ(dial->value(), -3);
             EXPECT_EQ(bed().pack_direction, 5);
         }},
        {"Auto-Rotate For Packing off", [&] { pick_main_menu(ui(), "All Models/Auto-Rotate For Packing"); },
         [&] {
             EXPECT_FALSE(bed().auto_rotate);
             EXPECT_TRUE(bed().arrange_pending);
         }},
        {"Auto-Rotate For Packing on", [&] { pick_main_menu(ui(), "All Models/Auto-Rotate For Packing"); },
         [&] { EXPECT_TRUE(bed().auto_rotate); }},
        {"Support Z-Roof 4 previews a plane", [&] { set(kept<Fl_Valuator>(Kept::support_z_roof_input), 4); },
         [&] { EXPECT_EQ(bed().level_preview, 4.0f); }},
        {"Support Z-Roof -1 previews nothing",
         [&] { set(kept<Fl_Valuator>(Kept::support_z_roof_input), -1); },
         [&] { EXPECT_EQ(bed().level_preview, -0.1f); }},
        {"sheathe Z-Roof -1 previews nothing", [&] { set(kept<Fl_Valuator>(Kept::sheathe_z_roof_input), -1); },
         [&] { EXPECT_EQ(bed().level_preview, -0.1f); }},
        {"Fan Z 2.5 previews a plane", [&] { set(kept<Fl_Valuator>(Kept::fan_z_input), 2.5); },
         [&] { EXPECT_EQ(bed().level_preview, 2.5f); }},
        {"Fan Z -3 previews nothing", [&] { set(kept<Fl_Valuator>(Kept::fan_z_input), -3); },
         [&] { EXPECT_EQ(bed().level_preview, -0.1f); }},
        {"[*] N Layers 3 previews every third layer", [&] { set(tagged("every_N_layers"), 3); },
         [&] { EXPECT_EQ(bed().level_preview, -3.0f); }},
        {"[*] N Layers 0 previews nothing", [&] { set(tagged("every_N_layers"), 0); },
         [&] { EXPECT_EQ(bed().level_preview, -0.1f); }},
        {"extruder map on select off", [&] { set(kept<Fl_Check_Button>(Kept::show_map_check), 0); },
         [&] {
             EXPECT_FALSE(bed().show_map_on_select);
             ui().extruder_map_window()->hide();
             ui().model_tiles().front()->handle(FL_PUSH);
             EXPECT_FALSE(ui().extruder_map_window()->shown());
         }},
        {"extruder map on select on", [&] { set(kept<Fl_Check_Button>(Kept::show_map_check), 1); },
         [&] {
             EXPECT_TRUE(bed().show_map_on_select);
             Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
             ui().model_tiles().front()->handle(FL_PUSH);
             EXPECT_TRUE(ui().extruder_map_window()->shown());
             ui().extruder_map_window()->hide();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        row.act();
        row.check();
    }
}
