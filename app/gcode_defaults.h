// The two helpers of the G-code tabs, without windows: "Defaults@>" puts the firmware's default commands at
// the start of the printer's seven G-code templates, and "Verify Custom Tokens" lists the material's own
// tokens as the G-code writer reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The seven templates "Defaults@>" fills (the preheat and pause templates are never touched).
struct GcodeTemplates {
    std::string prefix;     // `g_code_prefix`
    std::string warm;       // `g_code_warm`: select the new extruder and warm it
    std::string same_warm;  // `g_code_same_warm`
    std::string same_cool;  // `g_code_same_cool`
    std::string cool;       // `g_code_cool`: cool and retire the old extruder
    std::string n_layers;   // `g_code_N_layers`
    std::string postfix;    // `g_code_postfix`
    bool operator==(const GcodeTemplates&) const = default;
};

// The firmware's default templates for a "Firmware Type" item (-1: nothing chosen, as for the 5D types).
GcodeTemplates default_gcode_templates(int firmware_item);

// Each template becomes its default followed by the old text: after an end-of-defaults marker line when
// the old texts are kept, or alone when `overwrite`. The prefix then gets the extrusion mode command of the
// 5D types ("M83" relative, "M82" absolute).
GcodeTemplates apply_gcode_defaults(const GcodeTemplates& current, int firmware_item, bool overwrite);

// The messages "Verify Custom Tokens" shows for a custom token text: one "<NAME> = 'value'" per token in
// the order of the names; none when the text defines no token.
std::vector<std::string> custom_token_messages(std::string_view custom_text);
