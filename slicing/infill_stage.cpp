#include "slicing/infill_stage.h"

void plan_infill_paths(const ModelGeometry&, const InfillStageInput&, RegionPathMap&) {}
float solid_fill_level(float, int) { return 0.0f; }
float sparse_fill_level(float) { return 0.0f; }
