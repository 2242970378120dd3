// The dialog windows without a display: their titles, sizes and modality, item texts that hold "/", the
// calculators writing into the settings widgets, the viscoelasticity experiment, and the profile wizards
// driven through their widgets.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Valuator.H>

#include "app/profile_kinds.h"
#include "app_test_fixture.h"
#include "support/test_support.h"

namespace {

// The fixture is a member, so each test builds a fresh application and checks it through widget
// values and the recording interface.
class DialogWindows : public testing::Test {
  protected:
    MainUI& ui() { return *app.ui; }
    Fl_Valuator* valuator(Kept slot) { return ui().widgets.as<Fl_Valuator>(slot); }
    AppFixture app;
};

}  // namespace

// Each row gives a window's title, size, whether it is modal and whether its box is raised; every
// window must also carry the interface as its user data and be unshown.
TEST_F(DialogWindows, WindowTable) {
    const struct {
        Kept slot;
        const char* title;
        int w, h;
        bool modal;
        bool raised;
    } rows[] = {
        {Kept::settings_window, "Plyvander Settings", 720, 325, false, false},
        {Kept::cost_window, "Compute Cost", 241, 247, true, false},
        {Kept::warm_up_window, "Warm-Up", 250, 190, true, false},
        {Kept::ve_window, "ViscoElasticity", 240, 290, true, false},
        {Kept::ve_experiment_window, "ViscoElasticity", 480, 520, true, false},
        {Kept::colour_key_window, "Path Color Key", 229, 127, false, true},
        {Kept::mesh_error_window, "Mesh Error Key", 225, 473, false, true},
        {Kept::extruder_map_window, "Extruder Mapping", 360, 385, false, true},
        {Kept::debug_window, "Debug Img", 255, 255, false, false},
        {Kept::time_map_window, "Extrusion Time Map", 640, 425, false, true},
        // 15 pixels taller than its widgets' rectangles, for the labels under its bottom sliders.
        {Kept::texture_window, "Surface Texture Wizard", 935, 615, false, true},
        {Kept::tuning_window, "Tuning Wizard Configuration", 640, 360, false, true},
        {Kept::printer_wizard_window, "Printer Profile Wizard", 320, 520, true, false},
        {Kept::material_wizard_window, "Material Profile Wizard", 320, 355, true, false},
        {Kept::style_wizard_window, "Style Profile Wizard", 320, 265, true, false},
        {Kept::support_wizard_window, "Support Profile Wizard", 320, 420, true, false},
    };
    for (const auto& row : rows) {
        auto* window = ui().widgets.as<Fl_Double_Window>(row.slot);
        ASSERT_NE(window, nullptr) << row.title;
        EXPECT_STREQ(window->label(), row.title);
        EXPECT_EQ(window->w(), row.w) << row.title;
        EXPECT_EQ(window->h(), row.h) << row.title;
        EXPECT_EQ(window->modal() != 0, row.modal) << row.title;
        EXPECT_EQ(window->non_modal() != 0, true) << row.title;  // modal windows are non-modal too
        EXPECT_EQ(window->box() == FL_UP_BOX, row.raised) << row.title;
        EXPECT_EQ(window->user_data(), &ui()) << row.title;
        EXPECT_FALSE(window->shown()) << row.title;
    }
    EXPECT_STREQ(ui().widgets.get(Kept::colour_key_window)->tooltip(), "key window");
    // The test editor is the experiment window's resizable widget, so resizing the window
    // stretches the editor.
    EXPECT_EQ(ui().widgets.as<Fl_Double_Window>(Kept::ve_experiment_window)->resizable(),
              ui().widgets.get(Kept::ve_test_editor));
}

// size() counts the terminating entry, so eight means seven items. 'ABS / ASA' is one plain item
// and not a submenu, so its slash was escaped when it was added, yet its label and the chosen text
// read back unescaped.
TEST_F(DialogWindows, ItemsWithSlashesStayWhole) {
    auto* family = ui().widgets.as<Fl_Choice>(Kept::material_wizard_family);
    ASSERT_EQ(family->size(), 8);  // seven items and the end
    EXPECT_STREQ(family->menu()[1].label(), "ABS / ASA");
    EXPECT_STREQ(family->menu()[5].label(), "TPU / TPE");
    EXPECT_EQ(family->menu()[1].submenu(), 0);
    auto* tune = ui().widgets.as<Fl_Choice>(Kept::tune_parameter_choice);
    ASSERT_EQ(tune->size(), 7);
    EXPECT_STREQ(tune->menu()[2].label(), "Flow Rate [mm^3/s]");
    family->value(1);
    EXPECT_STREQ(family->text(), "ABS / ASA");
}

TEST_F(DialogWindows, CalculatorsWriteIntoTheSettings) {
    // Values at construction: 2.5 cm^3, 0.04, 80 and 10 give 0.128 per cm^3.
    ui().compute_cost();
    EXPECT_NEAR(valuator(Kept::cost_per_cm3_input)->value(), 0.128, 1e-7);
    valuator(Kept::cost_volume_input)->value(0);
    valuator(Kept::cost_per_cm3_input)->value(7);
    ui().compute_cost();
    // With a zero volume compute_cost writes nothing, so the 7 set by hand survives.
    EXPECT_EQ(valuator(Kept::cost_per_cm3_input)->value(), 7) << "a zero volume changes nothing";

    ui().compute_initial_ve();  // 1000 Pa*s and 2.6e9 Pa
    // The 1e-12 tolerance means the written value is 0.3846 exactly, already rounded to four
    // places.
    EXPECT_NEAR(valuator(Kept::preload_ve_input)->value(), 0.3846, 1e-12);

    ui().compute_warm_up();  // no target chosen yet: nothing is written
    // warm_up_target stays null until open_warm_up picks a field; choice 2 aims it at the heat_t2
    // input.
    EXPECT_EQ(ui().warm_up_target, nullptr);
    const double before = valuator(Kept::heat_t2_input)->value();
    ui().open_warm_up(2);
    ui().compute_warm_up();  // 245 C in 5.5 minutes
    // 60 × 5.5 / (245 × 245) = 330 / 60025, about 0.0054977.
    EXPECT_NEAR(valuator(Kept::heat_t2_input)->value(), 60 * 5.5 / (245.0 * 245.0), 1e-12);
    EXPECT_NE(valuator(Kept::heat_t2_input)->value(), before);

    RecordingUserInterface answers;
    // Answers in order: '10' sets 3000, then an empty text, a negative number and no answer at all
    // each leave 3000 in place.
    answers.scripted_texts = {"10", "", "-3", std::nullopt};
    for (double expected : {3000.0, 3000.0, 3000.0, 3000.0}) {
        ui().approximate_viscosity();
        EXPECT_EQ(valuator(Kept::ve_viscosity_input)->value(), expected);
    }
    EXPECT_EQ(answers.text_prompts[0].question, "What is the Melt Flow Index?");
}

// The construction values give a result near 0.2579. A bad input keeps that result and paints the
// group it belongs to; a later good value clears that group's colour, while the bad one paints its
// own group.
TEST_F(DialogWindows, PreloadExperiment) {
    ui().recompute_preload_experiment();
    EXPECT_NEAR(valuator(Kept::ve_result_output)->value(), 0.2579, 1e-4);
    const double kept = valuator(Kept::ve_result_output)->value();
    valuator(Kept::ve_nozzle_diameter_input)->value(0);
    ui().recompute_preload_experiment();
    EXPECT_EQ(valuator(Kept::ve_result_output)->value(), kept);
    EXPECT_EQ(ui().widgets.get(Kept::ve_extruder_group)->color(), 0xff808000u);
    valuator(Kept::ve_nozzle_diameter_input)->value(0.4);
    valuator(Kept::ve_ooze_diameter_input)->value(-0.4);
    ui().recompute_preload_experiment();
    EXPECT_EQ(valuator(Kept::ve_result_output)->value(), kept) << "a bad ooze stores nothing";
    EXPECT_EQ(ui().widgets.get(Kept::ve_dimensions_group)->color(), 0xff808000u);
    EXPECT_NE(ui().widgets.get(Kept::ve_extruder_group)->color(), 0xff808000u);

    // The alternate method greys the dimensions group and enables the mass group, which is painted
    // at once because no mass is entered yet.
    ui().widgets.as<Fl_Button>(Kept::ve_alternate_check)->value(1);
    ui().switch_alternate_method();
    EXPECT_FALSE(ui().widgets.get(Kept::ve_dimensions_group)->active());
    EXPECT_TRUE(ui().widgets.get(Kept::ve_mass_group)->active());
    EXPECT_EQ(ui().widgets.get(Kept::ve_mass_group)->color(), 0xff808000u) << "no mass yet";

    valuator(Kept::ve_result_output)->value(0.5);
    // store_ve copies the result output into the settings' preload input.
    ui().store_ve();
    EXPECT_EQ(valuator(Kept::preload_ve_input)->value(), 0.5);
}

TEST_F(DialogWindows, WizardsThroughTheirWidgets) {
    TempDir settings;
    ui().settings_folder = settings.path().string();
    // The material wizard applies the family's presets (its extruder list needs a display: see the GUI test).
    ui().widgets.as<Fl_Choice>(Kept::material_wizard_family)->value(4);
    ui().show_profile_wizard(kMaterialProfiles);
    EXPECT_EQ(valuator(Kept::material_wizard_temperature)->value(), 245);
    EXPECT_EQ(valuator(Kept::material_wizard_bed)->value(), 106);

    // The name turns red for an existing material, in any case, and black otherwise.
    auto* name = ui().widgets.as<Fl_Input>(Kept::material_wizard_name);
    // 'petg' matches an existing material in another case, so the name turns red; 'Nylon 12'
    // matches none, so it is black.
    name->value("petg");
    ui().update_wizard_name_colour(kMaterialProfiles);
    EXPECT_EQ(name->textcolor(), 88u);
    name->value("Nylon 12");
    ui().update_wizard_name_colour(kMaterialProfiles);
    EXPECT_EQ(name->textcolor(), 56u);

    valuator(Kept::material_wizard_diameter)->value(1.75);
    RecordingUserInterface answers;
    // Creation succeeds with no message; the lists are sorted again, the new material becomes
    // current and the first printer's most recent material, and loading_models is false again
    // afterwards.
    ASSERT_TRUE(ui().create_profile_from_wizard(kMaterialProfiles));
    EXPECT_TRUE(answers.messages.empty());
    // The lists are sorted again; the new profile is the current one.
    EXPECT_EQ(material_profiles[static_cast<std::size_t>(current_material)].display_name, "Nylon 12");
    EXPECT_EQ(printer_profiles[0].MRU_material, "Nylon 12");
    EXPECT_FALSE(loading_models);

    // The style wizard takes the printer's nozzle when it has none; a refusal focuses the name.
    ui().show_profile_wizard(kStyleProfiles);
    EXPECT_FLOAT_EQ(static_cast<float>(valuator(Kept::style_wizard_nozzle)->value()),
                    printer_profiles[0].nozzle_dia_1);
    ui().widgets.as<Fl_Input>(Kept::style_wizard_name)->value("FINE");
    // A refused create returns false, leaves a message naming the profile and still leaves
    // loading_models false.
    EXPECT_FALSE(ui().create_profile_from_wizard(kStyleProfiles));
    EXPECT_EQ(answers.messages.back(),
              "The Style Profile 'FINE' already exists, please choose another name.");
    EXPECT_FALSE(loading_models);

    // The round-bed question.
    answers.scripted_answers = {1};
    ui().widgets.as<Fl_Button>(Kept::printer_wizard_round)->value(1);
    ui().ask_origin_for_round_bed();
    EXPECT_EQ(ui().widgets.as<Fl_Button>(Kept::printer_wizard_centre)->value(), 1);
    EXPECT_EQ(answers.questions.back(),
              "Most delta printers have the origin in the center.\nSet Origin in the Center?");
}
