#include "slicing/prime_walls.h"

#include "geometry/model_geometry.h"

void build_prime_walls(ModelGeometry& model, float distance_mm, float spacing_mm) {
    (void)model;
    (void)distance_mm;
    (void)spacing_mm;
}
