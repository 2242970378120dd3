// The G-code writer: `write_gcode` turns the bed's merged layer stack into the G-code file, the program's
// main output. In order: the header comments with the settings blocks (only with the printer's
// `add_comments`), the prefix template, every layer of every object with its extruder changes,
// temperature changes, fan control, pauses and every-N-layers code, the postfix template, the summary with
// the extrusion-time breakdown, then the optional build log and the post-process command.
//
// The file is written into a temporary file beside the output name and renamed over it only when every
// write, the flush and the close succeeded; a cancel or a failure removes the temporary and leaves any
// file already under the name as it was. Messages (defaulted templates, failures) go through the user
// interface door (platform/user_interface.h); progress goes to the view when one is given. Nothing is
// saved when a line holds a number no printer takes (printjob/gcode_line_check.h) or when a printed path
// (skirt, brim, raft, pillars, walls, wipes) reaches beyond the bed: the message names the line or the
// path, its layer and the point.
//
// Main thread only. What lives across the file (the text output, the motion state, the extruders' output
// parameters) belongs to the writer of that one file; the caller hands in the texture to switch off.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "geometry/vector3d.h"
#include "printjob/gcode_summary.h"
#include "printjob/layer_stack.h"
#include "printjob/written_bed_area.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/slice_settings.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

class GcodeExportView;
class ModelEntry;
class SurfaceTexture;

// The tuning wizard's parameter variation: one parameter varied linearly from the bottom of the print to
// its top layer, so the best value can be read off a printed test part.
struct TuningParameter {
    enum Kind : int {
        none = 0,
        preload = 1,      // visco-elastic time, microseconds
        destring = 2,     // destring length, mm
        temperature = 3,  // degrees Celsius
        flow_rate = 4,    // mm^3/s
        token_only = 5,   // only the <TUNINGVAL> token
    };
    int kind = none;
    float bottom_value = 0.0f;  // at Z = 0
    float top_value = 0.0f;     // on the top layer of the bed

    bool operator==(const TuningParameter&) const = default;
};

// Everything one G-code write takes.
struct GcodeJob {
    std::string output_path;                      // the G-code file to write
    const LayerStack* bed_layers = nullptr;       // the bed's merged layers (not changed)
    const ExtruderOrderMap* bed_order = nullptr;  // their extruder order
    // Model list entries: the sequential objects in sequential mode.
    std::vector<const ModelEntry*> entries;
    bool sequential = false;        // one object at a time, short to tall
    std::set<float> pause_keys;     // layer keys after which the print pauses
    float quality_fraction = 1.0f;  // the style's quality percentage / 100
    PrinterProfile printer;
    std::vector<MaterialProfile> materials;  // the materials of extruders 1..4 (missing ones: defaults)
    SupportProfile support;
    StyleProfile style;
    SliceSettings settings;
    GcodeExportView* view = nullptr;  // may be null: no centring shift, no shown layer
    float build_time_estimate_min = 0.0f;
    float build_cost_estimate = 0.0f;
    const ExtrusionTimeMap* time_map = nullptr;  // the breakdown is written only when given
    const TuningParameter* tuning = nullptr;     // may be null
    Vector3d prime_position;                     // the view's pillar position; z > 0 when a pillar exists
    bool write_build_log = false;                // also write <output>.log
    std::string settings_folder;                 // the <PVPATH> of the post-process command
    const std::atomic<bool>* cancel = nullptr;   // tested after every layer; may be null
    SurfaceTexture* texture = nullptr;           // the program's texture: its depth is set to 0; may be null
    // Called once the temporary file holds the header, before the first layer (tests of the unattended
    // run hold the save there, to signal it at a known moment); may be empty.
    std::function<void()> header_written;
};

// How a write ended.
struct GcodeWriteResult {
    bool success = false;                 // the whole file is under the output name
    bool canceled = false;                // the cancel flag stopped the write (success is then false)
    std::string message;                  // what went wrong, as shown to the user; on success a warning or ""
    std::array<double, 4> filament_mm{};  // filament length per extruder
    std::string time_map_text;            // the Extrusion Time Map window's text ("" without a time map)
};

// Writes the G-code file of `job`. Returns success only when the whole file was written and renamed to
// the output name; then writes the build log (a failure is reported and leaves the result a success),
// runs the post-process command. Without an output name, when the file cannot be written, or on a cancel
// nothing appears under the output name (an older file stays as it was) and no temporary file is left.
// Once the file was opened, every ending (whole, canceled or failed) shows all layers in the view again
// without the export marker.
GcodeWriteResult write_gcode(const GcodeJob& job);

// What a path beyond the bed is, for the user: its kind and where it goes (on the first layer when its
// height is not known, NaN), and where the bed is; that the G-code was not saved to `output_path`, or,
// without a name, that nothing was sliced.
std::string off_bed_message(const std::string& output_path, const OffBedExtrusion& off);

// "; Built:" text of this program: its build date and time, "Oct 10 2018, 14:55:05".
std::string program_build_stamp();
