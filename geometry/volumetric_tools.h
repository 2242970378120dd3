// Volumetric tools: work on a sliced model as one volume rather than layer by layer. A voxel occupancy
// file of all layers ("WarpGrid"), a shrink-compensation displacement field relaxed slice by slice with a
// CSV dump of its top slice, a curvature scan of a sparse 3-D grid, and the evaluation of a curved
// (Phong-tessellated) triangle patch. No command of the program calls them; they read only what slicing
// stored (the region grids) or their arguments. The point-to-triangle distances they use are in
// geometry/triangle_distance.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/tiled_grid.h"
#include "geometry/vector3d.h"

class ModelGeometry;

// Writes the voxel occupancy of the model's region grids (voxel (x, y, z) set where cell (x, y) of the
// z-th stored layer is non-zero) as "WarpGrid\n", "size X Y Z\n", "[DATA]" and the voxels of the bounding
// box packed one bit each, x fastest, least significant bit first. False, with no file, for an empty name
// or when no voxel is set; false when the file cannot be written.
bool write_warp_grid(const ModelGeometry& model, const std::string& file_name);

// Relaxes the model's `shrink_displacement` field for the given shrink percentages (ten sweeps per slice,
// bottom up; each voxel moves by the mean pull of its springs) and writes the X components of the top slice
// to `csv_name` (skipped when it cannot be created). Returns whether the field holds anything; false at once
// when both percentages are 0.
bool compensate_shrink(ModelGeometry& model, float shrink_xy_percent, float shrink_z_percent,
                       const std::string& csv_name = "shrinkX.csv");

// Keeps in `grid` only the cells whose value lies within `threshold` of 0 and whose second differences
// along the three axes add up to more than 0.05 * threshold, each set to 4 * threshold.
void scan_sparse_grid(float threshold, TiledGrid3D<float>& grid);

// Appends the triangles of the curved patch over P0, P1, P2 with vertex normals N0, N1, N2, divided
// `count` times along each side (count^2 triangles, nine floats each); the flat triangle for count < 2.
void subdivide_curved_triangle(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2, const Vector3d& n0,
                               const Vector3d& n1, const Vector3d& n2, int32_t count,
                               std::vector<float>& out);
