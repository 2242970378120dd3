// Speed of the segment tour optimiser on random segments (short fill-line-like pieces scattered over a
// 1000 x 1000 square), as path ordering runs it: insertion order from a start point, exponent 1, with
// reversal; and the sort along a direction that the region order and the bed merge use.
#include <benchmark/benchmark.h>

#include <vector>

#include "slicing/segment_tour.h"
#include "slicing/xsc32.h"

namespace {

std::vector<float> random_segments(int count) {
    const uint32_t words[4] = {12345u, 67890u, 13579u, 24680u};
    Xsc32 random = Xsc32::from_words(words);
    auto unit = [&random] { return static_cast<float>(random.next() % 1000000u) * 1e-6f; };
    std::vector<float> coords;
    coords.reserve(4 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float x = 1000.0f * unit(), y = 1000.0f * unit();
        coords.insert(coords.end(), {x, y, x + 20.0f * unit() - 10.0f, y + 20.0f * unit() - 10.0f});
    }
    return coords;
}

void fill(SegmentTour& tour, const std::vector<float>& coords) {
    for (size_t i = 0; i + 3 < coords.size(); i += 4)
        tour.add_segment(coords[i], coords[i + 1], coords[i + 2], coords[i + 3]);
}

void BM_OptimizeWithReversal(benchmark::State& state) {
    const std::vector<float> coords = random_segments(static_cast<int>(state.range(0)));
    float after = 0.0f;
    for (auto _ : state) {
        SegmentTour tour;
        fill(tour, coords);
        std::vector<int> identity;
        tour.order(identity);
        tour.optimize(false, 0.0f, 0.0f, 1.0f, true);
        std::vector<int> order;
        tour.order(order);
        after = tour.cost(order, 0.5f) / tour.cost(identity, 0.5f);
        benchmark::DoNotOptimize(order.data());
    }
    state.counters["travel_ratio"] = after;
}
BENCHMARK(BM_OptimizeWithReversal)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_OptimizeAlong(benchmark::State& state) {
    const std::vector<float> coords = random_segments(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SegmentTour tour;
        fill(tour, coords);
        tour.optimize_along(0.70710677f, 0.70710677f, 0.5f, 1);
        std::vector<int> order;
        benchmark::DoNotOptimize(tour.order(order));
    }
}
BENCHMARK(BM_OptimizeAlong)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
