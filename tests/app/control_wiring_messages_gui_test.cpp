// The program's messages and inputs, driven through their widgets in the whole program on a virtual screen:
// texts with "&" shown as written (message boxes, the path colour key, the PreloadVE window), value inputs
// and prompts that keep what they had for an answer that is no number, a slice refused before it starts
// (settings no printer takes, models beyond the bed), the memory warning's Escape and close box, the
// settings lock's cancelled prompts, the lock taking hold at once and its wrong password said, a printer's
// material that no profile has said once, and -help on a settings folder without profiles.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Value_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/colour_scheme.h"
#include "app/number_input.h"
#include "app/program_entry.h"
#include "app/settings_text_editor.h"
#include "profiles/profile_lists.h"
#include "profiles/text_helpers.h"
#include "support/control_wiring_bed_support.h"
#include "support/control_wiring_support.h"
#include "view/bed_model.h"

namespace {

namespace fs = std::filesystem;

// The sample material under a name with an ampersand.
constexpr const char* kMaterial = "PLA & PHA";

class ControlWiringMessages : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        fs::copy(samples_folder() / "settings", settings(), fs::copy_options::recursive);
        rename_material();
        session = std::make_unique<ProgramSession>(settings(), home.path(), 2);
        ASSERT_TRUE(session->started());
    }
    void TearDown() override { session.reset(); }

    fs::path settings() const { return work.path() / "S"; }
    void rename_material() {
        const fs::path old_file = settings() / "_materials" / "PLA 1.75mm.ini";
        ASSERT_TRUE(
            write_file_bytes((settings() / "_materials" / (std::string(kMaterial) + ".ini")).string(),
                             replace_all(read_file_bytes(old_file.string()), "PLA 1.75mm", kMaterial)));
        fs::remove(old_file);
        const std::string printer = (settings() / "_printers" / "Generic 200mm Printer.ini").string();
        ASSERT_TRUE(
            write_file_bytes(printer, replace_all(read_file_bytes(printer), "PLA 1.75mm", kMaterial)));
    }
    MainUI& ui() { return session->ui(); }
    Fl_Widget* kept(Kept slot) { return ui().widgets.get(slot); }
    Fl_Widget* tagged(const char* key) { return widget_with_key(kept(Kept::settings_panel), key); }
    Fl_Widget* slice_button() { return kept(Kept::slice_button); }
    // Sets a valuator and runs its callback, as the user does.
    static void set(Fl_Widget* widget, double value) {
        static_cast<Fl_Valuator*>(widget)->value(value);
        widget->do_callback();
    }
    ModelContainer& open_cube() {
        const size_t before = ui().model_tiles().size();
        EXPECT_GT(ui().open_model_files({(samples_folder() / "xyzCalibration_cube.stl").string()}, nullptr,
                                        {}, false),
                  0);
        EXPECT_EQ(ui().model_tiles().size(), before + 1);
        pump_events(0.05);
        return *ui().model_tiles().back();
    }
    // Presses the Slice button, which must show one message and nothing else; the message's text.
    std::string slice_for_one_message() {
        DialogAnswers answers;
        answers.then(DialogAnswers::press(0));
        press(slice_button());
        EXPECT_EQ(answers.seen, std::vector<DialogView::Kind>{DialogView::Kind::message});
        return answers.texts.empty() ? std::string() : answers.texts[0];
    }
    bool cube_sliced() { return !bed().entries().empty() && !bed().entries().front()->layer_paths.empty(); }
    BedModel& bed() { return ui().bed(); }

    TempDir work;
    TempDir home;
    std::unique_ptr<ProgramSession> session;
};

// Sends typed keys to the focused widget of `window`, as the keyboard does.
void type_keys(Fl_Window* window, const std::vector<int>& keys) {
    for (int key : keys) {
        static char text[2];
        text[0] = key == FL_Enter       ? '\r'
                  : key == FL_Tab       ? '\t'
                  : key == FL_BackSpace ? '\b'
                                        : char(key & 0x7f);
        Fl::e_keysym = key;
        Fl::e_state = 0;
        Fl::e_text = text;
        Fl::e_length = 1;
        Fl::handle(FL_KEYBOARD, window);
    }
}
std::vector<int> keys_of(const std::string& text) {
    return std::vector<int>(text.begin(), text.end());
}

// The width in pixels of what is drawn in a band of rows and columns: from the leftmost to the rightmost
// column that holds a pixel far from the background colour.
int ink_width(const Pixels& pixels, Rgb background, int first_row, int last_row, int first_column,
              int last_column) {
    int left = pixels.width, right = -1;
    for (int y = std::max(first_row, 0); y <= last_row && y < pixels.height; ++y) {
        for (int x = std::max(first_column, 0); x <= last_column && x < pixels.width; ++x) {
            if (colours_near(pixels.at(x, y), background, 90)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    return right < left ? 0 : right - left + 1;
}

// The width the toolkit gives `text` drawn as it stands in the widget's label font.
int text_width(Fl_Widget* widget, const std::string& text) {
    fl_font(widget->labelfont(), widget->labelsize());
    return static_cast<int>(fl_width(text.c_str()) + 0.5);
}

// The drawn label of `widget` is `text` as written: its ink is as wide as the text, not as the text with a
// doubled "&". A centred label is measured in its middle rows, in the columns it could reach; a message
// box's text on its first line.
void expect_drawn_as(Fl_Widget* widget, const std::string& text, Rgb background, bool first_line = false) {
    const int expected = text_width(widget, text);
    const int with_doubled = text_width(widget, replace_all(text, "&", "&&"));
    ASSERT_GT(with_doubled, expected + 6) << text;
    const Pixels pixels = read_widget_pixels(widget);
    int top = pixels.height / 2 - widget->labelsize() / 3,
        bottom = pixels.height / 2 + widget->labelsize() / 3;
    int left = pixels.width / 2 - with_doubled / 2 - 6, right = pixels.width / 2 + with_doubled / 2 + 6;
    if (first_line) {
        left = 0;
        right = pixels.width - 1;
        top = 0;
        while (top < pixels.height && ink_width(pixels, background, top, top, left, right) == 0) ++top;
        bottom = top + widget->labelsize() - 2;
    }
    const int drawn = ink_width(pixels, background, top, bottom, left, right);
    EXPECT_GE(drawn, expected - 6) << text;
    EXPECT_LE(drawn, expected + 1) << text << " is drawn wider than written (" << drawn << " pixels)";
}

}  // namespace

// ---- "&" in texts ----

TEST_F(ControlWiringMessages, AmpersandsShowAsTheyAreWritten) {
    const std::string key_row = std::string("'") + kMaterial + "' (Ext 1)";
    // The path colour key by material.
    set_value_and_call(kept(Kept::path_type_selector), by_material);
    ASSERT_TRUE(pick_main_menu(ui(), "Help / Info/Show Path Color Key"));
    auto* pack = ui().widgets.as<Fl_Pack>(Kept::colour_key_pack);
    show_and_wait(pack->window());
    ASSERT_GE(pack->children(), 1);
    Fl_Widget* row = pack->child(0);
    EXPECT_STREQ(row->label(), key_row.c_str());
    screenshot_window(pack->window(), "path_colour_key_material");
    expect_drawn_as(row, key_row, toolkit_rgb(row->color()));

    // The PreloadVE window's material name, after "Load Values".
    Fl_Widget* name_box = kept(Kept::ve_material_name_box);
    show_and_wait(name_box->window());
    Fl_Widget* load = find_labelled(name_box->window(), "Load Values");
    ASSERT_NE(load, nullptr);
    press(load);
    EXPECT_STREQ(name_box->label(), kMaterial);
    screenshot_window(name_box->window(), "preload_window_material");
    expect_drawn_as(name_box, kMaterial, toolkit_rgb(name_box->window()->color()));
    name_box->window()->hide();

    // A message box: saving with an empty "Warm Same Ext" template names the template it uses instead.
    auto* same_warm = static_cast<SettingsTextEditor*>(tagged("g_code_same_warm"));
    ASSERT_NE(same_warm, nullptr);
    same_warm->text_buffer().text("");
    same_warm->do_callback();
    open_cube();
    press(slice_button());
    ASSERT_STREQ(slice_button()->label(), "&Save");
    const std::string first_line =
        "There is no [Warm Same Ext] G-code defined.  Using the following from [Select New Ext & Warm]:";
    DialogAnswers answers;
    answers.then(DialogAnswers::choose({work.file("cube.gcode")}));
    bool checked = false;
    answers.then([&](DialogView& view) {
        EXPECT_TRUE(std::string(view.message->label()).starts_with(first_line + "\n"))
            << view.message->label();
        expect_drawn_as(view.message, first_line, toolkit_rgb(view.window->color()), true);
        screenshot_window(view.window, "message_with_ampersand");
        checked = true;
        view.buttons.at(0)->do_callback();
    });
    answers.then(DialogAnswers::press(0));  // "G-code saved as ..."
    press(slice_button());
    EXPECT_TRUE(checked);
    EXPECT_EQ(answers.unanswered, 0);
    EXPECT_TRUE(fs::exists(work.file("cube.gcode")));
}

// ---- Numbers ----

// A value input takes only what forms a number; a text that still does not read as one ("", "-") keeps the
// old value, and the field shows it again when the user leaves it.
TEST_F(ControlWiringMessages, AValueInputKeepsItsValueForTextThatIsNoNumber) {
    auto* width = dynamic_cast<Fl_Value_Input*>(tagged("extrusion_width_mm"));
    ASSERT_NE(width, nullptr);
    const double before = width->value();
    ASSERT_GT(before, 0.1);
    const auto clear_and_type = [&](const std::vector<int>& keys) {
        width->input.take_focus();
        ASSERT_EQ(Fl::focus(), &width->input);
        width->input.position(width->input.size(), 0);  // all of it selected
        type_keys(width->window(), {FL_BackSpace});
        type_keys(width->window(), keys);
    };
    const struct {
        const char* what;
        std::vector<int> keys;
    } rows[] = {
        {"letters are not taken; the emptied field is left with Return", {'a', 'b', 'c', FL_Enter}},
        {"a sign alone, left with Tab", {'-', FL_Tab}},
        {"an exponent alone", {'e', FL_Enter}},
        {"a point alone", {'.', FL_Tab}},
    };
    for (const auto& row : rows) {
        clear_and_type(row.keys);
        EXPECT_EQ(width->value(), before) << row.what;
        EXPECT_NEAR(number_in_text(width->input.value()).value_or(-1), before, 1e-6)
            << row.what << ": " << width->input.value();
    }
    ui().widgets_to_profiles();
    EXPECT_FLOAT_EQ(style_profiles.at(static_cast<size_t>(current_style)).extrusion_width_mm, float(before));

    // A number is taken as it is typed.
    clear_and_type(keys_of("0.45"));
    EXPECT_DOUBLE_EQ(width->value(), 0.45);
    type_keys(width->window(), {FL_Enter});
    EXPECT_STREQ(width->input.value(), "0.45");

    // The slice that follows asks nothing: no memory warning for a width of nothing.
    open_cube();
    DialogAnswers answers;
    press(slice_button());
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_TRUE(cube_sliced());
}

// A number field shows the whole number it holds: one too wide for the field at its own text size is drawn
// smaller rather than cut to another number (99999 showing as "9999"); one too long for any size shows its
// start and a mark that it goes on; a number that fits again has the field's own size. So do the value
// inputs and the percent fields.
TEST_F(ControlWiringMessages, ANumberFieldShowsTheWholeNumberItHolds) {
    const struct {
        const char* tab;
        const char* key;
        const char* typed;
        bool smaller;
    } rows[] = {
        {"Matl", "temperature_C", "245", false},           {"Matl", "temperature_C", "99999", true},
        {"Matl", "temperature_C", "245", false},           {"Style", "layer_thickness_mm", "33%", false},
        {"Style", "layer_thickness_mm", "33.3333%", true},
    };
    std::map<std::string, Fl_Fontsize> own;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.typed);
        click_tab(ui().widgets.as<Fl_Tabs>(Kept::settings_tabs),
                  widget_with_label(kept(Kept::settings_panel), row.tab));
        Fl_Widget* widget = tagged(row.key);
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->visible_r());
        auto* number = dynamic_cast<Fl_Value_Input*>(widget);
        auto* field = number ? &number->input : dynamic_cast<Fl_Input*>(widget);
        ASSERT_NE(field, nullptr);
        set_text_and_call(field, row.typed);
        widget->redraw();
        const Pixels pixels = read_widget_pixels(widget);
        const int frame = Fl::box_dx(widget->box()) + 1;
        const int drawn = ink_width(pixels, toolkit_rgb(field->color()), frame, pixels.height - 1 - frame,
                                    frame, pixels.width - 1 - frame);
        // The size a short number is drawn at is the field's own.
        if (!own.contains(row.key)) own[row.key] = field->textsize();
        EXPECT_EQ(field->textsize() < own[row.key], row.smaller) << field->textsize();
        EXPECT_GE(field->textsize(), kSmallestNumberSize);
        fl_font(field->textfont(), field->textsize());
        EXPECT_NEAR(drawn, fl_width(row.typed), 2) << "the whole number is drawn";
        if (row.smaller) screenshot_window(ui().settings_window(), std::string("fitted_") + row.key);
    }
    // Too long for the smallest size: the start shows, and the mark at the end.
    auto* main = dynamic_cast<Fl_Value_Input*>(tagged("temperature_C"));
    click_tab(ui().widgets.as<Fl_Tabs>(Kept::settings_tabs),
              widget_with_label(kept(Kept::settings_panel), "Matl"));
    set_text_and_call(&main->input, "2147483647");
    main->redraw();
    const Pixels pixels = read_widget_pixels(main);
    EXPECT_EQ(main->textsize(), kSmallestNumberSize);
    const int frame = Fl::box_dx(main->box()) + 1;
    fl_font(main->textfont(), main->textsize());
    EXPECT_GT(ink_width(pixels, toolkit_rgb(main->color()), frame, pixels.height - 1 - frame, frame,
                        pixels.width - 1 - frame),
              fl_width("21474..."))
        << "the start and the mark";
    EXPECT_EQ(main->input.position(), 0);
    screenshot_window(ui().settings_window(), "matl_tab_longest_temperature");
}

// A tile's angle field: an emptied field keeps the angle; a typed number turns the model.
TEST_F(ControlWiringMessages, TheAngleFieldKeepsItsAngleForTextThatIsNoNumber) {
    ModelContainer& tile = open_cube();
    Fl_Spinner* spinner = tile.angle_control();
    spinner->value(40);
    spinner->do_callback();
    ASSERT_EQ(tile.entry().angle, 40);
    auto* field = dynamic_cast<Fl_Input*>(spinner->child(0));
    ASSERT_NE(field, nullptr);
    const auto retype = [&](const std::string& text) {
        field->take_focus();
        ASSERT_EQ(Fl::focus(), field);
        field->position(field->size(), 0);
        type_keys(spinner->window(), {FL_BackSpace});
        type_keys(spinner->window(), keys_of(text));
        type_keys(spinner->window(), {FL_Enter});
    };
    retype("");
    EXPECT_EQ(spinner->value(), 40);
    EXPECT_STREQ(field->value(), "40");
    EXPECT_EQ(tile.entry().angle, 40);
    retype("25");
    EXPECT_EQ(spinner->value(), 25);
    EXPECT_EQ(tile.entry().angle, 25);
}

// The right-click "Count" prompt: an answer that is no number changes nothing and says why.
TEST_F(ControlWiringMessages, TheCountPromptRefusesAnAnswerThatIsNoNumber) {
    ModelContainer& tile = open_cube();
    DialogAnswers answers;
    answers.then(DialogAnswers::type_and_accept("abc"));
    answers.then(DialogAnswers::press(0));
    pick_tile_menu(tile, 7);
    ASSERT_EQ(answers.seen,
              (std::vector<DialogView::Kind>{DialogView::Kind::text, DialogView::Kind::message}));
    EXPECT_EQ(answers.texts[0], "Enter the desired count (was 1):");
    EXPECT_EQ(answers.texts[1], "\"abc\" is not a number; nothing was changed.");
    EXPECT_EQ(tile.entry().copy_count, 1u);
    EXPECT_EQ(tile.count_control()->value(), 1);
    bed().run_pending_arrangement();
    ASSERT_EQ(bed().entries().size(), 1u);
    EXPECT_TRUE(bed().models_off_the_bed().empty());
}

// ---- A slice refused before it starts ----

TEST_F(ControlWiringMessages, SettingsNoPrinterTakesAreRefusedBeforeSlicingAndAtSave) {
    const std::string refusal = "Nothing is sliced: these settings are beyond what a printer can take.\n";
    Fl_Widget* temperature = tagged("temperature_C");
    ASSERT_NE(temperature, nullptr);
    const double good = static_cast<Fl_Valuator*>(temperature)->value();
    open_cube();
    // Before any slice: refused at once, nothing asked, nothing sliced.
    set(temperature, 99999);
    const std::string before_slicing = slice_for_one_message();
    EXPECT_TRUE(before_slicing.starts_with(refusal)) << before_slicing;
    EXPECT_NE(before_slicing.find("Matl > Main = 99999"), std::string::npos) << before_slicing;
    EXPECT_FALSE(cube_sliced());
    EXPECT_STREQ(slice_button()->label(), "&Slice");
    // Sliced with a good temperature, then the temperature changes: Save refuses, asking for no file.
    set(temperature, good);
    press(slice_button());
    ASSERT_STREQ(slice_button()->label(), "&Save");
    set(temperature, 99999);
    const std::string at_save = slice_for_one_message();
    EXPECT_TRUE(at_save.starts_with(refusal)) << at_save;
}

// Values beyond the range and below it are refused at the Slice button, also when the settings clamp has
// moved them into their range, each named by the tab and the label of its field, with its value as the
// field shows it and the values a slice takes in the units the field is typed in; set back, the slice goes
// on.
TEST_F(ControlWiringMessages, RefusedSettingsAreSaidAsTheirFieldsShowThem) {
    const std::string refusal = "Nothing is sliced: these settings are beyond what a printer can take.\n";
    const std::string material = "Material '" + std::string(kMaterial) + "': ";
    open_cube();
    const struct {
        const char* key;
        const char* typed;  // into the field, as the user types it
        std::string said;   // the whole line of the refusal
    } rows[] = {
        {"temperature_C", "50", material + "Matl > Main = 50 (an extruder that prints takes 100 to 600)"},
        {"temperature_C", "0", material + "Matl > Main = 0 (an extruder that prints takes 100 to 600)"},
        {"first_layer_C", "-1", material + "Matl > Layer 1 = -1 (an extruder that prints takes 100 to 600)"},
        {"travel_speed_mm_per_s", "0",
         "Printer 'Generic 200mm Printer': Printer > Speed > X,Y Travel Speed = 0 (a printer takes above 0 "
         "to "
         "5000)"},
        {"bed_size_x_mm", "-1",
         "Printer 'Generic 200mm Printer': Printer > Hardware > Bed Size [mm] X = -1 (a printer takes above "
         "0 "
         "to 10000)"},
        {"extrusion_width_mm", "0",
         "Style 'Default 0.4mm': Style > Extrusion Width [mm] = 0 (a printer takes above 0 to 100)"},
        // Percent fields: the value as typed, the values taken in mm or in percent of the extrusion width.
        {"layer_thickness_mm", "0",
         "Style 'Default 0.4mm': Style > Layer Thickness = 0 (a printer takes above 0 to 100 mm, or above 0 "
         "to "
         "1000% of the extrusion width)"},
        {"layer_thickness_mm", "0%",
         "Style 'Default 0.4mm': Style > Layer Thickness = 0% (a printer takes above 0 to 100 mm, or above 0 "
         "to 1000% of the extrusion width)"},
        {"max_layer_thickness_mm", "2000%",
         "Style 'Default 0.4mm': Style > Max = 2000% (a printer takes 0 to 100 mm, or 0 to 1000% of the "
         "extrusion width)"},
        {"support_gap_mm", "101",
         "Support 'Skirt No Support': Support > Main XYgap = 101 (a printer takes 0 to 100 mm, or 0 to 1000% "
         "of the extrusion width)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.typed);
        Fl_Widget* widget = tagged(row.key);
        ASSERT_NE(widget, nullptr);
        auto* field = dynamic_cast<Fl_Input*>(widget);
        auto* number = dynamic_cast<Fl_Value_Input*>(widget);
        if (number) field = &number->input;
        ASSERT_NE(field, nullptr);
        const std::string good = field->value();
        set_text_and_call(field, row.typed);
        const std::string message = slice_for_one_message();
        EXPECT_TRUE(message.starts_with(refusal)) << message;
        EXPECT_NE((message + "\n").find("\n" + row.said + "\n"), std::string::npos) << message;
        EXPECT_EQ(message.find(row.key), std::string::npos) << "no INI key: " << message;
        EXPECT_FALSE(cube_sliced());
        set_text_and_call(field, good);
    }
    // Several at once are listed in one message, left as a picture for people to look at.
    Fl_Widget* temperature = tagged("temperature_C");
    Fl_Widget* speed = tagged("travel_speed_mm_per_s");
    const double good_temperature = static_cast<Fl_Valuator*>(temperature)->value();
    const double good_speed = static_cast<Fl_Valuator*>(speed)->value();
    const std::string good_thickness = static_cast<Fl_Input*>(tagged("layer_thickness_mm"))->value();
    set(temperature, 0);
    set(speed, 0);
    set_text_and_call(tagged("layer_thickness_mm"), "0%");
    DialogAnswers answers;
    answers.then([](DialogView& view) {
        screenshot_window(view.window, "settings_below_the_range");
        view.buttons.at(0)->do_callback();
    });
    press(slice_button());
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].find("Travel Speed = 0"), std::string::npos) << answers.texts[0];
    EXPECT_NE(answers.texts[0].find("Main = 0"), std::string::npos) << answers.texts[0];
    EXPECT_NE(answers.texts[0].find("Layer Thickness = 0%"), std::string::npos) << answers.texts[0];
    EXPECT_EQ(answers.unanswered, 0);
    set(temperature, good_temperature);
    set(speed, good_speed);
    set_text_and_call(tagged("layer_thickness_mm"), good_thickness);

    press(slice_button());
    EXPECT_TRUE(cube_sliced());
    EXPECT_STREQ(slice_button()->label(), "&Save");
}

// Relative E under the sample prefix's M82 is refused at the Slice button with the words an unattended run
// uses, but for what is refused (a slice); with absolute E again the slice goes on.
TEST_F(ControlWiringMessages, ATemplateAgainstTheFirmwaresEModeIsRefusedBeforeSlicing) {
    open_cube();
    auto* firmware = static_cast<Fl_Choice*>(kept(Kept::firmware_type_choice));
    ASSERT_EQ(firmware->value(), 2);
    firmware->value(1);
    firmware->do_callback();
    const std::string message = slice_for_one_message();
    EXPECT_EQ(
        message,
        "Nothing is sliced: these G-code templates leave the printer in another mode than the G-code is "
        "written in.\nPrinter 'Generic 200mm Printer': g_code_prefix line 6 \"M82\" sets absolute E, but "
        "firmware_type 1 (5D - Relative E) writes relative E values, so the moves after it would extrude "
        "and retract wildly (end the template with M83)");
    EXPECT_FALSE(cube_sliced());
    firmware->value(2);
    firmware->do_callback();
    press(slice_button());
    EXPECT_TRUE(cube_sliced());
}

// Models beyond the bed are told and not sliced: no memory warning, no paths.
TEST_F(ControlWiringMessages, ModelsBeyondTheBedAreNotSliced) {
    open_cube();
    set(kept(Kept::ram_warning_input), 1);  // any slice would warn
    set(tagged("bed_size_x_mm"), 10);       // a bed narrower than the cube
    const std::string message = slice_for_one_message();
    EXPECT_TRUE(message.starts_with("Models reach beyond the bed; no G-code is saved until they fit."))
        << message;
    EXPECT_FALSE(cube_sliced());
    EXPECT_STREQ(slice_button()->label(), "&Slice");
}

// A model that fits a bed its skirt cannot: Slice tells it in the words of the saved file's check, before
// the memory warning and the slice. The cube's skirt lies at least 2.3 mm around it: not on a 24 mm bed.
TEST_F(ControlWiringMessages, ASkirtBeyondTheBedIsToldBeforeTheSlice) {
    open_cube();
    set(kept(Kept::ram_warning_input), 1);  // any slice would warn
    set(tagged("bed_size_x_mm"), 24);
    const std::string message = slice_for_one_message();
    EXPECT_TRUE(
        message.starts_with("Error: nothing was sliced: the skirt (prime walls) or the prime pillar "
                            "('Prime Pillar Path') reaches beyond the bed, to X "))
        << message;
    EXPECT_NE(message.find(" on the first layer; the bed spans X "), std::string::npos) << message;
    EXPECT_FALSE(cube_sliced());
    EXPECT_STREQ(slice_button()->label(), "&Slice");

    set(tagged("bed_size_x_mm"), 200);
    set(kept(Kept::ram_warning_input), 100000);
    press(slice_button());
    EXPECT_TRUE(cube_sliced());
}

// A round bed is the ellipse its X and Y sizes span, for the check before slicing and saving as for the
// packing: a cube placed at Y 70 to 90 is beyond a round bed 200 mm across X and 100 mm across Y (it lies
// within a circle 200 mm across), and one placed at Y 60 to 80 fits a round bed 100 mm across X and 200 mm
// across Y (it lies beyond a circle 100 mm across).
TEST_F(ControlWiringMessages, ARoundBedIsTheEllipseOfItsSizes) {
    const struct {
        float bed_x_mm, bed_y_mm;
        float cube_y_mm;  // the cube's near side; it spans X -10 to 10
        bool fits;
    } rows[] = {
        {200, 100, 70, false}, {100, 200, 60, true}, {100, 100, 60, false},  // a circle
    };
    set_value_and_call(tagged("round_bed"), 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.bed_x_mm) + " x " + std::to_string(row.bed_y_mm));
        set(tagged("bed_size_x_mm"), row.bed_x_mm);
        set(tagged("bed_size_y_mm"), row.bed_y_mm);
        for (ModelContainer* tile : ui().model_tiles()) tile->delete_control()->do_callback();
        bed().run_pending_arrangement();
        // Placed as -xyr places a model: the cube's own origin (a corner) at X -10 and the near side's Y.
        ASSERT_GT(ui().open_model_files({(samples_folder() / "xyzCalibration_cube.stl").string()}, nullptr,
                                        {-10, row.cube_y_mm, 0, -1}, false),
                  0);
        pump_events(0.05);
        if (!row.fits) {
            const std::string message = slice_for_one_message();
            EXPECT_TRUE(
                message.starts_with("Models reach beyond the bed; no G-code is saved until they fit."))
                << message;
            const std::string shape = row.bed_x_mm == row.bed_y_mm
                                          ? "is a circle of diameter 100 mm"
                                          : "is an ellipse 200 mm across X and 100 mm across Y";
            EXPECT_NE(message.find(shape), std::string::npos) << message;
            EXPECT_FALSE(cube_sliced());
            continue;
        }
        press(slice_button());
        ASSERT_STREQ(slice_button()->label(), "&Save");
        const std::string name = (work.path() / "round.gcode").string();
        DialogAnswers answers;
        answers.then(DialogAnswers::choose({name}));
        answers.then(DialogAnswers::press(0));  // "G-code saved as ..."
        press(slice_button());
        ASSERT_EQ(answers.texts.size(), 2u);
        EXPECT_EQ(answers.texts[1], "G-code saved as '" + name + "'.");
        EXPECT_TRUE(fs::exists(name));
    }
}

// The memory warning: Escape and the close box cancel the slice; Return continues.
TEST_F(ControlWiringMessages, EscapeOnTheMemoryWarningCancelsTheSlice) {
    open_cube();
    set(kept(Kept::ram_warning_input), 1);
    const struct {
        const char* what;
        DialogAnswers::Action answer;
        bool sliced;
    } rows[] = {
        {"Escape", DialogAnswers::escape(), false},
        {"the close box", [](DialogView& view) { view.window->do_callback(); }, false},
        {"Return", [](DialogView& view) { send_key(view.window, FL_Enter); }, true},
    };
    for (const auto& row : rows) {
        DialogAnswers answers;
        answers.then(row.answer);
        answers.then(DialogAnswers::press(0));  // the not-sliced message after a cancel
        press(slice_button());
        ASSERT_FALSE(answers.seen.empty()) << row.what;
        EXPECT_EQ(answers.seen[0], DialogView::Kind::choice) << row.what;
        EXPECT_TRUE(answers.texts[0].starts_with("WARNING: Slicing may use up to")) << answers.texts[0];
        EXPECT_EQ(cube_sliced(), row.sliced) << row.what;
        EXPECT_EQ(answers.unanswered, 0) << row.what;
    }
}

// The memory warning's third answer slices and turns the warning off for the rest of the session: a
// slice of changed settings then asks nothing.
TEST_F(ControlWiringMessages, TheMemoryWarningCanBeTurnedOffForTheSession) {
    open_cube();
    set(kept(Kept::ram_warning_input), 1);
    {
        DialogAnswers answers;
        answers.then(
            DialogAnswers::press(2));  // "Continue, and disable this warning for the rest of the session"
        press(slice_button());
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_TRUE(answers.texts[0].starts_with("WARNING: Slicing may use up to")) << answers.texts[0];
        EXPECT_EQ(answers.unanswered, 0);
    }
    ASSERT_TRUE(cube_sliced());
    set(tagged("seam_jitter_degrees"), 40);
    ui().widgets_to_profiles();
    DialogAnswers answers;
    press(slice_button());
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_EQ(bed().entries().front()->settings_used.seam_jitter_degrees, 40.0f) << "sliced again";
}

// ---- The settings lock ----

TEST_F(ControlWiringMessages, CancellingANewPasswordSaysCancelledOnce) {
    using Kind = DialogView::Kind;
    const struct {
        const char* what;
        std::vector<DialogAnswers::Action> answers;
        std::vector<Kind> seen;
    } rows[] = {
        {"the first prompt", {DialogAnswers::escape()}, {Kind::text, Kind::message}},
        {"the second prompt",
         {DialogAnswers::type_and_accept("pw"), DialogAnswers::escape()},
         {Kind::text, Kind::text, Kind::message}},
    };
    for (const auto& row : rows) {
        DialogAnswers answers;
        for (const auto& answer : row.answers) answers.then(answer);
        answers.then(DialogAnswers::press(0));
        ASSERT_TRUE(pick_main_menu(ui(), "Preferences/Restrict Advanced Settings"));
        EXPECT_EQ(answers.seen, row.seen) << row.what;
        EXPECT_EQ(answers.texts.back(), "Cancelled") << row.what;
        EXPECT_EQ(answers.unanswered, 0) << row.what;
        EXPECT_FALSE(ui().settings_lock.is_set()) << row.what;
    }
}

// Setting the lock takes hold at once: the level drops from Expert to Basic and every field above Basic
// greys, without a restart. Copy, Rename and Delete then ask for the password: a wrong one says "Wrong
// password" and changes nothing, a cancelled prompt says nothing, the right one goes on to the command.
TEST_F(ControlWiringMessages, TheLockTakesHoldAtOnceAndAWrongPasswordIsSaid) {
    auto* level = static_cast<Fl_Choice*>(kept(Kept::settings_level_choice));
    Fl_Widget* expert_field = tagged("travel_speed_mm_per_s");  // level 2
    Fl_Widget* intermediate_field = tagged("bed_size_x_mm");    // level 1
    ASSERT_EQ(level->value(), 2);
    ASSERT_TRUE(expert_field->active());
    ASSERT_TRUE(intermediate_field->active());
    const Pixels editable = read_widget_pixels(expert_field);
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::type_and_accept("pw"));
        answers.then(DialogAnswers::type_and_accept("pw"));
        answers.then(DialogAnswers::press(0));
        ASSERT_TRUE(pick_main_menu(ui(), "Preferences/Restrict Advanced Settings"));
        ASSERT_EQ(answers.texts.size(), 3u);
        EXPECT_EQ(answers.texts.back(), "Password updated");
    }
    ASSERT_TRUE(ui().settings_lock.is_set());
    EXPECT_EQ(level->value(), 0) << "Basic";
    EXPECT_FALSE(expert_field->active());
    EXPECT_FALSE(intermediate_field->active());
    EXPECT_TRUE(tagged("layer_thickness_mm")->active()) << "a field of every level";
    // The field is drawn greyed now.
    const Pixels greyed = read_widget_pixels(expert_field);
    ASSERT_EQ(greyed.rgb.size(), editable.rgb.size());
    EXPECT_NE(greyed.rgb, editable.rgb);
    screenshot_window(ui().settings_window(), "control_wiring_lock_set");

    click_tab(static_cast<Fl_Tabs*>(kept(Kept::settings_tabs)),
              widget_with_label(kept(Kept::settings_tabs), "Style"));
    ASSERT_EQ(ui().selected_profile_kind, 't');
    const auto styles_before = style_profiles.size();
    const std::string current_before = style_profiles.at(static_cast<size_t>(current_style)).display_name;
    const auto folder_before = folder_bytes(settings());
    using Kind = DialogView::Kind;
    for (const Kept command :
         {Kept::profile_copy_button, Kept::profile_rename_button, Kept::profile_delete_button}) {
        const std::string what = kept(command)->label();
        {
            DialogAnswers answers;
            answers.then(DialogAnswers::type_and_accept("not the password"));
            answers.then(DialogAnswers::press(0));
            press(kept(command));
            EXPECT_EQ(answers.seen, (std::vector<Kind>{Kind::text, Kind::message})) << what;
            ASSERT_EQ(answers.texts.size(), 2u) << what;
            EXPECT_EQ(answers.texts[1], "Wrong password") << what;
            EXPECT_EQ(answers.unanswered, 0) << what;
        }
        {
            DialogAnswers answers;
            answers.then(DialogAnswers::escape());
            press(kept(command));
            EXPECT_EQ(answers.seen, std::vector<Kind>{Kind::text}) << what << ": a cancel says nothing";
            EXPECT_EQ(answers.unanswered, 0) << what;
        }
        EXPECT_EQ(style_profiles.size(), styles_before) << what;
        EXPECT_EQ(style_profiles.at(static_cast<size_t>(current_style)).display_name, current_before) << what;
        EXPECT_EQ(folder_bytes(settings()), folder_before) << what;
    }
    // The right password goes on to the command: Copy asks for the new name.
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::type_and_accept("pw"));
        answers.then(DialogAnswers::type_and_accept("Locked Copy"));
        press(kept(Kept::profile_copy_button));
        EXPECT_EQ(answers.seen, (std::vector<Kind>{Kind::text, Kind::text}));
        EXPECT_EQ(answers.unanswered, 0);
    }
    EXPECT_EQ(style_profiles.size(), styles_before + 1);
    EXPECT_TRUE(fs::exists(settings() / "_styles" / "Locked Copy.ini"));
    EXPECT_EQ(level->value(), 0) << "the level stays Basic";
}

// ---- A printer's material that no profile has ----

// A printer whose extruder names a material that no profile has: the window says once which material it
// uses instead (the folder's first one) and goes on with it; the one-second read-back says nothing more,
// and choosing the extruder's material through its choice ends the stand-in.
TEST(ControlWiringMaterialNames, AMaterialThatNoProfileHasIsSaidOnceInTheWindow) {
    ASSERT_TRUE(start_gui_test_display());
    WiredProgram program;
    const fs::path settings = program.settings_folder();
    const std::string pla = read_file_bytes((settings / "_materials" / "PLA 1.75mm.ini").string());
    ASSERT_TRUE(write_file_bytes((settings / "_materials" / "ABS.ini").string(),
                                 replace_all(replace_all(pla, "PLA 1.75mm", "ABS"), "=195\r", "=245\r")));
    const std::string printer_file = (settings / "_printers" / "Generic 200mm Printer.ini").string();
    ASSERT_TRUE(write_file_bytes(printer_file,
                                 replace_all(read_file_bytes(printer_file), "ext_1_mat_name=PLA 1.75mm\r",
                                             "ext_1_mat_name=PLA 1.75 mm\r")));
    // Every dialog of the start-up (the welcome question, its hint, ...) answered with its first button.
    std::vector<std::string> said;
    ASSERT_TRUE(program.start([&](DialogAnswers& answers) {
        for (int i = 0; i < 4; ++i) {
            answers.then([&](DialogView& view) {
                said.push_back(view.message ? view.message->label() : "");
                if (said.back().find("_mat_name") != std::string::npos)
                    screenshot_window(view.window, "material_that_no_profile_has");
                view.buttons.at(0)->do_callback();
            });
        }
    }));
    MainUI& ui = program.ui();
    const std::string told = "Printer 'Generic 200mm Printer' ('" + printer_file +
                             "'): ext_1_mat_name 'PLA 1.75 mm': no material profile has this name.\n"
                             "Extruder 1 uses the material 'ABS' in its place.";
    EXPECT_EQ(std::count(said.begin(), said.end(), told), 1) << testing::PrintToString(said);
    auto* extruder1 = ui.widgets.as<Fl_Choice>(Kept::ext1_material_choice);
    ASSERT_NE(extruder1->text(), nullptr);
    EXPECT_STREQ(extruder1->text(), "ABS");
    EXPECT_EQ(extruder_materials[0].temperature_C, 245);

    DialogAnswers later;
    const uint64_t ticks = settings_timer_ticks();
    ASSERT_TRUE(wait_until([&] { return settings_timer_ticks() >= ticks + 3; }));
    EXPECT_TRUE(later.seen.empty()) << testing::PrintToString(later.texts);

    const int pla_item = extruder1->find_index("PLA 1.75mm");
    ASSERT_GE(pla_item, 0);
    set_value_and_call(extruder1, pla_item);
    EXPECT_EQ(printer_profiles.at(size_t(current_printer)).ext_1_mat_name, "PLA 1.75mm");
    EXPECT_TRUE(printer_profiles.at(size_t(current_printer)).material_stand_ins().empty());
    EXPECT_EQ(extruder_materials[0].temperature_C, 195);
    EXPECT_TRUE(later.seen.empty()) << testing::PrintToString(later.texts);
}

// ---- -help ----

// -help on a display with a settings folder without profiles: the options on standard output and in a
// message box, exit status 0, no wizard and nothing written into the folder.
TEST(ControlWiringHelp, HelpShowsTheOptionsWhateverTheSettingsFolderHolds) {
    ASSERT_TRUE(start_gui_test_display());
    TempDir home, empty;
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
    std::vector<std::string> words = {"plyvander64", "-inidir", empty.path().string(), "-help"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    DialogAnswers answers;
    answers.then(DialogAnswers::press(0));
    testing::internal::CaptureStdout();
    const int status = run_program(static_cast<int>(argv.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    setenv("HOME", old_home.c_str(), 1);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out.starts_with("Plyvander Command Line Options:\n")) << out;
    ASSERT_EQ(answers.seen, std::vector<DialogView::Kind>{DialogView::Kind::message});
    EXPECT_TRUE(answers.texts[0].starts_with("Plyvander Command Line Options:")) << answers.texts[0];
    EXPECT_TRUE(fs::is_empty(empty.path()));
    EXPECT_EQ(main_ui, nullptr);
}
