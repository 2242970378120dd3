/*
 * Maps AppPreferences to and from the preference store through small tables of keys and pointers
 * to members. Reading and writing walk the same key lists, so a field added to a table is both
 * read and written. Reading starts from a default-constructed record and uses each field's current
 * value as the fallback for a missing entry, then applies limits taken from PreferenceDefaults.
 * Writing covers "selections" and "GUI". The "key" group is handled on its own, and reading it may
 * create and save an installation identifier at once.
 */
#include "app/app_preferences.h"

#include <algorithm>

#include "app/preference_store.h"

namespace {

constexpr const char* kSelections = "selections";
constexpr const char* kGui = "GUI";
constexpr const char* kKey = "key";

// Stored state bits of menu toggles.
constexpr int kToggleOn = 4;

// One on/off preference: its key, its field, and whether it is a menu toggle (stored as 4 or 0) or a
// button (stored as 1 or 0).
struct FlagRow {
    const char* key;
    // A pointer to a bool member, applied as p.*field, lets one loop serve every flag.
    bool AppPreferences::*field;
    // This changes only the value written. Reading treats any nonzero value as on, so 4 and 1 both
    // read back as true.
    bool toggle;
};

// "selections" flags in the order they are written.
constexpr FlagRow kSelectionFlags[] = {
    {"rotate_models", &AppPreferences::rotate_models, true},
    {"paths_in_3D", &AppPreferences::paths_in_3D, false},
    {"draw_lower_layers", &AppPreferences::draw_lower_layers, false},
    {"preview_on_load", &AppPreferences::preview_on_load, true},
    {"multi_STLs_to_single", &AppPreferences::multi_STLs_to_single, true},
    {"dock_settings_window", &AppPreferences::dock_settings_window, false},
    {"avoid_overwriting_files", &AppPreferences::avoid_overwriting_files, true},
    {"disable_3d_preview", &AppPreferences::disable_3d_preview, true},
    {"display_previous_layer", &AppPreferences::display_previous_layer, true},
    {"show_summary_text", &AppPreferences::show_summary_text, true},
    {"use_perspective_view", &AppPreferences::use_perspective_view, true},
    {"slice_and_save", &AppPreferences::slice_and_save, true},
    {"translate_tooltips_only", &AppPreferences::translate_tooltips_only, true},
    {"show_mesh_error_key", &AppPreferences::show_mesh_error_key, false},
    {"show_ext_map", &AppPreferences::show_ext_map, false},
    {"show_time_map", &AppPreferences::show_time_map, false},
    {"warn_material_change", &AppPreferences::warn_material_change, true},
};

// "selections" choice items.
struct ChoiceRow {
    const char* key;
    int AppPreferences::*field;
};
// Choice fields hold an item index, read and written as a plain integer with the field's
// initializer as the fallback.
constexpr ChoiceRow kSelectionChoices[] = {
    {"color_scheme_val", &AppPreferences::color_scheme_val},
    {"show_model_Z", &AppPreferences::show_model_Z},
    {"ext_map_tree_expand", &AppPreferences::ext_map_tree_expand},
    {"sequential_print", &AppPreferences::sequential_print},
    {"diagonal_pack", &AppPreferences::diagonal_pack},
};

struct RealRow {
    const char* key;
    double AppPreferences::*field;
};
constexpr RealRow kSelectionReals[] = {
    {"place_x", &AppPreferences::place_x},
    {"place_y", &AppPreferences::place_y},
    {"oversample_val", &AppPreferences::oversample_val},
};

struct ColourRow {
    const char* key;
    uint32_t AppPreferences::*field;
};
// Colours are stored as ints, as the casts in reading and writing show.
constexpr ColourRow kColours[] = {
    {"fore_color", &AppPreferences::fore_color},
    {"back_color", &AppPreferences::back_color},
    {"back_3D_color", &AppPreferences::back_3D_color},
};

// Identifiers shorter than this many bytes are replaced, including a missing one, which reads as
// "".
constexpr std::size_t kShortestInstallationId = 16;

}  // namespace

AppPreferences read_app_preferences(const PreferenceStore& store, const PreferenceDefaults& defaults) {
    AppPreferences p;
    p.setting_tab = store.text(kSelections, "setting_tab", p.setting_tab);
    p.widget_scheme = store.text(kSelections, "widget_scheme", p.widget_scheme);
    // The fallback here is "" rather than the field value, and an empty folder is kept as stored.
    p.reference_settings_folder = store.text(kSelections, "reference_settings_folder", "");
    for (const FlagRow& row : kSelectionFlags)
        p.*row.field = store.integer(kSelections, row.key, (p.*row.field) ? 1 : 0) != 0;
    for (const ChoiceRow& row : kSelectionChoices)
        p.*row.field = store.integer(kSelections, row.key, p.*row.field);
    for (const RealRow& row : kSelectionReals) p.*row.field = store.real(kSelections, row.key, p.*row.field);
    // Only the lower bound is enforced here, so an index past the last item is kept as read.
    p.color_scheme_val = std::max(0, p.color_scheme_val);
    p.memory_threshold_MB =
        std::max(0, store.integer(kSelections, "memory_threshold_MB", defaults.memory_threshold_MB));
    // Raises a zero or negative core count to 1, so the clamp range below always has low <= high.
    const int cores = std::max(1, defaults.cores);
    // For example, with 8 cores a stored 12 becomes 8, a stored 0 becomes 1, and a missing entry
    // gives 8.
    p.slicing_cores = std::clamp(store.integer(kSelections, "slicing_cores", cores), 1, cores);
    // With a lock set, the stored level and Force entries are not read at all, so a locked start
    // always gives level 0 with Force off.
    if (defaults.settings_locked) {
        p.users_experience_level = 0;
        p.default_advanced_settings = false;
    } else {
        p.users_experience_level =
            store.integer(kSelections, "users_experience_level", defaults.experience_level);
        p.default_advanced_settings = store.integer(kSelections, "default_advanced_settings", 0) != 0;
    }
    p.printer_profile = store.text(kSelections, "printer_profile", "");

    p.color_scheme_per_printer = store.integer(kGui, "color_scheme_per_printer", 1) != 0;
    for (const ColourRow& row : kColours)
        p.*row.field = static_cast<uint32_t>(store.integer(kGui, row.key, static_cast<int>(p.*row.field)));
    p.win_x = store.integer(kGui, "win_x", p.win_x);
    p.win_y = store.integer(kGui, "win_y", p.win_y);
    p.win_w = store.integer(kGui, "win_w", p.win_w);
    p.win_h = store.integer(kGui, "win_h", p.win_h);
    p.last_directory = store.text(kGui, "last_directory", p.last_directory);
    p.language_file = store.text(kGui, "language_file", "");
    return p;
}

void write_app_preferences(const AppPreferences& p, PreferenceStore& store) {
    store.set_text(kSelections, "printer_profile", p.printer_profile);
    store.set_text(kSelections, "setting_tab", p.setting_tab);
    store.set_integer(kSelections, "color_scheme_val", p.color_scheme_val);
    store.set_text(kSelections, "widget_scheme", p.widget_scheme);
    store.set_text(kSelections, "reference_settings_folder", p.reference_settings_folder);
    // These are the same tables read_app_preferences walks, so every row read is also written
    // back.
    for (const RealRow& row : kSelectionReals) store.set_real(kSelections, row.key, p.*row.field);
    // Written as reals, read back as integers.
    store.set_real(kSelections, "memory_threshold_MB", p.memory_threshold_MB);
    store.set_real(kSelections, "slicing_cores", p.slicing_cores);
    store.set_integer(kSelections, "users_experience_level", p.users_experience_level);
    store.set_integer(kSelections, "default_advanced_settings", p.default_advanced_settings ? 1 : 0);
    for (const FlagRow& row : kSelectionFlags) {
        // Toggles and buttons differ only in the "on" value written: rotate_models true is stored
        // as 4, paths_in_3D true as 1.
        const int on = row.toggle ? kToggleOn : 1;
        store.set_integer(kSelections, row.key, (p.*row.field) ? on : 0);
    }
    for (const ChoiceRow& row : kSelectionChoices) store.set_integer(kSelections, row.key, p.*row.field);

    store.set_integer(kGui, "color_scheme_per_printer", p.color_scheme_per_printer ? kToggleOn : 0);
    for (const ColourRow& row : kColours) store.set_integer(kGui, row.key, static_cast<int>(p.*row.field));
    store.set_integer(kGui, "win_x", p.win_x);
    store.set_integer(kGui, "win_y", p.win_y);
    store.set_integer(kGui, "win_w", p.win_w);
    store.set_integer(kGui, "win_h", p.win_h);
    // win_fs is always written as 0 and is not read back here.
    store.set_integer(kGui, "win_fs", 0);
    store.set_text(kGui, "language_file", p.language_file);
    store.set_text(kGui, "last_directory", p.last_directory);
}

KeyPreferences read_key_preferences(PreferenceStore& store) {
    KeyPreferences key;
    key.advanced_settings_password = store.text(kKey, "advanced_settings_password", "");
    key.app_uuid = store.text(kKey, "app_UUID", "");
    // An empty or short identifier is replaced with one from new_unique_id, then stored and saved
    // at once. The same identifier is then read on the next start even if the other preferences
    // are never written.
    if (key.app_uuid.size() < kShortestInstallationId) {
        key.app_uuid = new_unique_id();
        key.new_installation = true;
        store.set_text(kKey, "app_UUID", key.app_uuid);
        store.save();
    }
    return key;
}

void write_key_preferences(const std::string& advanced_settings_password, PreferenceStore& store) {
    // Only sets the entry, and nothing here saves the store.
    store.set_text(kKey, "advanced_settings_password", advanced_settings_password);
}
