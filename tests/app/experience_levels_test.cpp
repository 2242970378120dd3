// Experience levels without windows: the level and default of every code a settings tag can carry, the
// computed defaults, and the activation rules that follow the level pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/experience_levels.h"

// Each row is a settings tag, "key|" then a level digit and a code, with what the parse must give.
// The rows expect no "|" to mean level 0, a number after the digit to be the value, "c"/"s" to be
// an unchecked/checked box, "o" an item, "t" a text, and "f" a default computed from in.
TEST(ExperienceLevels, TagCodesGiveLevelAndForcedDefault) {
    using K = ForcedDefault::Kind;
    // Only the "f" rows read these inputs; the other codes carry their default in the tag itself.
    ForcedDefaultInputs in;
    in.main_temperature_C = 230;
    in.extrusion_width_mm = 0.5;
    in.loops = 2.9;
    // The ull keeps the shift in 64 bits; 16 << 30 overflows a 32-bit int. 16 GiB is 16384 MiB,
    // and the memory_threshold_MB row expects half of that, 8192.
    in.physical_memory_bytes = 16ull << 30;
    // One value column serves three kinds: the number for K::value, the item index for K::item and
    // nonzero-means-on for K::check.
    const struct {
        const char* tag;
        int level;
        K kind;
        double value;  // value, item or check state
        const char* text;
    } rows[] = {
        {"layer_thickness_mm", 0, K::none, 0, ""},
        {"num_extruders|1", 1, K::none, 0, ""},
        {"g_code_prefix|2x", 2, K::none, 0, ""},
        {"xy_steps_per_mm|1150", 1, K::value, 150, ""},
        {"crowning_threshold_mm|21.0", 2, K::value, 1.0, ""},
        {"support_z_max_mm|1-1", 1, K::value, -1, ""},
        {"seam_gap_scaler|10", 1, K::value, 0, ""},
        {"use_lower_interface|1c", 1, K::check, 0, ""},
        {"use_corners|1s", 1, K::check, 1, ""},
        {"loops_insideout|1o1", 1, K::item, 1, ""},
        {"join_perimeter_loop|2o1", 2, K::item, 1, ""},
        {"support_gap_mm|1t75%", 1, K::text, 0, "75%"},
        {"max_layer_thickness_mm|1t0", 1, K::text, 0, "0"},
        {"first_layer_thickness_mm|2t50%", 2, K::text, 0, "50%"},
        {"keep_warm_C|1f", 1, K::value, 143, ""},
        {"first_layer_C|1f", 1, K::value, 235, ""},
        {"bed_C|1f", 1, K::value, 115, ""},
        {"infill_extrusion_width|1f", 1, K::value, 0.5, ""},
        {"skin_thickness_mm|1f", 1, K::value, static_cast<float>((2 - 0.25) * 0.5), ""},
        {"memory_threshold_MB|1f", 1, K::value, 8192, ""},
        {"g_code_same_warm|2f", 2, K::text, 0, ""},
        {"g_code_same_cool|2f", 2, K::text, 0, ""},
        {"unknown_key|2f", 2, K::none, 0, ""},
    };
    // Each row checks three things: the level, activation at every level, and the forced default.
    for (const auto& row : rows) {
        const SettingsTag tag = parse_settings_tag(row.tag);
        EXPECT_EQ(tag_level(tag), row.level) << row.tag;
        // Levels from -1 to 2 cover one step below the lowest tag level. A level-0 tag is expected
        // inactive only at -1, and a level-2 tag only at 2.
        for (int level = -1; level <= 2; ++level)
            EXPECT_EQ(active_at_level(tag, level), row.level <= level) << row.tag << " at " << level;
        // Only the field that matches the expected kind is compared below. The others are left
        // unchecked, so stale values in them cannot fail a row.
        const ForcedDefault result = forced_default(tag, in);
        EXPECT_EQ(result.kind, row.kind) << row.tag;
        switch (row.kind) {
            case K::value:
                EXPECT_DOUBLE_EQ(result.value, row.value) << row.tag;
                break;
            case K::item:
                // The item index is compared with the double column; small integers convert
                // exactly, so 1 equals 1.0.
                EXPECT_EQ(result.item, row.value) << row.tag;
                break;
            case K::check:
                // The check column holds 0 or 1, turned into the bool that result.on carries.
                EXPECT_EQ(result.on, row.value != 0) << row.tag;
                break;
            case K::text:
                EXPECT_EQ(result.text, row.text) << row.tag;
                break;
            // A tag with no forced default is checked by its kind alone, as for an unknown key.
            case K::none:
                break;
        }
    }
}

// Every row starts from the expert base, where all options are on. It changes one input and lists
// the slots that then go inactive. force_available is true only when the level is intermediate or
// unset.
TEST(ExperienceLevels, ActivationRulesTable) {
    ActivationInputs base;
    base.level_item = kLevelExpert;
    base.support_density = 3;
    base.raft_item = 1;
    base.pillar_item = 1;
    base.sheathe_item = 1;
    base.infill_density = 4;
    base.extruder_count = 4;
    // These slots go inactive when support density is 0.
    const std::vector<Kept> support_off = {Kept::support_angle_slider,  Kept::sheathe_mode_choice,
                                           Kept::inflate_support_input, Kept::main_xygap_input,
                                           Kept::support_z_roof_input,  Kept::sheathe_z_roof_input};
    // With one extruder, every slot for extruders two to four goes inactive, and so do the
    // extruder-order, extruder-assignment and first mapping controls. The rows expect 1.2 and -3
    // to count as one extruder, 1.5 as two, 3.4 as three and 7 as no limit.
    const std::vector<Kept> single_extruder = {
        Kept::ext2_group,           Kept::ext2_material_choice, Kept::map_extruder2_button,
        Kept::ext3_group,           Kept::ext3_material_choice, Kept::map_extruder3_button,
        Kept::ext4_group,           Kept::ext4_material_choice, Kept::map_extruder4_button,
        Kept::interface_ext_choice, Kept::support_ext_choice,   Kept::raft_ext_choice,
        Kept::ext_order_choice,     Kept::map_extruder1_button};
    // Besides the count of extruders, the rows test infill density on both sides of its bounds.
    // 0.9 and 10 deactivate the style choice, while 4 and 9.9 keep it.
    const struct {
        const char* what;
        std::function<void(ActivationInputs&)> change;
        bool force_available;
        std::vector<Kept> off;  // besides the hidden "Preload" input, which is always off
    } rows[] = {
        {"expert, everything on", [](ActivationInputs&) {}, false, {}},
        {"intermediate", [](ActivationInputs& in) { in.level_item = kLevelIntermediate; }, true, {}},
        {"nothing chosen", [](ActivationInputs& in) { in.level_item = -1; }, true, {}},
        {"support off", [](ActivationInputs& in) { in.support_density = 0; }, false, support_off},
        {"no raft, no pillar",
         [](ActivationInputs& in) { in.raft_item = in.pillar_item = 0; },
         false,
         {Kept::inflate_raft_input}},
        {"no raft but a pillar", [](ActivationInputs& in) { in.raft_item = 0; }, false, {}},
        {"no sheathe",
         [](ActivationInputs& in) { in.sheathe_item = 0; },
         false,
         {Kept::sheathe_z_roof_input}},
        {"sheathe mode unset",
         [](ActivationInputs& in) { in.sheathe_item = -1; },
         false,
         {Kept::sheathe_z_roof_input}},
        {"infill density 0",
         [](ActivationInputs& in) { in.infill_density = 0.9; },
         false,
         {Kept::infill_style_choice}},
        {"infill density 9.9", [](ActivationInputs& in) { in.infill_density = 9.9; }, false, {}},
        {"infill density 10",
         [](ActivationInputs& in) { in.infill_density = 10; },
         false,
         {Kept::infill_style_choice}},
        {"one extruder", [](ActivationInputs& in) { in.extruder_count = 1.2; }, false, single_extruder},
        {"counter below one", [](ActivationInputs& in) { in.extruder_count = -3; }, false, single_extruder},
        {"two extruders",
         [](ActivationInputs& in) { in.extruder_count = 1.5; },
         false,
         {Kept::ext3_group, Kept::ext3_material_choice, Kept::map_extruder3_button, Kept::ext4_group,
          Kept::ext4_material_choice, Kept::map_extruder4_button}},
        {"three extruders",
         [](ActivationInputs& in) { in.extruder_count = 3.4; },
         false,
         {Kept::ext4_group, Kept::ext4_material_choice, Kept::map_extruder4_button}},
        {"more than four", [](ActivationInputs& in) { in.extruder_count = 7; }, false, {}},
    };
    // Each row copies the base, so one row's change never leaks into the next.
    for (const auto& row : rows) {
        ActivationInputs in = base;
        row.change(in);
        const ActivationRules rules = activation_rules(in);
        EXPECT_EQ(rules.force_available, row.force_available) << row.what;
        // The preload slot is expected in every row, so it is added here and not in each list.
        std::vector<Kept> expected = row.off;
        expected.push_back(Kept::preload_input);
        std::vector<Kept> got = rules.deactivated;
        // Both lists are sorted and made unique before comparing. The order of rules.deactivated
        // and any repeats in it do not matter; only the set of slots does.
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::sort(got.begin(), got.end());
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, expected) << row.what;
    }
}
