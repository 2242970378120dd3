// The whole print job on the boat (PLYVANDER_BOAT_STL, default the shared benchmark model) at 0.2 mm layers
// and a 0.4 mm extrusion width: slice it through the driver on all cores' worth of workers, merge it onto
// the bed, write the G-code file (default printer, 5D absolute E, comments on) into a temporary folder.
// Each iteration loads the boat into a fresh entry (not timed) and times the three stages. Reports each
// stage's wall time, the write's share of the job, the file size and the write's MB/s. The goal is a write
// of at most 20 % of the job.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_models.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "printjob/gcode_writer.h"
#include "printjob/layer_merge.h"
#include "printjob/model_entry.h"
#include "printjob/slicing_driver.h"

namespace {

namespace fs = std::filesystem;

void BM_boat_print_job(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("plyvander_gcode_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string output = (folder / "boat.gcode").string();
    double slice_ms = 0.0, merge_ms = 0.0, write_ms = 0.0, bytes = 0.0;
    for (auto _ : state) {
        ModelEntry entry("boat");
        if (entry.setup({boat_path()}, 1, 0.0f, {}, false) < 1.0f) {
            bench_error(state, "cannot load " + boat_path());
            break;
        }
        entry.placements = {0, 0, 0};
        SliceAllRequest request;
        request.settings = boat_settings();
        request.job.workers = static_cast<int>(std::max(1u, core_count()));
        request.ram_warning_mb = 1e9f;  // never asks

        const int64_t start_ms = processor_clock_ms();
        const SliceRunReport report = slice_all_models({&entry}, request);
        const int64_t sliced_ms = processor_clock_ms();
        if (report.ticks == 0 || report.outcomes[0].outcome != SliceOutcome::sliced) {
            bench_error(state, "the boat was not sliced");
            break;
        }

        LayerMergeOptions options;
        options.layer_thickness_mm = request.settings.layer_thickness_mm;
        options.base_layer_thickness_mm =
            std::max(request.settings.layer_thickness_mm, request.settings.first_layer_thickness_mm);
        options.prime_limit =
            prime_limit_for_mode(options.support.prime_pillar_mode, options.layer_thickness_mm);
        LayerStack bed;
        ExtruderOrderMap order;
        build_bed_layers({&entry}, options, bed, order);
        const int64_t merged_ms = processor_clock_ms();

        GcodeJob job;
        job.output_path = output;
        job.bed_layers = &bed;
        job.bed_order = &order;
        job.entries = {&entry};
        job.materials.assign(4, MaterialProfile());
        job.settings = request.settings;
        job.support = options.support;
        const GcodeWriteResult result = write_gcode(job);
        const int64_t written_ms = processor_clock_ms();
        if (!result.success) {
            bench_error(state, "the G-code was not written: " + result.message);
            break;
        }
        state.SetIterationTime(static_cast<double>(written_ms - start_ms) / 1000.0);
        slice_ms += static_cast<double>(sliced_ms - start_ms);
        merge_ms += static_cast<double>(merged_ms - sliced_ms);
        write_ms += static_cast<double>(written_ms - merged_ms);
        bytes += static_cast<double>(fs::file_size(output));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["slice_ms"] = slice_ms / n;
    state.counters["merge_ms"] = merge_ms / n;
    state.counters["write_ms"] = write_ms / n;
    state.counters["write_share_%"] = 100.0 * write_ms / std::max(1.0, slice_ms + merge_ms + write_ms);
    state.counters["file_MB"] = bytes / n / 1e6;
    state.counters["write_MB_per_s"] = write_ms > 0 ? bytes / 1e6 / (write_ms / 1000.0) : 0.0;
}

BENCHMARK(BM_boat_print_job)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return run_model_benchmarks(argc, argv, {boat_path()});
}
