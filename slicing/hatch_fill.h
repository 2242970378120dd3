// Angled hatch fill: fills the area of a field grid whose cells lie at or below a threshold with straight
// parallel lines at any angle and any (fractional) spacing in cells. Each line is sampled bilinearly in
// unit steps across a box of the grid; every stretch of it inside the area becomes one path of the type the
// caller asks for, stored under the region id it lies in. Successive lines run in opposite directions, so
// the head sweeps back and forth. The support interface passes and the raft interface layers use it.
//
// Line j of a family is the set of points p with p . n = j * spacing, n = (-sin a, cos a) the normal of
// the direction u = (cos a, sin a); even lines run along -u, odd lines along +u. All coordinates are cells.
#pragma once

#include <vector>

#include "slicing/contour_trace.h"
#include "slicing/tool_path.h"

// Hatches the cells of `field` (W x H floats) at or below `threshold` inside the inclusive box x0..x1,
// y0..y1 with lines at `angle_degrees` and `spacing_cells` apart (0, below 0 or not a number: 1 cell; at
// least 1/16 cell).
// Every stretch of at least 0.25 cells becomes a path of type `path_type`, owner `owner_key`, sort key 1
// when `stack` is set (else 0), appended to the list of its region (the non-zero cell of `regions`, W x H,
// nearest to the stretch's middle, window 3) in `out`, created when missing. A stretch ends at the last
// sample inside the box when the area reaches the box's edge. A box reaching outside the grid is clipped to
// it; grids shorter than W x H, or an empty box, add nothing.
void hatch_region(int path_type, float angle_degrees, float spacing_cells, float threshold, int owner_key,
                  const std::vector<int>& regions, const std::vector<float>& field, int width, int height,
                  int x0, int x1, int y0, int y1, RegionPathMap& out, bool stack);
