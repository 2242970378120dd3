// Start-up and quitting: the profiles, the preferences, the command line and the model files it names,
// then either the unattended run or the interactive session; the preferences read at start and written
// at the save points.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Valuator.H>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "app/app_preferences.h"
#include "app/command_line.h"
#include "app/main_menu.h"
#include "app/main_ui.h"
#include "app/model_files.h"
#include "app/preference_lock_store.h"
#include "app/profile_kinds.h"
#include "app/profile_menus.h"
#include "app/program_entry.h"
#include "app/program_state.h"
#include "app/snapshot_texts.h"
#include "app/toolkit_user_interface.h"
#include "platform/memory_limits.h"
#include "platform/process_probes.h"
#include "platform/stop_signals.h"
#include "platform/threads.h"
#include "platform/user_interface.h"
#include "platform/workspace_memory.h"
#include "printjob/surface_texture.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"
#include "view/bed_model.h"
#include "view/thumbnail_image.h"

namespace {

// The heap pools of a desktop session (see `MainUI::startup`): as many as a slicing run's workers share.
constexpr int kDesktopHeapPools = 4;

constexpr const char* kWelcomeText =
    "                    Welcome to Plyvander!\nHow would you characterize your 3D printing experience "
    "level?";

// Menu toggles kept in the preferences, by their menu path.
struct ToggleRow {
    const char* path;
    bool AppPreferences::*field;
};
constexpr ToggleRow kToggles[] = {
    {"Preferences/File Handling/Preview On Open STL", &AppPreferences::preview_on_load},
    {"Preferences/File Handling/Load multiple STLs into a single model",
     &AppPreferences::multi_STLs_to_single},
    {"Preferences/File Handling/Use Unique Filenames on Save", &AppPreferences::avoid_overwriting_files},
    {"Preferences/File Handling/Slice && Save (get filename before slice)", &AppPreferences::slice_and_save},
    {"Preferences/Languages/Translate Tooltips Only", &AppPreferences::translate_tooltips_only},
    {"Preferences/Display Options/Show Summary Text", &AppPreferences::show_summary_text},
    {"Preferences/Display Options/Perspective View", &AppPreferences::use_perspective_view},
    {"Preferences/Display Options/Disable 3D View on Slice", &AppPreferences::disable_3d_preview},
    {"Preferences/Color Scheme/Use Per-Printer Color Scheme", &AppPreferences::color_scheme_per_printer},
    {"Preferences/Display Previous Layer", &AppPreferences::display_previous_layer},
    {"Preferences/Warnings/Material Change Warning (if > 1 extruder)", &AppPreferences::warn_material_change},
    {"All Models/Auto-Rotate For Packing", &AppPreferences::rotate_models},
};

// Check buttons kept in the preferences.
struct CheckRow {
    Kept slot;
    bool AppPreferences::*field;
};
constexpr CheckRow kChecks[] = {
    {Kept::paths_3d_check, &AppPreferences::paths_in_3D},
    {Kept::lower_layers_check, &AppPreferences::draw_lower_layers},
    {Kept::show_map_check, &AppPreferences::show_ext_map},
    {Kept::time_map_check, &AppPreferences::show_time_map},
    {Kept::fix_settings_check, &AppPreferences::dock_settings_window},
    {Kept::force_check, &AppPreferences::default_advanced_settings},
    {Kept::mesh_error_check, &AppPreferences::show_mesh_error_key},
};

// Choices kept in the preferences as their item index.
struct ChoiceRow {
    Kept slot;
    int AppPreferences::*field;
};
constexpr ChoiceRow kChoices[] = {
    {Kept::path_type_selector, &AppPreferences::color_scheme_val},
    {Kept::z_value_choice, &AppPreferences::show_model_Z},
    {Kept::print_order_choice, &AppPreferences::sequential_print},
    {Kept::sequential_pack_choice, &AppPreferences::diagonal_pack},
    {Kept::expand_tree_choice, &AppPreferences::ext_map_tree_expand},
    {Kept::settings_level_choice, &AppPreferences::users_experience_level},
};
// The level and Force are read apart from the rows above: with a settings lock they start at Basic and
// off, and Force puts the defaults into the settings above the level.
bool read_with_level(Kept slot) {
    return slot == Kept::settings_level_choice || slot == Kept::force_check;
}

void select_item(Fl_Choice* choice, int index) {
    if (index >= 0 && index < choice->size() - 1) {
        choice->value(index);
    } else {
        choice->value(static_cast<const Fl_Menu_Item*>(nullptr));
    }
}

// Names of the kinds without profiles, as "printer, material".
std::string missing_kinds() {
    std::string kinds;
    const std::pair<bool, const char*> lists[] = {{printer_profiles.empty(), "printer"},
                                                  {material_profiles.empty(), "material"},
                                                  {style_profiles.empty(), "style"},
                                                  {support_profiles.empty(), "support"}};
    for (const auto& [empty, kind] : lists) {
        if (!empty) continue;
        if (!kinds.empty()) kinds += ", ";
        kinds += kind;
    }
    return kinds;
}

// An empty kind gets the default profile named after it.
template <class Profile>
void add_sample_profile(std::vector<Profile>& list, const char* name) {
    if (!list.empty()) return;
    Profile profile;
    profile.display_name = name;
    profile.section_name = name;
    list.push_back(profile);
}

// The refusal of an unattended run whose printer names, for one of its extruders, a material that no
// profile has (an extruder whose material -extNmat named is none of them): one line per extruder, or empty.
std::string unknown_material_refusal(const PrinterProfile& printer, const std::string& settings_folder) {
    const std::vector<PrinterProfile::MaterialStandIn> stand_ins = printer.material_stand_ins();
    if (stand_ins.empty()) return {};
    const std::string file = profile_file_path(settings_folder, kPrinterProfiles, printer.display_name);
    std::string text;
    for (const PrinterProfile::MaterialStandIn& stand_in : stand_ins) {
        text += (text.empty() ? "" : "\n") + unknown_material_text(printer, file, stand_in) +
                " (correct the profile, or name the material with -ext" +
                std::to_string(stand_in.extruder + 1) + "mat)";
    }
    return text;
}

}  // namespace

// ---- Preferences ----

bool MainUI::read_key_preferences() {
    const KeyPreferences key = ::read_key_preferences(*preferences);
    app_uuid = key.app_uuid;
    // The lock: the stored form, an older plain entry hashed at once, or a `_restrict.ini` imported.
    preference_lock_store_ = std::make_unique<PreferenceLockStore>(*preferences);
    lock_store = preference_lock_store_.get();
    settings_lock.load(*lock_store, settings_folder, user_interface());
    advanced_settings_password = settings_lock.stored_entry();
    return key.new_installation;
}

void MainUI::load_preferences() {
    PreferenceDefaults defaults;
    defaults.memory_threshold_MB = static_cast<int>(total_physical_ram() >> 21);
    defaults.cores = static_cast<int>(core_count());
    defaults.experience_level = widgets.as<Fl_Choice>(Kept::settings_level_choice)->value();
    defaults.settings_locked = !advanced_settings_password.empty();
    prefs_ = read_app_preferences(*preferences, defaults);
    const AppPreferences& p = prefs_;

    // The settings tab whose English label was stored.
    auto* tabs = widgets.as<Fl_Tabs>(Kept::settings_tabs);
    bool tab_found = false;
    for (int i = 0; i < tabs->children(); ++i) {
        Fl_Widget* tab = tabs->child(i);
        const WidgetRow* row = row_of(tab);
        if (!row || !row->label || p.setting_tab != row->label) continue;
        tabs->value(tab);
        relabel_profile_tabs(static_cast<const char*>(tab->user_data()));
        tab_found = true;
        break;
    }
    widgets.as<Fl_Check_Button>(Kept::show_settings_check)->value(tab_found ? 1 : 0);
    set_scheme(p.widget_scheme.c_str());
    reference_settings_folder = p.reference_settings_folder.empty()
                                    ? normalize_folder_path(settings_folder) + "/_reference"
                                    : normalize_folder_path(p.reference_settings_folder);
    for (const ChoiceRow& row : kChoices)
        if (!read_with_level(row.slot)) select_item(widgets.as<Fl_Choice>(row.slot), p.*row.field);
    widgets.as<Fl_Valuator>(Kept::ram_warning_input)->value(p.memory_threshold_MB);
    widgets.as<Fl_Valuator>(Kept::slicing_threads_slider)->value(p.slicing_cores);
    for (const ToggleRow& row : kToggles) {
        if (Fl_Menu_Item* item = menu_item(row.path)) {
            if (p.*row.field) {
                item->set();
            } else {
                item->clear();
            }
        }
    }
    for (const CheckRow& row : kChecks)
        if (!read_with_level(row.slot)) widgets.as<Fl_Button>(row.slot)->value(p.*row.field ? 1 : 0);
    bed_->auto_rotate = p.rotate_models;
    bed_->paths_in_3D = p.paths_in_3D;
    bed_->draw_lower_layers = p.draw_lower_layers;
    bed_->show_previous_layer = p.display_previous_layer;
    bed_->show_summary = p.show_summary_text;
    bed_->perspective = p.use_perspective_view;
    bed_->show_map_on_select = p.show_ext_map;
    // An unattended run slices the settings folder's profiles as they are: a stored Force stays off there.
    apply_stored_level(p.users_experience_level, p.default_advanced_settings && !unattended_run);
    widgets.as<Fl_Valuator>(Kept::place_x_slider)->value(p.place_x);
    widgets.as<Fl_Valuator>(Kept::place_y_slider)->value(p.place_y);
    widgets.as<Fl_Valuator>(Kept::oversample_input)->value(p.oversample_val);

    foreground_colour = p.fore_color;
    background_colour = p.back_color;
    background_3d_colour = p.back_3D_color;
    if (p.win_w > 400 && p.win_h > 400) main_window()->resize(p.win_x, p.win_y, p.win_w, p.win_h);
    view->set_placement_offset(static_cast<float>(p.place_x), static_cast<float>(-p.place_y));
    last_directory = p.last_directory;
    language_file = p.language_file;

    if (!printer_profiles.empty()) {
        current_printer = find_printer_profile(p.printer_profile, 0);
        current_support = current_material = current_style = 0;
        resolve_linked_profiles();
    }
    // The saved language, with the saved "Translate Tooltips Only" state (a refused file leaves English).
    restore_language();
}

void MainUI::save_preferences() {
    // An unattended run leaves the profiles and the preferences on disk as they were.
    if (unattended_run || !preferences) return;
    save_profile_files();
    AppPreferences p = prefs_;
    if (const PrinterProfile* printer = printer_profiles.empty()
                                            ? nullptr
                                            : &printer_profiles[size_t(std::clamp<int>(
                                                  current_printer, 0, int(printer_profiles.size()) - 1))])
        p.printer_profile = printer->display_name;
    // The tab's English label: a translated label would not be found at the next start.
    Fl_Widget* tab = widgets.as<Fl_Tabs>(Kept::settings_tabs)->value();
    const WidgetRow* row = tab ? row_of(tab) : nullptr;
    p.setting_tab = row && row->label ? row->label : "None";
    p.widget_scheme = widget_scheme_name();
    for (const ChoiceRow& choice : kChoices) p.*choice.field = widgets.as<Fl_Choice>(choice.slot)->value();
    p.memory_threshold_MB = static_cast<int>(widgets.as<Fl_Valuator>(Kept::ram_warning_input)->value());
    p.slicing_cores =
        static_cast<int>(std::lround(widgets.as<Fl_Valuator>(Kept::slicing_threads_slider)->value()));
    for (const ToggleRow& toggle : kToggles)
        if (const Fl_Menu_Item* item = menu_item(toggle.path)) p.*toggle.field = item->value() != 0;
    for (const CheckRow& check : kChecks) p.*check.field = widgets.as<Fl_Button>(check.slot)->value() != 0;
    p.place_x = widgets.as<Fl_Valuator>(Kept::place_x_slider)->value();
    p.place_y = widgets.as<Fl_Valuator>(Kept::place_y_slider)->value();
    p.oversample_val = widgets.as<Fl_Valuator>(Kept::oversample_input)->value();
    p.reference_settings_folder = reference_settings_folder;
    p.fore_color = foreground_colour;
    p.back_color = background_colour;
    p.back_3D_color = background_3d_colour;
    const Fl_Double_Window* main = main_window();
    p.win_x = main->x();
    p.win_y = main->y();
    p.win_w = main->w();
    p.win_h = main->h();
    p.last_directory = last_directory;
    p.language_file = language_file;
    prefs_ = p;
    write_app_preferences(p, *preferences);
    write_key_preferences(advanced_settings_password, *preferences);
    if (!preferences->save())
        show_alert(save_failed_message(preferences->path(), preferences->save_failure_error()));
}

// ---- Start-up ----

void MainUI::run_startup_wizards() {
    const struct {
        int kind;
        const char* message;
        const char* sample;
    } kinds[] = {
        {kPrinterProfiles, "No printer profiles found, starting Printer Profile Wizard.", "sample printer"},
        {kMaterialProfiles, "No material profiles found, starting Material Profile Wizard.",
         "sample material"},
        {kStyleProfiles, "No style profiles found, starting Style Profile Wizard.", "sample style"},
        {kSupportProfiles, "No support profiles found, starting Support Profile Wizard.", "sample support"},
    };
    bool any_missing = false;
    for (const auto& row : kinds) {
        const bool empty = visit_profile_list(row.kind, [](const auto& list, int&) { return list.empty(); });
        if (!empty) continue;
        any_missing = true;
        show_message(row.message);
        // Each wizard is filled from what the wizards before it made (the printer's extruders and nozzle).
        show_profile_wizard_and_wait(row.kind);
        visit_profile_list(row.kind, [&](auto& list, int& current) {
            add_sample_profile(list, row.sample);
            current = 0;
        });
    }
    // What the wizards made is kept at once, as a wizard run from the menu keeps it.
    if (any_missing) save_profiles(settings_folder);
}

MainUI::StartupResult MainUI::startup(const CommandLine& line) {
    // A desktop session bounds the heap pools of all its threads (the renderer's, each slicing run's
    // workers): with a pool per thread, what each pool freed stayed in it between runs, tens of megabytes
    // each. Bounded before any of those threads starts. An unattended run ends with its slice and keeps
    // the run's own bound. Under a memory limit every thread of either shares one pool from the start:
    // each further pool reserves 64 MB of address space and keeps what its threads freed, room that a
    // limited run needs for its work.
    if (memory_room().limited()) {
        bound_process_heap_pools(1);
    } else if (!unattended_run) {
        bound_process_heap_pools(kDesktopHeapPools);
    }
    hide_unused_controls();
    open_preference_store();
    settings_folder = line.settings_folder;
    if (!load_startup_profiles()) return {false, kExitBadCommandLine};

    widgets.as<Fl_Valuator>(Kept::physical_ram_input)->value(static_cast<double>(total_physical_ram() >> 20));
    widgets.as<Fl_Valuator>(Kept::slicing_threads_slider)->maximum(std::max(1u, core_count()));
    // Every interface text, before the preferences load the saved language onto them.
    fill_ui_text_table();
    // First run: the experience level (never asked in an unattended run).
    if (read_key_preferences() && !unattended_run) ask_experience_level();
    run_uuid = new_unique_id();
    exporting_gcode = slicing_in_progress = loading_models = false;

    sort_profile_lists();
    load_preferences();
    const bool keep_hidden = line.keep_windows_hidden() || !toolkit_display_is_open();
    fill_and_show_interface(keep_hidden);

    // The rest of the command line.
    output_file_name.clear();
    if (const int status = apply_command_line(line); status != kExitSaved) return {false, status};
    animate_settings_panel(0, false);
    if (line.prime_xy) bed_->fixed_pillar_position = Vector3d((*line.prime_xy)[0], (*line.prime_xy)[1], 1);
    const int opened = open_command_line_files(line, keep_hidden);
    if (opened != kExitSaved) return {false, opened};
    widgets.as<Fl_Button>(Kept::models_radio)->setonly();

    if (unattended_run) return {false, run_unattended_slice()};
    write_build_log = false;
    // From here on the window says what a printer's unknown material name loads in its place.
    tell_material_stand_ins_ = true;
    tell_material_stand_ins();
    Fl::add_timeout(1.0, settings_timer_cb, this);
    return {true, kExitSaved};
}

void MainUI::hide_unused_controls() {
    widgets.get(Kept::travel_choice)->hide();
    widgets.get(Kept::travel_choice)->deactivate();
    widgets.get(Kept::purge_group)->hide();
    widgets.get(Kept::purge_group)->deactivate();
    if (Fl_Menu_Item* texture = menu_item("Wizards/Surface Texture Wizard")) {
        texture->deactivate();
        texture->hide();
    }
}

void MainUI::open_preference_store() {
    preferences = std::make_unique<PreferenceStore>(
        PreferenceStore::user_store_path(kPreferenceVendor, kPreferenceApplication));
    preferences->set_read_only(unattended_run);
    if (toolkit_display_is_open()) {
        toolkit_user_interface().set_dialog_title("Plyvander");
        toolkit_user_interface().set_message_font(FL_COURIER, 14);
    }
    if (!preferences->read_refusal().empty())
        show_alert("The preferences file '" + preferences->path() + "' is not read: " +
                   preferences->read_refusal() + ".\nThe defaults are used, and the file is left as it is.");
}

bool MainUI::load_startup_profiles() {
    // An unattended run migrates nothing: it reads the old combined files as they are.
    startup_in_progress = true;
    if (!unattended_run) migrate_old_profiles(settings_folder);
    clear_profile_lists();
    if (unattended_run) load_profiles(settings_folder, kCombinedProfileFiles);
    load_profiles(settings_folder + "/_materials", kMaterialProfiles);
    load_profiles(settings_folder + "/_printers", kPrinterProfiles);
    load_profiles(settings_folder + "/_styles", kStyleProfiles);
    load_profiles(settings_folder + "/_supports", kSupportProfiles);
    const std::string missing = missing_kinds();
    if (!missing.empty()) {
        if (unattended_run) {
            // No invented defaults: a mistyped folder must not slice with made-up temperatures and bed.
            show_alert("The settings folder '" + settings_folder + "' has no " + missing +
                       " profiles (name the folder that holds them with -inidir)");
            startup_in_progress = false;
            return false;
        }
        run_startup_wizards();
    }
    startup_in_progress = false;
    return true;
}

void MainUI::ask_experience_level() {
    const int level =
        user_interface().ask_choice(tr(kWelcomeText), {tr("Basic"), tr("Intermediate"), tr("Expert")}, 0);
    select_item(widgets.as<Fl_Choice>(Kept::settings_level_choice), level);
    if (level == 0)
        show_message(
            tr("Please make sure to select a Printer Profile from the settings tabs below.\nHappy "
               "Slicing!"));
}

void MainUI::fill_and_show_interface(bool keep_hidden) {
    profiles_to_widgets(false, nullptr);
    rebuild_profile_menus(true);
    refresh_slice_settings();
    // The texture wizard's starting inputs (strength 0) build the noise field; its window has no way in,
    // so its previews are drawn only when its controls are used. An unattended run never shows the wizard
    // and its G-code is never textured: it leaves the field unbuilt.
    if (!unattended_run) apply_texture_inputs(surface_texture, texture_wizard_inputs(), texture_seed);
    apply_color_scheme();

    widgets.as<Fl_Pack>(Kept::model_list)->spacing(5);
    widgets.as<Fl_Valuator>(Kept::layer_slider)->value(1);
    main_window()->label("Plyvander");

    show_windows(keep_hidden);
    if (toolkit_display_is_open()) register_stl_preview();
    update_status_texts();
    widgets.get(Kept::xy_steps_input)->hide();
    if (Fl_Menu_Item* preview = menu_item("Preferences/File Handling/Preview On Open STL"))
        preview->activate();
    fill_path_color_key();
    profiles_to_widgets(true, nullptr);
    // After the last fill: a stored Force puts its defaults into the settings above the level, which the
    // read-back then carries into the profiles.
    update_settings_activation();
}

int MainUI::run_unattended_slice() {
    if (bed_->entries().empty()) {
        show_alert("No model file to slice (name one or more STL files after the options)");
        return kExitBadCommandLine;
    }
    if (main_window()->shown()) main_window()->iconize();
    // A stop signal now cancels: the slice and its save end themselves and leave no half-written file
    // behind. Once they have ended the outcome is decided, and a later signal changes nothing.
    set_stop_response(StopResponse::cancel);
    slice_or_cancel();
    set_stop_response(StopResponse::record);
    switch (last_slice_result) {
        case SliceResult::saved:
            return kExitSaved;
        case SliceResult::canceled:
            return kExitCanceled;
        case SliceResult::refused_settings:
            return kExitBadCommandLine;
        default:
            return kExitNothingSaved;
    }
}

int MainUI::apply_command_line(const CommandLine& line) {
    ProfileCounts counts;
    counts.printers = static_cast<int>(printer_profiles.size());
    counts.styles = static_cast<int>(style_profiles.size());
    counts.supports = static_cast<int>(support_profiles.size());
    counts.material_exists = [](const std::string& name) { return find_material_profile(name, -1) >= 0; };
    std::vector<std::string> errors = line.errors;
    for (std::string& error : check_profile_options(line, counts)) errors.push_back(std::move(error));
    if (!errors.empty()) {
        std::string text;
        for (const std::string& error : errors) text += (text.empty() ? "" : "\n") + error;
        show_alert(text);
        if (unattended_run) return kExitBadCommandLine;
    }
    write_build_log = line.build_log;
    output_file_name = line.output_file;

    const auto pick = [](const std::optional<int>& number, int count, int& current) {
        if (number && *number >= 1 && *number <= count) current = *number - 1;
    };
    pick(line.printer, counts.printers, current_printer);
    pick(line.style, counts.styles, current_style);
    pick(line.support, counts.supports, current_support);
    if (!printer_profiles.empty()) {
        PrinterProfile& printer =
            printer_profiles[size_t(std::clamp<int>(current_printer, 0, int(printer_profiles.size()) - 1))];
        std::string* names[4] = {&printer.ext_1_mat_name, &printer.ext_2_mat_name, &printer.ext_3_mat_name,
                                 &printer.ext_4_mat_name};
        for (size_t e = 0; e < 4; ++e) {
            if (!line.extruder_materials[e]) continue;
            // The material named here replaces whatever the printer held for the extruder.
            *names[e] = trim_spaces(*line.extruder_materials[e]);
            printer.forget_material_stand_in(static_cast<int>(e));
            current_material = find_material_profile(*names[e], 0);
        }
        const std::pair<const std::optional<int>&, int*> roles[] = {
            {line.model_extruder, &printer.model_ext},
            {line.support_extruder, &printer.support_body_ext},
            {line.interface_extruder, &printer.support_ext},
            {line.raft_extruder, &printer.raft_ext}};
        for (const auto& [number, field] : roles)
            if (number && *number >= 1 && *number <= 4) *field = *number - 1;
        // A script gets no other material than the one the printer names: one that no profile has ends
        // the run, as the same name given with -extNmat does.
        if (unattended_run) {
            if (const std::string refusal = unknown_material_refusal(printer, settings_folder);
                !refusal.empty()) {
                show_alert(refusal);
                return kExitBadCommandLine;
            }
        }
    }
    if (line.changes_profiles()) {
        rebuild_profile_menus(true);
        refresh_slice_settings();
    }
    // An output name that names no file, or that would replace a model or a profile, ends the run before
    // anything is loaded.
    if (unattended_run && !printer_profiles.empty()) {
        std::vector<std::string> models;
        for (const ModelFileArgument& file : line.files) models.push_back(file.name);
        const PrinterProfile& printer =
            printer_profiles[size_t(std::clamp<int>(current_printer, 0, int(printer_profiles.size()) - 1))];
        if (const std::string refusal = output_name_refusal(output_file_name, printer.extension, models);
            !refusal.empty()) {
            show_alert(refusal);
            return kExitBadCommandLine;
        }
    }
    return kExitSaved;
}

int MainUI::open_command_line_files(const CommandLine& line, bool keep_hidden) {
    if (line.files.empty()) return kExitSaved;
    const Fl_Menu_Item* combine_item =
        menu_item("Preferences/File Handling/Load multiple STLs into a single model");
    const bool combine = line.combine_files.value_or(combine_item && combine_item->value());
    const bool show_progress = !keep_hidden;

    // An unattended run opens every file or none: a name that cannot be opened ends it before any load.
    if (unattended_run) {
        bool all_open = true;
        for (const ModelFileArgument& file : line.files) {
            // Only a regular file is read: a named pipe or a device is refused before anything waits on it.
            std::string why = compare_text_ignoring_case(file_extension_text(file.name), ".stl") != 0
                                  ? "it is not an STL file"
                                  : model_file_refusal(file.name);
            if (why.empty()) continue;
            show_alert("Could not open the model file '" + file.name + "': " + why);
            all_open = false;
        }
        if (!all_open) return kExitBadCommandLine;
    }
    const auto values_of = [](const ModelFileArgument& file) {
        return std::vector<float>{file.x_mm, file.y_mm, file.rotation_degrees, file.extruder};
    };
    std::vector<std::pair<std::vector<std::string>, std::vector<float>>> calls;
    if (combine) {
        calls.emplace_back();
        for (const ModelFileArgument& file : line.files) {
            calls.back().first.push_back(file.name);
            const std::vector<float> values = values_of(file);
            calls.back().second.insert(calls.back().second.end(), values.begin(), values.end());
        }
    } else {
        for (const ModelFileArgument& file : line.files) calls.push_back({{file.name}, values_of(file)});
    }
    int status = kExitSaved;
    for (const auto& [names, values] : calls) {
        // The progress lines of a run with hidden windows begin with the loading (which a signal stops).
        if (unattended_run && keep_hidden)
            std::cout << "Status: Loading " << quoted_names(names) << std::endl;
        // A file without a readable mesh, or read only in part, was reported by the opener. One among good
        // ones still fails an unattended run: it would print less than was asked for.
        const int loaded = open_model_files(names, nullptr, values, show_progress);
        if (unattended_run && last_load_canceled) return kExitCanceled;
        if (loaded > 0) {
            if (unattended_run && !last_files_not_whole.empty()) status = kExitNothingSaved;
            continue;
        }
        if (unattended_run) status = kExitNothingSaved;
    }
    widgets.as<Fl_Scroll>(Kept::model_scroll)->scroll_to(0, 0);
    return status;
}

// ---- Quit ----

void MainUI::quit() {
    if (exporting_gcode) {
        show_message(tr("Please allow the G-code export to finish before exiting."));
        return;
    }
    if (slicing_in_progress) {
        show_message(tr("Please allow the slicing to finish before exiting."));
        return;
    }
    save_preferences();
    // The event loop ends when no window is shown.
    while (Fl_Window* window = Fl::first_window()) window->hide();
    quit_requested = true;
}
