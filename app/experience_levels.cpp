/*
 * Works out the level at which a setting counts as active, the value a reset forces on it, and
 * which widgets are switched off. forced_default turns a tag's reset kind into a ForcedDefault,
 * and hands computed resets to computed_default. That function derives them from the extrusion
 * width, main temperature, loop count or memory size. activation_rules gathers the slots to
 * deactivate from the support, raft, sheathe, infill and extruder inputs, with extruder_count_of
 * clamping the extruder counter.
 */
#include "app/experience_levels.h"

#include <cstdint>

namespace {

// The computed default ("f") of a key.
ForcedDefault computed_default(std::string_view key, const ForcedDefaultInputs& in) {
    // Each numeric result starts as kind value. The two same-temperature G-code keys become text
    // with an empty text, and any other key becomes none.
    ForcedDefault result;
    result.kind = ForcedDefault::Kind::value;
    if (key == "infill_extrusion_width") {
        result.value = in.extrusion_width_mm;
    } else if (key == "keep_warm_C") {
        // At 205 °C this gives keep_warm 0.625 × 205 = 128.125, truncated to 128; first_layer
        // gives 210 and bed gives 102.
        result.value = static_cast<int>(0.625 * in.main_temperature_C);
    } else if (key == "first_layer_C") {
        result.value = static_cast<int>(in.main_temperature_C + 5);
    } else if (key == "bed_C") {
        result.value = static_cast<int>(in.main_temperature_C / 2);
    } else if (key == "memory_threshold_MB") {
        // Half the memory in MiB, as a 32-bit count.
        result.value = static_cast<std::int32_t>(in.physical_memory_bytes >> 21);
    } else if (key == "skin_thickness_mm") {
        // With 3 loops of 0.4 mm this is (3 − 0.25) × 0.4 = 1.1 mm.
        result.value = static_cast<float>((static_cast<int>(in.loops) - 0.25) * in.extrusion_width_mm);
    } else if (key == "g_code_same_warm" || key == "g_code_same_cool") {
        result.kind = ForcedDefault::Kind::text;
    } else {
        result.kind = ForcedDefault::Kind::none;
    }
    return result;
}

}  // namespace

int tag_level(const SettingsTag& tag) {
    // A tag without a level counts as level 0, so it is active at every level from 0 up.
    return tag.has_level ? tag.level : 0;
}

bool active_at_level(const SettingsTag& tag, int level) {
    return tag_level(tag) <= level;
}

ForcedDefault forced_default(const SettingsTag& tag, const ForcedDefaultInputs& inputs) {
    ForcedDefault result;
    switch (tag.reset) {
        case ResetKind::none:
            break;
        case ResetKind::check_off:
        case ResetKind::check_on:
            result.kind = ForcedDefault::Kind::check;
            result.on = tag.reset == ResetKind::check_on;
            break;
        case ResetKind::item:
            result.kind = ForcedDefault::Kind::item;
            result.item = static_cast<int>(tag.reset_number);
            break;
        case ResetKind::text:
            result.kind = ForcedDefault::Kind::text;
            result.text = std::string(tag.reset_text);
            break;
        case ResetKind::computed:
            return computed_default(tag.key, inputs);
        case ResetKind::value:
            result.kind = ForcedDefault::Kind::value;
            result.value = tag.reset_number;
            break;
    }
    return result;
}

int extruder_count_of(double counter_value) {
    const double rounded = counter_value + 0.5;
    // Rounds to the nearest count and clamps it to 1..4: 2.4 gives 2, 2.5 gives 3, 0.3 gives 1,
    // and 3.6 or NaN give 4.
    if (!(rounded < 4)) return 4;  // also NaN
    if (rounded < 1) return 1;
    return static_cast<int>(rounded);
}

ActivationRules activation_rules(const ActivationInputs& in) {
    ActivationRules rules;
    std::vector<Kept>& off = rules.deactivated;
    // Any level item at or below kLevelIntermediate turns force_available on.
    rules.force_available = in.level_item <= kLevelIntermediate;
    if (in.support_density == 0) {
        off.insert(off.end(),
                   {Kept::support_angle_slider, Kept::sheathe_mode_choice, Kept::inflate_support_input,
                    Kept::main_xygap_input, Kept::support_z_roof_input, Kept::sheathe_z_roof_input});
    }
    if (in.raft_item == 0 && in.pillar_item == 0) off.push_back(Kept::inflate_raft_input);
    if (in.sheathe_item <= 0) off.push_back(Kept::sheathe_z_roof_input);
    // Anything but a density of 1 to 9 has no infill style to choose.
    const double density = in.infill_density;
    // The range test keeps the int cast from overflowing and catches NaN. After truncation only
    // 1..9 keep the choice: 9.7 reads 9 and keeps it, while 0.9 reads 0 and 10 reads 10, and both
    // switch it off.
    if (!(density >= 0 && density < 2147483648.0) || static_cast<int>(density) > 9.5 ||
        static_cast<int>(density) < 0.5)
        off.push_back(Kept::infill_style_choice);

    const int extruders = extruder_count_of(in.extruder_count);
    const Kept groups[] = {Kept::ext2_group, Kept::ext3_group, Kept::ext4_group};
    const Kept materials[] = {Kept::ext2_material_choice, Kept::ext3_material_choice,
                              Kept::ext4_material_choice};
    const Kept buttons[] = {Kept::map_extruder2_button, Kept::map_extruder3_button,
                            Kept::map_extruder4_button};
    // With 2 extruders, e runs over 2 and 3 and switches off the third and fourth extruder's
    // group, material and map button; with 4 nothing is switched off.
    for (int e = extruders; e < 4; ++e) {
        off.insert(off.end(), {groups[e - 1], materials[e - 1], buttons[e - 1]});
    }
    if (extruders == 1) {
        // With one extruder, map buttons 2 to 4 were already added by the loop above, so they
        // appear twice in the list.
        off.insert(off.end(), {Kept::interface_ext_choice, Kept::support_ext_choice, Kept::raft_ext_choice,
                               Kept::ext_order_choice, Kept::map_extruder1_button, Kept::map_extruder2_button,
                               Kept::map_extruder3_button, Kept::map_extruder4_button});
    }
    // The preload input is switched off whatever the inputs are.
    off.push_back(Kept::preload_input);
    return rules;
}
