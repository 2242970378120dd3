// The main window object built without a display: nothing shown, the snapshot's defaults, the menu table,
// and the settings panel's tags against the profile kinds' settings.
#include <gtest/gtest.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "app/main_ui.h"
#include "app/settings_tags.h"
#include "app/widget_table.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

namespace {

// Every test builds its own MainUI, so nothing carries over between tests except the process
// environment changed below.
class MainWindowTest : public testing::Test {
  protected:
    // Runs once, before the suite's first test. With DISPLAY gone from the environment, each
    // MainUI below is built with no display server to connect to. Nothing in this file sets the
    // variable again, so it stays unset for the rest of the process.
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }
};

}  // namespace

// Only builds the object, so these checks read the state the constructor leaves and not what
// showing the windows changes.
TEST_F(MainWindowTest, BuildsWithoutADisplayAndShowsNothing) {
    MainUI ui;
    for (Fl_Double_Window* window :
         {ui.main_window(), ui.settings_window(), ui.extruder_map_window(), ui.time_map_window()}) {
        // ASSERT and not EXPECT, because the next two lines dereference the pointer.
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->shown());
        // Each of the four windows carries the MainUI that built it as its user data.
        EXPECT_EQ(window->user_data(), &ui);
    }
    EXPECT_EQ(ui.main_window()->w(), 720);
    // This is the height while the settings panel still sits inside the main window (see the last
    // check). It is taller than the 490 the GUI suite expects once show_windows has moved the
    // panel out.
    EXPECT_EQ(ui.main_window()->h(), 816);
    EXPECT_STREQ(ui.settings_window()->label(), "Plyvander Settings");
    EXPECT_STREQ(ui.extruder_map_window()->label(), "Extruder Mapping");
    EXPECT_STREQ(ui.time_map_window()->label(), "Extrusion Time Map");
    // Only Slice and the filament box start inactive in the main window's top part.
    EXPECT_FALSE(ui.widgets.get(Kept::slice_button)->active());
    EXPECT_FALSE(ui.widgets.get(Kept::filament_box)->active());
    EXPECT_TRUE(ui.widgets.get(Kept::open_button)->active());
    // The settings panel sits inside the main window until the windows are shown.
    EXPECT_EQ(ui.widgets.get(Kept::settings_panel)->parent(), ui.main_window());
}

// Reads every row of the settings table through its member pointer and compares it, by key, with
// the defaults listed below.
TEST_F(MainWindowTest, SnapshotStartsWithTheDefaults) {
    MainUI ui;
    const SliceSettings& s = ui.current_settings;
    // A std::map keyed by setting name, so each row is found by its key and the table's order does
    // not matter.
    const std::map<std::string, double> expected = {
        {"layer_thickness_mm", 0.25},
        {"max_layer_thickness_mm", 0},
        {"first_layer_thickness_mm", 0},
        {"unsupported_stepover_mm", 0.25},
        {"supported_stepover_mm", 0.25},
        {"extrusion_width", 0.5},
        {"num_ISOs", 3.0},
        {"wall_thickness", 0.51},
        {"infill_style", 4},
        {"support_style", 0},
        {"use_lower_interface", 1},
        {"solid_interface", 0},
        {"support_angle", 45.0},
        {"destring_min_mm", 0},
        {"stacked_infill_layers", 2},
        {"raft_style", 0},
        {"raft_sees_prime_paths", 0},
        {"raft_extra_interface_layers", 0},
        {"raft_extra_interface_bond", 0},
        {"brim_latch", 0},
        {"raft_hi_stride_mm", 1.5},
        {"raft_lo_stride_mm", 2.5},
        {"oversample_res_mm", 0.1},
        {"crowning_threshold_mm", 1.0},
        {"loops_insideout", 0},
        {"join_perimeter_loop", 1},
        {"solid_loop_overlap_fraction", 0.1},
        {"inflate_raft_mm", 2.0},
        {"inflate_support_mm", 2.0},
        {"model_support_gap_mm", 0.5},
        {"model_interface_gap_mm", 0.5},
        {"brim_mm", 0},
        {"brim_ht_mm", 0},
        {"brim_gap_mm", 0},
        {"infill_st_oct_rnd", 1},
        {"travel_mode", 1},
        {"support_Z_max_mm", 1e20},
        {"sheathe_z_max_mm", 1e20},
        {"support_sheathe_off_main_both_int", 0},
        {"inset_surface_xy_mm", 0},
        {"seam_jitter_degrees", 0},
        {"seam_depth_scaler", 1.0},
        {"seam_gap_scaler", 1.0},
        {"seam_angle_degrees", 45.0},
        {"seam_use_corners", 1},
        {"force_joint_layers", 0},
        {"interface_band_mm", 2.0},
        {"skip_N_support_layers", 0},
        {"interface_angle_deg", 30.0},
        {"interface_stride_mm", 1.0},
        {"printer_z_step_mm", 0},
        {"model_and_int_share_ext", 0},
    };
    // Equal sizes, together with every row's key being found below, mean each expected key is
    // checked exactly once, provided the table's keys are distinct.
    ASSERT_EQ(SliceSettings::settings_table().size(), expected.size());
    for (const SettingRow<SliceSettings>& row : SliceSettings::settings_table()) {
        // row.member is a variant of pointers to members of differing types. The generic lambda is
        // instantiated once per alternative, and each instantiation turns its field into a double.
        const double value = std::visit(
            [&](auto member) -> double {
                // A string field cannot be cast to double, so this branch is compiled for the
                // string alternative only. It yields 0, which no key in the map relies on.
                if constexpr (std::is_same_v<decltype(member), std::string SliceSettings::*>) {
                    return 0;
                } else {
                    // s.*member reads the field through the pointer to member. A bool or int
                    // becomes 0/1 or its count, and a float widens, so a float 0.25 reads 0.25.
                    return static_cast<double>(s.*member);
                }
            },
            row.member);
        // Stops at the first unknown key, so the expected.at(row.key) on the next line never
        // throws std::out_of_range.
        ASSERT_TRUE(expected.count(row.key)) << row.key;
        // Compared as float, within a few units in the last place, because float fields widened to
        // double do not equal the double literals. A float 0.1 is not the double 0.1. The value
        // 1e20 also survives the narrowing close enough.
        EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(expected.at(row.key))) << row.key;
    }
}

namespace {

// The expected state of one leaf item of the main menu. Submenu headers get no row, because
// menu_paths never emits them.
struct MenuRow {
    const char* path;
    int shortcut;
    int toggle;  // -1 no toggle, 0 off, 1 on
    // Compared with !item.visible().
    bool hidden;
    // Compared with !item.active().
    bool inactive;
    // True when the item has a callback set. What the callback does is not checked here.
    bool command;
};

// Every item of the main menu, in order, with its full path.
std::vector<std::pair<std::string, const Fl_Menu_Item*>> menu_paths(const Fl_Menu_Item* items) {
    // Walks the flat Fl_Menu_Item array. A submenu's items follow its header inline and end with
    // an item whose label is null. A null label at the top level ends the whole array.
    std::vector<std::pair<std::string, const Fl_Menu_Item*>> out;
    // The labels of the submenus open at the current item, outermost first. They are joined with
    // '/' to build each path.
    std::vector<std::string> stack;
    // The loop has no condition; it ends only at a null label met with an empty stack, so it
    // relies on the array being terminated.
    for (const Fl_Menu_Item* item = items;; ++item) {
        if (!item->label()) {
            // A null label with nothing open is the end of the top-level menu.
            if (stack.empty()) break;
            // Otherwise the null label closes the innermost submenu. For example, the terminator
            // after "Preview On Open STL" and its siblings pops "File Handling", leaving
            // "Preferences" open.
            stack.pop_back();
            continue;
        }
        std::string path;
        for (const std::string& part : stack) path += part + "/";
        path += item->label();
        // A header only opens a level: its label becomes a path part, and it is never emitted as
        // an item of its own.
        if (item->submenu()) {
            stack.push_back(item->label());
            continue;
        }
        // For example, "Preview On Open STL" with "Preferences" and "File Handling" on the stack
        // becomes "Preferences/File Handling/Preview On Open STL".
        out.emplace_back(path, item);
    }
    return out;
}

}  // namespace

// Checks every leaf of the main menu, in order, against the rows below: its path, shortcut,
// checkbox state, visibility, activity, whether it has a callback, and its label size and font.
TEST_F(MainWindowTest, MenuTable) {
    MainUI ui;
    // '&&' is the toolkit's escape for a literal '&' in a label, since a single '&' marks the
    // shortcut letter. Shortcuts are the toolkit's modifier plus key sums, such as FL_CTRL + 'o'.
    const MenuRow rows[] = {
        {"File/Open STL Model(s)", FL_CTRL + 'o', -1, false, false, true},
        {"File/Import Image && Extrude", 0, -1, true, true, false},
        {"File/Save Packed STL", 0, -1, false, false, true},
        {"File/Choose and Restore Reference Settings", 0, -1, false, false, true},
        {"File/Quick Restore Reference Settings", FL_CTRL + FL_ALT + 'r', -1, false, false, true},
        {"File/Quit Plyvander", 0, -1, false, false, true},
        {"Project/Save Project As", 0, -1, false, false, true},
        {"Project/Load Project / G-code Settings @>>", 0, -1, false, false, true},
        {"Preferences/File Handling/Preview On Open STL", 0, 0, false, false, false},
        {"Preferences/File Handling/Load multiple STLs into a single model", 0, 1, false, false, false},
        {"Preferences/File Handling/Use Unique Filenames on Save", 0, 1, false, false, false},
        {"Preferences/File Handling/Slice && Save (get filename before slice)", 0, 0, false, false, false},
        {"Preferences/Languages/Revert to English", 0, -1, false, false, true},
        {"Preferences/Languages/Load a Language File", 0, -1, false, false, true},
        {"Preferences/Languages/Translate Tooltips Only", 0, 0, false, false, true},
        {"Preferences/Languages/Save Reference Language File", 0, -1, false, false, true},
        {"Preferences/Display Options/Show Summary Text", 0, 1, false, false, true},
        {"Preferences/Display Options/Perspective View", 0, 1, false, false, true},
        {"Preferences/Display Options/Disable 3D View on Slice", 0, 0, false, false, false},
        {"Preferences/Color Scheme/Use Per-Printer Color Scheme", 0, 1, false, false, true},
        {"Preferences/Color Scheme/Foreground", 0, -1, false, false, true},
        {"Preferences/Color Scheme/Background", 0, -1, false, false, true},
        {"Preferences/Color Scheme/3D Background", 0, -1, false, false, true},
        {"Preferences/Color Scheme/Color Scheme Presets/Orange", 0, -1, false, false, true},
        {"Preferences/Color Scheme/Color Scheme Presets/Dark", 0, -1, false, false, true},
        {"Preferences/Color Scheme/Color Scheme Presets/Blue", 0, -1, false, false, true},
        {"Preferences/Color Scheme/Color Scheme Presets/Classic", 0, -1, false, false, true},
        {"Preferences/Widget Scheme/Base", 0, -1, false, false, true},
        {"Preferences/Widget Scheme/Plastic", 0, -1, false, false, true},
        {"Preferences/Widget Scheme/GTK+", 0, -1, false, false, true},
        {"Preferences/Widget Scheme/Gleam", 0, -1, false, false, true},
        {"Preferences/Display Previous Layer", 0, 1, false, false, true},
        {"Preferences/Warnings/Material Change Warning (if > 1 extruder)", 0, 1, false, false, false},
        {"Preferences/Restrict Advanced Settings", 0, -1, false, false, true},
        {"All Models/Auto-Rotate For Packing", 0, 1, false, false, true},
        {"All Models/Revert to original height", 0, -1, false, false, true},
        {"All Models/Scale by X", 0, -1, false, false, true},
        {"All Models/Inch -> mm", 0, -1, false, false, true},
        {"All Models/Remove", 0, -1, false, false, true},
        {"All Models/Show Extruder Map Window", 0, -1, false, false, true},
        {"Wizards/Create Profile Wizards/Printer Wizard", 0, -1, false, false, true},
        {"Wizards/Create Profile Wizards/Material Wizard", 0, -1, false, false, true},
        {"Wizards/Create Profile Wizards/Style Wizard", 0, -1, false, false, true},
        {"Wizards/Create Profile Wizards/Support Wizard", 0, -1, false, false, true},
        {"Wizards/Run All 4 Profile Wizards", 0, -1, false, false, true},
        {"Wizards/Surface Texture Wizard", 0, -1, false, false, false},
        {"Wizards/Tuning Wizard", 0, -1, false, false, true},
        {"Wizards/Convert Preload Settings", 0, -1, true, true, true},
        {"Help / Info/Show Path Color Key", 0, -1, false, false, true},
        {"Help / Info/Show Mesh Error Key", 0, -1, false, false, true},
        {"Help / Info/Show Quickstart Guide", FL_F + 1, -1, false, false, true},
        {"Help / Info/Show Extrusion Time Map", 0, -1, false, false, true},
        {"Help / Info/Show Command Line Options", 0, -1, false, false, true},
        {"Help / Info/About", 0, -1, false, false, true},
        {" ", 0, -1, false, true, false},
    };
    // menu() returns the bar's item array, which menu_paths flattens into (path, item) pairs.
    const auto items = menu_paths(ui.widgets.as<Fl_Menu_Bar>(Kept::menu_main)->menu());
    // ASSERT so the loop below never indexes rows[] past its end when the menu has more leaves
    // than the table.
    ASSERT_EQ(items.size(), std::size(rows));
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuRow& row = rows[i];
        const Fl_Menu_Item& item = *items[i].second;
        EXPECT_EQ(items[i].first, row.path);
        EXPECT_EQ(item.shortcut(), row.shortcut) << row.path;
        // A checkbox item maps to 1 or 0 by its value, and any other item maps to -1, the encoding
        // of MenuRow::toggle.
        EXPECT_EQ(item.checkbox() ? (item.value() ? 1 : 0) : -1, row.toggle) << row.path;
        EXPECT_EQ(!item.visible(), row.hidden) << row.path;
        EXPECT_EQ(!item.active(), row.inactive) << row.path;
        EXPECT_EQ(item.callback() != nullptr, row.command) << row.path;
        // Every leaf uses label size 14 and font 0, the toolkit's default font.
        EXPECT_EQ(item.labelsize(), 14) << row.path;
        EXPECT_EQ(item.labelfont(), 0) << row.path;
    }
    EXPECT_TRUE(items.back().second->submenu() == 0);
}

namespace {

// Keys of settings widgets that are no profile field: link marks, calculator buttons, program settings.
const std::set<std::string> kPanelKeys = {
    "printer_link_style",    "printer_link_support",  "printer_link_material",
    "printer_link_styles",   "printer_link_supports", "printer_link_materials",
    "bed_model_button",      "calc_heat_1",           "calc_heat_2",
    "calc_heat_3",           "calc_heat_4",           "preload_wizards_launch",
    "calculate_cost_button", "memory_threshold_MB",   "oversample_mm",
};

// True when the key names a row of Profile's settings table; find_setting_row gives null for any
// other key.
template <class Profile>
bool is_key_of(std::string_view key) {
    return find_setting_row(Profile::settings_table(), key) != nullptr;
}

// Checks one profile kind's bindings three ways. No key is bound twice. Every table key except the
// MRU_ ones is bound. The key-to-kind map equals the expected one exactly.
template <class Profile>
void expect_bound_keys(const std::vector<BoundSetting<Profile>>& bound,
                       const std::map<Binding, std::vector<std::string>>& kinds, const char* kind_name) {
    // The kind recorded for each bound key; on a duplicate, the first kind seen is the one kept.
    std::map<std::string, Binding> seen;
    for (const BoundSetting<Profile>& setting : bound) {
        // emplace returns false in .second when the key is already present, which is how a second
        // widget for the same setting is caught.
        EXPECT_TRUE(seen.emplace(setting.row->key, setting.kind).second)
            << kind_name << " twice: " << setting.row->key;
    }
    // Inverts the kind-to-keys lists into key-to-kind. A key listed under two kinds would keep the
    // one from the later Binding in map order.
    std::map<std::string, Binding> expected;
    for (const auto& [binding, keys] : kinds) {
        for (const std::string& key : keys) expected[key] = binding;
    }
    // Every setting of the kind but the printer's most-recently-used names has exactly one widget.
    size_t table_keys = 0;
    for (const SettingRow<Profile>& row : Profile::settings_table()) {
        // starts_with on std::string_view is C++20. These MRU_ rows are counted neither here nor
        // in table_keys.
        if (std::string_view(row.key).starts_with("MRU_")) continue;
        ++table_keys;
        EXPECT_TRUE(seen.count(row.key)) << kind_name << " missing: " << row.key;
    }
    // Together with the loop above, equal sizes mean the bound keys are exactly the table's
    // non-MRU keys. A bound MRU_ key or a key from outside the table would make seen larger.
    EXPECT_EQ(seen.size(), table_keys) << kind_name;
    // Also compares kinds, so a key bound with the wrong kind fails here even when the key sets
    // match.
    EXPECT_EQ(seen, expected) << kind_name;
}

// An inclusive range, so ("ext_", 1, 4, "_mat_name") gives ext_1_mat_name through ext_4_mat_name.
// A from above to gives no keys.
std::vector<std::string> numbered(const std::string& stem, int from, int to, const std::string& tail = "") {
    std::vector<std::string> keys;
    for (int i = from; i <= to; ++i) keys.push_back(stem + std::to_string(i) + tail);
    return keys;
}

// Concatenates the lists in order, so a joined group reads like one list in the expectations.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

// Walks the whole settings panel. A widget whose table row has a binding must name a key of one of
// the four profile kinds. An unbound widget whose tag has an underscore must name one of
// kPanelKeys. Rows whose data has no underscore are not checked.
TEST_F(MainWindowTest, EveryTagNamesAKeyOfItsKindOrOfThePanel) {
    MainUI ui;
    int tagged = 0;
    std::set<std::string> panel_keys_seen;
    // Held in a std::function so that the lambda can call itself for nested groups.
    std::function<void(Fl_Group*)> walk = [&](Fl_Group* group) {
        for (int i = 0; i < group->children(); ++i) {
            Fl_Widget* child = group->child(i);
            const WidgetRow* row = ui.row_of(child);
            if (row && row->binding != Binding::none) {
                ++tagged;
                const std::string key(parse_settings_tag(row->data).key);
                // Any of the four kinds passes here. Whether the key belongs to the right kind is
                // checked by the BoundPrinterKeys and BoundMaterialStyleAndSupportKeys tests
                // below.
                const bool known = is_key_of<PrinterProfile>(key) || is_key_of<MaterialProfile>(key) ||
                                   is_key_of<StyleProfile>(key) || is_key_of<SupportProfile>(key);
                EXPECT_TRUE(known) << key;
            } else if (row && row->data && std::string_view(row->data).find('_') != std::string_view::npos) {
                const std::string key(parse_settings_tag(row->data).key);
                EXPECT_TRUE(kPanelKeys.count(key)) << key;
                panel_keys_seen.insert(key);
            }
            // Recursion comes after the child's own check, so a group can carry a tag as well as
            // hold tagged children.
            if (child->as_group()) walk(child->as_group());
        }
    };
    walk(ui.widgets.as<Fl_Group>(Kept::settings_panel));
    // Set equality checks both ways: every panel key is seen at least once, and no other untagged
    // key with an underscore appears.
    EXPECT_EQ(panel_keys_seen, kPanelKeys);
    // One count per bound widget: 98 printer, 35 material, 24 style and 34 support keys, 191 in
    // all. These match the key totals of the expectation lists below, each bound once.
    EXPECT_EQ(tagged, 98 + 35 + 24 + 34);
}

// The printer's lists total 98 keys. The F group alone has 29 named keys, 26 numbered ones and 4
// more, which makes 59.
TEST_F(MainWindowTest, BoundPrinterKeysWithTheirBindingKinds) {
    MainUI ui;
    using B = Binding;
    // The numbered offsets run from 2, so ext_Xoff_ and ext_Yoff_ give three keys each, while the
    // other numbered groups give four.
    expect_bound_keys(
        ui.binding().printer(),
        {{B::E,
          {"g_code_prefix", "g_code_preheat", "g_code_warm", "g_code_same_warm", "g_code_same_cool",
           "g_code_cool", "g_code_N_layers", "g_code_postfix", "g_code_pause"}},
         {B::D, {"printer_ID_string"}},
         {B::H, {"post_process"}},
         {B::T, {"extension", "fan_on", "fan_off", "bed_STL_filename"}},
         {B::B, {"add_comments", "g4p_uses_seconds", "fan_pwm", "round_bed"}},
         {B::X, joined({{"add_m101_g10", "firmware_type"},
                        numbered("ext_axis_", 1, 4),
                        {"model_ext", "support_ext", "support_body_ext", "raft_ext", "ext_order_optimize"}})},
         {B::N, numbered("ext_", 1, 4, "_mat_name")},
         {B::I, {"every_N_layers", "num_extruders"}},
         {B::K, {"co_fore", "co_back", "co_3D_back"}},
         {B::F, joined({{"cost_per_hour",
                         "z_speed_mm_per_s",
                         "z_settle_mm",
                         "bed_size_x_mm",
                         "bed_size_y_mm",
                         "bed_size_z_mm",
                         "ext_radius",
                         "bed_offset_x_mm",
                         "bed_offset_y_mm",
                         "bed_offset_z_mm",
                         "bed_roughness_mm",
                         "travel_speed_mm_per_s",
                         "rim_speed_mm_per_s",
                         "first_layer_speed_mm_per_s",
                         "dmax_per_layer_mm_per_s",
                         "xy_accel_mm_per_s_per_s",
                         "xy_steps_per_mm",
                         "lo_speed_top_mm_per_s",
                         "lo_speed_perim_mm_per_s",
                         "lo_speed_loops_mm_per_s",
                         "lo_speed_solid_mm_per_s",
                         "lo_speed_sparse_mm_per_s",
                         "hi_speed_top_mm_per_s",
                         "hi_speed_perim_mm_per_s",
                         "hi_speed_loops_mm_per_s",
                         "hi_speed_solid_mm_per_s",
                         "hi_speed_sparse_mm_per_s",
                         "top_raft_speed_mm_per_s",
                         "bottom_raft_speed_mm_per_s"},
                        numbered("ext_gain_", 1, 4),
                        numbered("ext_Xoff_", 2, 4),
                        numbered("ext_Yoff_", 2, 4),
                        numbered("heat_time_coef_", 1, 4),
                        numbered("nozzle_dia_", 1, 4),
                        numbered("nozzle_len_", 1, 4),
                        numbered("drive_len_", 1, 4),
                        {"solid_loop_overlap_fraction", "min_seg_len_mm", "z_step_mm", "max_nodes_per_s"}})}},
        "printer");
}

// The material lists hold 35 keys, the style lists 24 and the support lists 34, the other three
// terms of the total checked by EveryTagNamesAKeyOfItsKindOrOfThePanel.
TEST_F(MainWindowTest, BoundMaterialStyleAndSupportKeysWithTheirBindingKinds) {
    MainUI ui;
    using B = Binding;
    expect_bound_keys(ui.binding().material(),
                      {{B::E, {"g_code_matl", "g_code_matl_custom", "matl_user_notes"}},
                       {B::X, {"preheat_strategy"}},
                       {B::I,
                        {"fan_loops_percent", "fan_inside_percent", "fan_cool_percent", "temperature_C",
                         "keep_warm_C", "first_layer_C", "bed_C", "chamber_C"}},
                       {B::S, {"min_layer_time_s"}},
                       {B::K, {"color"}},
                       {B::F,
                        {"fan_Z_mm",
                         "flow_min_mm3_per_s",
                         "flow_max_mm3_per_s",
                         "flow_cool_mm3_per_s",
                         "destring_length",
                         "preload_factor",
                         "matl_viscosity_over_elasticity_us",
                         "destring_min_mm",
                         "destring_trigger_mm",
                         "preload_speed_mm_per_s",
                         "destring_speed_mm_per_s",
                         "Z_lift_mm",
                         "wipe_mm",
                         "cost_per_cm3",
                         "flowrate_tweak",
                         "fiber_dia_mm",
                         "shrink_percent_xy",
                         "shrink_percent_y",
                         "shrink_percent_z",
                         "purge_vol_mm3",
                         "purge_color_strength"}}},
                      "material");
    expect_bound_keys(
        ui.binding().style(),
        {{B::B, {"use_corners", "force_joint_layers"}},
         {B::X, {"loops_insideout", "join_perimeter_loop", "infill_st_oct_rnd", "travel_mode"}},
         {B::P,
          {"layer_thickness_mm", "max_layer_thickness_mm", "first_layer_thickness_mm",
           "unsupported_stepover_mm", "supported_stepover_mm"}},
         {B::I, {"infill_density_denominator", "stacked_layers"}},
         {B::F,
          {"quality_percentage", "extrusion_width_mm", "num_loops", "skin_thickness_mm",
           "infill_extrusion_width", "inset_surface_xy_mm", "seam_jitter_degrees", "seam_depth_scaler",
           "seam_gap_scaler", "seam_angle_degrees", "crowning_threshold_mm"}}},
        "style");
    expect_bound_keys(
        ui.binding().support(),
        {{B::X, {"prime_pillar_mode", "raft_mode", "support_sheathe"}},
         {B::B,
          {"use_lower_interface", "solid_interface", "brim_fillet", "raft_interface_bond", "brim_latch"}},
         {B::I, {"pillar_placement", "support_density", "raft_interface_layers"}},
         {B::P, {"support_gap_mm", "interface_gap_mm"}},
         {B::F, {"support_inflate_mm",  "support_angle_deg",  "support_z_max_mm",
                 "sheathe_z_max_mm",    "raft_inflate_mm",    "raft_hi_stride_mm",
                 "raft_hi_thick_mm",    "raft_hi_width_mm",   "raft_lo_stride_mm",
                 "raft_lo_thick_mm",    "raft_lo_width_mm",   "brim_mm",
                 "brim_ht_mm",          "brim_gap_mm",        "interface_band_mm",
                 "interface_Z_gap_mm",  "first_Z_gap_mm",     "interface_angle_deg",
                 "interface_stride_mm", "interface_width_mm", "interface_1st_layer_width_mm"}}},
        "support");
}

TEST_F(MainWindowTest, TranslatableMenusHoldTheMenuBarAndTheChoices) {
    MainUI ui;
    // The count covers the menu bar and the choice widgets registered as translatable.
    EXPECT_EQ(ui.translatable_menus.size(), 25u);
    EXPECT_TRUE(ui.translatable_menus.count(ui.widgets.as<Fl_Menu_Bar>(Kept::menu_main)));
    // Not every choice widget is in the set; model_ext_choice is one that is left out.
    EXPECT_FALSE(ui.translatable_menus.count(ui.widgets.as<Fl_Menu_>(Kept::model_ext_choice)));
}

// Without a display, show_windows(false) still reparents the settings panel into the settings
// window, even though neither window gets shown.
TEST_F(MainWindowTest, ShowingWithoutADisplayShowsNothingAndMovesThePanel) {
    MainUI ui;
    ui.show_windows(false);
    EXPECT_FALSE(ui.main_window()->shown());
    EXPECT_FALSE(ui.settings_window()->shown());
    Fl_Widget* panel = ui.widgets.get(Kept::settings_panel);
    EXPECT_EQ(panel->parent(), ui.settings_window());
    // The panel takes the settings window's full 720 by 325 and starts at its top edge.
    EXPECT_EQ(panel->w(), 720);
    EXPECT_EQ(panel->h(), 325);
    EXPECT_EQ(panel->y(), 0);
}

// set_tooltip_if_changed skips equal text, ignores a null text and a null widget, and gives the
// widget its own copy of any new text.
TEST_F(MainWindowTest, TooltipChangesOnlyWhenTheTextDiffers) {
    MainUI ui;
    Fl_Widget* open = ui.widgets.get(Kept::open_button);
    const char* before = open->tooltip();
    MainUI::set_tooltip_if_changed(open, before);
    // EXPECT_EQ on const char* compares pointers, so this proves the very same buffer is kept, not
    // just equal text.
    EXPECT_EQ(open->tooltip(), before) << "an equal text leaves the widget untouched";
    MainUI::set_tooltip_if_changed(open, nullptr);
    MainUI::set_tooltip_if_changed(nullptr, "x");
    // Neither a null text nor a null widget changed the tooltip, and neither call crashed.
    EXPECT_EQ(open->tooltip(), before);
    std::string text = "Open the models";
    MainUI::set_tooltip_if_changed(open, text.c_str());
    // Reassigning the string may reuse or free its old buffer. The STREQ below passing shows the
    // tooltip does not point into that buffer.
    text = "changed afterwards";
    EXPECT_STREQ(open->tooltip(), "Open the models") << "the widget keeps its own copy";
}

// set_view_controls_active switches the five view controls together and leaves models_radio alone.
// set_children_active switches a group's children but not the group itself.
TEST_F(MainWindowTest, ViewControlsAndChildrenChangeActivationTogether) {
    MainUI ui;
    ui.set_view_controls_active(false);
    for (Kept slot : {Kept::layer_slider, Kept::path_percent_slider, Kept::z_value_choice, Kept::paths_radio,
                      Kept::path_type_selector}) {
        EXPECT_FALSE(ui.widgets.get(slot)->active());
    }
    EXPECT_TRUE(ui.widgets.get(Kept::models_radio)->active());
    ui.set_view_controls_active(true);
    EXPECT_TRUE(ui.widgets.get(Kept::layer_slider)->active());
    auto* panel = ui.widgets.as<Fl_Group>(Kept::right_panel);
    MainUI::set_children_active(panel, false);
    // Every direct child of the right panel is inactive after the call.
    for (int i = 0; i < panel->children(); ++i) EXPECT_FALSE(panel->child(i)->active());
    // active() reads the widget's own flag, so the panel itself stays active while all its
    // children are off.
    EXPECT_TRUE(panel->active());
}
