/*
 * Checks StyleProfile, the 24 style settings that to_ini_text writes and clamp_profile bounds. The
 * text begins with a CR LF and a "[sample style]" header, then has one key=value CR LF line per
 * setting. Clamp checks run on a fresh default profile per case, so each result comes from one
 * out-of-range field. Stacking is reset by a field other than its own.
 */
#include "profiles/style_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/profile_ini.h"

namespace {

// The order in which to_ini_text writes the keys.
const std::vector<std::string> kExpectedWriteOrder = {"quality_percentage",
                                                      "layer_thickness_mm",
                                                      "max_layer_thickness_mm",
                                                      "first_layer_thickness_mm",
                                                      "unsupported_stepover_mm",
                                                      "supported_stepover_mm",
                                                      "extrusion_width_mm",
                                                      "num_loops",
                                                      "skin_thickness_mm",
                                                      "infill_extrusion_width",
                                                      "infill_density_denominator",
                                                      "stacked_layers",
                                                      "use_corners",
                                                      "force_joint_layers",
                                                      "loops_insideout",
                                                      "join_perimeter_loop",
                                                      "infill_st_oct_rnd",
                                                      "travel_mode",
                                                      "inset_surface_xy_mm",
                                                      "seam_jitter_degrees",
                                                      "seam_depth_scaler",
                                                      "seam_gap_scaler",
                                                      "seam_angle_degrees",
                                                      "crowning_threshold_mm"};

TEST(StyleProfile, DefaultTextHas24SettingsInWriteOrder) {
    StyleProfile style;
    ASSERT_EQ(StyleProfile::settings_table().size(), 24u);
    const std::string text = style.to_ini_text();
    std::string expected = "\r\n[sample style]\r\n";
    // Defaults matched to the keys above by index. For example, max and first layer thickness
    // default to 0, and extrusion width defaults to 0.5.
    const char* values[] = {"50", "0.25", "0", "0", "0.25", "0.25", "0.5", "3", "0.8", "0.5", "4",  "1",
                            "1",  "0",    "0", "1", "1",    "1",    "0",   "0", "1",   "1",   "45", "1"};
    for (std::size_t i = 0; i < kExpectedWriteOrder.size(); ++i) {
        expected += kExpectedWriteOrder[i] + "=" + values[i] + "\r\n";
    }
    EXPECT_EQ(text, expected);
}

// A pointer to a float member lets one loop check the clamp of many different fields.
struct ClampCase {
    float StyleProfile::*field;
    float value;
    float expected;
};

TEST(StyleProfile, ClampRoundsLoopsAndBoundsTheRest) {
    // num_loops rounds to two decimals (2.345 to 2.35, 3.004 to 3.0) and floors at 0, and widths
    // floor at 0.005. Negative layer_thickness_mm and crowning_threshold_mm pass unchanged.
    const ClampCase cases[] = {
        {&StyleProfile::num_loops, 2.345f, 2.35f},      {&StyleProfile::num_loops, 3.004f, 3.0f},
        {&StyleProfile::num_loops, -0.4f, 0.0f},        {&StyleProfile::seam_gap_scaler, 5, 4},
        {&StyleProfile::seam_angle_degrees, -10, 0},    {&StyleProfile::seam_jitter_degrees, 400, 360},
        {&StyleProfile::extrusion_width_mm, 0, 0.005f}, {&StyleProfile::infill_extrusion_width, -1, 0.005f},
        {&StyleProfile::quality_percentage, 101, 100},  {&StyleProfile::layer_thickness_mm, -33, -33},
        {&StyleProfile::crowning_threshold_mm, -2, -2}, {&StyleProfile::skin_thickness_mm, -1, 0},
    };
    for (const ClampCase& c : cases) {
        StyleProfile style;
        style.*c.field = c.value;
        style.clamp_profile();
        EXPECT_FLOAT_EQ(style.*c.field, c.expected) << c.value;
    }
}

TEST(StyleProfile, AdaptiveLayersResetStacking) {
    StyleProfile style;
    // A max thickness above the layer thickness resets stacking to 1.
    style.layer_thickness_mm = 0.2f;
    style.max_layer_thickness_mm = 0.3f;
    style.stacked_layers = 3;
    style.clamp_profile();
    EXPECT_EQ(style.stacked_layers, 1);

    style.layer_thickness_mm = -33;  // percent codes compare as stored: -67 is not above -33
    style.max_layer_thickness_mm = -67;
    style.stacked_layers = 3;
    style.clamp_profile();
    EXPECT_EQ(style.stacked_layers, 3);

    // Zero stacking rises to 1, and a negative density denominator rises to 0.
    style.stacked_layers = 0;
    style.infill_density_denominator = -2;
    style.clamp_profile();
    EXPECT_EQ(style.stacked_layers, 1);
    EXPECT_EQ(style.infill_density_denominator, 0);
}

}  // namespace
