// Ridge tracing: finds the ridge (medial line) of a fine signed distance field where the depth left after
// the whole-width shells calls for one more line, links the ridge points into polylines and returns them
// as crown paths. Shells are traced at whole-width steps inward, so a wall whose thickness is not a whole
// number of widths keeps a thin unfilled strip along its middle, and a wall thinner than one width gets no
// shell at all; the crowns fill both.
//
// Ridge points are found per fine cell by refining the field's minimum across the cell along the rows,
// the columns and both diagonals; their depth below the inset surface is counted in widths. The crowns come
// back in coarse cells, each with at least two points and its mean depth (widths) as `sort_key`.
#pragma once

#include <vector>

#include "geometry/rle_grid.h"
#include "slicing/tool_path.h"

// Traces the crowns of `grid` (W x H fine cells, negative inside) through the scan window x0..x1, y0..y1
// (fine cells; a ridge cell needs all eight neighbours inside the window and the grid), skipping the tiles
// whose byte in `mask` is 0. Cells below `low`, or at or above `exclusion`, are not examined; a neighbour at
// or above `exclusion` keeps its cell's row/column or diagonal pair from contributing. `oversampling` fine
// cells make one width (below 1 counts as 1); `inset_widths` is the surface inset. Crowns are ordered,
// scaled to coarse cells and kept when longer than `minimum_length_widths` both along the path and across
// their bounding box. `out` is emptied first; a grid shorter than W x H gives no crowns.
void trace_ridges(int owner_key, const std::vector<float>& grid, int width, int height, int x0, int x1,
                  int y0, int y1, const CoarseGrid& mask, float low, int oversampling, float exclusion,
                  float inset_widths, std::vector<ToolPath>& out, float minimum_length_widths);
