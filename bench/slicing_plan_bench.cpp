// Speed and memory of the whole slicing pipeline on the boat (PLYVANDER_BOAT_STL, default the shared
// benchmark model) at 0.2 mm layers and a 0.4 mm extrusion width: preparation, the cut of every layer and
// the path planning of every layer, the last two by 1, 2 and all cores' worth of worker threads. Each
// iteration starts from a freshly loaded model (the load is not timed). Reports the wall time of each
// phase, planned layers per second, the peak working set sampled every millisecond and the process's
// high-water mark (VmHWM). A second benchmark plans the layers of a boat cut once, by 1, 2 and all
// cores' worth of workers, and prints a digest of every planned path (equal digests: equal results) and
// the peak working set the planning adds to the cut model.
// Every worker plans with one workspace of its own, reused from layer to layer.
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
#include "slicing/layer_cut.h"
#include "slicing/layer_planner.h"
#include "slicing/slice_preparation.h"

namespace {

// Peak resident set of the process so far (VmHWM of /proc/self/status), bytes; 0 where unavailable.
uint64_t high_water_mark_bytes() {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    uint64_t kilobytes = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kilobytes = std::strtoull(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return kilobytes * 1024;
}

// Resets the high-water mark to the current resident set where the kernel allows it.
void reset_high_water_mark() {
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

// One phase's shared work list: layers handed out in order through an atomic counter.
struct LayerJob {
    ModelGeometry* model = nullptr;
    const std::vector<float>* layers = nullptr;
    std::vector<PathList>* paths = nullptr;  // planning only: one list per layer
    std::atomic<size_t> next{0};
};

void cut_worker(void* argument) {
    LayerJob& job = *static_cast<LayerJob*>(argument);
    const SliceSettings settings = boat_settings();
    for (size_t i = job.next++; i < job.layers->size(); i = job.next++)
        slice_layer(*job.model, (*job.layers)[i], static_cast<int32_t>(i), settings.layer_thickness_mm,
                    settings.num_ISOs, settings.infill_style);
}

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

struct MemoryWatch {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> peak_bytes{0};
};

void memory_watcher(void* argument) {
    MemoryWatch& watch = *static_cast<MemoryWatch*>(argument);
    while (!watch.done) {
        watch.peak_bytes = std::max<uint64_t>(watch.peak_bytes, working_set_bytes());
        sleep_ms(1);
    }
}

void BM_slice_and_plan_boat(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    double prepare_ms = 0.0, cut_ms = 0.0, plan_ms = 0.0;
    uint64_t peak = 0, high_water = 0;
    size_t layer_count = 0, path_count = 0;
    for (auto _ : state) {
        ModelGeometry model;
        if (model.load_file(boat_path(), false) <= 0.0f) {
            state.SkipWithError(("cannot load " + boat_path()).c_str());
            return;
        }
        reset_high_water_mark();
        MemoryWatch watch;
        Thread watcher(memory_watcher, &watch);

        double start = processor_clock_ms();
        std::vector<float> overhang;
        int32_t grid_width = 0;
        prepare_slicing(model, overhang, grid_width, boat_settings(), {});
        const double prepared = processor_clock_ms() - start;
        const std::vector<float> layers(model.layer_centres.begin(), model.layer_centres.end());

        LayerJob cut;
        cut.model = &model;
        cut.layers = &layers;
        const double cut_time = run_phase(cut_worker, cut, threads);

        std::vector<PathList> paths(layers.size());
        LayerJob plan;
        plan.model = &model;
        plan.layers = &layers;
        plan.paths = &paths;
        const double plan_time = run_phase(plan_worker, plan, threads);

        watch.done = true;
        watcher.join();
        state.SetIterationTime((prepared + cut_time + plan_time) / 1000.0);
        prepare_ms += prepared;
        cut_ms += cut_time;
        plan_ms += plan_time;
        peak = std::max<uint64_t>(peak, watch.peak_bytes);
        high_water = std::max(high_water, high_water_mark_bytes());
        layer_count = layers.size();
        path_count = 0;
        for (const PathList& list : paths) path_count += list.size();
        if (layer_count == 0 || path_count == 0) state.SkipWithError("nothing was planned");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["layers"] = static_cast<double>(layer_count);
    state.counters["paths"] = static_cast<double>(path_count);
    state.counters["prepare_ms"] = prepare_ms / n;
    state.counters["cut_ms"] = cut_ms / n;
    state.counters["plan_ms"] = plan_ms / n;
    state.counters["plan_layers_per_s"] = plan_ms > 0.0 ? layer_count * n * 1000.0 / plan_ms : 0.0;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["VmHWM_MB"] = static_cast<double>(high_water) / 1e6;
}

// The boat prepared and cut once (by all cores), shared by every run of the planning benchmark.
struct CutBoat {
    ModelGeometry model;
    std::vector<float> layers;
    bool ok = false;

    CutBoat() {
        if (model.load_file(boat_path(), false) <= 0.0f) return;
        std::vector<float> overhang;
        int32_t grid_width = 0;
        prepare_slicing(model, overhang, grid_width, boat_settings(), {});
        layers.assign(model.layer_centres.begin(), model.layer_centres.end());
        LayerJob cut;
        cut.model = &model;
        cut.layers = &layers;
        run_phase(cut_worker, cut, static_cast<int>(std::max(1u, core_count())));
        ok = !layers.empty();
    }
};

void BM_plan_boat(benchmark::State& state) {
    static CutBoat boat;
    if (!boat.ok) {
        state.SkipWithError(("cannot load and cut " + boat_path()).c_str());
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    uint64_t peak = 0, extra = 0;
    uint32_t digest = 0;
    size_t path_count = 0;
    for (auto _ : state) {
        std::vector<PathList> paths(boat.layers.size());
        const uint64_t before = working_set_bytes();
        MemoryWatch watch;
        Thread watcher(memory_watcher, &watch);
        LayerJob plan;
        plan.model = &boat.model;
        plan.layers = &boat.layers;
        plan.paths = &paths;
        const double plan_time = run_phase(plan_worker, plan, threads);
        watch.done = true;
        watcher.join();
        state.SetIterationTime(plan_time / 1000.0);
        peak = std::max<uint64_t>(peak, watch.peak_bytes);
        extra = std::max<uint64_t>(extra, watch.peak_bytes > before ? watch.peak_bytes - before : 0);
        digest = path_digest(paths);
        path_count = 0;
        for (const PathList& list : paths) path_count += list.size();
    }
    std::fprintf(stderr, "%d threads: digest of the planned paths %08x\n", threads, digest);
    state.counters["layers"] = static_cast<double>(boat.layers.size());
    state.counters["paths"] = static_cast<double>(path_count);
    state.counters["layers_per_s"] = benchmark::Counter(static_cast<double>(boat.layers.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["plan_extra_MB"] = static_cast<double>(extra) / 1e6;  // peak above the cut model
}

void thread_counts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2);
    if (core_count() > 2) b->Arg(static_cast<int64_t>(core_count()));
}

BENCHMARK(BM_slice_and_plan_boat)
    ->Apply(thread_counts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_plan_boat)->Apply(thread_counts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
