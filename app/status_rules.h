// The rules behind the main window's status texts and the model list rows, kept free of widgets so that
// they can be tested as tables: the infill label, the profile summary, the extruder roles, the warning
// colours of the width and thickness inputs, and the conversions of the marked number inputs.
#pragma once

#include <array>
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
