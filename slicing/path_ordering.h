// Path ordering: puts the paths of one group (the fill lines of a region, the support lines of a layer,
// the crowns, the raft lines) into printing order, reverses those better printed backwards, and joins a
// path to the one before it when the head can go from one to the other along the part without crossing
// its boundary, so that several short lines become one continuous path.
//
// It works in grid cells, before the bed transform. A greedy nearest-end pass (which prefers ends lying
// on the side of progress along a direction, and routes joins along a guide grid, a distance-like field
// over the same cells) is followed twice by a segment tour of the resulting paths from the start point.
// Perimeters, loops and prime-pillar paths are never reversed; when one is in the group no path is.
#pragma once

#include <vector>

#include "slicing/tool_path.h"

// Settings of one ordering call.
struct PathOrderOptions {
    float start_x = 0.0f;  // cells, where the head comes from
    float start_y = 0.0f;
    float join_distance = 0.0f;       // cells; joins are tried for ends closer than 3x this, 0 = never
    bool swap_axes = false;           // default direction 180 degrees when set, else 90
    bool keep_join_points = false;    // a join adds its routed points, else a straight segment
    bool check_level = false;         // a join must not cross the guide's 0.5 level
    float value_limit = 0.0f;         // when > 0, refuse joins whose end guide values differ by more
    float direction_degrees = -1e6f;  // preferred direction of progress; below -100000 the default
};

// True when a path may be printed backwards: not a perimeter, loop or prime-pillar path, 2+ points.
bool is_reversible_path(const ToolPath& path);

// Orders, reverses and joins `paths` in place. `guide` is a width x height row-major grid used to route
// joins; a guide smaller than 2 x 2 cells or shorter than width x height makes no joins. Paths without
// points keep their place in the greedy pass.
void order_paths(std::vector<ToolPath>& paths, const PathOrderOptions& options,
                 const std::vector<float>& guide, int width, int height);
