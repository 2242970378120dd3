/*
 * Checks SliceSettings, the flat snapshot that make_slice_settings builds from the printer,
 * material, style and support profiles plus the window controls. The tests pin its 52-entry table,
 * its defaults, the "; key = value" CR LF dump and settings_equal. Most tests change one profile
 * field and rebuild the snapshot, so each expectation follows one conversion: negative percent
 * codes scaled by the extrusion width, -1 height limits turned into 1e20, flags drawn from several
 * profiles, and the density-to-infill-code table.
 */
#include "profiles/slice_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "profiles/profile_lists.h"
#include "tests/profiles/profile_test_text.h"

namespace {

// Profiles as the settings window holds them, and the snapshot built from them.
struct Inputs {
    PrinterProfile printer;
    MaterialProfile material;
    StyleProfile style;
    SupportProfile support;
    SliceSettingsControls controls;

    // Builds a new snapshot from the current fields on each call, so a test can change one input
    // and call again to see only that change.
    SliceSettings snapshot() const {
        return make_slice_settings(printer, material, style, support, controls);
    }
};

// The first key is layer_thickness_mm and the last is model_and_int_share_ext; the dump below
// follows this same order.
TEST(SliceSettings, FieldsAndDefaultsInOrder) {
    const SliceSettings defaults;
    ASSERT_EQ(SliceSettings::settings_table().size(), 52u);
    EXPECT_EQ(SliceSettings::settings_table().front().key, std::string("layer_thickness_mm"));
    EXPECT_EQ(SliceSettings::settings_table().back().key, std::string("model_and_int_share_ext"));
    EXPECT_EQ(defaults.wall_thickness, 0.51f);
    EXPECT_EQ(defaults.stacked_infill_layers, 2);
    EXPECT_EQ(defaults.support_Z_max_mm, 1e20f);
    EXPECT_TRUE(defaults.use_lower_interface);
    EXPECT_TRUE(defaults.seam_use_corners);
    EXPECT_FALSE(defaults.model_and_int_share_ext);
}

TEST(SliceSettings, DumpWritesEveryFieldButTheSheatheLimit) {
    SliceSettings settings;
    // These values check that the dump prints %g text, exponents included: 1e20 prints as 1e+20
    // and 0.00001 as 1e-05.
    settings.support_Z_max_mm = 1e20f;
    settings.destring_min_mm = 0.00001f;
    const std::string dump = captured_output([&](std::FILE* file) { settings.write_used_settings(file); });
    EXPECT_EQ(dump.substr(dump.size() - 2), "\r\n");
    const std::vector<std::string> lines = crlf_lines(dump);
    // The 52 table entries, less the unwritten sheathe_z_max_mm, give 51 lines.
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "; layer_thickness_mm = 0.25");
    EXPECT_EQ(lines[10], "; use_lower_interface = 1");
    EXPECT_EQ(lines[13], "; destring_min_mm = 1e-05");
    EXPECT_EQ(lines[36], "; support_Z_max_mm = 1e+20");
    EXPECT_EQ(lines[37], "; support_sheathe_off_main_both_int = 0");
    EXPECT_EQ(lines.back(), "; model_and_int_share_ext = 0");
    EXPECT_EQ(dump.find("sheathe_z_max_mm"), std::string::npos);
    settings.write_used_settings(nullptr);  // nothing, no crash
}

TEST(SliceSettings, EqualityComparesEveryFieldAndLetsNaNMatch) {
    const SliceSettings a;
    SliceSettings b;
    EXPECT_TRUE(a.settings_equal(b));
    b.sheathe_z_max_mm = 3;  // not in the dump, still compared
    EXPECT_FALSE(a.settings_equal(b));
    b = a;
    b.model_and_int_share_ext = true;
    EXPECT_FALSE(a.settings_equal(b));
    b = a;
    b.infill_style = 5;
    EXPECT_FALSE(b.settings_equal(a));
    b = a;
    // A NaN field counts as a match: 0.25 against NaN compares equal from either side.
    b.layer_thickness_mm = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(a.settings_equal(b));
    EXPECT_TRUE(b.settings_equal(a));
}

TEST(SliceSettings, PercentCodesBecomeMillimetres) {
    Inputs in;
    in.style.extrusion_width_mm = 0.4f;
    // Negative values are percents of the extrusion width: -50 of 0.4 mm gives 0.2 and -75 gives
    // 0.3. The positive first-layer value stays in millimetres.
    in.style.layer_thickness_mm = -50;
    in.style.max_layer_thickness_mm = -75;
    in.style.first_layer_thickness_mm = 0.3f;
    SliceSettings s = in.snapshot();
    EXPECT_FLOAT_EQ(s.layer_thickness_mm, 0.2f);
    EXPECT_FLOAT_EQ(s.max_layer_thickness_mm, 0.3f);
    EXPECT_FLOAT_EQ(s.first_layer_thickness_mm, 0.3f);
    EXPECT_FLOAT_EQ(s.extrusion_width, 0.4f);

    in.style.extrusion_width_mm = 0.5f;
    // Support gaps scale the same way: -100 of 0.5 gives 0.5 and -75 gives 0.375. A zero gap is
    // not kept and comes out as 0.005.
    in.support.support_gap_mm = -100;
    in.support.interface_gap_mm = -75;
    s = in.snapshot();
    EXPECT_FLOAT_EQ(s.model_support_gap_mm, 0.5f);
    EXPECT_FLOAT_EQ(s.model_interface_gap_mm, 0.375f);
    in.support.support_gap_mm = 0;
    EXPECT_FLOAT_EQ(in.snapshot().model_support_gap_mm, 0.005f);
}

TEST(SliceSettings, HeightLimitsBrimAndRaft) {
    Inputs in;
    // A support limit of -1 becomes 1e20. With support_sheathe 0, the sheathe limit is 0 even
    // though it is set to 7.
    in.support.support_z_max_mm = -1;
    in.support.support_sheathe = 0;
    in.support.sheathe_z_max_mm = 7;
    // With no brim, the gap drops to 0 and the brim height comes out as -2 from 2.
    in.support.brim_mm = 0;
    in.support.brim_gap_mm = 3;
    in.support.brim_fillet = 0;
    in.support.brim_ht_mm = 2;
    // raft_mode 0 zeroes both strides and the extra interface layers. raft_interface_bond and
    // brim_latch still pass through.
    in.support.raft_mode = 0;
    in.support.raft_interface_layers = 3;
    in.support.raft_interface_bond = 1;
    in.support.brim_latch = 1;
    SliceSettings s = in.snapshot();
    EXPECT_EQ(s.support_Z_max_mm, 1e20f);
    EXPECT_EQ(s.sheathe_z_max_mm, 0.0f);
    EXPECT_EQ(s.brim_gap_mm, 0.0f);
    EXPECT_EQ(s.brim_ht_mm, -2.0f);
    EXPECT_EQ(s.raft_hi_stride_mm, 0.0f);
    EXPECT_EQ(s.raft_lo_stride_mm, 0.0f);
    EXPECT_EQ(s.raft_extra_interface_layers, 0);
    EXPECT_EQ(s.raft_extra_interface_bond, 1);
    EXPECT_EQ(s.brim_latch, 1);
    EXPECT_EQ(s.inflate_raft_mm, 0.0f);  // no raft and no prime pillar

    // With the raft on and a 0.5 mm width, the strides 1.3 and 0.1 come out as 1.5 and 0.5, both
    // whole multiples of the width.
    in.support.support_sheathe = 2;
    in.support.sheathe_z_max_mm = -1;
    in.support.raft_mode = 2;
    in.support.raft_hi_stride_mm = 1.3f;
    in.support.raft_lo_stride_mm = 0.1f;
    in.style.extrusion_width_mm = 0.5f;
    // A prime pillar choice sets raft_sees_prime_paths. inflate_raft_mm then takes the support
    // profile's default raft_inflate_mm of 2.
    in.controls.prime_pillar_choice = 3;
    s = in.snapshot();
    EXPECT_EQ(s.sheathe_z_max_mm, 1e20f);
    EXPECT_FLOAT_EQ(s.raft_hi_stride_mm, 1.5f);
    EXPECT_FLOAT_EQ(s.raft_lo_stride_mm, 0.5f);
    EXPECT_EQ(s.raft_extra_interface_layers, 3);
    EXPECT_TRUE(s.raft_sees_prime_paths);
    EXPECT_EQ(s.inflate_raft_mm, 2.0f);
}

TEST(SliceSettings, CopiedFieldsAndDerivedFlags) {
    Inputs in;
    in.material.destring_min_mm = 3;
    in.printer.num_extruders = 2;
    in.printer.model_ext = 1;
    in.printer.support_ext = 1;
    in.printer.z_step_mm = 0.0025f;
    // support_density 0 zeroes the support inflate of 2, and 45 degrees comes out as 44.9.
    // stacked_infill_layers takes the style default of 1, not the snapshot default of 2.
    in.support.support_density = 0;
    in.support.support_inflate_mm = 2;
    in.support.support_angle_deg = 45;
    in.style.infill_density_denominator = 3;
    in.controls.oversample_res_mm = 0.05f;
    const SliceSettings s = in.snapshot();
    EXPECT_EQ(s.destring_min_mm, 3.0f);
    EXPECT_TRUE(s.model_and_int_share_ext);
    EXPECT_EQ(s.printer_z_step_mm, 0.0025f);
    EXPECT_EQ(s.inflate_support_mm, 0.0f);
    EXPECT_FLOAT_EQ(s.support_angle, 44.9f);
    EXPECT_EQ(s.infill_style, 4);
    EXPECT_EQ(s.oversample_res_mm, 0.05f);
    EXPECT_EQ(s.skip_N_support_layers, 0);
    EXPECT_EQ(s.stacked_infill_layers, 1);
}

TEST(SliceSettings, InfillCodesFollowTheDensityTable) {
    // Denominators 0 to 12 index this table directly; for example, 3 gives 4.
    const int expected[] = {1, 2, 3, 4, 5, 6, 8, 10, 20, 40, 0, -1, -2};
    for (int d = 0; d < 13; ++d) EXPECT_EQ(infill_style_code(d), expected[d]) << d;
    // Denominators outside the table are bounded: -5 gives 1 and INT_MAX gives a negative code.
    EXPECT_EQ(infill_style_code(-5), 1);
    EXPECT_LT(infill_style_code(std::numeric_limits<int>::max()), 0);
}

TEST(SliceSettings, UnclampedProfilesGiveFiniteMillimetres) {
    Inputs in;
    in.style.extrusion_width_mm = 0;  // never stored, but the snapshot must not divide by it
    // The 0.005 width floor comes before the percent, so -50 gives 0.0025.
    in.style.layer_thickness_mm = -50;
    in.style.infill_density_denominator = -4;
    in.support.raft_mode = 2;
    in.support.raft_hi_stride_mm = std::numeric_limits<float>::max();
    in.support.raft_lo_stride_mm = std::numeric_limits<float>::quiet_NaN();
    const SliceSettings s = in.snapshot();
    EXPECT_EQ(s.extrusion_width, 0.005f);
    EXPECT_FLOAT_EQ(s.layer_thickness_mm, 0.0025f);
    EXPECT_EQ(s.infill_style, 1);
    EXPECT_TRUE(std::isfinite(s.raft_hi_stride_mm));
    EXPECT_GT(s.raft_hi_stride_mm, 0.0f);
    EXPECT_TRUE(std::isfinite(s.raft_lo_stride_mm));
}

}  // namespace
