/*
 * Builds the main menu as one static table of toolkit menu items and turns a chosen item into a
 * call on the main window object. Items with an action carry their `MenuCommand`, packed into a
 * pointer, as user data and share `menu_cb`. That callback finds the `MainUI` through the top
 * window's user data and hands the command to `run_menu_command`, which looks it up in
 * `kMenuActions`. `main_menu_index` finds an item by its "/"-joined label path, so toggles can be
 * read back through `MainUI::menu_item` by path. The chosen widget scheme is kept in a file-level
 * string and reaches the toolkit only once a display is open.
 */
#include "app/main_menu.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_ui.h"
#include "app/model_container.h"
#include "app/toolkit_user_interface.h"
#include "platform/user_interface.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "view/model_menu.h"

namespace {

// The last scheme given to `set_scheme`; `widget_scheme_name` hands out its buffer, which the next
// `set_scheme` may replace.
std::string scheme_name = "gleam";

// Without a `MainUI` in the top window's user data the choice is dropped; otherwise `command()` is
// undone here to get the enum back from the item's user data.
void menu_cb(Fl_Widget* widget, void* data) {
    auto* ui = static_cast<MainUI*>(widget->top_window()->user_data());
    if (!ui) return;
    run_menu_command(*ui, static_cast<MenuCommand>(reinterpret_cast<std::intptr_t>(data)));
}

// Packs the enum into the item's user-data pointer through `std::intptr_t`, the exact reverse of
// the cast in `menu_cb`.
void* command(MenuCommand c) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(c));
}

// The fields go in `Fl_Menu_Item` order: label, shortcut, callback, user data, flags, label type,
// font, size 14 and colour.
#define ACTION(label, key, c) \
    { label, key, menu_cb, command(MenuCommand::c), 0, 0, 0, 14, 0 }
// A toggle with no callback only keeps its own checked state, which other code reads through
// `MainUI::menu_item` and its path.
#define TOGGLE(label, on) \
    { label, 0, nullptr, nullptr, FL_MENU_TOGGLE | ((on) ? FL_MENU_VALUE : 0), 0, 0, 14, 0 }
#define TOGGLE_ACTION(label, on, c) \
    { label, 0, menu_cb, command(MenuCommand::c), FL_MENU_TOGGLE | ((on) ? FL_MENU_VALUE : 0), 0, 0, 14, 0 }
// Neither shown nor choosable in the menu, yet its command still has a row in `kMenuActions`.
#define HIDDEN_ACTION(label, c) \
    { label, 0, menu_cb, command(MenuCommand::c), FL_MENU_INVISIBLE | FL_MENU_INACTIVE, 0, 0, 14, 0 }
#define SUBMENU(label) \
    { label, 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 14, 0 }
#define PLAIN(label, flags) \
    { label, 0, nullptr, nullptr, flags, 0, 0, 14, 0 }
// A null label closes the innermost open submenu, or the whole table when none is open;
// `main_menu_index` depends on both meanings.
#define END \
    { nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0 }

// Each `SUBMENU` needs a matching `END`, and one last `END` closes the table. The labels here are
// the paths `main_menu_index` matches, "&&" included, and the menu bar's copy must keep the same
// item order for those indices to hold.
const Fl_Menu_Item kMainMenu[] = {
    SUBMENU("File"),
    ACTION("Open STL Model(s)", FL_CTRL + 'o', open_models),
    PLAIN("Import Image && Extrude", FL_MENU_INVISIBLE | FL_MENU_INACTIVE),
    ACTION("Save Packed STL", 0, save_packed_stl),
    ACTION("Choose and Restore Reference Settings", 0, choose_reference_settings),
    ACTION("Quick Restore Reference Settings", FL_CTRL + FL_ALT + 'r', quick_reference_settings),
    ACTION("Quit Plyvander", 0, quit),
    END,
    SUBMENU("Project"),
    ACTION("Save Project As", 0, save_project),
    ACTION("Load Project / G-code Settings @>>", 0, load_project_settings),
    END,
    SUBMENU("Preferences"),
    SUBMENU("File Handling"),
    TOGGLE("Preview On Open STL", false),
    TOGGLE("Load multiple STLs into a single model", true),
    TOGGLE("Use Unique Filenames on Save", true),
    TOGGLE("Slice && Save (get filename before slice)", false),
    END,
    SUBMENU("Languages"),
    ACTION("Revert to English", 0, revert_to_english),
    ACTION("Load a Language File", 0, load_language_file),
    TOGGLE_ACTION("Translate Tooltips Only", false, translate_tooltips_only),
    ACTION("Save Reference Language File", 0, save_reference_language_file),
    END,
    SUBMENU("Display Options"),
    TOGGLE_ACTION("Show Summary Text", true, show_summary_text),
    TOGGLE_ACTION("Perspective View", true, perspective_view),
    TOGGLE("Disable 3D View on Slice", false),
    END,
    SUBMENU("Color Scheme"),
    TOGGLE_ACTION("Use Per-Printer Color Scheme", true, per_printer_colour_scheme),
    ACTION("Foreground", 0, pick_foreground),
    ACTION("Background", 0, pick_background),
    ACTION("3D Background", 0, pick_3d_background),
    SUBMENU("Color Scheme Presets"),
    ACTION("Orange", 0, preset_orange),
    ACTION("Dark", 0, preset_dark),
    ACTION("Blue", 0, preset_blue),
    ACTION("Classic", 0, preset_classic),
    END,
    END,
    SUBMENU("Widget Scheme"),
    ACTION("Base", 0, scheme_base),
    ACTION("Plastic", 0, scheme_plastic),
    ACTION("GTK+", 0, scheme_gtk),
    ACTION("Gleam", 0, scheme_gleam),
    END,
    TOGGLE_ACTION("Display Previous Layer", true, display_previous_layer),
    SUBMENU("Warnings"),
    TOGGLE("Material Change Warning (if > 1 extruder)", true),
    END,
    ACTION("Restrict Advanced Settings", 0, restrict_advanced_settings),
    END,
    SUBMENU("All Models"),
    TOGGLE_ACTION("Auto-Rotate For Packing", true, auto_rotate_for_packing),
    ACTION("Revert to original height", 0, revert_heights),
    ACTION("Scale by X", 0, scale_by_x),
    ACTION("Inch -> mm", 0, inch_to_mm),
    ACTION("Remove", 0, remove_all),
    ACTION("Show Extruder Map Window", 0, show_extruder_map),
    END,
    SUBMENU("Wizards"),
    SUBMENU("Create Profile Wizards"),
    ACTION("Printer Wizard", 0, printer_wizard),
    ACTION("Material Wizard", 0, material_wizard),
    ACTION("Style Wizard", 0, style_wizard),
    ACTION("Support Wizard", 0, support_wizard),
    END,
    ACTION("Run All 4 Profile Wizards", 0, run_all_wizards),
    PLAIN("Surface Texture Wizard", 0),
    ACTION("Tuning Wizard", 0, tuning_wizard),
    HIDDEN_ACTION("Convert Preload Settings", convert_preload_settings),
    END,
    SUBMENU("Help / Info"),
    ACTION("Show Path Color Key", 0, show_path_colour_key),
    ACTION("Show Mesh Error Key", 0, show_mesh_error_key),
    ACTION("Show Quickstart Guide", FL_F + 1, show_quickstart_guide),
    ACTION("Show Extrusion Time Map", 0, show_time_map),
    ACTION("Show Command Line Options", 0, show_command_line_options),
    ACTION("About", 0, about),
    END,
    PLAIN(" ", FL_MENU_INACTIVE),
    END,
};

#undef ACTION
#undef TOGGLE
#undef TOGGLE_ACTION
#undef HIDDEN_ACTION
#undef SUBMENU
#undef PLAIN
#undef END

}  // namespace

// The name is stored even while no display is open, so a scheme chosen before the display opens is
// still reported by `widget_scheme_name`.
void set_scheme(const char* name) {
    scheme_name = name;
    if (toolkit_display_is_open()) Fl::scheme(name);
}

const Fl_Menu_Item* main_menu_items() {
    return kMainMenu;
}

const char* widget_scheme_name() {
    return scheme_name.c_str();
}

// For example, "File" is item 0 and "File/Open STL Model(s)" is item 1. Inside "Preferences", the
// "File Handling" submenu pushes "Preferences/File Handling" and its `END` pops it again. Reaching
// the table's final `END` with no submenu open returns -1.
int main_menu_index(std::string_view path) {
    std::vector<std::string> open_submenus;  // the path of the submenu being read
    for (int i = 0;; ++i) {
        const Fl_Menu_Item& item = kMainMenu[i];
        if (!item.label()) {
            if (open_submenus.empty()) return -1;
            open_submenus.pop_back();
            continue;
        }
        // The back of the stack already holds the full path of the enclosing submenu, so one join
        // is enough at every depth.
        std::string item_path = open_submenus.empty() ? std::string() : open_submenus.back() + "/";
        item_path += item.label();
        if (item_path == path) return i;
        // The comparison comes before the push, so a submenu's own path, such as
        // "Preferences/Warnings", is found as well.
        if (item.submenu()) open_submenus.push_back(std::move(item_path));
    }
}

namespace {

// The state of a toggle of the main menu (off when there is no such item).
bool toggle_state(const MainUI& ui, const char* path) {
    // Unknown paths give -1 and so a null item; a missing item reads as off.
    const Fl_Menu_Item* item = ui.menu_item(path);
    return item && item->value() != 0;
}

// The All Models commands over the entries of the model list's tiles, in list order.
void run_all_models_command(MainUI& ui, MenuCommand command) {
    // Entries are gathered in tile order; the tile list taken here is also the one refreshed after
    // the command.
    const std::vector<ModelContainer*> tiles = ui.model_tiles();
    std::vector<ModelEntry*> entries;
    for (ModelContainer* tile : tiles) entries.push_back(&tile->entry());
    bool applied = false;
    switch (command) {
        case MenuCommand::revert_heights:
            applied = revert_all_heights(entries);
            break;
        case MenuCommand::scale_by_x:
            applied = scale_all_models(entries);
            break;
        case MenuCommand::inch_to_mm:
            applied = inch_to_mm_all(entries);
            break;
        case MenuCommand::remove_all:
            applied = remove_all_models(entries);
            break;
        // Any command outside the four All Models ones leaves the models and tiles untouched.
        default:
            return;
    }
    // When the command reports that nothing was applied, the tiles are not refreshed.
    if (!applied) return;
    for (ModelContainer* tile : tiles) tile->follow_entry_change();
}

// The "Support Placement" of the current support profile, which auto-rotation packs around (-1000 with no
// support profile).
int current_pillar_placement() {
    // The index is clamped into the list's range, so a stale `current_support` of 7 with three
    // profiles reads profile 2.
    if (support_profiles.empty()) return -1000;
    const int last = static_cast<int>(support_profiles.size()) - 1;
    return support_profiles[static_cast<size_t>(std::clamp<int>(current_support, 0, last))].pillar_placement;
}

// What each menu command does, one row a command.
struct MenuAction {
    // The key `run_menu_command` compares against.
    MenuCommand command;
    // Capture-free lambdas convert to this plain function pointer, which is what allows the table
    // to stay a constant array.
    void (*run)(MainUI& ui);
};

// A command with no row here does nothing when chosen. Where two rows share a command, only the
// first one runs.
const MenuAction kMenuActions[] = {
    // Languages.
    {MenuCommand::revert_to_english, [](MainUI& ui) { ui.revert_to_english(); }},
    {MenuCommand::load_language_file, [](MainUI& ui) { ui.choose_language_file(); }},
    {MenuCommand::translate_tooltips_only, [](MainUI& ui) { ui.reload_language_file(); }},
    {MenuCommand::save_reference_language_file, [](MainUI& ui) { ui.save_reference_language_file(); }},
    // Windows.
    {MenuCommand::show_extruder_map, [](MainUI& ui) { ui.show_extruder_map(); }},
    {MenuCommand::show_time_map, [](MainUI& ui) { ui.show_time_map(); }},
    {MenuCommand::show_path_colour_key, [](MainUI& ui) { ui.show_window(Kept::colour_key_window); }},
    {MenuCommand::show_mesh_error_key, [](MainUI& ui) { ui.show_window(Kept::mesh_error_window); }},
    // Widget schemes.
    {MenuCommand::scheme_base, [](MainUI&) { set_scheme("base"); }},
    {MenuCommand::scheme_plastic, [](MainUI&) { set_scheme("plastic"); }},
    {MenuCommand::scheme_gtk, [](MainUI&) { set_scheme("gtk+"); }},
    {MenuCommand::scheme_gleam, [](MainUI&) { set_scheme("gleam"); }},
    // Files, projects and reference settings.
    {MenuCommand::open_models, [](MainUI& ui) { ui.choose_model_files(); }},
    {MenuCommand::save_packed_stl, [](MainUI& ui) { ui.save_stl(); }},
    {MenuCommand::quit, [](MainUI& ui) { ui.quit(); }},
    {MenuCommand::save_project, [](MainUI& ui) { ui.save_project_as(); }},
    {MenuCommand::load_project_settings, [](MainUI& ui) { ui.choose_project_file(); }},
    {MenuCommand::choose_reference_settings, [](MainUI& ui) { ui.choose_and_restore_reference_settings(); }},
    {MenuCommand::quick_reference_settings, [](MainUI& ui) { ui.quick_restore_reference_settings(); }},
    // Colours.
    {MenuCommand::per_printer_colour_scheme, [](MainUI& ui) { ui.apply_color_scheme(); }},
    {MenuCommand::pick_foreground, [](MainUI& ui) { ui.pick_color(&ui.foreground_colour); }},
    {MenuCommand::pick_background, [](MainUI& ui) { ui.pick_color(&ui.background_colour); }},
    {MenuCommand::pick_3d_background, [](MainUI& ui) { ui.pick_color(&ui.background_3d_colour); }},
    {MenuCommand::preset_orange, [](MainUI& ui) { ui.apply_colour_preset(ColourPreset::orange); }},
    {MenuCommand::preset_dark, [](MainUI& ui) { ui.apply_colour_preset(ColourPreset::dark); }},
    {MenuCommand::preset_blue, [](MainUI& ui) { ui.apply_colour_preset(ColourPreset::blue); }},
    {MenuCommand::preset_classic, [](MainUI& ui) { ui.apply_colour_preset(ColourPreset::classic); }},
    // Display toggles.
    {MenuCommand::show_summary_text,
     [](MainUI& ui) {
         // The toolkit has already flipped the toggle when the callback runs, so this reads the
         // new state. A path that does not match the table's labels exactly reads as off.
         ui.view->set_show_summary(toggle_state(ui, "Preferences/Display Options/Show Summary Text"));
     }},
    {MenuCommand::perspective_view,
     [](MainUI& ui) {
         ui.view->set_perspective(toggle_state(ui, "Preferences/Display Options/Perspective View"));
     }},
    {MenuCommand::display_previous_layer,
     [](MainUI& ui) {
         ui.view->set_show_previous_layer(toggle_state(ui, "Preferences/Display Previous Layer"));
     }},
    {MenuCommand::restrict_advanced_settings, [](MainUI& ui) { ui.restrict_advanced_settings(); }},
    // All models.
    {MenuCommand::auto_rotate_for_packing,
     [](MainUI& ui) {
         // The pillar placement, or -1000 when there is no support profile, goes along with the
         // new toggle state.
         ui.view->auto_rotate_toggled(toggle_state(ui, "All Models/Auto-Rotate For Packing"),
                                      current_pillar_placement());
     }},
    {MenuCommand::revert_heights,
     [](MainUI& ui) { run_all_models_command(ui, MenuCommand::revert_heights); }},
    {MenuCommand::scale_by_x, [](MainUI& ui) { run_all_models_command(ui, MenuCommand::scale_by_x); }},
    {MenuCommand::inch_to_mm, [](MainUI& ui) { run_all_models_command(ui, MenuCommand::inch_to_mm); }},
    {MenuCommand::remove_all, [](MainUI& ui) { run_all_models_command(ui, MenuCommand::remove_all); }},
    // Wizards.
    {MenuCommand::printer_wizard, [](MainUI& ui) { ui.show_profile_wizard(kPrinterProfiles); }},
    {MenuCommand::material_wizard, [](MainUI& ui) { ui.show_profile_wizard(kMaterialProfiles); }},
    {MenuCommand::style_wizard, [](MainUI& ui) { ui.show_profile_wizard(kStyleProfiles); }},
    {MenuCommand::support_wizard, [](MainUI& ui) { ui.show_profile_wizard(kSupportProfiles); }},
    {MenuCommand::run_all_wizards, [](MainUI& ui) { ui.run_all_profile_wizards(); }},
    {MenuCommand::tuning_wizard, [](MainUI& ui) { ui.show_tuning_wizard(); }},
    {MenuCommand::convert_preload_settings, [](MainUI& ui) { ui.convert_preload_settings(); }},
    // Help.
    {MenuCommand::show_quickstart_guide, [](MainUI& ui) { ui.open_quick_reference(); }},
    {MenuCommand::show_command_line_options, [](MainUI&) { show_message(command_line_help_text()); }},
    {MenuCommand::about, [](MainUI& ui) { ui.show_about_box(); }},
};

}  // namespace

// The search is linear over `kMenuActions` and stops after the first matching row; an unknown
// command returns without doing anything.
void run_menu_command(MainUI& ui, MenuCommand command) {
    for (const MenuAction& action : kMenuActions) {
        if (action.command != command) continue;
        action.run(ui);
        return;
    }
}
