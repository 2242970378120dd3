// The prime pillar: with several extruders, each extruder primes on a pillar before it prints its paths
// in a layer. The pillar stands where the bed packing put the generated prime-pillar entry. Every layer
// of the bed stack gets, for each extruder that still has work at or above it, concentric wobbled rings
// in a band of its own (bands go by rank to the extruders with pillar work, the outermost to the lowest
// extruder), followed by a short jump along the outermost ring. The first pillar layer has five rings
// per extruder, later layers two; the wobble fades out by a quarter width per layer above the bed.
//
// `prime_pillar_size` is the one rule for the pillar's size: the ring radius R, raised so that the
// innermost ring of the innermost band keeps one extrusion width from the centre, and the radius of the
// disc that holds every ring (the disc the packing reserves and the pillar's raft covers).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "printjob/layer_merge.h"

// Rings per extruder band on every pillar layer, and the extra rings of the first pillar layer.
inline constexpr int32_t kPillarBaseRings = 2;
inline constexpr int32_t kPillarFirstLayerRings = 3;

// Points of one ring (a full turn in 126 steps; the last repeats the first) and points of the jump.
inline constexpr int32_t kPillarRingPoints = 127;
inline constexpr int32_t kPillarJumpPoints = 19;

// The pillar's ring radius and the disc that holds its rings (mm).
struct PillarSize {
    float ring_radius_mm = 0.0f;  // R
    float disc_radius_mm = 0.0f;  // every ring point, with half an extrusion width, lies within it
};

// The pillar's size for `bands` ring bands (extruders with pillar work, 1 to 4) of extrusion width w:
// R = max(nominal, ((bands - 1) Wb + w - 1) / 0.75) with the band width Wb = 2.25 w (first-layer rings
// + base rings), and the disc radius 1.25 R + (rings - 1) 2.25 w + 1 + w / 2 for the first layer's rings.
PillarSize prime_pillar_size(float nominal_radius_mm, float extrusion_width_mm, int32_t bands,
                             int32_t base_rings = kPillarBaseRings,
                             int32_t first_layer_rings = kPillarFirstLayerRings);

// The mesh of the generated prime-pillar entry: a flat disc of `disc_radius_mm` at Z 0, a fan of 42
// triangles around the centre (nine floats a triangle). It has no layers of its own; slicing it gives the
// raft under the pillar.
std::vector<float> prime_pillar_disc_triangles(float disc_radius_mm);

// What the pillar is built from.
struct PrimePillarRequest {
    RaftHeights raft;                 // raft codes to heights; also the raft's gap
    float extrusion_width_mm = 0.5f;  // w
    bool short_pillar = false;        // stop after the first layer with fewer than two extruders at work
    float x_mm = 0.0f, y_mm = 0.0f;   // the pillar's centre on the bed
    float radius_mm = 15.25f;         // the nominal ring radius (raised by prime_pillar_size)
    float layer_thickness_mm = 0.2f;  // t
    float raft_gap_mm = 0.0f;         // g, the gap over a raft: the first model layer's flow grows by it
    int32_t base_rings = kPillarBaseRings;
    int32_t first_layer_rings = kPillarFirstLayerRings;
};

// Adds the pillar's rings and jumps at the front of the lists of every layer of `bed` (an extruder with
// an empty list in a layer primes into the layer's first non-empty list). Writes each extruder's last
// height (kNoPathsZ when none) to `last_z`. The raft's own layers get no rings; its interface layers do.
void build_prime_pillar(LayerStack& bed, const PrimePillarRequest& request, std::array<float, 4>& last_z);
