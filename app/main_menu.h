// The main menu: one static table of toolkit menu items. Items with an action carry a `MenuCommand` as
// user data and share one callback; toggles without an action are read by other code.
#pragma once

#include <string_view>

class Fl_Menu_Item;
class Fl_Widget;
class MainUI;

enum class MenuCommand : int {
    open_models = 1,
    save_packed_stl,
    choose_reference_settings,
    quick_reference_settings,
    quit,
    save_project,
    load_project_settings,
    revert_to_english,
    load_language_file,
    translate_tooltips_only,
    save_reference_language_file,
    per_printer_colour_scheme,
    pick_foreground,
    pick_background,
    pick_3d_background,
    preset_orange,
    preset_dark,
    preset_blue,
    preset_classic,
    scheme_base,
    scheme_plastic,
    scheme_gtk,
    scheme_gleam,
    restrict_advanced_settings,
    show_summary_text,
    perspective_view,
    display_previous_layer,
    auto_rotate_for_packing,
    revert_heights,
    scale_by_x,
    inch_to_mm,
    remove_all,
    show_extruder_map,
    printer_wizard,
    material_wizard,
    style_wizard,
    support_wizard,
    run_all_wizards,
    tuning_wizard,
    convert_preload_settings,
    show_path_colour_key,
    show_mesh_error_key,
    show_quickstart_guide,
    show_time_map,
    show_command_line_options,
    about,
};

// The menu table (ends with an empty item); the menu bar takes a copy.
const Fl_Menu_Item* main_menu_items();

// The index in the menu table of the item at an English path such as "Preferences/Warnings/Material
// Change Warning (if > 1 extruder)" (labels as written in the table, joined by "/"), or -1.
int main_menu_index(std::string_view path);

// Runs a menu command on the main window object.
void run_menu_command(MainUI& ui, MenuCommand command);

// The toolkit scheme chosen last with the "Widget Scheme" menu ("gleam" at start).
const char* widget_scheme_name();
// Makes `name` the widget scheme (applied to the toolkit once a display is open).
void set_scheme(const char* name);
