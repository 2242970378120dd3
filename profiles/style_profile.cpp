/*
 * Holds the style profile's row table, its default construction and its clamping. The
 * kStyleSettings rows give each setting's key, default and bounds, in INI write order. The
 * constructor hands the record to apply_setting_defaults. clamp_profile hands it to
 * clamp_setting_bounds and then applies two rules the rows do not express: rounding num_loops and
 * resetting stacking under adaptive layers.
 */
#include "profiles/style_profile.h"

#include <algorithm>
#include <cmath>

#include "profiles/profile_ini.h"

namespace {

// Each row's key is the field name itself, so renaming a field changes the INI key it reads and
// writes.
#define STYLE_KEY(name) #name, &StyleProfile::name

// Lower bound for both extrusion widths. The slice snapshot divides by extrusion_width_mm, so
// clamping keeps that divisor above zero.
constexpr double kMinWidth_mm = 0.005;

// The INI order follows this array, not the struct: quality_percentage is written first, although
// the struct declares extrusion_width_mm first.
const SettingRow<StyleProfile> kStyleSettings[] = {
    float_setting(STYLE_KEY(quality_percentage), 50, between(0, 100)),
    nonzero_length(float_setting(STYLE_KEY(layer_thickness_mm), 0.25, unbounded(),
                                 printer_takes(-kMachinePercent, kMachineWidth_mm))),
    float_setting(STYLE_KEY(max_layer_thickness_mm), 0, unbounded(),
                  printer_takes(-kMachinePercent, kMachineWidth_mm)),
    float_setting(STYLE_KEY(first_layer_thickness_mm), 0, unbounded(),
                  printer_takes(-kMachinePercent, kMachineWidth_mm)),
    float_setting(STYLE_KEY(unsupported_stepover_mm), 0.25, unbounded(),
                  printer_takes(-kMachinePercent, kMachineWidth_mm)),
    float_setting(STYLE_KEY(supported_stepover_mm), 0.25, unbounded(),
                  printer_takes(-kMachinePercent, kMachineWidth_mm)),
    above_zero(float_setting(STYLE_KEY(extrusion_width_mm), 0.5, at_least(kMinWidth_mm),
                             printer_takes(0, kMachineWidth_mm))),
    float_setting(STYLE_KEY(num_loops), 3, at_least(0)),  // then rounded to hundredths
    float_setting(STYLE_KEY(skin_thickness_mm), 0.8, at_least(0), printer_takes(0, kMachineLength_mm)),
    above_zero(float_setting(STYLE_KEY(infill_extrusion_width), 0.5, at_least(kMinWidth_mm),
                             printer_takes(0, kMachineWidth_mm))),
    int_setting(STYLE_KEY(infill_density_denominator), 4, at_least(0)),
    int_setting(STYLE_KEY(stacked_layers), 1, at_least(1)),
    int_setting(STYLE_KEY(use_corners), 1),
    int_setting(STYLE_KEY(force_joint_layers), 0),
    int_setting(STYLE_KEY(loops_insideout), 0),
    int_setting(STYLE_KEY(join_perimeter_loop), 1),
    int_setting(STYLE_KEY(infill_st_oct_rnd), 1),
    int_setting(STYLE_KEY(travel_mode), 1),
    float_setting(STYLE_KEY(inset_surface_xy_mm), 0, at_least(0), printer_takes(0, kMachineLength_mm)),
    float_setting(STYLE_KEY(seam_jitter_degrees), 0, between(0, 360)),
    float_setting(STYLE_KEY(seam_depth_scaler), 1, between(0, 1)),
    float_setting(STYLE_KEY(seam_gap_scaler), 1, between(0, 4)),
    float_setting(STYLE_KEY(seam_angle_degrees), 45, between(0, 360)),
    float_setting(STYLE_KEY(crowning_threshold_mm), 1, unbounded(),
                  printer_takes(-kMachineLength_mm, kMachineLength_mm)),
};

#undef STYLE_KEY

}  // namespace

StyleProfile::StyleProfile() {
    apply_setting_defaults(*this);
}

SettingTable<StyleProfile> StyleProfile::settings_table() {
    return kStyleSettings;
}

void StyleProfile::clamp_profile() {
    // Bounds come first, so the rounding below sees num_loops already at 0 or more.
    clamp_setting_bounds(*this);
    // Hundredths, rounded half up; in double precision so that no value overflows a conversion.
    const double hundredths = std::trunc(100.0 * static_cast<double>(num_loops) + 0.5);
    num_loops = static_cast<float>(std::max(0.0, hundredths * 0.01));
    // Adaptive layers and stacked infill do not mix; the stored numbers (percent codes included) decide.
    if (max_layer_thickness_mm > layer_thickness_mm) stacked_layers = 1;
}
