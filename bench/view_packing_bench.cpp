// Packing speed: N footprints of 20 x 20 mm on a 200 x 200 mm bed, arranged as the bed arrangement does
// it: the cell size from the packing quality (150, 300 or 450 cells across the parts' total area), then
// fields of a quarter, half, three quarters of the bed without growth and the whole bed with growth, and,
// when the layout still overflows the bed, one more run by size with growth.
// Arguments: part count, quality index (0 "Fast", 1 "Balanced", 2 "Precise").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "view/bed_packer.h"

namespace {

constexpr double kBedMm = 200.0;
constexpr double kPartMm = 20.0;

struct Arrangement {
    float result = 0;
    bool fits = false;
};

Arrangement arrange(BedPacker& packer, int parts, int quality) {
    const double raster_size = 150.0 * (quality + 1);
    const double area_mm2 = parts * kPartMm * kPartMm;
    const double cell_mm =
        area_mm2 > raster_size * raster_size * 0.01 ? std::sqrt(area_mm2) / raster_size : 0.1;
    const uint32_t margin_cells = uint32_t((0.0 + 0.99) / cell_mm + 2);
    const uint32_t part_cells = uint32_t(std::ceil(kPartMm / cell_mm));
    const std::vector<uint8_t> bits((size_t(part_cells) * part_cells + 7) / 8, 0xff);

    packer.clear();
    const int direction = pack_direction_bits(3, 0);
    for (int i = 0; i < parts; ++i) {
        packer.add_footprint(part_cells, part_cells, bits, margin_cells, int(part_cells / 2),
                             int(part_cells / 2), 0, direction);
    }
    const uint32_t bed_cells = uint32_t(std::max(kBedMm / cell_mm - 1, 2.1));
    const bool rotate = parts >= 2;
    Arrangement a;
    uint32_t w = 0, h = 0;
    for (uint32_t k = 1; k <= 4 && a.result == 0; ++k) {
        w = h = k * bed_cells / 4;
        a.result = packer.arrange_footprints(false, w, h, k == 4 ? 0.1f : 0.0f, rotate, 0, false, false);
    }
    a.fits = w * cell_mm <= kBedMm && h * cell_mm <= kBedMm;
    if (!a.fits) {
        w = h = bed_cells;
        a.result = packer.arrange_footprints(false, w, h, 0.1f, rotate, 0, false, true);
        a.fits = w * cell_mm <= kBedMm && h * cell_mm <= kBedMm;
    }
    return a;
}

void BM_ArrangeParts(benchmark::State& state) {
    const int parts = int(state.range(0));
    const int quality = int(state.range(1));
    BedPacker packer;
    Arrangement a;
    for (auto _ : state) {
        a = arrange(packer, parts, quality);
        benchmark::DoNotOptimize(a.result);
    }
    state.counters["fits"] = a.fits ? 1 : 0;
}

BENCHMARK(BM_ArrangeParts)
    ->ArgsProduct({{50, 200}, {0, 1, 2}})
    ->ArgNames({"parts", "quality"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
