// Speed of the crown and hatch work on large synthetic layers: ridge tracing over a 4000 x 4000 fine
// field of many thin concentric rings (thin walls everywhere, so most cells are examined and many crowns
// are linked and ordered), and the angled hatch of a 1000 x 1000 coarse field holding a large disc.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "slicing/hatch_fill.h"
#include "slicing/ridge_trace.h"

namespace {

constexpr int kSide = 4000;  // fine cells per side
constexpr int kOs = 8;       // fine cells per width

// Concentric rings 0.6 widths thick, 3 widths apart, around the grid's centre: negative inside a ring.
const std::vector<float>& ring_field() {
    static const std::vector<float> field = [] {
        std::vector<float> f(static_cast<size_t>(kSide) * kSide);
        const float pitch = 3.0f * kOs, half_wall = 0.3f * kOs;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const float r = std::hypot(x - kSide * 0.5f + 0.3f, y - kSide * 0.5f - 0.2f);
                const float to_ring = std::fabs(r - std::round(r / pitch) * pitch);
                f[x + static_cast<size_t>(y) * kSide] = to_ring - half_wall;
            }
        }
        return f;
    }();
    return field;
}

void BM_TraceRidges(benchmark::State& state) {
    const std::vector<float>& field = ring_field();
    CoarseGrid mask;
    mask.resize(kSide, kSide, 64, 1);
    std::vector<ToolPath> crowns;
    for (auto _ : state) {
        trace_ridges(1, field, kSide, kSide, 0, kSide, 0, kSide, mask, -1e9f, kOs,
                     2.0f * kOs * (kSide + kSide), 0.0f, crowns, 1.0f);
        benchmark::DoNotOptimize(crowns.data());
    }
    state.counters["crowns"] = static_cast<double>(crowns.size());
}
BENCHMARK(BM_TraceRidges)->Unit(benchmark::kMillisecond);

void BM_HatchRegion(benchmark::State& state) {
    constexpr int kCells = 1000;
    std::vector<float> field(static_cast<size_t>(kCells) * kCells);
    std::vector<int> regions(field.size(), 0);
    for (int y = 0; y < kCells; ++y) {
        for (int x = 0; x < kCells; ++x) {
            const size_t i = x + static_cast<size_t>(y) * kCells;
            field[i] = std::hypot(x - 500.3f, y - 499.6f) - 450.0f;
            regions[i] = field[i] <= 0.0f ? 1 : 0;
        }
    }
    for (auto _ : state) {
        RegionPathMap out;
        hatch_region(3, 33.0f, 2.5f, 0.0f, 1, regions, field, kCells, kCells, 0, kCells - 1, 0, kCells - 1,
                     out, false);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_HatchRegion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
