// The controls of the bed, the 3D view, the model tiles and the settings window, driven through their
// widgets in the whole program on a virtual screen: each control is set as the user sets it (its value
// and callback, a menu pick, a right-click menu, a tab click) and the test looks at what it drives: the
// bed's packing, the view's preview state and picture, the tile, the profiles and their files, and the
// preferences when the program starts again.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/settings_text_editor.h"
#include "geometry/model_geometry.h"
#include "platform/threads.h"
#include "support/control_wiring_bed_support.h"
#include "tests/view/bed_test_support.h"
#include "view/bed_model.h"
#include "view/opengl_box.h"

namespace {

namespace fs = std::filesystem;

class ControlWiringBed : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        fs::copy(samples_folder() / "settings", settings(), fs::copy_options::recursive);
        // A second material, style and support profile, so that their choices have a choice to make.
        copy_profile("_materials", "PLA 1.75mm", "PETG");
        copy_profile("_styles", "Default 0.4mm", "Fine");
        copy_profile("_supports", "Skirt No Support", "Grid Support");
        start();
    }
    void TearDown() override { session.reset(); }

    fs::path settings() const { return work.path() / "S"; }
    void copy_profile(const char* kind, const std::string& from, const std::string& to) {
        std::string text = read_file_bytes((settings() / kind / (from + ".ini")).string());
        text.replace(text.find("[" + from + "]"), from.size() + 2, "[" + to + "]");
        ASSERT_TRUE(write_file_bytes((settings() / kind / (to + ".ini")).string(), text));
    }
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
    Fl_Widget* tagged(const char* key) {
        return widget_with_key(ui().widgets.get(Kept::settings_panel), key);
    }
    // Sets a valuator (or picks a choice item) and runs its callback, as the user does.
    static void set(Fl_Widget* widget, double value) {
        if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
            choice->value(static_cast<int>(value));
        } else if (auto* button = dynamic_cast<Fl_Button*>(widget)) {
            button->value(value != 0 ? 1 : 0);
        } else if (auto* spinner = dynamic_cast<Fl_Spinner*>(widget)) {
            spinner->value(value);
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

// A tile's picture as drawn: the part between the lock row and the file name line, left of the controls.
Pixels tile_picture(ModelContainer& tile) {
    const Pixels whole = read_widget_pixels(&tile);
    Pixels picture;
    const int top = kLockRowHeight + 2, left = 2;
    picture.width = whole.width - 85 - left;
    picture.height = whole.height - 20 - top;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb c = whole.at(x + left, y + top);
            picture.rgb.insert(picture.rgb.end(),
                               {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                static_cast<unsigned char>(c.b)});
        }
    }
    return picture;
}

// The rows of a tile's picture that show the model: those with a pixel far from the tile's own colour
// (the most frequent colour of the picture).
int picture_rows(const Pixels& picture) {
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            ++counts[{picture.at(x, y).r, picture.at(x, y).g, picture.at(x, y).b}];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == counts.end()) return 0;
    const Rgb background{std::get<0>(most->first), std::get<1>(most->first), std::get<2>(most->first)};
    int rows = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!colours_near(picture.at(x, y), background, 40)) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// The pixels in which two pictures of one size differ.
int differing_pixels(const Pixels& a, const Pixels& b) {
    int differing = 0;
    for (int y = 0; y < a.height && y < b.height; ++y)
        for (int x = 0; x < a.width && x < b.width; ++x)
            differing += colours_near(a.at(x, y), b.at(x, y), 40) ? 0 : 1;
    return differing;
}

// The highest Z a G-code file moves to.
double highest_z(const std::string& gcode) {
    double highest = 0;
    for (size_t at = gcode.find(" Z"); at != std::string::npos; at = gcode.find(" Z", at + 2))
        highest = std::max(highest, std::atof(gcode.c_str() + at + 2));
    return highest;
}

// One row of a control table: what the user does, the answers to the dialogs it opens, what must follow.
struct ControlRow {
    const char* control;
    std::vector<DialogAnswers::Action> answers;
    std::function<void()> act;
    std::function<void()> check;
};

// The style and printer profiles in use.
const StyleProfile& style_in_use() {
    return style_profiles[size_t(current_style)];
}
const PrinterProfile& printer_in_use() {
    return printer_profiles[size_t(current_printer)];
}

// Answers a colour chooser with a colour.
DialogAnswers::Action pick_colour(int r, int g, int b) {
    return [=](DialogView& view) {
        view.colour_chooser->rgb(r / 255.0, g / 255.0, b / 255.0);
        view.buttons.at(1)->do_callback();
    };
}

void run_control_rows(const std::vector<ControlRow>& rows) {
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.control);
        DialogAnswers answers;
        for (const DialogAnswers::Action& answer : row.answers) answers.then(answer);
        row.act();
        EXPECT_EQ(answers.unanswered, 0);
        EXPECT_EQ(answers.seen.size(), row.answers.size());
        row.check();
    }
}

}  // namespace

// Each row of these tables sets one control through its widget and checks what it drives in the bed model.
TEST_F(ControlWiringBed, PackingControlsReachTheBed) {
    open_cube();
    open_cube();
    auto* dial = kept<Fl_Valuator>(Kept::pillar_dial);
    run_control_rows({
        {"Object Packing Quality: Precise packs at 450 cells",
         {},
         [&] { set(kept<Fl_Choice>(Kept::packing_quality_choice), 2); },
         [&] {
             EXPECT_EQ(bed().packing_quality, 2);
             EXPECT_EQ(bed().pack_raster_size, 450);
             EXPECT_FALSE(bed().arrange_pending) << "arranged at once";
         }},
        {"Object Packing Quality: Balanced",
         {},
         [&] { set(kept<Fl_Choice>(Kept::packing_quality_choice), 1); },
         [&] { EXPECT_EQ(bed().pack_raster_size, 300); }},
        {"pillar dial 1.7 snaps to corner 3 (-X and +Y)",
         {},
         [&] { set(dial, 1.7); },
         [&] {
             EXPECT_EQ(dial->value(), 3);
             EXPECT_EQ(bed().pack_direction, 9);
             EXPECT_TRUE(bed().arrange_pending);
         }},
        {"pillar dial -0.3 snaps to corner 1 (-X and -Y)",
         {},
         [&] { set(dial, -0.3); },
         [&] {
             EXPECT_EQ(dial->value(), 1);
             EXPECT_EQ(bed().pack_direction, 10);
         }},
        {"pillar dial -3.2 snaps to corner -3 (+X and +Y)",
         {},
         [&] { set(dial, -3.2); },
         [&] {
             EXPECT_EQ(dial->value(), -3);
             EXPECT_EQ(bed().pack_direction, 5);
         }},
        {"Auto-Rotate For Packing off",
         {},
         [&] { pick_main_menu(ui(), "All Models/Auto-Rotate For Packing"); },
         [&] {
             EXPECT_FALSE(bed().auto_rotate);
             EXPECT_TRUE(bed().arrange_pending);
         }},
        {"Auto-Rotate For Packing on",
         {},
         [&] { pick_main_menu(ui(), "All Models/Auto-Rotate For Packing"); },
         [&] { EXPECT_TRUE(bed().auto_rotate); }},
    });
}

TEST_F(ControlWiringBed, HeightControlsPreviewTheirLevel) {
    open_cube();
    open_cube();
    run_control_rows({
        {"Support Z-Roof 4 previews a plane",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::support_z_roof_input), 4); },
         [&] { EXPECT_EQ(bed().level_preview, 4.0f); }},
        {"Support Z-Roof -1 previews nothing",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::support_z_roof_input), -1); },
         [&] { EXPECT_EQ(bed().level_preview, -0.1f); }},
        {"sheathe Z-Roof -1 previews nothing",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::sheathe_z_roof_input), -1); },
         [&] { EXPECT_EQ(bed().level_preview, -0.1f); }},
        {"Fan Z 2.5 previews a plane",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::fan_z_input), 2.5); },
         [&] { EXPECT_EQ(bed().level_preview, 2.5f); }},
        {"Fan Z -3 previews nothing",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::fan_z_input), -3); },
         [&] { EXPECT_EQ(bed().level_preview, -0.1f); }},
        {"[*] N Layers 3 previews every third layer",
         {},
         [&] { set(tagged("every_N_layers"), 3); },
         [&] { EXPECT_EQ(bed().level_preview, -3.0f); }},
        {"[*] N Layers 0 previews nothing",
         {},
         [&] { set(tagged("every_N_layers"), 0); },
         [&] { EXPECT_EQ(bed().level_preview, -0.1f); }},
    });
}

TEST_F(ControlWiringBed, ViewControlsReachTheView) {
    open_cube();
    open_cube();
    run_control_rows({
        {"view preset X looks along X",
         {},
         [&] { kept<Fl_Button>(Kept::view_x_button)->do_callback(); },
         [&] {
             EXPECT_FLOAT_EQ(bed().cam_yaw, -1.5707964f);
             EXPECT_FLOAT_EQ(bed().cam_pitch, 0.0f);
         }},
        {"view Reset goes back to the default camera",
         {},
         [&] { kept<Fl_Button>(Kept::view_reset_button)->do_callback(); },
         [&] {
             EXPECT_FLOAT_EQ(bed().cam_yaw, 3.4557493f);
             EXPECT_FLOAT_EQ(bed().cam_pitch, 0.5f);
         }},
        {"Path% replays part of the layer",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::path_percent_slider), 0.4); },
         [&] { EXPECT_FLOAT_EQ(bed().path_fraction, 0.4f); }},
        {"Models+Paths shows the paths over the models",
         {},
         [&] { kept<Fl_Button>(Kept::models_paths_radio)->do_callback(); },
         [&] { EXPECT_EQ(bed().view_mode, 1); }},
        {"Models shows the models only",
         {},
         [&] { kept<Fl_Button>(Kept::models_radio)->do_callback(); },
         [&] { EXPECT_EQ(bed().view_mode, 0); }},
        {"the lower-layers check",
         {},
         [&] { set(kept<Fl_Button>(Kept::lower_layers_check), 0); },
         [&] { EXPECT_FALSE(bed().draw_lower_layers); }},
        {"Display Previous Layer",
         {},
         [&] { pick_main_menu(ui(), "Preferences/Display Previous Layer"); },
         [&] {
             EXPECT_EQ(bed().show_previous_layer,
                       ui().menu_item("Preferences/Display Previous Layer")->value() != 0);
         }},
        {"Show Summary Text off",
         {},
         [&] { pick_main_menu(ui(), "Preferences/Display Options/Show Summary Text"); },
         [&] { EXPECT_FALSE(bed().show_summary); }},
        {"Perspective View off",
         {},
         [&] { pick_main_menu(ui(), "Preferences/Display Options/Perspective View"); },
         [&] { EXPECT_FALSE(bed().perspective); }},
        {"the layer slider's readout with no layers",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::layer_slider), 0); },
         [&] { EXPECT_STREQ(kept<Fl_Valuator>(Kept::layer_slider)->label(), "0.000"); }},
        {"extruder map on select off",
         {},
         [&] { set(kept<Fl_Check_Button>(Kept::show_map_check), 0); },
         [&] {
             EXPECT_FALSE(bed().show_map_on_select);
             ui().extruder_map_window()->hide();
             ui().model_tiles().front()->handle(FL_PUSH);
             EXPECT_FALSE(ui().extruder_map_window()->shown());
         }},
        {"extruder map on select on",
         {},
         [&] { set(kept<Fl_Check_Button>(Kept::show_map_check), 1); },
         [&] {
             EXPECT_TRUE(bed().show_map_on_select);
             Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
             ui().model_tiles().front()->handle(FL_PUSH);
             EXPECT_TRUE(ui().extruder_map_window()->shown());
             ui().extruder_map_window()->hide();
         }},
    });
}

// The Z-roof input's plane is drawn at a height and not drawn for -1, its default.
TEST_F(ControlWiringBed, ZRoofPlaneShowsOnlyForAHeight) {
    open_cube();
    Fl::remove_timeout(settings_timer_cb);  // its status texts clear previews while support is off
    auto* roof = kept<Fl_Valuator>(Kept::sheathe_z_roof_input);
    set(roof, 10);
    const int plane = cyan_pixels(read_widget_pixels(view()));
    screenshot_window(ui().main_window(), "control_wiring_z_roof_10");
    set(roof, -1);
    const int none = cyan_pixels(read_widget_pixels(view()));
    screenshot_window(ui().main_window(), "control_wiring_z_roof_off");
    // The plane around the 20 mm cube, in the main window's 485 x 410 view.
    EXPECT_GT(plane, 120) << "a translucent cyan plane over the layout";
    EXPECT_LT(none, 30);
}

// The tile's controls: Height with its label and precision, the right-click height commands, Count.
TEST_F(ControlWiringBed, TileControlsAndMenu) {
    ModelContainer& tile = open_cube();
    ModelEntry& entry = tile.entry();
    const float original = entry.original_height;
    ASSERT_GT(original, 10.0f);
    const auto label = [&] { return std::string(tile.height_control()->label()); };

    set(tile.height_control(), original / 2);
    EXPECT_EQ(label(), "Height 50%");
    EXPECT_FLOAT_EQ(entry.height, original / 2);

    pick_tile_menu(tile, 2);  // "Revert to original height"
    EXPECT_FLOAT_EQ(entry.height, original);
    EXPECT_EQ(label(), "Height");

    {
        DialogAnswers answers;
        answers.then(DialogAnswers::type_and_accept("0.5"));
        pick_main_menu(ui(), "All Models/Scale by X");
        EXPECT_EQ(answers.unanswered, 0);
    }
    EXPECT_FLOAT_EQ(entry.height, original / 2);
    EXPECT_EQ(label(), "Height 50%");
    pick_main_menu(ui(), "All Models/Revert to original height");
    EXPECT_FLOAT_EQ(entry.height, original);
    EXPECT_EQ(label(), "Height");
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::type_and_accept("0.5"));
        pick_tile_menu(tile, 4);  // "Scale by X"
    }
    EXPECT_EQ(label(), "Height 50%");
    pick_tile_menu(tile, 2);
    EXPECT_EQ(label(), "Height");

    // A mesh transform of a scaled model: its height becomes the original one, and the label says so.
    set(tile.height_control(), original / 2);
    pick_tile_menu(tile, 10, 1, 2);  // "Transform Mesh", "Mirror X axis"
    EXPECT_FLOAT_EQ(entry.original_height, entry.height);
    EXPECT_NEAR(entry.height, original / 2, 0.01);
    EXPECT_EQ(label(), "Height");
    pick_tile_menu(tile, 2);
    EXPECT_EQ(label(), "Height");

    set(tile.height_control(), entry.original_height * 1.5);
    EXPECT_EQ(label(), "Height 150%");
    const float before_inch = entry.height;
    pick_tile_menu(tile, 6);  // "Inch -> mm"
    EXPECT_FLOAT_EQ(entry.height, before_inch * 25.4f);

    set(tile.height_control(), 30.0005);
    EXPECT_STREQ(tile.height_control()->input.value(), "30") << "shown to a hundredth of a millimetre";
    set(tile.height_control(), 12.75);
    EXPECT_STREQ(tile.height_control()->input.value(), "12.75");

    set(tile.count_control(), 3);
    EXPECT_EQ(entry.copy_count, 3u);
    bed().run_pending_arrangement();
    EXPECT_EQ(entry.placements.size(), 9u);
}

// A placement fixed from the command line (-xyr): Count, Height and the angle are greyed, the angle shows
// the fixed turn, and the lock check keeps it.
TEST_F(ControlWiringBed, FixedPlacementKeepsItsTurn) {
    ModelContainer& tile = open_cube({10, -5, 30, -1});
    ModelEntry& entry = tile.entry();
    EXPECT_TRUE(entry.fixed_placement);
    EXPECT_FALSE(tile.count_control()->active());
    EXPECT_FALSE(tile.height_control()->active());
    EXPECT_FALSE(tile.angle_control()->active());
    EXPECT_TRUE(tile.lock_control()->active());
    EXPECT_EQ(tile.angle_control()->value(), 30);
    EXPECT_EQ(entry.angle, 30);
    const std::vector<int32_t> placed = entry.placements;

    set(tile.lock_control(), 1);
    EXPECT_TRUE(entry.paths_locked);
    EXPECT_EQ(entry.angle, 30) << "the lock leaves the turn alone";
    EXPECT_EQ(tile.angle_control()->value(), 30);
    bed().run_pending_arrangement();
    EXPECT_EQ(entry.placements, placed);
    screenshot_window(ui().main_window(), "control_wiring_fixed_tile");

    // Reloaded from its file, it keeps its turn, its place and its greyed controls.
    pick_tile_menu(tile, 1);  // "Reload from file(s)"
    bed().run_pending_arrangement();
    ASSERT_EQ(ui().model_tiles().size(), 1u);
    EXPECT_EQ(entry.angle, 30);
    EXPECT_EQ(entry.placements, placed);
    EXPECT_FALSE(ui().model_tiles().front()->angle_control()->active());
    EXPECT_EQ(ui().model_tiles().front()->angle_control()->value(), 30);
}

// A tile change starts the print estimate's timer for a quarter of a second, a speed input for a second;
// the estimate then comes.
TEST_F(ControlWiringBed, EstimateFollowsATileSoonerThanASpeed) {
    ModelContainer& tile = open_cube();
    auto* log = kept<Fl_Multiline_Output>(Kept::log_box);
    Fl::remove_timeout(settings_timer_cb);  // its read-back of a changed setting rebuilds the bed, too
    struct Row {
        const char* control;
        std::function<void()> change;
        double delay_s;
    };
    const Row rows[] = {
        {"Count", [&] { set(tile.count_control(), 2); }, 0.25},
        {"Lock Paths", [&] { set(tile.lock_control(), 1); }, 0.25},
        {"Height", [&] { set(tile.height_control(), 15); }, 0.25},
        {">>> Top speed", [&] { set(tagged("hi_speed_top_mm_per_s"), 20); }, 1.0},
        {"$ / hour", [&] { set(tagged("cost_per_hour"), 2); }, 1.0},
        {"$ / cm^3", [&] { set(tagged("cost_per_cm3"), 0.05); }, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        pump_events(0.3);
        row.change();
        EXPECT_EQ(ui().pending_estimate_delay_s(), row.delay_s);
        log->value("waiting");
        bed().run_pending_arrangement();
        EXPECT_TRUE(wait_until([&] { return ui().pending_estimate_delay_s() <= 0; }));
        EXPECT_EQ(ui().pending_estimate_delay_s(), 0.0);
        EXPECT_NE(std::string(log->value()), "waiting");
    }
}

// On a printer with one extruder, the material chosen in the Matl tab is loaded into that extruder and
// stays there through the settings read-back.
TEST_F(ControlWiringBed, MaterialChoiceLoadsTheOneExtruder) {
    const PrinterProfile& printer = printer_profiles[size_t(current_printer)];
    ASSERT_EQ(printer.num_extruders, 1);
    const int petg = find_material_profile("PETG", -1);
    ASSERT_GE(petg, 0);
    set(kept<Fl_Choice>(Kept::material_name_choice), petg);
    EXPECT_EQ(printer_profiles[size_t(current_printer)].ext_1_mat_name, "PETG");
    settings_timer_cb(nullptr);
    EXPECT_EQ(printer_profiles[size_t(current_printer)].ext_1_mat_name, "PETG");
    EXPECT_EQ(current_material, petg);
    EXPECT_EQ(extruder_materials[0].display_name, "PETG");
    EXPECT_NE(ui().summary_text.find("'PETG'"), std::string::npos);
    EXPECT_EQ(std::string(kept<Fl_Choice>(Kept::ext1_material_choice)->text()), "PETG");
    const std::string item = kept<Fl_Choice>(Kept::material_name_choice)->text();
    EXPECT_EQ(item.rfind("Ext1 - ", 0), 0u) << item;
    EXPECT_NE(item.find("PETG"), std::string::npos) << item;
}

// Deleting the current material with the Delete button makes the first material current and, on a
// one-extruder printer, loads it: the extruder never holds the deleted material's name nor an empty one.
TEST_F(ControlWiringBed, DeletingTheMaterialLoadsTheFirstIntoTheOneExtruder) {
    ASSERT_EQ(printer_profiles[size_t(current_printer)].num_extruders, 1);
    const int petg = find_material_profile("PETG", -1);
    ASSERT_GE(petg, 0);
    set(kept<Fl_Choice>(Kept::material_name_choice), petg);
    ASSERT_EQ(printer_profiles[size_t(current_printer)].ext_1_mat_name, "PETG");
    click_tab(kept<Fl_Tabs>(Kept::settings_tabs),
              widget_with_label(ui().widgets.get(Kept::settings_panel), "Matl"));
    ASSERT_EQ(ui().selected_profile_kind, 'a');
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::press(1));  // "Yes"
        answers.then(DialogAnswers::press(0));  // the Ext Map hint: the printer had it loaded
        kept<Fl_Button>(Kept::profile_delete_button)->do_callback();
        EXPECT_EQ(answers.unanswered, 0);
    }
    ASSERT_EQ(find_material_profile("PETG", -1), -1);
    EXPECT_FALSE(fs::exists(settings() / "_materials" / "PETG.ini"));
    EXPECT_EQ(current_material, 0);
    const std::string first = material_profiles[0].display_name;
    EXPECT_EQ(printer_profiles[size_t(current_printer)].ext_1_mat_name, first);
    EXPECT_EQ(extruder_materials[0].display_name, first);
    EXPECT_EQ(std::string(kept<Fl_Choice>(Kept::ext1_material_choice)->text()), first);
    // The read-back of the settings timer keeps it so.
    settings_timer_cb(nullptr);
    EXPECT_EQ(printer_profiles[size_t(current_printer)].ext_1_mat_name, first);
}

// Deleting a material on a two-extruder printer: the hint to map a material on the Ext Map tab comes once
// when an extruder held the deleted material, and not at all when none did (the printer's last used
// material is no extruder's).
TEST_F(ControlWiringBed, DeletingAMaterialAsksForAMappingOnlyWhenAnExtruderHeldIt) {
    copy_profile("_materials", "PLA 1.75mm", "ABS");
    start();
    const std::string hint = "Use the [Ext Map] tab to map this material to an extruder for printing.";
    set(kept<Fl_Counter>(Kept::num_extruders_counter), 2);
    ASSERT_EQ(printer_profiles[size_t(current_printer)].num_extruders, 2);
    const struct {
        const char* material;
        bool in_extruder_2;
    } rows[] = {{"PETG", true}, {"ABS", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.material);
        const int index = find_material_profile(row.material, -1);
        ASSERT_GE(index, 0);
        const int first = find_material_profile("PLA 1.75mm", -1);
        {
            DialogAnswers answers;
            answers.then(DialogAnswers::press(0));  // a material chosen on the Matl tab: the reminder
            set(kept<Fl_Choice>(Kept::ext2_material_choice), row.in_extruder_2 ? index : first);
            if (!row.in_extruder_2) set(kept<Fl_Choice>(Kept::material_name_choice), index);
        }
        ASSERT_EQ(current_material, index);
        ASSERT_EQ(printer_profiles[size_t(current_printer)].ext_2_mat_name == row.material,
                  row.in_extruder_2);
        click_tab(kept<Fl_Tabs>(Kept::settings_tabs),
                  widget_with_label(ui().widgets.get(Kept::settings_panel), "Matl"));
        ASSERT_EQ(ui().selected_profile_kind, 'a');
        DialogAnswers answers;
        answers.then(DialogAnswers::press(1));  // "Yes", delete it
        answers.then(DialogAnswers::press(0));
        kept<Fl_Button>(Kept::profile_delete_button)->do_callback();
        EXPECT_EQ(answers.unanswered, 0);
        ASSERT_EQ(find_material_profile(row.material, -1), -1);
        std::vector<std::string> said(answers.texts.begin() + 1, answers.texts.end());
        EXPECT_EQ(said, row.in_extruder_2 ? std::vector<std::string>{hint} : std::vector<std::string>{});
    }
}

// Settings that the slicing refuses for the model (a grid too fine to hold) are said in one alert, which
// names the cause, after the memory question that such a grid raises.
TEST_F(ControlWiringBed, ARefusedModelIsSaidOnce) {
    open_cube();
    set(tagged("extrusion_width_mm"), 0.005);  // a grid of millions of cells a side
    DialogAnswers answers;
    answers.then(DialogAnswers::press(1));  // "Continue Slicing"
    answers.then(DialogAnswers::press(0));
    kept<Fl_Button>(Kept::slice_button)->do_callback();
    ASSERT_EQ(answers.texts.size(), 2u);
    EXPECT_EQ(answers.texts[0].rfind("WARNING: Slicing may use", 0), 0u) << answers.texts[0];
    EXPECT_NE(answers.texts[1].find("fine cells"), std::string::npos) << answers.texts[1];
    EXPECT_EQ(answers.unanswered, 0);
    EXPECT_FALSE(ui().model_tiles().back()->entry().slice_current);
}

// "Export Slice Debug SDF" of the tile's menu cuts the model again keeping its grids, writes those of the
// layer on view (named after the model, in the working folder) and frees them; the model's paths stay as
// they were. A model not yet sliced writes nothing and says so.
TEST_F(ControlWiringBed, ExportSliceDebugCutsTheModelAgainAndWritesTheLayerOnView) {
    ModelContainer& tile = open_cube();
    ModelEntry& entry = tile.entry();
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    const std::string base = (work.path() / "xyzCalibration_cube").string();
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::press(0));
        pick_tile_menu(tile, 11);
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_NE(answers.texts[0].find("No slice debug file was written"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(base + "_2d.csv"));

    auto* slice = kept<Fl_Button>(Kept::slice_button);
    {
        DialogAnswers answers;
        slice->do_callback();
        EXPECT_EQ(answers.unanswered, 0);
    }
    ASSERT_STREQ(slice->label(), "&Save");
    ASSERT_TRUE(entry.slice_current);
    // A layer in the middle, chosen with the layer slider.
    auto* slider = kept<Fl_Valuator>(Kept::layer_slider);
    set(slider, std::round(slider->minimum() / 2));
    const float shown = bed().shown_layer_z;
    ASSERT_GT(shown, 1.0f);
    ASSERT_LT(shown, entry.geometry.bounds_max.z - 1.0);
    const size_t layers = entry.layer_paths.size();
    // The bed's merged layers: by key, the number of points of each extruder's paths.
    const auto bed_points = [&] {
        std::map<float, std::array<size_t, 4>> points;
        for (const auto& [key, lists] : bed().bed_layers)
            for (size_t k = 0; k < 4; ++k)
                for (const ToolPath& path : lists[k]) points[key][k] += path.point_count();
        return points;
    };
    const auto bed_before = bed_points();
    {
        DialogAnswers answers;
        pick_tile_menu(tile, 11);
        EXPECT_TRUE(answers.texts.empty()) << answers.texts.front();
    }
    fs::current_path(before);

    const ModelGeometry& model = entry.geometry;
    const int64_t w = model.grid_width, h = model.grid_height, os = model.oversampling;
    ASSERT_GT(w, 0);
    // The distance field: one line per row of the fine grid, the inside of the cube's walls negative.
    const std::string distance = read_file_bytes(base + "_2d.csv");
    EXPECT_EQ(std::count(distance.begin(), distance.end(), '\n'), h * os);
    const std::string sign = read_file_bytes(base + "_sign2d.txt");
    EXPECT_EQ(std::count(sign.begin(), sign.end(), '\n'), h * os);
    EXPECT_NE(sign.find('.'), std::string::npos) << "cells inside the cube";
    EXPECT_NE(sign.find('#'), std::string::npos) << "cells outside";
    // The region ids with the first and last point of every path of the layer (four numbers a path).
    // The layer's centre, below its key (its top); its paths are the first entry above the centre.
    const auto above = model.layer_centres.lower_bound(shown);
    ASSERT_NE(above, model.layer_centres.begin());
    const auto layer = entry.layer_paths.upper_bound(*std::prev(above) - model.z_tolerance);
    ASSERT_NE(layer, entry.layer_paths.end());
    size_t paths = 0;
    for (const ToolPath& path : layer->second) paths += path.point_count() > 0 ? 1 : 0;
    ASSERT_GT(paths, 0u);
    const std::string regions = read_file_bytes(base + ".AStar.txt");
    EXPECT_EQ(regions.substr(0, regions.find('\n')),
              std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(4 * paths));
    EXPECT_EQ(std::count(regions.begin(), regions.end(), '\n'), h + static_cast<int64_t>(paths));
    const std::string ids = read_file_bytes(base + "_ID.csv");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), h);
    const std::string support = read_file_bytes(base + "_Support.csv");
    EXPECT_EQ(std::count(support.begin(), support.end(), '\n'), h);

    // The grids are gone again; the paths, the bed and the controls are as they were.
    {
        MutexLock lock(model_mutex);
        EXPECT_TRUE(model.distance_layers.empty());
        EXPECT_TRUE(model.region_layers.empty());
        EXPECT_TRUE(model.support_layers.empty());
    }
    EXPECT_TRUE(entry.slice_current);
    EXPECT_EQ(entry.layer_paths.size(), layers);
    EXPECT_TRUE(bed_points() == bed_before);
    EXPECT_EQ(bed().shown_layer_z, shown);
    EXPECT_STREQ(slice->label(), "&Save");
    EXPECT_TRUE(kept<Fl_Button>(Kept::open_button)->active());
    EXPECT_TRUE(tile.active_r());
}

// Browsing every settings tab at every level and saving writes no profile file: nothing changed.
TEST_F(ControlWiringBed, BrowsingTabsAndLevelsLeavesProfileFilesAlone) {
    const auto before = folder_bytes(settings());
    auto* level = kept<Fl_Choice>(Kept::settings_level_choice);
    auto* tabs = kept<Fl_Tabs>(Kept::settings_tabs);
    for (int pass = 0; pass < 3; ++pass) {
        set(level, pass == 1 ? 0 : pass == 0 ? 2 : 1);
        for (int i = 0; i < tabs->children(); ++i) {
            click_tab(tabs, tabs->child(i));
            pump_events(0.02);
            // The printer tab holds tabs of its own.
            if (auto* inner = dynamic_cast<Fl_Group*>(tabs->child(i))) {
                for (int j = 0; j < inner->children(); ++j) {
                    auto* sub = dynamic_cast<Fl_Tabs*>(inner->child(j));
                    if (!sub) continue;
                    for (int k = 0; k < sub->children(); ++k) click_tab(sub, sub->child(k));
                }
            }
            settings_timer_cb(nullptr);
        }
    }
    ui().save_preferences();
    EXPECT_EQ(folder_bytes(settings()), before);
}

// "Revert to English" gives the speeds table back at once.
TEST_F(ControlWiringBed, RevertToEnglishKeepsTheSpeedsTable) {
    Fl_Widget* speeds = ui().widgets.get(Kept::actual_speeds_box);
    ASSERT_TRUE(speeds->label());
    const std::string shown = speeds->label();
    ASSERT_EQ(shown.rfind("TYPE:", 0), 0u);
    ASSERT_TRUE(pick_main_menu(ui(), "Preferences/Languages/Revert to English"));
    ASSERT_TRUE(speeds->label());
    EXPECT_EQ(std::string(speeds->label()), shown);
    settings_timer_cb(nullptr);
    EXPECT_EQ(std::string(speeds->label()), shown);
    // A speed of the printer reaches the table.
    set(tagged("hi_speed_top_mm_per_s"), 33);
    settings_timer_cb(nullptr);
    EXPECT_NE(std::string(speeds->label()), shown);
}

// What the bed's toggles were set to is in the preferences: the program started again has them.
TEST_F(ControlWiringBed, BedTogglesComeBackAfterARestart) {
    EXPECT_TRUE(bed().show_map_on_select) << "on at the first start";
    EXPECT_TRUE(kept<Fl_Check_Button>(Kept::show_map_check)->value());
    EXPECT_TRUE(bed().auto_rotate);
    set(kept<Fl_Check_Button>(Kept::show_map_check), 0);
    pick_main_menu(ui(), "All Models/Auto-Rotate For Packing");
    pick_main_menu(ui(), "File/Quit Plyvander");
    start();
    EXPECT_FALSE(bed().show_map_on_select);
    EXPECT_FALSE(kept<Fl_Check_Button>(Kept::show_map_check)->value());
    EXPECT_FALSE(bed().auto_rotate);
    EXPECT_FALSE(ui().menu_item("All Models/Auto-Rotate For Packing")->value());
}

// Paths in their material's colour stand out on the dark background: the sample material is white.
TEST_F(ControlWiringBed, MaterialColouredPathsAreVisible) {
    open_cube();
    kept<Fl_Button>(Kept::slice_button)->do_callback();
    ASSERT_FALSE(bed().bed_layers.empty());
    set(kept<Fl_Choice>(Kept::path_type_selector), 2);  // "Material"
    EXPECT_EQ(bed().extruder_color[0], extruder_materials[0].color);
    kept<Fl_Button>(Kept::paths_radio)->do_callback();
    const Pixels pixels = read_widget_pixels(view());
    screenshot_window(ui().main_window(), "control_wiring_material_paths");
    const Rgb back = toolkit_rgb(bed().background_3d);
    const int bright = pixels.count([&](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; });
    EXPECT_GT(bright, 500) << "white paths";
    EXPECT_GT(pixels.count([&](Rgb c) { return !colours_near(c, back, 40); }), 1000);
}

// Each row of these tables sets one control of the settings window through its widget, answers the
// dialogs it opens, and checks what the control drives: the profiles, the view, the other widgets.
TEST_F(ControlWiringBed, StyleTabControlsDoWhatTheySay) {
    const auto labelled = [&](const char* label) {
        return widget_with_label(ui().widgets.get(Kept::settings_panel), label);
    };
    std::string speeds_before;
    run_control_rows({
        {"Jitter previews the seam at once",
         {},
         [&] { set(tagged("seam_jitter_degrees"), 40); },
         [&] {
             EXPECT_EQ(bed().seam_preview_jitter, 40.0f);
             EXPECT_EQ(bed().seam_preview_ticks, 5);
         }},
        {"Seam Angle 365 turns to 5 and previews it",
         {},
         [&] { set(tagged("seam_angle_degrees"), 365); },
         [&] {
             EXPECT_EQ(static_cast<Fl_Valuator*>(tagged("seam_angle_degrees"))->value(), 5);
             EXPECT_EQ(bed().seam_preview_angle, 5.0f);
         }},
        {"the quality slider changes the speeds table",
         {},
         [&] {
             speeds_before = ui().widgets.get(Kept::actual_speeds_box)->label();
             set(kept<Fl_Valuator>(Kept::quality_slider), 0);
         },
         [&] {
             EXPECT_NE(std::string(ui().widgets.get(Kept::actual_speeds_box)->label()), speeds_before);
             settings_timer_cb(nullptr);
             EXPECT_EQ(style_in_use().quality_percentage, 0.0f);
         }},
        {"Infill Density at 10 is hollow and greys the infill style",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::infill_density_scrollbar), 10); },
         [&] {
             EXPECT_STREQ(kept<Fl_Valuator>(Kept::infill_density_scrollbar)->label(), "Infill: Hollow");
             EXPECT_FALSE(kept<Fl_Choice>(Kept::infill_style_choice)->active());
         }},
        {"Set % Infill 25 moves the density to 3 at once",
         {DialogAnswers::type_and_accept("25")},
         [&] { labelled("Set % Infill")->do_callback(); },
         [&] {
             EXPECT_EQ(kept<Fl_Valuator>(Kept::infill_density_scrollbar)->value(), 3);
             EXPECT_STREQ(kept<Fl_Valuator>(Kept::infill_density_scrollbar)->label(), "Infill: 25.0%  ");
             EXPECT_TRUE(kept<Fl_Choice>(Kept::infill_style_choice)->active());
         }},
        {"Joint asks, and No leaves it off",
         {DialogAnswers::press(1)},
         [&] { set(tagged("force_joint_layers"), 1); },
         [&] { EXPECT_EQ(static_cast<Fl_Button*>(tagged("force_joint_layers"))->value(), 0); }},
        {"Support density 3 makes the support angle active",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::support_density_slider), 3); },
         [&] {
             EXPECT_TRUE(kept<Fl_Valuator>(Kept::support_angle_slider)->active());
             EXPECT_NE(
                 std::string(kept<Fl_Valuator>(Kept::support_density_slider)->label()).find("Support: "),
                 std::string::npos);
         }},
    });
}

TEST_F(ControlWiringBed, ExtruderControlsDoWhatTheySay) {
    run_control_rows({
        {"Number of Extruders 2 opens the second extruder",
         {},
         [&] { set(kept<Fl_Valuator>(Kept::num_extruders_counter), 2); },
         [&] {
             EXPECT_EQ(printer_in_use().num_extruders, 2);
             EXPECT_TRUE(kept<Fl_Group>(Kept::ext2_group)->active());
             EXPECT_TRUE(kept<Fl_Choice>(Kept::ext2_material_choice)->active());
             EXPECT_FALSE(kept<Fl_Group>(Kept::ext3_group)->active());
         }},
        {"Extruder 2 Material loads PETG into extruder 2",
         {},
         [&] { set(kept<Fl_Choice>(Kept::ext2_material_choice), find_material_profile("PETG", 0)); },
         [&] {
             EXPECT_EQ(printer_in_use().ext_2_mat_name, "PETG");
             EXPECT_EQ(extruder_materials[1].display_name, "PETG");
             EXPECT_EQ(printer_in_use().ext_1_mat_name, "PLA 1.75mm");
         }},
        {"Default Object Ext on extruder 2 gives the models to extruder 2",
         {},
         [&] { set(kept<Fl_Choice>(Kept::model_ext_choice), 1); },
         [&] {
             settings_timer_cb(nullptr);
             EXPECT_EQ(printer_in_use().model_ext, 1);
             EXPECT_EQ(bed().role_extruder[0], 1);
         }},
        {"the warm-up calculator button opens it for its extruder",
         {},
         [&] { tagged("calc_heat_2")->do_callback(); },
         [&] {
             EXPECT_TRUE(ui().widgets.get(Kept::warm_up_window)->visible());
             EXPECT_EQ(ui().warm_up_target, kept<Fl_Value_Input>(Kept::heat_t2_input));
             ui().widgets.get(Kept::warm_up_window)->hide();
         }},
    });
}

TEST_F(ControlWiringBed, ProfileChoicesAndPlacementDoWhatTheySay) {
    const auto labelled = [&](const char* label) {
        return widget_with_label(ui().widgets.get(Kept::settings_panel), label);
    };
    run_control_rows({
        {"Style Name selects the style and remembers it for the printer",
         {},
         [&] { set(kept<Fl_Choice>(Kept::style_name_choice), find_style_profile("Fine", 0)); },
         [&] {
             EXPECT_EQ(style_in_use().display_name, "Fine");
             EXPECT_EQ(printer_in_use().MRU_style, "Fine");
             EXPECT_EQ(kept<Fl_Choice>(Kept::style_quick_choice)->value(), current_style);
         }},
        {"the quick-select Support Profile selects the support profile",
         {},
         [&] { set(kept<Fl_Choice>(Kept::support_quick_choice), find_support_profile("Grid Support", 0)); },
         [&] {
             EXPECT_EQ(support_profiles[size_t(current_support)].display_name, "Grid Support");
             EXPECT_EQ(kept<Fl_Choice>(Kept::support_name_choice)->value(), current_support);
             EXPECT_EQ(printer_in_use().MRU_support, "Grid Support");
         }},
        {"the style link mark links the style to the printer",
         {},
         [&] { set(kept<Fl_Button>(Kept::link_style_check), 1); },
         [&] { EXPECT_EQ(style_in_use().linked_printers.count(printer_in_use().display_name), 1u); }},
        {"Place X and Place Y shift the layout, Center resets both",
         {},
         [&] {
             set(kept<Fl_Valuator>(Kept::place_x_slider), 0.5);
             set(kept<Fl_Valuator>(Kept::place_y_slider), 0.25);
             EXPECT_EQ(bed().place_x, 0.5f);
             EXPECT_EQ(bed().place_y, -0.25f);
             labelled("Center")->do_callback();
         },
         [&] {
             EXPECT_EQ(bed().place_x, 0.0f);
             EXPECT_EQ(bed().place_y, 0.0f);
             EXPECT_EQ(kept<Fl_Valuator>(Kept::place_x_slider)->value(), 0);
         }},
        {"Fore picks the printer's foreground colour",
         {pick_colour(0, 128, 255)},
         [&] { tagged("co_fore")->do_callback(); },
         [&] {
             EXPECT_EQ(printer_in_use().co_fore, 0x0080ff00);
             EXPECT_EQ(bed().foreground, 0x0080ff00u);
         }},
        {"the material Color button picks the filament colour",
         {pick_colour(255, 0, 0)},
         [&] { tagged("color")->do_callback(); },
         [&] {
             settings_timer_cb(nullptr);
             EXPECT_EQ(material_profiles[size_t(current_material)].color, 0xff000000u);
         }},
        {"... chooses the bed model file",
         {DialogAnswers::choose({(samples_folder() / "xyzCalibration_cube.stl").string()})},
         [&] { tagged("bed_model_button")->do_callback(); },
         [&] {
             settings_timer_cb(nullptr);
             EXPECT_NE(printer_in_use().bed_STL_filename.find("xyzCalibration_cube.stl"), std::string::npos);
             EXPECT_FALSE(bed().bed_vertices.empty()) << "the bed model is loaded";
         }},
        {"Cost Calc opens the cost calculator",
         {},
         [&] { tagged("calculate_cost_button")->do_callback(); },
         [&] {
             EXPECT_TRUE(ui().widgets.get(Kept::cost_window)->visible());
             ui().widgets.get(Kept::cost_window)->hide();
         }},
    });
}

TEST_F(ControlWiringBed, TabsAndProfileCommandsDoWhatTheySay) {
    const auto labelled = [&](const char* label) {
        return widget_with_label(ui().widgets.get(Kept::settings_panel), label);
    };
    run_control_rows({
        {"an edit followed at once by a tab click is kept",
         {},
         [&] {
             kept<Fl_Input>(Kept::layer_thickness_input)->value("0.3");
             click_tab(kept<Fl_Tabs>(Kept::settings_tabs), labelled("Support"));
         },
         [&] {
             EXPECT_FLOAT_EQ(style_in_use().layer_thickness_mm, 0.3f);
             EXPECT_STREQ(kept<Fl_Input>(Kept::layer_thickness_input)->value(), "0.3");
         }},
        {"the Misc. tab greys the profile commands",
         {},
         [&] { click_tab(kept<Fl_Tabs>(Kept::settings_tabs), labelled("Misc.")); },
         [&] {
             EXPECT_FALSE(ui().widgets.get(Kept::profiles_group)->active());
             EXPECT_EQ(ui().selected_profile_kind, 'X');
         }},
        {"the Style tab offers the style commands",
         {},
         [&] { click_tab(kept<Fl_Tabs>(Kept::settings_tabs), labelled("Style")); },
         [&] {
             EXPECT_TRUE(ui().widgets.get(Kept::profiles_group)->active());
             EXPECT_EQ(ui().selected_profile_kind, 't');
             EXPECT_STREQ(ui().widgets.get(Kept::profiles_group)->label(), "Style\nProfile");
         }},
        {"Copy makes a new style and saves it",
         {DialogAnswers::type_and_accept("Mine")},
         [&] { kept<Fl_Button>(Kept::profile_copy_button)->do_callback(); },
         [&] {
             EXPECT_EQ(style_in_use().display_name, "Mine");
             EXPECT_TRUE(fs::exists(settings() / "_styles" / "Mine.ini"));
         }},
        {"Rename renames it and its file",
         {DialogAnswers::type_and_accept("Ours")},
         [&] { kept<Fl_Button>(Kept::profile_rename_button)->do_callback(); },
         [&] {
             EXPECT_EQ(style_in_use().display_name, "Ours");
             EXPECT_EQ(printer_in_use().MRU_style, "Ours");
             EXPECT_TRUE(fs::exists(settings() / "_styles" / "Ours.ini"));
             EXPECT_FALSE(fs::exists(settings() / "_styles" / "Mine.ini"));
         }},
        {"Delete asks and removes it",
         {DialogAnswers::press(1)},
         [&] { kept<Fl_Button>(Kept::profile_delete_button)->do_callback(); },
         [&] {
             EXPECT_EQ(find_style_profile("Ours", -1), -1);
             EXPECT_FALSE(fs::exists(settings() / "_styles" / "Ours.ini"));
         }},
    });
}

TEST_F(ControlWiringBed, PrinterTemplatesAndSettingsLevelDoWhatTheySay) {
    const auto labelled = [&](const char* label) {
        return widget_with_label(ui().widgets.get(Kept::settings_panel), label);
    };
    std::string templates_before;
    run_control_rows({
        {"the Descriptor shows in the 3D view",
         {},
         [&] {
             auto* editor = static_cast<SettingsTextEditor*>(tagged("printer_ID_string"));
             editor->text_buffer().text("Bench printer");
             editor->do_callback();
         },
         [&] {
             EXPECT_EQ(printer_in_use().printer_ID_string, "Bench printer");
             EXPECT_EQ(bed().printer_id_text, "Bench printer");
         }},
        {"Defaults@> asks, and Cancel leaves the templates",
         {DialogAnswers::press(0)},
         [&] {
             templates_before = printer_in_use().g_code_prefix;
             labelled("Defaults@>")->do_callback();
             settings_timer_cb(nullptr);
         },
         [&] { EXPECT_EQ(printer_in_use().g_code_prefix, templates_before); }},
        {"Defaults@> with Yes, overwrite puts the firmware's prefix",
         {DialogAnswers::press(2)},
         [&] {
             labelled("Defaults@>")->do_callback();
             settings_timer_cb(nullptr);
         },
         [&] { EXPECT_NE(printer_in_use().g_code_prefix, templates_before); }},
        {"the PreloadVE Init button asks how, and Physical Properties opens that window",
         {DialogAnswers::press(2)},
         [&] { tagged("preload_wizards_launch")->do_callback(); },
         [&] {
             EXPECT_TRUE(ui().widgets.get(Kept::ve_window)->visible());
             ui().widgets.get(Kept::ve_window)->hide();
         }},
        {"Settings Level Basic greys the tagged widgets",
         {},
         [&] { set(kept<Fl_Choice>(Kept::settings_level_choice), 0); },
         [&] {
             EXPECT_FALSE(tagged("crowning_threshold_mm")->active());
             EXPECT_FALSE(kept<Fl_Input>(Kept::max_layer_input)->active());
             EXPECT_TRUE(kept<Fl_Valuator>(Kept::extrusion_width_input)->active());
             EXPECT_TRUE(kept<Fl_Button>(Kept::force_check)->active());
         }},
        {"Force at Basic puts the defaults into the greyed widgets",
         {DialogAnswers::press(0)},
         [&] {
             static_cast<Fl_Valuator*>(tagged("crowning_threshold_mm"))->value(3);
             set(kept<Fl_Button>(Kept::force_check), 1);
         },
         [&] {
             EXPECT_TRUE(ui().force_defaults);
             EXPECT_EQ(static_cast<Fl_Valuator*>(tagged("crowning_threshold_mm"))->value(), 1.0);
             EXPECT_STREQ(kept<Fl_Input>(Kept::max_layer_input)->value(), "0");
         }},
        {"Settings Level Expert clears Force",
         {},
         [&] { set(kept<Fl_Choice>(Kept::settings_level_choice), 2); },
         [&] {
             EXPECT_FALSE(ui().force_defaults);
             EXPECT_FALSE(kept<Fl_Button>(Kept::force_check)->active());
             EXPECT_TRUE(tagged("crowning_threshold_mm")->active());
         }},
    });
}

// Each row picks an item of a tile's right-click menu (or presses one of its controls), answers the
// dialogs, and checks the model entry.
TEST_F(ControlWiringBed, TileMenuItemsDoWhatTheySay) {
    ModelContainer& tile = open_cube();
    ModelEntry& entry = tile.entry();
    const float original = entry.original_height;
    const auto width = [&] { return entry.geometry.bed_box_max.x - entry.geometry.bed_box_min.x; };
    const double width0 = width();
    run_control_rows({
        {"Count asks and sets the copies",
         {DialogAnswers::type_and_accept("4")},
         [&] { pick_tile_menu(tile, 7); },
         [&] {
             EXPECT_EQ(entry.copy_count, 4u);
             EXPECT_EQ(tile.count_control()->value(), 4);
         }},
        {"Scale X/Y/Z doubles the width only",
         {DialogAnswers::type_and_accept("2/1/1")},
         [&] { pick_tile_menu(tile, 5); },
         [&] {
             EXPECT_NEAR(width(), 2 * width0, 0.5);
             EXPECT_NEAR(entry.height, original, 0.01);
             EXPECT_FALSE(entry.slice_current);
         }},
        {"Restore original orientation gives the first mesh back",
         {},
         [&] { pick_tile_menu(tile, 10, 1, 7); },
         [&] {
             EXPECT_NEAR(width(), width0, 0.5);
             EXPECT_EQ(entry.angle, 0);
         }},
        {"the angle spinner turns the model; 400 is 40",
         {},
         [&] { set(tile.angle_control(), 400); },
         [&] {
             EXPECT_EQ(entry.angle, 40);
             EXPECT_EQ(tile.angle_control()->value(), 40);
         }},
        {"Stack vertically stacks two copies",
         {DialogAnswers::type_and_accept("2"), DialogAnswers::type_and_accept("20")},
         [&] { pick_tile_menu(tile, 10, 1, 6); },
         [&] { EXPECT_NEAR(entry.height, 2 * original, 0.1); }},
        {"Lower Mesh in Z clips the mesh into the bed",
         {DialogAnswers::type_and_accept("5")},
         [&] { pick_tile_menu(tile, 8); },
         [&] {
             EXPECT_EQ(entry.z_clip, 5.0f);
             EXPECT_NEAR(entry.height, 2 * original - 5, 0.1);
         }},
        {"Show mesh-to-extruder map shows the window",
         {},
         [&] {
             ui().extruder_map_window()->hide();
             pick_tile_menu(tile, 3);
         },
         [&] {
             EXPECT_TRUE(ui().extruder_map_window()->shown());
             ui().extruder_map_window()->hide();
         }},
        {"the delete button removes the model at the next arrangement, and from the extruder map",
         {},
         [&] {
             open_cube();
             ui().rebuild_model_list();
             EXPECT_EQ(kept<Fl_Tree>(Kept::mesh_tree)->root()->children(), 2);
             tile.delete_control()->do_callback();
         },
         [&] {
             EXPECT_EQ(entry.copy_count, 0u);
             bed().run_pending_arrangement();
             EXPECT_EQ(ui().model_tiles().size(), 1u);
             EXPECT_EQ(bed().entries().size(), 1u);
             EXPECT_EQ(kept<Fl_Tree>(Kept::mesh_tree)->root()->children(), 1);
         }},
    });
}

// A scaling factor the model cannot take is refused with words, as an answer that is no number is, and
// changes nothing: a height factor not above 0 ("Scale by X" of the tile and of All Models), and a
// "Scale X/Y/Z" answer that is not three factors or has a factor of 0.
TEST_F(ControlWiringBed, ScalingFactorsAModelCannotTakeAreRefusedWithWords) {
    ModelContainer& tile = open_cube();
    ModelEntry& entry = tile.entry();
    const float height = entry.height;
    const auto width = [&] { return entry.geometry.bed_box_max.x - entry.geometry.bed_box_min.x; };
    const double width0 = width();
    const std::string by_x = "is not a scaling factor above 0; nothing was changed.";
    const std::string xyz =
        "is not three scaling factors other than 0, such as '0.5/1/3.14'; nothing was changed.";
    const struct {
        const char* command;
        std::function<void()> pick;
        const char* answer;
        std::string said;  // after the answer in quotes
    } rows[] = {
        {"Scale by X", [&] { pick_tile_menu(tile, 4); }, "-2", by_x},
        {"Scale by X", [&] { pick_tile_menu(tile, 4); }, "0", by_x},
        {"Scale by X", [&] { pick_tile_menu(tile, 4); }, "abc", "is not a number; nothing was changed."},
        {"All Models/Scale by X", [&] { ASSERT_TRUE(pick_main_menu(ui(), "All Models/Scale by X")); }, "-2",
         by_x},
        {"Scale X/Y/Z", [&] { pick_tile_menu(tile, 5); }, "-2", xyz},
        {"Scale X/Y/Z", [&] { pick_tile_menu(tile, 5); }, "2/0/1", xyz},
        {"Scale X/Y/Z", [&] { pick_tile_menu(tile, 5); }, "2/1/1/1", xyz},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " with " + row.answer);
        DialogAnswers answers;
        answers.then(DialogAnswers::type_and_accept(row.answer));
        answers.then(DialogAnswers::press(0));
        row.pick();
        EXPECT_EQ(answers.unanswered, 0);
        ASSERT_EQ(answers.texts.size(), 2u) << "the question and one message";
        EXPECT_EQ(answers.texts[1], "\"" + std::string(row.answer) + "\" " + row.said);
        EXPECT_EQ(entry.height, height);
        EXPECT_NEAR(width(), width0, 1e-6);
    }
}

// "Reload from file(s)" reads the model's file again: the model's old paths leave the bed, the button
// offers to slice, and the G-code is that of the new mesh.
TEST_F(ControlWiringBed, AReloadedModelIsSlicedAgain) {
    const std::string file = (work.path() / "part.stl").string();
    ASSERT_EQ(write_stl_binary(file, box_mesh(20, 20, 20)), 1);
    ASSERT_GT(ui().open_model_files({file}, nullptr, {}, false), 0);
    auto* slice = kept<Fl_Button>(Kept::slice_button);
    slice->do_callback();
    ASSERT_STREQ(slice->label(), "&Save");
    ASSERT_FALSE(bed().bed_layers.empty());
    EXPECT_NEAR(bed().bed_layers.rbegin()->first, 20, 0.5);

    ASSERT_EQ(write_stl_binary(file, box_mesh(20, 20, 8)), 1);
    pick_tile_menu(*ui().model_tiles().back(), 1);  // "Reload from file(s)"
    bed().run_pending_arrangement();
    ASSERT_EQ(ui().model_tiles().size(), 1u);
    const ModelEntry& entry = ui().model_tiles().back()->entry();
    EXPECT_FLOAT_EQ(entry.height, 8);
    EXPECT_TRUE(entry.layer_paths.empty());
    EXPECT_TRUE(entry.layers.empty());
    EXPECT_FALSE(entry.slice_current);
    EXPECT_TRUE(bed().bed_layers.empty()) << "the old mesh's paths left the bed";
    EXPECT_STREQ(slice->label(), "&Slice");

    slice->do_callback();
    ASSERT_STREQ(slice->label(), "&Save");
    ASSERT_FALSE(bed().bed_layers.empty());
    EXPECT_NEAR(bed().bed_layers.rbegin()->first, 8, 0.5);
    const std::string gcode = (work.path() / "part.gcode").string();
    DialogAnswers answers;
    answers.then(DialogAnswers::choose({gcode}));
    slice->do_callback();
    const double top = highest_z(read_file_bytes(gcode));
    EXPECT_GT(top, 7.5);
    EXPECT_LT(top, 12) << "the new mesh is 8 mm tall, the old one 20 mm";
}

// A flat bar's picture is low in its tile. Turned "X => Up" it stands 40 mm tall and the picture shows
// it standing; "Restore original orientation" gives the flat picture back; turned "Y => Up" it is a wall,
// and the picture is another one again.
TEST_F(ControlWiringBed, TheTilePictureFollowsAMeshTransform) {
    // The extruder map that a click on the tile shows would stand over the tile's picture.
    set(kept<Fl_Check_Button>(Kept::show_map_check), 0);
    const std::string bar = (work.path() / "bar.stl").string();
    ASSERT_EQ(write_stl_binary(bar, box_mesh(40, 10, 4)), 1);
    ASSERT_GT(ui().open_model_files({bar}, nullptr, {}, false), 0);
    ModelContainer& tile = *ui().model_tiles().back();
    const Pixels flat = tile_picture(tile);
    screenshot_window(ui().main_window(), "control_wiring_tile_flat");
    ASSERT_GT(picture_rows(flat), 5);

    pick_tile_menu(tile, 10, 1, 0);  // "Transform Mesh", "X => Up"
    EXPECT_NEAR(tile.entry().height, 40, 0.01);
    screenshot_window(ui().main_window(), "control_wiring_tile_upright");
    EXPECT_GT(picture_rows(tile_picture(tile)), 2 * picture_rows(flat));

    pick_tile_menu(tile, 10, 1, 7);  // "Restore original orientation"
    EXPECT_NEAR(tile.entry().height, 4, 0.01);
    EXPECT_LT(differing_pixels(tile_picture(tile), flat), 20);

    pick_tile_menu(tile, 10, 1, 1);  // "Y => Up"
    EXPECT_NEAR(tile.entry().height, 10, 0.01);
    screenshot_window(ui().main_window(), "control_wiring_tile_wall");
    EXPECT_GT(differing_pixels(tile_picture(tile), flat), 300);
}

// The layer readout follows the bed: a transform that leaves fewer layers on the bed keeps the slider on a
// layer the bed has, with no readout while the transformed model needs slicing, and a loaded language
// leaves the readout as it was.
TEST_F(ControlWiringBed, TheLayerReadoutFollowsTheBed) {
    ModelContainer& tall = open_cube();
    ModelContainer& short_one = open_cube();
    set(short_one.height_control(), 10);
    auto* slice = kept<Fl_Button>(Kept::slice_button);
    slice->do_callback();
    ASSERT_STREQ(slice->label(), "&Save");
    auto* slider = kept<Fl_Valuator>(Kept::layer_slider);
    const size_t all_layers = bed().bed_layers.size();
    ASSERT_EQ(slider->value(), 1.0 - double(all_layers)) << "the top layer after a slice";
    const std::string top = slider->label();
    ASSERT_EQ(top.rfind("Layer " + std::to_string(all_layers) + "\n", 0), 0u) << top;

    {
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({test_data_path("run_time_labels.po")}));
        ASSERT_TRUE(pick_main_menu(ui(), "Preferences/Languages/Load a Language File"));
    }
    EXPECT_EQ(std::string(slider->label()), top) << "not the start-up label";
    ASSERT_TRUE(pick_main_menu(ui(), "Preferences/Languages/Revert to English"));
    EXPECT_EQ(std::string(slider->label()), top);

    pick_tile_menu(tall, 10, 1, 0);  // "Transform Mesh", "X => Up": the tall cube loses its paths
    bed().run_pending_arrangement();
    const size_t left = bed().bed_layers.size();
    ASSERT_GT(left, 0u);
    ASSERT_LT(left, all_layers);
    EXPECT_EQ(slider->minimum(), 1.0 - double(left));
    EXPECT_EQ(slider->value(), 1.0 - double(left));
    EXPECT_EQ(bed().shown_layer_z, bed().bed_layers.rbegin()->first);
    // The tall cube needs slicing again: the slice went, and its readout with it.
    EXPECT_STREQ(slider->label(), "");
    slice->do_callback();
    ASSERT_STREQ(slice->label(), "&Save");
    const std::string now = slider->label();
    EXPECT_EQ(now.rfind("Layer " + std::to_string(bed().bed_layers.size()) + "\n", 0), 0u) << now;
}

// The layer readout beside the layer slider leaves nothing of a longer readout before it ("Layer 9)" after
// "Layer 10", "Layer 5937" for layer 593), and clears when every model is removed.
TEST_F(ControlWiringBed, TheLayerReadoutLeavesNothingOfItsOldText) {
    open_cube();
    // The settings read-back runs only when the test says: on its own timer, on a loaded machine, it could
    // come between the two drawings a stale-pixel count compares, and change what they show.
    Fl::remove_timeout(settings_timer_cb);
    auto* slice = kept<Fl_Button>(Kept::slice_button);
    slice->do_callback();
    ASSERT_STREQ(slice->label(), "&Save");
    settings_timer_cb(nullptr);
    auto* slider = kept<Fl_Valuator>(Kept::layer_slider);
    const int layers = static_cast<int>(bed().bed_layers.size());
    ASSERT_GT(layers, 20);
    // The readout stands right of the slider's foot, within the slider's group.
    Fl_Window* window = slider->window();
    const Fl_Group* group = slider->parent();
    const int x = slider->x() + slider->w(), w = group->x() + group->w() - x;
    const int y = slider->y(), h = slider->h() + 4;
    for (int layer : {10, 9, layers, 7, 1, 12}) {
        set(slider, 1.0 - layer);
        const std::string label = slider->label();
        SCOPED_TRACE(label);
        EXPECT_EQ(label.rfind("Layer " + std::to_string(layer) + "\n", 0), 0u);
        EXPECT_EQ(stale_pixels(window, x, y, w, h), 0);
    }
    ASSERT_TRUE(pick_main_menu(ui(), "All Models/Remove"));
    bed().run_pending_arrangement();
    settings_timer_cb(nullptr);
    pump_events(0.05);
    ASSERT_TRUE(ui().model_tiles().empty());
    EXPECT_EQ(std::string(slider->label()).find("Layer"), std::string::npos) << slider->label();
    EXPECT_EQ(stale_pixels(window, x, y, w, h), 0) << "the readout of the removed models is gone";
}

// Removing the last tile of a scrolled model list leaves no empty area under the tiles left.
TEST_F(ControlWiringBed, RemovingATileKeepsTheModelListFilled) {
    for (int i = 0; i < 3; ++i) open_cube();
    auto* scroll = kept<Fl_Scroll>(Kept::model_scroll);
    ASSERT_GT(scroll->yposition(), 0) << "scrolled to the end of the list";
    ui().model_tiles().back()->delete_control()->do_callback();
    bed().run_pending_arrangement();
    ASSERT_EQ(ui().model_tiles().size(), 2u);
    read_widget_pixels(scroll);  // drawn, as the user sees it
    screenshot_window(ui().main_window(), "control_wiring_tile_removed");
    const ModelContainer* last = ui().model_tiles().back();
    const int inside_bottom = scroll->y() + scroll->h() - Fl::box_dh(scroll->box()) / 2;
    EXPECT_GE(last->y() + last->h(), inside_bottom - 4) << "the last tile reaches the list's bottom";
    EXPECT_GE(last->y(), scroll->y()) << "and shows whole";

    ui().model_tiles().back()->delete_control()->do_callback();
    bed().run_pending_arrangement();
    read_widget_pixels(scroll);
    EXPECT_EQ(scroll->yposition(), 0) << "one tile fits: the list stands at its top";
}

// Models added to the bed bring the camera back to its default view of the whole layout.
TEST_F(ControlWiringBed, OpeningModelsResetsTheCamera) {
    for (int models = 1; models <= 2; ++models) {
        SCOPED_TRACE(models);
        kept<Fl_Button>(Kept::view_x_button)->do_callback();  // looking along X
        ASSERT_FLOAT_EQ(bed().cam_yaw, -1.5707964f);
        bed().cam_distance = 7;
        const ModelContainer& tile = open_cube();
        EXPECT_FLOAT_EQ(bed().cam_yaw, 3.4557493f);
        EXPECT_FLOAT_EQ(bed().cam_pitch, 0.5f);
        const float h = tile.entry().height;
        EXPECT_FLOAT_EQ(bed().cam_distance, (bed().layout_size_x + bed().layout_size_y + h) * 0.75f);
        EXPECT_FLOAT_EQ(bed().cam_target[2], h * 0.5f);
    }
}

// The estimates belong to the paths on the bed: a change that makes the models need slicing again takes
// their figures away until the next slice, also through a recomputed estimate.
TEST_F(ControlWiringBed, EstimatesWaitForTheNextSliceAfterAChangeThatNeedsIt) {
    open_cube();
    Fl::remove_timeout(settings_timer_cb);
    auto* slice = kept<Fl_Button>(Kept::slice_button);
    auto* log = kept<Fl_Multiline_Output>(Kept::log_box);
    Fl_Widget* filament = ui().widgets.get(Kept::filament_box);
    slice->do_callback();
    ASSERT_STREQ(slice->label(), "&Save");
    const std::string figures = log->value();
    ASSERT_NE(figures.find("[min] "), std::string::npos);
    ASSERT_EQ(figures.find('-'), std::string::npos) << figures;
    const std::string length = filament->label();
    ASSERT_NE(length, "0 [m]");
    ASSERT_NE(ui().summary_text.find(" m)"), std::string::npos) << ui().summary_text;
    settings_timer_cb(nullptr);  // the first read-back after a slice rebuilds the bed in any case
    ASSERT_EQ(std::string(log->value()), figures);

    // A finer slicing raster, which the bed's paths were not made with; no bed rebuild follows it.
    set(kept<Fl_Valuator>(Kept::oversample_input), 0.1);
    settings_timer_cb(nullptr);
    EXPECT_STREQ(slice->label(), "&Slice");
    ASSERT_FALSE(bed().bed_layers.empty()) << "the bed keeps the old paths until the next slice";
    EXPECT_STREQ(log->value(), " [cm^3] -\n    [$] -\n  [min] -");
    EXPECT_STREQ(filament->label(), "- [m]");
    EXPECT_EQ(ui().summary_text.find(" m)"), std::string::npos) << "no length in the view's summary";
    screenshot_window(ui().main_window(), "control_wiring_estimates_stale");

    // A cost change recomputes the estimate a second later, before any read-back: still no figures.
    Fl::remove_timeout(settings_timer_cb);
    set(tagged("cost_per_hour"), 2);
    log->value("waiting");
    wait_until([&] { return ui().pending_estimate_delay_s() <= 0; });
    ASSERT_EQ(ui().pending_estimate_delay_s(), 0.0);
    EXPECT_STREQ(log->value(), " [cm^3] -\n    [$] -\n  [min] -");

    slice->do_callback();
    ASSERT_STREQ(slice->label(), "&Save");
    EXPECT_EQ(std::string(log->value()).find('-'), std::string::npos) << log->value();
    EXPECT_NE(std::string(filament->label()).find(" [m]"), std::string::npos);
    EXPECT_NE(filament->label()[0], '-');
    EXPECT_NE(ui().summary_text.find(" m)"), std::string::npos);
}

// Pressing Slice writes the changed style's file with a new date; the style choices show that date.
TEST_F(ControlWiringBed, ProfileChoicesShowTheDateOfTheFileJustWritten) {
    const fs::path file = settings() / "_styles" / "Default 0.4mm.ini";
    const auto file_date = [&] {
        const std::string text = read_file_bytes(file.string());
        const size_t at = text.find("profile_date=");
        return at == std::string::npos ? std::string() : text.substr(at + 13, text.find('\r', at) - at - 13);
    };
    const std::string old_date = file_date();
    ASSERT_FALSE(old_date.empty());
    auto* choice = kept<Fl_Choice>(Kept::style_name_choice);
    ASSERT_TRUE(std::string(choice->text()).ends_with(old_date)) << choice->text();

    open_cube();
    kept<Fl_Input>(Kept::layer_thickness_input)->value("0.3");
    settings_timer_cb(nullptr);
    kept<Fl_Button>(Kept::slice_button)->do_callback();
    const std::string new_date = file_date();
    ASSERT_NE(new_date, old_date) << "the file was written again";
    EXPECT_TRUE(std::string(choice->text()).ends_with(new_date)) << choice->text();
    EXPECT_EQ(style_profiles[size_t(current_style)].profile_date, new_date);
}
