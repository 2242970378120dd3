// The per-model pipeline's rules that need no whole slice: loop counts by layer, the working settings,
// the brim latch and the status code; what a slice leaves in a model that has nothing to slice, and the
// storage a sliced model gives back. Slices by any number of workers, and a model's grids cut again for a
// look at them.
#include "printjob/slice_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "geometry/model_geometry.h"
#include "platform/page_memory.h"
#include "platform/speed_tricks.h"
#include "platform/threads.h"
#include "printjob/model_entry.h"
#include "support/slice_fixture.h"
#include "support/test_support.h"

namespace {

TEST(SliceModel, LoopsByLayer) {
    struct Row {
        float loops;
        int32_t infill_style;
        std::vector<int> by_layer;  // layers 0, 1, 2, ...
    };
    const Row rows[] = {
        {2.0f, 4, {2, 2, 2, 2}},        {2.5f, 4, {2, 3, 2, 3, 2, 3}},
        {2.5f, -3, {2, 3, 2, 2, 2, 2}},  // the extra loop only below layer 3
        {0.5f, 0, {0, 1, 0, 1}},        {-1.0f, 0, {0, 0}},
    };
    for (const Row& row : rows) {
        std::vector<int> got;
        for (size_t i = 0; i < row.by_layer.size(); ++i)
            got.push_back(loops_for_layer(row.loops, static_cast<int32_t>(i), row.infill_style));
        EXPECT_EQ(got, row.by_layer) << "loops " << row.loops << ", infill " << row.infill_style;
    }
}

TEST(SliceModel, NegativeInfillCountsSolidLayers) {
    struct Row {
        int infill_style;
        float wall_thickness_mm;
        float layer_thickness_mm;
        int working_infill;
        float working_wall_mm;
    };
    const Row rows[] = {
        {4, 0.8f, 0.2f, 4, 0.8f},     // positive: unchanged
        {-1, 0.8f, 0.2f, -4, 0.0f},   // 0.8 / 0.2 = 4 layers
        {-1, 0.25f, 0.2f, -1, 0.0f},  // rounds to 1
        {-1, 0.0f, 0.2f, -1, 0.0f},   // at least 1
        {-1, 0.8f, 0.0f, -1, 0.0f},   // no thickness: 1
    };
    for (const Row& row : rows) {
        SliceSettings s;
        s.infill_style = row.infill_style;
        s.wall_thickness = row.wall_thickness_mm;
        s.layer_thickness_mm = row.layer_thickness_mm;
        const SliceSettings w = working_slice_settings(s);
        EXPECT_EQ(w.infill_style, row.working_infill) << row.infill_style << " " << row.wall_thickness_mm;
        EXPECT_EQ(w.wall_thickness, row.working_wall_mm);
    }
}

TEST(SliceModel, BrimLatchTurnsLowBrimLoopsIntoRaft) {
    SliceSettings s;
    s.brim_latch = 1;
    s.brim_ht_mm = -1.0f;
    s.brim_mm = 2.0f;
    s.extrusion_width = 0.5f;
    s.raft_extra_interface_layers = 0;
    const auto loop = [](float sort_key, float thickness) {
        ToolPath path;
        path.type = PathType::Loop;
        path.sort_key = sort_key;
        path.thickness = thickness;
        return path;
    };
    struct Row {
        float key;
        float sort_key;
        int32_t type;
    };
    const Row rows[] = {
        {0.3f, -1.0f, PathType::Loop},  // low and narrow: stays a brim loop
        {0.3f, -3.5f, PathType::Raft},  // (-0.5 + 3.5) * 0.5 = 1.5 > 0.648 * 2
        {0.7f, -1.0f, PathType::Raft},  // at 0.648 of the brim height
        {1.3f, -1.0f, PathType::Loop},  // above the brim height
        {0.3f, 2.0f, PathType::Loop},   // a model loop
    };
    for (const Row& row : rows) {
        PathList paths{loop(row.sort_key, 0.3f)};
        apply_brim_latch(s, row.key, paths);
        EXPECT_EQ(paths[0].type, row.type) << row.key << " " << row.sort_key;
        if (row.type == PathType::Raft) {
            EXPECT_EQ(paths[0].sort_key, -1.0f);
        }
    }
    s.raft_extra_interface_layers = 1;
    PathList paths{loop(-3.5f, 0.3f)};
    apply_brim_latch(s, 0.3f, paths);
    EXPECT_EQ(paths[0].type, PathType::SupportInterface);
    s.brim_latch = 0;
    paths = {loop(-3.5f, 0.3f)};
    apply_brim_latch(s, 0.3f, paths);
    EXPECT_EQ(paths[0].type, PathType::Loop);
}

TEST(SliceModel, StatusCodeHoldsCountAndPosition) {
    EXPECT_EQ(slice_status_code(3, 0), 3u);
    EXPECT_EQ(slice_status_code(3, 2), 3u | (2u << 16));
}

// A sliced model keeps no storage it no longer needs: the building's tables and edge lists, the triangle
// bands of the cut, room in the path lists beyond their points.
TEST(SliceModel, ASlicedModelKeepsNoSpareStorage) {
    SlicedModel sliced;
    ASSERT_TRUE(sliced.slice("xyzCalibration_cube.stl"));
    const ModelGeometry& model = sliced.model();
    EXPECT_TRUE(model.triangle_bands.empty());
    EXPECT_TRUE(model.edge_faces.empty());
    EXPECT_TRUE(model.edge_table.entries.empty());
    EXPECT_TRUE(model.vertex_table.entries.empty());
    size_t paths = 0;
    for (const auto& [key, list] : sliced.layers()) {
        EXPECT_EQ(list.capacity(), list.size()) << key;
        for (const ToolPath& path : list) {
            ++paths;
            EXPECT_EQ(path.points.capacity(), path.points.size()) << key;
        }
    }
    EXPECT_GT(paths, 0u);
}

// An entry without triangles is not sliced and keeps what it had.
TEST(SliceModel, NothingToSliceKeepsTheEntry) {
    ModelEntry entry(kGeneratedPathsLabel);
    entry.layer_paths[0.3f] = PathList(2);
    entry.slice_current = true;
    const SliceModelReport report = slice_model(entry, quick_slice_settings(), fixture_job_options());
    EXPECT_EQ(report.result.outcome, SliceOutcome::nothing_to_slice);
    EXPECT_EQ(entry.layer_paths.size(), 1u);
    EXPECT_FALSE(entry.slice_current);
    EXPECT_EQ(report.layers_handed_out[0], 0);
}

// The bridge model's settings for the worker-count tests: overhangs with support, a raft and a brim.
SliceSettings bridge_settings() {
    SliceSettings settings = raft_slice_settings();
    settings.support_style = 3;
    settings.support_angle = 45.0f;
    settings.brim_mm = 1.5f;
    return settings;
}

// Loads the bridge model into `entry` and slices it with bridge_settings() and the same seed for any
// worker count.
SliceModelReport slice_bridges(ModelEntry& entry, int workers, bool keep_grids,
                               SliceTestHooks* hooks = nullptr) {
    EXPECT_TRUE(load_test_entry(entry, "BridgeTest.stl"));
    SliceJobOptions options = fixture_job_options(keep_grids);
    options.workers = workers;
    options.seed = 7;
    options.support = raft_support_profile();
    options.hooks = hooks;
    return slice_model(entry, bridge_settings(), options);
}

}  // namespace

// Preparation, the support map and the worker phases share their work among the workers (and with
// several workers the prime walls are built while the layers are cut): a model with overhangs, support,
// a raft and a brim sliced by 1, 2 and 8 workers (the same seed) gets the same paths, the same support
// states, the same raft footprint and the same prime walls.
TEST(SliceModel, AnyWorkerCountSlicesTheSame) {
    struct Result {
        SlicedLayers paths;
        std::vector<std::vector<int16_t>> states;
        std::vector<float> footprint;
        std::vector<std::vector<float>> walls;
    };
    std::vector<Result> results;
    for (const int workers : {1, 2, 8}) {
        ModelEntry entry("bridges");
        const SliceModelReport report = slice_bridges(entry, workers, true);
        ASSERT_EQ(report.result.outcome, SliceOutcome::sliced);
        Result result;
        result.paths = entry.layer_paths;
        for (const auto& [z, grid] : entry.geometry.support_layers) {
            result.states.emplace_back();
            grid.unpack_grid(result.states.back());
        }
        result.footprint = report.raft_footprint;
        ASSERT_TRUE(entry.geometry.prime_walls);
        for (const ToolPath& wall : *entry.geometry.prime_walls) result.walls.push_back(wall.points);
        results.push_back(std::move(result));
    }
    ASSERT_FALSE(results[0].paths.empty());
    ASSERT_FALSE(results[0].states.empty());
    ASSERT_FALSE(results[0].walls.empty());
    for (size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[i].walls, results[0].walls) << i;
        EXPECT_TRUE(results[i].paths == results[0].paths) << i;
        EXPECT_EQ(results[i].states, results[0].states) << i;
        EXPECT_EQ(results[i].footprint, results[0].footprint) << i;
    }
}

// A model opened and sliced gives memory back to the system (pages, or the heap's free memory) where the
// speed tricks say so, and never with every trick off, on one worker or several. (The suite also runs with
// every trick off.)
TEST(GivingPagesBack, AModelOpenedAndSlicedGivesMemoryBackOnlyUnderATrick) {
    int tricks_on = 0;
    for (const SpeedTrick trick :
         {SpeedTrick::rows_on_demand, SpeedTrick::trim_before_run, SpeedTrick::release_read_soup,
          SpeedTrick::release_unused, SpeedTrick::large_page_heap})
        tricks_on += speed_trick_on(trick) ? 1 : 0;
    for (const int workers : {1, 4}) {
        const uint64_t before = give_back_requests();
        ModelEntry entry("bridges");
        ASSERT_EQ(slice_bridges(entry, workers, false).result.outcome, SliceOutcome::sliced);
        const uint64_t requests = give_back_requests() - before;
        if (tricks_on == 0) {
            EXPECT_EQ(requests, 0u) << workers;
        } else if (tricks_on == 5) {
            EXPECT_GT(requests, 0u) << workers;
        }
    }
}

// When the system starts fewer threads than the workers asked for (a process limit), the slice goes on
// with those that started, down to the calling thread alone, and gets the paths of a run where all of them
// started.
TEST(SliceModel, ThreadsTheSystemWillNotStartLeaveThePathsAsTheyAre) {
    ModelEntry reference("bridges");
    ASSERT_EQ(slice_bridges(reference, 4, false).result.outcome, SliceOutcome::sliced);
    ASSERT_FALSE(reference.layer_paths.empty());
    for (const int starts : {0, 1, 5}) {
        const ThreadStartLimit limit(starts);
        Mutex mutex;
        std::set<std::thread::id> threads;
        SliceTestHooks hooks;
        hooks.layer_handed_out = [&](SlicePhase, int32_t) {
            MutexLock lock(mutex);
            threads.insert(std::this_thread::get_id());
        };
        ModelEntry entry("bridges");
        const SliceModelReport report = slice_bridges(entry, 4, false, &hooks);
        EXPECT_EQ(report.result.outcome, SliceOutcome::sliced) << starts << ": " << report.result.reason;
        EXPECT_TRUE(entry.layer_paths == reference.layer_paths) << starts;
        if (starts == 0) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
        EXPECT_EQ(take_thread_start_failure(), EAGAIN) << starts;
    }
}

// While the layers are planned upwards, the grids that no layer still to plan reads are freed (and the
// coarse distances once the support map is built): the paths stay those of a run that keeps every grid,
// for 1, 2 and 8 workers, and when the top layer is handed out the bottom layer's grids are gone.
TEST(SliceModel, GridsFreedWhilePlanningChangeNoPath) {
    const auto slice = [&](int workers, bool keep_grids) {
        ModelEntry entry("bridges");
        EXPECT_EQ(slice_bridges(entry, workers, keep_grids).result.outcome, SliceOutcome::sliced);
        return entry.layer_paths;
    };
    const SlicedLayers kept = slice(1, true);
    ASSERT_FALSE(kept.empty());

    // With one worker, the top layer is handed out after every other layer was planned.
    ModelEntry* watched = nullptr;
    int bottom_fields_held = -1, coarse_layers_held = -1;
    SliceTestHooks hooks;
    hooks.layer_handed_out = [&](SlicePhase phase, int32_t index) {
        if (phase != SlicePhase::plan || watched == nullptr ||
            static_cast<size_t>(index) + 1 != watched->geometry.layer_centres.size())
            return;
        SharedLock lock(model_mutex);
        const ModelGeometry& model = watched->geometry;
        bottom_fields_held = static_cast<int>(!model.distance_layers.begin()->second.values.empty()) +
                             static_cast<int>(!model.region_layers.begin()->second.values.empty()) +
                             static_cast<int>(!model.owner_layers.begin()->second.values.empty());
        coarse_layers_held = static_cast<int>(model.coarse_distance_layers.size());
    };
    {
        ModelEntry entry("bridges");
        watched = &entry;
        ASSERT_EQ(slice_bridges(entry, 1, false, &hooks).result.outcome, SliceOutcome::sliced);
        EXPECT_TRUE(entry.layer_paths == kept);
        watched = nullptr;
    }
    EXPECT_EQ(bottom_fields_held, 0);
    EXPECT_EQ(coarse_layers_held, 0);
    for (const int workers : {2, 8}) EXPECT_TRUE(slice(workers, false) == kept) << workers;
}

// A short part is cut and planned by no more workers than give each of them five layers, whatever number
// may run (each worker backs working grids of its own over the part's whole box), and gets the paths of
// one worker.
TEST(SliceModel, AShortPartRunsOnFewerWorkers) {
    const auto slice = [](int workers, SliceTestHooks* hooks) {
        SlicedModel sliced;
        SliceJobOptions options = fixture_job_options();
        options.workers = workers;
        options.hooks = hooks;
        EXPECT_TRUE(sliced.slice("ThinWall.stl", quick_slice_settings(), options));
        return sliced;
    };
    Mutex mutex;
    std::set<std::thread::id> threads[2];
    SliceTestHooks hooks;
    hooks.layer_handed_out = [&](SlicePhase phase, int32_t) {
        MutexLock lock(mutex);
        threads[phase == SlicePhase::cut ? 0 : 1].insert(std::this_thread::get_id());
    };
    const SlicedModel one = slice(1, nullptr);
    const SlicedModel eight = slice(8, &hooks);
    const size_t layers = one.entry->geometry.layer_centres.size();
    ASSERT_GE(layers, 10u);
    ASSERT_LT(layers, 40u);  // fewer than eight workers' worth
    for (const auto& phase : threads) {
        EXPECT_GE(phase.size(), 1u);
        EXPECT_LE(phase.size(), layers / 5);
    }
    EXPECT_TRUE(eight.layers() == one.layers());
}

// A look at a sliced model's grids (the slice debug export): cut again with the settings and the layer
// plan of its paths, the model holds while `use` runs the grids a slice holds (the same support states
// and a distance field for every layer), and none afterwards; the entry's paths, snapshot and currency,
// its layer plan and its prime walls are as they were. A cancel or a model without triangles runs
// nothing and changes nothing.
TEST(SliceModel, CutGridsForALookLeaveTheEntryAsItWas) {
    const auto support_states = [](const ModelGeometry& model) {
        std::vector<std::vector<int16_t>> states;
        for (const auto& [z, grid] : model.support_layers) {
            states.emplace_back();
            grid.unpack_grid(states.back());
        }
        return states;
    };
    ModelEntry reference("bridges");
    ASSERT_EQ(slice_bridges(reference, 2, true).result.outcome, SliceOutcome::sliced);
    const std::vector<std::vector<int16_t>> reference_states = support_states(reference.geometry);
    ASSERT_FALSE(reference_states.empty());

    ModelEntry entry("bridges");
    ASSERT_EQ(slice_bridges(entry, 2, false).result.outcome, SliceOutcome::sliced);
    const SlicedLayers paths = entry.layer_paths;
    const std::set<float> centres = entry.geometry.layer_centres;
    const std::set<float> boundaries = entry.geometry.layer_boundaries;
    ASSERT_TRUE(entry.geometry.prime_walls);
    const std::vector<ToolPath> walls = *entry.geometry.prime_walls;
    const auto entry_as_it_was = [&](const char* after) {
        EXPECT_TRUE(entry.layer_paths == paths) << after;
        EXPECT_TRUE(entry.slice_current) << after;
        EXPECT_TRUE(entry.settings_used.settings_equal(bridge_settings())) << after;
        EXPECT_EQ(entry.geometry.layer_centres, centres) << after;
        EXPECT_EQ(entry.geometry.layer_boundaries, boundaries) << after;
        ASSERT_TRUE(entry.geometry.prime_walls) << after;
        ASSERT_EQ(entry.geometry.prime_walls->size(), walls.size()) << after;
        for (size_t i = 0; i < walls.size(); ++i)
            EXPECT_EQ((*entry.geometry.prime_walls)[i].points, walls[i].points) << after;
        SharedLock lock(model_mutex);
        EXPECT_TRUE(entry.geometry.distance_layers.empty()) << after;
        EXPECT_TRUE(entry.geometry.region_layers.empty()) << after;
        EXPECT_TRUE(entry.geometry.support_layers.empty()) << after;
        EXPECT_TRUE(entry.geometry.support_share_layers.empty()) << after;
    };
    entry_as_it_was("the slice");

    SliceJobOptions options = fixture_job_options();
    options.workers = 2;
    options.support = raft_support_profile();
    options.joint_plan = entry.geometry.layer_boundaries;
    std::vector<std::vector<int16_t>> states;
    size_t distance_layers = 0;
    int runs = 0;
    const auto look = [&] {
        ++runs;
        states = support_states(entry.geometry);
        SharedLock lock(model_mutex);
        distance_layers = entry.geometry.distance_layers.size();
    };
    EXPECT_EQ(with_cut_grids(entry, entry.settings_used, options, look).outcome, SliceOutcome::sliced);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(states, reference_states);
    EXPECT_EQ(distance_layers, centres.size());
    entry_as_it_was("the look");

    std::atomic<bool> cancel{true};
    options.cancel = &cancel;
    EXPECT_EQ(with_cut_grids(entry, entry.settings_used, options, look).outcome, SliceOutcome::canceled);
    EXPECT_EQ(runs, 1);
    entry_as_it_was("a canceled look");

    ModelEntry empty(kGeneratedPathsLabel);
    EXPECT_EQ(with_cut_grids(empty, quick_slice_settings(), fixture_job_options(), look).outcome,
              SliceOutcome::nothing_to_slice);
    EXPECT_EQ(runs, 1);
}
