#include "slicing/support_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "geometry/model_geometry.h"
#include "slicing/layer_cut.h"
#include "slicing/slice_preparation.h"
#include "slicing_test_models.h"

namespace {

constexpr float kLayerMm = 0.3f;
constexpr int32_t kGridSize = 12;

float layer_z(int32_t index) {
    return 0.15f + kLayerMm * static_cast<float>(index);
}

// A model whose per-layer maps are written cell by cell: per layer a region grid and a coarse distance
// grid (mm). Every cell starts as air far from the model.
struct HandMadeModel {
    ModelGeometry model;
    std::vector<std::vector<int32_t>> regions;
    std::vector<std::vector<float>> distances;

    explicit HandMadeModel(int32_t layers) {
        model.grid_width = kGridSize;
        model.grid_height = kGridSize;
        model.extrusion_width = 0.5f;
        model.wall_thickness = 0.8f;
        model.stacked_infill_layers = 1;
        model.overhang_normal_z = -std::sin(45.0f * 0.017453294f);
        regions.assign(static_cast<size_t>(layers), std::vector<int32_t>(kGridSize * kGridSize, 0));
        distances.assign(static_cast<size_t>(layers), std::vector<float>(kGridSize * kGridSize, 5.0f));
    }

    // Marks the box of cells x0..x1, y0..y1 of layers l0..l1 as model with the region value given.
    void set_box(int32_t l0, int32_t l1, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t region) {
        for (int32_t l = l0; l <= l1; ++l) {
            for (int32_t y = y0; y <= y1; ++y) {
                for (int32_t x = x0; x <= x1; ++x) {
                    regions[static_cast<size_t>(l)][static_cast<size_t>(x + y * kGridSize)] = region;
                    distances[static_cast<size_t>(l)][static_cast<size_t>(x + y * kGridSize)] = -0.5f;
                }
            }
        }
    }

    // Packs the grids into the model's maps and builds the support map.
    std::vector<float> build(const SupportMapSettings& settings) {
        model.region_layers.clear();
        model.coarse_distance_layers.clear();
        model.support_share_layers.clear();
        for (size_t l = 0; l < regions.size(); ++l) {
            const float z = layer_z(static_cast<int32_t>(l));
            model.region_layers[z].pack_grid(regions[l], kGridSize, kGridSize, 1);
            model.coarse_distance_layers[z].pack_grid(distances[l], kGridSize, kGridSize, z);
        }
        return build_support_map(model, settings);
    }

    // State of cell (x, y) in layer l.
    int32_t state(int32_t l, int32_t x, int32_t y) const {
        std::vector<int16_t> cells;
        model.support_layers.at(layer_z(l)).unpack_grid(cells);
        return cells.at(static_cast<size_t>(x + y * kGridSize));
    }

    // Share byte of cell (x, y) in group g; 99 when the group has no entry.
    int32_t share(int32_t g, int32_t x, int32_t y) const {
        const auto found = model.support_share_layers.find(g);
        if (found == model.support_share_layers.end()) return 99;
        std::vector<int8_t> cells;
        found->second.unpack_grid(cells);
        return cells.at(static_cast<size_t>(x + y * kGridSize));
    }
};

SupportMapSettings support_on() {
    SupportMapSettings settings;
    settings.support_style = 3;
    settings.interface_period = 2;
    settings.infill_style = 8;
    return settings;
}

TEST(SupportMap, InteriorSpacingGrowsByFloorDivision) {
    const struct {
        int32_t state, max_spacing, next;
    } cases[] = {{-2, 8, -3},    {-3, 8, -4},    {-4, 8, -6}, {-6, 8, -8}, {-8, 8, -8}, {-8, 20, -11},
                 {-11, 20, -14}, {-14, 20, -18}, {-2, 2, -2}, {-2, 1, -1}, {-1, 1, -1}, {-2, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(grow_interior_spacing(c.state, c.max_spacing), c.next)
            << c.state << " up to " << c.max_spacing;
    }
}

TEST(SupportMap, InterfacePeriodIsTheBandInLayersRoundedUpToTheStacking) {
    const struct {
        float band_mm, thickness_mm;
        int32_t stacking, period;
    } cases[] = {{1.0f, 0.3f, 1, 3}, {0.0f, 0.3f, 1, 1}, {1.0f, 0.3f, 2, 4},       {0.5f, 0.2f, 1, 3},
                 {1.0f, 0.0f, 3, 3}, {1.0f, 0.3f, 0, 3}, {1e30f, 0.3f, 1, 1000000}};
    for (const auto& c : cases) {
        EXPECT_EQ(support_interface_period(c.band_mm, c.thickness_mm, c.stacking), c.period) << c.band_mm;
    }
}

// A slab over air at layers 6..9 on cells 3..8: its underside is an overhang first seen at layer 5.
TEST(SupportMap, SlabGetsATopLayerAnInterfaceBandAndABodyDownToTheBed) {
    for (int32_t period : {1, 2, 3}) {
        HandMadeModel hand(10);
        hand.set_box(6, 9, 3, 8, 3, 8, 1);
        SupportMapSettings settings = support_on();
        settings.interface_period = period;
        const std::vector<float> footprint = hand.build(settings);
        ASSERT_EQ(hand.model.support_layers.size(), 10u);
        for (int32_t l = 0; l < 10; ++l) {
            int32_t expected = 0;
            if (l == 5) expected = support_top;
            if (l < 5) expected = support_interface;
            for (int32_t j = 3; j >= 0; --j) {
                if (j % period == 0 && l <= j) expected = support_body;
                if (j % period == 0) break;
            }
            if (l >= 6) expected = 0;
            for (int32_t y = 0; y < kGridSize; ++y) {
                for (int32_t x = 0; x < kGridSize; ++x) {
                    const bool under = x >= 3 && x <= 8 && y >= 3 && y <= 8;
                    EXPECT_EQ(hand.state(l, x, y), under ? expected : 0)
                        << "period " << period << " layer " << l << " cell " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(footprint[5 + 5 * kGridSize], 1e6f);
        EXPECT_EQ(footprint[1 + 1 * kGridSize], -1e6f);
    }
}

TEST(SupportMap, NoNewSupportWhenOffOrAboveTheHeightLimit) {
    for (const bool off : {true, false}) {
        HandMadeModel hand(10);
        hand.set_box(6, 9, 3, 8, 3, 8, 1);
        SupportMapSettings settings = support_on();
        if (off)
            settings.support_style = 0;
        else
            settings.support_z_max_mm = layer_z(2);
        hand.build(settings);
        for (int32_t l = 0; l < 10; ++l) EXPECT_EQ(hand.state(l, 5, 5), 0) << l;
    }
}

// A wall on a slope that is not steep enough: the region above is model, but the distance grows too
// little from one layer to the next.
TEST(SupportMap, AShallowSlopeGetsNoSupport) {
    HandMadeModel hand(10);
    hand.set_box(6, 9, 3, 8, 3, 8, 1);
    for (int32_t y = 3; y <= 8; ++y) {
        for (int32_t x = 3; x <= 8; ++x) hand.distances[5][static_cast<size_t>(x + y * kGridSize)] = -0.4f;
    }
    hand.build(support_on());
    EXPECT_EQ(hand.state(5, 5, 5), 0);
    EXPECT_EQ(hand.state(0, 5, 5), 0);
}

TEST(SupportMap, SkippedLayersStartTheSupportLowerWithoutTopLayer) {
    for (uint8_t skip : {1, 2}) {
        HandMadeModel hand(10);
        hand.set_box(6, 9, 3, 8, 3, 8, 1);
        SupportMapSettings settings = support_on();
        settings.skip_n_support_layers = skip;
        settings.interface_period = 1;
        hand.build(settings);
        for (int32_t l = 0; l < 10; ++l) {
            int32_t expected = 0;
            if (l == 5 - skip) expected = support_interface;
            if (l < 5 - skip) expected = support_body;
            EXPECT_EQ(hand.state(l, 5, 5), expected) << "skip " << int(skip) << " layer " << l;
        }
    }
}

TEST(SupportMap, InteriorCellsThinOutBelowTheSkin) {
    struct Case {
        float wall_mm;
        int32_t infill_style;
        std::vector<int32_t> top_down;  // states of layers 9, 8, ...
    };
    const Case cases[] = {{0.8f, 8, {-2, -3, -4, -6, -8, -8, -8}},
                          {0.0f, 8, {-8, -8, -8}},
                          {0.8f, 2, {-2, -2, -2}},
                          {0.8f, 1, {-2, -1, -1}},
                          {0.8f, 0, {-2, 0, 0}}};
    for (const Case& c : cases) {
        HandMadeModel hand(10);
        hand.model.wall_thickness = c.wall_mm;
        hand.set_box(0, 9, 2, 9, 2, 9, 1);
        hand.set_box(0, 9, 4, 7, 4, 7, -1);
        SupportMapSettings settings = support_on();
        settings.infill_style = c.infill_style;
        hand.build(settings);
        for (size_t k = 0; k < c.top_down.size(); ++k) {
            EXPECT_EQ(hand.state(9 - static_cast<int32_t>(k), 5, 5), c.top_down[k])
                << "wall " << c.wall_mm << " style " << c.infill_style << " layer " << 9 - k;
        }
        EXPECT_EQ(hand.state(9, 2, 2), 0);  // the solid band
    }
}

// Without walls the interior ends straight on a shallow slope: the air below keeps no infill spacing.
TEST(SupportMap, AirBelowTheInteriorHoldsNoSpacing) {
    HandMadeModel hand(10);
    hand.model.wall_thickness = 0.0f;
    hand.set_box(5, 9, 3, 8, 3, 8, -1);
    hand.build(SupportMapSettings{});
    EXPECT_EQ(hand.state(5, 5, 5), 0);  // infill_style 0: no spacing at all
    HandMadeModel spaced(10);
    spaced.model.wall_thickness = 0.0f;
    spaced.set_box(5, 9, 3, 8, 3, 8, -1);
    SupportMapSettings settings;
    settings.infill_style = 8;
    const std::vector<float> footprint = spaced.build(settings);
    EXPECT_EQ(spaced.state(5, 5, 5), -8);
    for (int32_t l = 0; l < 5; ++l) EXPECT_EQ(spaced.state(l, 5, 5), 0) << l;
    EXPECT_EQ(footprint[5 + 5 * kGridSize], -1e6f);
}

// One overhang cell at (6, 6) with inflation of two cells: close cells join, farther ones only when the
// straight walk to the seed meets no cell of the model; mirrored blockers block mirrored cells.
TEST(SupportMap, InflationGrowsTopCellsAroundTheModel) {
    HandMadeModel hand(3);
    hand.set_box(2, 2, 6, 6, 6, 6, 1);
    for (int32_t x : {5, 7}) hand.distances[1][static_cast<size_t>(x + 6 * kGridSize)] = 0.0f;
    hand.model.inflate_support_mm = 1.0f;
    hand.build(support_on());
    EXPECT_EQ(hand.state(1, 6, 6), support_top);
    EXPECT_EQ(hand.state(1, 6, 5), support_top);  // closer than 1.42 cells
    EXPECT_EQ(hand.state(1, 7, 7), support_top);
    EXPECT_EQ(hand.state(1, 5, 6), support_top);  // even a cell close to the model
    EXPECT_EQ(hand.state(1, 6, 4), support_top);  // two cells away, free walk
    EXPECT_EQ(hand.state(1, 6, 8), support_top);
    EXPECT_EQ(hand.state(1, 4, 6), 0);  // walk blocked at (5, 6)
    EXPECT_EQ(hand.state(1, 8, 6), 0);  // walk blocked at (7, 6)
    EXPECT_EQ(hand.state(1, 9, 6), 0);  // beyond the radius
    EXPECT_EQ(hand.state(0, 6, 4), support_interface);
}

TEST(SupportMap, InflationNeverReachesTheGridBorder) {
    HandMadeModel hand(3);
    hand.set_box(2, 2, 1, 1, 1, 1, 1);
    hand.model.inflate_support_mm = 2.0f;
    hand.build(support_on());
    EXPECT_EQ(hand.state(1, 1, 1), support_top);
    EXPECT_EQ(hand.state(1, 2, 2), support_top);
    for (int32_t k = 0; k < kGridSize; ++k) {
        EXPECT_EQ(hand.state(1, k, 0), 0);
        EXPECT_EQ(hand.state(1, 0, k), 0);
    }
}

// Stacking in groups of two over ten layers: a slab over layers 6..9 and an interior column that keeps
// the largest spacing from the top down.
TEST(SupportMap, ShareBytesMarkWhatAWholeGroupHolds) {
    HandMadeModel hand(10);
    hand.model.stacked_infill_layers = 2;
    hand.set_box(6, 9, 3, 8, 3, 8, 1);
    hand.set_box(0, 9, 10, 10, 1, 10, 1);
    hand.set_box(0, 9, 10, 10, 1, 1, -1);
    SupportMapSettings settings = support_on();
    settings.infill_style = 2;
    hand.build(settings);
    EXPECT_EQ(hand.model.support_share_layers.size(), 5u);
    EXPECT_EQ(hand.share(0, 6, 6), 1);    // layers 0, 1: body throughout
    EXPECT_EQ(hand.share(1, 6, 6), 0);    // layers 2, 3: interface, then body
    EXPECT_EQ(hand.share(2, 6, 6), 0);    // layers 4, 5: top, then interface
    EXPECT_EQ(hand.share(1, 10, 1), -1);  // fully grown interior
    EXPECT_EQ(hand.share(1, 10, 5), 0);   // solid band
    EXPECT_EQ(hand.share(1, 1, 1), 0);    // air
}

TEST(SupportMap, ThePartialTopGroupGetsNoShareEntry) {
    HandMadeModel hand(5);
    hand.model.stacked_infill_layers = 2;
    hand.set_box(0, 4, 3, 8, 3, 8, -1);
    SupportMapSettings settings = support_on();
    settings.infill_style = 2;
    hand.build(settings);
    EXPECT_EQ(hand.model.support_share_layers.size(), 2u);
    EXPECT_EQ(hand.share(2, 5, 5), 99);
    EXPECT_EQ(hand.share(1, 5, 5), -1);
}

// A slab over layers 8..9 gives body from layer 4 down; a block on the bed under rows 3..5 carries
// the support of layers 2..3 there.
TEST(SupportMap, LowerInterfaceClearsSharedSupportStandingOnTheModel) {
    for (const bool lower : {false, true}) {
        HandMadeModel hand(10);
        hand.model.stacked_infill_layers = 2;
        hand.set_box(8, 9, 3, 8, 3, 8, 1);
        hand.set_box(0, 1, 3, 8, 3, 5, 1);
        SupportMapSettings settings = support_on();
        settings.use_lower_interface = lower;
        hand.build(settings);
        EXPECT_EQ(hand.state(2, 5, 4), support_body);
        EXPECT_EQ(hand.state(3, 5, 4), support_body);
        EXPECT_EQ(hand.share(1, 5, 4), lower ? 0 : 1) << lower;
        EXPECT_EQ(hand.share(1, 5, 7), 1);
        EXPECT_EQ(hand.share(0, 5, 7), 1);
        EXPECT_EQ(hand.share(0, 5, 4), 0);
    }
}

TEST(SupportMap, AModelWithoutLayersGivesEmptyMaps) {
    HandMadeModel hand(0);
    hand.model.support_layers[1.0f] = RLE_grid<int16_t, float>{};
    const std::vector<float> footprint = hand.build(support_on());
    EXPECT_TRUE(hand.model.support_layers.empty());
    EXPECT_TRUE(hand.model.support_share_layers.empty());
    ASSERT_EQ(footprint.size(), static_cast<size_t>(kGridSize * kGridSize));
    for (float v : footprint) EXPECT_EQ(v, -1e6f);
}

TEST(SupportMap, AnEmptyGridStoresEmptyGridsWithoutFailing) {
    ModelGeometry model;
    model.region_layers[0.15f] = RLE_grid<int32_t, int32_t>{};
    const std::vector<float> footprint = build_support_map(model, support_on());
    EXPECT_TRUE(footprint.empty());
    ASSERT_EQ(model.support_layers.size(), 1u);
}

TEST(SupportMap, TheDriverFormKeepsTheFootprintOnlyForARaft) {
    for (const bool raft : {false, true}) {
        HandMadeModel hand(4);
        hand.set_box(0, 3, 3, 8, 3, 8, 1);
        hand.build(support_on());
        std::vector<float> footprint(3, 7.0f);
        build_support_map(footprint, hand.model, 0, 2, 8, 3, 1e20f, false, raft);
        EXPECT_EQ(footprint.size(), raft ? static_cast<size_t>(kGridSize * kGridSize) : 0u);
        EXPECT_EQ(hand.model.support_layers.size(), 4u);
    }
}

namespace {

// Everything the support map stores, unpacked.
struct StoredSupport {
    std::vector<float> footprint;
    std::vector<std::pair<float, std::vector<int16_t>>> states;
    std::vector<std::pair<int32_t, std::vector<int8_t>>> shares;
    bool operator==(const StoredSupport&) const = default;
};

// A random model over 75 layers of a 37 x 29 grid (the pass works through its layers in windows, and
// the rows in bands): boxes of solid band, interior and air reaching over random layers, distances that
// fall towards the boxes with random noise.
void fill_random_layers(ModelGeometry& model, uint32_t seed) {
    constexpr int32_t kWidth = 37, kHeight = 29, kLayers = 75;
    std::mt19937 random(seed);
    const auto pick = [&](int32_t below) {
        return static_cast<int32_t>(random() % static_cast<uint32_t>(below));
    };
    model.grid_width = kWidth;
    model.grid_height = kHeight;
    model.extrusion_width = 0.5f;
    model.overhang_normal_z = -std::sin(45.0f * 0.017453294f);
    std::vector<std::vector<int32_t>> regions(kLayers, std::vector<int32_t>(kWidth * kHeight, 0));
    std::vector<std::vector<float>> distances(kLayers, std::vector<float>(kWidth * kHeight, 4.0f));
    for (int box = 0; box < 14; ++box) {
        const int32_t l0 = pick(kLayers), l1 = std::min(kLayers - 1, l0 + pick(30));
        const int32_t x0 = pick(kWidth), x1 = std::min(kWidth - 1, x0 + pick(15));
        const int32_t y0 = pick(kHeight), y1 = std::min(kHeight - 1, y0 + pick(12));
        const int32_t value = box % 3 == 0 ? -1 - pick(3) : 1 + pick(4);
        for (int32_t l = l0; l <= l1; ++l) {
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const size_t i = static_cast<size_t>(x + y * kWidth);
                    const float gap = std::hypot(static_cast<float>(std::max({x0 - x, x - x1, 0})),
                                                 static_cast<float>(std::max({y0 - y, y - y1, 0})));
                    float& d = distances[static_cast<size_t>(l)][i];
                    d = std::min(d, gap * 0.5f - 0.25f + 0.1f * static_cast<float>(pick(5)));
                    if (gap == 0.0f) regions[static_cast<size_t>(l)][i] = value;
                }
            }
        }
    }
    model.region_layers.clear();
    model.coarse_distance_layers.clear();
    for (int32_t l = 0; l < kLayers; ++l) {
        const float z = layer_z(l);
        model.region_layers[z].pack_grid(regions[static_cast<size_t>(l)], kWidth, kHeight, 1);
        // Now and then a layer without a distance grid (far from the model everywhere).
        if (pick(9) != 0)
            model.coarse_distance_layers[z].pack_grid(distances[static_cast<size_t>(l)], kWidth, kHeight, z);
    }
}

StoredSupport build_stored(ModelGeometry& model, const SupportMapSettings& settings, int threads) {
    model.support_share_layers.clear();
    StoredSupport stored;
    stored.footprint = build_support_map(model, settings, threads);
    for (const auto& [z, grid] : model.support_layers) {
        stored.states.emplace_back(z, std::vector<int16_t>{});
        grid.unpack_grid(stored.states.back().second);
    }
    for (const auto& [group, grid] : model.support_share_layers) {
        stored.shares.emplace_back(group, std::vector<int8_t>{});
        grid.unpack_grid(stored.shares.back().second);
    }
    return stored;
}

}  // namespace

// The pass unpacks and packs its layers on several threads and, without new support, carries bands of
// rows down the layers apart: on random models under every kind of setting (support off, on, limited in
// height, skipped layers, inflation, stacking, lower interfaces) 1, 2, 3 and 8 threads store the same
// states, share bytes and footprint.
TEST(SupportMap, AnyThreadCountStoresTheSameMap) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        ModelGeometry model;
        fill_random_layers(model, seed);
        model.wall_thickness = seed % 2 == 0 ? 0.8f : 0.0f;
        model.stacked_infill_layers = 1 + static_cast<int32_t>(seed % 3);
        model.inflate_support_mm = seed % 4 < 2 ? 0.0f : 1.2f;
        SupportMapSettings settings;
        settings.support_style = seed % 3 == 0 ? 0 : 3;
        settings.support_z_max_mm = seed % 5 == 1 ? 12.0f : 1e10f;
        settings.skip_n_support_layers = static_cast<uint8_t>(seed % 4 == 3 ? 2 : 0);
        settings.interface_period = support_interface_period(0.6f, kLayerMm, model.stacked_infill_layers);
        settings.infill_style = 8;
        settings.use_lower_interface = seed % 2 == 1;
        const StoredSupport first = build_stored(model, settings, 1);
        ASSERT_EQ(first.states.size(), 75u);
        EXPECT_TRUE(std::any_of(first.states.begin(), first.states.end(), [](const auto& layer) {
            return std::any_of(layer.second.begin(), layer.second.end(), [](int16_t s) { return s != 0; });
        }));
        for (const int threads : {2, 3, 8}) {
            EXPECT_TRUE(build_stored(model, settings, threads) == first)
                << "seed " << seed << " threads " << threads;
        }
    }
}

// The lower-interface pass against its plain form: the share bytes stored without it, with every byte 1
// over a model cell of the layer below any layer of its group set to 0, are the bytes stored with it (on
// random models with support on and off, several stacking counts; groups without a byte of 1 are passed
// over by the pass).
TEST(SupportMap, LowerInterfacePassMatchesThePlainPass) {
    int dropped = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        ModelGeometry model;
        fill_random_layers(model, seed);
        model.wall_thickness = 0.8f;
        model.stacked_infill_layers = 1 + static_cast<int32_t>(seed % 3);
        const int32_t group_layers = model.stacked_infill_layers;
        SupportMapSettings settings;
        settings.support_style = seed % 4 == 0 ? 0 : 3;
        settings.interface_period = support_interface_period(0.6f, kLayerMm, group_layers);
        settings.infill_style = 8;
        const StoredSupport plain = build_stored(model, settings, 1);
        settings.use_lower_interface = true;
        const StoredSupport lower = build_stored(model, settings, 1 + static_cast<int>(seed % 2));

        std::vector<std::vector<int32_t>> regions;
        for (const auto& [z, grid] : model.region_layers) {
            regions.emplace_back();
            grid.unpack_grid(regions.back());
        }
        StoredSupport expected = plain;
        for (auto& [group, bytes] : expected.shares) {
            for (int32_t t = group * group_layers; t < (group + 1) * group_layers; ++t) {
                if (t <= 0 || t >= static_cast<int32_t>(regions.size())) continue;
                const std::vector<int32_t>& below = regions[static_cast<size_t>(t - 1)];
                for (size_t i = 0; i < bytes.size(); ++i) {
                    if (below[i] > 0 && bytes[i] == 1) {
                        bytes[i] = 0;
                        ++dropped;
                    }
                }
            }
        }
        EXPECT_TRUE(lower == expected) << "seed " << seed;
    }
    EXPECT_GT(dropped, 0);
}

// A prism of constant section along Y: in the XZ plane the base runs from x = 0 to 4 on the bed and the
// top from x = -4 tan 60 to 4 + 4 tan 20 at z = 4, so the left face overhangs 60 degrees from vertical
// and the right face 20 degrees. Counter-clockwise outside seen from the outside.
std::vector<float> slanted_prism() {
    const float h = 4.0f;
    const float left_top = -h * std::tan(60.0f * 0.017453294f);
    const float right_top = 4.0f + h * std::tan(20.0f * 0.017453294f);
    const float section[4][2] = {{0.0f, 0.0f}, {4.0f, 0.0f}, {right_top, h}, {left_top, h}};
    const float depth = 6.0f;
    std::vector<float> soup;
    const auto add = [&](const float* a, float ya, const float* b, float yb, const float* c, float yc) {
        for (const auto& [p, y] : {std::pair{a, ya}, std::pair{b, yb}, std::pair{c, yc}}) {
            soup.push_back(p[0]);
            soup.push_back(y);
            soup.push_back(p[1]);
        }
    };
    for (int k = 0; k < 4; ++k) {
        const float* a = section[k];
        const float* b = section[(k + 1) % 4];
        // The section runs counter-clockwise in XZ; outside faces run a -> b at y = 0 and back at depth.
        add(a, depth, b, depth, b, 0.0f);
        add(a, depth, b, 0.0f, a, 0.0f);
    }
    // Caps: y = 0 faces -Y, y = depth faces +Y.
    add(section[0], 0.0f, section[1], 0.0f, section[2], 0.0f);
    add(section[0], 0.0f, section[2], 0.0f, section[3], 0.0f);
    add(section[0], depth, section[2], depth, section[1], depth);
    add(section[0], depth, section[3], depth, section[2], depth);
    return soup;
}

TEST(SupportMap, CutPrismGetsSupportUnderTheSteepFaceOnly) {
    ModelGeometry model;
    ASSERT_GT(model.build_mesh(slanted_prism(), {}, false, 0.0f, 1, 0.0f), 0.0f);
    SliceSettings settings = quick_slice_settings();
    settings.support_angle = 45.0f;
    settings.support_style = 3;
    settings.inflate_support_mm = 0.0f;
    std::vector<float> overhang;
    int32_t width = 0;
    prepare_slicing(model, overhang, width, settings, {});
    ASSERT_FALSE(model.layer_centres.empty());
    int32_t index = 0;
    for (float z : model.layer_centres) slice_layer(model, z, index++, settings.layer_thickness_mm, 2.0f, 0);
    SupportMapSettings map_settings = support_on();
    map_settings.infill_style = 0;
    build_support_map(model, map_settings);

    const double w = model.extrusion_width;
    const double x_min = model.bounds_min.x;                                    // the top's left edge
    const double x_base = x_min + 4.0 * std::tan(60.0 * 0.017453292519943295);  // the base's left edge
    const double x_max = model.bounds_max.x;
    ASSERT_NEAR(x_max - x_min, x_base - x_min + 4.0 + 4.0 * std::tan(20.0 * 0.017453292519943295), 0.01);
    int64_t supported_cells = 0;
    for (const auto& [z, grid] : model.support_layers) {
        std::vector<int16_t> states;
        grid.unpack_grid(states);
        std::vector<int32_t> regions;
        model.region_layers.at(z).unpack_grid(regions);
        ASSERT_EQ(states.size(), regions.size());
        const double left_edge = x_base - z * std::tan(60.0 * 0.017453292519943295);
        for (int32_t y = 0; y < model.grid_height; ++y) {
            for (int32_t x = 0; x < model.grid_width; ++x) {
                const size_t i = static_cast<size_t>(x + y * model.grid_width);
                if (states[i] <= 0) continue;
                ++supported_cells;
                const double cell_x = (x + model.grid_origin_x) * w;
                EXPECT_EQ(regions[i], 0) << "support inside the part at z " << z;
                EXPECT_GE(cell_x, x_min - w) << "support beyond the overhang at z " << z;
                EXPECT_LE(cell_x, left_edge + w) << "support under the part's own base at z " << z;
            }
        }
    }
    // The steep face covers about 6.9 x 6 mm, that is about 13 x 12 cells, in every layer below it.
    EXPECT_GT(supported_cells, 13 * 12 * 2);
}

}  // namespace
