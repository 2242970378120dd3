// Extrusion preload: plans, for one extrusion path, a head speed and an extruder position for every
// point so that the bead stays even although molten plastic in the nozzle is visco-elastic. At the start
// of a path the extruder runs ahead (preloads the nozzle) while the head accelerates along an S-shaped
// speed ramp; towards the end it falls back while the head slows down. Unsupported runs of a path are
// planned separately at the slower cooling rate. Plain arithmetic on the path; no state.
#pragma once

#include <vector>

#include "slicing/tool_path.h"

// Per-point results of a plan: speeds[k] is the speed of the move ending at point k (mm/s); positions[k]
// the extruder position at point k relative to the first point (E units).
struct PreloadPlan {
    std::vector<float> speeds_mm_per_s;
    std::vector<double> positions;
};

// One planning pass over `path` (changed in place: with `condition` ramp points are inserted and close
// points merged; coincident points are always dropped). x is the printer's minimum segment length, v the
// head speed, e the E rate, preload the E units held in the nozzle, preload_speed the material's preload
// speed. Returns the ramp length in mm, or 0 when the visco-elastic model was not applied. Fewer than two
// points, e or v not above 0 give (points + 2) constant speeds and zero positions.
float compute_preload_run(ToolPath& path, float min_segment_mm, PreloadPlan& plan, bool model,
                          float v_mm_per_s, float e_per_s, float preload, float preload_speed_mm_per_s,
                          bool condition);

// Plans the whole path: in one pass, or, when `slow_down_ratio` is below 1 and the path carries its
// unsupported flags, run by run of equal flag with the unsupported runs at that ratio (flags rebuilt, one
// per final point). Returns the number of runs planned. A length mismatch of the internal lists is
// reported with a message and the outputs stay as merged so far.
float compute_preload(ToolPath& path, float min_segment_mm, PreloadPlan& plan, bool model, float v_mm_per_s,
                      float e_per_s, float preload, float preload_speed_mm_per_s, float slow_down_ratio);

// Keeps only the points of a planned path at `kept` (increasing indices), with their flags, speeds and
// extruder positions: the moves between the kept points extrude what the left-out points' moves did.
void keep_planned_points(ToolPath& path, PreloadPlan& plan, const std::vector<size_t>& kept);
