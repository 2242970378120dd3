// Layer heights: where the layers of a print begin and end. The adaptive plan puts thin layers where the
// surface is shallow (so the sideways step between two layers stays within a chosen stepover), thick
// layers on steep walls, a boundary at the height of every significant flat face and a first layer of its
// own thickness, all rounded to the printer's Z step. Slice preparation plans each model on its own; with
// joint layers the application plans once over the triangles of all models and hands that plan on.
//
// A plan is an ascending set of boundary heights (mm) starting at 0; a layer lies between two neighbours.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "geometry/mesh_records.h"
#include "geometry/vector3d.h"

class ModelGeometry;

// Plans the boundaries of the layers of `triangles` up to `top`.z into `plan` (emptied first). Lengths in
// mm: t the thinnest layer, t_max the thickest, the stepovers for downward (unsupported) and upward
// (supported) facing slopes, the printer's Z step (<= 1e-6: 0.001 mm) and the first layer's thickness.
// An even plan is made when t and t_max practically agree. Returns false with an empty plan for no
// triangles, a top below half a layer, t and t_max both not positive, or so many layers (over ten
// million) that the thicknesses must be wrong; the adaptive plan also fails with fewer than 2 boundaries.
bool plan_layer_heights(float t, float t_max, float unsupported_stepover_mm, float supported_stepover_mm,
                        std::set<float>& plan, float z_step_mm, float first_layer_mm,
                        const std::vector<MeshTriangle>& triangles, const Vector3d& top);

// plan_layer_heights over the model's own triangles, up to its `bounds_max`.
bool plan_model_layer_heights(const ModelGeometry& model, float t, float t_max, float unsupported_stepover_mm,
                              float supported_stepover_mm, std::set<float>& plan, float z_step_mm,
                              float first_layer_mm);

// The two steps that turn flat faces into boundary marks (exposed for their tests).
// Height -> weight of the marks; the seeds 0 and the top weigh 1e15.
using FlatHeightMap = std::map<float, float>;
// Flat faces as (weight = area, height) pairs.
using FlatFaceList = std::vector<std::pair<float, float>>;

// From the heaviest face down, a face within `tolerance` of its nearest mark moves that mark to their
// weighted mean height (weights added); a face farther away becomes a mark of its own. Sorts `faces`.
void merge_flat_heights(FlatFaceList& faces, FlatHeightMap& marks, float tolerance);
// Keeps the two heaviest marks and, from the heaviest down, every other mark that has no kept mark
// strictly within `distance` of it. Nothing changes with fewer than 3 marks.
void thin_height_marks(FlatHeightMap& marks, float distance);
