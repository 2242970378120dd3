// Loop seams and shell order: finishes the perimeters and loops of one region as a group after the
// contour tracer has produced them. Every closed loop is turned to start next to a perimeter's seam (so
// the seams of a part line up), explicitly closed and opened by the seam gap; then the group is put in
// printing order: shell by shell from the outside in, each island's shells chained together, the islands
// of one level ordered by a segment tour, and finally arranged by the loop order setting.
//
// Coordinates are coarse grid cells (one cell = one extrusion width). A path's shell is its `sort_key`:
// 0 for a perimeter, 1, 2, ... for loops, negative for brim loops.
#pragma once

#include "slicing/tool_path.h"

// Loop order settings (the style's "Loop Order").
enum LoopOrder : int {
    kPerimeterFirst = 0,            // "Perimeter 1st"
    kFirstLoopBeforePerimeter = 1,  // "Loop1 > Perim"
    kPerimeterLast = 2,             // "Perimeter Last" (and above)
};

// True when the path has at least 3 points and its first and last points lie at most 2 cells apart.
bool is_closed_loop(const ToolPath& path);

// Aligns, closes, opens and orders the paths of one region in place. `loop_order` is a LoopOrder value
// (negative counts as 0); `gap` is the seam gap scaler (negative: loops are closed but not opened);
// `depth` the seam depth scaler (widens the first loop's gap for the perimeter's seam tuck). Paths
// without points are kept and ordered like the others; nothing fails.
void align_loop_seams(PathList& paths, int loop_order, float gap, float depth);
