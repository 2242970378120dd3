// The end of a G-code file: the estimated build time and cost, the filament used per extruder, and the
// table of estimated extrusion time by extruder and path type. The same lines, unstripped, go into the
// build log; the table, without its comment marks, is the text of the Extrusion Time Map window.
//
// Every line of the summary passes through the file's text output, so with comments off none of it
// reaches the G-code file; the build log always receives it.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Estimated seconds by extruder (0..3) and path type code (0..15; 15 holds the extruder warm-up time).
using ExtrusionTimeMap = std::array<std::array<float, 16>, 4>;

// What the summary states.
struct GcodeSummary {
    float build_time_min = 0.0f;  // the print estimate handed to the writer
    float build_cost = 0.0f;
    std::array<double, 4> filament_mm{};          // filament length per extruder (E written in all)
    std::array<float, 4> filament_diameter_mm{};  // per extruder, for the volume
    const ExtrusionTimeMap* time_map = nullptr;   // the breakdown is written only when given
};

// The breakdown table: its banner, rules, header, one row per path type (every value "%-11.6g"; every
// table line 90 bytes with its CR LF) and the total in minutes.
std::string format_time_breakdown(const ExtrusionTimeMap& time_map);

// The breakdown as the Extrusion Time Map window shows it: no ";" and "\n" line ends.
std::string time_map_text(std::string_view breakdown);

class GcodeOutput;

// Writes the summary to `output`, each line as `write_gcode_text` writes it (comment lines only: with
// comments off nothing reaches the file). Appends every line, unstripped, to `build_log`. Returns the
// breakdown text ("" without a time map).
std::string write_gcode_summary(GcodeOutput& output, const GcodeSummary& summary, std::string& build_log);
