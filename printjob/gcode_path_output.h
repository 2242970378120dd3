// G-code path output: the body of one extruder block of one layer. Decides when the next extruder is
// preheated and whether the layer must be slowed for the minimum layer time, then writes every path of
// the extruder's list: fan changes, a comment naming the path and its speeds, the travel to the path,
// cooling dwell, destring or auto-destring, extruder on and off marks, and the motion lines with their
// per-point speeds and extrusion. All text goes through `write_gcode_text`/`write_gcode_block`, all motion
// lines come from `append_move_line`.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "printjob/gcode_format.h"
#include "printjob/gcode_tokens.h"
#include "printjob/motion_model.h"
#include "slicing/tool_path.h"

struct PrinterProfile;
struct MaterialProfile;
struct StyleProfile;
struct SupportProfile;
struct SliceSettings;

// Running state of one G-code write, owned by the writer and carried from block to block.
struct GcodeWriteState {
    int current_extruder = 0;       // 0..3
    int current_temperature_C = 0;  // of the current extruder
    float last_set_temperature_C[4] = {0, 0, 0, 0};
    int previous_block_extruder = -1;        // extruder of the block written last, -1 none
    double e_target[4] = {0, 0, 0, 0};       // E since the last reset, as planned
    double e_written[4] = {0, 0, 0, 0};      // E since the last reset, as printed
    double e_accumulated[4] = {0, 0, 0, 0};  // E before resets
    float elapsed_s = 0;
    float time_owed_s = 0;         // time still owed to the layer's minimum layer time
    float pending_dwell_s = 0;     // dwell to write before the next move
    float post_layer_lift_mm = 0;  // raises the first travel of every block of the layer
    int fan_percent = 0;
    bool fan_on = false;
    bool destrung = true;               // set at the start and after every extruder selection
    int layer_index = 0;                // position in the object's stack, raft layers included
    int raft_layer_count = 0;           // R
    float object_base_mm = 0;           // B
    float interface_drop_mm = 0;        // D
    float layer_z_mm = 0;               // Z of the layer
    float max_z_mm = 0;                 // highest Z printed so far
    float soft_fan_distance_mm = 0;     // distance since the last fan command
    float soft_fan_on_distance_mm = 0;  // of which with the fan on
    GcodeMotionState motion;            // what the move formatter keeps from move to move
};

// Everything one extruder block reads besides the running state.
struct ExtruderBlockInput {
    const PathList& paths;                    // the extruder's paths of the layer, in print order
    const std::vector<int>& layer_extruders;  // the layer's extruders in order (+ the next layer's first)
    size_t list_position = 0;                 // position of the current extruder in that list
    bool last_block_of_layer = false;         // the last entry of the layer's own list
    float layer_thickness_mm = 0;
    int raft_mode = 0;  // the support profile's `raft_mode`
    float destring_time_per_wipe_s = 0;
    std::string preheat_template;  // decoded and defaulted; empty = no preheat
    GcodeTokenValues token_base;   // print-wide token values (totals, tables, prime, tuning)
    const std::vector<GcodeVariableMap>* variables = nullptr;  // per extruder, may be null
    const std::vector<MaterialProfile>& materials;             // the four extruders' materials
    const std::array<ExtruderState, 4>& extruders;             // and their output parameters
    const PrinterProfile& printer;
    const StyleProfile& style;
    const SupportProfile& support;
    const SliceSettings& settings;
    float quality_fraction = 1;
};

// Writes the paths of one extruder block. Returns the block's estimated time in seconds after any
// slowing for the minimum layer time.
float write_extruder_block_paths(GcodeOutput& output, GcodeWriteState& state,
                                 const ExtruderBlockInput& input);

// Writes the owed dwell when it exceeds 0.1 s (in seconds or milliseconds as the printer's
// `g4p_uses_seconds` says) and clears it.
void write_owed_dwell(GcodeOutput& output, GcodeWriteState& state, const PrinterProfile& printer);

// Writes the fan command for `percent` (off below 1; with `fan_pwm` an S value 0..255) and restarts the
// soft-fan distance counters.
void write_fan_command(GcodeOutput& output, GcodeWriteState& state, const PrinterProfile& printer,
                       int percent);
