// Speed of the per-layer grid work on a 4000 x 4000 fine grid: tracing the contours of a synthetic
// distance field (many round holes in a large plate, like a perforated part), the vector distance
// transform over the whole grid, and the seeded distance transform that rebuilds a field from its
// near-outline band.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/model_geometry.h"
#include "slicing/contour_trace.h"
#include "slicing/grid_numerics.h"
#include "slicing/seeded_distance.h"

namespace {

// All three benchmarks read one field that plate_field builds once and never changes, so building
// it is never timed. The trace case hands it to trace_contours at the level its argument names.
// The two distance cases derive their seeds from it before the loop, then refill their working
// arrays with timing paused each iteration, so only the transform is timed. Each rate counts the
// whole grid's cells per iteration.
constexpr int kSide = 4000;  // fine cells per side
constexpr int kOs = 8;       // fine cells per coarse cell

// Signed distance (fine cells) of a plate with a 12 x 12 lattice of round holes, negative inside.
const std::vector<float>& plate_field() {
    static const std::vector<float> field = [] {
        std::vector<float> f(static_cast<size_t>(kSide) * kSide);
        const float margin = 100.0f, pitch = 320.0f, hole = 90.0f;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                // Negative inside the margin and positive outside it; at x = y = 2000 it is -1900.
                const float plate =
                    std::max({margin - fx, fx - (kSide - margin), margin - fy, fy - (kSide - margin)});
                // Snaps to the nearest hole centre on the lattice 260 + k * 320; x = 500 gives
                // (500 - 260) / 320 = 0.75, rounded to 1, so cx = 580.
                const float cx = std::round((fx - 260.0f) / pitch) * pitch + 260.0f;
                const float cy = std::round((fy - 260.0f) / pitch) * pitch + 260.0f;
                const float to_hole = hole - std::hypot(fx - cx, fy - cy);
                // The larger of the two makes both the outside and every hole positive, so a cell
                // is negative only inside the plate and more than 90 cells from its nearest hole
                // centre.
                f[x + static_cast<size_t>(y) * kSide] = std::max(plate, to_hole);
            }
        }
        return f;
    }();
    return field;
}

void BM_TraceContours(benchmark::State& state) {
    const std::vector<float>& field = plate_field();
    // Argument 0 traces the outline itself; argument 8 traces the level 8 fine cells into the
    // material, one coarse cell at kOs = 8.
    const float level = -static_cast<float>(state.range(0));
    ModelGeometry model;
    model.oversampling = kOs;
    model.extrusion_width = 0.4f;
    // One region value per coarse cell, 500 x 500, all set to 1.
    const std::vector<int> regions((kSide / kOs) * (kSide / kOs), 1);
    CoarseGrid mask;
    mask.resize(kSide, kSide, 100, 1);
    Xsc32 random{1, 2, 3, 4, 0};
    int paths = 0;
    for (auto _ : state) {
        RegionPathMap out;
        paths = trace_contours(model, 0, field, kSide, kSide, level, 0, kSide - 1, 0, kSide - 1, regions, out,
                               1.0f, mask, 0, 1.0f / kOs, 1e30f, 1.0f, 1.0f, random, 0.05f, true, nullptr);
        benchmark::DoNotOptimize(out);
    }
    // The path count is the one from the last iteration.
    state.counters["paths"] = paths;
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TraceContours)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_DistanceTransform(benchmark::State& state) {
    const std::vector<float>& field = plate_field();
    std::vector<float> seeds_u(field.size()), seeds_v(field.size());
    // Cells within half a cell of the zero level are the seeds at distance 0; every other cell
    // starts at 1e6.
    for (size_t i = 0; i < field.size(); ++i) seeds_u[i] = std::fabs(field[i]) < 0.5f ? 0.0f : 1e6f;
    std::vector<float> u, v;
    for (auto _ : state) {
        state.PauseTiming();
        // The transform overwrites u and v, so both are copied back from the seeds before every
        // timed run.
        u = seeds_u;
        v = seeds_u;
        state.ResumeTiming();
        distance_transform(u, v, kSide, kSide, 0, kSide - 1, 0, kSide - 1);
        benchmark::DoNotOptimize(u.data());
    }
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DistanceTransform)->Unit(benchmark::kMillisecond);

void BM_SeededDistanceTransform(benchmark::State& state) {
    const std::vector<float>& field = plate_field();
    // 16000 fine cells, more than the 4000 x 4000 grid's diagonal of about 5657.
    const float band = 3.0f, infinity = 2.0f * kSide * 2;
    std::vector<float> source(field.size());
    // Clamping to ±3 keeps only the near-outline band of the field.
    for (size_t i = 0; i < field.size(); ++i) source[i] = std::clamp(field[i], -band, band);
    std::vector<float> p, x, y;
    CoarseGrid mask;
    for (auto _ : state) {
        state.PauseTiming();
        p.assign(source.size(), infinity);
        x.assign(source.size(), infinity);
        y.assign(source.size(), infinity);
        state.ResumeTiming();
        seed_distance_at_crossings(source, p, x, y, kSide, kSide, band, 0.0f, 0, kSide - 1, 0, kSide - 1,
                                   1.1f);
        distance_transform_masked(source, x, y, kSide, kSide, 0, kSide - 1, 0, kSide - 1, p, infinity,
                                  infinity, band, mask, 0.0f);
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SeededDistanceTransform)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
