/*
 * Checks MaterialProfile's INI text and its value limits. The default profile writes a blank line,
 * a section header and 35 settings in a fixed order. Linked printer names form a set written
 * directly after the header, and values given through set_by_key appear in range in to_ini_text
 * without an explicit clamp_profile call. Tests split the output on CRLF with crlf_lines, or
 * search for whole CRLF-bounded lines.
 */
#include "profiles/material_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/hex_text.h"
#include "profiles/profile_ini.h"
#include "tests/profiles/profile_test_text.h"

namespace {

// Expected key of each setting line; entry i is compared with output line i + 2, after the blank
// line and the header.
const std::vector<std::string> kExpectedWriteOrder = {"g_code_matl",
                                                      "g_code_matl_custom",
                                                      "matl_user_notes",
                                                      "fan_Z_mm",
                                                      "fan_loops_percent",
                                                      "fan_inside_percent",
                                                      "fan_cool_percent",
                                                      "temperature_C",
                                                      "keep_warm_C",
                                                      "first_layer_C",
                                                      "bed_C",
                                                      "chamber_C",
                                                      "preheat_strategy",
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
                                                      "min_layer_time_s",
                                                      "wipe_mm",
                                                      "cost_per_cm3",
                                                      "flowrate_tweak",
                                                      "fiber_dia_mm",
                                                      "shrink_percent_xy",
                                                      "shrink_percent_y",
                                                      "shrink_percent_z",
                                                      "purge_vol_mm3",
                                                      "purge_color_strength",
                                                      "color"};

TEST(MaterialProfile, DefaultTextHas35SettingsInWriteOrder) {
    MaterialProfile material;
    EXPECT_EQ(material.shrink_percent_y, -111.1f);
    ASSERT_EQ(MaterialProfile::settings_table().size(), 35u);
    const std::vector<std::string> lines = crlf_lines(material.to_ini_text());
    ASSERT_EQ(lines.size(), 2u + 35u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "[sample material]");
    for (std::size_t i = 0; i < kExpectedWriteOrder.size(); ++i) {
        EXPECT_EQ(lines[i + 2].substr(0, lines[i + 2].find('=')), kExpectedWriteOrder[i]);
    }
    EXPECT_EQ(lines[2 + 30], "shrink_percent_y=0");
    EXPECT_EQ(lines.back(), "color=0");
    // An empty hex text field is written as NULL, matching hex_encode_text of empty text.
    EXPECT_EQ(lines[2 + 2], "matl_user_notes=NULL");
    EXPECT_EQ(hex_decode_text(material.g_code_matl), "; Maybe set some material-specific G-code?");
}

// On success set_by_key returns the key's name. The repeated "B" adds nothing and case is kept
// distinct, leaving 3 names, which are written in byte order: "A", "B", then "a".
TEST(MaterialProfile, LinkedPrintersAreASetWrittenInByteOrder) {
    MaterialProfile material;
    for (const char* name : {"B", "A", "B", "a"})
        EXPECT_STREQ(material.set_by_key("linked_printers", name), "linked_printers");
    EXPECT_EQ(material.linked_printers.size(), 3u);
    const std::string text = material.to_ini_text();
    // find("]") + 1 is the position of the CRLF ending the header, so the linked printers must
    // follow the header directly, ahead of g_code_matl.
    EXPECT_EQ(text.find("\r\nlinked_printers=A\r\nlinked_printers=B\r\nlinked_printers=a\r\ng_code_matl="),
              text.find("]") + 1);
}

struct ClampCase {
    const char* key;
    const char* value;
    const char* expected_line;
};

TEST(MaterialProfile, ClampBringsValuesIntoRange) {
    // Each row uses a fresh profile, so one key's limit cannot affect another. Some values are at
    // the edges: -100 for shrink_percent_y stays as given while 70 becomes 50. min_layer_time_s
    // keeps -4, and the full 32-bit color value is kept unchanged.
    const ClampCase cases[] = {
        {"temperature_C", "5", "temperature_C=10"},
        {"fan_cool_percent", "120", "fan_cool_percent=100"},
        {"fan_inside_percent", "-3", "fan_inside_percent=0"},
        {"preheat_strategy", "-2", "preheat_strategy=0"},
        {"purge_color_strength", "1.5", "purge_color_strength=1"},
        {"purge_color_strength", "-0.2", "purge_color_strength=0"},
        {"shrink_percent_y", "-100", "shrink_percent_y=-100"},
        {"shrink_percent_y", "70", "shrink_percent_y=50"},
        {"fiber_dia_mm", "0", "fiber_dia_mm=0.1"},
        {"flowrate_tweak", "-1", "flowrate_tweak=0.001"},
        {"min_layer_time_s", "-4", "min_layer_time_s=-4"},
        {"color", "4278190080", "color=4278190080"},
    };
    for (const ClampCase& c : cases) {
        MaterialProfile material;
        ASSERT_NE(material.set_by_key(c.key, c.value), nullptr) << c.key;
        // Matching with CRLF on both sides finds whole lines only, so "temperature_C=10" cannot
        // match inside "temperature_C=100".
        EXPECT_NE(material.to_ini_text().find(std::string("\r\n") + c.expected_line + "\r\n"),
                  std::string::npos)
            << c.key << "=" << c.value;
    }
}

// A y shrink below -100 takes the x shrink's value.
TEST(MaterialProfile, ShrinkYBelowMinus100FollowsX) {
    MaterialProfile material;
    material.shrink_percent_y = -150;
    material.shrink_percent_xy = 0.8f;
    material.clamp_profile();
    EXPECT_EQ(material.shrink_percent_y, 0.8f);
    material.shrink_percent_xy = 80;  // clamped first, then copied
    material.shrink_percent_y = -150;
    material.clamp_profile();
    // xy is first limited from 80 to 50 and y then copies it, so y ends at 50 and not 80; the
    // order of these two steps decides the result.
    EXPECT_EQ(material.shrink_percent_y, 50.0f);
}

}  // namespace
