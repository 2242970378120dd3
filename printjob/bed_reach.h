// Printed paths that certainly reach beyond the bed, known before anything is sliced: from where the
// models lie and the least distance a printed path keeps from them. The G-code writer checks every written
// point afterwards (printjob/gcode_format.h) and stays the final guard; this check refuses only what that
// one would certainly refuse, before a long slice: a model's skirt (its innermost prime wall) surrounds its
// whole footprint, and a prime pillar surrounds its centre, whatever the slice makes of the model. Paths
// that grow from the sliced layers (brim, raft, support) are left to the writer's check: how far they
// reach from the footprint depends on the layers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "printjob/written_bed_area.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/slice_settings.h"

// Points on the bed (mm from the bed centre, placed as the view and the writer place them) that a printed
// path of `path_type` surrounds with a margin: every point within `reach_mm` of one of them lies inside the
// path's loops. A reach of 0 is a path around the points themselves.
struct ReachedOutline {
    std::vector<float> xy;  // x, y pairs
    float reach_mm = 0.0f;
    int path_type = -1;  // slicing/tool_path.h `PathType`
};

// Where a point of the bed (mm from the bed centre) is written: x' = (x + `bed.centre_x_mm`) * `gain_x`,
// likewise y; and the bed as the writer checks written points against it.
struct WrittenFrame {
    WrittenBedArea bed;
    float gain_x = 1.0f, gain_y = 1.0f;  // the anti-shrink gains
};

// The anti-shrink gain of a shrink percentage: 1 / (1 - p / 100) below 50 %, else 1.
float shrink_gain(float percent);

// The written frame of the model extruder (`printer.model_ext`) with its material `model_material`: its
// nozzle offset and the printer's bed offset place the bed's centre, the material's shrink sets the gains.
WrittenFrame model_extruder_frame(const PrinterProfile& printer, const MaterialProfile& model_material);

// How far a model's skirt certainly reaches beyond every corner of its footprint (mm), or a negative
// value when no skirt is certain to print. With `prime_pillar_mode` 4 ("Short Wall") or 5 ("Wall") the
// innermost prime wall prints around every copy on its lowest layers, as far from the footprint as slice
// preparation builds it (past the brim and the raft's and support's inflation, plus half a wall spacing).
// Two extrusion widths are taken back: the footprint's cells hold a corner up to a cell and a half away,
// and tracing and simplifying the wall move it by a fraction of a width.
float certain_skirt_reach_mm(const SliceSettings& settings, int32_t prime_pillar_mode);

// The corners of the smallest convex polygon around points (x, y pairs), counter-clockwise; points that
// are not numbers are left out.
std::vector<float> convex_outline(const std::vector<float>& xy);

// Whether every point within `reach_mm` of the box from (`x0`, `y0`) to (`x1`, `y1`) (mm from the bed
// centre) is written on the bed: the box grown by the reach on every side has its corners on the bed, and
// the bed, as written, is convex. No path around points inside such a box can reach beyond the bed.
bool grown_box_on_bed(const WrittenFrame& frame, float x0, float y0, float x1, float y1, float reach_mm);

// A point of a path around one of `outlines` that certainly lies beyond the bed, as written (the outline
// reaching farthest past the bed edge of the first outline that has one), with the path's type; its
// height is not known (NaN). None when every path may fit.
std::optional<OffBedExtrusion> path_certainly_beyond_bed(const std::vector<ReachedOutline>& outlines,
                                                         const WrittenFrame& frame);
