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

// How a preparation ended. A refused model has no layers and no grid: nothing of it can be cut. The
// refusal's text has already been shown through the user interface (platform/user_interface.h) when
// `prepare_slicing` returns; the slicing driver reports the model's slice as refused with it.
struct SlicePreparation {
    bool refused = false;
    std::string refusal;       // why nothing can be sliced; empty when prepared
    int32_t oversampling = 1;  // fine cells per coarse cell (the model's `oversampling`)

    bool prepared() const { return !refused; }
};

// The part of a preparation that the cut of the layers does not read: the overhang height grid and the
// prime walls, with what they are built from. `pending` is false when there is nothing to build (a
// refused preparation).
struct PreparedSurfaces {
    bool pending = false;
    bool overhang_heights = true;  // false: the overhang height grid is not wanted (left empty)
    float layer_thickness_mm = 0.0f;
    float prime_wall_distance_mm = 0.0f;  // from the footprint to the first wall
    float prime_wall_spacing_mm = 0.0f;   // from wall to wall
};

// What a preparation plans layers for.
enum class SliceScope {
    // The model's own layers: a model that holds no layer at the settings is refused.
    model_layers,
    // Only the raft under the model: no layer is planned, and a model without layers is not refused.
    // The generated prime-pillar entry is prepared this way: its flat disc at Z 0 has no layers of its
    // own, and the heights of its surfaces (the overhang height grid, 0 under the disc) are the footprint
    // of the raft under the pillar.
    raft_only,
};

// The largest slicing grid that preparation accepts: fine cells of one layer (each cut holds several
// float grids of them on every worker) and coarse cells (the support map, the overhang height grid and
// the planner's grids hold several values per coarse cell).
constexpr int64_t kMostFineCellsPerLayer = int64_t{1} << 26;
constexpr int64_t kMostCoarseCellsPerLayer = int64_t{1} << 24;

// Prepares `model` for slicing with `settings` under model_mutex. `joint_plan`: layer boundaries planned
// over all models at once, or empty. Replaces `overhang_height_grid` by grid_width x grid_height heights
// (mm; -1e10 where no overhanging or first-layer surface passes over a coarse point) and writes
// `grid_width`.
//
// Refuses, before any grid is allocated, and tells the user why (after releasing the lock): a model
// without triangles; a layer thickness or extrusion width that is not a positive number, or a width
// beyond the model's bounding-box diagonal (the whole model within one cell); a plan without a single
// layer (a model lower than half a layer, or a thickness beyond its height; never for `raft_only`, which
// plans none); a grid of more than `kMostFineCellsPerLayer` fine or `kMostCoarseCellsPerLayer` coarse
// cells, or whose working grids would not fit in the machine's memory (a tiny width or resolution, a
// huge brim, inflation or margin). A refused model keeps no layers, no bands and no grid (`grid_width`
// 0, `overhang_height_grid` empty).
//
// Settings beyond what the model can hold are used as the largest value that still makes a difference:
// a wall (skin) thicker than the model's bounding-box diagonal counts as that thick, as every cell of the
// model is then in the solid band either way.
//
// The footprint of the prime walls and the overhang height grid are computed by up to `threads` threads
// (the calling one included); every result is the same for any count. With `surfaces_left` they are not
// built: what they need goes there, for `build_prepared_surfaces` (so that the driver can build them while
// the layers are cut), and `overhang_height_grid` is left as it is.
//
// When the layer thicknesses look wrong it shows "Possible layer thickness problem: ..." through the user
// interface after releasing the lock (and slices all the same).
SlicePreparation prepare_slicing(ModelGeometry& model, std::vector<float>& overhang_height_grid,
                                 int32_t& grid_width, const SliceSettings& settings,
                                 const std::set<float>& joint_plan,
                                 SliceScope scope = SliceScope::model_layers, int threads = 1,
                                 PreparedSurfaces* surfaces_left = nullptr);

// Builds what a preparation left in `surfaces`: replaces `overhang_height_grid` as `prepare_slicing` does
// (or empties it when the heights are not wanted) and builds the prime walls, with up to `threads`
// threads (same results for any count). It takes no lock: it reads only the mesh and the grid's geometry,
// which nothing changes while a prepared model is cut, and writes only the prime walls, the model's
// rotation and bed box and its footprint cache, which the cut never reads; so it may run beside the cut
// of the layers, but not beside anything else that reads or changes the model.
void build_prepared_surfaces(ModelGeometry& model, const PreparedSurfaces& surfaces,
                             std::vector<float>& overhang_height_grid, int threads = 1);

// The layer-thickness statistics of a plan (thicknesses of every layer not resting on Z 0) and the alert
// text when the thinnest is below 0.75 t or the thickest above 1.25 max(t, t_max); empty when all is well.
std::string layer_thickness_alert(const std::set<float>& boundaries, float t, float t_max);

// Oversampling for a coarse cell of `width_mm` and a wanted fine resolution: 50, or the rounded ratio when
// that is smaller (at least 1).
int32_t oversampling_for(float width_mm, float resolution_mm);

// The brim loops of the bottom layer: `brim_mm` in extrusion widths, at least 1, rounded; 0 without a
// brim (a `brim_mm` that is not above 0).
int32_t bottom_brim_loops(const SliceSettings& settings);

// How far the bottom layer's brim reaches, loops and gap, in whole extrusion widths (rounded down); 0
// without a brim.
int32_t brim_reach_widths(const SliceSettings& settings);

// The distance from a model's footprint to its innermost prime wall, in extrusion widths `width_mm`: past
// the brim (`brim_reach` widths) and the raft's and the support's inflation (mm), and one more.
int32_t prime_wall_distance_widths(int32_t brim_reach, float inflate_raft_mm, float inflate_support_mm,
                                   float width_mm);
