// The bed arrangement of 50 copies on a 270 x 205 mm bed at "Balanced": 50 copies of the cube, and a mix
// of the benchmark models (25 cubes, 20 six-shell pieces, 5 teapots). "cold" empties
// every entry's footprint cache before each arrangement (as after a change of size or turn), "warm" keeps
// it (as after a change of count). Each iteration is one whole `arrange_models` (requests, footprints,
// packing, write-back, layout measure and the rebuild of an unsliced bed).
// Also the thumbnail of the boat (95 x 95 tile picture of its 225 154 triangles). The models come from the
// shared benchmark folder, or from the folder PLYVANDER_BENCH_MODEL_DIR names.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_models.h"
#include "printjob/model_entry.h"
#include "view/bed_model.h"
#include "view/thumbnail.h"

namespace {

// A model of the shared benchmark folder, or of the folder PLYVANDER_BENCH_MODEL_DIR names.
std::string model(const char* file) {
    const char* folder = std::getenv("PLYVANDER_BENCH_MODEL_DIR");
    return std::string(folder && *folder ? folder : PLYVANDER_BENCH_MODELS) + "/" + file;
}

// The mix: 25 cubes, 20 six-shell tolerance pieces and 5 teapots, about two thirds of the bed.
const struct {
    const char* file;
    uint32_t copies;
} kMix[] = {{"xyzCalibration_cube.stl", 25}, {"Tolerance_6shells.stl", 20}, {"teapot_open_edges.stl", 5}};

// A 270 x 205 mm bed at "Balanced" holding the given copies of each file.
std::unique_ptr<BedModel> loaded_bed(benchmark::State& state,
                                     const std::vector<std::pair<std::string, uint32_t>>& files) {
    auto bed = std::make_unique<BedModel>();
    bed->bed_x = 270;
    bed->bed_y = 205;
    bed->packing_quality = 1;
    for (const auto& [file, copies] : files) {
        auto entry = std::make_unique<ModelEntry>(file);
        if (entry->setup({file}, copies, 0.0f, {}, false) < 1.0f) {
            bench_error(state, "cannot load " + file);
            return nullptr;
        }
        bed->add_entry(std::move(entry));
    }
    return bed;
}

void arrange(benchmark::State& state, const std::vector<std::pair<std::string, uint32_t>>& files, bool cold) {
    auto bed = loaded_bed(state, files);
    if (!bed) return;
    bed->request_arrange(true, 3);
    for (auto _ : state) {
        if (cold) {
            for (const auto& entry : bed->entries()) {
                entry->footprint_bits.clear();
                entry->geometry.footprint_width = -1;
            }
        }
        bed->request_arrange(true, -1000);
        benchmark::DoNotOptimize(bed->layout_size_x);
    }
    size_t placed = 0;
    for (const auto& entry : bed->entries()) placed += entry->placements.size() / 3;
    state.counters["copies"] = double(placed);
    state.counters["fits"] = bed->layout_fits ? 1 : 0;
    state.counters["cell_mm"] = bed->pack_cell_mm();
}

void BM_arrange_50_cubes(benchmark::State& state) {
    arrange(state, {{model("xyzCalibration_cube.stl"), 50}}, state.range(0) == 0);
}
BENCHMARK(BM_arrange_50_cubes)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond);

void BM_arrange_50_mixed(benchmark::State& state) {
    std::vector<std::pair<std::string, uint32_t>> files;
    for (const auto& part : kMix) files.emplace_back(model(part.file), part.copies);
    arrange(state, files, state.range(0) == 0);
}
BENCHMARK(BM_arrange_50_mixed)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond);

void BM_boat_thumbnail(benchmark::State& state) {
    ModelEntry boat("boat");
    if (boat.setup({boat_path()}, 1, 0.0f, {}, false) < 1.0f) {
        bench_error(state, "cannot load " + boat_path());
        return;
    }
    for (auto _ : state) {
        RgbaImage picture = render_model_thumbnail(boat.geometry);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
BENCHMARK(BM_boat_thumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> models = {boat_path()};
    for (const auto& part : kMix) models.push_back(model(part.file));
    return run_model_benchmarks(argc, argv, models);
}
