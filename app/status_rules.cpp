/*
 * Pure text and number rules for the status display, kept without state: marker-signed number
 * inputs, the infill slider label, role index clamping, the width warning flags and the profile
 * summary. The summary passes every profile name through shown_profile_name and adds, for each
 * listed extruder, the rounded filament use and the role names from two private helpers.
 */
#include "app/status_rules.h"

#include <algorithm>
#include <cmath>

#include "platform/c_locale_format.h"
#include "profiles/profile_ini.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"

float read_marked_number(std::string_view text, char marker) {
    std::string_view number = text;
    while (!number.empty() && (number.front() == ' ' || number.front() == '\t')) number.remove_prefix(1);
    const float value = parse_setting_float(number);
    return text.find(marker) == std::string_view::npos ? value : -value;
}

std::string format_marked_number(float value, char marker) {
    // signbit also catches -0, which value < 0 misses, so a value read from a bare marker keeps
    // its marker.
    if (std::signbit(value)) return format_float_text(-value) + marker;
    return format_float_text(value);
}

std::string infill_label(int position, int maximum) {
    // Sparse infill draws every n-th line; the slider position plus one indexes n.
    static constexpr int kLineEvery[] = {1, 1, 2, 3, 4, 5, 6, 8, 10, 20, 40, 100};
    int t = position + 1;
    // t runs 1 .. maximum + 1, and the top two positions fold to 0 and -1. With maximum 11,
    // position 10 gives Hollow and 11 gives Vase, while 9 gives t 10, so 100 / 40 = 2.5%.
    if (t >= maximum) t = maximum - t;
    if (t == 0) return tr_label("Infill: Hollow");
    if (t < 0) return tr_label("Infill: Vase  ");
    // A t past the table's last index uses that entry, so 100 / 100 = 1.0%.
    t = std::min(t, static_cast<int>(std::size(kLineEvery)) - 1);
    return c_format(tr_label_format("Infill: %1.1f%%  "), 100.0 / kLineEvery[t]);
}

int clamp_extruder_role(int index, int extruder_count) {
    // With 3 extruders, index 5 becomes 2 and -1 becomes 0; a count of 0 counts as 1.
    return std::clamp(index, 0, std::clamp(extruder_count, 1, 4) - 1);
}

WidthWarnings width_warnings(float extrusion_width_mm, float layer_thickness_mm, float inset_surface_xy_mm) {
    WidthWarnings warnings;
    warnings.layer_thickness = extrusion_width_mm < layer_thickness_mm;
    warnings.inset = inset_surface_xy_mm < 0 || inset_surface_xy_mm > extrusion_width_mm / 2;
    warnings.extrusion_width = warnings.layer_thickness || warnings.inset;
    return warnings;
}

std::string shown_profile_name(std::string_view name) {
    return replace_all(name, "@>> ", "\xBB ");
}

namespace {

std::string filament_text(float used_mm) {
    // 1234.4 mm rounds to 1234 and shows "(1.234 m)", 12.6 shows "(13 mm)", and under 0.5 mm
    // nothing shows.
    const long rounded = static_cast<long>(used_mm + 0.5f);
    if (used_mm >= 1000) return c_format(" (%g m)", rounded * 0.001);
    if (used_mm >= 0.5f) return c_format(" (%ld mm)", rounded);
    return {};
}

std::string roles_text(const SummaryInput& input, int extruder) {
    std::string roles;
    const std::pair<int, const char*> role_names[] = {{input.model_extruder, "model"},
                                                      {input.support_extruder, "support"},
                                                      {input.interface_extruder, "interface"},
                                                      {input.raft_extruder, "raft"}};
    // Names are joined in the fixed order model, support, interface, raft: with support and
    // interface both on extruder 1, extruder 1 gets "support,interface".
    for (const auto& [role_extruder, name] : role_names) {
        if (role_extruder != extruder) continue;
        if (!roles.empty()) roles += ",";
        roles += name;
    }
    return roles;
}

}  // namespace

std::string profile_summary_text(const SummaryInput& input) {
    std::string text = "\n  ";
    text += tr_label("Printer");
    text += ":  \n    '" + shown_profile_name(input.printer) + "'     \n\n  ";
    text += tr_label("Style");
    text += ":  \n    '" + shown_profile_name(input.style) + "' - " + input.infill + "   \n\n  ";
    text += tr_label("Support");
    text += ":  \n    '" + shown_profile_name(input.support) + "'     \n\n  ";
    text += tr_label("Material");
    text += ":  ";
    const int count = std::clamp(input.extruder_count, 1, 4);
    for (int i = 0; i < count; ++i) {
        text += "\n    Ext" + std::to_string(i + 1) + " - '" + shown_profile_name(input.materials[i]) + "'";
        text += filament_text(input.filament_used_mm[i]);
        if (count >= 2) {
            const std::string roles = roles_text(input, i);
            if (!roles.empty()) text += "     \n^ " + roles + " ^ ";
        }
        text += "     ";
    }
    return text;
}
