/*
 * Turns the current profiles into the flat SliceSettings snapshot and holds that snapshot's row
 * table. settings_equal and write_used_settings both walk the kSliceFields rows, so they cover the
 * same fields in the same order, and settings_table hands the same rows out. make_slice_settings
 * clamps copies of the style and support and copies each field, some only when a raft, support,
 * brim or sheathe is on. It then resolves the percent-coded lengths against the extrusion width
 * and puts a floor under the two support gaps. infill_style_code maps the style's density
 * denominator to the infill code through a fixed table.
 */
#include "profiles/slice_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "profiles/hex_text.h"
#include "profiles/profile_ini.h"

namespace {

// Expands to the key text and the member pointer, so each row's key is exactly its field name, and
// renaming a field renames its key.
#define FIELD(name) #name, &SliceSettings::name

// Row order is the order of settings_equal's checks and of the dump lines. A struct field missing
// from this table is neither compared nor written, so a change to that field alone would not count
// as a settings change.
const SettingRow<SliceSettings> kSliceFields[] = {
    float_setting(FIELD(layer_thickness_mm), 0.25),
    float_setting(FIELD(max_layer_thickness_mm), 0),
    float_setting(FIELD(first_layer_thickness_mm), 0),
    float_setting(FIELD(unsupported_stepover_mm), 0.25),
    float_setting(FIELD(supported_stepover_mm), 0.25),
    float_setting(FIELD(extrusion_width), 0.5),
    float_setting(FIELD(num_ISOs), 3),
    float_setting(FIELD(wall_thickness), 0.51),
    int_setting(FIELD(infill_style), 4),
    int_setting(FIELD(support_style), 0),
    flag_setting(FIELD(use_lower_interface), true),
    flag_setting(FIELD(solid_interface), false),
    float_setting(FIELD(support_angle), 45),
    float_setting(FIELD(destring_min_mm), 0),
    int_setting(FIELD(stacked_infill_layers), 2),
    int_setting(FIELD(raft_style), 0),
    flag_setting(FIELD(raft_sees_prime_paths), false),
    int_setting(FIELD(raft_extra_interface_layers), 0),
    int_setting(FIELD(raft_extra_interface_bond), 0),
    int_setting(FIELD(brim_latch), 0),
    float_setting(FIELD(raft_hi_stride_mm), 1.5),
    float_setting(FIELD(raft_lo_stride_mm), 2.5),
    float_setting(FIELD(oversample_res_mm), 0.1),
    float_setting(FIELD(crowning_threshold_mm), 1),
    int_setting(FIELD(loops_insideout), 0),
    int_setting(FIELD(join_perimeter_loop), 1),
    float_setting(FIELD(solid_loop_overlap_fraction), 0.1),
    float_setting(FIELD(inflate_raft_mm), 2),
    float_setting(FIELD(inflate_support_mm), 2),
    float_setting(FIELD(model_support_gap_mm), 0.5),
    float_setting(FIELD(model_interface_gap_mm), 0.5),
    float_setting(FIELD(brim_mm), 0),
    float_setting(FIELD(brim_ht_mm), 0),
    float_setting(FIELD(brim_gap_mm), 0),
    int_setting(FIELD(infill_st_oct_rnd), 1),
    int_setting(FIELD(travel_mode), 1),
    float_setting(FIELD(support_Z_max_mm), 1e20),
    float_setting(FIELD(sheathe_z_max_mm), 1e20),
    int_setting(FIELD(support_sheathe_off_main_both_int), 0),
    float_setting(FIELD(inset_surface_xy_mm), 0),
    float_setting(FIELD(seam_jitter_degrees), 0),
    float_setting(FIELD(seam_depth_scaler), 1),
    float_setting(FIELD(seam_gap_scaler), 1),
    float_setting(FIELD(seam_angle_degrees), 45),
    flag_setting(FIELD(seam_use_corners), true),
    flag_setting(FIELD(force_joint_layers), false),
    float_setting(FIELD(interface_band_mm), 2),
    int_setting(FIELD(skip_N_support_layers), 0),
    float_setting(FIELD(interface_angle_deg), 30),
    float_setting(FIELD(interface_stride_mm), 1),
    float_setting(FIELD(printer_z_step_mm), 0),
    flag_setting(FIELD(model_and_int_share_ext), false),
};

#undef FIELD

// The field that the settings dump leaves out.
constexpr std::string_view kUndumpedField = "sheathe_z_max_mm";

// Sparse infill codes for density denominators 0..9 (entry n = denominator + 1), and the denominator
// from which on the infill is hollow (the upper end of the Infill Density control is 11).
constexpr std::array<int, 12> kInfillCodes = {1, 1, 2, 3, 4, 5, 6, 8, 10, 20, 40, 100};
// Denominators of 10 (this minus 1) and up skip the table and give 10 - denominator: 10 gives 0
// and 12 gives -2, both hollow.
constexpr int kInfillDensityControlEnd = 11;

// A percent-coded length: a negative value -p is p percent of the extrusion width.
float resolve_percent(float coded_mm, double extrusion_width_mm) {
    // Zero and positive values are already millimetres. For example, -50 with a 0.5 mm width gives
    // 50 * 0.01 * 0.5 = 0.25 mm.
    if (coded_mm >= 0) return coded_mm;
    return static_cast<float>(static_cast<double>(coded_mm) * -0.01 * extrusion_width_mm);
}

// A raft line spacing rounded to a whole number (at least 1) of extrusion widths; in double precision,
// so a huge stride cannot overflow an integer.
float raft_stride(float stride_mm, double extrusion_width_mm) {
    // Rounds half up to whole widths. At a 0.5 mm width, 1.5 mm is 3.0 + 0.5, truncated to 3,
    // giving 1.5 mm, while 0.1 mm gives 0.7, truncated to 0 and raised to 1 width, giving 0.5 mm.
    // A zero or negative stride also ends at one width.
    const double widths =
        std::max(1.0, std::trunc(static_cast<double>(stride_mm) / extrusion_width_mm + 0.5));
    // The cap keeps the narrowing cast within float range.
    return static_cast<float>(
        std::min(widths * extrusion_width_mm, double{std::numeric_limits<float>::max()}));
}

float no_limit_when_negative(float height_mm) {
    // Any negative height, such as -1, means no limit and becomes kNoHeightLimit_mm; zero stays
    // zero.
    return height_mm < 0 ? kNoHeightLimit_mm : height_mm;
}

}  // namespace

SliceSettings::SliceSettings() {
    apply_setting_defaults(*this);
}

SettingTable<SliceSettings> SliceSettings::settings_table() {
    return kSliceFields;
}

bool SliceSettings::settings_equal(const SliceSettings& other) const {
    for (const SettingRow<SliceSettings>& row : kSliceFields) {
        // Each row's variant holds a pointer to a float, int or bool member, and this chain picks
        // the comparison for that kind.
        if (const auto* real = std::get_if<float SliceSettings::*>(&row.member)) {
            if (this->**real < other.**real || this->**real > other.**real) return false;
        } else if (const auto* integer = std::get_if<int SliceSettings::*>(&row.member)) {
            if (this->**integer != other.**integer) return false;
        } else if (const auto* flag = std::get_if<bool SliceSettings::*>(&row.member)) {
            if (this->**flag != other.**flag) return false;
        }
    }
    return true;
}

void SliceSettings::write_used_settings(std::FILE* file) const {
    if (!file) return;
    for (const SettingRow<SliceSettings>& row : kSliceFields) {
        // Compared by key text, so this skip works only while the FIELD key stays equal to the
        // field's name.
        if (row.key == kUndumpedField) continue;
        // The generic lambda is instantiated for each member-pointer kind, so
        // write_setting_comment receives the field's own float, int or bool value.
        std::visit([&](auto SliceSettings::*member) { write_setting_comment(file, row.key, this->*member); },
                   row.member);
    }
}

int infill_style_code(int infill_density_denominator) {
    // Negative denominators clamp to 0, which gives code 1.
    const int denominator = std::max(0, infill_density_denominator);
    // Written as (end - 1) - denominator so that no sum can overflow.
    if (denominator >= kInfillDensityControlEnd - 1) return kInfillDensityControlEnd - 1 - denominator;
    // Reads entry denominator + 1: denominator 4 reads index 5, giving code 5, and denominator 7
    // reads index 8, giving code 10.
    return kInfillCodes[static_cast<std::size_t>(denominator) + 1];
}

SliceSettings make_slice_settings(const PrinterProfile& printer, const MaterialProfile& model_material,
                                  StyleProfile style, SupportProfile support,
                                  const SliceSettingsControls& controls) {
    // Clamping the by-value copies leaves the caller's profiles untouched and keeps the width at
    // 0.005 mm or more for the divisions and percent codes below.
    style.clamp_profile();
    support.clamp_profile();
    // Any nonzero raft_mode counts as a raft for the interface layers and strides below.
    const bool with_raft = support.raft_mode != 0;
    const double width_mm = style.extrusion_width_mm;  // at least the clamp's minimum, never 0

    SliceSettings s;
    s.layer_thickness_mm = style.layer_thickness_mm;
    s.max_layer_thickness_mm = style.max_layer_thickness_mm;
    s.first_layer_thickness_mm = style.first_layer_thickness_mm;
    s.unsupported_stepover_mm = style.unsupported_stepover_mm;
    s.supported_stepover_mm = style.supported_stepover_mm;
    s.extrusion_width = style.extrusion_width_mm;
    s.num_ISOs = style.num_loops;
    s.wall_thickness = style.skin_thickness_mm;
    s.infill_style = infill_style_code(style.infill_density_denominator);
    s.support_style = support.support_density;
    s.use_lower_interface = support.use_lower_interface >= 1;
    s.solid_interface = support.solid_interface >= 1;
    // Stored 0.1 degree below the profile's angle, so 45 becomes 44.9.
    s.support_angle = support.support_angle_deg - 0.1f;
    s.destring_min_mm = std::max(0.0f, model_material.destring_min_mm);
    // A zero or negative stack count becomes 1.
    s.stacked_infill_layers = style.stacked_layers > 0 ? style.stacked_layers : 1;
    s.raft_style = support.raft_mode;
    // Needs both a positive raft_mode and a prime pillar choice index of 3 or more.
    s.raft_sees_prime_paths = support.raft_mode > 0 && controls.prime_pillar_choice >= 3;
    // Without a raft, the extra interface layers and both strides are 0 rather than the profile's
    // values.
    s.raft_extra_interface_layers = with_raft ? support.raft_interface_layers : 0;
    s.raft_extra_interface_bond = support.raft_interface_bond;
    s.brim_latch = support.brim_latch;
    s.raft_hi_stride_mm = with_raft ? raft_stride(support.raft_hi_stride_mm, width_mm) : 0.0f;
    s.raft_lo_stride_mm = with_raft ? raft_stride(support.raft_lo_stride_mm, width_mm) : 0.0f;
    s.oversample_res_mm = controls.oversample_res_mm;
    s.crowning_threshold_mm = style.crowning_threshold_mm;
    s.loops_insideout = style.loops_insideout;
    s.join_perimeter_loop = style.join_perimeter_loop;
    s.solid_loop_overlap_fraction = printer.solid_loop_overlap_fraction;
    const bool raft_or_prime = with_raft || support.prime_pillar_mode != 0;
    // Raft inflation counts with a raft or with any nonzero prime_pillar_mode; a negative value
    // becomes 0.
    s.inflate_raft_mm = raft_or_prime ? std::max(0.0f, support.raft_inflate_mm) : 0.0f;
    // Support inflation counts only when support_density is nonzero.
    s.inflate_support_mm = support.support_density != 0 ? std::max(0.0f, support.support_inflate_mm) : 0.0f;
    s.model_support_gap_mm = support.support_gap_mm;
    s.model_interface_gap_mm = support.interface_gap_mm;
    s.brim_mm = std::max(0.0f, support.brim_mm);
    const float brim_height_mm = std::max(0.0f, support.brim_ht_mm);
    // The sign carries the fillet choice: a 2 mm height without a fillet is stored as -2. A zero
    // height stays 0 either way, so it carries no fillet choice.
    s.brim_ht_mm = support.brim_fillet == 0 && brim_height_mm > 0 ? -brim_height_mm : brim_height_mm;
    // Tests the clamped profile's brim_mm, so a brim of 0 or less gives no gap.
    s.brim_gap_mm = support.brim_mm > 0 ? std::max(0.0f, support.brim_gap_mm) : 0.0f;
    s.infill_st_oct_rnd = style.infill_st_oct_rnd;
    s.travel_mode = style.travel_mode;
    s.support_Z_max_mm = no_limit_when_negative(support.support_z_max_mm);
    // With support_sheathe 0 the sheathe limit is 0; otherwise a negative limit means none.
    s.sheathe_z_max_mm =
        support.support_sheathe == 0 ? 0.0f : no_limit_when_negative(support.sheathe_z_max_mm);
    s.support_sheathe_off_main_both_int = support.support_sheathe;
    s.inset_surface_xy_mm = style.inset_surface_xy_mm;
    s.seam_jitter_degrees = style.seam_jitter_degrees;
    s.seam_depth_scaler = style.seam_depth_scaler;
    s.seam_gap_scaler = style.seam_gap_scaler;
    s.seam_angle_degrees = style.seam_angle_degrees;
    s.seam_use_corners = style.use_corners != 0;
    s.force_joint_layers = style.force_joint_layers != 0;
    s.interface_band_mm = support.interface_band_mm;
    // Never taken from a profile: always 0 in this snapshot.
    s.skip_N_support_layers = 0;
    s.interface_angle_deg = support.interface_angle_deg;
    s.interface_stride_mm = support.interface_stride_mm;
    s.printer_z_step_mm = printer.z_step_mm;
    // True when the model and support extruder numbers are equal.
    s.model_and_int_share_ext = printer.model_ext == printer.support_ext;

    // Percent codes last, once every field is copied.
    for (float* length : {&s.layer_thickness_mm, &s.max_layer_thickness_mm, &s.first_layer_thickness_mm,
                          &s.unsupported_stepover_mm, &s.supported_stepover_mm, &s.model_support_gap_mm,
                          &s.model_interface_gap_mm}) {
        *length = resolve_percent(*length, width_mm);
    }
    // The floor comes after the percent codes, so a zero, tiny or percent-coded gap still ends at
    // 1% of the width or more; a 0.5 mm width gives 0.005 mm.
    const float least_gap_mm = static_cast<float>(0.01 * width_mm);
    s.model_support_gap_mm = std::max(s.model_support_gap_mm, least_gap_mm);
    s.model_interface_gap_mm = std::max(s.model_interface_gap_mm, least_gap_mm);
    return s;
}
