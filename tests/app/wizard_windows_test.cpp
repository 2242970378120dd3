// The PreloadVE experiment's test G-code, the surface texture wizard and the path colour key, driven
// through their windows' widgets without a display.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Valuator.H>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/calibration_wizards.h"
#include "app/main_menu.h"
#include "app/settings_text_editor.h"
#include "app/texture_previews.h"
#include "app_test_fixture.h"
#include "printjob/surface_texture.h"
#include "support/test_support.h"
#include "view/bed_model.h"

namespace {

// Fixture for the wizard windows with no display. The tuning parameter, the texture seed and the
// two FLTK colours are state shared across tests, so each test starts from and leaves known
// values.
class WizardWindows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }
    void SetUp() override {
        // The wizards read and write these globals. Resetting them keeps one test's choices out of
        // the next, and keeps the texture seed at 0 for the lattice comparisons.
        tuning_parameter = TuningParameter();
        texture_seed = 0;
    }
    void TearDown() override {
        texture_seed = 0;
        // The strength slider tints these colours, so they are set back to fixed values after
        // every test.
        Fl::set_color(FL_BACKGROUND_COLOR, 0xc0c0c000);
        Fl::set_color(FL_SELECTION_COLOR, 0x0f0f0f00);
    }
    MainUI& ui() { return *app.ui; }
    Fl_Widget* kept(Kept slot) { return ui().widgets.get(slot); }
    // The slot's widget cast to a valuator, so its numeric value can be set and read.
    Fl_Valuator* valuator(Kept slot) { return ui().widgets.as<Fl_Valuator>(slot); }
    // Sets a control and runs its callback, as the user's change would.
    void set_value(Kept slot, double value) {
        // The value must be in place before the callback, because the callback reads it from the
        // widget.
        valuator(slot)->value(value);
        kept(slot)->do_callback();
    }
    std::string test_text() {
        // FLTK's text() returns a copy allocated with malloc, which the caller must free. The null
        // case becomes an empty string.
        char* text = ui().widgets.as<SettingsTextEditor>(Kept::ve_test_editor)->text_buffer().text();
        std::string copy = text ? text : "";
        std::free(text);
        return copy;
    }
    // The widget of `group` (searched through) whose label is `label`.
    static Fl_Widget* labelled(Fl_Group* group, const std::string& label) {
        // A depth-first search through nested groups. It returns the first child whose label
        // matches, or nullptr when there is none.
        for (int i = 0; i < group->children(); ++i) {
            Fl_Widget* child = group->child(i);
            if (child->label() && label == child->label()) return child;
            if (Fl_Group* inner = child->as_group())
                if (Fl_Widget* found = labelled(inner, label)) return found;
        }
        return nullptr;
    }

    AppFixture app;
    RecordingUserInterface recording;
    // A temporary folder for the G-code, image and junk files written by the tests.
    TempDir dir;
};

// ---- PreloadVE experiment ----

TEST_F(WizardWindows, InitExperimentallyFillsTheTestText) {
    // The scripted answer picks the choice that fills the test text at launch.
    recording.scripted_answers = {1};
    ui().launch_preload_wizard();
    ASSERT_EQ(recording.questions.size(), 1u);
    EXPECT_EQ(recording.questions[0], "How do you wish to initialize the PreloadVE value:");
    // A default PreloadTestInputs holds the same values the window starts with, so its G-code must
    // match the editor's text exactly.
    PreloadTestInputs window_values;  // the window's starting values, no material loaded yet
    EXPECT_EQ(test_text(), *preload_test_gcode(window_values));
    // Cancel (the default) and "Physical Properties" leave the text alone.
    set_value(Kept::ve_pause_input, 60);
    const std::string after_pause = test_text();
    // A 60 s pause is written in milliseconds: 60 × 1000 = 60000.
    EXPECT_NE(after_pause.find("\nG4 P60000\n"), std::string::npos);
    recording.scripted_answers = {2};
    ui().launch_preload_wizard();
    // This second launch runs with the script used up, so it gets the recording interface's
    // default answer.
    ui().launch_preload_wizard();
    EXPECT_EQ(test_text(), after_pause);
}

TEST_F(WizardWindows, EveryTestInputRebuildsAndBadOnesKeepTheText) {
    recording.scripted_answers = {1};
    ui().launch_preload_wizard();
    set_value(Kept::ve_filament_input, 1.75);
    EXPECT_NE(test_text().find("\nG1 E50 F49.8902\n"), std::string::npos);
    set_value(Kept::ve_ext_counter, 3);
    // Extruder counter 3 selects tool T2; the tool numbers start at 0.
    EXPECT_NE(test_text().find("\nT2\n"), std::string::npos);
    ui().widgets.as<Fl_Button>(Kept::ve_shake_check)->value(1);
    kept(Kept::ve_shake_check)->do_callback();
    EXPECT_NE(test_text().find("\nG1 X-1 F3000\n"), std::string::npos);
    const std::string good = test_text();
    // Each bad value must leave the good text as it was. The old value is then put back, so the
    // next bad input is tried on its own.
    for (const auto& [slot, bad] : std::vector<std::pair<Kept, double>>{{Kept::ve_filament_input, 0},
                                                                        {Kept::ve_temperature_input, 0.5},
                                                                        {Kept::ve_length_input, 0},
                                                                        {Kept::ve_flow_input, 0},
                                                                        {Kept::ve_pause_input, -1}}) {
        const double kept_value = valuator(slot)->value();
        set_value(slot, bad);
        EXPECT_EQ(test_text(), good);
        set_value(slot, kept_value);
    }
    // A printer whose dwell takes seconds.
    printer_profiles[0].g4p_uses_seconds = 1;
    // Rerunning the callback rebuilds the text with the default 120 s pause, now written in
    // seconds as P120 instead of P120000.
    kept(Kept::ve_pause_input)->do_callback();
    EXPECT_NE(test_text().find("\nG4 P120\n"), std::string::npos);
}

TEST_F(WizardWindows, LoadValuesTakesTheExtrudersMaterialAndNozzle) {
    printer_profiles[0].ext_2_mat_name = "PETG";
    printer_profiles[0].nozzle_dia_2 = 0.6f;
    printer_profiles[0].nozzle_len_2 = 0.9f;
    printer_profiles[0].drive_len_2 = 450;
    material_profiles[1].fiber_dia_mm = 1.75f;
    material_profiles[1].flow_min_mm3_per_s = 1;
    material_profiles[1].flow_max_mm3_per_s = 5;
    // Counter 2 selects the printer's second extruder, whose material and nozzle figures were set
    // above.
    valuator(Kept::ve_ext_counter)->value(2);
    ui().load_preload_test_values();
    EXPECT_STREQ(kept(Kept::ve_material_name_box)->label(), "PETG");
    EXPECT_FLOAT_EQ(valuator(Kept::ve_nozzle_diameter_input)->value(), 0.6f);
    EXPECT_FLOAT_EQ(valuator(Kept::ve_nozzle_length_input)->value(), 0.9f);
    EXPECT_FLOAT_EQ(valuator(Kept::ve_drive_length_input)->value(), 450);
    EXPECT_DOUBLE_EQ(valuator(Kept::ve_temperature_input)->value(), 235);
    EXPECT_FLOAT_EQ(valuator(Kept::ve_filament_input)->value(), 1.75f);
    // The flow shown is 3, the midpoint of the material's range of 1 to 5 mm³/s.
    EXPECT_DOUBLE_EQ(valuator(Kept::ve_flow_input)->value(), 3);
    const std::string text = test_text();
    EXPECT_EQ(text.rfind("; PreloadVE Experimental Test\n; Material: PETG\n", 0), 0u);
    EXPECT_NE(text.find("\nM109 S235\n"), std::string::npos);
    // The second extruder is written as T1.
    EXPECT_NE(text.find("\nT1\n"), std::string::npos);

    // A material of an unknown name: the nozzle figures only.
    printer_profiles[0].ext_3_mat_name = "Mystery";
    valuator(Kept::ve_ext_counter)->value(3);
    ui().load_preload_test_values();
    EXPECT_STREQ(kept(Kept::ve_material_name_box)->label(), "Mystery");
    // The temperature keeps its earlier 235, because only the nozzle figures are loaded for an
    // unknown material.
    EXPECT_DOUBLE_EQ(valuator(Kept::ve_temperature_input)->value(), 235);
    // An extruder the printer lacks: nothing.
    printer_profiles[0].num_extruders = 2;
    // The counter still says 3 but the printer now has 2 extruders, so loading changes nothing.
    ui().load_preload_test_values();
    EXPECT_STREQ(kept(Kept::ve_material_name_box)->label(), "Mystery");
}

TEST_F(WizardWindows, SaveTestGcodeProposesTheMaterialsNameAndWritesCrLf) {
    recording.scripted_answers = {1};
    ui().launch_preload_wizard();
    printer_profiles[0].ext_1_mat_name = "ABS/ASA";
    const std::string path = dir.file("test.gcode");
    recording.scripted_files = {{path}};
    ui().save_preload_test_file();
    ASSERT_EQ(recording.file_requests.size(), 1u);
    const FileChooserRequest& request = recording.file_requests[0];
    EXPECT_EQ(request.mode, FileChooserMode::save);
    EXPECT_EQ(request.title, "Select the output PreloadVE Wizard G-code file");
    // The slash in "ABS/ASA" becomes a dash in the proposed file name.
    EXPECT_EQ(request.preset_name, "ABS-ASA-PreloadVE_wiz.gcode");
    const std::string bytes = read_file_bytes(path);
    // The editor's text uses LF line endings, but the saved file uses CR LF on every line.
    EXPECT_EQ(bytes.rfind("; PreloadVE Experimental Test\r\n", 0), 0u);
    EXPECT_NE(bytes.find("\r\nM104 S0\r\n"), std::string::npos);
    EXPECT_TRUE(recording.messages.empty());

    // A name that cannot be written: the message, and the older file as it was.
    const std::string folder = dir.file("a folder");
    // A directory at the chosen path makes the write fail.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    recording.scripted_files = {{folder}};
    ui().save_preload_test_file();
    EXPECT_EQ(recording.messages, std::vector<std::string>{"Failed to save '" + folder + "'"});
    // Cancelled: nothing.
    recording.scripted_files = {{}};
    ui().save_preload_test_file();
    EXPECT_EQ(recording.messages.size(), 1u);
}

// ---- Surface texture wizard ----

TEST_F(WizardWindows, NoiseInputsRebuildTheTextureWithTheSeed) {
    // Each input's callback rebuilds the noise with seed 0, set in SetUp. The expected lattice is
    // built from the same inputs and seed.
    set_value(Kept::texture_scale_input, 4);
    set_value(Kept::texture_period_slider, 3);
    set_value(Kept::texture_grain_slider, 2);
    const SurfaceTexture& texture = ui().surface_texture;
    EXPECT_FLOAT_EQ(texture.noise_scale_mm, 4);
    SurfaceTexture expected;
    apply_texture_inputs(expected, ui().texture_wizard_inputs(), 0);
    EXPECT_EQ(texture.lattice(), expected.lattice());
    // The previews: the noise square in its box with the mean in the label, and "Approx Avg Val".
    Fl_Widget* noise_box = kept(Kept::noise_preview_box);
    ASSERT_NE(noise_box->image(), nullptr);
    // The preview square is the box's smaller side less 20.
    EXPECT_EQ(noise_box->image()->w(), std::min(noise_box->w(), noise_box->h()) - 20);
    EXPECT_EQ(std::string(noise_box->label()).rfind("avg val = 0.", 0), 0u);
    EXPECT_FLOAT_EQ(valuator(Kept::texture_average_output)->value(), texture.mean_value());

    // A new seed is drawn, shown in the seed box, and the lattice is rebuilt with it.
    ui().draw_texture_seed();
    EXPECT_EQ(kept(Kept::texture_seed_box)->label(), seed_text(texture_seed));
    apply_texture_inputs(expected, ui().texture_wizard_inputs(), texture_seed);
    EXPECT_EQ(texture.lattice(), expected.lattice());
}

TEST_F(WizardWindows, StrengthTintsTheInterfaceUntilItIsZero) {
    // A strength of 30 gives a depth of 0.3 and tints the selection colour.
    set_value(Kept::texture_strength_slider, 30);
    EXPECT_FLOAT_EQ(ui().surface_texture.depth, 0.3f);
    EXPECT_EQ(Fl::get_color(FL_SELECTION_COLOR), 0xff00ff00u);
    set_value(Kept::texture_strength_slider, 0);
    EXPECT_EQ(ui().surface_texture.depth, 0);
    // At zero strength the background colour goes back to the UI's own background colour.
    EXPECT_EQ(Fl::get_color(FL_BACKGROUND_COLOR), ui().background_colour);
}

// The print estimates count a textured perimeter by the strength the slider gives the window's texture;
// a strength of 0 estimates plain perimeters again.
TEST_F(WizardWindows, StrengthLengthensThePerimetersOfTheEstimate) {
    BedModel& bed = ui().bed();
    ToolPath perimeter;
    perimeter.type = PathType::Perimeter;
    perimeter.points = {0, 0, 20, 0, 20, 20, 0, 20, 0, 0};
    perimeter.thickness = 0.25f;
    bed.bed_layers[0.25f][0].push_back(perimeter);
    bed.bed_extruder_order[0.25f] = 1;
    // Strength needs noise with a mean above 0 to make any difference to the estimate.
    set_value(Kept::texture_scale_input, 4);  // builds the noise, whose mean is above 0
    ASSERT_GT(ui().surface_texture.mean_value(), 0.0f);
    // Reruns the whole estimate and reads the perimeter time of the first extruder.
    const auto perimeter_s = [this] {
        ui().update_print_estimates();
        return ui().extrusion_time_map[0][PathType::Perimeter];
    };
    const float plain_s = perimeter_s();
    ASSERT_GT(plain_s, 0.0f);
    set_value(Kept::texture_strength_slider, 30);
    EXPECT_GT(perimeter_s(), plain_s);
    set_value(Kept::texture_strength_slider, 0);
    // Exact equality: a zero strength must give the plain figure, not one close to it.
    EXPECT_EQ(perimeter_s(), plain_s);
}

TEST_F(WizardWindows, PreviewControlsTakeTheirOneValue) {
    // Each of these controls writes only its own field of the texture.
    set_value(Kept::texture_sharpen_counter, 3);
    EXPECT_EQ(ui().surface_texture.sharpen_count, 3);
    set_value(Kept::image_scale_input, 12);
    EXPECT_FLOAT_EQ(ui().surface_texture.image_scale_mm, 12);
    set_value(Kept::texture_blend_slider, 0.5);
    EXPECT_FLOAT_EQ(ui().surface_texture.blend, 0.5f);
    EXPECT_TRUE(ui().surface_texture.lattice().empty());  // no noise was built by these
}

TEST_F(WizardWindows, LoadImageShowsItAndTurnsOnTheBlend) {
    // A 4 x 2 grey image in the portable grey-map format.
    const std::string image = dir.file("stripes.pgm");
    ASSERT_TRUE(write_file_bytes(
        image, std::string("P5\n4 2\n255\n") + std::string("\x00\x40\x80\xff\x00\x40\x80\xff", 8)));
    // The chooser returns the grey image written above.
    recording.scripted_files = {{image}};
    ui().load_texture_image_file();
    ASSERT_EQ(recording.file_requests.size(), 1u);
    EXPECT_EQ(recording.file_requests[0].title, "Please select the texture image file");
    EXPECT_EQ(recording.file_requests[0].filter, "Image Files\t*.{jpg,jpeg,png,bmp,pnm,tga,psd,gif,hdr,pic}");
    const SurfaceTexture& texture = ui().surface_texture;
    // The reduced width of 4 matches the image's own width.
    EXPECT_EQ(texture.reduced_width(), 4);
    EXPECT_FLOAT_EQ(texture.blend, 1);
    EXPECT_DOUBLE_EQ(valuator(Kept::texture_blend_slider)->value(), 1);
    // Loading an image turns on the blend and its scale input, and sets the blend to 1.
    EXPECT_TRUE(kept(Kept::texture_blend_slider)->active());
    EXPECT_TRUE(kept(Kept::image_scale_input)->active());
    Fl_Widget* box = kept(Kept::image_preview_box);
    ASSERT_NE(box->image(), nullptr);
    EXPECT_EQ(box->image()->w(), box->w());
    // The preview box drops its label once it holds an image.
    EXPECT_EQ(box->label(), nullptr);

    // Not an image: a message, and the texture as it was.
    const std::string junk = dir.file("junk.png");
    ASSERT_TRUE(write_file_bytes(junk, "no picture here"));
    recording.scripted_files = {{junk}};
    ui().load_texture_image_file();
    // The failed load leaves the texture as the first image made it.
    EXPECT_EQ(texture.reduced_width(), 4);
    ASSERT_EQ(recording.messages.size(), 1u);
    // The message names the file that failed.
    EXPECT_NE(recording.messages[0].find(junk), std::string::npos);
}

// ---- Path colour key ----

TEST_F(WizardWindows, PathColourKeyRowsFollowTheSelector) {
    auto* selector = ui().widgets.as<Fl_Choice>(Kept::path_type_selector);
    auto* pack = ui().widgets.as<Fl_Group>(Kept::colour_key_pack);
    Fl_Widget* window = kept(Kept::colour_key_window);
    printer_profiles[0].num_extruders = 2;
    printer_profiles[0].ext_1_mat_name = "PLA";
    printer_profiles[0].ext_2_mat_name = "PETG";
    material_profiles[1].color = 0x12345600;
    // Applies the profiles above, so the key shows two extruders and the second one's material
    // colour.
    ui().refresh_slice_settings();

    // Mode 1 gives one row per extruder plus two more rows, the last of them 40 tall.
    selector->value(1);
    ui().fill_path_color_key();
    // The window's height follows the row count: 2 rows give 62, 4 give 102 and 14 give 302, which
    // is 20 more per row.
    EXPECT_EQ(window->h(), 102);
    ASSERT_EQ(pack->children(), 4);
    EXPECT_STREQ(pack->child(0)->label(), "Extruder 1");
    EXPECT_EQ(pack->child(0)->color(), 0x0000ff00u);
    EXPECT_EQ(pack->child(1)->color(), 0x00ff0000u);
    EXPECT_EQ(pack->child(0)->w(), window->w());
    EXPECT_EQ(pack->child(3)->h(), 40);
    EXPECT_EQ(pack->child(3)->color(), 0xff6bb500u);

    selector->value(2);
    ui().fill_path_color_key();
    // Mode 2 names each extruder's material and takes the colour from that material's profile;
    // here the second extruder uses material_profiles[1].
    EXPECT_STREQ(pack->child(1)->label(), "'PETG' (Ext 2)");
    EXPECT_EQ(pack->child(1)->color(), 0x12345600u);

    selector->value(0);
    ui().fill_path_color_key();
    EXPECT_EQ(window->h(), 302);
    EXPECT_EQ(pack->children(), 14);

    // With no extruders, only the two extra rows remain.
    printer_profiles[0].num_extruders = 0;
    selector->value(1);
    ui().fill_path_color_key();
    EXPECT_EQ(window->h(), 62);
    EXPECT_EQ(pack->children(), 2);
}

TEST_F(WizardWindows, MaterialNamesShowAsWritten) {
    printer_profiles[0].num_extruders = 1;
    printer_profiles[0].ext_1_mat_name = "PLA";
    material_profiles[0].display_name = "PLA";
    ui().refresh_slice_settings();
    // Set after refresh_slice_settings, so the refresh cannot overwrite it.
    extruder_materials[0].display_name = "50%@C&co";
    ui().widgets.as<Fl_Choice>(Kept::path_type_selector)->value(2);
    ui().fill_path_color_key();
    // FLTK reads '@' in a label as the start of a symbol, so the key doubles it to show a literal
    // '@'. The '%' and '&' stay as written.
    EXPECT_STREQ(ui().widgets.as<Fl_Group>(Kept::colour_key_pack)->child(0)->label(), "'50%@@C&co' (Ext 1)");
}

}  // namespace
