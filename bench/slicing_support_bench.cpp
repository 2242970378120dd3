// What support costs in a whole slice: the support test part (PLYVANDER_SUPPORT_STL, default the shared
// benchmark model; never copied into the project) is sliced through `slice_model` on all cores -
// preparation, the cut of every layer, the support map on one thread, the planning of every layer - once
// with support off and once with support on. Reports the wall time of each stage, the
// number of support cells and support paths, and at the end the share that support adds to the slice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_models.h"
#include "geometry/model_geometry.h"
#include "platform/threads.h"
#include "printjob/model_entry.h"
#include "printjob/slice_model.h"

namespace {

std::string support_model_path() {
    return bench_model_path("PLYVANDER_SUPPORT_STL", "cura_support_ascii.stl");
}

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

// One whole slice of the entry's model through the slicing pipeline; the grids are kept to count the
// support cells, then freed.
SliceTimes slice_once(ModelEntry& entry, const SliceSettings& settings, unsigned threads,
                      SliceCounts& counts) {
    SliceJobOptions options;
    options.workers = static_cast<int>(threads);
    options.seed = 1;
    options.keep_grids = true;
    const SliceModelReport report = slice_model(entry, settings, options);
    SliceTimes times;
    times.prepare_s = report.times.prepare_ms / 1e3;
    times.cut_s = report.times.cut_ms / 1e3;
    times.support_map_s = report.times.support_ms / 1e3;
    times.plan_s = report.times.plan_ms / 1e3;

    ModelGeometry& model = entry.geometry;
    counts = {};
    counts.layers = model.layer_centres.size();
    for (const auto& [z, grid] : model.support_layers) {
        std::vector<int16_t> states;
        grid.unpack_grid(states);
        for (int16_t s : states) counts.support_cells += s > 0;
    }
    for (const auto& [key, paths] : entry.layer_paths) {
        counts.paths += static_cast<int64_t>(paths.size());
        for (const ToolPath& path : paths)
            counts.support_paths += path.owner_key == -1 && (path.type == PathType::Support ||
                                                             path.type == PathType::SupportInterface);
    }
    model.clear_layer_maps();
    return times;
}

ModelEntry* loaded_entry() {
    static ModelEntry* entry = [] {
        auto* e = new ModelEntry("support part");
        if (e->geometry.load_file(support_model_path(), false) <= 0.0f) {
            delete e;
            return static_cast<ModelEntry*>(nullptr);
        }
        return e;
    }();
    return entry;
}

SliceTimes best_times[2];  // fastest slice without and with support

void BM_slice_support(benchmark::State& state) {
    ModelEntry* entry = loaded_entry();
    if (entry == nullptr) {
        bench_error(state, "cannot load " + support_model_path());
        return;
    }
    const bool support = state.range(0) != 0;
    const unsigned threads = std::max(1u, core_count());
    const SliceSettings settings = bench_settings(support);
    SliceTimes sum, best;
    SliceCounts counts;
    for (auto _ : state) {
        const SliceTimes times = slice_once(*entry, settings, threads, counts);
        sum.prepare_s += times.prepare_s, sum.cut_s += times.cut_s;
        sum.support_map_s += times.support_map_s, sum.plan_s += times.plan_s;
        if (best.total() == 0.0 || times.total() < best.total()) best = times;
    }
    if (support && counts.support_paths == 0) bench_error(state, "no support path was planned");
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
    const int status = run_model_benchmarks(argc, argv, {support_model_path()});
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
    return status;
}
