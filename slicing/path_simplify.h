// Path simplification and corner rounding: the operations that turn the dense raw paths of the tracers
// and fills (one point per crossed fine cell, with the staircases and chamfered corners of the grid) into
// printable ones. `ToolPath::simplify` and `ToolPath::round_corners` (declared with the path record) are
// defined here, as is the bed transform `transform_paths_to_bed`, the last stage of every planner and the
// only place where grid cells become bed millimetres.
//
// Every operation works on one path in place and takes no lock. The per-point `unsupported` bits count
// only when there is at least one per point; otherwise every point is treated as unflagged.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/half_float.h"
#include "slicing/tool_path.h"

// Least-squares line through `count` x, y pairs: a point (x0, y0) on the line at the first point's
// parameter along the chord and a unit direction (dx, dy). All outputs start at 0. Returns false for
// fewer than two points (one point is still written to x0, y0), for coincident first and last points,
// and for a degenerate regression.
bool fit_line(const float* points, size_t count, float& x0, float& y0, float& dx, float& dy);

// `ToolPath::simplify` by its passes run one after another over the whole path (resampling, corner
// restoring, run search, run emission): the same points, bits and span as the raw-storage passes `simplify`
// runs. Kept as the plain form the tests compare `simplify` with.
int simplify_by_plain_passes(ToolPath& path, float tolerance, float max_segment);

// Marks the points of `path` (coarse cells) that lie over too little support: a point whose sample of the
// layer-below grid exceeds `lo` is flagged together with the `hold` - 1 points after it, and every flagged
// stretch is then widened by hold - 1 points backwards (hold below 1 counts as 1). Sets `overhang` (0..1,
// the rms excess over lo relative to hi - lo) and `exposed_share` (share of points whose layer-above sample
// is positive). Returns the number of flagged points; returns 0 with no flags and overhang 0 when no
// point exceeds lo or the summed excess is below a quarter of hi - lo. `below` and `above` are half grids
// of width x height coarse cells.
int flag_unsupported_points(ToolPath& path, float lo, float hi, const std::vector<half>& below,
                            const std::vector<half>& above, int width, int height, int hold);
// The same on float grids (the values of half grids converted: equal results).
int flag_unsupported_points(ToolPath& path, float lo, float hi, const std::vector<float>& below,
                            const std::vector<float>& above, int width, int height, int hold);

// The bed transform: simplifies every path with a tolerance
// chosen by its type (when `tolerance_mm` and `cell_size_mm` are both non-zero), then moves its points from
// grid cells to bed millimetres: x' = (x + origin_x) * cell size, likewise y, turned by
// `angle` - `build_rotation` radians. Scales the span by the cell size and stamps `cell_size`.
void transform_paths_to_bed(PathList& paths, int origin_x, int origin_y, float cell_size_mm,
                            float tolerance_mm, float angle, float build_rotation);
