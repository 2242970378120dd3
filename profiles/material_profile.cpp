/*
 * Defines the material record's settings as one table of rows, each pairing an INI key with its
 * member, a default and bounds, and the three methods that use it. The constructor and
 * `clamp_profile` both hand the whole record to table-driven helpers, so a new setting needs a
 * field and a row here. `clamp_profile` then applies the one rule that ties a field to another
 * field: a `shrink_percent_y` below -100 takes the X value.
 */
#include "profiles/material_profile.h"

#include "profiles/profile_ini.h"

namespace {

// Stringizes the member name, so each INI key is spelled exactly as its field:
// `MATERIAL_KEY(bed_C)` expands to `"bed_C", &MaterialProfile::bed_C`. Renaming a field therefore
// renames its key in written files.
#define MATERIAL_KEY(name) #name, &MaterialProfile::name

// Default of `g_code_matl_custom`, in the `<TOKEN>=[text]` form, with one single-line and one
// multi-line definition; it is stored through a `kHex` row.
constexpr const char* kDefaultCustomTokens =
    "<SOME_CUSTOM_TOKEN>=[; Some custom G-code]\n<SOME_OTHER_CUSTOM_TOKEN>=[\n; Some other custom G-code\n"
    "; This one is multi-line\n]";
// Lower bound of the nozzle, keep-warm and first-layer temperatures; bed and chamber temperatures
// use 0 instead.
constexpr double kMinTemperature_C = 10;
constexpr double kMinSpeed_mm_per_s = 0.1;
constexpr double kMaxShrink_percent = 50;
// Below this, `shrink_percent_y` means "the same as X".
constexpr float kShrinkYSameAsX_percent = -100.0f;

constexpr SettingType kHex = SettingType::hex_text;

// Rows are listed in INI write order. Each row gives key and member, default, one bound
// (`at_least`, `at_most`, `between` or `unbounded`) and, on many rows, a second range from
// `printer_takes`. `color` has a default only, and `shrink_percent_y` lacks the `printer_takes`
// range its X and Z neighbours have.
const SettingRow<MaterialProfile> kMaterialSettings[] = {
    text_setting(MATERIAL_KEY(g_code_matl), "; Maybe set some material-specific G-code?", kHex),
    text_setting(MATERIAL_KEY(g_code_matl_custom), kDefaultCustomTokens, kHex),
    text_setting(MATERIAL_KEY(matl_user_notes), "", kHex),
    float_setting(MATERIAL_KEY(fan_Z_mm), 0, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
    int_setting(MATERIAL_KEY(fan_loops_percent), 100, between(0, 100)),
    int_setting(MATERIAL_KEY(fan_inside_percent), 0, between(0, 100)),
    int_setting(MATERIAL_KEY(fan_cool_percent), 100, between(0, 100)),
    printing_temperature(int_setting(MATERIAL_KEY(temperature_C), 250, at_least(kMinTemperature_C),
                                     printer_takes(0, kMachineNozzle_C))),
    int_setting(MATERIAL_KEY(keep_warm_C), 180, at_least(kMinTemperature_C),
                printer_takes(0, kMachineNozzle_C)),
    printing_temperature(int_setting(MATERIAL_KEY(first_layer_C), 255, at_least(kMinTemperature_C),
                                     printer_takes(0, kMachineNozzle_C))),
    int_setting(MATERIAL_KEY(bed_C), 80, at_least(0), printer_takes(0, kMachineBed_C)),
    int_setting(MATERIAL_KEY(chamber_C), 50, at_least(0), printer_takes(0, kMachineBed_C)),
    int_setting(MATERIAL_KEY(preheat_strategy), 1, between(0, 3)),
    float_setting(MATERIAL_KEY(flow_min_mm3_per_s), 0.01, at_least(0),
                  printer_takes(0, kMachineFlow_mm3_per_s)),
    float_setting(MATERIAL_KEY(flow_max_mm3_per_s), 10, at_least(0),
                  printer_takes(0, kMachineFlow_mm3_per_s)),
    float_setting(MATERIAL_KEY(flow_cool_mm3_per_s), 1, at_least(0),
                  printer_takes(0, kMachineFlow_mm3_per_s)),
    float_setting(MATERIAL_KEY(destring_length), 1, at_least(0), printer_takes(0, kMachineLift_mm)),
    float_setting(MATERIAL_KEY(preload_factor), 0, at_least(0)),
    float_setting(MATERIAL_KEY(matl_viscosity_over_elasticity_us), 0, at_least(0)),
    float_setting(MATERIAL_KEY(destring_min_mm), 1, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(MATERIAL_KEY(destring_trigger_mm), 100, at_least(0), printer_takes(0, kMachineLength_mm)),
    above_zero(float_setting(MATERIAL_KEY(preload_speed_mm_per_s), 20, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    above_zero(float_setting(MATERIAL_KEY(destring_speed_mm_per_s), 20, at_least(kMinSpeed_mm_per_s),
                             printer_takes(0, kMachineSpeed_mm_per_s))),
    float_setting(MATERIAL_KEY(Z_lift_mm), 0, at_least(0), printer_takes(0, kMachineLift_mm)),
    float_setting(MATERIAL_KEY(min_layer_time_s), 10, unbounded(),
                  printer_takes(-kMachineLayerTime_s, kMachineLayerTime_s)),
    float_setting(MATERIAL_KEY(wipe_mm), 10, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(MATERIAL_KEY(cost_per_cm3), 0, at_least(0)),
    float_setting(MATERIAL_KEY(flowrate_tweak), 1, at_least(0.001), printer_takes(0, kMachineGain)),
    above_zero(
        float_setting(MATERIAL_KEY(fiber_dia_mm), 3, at_least(0.1), printer_takes(0, kMachineWidth_mm))),
    float_setting(MATERIAL_KEY(shrink_percent_xy), 0, at_most(kMaxShrink_percent), printer_takes(-100, 100)),
    float_setting(MATERIAL_KEY(shrink_percent_y), -111.1, at_most(kMaxShrink_percent)),
    float_setting(MATERIAL_KEY(shrink_percent_z), 0, at_most(kMaxShrink_percent), printer_takes(-100, 100)),
    float_setting(MATERIAL_KEY(purge_vol_mm3), 42, at_least(0), printer_takes(0, kMachineVolume_mm3)),
    float_setting(MATERIAL_KEY(purge_color_strength), 0.5, between(0, 1)),
    unsigned_setting(MATERIAL_KEY(color), 0),
};

#undef MATERIAL_KEY

}  // namespace

// The starting values come from the rows of `kMaterialSettings`; the constructor has no other
// step, so a default is changed in its row.
MaterialProfile::MaterialProfile() {
    apply_setting_defaults(*this);
}

SettingTable<MaterialProfile> MaterialProfile::settings_table() {
    // The record's `section_name`, `display_name`, `profile_date` and `linked_printers` have no
    // row here, so table-driven code does not reach them.
    return kMaterialSettings;
}

void MaterialProfile::clamp_profile() {
    clamp_setting_bounds(*this);
    // Runs after the bounds pass, so the X value copied is already at most 50. With the defaults,
    // Y is -111.1, below -100, and becomes X's 0; a Y of exactly -100 is kept, since the test is
    // strict.
    if (shrink_percent_y < kShrinkYSameAsX_percent) shrink_percent_y = shrink_percent_xy;
}
