// The rules behind the main window's status texts and the model list rows, kept free of widgets so that
// they can be tested as tables: the infill label, the profile summary, the extruder roles, the warning
// colours of the width and thickness inputs, the conversions of the marked number inputs and the extruder
// priority tables of a model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// ---- Marked number inputs ----

// Reads a number input whose marker (for example "%" or "/") turns the value negative: the number at
// the start of the text (leading blanks skipped, "C" locale, 0 when there is none), negated when the
// marker occurs anywhere ("50%" gives -50, "%" gives -0).
float read_marked_number(std::string_view text, char marker);
// Shows such a value: the general number format with 6 significant digits, and a negative value (minus
// zero included) as its magnitude followed by the marker (-50 gives "50%", 0.25 gives "0.25").
std::string format_marked_number(float value, char marker);

// ---- Infill ----

// The infill label of the infill density slider at `position` (0 .. `maximum`): "Infill: Hollow",
// "Infill: Vase  " or the density in percent, "Infill: 100.0%  " ... "Infill: 2.5%  ". Translated.
std::string infill_label(int position, int maximum);

// ---- Extruder roles ----

// A role choice index kept within the first `extruder_count` extruders (1 .. 4).
int clamp_extruder_role(int index, int extruder_count);

// ---- Input warnings ----

struct WidthWarnings {
    bool layer_thickness = false;  // the layer is thicker than the extrusion width
    bool inset = false;            // the surface inset is negative or more than half the width
    bool extrusion_width = false;  // either of the two
};
WidthWarnings width_warnings(float extrusion_width_mm, float layer_thickness_mm, float inset_surface_xy_mm);

// ---- Profile summary ----

struct SummaryInput {
    std::string printer;
    std::string style;
    std::string support;
    std::string infill;  // the infill label
    int extruder_count = 1;
    std::array<std::string, 4> materials;     // material names, extruders 1 .. 4
    std::array<float, 4> filament_used_mm{};  // filament used per extruder
    int model_extruder = 0;                   // role extruders, counted from 0
    int support_extruder = 0;
    int interface_extruder = 0;
    int raft_extruder = 0;
};
// The summary that the 3D view shows: the four profile names, each extruder's material with its
// filament use and, with several extruders, the roles each extruder prints. The import mark "@>> " of a
// profile name is shown as "\xBB " (a right-pointing double angle quotation mark in Latin-1).
std::string profile_summary_text(const SummaryInput& input);

// A profile name with the import mark "@>> " shown as "\xBB ".
std::string shown_profile_name(std::string_view name);

// ---- Extruder priority ----

// A model's two extruder tables: the priority level of each extruder (3 prints first) and the extruder
// (counted from 0) at each level. They are inverse permutations of 0 .. 3.
struct ExtruderPriority {
    std::array<std::int8_t, 4> extruder_level{3, 2, 1, 0};
    std::array<std::int8_t, 4> level_extruder{3, 2, 1, 0};
    bool operator==(const ExtruderPriority&) const = default;
};
// The tables of a priority text: the digits "1" to "4" name extruders in order of priority and take the
// levels 3, 2, ... (repeats and other characters skipped, at most four); the extruders not named follow
// in their own order. "1234" and "" give the default 3, 2, 1, 0; "31" gives extruder 3 level 3,
// extruder 1 level 2, extruder 2 level 1 and extruder 4 level 0.
ExtruderPriority extruder_priority(std::string_view text);
