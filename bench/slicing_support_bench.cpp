// What support costs in a whole slice: the support test part (PLYVANDER_SUPPORT_STL, default the shared
// benchmark model; never copied into the project) is sliced as the slicing driver does it - preparation,
// the cut of every layer on all cores, the support map on one thread, the planning of every layer on all
// cores - once with support off and once with support on. Reports the wall time of each stage, the
// number of support cells and support paths, and at the end the share that support adds to the slice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_models.h"
#include "geometry/model_geometry.h"
#include "platform/threads.h"
#include "slicing/layer_cut.h"
#include "slicing/layer_planner.h"
#include "slicing/slice_preparation.h"
#include "slicing/support_map.h"
#include "slicing/xsc32.h"

namespace {

std::string support_model_path() { return bench_model_path("PLYVANDER_SUPPORT_STL", "cura_support_ascii.stl"); }

// Everyday settings: 0.2 mm layers, 0.4 mm lines, three shells, 25 % infill; support at 45 degrees with
// the driver's defaults for gaps, interface band and stacking.
SliceSettings bench_settings(bool support) {
    SliceSettings settings;
    settings.layer_thickness_mm = 0.2f;
    settings.extrusion_width = 0.4f;
    settings.support_style = support ? SupportLevel::Intermediate : SupportLevel::Off;
    settings.support_angle = 45.0f;
    return settings;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs body(index) for every layer on `threads` workers, layers handed out in ascending order.
template <typename Body>
void on_workers(size_t layers, unsigned threads, Body body) {
    struct Job {
        Body* body;
        size_t count;
        std::atomic<size_t> next{0};
    } job{&body, layers};
    const auto worker = [](void* argument) {
        Job& j = *static_cast<Job*>(argument);
        for (size_t i = j.next++; i < j.count; i = j.next++) (*j.body)(i);
    };
    std::vector<std::unique_ptr<Thread>> workers;
    for (unsigned k = 0; k < threads; ++k) workers.push_back(std::make_unique<Thread>(worker, &job));
    for (auto& thread : workers) thread->join();
}

struct SliceTimes {
    double prepare_s = 0, cut_s = 0, support_map_s = 0, plan_s = 0;
    double total() const { return prepare_s + cut_s + support_map_s + plan_s; }
};

struct SliceCounts {
    int64_t support_cells = 0;  // cells with a support state above 0, summed over the layers
    int64_t support_paths = 0;  // support and interface paths of all layers
    int64_t paths = 0;
    size_t layers = 0;
};

// One whole slice of `model` in the order of the slicing driver.
SliceTimes slice_once(ModelGeometry& model, const SliceSettings& settings, unsigned threads,
                      SliceCounts& counts) {
    SliceTimes times;
    auto start = std::chrono::steady_clock::now();
    std::vector<float> cells;
    int32_t grid_width = 0;
    prepare_slicing(model, cells, grid_width, settings, {});
    const std::vector<float> centres(model.layer_centres.begin(), model.layer_centres.end());
    std::vector<float> thickness(centres.size(), settings.layer_thickness_mm);
    for (size_t i = 0; i < centres.size(); ++i) {
        const auto boundary = model.layer_boundaries.upper_bound(centres[i]);
        if (boundary != model.layer_boundaries.end()) thickness[i] = 2.0f * (*boundary - centres[i]);
    }
    times.prepare_s = seconds_since(start);

    start = std::chrono::steady_clock::now();
    on_workers(centres.size(), threads, [&](size_t i) {
        slice_layer(model, centres[i], static_cast<int32_t>(i), thickness[i], settings.num_ISOs,
                    settings.infill_style);
    });
    times.cut_s = seconds_since(start);

    start = std::chrono::steady_clock::now();
    std::vector<float> footprint;
    build_support_map(footprint, model, static_cast<uint8_t>(settings.skip_N_support_layers),
                      support_interface_period(settings.interface_band_mm, settings.layer_thickness_mm,
                                               settings.stacked_infill_layers),
                      settings.infill_style, settings.support_style, settings.support_Z_max_mm,
                      settings.use_lower_interface, settings.raft_style > 0);
    times.support_map_s = seconds_since(start);

    start = std::chrono::steady_clock::now();
    std::vector<PathList> layers(centres.size());
    on_workers(centres.size(), threads, [&](size_t i) {
        LayerPlanArguments a;
        a.z_mm = centres[i];
        a.thickness_mm = thickness[i];
        a.loops = static_cast<int>(settings.num_ISOs);
        a.infill = settings.infill_style;
        a.destring_min_mm = settings.destring_min_mm;
        a.parity = i % 2 == 1;
        a.support_style = settings.support_style;
        a.interface_angle_deg = settings.interface_angle_deg;
        a.interface_stride_mm = settings.interface_stride_mm;
        for (uint32_t k = 0; k < 4; ++k) a.words[k] = static_cast<uint32_t>(i) * 2654435761u + k;
        a.index = static_cast<int>(i);
        a.solid_interface = settings.solid_interface;
        plan_layer_paths(model, a, layers[i]);
    });
    times.plan_s = seconds_since(start);

    counts = {};
    counts.layers = centres.size();
    for (const auto& [z, grid] : model.support_layers) {
        std::vector<int16_t> states;
        grid.unpack_grid(states);
        for (int16_t s : states) counts.support_cells += s > 0;
    }
    for (const PathList& paths : layers) {
        counts.paths += static_cast<int64_t>(paths.size());
        for (const ToolPath& path : paths)
            counts.support_paths += path.owner_key == -1 && (path.type == PathType::Support ||
                                                             path.type == PathType::SupportInterface);
    }
    model.clear_layer_maps();
    return times;
}

ModelGeometry* loaded_model() {
    static ModelGeometry* model = [] {
        auto* m = new ModelGeometry;
        if (m->load_file(support_model_path(), false) <= 0.0f) {
            delete m;
            return static_cast<ModelGeometry*>(nullptr);
        }
        return m;
    }();
    return model;
}

SliceTimes best_times[2];  // fastest slice without and with support

void BM_slice_support(benchmark::State& state) {
    ModelGeometry* model = loaded_model();
    if (model == nullptr) {
        state.SkipWithError(("cannot load " + support_model_path()).c_str());
        return;
    }
    const bool support = state.range(0) != 0;
    const unsigned threads = std::max(1u, core_count());
    const SliceSettings settings = bench_settings(support);
    SliceTimes sum, best;
    SliceCounts counts;
    for (auto _ : state) {
        const SliceTimes times = slice_once(*model, settings, threads, counts);
        sum.prepare_s += times.prepare_s, sum.cut_s += times.cut_s;
        sum.support_map_s += times.support_map_s, sum.plan_s += times.plan_s;
        if (best.total() == 0.0 || times.total() < best.total()) best = times;
    }
    if (support && counts.support_paths == 0) state.SkipWithError("no support path was planned");
    best_times[support] = best;
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["layers"] = static_cast<double>(counts.layers);
    state.counters["prepare_ms"] = 1e3 * sum.prepare_s / n;
    state.counters["cut_ms"] = 1e3 * sum.cut_s / n;
    state.counters["support_map_ms"] = 1e3 * sum.support_map_s / n;
    state.counters["plan_ms"] = 1e3 * sum.plan_s / n;
    state.counters["support_cells"] = static_cast<double>(counts.support_cells);
    state.counters["support_paths"] = static_cast<double>(counts.support_paths);
    state.counters["paths"] = static_cast<double>(counts.paths);
}

BENCHMARK(BM_slice_support)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const SliceTimes& off = best_times[0];
    const SliceTimes& on = best_times[1];
    if (off.total() > 0.0 && on.total() > 0.0) {
        std::printf(
            "fastest slice: support off %.1f ms, support on %.1f ms, ratio %.3f (support adds %.1f %%)\n",
            1e3 * off.total(), 1e3 * on.total(), on.total() / off.total(),
            100.0 * (on.total() / off.total() - 1.0));
        std::printf(
            "  stages off/on ms: prepare %.1f/%.1f, cut %.1f/%.1f, support map %.1f/%.1f, plan %.1f/%.1f\n",
            1e3 * off.prepare_s, 1e3 * on.prepare_s, 1e3 * off.cut_s, 1e3 * on.cut_s, 1e3 * off.support_map_s,
            1e3 * on.support_map_s, 1e3 * off.plan_s, 1e3 * on.plan_s);
    }
    return 0;
}
