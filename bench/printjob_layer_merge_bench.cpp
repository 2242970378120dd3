// The layer merge on the boat (PLYVANDER_BOAT_STL, default the shared benchmark model) at 0.2 mm layers
// and a 0.4 mm extrusion width, sliced once through the slicing driver on all cores' worth of workers,
// then merged with 4 and with 9 copies in a grid, sorted, with wipes and destring points (materials at
// their defaults) and no prime structure. Reports the merge's wall time, the boat's slice time for
// comparison (all cores, once), the points placed on the bed and the points placed per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench_models.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "printjob/layer_merge.h"
#include "printjob/model_entry.h"
#include "printjob/slicing_driver.h"

namespace {

// The boat, sliced once for the whole program; null when it could not be sliced.
struct SlicedBoat {
    std::unique_ptr<ModelEntry> entry;
    double slice_ms = 0.0;
};

const SlicedBoat& sliced_boat() {
    static const SlicedBoat boat = [] {
        SlicedBoat sliced;
        auto entry = std::make_unique<ModelEntry>("boat");
        if (entry->setup({boat_path()}, 1, 0.0f, {}, false) < 1.0f) return sliced;
        SliceAllRequest request;
        request.settings = boat_settings();
        request.job.workers = static_cast<int>(std::max(1u, core_count()));
        request.ram_warning_mb = 1e9f;  // never asks
        const int64_t start_ms = processor_clock_ms();
        const SliceRunReport report = slice_all_models({entry.get()}, request);
        sliced.slice_ms = static_cast<double>(processor_clock_ms() - start_ms);
        if (report.ticks == 0 || entry->layer_paths.empty()) return sliced;
        sliced.entry = std::move(entry);
        return sliced;
    }();
    return boat;
}

void BM_build_bed_layers_boat(benchmark::State& state) {
    const SlicedBoat& boat = sliced_boat();
    if (!boat.entry) {
        bench_error(state, "the boat was not sliced");
        return;
    }
    ModelEntry& entry = *boat.entry;
    const int copies = static_cast<int>(state.range(0));
    const int side = copies <= 4 ? 2 : 3;
    entry.placements.clear();
    for (int c = 0; c < copies; ++c)
        entry.placements.insert(entry.placements.end(), {(c % side) * 70, (c / side) * 45, c % 4});
    entry.copy_count = static_cast<uint32_t>(copies);

    LayerMergeOptions options;
    options.layer_thickness_mm = boat_settings().layer_thickness_mm;
    options.base_layer_thickness_mm = boat_settings().layer_thickness_mm;
    options.prime_limit = prime_limit_for_mode(0, options.layer_thickness_mm);
    const MaterialProfile material;
    for (MergeMaterial& m : options.materials) m = merge_material(material);

    LayerStack bed;
    ExtruderOrderMap order;
    for (auto _ : state) build_bed_layers({&entry}, options, bed, order);  // rebuilds the bed each time
    uint64_t points = 0;
    for (const auto& [key, layer] : bed)
        for (const PathList& list : layer)
            for (const ToolPath& path : list) points += path.point_count();
    state.counters["copies"] = copies;
    state.counters["layers"] = static_cast<double>(bed.size());
    state.counters["slice_ms"] = boat.slice_ms;
    state.counters["points"] = static_cast<double>(points);
    state.counters["points_per_s"] = benchmark::Counter(
        static_cast<double>(points) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_build_bed_layers_boat)
    ->Arg(4)
    ->Arg(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return run_model_benchmarks(argc, argv, {boat_path()});
}
