// The prime pillar: its size rule, rings by band for the extruders at work, the first layer's extra rings,
// raft layers, short mode, and rings that keep clear of the centre and of each other with four extruders.
#include "printjob/prime_pillar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "slicing/tool_path.h"

namespace {

ToolPath work_path() {
    ToolPath path;
    path.type = PathType::Perimeter;
    path.points = {0, 0, 1, 0};
    path.thickness = 0.3f;
    return path;
}

// A bed stack whose layer at each key uses the extruders of its mask.
LayerStack stack_of(const std::vector<std::pair<float, unsigned>>& layers) {
    LayerStack stack;
    for (const auto& [key, mask] : layers) {
        LayerPaths& layer = stack[key];
        for (size_t e = 0; e < 4; ++e)
            if (mask & (1u << e)) layer[e].push_back(work_path());
    }
    return stack;
}

// Model layers 0.3, 0.6, ... up to `count` layers, each using `mask`, with `mask_until` replacing it up to
// layer `until` (1-based).
std::vector<std::pair<float, unsigned>> model_layers(int count, unsigned mask, int until = 0,
                                                     unsigned mask_until = 0) {
    std::vector<std::pair<float, unsigned>> layers;
    for (int k = 1; k <= count; ++k)
        layers.emplace_back(0.3f * static_cast<float>(k), k <= until ? mask_until : mask);
    return layers;
}

PrimePillarRequest request_for(float w = 0.5f, float radius = 16.25f) {
    PrimePillarRequest request;
    request.extrusion_width_mm = w;
    request.x_mm = 30.0f;
    request.y_mm = -20.0f;
    request.radius_mm = radius;
    request.layer_thickness_mm = 0.3f;
    request.raft = RaftHeights();
    request.raft.interface_thickness_mm = 0.3f;
    return request;
}

struct Ring {
    int extruder;  // the pillar path's group number
    std::vector<std::pair<double, double>> points;
};

// The rings of a layer, each pillar path cut into rings of 127 points, relative to the pillar's centre.
std::vector<Ring> rings_of(const LayerPaths& layer, const PrimePillarRequest& request) {
    std::vector<Ring> rings;
    for (const PathList& list : layer)
        for (const ToolPath& path : list) {
            if (path.type != PathType::PrimePillar) continue;
            EXPECT_EQ(path.point_count() % kPillarRingPoints, 0u);
            for (size_t start = 0; start + kPillarRingPoints <= path.point_count();
                 start += kPillarRingPoints) {
                Ring ring{path.region_id, {}};
                for (size_t k = start; k < start + kPillarRingPoints; ++k)
                    ring.points.emplace_back(path.points[2 * k] - request.x_mm,
                                             path.points[2 * k + 1] - request.y_mm);
                rings.push_back(std::move(ring));
            }
        }
    return rings;
}

// Ring counts by extruder of a layer.
std::map<int, int> ring_counts(const LayerPaths& layer, const PrimePillarRequest& request) {
    std::map<int, int> counts;
    for (const Ring& ring : rings_of(layer, request)) ++counts[ring.extruder];
    return counts;
}

double cross(std::pair<double, double> o, std::pair<double, double> a, std::pair<double, double> b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

bool segments_cross(std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c,
                    std::pair<double, double> d) {
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool rings_cross(const Ring& a, const Ring& b) {
    for (size_t i = 0; i + 1 < a.points.size(); ++i)
        for (size_t j = 0; j + 1 < b.points.size(); ++j)
            if (segments_cross(a.points[i], a.points[i + 1], b.points[j], b.points[j + 1])) return true;
    return false;
}

// ---- Size ----

TEST(PrimePillarSize, RaisesTheRadiusSoTheInnermostRingKeepsAWidthFromTheCentre) {
    const float w = 0.5f;
    EXPECT_EQ(prime_pillar_size(16.25f, w, 1).ring_radius_mm, 16.25f);
    EXPECT_EQ(prime_pillar_size(16.25f, w, 2).ring_radius_mm, 16.25f);
    // Four bands of 11.25 w: (3 * 5.625 + 0.5 - 1) / 0.75.
    EXPECT_NEAR(prime_pillar_size(16.25f, w, 4).ring_radius_mm, 21.8333f, 1e-3f);
    for (const float width : {0.3f, 0.5f, 0.8f, 1.2f})
        for (int bands = 1; bands <= 4; ++bands) {
            const PillarSize size = prime_pillar_size(2.0f, width, bands);
            const float r = size.ring_radius_mm;
            const float band = 11.25f * width;
            EXPECT_GE(0.75f * r - static_cast<float>(bands - 1) * band + 1.0f, width - 1e-4f);
            // The first layer's outermost ring with its wobble and half a width lies within the disc.
            EXPECT_NEAR(size.disc_radius_mm, 1.25f * r + 9.0f * width + 1.0f + 0.5f * width, 1e-4f);
            EXPECT_GE(size.disc_radius_mm, 1.25f * r);
        }
}

// ---- Four extruders ----

TEST(PrimePillar, FourExtrudersKeepEveryRingClearOfTheCentreAndOfEachOther) {
    // Extruder 3 stops at layer 4, extruder 2 at 6, extruder 1 at 8, extruder 0 goes on to 10.
    std::vector<std::pair<float, unsigned>> layers;
    for (int k = 1; k <= 10; ++k)
        layers.emplace_back(0.3f * static_cast<float>(k),
                            1u | (k <= 8 ? 2u : 0u) | (k <= 6 ? 4u : 0u) | (k <= 4 ? 8u : 0u));
    LayerStack bed = stack_of(layers);
    const PrimePillarRequest request = request_for();
    std::array<float, 4> last{};
    build_prime_pillar(bed, request, last);
    EXPECT_NEAR(last[3], 1.2f, 1e-5f);
    EXPECT_NEAR(last[0], 3.0f, 1e-5f);

    const PillarSize size = prime_pillar_size(request.radius_mm, request.extrusion_width_mm, 4);
    int layer_index = 0;
    for (const auto& [key, layer] : bed) {
        const std::vector<Ring> rings = rings_of(layer, request);
        ASSERT_FALSE(rings.empty()) << key;
        for (const Ring& ring : rings)
            for (const auto& [x, y] : ring.points) {
                const double r = std::hypot(x, y);
                EXPECT_GE(r, request.extrusion_width_mm - 1e-4) << key;
                EXPECT_LE(r, size.disc_radius_mm - 0.5 * request.extrusion_width_mm + 1e-4) << key;
            }
        if (layer_index++ >= 3) continue;  // the first layers hold every band
        for (size_t a = 0; a < rings.size(); ++a)
            for (size_t b = a + 1; b < rings.size(); ++b)
                EXPECT_FALSE(rings_cross(rings[a], rings[b])) << key << " rings " << a << " " << b;
    }
}

TEST(PrimePillar, BandsGoByRankToTheExtrudersAtWork) {
    // Extruders 1 and 3 print: they take bands 0 and 1, the outermost for extruder 1.
    LayerStack bed = stack_of(model_layers(3, 0b1010));
    const PrimePillarRequest request = request_for();
    std::array<float, 4> last{};
    build_prime_pillar(bed, request, last);
    const float pitch = 2.25f * request.extrusion_width_mm, band = 5.0f * pitch;
    const double wobble = request.radius_mm / 4.0;
    for (const Ring& ring : rings_of(bed.begin()->second, request)) {
        const int rank = ring.extruder == 1 ? 0 : 1;
        const double inner = request.radius_mm - rank * band + 1.0 - wobble;
        const double outer = request.radius_mm - rank * band + 1.0 + 4.0 * pitch + wobble;
        for (const auto& [x, y] : ring.points) {
            EXPECT_GE(std::hypot(x, y), inner - 1e-3);
            EXPECT_LE(std::hypot(x, y), outer + 1e-3);
        }
    }
}

// ---- Rings and jumps ----

TEST(PrimePillar, FirstLayerHasFiveRingsPerExtruderLaterLayersTwo) {
    LayerStack bed = stack_of(model_layers(3, 0b0011));
    const PrimePillarRequest request = request_for();
    std::array<float, 4> last{};
    build_prime_pillar(bed, request, last);
    std::vector<std::map<int, int>> counts;
    for (const auto& [key, layer] : bed) counts.push_back(ring_counts(layer, request));
    EXPECT_EQ(counts,
              (std::vector<std::map<int, int>>{{{0, 5}, {1, 5}}, {{0, 2}, {1, 2}}, {{0, 2}, {1, 2}}}));
}

TEST(PrimePillar, EachExtruderPrimesFirstWithItsRingsThenAJumpAlongTheOuterRing) {
    LayerStack bed = stack_of(model_layers(2, 0b0101));
    const PrimePillarRequest request = request_for();
    std::array<float, 4> last{};
    build_prime_pillar(bed, request, last);
    for (const auto& [key, layer] : bed)
        for (const size_t e : {size_t{0}, size_t{2}}) {
            const PathList& list = layer[e];
            ASSERT_EQ(list.size(), 3u);
            EXPECT_EQ(list[0].type, PathType::PrimePillar);
            EXPECT_EQ(list[1].type, PathType::DestringWipeJump);
            EXPECT_EQ(list[2].type, PathType::Perimeter);
            EXPECT_EQ(list[0].region_id, static_cast<int32_t>(e));
            EXPECT_EQ(list[0].owner_key, static_cast<int32_t>(e));
            ASSERT_EQ(list[1].point_count(), static_cast<size_t>(kPillarJumpPoints));
            EXPECT_TRUE(std::equal(list[1].points.begin(), list[1].points.end(), list[0].points.begin()));
            EXPECT_EQ(list[1].sort_key, 0.0f);
            EXPECT_EQ(list[0].cell_size, 0.0f);
        }
}

TEST(PrimePillar, AnExtruderWithoutPathsInALayerPrimesIntoTheFirstNonEmptyList) {
    // Extruder 0 prints only on the second layer; on the first its rings go into extruder 2's list.
    LayerStack bed = stack_of({{0.3f, 0b0100}, {0.6f, 0b0101}});
    const PrimePillarRequest request = request_for();
    std::array<float, 4> last{};
    build_prime_pillar(bed, request, last);
    const LayerPaths& first = bed.at(0.3f);
    EXPECT_TRUE(first[0].empty());
    int pillars = 0;
    for (const ToolPath& path : first[2])
        if (path.type == PathType::PrimePillar) {
            ++pillars;
            EXPECT_EQ(path.owner_key, 2);
        }
    EXPECT_EQ(pillars, 2);  // extruder 0's and extruder 2's
    EXPECT_EQ(ring_counts(first, request), (std::map<int, int>{{0, 5}, {2, 5}}));
}

TEST(PrimePillar, LayerThicknessAndFlowFollowTheHeightClimbed) {
    // One raft interface layer at -0.1 (gap 0.1), then model layers 0.3 and 0.6.
    LayerStack bed = stack_of({{raft_interface_key(0), 1u}, {0.3f, 1u}, {0.6f, 1u}});
    PrimePillarRequest request = request_for();
    request.raft.first_z_gap_mm = 0.1f;
    request.raft.interface_layers = 1;
    request.raft_gap_mm = 0.1f;
    std::array<float, 4> last{};
    build_prime_pillar(bed, request, last);
    std::vector<std::pair<float, float>> got;  // thickness, flow
    for (const auto& [key, layer] : bed) got.emplace_back(layer[0][0].thickness, layer[0][0].sort_key);
    ASSERT_EQ(got.size(), 3u);
    // Starts at -(0.3 * 1 + 0.1) = -0.4: the interface layer climbs 0.3 at flow 1, the first model layer
    // 0.4 over the gap at (t + g) / t, the next 0.3 at F / t.
    EXPECT_NEAR(got[0].first, 0.3f, 1e-5f);
    EXPECT_NEAR(got[0].second, 1.0f, 1e-5f);
    EXPECT_NEAR(got[1].first, 0.4f, 1e-5f);
    EXPECT_NEAR(got[1].second, 0.4f / 0.3f, 1e-5f);
    EXPECT_NEAR(got[2].first, 0.3f, 1e-5f);
    EXPECT_NEAR(got[2].second, 1.0f, 1e-5f);
}

// ---- Raft, last layers and short mode ----

TEST(PrimePillar, RaftInterfaceLayersGetRingsTheRaftsOwnLayersNone) {
    LayerStack bed = stack_of({{kRaftPillarLayerKey, 1u},
                               {kRaftLowerLayerKey, 1u},
                               {kRaftUpperLayerKey, 1u},
                               {raft_interface_key(1), 1u},
                               {raft_interface_key(0), 1u},
                               {0.3f, 1u}});
    const PrimePillarRequest request = request_for();
    std::array<float, 4> last{};
    build_prime_pillar(bed, request, last);
    std::vector<int> rings;
    for (const auto& [key, layer] : bed) rings.push_back(static_cast<int>(rings_of(layer, request).size()));
    EXPECT_EQ(rings, (std::vector<int>{0, 0, 0, 5, 2, 2}));
}

TEST(PrimePillar, OneExtruderGetsRingsInTheOuterBandUpToItsLastLayer) {
    // Extruder 2 alone on a four-extruder printer: it takes the outermost band.
    LayerStack bed = stack_of(model_layers(5, 0b0100));
    const PrimePillarRequest request = request_for();
    std::array<float, 4> last{};
    build_prime_pillar(bed, request, last);
    EXPECT_NEAR(last[2], 1.5f, 1e-5f);
    EXPECT_EQ(last[0], kNoPathsZ);
    for (const auto& [key, layer] : bed) {
        const std::vector<Ring> rings = rings_of(layer, request);
        ASSERT_FALSE(rings.empty());
        for (const Ring& ring : rings) {
            EXPECT_EQ(ring.extruder, 2);
            for (const auto& [x, y] : ring.points)
                EXPECT_GE(std::hypot(x, y), request.radius_mm + 1.0 - request.radius_mm / 4.0 - 1e-3);
        }
    }
}

TEST(PrimePillar, ShortModeWithOneExtruderAndARaftMakesNoRing) {
    LayerStack bed = stack_of({{kRaftLowerLayerKey, 1u}, {kRaftUpperLayerKey, 1u}, {0.3f, 1u}, {0.6f, 1u}});
    PrimePillarRequest request = request_for();
    request.short_pillar = true;
    std::array<float, 4> last{};
    build_prime_pillar(bed, request, last);
    for (const auto& [key, layer] : bed) EXPECT_TRUE(rings_of(layer, request).empty()) << key;
}

TEST(PrimePillar, SecondExtruderUpToLayerTen) {
    for (const bool short_pillar : {false, true}) {
        LayerStack bed = stack_of(model_layers(20, 0b0001, 10, 0b0011));
        PrimePillarRequest request = request_for();
        request.short_pillar = short_pillar;
        std::array<float, 4> last{};
        build_prime_pillar(bed, request, last);
        int layer = 0;
        for (const auto& [key, paths] : bed) {
            ++layer;
            const std::map<int, int> counts = ring_counts(paths, request);
            // Extruder 1 primes up to its last layer, 10.
            EXPECT_EQ(counts.count(1), layer <= 10 ? 1u : 0u) << layer;
            // Extruder 0 primes up to its last layer; in short mode the pillar ends with the first layer
            // that has fewer than two extruders at work, layer 11.
            const bool expected = short_pillar ? layer <= 11 : true;
            EXPECT_EQ(counts.count(0), expected ? 1u : 0u) << layer << (short_pillar ? " short" : " single");
        }
    }
}

TEST(PrimePillar, EmptyStackStaysEmpty) {
    LayerStack bed;
    std::array<float, 4> last{1, 2, 3, 4};
    build_prime_pillar(bed, request_for(), last);
    EXPECT_TRUE(bed.empty());
    EXPECT_EQ(last, (std::array<float, 4>{kNoPathsZ, kNoPathsZ, kNoPathsZ, kNoPathsZ}));
}

}  // namespace
