// The layer merge on hand-made entries: raft heights, last heights, the end-jump rule, extruder classes,
// destring points, wipes, prime walls and the toolkit lock. Real sliced models are merged in
// layer_merge_models_test.cpp.
#include "printjob/layer_merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "printjob/model_entry.h"
#include "slicing/tool_path.h"
#include "support/test_support.h"

namespace {

ToolPath make_path(int32_t type, std::vector<float> points, int32_t group = 0, int32_t owner = -1) {
    ToolPath path;
    path.type = type;
    path.points = std::move(points);
    path.region_id = group;
    path.owner_key = owner;
    path.thickness = 0.3f;
    path.cell_size = 0.5f;
    return path;
}

// An entry with hand-made sliced paths, current, with one copy at the origin unless told otherwise.
struct HandEntry {
    ModelEntry entry{"hand"};
    explicit HandEntry(SlicedLayers layers, std::vector<int32_t> placements = {0, 0, 0}) {
        entry.layer_paths = std::move(layers);
        entry.slice_current = true;
        entry.placements = std::move(placements);
        entry.copy_count = static_cast<uint32_t>(entry.placements.size() / 3);
        entry.angle = 0;
        entry.height = 10.0f;
        entry.settings_used.extrusion_width = 0.5f;
    }
};

LayerMergeOptions plain_options() {
    LayerMergeOptions options;
    options.layer_thickness_mm = 0.3f;
    options.base_layer_thickness_mm = 0.3f;
    options.prime_limit = prime_limit_for_mode(0, 0.3f);
    options.sorted = false;
    return options;
}

// The points of a path as (x, y) pairs.
std::vector<std::pair<float, float>> pairs_of(const ToolPath& path) {
    std::vector<std::pair<float, float>> out;
    for (size_t k = 0; k + 1 < path.points.size(); k += 2)
        out.emplace_back(path.points[k], path.points[k + 1]);
    return out;
}

// ---- Raft heights ----

TEST(RaftLayerZ, TurnsKeysIntoHeights) {
    SupportProfile support;
    support.first_Z_gap_mm = 0.1f;
    support.raft_hi_thick_mm = 0.4f;
    support.raft_lo_thick_mm = 0.5f;
    const struct {
        float key, height;
    } rows[] = {{0.3f, 0.3f},   {-0.80f, -0.1f}, {-0.81f, -0.4f},
                {-1.0f, -0.7f}, {-2.0f, -1.1f},  {-3.0f, -1.6f}};
    for (const auto& row : rows) {
        EXPECT_NEAR(raft_layer_z(row.key, 0.3f, support, 2), row.height, 1e-5f) << row.key;
        EXPECT_EQ(raft_layer_z(row.key, RaftHeights(0.3f, support, 2)),
                  raft_layer_z(row.key, 0.3f, support, 2));
    }
    // Raft interface keys climb in print order, all below the first model layer.
    EXPECT_LT(raft_layer_z(raft_interface_key(1), 0.3f, support, 2),
              raft_layer_z(raft_interface_key(0), 0.3f, support, 2));
    EXPECT_LT(raft_layer_z(raft_interface_key(0), 0.3f, support, 2), 0.0f);
}

TEST(PrimeLimit, FollowsThePillarMode) {
    const struct {
        int32_t mode;
        float limit;
    } rows[] = {{0, -1.0f},   {1, -10.0f}, {2, -20.0f}, {3, 0.25f},
                {4, -100.0f}, {5, 1e10f},  {6, -1.0f},  {-1, -1.0f}};
    for (const auto& row : rows) EXPECT_EQ(prime_limit_for_mode(row.mode, 0.25f), row.limit) << row.mode;
}

// ---- Last heights ----

TEST(LastZPerExtruder, HighestKeyWithPathsOrNoPaths) {
    LayerStack stack;
    stack[-2.0f][3].push_back(make_path(PathType::Raft, {0, 0, 1, 0}));
    stack[0.3f][0].push_back(make_path(PathType::Perimeter, {0, 0, 1, 0}));
    stack[0.6f][0].push_back(make_path(PathType::Perimeter, {0, 0, 1, 0}));
    stack[0.6f][1].clear();  // an empty list is no work
    const std::array<float, 4> last = last_z_per_extruder(stack);
    EXPECT_EQ(last[0], 0.6f);
    EXPECT_EQ(last[1], kNoPathsZ);
    EXPECT_EQ(last[2], kNoPathsZ);
    EXPECT_EQ(last[3], -2.0f);
    // "No paths" lies below every key, the raft's included.
    EXPECT_LT(kNoPathsZ, kRaftPillarLayerKey);
    EXPECT_EQ(last_z_per_extruder({}), (std::array<float, 4>{kNoPathsZ, kNoPathsZ, kNoPathsZ, kNoPathsZ}));
}

// ---- Final jumps ----

// Two layers printed by extruder 0 only: the first ends with a jump at (0, 0), the second starts `gap`
// mm away in 3-D (its key step included).
struct TwoLayers {
    LayerStack stack;
    ExtruderOrderMap order;
    TwoLayers(float key0, float key1, float xy_gap, int32_t second_extruder = 0) {
        stack[key0][0] = {make_path(PathType::Perimeter, {5, 0, 0, 0}),
                          make_path(PathType::DestringWipeJump, {0, 0})};
        stack[key1][static_cast<size_t>(second_extruder)] = {
            make_path(PathType::Perimeter, {xy_gap, 0, 9, 0})};
        order[key0] = ExtruderOrder::pack(std::array<int, 1>{0}.data(), 1);
        order[key1] = ExtruderOrder::pack(std::array<int, 1>{second_extruder}.data(), 1);
    }
    bool jump_kept(float key0) const { return stack.at(key0)[0].back().type == PathType::DestringWipeJump; }
};

TEST(DropShortEndJumps, DropsAJumpShorterThanTheThresholdInThreeD) {
    const RaftHeights no_raft;
    const float dz = 0.3f;
    const struct {
        float gap_3d, threshold;
        bool kept;
    } rows[] = {{0.9f, 1.0f, false}, {1.1f, 1.0f, true}, {0.9f, 0.0f, true}, {0.5f, 0.0f, true}};
    for (const auto& row : rows) {
        TwoLayers layers(0.3f, 0.6f, std::sqrt(row.gap_3d * row.gap_3d - dz * dz));
        drop_short_end_jumps(layers.stack, layers.order, {row.threshold, 0, 0, 0}, no_raft);
        EXPECT_EQ(layers.jump_kept(0.3f), row.kept) << row.gap_3d << " " << row.threshold;
        EXPECT_EQ(layers.stack.at(0.3f)[0].size(), row.kept ? 2u : 1u);
    }
}

TEST(DropShortEndJumps, KeepsTheJumpWhenTheNextLayerStartsWithAnotherExtruder) {
    TwoLayers layers(0.3f, 0.6f, 0.1f, 1);
    drop_short_end_jumps(layers.stack, layers.order, {1.0f, 1.0f, 0, 0}, RaftHeights());
    EXPECT_TRUE(layers.jump_kept(0.3f));
}

TEST(DropShortEndJumps, MeasuresRaftLayersAtTheirHeights) {
    // Upper raft base (-1) at -0.1 - 0 = -0.1, lower base (-2) at -0.5: a step of 0.4 mm, not the key
    // step of 1. With 0.8 mm across, the move is 0.89 mm: shorter than 1 mm, so the jump goes.
    SupportProfile support;
    support.first_Z_gap_mm = 0.1f;
    support.raft_hi_thick_mm = 0.4f;
    support.raft_lo_thick_mm = 0.5f;
    TwoLayers raft(kRaftLowerLayerKey, kRaftUpperLayerKey, 0.8f);
    drop_short_end_jumps(raft.stack, raft.order, {1.0f, 0, 0, 0}, RaftHeights(0.3f, support, 0));
    EXPECT_FALSE(raft.jump_kept(kRaftLowerLayerKey));
    // From the upper raft base (-0.1) to the first model layer (0.3) the step is 0.4 as well.
    TwoLayers onto_model(kRaftUpperLayerKey, 0.3f, 0.8f);
    drop_short_end_jumps(onto_model.stack, onto_model.order, {1.0f, 0, 0, 0}, RaftHeights(0.3f, support, 0));
    EXPECT_FALSE(onto_model.jump_kept(kRaftUpperLayerKey));
}

TEST(RemoveJumpPaths, RemovesEveryJumpOrOnlyShortEndJumps) {
    TwoLayers all(0.3f, 0.6f, 5.0f);
    all.stack[0.6f][0].push_back(make_path(PathType::DestringWipeJump, {9, 0}));
    remove_jump_paths(all.stack, all.order, {1.0f, 0, 0, 0}, true, RaftHeights());
    for (const auto& [key, layer] : all.stack)
        for (const PathList& list : layer)
            for (const ToolPath& path : list) EXPECT_NE(path.type, PathType::DestringWipeJump);

    TwoLayers short_only(0.3f, 0.6f, 0.1f);
    remove_jump_paths(short_only.stack, short_only.order, {1.0f, 0, 0, 0}, false, RaftHeights());
    EXPECT_FALSE(short_only.jump_kept(0.3f));
}

// ---- Extruder classes ----

TEST(BuildBedLayers, SortsPathsIntoTheirClassesExtruders) {
    RecordingUserInterface ui;
    // Owner keys map through the entry's reverse map (3, 2, 1, 0): key 3 is extruder 0, key 2 extruder 1.
    const PathList layer = {
        make_path(PathType::Travel, {0, 0, 1, 0}),              // before any path: extruder 0
        make_path(PathType::Support, {0, 1, 5, 1}),             // support body slot: 1
        make_path(PathType::DestringWipeJump, {5, 1, 6, 1}),    // follows the support
        make_path(PathType::SupportInterface, {0, 2, 5, 2}),    // interface slot: 2
        make_path(PathType::PausePoint, {5, 2}),                // follows the interface
        make_path(PathType::Raft, {0, 3, 5, 3}),                // raft slot: 3
        make_path(PathType::Pillar, {0, 4, 5, 4}),              // raft slot: 3
        make_path(PathType::Perimeter, {0, 5, 5, 5}, 0, 2),     // owner key 2: extruder 1
        make_path(PathType::Travel, {5, 5, 0, 6}),              // follows the perimeter
        make_path(PathType::Loop, {0, 6, 5, 6}, 0, 3),          // owner key 3: extruder 0
        make_path(PathType::SparseInfill, {0, 7, 5, 7}, 0, 7),  // no such key: model slot 2
        make_path(PathType::DestringWipeJump, {5, 7, 6, 7}),    // follows the infill
    };
    HandEntry hand({{0.3f, layer}});
    LayerMergeOptions options = plain_options();
    options.extruder_slots = {2, 1, 2, 3};
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({&hand.entry}, options, bed, order);

    // The types in each extruder's own list, destring points (single points) left out.
    std::array<std::vector<int32_t>, 4> types;
    for (size_t e = 0; e < 4; ++e)
        for (const ToolPath& path : hand.entry.layers.at(0.3f)[e])
            if (!(path.type == PathType::DestringWipeJump && path.point_count() == 1))
                types[e].push_back(path.type);
    EXPECT_EQ(types[0], (std::vector<int32_t>{PathType::Travel, PathType::Loop}));
    EXPECT_EQ(types[1], (std::vector<int32_t>{PathType::Support, PathType::DestringWipeJump,
                                              PathType::Perimeter, PathType::Travel}));
    EXPECT_EQ(types[2], (std::vector<int32_t>{PathType::SupportInterface, PathType::PausePoint,
                                              PathType::SparseInfill, PathType::DestringWipeJump}));
    EXPECT_EQ(types[3], (std::vector<int32_t>{PathType::Raft, PathType::Pillar}));
}

// ---- Destring points ----

TEST(BuildBedLayers, InsertsDestringPointsAfterTheLastPathBetweenGroupsAndAcrossGaps) {
    RecordingUserInterface ui;
    const PathList layer = {
        make_path(PathType::Perimeter, {0, 0, 10, 0}, 1),      // next starts 0.5 mm away: none
        make_path(PathType::Perimeter, {10.5f, 0, 20, 0}, 1),  // next starts 2 mm away (the trigger): one
        make_path(PathType::Perimeter, {22, 0, 30, 0}, 1),     // next is of another group: one
        make_path(PathType::Perimeter, {30, 0, 40, 0}, 2),     // next is a travel: none
        make_path(PathType::Travel, {40, 0, 50, 0}, 2),
        make_path(PathType::Perimeter, {50, 0, 60, 0}, 2),  // the last path: one
    };
    HandEntry hand({{0.3f, layer}});
    LayerMergeOptions options = plain_options();
    options.materials[0].destring_trigger_mm = 2.0f;
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({&hand.entry}, options, bed, order);

    const PathList& own = hand.entry.layers.at(0.3f)[0];
    std::vector<std::pair<float, float>> destrings;
    std::vector<size_t> at;
    for (size_t k = 0; k < own.size(); ++k) {
        if (own[k].type != PathType::DestringWipeJump) continue;
        ASSERT_EQ(own[k].point_count(), 1u);
        destrings.emplace_back(own[k].points[0], own[k].points[1]);
        at.push_back(k);
        // A copy of the path before it, a little fatter.
        EXPECT_FLOAT_EQ(own[k].thickness, 1.1f * own[k - 1].thickness);
        EXPECT_FLOAT_EQ(own[k].cell_size, 1.1f * own[k - 1].cell_size);
        EXPECT_EQ(own[k].region_id, own[k - 1].region_id);
    }
    EXPECT_EQ(destrings, (std::vector<std::pair<float, float>>{{20, 0}, {30, 0}, {60, 0}}));
    EXPECT_EQ(at, (std::vector<size_t>{2, 4, 8}));
    ASSERT_EQ(own.size(), 9u);
}

// ---- Wipes ----

struct WipeCase {
    const char* name;
    std::vector<float> printed;  // the path printed before the jump
    float wipe_mm;
    std::vector<std::pair<float, float>> expected;  // the wipe's points
};

void PrintTo(const WipeCase& c, std::ostream* out) {
    *out << c.name << " (wipe " << c.wipe_mm << " mm)";
}

class WipeTable : public ::testing::TestWithParam<WipeCase> {};

TEST_P(WipeTable, RetracesThePathJustPrinted) {
    RecordingUserInterface ui;
    const WipeCase& row = GetParam();
    ToolPath jump = make_path(PathType::DestringWipeJump,
                              {row.printed[row.printed.size() - 2], row.printed.back(), 50, 50});
    jump.overhang = 0.7f;
    HandEntry hand({{0.3f, {make_path(PathType::Perimeter, row.printed), jump}}});
    hand.entry.settings_used.extrusion_width = 0.4f;  // ends within 0.8 mm make a loop
    LayerMergeOptions options = plain_options();
    options.materials[0].wipe_mm = row.wipe_mm;
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({&hand.entry}, options, bed, order);

    const PathList& list = bed.at(0.3f)[0];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].points, row.printed);  // the printed path itself is not reversed
    EXPECT_EQ(list[1].type, PathType::DestringWipeJump);
    EXPECT_EQ(list[1].overhang, 0.0f);
    const auto points = pairs_of(list[1]);
    ASSERT_EQ(points.size(), row.expected.size());
    for (size_t k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].first, row.expected[k].first, 1e-5f) << k;
        EXPECT_NEAR(points[k].second, row.expected[k].second, 1e-5f) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WipeTable,
    ::testing::Values(
        // A loop is retraced from its start in its print direction.
        WipeCase{"ClosedSquare", {0, 0, 10, 0, 10, 10, 0, 10, 0, 0}, 2.0f, {{0, 0}, {2, 0}}},
        // An open path is retraced from its end backwards.
        WipeCase{"OpenLine", {0, 0, 10, 0}, 2.0f, {{10, 0}, {10, 0}, {8, 0}}},
        WipeCase{"ShortOpenPathWhole", {0, 0, 1, 0}, 2.0f, {{1, 0}, {1, 0}, {0, 0}}},
        WipeCase{"AcrossACorner", {0, 0, 10, 0, 10, 10}, 12.0f, {{10, 10}, {10, 10}, {10, 0}, {8, 0}}},
        // A loop whose ends are apart (within two widths) first goes to its start.
        WipeCase{"NearlyClosed", {0, 0, 10, 0, 10, 10, 0, 10, 0, 0.5f}, 3.0f, {{0, 0.5f}, {0, 0}, {3, 0}}},
        WipeCase{"NoWipeLength", {0, 0, 10, 0}, 0.0f, {{10, 0}, {10, 0}}}),
    [](const ::testing::TestParamInfo<WipeCase>& param_info) { return param_info.param.name; });

TEST(BuildBedLayers, WipesOnlyWithTheWipeFlag) {
    RecordingUserInterface ui;
    HandEntry hand(
        {{0.3f,
          {make_path(PathType::Perimeter, {0, 0, 10, 0}), make_path(PathType::DestringWipeJump, {10, 0})}}});
    LayerMergeOptions options = plain_options();
    options.materials[0].wipe_mm = 2.0f;
    options.wipe = false;
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({&hand.entry}, options, bed, order);
    EXPECT_EQ(bed.at(0.3f)[0][1].points, (std::vector<float>{10, 0, 10, 0}));
}

// ---- Copies of hand-made paths ----

TEST(BuildBedLayers, TurnsAndMovesEachCopy) {
    RecordingUserInterface ui;
    HandEntry hand({{0.3f, {make_path(PathType::Perimeter, {1, 2, 3, 2})}}}, {10, 20, 0, -5, 0, 1, 0, 0, 3});
    hand.entry.angle = 90;  // the entry's own turn adds to the quarter turns
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({&hand.entry}, plain_options(), bed, order);
    std::vector<std::vector<float>> got;
    for (const ToolPath& path : bed.at(0.3f)[0])
        if (path.type == PathType::Perimeter) got.push_back(path.points);
    // 90 degrees: (x, y) -> (-y, x); 180: (-x, -y); 360: unchanged.
    EXPECT_EQ(got, (std::vector<std::vector<float>>{{8, 21, 8, 23}, {-6, -2, -8, -2}, {1, 2, 3, 2}}));
    // The entry's own stack holds one untransformed set.
    EXPECT_EQ(hand.entry.layers.at(0.3f)[0][0].points, (std::vector<float>{1, 2, 3, 2}));
}

// ---- Prime walls ----

// A closed circle of radius r around the origin: 64 points and the first again.
ToolPath circle_loop(float r) {
    std::vector<float> points;
    for (int k = 0; k <= 64; ++k) {
        const double a = 2.0 * 3.14159265358979 * (k % 64) / 64.0;
        points.push_back(static_cast<float>(r * std::cos(a)));
        points.push_back(static_cast<float>(r * std::sin(a)));
    }
    return make_path(PathType::PrimePillar, points);
}

struct WallEntries {
    RecordingUserInterface ui;
    std::unique_ptr<HandEntry> hand;
    // Layers 0.3 .. 1.5 (five layers) on extruder 0; layer 0.6 also on extruder 1.
    WallEntries() {
        SlicedLayers layers;
        for (int k = 1; k <= 5; ++k) layers[0.3f * k] = {make_path(PathType::Perimeter, {0, 0, 1, 0}, 0, 3)};
        layers[0.6f].push_back(make_path(PathType::Perimeter, {0, 1, 1, 1}, 0, 2));
        hand = std::make_unique<HandEntry>(layers, std::vector<int32_t>{0, 0, 0, 40, 0, 0});
        auto walls = std::make_shared<std::vector<ToolPath>>();
        for (int w = 0; w < 4; ++w) walls->push_back(circle_loop(20.0f + w));
        hand->entry.geometry.prime_walls = walls;
    }
    // The bed stack and order of the entry merged in `pillar_mode`.
    std::pair<LayerStack, ExtruderOrderMap> merged(int32_t pillar_mode) {
        LayerMergeOptions options = plain_options();
        options.prime_limit = prime_limit_for_mode(pillar_mode, 0.3f);
        std::pair<LayerStack, ExtruderOrderMap> result;
        build_bed_layers({&hand->entry}, options, result.first, result.second);
        return result;
    }
    // Prime walls per layer key of the bed: (extruder, copy x, wall number from the radius).
    std::map<float, std::vector<std::array<int, 3>>> walls(const LayerStack& bed) const {
        std::map<float, std::vector<std::array<int, 3>>> out;
        for (const auto& [key, layer] : bed)
            for (size_t e = 0; e < 4; ++e)
                for (const ToolPath& path : layer[e]) {
                    EXPECT_NE(path.type, kCopyMarkerType);
                    if (path.type != PathType::PrimePillar || path.point_count() == 0) continue;
                    double mean_x = 0.0;
                    for (size_t k = 0; k < path.points.size(); k += 2) mean_x += path.points[k];
                    const int copy_x = mean_x / static_cast<double>(path.point_count()) < 20.0 ? 0 : 40;
                    double radius = 0.0;
                    for (size_t k = 0; k < path.points.size(); k += 2)
                        radius += std::hypot(path.points[k] - copy_x, path.points[k + 1]);
                    radius /= static_cast<double>(path.point_count());
                    out[key].push_back(
                        {static_cast<int>(e), copy_x, static_cast<int>(std::lround(radius - 20.0))});
                }
        return out;
    }
};

TEST(BuildBedLayers, WallModeGivesEachCopyAWallOnEveryLayerPerExtruder) {
    WallEntries entries;
    const auto& [bed, order] = entries.merged(5);
    const auto walls = entries.walls(bed);
    ASSERT_EQ(walls.size(), 5u);
    // Layer 0.6: two extruders, so each copy gets walls 0 and 1 (one per extruder); other layers wall 0.
    for (const auto& [key, list] : walls) {
        const bool two = std::fabs(key - 0.6f) < 1e-4f;
        ASSERT_EQ(list.size(), two ? 4u : 2u) << key;
        std::set<std::pair<int, int>> copies_and_walls;
        for (const auto& [e, copy_x, wall] : list) {
            const int first = ExtruderOrder::extruder(order.at(key), 1);
            EXPECT_EQ(wall, two && e != first ? 1 : 0) << key;
            copies_and_walls.emplace(copy_x, wall);
        }
        EXPECT_EQ(copies_and_walls.size(), list.size()) << key;
    }
}

TEST(BuildBedLayers, WallStartsMoveRoundAndTheWallIsClosedWithTheWidthAsSortKey) {
    WallEntries entries;
    const auto& [bed, order] = entries.merged(5);
    std::set<std::pair<float, float>> starts;
    for (const auto& [key, layer] : bed)
        for (const ToolPath& path : layer[0]) {
            if (path.type != PathType::PrimePillar) continue;
            const size_t n = path.point_count();
            ASSERT_GE(n, 9u);  // simplified, still round
            EXPECT_EQ(path.points[0], path.points[2 * n - 2]);
            EXPECT_EQ(path.points[1], path.points[2 * n - 1]);
            EXPECT_EQ(path.sort_key, 0.5f);
            EXPECT_EQ(path.thickness, 0.3f);
            if (path.points[0] < 30.0f) starts.emplace(path.points[0], path.points[1]);
        }
    EXPECT_GE(starts.size(), 3u);  // five layers, the start moves round
}

TEST(BuildBedLayers, ShortWallEndsAboveTheLastExtruderChange) {
    WallEntries entries;
    const auto& [bed, order] = entries.merged(4);
    const auto walls = entries.walls(bed);
    // The last change is at 0.6 (two extruders): walls up to 0.6 + 1.1 t = 0.93, so on 0.3, 0.6 and 0.9.
    std::vector<float> keys;
    for (const auto& [key, list] : walls) keys.push_back(key);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_NEAR(keys.back(), 0.9f, 1e-4f);
}

TEST(BuildBedLayers, WithoutPrimeStructureThereAreNoWallsButPlannedPillarPathsGetAWipe) {
    RecordingUserInterface ui;
    ToolPath planned = circle_loop(20.0f);
    planned.sort_key = 0.5f;
    HandEntry hand({{0.3f, {planned}}});
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({&hand.entry}, plain_options(), bed, order);
    const PathList& list = bed.at(0.3f)[0];
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0].type, PathType::PrimePillar);
    EXPECT_EQ(list[1].type, PathType::DestringWipeJump);
    // The wipe follows the start of the wall, at most 10 mm of it.
    EXPECT_EQ(list[1].points[0], list[0].points[0]);
    EXPECT_EQ(list[1].points[1], list[0].points[1]);
    EXPECT_LE(list[1].length(), 10.0f);
    for (const auto& [key, layer] : bed)
        for (const PathList& paths : layer)
            for (const ToolPath& path : paths) EXPECT_NE(path.type, kCopyMarkerType);
}

// ---- Main extruder ----

TEST(BuildBedLayers, MainExtruderIsTheBrimKeysExtruderOnMostCopies) {
    RecordingUserInterface ui;
    // Two layers on extruders 0 (owner key 3) and 1 (owner key 2). The first layer starts with the main
    // extruder when there is one; without one it starts with 1 and ends with 0, which the next layer uses.
    const PathList layer = {make_path(PathType::Perimeter, {0, 0, 1, 0}, 0, 3),
                            make_path(PathType::Perimeter, {0, 1, 1, 1}, 0, 2)};
    const struct {
        std::vector<std::pair<uint8_t, std::vector<int32_t>>> entries;  // lowest brim key byte, placements
        int first;
    } rows[] = {
        {{{3, {0, 0, 0}}}, 0},
        {{{2, {0, 0, 0}}}, 1},
        {{{255, {0, 0, 0}}}, 1},  // no brim: no main extruder, and 255 indexes nothing
        {{{3, {0, 0, 0}}, {2, {50, 0, 0, 90, 0, 0}}}, 1},
        {{{3, {0, 0, 0, 40, 40, 0}}, {2, {50, 0, 0}}, {255, {0, 50, 0, 0, 90, 0, 0, 120, 0}}}, 0},
    };
    for (const auto& row : rows) {
        std::vector<std::unique_ptr<HandEntry>> hands;
        std::vector<ModelEntry*> list;
        for (const auto& [key_byte, placements] : row.entries) {
            hands.push_back(
                std::make_unique<HandEntry>(SlicedLayers{{0.3f, layer}, {0.6f, layer}}, placements));
            hands.back()->entry.geometry.layer_key_bytes = {{0.15f, key_byte}, {0.45f, 3}};
            list.push_back(&hands.back()->entry);
        }
        LayerStack bed;
        ExtruderOrderMap order;
        build_bed_layers(list, plain_options(), bed, order);
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(ExtruderOrder::extruder(order.begin()->second, 1), row.first) << row.entries.size();
    }
}

TEST(BuildBedLayers, PillarEntryWithoutPlacementBuildsNoPillar) {
    RecordingUserInterface ui;
    HandEntry hand({{0.3f, {make_path(PathType::Perimeter, {0, 0, 1, 0})}}});
    ModelEntry pillar(kGeneratedPathsLabel);
    pillar.slice_current = true;
    LayerMergeOptions options = plain_options();
    options.prime_limit = prime_limit_for_mode(1, 0.3f);
    LayerStack bed;
    ExtruderOrderMap order;
    const LayerMergeResult result = build_bed_layers({&hand.entry, &pillar}, options, bed, order);
    EXPECT_EQ(result.pillar_position, Vector3d());
    for (const ToolPath& path : bed.at(0.3f)[0]) EXPECT_NE(path.type, PathType::PrimePillar);

    pillar.placements = {20, -30, 0};
    pillar.copy_count = 1;
    const LayerMergeResult placed = build_bed_layers({&hand.entry, &pillar}, options, bed, order);
    EXPECT_EQ(placed.pillar_position, Vector3d(20, -30, 1));
    EXPECT_EQ(bed.at(0.3f)[0].front().type, PathType::PrimePillar);
}

// ---- Toolkit lock ----

class CountingLockInterface : public RecordingUserInterface {
  public:
    void lock_toolkit() override {
        ++locks;
        RecordingUserInterface::lock_toolkit();
    }
    void unlock_toolkit() override {
        ++unlocks;
        RecordingUserInterface::unlock_toolkit();
    }
    int locks = 0, unlocks = 0;
};

TEST(BuildBedLayers, HoldsTheToolkitLockOnceForTheWholeRun) {
    CountingLockInterface ui;
    HandEntry hand({{0.3f, {make_path(PathType::Perimeter, {0, 0, 1, 0})}}});
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({&hand.entry}, plain_options(), bed, order);
    EXPECT_EQ(ui.locks, 1);
    EXPECT_EQ(ui.unlocks, 1);
}

TEST(BuildBedLayers, NoEntriesEmptyTheBed) {
    RecordingUserInterface ui;
    LayerStack bed;
    bed[1.0f][0].push_back(make_path(PathType::Perimeter, {0, 0, 1, 0}));
    ExtruderOrderMap order{{1.0f, 1u}};
    const LayerMergeResult result = build_bed_layers({}, plain_options(), bed, order);
    EXPECT_TRUE(bed.empty());
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(result.last_z[0], kNoPathsZ);
    EXPECT_EQ(result.pillar_position, Vector3d());
}

}  // namespace
