// The calibration wizards and the colour commands driven through the main window's widgets, without a
// display: the tuning wizard's window, "Set % Infill" on the Style tab, the hidden "Convert Preload
// Settings", the colour pickers and presets, and the tints of a tuning test or a surface texture.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Valuator.H>

#include <cstdlib>
#include <cstring>

#include "app/calibration_wizards.h"
#include "app/main_menu.h"
#include "app_test_fixture.h"
#include "printjob/surface_texture.h"
#include "support/test_support.h"
#include "view/bed_model.h"

namespace {

// A recording view that reports a layout height the test can set and keeps the last scheme colours
// it received; the fourth slot stays zero.
struct SizedView : RecordingView {
    float height_mm = 20;
    std::array<uint32_t, 4> scheme{};
    std::string printer_id;
    float layout_height_mm() const override { return height_mm; }
    void set_scheme_colours(uint32_t back_3d, uint32_t fore, uint32_t side, const std::string& id) override {
        scheme = {back_3d, fore, side, 0};
        printer_id = id;
    }
};

class CalibrationCommands : public ::testing::Test {
  protected:
    // With DISPLAY unset before the suite starts, the widgets are built and driven without a
    // screen.
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }
    void SetUp() override {
        // Routes the UI's view calls to the recording view, so scheme colours and the layout
        // height pass through it.
        app.ui->view = &view;
        tuning_parameter = TuningParameter();
    }
    void TearDown() override {
        tuning_parameter = TuningParameter();
        // Scheme changes set the toolkit's process-wide background and selection colours, so they
        // are restored here to stop one test's tint from reaching another.
        Fl::set_color(FL_BACKGROUND_COLOR, 0xc0c0c000);
        Fl::set_color(FL_SELECTION_COLOR, 0x0f0f0f00);
    }
    MainUI& ui() { return *app.ui; }
    Fl_Widget* kept(Kept slot) { return ui().widgets.get(slot); }
    template <class W>
    W* kept_as(Kept slot) {
        return ui().widgets.as<W>(slot);
    }
    // Picks the "Parameter to Tune" item and runs its callback, as a click would.
    void choose_parameter(int item) {
        auto* choice = kept_as<Fl_Choice>(Kept::tune_parameter_choice);
        choice->value(item);
        choice->do_callback();
    }
    void set_value(Kept slot, double value) {
        kept_as<Fl_Valuator>(slot)->value(value);
        kept(slot)->do_callback();
    }

    AppFixture app;
    SizedView view;
    // Supplies scripted texts, answers and colours to the prompts, and records the prompts,
    // questions, colour requests and messages that the commands make.
    RecordingUserInterface recording;
};

// ---- Tuning wizard ----

TEST_F(CalibrationCommands, TuningWindowSetsTheRecordAndShowsTheBestValue) {
    // Worked number: from 230 at Z = 0 to 200 at the top of a 20 mm layout, the best Z of 10 gives
    // 230 + (200 − 230) × 10/20 = 215.
    choose_parameter(1);  // "Temperature [C]"
    set_value(Kept::tune_bottom_input, 230);
    set_value(Kept::tune_top_input, 200);
    set_value(Kept::tune_best_z_input, 10);
    EXPECT_EQ(tuning_parameter, (TuningParameter{TuningParameter::temperature, 230.0f, 200.0f}));
    EXPECT_DOUBLE_EQ(kept_as<Fl_Valuator>(Kept::tuned_value_output)->value(), 215);
    EXPECT_STREQ(kept(Kept::tune_bottom_input)->label(), "Temperature [C]\nat Z = 0 [mm]");
    EXPECT_STREQ(kept(Kept::tune_top_input)->label(), "Temperature [C]\nat Z = top");
    EXPECT_STREQ(kept(Kept::tuned_value_output)->label(), "Best Temperature [C] value");
    EXPECT_STREQ(kept_as<Fl_Output>(Kept::tune_set_in_output)->value(), "  [Matl]->[Main]");
    EXPECT_STREQ(kept_as<Fl_Output>(Kept::tune_help_output)->value(),
                 tuning_help_text(TuningParameter::temperature));
    // The tuning tint is on.
    EXPECT_EQ(Fl::get_color(FL_SELECTION_COLOR), 0xffcc0000u);

    // Item 0 clears the tuning: the labels return to their placeholder, the best value reads -1
    // and the selection colour goes back to the user's foreground.
    choose_parameter(0);
    EXPECT_EQ(tuning_parameter.kind, TuningParameter::none);
    EXPECT_STREQ(kept(Kept::tune_bottom_input)->label(), "Tune_Value\nat Z = 0 [mm]");
    EXPECT_DOUBLE_EQ(kept_as<Fl_Valuator>(Kept::tuned_value_output)->value(), -1);
    EXPECT_EQ(Fl::get_color(FL_SELECTION_COLOR), ui().foreground_colour);
    EXPECT_TRUE(recording.messages.empty());
}

TEST_F(CalibrationCommands, EveryItemCarriesItsKind) {
    // Menu position and tuning kind differ: item 1 carries kind 3 and item 3 carries kind 1.
    const int kinds[] = {0, 3, 4, 1, 2, 5};
    for (int item = 0; item < 6; ++item) {
        kept_as<Fl_Choice>(Kept::tune_parameter_choice)->value(item);
        EXPECT_EQ(ui().selected_tuning_kind(), kinds[item]) << item;
    }
}

// Equal ends give -1, and so does a layout height of zero, where there is nothing to interpolate
// over.
TEST_F(CalibrationCommands, EqualEndsOrNoModelsShowMinusOne) {
    choose_parameter(2);
    set_value(Kept::tune_bottom_input, 5);
    set_value(Kept::tune_top_input, 5);
    EXPECT_DOUBLE_EQ(kept_as<Fl_Valuator>(Kept::tuned_value_output)->value(), -1);
    set_value(Kept::tune_top_input, 10);
    view.height_mm = 0;
    set_value(Kept::tune_best_z_input, 3);
    EXPECT_DOUBLE_EQ(kept_as<Fl_Valuator>(Kept::tuned_value_output)->value(), -1);
}

TEST_F(CalibrationCommands, PreloadOnAPrinterWithoutPreloadWarns) {
    printer_profiles[0].firmware_type = 0;
    // The %s in the name must appear verbatim in the warning's first line.
    printer_profiles[0].display_name = "Cube 100%s";
    choose_parameter(3);  // "PreloadVE Coefficient [µs]"
    ASSERT_EQ(recording.messages.size(), 1u);
    EXPECT_EQ(recording.message_kinds[0], MessageKind::alert);
    EXPECT_EQ(
        recording.messages[0].rfind("Warning: the printer 'Cube 100%s' is not configured for Preload.\n", 0),
        0u);
    // A printer set up for preload gives no warning.
    printer_profiles[0].firmware_type = 2;
    printer_profiles[0].num_extruders = 1;
    printer_profiles[0].nozzle_dia_1 = 0.4f;
    printer_profiles[0].nozzle_len_1 = 0.5f;
    printer_profiles[0].drive_len_1 = 600;
    choose_parameter(3);
    EXPECT_EQ(recording.messages.size(), 1u);
}

TEST_F(CalibrationCommands, TheMenuItemUpdatesAndShowsTheWindow) {
    // The menu command reads the choice as it stands, here item 5, and updates the record and help
    // text from it.
    kept_as<Fl_Choice>(Kept::tune_parameter_choice)->value(5);
    run_menu_command(ui(), MenuCommand::tuning_wizard);
    EXPECT_EQ(tuning_parameter.kind, TuningParameter::token_only);
    EXPECT_STREQ(kept_as<Fl_Output>(Kept::tune_help_output)->value(), tuning_help_text(5));
}

// ---- Set % Infill ----

TEST_F(CalibrationCommands, SetInfillMovesTheSliderAndWidth) {
    kept_as<Fl_Valuator>(Kept::extrusion_width_input)->value(0.5);
    const struct {
        const char* answer;
        int position;
        double width;
    } rows[] = {{"25", 3, 0.5}, {"30", 3, 0.6}, {"1", 9, 0.2}};
    for (const auto& r : rows) {
        recording.scripted_texts = {std::string(r.answer)};
        ui().set_infill_percentage();
        EXPECT_DOUBLE_EQ(kept_as<Fl_Valuator>(Kept::infill_density_scrollbar)->value(), r.position)
            << r.answer;
        EXPECT_NEAR(kept_as<Fl_Valuator>(Kept::infill_width_input)->value(), r.width, 1e-9) << r.answer;
    }
    // Every run asks the same question, so only the last prompt is checked.
    EXPECT_EQ(recording.text_prompts.back().question,
              "What sparse infill percentage (1% to 100%) do you want? ");
    EXPECT_TRUE(recording.questions.empty());
    EXPECT_TRUE(recording.messages.empty());
}

TEST_F(CalibrationCommands, SetInfillAboveSeventyFiveOffersStraightInfill) {
    kept_as<Fl_Valuator>(Kept::extrusion_width_input)->value(0.5);
    auto* style = kept_as<Fl_Choice>(Kept::infill_style_choice);
    // Style 1 is not straight, so 100% asks whether to switch, and the scripted answer 1 sets
    // style 0.
    style->value(1);
    recording.scripted_texts = {std::string("100")};
    recording.scripted_answers = {1};
    ui().set_infill_percentage();
    EXPECT_DOUBLE_EQ(kept_as<Fl_Valuator>(Kept::infill_density_scrollbar)->value(), 1);
    EXPECT_NEAR(kept_as<Fl_Valuator>(Kept::infill_width_input)->value(), 1.0, 1e-9);
    ASSERT_EQ(recording.questions.size(), 1u);
    EXPECT_EQ(recording.questions[0], "Above 75% infill, straight sparse infill is recommended...set it?");
    EXPECT_EQ(style->value(), 0);
    // Already straight: no question.
    recording.scripted_texts = {std::string("90")};
    ui().set_infill_percentage();
    EXPECT_EQ(recording.questions.size(), 1u);
}

TEST_F(CalibrationCommands, SetInfillOutOfRangeOrCancelledChangesNothing) {
    auto* slider = kept_as<Fl_Valuator>(Kept::infill_density_scrollbar);
    auto* width = kept_as<Fl_Valuator>(Kept::infill_width_input);
    slider->value(5);
    width->value(0.45);
    for (const char* answer : {"0", "101", "lots"}) {
        recording.scripted_texts = {std::string(answer)};
        ui().set_infill_percentage();
    }
    // Cancelling gives no message, which is why only the three bad answers produce the range
    // message.
    recording.scripted_texts = {std::nullopt};
    ui().set_infill_percentage();
    EXPECT_EQ(recording.messages,
              std::vector<std::string>(3, "The percentage must be in the range 1% to 100%."));
    EXPECT_DOUBLE_EQ(slider->value(), 5);
    EXPECT_DOUBLE_EQ(width->value(), 0.45);
}

TEST_F(CalibrationCommands, SetInfillIsTheStyleTabsButton) {
    Fl_Widget* button = nullptr;
    // The button has no kept slot, so it is found by label among the siblings of the density
    // slider on the Style tab.
    Fl_Group* tab = kept(Kept::infill_density_scrollbar)->parent();
    for (int i = 0; i < tab->children(); ++i) {
        const char* label = tab->child(i)->label();
        if (label && std::strcmp(label, "Set % Infill") == 0) button = tab->child(i);
    }
    ASSERT_NE(button, nullptr);
    recording.scripted_texts = {std::string("20")};
    button->do_callback();
    EXPECT_DOUBLE_EQ(kept_as<Fl_Valuator>(Kept::infill_density_scrollbar)->value(), 4);
    // The command is reached only from the tab, not from the Wizards menu.
    EXPECT_EQ(ui().menu_item("Wizards/Set % Infill"), nullptr);
}

// ---- Convert Preload Settings ----

TEST_F(CalibrationCommands, ConvertPreloadSetsEveryMaterialsViscoElasticTime) {
    material_profiles[0].preload_factor = 10;
    material_profiles[1].preload_factor = 0;
    material_profiles[1].matl_viscosity_over_elasticity_us = 77;
    // Loads the profiles into the widgets, so material 0's converted value can be read back from
    // the preload input.
    ui().profiles_to_widgets(false, nullptr);
    recording.scripted_texts = {std::string("0.4"), std::string("0.5"), std::string("660")};
    run_menu_command(ui(), MenuCommand::convert_preload_settings);
    EXPECT_NEAR(material_profiles[0].matl_viscosity_over_elasticity_us, 19.04f, 1e-4);
    EXPECT_FLOAT_EQ(material_profiles[1].matl_viscosity_over_elasticity_us, 77);      // nothing to convert
    EXPECT_NEAR(kept_as<Fl_Valuator>(Kept::preload_ve_input)->value(), 19.04, 1e-4);  // the widgets follow
    ASSERT_EQ(recording.text_prompts.size(), 3u);
    EXPECT_EQ(recording.text_prompts[0].question, "Nozzle Diameter [mm]");
    EXPECT_EQ(recording.text_prompts[0].initial_text, "0.4");
    // The third answer's starting text is formatted with one decimal place.
    EXPECT_EQ(recording.text_prompts[2].initial_text, "660.0");
    const Fl_Menu_Item* item = ui().menu_item("Wizards/Convert Preload Settings");
    ASSERT_NE(item, nullptr);
    // The item exists in the menu but is both hidden and inactive.
    EXPECT_FALSE(item->visible());
    EXPECT_FALSE(item->active());
}

TEST_F(CalibrationCommands, ConvertPreloadStopsOnABadAnswer) {
    material_profiles[0].preload_factor = 10;
    material_profiles[0].matl_viscosity_over_elasticity_us = 5;
    ui().profiles_to_widgets(false, nullptr);
    // Cancelling, an empty answer, a zero second answer or a negative third each end the
    // conversion and leave the stored 5 in place.
    for (auto answers : std::vector<std::vector<std::optional<std::string>>>{
             {std::nullopt},
             {std::string("")},
             {std::string("0.4"), std::string("0")},
             {std::string("0.4"), std::string("0.5"), std::string("-1")}}) {
        recording.scripted_texts = answers;
        ui().convert_preload_settings();
        EXPECT_FLOAT_EQ(material_profiles[0].matl_viscosity_over_elasticity_us, 5);
    }
}

// ---- Colours ----

TEST_F(CalibrationCommands, TextureDepthTintsAndStrengthZeroRestores) {
    ui().surface_texture.depth = 0.3f;
    ui().apply_color_scheme();
    // A texture depth above zero tints the selection colour; a depth of zero brings back the
    // user's own background.
    EXPECT_EQ(Fl::get_color(FL_SELECTION_COLOR), 0xff00ff00u);
    ui().surface_texture.depth = 0;
    ui().apply_color_scheme();
    EXPECT_EQ(Fl::get_color(FL_BACKGROUND_COLOR), ui().background_colour);
}

TEST_F(CalibrationCommands, PresetsAndPickersSetTheUsersColours) {
    run_menu_command(ui(), MenuCommand::preset_dark);
    EXPECT_EQ(ui().foreground_colour, 0x40404000u);
    EXPECT_EQ(ui().background_colour, 0x80808000u);
    EXPECT_EQ(ui().background_3d_colour, 0x10101000u);
    EXPECT_EQ(Fl::get_color(FL_BACKGROUND_COLOR), 0x80808000u);
    EXPECT_EQ(view.scheme[0], 0x10101000u);

    // The first pick is answered and the second cancelled; the first request opens on the current
    // 3D background, 0x101010.
    recording.scripted_colours = {RgbColour{0x12, 0x34, 0x56}, std::nullopt};
    run_menu_command(ui(), MenuCommand::pick_3d_background);
    EXPECT_EQ(ui().background_3d_colour, 0x12345600u);
    EXPECT_EQ(view.scheme[0], 0x12345600u);
    run_menu_command(ui(), MenuCommand::pick_foreground);  // cancelled
    EXPECT_EQ(ui().foreground_colour, 0x40404000u);
    ASSERT_EQ(recording.colour_requests.size(), 2u);
    EXPECT_EQ(recording.colour_requests[0].title, "Color");
    EXPECT_EQ(recording.colour_requests[0].initial, (RgbColour{0x10, 0x10, 0x10}));
}

// The printer's "Fore" button: a colour overrides the user's while the per-printer scheme is on; black
// clears the override again.
TEST_F(CalibrationCommands, PrinterColourButtonSetsAndClearsTheOverride) {
    // The button, found by its settings tag.
    Fl_Widget* fore = nullptr;
    // Depth-first through nested groups with an explicit stack, matching the string kept as the
    // widget's user data.
    std::vector<Fl_Group*> stack{kept_as<Fl_Group>(Kept::settings_panel)};
    while (!stack.empty() && !fore) {
        Fl_Group* group = stack.back();
        stack.pop_back();
        for (int i = 0; i < group->children(); ++i) {
            Fl_Widget* child = group->child(i);
            if (child->user_data() &&
                std::strcmp(static_cast<const char*>(child->user_data()), "co_fore") == 0)
                fore = child;
            if (Fl_Group* inner = child->as_group()) stack.push_back(inner);
        }
    }
    ASSERT_NE(fore, nullptr);
    // The first answer sets the printer's override and tints the selection; the black second
    // answer stores 0 and the user's foreground returns.
    recording.scripted_colours = {RgbColour{0x20, 0x40, 0x60}, RgbColour{0, 0, 0}};
    fore->do_callback();
    EXPECT_EQ(printer_profiles[0].co_fore, 0x20406000);
    EXPECT_EQ(Fl::get_color(FL_SELECTION_COLOR), 0x20406000u);
    fore->do_callback();
    EXPECT_EQ(printer_profiles[0].co_fore, 0);
    EXPECT_EQ(Fl::get_color(FL_SELECTION_COLOR), ui().foreground_colour);
}

TEST_F(CalibrationCommands, PathTypeSelectorGivesTheViewItsExtruderColours) {
    auto* selector = kept_as<Fl_Choice>(Kept::path_type_selector);
    // Selector 1 gives the fixed extruder colours; with 2, slot 1 takes material 1's colour once
    // the printer's second extruder names PETG; with 0, all four slots hold 255.
    selector->value(1);
    ui().refresh_slice_settings();
    EXPECT_EQ(ui().bed().extruder_color, kExtruderColours);
    material_profiles[1].color = 0x12345600;
    printer_profiles[0].ext_2_mat_name = "PETG";
    selector->value(2);
    ui().refresh_slice_settings();
    EXPECT_EQ(ui().bed().extruder_color[1], 0x12345600u);
    selector->value(0);
    ui().refresh_slice_settings();
    EXPECT_EQ(ui().bed().extruder_color, (std::array<uint32_t, 4>{255, 255, 255, 255}));
}

}  // namespace
