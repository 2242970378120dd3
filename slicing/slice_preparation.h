// Slice preparation: the first stage of slicing one model, run once per model on the driver's thread
// before any worker touches it. It copies the settings that later stages read into the model, forgets the
// per-layer results of an earlier run, chooses the raster (coarse cells one extrusion width wide, the
// oversampling, the grid size and origin, the distances that bound the distance fields), plans the layers,
// counts the brim loops of every layer, indexes the triangles by height band for the per-layer cut,
// computes the overhang height grid and builds the prime walls.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "profiles/slice_settings.h"

class ModelGeometry;

// Prepares `model` (at least one triangle) for slicing with `settings` under model_mutex. `joint_plan`:
// layer boundaries planned over all models at once, or empty. Replaces `overhang_height_grid` by
// grid_width x grid_height heights (mm; -1e10 where no overhanging or first-layer surface passes over a
// coarse point) and writes `grid_width`. Returns the oversampling. Without a positive width and thickness,
// or when the grid would exceed 2^26 coarse or 2^28 fine cells, the model gets no layers and no grid. When
// the layer thicknesses look wrong it shows "Possible layer thickness problem: ..." through the user
// interface after releasing the lock.
int32_t prepare_slicing(ModelGeometry& model, std::vector<float>& overhang_height_grid, int32_t& grid_width,
                        const SliceSettings& settings, const std::set<float>& joint_plan);

// The layer-thickness statistics of a plan (thicknesses of every layer not resting on Z 0) and the alert
// text when the thinnest is below 0.75 t or the thickest above 1.25 max(t, t_max); empty when all is well.
std::string layer_thickness_alert(const std::set<float>& boundaries, float t, float t_max);

// Oversampling for a coarse cell of `width_mm` and a wanted fine resolution: 50, or the rounded ratio when
// that is smaller (at least 1).
int32_t oversampling_for(float width_mm, float resolution_mm);
