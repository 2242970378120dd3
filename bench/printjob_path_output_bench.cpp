// Speed of the G-code path output: one extruder block whose paths hold 100 000 segments in all, written
// with the default printer (5D absolute E) into a sink that only counts bytes. Reports G-code bytes per
// second.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "printjob/gcode_format.h"
#include "printjob/gcode_path_output.h"
#include "printjob/motion_model.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/slice_settings.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

namespace {

ssize_t count_bytes(void* cookie, const char*, size_t size) {
    *static_cast<size_t*>(cookie) += size;
    return ssize_t(size);
}

// 1000 paths of 100 segments each: wavy solid lines and perimeters across a 200 mm bed.
PathList bench_paths() {
    PathList paths;
    for (int p = 0; p < 1000; ++p) {
        ToolPath path;
        path.type = p % 3 == 0 ? PathType::Perimeter : PathType::Solid;
        path.thickness = 0.25f;
        path.sort_key = 1;
        const float y = 10 + 0.45f * float(p % 400);
        for (int k = 0; k <= 100; ++k) {
            path.points.push_back(10 + 1.8f * float(k));
            path.points.push_back(y + 0.3f * std::sin(float(k) * 0.7f));
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

void BM_PathOutput(benchmark::State& bench) {
    PrinterProfile printer;
    std::vector<MaterialProfile> materials(4);
    StyleProfile style;
    SupportProfile support;
    SliceSettings settings;
    settings.extrusion_width = 0.5f;
    settings.num_ISOs = 2;
    settings.stacked_infill_layers = 1;
    std::array<ExtruderState, 4> extruders;
    fill_extruder_states(extruders, printer, materials);
    const PathList paths = bench_paths();
    const std::vector<int> order = {0};
    size_t bytes = 0;
    cookie_io_functions_t functions{nullptr, count_bytes, nullptr, nullptr};
    std::FILE* sink = fopencookie(&bytes, "w", functions);
    std::setvbuf(sink, nullptr, _IOFBF, 1 << 16);
    for (auto _ : bench) {
        GcodeWriteState state;
        state.layer_index = 3;
        state.layer_z_mm = 1.0f;
        ExtruderBlockInput input{paths,   order,     0,         true,    0.25f, 0,       0.0f,     "",  {},
                                 nullptr, materials, extruders, printer, style, support, settings, 0.5f};
        GcodeOutput output(sink);
        benchmark::DoNotOptimize(write_extruder_block_paths(output, state, input));
        std::fflush(sink);
    }
    std::fclose(sink);
    bench.SetBytesProcessed(int64_t(bytes));
    bench.counters["segments"] = 100000;
}
BENCHMARK(BM_PathOutput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
