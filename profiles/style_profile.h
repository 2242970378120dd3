// The style profile: how a part is built - layer thicknesses, extrusion widths, loops and skin, sparse
// infill, stacking, seams, crowning, travel and the speed-versus-quality blend.
//
// A plain value record. Its 24 settings are defined once, in INI write order, by the rows of
// `StyleProfile::settings_table()`. Five lengths are percent-coded: a negative value -p in
// `layer_thickness_mm`, `max_layer_thickness_mm`, `first_layer_thickness_mm`, `unsupported_stepover_mm`
// or `supported_stepover_mm` means p percent of `extrusion_width_mm`; the record keeps the code and the
// slice settings snapshot (profiles/slice_settings.h) turns it into millimetres.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "profiles/profile_record.h"
#include "profiles/setting_table.h"

struct StyleProfile : ProfileRecord<StyleProfile> {
    std::string section_name;                   // INI section header as read
    std::string display_name = "sample style";  // key `style_name`
    std::string profile_date;                   // "%Y-%m-%d %H:%M:%S" of the last save
    std::set<std::string> linked_printers;      // printer display names, byte order

    float extrusion_width_mm;
    float layer_thickness_mm;        // percent-coded when negative
    float max_layer_thickness_mm;    // percent-coded; 0 = no adaptive layers
    float first_layer_thickness_mm;  // percent-coded
    float unsupported_stepover_mm;   // percent-coded
    float supported_stepover_mm;     // percent-coded
    float quality_percentage;        // 0 fastest .. 100 most precise
    float num_loops;                 // loops around the perimeter, hundredths
    float skin_thickness_mm;
    float infill_extrusion_width;    // mm
    int infill_density_denominator;  // sparse infill density 1 / (this + 1) via the density table
    int stacked_layers;              // sparse infill and support every this many layers
    int use_corners;                 // seam on a corner where there is one
    int force_joint_layers;          // all models share layer divisions
    int loops_insideout;             // 0 perimeter first, 1 first loop then perimeter, 2 perimeter last
    int join_perimeter_loop;
    int infill_st_oct_rnd;  // 0 straight, 1 octagonal, 2 rounded, 3 cellular
    int travel_mode;        // 0 simple, 1 stay inside, 2 avoid edges
    float inset_surface_xy_mm;
    float seam_jitter_degrees;
    float seam_depth_scaler;
    float seam_gap_scaler;
    float seam_angle_degrees;
    float crowning_threshold_mm;  // negative disables crowning

    static constexpr const char* kNameKey = "style_name";

    // The defaults of every setting.
    StyleProfile();

    bool operator==(const StyleProfile&) const = default;

    // The 24 settings in INI write order.
    static SettingTable<StyleProfile> settings_table();

    // Brings every bounded field into range, rounds `num_loops` to hundredths, resets `stacked_layers`
    // to 1 when layers adapt.
    void clamp_profile();

    // Fills a default record from the style wizard's answers; print type -1 when none chosen.
    void apply_wizard(float nozzle_diameter_mm, int print_type);

    // Defined with the profile lists: clamps, then overwrites the style of the same name (case ignored)
    // in `style_profiles` or appends; returns the stored index.
    int add_or_replace_profile();
};
