/*
 * Drives the real program through its windows for tests, naming each state with name_of_label.
 * start puts HOME in a temporary folder and copies the sample settings, then starts MainUI with
 * queued dialog answers and opens, slices and saves the cube. The visiting methods then show each
 * state and hand a TourStop to the visitor: the main window; the settings tabs, walked recursively
 * at each level; every other window in the program's list, opened by its command and closed again;
 * and the dialogs, caught through the toolkit's dialog hook. start must succeed before any visit,
 * because the other methods dereference ui_. The destructor tears the program down and restores
 * HOME.
 */
#include "support/window_tour.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Valuator.H>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/command_line.h"
#include "app/main_ui.h"
#include "app/program_state.h"
#include "platform/user_interface.h"
#include "profiles/profile_lists.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Indexed by the level choice's item number: settings_tabs sets the choice to the index whose name
// matches, so this order must follow the choice's items.
constexpr const char* kLevelNames[] = {"basic", "intermediate", "expert"};

// Windows whose titles repeat or say little, by the slot that keeps them.
struct WindowName {
    // Looked up among the program's kept widgets; when it is the window being visited, `name`
    // replaces the name taken from the window's title.
    Kept slot;
    const char* name;
};
// Checked in order by other_windows, so a later match overrides an earlier one; a window not
// listed keeps its title's name.
constexpr WindowName kWindowNames[] = {
    {Kept::ve_window, "viscoelasticity"},
    {Kept::ve_experiment_window, "viscoelasticity_experiment"},
    {Kept::debug_window, "debug_image"},
};

// Lets the windows settle: pending redraws, animations and the view's frames.
void settle() {
    // Pumps pending events first so callbacks and timers run, then Fl::flush draws any window
    // still marked damaged before a stop is handed on.
    pump_events(0.15);
    Fl::flush();
}

// Every visible Fl_Tabs under `widget`, outermost first, not looking inside a tabs group.
void visible_tabs_under(Fl_Widget* widget, std::vector<Fl_Tabs*>& found) {
    // Only groups can hold tabs, and a hidden subtree is skipped because its tabs are not on
    // screen.
    Fl_Group* group = widget->as_group();
    if (!group || !widget->visible()) return;
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (!child->visible()) continue;
        // The search stops at a tabs group: its nested tabs are found later by visit_tabs, once
        // each of its tabs is selected and made visible.
        if (auto* tabs = dynamic_cast<Fl_Tabs*>(child)) {
            found.push_back(tabs);
        } else {
            visible_tabs_under(child, found);
        }
    }
}

}  // namespace

// Builds the name in one pass. '@' starts a symbol that is skipped, and '@@' adds nothing. Letters
// and digits are lowered, '&' and apostrophes vanish without a break, and any other character
// marks a gap that becomes one '_' before the next letter. Example: "@< Printer\nG-code": the
// symbol "@<" and the blank set the gap, "printer" is added with no '_' because out is still
// empty, '\n' gives "_g", and '-' gives "_code", so the result is "printer_g_code".
std::string name_of_label(const char* label) {
    std::string out;
    // A null label, as on an untitled window, gives the empty name.
    if (!label) return out;
    std::string_view text(label);
    bool gap = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '@') {
            // Skips the second '@' and leaves `gap` as it was, so "a@@b" gives "ab".
            if (i + 1 < text.size() && text[i + 1] == '@') {
                ++i;
                continue;
            }
            // A symbol runs to the next blank or line break.
            while (i + 1 < text.size() && text[i + 1] != ' ' && text[i + 1] != '\n') ++i;
            // A symbol separates the words around it, as a blank does.
            gap = true;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c))) {
            // Only one '_' per run of gap characters and never a leading one, so " -- Save" gives
            // "save".
            if (gap && !out.empty()) out += '_';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            gap = false;
        } else if (c != '&' && c != '\'') {
            gap = true;
        }
    }
    return out;
}

// Owns the temporary folders for the tour's lifetime: `home` becomes HOME, and `work` holds the
// settings copy and the G-code. `old_home` and `had_home` let the destructor put HOME back or
// unset it.
struct WindowTour::Folders {
    TempDir home;
    TempDir work;
    std::string samples;
    std::string old_home;
    bool had_home = false;
};

// Folders is built at once, so its temporary folders exist before start uses their paths.
WindowTour::WindowTour() : folders_(std::make_unique<Folders>()) {}

WindowTour::~WindowTour() {
    // Destroys the program first and then clears the global main_ui that start pointed at it, so
    // no dangling pointer outlives the tour.
    if (ui_) {
        ui_.reset();
        main_ui = nullptr;
    }
    // Clears the profile lists filled while the program ran, so a later tour or test starts
    // without them.
    clear_profile_lists();
    // Puts HOME back as start found it: the saved value, or unset when there was none.
    if (folders_->had_home) {
        setenv("HOME", folders_->old_home.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

// Each step depends on the one before. The first failure stops the start and leaves its reason in
// `error` when one is given; whatever was built so far is left for the destructor.
bool WindowTour::start(const std::string& samples_folder, std::string* error) {
    // Writes the reason when the caller asked for one and yields false, so each check reads
    // `return fail(...)`.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!start_gui_test_display()) return fail("no display");
    // HOME is saved before it is replaced, so the destructor can restore it.
    if (const char* home = std::getenv("HOME")) {
        folders_->had_home = true;
        folders_->old_home = home;
    }
    // From here on, the program's preferences land in the temporary home folder.
    setenv("HOME", folders_->home.path().c_str(), 1);
    folders_->samples = samples_folder;
    std::error_code copy_error;
    const fs::path settings = folders_->work.path() / "settings";
    // The error_code overload reports failure through copy_error instead of throwing.
    fs::copy(fs::path(samples_folder) / "settings", settings, fs::copy_options::recursive, copy_error);
    if (copy_error) return fail("cannot copy the sample settings: " + copy_error.message());

    CommandLine line;
    line.settings_folder = settings.string();
    ui_ = std::make_unique<MainUI>();
    // The global main_ui points at the tour's program, for code that reaches the interface through
    // it; the destructor clears it again.
    main_ui = ui_.get();
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::press(2));  // the first start's experience question: Expert
        answers.then(DialogAnswers::press(0));  // and its hint
        // The answers live only for start-up. A false run_event_loop means the program chose to
        // end, which is reported as a failure.
        if (!ui_->startup(line).run_event_loop) return fail("the program ended at start-up");
    }
    // Waits until the main window is on screen before the cube is loaded.
    show_and_wait(ui_->main_window());
    settle();

    const std::string cube = (fs::path(samples_folder) / "xyzCalibration_cube.stl").string();
    // A count of zero or fewer opened models is a failure.
    if (ui_->open_model_files({cube}, nullptr, {}, false) <= 0) return fail("cannot open " + cube);
    settle();
    // Slice and save at once: the output name is given, so nothing asks for it; the save says where the
    // file went.
    output_file_name = folders_->work.file("xyzCalibration_cube.gcode");
    {
        DialogAnswers answers;
        answers.then(DialogAnswers::press(0));
        // Runs the callback as if the slice button were pressed; the single queued press closes
        // the note saying where the file was saved.
        ui_->widgets.get(Kept::slice_button)->do_callback();
        // A dialog beyond the queued answers means slicing asked something, and its first recorded
        // text becomes the reason.
        if (answers.unanswered > 0) return fail("slicing asked a question: " + answers.texts.front());
    }
    // Checks for the file on disk, because the callback returns no result.
    if (!fs::exists(folders_->work.path() / "xyzCalibration_cube.gcode")) return fail("no G-code written");
    ui_->time_map_window()->hide();
    // The paths alone (seen from above), the middle layer shown, the view zoomed in on the cube by the
    // mouse wheel.
    auto* paths = ui_->widgets.as<Fl_Button>(Kept::paths_radio);
    // setonly selects this radio button and clears its siblings. The callback is run by hand
    // because changing a value does not call it.
    paths->setonly();
    paths->do_callback();
    auto* layers = ui_->widgets.as<Fl_Valuator>(Kept::layer_slider);
    // The callback that follows applies the new value to the view, since setting the value alone
    // does not call it.
    layers->value(std::round(layers->minimum() / 2));
    layers->do_callback();
    Fl_Widget* view = ui_->widgets.get(Kept::view_3d);
    // The view's wheel handler reads Fl::e_dy as the wheel movement; a negative value is the wheel
    // turned up, here by 12 steps at once.
    Fl::e_dy = -12;
    view->handle(FL_MOUSEWHEEL);
    settle();
    return true;
}

void WindowTour::main_window(const TourVisitor& visit) {
    Fl_Double_Window* main = ui_->main_window();
    show_and_wait(main);
    settle();
    visit({"main_window", main, ""});
}

void WindowTour::visit_tabs(Fl_Tabs* tabs, const std::string& prefix, const std::string& level,
                            const TourVisitor& visit) {
    Fl_Window* window = tabs->window();
    // Only the top settings tabs get the click emulation; nested tabs change by value alone.
    const bool settings_tabs = tabs == ui_->widgets.get(Kept::settings_tabs);
    for (int i = 0; i < tabs->children(); ++i) {
        Fl_Widget* tab = tabs->child(i);
        // value makes this tab the visible child and hides its siblings, which visible_tabs_under
        // relies on.
        tabs->value(tab);
        if (settings_tabs) {
            // As a click does: the tabs' own callback, then the release hook's read-back relabels the
            // profile commands for the tab.
            tabs->do_callback();
            ui_->widgets_to_profiles();
        }
        tabs->redraw();
        settle();
        // Names chain down the levels: the prefix "settings_expert" and a tab "Style" give
        // "settings_expert_style".
        const std::string name = prefix + "_" + name_of_label(tab->label());
        std::vector<Fl_Tabs*> inner;
        // A tab holding tabs is not a stop itself. Each inner tabs group is walked with this tab's
        // name as its prefix, so only leaf tabs are visited.
        visible_tabs_under(tab, inner);
        if (inner.empty()) {
            visit({name, window, level});
            continue;
        }
        for (Fl_Tabs* nested : inner) visit_tabs(nested, name, level, visit);
    }
    // Leaves the first tab selected again, so later stops start from the same state.
    tabs->value(tabs->child(0));
}

void WindowTour::settings_tabs(const std::vector<std::string>& levels, const TourVisitor& visit) {
    Fl_Double_Window* settings = ui_->settings_window();
    ui_->show_settings_window();
    show_and_wait(settings);
    auto* level_choice = ui_->widgets.as<Fl_Choice>(Kept::settings_level_choice);
    // The level the program had is remembered and set back after the walk, with its callback, so
    // later stops see it unchanged.
    const int level_before = level_choice->value();
    for (const std::string& level : levels) {
        // A name not in kLevelNames changes nothing, and the tabs are then walked at the level
        // already set, under that name.
        for (int i = 0; i < 3; ++i) {
            if (level != kLevelNames[i]) continue;
            level_choice->value(i);
            level_choice->do_callback();
        }
        visit_tabs(ui_->widgets.as<Fl_Tabs>(Kept::settings_tabs), "settings_" + level, level, visit);
    }
    level_choice->value(level_before);
    level_choice->do_callback();
}

void WindowTour::open_window(Fl_Window* window) {
    MainUI& ui = *ui_;
    // The four profile wizards share one opening call that takes the wizard's kind number.
    const std::pair<Kept, int> wizards[] = {{Kept::printer_wizard_window, 1},
                                            {Kept::material_wizard_window, 2},
                                            {Kept::style_wizard_window, 3},
                                            {Kept::support_wizard_window, 4}};
    for (const auto& [slot, kind] : wizards) {
        // Returns at the first match; the wizard's command shows the window, so window->show below
        // is not reached.
        if (ui.widgets.get(slot) == window) return ui.show_profile_wizard(kind);
    }
    if (window == ui.widgets.get(Kept::tuning_window)) return ui.show_tuning_wizard();
    // The texture window's inputs are filled before it is shown, then it is shown like any plain
    // window.
    if (window == ui.widgets.get(Kept::texture_window)) ui.take_texture_inputs();
    window->show();
}

void WindowTour::other_windows(const TourVisitor& visit) {
    std::map<std::string, int> seen;
    // Walks the program's own window list, so windows added later are visited with no change here.
    for (Fl_Double_Window* window : ui_->windows()) {
        // These two have their own walks, in main_window and settings_tabs.
        if (window == ui_->main_window() || window == ui_->settings_window()) continue;
        std::string name = name_of_label(window->label());
        for (const WindowName& known : kWindowNames) {
            if (ui_->widgets.get(known.slot) == window) name = known.name;
        }
        // Repeated names get a count: three windows named "x" are visited as "x", "x_2" and "x_3".
        if (++seen[name] > 1) name += "_" + std::to_string(seen[name]);
        // Opened as the program's commands open them, where they prepare the window first; modal windows
        // block the others while shown, so each is closed before the next opens.
        open_window(window);
        show_and_wait(window);
        settle();
        visit({name, window, ""});
        // The window's extra states are visited while it is still shown.
        window_states(window, name, visit);
        window->hide();
        settle();
    }
}

void WindowTour::window_states(Fl_Window* window, const std::string& name, const TourVisitor& visit) {
    MainUI& ui = *ui_;
    // Each item of a choice that relabels the window, chosen through the choice's callback.
    const auto each_item = [&](Fl_Choice* choice) {
        // Remembers the item shown, so it is skipped in the loop and restored afterwards with its
        // callback.
        const int before = choice->value();
        // An FLTK menu's size counts the terminating empty item, so the first size() - 1 items are
        // the real ones; a choice of 4 items gives 3 extra stops.
        for (int i = 0; i < choice->size() - 1; ++i) {
            if (i == before) continue;  // the state visited already
            {
                DialogAnswers answers;  // a warning that comes with a choice is closed
                choice->value(i);
                choice->do_callback();
            }
            settle();
            visit({name + "_" + name_of_label(choice->text()), window, ""});
        }
        choice->value(before);
        choice->do_callback();
        settle();
    };
    // Only the tuning window and the path colour key have a choice that relabels them; every other
    // window gets no extra stops.
    if (window == ui.widgets.get(Kept::tuning_window))
        each_item(ui.widgets.as<Fl_Choice>(Kept::tune_parameter_choice));
    if (window == ui.widgets.get(Kept::colour_key_window))
        each_item(ui.widgets.as<Fl_Choice>(Kept::path_type_selector));
}

void WindowTour::door_dialogs(const TourVisitor& visit) {
    struct Shown {
        const char* name;
        std::function<void()> open;
    };
    // A long message with a paragraph break, to show how the message box lays out several lines.
    const std::string long_text =
        "The model 'a rather long file name with several words in it.stl' could not be read: the file "
        "ends in the middle of a triangle, after 1234 of the 5678 triangles its header announces. Check "
        "that the file was copied whole, or export it again from the program that made it.\n\nThe other "
        "models were opened and placed on the bed; this one was left out.";
    MainUI* ui = ui_.get();
    const Shown dialogs[] = {
        {"dialog_message_long_text", [&] { show_message(long_text); }},
        {"dialog_alert", [] { show_alert("Error: failed to save 'out.gcode'."); }},
        {"dialog_choice",
         [] {
             user_interface().ask_choice("This will overwrite any settings above this level.\nAre you sure?",
                                         {"Yes, overwrite", "No, leave the current settings"}, 1);
         }},
        {"dialog_text_prompt",
         [] {
             TextPrompt prompt;
             prompt.question = "Enter the new name of the profile";
             prompt.initial_text = "Generic PLA";
             user_interface().ask_text(prompt);
         }},
        {"dialog_password_prompt",
         [] {
             TextPrompt prompt;
             prompt.question = "Enter the password to unlock the advanced settings";
             prompt.hidden = true;
             user_interface().ask_text(prompt);
         }},
        {"about_box", [ui] { ui->show_about_box(); }},
        {"command_line_options", [ui] {
             if (Fl_Menu_Item* item = ui->menu_item("Help / Info/Show Command Line Options")) {
                 item->do_callback(ui->widgets.get(Kept::menu_main));
             }
         }}};
    for (const Shown& dialog : dialogs) {
        bool visited = false;
        // While one opener runs, each dialog it raises goes to this hook and is closed with Escape
        // so the opener returns. Only the first dialog raised is visited, and only if it has a
        // window.
        auto previous = toolkit_user_interface().set_dialog_hook([&](DialogView& view) {
            if (view.window) show_and_wait(view.window);
            settle();
            if (view.window && !visited) visit({dialog.name, view.window, ""});
            visited = true;
            if (view.window) send_key(view.window, FL_Escape);
        });
        dialog.open();
        // The previous hook comes back before the next opener, so later dialogs are handled as
        // before.
        toolkit_user_interface().set_dialog_hook(std::move(previous));
        settle();
    }
    // A progress window as slicing and loading show it.
    ProgressStyle style;
    style.title = "Slicing :";
    style.label = "xyzCalibration_cube: layer 38 of 76";
    auto progress = user_interface().open_progress(style);
    progress->set_value(0.5);
    Fl_Window* shown = nullptr;
    // The progress window is found by its title among the shown windows. With several matches the
    // last in FLTK's order is used, and with none there is no stop.
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        if (window->label() && std::string(window->label()) == style.title) shown = window;
    }
    settle();
    if (shown) visit({"dialog_progress", shown, ""});
}

// Runs the four parts in this order, with all three settings levels.
void WindowTour::everything(const TourVisitor& visit) {
    main_window(visit);
    settings_tabs({"basic", "intermediate", "expert"}, visit);
    other_windows(visit);
    door_dialogs(visit);
}
