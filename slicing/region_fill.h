// Region fill: the single entry for filling an area of a layer given as a field grid, a float per cell,
// where a cell belongs to the area when its value is at or below a threshold. It chooses the direction of
// the lines (along the grid rows, or along the columns by working on transposed copies) and the pattern:
// a solid zigzag fill when the line spacing is below 2 cells, otherwise the wave line fill. The solid
// fill floods each connected area with a scanline flood fill that returns the area as horizontal spans
// with sub-cell ends, and joins consecutive spans into zigzag polylines whose turns are pulled inwards.
//
// Grids are row-major, `width` cells per row; boxes are inclusive cell bounds; points are (column, row)
// in cells. Filled cells are marked in the field grid itself (threshold + 1), so each is filled once.
#pragma once

#include <vector>

#include "slicing/contour_trace.h"  // RegionPathMap
#include "slicing/tool_path.h"

class ModelGeometry;

// One filled run of a row: `row`, and its ends `x0` <= `x1` in columns (sub-cell positions).
struct FillSpan {
    int row = 0;
    float x0 = 0.0f;
    float x1 = 0.0f;

    bool operator==(const FillSpan&) const = default;
};

// Storage for the transposed copies of a fill along the columns, kept by a caller from call to call. Only
// the copied box's cells are written (the fills read no other cell), the rest holds whatever it held.
struct FillScratch {
    std::vector<float> field;
    std::vector<int> regions;
};

// Fills the box x0..x1, y0..y1 of the width x height field: spacing below 2 gives the solid fill, else
// the wave line fill with `spacing`, `pattern`, `stack` and `phase`. With `transpose` the lines run along
// the columns (the caller's grids are then left unchanged; `scratch`, when given, holds the transposed
// copies). Paths get `owner_key` and go to `out` under their region id (entries created as needed). A box
// reaching outside the grid is clipped to it; grids shorter than width x height give no paths.
void fill_region(const ModelGeometry& model, int owner_key, bool transpose, std::vector<float>& field,
                 int width, int height, float threshold, int spacing, int x0, int x1, int y0, int y1,
                 const std::vector<int>& regions, RegionPathMap& out, int pattern, bool stack, float phase,
                 FillScratch* scratch = nullptr);

// Solid zigzag fill (type 7 paths, one per chain of neighbouring spans) of every area of the box,
// including areas that lie only in the box's last row or column. Marks the filled cells in `field`.
void fill_regions_solid(int owner_key, std::vector<float>& field, int width, float threshold, int x0, int x1,
                        int y0, int y1, const std::vector<int>& regions, RegionPathMap& out);

// Scanline flood fill of the inside area holding cell (x, y) within the box; `toward_smaller_rows` is the
// direction the fill starts in (1 towards smaller rows). Appends one span per filled run to `spans` and
// returns the number of spans in it. Nothing is filled when the start cell is outside the box or not inside.
int flood_fill_below(int x, int y, int toward_smaller_rows, std::vector<float>& field, int width,
                     float threshold, int x0, int x1, int y0, int y1, std::vector<FillSpan>& spans);
