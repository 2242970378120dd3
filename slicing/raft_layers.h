// Raft layers: the few layers printed under a model that stands on a raft. The slicing driver plans them
// once per model, after the support map and before the path workers, from the model's footprint grid (the
// grid the support map returns: +1e6 under the model's bottom layer and its support, -1e6 elsewhere,
// possibly raised cell by cell by the driver). A base layer is parallel lines over the footprint grown by a
// margin, or a grid of single-point pillars; an interface layer is hatch lines at the interface angle.
// Both order their paths for short travel and can hand them back in bed millimetres.
//
// Base lines (Raft Paths) and pillars (Pillar Paths) carry the sort key -1. Interface layers are of the type
// the caller asks for and keep the hatch's sort key 0: the print job prints a Support Interface path with a
// key below -0.5 (a bonded copy of the first model layer, a latched brim loop) at the extrusion width, and
// one of the hatch at the interface width. The driver files the layers under the negative layer keys -3
// (pillars), -2 and -1 (base layers) and -0.80 - 0.01 k (interface layers).
// Neither function takes model_mutex: they only read the model's grid geometry and prime walls.
#pragma once

#include <vector>

#include "slicing/tool_path.h"

class ModelGeometry;

// Sort key of the raft's base lines and pillars (and of what the driver turns into raft paths).
inline constexpr float kRaftSortKey = -1.0f;

// A base layer of the raft into `out` (emptied first). Footprint cells above -1 are the model's; the raft
// covers them grown by ((inflate_raft_mm + stride_mm) / w + 1) cells, and with `include_prime_walls` also
// every cell within 6 cells of the model's prime walls. `regions` is replaced by the raft region grid
// (0 outside, -1 inside in pillar mode, 1, 2, ... per connected raft area in line mode). `mode` >= 0 draws
// Raft Path lines along the rows (along the columns with `transpose`) every 2S - 2 cells, S =
// max(2, int(stride_mm / 2w + 1.5)); `mode` < 0 draws one-point Pillar Paths on the cells of that lattice
// inside the raft. `to_bed` converts the paths to bed millimetres. A footprint that does not hold
// grid_width x grid_height values gives no paths and an all-0 region grid.
void plan_raft_layer(const ModelGeometry& model, PathList& out, const std::vector<float>& footprint,
                     std::vector<int>& regions, bool transpose, float stride_mm, int mode,
                     bool include_prime_walls, bool to_bed);

// An interface layer of the raft, appended to `out` in bed millimetres: hatch lines of `path_type` at
// `angle_degrees` (plus 90 when `odd`) and `stride_mm` apart over the footprint cells above 0 grown by
// max(margin_cells, 2) cells, with the sort key 0. A footprint that does not hold grid_width x grid_height
// values adds nothing.
void plan_raft_interface_layer(const ModelGeometry& model, const std::vector<float>& footprint, PathList& out,
                               bool odd, float angle_degrees, float stride_mm, int path_type,
                               float margin_cells);

// The line spacing S of a base layer in cells for a stride (mm) and cell width w (mm).
int raft_line_spacing(float stride_mm, float cell_mm);
