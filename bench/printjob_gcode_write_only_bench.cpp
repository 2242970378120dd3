// The G-code write alone: a model (PLYVANDER_WRITER_STL, default the boat) is sliced and merged onto the
// bed once, at 0.2 mm layers and a 0.4 mm extrusion width, then each iteration writes its G-code file
// (default printer, 5D absolute E) into a temporary folder. The argument is the printer's `add_comments`
// (1: comments and header kept, 0: stripped). Reports the file size and the write's MB/s. The dense sphere is
// the case that matters: its whole file is written on one thread after the slicing is done.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_models.h"
#include "platform/threads.h"
#include "printjob/gcode_format.h"
#include "printjob/gcode_writer.h"
#include "printjob/layer_merge.h"
#include "printjob/model_entry.h"
#include "printjob/slicing_driver.h"

namespace {

namespace fs = std::filesystem;

std::string writer_model_path() {
    const char* value = std::getenv("PLYVANDER_WRITER_STL");
    return value && *value ? std::string(value) : boat_path();
}

// The model sliced and merged onto the bed, made once per process.
struct SlicedBed {
    ModelEntry entry{"model"};
    SliceSettings settings = boat_settings();
    LayerMergeOptions options;
    LayerStack bed;
    ExtruderOrderMap order;
    bool ready = false;
};

SlicedBed& sliced_bed() {
    static const std::unique_ptr<SlicedBed> made = [] {
        auto sliced = std::make_unique<SlicedBed>();
        if (sliced->entry.setup({writer_model_path()}, 1, 0.0f, {}, false) < 1.0f) return sliced;
        sliced->entry.placements = {0, 0, 0};
        SliceAllRequest request;
        request.settings = sliced->settings;
        request.job.workers = static_cast<int>(std::max(1u, core_count()));
        request.ram_warning_mb = 1e9f;  // never asks
        const SliceRunReport report = slice_all_models({&sliced->entry}, request);
        if (report.ticks == 0 || report.outcomes[0].outcome != SliceOutcome::sliced) return sliced;
        LayerMergeOptions& options = sliced->options;
        options.layer_thickness_mm = sliced->settings.layer_thickness_mm;
        options.base_layer_thickness_mm =
            std::max(sliced->settings.layer_thickness_mm, sliced->settings.first_layer_thickness_mm);
        options.prime_limit =
            prime_limit_for_mode(options.support.prime_pillar_mode, options.layer_thickness_mm);
        build_bed_layers({&sliced->entry}, options, sliced->bed, sliced->order);
        sliced->ready = true;
        return sliced;
    }();
    return *made;
}

void BM_gcode_write(benchmark::State& state) {
    SlicedBed& sliced = sliced_bed();
    if (!sliced.ready) {
        bench_error(state, "cannot slice " + writer_model_path());
        return;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("plyvander_write_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    GcodeJob job;
    job.output_path = (folder / "model.gcode").string();
    job.bed_layers = &sliced.bed;
    job.bed_order = &sliced.order;
    job.entries = {&sliced.entry};
    job.printer.add_comments = static_cast<int>(state.range(0));
    job.materials.assign(4, MaterialProfile());
    job.settings = sliced.settings;
    job.support = sliced.options.support;
    double bytes = 0.0, seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const GcodeWriteResult result = write_gcode(job);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!result.success) {
            bench_error(state, "the G-code was not written: " + result.message);
            break;
        }
        state.SetIterationTime(took.count());
        seconds += took.count();
        bytes += static_cast<double>(fs::file_size(job.output_path));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["file_MB"] = bytes / n / 1e6;
    state.counters["write_MB_per_s"] = seconds > 0 ? bytes / 1e6 / seconds : 0.0;
}

BENCHMARK(BM_gcode_write)
    ->ArgNames({"comments"})
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return run_model_benchmarks(argc, argv, {writer_model_path()});
}
