// Wave line fill: fills the area of a field grid (cells at or below a threshold) with parallel lines
// along the grid rows whose row offset follows a periodic wave: straight lines, a trapezoid wave whose
// neighbouring lines mirror each other and so enclose octagonal cells, or a bump pattern. Successive lines
// run in opposite directions; each stretch of a line inside the area becomes one sparse-infill path,
// optionally smoothed by corner cutting. Sparse infill, support fills and raft base layers use it through
// the region fill.
//
// Grids are row-major with `width` cells per row; points are (column, row) in cells.
#pragma once

#include <vector>

#include "slicing/contour_trace.h"  // RegionPathMap
#include "slicing/tool_path.h"

class ModelGeometry;

// Fills the inclusive box x0..x1, y0..y1 with lines of spacing `spacing` cells (H = spacing - 1: base
// rows 2H apart, wave period 4H columns; spacings below 2 count as 2, beyond the grid's width plus height
// as that). `pattern`: 0 wave, below 0 bump, above 0 straight; `phase` in -1..1 sets the wave's height
// (0 flat at H / 2); `stack` sets sort_key 1. Paths (type 8) are appended to `out` under the region id of
// their last inside sample (entries created as needed). The model supplies `infill_st_oct_rnd` (above 1:
// smoothing). A box reaching outside the grids is clipped to them; grids shorter than their size give no
// paths.
void fill_wave_lines(const ModelGeometry& model, int owner_key, const std::vector<float>& field, int width,
                     float threshold, int spacing, int x0, int x1, int y0, int y1,
                     const std::vector<int>& regions, RegionPathMap& out, int pattern, bool stack,
                     float phase);

// Corner cutting in place on (x, y) pairs: every interior point becomes three; lists of fewer than three
// points stay as they are.
void smooth_polyline(std::vector<float>& points);
