#include "slicing/region_order.h"

void append_regions_in_tour_order(const ModelGeometry&, RegionPathMap&, PathList&) {}
void insert_destring_markers(const ModelGeometry&, const RegionOrderInput&, PathList&) {}
void finish_owner_key(const ModelGeometry&, const RegionOrderInput&, RegionPathMap&, PathList&) {}
void move_layer_paths_to_bed(const ModelGeometry&, PathList&) {}
bool travel_crosses_edge(float, float, float, float, const std::vector<int>&, int, int) { return false; }
