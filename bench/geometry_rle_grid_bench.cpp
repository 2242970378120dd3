// Packing and unpacking speed of run-length grids on a 4000 x 4000 grid shaped like one layer's signed
// distance field: the distance to a few circles, clamped to a band, as half floats; plus the byte owner
// keys and int32 region ids of the same layer. Reports cells per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/rle_grid.h"

namespace {

constexpr int32_t kSide = 4000;
constexpr float kBandCells = 24.0f;  // distances beyond the band are clamped, as the slicer's fields are

struct Circle {
    float x, y, radius;
};
constexpr Circle kCircles[] = {{1200, 1300, 700}, {2900, 1000, 450}, {2500, 2900, 900}, {800, 3300, 300}};

// Signed distance to the nearest circle (negative inside), clamped to +-kBandCells.
const std::vector<float>& distance_field() {
    static const std::vector<float> field = [] {
        std::vector<float> cells(static_cast<size_t>(kSide) * kSide);
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                float d = 1e30f;
                for (const Circle& c : kCircles) d = std::min(d, std::hypot(x - c.x, y - c.y) - c.radius);
                cells[static_cast<size_t>(x) + static_cast<size_t>(y) * kSide] =
                    std::clamp(d, -kBandCells, kBandCells);
            }
        }
        return cells;
    }();
    return field;
}

// Owner key per cell: the index of the circle whose inside holds the cell, 255 for none.
const std::vector<uint8_t>& owner_keys() {
    static const std::vector<uint8_t> keys = [] {
        std::vector<uint8_t> cells(static_cast<size_t>(kSide) * kSide, 255);
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                for (uint8_t k = 0; k < std::size(kCircles); ++k) {
                    const Circle& c = kCircles[k];
                    if (std::hypot(x - c.x, y - c.y) < c.radius) {
                        cells[static_cast<size_t>(x) + static_cast<size_t>(y) * kSide] = k;
                        break;
                    }
                }
            }
        }
        return cells;
    }();
    return keys;
}

// Region ids: the owner keys as int32 (0 outside, 1.. inside).
const std::vector<int32_t>& region_ids() {
    static const std::vector<int32_t> ids = [] {
        std::vector<int32_t> cells;
        cells.reserve(owner_keys().size());
        for (const uint8_t k : owner_keys()) cells.push_back(k == 255 ? 0 : k + 1);
        return cells;
    }();
    return ids;
}

template <typename Grid>
void pack(benchmark::State& state, const std::vector<typename Grid::Source>& source) {
    Grid grid;
    for (auto _ : state) {
        grid.pack_grid(source, kSide, kSide, {});
        benchmark::DoNotOptimize(grid.runs.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
    state.counters["stored_values"] = static_cast<double>(grid.values.size());
    state.counters["runs"] = static_cast<double>(grid.runs.size());
}

// Unpacks layer after layer into one vector, as the planner's workspace does; with `fresh_output` every
// unpack gets a new vector instead, which adds the allocation and first touch of its pages.
template <typename Grid>
void unpack(benchmark::State& state, const std::vector<typename Grid::Source>& source,
            bool fresh_output = false) {
    Grid grid;
    grid.pack_grid(source, kSide, kSide, {});
    std::vector<typename Grid::Source> full;
    grid.unpack_grid(full);  // the first unpack pays for the pages of the output
    for (auto _ : state) {
        if (fresh_output) std::vector<typename Grid::Source>().swap(full);
        grid.unpack_grid(full);
        benchmark::DoNotOptimize(full.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void BM_PackHalfDistance(benchmark::State& state) {
    pack<RLE_grid<half, CoarseGrid>>(state, distance_field());
}
void BM_UnpackHalfDistance(benchmark::State& state) {
    unpack<RLE_grid<half, CoarseGrid>>(state, distance_field());
}
void BM_UnpackHalfDistanceFreshOutput(benchmark::State& state) {
    unpack<RLE_grid<half, CoarseGrid>>(state, distance_field(), true);
}
void BM_PackOwnerBytes(benchmark::State& state) {
    pack<RLE_grid<uint8_t, int32_t>>(state, owner_keys());
}
void BM_UnpackOwnerBytes(benchmark::State& state) {
    unpack<RLE_grid<uint8_t, int32_t>>(state, owner_keys());
}
void BM_PackRegionIds(benchmark::State& state) {
    pack<RLE_grid<int32_t, int32_t>>(state, region_ids());
}
void BM_UnpackRegionIds(benchmark::State& state) {
    unpack<RLE_grid<int32_t, int32_t>>(state, region_ids());
}

BENCHMARK(BM_PackHalfDistance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackHalfDistance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackHalfDistanceFreshOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackOwnerBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackOwnerBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackRegionIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackRegionIds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
