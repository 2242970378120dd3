// The application preferences as one record: which printer, tab, toggles, view options, window geometry,
// colours, folders and language file the program had when it last saved, read from and written to the
// preference store (app/preference_store.h) under the groups "selections", "GUI" and "key".
//
// Reading applies the defaults and limits (a missing entry gives its default; negative colour-scheme and
// memory values give 0; the slicing threads stay within 1..cores). Toggles are written as their state
// bit (4 on, 0 off), buttons as 1 or 0, choices as the item index; any non-zero value reads as on. The
// window object (MainUI) copies the record to and from its widgets.
#pragma once

#include <cstdint>
#include <string>

class PreferenceStore;

inline constexpr const char* kPreferenceVendor = "quarnell software";
inline constexpr const char* kPreferenceApplication = "Plyvander";

struct AppPreferences {
    // ---- "selections" ----
    std::string setting_tab = "None";  // English label of the settings tab shown
    std::string widget_scheme = "gleam";
    std::string reference_settings_folder;  // as stored (empty: the settings folder's "_reference")
    int color_scheme_val = 0;               // "Path Type Selector" item
    int memory_threshold_MB = 0;            // "RAM [MB]\nWarning"
    int slicing_cores = 1;                  // "Slicing Threads"
    int show_model_Z = 0;                   // "Z value" item
    int sequential_print = 0;               // "Multiple Object\nPrint Order" item
    int diagonal_pack = 0;                  // "Sequential Pack Style" item
    bool rotate_models = true;              // menu toggle "Auto-Rotate For Packing"
    bool paths_in_3D = false;
    bool draw_lower_layers = true;
    bool preview_on_load = false;      // menu toggle "Preview On Open STL"
    bool multi_STLs_to_single = true;  // menu toggle "Load multiple STLs into a single model"
    bool translate_tooltips_only = false;
    bool show_mesh_error_key = true;
    bool show_ext_map = true;
    bool show_time_map = false;
    int ext_map_tree_expand = 2;  // "Expand tree to" item
    bool warn_material_change = true;
    bool avoid_overwriting_files = true;  // menu toggle "Use Unique Filenames on Save"
    bool disable_3d_preview = false;
    bool display_previous_layer = false;
    bool show_summary_text = true;
    bool use_perspective_view = true;
    bool slice_and_save = false;
    bool dock_settings_window = true;
    int users_experience_level = -1;         // "Settings Level" item
    bool default_advanced_settings = false;  // "@8< Force"
    double place_x = 0;
    double place_y = 0;
    double oversample_val = 0.125;  // "Oversample Resolution [mm]"
    std::string printer_profile;    // display name of the current printer

    // ---- "GUI" ----
    bool color_scheme_per_printer = true;
    uint32_t fore_color = 0xf28d3400;
    uint32_t back_color = 0xcccccc00;
    uint32_t back_3D_color = 0x0f0f0f00;
    int win_x = 0, win_y = 0, win_w = -1, win_h = -1;
    std::string last_directory = ".";
    std::string language_file;

    bool operator==(const AppPreferences&) const = default;
};

// What the defaults of a first start depend on.
struct PreferenceDefaults {
    int memory_threshold_MB = 0;   // half the physical memory, MB
    int cores = 1;                 // processor cores
    int experience_level = -1;     // the item "Settings Level" shows
    bool settings_locked = false;  // a settings-lock password is set: level 0, Force off, not read
};

// The record as stored, with defaults and limits applied.
AppPreferences read_app_preferences(const PreferenceStore& store, const PreferenceDefaults& defaults);
// Writes the groups "selections" and "GUI" (window size and position included).
void write_app_preferences(const AppPreferences& preferences, PreferenceStore& store);

// The group "key": the settings-lock password entry and the installation identifier.
struct KeyPreferences {
    std::string advanced_settings_password;
    std::string app_uuid;
    bool new_installation = false;  // the identifier was missing or too short and was made now
};

// Reads the group "key". An identifier of 15 bytes or fewer is replaced by a new one, which is stored
// (and `new_installation` set); the store is saved only when it is not read-only.
KeyPreferences read_key_preferences(PreferenceStore& store);
// Writes the settings-lock password entry.
void write_key_preferences(const std::string& advanced_settings_password, PreferenceStore& store);
