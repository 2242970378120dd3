/*
 * Formats the end of a G-code file: the build time and cost, filament length and volume per
 * extruder, and the table of estimated time by extruder and path type. `write_gcode_summary` sends
 * each line both through `write_gcode_text` and into the build log, then builds the table with
 * `format_time_breakdown` and returns it. `time_map_text` strips that table's comment marks and CR
 * for display.
 */
#include "printjob/gcode_summary.h"

#include "platform/c_locale_format.h"
#include "printjob/gcode_format.h"
#include "profiles/text_helpers.h"
#include "slicing/tool_path.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kMinutesPerSecond = 0.016666668f;

}  // namespace

std::string format_time_breakdown(const ExtrusionTimeMap& time_map) {
    std::string text;
    text += "; *** Extrusion Time Breakdown ***\r\n";
    text += "; * estimated time in [s]\r\n";
    text += "; * before possibly slowing down for 'cool'\r\n";
    text += "; * not including Z-travel\r\n";
    // Each rule line is 90 bytes: the 2-byte ";\t", 86 dots and CR LF.
    text += ";\t" + std::string(86, '.') + "\r\n";
    text += ";\t: Extruder #1 : Extruder #2 : Extruder #3 : Extruder #4 : Path Type                  :\r\n";
    std::string column_rule = ";\t";
    for (int e = 0; e < 4; ++e) column_rule.append(":").append(13, '.');
    column_rule.append(":").append(28, '.').append(":\r\n");
    text += column_rule;
    float total_s = 0.0f;
    // The total adds all 64 cells, row 15's warm-up time included.
    for (int type = 0; type < 16; ++type) {
        text += ";\t: ";
        // Every fourth row closes a group of four path types.
        const char separator = type % 4 == 3 ? '>' : ':';
        for (int e = 0; e < 4; ++e) {
            const float seconds = time_map[static_cast<size_t>(e)][static_cast<size_t>(type)];
            total_s += seconds;
            // Each cell is 14 bytes, as wide as ':' plus 13 dots in the column rule; for example,
            // 2.5 becomes "2.5" padded to 11, a space, the separator and a space.
            append_c_format(text, "%-11.6g %c ", static_cast<double>(seconds), separator);
        }
        append_c_format(text, "%-26s :\r\n", path_type_name(type));
    }
    text += column_rule;
    append_c_format(text, "; Total estimated (pre-cool) minutes: %1.2f\r\n",
                    static_cast<double>(total_s * kMinutesPerSecond));
    return text;
}

std::string time_map_text(std::string_view breakdown) {
    // ";\t" goes first so rule and row lines lose the tab with the semicolon; the second pass
    // removes the remaining ";".
    std::string text = replace_all(breakdown, ";\t", "");
    text = replace_all(text, ";", "");
    return replace_all(text, "\r\n", "\n");
}

std::string write_gcode_summary(GcodeOutput& output, const GcodeSummary& summary, std::string& build_log) {
    // Each line goes to the file (stripped of comments when they are off) and, as it stands, to the log.
    const auto line = [&](std::string_view text) {
        write_gcode_text(output, text);
        build_log += text;
    };
    line(";\r\n;\r\n");
    line(
        c_format("; Estimated Build Time:   %1.2f minutes\r\n", static_cast<double>(summary.build_time_min)));
    line(c_format("; Estimated Build Cost:   $%1.2f\r\n", static_cast<double>(summary.build_cost)));

    double total_mm = 0.0, total_cm3 = 0.0;
    int extruders_used = 0;
    for (int e = 0; e < 4; ++e) {
        const double length_mm = summary.filament_mm[static_cast<size_t>(e)];
        if (length_mm == 0.0) continue;
        // The heading is written only before the first extruder with filament; extruders with zero
        // length are skipped.
        if (extruders_used == 0) line(";\r\n; Filament used per extruder:\r\n");
        const double radius_mm = summary.filament_diameter_mm[static_cast<size_t>(e)] / 2.0;
        // Length in mm times cross-section in mm² gives mm³, and 0.001 turns it into cm³: 1000 mm
        // of 1.75 mm filament gives about 2.405 cm³.
        const double volume_cm3 = length_mm * 0.001 * kPi * radius_mm * radius_mm;
        line(c_format(";    Ext %i = %8.2f mm  (%1.3f cm^3)\r\n", e + 1, length_mm, volume_cm3));
        total_mm += length_mm;
        total_cm3 += volume_cm3;
        ++extruders_used;
    }
    // With a single extruder the totals would only repeat its line.
    if (extruders_used > 1) {
        line(c_format("; Total Filament Length Used: %1.2f mm\r\n", total_mm));
        line(c_format("; Total Filament Volume Used: %1.3f cm^3\r\n", total_cm3));
    }

    // The time, cost and filament lines are already written even without a time map.
    if (summary.time_map == nullptr) return {};
    line(";\r\n");
    const std::string breakdown = format_time_breakdown(*summary.time_map);
    line(breakdown);
    return breakdown;
}
