// The layer merge on real models sliced through the driver: copies of the cube turned and moved (with and
// without prime walls), the bed's keys, paths sorted into their extruders (the six-shell part on two
// extruders), the copy order of sequential and sorted printing with the prime pillar's entry, and the
// pillar built over a raft.
#include "printjob/layer_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "printjob/model_entry.h"
#include "printjob/prime_pillar.h"
#include "printjob/slicing_driver.h"
#include "slicing/tool_path.h"
#include "support/slice_fixture.h"
#include "support/test_support.h"

namespace {

std::unique_ptr<ModelEntry> loaded(const std::string& name) {
    auto entry = std::make_unique<ModelEntry>(name);
    EXPECT_TRUE(load_test_entry(*entry, name)) << name;
    return entry;
}

// A stand-in for the generated prime-pillar entry with the raft under its disc of radius r: one ring of
// raft paths on each raft base layer, so that a test can count the pillar's raft paths.
std::unique_ptr<ModelEntry> pillar_entry(float r) {
    auto entry = std::make_unique<ModelEntry>(kGeneratedPathsLabel);
    for (const float key : {kRaftLowerLayerKey, kRaftUpperLayerKey}) {
        ToolPath ring;
        ring.type = PathType::Raft;
        ring.sort_key = -1.0f;
        ring.thickness = 0.35f;
        for (int k = 0; k <= 42; ++k) {
            const double a = 2.0 * 3.14159265358979 * (k % 42) / 42.0;
            ring.points.push_back(static_cast<float>(r * std::cos(a)));
            ring.points.push_back(static_cast<float>(r * std::sin(a)));
        }
        entry->layer_paths[key] = {ring};
    }
    entry->slice_current = true;
    entry->angle = 0;
    return entry;
}

// A fresh entry holding another entry's sliced state (what the merge reads), with its own placements.
std::unique_ptr<ModelEntry> copy_of(const ModelEntry& sliced, std::vector<int32_t> placements) {
    auto entry = std::make_unique<ModelEntry>(sliced.label);
    entry->layer_paths = sliced.layer_paths;
    entry->settings_used = sliced.settings_used;
    entry->slice_current = sliced.slice_current;
    entry->height = sliced.height;
    entry->angle = sliced.angle;
    for (int k = 0; k < 4; ++k) entry->slot_extruder[k] = sliced.slot_extruder[k];
    entry->geometry.prime_walls = sliced.geometry.prime_walls;
    entry->geometry.layer_key_bytes = sliced.geometry.layer_key_bytes;
    entry->placements = std::move(placements);
    entry->copy_count = static_cast<uint32_t>(entry->placements.size() / 3);
    return entry;
}

std::vector<ModelEntry*> pointers(const std::vector<std::unique_ptr<ModelEntry>>& entries) {
    std::vector<ModelEntry*> list;
    for (const auto& entry : entries) list.push_back(entry.get());
    return list;
}

LayerMergeOptions options_for(int32_t pillar_mode, float t = 0.3f) {
    LayerMergeOptions options;
    options.layer_thickness_mm = t;
    options.base_layer_thickness_mm = t;
    options.prime_limit = prime_limit_for_mode(pillar_mode, t);
    options.support.prime_pillar_mode = pillar_mode;
    for (MergeMaterial& material : options.materials) {
        material.wipe_mm = 2.0f;
        material.destring_trigger_mm = 1.0f;
        material.destring_min_mm = 1.0f;
    }
    return options;
}

bool left_out_of_copy_check(const ToolPath& path) {
    return path.type == PathType::DestringWipeJump || path.type == PathType::PrimePillar;
}

// True when `moved` is `original` turned by `angle_degrees` and moved by (x, y), every other field equal.
bool is_placed_copy(const ToolPath& moved, const ToolPath& original, int angle_degrees, float x, float y) {
    ToolPath same = moved;
    same.points = original.points;
    if (!(same == original) || moved.points.size() != original.points.size()) return false;
    const double a = angle_degrees * 3.14159265358979 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (size_t k = 0; k + 1 < original.points.size(); k += 2) {
        const double px = original.points[k] * c - original.points[k + 1] * s + x;
        const double py = original.points[k] * s + original.points[k + 1] * c + y;
        if (std::fabs(px - moved.points[k]) > 1e-3 || std::fabs(py - moved.points[k + 1]) > 1e-3)
            return false;
    }
    return true;
}

// The cube scaled to `height_mm` and sliced through the driver (slicing costs time, most of all in the
// sanitizer build, so the tests merge small cubes).
std::unique_ptr<ModelEntry> sliced_cube(float height_mm,
                                        const SliceSettings& settings = quick_slice_settings(),
                                        const SupportProfile& support = SupportProfile()) {
    auto cube = loaded("xyzCalibration_cube.stl");
    cube->set_height(height_mm);
    EXPECT_TRUE(slice_through_driver({cube.get()}, settings, support));
    return cube;
}

// Every test merges fresh entries; messages go to a recording interface.
class MergedModels : public ::testing::Test {
  protected:
    RecordingUserInterface ui_;
};

// ---- Copies ----

class CopiesInPillarMode : public MergedModels, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CopiesInPillarMode, EachCopyIsTheEntrysPathsTurnedAndMoved) {
    const std::vector<int32_t> placements = {-40, 5, 0, 0, 0, 1, 40, -5, 3};
    const auto cube = sliced_cube(10.0f);
    auto entry = copy_of(*cube, placements);
    ASSERT_TRUE(entry->geometry.prime_walls && !entry->geometry.prime_walls->empty());
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({entry.get()}, options_for(GetParam()), bed, order);
    ASSERT_EQ(bed.size(), cube->layer_paths.size());

    size_t layers_checked = 0;
    for (const auto& [key, layer] : bed) {
        for (size_t e = 0; e < 4; ++e) {
            // The entry's own stack holds one untransformed set: its sliced paths of this extruder.
            std::vector<const ToolPath*> own;
            for (const ToolPath& path : entry->layers.at(key)[e])
                if (!left_out_of_copy_check(path)) own.push_back(&path);
            std::vector<const ToolPath*> sliced;
            for (const ToolPath& path : cube->layer_paths.at(key))
                if (!left_out_of_copy_check(path) && e == 0) sliced.push_back(&path);
            ASSERT_EQ(own.size(), sliced.size()) << key;
            for (size_t k = 0; k < own.size(); ++k) EXPECT_EQ(*own[k], *sliced[k]) << key;

            std::vector<const ToolPath*> placed;
            for (const ToolPath& path : layer[e])
                if (!left_out_of_copy_check(path)) placed.push_back(&path);
            ASSERT_EQ(placed.size(), 3 * own.size()) << key;
            if (own.empty()) continue;
            // Each copy prints its paths in one run, in the tour's order: find the copy of each run.
            std::set<size_t> copies_seen;
            for (size_t run = 0; run < 3; ++run) {
                size_t copy = 3;
                for (size_t c = 0; c < 3 && copy == 3; ++c)
                    if (is_placed_copy(*placed[run * own.size()], *own[0],
                                       (placements[3 * c + 2] & 3) * 90 + std::max(0, entry->angle),
                                       static_cast<float>(placements[3 * c]),
                                       static_cast<float>(placements[3 * c + 1])))
                        copy = c;
                ASSERT_LT(copy, 3u) << key << " run " << run;
                copies_seen.insert(copy);
                for (size_t k = 0; k < own.size(); ++k)
                    EXPECT_TRUE(
                        is_placed_copy(*placed[run * own.size() + k], *own[k],
                                       (placements[3 * copy + 2] & 3) * 90 + std::max(0, entry->angle),
                                       static_cast<float>(placements[3 * copy]),
                                       static_cast<float>(placements[3 * copy + 1])))
                        << key << " copy " << copy << " path " << k;
            }
            EXPECT_EQ(copies_seen.size(), 3u) << key;
            ++layers_checked;
        }
        // Walls: one around every copy on every layer in wall mode, none without a prime structure.
        int walls = 0;
        for (const PathList& list : layer)
            for (const ToolPath& path : list) {
                ASSERT_NE(path.type, kCopyMarkerType);
                walls += path.type == PathType::PrimePillar;
            }
        EXPECT_EQ(walls, GetParam() == 5 ? 3 : 0) << key;
    }
    EXPECT_EQ(layers_checked, bed.size());
}

INSTANTIATE_TEST_SUITE_P(NoPrimeStructureAndWall, CopiesInPillarMode, ::testing::Values(0, 5),
                         [](const ::testing::TestParamInfo<int32_t>& param_info) {
                             return std::string(param_info.param == 0 ? "PillarMode0_NoPrimeStructure"
                                                                      : "PillarMode5_Wall");
                         });

// ---- Keys ----

TEST_F(MergedModels, BedKeysAreTheUnionOfTheEntriesKeysWithRaftKeysFirst) {
    // The cube sliced at 0.3 mm, locked; the same cube at 0.45 mm on a raft.
    auto locked = sliced_cube(10.0f);
    locked->placements = {-30, 0, 0};
    locked->copy_count = 1;
    locked->paths_locked = true;
    SliceSettings thick = raft_slice_settings();
    thick.layer_thickness_mm = 0.45f;
    auto rafted = sliced_cube(10.0f, thick, raft_support_profile());
    rafted->placements = {30, 0, 0, 30, 30, 2};
    rafted->copy_count = 2;

    LayerStack bed;
    ExtruderOrderMap order;
    LayerMergeOptions options = options_for(0, 0.3f);
    options.support = raft_support_profile();
    build_bed_layers({locked.get(), rafted.get()}, options, bed, order);

    std::set<float> expected;
    for (const ModelEntry* entry : {locked.get(), rafted.get()})
        for (const auto& [key, paths] : entry->layer_paths) expected.insert(key);
    std::set<float> keys;
    for (const auto& [key, layer] : bed) keys.insert(key);
    EXPECT_EQ(keys, expected);
    // The keys interleave: some layers come from one entry only.
    size_t shared = 0;
    for (const float key : keys) shared += locked->layer_paths.count(key) && rafted->layer_paths.count(key);
    EXPECT_LT(shared, keys.size());
    EXPECT_GT(keys.size(), locked->layer_paths.size());

    // Raft keys first; every layer holds each entry's paths once per copy.
    bool model_seen = false;
    for (const auto& [key, layer] : bed) {
        if (is_raft_key(key)) {
            EXPECT_FALSE(model_seen) << key;
        } else {
            model_seen = true;
        }
        size_t expected_paths = 0;
        for (const ModelEntry* entry : {locked.get(), rafted.get()}) {
            const auto found = entry->layer_paths.find(key);
            if (found == entry->layer_paths.end()) continue;
            for (const ToolPath& path : found->second)
                expected_paths += entry->copy_count * (path.type != PathType::DestringWipeJump);
        }
        size_t paths = 0;
        for (const PathList& list : layer)
            for (const ToolPath& path : list) paths += path.type != PathType::DestringWipeJump;
        EXPECT_EQ(paths, expected_paths) << key;
    }
    EXPECT_TRUE(is_raft_key(bed.begin()->first));
}

// ---- Extruders ----

// The extruder of a path's class under slots (model, support body, support interface, raft), or -1 for
// the paths that follow the path before them.
int class_extruder(const ToolPath& path, const ModelEntry& entry, const std::array<int32_t, 4>& slots) {
    switch (path.type) {
        case PathType::Pillar:
        case PathType::Raft:
            return slots[3];
        case PathType::SupportInterface:
            return slots[2];
        case PathType::Support:
            return slots[1];
        case PathType::DestringWipeJump:
        case PathType::Travel:
        case PathType::PausePoint:
            return -1;
        default:
            return path.owner_key >= 0 && path.owner_key <= 3 ? entry.slot_extruder[path.owner_key]
                                                              : slots[0];
    }
}

TEST_F(MergedModels, EveryPathIsInItsClasssExtruderList) {
    auto rafted = sliced_cube(10.0f, raft_slice_settings(), raft_support_profile());
    rafted->placements = {0, 0, 0};
    rafted->copy_count = 1;
    LayerMergeOptions options = options_for(0);
    options.support = raft_support_profile();
    options.extruder_slots = {1, 2, 3, 0};
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({rafted.get()}, options, bed, order);
    std::set<int32_t> types;
    for (const auto& [key, layer] : bed)
        for (size_t e = 0; e < 4; ++e)
            for (size_t k = 0; k < layer[e].size(); ++k) {
                const ToolPath& path = layer[e][k];
                types.insert(path.type);
                const int expected = class_extruder(path, *rafted, options.extruder_slots);
                if (expected >= 0) {
                    EXPECT_EQ(expected, static_cast<int>(e)) << key << " type " << path.type;
                }
            }
    EXPECT_TRUE(types.count(PathType::Raft));
    EXPECT_TRUE(types.count(PathType::SupportInterface));
    EXPECT_TRUE(types.count(PathType::Perimeter));

    // Jumps, travels and pauses follow the path before them: in the entry's own lists one opens a list
    // only where it opens the sliced layer.
    for (const auto& [key, layer] : rafted->layers)
        for (size_t e = 0; e < 4; ++e) {
            if (layer[e].empty() || class_extruder(layer[e].front(), *rafted, options.extruder_slots) >= 0)
                continue;
            const PathList& sliced = rafted->layer_paths.at(key);
            EXPECT_EQ(e, 0u) << key;
            EXPECT_EQ(class_extruder(sliced.front(), *rafted, options.extruder_slots), -1) << key;
        }
}

TEST_F(MergedModels, EachShellOfTheSixShellPartLandsInItsExtrudersList) {
    auto six = loaded("Tolerance_6shells.stl");
    ASSERT_EQ(six->part_extruders.size(), 6u);
    for (size_t k = 0; k < 6; ++k) six->part_extruders[k].choice = 1 + static_cast<int32_t>(k % 2);
    SliceSettings thick = quick_slice_settings();
    thick.layer_thickness_mm = 0.6f;
    ASSERT_TRUE(slice_through_driver({six.get()}, thick, SupportProfile(), 2));
    ASSERT_EQ(six->angle, 0);
    six->placements = {0, 0, 0};
    six->copy_count = 1;
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers({six.get()}, options_for(0), bed, order);

    // Each shell's box in the bed frame, from the display triangles of its part.
    struct Box {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        bool holds(const Box& b) const { return b.x0 >= x0 && b.x1 <= x1 && b.y0 >= y0 && b.y1 <= y1; }
        float area() const { return (x1 - x0) * (y1 - y0); }
        void take(float x, float y) {
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    };
    std::vector<Box> shells(6);
    int32_t start = 0;
    for (size_t s = 0; s < 6; ++s) {
        const int32_t end = six->original_part_ends[s];
        for (int32_t k = start; k < end; k += 3)
            shells[s].take(six->display_triangles()[static_cast<size_t>(k)],
                           six->display_triangles()[static_cast<size_t>(k) + 1]);
        start = end;
    }
    std::vector<int> perimeters(6, 0);
    for (const auto& [key, layer] : bed)
        for (size_t e = 0; e < 4; ++e)
            for (const ToolPath& path : layer[e]) {
                if (path.type != PathType::Perimeter) continue;
                Box box;
                for (size_t k = 0; k + 1 < path.points.size(); k += 2)
                    box.take(path.points[k], path.points[k + 1]);
                // The shell whose box holds the path most tightly.
                int shell = -1;
                for (size_t s = 0; s < 6; ++s)
                    if (shells[s].holds(box) &&
                        (shell < 0 || shells[s].area() < shells[static_cast<size_t>(shell)].area()))
                        shell = static_cast<int>(s);
                ASSERT_GE(shell, 0) << key;
                ++perimeters[static_cast<size_t>(shell)];
                EXPECT_EQ(static_cast<int>(e), shell % 2) << key << " shell " << shell;
            }
    for (size_t s = 0; s < 6; ++s) EXPECT_GT(perimeters[s], 0) << s;
}

// ---- Order ----

// The copy (index into `origins`) nearest to a path's first point.
size_t nearest_copy(const ToolPath& path, const std::vector<std::pair<float, float>>& origins) {
    size_t best = 0;
    double best_distance = 1e30;
    for (size_t c = 0; c < origins.size(); ++c) {
        const double d = std::hypot(path.points[0] - origins[c].first, path.points[1] - origins[c].second);
        if (d < best_distance) {
            best_distance = d;
            best = c;
        }
    }
    return best;
}

TEST_F(MergedModels, SequentialPrintsTheShortestEntryFirstAndEqualHeightsInListOrder) {
    const auto tall = sliced_cube(10.0f);
    const auto small = sliced_cube(6.0f);
    std::vector<std::unique_ptr<ModelEntry>> entries;
    // Far apart, so that the nearest origin tells a path's copy.
    entries.push_back(copy_of(*tall, {-400, 0, 0, -200, 0, 0}));
    entries.push_back(copy_of(*small, {0, 0, 0, 200, 0, 0}));
    entries.push_back(copy_of(*tall, {400, 0, 0}));
    const std::vector<std::pair<float, float>> origins = {{-400, 0}, {-200, 0}, {0, 0}, {200, 0}, {400, 0}};
    // Copies by entry: the tall cube's 0 and 1, the small cube's 2 and 3, the second tall cube's 4.
    ASSERT_LT(small->height, tall->height);
    const std::vector<size_t> expected = {2, 3, 0, 1, 4};
    LayerMergeOptions options = options_for(0);
    options.sequential = true;
    LayerStack bed;
    ExtruderOrderMap order;
    build_bed_layers(pointers(entries), options, bed, order);
    for (const auto& [key, layer] : bed) {
        std::vector<size_t> runs;
        for (const ToolPath& path : layer[0]) {
            if (path.point_count() == 0) continue;
            const size_t copy = nearest_copy(path, origins);
            if (runs.empty() || runs.back() != copy) runs.push_back(copy);
        }
        std::vector<size_t> wanted;
        for (const size_t copy : expected) {
            const size_t entry = copy < 2 ? 0 : copy < 4 ? 1 : 2;
            if (entries[entry]->layer_paths.count(key)) wanted.push_back(copy);
        }
        EXPECT_EQ(runs, wanted) << key;
    }
}

TEST_F(MergedModels, SortedModeOnARaftPrintsThePillarsRaftFirstAndBuildsThePillar) {
    // Three copies of a cube on a raft and the pillar's entry where sorting along (1, 1) puts it last.
    const auto cube = sliced_cube(10.0f, raft_slice_settings(), raft_support_profile());
    std::vector<std::unique_ptr<ModelEntry>> entries;
    entries.push_back(copy_of(*cube, {-30, 20, 0, 30, 20, 1}));
    entries.push_back(copy_of(*cube, {0, -20, 0}));
    auto pillar = pillar_entry(20.0f);
    pillar->placements = {60, 60, 0};
    pillar->copy_count = 1;
    std::vector<ModelEntry*> list = pointers(entries);
    list.push_back(pillar.get());
    LayerMergeOptions options = options_for(1);
    options.support = raft_support_profile();
    options.support.prime_pillar_mode = 1;
    options.support.pillar_placement = 0;  // sorted along (1, 1)

    LayerStack bed;
    ExtruderOrderMap order;
    const LayerMergeResult result = build_bed_layers(list, options, bed, order);
    EXPECT_EQ(result.pillar_position, Vector3d(60, 60, 1));

    const auto on_pillar = [](const ToolPath& path) {
        return path.point_count() > 0 && std::hypot(path.points[0] - 60.0f, path.points[1] - 60.0f) < 25.0;
    };
    for (const float key : {kRaftLowerLayerKey, kRaftUpperLayerKey}) {
        const PathList& raft = bed.at(key)[0];
        ASSERT_FALSE(raft.empty());
        EXPECT_TRUE(on_pillar(raft.front())) << key;
        EXPECT_EQ(raft.front().type, PathType::Raft);
        // Never dropped: exactly its one ring, and the cubes' raft after it.
        EXPECT_EQ(std::count_if(
                      raft.begin(), raft.end(),
                      [&](const ToolPath& path) { return path.type == PathType::Raft && on_pillar(path); }),
                  1);
        EXPECT_GT(raft.size(), 2u);
    }
    // The pillar stands on every layer from the raft's interface up, first in the layer.
    EXPECT_EQ(result.last_z, last_z_per_extruder(bed));
    for (const auto& [key, layer] : bed) {
        const bool rings = !layer[0].empty() && layer[0].front().type == PathType::PrimePillar;
        EXPECT_EQ(rings, key > -0.999f) << key;
        if (rings) {
            EXPECT_TRUE(on_pillar(layer[0].front())) << key;
        }
    }
}

// ---- The generated pillar entry on a two-extruder job ----

// Two cubes on extruders 1 and 2 (6 mm and 9 mm high) and the generated prime-pillar entry with the disc
// the view makes for two bands, sliced through the driver (pillar first) and merged in single-pillar
// mode: the pillar's entry slices (into the raft under the disc when the settings ask for one), and every
// layer from the first one up carries each extruder's rings around the pillar's place up to that
// extruder's last layer.
class TwoExtrudersWithPillar : public MergedModels, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoExtrudersWithPillar, ThePillarEntrySlicesAndItsRingsStandOnTheLayers) {
    const bool raft = GetParam();
    const SliceSettings settings = raft ? raft_slice_settings() : quick_slice_settings();
    SupportProfile support = raft ? raft_support_profile() : SupportProfile();
    support.prime_pillar_mode = 1;
    const float w = settings.extrusion_width;
    const PillarSize size = prime_pillar_size(15.25f, w, 2);
    const float pillar_x = 45.0f, pillar_y = -30.0f;

    auto pillar = std::make_unique<ModelEntry>(kGeneratedPathsLabel);
    pillar->geometry.build_mesh(prime_pillar_disc_triangles(size.disc_radius_mm), {}, false, -1.0f, 1, 0.0f);
    pillar->placements = {static_cast<int32_t>(pillar_x), static_cast<int32_t>(pillar_y), 0};
    pillar->copy_count = 1;
    std::vector<std::unique_ptr<ModelEntry>> cubes;
    for (int k = 0; k < 2; ++k) {
        cubes.push_back(loaded("xyzCalibration_cube.stl"));
        cubes.back()->set_height(k == 0 ? 6.0f : 9.0f);
        ASSERT_EQ(cubes.back()->part_extruders.size(), 1u);
        cubes.back()->part_extruders[0].choice = k + 1;
        cubes.back()->placements = {k == 0 ? -15 : 15, 0, 0};
        cubes.back()->copy_count = 1;
    }

    SliceAllRequest request;
    request.settings = settings;
    request.job = fixture_job_options();
    request.job.support = support;
    request.ram_warning_mb = 1e9f;
    request.num_extruders = 2;
    const SliceRunReport report = slice_all_models({pillar.get(), cubes[0].get(), cubes[1].get()}, request);
    ASSERT_GE(report.ticks, 1u);
    EXPECT_EQ(report.outcomes[0].outcome, raft ? SliceOutcome::sliced : SliceOutcome::kept)
        << report.outcomes[0].reason;
    EXPECT_EQ(report.outcomes[1].outcome, SliceOutcome::sliced);
    EXPECT_EQ(report.outcomes[2].outcome, SliceOutcome::sliced);
    EXPECT_TRUE(ui_.messages.empty()) << ui_.messages.front();
    EXPECT_TRUE(pillar->slice_current);
    EXPECT_EQ(pillar->layer_paths.empty(), !raft);

    LayerMergeOptions options = options_for(1);
    options.support = support;
    options.raft_gap_mm = raft ? support.first_Z_gap_mm : 0.0f;
    LayerStack bed;
    ExtruderOrderMap order;
    const LayerMergeResult result =
        build_bed_layers({cubes[0].get(), cubes[1].get(), pillar.get()}, options, bed, order);
    EXPECT_EQ(result.pillar_position, Vector3d(pillar_x, pillar_y, 1));

    const auto on_pillar = [&](const ToolPath& path) {
        for (size_t k = 0; k + 1 < path.points.size(); k += 2)
            if (std::hypot(path.points[k] - pillar_x, path.points[k + 1] - pillar_y) >
                size.disc_radius_mm + 6.0f)
                return false;
        return path.point_count() > 0;
    };
    // The raft under the pillar: the pillar's own base lines lie on its place in both raft base layers.
    for (const float key : {kRaftLowerLayerKey, kRaftUpperLayerKey}) {
        if (!raft) {
            EXPECT_EQ(bed.count(key), 0u);
            continue;
        }
        ASSERT_EQ(bed.count(key), 1u) << key;
        size_t under_pillar = 0;
        for (const PathList& list : bed.at(key))
            for (const ToolPath& path : list) under_pillar += path.type == PathType::Raft && on_pillar(path);
        EXPECT_EQ(under_pillar, pillar->layer_paths.at(key).size()) << key;
        EXPECT_GT(under_pillar, 0u) << key;
    }
    // The rings: extruder e's on every layer above the raft's own layers up to its cube's top layer.
    for (const auto& [key, layer] : bed) {
        for (int32_t e = 0; e < 2; ++e) {
            const float top = cubes[static_cast<size_t>(e)]->layer_paths.rbegin()->first;
            size_t rings = 0;
            for (const PathList& list : layer)
                for (const ToolPath& path : list)
                    if (path.type == PathType::PrimePillar && path.region_id == e) {
                        EXPECT_TRUE(on_pillar(path)) << key;
                        ++rings;
                    }
            EXPECT_EQ(rings, key > -0.999f && key <= top ? 1u : 0u) << key << " extruder " << e;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutRaft, TwoExtrudersWithPillar, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                             return std::string(param_info.param ? "WithRaft" : "WithoutRaft");
                         });

}  // namespace
