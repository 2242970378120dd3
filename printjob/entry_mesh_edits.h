// Mesh transforms of a model entry: the axis swaps, mirrors, flips, restoring, vertical stacking, lowering
// into the bed and the forced path angle of the model's menu, and scaling along the axes. Each rewrites
// the entry's display triangles (the mesh in its current turn, so every transform bakes the turn in),
// rebuilds the mesh from them and takes angle and heights from the new mesh; the entry is then no longer
// sliced (its paths and layers are emptied).
//
// Nothing is lost on failure: a transform whose result cannot be built (factors, strides or heights that
// are not finite numbers, coordinates beyond what the mesh builder keeps, a stack with too many parts or
// more memory than the machine has) is refused before anything changes, and a rebuild that fails anyway
// builds the previous triangles again. Either way the user is told why (through the user interface) and
// the result says so.
//
// While the mesh is rebuilt, `*rebuilding_meshes` (the view's flag, when given) is set so that the view
// draws only its background. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "printjob/model_entry.h"

// Codes of `transform_entry_mesh`.
enum class EntryTransform : int32_t {
    x_up = 0,
    y_up = 1,
    mirror_x = 2,
    mirror_y = 3,
    mirror_z = 4,
    restore_original = 5,
    flip_over = 6,
    stack_vertically = 7,   // n copies, stride = value mm
    lower_into_bed = 22,    // the Z clip becomes value mm
    force_path_angle = 99,  // build turn = value degrees, alternate fill = n
};

struct MeshEditResult {
    bool changed = false;  // the mesh was rebuilt from new triangles
    std::string refusal;   // why nothing changed, when something was refused or failed (already shown)
};

// Runs transform `code` with its count `n` and `value` (see EntryTransform); any other code, and a stack
// of fewer than two copies or a zero stride, does nothing.
MeshEditResult transform_entry_mesh(ModelEntry& entry, int32_t code, int32_t n, float value,
                                    bool* rebuilding_meshes = nullptr);

// Scales the mesh by the factors along x, y and z and rebuilds it resting on the bed (no Z clip until the
// next transform). Nothing when a factor is 0; refused when a factor is not a finite number.
MeshEditResult scale_entry_xyz(ModelEntry& entry, float sx, float sy, float sz,
                               bool* rebuilding_meshes = nullptr);
