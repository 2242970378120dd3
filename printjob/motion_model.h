// The motion and time model of the print job: at what head speed and extrusion rate a path is printed
// (by path type, layer and profiles), how long a straight move takes with symmetric acceleration, which
// speed each point of a path may have at its corners, how long one extruder's paths of a layer take
// (with a per-path-type breakdown and the point at which a given time before the end is reached), and
// the extra points along the acceleration ramps of a path that the extrusion preload uses.
//
// Plain, stateless single-precision computations; nothing here changes anything but its outputs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "slicing/tool_path.h"

struct PrinterProfile;
struct MaterialProfile;
struct StyleProfile;
struct SupportProfile;
struct SliceSettings;

// Output parameters of one extruder, filled from the printer and the extruder's material. The G-code
// writer and the print estimates each fill their own four.
struct ExtruderState {
    float filament_diameter_mm = 0;
    float gain = 0;  // extrusion gain
    uint32_t colour = 0;
    float e_per_mm3 = 0;  // E units per mm^3 of plastic (0 when the diameter is not above 0)
    float flow_min_mm3_per_s = 0;
    float flow_max_mm3_per_s = 0;
    float flow_cool_mm3_per_s = 0;
    char axis_letter = 'E';                  // E, A, B, C or D
    float x_offset_mm = 0, y_offset_mm = 0;  // nozzle offset from extruder 1
    float heat_time_coef_s_per_C2 = 0;       // seconds per squared degree of heating
    float nozzle_flow_factor = 0;  // 128 x nozzle length x drive length / (pi x diameter^4), 0 unknown
    float viscoelastic_time_s = 0;
    float preload_speed_mm_per_s = 0;

    bool operator==(const ExtruderState&) const = default;
};

// Fills all four records from the printer and `materials` (element N for extruder N; a missing element
// counts as a default material), whatever `num_extruders` says.
void fill_extruder_states(std::array<ExtruderState, 4>& states, const PrinterProfile& printer,
                          const std::vector<MaterialProfile>& materials);

// What the speed and time functions read besides the path: the profiles, the settings snapshot, the
// printing extruder and the print-wide numbers.
struct MotionContext {
    const PrinterProfile& printer;
    const StyleProfile& style;
    const SupportProfile& support;
    const SliceSettings& settings;
    const ExtruderState& extruder;
    float quality_fraction = 1;  // the style's quality percentage / 100 (1 = slowest, best)
    int raft_layer_count = 0;    // layers below the model, 0 without a raft
    int raft_style = 0;          // `raft_style` of the settings (3 has one extra base layer)
};

// Seconds for a straight move of `distance_mm` from rest to rest at top speed v with acceleration a.
// 0 when v or the distance is not above 0; distance / v when a is not above 0.
float move_time_rest_to_rest(float distance_mm, float speed_mm_per_s, float accel_mm_per_s2);

// Seconds for a straight move of `distance_mm` that starts at `entry` and ends at `exit` mm/s (each kept
// within 0..v), at top speed v with acceleration a; with both 0 it is the rest-to-rest time. A move too
// short to change speed as asked takes its length over the mean of the two.
float move_time_between_speeds(float distance_mm, float speed_mm_per_s, float accel_mm_per_s2,
                               float entry_mm_per_s, float exit_mm_per_s);

// E rate (E units per second) for a bead of width x thickness at `head_speed_mm_per_s`, with the flow kept
// within the extruder's limits and pulled towards the cooling flow by `cooling_weight`; quantised to
// multiples of 1/6480 when asked (extruder-speed dialect). A positive rate sets the head speed back to
// the speed that matches it.
float clamp_flow_rate(float& head_speed_mm_per_s, float width_mm, float thickness_mm,
                      const ExtruderState& extruder, bool quantise, float cooling_weight);

// Head speed and E rate of a path of `type` on layer `layer_index` (0 = lowest layer printed, raft
// included). Returns the slow-down ratio: 1, or below 1 when the cooling flow slows the path.
float path_speed_by_type(const MotionContext& context, int layer_index, int type, float thickness_mm,
                         float sort_key, float overhang, float exposed_share, float speed_factor,
                         float perimeter_factor, float& head_speed_mm_per_s, float& e_rate_per_s);

// Optional outputs and inputs of `estimate_layer_time`.
struct LayerTimeOptions {
    float* per_type_s = nullptr;  // 16 entries, added to (not cleared)
    bool count_travel = true;     // time the straight travel between paths
    float wipe_extra_s = 0;       // extra seconds per destring/wipe path
    // In: seconds before the end to find (negative: never in the first half); out: the fractional path
    // index at which that time is reached (0 when it is not). Null or 0: no search.
    float* time_to_index = nullptr;
    float perimeter_factor = 1;
    float speed_factor = 1;
};

// Seconds one extruder takes for `paths` on layer `layer_index`; `volume_mm3` receives the plastic
// volume of the paths. A path starts and ends at rest and is timed in runs between its turns of more than
// 20 degrees; each such turn is taken at the corner speed `limit_corner_speeds` gives a turn of its angle,
// as the written moves take it.
float estimate_layer_time(const PathList& paths, const MotionContext& context, int layer_index,
                          double& volume_mm3, const LayerTimeOptions& options);

// Speed each point of `path` may have (n entries): corners slow towards the floor min(v, sqrt(0.25 a)),
// with a the head's acceleration in mm/s^2 (the one the layer time uses), and every point can still stop
// within the rest of the path at that acceleration.
void limit_corner_speeds(const ToolPath& path, float speed_mm_per_s, float accel_mm_per_s2,
                         std::vector<float>& speeds_mm_per_s);

// Inserts points where the speed of a ramp of length `ramp_mm` crosses steps of 1/steps of full speed, at
// both ends of the path; pieces are never shorter than `min_piece_mm`; zero-length segments are
// dropped. The unsupported flags are not touched. A ramp length not above 0 only drops zero segments.
void subdivide_accel_ramps(ToolPath& path, float ramp_mm, int steps, float min_piece_mm);
