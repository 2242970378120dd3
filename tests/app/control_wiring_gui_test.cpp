// The controls of the main window, its menus and its dialogs, each set through its widget (value and
// callback, a menu pick through the menu bar, a dialog answered through the user-interface door) on the real
// program started over a private home and settings folder, and checked against what it drives: the
// preferences file and what the next start restores from it, the G-code the Save command writes, the 3D view
// during a slice or a save, the windows that open, the model list, and the profile files the start-up
// wizards write.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Value_Input.H>
#include <FL/filename.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "app/about_box.h"
#include "app/experience_levels.h"
#include "app/help_commands.h"
#include "app/main_menu.h"
#include "app/model_container.h"
#include "app/program_state.h"
#include "geometry/mesh_test_shapes.h"
#include "geometry/stl_file.h"
#include "profiles/profile_lists.h"
#include "sphere_stl.h"
#include "support/control_wiring_support.h"
#include "support/marked_catalogue.h"
#include "view/bed_model.h"

namespace {

namespace fs = std::filesystem;

const std::string kCube = test_data_path("xyzCalibration_cube.stl");

class ControlWiring : public testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        program = std::make_unique<WiredProgram>();
        ASSERT_TRUE(program->start());
    }
    void TearDown() override { program.reset(); }

    MainUI& ui() { return program->ui(); }
    Fl_Widget* kept(Kept slot) { return ui().widgets.get(slot); }
    Fl_Widget* slice_button() { return kept(Kept::slice_button); }

    // Opens a model file through the Open button and its file chooser.
    void open_through_button(const std::string& path) {
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({path}));
        press(kept(Kept::open_button));
    }
    // Slices with the Slice button (nothing is saved: no output name is pending).
    void slice() {
        press(slice_button());
        ASSERT_STREQ(slice_button()->label(), "&Save");
    }
    // The Save button writes the G-code under `name`; returns the file's bytes.
    std::string save_as(const std::string& name) {
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({name}));
        press(slice_button());
        return read_file_bytes(name);
    }

    // Lets the one-second settings refresh run once: the Slice button's caption is overwritten with a mark
    // that only the refresh replaces.
    void run_settings_refresh() {
        slice_button()->copy_label("-");
        wait_until([this] { return std::strcmp(slice_button()->label(), "-") != 0; });
        ASSERT_STRNE(slice_button()->label(), "-") << "the settings refresh did not run";
    }

    std::unique_ptr<WiredProgram> program;
};

// The values of every "M104 S" and "M109 S" line, in file order.
std::vector<int> temperature_lines(const std::string& gcode) {
    static const std::regex line(R"((?:^|\n)M10[49] S(\d+))");
    std::vector<int> values;
    for (auto it = std::sregex_iterator(gcode.begin(), gcode.end(), line); it != std::sregex_iterator(); ++it)
        values.push_back(std::stoi((*it)[1]));
    return values;
}

// The export marker: the view's translucent yellow plane.
bool marker_yellow(Rgb c) {
    return c.r > 100 && c.g > 100 && std::abs(c.r - c.g) < 30 && c.b * 2 < c.r;
}

// The first widget of type W under `group`, searched depth first, or null.
template <class W>
W* first_of_type(Fl_Group* group) {
    for (int i = 0; i < group->children(); ++i) {
        if (auto* widget = dynamic_cast<W*>(group->child(i))) return widget;
        if (Fl_Group* inner = group->child(i)->as_group())
            if (W* found = first_of_type<W>(inner)) return found;
    }
    return nullptr;
}

// The file list of a file chooser shown with an extra widget (found through that widget's window).
std::vector<std::string> chooser_files(Fl_Widget* extra) {
    std::vector<std::string> names;
    Fl_File_Browser* browser = first_of_type<Fl_File_Browser>(extra->window());
    if (!browser) return names;
    for (int i = 1; i <= browser->size(); ++i)
        if (std::strcmp(browser->text(i), "../") != 0) names.emplace_back(browser->text(i));
    return names;
}

// The filter names a file chooser offers (its window found by its title).
std::vector<std::string> chooser_filter_names(const char* title) {
    std::vector<std::string> names;
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        if (!window->label() || std::strcmp(window->label(), title) != 0) continue;
        std::function<void(Fl_Group*)> collect = [&](Fl_Group* group) {
            for (int i = 0; i < group->children(); ++i) {
                if (auto* choice = dynamic_cast<Fl_Choice*>(group->child(i))) {
                    for (int item = 0; item < choice->size() - 1; ++item)
                        if (const char* text = choice->menu()[item].label()) names.emplace_back(text);
                } else if (Fl_Group* inner = group->child(i)->as_group()) {
                    collect(inner);
                }
            }
        };
        collect(window);
    }
    return names;
}

// Types `text` into a shown file chooser's name field key by key, as a user does (the field's text
// selected first, so that the typing replaces it), and returns what the field then shows; then presses
// Return, which accepts the name (a chooser still open then is cancelled).
std::string type_into_chooser(Fl_File_Chooser* chooser, const std::string& text) {
    Fl_Window* window = chooser->newButton->window();
    auto* field = first_of_type<Fl_File_Input>(window);
    if (!field) return "no name field";
    field->take_focus();
    field->position(0, field->size());
    for (const char c : text) send_key(window, static_cast<unsigned char>(c));
    const std::string shown = field->value();
    send_key(window, FL_Enter);
    // A name the chooser does not take leaves it open: it is cancelled, so that the test goes on.
    if (chooser->shown()) {
        chooser->value("");
        chooser->hide();
    }
    return shown;
}

// Where a window stands on the screen, as the display server places it.
std::pair<int, int> screen_place(Fl_Window* window) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(fl_display, fl_xid(window), RootWindow(fl_display, fl_screen), 0, 0, &x, &y,
                          &child);
    return {x, y};
}

}  // namespace

// ---- The file chooser ----

// The Save chooser opens in the last folder, which is not the working folder: a name typed into it lands
// in that folder, and a typed absolute path is taken as it is, both as the field shows them while typed.
TEST_F(ControlWiring, ANameTypedIntoTheSaveChooserLandsInTheChoosersFolder) {
    open_through_button(kCube);
    slice();
    const fs::path folder = program->scratch("gcode");
    const fs::path elsewhere = program->scratch("elsewhere");
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    ASSERT_NE(fs::current_path(), folder);
    const struct {
        const char* what;
        std::string typed;
        fs::path saved;
    } rows[] = {
        {"a name", "s1_cube.gcode", folder / "s1_cube.gcode"},
        {"an absolute path", (elsewhere / "typed.gcode").string(), elsewhere / "typed.gcode"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ui().last_directory = folder.string();
        std::string shown;
        DialogAnswers answers;
        answers.then([&](DialogView& view) { shown = type_into_chooser(view.chooser, row.typed); });
        answers.then(DialogAnswers::press(0));
        press(slice_button());
        EXPECT_EQ(answers.seen,
                  (std::vector<DialogView::Kind>{DialogView::Kind::file_chooser, DialogView::Kind::message}));
        EXPECT_EQ(answers.texts.back(), "G-code saved as '" + row.saved.string() + "'.");
        EXPECT_EQ(shown, row.saved.string());
        EXPECT_NE(read_file_bytes(row.saved.string()).find("\nG1 "), std::string::npos) << "the G-code";
        EXPECT_EQ(ui().last_directory, row.saved.parent_path().string());
    }
}

// The toolkit opens its chooser under the mouse pointer; the program's choosers open centred on the main
// window, as every other dialog does, wherever the pointer is.
TEST_F(ControlWiring, FileChoosersOpenCentredOnTheMainWindow) {
    Fl_Double_Window* main = ui().main_window();
    const auto [main_x, main_y] = screen_place(main);
    const struct {
        const char* chooser;
        bool open_button;
        std::function<void()> open;
    } rows[] = {
        {"Open", true, [&] { press(kept(Kept::open_button)); }},
        {"Save Project As", false, [&] { ASSERT_TRUE(pick_menu_item(ui(), "Project/Save Project As")); }},
        {"Load a Language File", false,
         [&] { ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Languages/Load a Language File")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.chooser);
        // The pointer in the screen's top left corner, far from the main window's centre.
        XWarpPointer(fl_display, None, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, 3, 3);
        XSync(fl_display, False);
        std::pair<int, int> place{-1, -1};
        int width = 0, height = 0;
        DialogAnswers answers;
        answers.then([&](DialogView& view) {
            Fl_Window* window = view.chooser->newButton->window();
            // Shown and drawn (a new window is drawn once the display server has exposed it).
            window->redraw();
            wait_until([&] { return window->visible() && !window->damage(); });
            XSync(fl_display, False);
            place = screen_place(window);
            width = window->w();
            height = window->h();
            if (row.open_button) {
                fs::create_directories("screenshots");
                save_png(read_screen_pixels(0, 0, Fl::w(), Fl::h()),
                         "screenshots/control_wiring_open_chooser_centred.png");
            }
            view.chooser->value("");
            view.chooser->hide();
        });
        row.open();
        ASSERT_GT(width, 0);
        EXPECT_NEAR(place.first + width / 2, main_x + main->w() / 2, 1);
        EXPECT_NEAR(place.second + height / 2, main_y + main->h() / 2, 1);
    }
}

// ---- Preferences: what a control sets is stored, and the next start restores it ----

TEST_F(ControlWiring, PreferencesKeepWhatTheControlsSet) {
    const struct Row {
        const char* control;
        std::function<void(ControlWiring&)> set;  // through the widget, as a user would
        const char* key;                          // in the group "selections"
        const char* stored;                       // the stored text
        std::function<bool(ControlWiring&)> restored;
    } rows[] = {
        {"Widget Scheme / Plastic",
         [](ControlWiring& t) { ASSERT_TRUE(pick_menu_item(t.ui(), "Preferences/Widget Scheme/Plastic")); },
         "widget_scheme", "plastic",
         [](ControlWiring&) {
             return std::strcmp(widget_scheme_name(), "plastic") == 0 && Fl::scheme() &&
                    std::strcmp(Fl::scheme(), "plastic") == 0;
         }},
        {"Mesh Error Key: show automatically, off",
         [](ControlWiring& t) { set_value_and_call(t.kept(Kept::mesh_error_check), 0); },
         "show_mesh_error_key", "0",
         [](ControlWiring& t) {
             return static_cast<Fl_Button*>(t.kept(Kept::mesh_error_check))->value() == 0;
         }},
        {"Disable 3D View on Slice",
         [](ControlWiring& t) {
             ASSERT_TRUE(pick_menu_item(t.ui(), "Preferences/Display Options/Disable 3D View on Slice"));
         },
         "disable_3d_preview", "4",
         [](ControlWiring& t) {
             return menu_toggle_on(t.ui(), "Preferences/Display Options/Disable 3D View on Slice");
         }},
        {"Preview On Open STL",
         [](ControlWiring& t) {
             ASSERT_TRUE(pick_menu_item(t.ui(), "Preferences/File Handling/Preview On Open STL"));
         },
         "preview_on_load", "4",
         [](ControlWiring& t) {
             return menu_toggle_on(t.ui(), "Preferences/File Handling/Preview On Open STL");
         }},
        {"Settings Level Basic with Force",
         [](ControlWiring& t) {
             set_value_and_call(t.kept(Kept::settings_level_choice), kLevelBasic);
             DialogAnswers answers;
             answers.then(DialogAnswers::press(0));  // "Yes, overwrite"
             set_value_and_call(t.kept(Kept::force_check), 1);
             ASSERT_TRUE(t.ui().force_defaults);
         },
         "default_advanced_settings", "1",
         [](ControlWiring& t) {
             return static_cast<Fl_Button*>(t.kept(Kept::force_check))->value() == 1 &&
                    t.ui().force_defaults &&
                    static_cast<Fl_Choice*>(t.kept(Kept::settings_level_choice))->value() == kLevelBasic;
         }},
    };
    for (const Row& row : rows) row.set(*this);

    // Between the runs the style takes an expert-level value that Force must put back to its default.
    const std::string style_file = program->settings_folder() + "/_styles/Default 0.4mm.ini";
    ASSERT_TRUE(program->restart([&] {
        std::string text = read_file_bytes(style_file);
        const size_t at = text.find("inset_surface_xy_mm=0\r\n");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 21, "inset_surface_xy_mm=0.3");
        ASSERT_TRUE(write_file_bytes(style_file, text));
    }));
    const PreferenceStore stored = program->stored_preferences();
    for (const Row& row : rows) {
        EXPECT_EQ(stored.text("selections", row.key, "missing"), row.stored) << row.control;
        EXPECT_TRUE(row.restored(*this)) << row.control;
    }
    ASSERT_NE(read_file_bytes(style_file).find("inset_surface_xy_mm=0.3\r\n"), std::string::npos);
    EXPECT_EQ(static_cast<Fl_Valuator*>(kept(Kept::inset_surface_input))->value(), 0)
        << "the stored Force holds the expert setting at its default";
    ui().widgets_to_profiles();
    EXPECT_EQ(style_profiles.at(0).inset_surface_xy_mm, 0);
}

// ---- The tuning wizard reaches the saved G-code ----

TEST_F(ControlWiring, TuningWizardVariesTheSavedGcode) {
    open_through_button(kCube);
    ASSERT_EQ(ui().bed().entries().size(), 1u);
    ASSERT_TRUE(pick_menu_item(ui(), "Wizards/Tuning Wizard"));
    EXPECT_TRUE(kept(Kept::tuning_window)->visible());
    set_value_and_call(kept(Kept::tune_parameter_choice), 1);  // "Temperature [C]"
    set_value_and_call(kept(Kept::tune_bottom_input), 200);
    set_value_and_call(kept(Kept::tune_top_input), 220);
    slice();

    const std::string tuned = save_as(program->scratch("tuned.gcode"));
    ASSERT_FALSE(tuned.empty());
    EXPECT_NE(tuned.find("; Wizard Parameter Variation: Temperature = 200 [C]"), std::string::npos);
    EXPECT_NE(tuned.find("; Wizard Parameter Variation: Temperature = 220 [C]"), std::string::npos);
    // From the second layer on, the temperature rises layer by layer from the bottom value to the top value.
    const size_t first = tuned.find("; Wizard Parameter Variation");
    std::vector<int> rising;
    for (int t : temperature_lines(tuned.substr(tuned.find("; Wizard Parameter Variation", first + 1))))
        if (t >= 150) rising.push_back(t);  // not the cooling at the end
    ASSERT_GE(rising.size(), 10u);
    EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
    EXPECT_GE(rising.front(), 200);
    EXPECT_LE(rising.front(), 201);
    EXPECT_EQ(rising.back(), 220);
    EXPECT_GE(std::set<int>(rising.begin(), rising.end()).size(), 10u);

    // "None (disabled)": the next save is the material's own temperature again.
    set_value_and_call(kept(Kept::tune_parameter_choice), 0);
    const std::string plain = save_as(program->scratch("plain.gcode"));
    EXPECT_EQ(plain.find("Wizard Parameter Variation"), std::string::npos);
    const std::vector<int> plain_temperatures = temperature_lines(plain);
    ASSERT_FALSE(plain_temperatures.empty());
    EXPECT_EQ(*std::max_element(plain_temperatures.begin(), plain_temperatures.end()), 195);
}

// ---- A change seen before a save ----

// The value of a "; key = value" line of a G-code header, or empty.
std::string header_value(const std::string& gcode, const std::string& key) {
    const std::string line = "\n; " + key + " = ";
    const size_t at = gcode.find(line);
    if (at == std::string::npos) return {};
    const size_t from = at + line.size();
    return gcode.substr(from, gcode.find_first_of("\r\n", from) - from);
}

// The tools a G-code file selects ("T0", "T1" lines).
std::set<std::string> tool_lines(const std::string& gcode) {
    static const std::regex line(R"((?:^|\n)(T\d+)\r?\n)");
    std::set<std::string> tools;
    for (auto it = std::sregex_iterator(gcode.begin(), gcode.end(), line); it != std::sregex_iterator(); ++it)
        tools.insert((*it)[1]);
    return tools;
}

// Sliced on one extruder, then a second extruder and the support moved onto it through their widgets, and
// Save pressed at once (before the settings timer reads the widgets back): the file's header and its paths
// tell the same story, the support printed by the second extruder. A change that needs the models sliced
// again, pressed at once as well, slices them before anything is written.
TEST_F(ControlWiring, ASaveRightAfterAChangeWritesWhatTheWidgetsShow) {
    const std::string sphere = program->scratch("ball.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(8, 24)));  // overhangs all round its lower half
    open_through_button(sphere);
    set_value_and_call(kept(Kept::support_density_slider), 3);
    slice();
    const std::string before = save_as(program->scratch("one.gcode"));
    ASSERT_EQ(header_value(before, "num_extruders"), "1");
    ASSERT_EQ(tool_lines(before), std::set<std::string>{"T0"});

    Fl::remove_timeout(settings_timer_cb);  // no read-back of the widgets but the Save button's own
    set_value_and_call(kept(Kept::num_extruders_counter), 2);
    set_value_and_call(kept(Kept::support_ext_choice), 1);  // "Ext 2"
    const std::string after = save_as(program->scratch("two.gcode"));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(header_value(after, "num_extruders"), "2");
    EXPECT_EQ(header_value(after, "support_body_ext"), "1");
    EXPECT_EQ(tool_lines(after), (std::set<std::string>{"T0", "T1"})) << "the support on the second extruder";

    Fl_Widget* thickness = find_labelled(kept(Kept::settings_panel)->as_group(), "Layer Thickness");
    ASSERT_NE(thickness, nullptr);
    set_text_and_call(thickness, "0.3");
    ASSERT_STREQ(slice_button()->label(), "&Save") << "not yet read back";
    {
        DialogAnswers answers;
        press(slice_button());
        EXPECT_TRUE(answers.seen.empty()) << "sliced again, nothing asked and nothing written";
    }
    ASSERT_STREQ(slice_button()->label(), "&Save");
    const std::string thicker = save_as(program->scratch("three.gcode"));
    EXPECT_EQ(header_value(thicker, "layer_thickness_mm"), "0.3");
}

// The temperature mode starts around the temperature of the material that prints (its defaults were 0 and
// 1: heaters off in every layer), and a tuning temperature no printing heater takes, below 100 C or beyond
// the heater's range, is refused before slicing in the words of the settings' own refusal.
TEST_F(ControlWiring, TheTemperatureTuningStartsAtTheMaterialAndRefusesAHeaterOff) {
    open_through_button(kCube);
    slice();
    const std::vector<int> plain = temperature_lines(save_as(program->scratch("plain.gcode")));
    const auto below_100 = [](const std::vector<int>& values) {
        return std::count_if(values.begin(), values.end(), [](int t) { return t < 100; });
    };
    ASSERT_TRUE(pick_menu_item(ui(), "Wizards/Tuning Wizard"));
    const int material_C = static_cast<int>(extruder_materials[0].temperature_C);
    ASSERT_GE(material_C, 150);
    set_value_and_call(kept(Kept::tune_parameter_choice), 1);  // "Temperature [C]"
    EXPECT_EQ(static_cast<Fl_Valuator*>(kept(Kept::tune_bottom_input))->value(), material_C + 10);
    EXPECT_EQ(static_cast<Fl_Valuator*>(kept(Kept::tune_top_input))->value(), material_C - 10);

    const std::string tuned = save_as(program->scratch("tuned.gcode"));
    ASSERT_FALSE(tuned.empty());
    const std::vector<int> temperatures = temperature_lines(tuned);
    EXPECT_EQ(below_100(temperatures), below_100(plain)) << "no heater is turned off while printing";
    int varied = 0;
    for (int t : temperatures) varied += t >= material_C - 10 && t <= material_C + 10 ? 1 : 0;
    EXPECT_GE(varied, 10);
    EXPECT_NE(tuned.find("; Wizard Parameter Variation: Temperature = " + std::to_string(material_C + 10)),
              std::string::npos);

    const struct {
        Kept input;
        double value;
        const char* said;
    } rows[] = {
        {Kept::tune_bottom_input, 0,
         "Tuning Wizard 'Temperature [C]': value at Z = 0 = 0 (an extruder that prints takes 100 to 600)"},
        {Kept::tune_top_input, 1,
         "Tuning Wizard 'Temperature [C]': value at Z = top = 1 (an extruder that prints takes 100 to 600)"},
        {Kept::tune_top_input, 9999,
         "Tuning Wizard 'Temperature [C]': value at Z = top = 9999 (a printer takes 0 to 600)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.said);
        set_value_and_call(kept(Kept::tune_bottom_input), material_C + 10);
        set_value_and_call(kept(Kept::tune_top_input), material_C - 10);
        set_value_and_call(kept(row.input), row.value);
        DialogAnswers answers;
        answers.then(DialogAnswers::press(0));
        press(slice_button());
        ASSERT_EQ(answers.seen, std::vector<DialogView::Kind>{DialogView::Kind::message})
            << "no file asked for";
        EXPECT_TRUE(answers.texts[0].starts_with(
            "Nothing is sliced: these settings are beyond what a printer can take.\n"))
            << answers.texts[0];
        EXPECT_NE(answers.texts[0].find(row.said), std::string::npos) << answers.texts[0];
    }
    set_value_and_call(kept(Kept::tune_parameter_choice), 0);
}

// ---- The 3D view during a save and a slice ----

TEST_F(ControlWiring, ACancelledSaveLeavesNoMarkerOnTheBed) {
    open_through_button(kCube);
    slice();
    int yellow_while_saving = -1;
    when_ready([] { return exporting_gcode; },
               [&] {
                   yellow_while_saving = read_widget_pixels(kept(Kept::view_3d)).count(marker_yellow);
                   press(slice_button());  // Stop
               },
               0.001);
    DialogAnswers answers;
    answers.then(DialogAnswers::choose({program->scratch("stopped.gcode")}));
    answers.then(DialogAnswers::press(0));  // "Save canceled."
    press(slice_button());
    ASSERT_EQ(answers.texts.size(), 2u);
    EXPECT_EQ(answers.texts[1], "Save canceled.");
    EXPECT_FALSE(fs::exists(program->scratch("stopped.gcode")));
    EXPECT_GT(yellow_while_saving, 200) << "the marker shows while the file is written";
    EXPECT_FALSE(ui().bed().marker_shown);
    pump_events(0.1);
    EXPECT_EQ(read_widget_pixels(kept(Kept::view_3d)).count(marker_yellow), 0);
}

TEST_F(ControlWiring, DisableThreeDViewOnSlicePausesTheViewWhileSlicing) {
    const Rgb background = toolkit_rgb(ui().bed().background_3d);
    for (const bool disable : {false, true}) {
        if (menu_toggle_on(ui(), "Preferences/Display Options/Disable 3D View on Slice") != disable) {
            ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Display Options/Disable 3D View on Slice"));
        }
        open_through_button(kCube);  // a new model, so that the Slice button slices
        bool paused = !disable;
        int drawn_while_slicing = -1;
        when_ready([] { return slicing_in_progress; },
                   [&] {
                       paused = ui().bed().scene_paused;
                       drawn_while_slicing = read_widget_pixels(kept(Kept::view_3d)).count([&](Rgb c) {
                           return !colours_near(c, background, 8);
                       });
                   },
                   0.001);
        slice();
        EXPECT_EQ(paused, disable);
        if (disable) {
            EXPECT_EQ(drawn_while_slicing, 0) << "only the background while slicing";
        } else {
            EXPECT_GT(drawn_while_slicing, 1000);
        }
        EXPECT_FALSE(ui().bed().scene_paused);
        pump_events(0.1);
        EXPECT_GT(read_widget_pixels(kept(Kept::view_3d)).count([&](Rgb c) {
            return !colours_near(c, background, 8);
        }),
                  1000)
            << "drawn again after the slice";
    }
}

// Saving the sliced bed leaves the layer slider where the user put it, and the view on that layer.
TEST_F(ControlWiring, SavingKeepsTheLayerLookedAt) {
    open_through_button(kCube);
    slice();
    auto* slider = static_cast<Fl_Valuator*>(kept(Kept::layer_slider));
    ASSERT_LT(slider->minimum(), -10);
    set_value_and_call(slider, std::round(slider->minimum() / 2));
    const double value = slider->value();
    const std::string label = slider->label();
    const float shown = ui().bed().shown_layer_z;
    ASSERT_FALSE(save_as(program->scratch("kept.gcode")).empty());
    EXPECT_EQ(slider->value(), value);
    EXPECT_EQ(std::string(slider->label()), label);
    EXPECT_EQ(ui().bed().shown_layer_z, shown);
    EXPECT_FALSE(ui().bed().marker_shown);
}

// Files dropped on the 3D view while a slice or a save runs wait for it: the controls stay greyed, and
// the files open once the run has ended.
TEST_F(ControlWiring, FilesDroppedDuringARunOpenWhenItHasEnded) {
    Fl_Widget* view = kept(Kept::view_3d);
    const std::string text = "file://" + kCube + "\r\n";
    const auto drop = [&] {
        Fl::e_text = const_cast<char*>(text.c_str());
        Fl::e_length = static_cast<int>(text.size());
        view->handle(FL_PASTE);
        Fl::e_text = nullptr;
        Fl::e_length = 0;
    };
    open_through_button(kCube);
    const struct {
        const char* run;
        bool* running;
        std::function<void()> act;
    } rows[] = {
        {"a slice", &slicing_in_progress, [&] { slice(); }},
        {"a save", &exporting_gcode,
         [&] {
             slice();  // the dropped model of the row before
             save_as(program->scratch("dropped.gcode"));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.run);
        const size_t before = ui().model_tiles().size();
        size_t tiles_after_drop = 0;
        bool open_active = true, slice_active = false;
        bool* running = row.running;
        when_ready([running] { return *running; },
                   [&] {
                       drop();
                       tiles_after_drop = ui().model_tiles().size();
                       open_active = kept(Kept::open_button)->active();
                       slice_active = slice_button()->active();
                   },
                   0.001);
        row.act();
        EXPECT_EQ(tiles_after_drop, before) << "nothing opened during the run";
        EXPECT_FALSE(open_active) << "the controls stayed greyed";
        EXPECT_TRUE(slice_active) << "Stop stayed usable";
        wait_until([&] { return ui().model_tiles().size() != before; });
        EXPECT_EQ(ui().model_tiles().size(), before + 1) << "opened once the run ended";
        EXPECT_TRUE(ui().waiting_drops().empty());
        EXPECT_TRUE(kept(Kept::open_button)->active());
    }
}

// ---- Opening models ----

TEST_F(ControlWiring, TheMeshErrorKeyOpensForAModelWithErrorsWhileItsCheckIsOn) {
    const struct {
        const char* file;
        bool check;
        bool shown;
    } rows[] = {
        {"teapot_open_edges.stl", true, true},
        {"teapot_open_edges.stl", false, false},
        {"xyzCalibration_cube.stl", true, false},
    };
    Fl_Widget* key = kept(Kept::mesh_error_window);
    for (const auto& row : rows) {
        key->hide();
        set_value_and_call(kept(Kept::mesh_error_check), row.check ? 1 : 0);
        open_through_button(test_data_path(row.file));
        EXPECT_EQ(key->visible() != 0, row.shown) << row.file << " with the check " << row.check;
    }
    EXPECT_EQ(ui().bed().entries().size(), 3u);
    key->hide();
}

// Opened by itself for a model with mesh errors, the Mesh Error Key stands beside the main window (right
// of it, where the virtual screen has room): on none of the main window, the 3D view included, and not on
// the settings window docked under it.
TEST_F(ControlWiring, TheMeshErrorKeyOpensBesideTheMainWindow) {
    Fl_Window* key = static_cast<Fl_Window*>(kept(Kept::mesh_error_window));
    key->hide();
    set_value_and_call(kept(Kept::mesh_error_check), 1);
    open_through_button(test_data_path("teapot_open_edges.stl"));
    ASSERT_TRUE(wait_until([&] { return key->shown() && key->visible(); }));
    show_and_wait(key);
    Fl_Window* main = ui().main_window();
    Fl_Window* settings = ui().settings_window();
    const auto apart = [](const Fl_Window* a, const Fl_Window* b) {
        return a->x() + a->w() <= b->x() || b->x() + b->w() <= a->x() || a->y() + a->h() <= b->y() ||
               b->y() + b->h() <= a->y();
    };
    EXPECT_TRUE(apart(key, main)) << key->x() << "," << key->y() << " main " << main->x() << "," << main->y();
    ASSERT_TRUE(settings->visible());
    EXPECT_TRUE(apart(key, settings));
    EXPECT_EQ(key->x(), main->x() + main->w()) << "right of the main window";
    EXPECT_EQ(key->y(), main->y());
    // What the screen shows there is the key: its red box of inward triangles.
    const Pixels shown = read_screen_pixels(key->x(), key->y(), key->w(), key->h());
    EXPECT_GT(shown.count([](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }), 50);
    screenshot_screen("control_wiring_mesh_error_key_beside");
    key->hide();
}

TEST_F(ControlWiring, AFileWithoutAMeshIsReportedAndAddsNoModel) {
    const std::string text = program->scratch("notes.stl");
    ASSERT_TRUE(write_file_bytes(text, "solid notes\nthis is no facet at all\nendsolid\n"));
    const std::string noise = program->scratch("noise.stl");
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    ASSERT_TRUE(write_file_bytes(noise, bytes));
    for (const std::string& file : {text, noise}) {
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({file}));
        press(kept(Kept::open_button));
        ASSERT_FALSE(answers.texts.empty()) << file;
        EXPECT_EQ(answers.texts.back(), "No mesh could be read from '" + file + "'");
        EXPECT_TRUE(ui().bed().entries().empty()) << file;
        EXPECT_TRUE(ui().model_tiles().empty()) << file;
    }
}

// A file read only in part is loaded with what it gave, and an alert says where the reading stopped and
// how much was kept; a file whose facets bound nothing is reported as one without a mesh.
TEST_F(ControlWiring, AFileReadOnlyInPartIsLoadedWithAnAlert) {
    std::string counted = read_file_bytes(kCube);
    const uint32_t five = 5;
    counted.replace(80, 4, reinterpret_cast<const char*>(&five), 4);
    const std::string partial = program->scratch("counted.stl");
    ASSERT_TRUE(write_file_bytes(partial, counted));
    DialogAnswers answers;
    answers.then(DialogAnswers::choose({partial}));
    answers.then([](DialogView& view) {
        screenshot_window(view.window, "partly_read_model_alert");
        view.buttons.at(0)->do_callback();
    });
    press(kept(Kept::open_button));
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[1], DialogView::Kind::message);
    EXPECT_EQ(answers.texts[1],
              "'" + partial +
                  "' was read only in part: its facet count says 5, but 131 more facet records "
                  "follow them (6550 bytes), which were not used. The 5 counted facets were kept.");
    ASSERT_EQ(ui().bed().entries().size(), 1u);
    EXPECT_EQ(ui().bed().entries()[0]->geometry.triangles.size(), 5u);

    std::string flat(80, ' ');
    const uint32_t twenty = 20;
    flat.append(reinterpret_cast<const char*>(&twenty), 4);
    const float record[12] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    for (int i = 0; i < 20; ++i)
        flat.append(reinterpret_cast<const char*>(record), sizeof record).append(2, '\0');
    const std::string needles = program->scratch("needles.stl");
    ASSERT_TRUE(write_file_bytes(needles, flat));
    DialogAnswers second;
    second.then(DialogAnswers::choose({needles}));
    press(kept(Kept::open_button));
    ASSERT_FALSE(second.texts.empty());
    EXPECT_EQ(second.texts.back(), "No mesh could be read from '" + needles + "'");
    EXPECT_EQ(ui().bed().entries().size(), 1u);
}

// A file of a model that the slice makes nothing of (beside one that prints) is named in an alert, in the
// words an unattended run writes; the paths of the rest stay, for the user to save or not.
TEST_F(ControlWiring, AFileThatSlicesToNothingIsNamed) {
    const std::string dot = program->scratch("dot.stl");
    ASSERT_EQ(write_stl_binary(dot, box_soup(40, 40, 0, 40.05f, 40.05f, 0.05f)), 1);
    // Both files dropped on the 3D view at once make one model ("Load multiple STLs into a single model").
    const std::string text = "file://" + kCube + "\r\nfile://" + dot + "\r\n";
    Fl::e_text = const_cast<char*>(text.c_str());
    Fl::e_length = static_cast<int>(text.size());
    kept(Kept::view_3d)->handle(FL_PASTE);
    Fl::e_text = nullptr;
    Fl::e_length = 0;
    wait_until([&] { return !ui().bed().entries().empty(); });
    ASSERT_EQ(ui().bed().entries().size(), 1u);
    ASSERT_EQ(ui().bed().entries()[0]->file_names.size(), 2u) << "the two files make one model";
    DialogAnswers answers;
    int dark_pixels = 0;  // the alert's text, as drawn
    answers.then([&](DialogView& view) {
        const Pixels pixels = screenshot_window(view.window, "left_out_alert");
        dark_pixels = pixels.count([](Rgb c) { return c.r < 80 && c.g < 80 && c.b < 80; });
        view.buttons.at(0)->do_callback();
    });
    press(slice_button());
    ASSERT_FALSE(answers.texts.empty());
    EXPECT_EQ(answers.seen.back(), DialogView::Kind::message);
    EXPECT_GT(dark_pixels, 200);
    const std::string expected = "Left out of the print, as nothing of it was sliced:\n'" + dot +
                                 "': its height of 0.05 mm holds no layer (layers of ";
    EXPECT_EQ(answers.texts.back().substr(0, expected.size()), expected) << answers.texts.back();
    EXPECT_STREQ(slice_button()->label(), "&Save");
    EXPECT_FALSE(ui().bed().bed_layers.empty());
}

// While a model loads the Slice button reads "Stop"; pressing it ends the load in the step it is in (the
// reading, or the mesh building with its repair), adds no model and says so. The next load is not stopped.
TEST_F(ControlWiring, TheStopButtonEndsALoadInTheStepItIsPressedIn) {
    const std::string sphere = program->scratch("sphere.stl");
    ASSERT_TRUE(write_file_bytes(sphere, sphere_stl_bytes(40, 250)));  // 250,000 facets
    const struct {
        const char* step;
        const char* title;
        const char* bar_label;  // null: any
    } rows[] = {{"reading", "Loading :", nullptr}, {"building", "Processing Mesh", "Processing"}};
    for (const auto& row : rows) {
        const auto shown = [&row] {
            for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
                if (!w->label() || std::strcmp(w->label(), row.title) != 0 || w->children() < 1) continue;
                const char* label = w->child(0)->label();
                if (!row.bar_label || (label && std::strcmp(label, row.bar_label) == 0)) return true;
            }
            return false;
        };
        std::string caption_while_loading;
        const auto stopped =
            when_ready([&] { return shown() && slice_button()->active(); },
                       [&] {
                           caption_while_loading = slice_button()->label();
                           screenshot_window(ui().main_window(), std::string("stop_while_") + row.step);
                           press(slice_button());
                       },
                       0.001);
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({sphere}));
        answers.then(DialogAnswers::press(0));  // "Loading Canceled"
        press(kept(Kept::open_button));
        EXPECT_TRUE(*stopped) << row.step;
        EXPECT_EQ(caption_while_loading, "&Stop") << row.step;
        ASSERT_FALSE(answers.texts.empty()) << row.step;
        EXPECT_EQ(answers.texts.back(), "Loading Canceled") << row.step;
        EXPECT_TRUE(ui().bed().entries().empty()) << row.step;
        EXPECT_TRUE(ui().model_tiles().empty()) << row.step;
        EXPECT_STREQ(slice_button()->label(), "&Slice") << row.step;
        EXPECT_FALSE(loading_models) << row.step;
    }
    open_through_button(kCube);
    EXPECT_EQ(ui().bed().entries().size(), 1u);
}

TEST_F(ControlWiring, PreviewOnOpenStlGivesThePreviewAndTheDateSort) {
    // Three models, the newest last by name.
    const fs::path folder = program->scratch("models");
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    const struct {
        const char* name;
        int hours_old;
    } files[] = {{"a.stl", 30}, {"b.stl", 1}, {"c.stl", 5}};
    for (const auto& file : files) {
        fs::copy_file(kCube, folder / file.name);
        fs::last_write_time(folder / file.name, now - std::chrono::hours(file.hours_old));
    }
    ui().last_directory = folder.string();

    for (const bool preview : {false, true}) {
        if (menu_toggle_on(ui(), "Preferences/File Handling/Preview On Open STL") != preview) {
            ASSERT_TRUE(pick_menu_item(ui(), "Preferences/File Handling/Preview On Open STL"));
        }
        int preview_shown = -1;
        Fl_Widget* extra = nullptr;
        std::vector<std::string> by_name, by_date;
        DialogAnswers answers;
        answers.then([&](DialogView& view) {
            preview_shown = view.chooser->preview();
            extra = view.extra;
            if (!extra) {
                view.chooser->value("");
                view.chooser->hide();
                return;
            }
            by_name = chooser_files(extra);
            set_value_and_call(extra, 1);  // "Sort By Date"
            Fl_File_Chooser* chooser = view.chooser;
            when_ready([] { return true; },
                       [&, chooser] {
                           by_date = chooser_files(extra);
                           chooser->value("");
                           chooser->hide();
                       },
                       0.1);
        });
        press(kept(Kept::open_button));
        EXPECT_EQ(preview_shown, preview ? 1 : 0);
        if (!preview) {
            EXPECT_EQ(extra, nullptr);
            continue;
        }
        ASSERT_NE(extra, nullptr);
        EXPECT_STREQ(extra->label(), "Sort By Date");
        EXPECT_EQ(by_name, (std::vector<std::string>{"a.stl", "b.stl", "c.stl"}));
        EXPECT_EQ(by_date, (std::vector<std::string>{"b.stl", "c.stl", "a.stl"}));
        EXPECT_EQ(Fl_File_Chooser::sort, fl_casenumericsort) << "the name order again afterwards";
    }
    EXPECT_TRUE(ui().bed().entries().empty());
}

// ---- Help, languages and the settings lock ----

TEST_F(ControlWiring, ShowQuickstartGuideOpensTheGuideBesideTheProgram) {
    const std::string program_folder = fs::path(PLYVANDER_PROGRAM).parent_path().string();
    const std::string guide = program_folder + "/" + kQuickStartGuideName;
    ASSERT_NE(read_file_bytes(guide).find("<title>Plyvander quick-start guide</title>"), std::string::npos);

    // A stand-in desktop opener that writes down what it was given.
    const std::string bin = program->scratch("bin");
    fs::create_directories(bin);
    const std::string record = program->scratch("opened");
    ASSERT_TRUE(write_file_bytes(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" > '" + record + "'\n"));
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    const auto wait_for_openers = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (poll_quick_reference_openers() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };

    ui().program_folder = program_folder;
    {
        DialogAnswers answers;
        ASSERT_TRUE(pick_menu_item(ui(), "Help / Info/Show Quickstart Guide"));
        wait_for_openers();
        EXPECT_TRUE(answers.seen.empty());
    }
    EXPECT_EQ(read_file_bytes(record), guide + "\n");

    ui().program_folder = program->scratch("nowhere");
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::press(0));
        ASSERT_TRUE(pick_menu_item(ui(), "Help / Info/Show Quickstart Guide"));
        wait_for_openers();
        ASSERT_EQ(answers.texts.size(), 1u);
        // The files looked for, and why none was opened.
        EXPECT_EQ(answers.texts[0], "Opening the QuickStart PDF failed.\n" + ui().settings_folder + "/" +
                                        kQuickReferenceName + "\n" + ui().settings_folder + "/" +
                                        kQuickStartGuideName + "\n" + ui().program_folder + "/" +
                                        kQuickStartGuideName + "\nNone of these files exists.");
    }
    // No desktop opener on the machine: the file tried and the reason.
    ui().program_folder = program_folder;
    setenv("PATH", program->scratch("nowhere").c_str(), 1);
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::press(0));
        ASSERT_TRUE(pick_menu_item(ui(), "Help / Info/Show Quickstart Guide"));
        wait_for_openers();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "Opening the QuickStart PDF failed.\n" + guide +
                                        "\n'xdg-open' could not be started: No such file or directory.\nThe "
                                        "desktop's opener comes with the package xdg-utils.");
    }
    setenv("PATH", old_path.c_str(), 1);
}

TEST_F(ControlWiring, MenuDialogsAskOnlyWhatTheyNeed) {
    const struct {
        const char* item;
        DialogAnswers::Action answer;
        std::vector<DialogView::Kind> seen;
    } rows[] = {
        {"Preferences/Languages/Load a Language File",
         [](DialogView& view) {
             const std::vector<std::string> filters = chooser_filter_names(view.chooser->label());
             ASSERT_FALSE(filters.empty());
             EXPECT_EQ(filters.front(), "Plyvander Language File (*.po)");
             view.chooser->value("");
             view.chooser->hide();
         },
         {DialogView::Kind::file_chooser}},
        // Cancelling the new password ends the command with one "Cancelled".
        {"Preferences/Restrict Advanced Settings",
         DialogAnswers::escape(),
         {DialogView::Kind::text, DialogView::Kind::message}},
    };
    for (const auto& row : rows) {
        DialogAnswers answers;
        answers.then(row.answer);
        answers.then(DialogAnswers::press(0));  // the closing message, where there is one
        ASSERT_TRUE(pick_menu_item(ui(), row.item)) << row.item;
        EXPECT_EQ(answers.seen, row.seen) << row.item;
        EXPECT_EQ(answers.unanswered, 0) << row.item;
    }
    EXPECT_FALSE(ui().settings_lock.is_set());
}

// "Translate Tooltips Only", picked in the menu over a loaded language: the labels the program writes while
// it runs (the Slice button's caption, the infill and support labels, the Profile group, a tile's Count and
// Height) stay English through the settings refresh while the tooltips take the language; picked again,
// the labels follow the language too.
TEST_F(ControlWiring, TranslateTooltipsOnlyKeepsTheLabelsTheProgramWritesEnglish) {
    open_through_button(kCube);
    ASSERT_EQ(ui().model_tiles().size(), 1u);
    ModelContainer* tile = ui().model_tiles().front();
    set_value_and_call(tile->height_control(), 10);  // half the cube: the Height label shows "50%"
    ASSERT_STREQ(tile->height_control()->label(), "Height 50%");
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({test_data_path("run_time_labels.po")}));
        ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Languages/Load a Language File"));
    }
    ASSERT_EQ(ui().language_file, test_data_path("run_time_labels.po"));
    const std::string slice_tip = marked_text("Generate G-code for all parts on the bed");
    const std::string count_tip = marked_text(kCountTip);
    const auto label = [this](Kept slot) { return std::string(kept(slot)->label()); };

    ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Languages/Translate Tooltips Only"));
    ASSERT_TRUE(menu_toggle_on(ui(), "Preferences/Languages/Translate Tooltips Only"));
    run_settings_refresh();
    EXPECT_EQ(label(Kept::slice_button), "&Slice");
    EXPECT_EQ(kept(Kept::slice_button)->tooltip(), slice_tip);
    EXPECT_TRUE(label(Kept::infill_density_scrollbar).starts_with("Infill: "))
        << label(Kept::infill_density_scrollbar);
    EXPECT_TRUE(label(Kept::support_angle_slider).starts_with("Support "))
        << label(Kept::support_angle_slider);
    EXPECT_TRUE(label(Kept::profiles_group).ends_with("Profile")) << label(Kept::profiles_group);
    EXPECT_STREQ(tile->count_control()->label(), "Count");
    EXPECT_EQ(tile->count_control()->tooltip(), count_tip);
    EXPECT_STREQ(tile->height_control()->label(), "Height 50%");

    ASSERT_TRUE(pick_menu_item(ui(), "Preferences/Languages/Translate Tooltips Only"));
    ASSERT_FALSE(menu_toggle_on(ui(), "Preferences/Languages/Translate Tooltips Only"));
    run_settings_refresh();
    EXPECT_EQ(label(Kept::slice_button), marked_text("&Slice"));
    EXPECT_EQ(kept(Kept::slice_button)->tooltip(), slice_tip);
    const std::string opening_mark = "\xc2\xab";  // what a marked translation begins with
    EXPECT_TRUE(label(Kept::infill_density_scrollbar).starts_with(opening_mark + "Infill: "))
        << label(Kept::infill_density_scrollbar);
    EXPECT_TRUE(label(Kept::support_angle_slider).starts_with(opening_mark + "Support "))
        << label(Kept::support_angle_slider);
    EXPECT_TRUE(label(Kept::profiles_group).ends_with(marked_text("Profile"))) << label(Kept::profiles_group);
    EXPECT_EQ(tile->count_control()->label(), marked_text("Count"));
    EXPECT_EQ(tile->count_control()->tooltip(), count_tip);
    EXPECT_EQ(tile->height_control()->label(), marked_text("Height") + " 50%");
}

// ---- Dialog inputs reach what they compute ----

TEST_F(ControlWiring, PreloadExperimentInputsReachTheComputedPreload) {
    // At the construction values the experiment computes about 0.2579 us (Q = 2 mm^3/s).
    auto* result = static_cast<Fl_Valuator*>(kept(Kept::ve_result_output));
    set_value_and_call(kept(Kept::ve_ooze_length_input), 5);
    EXPECT_NEAR(result->value(), 0.2579, 1e-4);
    const struct {
        Kept input;
        double value;
        double preload_us;
    } rows[] = {
        {Kept::ve_flow_input, 4, 0.2579 / 2},             // a test input: the G-code and the result follow
        {Kept::ve_ooze_length_input, 10, 0.2579},         // twice the ooze at twice the flow
        {Kept::ve_filament_input, 2.85 / 2, 0.2579 * 4},  // a quarter of the filament area
    };
    for (const auto& row : rows) {
        set_value_and_call(kept(row.input), row.value);
        EXPECT_NEAR(result->value(), row.preload_us, 1e-3) << static_cast<int>(row.input);
    }
}

// ---- Buttons of the main window that open the settings window ----

TEST_F(ControlWiring, SettingsWindowButtonsShowTheirTab) {
    auto* tabs = static_cast<Fl_Group*>(kept(Kept::settings_tabs));
    Fl_Widget* style_tab = find_labelled(tabs, "Style");
    ASSERT_NE(style_tab, nullptr);
    static_cast<Fl_Tabs*>(kept(Kept::settings_tabs))->value(style_tab);
    ui().relabel_profile_tabs(static_cast<const char*>(style_tab->user_data()));
    ASSERT_EQ(ui().selected_profile_kind, 't');
    ui().settings_window()->hide();

    press(find_labelled(ui().main_window(), "Ext Matl"));
    EXPECT_TRUE(ui().settings_window()->visible());
    EXPECT_EQ(static_cast<Fl_Tabs*>(kept(Kept::settings_tabs))->value(), kept(Kept::ext_map_tab));
    EXPECT_EQ(ui().selected_profile_kind, 'r') << "the Profiles group follows the tab shown";
    const Pixels window = screenshot_window(ui().settings_window(), "control_wiring_ext_map");
    EXPECT_GT(window.width, 0);
}

// ---- An empty settings folder: the four profile wizards in turn ----

TEST(ControlWiringStart, AnEmptySettingsFolderRunsTheFourWizardsInTurn) {
    ASSERT_TRUE(start_gui_test_display());
    WiredProgram program(WiredProgram::Settings::empty);
    int firmware_offered = -1, extruder_entries = -1;
    double style_nozzle = -1;
    std::vector<std::string> wizards_seen, messages;
    // Each start-up message is answered; then the wizard it announced is filled in once it shows.
    const auto fill_when_shown = [&](Kept window_slot, std::function<void(MainUI&, Fl_Double_Window*)> fill) {
        return [&, window_slot, fill](DialogView& view) {
            messages.emplace_back(view.message ? view.message->label() : "");
            view.buttons.at(0)->do_callback();
            when_ready([&, window_slot] { return program.ui().widgets.get(window_slot)->visible() != 0; },
                       [&, window_slot, fill] {
                           auto* window = program.ui().widgets.as<Fl_Double_Window>(window_slot);
                           wizards_seen.emplace_back(window->label());
                           screenshot_window(window, std::string("control_wiring_start_") + window->label());
                           fill(program.ui(), window);
                           if (!window->visible()) return;
                           ADD_FAILURE() << window->label() << " stayed open";
                           window->hide();
                       });
        };
    };
    const bool started = program.start([&](DialogAnswers& answers) {
        answers.then(fill_when_shown(Kept::printer_wizard_window, [&](MainUI& ui, Fl_Double_Window* window) {
            firmware_offered = ui.widgets.as<Fl_Choice>(Kept::printer_wizard_firmware)->value();
            set_value_and_call(ui.widgets.get(Kept::printer_wizard_nozzle), 0.4);
            set_value_and_call(ui.widgets.get(Kept::printer_wizard_bed_x), 200);
            set_value_and_call(ui.widgets.get(Kept::printer_wizard_bed_y), 200);
            set_text_and_call(ui.widgets.get(Kept::printer_wizard_name), "Wizard Printer");
            press(find_labelled(window, "Create\nPrinter"));
        }));
        answers.then(fill_when_shown(Kept::material_wizard_window, [&](MainUI& ui, Fl_Double_Window* window) {
            auto* extruders = ui.widgets.as<Fl_Check_Browser>(Kept::material_wizard_extruders);
            extruder_entries = extruders->nitems();
            extruders->checked(1, 1);
            set_value_and_call(ui.widgets.get(Kept::material_wizard_family), 4);  // "Nylon"
            set_value_and_call(ui.widgets.get(Kept::material_wizard_diameter), 1.75);
            set_text_and_call(ui.widgets.get(Kept::material_wizard_name), "Wizard Nylon");
            press(find_labelled(window, "Create\nMaterial"));
        }));
        answers.then(fill_when_shown(Kept::style_wizard_window, [&](MainUI& ui, Fl_Double_Window* window) {
            style_nozzle = ui.widgets.as<Fl_Valuator>(Kept::style_wizard_nozzle)->value();
            set_text_and_call(ui.widgets.get(Kept::style_wizard_name), "Wizard Style");
            press(find_labelled(window, "Create\nStyle"));
        }));
        // The support wizard is cancelled: a default support profile takes its place.
        answers.then(fill_when_shown(Kept::support_wizard_window, [&](MainUI&, Fl_Double_Window* window) {
            press(find_labelled(window, "Cancel\nSupport"));
        }));
    });
    ASSERT_TRUE(started);
    EXPECT_EQ(messages,
              (std::vector<std::string>{"No printer profiles found, starting Printer Profile Wizard.",
                                        "No material profiles found, starting Material Profile Wizard.",
                                        "No style profiles found, starting Style Profile Wizard.",
                                        "No support profiles found, starting Support Profile Wizard."}));
    EXPECT_EQ(wizards_seen, (std::vector<std::string>{"Printer Profile Wizard", "Material Profile Wizard",
                                                      "Style Profile Wizard", "Support Profile Wizard"}));
    EXPECT_EQ(firmware_offered, 2) << "\"5D - Absolute E\"";
    EXPECT_EQ(extruder_entries, 1);
    EXPECT_NEAR(style_nozzle, 0.4, 1e-6) << "the printer's nozzle";

    ASSERT_EQ(printer_profiles.size(), 1u);
    EXPECT_EQ(printer_profiles[0].display_name, "Wizard Printer");
    EXPECT_EQ(printer_profiles[0].ext_1_mat_name, "Wizard Nylon");
    ASSERT_EQ(material_profiles.size(), 1u);
    EXPECT_EQ(material_profiles[0].temperature_C, 245);
    ASSERT_EQ(style_profiles.size(), 1u);
    EXPECT_EQ(style_profiles[0].display_name, "Wizard Style");
    ASSERT_EQ(support_profiles.size(), 1u);
    EXPECT_EQ(support_profiles[0].display_name, "sample support");

    // The profiles are on disk at once, as the wizards made them.
    const std::string folder = program.settings_folder();
    EXPECT_NE(read_file_bytes(folder + "/_printers/Wizard Printer.ini").find("firmware_type=2\r\n"),
              std::string::npos);
    EXPECT_NE(read_file_bytes(folder + "/_materials/Wizard Nylon.ini").find("temperature_C=245\r\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(folder + "/_styles/Wizard Style.ini"));
    EXPECT_TRUE(fs::exists(folder + "/_supports/sample support.ini"));
    EXPECT_TRUE(program.ui().main_window()->visible());
}
