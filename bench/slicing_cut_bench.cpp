// Speed and memory of the per-layer cut on the boat (PLYVANDER_BOAT_STL, default the shared benchmark
// model): prepared at 0.2 mm layers with a 0.4 mm extrusion width, then every layer cut by 1, 2 and all
// cores' worth of worker threads. Reports layers per second, the peak working set the cut adds to the
// prepared model (sampled every millisecond), what of it stays after the per-layer maps are released, the
// bytes of the triangle bands and of the stored per-layer grids (and of those, the fine distance fields'),
// and a digest of every stored grid (equal digests: equal results). Each case runs with and without the
// groups of near triangles that the cut passes over whole (the switch `groups`).
// A dense model can be cut the same way: PLYVANDER_SPHERE_STL names it (a sphere of two million
// triangles, say), and BM_cut_dense runs then too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_models.h"
#include "geometry/model_geometry.h"
#include "platform/process_probes.h"
#include "platform/threads.h"
#include "slicing/layer_cut.h"
#include "slicing/slice_preparation.h"

namespace {

struct PreparedBoat {
    ModelGeometry model;
    std::vector<float> layers;
    bool ok = false;

    explicit PreparedBoat(const std::string& path) {
        if (model.load_file(path, false) <= 0.0f) return;
        std::vector<float> overhang;
        int32_t grid_width = 0;
        prepare_slicing(model, overhang, grid_width, boat_settings(), {});
        layers.assign(model.layer_centres.begin(), model.layer_centres.end());
        ok = !layers.empty();
    }
};

PreparedBoat& boat() {
    static PreparedBoat prepared(boat_path());
    return prepared;
}

// The dense model of PLYVANDER_SPHERE_STL (only asked for when it is set).
PreparedBoat& dense_model() {
    static PreparedBoat prepared(std::getenv("PLYVANDER_SPHERE_STL"));
    return prepared;
}

struct CutJob {
    PreparedBoat* boat;
    std::atomic<size_t> next{0};
};

// FNV-1a over the bytes of the stored per-layer grids, in layer order.
struct Digest {
    uint32_t value = 2166136261u;
    void add(const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) value = (value ^ p[i]) * 16777619u;
    }
    template <class Cell, class Companion>
    void add_grid(const RLE_grid<Cell, Companion>& grid) {
        add(grid.values.data(), grid.values.size() * sizeof(Cell));
        add(grid.runs.data(), grid.runs.size() * sizeof(int32_t));
        add(&grid.width, sizeof grid.width);
        add(&grid.height, sizeof grid.height);
    }
};

uint32_t layer_digest(const ModelGeometry& model) {
    Digest digest;
    for (const auto& [z, grid] : model.distance_layers) {
        digest.add_grid(grid);
        const CoarseGrid mask = grid.companion_value();
        digest.add(mask.cells.data(), mask.cells.size());
    }
    for (const auto& [z, grid] : model.coarse_distance_layers) digest.add_grid(grid);
    for (const auto& [z, grid] : model.region_layers) {
        digest.add_grid(grid);
        digest.add(&grid.companion, sizeof grid.companion);
    }
    for (const auto& [z, grid] : model.owner_layers) {
        digest.add_grid(grid);
        digest.add(&grid.companion, sizeof grid.companion);
    }
    for (const auto& [z, key] : model.layer_key_bytes) digest.add(&key, 1);
    return digest.value;
}

void cut_worker(void* argument) {
    CutJob& job = *static_cast<CutJob*>(argument);
    const SliceSettings settings = boat_settings();
    for (size_t i = job.next++; i < job.boat->layers.size(); i = job.next++)
        slice_layer(job.boat->model, job.boat->layers[i], static_cast<int32_t>(i),
                    settings.layer_thickness_mm, settings.num_ISOs, settings.infill_style);
}

// Bytes of the per-layer grids the cut stored.
template <class Map>
size_t map_bytes(const Map& map) {
    size_t bytes = 0;
    for (const auto& [z, grid] : map) {
        using Values = std::decay_t<decltype(grid.values)>;
        bytes += grid.values.capacity() * sizeof(typename Values::value_type) +
                 grid.runs.capacity() * sizeof(int32_t);
    }
    return bytes;
}

size_t stored_grid_bytes(const ModelGeometry& model) {
    return map_bytes(model.distance_layers) + map_bytes(model.coarse_distance_layers) +
           map_bytes(model.region_layers) + map_bytes(model.owner_layers);
}

void cut_model(benchmark::State& state, PreparedBoat& prepared) {
    const int threads = static_cast<int>(state.range(0));
    // The switch: groups 0 cuts without the groups of near triangles, which a started lattice rules out
    // whole (the same grids either way).
    const bool groups = state.range(1) != 0;
    if (!groups) prepared.model.triangle_clusters.clear();
    if (groups && !prepared.model.triangle_clusters.cover(prepared.model.triangles.size()))
        build_triangle_clusters(prepared.model, prepared.model.triangle_clusters, core_count());

    uint64_t added = 0, retained = 0;
    size_t maps_bytes = 0, fine_distance_bytes = 0;
    double cpu_seconds = 0.0;
    uint32_t digest = 0;
    for (auto _ : state) {
        prepared.model.clear_layer_maps();
        CutJob job;
        job.boat = &prepared;
        MemoryWatch watch;
        const uint64_t start_bytes = working_set_bytes();
        const std::clock_t cpu_start = std::clock();
        {
            std::vector<std::unique_ptr<Thread>> workers;
            for (int i = 0; i < threads; ++i) workers.push_back(std::make_unique<Thread>(cut_worker, &job));
            for (auto& worker : workers) worker->join();
        }
        watch.stop();
        cpu_seconds += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        added = std::max(added, watch.added_bytes());
        state.PauseTiming();
        if (prepared.model.distance_layers.size() != prepared.layers.size())
            bench_error(state, "not every layer was stored");
        digest = layer_digest(prepared.model);
        maps_bytes = stored_grid_bytes(prepared.model);
        fine_distance_bytes = map_bytes(prepared.model.distance_layers);
        prepared.model.clear_layer_maps();
        settle_heap();  // hand the freed heap back, so the working set shows what was released
        const uint64_t after_release = working_set_bytes();
        retained = after_release > start_bytes ? after_release - start_bytes : 0;
        state.ResumeTiming();
    }
    std::fprintf(stderr, "%d threads, groups %d: digest of the stored grids %08x\n", threads, groups ? 1 : 0,
                 digest);
    state.counters["layers"] = static_cast<double>(prepared.layers.size());
    state.counters["layers_per_s"] = benchmark::Counter(static_cast<double>(prepared.layers.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate);
    // Processor time of all threads: on a busy machine a truer measure of the work than the wall time.
    state.counters["cpu_s"] = cpu_seconds / static_cast<double>(state.iterations());
    state.counters["added_MB"] = static_cast<double>(added) / 1e6;        // peak above the prepared model
    state.counters["retained_MB"] = static_cast<double>(retained) / 1e6;  // of it, after the release
    state.counters["maps_MB"] = static_cast<double>(maps_bytes) / 1e6;    // the stored grids
    // (Of them, the fine distance fields: on most models the largest part.)
    state.counters["fine_distance_MB"] = static_cast<double>(fine_distance_bytes) / 1e6;
    state.counters["bands_MB"] = static_cast<double>(prepared.model.triangle_bands.stored_bytes()) / 1e6;
    state.counters["band_entries"] = static_cast<double>(prepared.model.triangle_bands.entry_count());
    state.counters["grid_fine_cells"] = static_cast<double>(prepared.model.grid_width) *
                                        prepared.model.grid_height * prepared.model.oversampling *
                                        prepared.model.oversampling;
}

void BM_cut_boat(benchmark::State& state) {
    PreparedBoat& prepared = boat();
    if (!prepared.ok) {
        bench_error(state, "cannot load and prepare " + boat_path());
        return;
    }
    cut_model(state, prepared);
}

void BM_cut_dense(benchmark::State& state) {
    PreparedBoat& prepared = dense_model();
    if (!prepared.ok) {
        bench_error(state, std::string("cannot load and prepare ") + std::getenv("PLYVANDER_SPHERE_STL"));
        return;
    }
    cut_model(state, prepared);
}

void thread_counts(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads", "groups"});
    for (const int64_t groups : {1, 0}) {
        b->Args({1, groups})->Args({2, groups});
        if (core_count() > 2) b->Args({static_cast<int64_t>(core_count()), groups});
    }
}

BENCHMARK(BM_cut_boat)->Apply(thread_counts)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> models = {boat_path()};
    const char* dense = std::getenv("PLYVANDER_SPHERE_STL");
    if (dense != nullptr && *dense != 0) {
        models.push_back(dense);
        benchmark::RegisterBenchmark("BM_cut_dense", BM_cut_dense)
            ->Apply(thread_counts)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    return run_model_benchmarks(argc, argv, models);
}
