// The slice settings snapshot: the fixed record of numbers and flags that slicing reads.
//
// `make_slice_settings` merges the current printer, style and support profiles, the material of the
// printer's model extruder and two settings-window controls into one plain value in which the
// percent-coded lengths are already millimetres. Slicing works on a copy; a copy stored with each sliced
// model is compared with the current snapshot (`settings_equal`) to decide whether the model must be sliced
// again; the G-code writer prints it with `write_used_settings`. The 52 fields, their order, kinds and
// defaults are the rows of `SliceSettings::settings_table()`, whose keys are the field names.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/setting_table.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

// "No height limit" of `support_Z_max_mm` and `sheathe_z_max_mm`: the float nearest to 1e20.
constexpr float kNoHeightLimit_mm = 1e20f;

struct SliceSettings {
    float layer_thickness_mm;
    float max_layer_thickness_mm;  // 0 = no adaptive layers
    float first_layer_thickness_mm;
    float unsupported_stepover_mm;
    float supported_stepover_mm;
    float extrusion_width;  // mm; the width percent codes refer to
    float num_ISOs;         // perimeter and loop contours, may be fractional
    float wall_thickness;   // skin thickness, mm
    int infill_style;       // sparse infill of density 1 / code; 0 or less = hollow
    int support_style;      // `SupportLevel` 0 off .. 6
    bool use_lower_interface;
    bool solid_interface;
    float support_angle;  // degrees from vertical
    float destring_min_mm;
    int stacked_infill_layers;
    int raft_style;  // support `raft_mode`
    bool raft_sees_prime_paths;
    int raft_extra_interface_layers;
    int raft_extra_interface_bond;
    int brim_latch;
    float raft_hi_stride_mm;  // whole multiples of `extrusion_width`; 0 without raft
    float raft_lo_stride_mm;
    float oversample_res_mm;
    float crowning_threshold_mm;
    int loops_insideout;
    int join_perimeter_loop;
    float solid_loop_overlap_fraction;
    float inflate_raft_mm;
    float inflate_support_mm;
    float model_support_gap_mm;
    float model_interface_gap_mm;
    float brim_mm;
    float brim_ht_mm;  // negative: brim without fillet
    float brim_gap_mm;
    int infill_st_oct_rnd;
    int travel_mode;
    float support_Z_max_mm;  // `kNoHeightLimit_mm` = no limit
    float sheathe_z_max_mm;  // `kNoHeightLimit_mm` = no limit; not in the dump
    int support_sheathe_off_main_both_int;
    float inset_surface_xy_mm;
    float seam_jitter_degrees;
    float seam_depth_scaler;
    float seam_gap_scaler;
    float seam_angle_degrees;
    bool seam_use_corners;
    bool force_joint_layers;
    float interface_band_mm;
    int skip_N_support_layers;
    float interface_angle_deg;
    float interface_stride_mm;
    float printer_z_step_mm;
    bool model_and_int_share_ext;

    // Every field at its default.
    SliceSettings();

    // The 52 fields in order, with their defaults.
    static SettingTable<SliceSettings> settings_table();

    // True when every field agrees: floats differ only when one is less or greater than the other (a NaN
    // matches anything), ints and flags must be equal.
    bool settings_equal(const SliceSettings& other) const;
    // Writes every field but `sheathe_z_max_mm` as a setting comment line ("; layer_thickness_mm = 0.25"),
    // in field order. Nothing when `file` is null.
    void write_used_settings(std::FILE* file) const;
};

// The settings-window controls that the snapshot reads besides the profiles.
struct SliceSettingsControls {
    int prime_pillar_choice = 0;     // index of the "Prime Pillar / Wall" choice (bound to
                                     // `prime_pillar_mode`)
    float oversample_res_mm = 0.1f;  // "Oversample Resolution [mm]"
};

// Builds the snapshot from the profiles (`model_material` = the material of the printer's `model_ext`
// extruder). The style and support are taken as clamped copies, so an unclamped record cannot give a
// zero width or an out-of-range code; percent codes are resolved last.
SliceSettings make_slice_settings(const PrinterProfile& printer, const MaterialProfile& model_material,
                                  StyleProfile style, SupportProfile support,
                                  const SliceSettingsControls& controls);

// The sparse infill code of an infill density denominator: 0..9 give 1, 2, 3, 4, 5, 6, 8, 10, 20, 40;
// 10 gives 0 and larger values less (hollow). Negative values count as 0.
int infill_style_code(int infill_density_denominator);
