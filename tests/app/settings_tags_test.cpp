/*
 * Checks how a widget's tag string is split and matched. A tag is a key, optionally followed by
 * "|", one level digit and a reset code: a bare number for a value, t with text, o with an item
 * number, c for check off, s for check on, f for computed and x for none. The key match compares
 * only the part before "|", ignoring case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/settings_tags.h"

// For example, "fan_cool_percent|1100" takes level 1 from the first digit and the value 100 from
// the rest. "odd|" has a level of 0 with no digit, and a null tag parses like an empty one.
TEST(SettingsTags, ParseTable) {
    const struct {
        const char* tag;
        const char* key;
        bool has_level;
        int level;
        ResetKind reset;
        double number;
        const char* text;
    } rows[] = {
        {nullptr, "", false, 0, ResetKind::none, 0, ""},
        {"", "", false, 0, ResetKind::none, 0, ""},
        {"layer_thickness_mm", "layer_thickness_mm", false, 0, ResetKind::none, 0, ""},
        {"Printer", "Printer", false, 0, ResetKind::none, 0, ""},
        {"support_z_max_mm|1-1", "support_z_max_mm", true, 1, ResetKind::value, -1, ""},
        {"fan_cool_percent|1100", "fan_cool_percent", true, 1, ResetKind::value, 100, ""},
        {"xy_steps_per_mm|1150", "xy_steps_per_mm", true, 1, ResetKind::value, 150, ""},
        {"seam_depth_scaler|11.0", "seam_depth_scaler", true, 1, ResetKind::value, 1.0, ""},
        {"first_layer_thickness_mm|2t50%", "first_layer_thickness_mm", true, 2, ResetKind::text, 0, "50%"},
        {"max_layer_thickness_mm|1t0", "max_layer_thickness_mm", true, 1, ResetKind::text, 0, "0"},
        {"loops_insideout|1o1", "loops_insideout", true, 1, ResetKind::item, 1, ""},
        {"force_joint_layers|2c", "force_joint_layers", true, 2, ResetKind::check_off, 0, ""},
        {"use_corners|1s", "use_corners", true, 1, ResetKind::check_on, 0, ""},
        {"skin_thickness_mm|1f", "skin_thickness_mm", true, 1, ResetKind::computed, 0, ""},
        {"num_extruders|1x", "num_extruders", true, 1, ResetKind::none, 0, ""},
        {"extrusion_width_mm|0", "extrusion_width_mm", true, 0, ResetKind::none, 0, ""},
        {"odd|", "odd", true, 0, ResetKind::none, 0, ""},
        {"odd|o", "odd", true, 0, ResetKind::item, 0, ""},
    };
    for (const auto& row : rows) {
        const SettingsTag tag = parse_settings_tag(row.tag);
        const char* name = row.tag ? row.tag : "(null)";
        EXPECT_EQ(tag.key, row.key) << name;
        EXPECT_EQ(tag.has_level, row.has_level) << name;
        EXPECT_EQ(tag.level, row.level) << name;
        EXPECT_EQ(tag.reset, row.reset) << name;
        EXPECT_DOUBLE_EQ(tag.reset_number, row.number) << name;
        EXPECT_EQ(tag.reset_text, row.text) << name;
    }
}

// The whole key must match, so a longer or shorter key fails with or without a suffix; a null tag
// matches nothing, while "|1" matches the empty key.
TEST(SettingsTags, KeyMatchIgnoresCaseButNeedsTheWholeKey) {
    const struct {
        const char* tag;
        const char* key;
        bool matches;
    } rows[] = {
        {"layer_thickness_mm", "layer_thickness_mm", true},
        {"LAYER_Thickness_MM|1t0", "layer_thickness_mm", true},
        {"layer_thickness_mmx", "layer_thickness_mm", false},
        {"layer_thickness_mmx|1", "layer_thickness_mm", false},
        {"layer_thickness", "layer_thickness_mm", false},
        {"layer_thickness|1", "layer_thickness_mm", false},
        {"|1", "", true},
        {nullptr, "layer_thickness_mm", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(widget_key_matches(row.tag, row.key), row.matches) << (row.tag ? row.tag : "(null)");
    }
}
