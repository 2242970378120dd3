// Prime walls: four closed loops around the model's footprint on the bed at increasing distances, printed
// around the part to prime and wipe the nozzle. Built once per slice at the end of slice preparation and
// kept in the model's `prime_walls` list in millimetres (stored frame turned as the mesh was built).
#pragma once

class ModelGeometry;

// Refills model.prime_walls with the loops lying (i + 0.5) * spacing + distance mm outside the footprint
// for i = 0..3, each starting at its seam point. Takes no lock; leaves the model's bed angle unchanged. An
// empty footprint gives no walls. The footprint is rastered by up to `threads` threads (the same walls for
// any count).
void build_prime_walls(ModelGeometry& model, float distance_mm, float spacing_mm, int threads = 1);
