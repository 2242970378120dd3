// Extruder order: in which order the extruders of each layer print. The layer merge plans it for the bed
// and for every entry's own stack; the G-code writer and the 3D view read the codes (printjob/layer_stack.h,
// `ExtruderOrder`). The printer's `ext_order_optimize` chooses the rule: 0 "Reuse Latest (least time)"
// starts each layer with the extruder that ended the layer below and ends it with one the layer above
// uses; 1 "Fixed Order (most cooling)" lists the extruders in ascending order; any other value is rule 0
// with the first and last extruders exchanged.
#pragma once

#include <cstdint>

#include "printjob/layer_stack.h"

// Extruder order rules (the printer's `ext_order_optimize`).
inline constexpr int32_t kReuseLatestExtruder = 0;
inline constexpr int32_t kFixedExtruderOrder = 1;

// Clears `order` and fills it with one code per layer of `stack` that has a non-empty list. The latest
// extruder starts as `main_extruder` (none unless 0 to 3); the highest layer counts as its own successor.
void plan_extruder_order(const LayerStack& stack, ExtruderOrderMap& order, int32_t main_extruder,
                         int32_t rule);
