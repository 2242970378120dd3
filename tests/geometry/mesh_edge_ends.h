// The ends of a built mesh's edges, which it keeps only for its flagged edges: found from the triangles,
// side k of a triangle being the edge joining its corners k and k + 1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/model_geometry.h"

// Per edge, (lower, higher) vertex index as the first triangle along it gives them; (0, 0) for an edge no
// triangle uses.
inline std::vector<std::pair<uint32_t, uint32_t>> edge_ends(const ModelGeometry& model) {
    std::vector<std::pair<uint32_t, uint32_t>> ends(model.edges.size(), {0u, 0u});
    std::vector<bool> found(model.edges.size(), false);
    for (const MeshTriangle& t : model.triangles) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t e = t.edge[k];
            if (e >= ends.size() || found[e]) continue;
            found[e] = true;
            ends[e] = {std::min(t.v[k], t.v[(k + 1) % 3]), std::max(t.v[k], t.v[(k + 1) % 3])};
        }
    }
    return ends;
}
