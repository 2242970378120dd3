// Shared by the benchmarks: where the benchmark models are, the everyday slicing settings of the boat, a
// main that refuses to run without its models, and memory figures that do not depend on what ran before.
// The models stay outside the project (their licences keep some of them out); by default they are read
// from the shared model folder beside the checkout, and an environment variable can name another copy.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process_probes.h"
#include "platform/threads.h"
#include "platform/workspace_memory.h"

#include "profiles/slice_settings.h"

#ifndef PLYVANDER_BENCH_MODELS
#define PLYVANDER_BENCH_MODELS "../shared/bench/models"
#endif

// The value of `variable` when set and not empty, else `file_name` in the shared model folder.
inline std::string bench_model_path(const char* variable, const char* file_name) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
    return std::string(PLYVANDER_BENCH_MODELS) + "/" + file_name;
}

// The boat: 225 154 triangles (PLYVANDER_BOAT_STL).
inline std::string boat_path() {
    return bench_model_path("PLYVANDER_BOAT_STL", "3DBenchy.stl");
}

// 0.2 mm layers with a 0.4 mm extrusion width, everything else at its default.
inline SliceSettings boat_settings() {
    SliceSettings settings;
    settings.layer_thickness_mm = 0.2f;
    settings.max_layer_thickness_mm = 0.0f;
    settings.extrusion_width = 0.4f;
    return settings;
}

// ---- Failing loudly ----

// Set by bench_error: the program then exits non-zero.
inline std::atomic<bool>& bench_failed() {
    static std::atomic<bool> failed{false};
    return failed;
}

// Skips the running benchmark with `message` and makes the program's exit status non-zero.
inline void bench_error(benchmark::State& state, const std::string& message) {
    bench_failed() = true;
    state.SkipWithError(message.c_str());
}

// The main of a benchmark program that reads models: exits with status 2 naming the first model that
// cannot be opened, runs the benchmarks otherwise, and exits with 1 when one of them failed.
inline int run_model_benchmarks(int argc, char** argv, const std::vector<std::string>& models) {
    for (const std::string& model : models) {
        if (std::ifstream(model, std::ios::binary)) continue;
        std::fprintf(stderr, "benchmark model missing: %s (set its environment variable to a copy)\n",
                     model.c_str());
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return bench_failed() ? 1 : 0;
}

// ---- Memory ----

// Hands freed heap back to the system, so that the working set shows what is held, not what an earlier
// benchmark once used.
inline void settle_heap() {
    give_back_idle_memory();
}

// Samples the working set every millisecond on its own thread while it lives. `added_bytes` is the peak
// above the working set at its start (taken after settle_heap), so it measures what the watched work
// adds, whatever ran before it in the process.
class MemoryWatch {
  public:
    MemoryWatch() : start_bytes_((settle_heap(), working_set_bytes())), thread_(sample, this) {}
    ~MemoryWatch() { stop(); }
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    // Stops sampling (also done by the destructor).
    void stop() {
        done_ = true;
        thread_.join();
    }
    uint64_t peak_bytes() const { return std::max<uint64_t>(peak_bytes_, start_bytes_); }
    uint64_t added_bytes() const { return peak_bytes() - start_bytes_; }

  private:
    static void sample(void* argument) {
        auto* watch = static_cast<MemoryWatch*>(argument);
        while (!watch->done_) {
            watch->peak_bytes_ = std::max<uint64_t>(watch->peak_bytes_, working_set_bytes());
            sleep_ms(1);
        }
    }

    const uint64_t start_bytes_;
    std::atomic<bool> done_{false};
    std::atomic<uint64_t> peak_bytes_{0};
    Thread thread_;
};
