// The dialog and wizard windows on a virtual screen: a screenshot of each with a pixel check, the mesh
// error key's colours, a wizard name in red or black, greyed labels below the chosen level, and the four
// profile wizards run one after another, each filled and created by a timer as a person would.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Valuator.H>

#include <chrono>
#include <cstring>

#include "app/experience_levels.h"
#include "app/profile_kinds.h"
#include "app_test_fixture.h"
#include "support/control_wiring_support.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

class DialogWindowsGui : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        app = std::make_unique<AppFixture>();
        ui().settings_folder = settings.path().string();
    }
    void TearDown() override { app.reset(); }
    MainUI& ui() { return *app->ui; }
    Fl_Double_Window* window(Kept slot) { return ui().widgets.as<Fl_Double_Window>(slot); }

    TempDir settings;
    std::unique_ptr<AppFixture> app;
};

bool dark(Rgb c) {
    return c.r < 80 && c.g < 80 && c.b < 80;
}

}  // namespace

TEST_F(DialogWindowsGui, EveryDialogShowsItsWidgets) {
    const struct {
        Kept slot;
        const char* name;
    } rows[] = {
        {Kept::cost_window, "compute_cost"},
        {Kept::warm_up_window, "warm_up"},
        {Kept::ve_window, "viscoelasticity"},
        {Kept::ve_experiment_window, "viscoelasticity_experiment"},
        {Kept::colour_key_window, "path_color_key"},
        {Kept::mesh_error_window, "mesh_error_key"},
        {Kept::debug_window, "debug_image"},
        {Kept::texture_window, "surface_texture_wizard"},
        {Kept::tuning_window, "tuning_wizard_configuration"},
        {Kept::printer_wizard_window, "printer_profile_wizard"},
        {Kept::material_wizard_window, "material_profile_wizard"},
        {Kept::style_wizard_window, "style_profile_wizard"},
        {Kept::support_wizard_window, "support_profile_wizard"},
    };
    const Rgb background = toolkit_rgb(FL_BACKGROUND_COLOR);
    for (const auto& row : rows) {
        Fl_Double_Window* shown = window(row.slot);
        show_and_wait(shown);
        const Pixels pixels = screenshot_window(shown, row.name);
        // Mostly the window's background, with text and frames drawn on it.
        EXPECT_GT(pixels.count([&](Rgb c) { return colours_near(c, background, 24); }),
                  pixels.width * pixels.height / 4)
            << row.name;
        if (row.slot != Kept::colour_key_window && row.slot != Kept::debug_window) {
            EXPECT_GT(pixels.count(dark), 100) << row.name << " shows text";
        }
        shown->hide();
        pump_events(0.02);
    }
}

TEST_F(DialogWindowsGui, MeshErrorKeyShowsTheViewsColours) {
    Fl_Double_Window* key = window(Kept::mesh_error_window);
    show_and_wait(key);
    const struct {
        const char* label;
        Fl_Color colour;
    } swatches[] = {
        {"@> Red triangles:\nface inward", 1},           {"@line Only 1 triangle\nshares this edge", 95},
        {"@line More than 2 tris\nshare this edge", 92}, {"@line Winding order\ndoes not match", 251},
        {"@line Blade edge:\nsharp crease", 127},        {"@line This edge is on a\ndegenerate tri", 199},
    };
    for (const auto& swatch : swatches) {
        Fl_Widget* box = find_labelled(key, swatch.label);
        ASSERT_NE(box, nullptr) << swatch.label;
        const Pixels pixels = read_widget_pixels(box);
        // The centre of the raised box is filled with the colour; its symbol is drawn to the right, outside.
        EXPECT_TRUE(colours_near(pixels.at(10, pixels.height / 2), toolkit_rgb(swatch.colour), 16))
            << swatch.label << " colour " << swatch.colour;
    }
    screenshot_window(key, "mesh_error_key_swatches");
}

TEST_F(DialogWindowsGui, WizardNameIsRedWhenTheProfileExists) {
    Fl_Double_Window* wizard = window(Kept::style_wizard_window);
    ui().show_profile_wizard(kStyleProfiles);
    show_and_wait(wizard);
    auto* name = ui().widgets.as<Fl_Input>(Kept::style_wizard_name);
    const auto reddish = [](Rgb c) { return c.r > 150 && c.g < 90 && c.b < 90; };
    for (const char* typed : {"FINE", "Brand New"}) {
        name->value(typed);
        name->do_callback();
        // The text inside the input's frame.
        Fl_Window* top = name->window();
        const Pixels text =
            read_window_pixels(top, name->x() + 4, name->y() + 4, name->w() - 8, name->h() - 8);
        const bool exists = std::strcmp(typed, "FINE") == 0;
        EXPECT_EQ(text.count(reddish) > 10, exists) << typed;
        EXPECT_EQ(text.count(dark) > 10, !exists) << typed;
        screenshot_window(wizard, exists ? "style_wizard_existing_name" : "style_wizard_new_name");
    }
}

TEST_F(DialogWindowsGui, LabelsAboveTheLevelAreGreyed) {
    ui().show_windows(false);
    show_and_wait(ui().settings_window());
    // "Corners" (`use_corners`, level 1) on the Style tab, which the settings window shows first.
    Fl_Widget* corners = ui().binding().widget_of<StyleProfile>("use_corners");
    ASSERT_NE(corners, nullptr);
    ASSERT_TRUE(corners->visible_r());
    ui().apply_stored_level(kLevelBasic, false);
    const Pixels basic = read_widget_pixels(corners);
    screenshot_window(ui().settings_window(), "settings_level_basic");
    ui().apply_stored_level(kLevelExpert, false);
    const Pixels expert = read_widget_pixels(corners);
    screenshot_window(ui().settings_window(), "settings_level_expert");
    EXPECT_EQ(basic.count(dark), 0) << "inactive labels are drawn grey";
    EXPECT_GT(expert.count(dark), 10);
}

TEST_F(DialogWindowsGui, ExperimentPaintsABadGroupLightRed) {
    Fl_Double_Window* experiment = window(Kept::ve_experiment_window);
    show_and_wait(experiment);
    ui().widgets.as<Fl_Valuator>(Kept::ve_nozzle_diameter_input)->value(0);
    ui().recompute_preload_experiment();
    const Pixels group = read_widget_pixels(ui().widgets.get(Kept::ve_extruder_group));
    screenshot_window(experiment, "viscoelasticity_experiment_bad_nozzle");
    EXPECT_GT(group.count([](Rgb c) {
        return colours_near(c, {255, 128, 128}, 20);
    }),
              group.width * group.height / 3);
}

// Fills whichever wizard is shown and presses its Create button, then waits for the next one. A robot that
// has not seen all four a minute after it started cancels them (a refusal), so that the test ends.
struct WizardRobot {
    MainUI* ui;
    int created = 0;
    std::chrono::steady_clock::time_point give_up =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);

    static void tick(void* data) {
        auto* robot = static_cast<WizardRobot*>(data);
        if (std::chrono::steady_clock::now() > robot->give_up) {
            // Something refused: cancel, so that the test ends and reports it.
            for (Kept window : {Kept::printer_wizard_window, Kept::material_wizard_window,
                                Kept::style_wizard_window, Kept::support_wizard_window})
                robot->ui->widgets.get(window)->hide();
            return;
        }
        robot->fill_shown_wizard();
        Fl::repeat_timeout(0.1, tick, data);
    }

    void press(Kept window, const char* label) {
        auto* button = static_cast<Fl_Button*>(find_labelled(ui->widgets.as<Fl_Group>(window), label));
        ASSERT_NE(button, nullptr) << label;
        button->do_callback();
    }

    void fill_shown_wizard() {
        auto& w = ui->widgets;
        if (w.get(Kept::printer_wizard_window)->visible()) {
            w.as<Fl_Valuator>(Kept::printer_wizard_nozzle)->value(0.5);
            w.as<Fl_Valuator>(Kept::printer_wizard_extruders)->value(2);
            w.as<Fl_Input>(Kept::printer_wizard_name)->value("Robot Printer");
            press(Kept::printer_wizard_window, "Create\nPrinter");
        } else if (w.get(Kept::material_wizard_window)->visible()) {
            auto* extruders = w.as<Fl_Check_Browser>(Kept::material_wizard_extruders);
            ASSERT_EQ(extruders->nitems(), 2) << "the new printer's two extruders";
            extruders->checked(2, 1);
            w.as<Fl_Valuator>(Kept::material_wizard_diameter)->value(1.75);
            w.as<Fl_Input>(Kept::material_wizard_name)->value("Robot PLA");
            press(Kept::material_wizard_window, "Create\nMaterial");
        } else if (w.get(Kept::style_wizard_window)->visible()) {
            w.as<Fl_Input>(Kept::style_wizard_name)->value("Robot Style");
            press(Kept::style_wizard_window, "Create\nStyle");
        } else if (w.get(Kept::support_wizard_window)->visible()) {
            w.as<Fl_Input>(Kept::support_wizard_name)->value("Robot Support");
            press(Kept::support_wizard_window, "Create\nSupport");
        } else {
            return;
        }
        ++created;
    }
};

TEST_F(DialogWindowsGui, RunAllFourProfileWizards) {
    DialogAnswers answers;  // a refusal message would be closed and counted
    WizardRobot robot{&ui()};
    Fl::add_timeout(0.2, WizardRobot::tick, &robot);
    ui().run_all_profile_wizards();
    Fl::remove_timeout(WizardRobot::tick, &robot);
    EXPECT_EQ(robot.created, 4);
    EXPECT_EQ(answers.unanswered, 0);
    // Each created profile is the current one of its kind.
    ASSERT_EQ(printer_profiles[static_cast<std::size_t>(current_printer)].display_name, "Robot Printer");
    EXPECT_EQ(material_profiles[static_cast<std::size_t>(current_material)].display_name, "Robot PLA");
    EXPECT_EQ(style_profiles[static_cast<std::size_t>(current_style)].display_name, "Robot Style");
    EXPECT_EQ(support_profiles[static_cast<std::size_t>(current_support)].display_name, "Robot Support");
    // The wizards after the printer read the new printer: its nozzle and its second extruder.
    const PrinterProfile& printer = printer_profiles[static_cast<std::size_t>(current_printer)];
    EXPECT_EQ(printer.ext_2_mat_name, "Robot PLA");
    EXPECT_EQ(printer.MRU_style, "Robot Style");
    EXPECT_EQ(printer.MRU_support, "Robot Support");
    EXPECT_FLOAT_EQ(static_cast<float>(ui().widgets.as<Fl_Valuator>(Kept::style_wizard_nozzle)->value()),
                    0.5f);
    // All four were saved.
    for (int kind : {kPrinterProfiles, kMaterialProfiles, kStyleProfiles, kSupportProfiles})
        EXPECT_EQ(kind_folder_path(settings.path().string(), kind).empty(), false);
    EXPECT_FALSE(profile_file_path(settings.path().string(), kSupportProfiles, "Robot Support").empty());
    for (Kept slot : {Kept::printer_wizard_window, Kept::material_wizard_window, Kept::style_wizard_window,
                      Kept::support_wizard_window})
        EXPECT_FALSE(window(slot)->visible());
}
