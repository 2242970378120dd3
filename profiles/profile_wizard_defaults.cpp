/*
 * Fills a profile of each kind from a few wizard answers. Each `apply_wizard` overwrites a fixed
 * set of fields from built-in G-code templates, per-family material constants or a style preset,
 * with sizes scaled by the nozzle diameter where they depend on it. Every one calls
 * `clamp_profile()` last, so what it set is brought within the kind's bounds. Fields a wizard does
 * not assign keep what the record held before. G-code texts and the material notes are stored
 * hex-encoded through `hex_encode_text`.
 */
#include "profiles/profile_wizard_defaults.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "profiles/hex_text.h"
#include "profiles/internal/printer_extruder_fields.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"
#include "profiles/text_helpers.h"

namespace {

// ---- Printer templates ----

constexpr std::string_view kPrefixStart = "; [mm] mode\nG21\n; Absolute position mode\nG90\n";
// Firmware 1 adds the relative line and firmware 2 and above the absolute one. Firmware 0 or below
// gets neither.
constexpr std::string_view kRelativeExtruderMode = "; Relative Extruder mode\nM83\n";
constexpr std::string_view kAbsoluteExtruderMode = "; Absolute Extruder mode\nM82\n";
// The <BED> and <BOX> markers stay in the stored text as written, and the chamber lines are
// commented out.
constexpr std::string_view kPrefixBedAndHome =
    "; Start heating the Bed\nM140 S<BED>\n; Home the axes\nG28\n; Wait till the Bed is heated\n"
    "M190 S<BED>\n; Heated chamber G-code is not universal\n;M141 S<BOX>\n;M191 S<BOX>\n";
constexpr const char* kPostfix =
    "; All extruders are retired\n; Move the head up / bed down\nG91\nG1 Z+10\nG90\n"
    "; turn off the bed & chamber (machine specific)\nM140 S0\n;M141 S0\n; FILL THIS IN AS NEEDED";
constexpr const char* kPause =
    "; Pause then Resume\n; usually M0 (typical) or M1 (less common) or M226 (least portable)\nM0\n";

// Templates of one dialect family.
struct DialectTemplates {
    // Each template goes to the `g_code_*` field of the same name. `preheat` is used only with
    // more than one extruder.
    const char* preheat;
    const char* warm;
    const char* same_warm;
    const char* same_cool;
    const char* cool;
};

// The extruder-speed dialect (firmware type 0).
constexpr DialectTemplates kExtruderSpeedTemplates = {
    "; heat the (next, then current) extruder without waiting\n;M<EXT+1>04 S<TEMP>\n"
    "; Uncomment the previous line to enable preheat\n",
    "; Select extruder, warm and wait, purge\nG4 P0\nM<EXT+1>04 S<TEMP>\nM542\nM55<EXT+1> P32000 "
    "S900\nM543\n",
    "; Same extruder, warm\nG4 P0\nM<EXT+1>04 S<TEMP>\n",
    "; Same extruder, cooling down\nG4 P0\nM<EXT+1>04 S<TEMP>\n",
    "; Same extruder, about to deselect, retract before cooling down\nM542\nM56<EXT+1> P6400 S900\nM543\n"
    "; Cool\nG4 P0\nM<EXT+1>04 S<TEMP>\n",
};

// The 5D dialects (and a firmware type that was not chosen).
constexpr DialectTemplates k5DTemplates = {
    "; heat the (next, then current) extruder without waiting\n;M104 S<TEMP> T<EXT+0>\n"
    "; Uncomment the previous line to enable preheat\n",
    "; Head to the start of the next path\nG1 X<NEXTX> Y<NEXTY> F6000\nG4 P0\n; Select the Tool (extruder)\n"
    "T<EXT+0>\n; Correct position for multi-nozzle\nG1 X<NEXTX> Y<NEXTY> F6000\nG4 P0\n"
    "; Set temp and then wait\nM104 S<TEMP>\nM109 S<TEMP>\n; PURGE OR PRIME HERE IF DESIRED\n",
    "; Move to the start of the next path\nG1 X<NEXTX> Y<NEXTY> F6000\nG4 P0\n; Same extruder, warm and "
    "wait\n"
    "M104 S<TEMP>\nM109 S<TEMP>",
    "; Same extruder, cool (no wait)\nG4 P0\nM104 S<TEMP>\n",
    "; Same extruder, about to deselect, maybe retract before cooling down\n; RETRACT HERE IF YOU WANT\n"
    "G4 P0\nM104 S<TEMP>\n",
};

// Used when the steps-per-mm answer is 1 or less, in which case the minimum segment length is 0.
constexpr float kDefaultXYSteps_per_mm = 200.0f;
// The minimum segment length is this many motor steps. An answer of 80 steps/mm gives 2 / 80 =
// 0.025 mm.
constexpr float kMotorStepsPerSegment = 2.0f;

// ---- Material families ----

struct MaterialFamily {
    // Only the label's second byte is matched. "PLA" gives 'L' and the first row, and "PETG" gives
    // 'E'.
    char second_character;  // of the family label; 0 = any other
    float viscosity_over_elasticity_us;
    float preload_speed_mm_per_s;
    int fan_percent[3];             // loops, inside, cool; without a heated chamber
    int fan_percent_heated_box[3];  // the same with a heated chamber
};

// The rows are searched in order. The zero row matches only labels shorter than two bytes.
constexpr MaterialFamily kMaterialFamilies[] = {
    {'L', 0.75f, 25, {40, 40, 50}, {75, 75, 100}},    // PLA
    {'B', 0.45f, 20, {0, 0, 50}, {50, 50, 100}},      // ABS / ASA
    {'I', 0.25f, 15, {0, 0, 0}, {50, 50, 50}},        // HIPS
    {'E', 0.85f, 25, {60, 60, 60}, {100, 100, 100}},  // PET-G
    {'y', 1.5f, 25, {0, 0, 0}, {30, 30, 30}},         // Nylon
    {'P', 5.0f, 30, {50, 50, 50}, {100, 100, 100}},   // TPU / TPE
    {0, 0.15f, 15, {25, 25, 25}, {50, 50, 50}},       // Other
};

const MaterialFamily& material_family(std::string_view label) {
    const char second = label.size() >= 2 ? label[1] : '\0';
    for (const MaterialFamily& family : kMaterialFamilies) {
        if (family.second_character == second) return family;
    }
    // Reached when the second byte names no row ("ABC" gives 'B', but "XYZ" gives 'Y', which is
    // none). It falls back to the same last row.
    return kMaterialFamilies[std::size(kMaterialFamilies) - 1];
}

// Whole degrees: truncated toward zero, kept within int (NaN gives 0).
int whole_degrees(double degrees) {
    // NaN is the only value unequal to itself.
    if (!(degrees == degrees)) return 0;
    // Truncation goes toward zero: 215.9 gives 215 and -3.7 gives -3. Values at or past the int
    // limits saturate instead of overflowing the cast.
    const double truncated = std::trunc(degrees);
    if (truncated >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (truncated <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(truncated);
}

// ---- Style presets ----

struct StylePreset {
    int infill_density_denominator;
    int infill_st_oct_rnd;
    // These preset values are negative codes, stored unchanged into the `_mm` thickness fields,
    // like `kHalfWidthPercentCode`.
    float layer_thickness_percent_code;
    float max_layer_thickness_percent_code;
    float num_loops;
    // Multiplied by the nozzle diameter: 1.75 with a 0.4 mm nozzle gives 0.7 mm.
    float skin_factor;  // skin thickness in nozzle diameters
};

// Default, draft, strong, fine, solid; any other type is the default.
constexpr StylePreset kStylePresets[] = {
    {4, 2, -33, -67, 2.5f, 1.75f}, {7, 3, -50, -75, 2.5f, 1.75f}, {3, 2, -33, -67, 6.5f, 5.75f},
    {4, 2, -25, -50, 2.5f, 1.75f}, {0, 2, -33, -67, 2.5f, 1.75f},
};

constexpr float kHalfWidthPercentCode = -50;

}  // namespace

void PrinterProfile::apply_wizard(int extruder_count, int firmware, float bed_x_mm, float bed_y_mm,
                                  float bed_z_mm, bool origin_in_centre, bool is_round_bed,
                                  float xy_steps_per_mm_answer, float z_steps_per_mm,
                                  float nozzle_diameter_mm, float nozzle_bore_length_mm,
                                  float drive_length_mm) {
    std::string prefix(kPrefixStart);
    if (firmware == 1) prefix += kRelativeExtruderMode;
    if (firmware >= 2) prefix += kAbsoluteExtruderMode;
    prefix += kPrefixBedAndHome;

    const bool extruder_speed_dialect = firmware == 0;
    const DialectTemplates& dialect = extruder_speed_dialect ? kExtruderSpeedTemplates : k5DTemplates;
    // Only firmware 0 uses the extruder-speed templates and takes 1 here. Every other value, a
    // negative one included, takes the 5D templates.
    g4p_uses_seconds = extruder_speed_dialect ? 1 : 0;

    g_code_prefix = hex_encode_text(prefix);
    // A count of 1 or less gets an empty preheat.
    g_code_preheat = hex_encode_text(extruder_count <= 1 ? "" : dialect.preheat);
    g_code_warm = hex_encode_text(dialect.warm);
    g_code_same_warm = hex_encode_text(dialect.same_warm);
    g_code_same_cool = hex_encode_text(dialect.same_cool);
    g_code_cool = hex_encode_text(dialect.cool);
    g_code_N_layers = hex_encode_text("");
    g_code_postfix = hex_encode_text(kPostfix);
    g_code_pause = hex_encode_text(kPause);

    firmware_type = firmware;
    bed_size_x_mm = bed_x_mm;
    bed_size_y_mm = bed_y_mm;
    bed_size_z_mm = bed_z_mm;
    num_extruders = extruder_count;
    // PWM fan control is on for any firmware above 0.
    fan_pwm = firmware > 0 ? 1 : 0;
    // With the origin at a corner the offset is half the bed, so a 200 mm bed gives 100 mm. A
    // centred origin needs none.
    bed_offset_x_mm = origin_in_centre ? 0.0f : bed_x_mm / 2;
    bed_offset_y_mm = origin_in_centre ? 0.0f : bed_y_mm / 2;
    round_bed = is_round_bed;
    // An answer of 1 or less, 0 and negatives included, is taken as unknown.
    if (xy_steps_per_mm_answer <= 1) {
        xy_steps_per_mm = kDefaultXYSteps_per_mm;
        min_seg_len_mm = 0;
    } else {
        xy_steps_per_mm = xy_steps_per_mm_answer;
        min_seg_len_mm = kMotorStepsPerSegment / xy_steps_per_mm_answer;
    }
    // Steps per mm become mm per step, so 400 gives 0.0025 mm. An answer of 0 or less gives 0
    // instead of a division.
    z_step_mm = z_steps_per_mm > 0 ? 1.0f / z_steps_per_mm : 0.0f;
    // All four extruder slots get the same nozzle values whatever `extruder_count` is, so raising
    // the count later finds them filled.
    for (int i = 0; i < 4; ++i) {
        this->*printer_extruder_fields::kNozzleDiameters_mm[i] = nozzle_diameter_mm;
        this->*printer_extruder_fields::kNozzleLengths_mm[i] = nozzle_bore_length_mm;
        this->*printer_extruder_fields::kDriveLengths_mm[i] = drive_length_mm;
        this->*printer_extruder_fields::kGains[i] = 1.0f;
    }
    solid_loop_overlap_fraction = 0.1f;
    // Clamping comes last, so every field set above is in bounds before the record is used.
    clamp_profile();
}

void MaterialProfile::apply_wizard(const char* family_label, float filament_diameter_mm,
                                   float print_temperature_C, float bed_temperature_C, bool heated_chamber) {
    // A null label leaves viscosity, preload speed and the three fans as they were. The notes then
    // name no material.
    if (family_label) {
        const MaterialFamily& family = material_family(family_label);
        // The heated-chamber fan set is chosen by the answer, not by `chamber_C`.
        const int* fans = heated_chamber ? family.fan_percent_heated_box : family.fan_percent;
        matl_viscosity_over_elasticity_us = family.viscosity_over_elasticity_us;
        preload_speed_mm_per_s = family.preload_speed_mm_per_s;
        fan_loops_percent = fans[0];
        fan_inside_percent = fans[1];
        fan_cool_percent = fans[2];
    }
    // Both material G-code texts are emptied, whatever the label.
    g_code_matl.clear();
    g_code_matl_custom.clear();
    std::string note = "Material Profile Wizard\n> Material: ";
    if (family_label) {
        note += family_label;
        note += "\n> Filament diameter = " + format_float_text(filament_diameter_mm) + " [mm]\n";
        note += "> Extrusion temperature = " + format_float_text(print_temperature_C) + " [C]\n";
    }
    matl_user_notes = hex_encode_text(note);

    fan_Z_mm = 1.5f;
    // Adding 0.5 before truncating rounds a positive temperature to the nearest degree: 214.6
    // gives 215. Keep-warm rounds three quarters the same way (200 gives 150.5, then 150). The bed
    // is truncated only (60.9 gives 60), and the chamber takes a truncated quarter (230 gives 57).
    temperature_C = whole_degrees(print_temperature_C + 0.5f);
    first_layer_C = temperature_C;
    keep_warm_C = whole_degrees(0.75f * print_temperature_C + 0.5f);
    bed_C = whole_degrees(bed_temperature_C);
    chamber_C = heated_chamber ? whole_degrees(0.25f * print_temperature_C) : 0;
    fiber_dia_mm = filament_diameter_mm;

    flow_min_mm3_per_s = 0.1f;
    flow_max_mm3_per_s = 10;
    flow_cool_mm3_per_s = 1;
    destring_length = 1;
    destring_min_mm = 2.5f;
    destring_trigger_mm = 10;
    // This must follow the family block, because it scales the preload speed just set: PLA's 25
    // gives 31.25. With a null label it scales the speed the record already held.
    destring_speed_mm_per_s = 1.25f * preload_speed_mm_per_s;
    preheat_strategy = 3;
    // White: paths drawn in the material's colour stand out on the dark 3D background (black would not).
    color = 0xffffff00;
    Z_lift_mm = 0.05f;
    min_layer_time_s = 10;
    wipe_mm = 0;
    cost_per_cm3 = 0.04f;
    flowrate_tweak = 1;
    shrink_percent_xy = 0;
    shrink_percent_y = 0;
    shrink_percent_z = 0;
    clamp_profile();
}

void StyleProfile::apply_wizard(float nozzle_diameter_mm, int print_type) {
    const float n = nozzle_diameter_mm;
    extrusion_width_mm = n;
    // The three widths take the negative code -50 and not millimetres. Only the extrusion width
    // and the values derived from `n` below are in mm.
    first_layer_thickness_mm = kHalfWidthPercentCode;
    unsupported_stepover_mm = kHalfWidthPercentCode;
    supported_stepover_mm = kHalfWidthPercentCode;
    quality_percentage = 50;
    travel_mode = 1;

    // Out-of-range types, negatives included, use row 0. print_type 1 picks draft: denominator 7,
    // pattern 3 and codes -50 and -75.
    const bool known_type = print_type >= 0 && print_type < static_cast<int>(std::size(kStylePresets));
    const StylePreset& preset = kStylePresets[known_type ? print_type : 0];
    infill_density_denominator = preset.infill_density_denominator;
    infill_st_oct_rnd = preset.infill_st_oct_rnd;
    layer_thickness_mm = preset.layer_thickness_percent_code;
    max_layer_thickness_mm = preset.max_layer_thickness_percent_code;
    num_loops = preset.num_loops;

    stacked_layers = 1;
    use_corners = 1;
    force_joint_layers = 0;
    loops_insideout = 1;
    join_perimeter_loop = 1;
    inset_surface_xy_mm = 0;
    skin_thickness_mm = preset.skin_factor * n;
    seam_jitter_degrees = 0;
    seam_depth_scaler = 1;
    seam_gap_scaler = 0;
    // These scale with the nozzle: n = 0.4 gives infill width 0.5 mm and crowning threshold 0.8
    // mm.
    infill_extrusion_width = 1.25f * n;
    seam_angle_degrees = 45;
    crowning_threshold_mm = 2 * n;
    clamp_profile();
}

void SupportProfile::apply_wizard(float nozzle_diameter_mm, int support_type, bool use_raft, bool large_parts,
                                  bool many_parts, int brim_type) {
    const float n = nozzle_diameter_mm;
    support_sheathe = large_parts ? 1 : 0;
    // No support gives density 0. Otherwise large parts get 2 and smaller parts 4.
    if (support_type == kNoSupport)
        support_density = 0;
    else
        support_density = large_parts ? 2 : 4;
    // Only separate support uses the lower interface, and it also gets the smaller interface gap
    // code, -75 instead of -100.
    use_lower_interface = support_type == kSeparateSupport ? 1 : 0;
    solid_interface = 0;
    support_inflate_mm = n;
    support_gap_mm = -100;
    interface_gap_mm = support_type == kSeparateSupport ? -75 : -100;

    pillar_placement = 3;
    raft_mode = use_raft ? 2 : 0;            // grid raft
    prime_pillar_mode = many_parts ? 2 : 4;  // short pillar, else short wall
    sheathe_z_max_mm = 5 * n;
    support_angle_deg = 50;
    support_z_max_mm = -1;
    brim_fillet = 0;

    raft_inflate_mm = 2 * n;
    raft_hi_stride_mm = 2 * n;
    raft_hi_thick_mm = 0.5f * n;
    raft_hi_width_mm = n;
    raft_lo_stride_mm = 4 * n;
    raft_lo_thick_mm = n;
    raft_lo_width_mm = 2 * n;

    brim_mm = 0;
    brim_ht_mm = 0;
    brim_gap_mm = 0;
    // The brim fields are zeroed first, so any type other than skirt or brim leaves all three at
    // 0. With n = 0.4 a skirt gets brim_mm 0.4 and gap 1.2, and a brim gets 1.6 with no gap.
    if (brim_type == kSkirt) {
        brim_mm = n;
        brim_gap_mm = 3 * n;
    } else if (brim_type == kBrim) {
        brim_mm = 4 * n;
    }
    interface_band_mm = 2 * n;

    // Same-material support gets a Z gap, a wider stride and narrower lines. Every other type, no
    // support included, gets no Z gap, stride n and width 1.05 n.
    if (support_type == kSameMaterialSupport) {
        interface_Z_gap_mm = 0.1f * n;
        interface_stride_mm = 1.5f * n;
        interface_width_mm = 0.75f * n;
    } else {
        interface_Z_gap_mm = 0;
        interface_stride_mm = n;
        interface_width_mm = 1.05f * n;
    }
    // This reads the width chosen just above, so it must follow that branch. Same-material support
    // with n = 0.4 gives width 0.3 and a first-layer width of 0.45.
    interface_1st_layer_width_mm = 1.5f * interface_width_mm;

    raft_interface_layers = 1;
    raft_interface_bond = 0;
    first_Z_gap_mm = 0;
    brim_latch = 0;
    interface_angle_deg = 30;
    // Clamping comes last, after every nozzle-scaled size is set.
    clamp_profile();
}
