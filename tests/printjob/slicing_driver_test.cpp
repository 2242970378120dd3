// The slicing driver on real models: what it stores per layer, which entries it slices again, the shells'
// extruder slots, the same paths at any worker count, cancel from another thread in either worker phase,
// the "Status: " lines, the memory estimate and the memory warning.
#include "printjob/slicing_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/mesh_test_shapes.h"
#include "geometry/stl_file.h"
#include "platform/process_probes.h"
#include "platform/threads.h"
#include "printjob/model_entry.h"
#include "printjob/prime_pillar.h"
#include "support/case_names.h"
#include "support/slice_fixture.h"
#include "support/test_support.h"

namespace {

// True when every per-layer grid map of the model is empty.
bool grids_freed(const ModelGeometry& g) {
    return g.coarse_distance_layers.empty() && g.distance_layers.empty() && g.support_layers.empty() &&
           g.region_layers.empty() && g.owner_layers.empty() && g.support_share_layers.empty();
}

std::unique_ptr<ModelEntry> loaded(const std::string& name) {
    auto entry = std::make_unique<ModelEntry>(name);
    EXPECT_TRUE(load_test_entry(*entry, name)) << name;
    return entry;
}

SliceAllRequest request_for(const SliceSettings& settings, int workers = 0) {
    SliceAllRequest request;
    request.settings = settings;
    request.job = fixture_job_options();
    if (workers > 0) request.job.workers = workers;
    request.ram_warning_mb = 1e9f;  // no warning unless a test asks for one
    request.num_extruders = 1;
    return request;
}

std::vector<ModelEntry*> pointers(const std::vector<std::unique_ptr<ModelEntry>>& entries) {
    std::vector<ModelEntry*> list;
    for (const auto& entry : entries) list.push_back(entry.get());
    return list;
}

// The cube in an entry list of its own, sliced once through the driver with `settings`.
std::vector<std::unique_ptr<ModelEntry>> sliced_cube(const SliceSettings& settings) {
    std::vector<std::unique_ptr<ModelEntry>> entries;
    entries.push_back(loaded("xyzCalibration_cube.stl"));
    EXPECT_GE(slice_all_models(pointers(entries), request_for(settings)).ticks, 1u);
    return entries;
}

// Each real model is sliced once through the driver with the console interface; the layer keys, the
// thicknesses, the freed grids and the stored snapshot are checked against the model's layer plan.
class RealModels : public ::testing::TestWithParam<const char*> {};

TEST_P(RealModels, OneKeyPerPlannedLayerAtItsTopWithItsThickness) {
    std::vector<std::unique_ptr<ModelEntry>> entries;
    entries.push_back(loaded(GetParam()));
    ModelEntry& entry = *entries[0];
    SliceSettings settings = quick_slice_settings();
    settings.max_layer_thickness_mm = 0.45f;  // adaptive layers: thicknesses differ from layer to layer
    const SliceRunReport report = slice_all_models(pointers(entries), request_for(settings));
    ASSERT_GE(report.ticks, 1u);
    ASSERT_EQ(report.outcomes[0].outcome, SliceOutcome::sliced);

    const ModelGeometry& g = entry.geometry;
    ASSERT_FALSE(g.layer_centres.empty());
    EXPECT_EQ(entry.layer_paths.size(), g.layer_centres.size());
    for (const float centre : g.layer_centres) {
        const auto top = g.layer_boundaries.upper_bound(centre);
        ASSERT_NE(top, g.layer_boundaries.end());
        const float thickness = 2.0f * (*top - centre);
        const auto layer = entry.layer_paths.find(centre + thickness / 2.0f);
        ASSERT_NE(layer, entry.layer_paths.end()) << "layer at " << centre;
        ASSERT_FALSE(layer->second.empty());
        for (const ToolPath& path : layer->second)
            EXPECT_EQ(path.thickness, thickness) << "layer at " << centre;
    }
    EXPECT_TRUE(grids_freed(g));
    EXPECT_TRUE(entry.settings_used.settings_equal(settings));
    EXPECT_TRUE(entry.slice_current);
    EXPECT_EQ(entry.progress_z, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Driver, RealModels,
                         ::testing::Values("xyzCalibration_cube.stl", "Tolerance_6shells.stl"),
                         CaseNameIsParam{});

// Raft keys by raft style and interface layer count.
TEST(Driver, RaftKeysFollowTheRaftStyleAndInterfaceCount) {
    struct Row {
        int raft_style;
        int interface_layers;
        std::vector<float> keys;
    };
    const Row rows[] = {
        {0, 2, {}},
        {1, 2, {}},
        {2, 0, {-2.0f, -1.0f}},
        {2, 1, {-2.0f, -1.0f, raft_interface_key(0)}},
        {3, 3, {-3.0f, -2.0f, -1.0f, raft_interface_key(0), raft_interface_key(1), raft_interface_key(2)}},
    };
    SupportProfile support;
    support.raft_lo_thick_mm = 0.4f;
    support.raft_hi_thick_mm = 0.35f;
    for (const Row& row : rows) {
        std::vector<std::unique_ptr<ModelEntry>> entries;
        entries.push_back(loaded("xyzCalibration_cube.stl"));
        SliceSettings settings = quick_slice_settings();
        settings.raft_style = row.raft_style;
        settings.raft_extra_interface_layers = row.interface_layers;
        settings.raft_lo_stride_mm = 2.0f;
        settings.raft_hi_stride_mm = 1.0f;
        settings.inflate_raft_mm = 2.0f;
        settings.interface_stride_mm = 1.0f;
        SliceAllRequest request = request_for(settings);
        request.job.support = support;
        ASSERT_GE(slice_all_models(pointers(entries), request).ticks, 1u);
        std::vector<float> keys;
        for (const auto& [key, paths] : entries[0]->layer_paths) {
            if (!is_raft_key(key)) continue;
            keys.push_back(key);
            const float thickness = key == -3.0f   ? 1.0f
                                    : key == -2.0f ? support.raft_lo_thick_mm
                                    : key == -1.0f ? support.raft_hi_thick_mm
                                                   : settings.layer_thickness_mm;
            for (const ToolPath& path : paths) EXPECT_EQ(path.thickness, thickness) << key;
        }
        std::sort(keys.begin(), keys.end(), std::greater<float>());
        std::vector<float> expected = row.keys;
        std::sort(expected.begin(), expected.end(), std::greater<float>());
        EXPECT_EQ(keys, expected) << "raft style " << row.raft_style << ", " << row.interface_layers
                                  << " interface layers";
    }
}

// All paths of all layers, for comparing runs.
SlicedLayers slice_with_workers(int workers, float seam_jitter_degrees) {
    std::vector<std::unique_ptr<ModelEntry>> entries;
    entries.push_back(loaded("xyzCalibration_cube.stl"));
    SliceSettings settings = quick_slice_settings();
    settings.seam_jitter_degrees = seam_jitter_degrees;
    EXPECT_GE(slice_all_models(pointers(entries), request_for(settings, workers)).ticks, 1u);
    return entries[0]->layer_paths;
}

TEST(Driver, OneWorkerAndAllCoresGiveTheSamePaths) {
    const int all = static_cast<int>(std::max(2u, core_count()));
    for (const float jitter : {0.0f, 10.0f}) {
        const SlicedLayers one = slice_with_workers(1, jitter);
        ASSERT_FALSE(one.empty());
        EXPECT_TRUE(one == slice_with_workers(all, jitter)) << "seam jitter " << jitter;
    }
}

// Sets the cancel flag from its own thread once the chosen phase has handed out a few layers, and
// counts the layers handed out after the flag was set.
struct Canceler {
    SlicePhase phase;
    std::atomic<bool> flag{false};
    std::atomic<int> handed_out{0}, after_cancel{0};
    std::mutex mutex;
    std::condition_variable wake;
    bool request = false;
    SliceTestHooks hooks;
    std::unique_ptr<Thread> thread;

    explicit Canceler(SlicePhase p) : phase(p) {
        hooks.layer_handed_out = [this](SlicePhase handed_phase, int32_t) {
            if (flag) ++after_cancel;
            if (handed_phase != phase || ++handed_out != 3) return;
            {
                std::lock_guard<std::mutex> lock(mutex);
                request = true;
            }
            wake.notify_all();
            // Hang guard: the canceling thread normally answers at once.
            for (int waited = 0; !flag && waited < 60000; ++waited) sleep_ms(1);
        };
        thread = std::make_unique<Thread>(
            [](void* argument) {
                auto* self = static_cast<Canceler*>(argument);
                std::unique_lock<std::mutex> lock(self->mutex);
                self->wake.wait_for(lock, std::chrono::seconds(120), [self] { return self->request; });
                self->flag = true;
            },
            this);
    }
    ~Canceler() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            request = true;
        }
        wake.notify_all();
        thread->join();
    }
};

TEST(Driver, CancelInEitherPhaseKeepsTheOldPathsAndModelState) {
    for (const SlicePhase phase : {SlicePhase::cut, SlicePhase::plan}) {
        const SliceSettings first = quick_slice_settings();
        const std::vector<std::unique_ptr<ModelEntry>> entries = sliced_cube(first);
        ModelEntry& entry = *entries[0];
        ASSERT_TRUE(entry.slice_current);
        const SlicedLayers old_paths = entry.layer_paths;
        const std::map<float, uint8_t> old_keys = entry.geometry.layer_key_bytes;
        const std::set<float> old_centres = entry.geometry.layer_centres;
        const std::vector<ToolPath> old_walls = *entry.geometry.prime_walls;

        SliceSettings second = first;
        second.layer_thickness_mm = 0.25f;  // a different layer plan, owner keys and prime walls
        second.extrusion_width = 0.45f;
        const int workers = static_cast<int>(std::max(2u, core_count()));
        Canceler canceler(phase);
        SliceAllRequest request = request_for(second, workers);
        request.job.cancel = &canceler.flag;
        request.job.hooks = &canceler.hooks;
        const SliceRunReport report = slice_all_models(pointers(entries), request);
        const char* name = phase == SlicePhase::cut ? "cut" : "plan";
        EXPECT_EQ(report.ticks, 0u) << name;
        EXPECT_EQ(report.outcomes[0].outcome, SliceOutcome::canceled) << name;
        EXPECT_TRUE(entry.layer_paths == old_paths) << name;
        EXPECT_TRUE(entry.settings_used.settings_equal(first)) << name;
        EXPECT_FALSE(entry.slice_current) << name;
        EXPECT_EQ(entry.geometry.layer_key_bytes, old_keys) << name;
        EXPECT_EQ(entry.geometry.layer_centres, old_centres) << name;
        EXPECT_TRUE(*entry.geometry.prime_walls == old_walls) << name;
        EXPECT_TRUE(grids_freed(entry.geometry)) << name;
        EXPECT_EQ(entry.progress_z, 0.0f) << name;
        EXPECT_LE(canceler.after_cancel.load(), workers) << name;
    }
}

// An allocation that fails in a worker of either phase: the run ends with the memory outcome for that
// model, the other models are not reached, the entry keeps its old paths and model state, and the next
// run slices as if nothing had happened.
TEST(Driver, MemoryRunningOutInAWorkerKeepsTheOldPathsAndStopsTheRun) {
    for (const SlicePhase phase : {SlicePhase::cut, SlicePhase::plan}) {
        const char* name = phase == SlicePhase::cut ? "cut" : "plan";
        const SliceSettings first = quick_slice_settings();
        std::vector<std::unique_ptr<ModelEntry>> entries = sliced_cube(first);
        entries.push_back(loaded("Tolerance_6shells.stl"));
        ModelEntry& entry = *entries[0];
        const SlicedLayers old_paths = entry.layer_paths;
        const std::set<float> old_centres = entry.geometry.layer_centres;

        SliceSettings second = first;
        second.layer_thickness_mm = 0.25f;
        // Memory runs out in every run: the run of several workers and the one worker that tries again.
        std::atomic<int> failures{0};
        SliceTestHooks hooks;
        hooks.layer_handed_out = [&](SlicePhase handed_phase, int32_t layer) {
            if (handed_phase == phase && layer == 4) {
                ++failures;
                throw std::bad_alloc();
            }
        };
        SliceAllRequest request = request_for(second, static_cast<int>(std::max(2u, core_count())));
        request.job.hooks = &hooks;
        const SliceRunReport report = slice_all_models(pointers(entries), request);
        EXPECT_EQ(failures.load(), 2) << name;
        EXPECT_EQ(report.ticks, 0u) << name;
        EXPECT_EQ(report.outcomes[0].outcome, SliceOutcome::out_of_memory) << name;
        EXPECT_NE(report.outcomes[0].reason.find("Memory ran out"), std::string::npos) << name;
        EXPECT_EQ(report.outcomes[1].outcome, SliceOutcome::canceled) << name;
        EXPECT_TRUE(entry.layer_paths == old_paths) << name;
        EXPECT_FALSE(entry.slice_current) << name;
        EXPECT_EQ(entry.geometry.layer_centres, old_centres) << name;
        EXPECT_TRUE(grids_freed(entry.geometry)) << name;

        request.job.hooks = nullptr;
        const SliceRunReport again = slice_all_models(pointers(entries), request);
        EXPECT_GE(again.ticks, 1u) << name;
        EXPECT_EQ(again.outcomes[0].outcome, SliceOutcome::sliced) << name;
        EXPECT_EQ(again.outcomes[1].outcome, SliceOutcome::sliced) << name;
    }
}

// A run of several workers that runs out of memory is sliced again by one worker, which takes the least:
// the model is sliced, with the paths one worker gives, and the run goes on to the next model.
TEST(Driver, ARunOfSeveralWorkersThatRunsOutIsSlicedAgainByOne) {
    std::vector<std::unique_ptr<ModelEntry>> alone;
    alone.push_back(loaded("xyzCalibration_cube.stl"));
    ASSERT_GE(slice_all_models(pointers(alone), request_for(quick_slice_settings(), 1)).ticks, 1u);

    std::vector<std::unique_ptr<ModelEntry>> entries;
    entries.push_back(loaded("xyzCalibration_cube.stl"));
    entries.push_back(loaded("Tolerance_6shells.stl"));
    std::atomic<int> failures{0};
    SliceTestHooks hooks;
    hooks.layer_handed_out = [&](SlicePhase phase, int32_t layer) {
        if (phase == SlicePhase::plan && layer == 4 && failures++ == 0) throw std::bad_alloc();
    };
    SliceAllRequest request =
        request_for(quick_slice_settings(), static_cast<int>(std::max(2u, core_count())));
    request.job.hooks = &hooks;
    const SliceRunReport report = slice_all_models(pointers(entries), request);
    EXPECT_EQ(failures.load(), 3) << "the failed run, the one worker's, and the second model's";
    EXPECT_GE(report.ticks, 1u);
    EXPECT_EQ(report.outcomes[0].outcome, SliceOutcome::sliced);
    EXPECT_EQ(report.outcomes[1].outcome, SliceOutcome::sliced);
    EXPECT_TRUE(entries[0]->layer_paths == alone[0]->layer_paths);
    EXPECT_TRUE(entries[0]->slice_current);
}

TEST(Driver, StatusLinesOnlyWithTheStreamSet) {
    std::vector<std::unique_ptr<ModelEntry>> entries;
    entries.push_back(loaded("xyzCalibration_cube.stl"));
    entries.push_back(loaded("ThinWall.stl"));
    std::ostringstream status;
    SliceAllRequest request = request_for(quick_slice_settings());
    request.job.status = &status;
    ASSERT_GE(slice_all_models(pointers(entries), request).ticks, 1u);
    std::istringstream lines(status.str());
    std::string line;
    std::vector<std::string> stages;
    double last_percent = -1.0;
    std::string last_phase;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind("Status: ", 0), 0u) << line;
        const bool first = line.rfind("Status: 1 of 2 - ", 0) == 0,
                   second = line.rfind("Status: 2 of 2 - ", 0) == 0;
        ASSERT_TRUE(first || second) << line;
        const std::string stage = line.substr(17);
        if (stage.rfind("Geometry ", 0) == 0 || stage.rfind("Paths ", 0) == 0) {
            const std::string phase = stage.substr(0, stage.find(' '));
            ASSERT_EQ(stage.back(), '%') << line;
            const double percent = std::stod(stage.substr(phase.size() + 1));
            if (phase == last_phase) {
                EXPECT_GT(percent, last_percent) << line;
            }
            last_phase = phase;
            last_percent = percent;
            continue;
        }
        last_phase.clear();
        stages.push_back(line);
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"Status: 1 of 2 - Initializing", "Status: 1 of 2 - Support",
                                                "Status: 1 of 2 - Done", "Status: 2 of 2 - Initializing",
                                                "Status: 2 of 2 - Support", "Status: 2 of 2 - Done"}));
}

// Which entries a run slices again, and what it reports for each.
TEST(Driver, ReSliceDecisions) {
    struct Row {
        const char* what;
        bool had_paths;
        bool locked;
        bool settings_changed;
        size_t joint_heights;
        SliceOutcome outcome;
    };
    const Row rows[] = {
        {"nothing changed", true, false, false, 0, SliceOutcome::kept},
        {"one joint height is no joint plan", true, false, false, 1, SliceOutcome::kept},
        {"seam jitter changed", true, false, true, 0, SliceOutcome::sliced},
        {"locked keeps its paths", true, true, true, 0, SliceOutcome::kept},
        {"locked without paths", false, true, false, 0, SliceOutcome::sliced},
        {"a joint plan re-slices locked entries", true, true, false, 2, SliceOutcome::sliced},
    };
    const SliceSettings base = quick_slice_settings();
    const std::vector<std::unique_ptr<ModelEntry>> entries = sliced_cube(base);
    ModelEntry& entry = *entries[0];
    ASSERT_TRUE(entry.slice_current);
    const SlicedLayers sliced = entry.layer_paths;
    for (const Row& row : rows) {
        RecordingUserInterface ui;
        entry.layer_paths = row.had_paths ? sliced : SlicedLayers{};
        entry.settings_used = base;
        entry.paths_locked = row.locked;
        SliceSettings now = base;
        if (row.settings_changed) now.seam_jitter_degrees = base.seam_jitter_degrees + 5.0f;
        SliceAllRequest request = request_for(now);
        request.ram_warning_mb = 1.0f;  // a slice warns; a run that slices nothing must not
        ui.scripted_answers = {1};
        for (size_t k = 0; k < row.joint_heights; ++k)
            request.job.joint_plan.insert(0.3f * static_cast<float>(k));
        if (row.joint_heights > 1)
            for (float z = 0.6f; z < 21.0f; z += 0.3f) request.job.joint_plan.insert(z);
        const SliceRunReport report = slice_all_models(pointers(entries), request);
        EXPECT_GE(report.ticks, 1u) << row.what;
        EXPECT_EQ(report.outcomes[0].outcome, row.outcome) << row.what;
        EXPECT_EQ(ui.questions.size(), row.outcome == SliceOutcome::sliced ? 1u : 0u) << row.what;
        EXPECT_TRUE(entry.slice_current) << row.what;
        if (row.outcome == SliceOutcome::kept) {
            EXPECT_TRUE(entry.layer_paths == sliced) << row.what;
            EXPECT_EQ(report.estimate_mb, 0.0) << row.what;
        }
    }
}

// Entries with nothing to slice, and settings that preparation refuses, are named as such; the run goes
// on with the other entries.
TEST(Driver, OutcomesNameTheRealCause) {
    RecordingUserInterface ui;
    std::vector<std::unique_ptr<ModelEntry>> entries;
    entries.push_back(std::make_unique<ModelEntry>(kGeneratedPathsLabel));
    entries.push_back(loaded("xyzCalibration_cube.stl"));
    SliceSettings zero_width = quick_slice_settings();
    zero_width.extrusion_width = 0.0f;
    const SliceRunReport refused = slice_all_models(pointers(entries), request_for(zero_width));
    EXPECT_GE(refused.ticks, 1u);
    EXPECT_EQ(refused.outcomes[0].outcome, SliceOutcome::nothing_to_slice);
    EXPECT_EQ(refused.outcomes[1].outcome, SliceOutcome::refused);
    EXPECT_FALSE(refused.outcomes[1].reason.empty());
    EXPECT_TRUE(entries[1]->layer_paths.empty());
    EXPECT_FALSE(entries[1]->slice_current);

    SliceSettings huge = quick_slice_settings();
    huge.oversample_res_mm = 0.001f;  // 50 fine cells per coarse cell: far too many for the cube
    huge.extrusion_width = 0.05f;
    const SliceRunReport too_large = slice_all_models(pointers(entries), request_for(huge));
    EXPECT_EQ(too_large.outcomes[1].outcome, SliceOutcome::refused);
    EXPECT_FALSE(too_large.outcomes[1].reason.empty());
    EXPECT_NE(too_large.outcomes[1].reason, refused.outcomes[1].reason) << "each refusal names its own cause";
}

// The generated prime-pillar entry (a flat disc at Z 0) is sliced into the raft's base layers under its
// disc and nothing else: no refusal, no model layers, and no interface paths (nothing stands above Z 0;
// the pillar's rings print on those layers). Without a raft it is current and holds no paths, also after
// it held a raft.
TEST(Driver, PillarEntrySlicesIntoTheRaftUnderItsDisc) {
    RecordingUserInterface ui;
    constexpr float kDisc = 20.0f;
    std::vector<std::unique_ptr<ModelEntry>> entries;
    entries.push_back(std::make_unique<ModelEntry>(kGeneratedPathsLabel));
    ModelEntry& pillar = *entries[0];
    pillar.geometry.build_mesh(prime_pillar_disc_triangles(kDisc), {}, false, -1.0f, 1, 0.0f);
    ASSERT_TRUE(pillar.has_mesh());

    struct Row {
        int raft_style;
        int bond;  // the first interface layer repeats the first model layer (the disc has none)
        std::vector<float> keys;
    };
    for (const Row& row :
         {Row{2, 0, {-2.0f, -1.0f}}, Row{2, 1, {-2.0f, -1.0f}}, Row{3, 0, {-3.0f, -2.0f, -1.0f}}}) {
        SliceSettings settings = raft_slice_settings();
        settings.raft_style = row.raft_style;
        settings.raft_extra_interface_bond = row.bond;
        SliceAllRequest request = request_for(settings);
        request.job.support = raft_support_profile();
        const SliceRunReport report = slice_all_models(pointers(entries), request);
        ASSERT_GE(report.ticks, 1u);
        EXPECT_EQ(report.outcomes[0].outcome, SliceOutcome::sliced) << report.outcomes[0].reason;
        EXPECT_TRUE(pillar.slice_current);
        std::vector<float> keys;
        for (const auto& [key, paths] : pillar.layer_paths) {
            keys.push_back(key);
            // The base lines (or the pillars of style 3) cover the disc grown by the raft's margin.
            const float stride = key == -1.0f ? settings.raft_hi_stride_mm : settings.raft_lo_stride_mm;
            const float reach = kDisc + settings.inflate_raft_mm + stride + 2.0f * settings.extrusion_width;
            double farthest = 0.0;
            for (const ToolPath& path : paths) {
                EXPECT_EQ(path.type, key == -3.0f ? PathType::Pillar : PathType::Raft) << key;
                for (size_t k = 0; k + 1 < path.points.size(); k += 2)
                    farthest =
                        std::max(farthest, std::hypot(double(path.points[k]), double(path.points[k + 1])));
            }
            EXPECT_GT(farthest, kDisc) << key;
            EXPECT_LT(farthest, reach) << key;
        }
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, row.keys) << "raft style " << row.raft_style << ", bond " << row.bond;
    }
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();

    const SliceRunReport without_raft =
        slice_all_models(pointers(entries), request_for(quick_slice_settings()));
    EXPECT_EQ(without_raft.outcomes[0].outcome, SliceOutcome::kept);
    EXPECT_TRUE(pillar.slice_current);
    EXPECT_TRUE(pillar.layer_paths.empty());
    EXPECT_TRUE(ui.messages.empty());
}

// Shell slots from the part records: void, an extruder of the printer, or the model extruder for a choice
// the printer does not have, for "default", and for a shell without a record.
TEST(Driver, ShellsGetTheirExtruderSlots) {
    struct Row {
        int32_t choice;
        int32_t num_extruders;
        int32_t model_ext;
        uint8_t slot;
    };
    // The map is the entry's: extruder 1 -> slot 3, 2 -> 2, 3 -> 1, 4 -> 0.
    const Row rows[] = {
        {0, 2, 0, 4}, {1, 2, 0, 3}, {2, 2, 0, 2}, {3, 2, 0, 3}, {3, 2, 1, 2}, {-1, 4, 2, 1}, {4, 4, 0, 0},
    };
    ModelEntry entry("three boxes");
    std::vector<float> soup = box_soup(0, 0, 0, 5, 5, 5);
    append_box_soup(soup, 10, 0, 0, 15, 5, 5);
    append_box_soup(soup, 20, 0, 0, 25, 5, 5);
    TempDir dir;
    ASSERT_GT(write_stl_binary(dir.file("boxes.stl"), soup), 0);
    ASSERT_EQ(entry.setup({dir.file("boxes.stl")}, 1, 0.0f, {}, false), 3.0f);
    entry.part_extruders.resize(2);  // the third shell has no record
    for (const Row& row : rows) {
        entry.part_extruders[0].choice = row.choice;
        entry.part_extruders[1].choice = -1;
        assign_shell_extruders(entry, row.model_ext, row.num_extruders);
        EXPECT_EQ(entry.geometry.shells[0].extruder_slot, row.slot) << "choice " << row.choice;
        const uint8_t fallback = static_cast<uint8_t>(entry.extruder_slot[row.model_ext]);
        EXPECT_EQ(entry.geometry.shells[1].extruder_slot, fallback);
        EXPECT_EQ(entry.geometry.shells[2].extruder_slot, fallback) << "no record";
    }
}

TEST(Driver, MemoryEstimate) {
    SliceSettings s;
    s.oversample_res_mm = 0.1f;
    s.extrusion_width = 0.5f;
    s.layer_thickness_mm = 0.25f;
    struct Row {
        std::vector<MemoryNeed> needs;
        int workers;
        double megabytes;
    };
    const Row rows[] = {
        {{{100.0 * 100.0, 20.0}}, 8, 368.65},
        {{{100.0 * 100.0, 20.0}}, 1, 203.63},
        {{{2000.0, 5.0}, {1600.0, 50.0}}, 4, 90.88},
        {{}, 4, 0.0},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(slicing_memory_estimate_mb(row.needs, s, row.workers), row.megabytes, 0.005);
    EXPECT_EQ(ram_warning_threshold_mb(0.0f), static_cast<double>(total_physical_ram() >> 21));
    EXPECT_EQ(ram_warning_threshold_mb(512.0f), 512.0);
}

// A wide thin box: a few megabytes of estimate, two layers to slice.
std::unique_ptr<ModelEntry> wide_box() {
    auto entry = std::make_unique<ModelEntry>("wide box");
    entry->setup({}, 1, 0.0f, box_soup(0, 0, 0, 100, 100, 0.6f), false);
    return entry;
}

TEST(Driver, MemoryWarningAnswers) {
    std::vector<std::unique_ptr<ModelEntry>> entries;
    entries.push_back(wide_box());
    SliceSettings settings = quick_slice_settings();
    settings.oversample_res_mm = 0.5f;
    std::atomic<bool> cancel{false};
    bool warning_enabled = true;  // the session's switch
    bool* session_switch = &warning_enabled;
    const auto run = [&](std::vector<int> answers, RecordingUserInterface& ui) {
        ui.scripted_answers = std::move(answers);
        settings.seam_jitter_degrees += 1.0f;  // every run must slice
        SliceAllRequest request = request_for(settings);
        request.ram_warning_mb = 1.0f;
        request.ram_warning_enabled = session_switch;
        request.job.cancel = &cancel;
        return slice_all_models(pointers(entries), request);
    };

    RecordingUserInterface ui;
    const SliceRunReport declined = run({0}, ui);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].rfind("WARNING: Slicing may use up to ", 0), 0u) << ui.questions[0];
    EXPECT_NE(ui.questions[0].find("('RAM Warning' is set at 1.0 MB"), std::string::npos);
    EXPECT_NE(ui.questions[0].find("(Note: increasing the oversample resolution"), std::string::npos);
    EXPECT_EQ(declined.ticks, 0u);
    EXPECT_TRUE(cancel) << "declining is a cancel";
    EXPECT_EQ(declined.outcomes[0].outcome, SliceOutcome::canceled);
    EXPECT_TRUE(entries[0]->layer_paths.empty());

    cancel = false;
    EXPECT_GE(run({1}, ui).ticks, 1u);
    EXPECT_FALSE(entries[0]->layer_paths.empty());
    EXPECT_EQ(run({2}, ui).ticks >= 1u, true);
    EXPECT_EQ(ui.questions.size(), 3u) << "continue warns again next time";
    EXPECT_FALSE(warning_enabled);
    EXPECT_GE(run({0}, ui).ticks, 1u);
    EXPECT_EQ(ui.questions.size(), 3u) << "disabled for the rest of the session";

    // A caller without a switch of its own is asked on every run.
    session_switch = nullptr;
    EXPECT_GE(run({2}, ui).ticks, 1u);
    EXPECT_GE(run({1}, ui).ticks, 1u);
    EXPECT_EQ(ui.questions.size(), 5u);
}

}  // namespace
