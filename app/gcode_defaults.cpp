/*
 * Builds each firmware item's default G-code templates, merges them in front of the printer's
 * current templates, and turns a custom token text into display lines. Item 0 gets M commands with
 * the extruder number inside them, every other item the T, M109 and M104 set, and item 3 selects
 * the tool with M108 instead. The extrusion mode line is added to the prefix only after merging.
 */
#include "app/gcode_defaults.h"

#include "printjob/gcode_tokens.h"

GcodeTemplates default_gcode_templates(int firmware_item) {
    if (firmware_item == 0) {  // 3D Systems: the extruder number is part of the command
        return {
            "; [mm] mode\nG21\n; absolute mode\nG90\n",
            "; Select and warm the new extruder\nM<EXT+1>04 S<TEMP>\n; Purge\nM542\nM55<EXT+1> P32000 S900\n"
            "M543\n",
            "; warm the current extruder\nM<EXT+1>04 S<TEMP>\n",
            "; cool the current extruder\nM<EXT+1>04 S<TEMP>\n",
            "; Retract\nM542\nM56<EXT+1> P6000 S900\nM543\n; Cool the (same) extruder\nM<EXT+1>04 S<TEMP>\n",
            "; No mandatory N Layers code\n",
            "; No mandatory Postfix code\n"};
    }
    // Every item but 0 starts from this set, including -1 and items 1 and 2; only item 3 then
    // replaces a template.
    GcodeTemplates texts{
        "; [mm] mode\nG21\n; absolute mode\nG90\n; Home\nG28\n; Heated bed control\nM140 S<BED>\n",
        "; Select new extruder\nT<EXT+0>\n; Warm it up, and wait till it's warm\nM109 S<TEMP>\n; You may "
        "want to "
        "prime some filament here\n",
        "; Warm it up, and wait till it's warm\nM109 S<TEMP>\n",
        "; Cool it, no need to wait\nM104 S<TEMP>\n",
        "; Deselect the (same) extruder (usually to cool)\nM104 S<TEMP>\n; You may want to retract some "
        "filament "
        "here\n",
        "; Maybe re-home X & Y?\n",
        "; Maybe cool the bed?\nM140 S0\n; Maybe move to some safe location?\nG1 F1200 X0 Y0 Z<Z+5.0>\n"};
    if (firmware_item == 3) {  // no extruder reset: the tool is chosen with M108
        texts.warm =
            "; Select new extruder\nM108 T<EXT+0>\n; Warm it up, and wait till it's warm\nM109 S<TEMP>\n; "
            "You may "
            "want to prime some filament here\n";
    }
    return texts;
}

GcodeTemplates apply_gcode_defaults(const GcodeTemplates& current, int firmware_item, bool overwrite) {
    const GcodeTemplates defaults = default_gcode_templates(firmware_item);
    // With `overwrite` both the marker and the old text are empty, so each field becomes its
    // default alone; otherwise an old prefix "G28\n" becomes the default, then the marker line,
    // then "G28\n".
    const std::string marker = overwrite ? "" : "; --== End Reference ==--\n";
    const auto joined = [&](const std::string& fresh, const std::string& old) {
        return fresh + marker + (overwrite ? std::string() : old);
    };
    GcodeTemplates result{
        joined(defaults.prefix, current.prefix),       joined(defaults.warm, current.warm),
        joined(defaults.same_warm, current.same_warm), joined(defaults.same_cool, current.same_cool),
        joined(defaults.cool, current.cool),           joined(defaults.n_layers, current.n_layers),
        joined(defaults.postfix, current.postfix)};
    // Appended after any kept old text, so the mode command ends the prefix and does not sit
    // before the marker; items 0 and -1 get no mode line.
    if (firmware_item == 1) result.prefix += "; Relative E\nM83\n";
    if (firmware_item == 2 || firmware_item == 3) result.prefix += "; Absolute E\nM82\n";
    return result;
}

std::vector<std::string> custom_token_messages(std::string_view custom_text) {
    std::vector<std::string> messages;
    // One line per parsed pair, in the order the parser returns them.
    for (const auto& entry : parse_gcode_variables(custom_text))
        messages.push_back(entry.first + " = '" + entry.second + "'");
    return messages;
}
