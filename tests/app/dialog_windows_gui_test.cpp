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
#include <FL/Fl_Value_Input.H>

#include <chrono>
#include <cstring>

#include "app/experience_levels.h"
#include "app/profile_kinds.h"
#include "app_test_fixture.h"
#include "support/control_wiring_support.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

// Each test gets a fresh application on the virtual display and its own temporary settings folder,
// which the wizards then write their profiles under.
class DialogWindowsGui : public testing::Test {
  protected:
    void SetUp() override {
        // The display must be up before the fixture builds its windows; ASSERT in SetUp stops the
        // test here if it is not.
        ASSERT_TRUE(start_gui_test_display());
        app = std::make_unique<AppFixture>();
        ui().settings_folder = settings.path().string();
    }
    void TearDown() override { app.reset(); }
    MainUI& ui() { return *app->ui; }
    // Looks up a kept dialog by its slot, typed as a double-buffered window.
    Fl_Double_Window* window(Kept slot) { return ui().widgets.as<Fl_Double_Window>(slot); }

    TempDir settings;
    std::unique_ptr<AppFixture> app;
};

// All three channels must be below 80 out of 255, so the grey background and greyed labels never
// count as dark.
bool dark(Rgb c) {
    return c.r < 80 && c.g < 80 && c.b < 80;
}

}  // namespace

// Each dialog is shown, saved as a named screenshot, and must be at least a quarter
// background-coloured, within 24 of it; all but two must also show more than 100 dark pixels.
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
        // Hiding each dialog and pumping events for 20 ms before the next one keeps a single
        // dialog on screen for each screenshot.
        shown->hide();
        pump_events(0.02);
    }
}

// Each swatch is found by its full label, including its '@' symbol code and line break, and
// sampled ten pixels in from its left edge at half height; that pixel must be within 16 of the
// listed colour index.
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

// 'FINE' is an existing style profile and 'Brand New' is not. The input is read inset 4 pixels on
// each side, leaving out its frame, and must hold more than ten reddish pixels for the existing
// name and more than ten dark ones for the new name.
TEST_F(DialogWindowsGui, WizardNameIsRedWhenTheProfileExists) {
    Fl_Double_Window* wizard = window(Kept::style_wizard_window);
    ui().show_profile_wizard(kStyleProfiles);
    show_and_wait(wizard);
    auto* name = ui().widgets.as<Fl_Input>(Kept::style_wizard_name);
    // Red above 150, green and blue both under 90.
    const auto reddish = [](Rgb c) { return c.r > 150 && c.g < 90 && c.b < 90; };
    for (const char* typed : {"FINE", "Brand New"}) {
        name->value(typed);
        // Setting value() runs no callback, so the callback is called directly to recolour the
        // name.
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

// The same label is read at basic and at expert level: at basic it must have no dark pixel at all,
// and at expert more than ten.
TEST_F(DialogWindowsGui, LabelsAboveTheLevelAreGreyed) {
    ui().show_windows(false);
    show_and_wait(ui().settings_window());
    // "Corners" (`use_corners`, level 1) on the Style tab, which the settings window shows first.
    Fl_Widget* corners = ui().binding().widget_of<StyleProfile>("use_corners");
    ASSERT_NE(corners, nullptr);
    // visible_r needs the widget and every parent visible, so this holds only while the Style tab
    // is the one shown.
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
    // A zero nozzle diameter is a bad input, so the recompute paints the extruder group; more than
    // a third of its pixels must be within 20 of 255, 128, 128.
    ui().widgets.as<Fl_Valuator>(Kept::ve_nozzle_diameter_input)->value(0);
    // Setting the valuator runs no callback, so the recompute is called by hand.
    ui().recompute_preload_experiment();
    const Pixels group = read_widget_pixels(ui().widgets.get(Kept::ve_extruder_group));
    screenshot_window(experiment, "viscoelasticity_experiment_bad_nozzle");
    EXPECT_GT(group.count([](Rgb c) {
        return colours_near(c, {255, 128, 128}, 20);
    }),
              group.width * group.height / 3);
}

// A wizard refuses an answer that a slice would refuse, before it moves on, with the slice's words and the
// label of the input it was typed into: the window stays open with the input focused and nothing is made.
// Typed again within the range, Create makes the profile and the window closes.
TEST_F(DialogWindowsGui, WizardsRefuseWhatASliceRefusesBeforeTheyMoveOn) {
    // Message tails: the first for a value a slice refuses as typed, the second for a setting the
    // answers produce, such as the style's infill width of 112.5 from a nozzle of 90, which is
    // 1.25 times it. Each row prefixes 'No ' and the kind, giving for example 'No Printer Profile
    // was created: ...'.
    const std::string value_refused = " Profile was created: a slice would refuse this value.\n";
    const std::string made_refused =
        " Profile was created: a slice would refuse a setting these answers make.\n";
    // The material temperature appears twice: 99999 breaks the printer range of 0 to 600, while 50
    // passes it but breaks the range of 100 to 600 for an extruder that prints.
    const struct {
        int kind;
        Kept input;
        const char* typed;
        const char* good;
        std::string said;
    } rows[] = {
        {kPrinterProfiles, Kept::printer_wizard_nozzle, "0", "0.4",
         "No Printer" + value_refused + "Nozzle Dia [mm] = 0 (a printer takes above 0 to 100)"},
        {kPrinterProfiles, Kept::printer_wizard_bed_x, "99999", "200",
         "No Printer" + value_refused + "X = 99999 (a printer takes 0 to 10000)"},
        {kMaterialProfiles, Kept::material_wizard_temperature, "99999", "215",
         "No Material" + value_refused + "Print Temperature [C] = 99999 (a printer takes 0 to 600)"},
        {kMaterialProfiles, Kept::material_wizard_temperature, "50", "215",
         "No Material" + value_refused +
             "Print Temperature [C] = 50 (an extruder that prints takes 100 to 600)"},
        {kMaterialProfiles, Kept::material_wizard_diameter, "0", "1.75",
         "No Material" + value_refused + "Filament Diameter [mm] = 0 (a printer takes above 0 to 100)"},
        {kStyleProfiles, Kept::style_wizard_nozzle, "90", "0.4",
         "No Style" + made_refused +
             "Style > Infill Extrusion Width [mm] = 112.5 (a printer takes 0 to 100)"},
        {kSupportProfiles, Kept::support_wizard_nozzle, "0", "0.4",
         "No Support" + value_refused + "Nozzle Diameter [mm] = 0 (a printer takes above 0 to 100)"},
    };
    // Entry 0 stays empty because each row's kind indexes this table directly, so the printer,
    // material, style and support entries must sit at those kinds' values.
    const struct {
        Kept window, name;
        const char* create;
    } wizards[] = {
        {},
        {Kept::printer_wizard_window, Kept::printer_wizard_name, "Create\nPrinter"},
        {Kept::material_wizard_window, Kept::material_wizard_name, "Create\nMaterial"},
        {Kept::style_wizard_window, Kept::style_wizard_name, "Create\nStyle"},
        {Kept::support_wizard_window, Kept::support_wizard_name, "Create\nSupport"},
    };
    int made = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.said);
        const auto& wizard = wizards[row.kind];
        ui().show_profile_wizard(row.kind);
        Fl_Double_Window* shown = window(wizard.window);
        show_and_wait(shown);
        // A new name each pass, 'Wizard Made 1', 'Wizard Made 2' and so on, keeps the good answer
        // from clashing with a profile an earlier row made.
        set_text_and_call(ui().widgets.get(wizard.name), "Wizard Made " + std::to_string(++made));
        // The inputs that open empty get a good answer first.
        for (const auto& [slot, good] : {std::pair{Kept::printer_wizard_nozzle, "0.4"},
                                         std::pair{Kept::material_wizard_diameter, "1.75"}})
            set_text_and_call(&ui().widgets.as<Fl_Value_Input>(slot)->input, good);
        // The value input is refused as a whole, but text is typed into its inner text input.
        auto* field = ui().widgets.as<Fl_Value_Input>(row.input);
        const auto type_and_create = [&](const char* typed) {
            set_text_and_call(&field->input, typed);
            press(find_labelled(shown, wizard.create));
        };
        // Profile counts before the refused press; the sum afterwards must match, so a refusal
        // adds no profile of any kind.
        const size_t printers = printer_profiles.size(), materials = material_profiles.size(),
                     styles = style_profiles.size(), supports = support_profiles.size();
        {
            // Each press is recorded in its own scope, so the messages of the refused and the good
            // press never mix.
            RecordingUserInterface recording;
            type_and_create(row.typed);
            EXPECT_EQ(recording.messages, std::vector<std::string>{row.said});
        }
        EXPECT_TRUE(shown->visible()) << "the wizard does not move on";
        // Focus may sit on the value input or on its inner text input; both count.
        EXPECT_TRUE(Fl::focus() == field || Fl::focus() == &field->input)
            << "the refused input has the focus";
        EXPECT_STREQ(field->input.value(), row.typed) << "the input keeps what was typed";
        EXPECT_EQ(printer_profiles.size() + material_profiles.size() + style_profiles.size() +
                      support_profiles.size(),
                  printers + materials + styles + supports);
        {
            RecordingUserInterface recording;
            type_and_create(row.good);
            // The streamed message is built only when the expectation fails, that is when messages
            // is not empty, so front() has an element to read.
            EXPECT_TRUE(recording.messages.empty()) << recording.messages.front();
        }
        EXPECT_FALSE(shown->visible());
    }
    // As a person sees it: the refusal over the wizard.
    ui().show_profile_wizard(kMaterialProfiles);
    show_and_wait(window(Kept::material_wizard_window));
    set_text_and_call(ui().widgets.get(Kept::material_wizard_name), "Too Hot");
    set_text_and_call(&ui().widgets.as<Fl_Value_Input>(Kept::material_wizard_diameter)->input, "1.75");
    set_text_and_call(&ui().widgets.as<Fl_Value_Input>(Kept::material_wizard_temperature)->input, "99999");
    // The callback given to then runs when the message dialog appears: it saves a full-screen shot
    // of the refusal over the wizard and presses the dialog's first button.
    DialogAnswers answers;
    answers.then([](DialogView& view) {
        screenshot_screen("material_wizard_refusal");
        view.buttons.at(0)->do_callback();
    });
    press(find_labelled(window(Kept::material_wizard_window), "Create\nMaterial"));
    // Exactly one dialog appeared, and it carried the temperature refusal; the wizard is still
    // open and is hidden by hand at the end.
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_TRUE(answers.texts[0].ends_with("Print Temperature [C] = 99999 (a printer takes 0 to 600)"));
    EXPECT_TRUE(window(Kept::material_wizard_window)->visible());
    window(Kept::material_wizard_window)->hide();
}

// Fills whichever wizard is shown and presses its Create button, then waits for the next one. A robot that
// has not seen all four a minute after it started cancels them (a refusal), so that the test ends.
struct WizardRobot {
    // Not owned; the robot lives on the test's stack for as long as its timer runs.
    MainUI* ui;
    // Counts Create presses, one for each visible wizard filled.
    int created = 0;
    // The deadline is set when the robot is built, one minute from then.
    std::chrono::steady_clock::time_point give_up =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);

    // data is the robot. Past the deadline it hides every wizard window and does not rearm;
    // otherwise it fills whichever wizard is visible, if any, and schedules itself again.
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
        // repeat_timeout measures from when this tick was due, so ticks stay 0.1 s apart however
        // long the fill takes.
        Fl::repeat_timeout(0.1, tick, data);
    }

    // Finds the button by its label inside the given window and runs its callback directly,
    // without a click. An ASSERT failure only returns from press, so a missing button still counts
    // as created, and the next tick tries again.
    void press(Kept window, const char* label) {
        auto* button = static_cast<Fl_Button*>(find_labelled(ui->widgets.as<Fl_Group>(window), label));
        ASSERT_NE(button, nullptr) << label;
        button->do_callback();
    }

    // The first visible wizard in printer, material, style, support order is filled. value() runs
    // no callbacks, so only the Create press acts on the entered values.
    void fill_shown_wizard() {
        auto& w = ui->widgets;
        if (w.get(Kept::printer_wizard_window)->visible()) {
            w.as<Fl_Valuator>(Kept::printer_wizard_nozzle)->value(0.5);
            // Two extruders, so the material wizard that follows lists two and the second can be
            // checked.
            w.as<Fl_Valuator>(Kept::printer_wizard_extruders)->value(2);
            w.as<Fl_Input>(Kept::printer_wizard_name)->value("Robot Printer");
            press(Kept::printer_wizard_window, "Create\nPrinter");
        } else if (w.get(Kept::material_wizard_window)->visible()) {
            auto* extruders = w.as<Fl_Check_Browser>(Kept::material_wizard_extruders);
            ASSERT_EQ(extruders->nitems(), 2) << "the new printer's two extruders";
            // Check browser items count from 1, so this checks the second extruder, which later
            // holds the new material.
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
        // Reached only after a Create press; the else branch returns first when no wizard is
        // visible, and a failed ASSERT on the material extruders returns first too.
        ++created;
    }
};

// The robot's timer, first due after 0.2 s, fills each wizard from inside run_all_profile_wizards;
// once that call returns, the timeout is removed in case it is still armed.
TEST_F(DialogWindowsGui, RunAllFourProfileWizards) {
    DialogAnswers answers;  // a refusal message would be closed and counted
    WizardRobot robot{&ui()};
    Fl::add_timeout(0.2, WizardRobot::tick, &robot);
    ui().run_all_profile_wizards();
    Fl::remove_timeout(WizardRobot::tick, &robot);
    // Four creations and no unanswered dialog mean no wizard refused its answers.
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
    // The style wizard shows the new printer's nozzle of 0.5.
    EXPECT_FLOAT_EQ(static_cast<float>(ui().widgets.as<Fl_Valuator>(Kept::style_wizard_nozzle)->value()),
                    0.5f);
    // All four were saved.
    for (int kind : {kPrinterProfiles, kMaterialProfiles, kStyleProfiles, kSupportProfiles})
        EXPECT_EQ(kind_folder_path(settings.path().string(), kind).empty(), false);
    EXPECT_FALSE(profile_file_path(settings.path().string(), kSupportProfiles, "Robot Support").empty());
    // The give-up path hides these windows too, so their being hidden proves nothing alone; the
    // created count above does.
    for (Kept slot : {Kept::printer_wizard_window, Kept::material_wizard_window, Kept::style_wizard_window,
                      Kept::support_wizard_window})
        EXPECT_FALSE(window(slot)->visible());
}
