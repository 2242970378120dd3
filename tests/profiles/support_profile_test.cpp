/*
 * Checks SupportProfile, the 34 support settings that to_ini_text writes under "[sample support]"
 * and clamp_profile rewrites. Clamping does more than bound values: it rewrites some raft and
 * prime-pillar mode pairs into a short prime wall. It may also add a brim and gap, so each mode
 * case checks all four outputs together. The other checks cover flag, range and minimum clamps,
 * and show that negative percent codes are left as stored.
 */
#include "profiles/support_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/profile_ini.h"

namespace {

// The order in which to_ini_text writes the keys.
const std::vector<std::string> kExpectedWriteOrder = {"support_sheathe",
                                                      "support_density",
                                                      "use_lower_interface",
                                                      "solid_interface",
                                                      "support_inflate_mm",
                                                      "support_gap_mm",
                                                      "interface_gap_mm",
                                                      "support_angle_deg",
                                                      "support_z_max_mm",
                                                      "sheathe_z_max_mm",
                                                      "raft_mode",
                                                      "prime_pillar_mode",
                                                      "pillar_placement",
                                                      "raft_inflate_mm",
                                                      "raft_hi_stride_mm",
                                                      "raft_hi_thick_mm",
                                                      "raft_hi_width_mm",
                                                      "raft_lo_stride_mm",
                                                      "raft_lo_thick_mm",
                                                      "raft_lo_width_mm",
                                                      "brim_mm",
                                                      "brim_ht_mm",
                                                      "brim_gap_mm",
                                                      "brim_fillet",
                                                      "interface_band_mm",
                                                      "interface_Z_gap_mm",
                                                      "first_Z_gap_mm",
                                                      "raft_interface_layers",
                                                      "raft_interface_bond",
                                                      "brim_latch",
                                                      "interface_angle_deg",
                                                      "interface_stride_mm",
                                                      "interface_width_mm",
                                                      "interface_1st_layer_width_mm"};

TEST(SupportProfile, DefaultTextHas34SettingsInWriteOrder) {
    SupportProfile support;
    ASSERT_EQ(SupportProfile::settings_table().size(), 34u);
    const std::string text = support.to_ini_text();
    std::string expected = "\r\n[sample support]\r\n";
    // Defaults by index. The gaps hold the percent codes -100 and -75, and both height limits hold
    // -1, which the snapshot reads as no limit.
    const char* values[] = {"0", "3", "1",   "0",    "0",    "-100", "-75",  "45",  "-1",  "-1", "0", "0",
                            "3", "2", "1.5", "0.25", "0.35", "2.5",  "0.25", "0.5", "0",   "0",  "0", "1",
                            "2", "0", "0",   "0",    "0",    "0",    "30",   "1",   "0.5", "0.5"};
    for (std::size_t i = 0; i < kExpectedWriteOrder.size(); ++i) {
        expected += kExpectedWriteOrder[i] + "=" + values[i] + "\r\n";
    }
    EXPECT_EQ(text, expected);
}

// Only the two modes and brim_mm are set; every other field keeps its default, so brim_gap_mm
// starts at 0.
struct ModeCase {
    int raft_mode;
    int prime_pillar_mode;
    float brim_mm;
    int expected_raft_mode;
    int expected_prime_pillar_mode;
    float expected_brim_mm;
    float expected_brim_gap_mm;
};

TEST(SupportProfile, SkirtModesBecomeAShortPrimeWall) {
    // In these cases, raft mode 1 always ends at 0 and turns pillar mode 0 into 4. Pillar mode 3
    // becomes 4 and, only when brim_mm is 0, gains a 0.5 mm brim with a 2 mm gap. Out-of-range
    // modes 7 and 9 clamp to 3 and 5.
    const ModeCase cases[] = {
        {1, 0, 0, 0, 4, 0, 0},        // raft skirt without pillar: short wall, and the clamp ends
        {1, 2, 0, 0, 2, 0, 0},        // raft skirt with a pillar: the pillar stays
        {0, 3, 0, 0, 4, 0.5f, 2},     // first-layer skirt: short wall and a brim pushed out
        {0, 3, 1.2f, 0, 4, 1.2f, 0},  // ... keeping an existing brim
        {1, 3, 0, 0, 4, 0.5f, 2},     // both rules
        {7, 9, 0, 3, 5, 0, 0},        // out of range
        {2, 5, 0, 2, 5, 0, 0},
    };
    // A fresh profile per case keeps one case's brim changes out of the next.
    for (const ModeCase& c : cases) {
        SupportProfile support;
        support.raft_mode = c.raft_mode;
        support.prime_pillar_mode = c.prime_pillar_mode;
        support.brim_mm = c.brim_mm;
        support.clamp_profile();
        EXPECT_EQ(support.raft_mode, c.expected_raft_mode) << c.raft_mode << "/" << c.prime_pillar_mode;
        EXPECT_EQ(support.prime_pillar_mode, c.expected_prime_pillar_mode)
            << c.raft_mode << "/" << c.prime_pillar_mode;
        EXPECT_EQ(support.brim_mm, c.expected_brim_mm);
        EXPECT_EQ(support.brim_gap_mm, c.expected_brim_gap_mm);
    }
}

TEST(SupportProfile, FlagsAndBoundsAreClamped) {
    SupportProfile support;
    // Flags clamp to 0 or 1, brim_fillet to 1, interface_band_mm to 10 and the angle to 90. Raft
    // thickness floors at 0.005 and interface width at 0.01.
    support.use_lower_interface = 5;
    support.solid_interface = -2;
    support.brim_fillet = 3;
    support.interface_band_mm = 12;
    support.support_angle_deg = 100;
    support.raft_hi_thick_mm = 0;
    support.interface_width_mm = -1;
    support.support_gap_mm = -150;  // percent codes are not clamped
    support.clamp_profile();
    EXPECT_EQ(support.use_lower_interface, 1);
    EXPECT_EQ(support.solid_interface, 0);
    EXPECT_EQ(support.brim_fillet, 1);
    EXPECT_EQ(support.interface_band_mm, 10.0f);
    EXPECT_EQ(support.support_angle_deg, 90.0f);
    EXPECT_EQ(support.raft_hi_thick_mm, 0.005f);
    EXPECT_EQ(support.interface_width_mm, 0.01f);
    EXPECT_EQ(support.support_gap_mm, -150.0f);
}

}  // namespace
