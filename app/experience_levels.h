// Experience levels: which settings widgets the user may change, the defaults that "Force" puts into the
// widgets above the chosen level, and the fixed rules that switch off widgets the current settings make
// meaningless. These are the decisions only; MainUI applies them to the widgets. No window toolkit here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kept_widgets.h"
#include "app/settings_tags.h"

// Items of the "Settings Level" choice.
enum ExperienceLevel : int { kLevelBasic = 0, kLevelIntermediate = 1, kLevelExpert = 2 };

// The level digit of a tag: 0 for a tag without a bar (active at every level).
int tag_level(const SettingsTag& tag);
// True when a widget with this tag is active at `level` (-1: nothing chosen, which only untagged
// widgets pass).
bool active_at_level(const SettingsTag& tag, int level);

// The widget values a computed default reads, taken when the default is applied.
struct ForcedDefaultInputs {
    double main_temperature_C = 0;  // the "Main" input (`temperature_C`)
    double extrusion_width_mm = 0;  // the "Extrusion Width [mm]" input
    double loops = 0;               // the "# Loops" input
    std::uint64_t physical_memory_bytes = 0;
};

// What forcing defaults puts into one widget.
struct ForcedDefault {
    enum class Kind {
        none,   // left alone
        check,  // check button state `on`
        item,   // choice item `item`
        text,   // input or editor text `text` (empty for the two same-extruder G-code editors)
        value,  // valuator value `value`
    };
    Kind kind = Kind::none;
    bool on = false;
    int item = 0;
    std::string text;
    double value = 0;
    bool operator==(const ForcedDefault&) const = default;
};

// The default a tag's code asks for; computed defaults ("f") are computed from `inputs` by key.
ForcedDefault forced_default(const SettingsTag& tag, const ForcedDefaultInputs& inputs);

// The controls whose values the activation rules read.
struct ActivationInputs {
    int level_item = -1;         // "Settings Level", -1 when nothing is chosen
    double support_density = 0;  // "@< Off [Support]  Dense@>"
    int raft_item = -1;          // "Raft\nType"
    int pillar_item = -1;        // "Prime Pillar / Wall"
    int sheathe_item = -1;       // the sheathe's "Mode"
    double infill_density = 0;   // "Infill Density"
    double extruder_count = 1;   // "Number of Extruders"
};

struct ActivationRules {
    bool force_available = true;    // false at Expert: "Force" is switched off and greyed
    std::vector<Kept> deactivated;  // widgets switched off after the level pass, in rule order
};

// The fixed rules that follow the level pass: support off, no raft and no pillar, no sheathe, infill
// density outside 1..9, and the extruders the printer does not have.
ActivationRules activation_rules(const ActivationInputs& inputs);

// The extruder count the rules use: the value rounded half up, then limited to 1..4.
int extruder_count_of(double counter_value);
