// Region order, destring markers and bed transform: the last steps of the layer planner. For each owner
// key the regions' collected path lists are put into print order by a segment tour that sweeps the layer
// against the seam direction, and appended to the layer's output. Zero-flow destring markers are then put
// after every path from which the nozzle travels far into another region or across the part's edge, so
// that the print job retracts there. When every key is done, the output is simplified, moved from grid
// cells to bed millimetres, and the corners of perimeters and travel paths are rounded.
//
// Until the bed transform every point is in coarse cells of the model's W x H grid.
#pragma once

#include <vector>

#include "slicing/contour_trace.h"  // RegionPathMap
#include "slicing/tool_path.h"

class ModelGeometry;

// What the layer planner hands the region order for one owner key.
struct RegionOrderInput {
    int owner_key = 0;
    const std::vector<int>* region_ids = nullptr;  // the layer's region grid, W x H (0 = air)
    float destring_min_mm = 0.0f;                  // shortest travel that gets a destring marker
};

// Drops from each list of `main_map` the paths of fewer than two points or shorter than 2 cells, then
// appends the non-empty lists to `out` in the order of a segment tour over the regions (each list kept as
// it is). Lists of `main_map` are left filtered.
void append_regions_in_tour_order(const ModelGeometry& model, RegionPathMap& main_map, PathList& out);

// Inserts a destring marker (type 10, one point at the end of the path it follows) after every path of
// `out` that is not itself a marker or pause point and that ends the list or travels at least the
// threshold to a path of another region or across the part's edge. Paths already followed by a marker get
// no second one. Without a usable region grid (missing, shorter than W x H) only the region test counts.
void insert_destring_markers(const ModelGeometry& model, const RegionOrderInput& input, PathList& out);

// Both of the above for one owner key: the key's regions in tour order, then the markers over all of `out`.
void finish_owner_key(const ModelGeometry& model, const RegionOrderInput& input, RegionPathMap& main_map,
                      PathList& out);

// Simplifies the whole layer and moves it from grid cells to bed millimetres (grid origin, cell size =
// extrusion width), then rounds the corners of perimeters and travel paths. Nothing when the model's
// extrusion width is not positive.
void move_layer_paths_to_bed(const ModelGeometry& model, PathList& out);

// True when the straight travel from (x0, y0) to (x1, y1) (cells) touches both air (region id 0) and a
// part (non-zero id) of the W x H region grid. False for a grid smaller than W x H or a travel that is
// not finite.
bool travel_crosses_edge(float x0, float y0, float x1, float y1, const std::vector<int>& region_ids,
                         int width, int height);
