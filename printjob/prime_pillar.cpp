#include "printjob/prime_pillar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "slicing/tool_path.h"

namespace {

// Angle between two ring points: one full turn in 126 steps.
constexpr double kRingStepRadians = 0.049866553;
constexpr int32_t kRingSteps = 126;
// Steps each layer starts further round: the arc the jump covers.
constexpr int32_t kLayerPhaseSteps = 18;
// Wobble periods per turn.
constexpr double kWobblePeriods = 7.0;
// Keys above this get rings: the raft's interface layers do, its own layers (-1, -2, -3) do not.
constexpr float kLowestPillarKey = -0.999999f;

// The pillar disc: a fan of 42 triangles around the centre, 2 pi / 42 radians apart.
constexpr int kDiscTriangles = 42;
constexpr float kDiscStep = 0.14959966f;

// Ring pitch: the distance between neighbouring rings of a band, in extrusion widths.
constexpr float kRingPitchWidths = 2.25f;

int32_t first_layer_ring_count(int32_t base_rings, int32_t first_layer_rings) {
    return std::max(0, first_layer_rings) + std::max(1, base_rings);
}

// The list an extruder's rings go into: its own when it prints in the layer, else the layer's first
// non-empty list, else its own.
size_t target_list(const LayerPaths& layer, size_t extruder) {
    if (!layer[extruder].empty()) return extruder;
    for (size_t e = 0; e < layer.size(); ++e)
        if (!layer[e].empty()) return e;
    return extruder;
}

}  // namespace

PillarSize prime_pillar_size(float nominal_radius_mm, float extrusion_width_mm, int32_t bands,
                             int32_t base_rings, int32_t first_layer_rings) {
    const float w = extrusion_width_mm;
    const float pitch = kRingPitchWidths * w;
    const int32_t rings = first_layer_ring_count(base_rings, first_layer_rings);
    const float band_width = pitch * static_cast<float>(rings);
    // The innermost ring of the innermost band, wobbling down by R / 4, stays w from the centre.
    const float least = (static_cast<float>(std::max(1, bands) - 1) * band_width + w - 1.0f) / 0.75f;
    PillarSize size;
    size.ring_radius_mm = nominal_radius_mm >= least ? nominal_radius_mm : least;
    size.disc_radius_mm =
        1.25f * size.ring_radius_mm + static_cast<float>(rings - 1) * pitch + 1.0f + 0.5f * w;
    return size;
}

std::vector<float> prime_pillar_disc_triangles(float disc_radius_mm) {
    const float r = disc_radius_mm;
    std::vector<float> triangles;
    triangles.reserve(kDiscTriangles * 9);
    for (int k = 1; k <= kDiscTriangles; ++k) {
        const float a = static_cast<float>(k) * kDiscStep, b = static_cast<float>(k - 1) * kDiscStep;
        const float corners[9] = {
            0, 0, 0, r * std::cos(a), r * std::sin(a), 0, r * std::cos(b), r * std::sin(b), 0};
        triangles.insert(triangles.end(), corners, corners + 9);
    }
    return triangles;
}

void build_prime_pillar(LayerStack& bed, const PrimePillarRequest& request, std::array<float, 4>& last_z) {
    last_z = last_z_per_extruder(bed);
    if (bed.empty()) return;

    const float w = request.extrusion_width_mm;
    const float t = request.layer_thickness_mm;
    const double pitch = kRingPitchWidths * w;
    const int32_t first_rings = first_layer_ring_count(request.base_rings, request.first_layer_rings);
    const int32_t later_rings = std::max(1, request.base_rings);
    const double band_width = pitch * first_rings;

    // Bands go by rank to the extruders that get rings at all.
    std::array<int32_t, 4> band{};
    int32_t bands = 0;
    for (size_t i = 0; i < 4; ++i)
        if (last_z[i] > kLowestPillarKey) band[i] = bands++;
    const double radius =
        prime_pillar_size(request.radius_mm, w, bands, request.base_rings, request.first_layer_rings)
            .ring_radius_mm;

    double wobble = radius / 4.0;
    const float base_z =
        -(request.raft.interface_thickness_mm * static_cast<float>(request.raft.interface_layers) +
          request.raft.first_z_gap_mm);
    std::array<float, 4> previous_z{base_z, base_z, base_z, base_z};
    int32_t phase = 0;
    bool first_layer = true;

    for (auto& [key, layer] : bed) {
        const float v = raft_layer_z(key, request.raft);
        int32_t active = 0;
        bool rings_made = false;
        for (size_t i = 0; i < 4; ++i) {
            if (!(key <= last_z[i])) continue;
            ++active;
            if (!(key > kLowestPillarKey)) continue;
            rings_made = true;

            const int32_t count = first_layer ? first_rings : later_rings;
            const double base_radius = radius - band[i] * band_width + 1.0;
            ToolPath pillar;
            pillar.type = PathType::PrimePillar;
            pillar.points.reserve(static_cast<size_t>(count) * kPillarRingPoints * 2);
            for (int32_t j = count - 1; j >= 0; --j) {
                for (int32_t k = 0; k < kPillarRingPoints; ++k) {
                    double theta = (phase + k) * kRingStepRadians;
                    const double r = j * pitch + base_radius + wobble * std::cos(kWobblePeriods * theta);
                    // Inner rings start one extrusion width of arc further round.
                    if (k == 0 && j != count - 1 && r > 0.0) theta += w / r;
                    pillar.points.push_back(static_cast<float>(request.x_mm + r * std::cos(theta)));
                    pillar.points.push_back(static_cast<float>(request.y_mm + r * std::sin(theta)));
                }
            }

            const size_t target = target_list(layer, i);
            const float thickness = std::max(v - previous_z[i], t / 2.0f);
            float flow = 1.0f;
            if (v > t)
                flow = thickness / t;
            else if (v > 0.0f)
                flow = (t + request.raft_gap_mm) / t;
            pillar.owner_key = static_cast<int32_t>(target);
            pillar.region_id = static_cast<int32_t>(i);
            pillar.thickness = thickness;
            pillar.cell_size = 0.0f;
            pillar.sort_key = flow;

            ToolPath jump = pillar;
            jump.type = PathType::DestringWipeJump;
            jump.sort_key = 0.0f;
            jump.points.assign(pillar.points.begin(), pillar.points.begin() + 2 * kPillarJumpPoints);

            PathList& list = layer[target];
            list.insert(list.begin(), std::move(jump));
            list.insert(list.begin(), std::move(pillar));
            previous_z[i] = v;
        }
        if (rings_made) first_layer = false;
        if (v >= 0.0f) wobble = std::max(0.0, wobble - w / 4.0);
        if (request.short_pillar && active < 2) break;
        phase = (phase + kLayerPhaseSteps) % kRingSteps;
    }
}
