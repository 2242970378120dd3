// The slicing driver on the boat (PLYVANDER_BOAT_STL, default the shared benchmark model) at 0.2 mm layers
// and a 0.4 mm extrusion width: `slice_all_models` with the console interface on 1 worker and on all
// cores' worth. Each iteration loads the boat into a fresh entry (not timed) and times the whole call.
// Reports the call's wall time, the bare time of its stages (preparation, the worker phases from the first
// worker's start to the last one's end, support map, raft), what the driver adds on top of them (thread
// starts and joins, waiting for the last worker, the hand-over into the entry), the driver's memory
// estimate, the peak working set the slice adds to the loaded model (sampled every millisecond) and the
// process's peak working set during the slice (the loaded boat included; after the heap an earlier case
// freed is handed back, so it holds only what this case loaded and sliced).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_models.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "printjob/model_entry.h"
#include "printjob/slicing_driver.h"

namespace {

void BM_slice_all_models_boat(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    double wall_ms = 0.0, bare_ms = 0.0, estimate_mb = 0.0;
    uint64_t added = 0, peak = 0;
    size_t layers = 0;
    for (auto _ : state) {
        ModelEntry entry("boat");
        if (entry.setup({boat_path()}, 1, 0.0f, {}, false) < 1.0f) {
            bench_error(state, "cannot load " + boat_path());
            return;
        }
        SliceAllRequest request;
        request.settings = boat_settings();
        request.job.workers = workers;
        request.ram_warning_mb = 1e9f;  // never asks
        MemoryWatch watch;
        const int64_t start_ms = processor_clock_ms();
        const SliceRunReport report = slice_all_models({&entry}, request);
        const double elapsed_ms = static_cast<double>(processor_clock_ms() - start_ms);
        watch.stop();
        state.SetIterationTime(elapsed_ms / 1000.0);
        if (report.ticks == 0 || report.outcomes[0].outcome != SliceOutcome::sliced ||
            entry.layer_paths.empty()) {
            bench_error(state, "the boat was not sliced");
            return;
        }
        wall_ms += elapsed_ms;
        bare_ms += report.times.bare_ms();
        estimate_mb = report.estimate_mb;
        added = std::max(added, watch.added_bytes());
        peak = std::max(peak, watch.peak_bytes());
        layers = entry.layer_paths.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["workers"] = workers;
    state.counters["layers"] = static_cast<double>(layers);
    state.counters["wall_ms"] = wall_ms / n;
    state.counters["bare_ms"] = bare_ms / n;
    state.counters["driver_ms"] = (wall_ms - bare_ms) / n;
    state.counters["estimate_MB"] = estimate_mb;
    state.counters["added_MB"] = static_cast<double>(added) / 1e6;  // peak above the loaded model
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;    // the whole process, boat included
}

BENCHMARK(BM_slice_all_models_boat)
    ->Arg(1)
    ->Arg(static_cast<int64_t>(std::max(1u, core_count())))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return run_model_benchmarks(argc, argv, {boat_path()});
}
