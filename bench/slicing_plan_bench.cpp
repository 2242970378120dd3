// Speed and memory of the whole slicing pipeline on the boat (PLYVANDER_BOAT_STL, default the shared
// benchmark model) at 0.2 mm layers and a 0.4 mm extrusion width, through `slice_model` with 1, 2 and all
// cores' worth of worker threads. Each iteration starts from a freshly loaded model (the load is not
// timed). Reports the bare time of each stage (preparation; the cut and the planning from the first
// worker's start to the last one's end; support map and raft), their sum, planned layers per second, the
// peak working set the slice adds to the loaded model and the process's peak (sampled every millisecond).
// The boat is also sliced scaled two and three times in every direction (in memory, with the mesh's own
// scaling), on all cores, with the time per layer and per million fine cells, so that the growth of the
// cost with the part's size shows.
// A second benchmark measures the planning stage alone: it plans the layers of a boat sliced once (its
// grids kept), by 1, 2 and all cores' worth of workers, each worker with one workspace of its own, and
// prints a digest of every planned path (equal digests: equal results) and the peak working set that
// planning adds to the sliced model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_models.h"
#include "geometry/model_geometry.h"
#include "platform/clock.h"
#include "platform/process_probes.h"
#include "platform/threads.h"
#include "printjob/model_entry.h"
#include "printjob/slice_model.h"
#include "slicing/layer_planner.h"

namespace {

// One phase's shared work list: layers handed out in order through an atomic counter.
struct LayerJob {
    ModelGeometry* model = nullptr;
    const std::vector<float>* layers = nullptr;
    std::vector<PathList>* paths = nullptr;  // planning only: one list per layer
    std::atomic<size_t> next{0};
};

// Parity and random words follow the layer's index, so the planned paths do not depend on which worker
// planned which layer.
void plan_worker(void* argument) {
    LayerJob& job = *static_cast<LayerJob*>(argument);
    const SliceSettings settings = boat_settings();
    LayerWorkspace workspace;
    for (size_t i = job.next++; i < job.layers->size(); i = job.next++) {
        LayerPlanArguments a;
        a.z_mm = (*job.layers)[i];
        a.thickness_mm = settings.layer_thickness_mm;
        a.loops = static_cast<int>(settings.num_ISOs);
        a.infill = settings.infill_style;
        a.destring_min_mm = settings.destring_min_mm;
        a.parity = i % 2 != 0;
        a.index = static_cast<int>(i);
        for (uint32_t k = 0; k < 4; ++k) a.words[k] = 2654435761u * static_cast<uint32_t>(i + 1) + k;
        plan_layer_paths(*job.model, a, (*job.paths)[i], workspace);
    }
}

// FNV-1a over every field of every planned path, in layer order.
struct Digest {
    uint32_t value = 2166136261u;
    void add(const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) value = (value ^ p[i]) * 16777619u;
    }
    template <class T>
    void add_value(const T& v) {
        add(&v, sizeof v);
    }
};

uint32_t path_digest(const std::vector<PathList>& paths) {
    Digest digest;
    for (const PathList& list : paths) {
        digest.add_value(list.size());
        for (const ToolPath& path : list) {
            digest.add_value(path.owner_key);
            digest.add_value(path.type);
            digest.add_value(path.region_id);
            digest.add(path.points.data(), path.points.size() * sizeof(float));
            for (const float v : {path.sort_key, path.anchor_x, path.anchor_y, path.overhang, path.thickness,
                                  path.cell_size, path.span_start, path.span_end, path.exposed_share})
                digest.add_value(v);
            for (const bool bit : path.unsupported) digest.add_value(bit);
            digest.add_value(path.outermost);
        }
    }
    return digest.value;
}

// Runs `worker` on `threads` threads over the job; returns the wall time, ms.
double run_phase(Thread::Function worker, LayerJob& job, int threads) {
    const double start = processor_clock_ms();
    std::vector<std::unique_ptr<Thread>> workers;
    for (int i = 0; i < threads; ++i) workers.push_back(std::make_unique<Thread>(worker, &job));
    for (auto& thread : workers) thread->join();
    return processor_clock_ms() - start;
}

// Arguments: worker threads, and the scale applied to the loaded boat in every direction (1, 2, 3: a part
// twice or three times as large, so that the growth of the time with the part's size shows).
void BM_slice_and_plan_boat(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    SlicePhaseTimes sum;
    uint64_t added = 0, peak = 0;
    size_t layer_count = 0, path_count = 0;
    double fine_cells = 0.0;
    for (auto _ : state) {
        ModelEntry entry("boat");
        if (entry.geometry.load_file(boat_path(), false) <= 0.0f) {
            bench_error(state, "cannot load " + boat_path());
            return;
        }
        if (scale != 1)
            entry.geometry.scale_to_height(static_cast<float>(entry.geometry.bounds_max.z) * scale);
        SliceJobOptions options;
        options.workers = threads;
        options.seed = 1;
        MemoryWatch watch;
        const SliceModelReport report = slice_model(entry, boat_settings(), options);
        watch.stop();
        const SlicePhaseTimes& t = report.times;
        state.SetIterationTime(t.bare_ms() / 1000.0);
        sum.prepare_ms += t.prepare_ms;
        sum.cut_ms += t.cut_ms;
        sum.support_ms += t.support_ms;
        sum.raft_ms += t.raft_ms;
        sum.plan_ms += t.plan_ms;
        added = std::max(added, watch.added_bytes());
        peak = std::max(peak, watch.peak_bytes());
        layer_count = entry.geometry.layer_centres.size();
        const ModelGeometry& model = entry.geometry;
        fine_cells = static_cast<double>(model.grid_width) * model.grid_height * model.oversampling *
                     model.oversampling;
        path_count = 0;
        for (const auto& [key, paths] : entry.layer_paths) path_count += paths.size();
        if (report.result.outcome != SliceOutcome::sliced || path_count == 0)
            bench_error(state, "nothing was planned");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["layers"] = static_cast<double>(layer_count);
    state.counters["paths"] = static_cast<double>(path_count);
    state.counters["prepare_ms"] = sum.prepare_ms / n;
    state.counters["cut_ms"] = sum.cut_ms / n;
    state.counters["support_ms"] = sum.support_ms / n;
    state.counters["plan_ms"] = sum.plan_ms / n;
    state.counters["bare_ms"] = sum.bare_ms() / n;
    const double prepare_cut_plan_ms = (sum.prepare_ms + sum.cut_ms + sum.plan_ms) / n;
    state.counters["prepare_cut_plan_ms"] = prepare_cut_plan_ms;
    state.counters["plan_layers_per_s"] = sum.plan_ms > 0.0 ? layer_count * n * 1000.0 / sum.plan_ms : 0.0;
    // The growth with the part's size: per layer, and per million fine cells of all layers' grids.
    state.counters["ms_per_layer"] = layer_count ? sum.bare_ms() / n / static_cast<double>(layer_count) : 0.0;
    state.counters["grid_fine_cells"] = fine_cells;
    state.counters["ms_per_Mcell"] =
        fine_cells > 0.0 ? sum.bare_ms() / n / (fine_cells * static_cast<double>(layer_count) / 1e6) : 0.0;
    state.counters["added_MB"] = static_cast<double>(added) / 1e6;  // peak above the loaded model
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;    // peak working set of the process
}

// The boat sliced once (by all cores) with its per-layer grids kept, shared by every run of the planning
// benchmark.
struct CutBoat {
    ModelEntry entry{"boat"};
    ModelGeometry& model = entry.geometry;
    std::vector<float> layers;
    bool ok = false;

    CutBoat() {
        if (model.load_file(boat_path(), false) <= 0.0f) return;
        SliceJobOptions options;
        options.workers = static_cast<int>(std::max(1u, core_count()));
        options.keep_grids = true;
        if (slice_model(entry, boat_settings(), options).result.outcome != SliceOutcome::sliced) return;
        layers.assign(model.layer_centres.begin(), model.layer_centres.end());
        ok = !layers.empty();
    }
};

void BM_plan_boat(benchmark::State& state) {
    static CutBoat boat;
    if (!boat.ok) {
        bench_error(state, "cannot load and slice " + boat_path());
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    uint64_t extra = 0;
    uint32_t digest = 0;
    size_t path_count = 0;
    for (auto _ : state) {
        std::vector<PathList> paths(boat.layers.size());
        MemoryWatch watch;
        LayerJob plan;
        plan.model = &boat.model;
        plan.layers = &boat.layers;
        plan.paths = &paths;
        const double plan_time = run_phase(plan_worker, plan, threads);
        watch.stop();
        state.SetIterationTime(plan_time / 1000.0);
        extra = std::max<uint64_t>(extra, watch.added_bytes());
        digest = path_digest(paths);
        path_count = 0;
        for (const PathList& list : paths) path_count += list.size();
    }
    std::fprintf(stderr, "%d threads: digest of the planned paths %08x\n", threads, digest);
    state.counters["layers"] = static_cast<double>(boat.layers.size());
    state.counters["paths"] = static_cast<double>(path_count);
    state.counters["layers_per_s"] = benchmark::Counter(static_cast<double>(boat.layers.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate);
    state.counters["plan_extra_MB"] = static_cast<double>(extra) / 1e6;  // peak above the cut model
}

void thread_counts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2);
    if (core_count() > 2) b->Arg(static_cast<int64_t>(core_count()));
}

// The boat on 1, 2 and all cores, then scaled two and three times on all cores.
void threads_and_scales(benchmark::internal::Benchmark* b) {
    const int64_t all = std::max<int64_t>(1, core_count());
    b->ArgNames({"threads", "scale"});
    b->Args({1, 1})->Args({2, 1});
    if (all > 2) b->Args({all, 1});
    b->Args({all, 2})->Args({all, 3});
}

BENCHMARK(BM_slice_and_plan_boat)
    ->Apply(threads_and_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_plan_boat)->Apply(thread_counts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return run_model_benchmarks(argc, argv, {boat_path()});
}
