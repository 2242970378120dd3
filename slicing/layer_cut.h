// The per-layer cut: turns the triangles near one layer's centre height into the layer's grids and
// stores them in the model's per-layer maps under that height: the fine signed distance field (fine
// cells, negative inside) with its tile mask, the owner key of every fine cell, the coarse distance grid
// (mm), the coarse region grid and the layer's brim key. The geometry workers of the slicing driver call
// it once per layer, several layers of one model at a time; everything later (support, raft, path
// planning, debug export) works from these maps.
#pragma once

#include <cstdint>

class ModelGeometry;

// How a cut worker backs its row-wise kept grids (see slicing/internal/cut_row_grids.h). kOnDemand: rows
// take their starting values when a layer's boxes need them, and the pages of rows far from the layers the
// worker cuts go back to the system. kFull: every row holds its starting values from the start and no page
// goes back (the plain form). kMarked: as kOnDemand, but every row that holds no starting values holds
// values that would change a layer's grids if the layer read them. All three give the same grids; kFull
// and kMarked are for tests.
enum class CutRowBacking { kOnDemand, kFull, kMarked };

// Cuts the layer centred at `z_mm` (its position `layer_index` from the bottom, `thickness_mm` thick) of a
// prepared model with at least one shell. `loop_count` (num_ISOs) and `infill_style` are the job's values.
// Takes model_mutex only to copy the layer's triangle band and brim count and to insert the results (an
// entry already stored under the same height stays). Safe to run on many threads for different layers.
// A model without grid (not prepared), without shells, or with a fine grid of more than 2^28 cells
// stores nothing. A loop count beyond the grid's width plus height counts as that many; NaN or below 0 as 0.
// `backing`: how the worker's row-wise grids are backed (a worker's grids are prepared anew when it changes).
void slice_layer(ModelGeometry& model, float z_mm, int32_t layer_index, float thickness_mm, float loop_count,
                 int32_t infill_style, CutRowBacking backing = CutRowBacking::kOnDemand);
