/*
 * Defines the printer record's settings table and the methods that keep its extruder material
 * names consistent with the list of material profiles. `set_by_key` sends each key either to the
 * legacy material indices or to the table, and when an extruder's material name arrives from text
 * it records that name in `replaced_material_names.written`. `clamp_profile` bounds the fields and
 * replaces any name unknown to `material_profiles` with the first material, recording the
 * replacement in `used`; `material_stand_ins` reports the pairs still in force, and
 * `clear_material_refs` and `forget_material_stand_in` end them. Text must therefore be read
 * through `set_by_key` before `clamp_profile` for a replacement to be recorded.
 */
#include "profiles/printer_profile.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "profiles/internal/printer_extruder_fields.h"
#include "profiles/profile_ini.h"
#include "profiles/profile_lists.h"
#include "profiles/text_helpers.h"

namespace {

// Same scheme as the material table: the key is the member's own name, so
// `PRINTER_KEY(num_extruders)` yields `"num_extruders", &PrinterProfile::num_extruders`.
#define PRINTER_KEY(name) #name, &PrinterProfile::name

// Default G-code templates, stored hex-encoded by the constructor.
constexpr const char* kDefaultPrefix =
    "; [mm] mode\nG21\n; absolute mode\nG90\n; absolute Extruder mode\nM82\n; home the axes\nG28\n"
    "; heat the bed\nM140 S<BED>\n";
// Each of these templates is the default of a text row marked `kHex` in the table below.
constexpr const char* kDefaultPreheat =
    "; heat the extruder without waiting\n;M104 S<TEMP> T<EXT+0>\n; Leave this blank to disable preheat\n";
constexpr const char* kDefaultWarm =
    "; Select extruder, warm, purge\n\n; BfB-style\nM<EXT+1>04 S<TEMP>\nM542\nM55<EXT+1> P32000 S900\nM543\n"
    "\n; 5D-style\nT<EXT+0>\nM104 S<TEMP>\nG1 X<NEXTX> Y<NEXTY> F6000\nM109 S<TEMP>\n";
constexpr const char* kDefaultCool =
    "; Guaranteed same extruder, but about to deselect, maybe retract before cooling down\n\n"
    "; BfB-style\nM<EXT+1>04 S<TEMP>\n\n; 5D-style\nM104 S<TEMP>\n";
constexpr const char* kDefaultNLayers = "; Maybe re-home X & Y?";
constexpr const char* kDefaultPostfix =
    "; All used extruders are already 'Cooled' to 0\n; turn off the bed & chamber\nM140 S0\n";
constexpr const char* kDefaultPause =
    "; Pause then Resume\n; usually M0 (typical) or M1 (less common) or M226 (least portable)\n";

// Lower bound of the Z, travel, rim, first-layer, low-speed, high-speed and raft speed rows.
constexpr double kMinSpeed_mm_per_s = 0.1;
// Lower bound of the four extruder gains, so a gain can never be clamped to zero.
constexpr double kMinGain = 0.001;
// Lower bound of the three bed dimensions.
constexpr double kMinBedSize_mm = 10.0;

constexpr SettingType kHex = SettingType::hex_text;

// Extruder rows come in two groups per extruder: gain, material name, axis and, for extruders 2 to
// 4 only, the X and Y offsets from extruder 1; then heat coefficient, nozzle diameter (tagged with
// its 0-based index by `of_extruder`), nozzle length and drive length. `printer_ID_string` alone
// uses `plain_text_as_hex`.
const SettingRow<PrinterProfile> kPrinterSettings[] = {
    int_setting(PRINTER_KEY(co_fore), 0), int_setting(PRINTER_KEY(co_back), 0),
    int_setting(PRINTER_KEY(co_3D_back), 0),
    text_setting(PRINTER_KEY(printer_ID_string), "", SettingType::plain_text_as_hex),
    text_setting(PRINTER_KEY(bed_STL_filename), ""), text_setting(PRINTER_KEY(MRU_style), ""),
    text_setting(PRINTER_KEY(MRU_support), ""), text_setting(PRINTER_KEY(MRU_material), ""),
    text_setting(PRINTER_KEY(extension), "gcode"), float_setting(PRINTER_KEY(cost_per_hour), 0, at_least(0)),
    text_setting(PRINTER_KEY(g_code_prefix), kDefaultPrefix, kHex),
    text_setting(PRINTER_KEY(g_code_preheat), kDefaultPreheat, kHex),
    text_setting(PRINTER_KEY(g_code_warm), kDefaultWarm, kHex),
    text_setting(PRINTER_KEY(g_code_same_warm), "", kHex),
    text_setting(PRINTER_KEY(g_code_same_cool), "", kHex),
    text_setting(PRINTER_KEY(g_code_cool), kDefaultCool, kHex),
    text_setting(PRINTER_KEY(g_code_N_layers), kDefaultNLayers, kHex),
    text_setting(PRINTER_KEY(g_code_postfix), kDefaultPostfix, kHex),
    text_setting(PRINTER_KEY(g_code_pause), kDefaultPause, kHex),
    int_setting(PRINTER_KEY(every_N_layers), 0, at_least(0)),
    text_setting(PRINTER_KEY(post_process), nullptr, kHex),  // empty string, not "NULL"
    int_setting(PRINTER_KEY(num_extruders), 1, between(1, 4)),
    int_setting(PRINTER_KEY(firmware_type), 2, between(0, 3)), int_setting(PRINTER_KEY(add_comments), 1),
    int_setting(PRINTER_KEY(g4p_uses_seconds), 0), text_setting(PRINTER_KEY(fan_on), "M106"),
    text_setting(PRINTER_KEY(fan_off), "M107"), int_setting(PRINTER_KEY(fan_pwm), 1),
    int_setting(PRINTER_KEY(add_m101_g10), 0),
    above_zero(float_setting(PRINTER_KEY(z_speed_mm_per_s), 5, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    float_setting(PRINTER_KEY(z_settle_mm), 0, at_least(0), printer_takes(0, kMachineLift_mm)),
    above_zero(float_setting(PRINTER_KEY(bed_size_x_mm), 100, at_least(kMinBedSize_mm),
                             printer_takes(0, kMachineLength_mm))),
    above_zero(float_setting(PRINTER_KEY(bed_size_y_mm), 100, at_least(kMinBedSize_mm),
                             printer_takes(0, kMachineLength_mm))),
    above_zero(float_setting(PRINTER_KEY(bed_size_z_mm), 100, at_least(kMinBedSize_mm),
                             printer_takes(0, kMachineLength_mm))),
    float_setting(PRINTER_KEY(ext_radius), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(PRINTER_KEY(bed_offset_x_mm), 0, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
    float_setting(PRINTER_KEY(bed_offset_y_mm), 0, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
    float_setting(PRINTER_KEY(bed_offset_z_mm), 0, unbounded(),
                  printer_takes(-kMachineLift_mm, kMachineLift_mm)),
    float_setting(PRINTER_KEY(bed_roughness_mm), 0, at_least(0), printer_takes(0, kMachineLift_mm)),
    flag_setting(PRINTER_KEY(round_bed), false),
    above_zero(float_setting(PRINTER_KEY(travel_speed_mm_per_s), 150, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(rim_speed_mm_per_s), 150, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(first_layer_speed_mm_per_s), 20, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    float_setting(PRINTER_KEY(dmax_per_layer_mm_per_s), 15, at_least(0),
                  printer_takes(0, kMachineSpeed_mm_per_s)),
    float_setting(PRINTER_KEY(xy_accel_mm_per_s_per_s), 1500, at_least(0),
                  printer_takes(0, kMachineAcceleration_mm_per_s2)),
    float_setting(PRINTER_KEY(xy_steps_per_mm), 150, at_least(1), printer_takes(0, kMachineStepsPerMm)),
    above_zero(float_setting(PRINTER_KEY(lo_speed_top_mm_per_s), 7.5, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(lo_speed_perim_mm_per_s), 10, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(lo_speed_loops_mm_per_s), 20, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(lo_speed_solid_mm_per_s), 25, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(lo_speed_sparse_mm_per_s), 30, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(hi_speed_top_mm_per_s), 15, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(hi_speed_perim_mm_per_s), 20, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(hi_speed_loops_mm_per_s), 40, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(hi_speed_solid_mm_per_s), 50, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(hi_speed_sparse_mm_per_s), 60, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(top_raft_speed_mm_per_s), 20, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(PRINTER_KEY(bottom_raft_speed_mm_per_s), 10, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    float_setting(PRINTER_KEY(ext_gain_1), 1, at_least(kMinGain), printer_takes(0, kMachineGain)),
    text_setting(PRINTER_KEY(ext_1_mat_name), ""), int_setting(PRINTER_KEY(ext_axis_1), 0, between(0, 4)),
    float_setting(PRINTER_KEY(ext_gain_2), 1, at_least(kMinGain), printer_takes(0, kMachineGain)),
    text_setting(PRINTER_KEY(ext_2_mat_name), ""), int_setting(PRINTER_KEY(ext_axis_2), 0, between(0, 4)),
    float_setting(PRINTER_KEY(ext_Xoff_2), 0, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
    float_setting(PRINTER_KEY(ext_Yoff_2), 0, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
    float_setting(PRINTER_KEY(ext_gain_3), 1, at_least(kMinGain), printer_takes(0, kMachineGain)),
    text_setting(PRINTER_KEY(ext_3_mat_name), ""), int_setting(PRINTER_KEY(ext_axis_3), 0, between(0, 4)),
    float_setting(PRINTER_KEY(ext_Xoff_3), 0, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
    float_setting(PRINTER_KEY(ext_Yoff_3), 0, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
    float_setting(PRINTER_KEY(ext_gain_4), 1, at_least(kMinGain), printer_takes(0, kMachineGain)),
    text_setting(PRINTER_KEY(ext_4_mat_name), ""), int_setting(PRINTER_KEY(ext_axis_4), 0, between(0, 4)),
    float_setting(PRINTER_KEY(ext_Xoff_4), 0, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
    float_setting(PRINTER_KEY(ext_Yoff_4), 0, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
    float_setting(PRINTER_KEY(heat_time_coef_1), 0.0015, at_least(0),
                  printer_takes(0, kMachineHeatTime_s_per_C2)),
    of_extruder(0, above_zero(float_setting(PRINTER_KEY(nozzle_dia_1), 0.4, at_least(0),
                                            printer_takes(0, kMachineWidth_mm)))),
    float_setting(PRINTER_KEY(nozzle_len_1), 0.6, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(PRINTER_KEY(drive_len_1), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(PRINTER_KEY(heat_time_coef_2), 0.0015, at_least(0),
                  printer_takes(0, kMachineHeatTime_s_per_C2)),
    of_extruder(1, above_zero(float_setting(PRINTER_KEY(nozzle_dia_2), 0.4, at_least(0),
                                            printer_takes(0, kMachineWidth_mm)))),
    float_setting(PRINTER_KEY(nozzle_len_2), 0.6, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(PRINTER_KEY(drive_len_2), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(PRINTER_KEY(heat_time_coef_3), 0.0015, at_least(0),
                  printer_takes(0, kMachineHeatTime_s_per_C2)),
    of_extruder(2, above_zero(float_setting(PRINTER_KEY(nozzle_dia_3), 0.4, at_least(0),
                                            printer_takes(0, kMachineWidth_mm)))),
    float_setting(PRINTER_KEY(nozzle_len_3), 0.6, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(PRINTER_KEY(drive_len_3), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(PRINTER_KEY(heat_time_coef_4), 0.0015, at_least(0),
                  printer_takes(0, kMachineHeatTime_s_per_C2)),
    of_extruder(3, above_zero(float_setting(PRINTER_KEY(nozzle_dia_4), 0.4, at_least(0),
                                            printer_takes(0, kMachineWidth_mm)))),
    float_setting(PRINTER_KEY(nozzle_len_4), 0.6, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(PRINTER_KEY(drive_len_4), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    // The extruder choices are clamped to the extruder count by `clamp_profile` itself.
    int_setting(PRINTER_KEY(model_ext), 0), int_setting(PRINTER_KEY(support_ext), 0),
    int_setting(PRINTER_KEY(support_body_ext), 0), int_setting(PRINTER_KEY(raft_ext), 0),
    int_setting(PRINTER_KEY(ext_order_optimize), 0, between(0, 2)),
    float_setting(PRINTER_KEY(solid_loop_overlap_fraction), 0.1, between(0, 1.25)),
    float_setting(PRINTER_KEY(min_seg_len_mm), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(PRINTER_KEY(z_step_mm), 0, at_least(0), printer_takes(0, kMachineLift_mm)),
    float_setting(PRINTER_KEY(max_nodes_per_s), 0, at_least(0)),  // then rounded by `clamp_profile`
};

#undef PRINTER_KEY

using LegacyIndex = int PrinterProfile::*;
using namespace printer_extruder_fields;

// Keys of the legacy material indices: read, never written.
struct LegacyKey {
    // The program's spelling of the key, returned by `set_by_key` whatever case the input used.
    const char* key;
    // Member that receives the parsed index; these members keep their -1 default unless a legacy
    // key is read.
    LegacyIndex member;
};
// Checked before the table in `set_by_key`; these keys have no row, which is why they are read and
// never written.
constexpr std::array<LegacyKey, 4> kLegacyMaterialKeys = {{
    {"ext_material_1", &PrinterProfile::ext_material_1},
    {"ext_material_2", &PrinterProfile::ext_material_2},
    {"ext_material_3", &PrinterProfile::ext_material_3},
    {"ext_material_4", &PrinterProfile::ext_material_4},
}};

// The keys of the extruders' material names, by extruder.
constexpr std::array<std::string_view, 4> kMaterialNameKeys = {"ext_1_mat_name", "ext_2_mat_name",
                                                               "ext_3_mat_name", "ext_4_mat_name"};

}  // namespace

// The starting values come from the rows of `kPrinterSettings`; the members with in-class
// initializers and `replaced_material_names` have no row.
PrinterProfile::PrinterProfile() {
    apply_setting_defaults(*this);
}

SettingTable<PrinterProfile> PrinterProfile::settings_table() {
    return kPrinterSettings;
}

const char* PrinterProfile::set_by_key(std::string_view key, std::string_view value) {
    for (const LegacyKey& legacy : kLegacyMaterialKeys) {
        if (setting_keys_equal(key, legacy.key)) {
            this->*legacy.member = parse_setting_int(value);
            // Returns the stored key text, not the caller's `key`, so the caller gets a pointer
            // that outlives its input.
            return legacy.key;
        }
    }
    // Null means no row matched; the `known &&` test below then skips the material-name loop and
    // null is returned.
    const char* known = set_profile_setting(*this, key, value);
    for (size_t e = 0; known && e < kMaterialNameKeys.size(); ++e) {
        if (std::string_view(known) != kMaterialNameKeys[e]) continue;
        forget_material_stand_in(static_cast<int>(e));
        // Records the field as stored after the table's assignment; `clamp_profile` later compares
        // the trimmed form of this against the trimmed field.
        replaced_material_names.written[e] = this->*kMaterialNames[e];
    }
    return known;
}

// Bounds every row first, so `num_extruders` is in 1..4 before the extruder choices are clamped
// against it, then repairs material names, then the extruder choices and the node rate.
void PrinterProfile::clamp_profile() {
    clamp_setting_bounds(*this);
    printer_ID_string = normalize_line_endings(printer_ID_string, false);
    if (!material_profiles.empty()) {
        // All four extruders are checked, not only the first `num_extruders`; `material_stand_ins`
        // does the limiting.
        for (size_t e = 0; e < kMaterialNames.size(); ++e) {
            std::string& name = this->*kMaterialNames[e];
            std::string& used = replaced_material_names.used[e];
            // Blanks at the ends of a name do not make it another name.
            if (const std::string trimmed = trim_spaces(name); trimmed.size() != name.size()) name = trimmed;
            if (find_material_profile(name, -1) >= 0) {
                if (name != used) used.clear();
                continue;
            }
            // Only a name as the printer's text gave it is the printer's own word; an empty one names
            // nothing, and the first material is loaded without a word.
            const bool as_written = !name.empty() && trim_spaces(replaced_material_names.written[e]) == name;
            used = as_written ? material_profiles.front().display_name : std::string();
            name = material_profiles.front().display_name;
        }
    }
    // `std::clamp` needs a high bound of at least 0; this holds because the bounds pass has
    // already kept `num_extruders` at 1 or more.
    const int last_extruder = num_extruders - 1;
    for (int* extruder : {&model_ext, &support_ext, &support_body_ext, &raft_ext}) {
        *extruder = std::clamp(*extruder, 0, last_extruder);
    }
    // Rounded in double precision so that no value can overflow an integer conversion.
    max_nodes_per_s =
        static_cast<float>(std::trunc(std::max(0.0, static_cast<double>(max_nodes_per_s)) + 0.5));
}

// Firmware type 0, or no extruders, never counts as configured.
bool PrinterProfile::preload_configured() const {
    if (num_extruders <= 0 || firmware_type == 0) return false;
    // Caps the loop at the four arrays' length even if `num_extruders` is out of range.
    const int used = std::min(num_extruders, 4);
    for (int i = 0; i < used; ++i) {
        // Written as a negated conjunction, so a NaN in any field fails the test and yields false.
        // With the defaults, `drive_len_1` is 0, so a fresh record returns false.
        if (!(this->*kNozzleLengths_mm[i] > 0 && this->*kNozzleDiameters_mm[i] > 0 &&
              this->*kDriveLengths_mm[i] > 0)) {
            return false;
        }
    }
    return true;
}

std::vector<PrinterProfile::MaterialStandIn> PrinterProfile::material_stand_ins() const {
    std::vector<MaterialStandIn> stand_ins;
    const int extruders = std::clamp(num_extruders, 0, 4);
    for (int e = 0; e < extruders; ++e) {
        const size_t i = static_cast<size_t>(e);
        const std::string& used = replaced_material_names.used[i];
        if (used.empty() || this->*kMaterialNames[i] != used) continue;
        stand_ins.push_back({e, replaced_material_names.written[i], used});
    }
    return stand_ins;
}

void PrinterProfile::forget_material_stand_in(int extruder) {
    // Out-of-range indices are ignored rather than indexing past the four arrays.
    if (extruder < 0 || extruder >= 4) return;
    replaced_material_names.written[static_cast<size_t>(extruder)].clear();
    replaced_material_names.used[static_cast<size_t>(extruder)].clear();
}

bool PrinterProfile::clear_material_refs(const std::string& name) {
    // The last used material is a remembered choice, not a mapping: clearing it maps nothing away, and
    // neither does clearing an extruder beyond those the printer has.
    bool unmapped = false;
    const size_t used = static_cast<size_t>(std::clamp(num_extruders, 0, 4));
    for (size_t i = 0; i < kMaterialNames.size(); ++i) {
        std::string& field = this->*kMaterialNames[i];
        if (field != name) continue;
        field.clear();
        // The material was deleted: the name the printer's file held is no word of the printer's now.
        forget_material_stand_in(static_cast<int>(i));
        unmapped = unmapped || i < used;
    }
    // Cleared too, but never counted in the result.
    if (MRU_material == name) MRU_material.clear();
    return unmapped;
}
