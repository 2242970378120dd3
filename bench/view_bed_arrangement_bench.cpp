// The bed arrangement of 50 copies on a 270 x 205 mm bed at "Balanced": 50 copies of the cube, and a mix
// of the benchmark models (25 cubes, 20 six-shell pieces, 5 teapots); and of a single cube. "cold" empties
// every entry's footprint cache before each arrangement (as after a change of size or turn), "warm" keeps
// it (as after a change of count). Each iteration is one whole `arrange_models` (requests, footprints,
// packing, write-back, layout measure and the rebuild of an unsliced bed).
// Also the thumbnail of the boat (95 x 95 tile picture of its 225 154 triangles), and the packing footprints
// of the boat and of a dense sphere. The models come from the shared benchmark folder, or from the folder
// PLYVANDER_BENCH_MODEL_DIR names.
#include <benchmark/benchmark.h>

#include <cmath>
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

// One copy of one model, as an unattended run of a single small part arranges it: the packing raster is
// then fine (its cells follow the part's own size), and the fields cover much of the bed.
void BM_arrange_one_cube(benchmark::State& state) {
    arrange(state, {{model("xyzCalibration_cube.stl"), 1}}, state.range(0) == 0);
}
BENCHMARK(BM_arrange_one_cube)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond);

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

// A sphere of 20 mm radius made of `rings` x 2 `rings` quads (two triangles each), as nine floats per
// triangle: a dense mesh whose triangles are far smaller than a packing cell.
std::vector<float> sphere_soup(int rings) {
    std::vector<float> soup;
    const double pi = 3.14159265358979;
    const auto point = [&](int ring, int step, float* p) {
        const double a = pi * ring / rings, b = pi * step / rings;
        p[0] = static_cast<float>(20.0 * std::sin(a) * std::cos(b));
        p[1] = static_cast<float>(20.0 * std::sin(a) * std::sin(b));
        p[2] = static_cast<float>(20.0 - 20.0 * std::cos(a));
    };
    for (int ring = 0; ring < rings; ++ring) {
        for (int step = 0; step < 2 * rings; ++step) {
            float a[3], b[3], c[3], d[3];
            point(ring, step, a), point(ring + 1, step, b), point(ring + 1, step + 1, c),
                point(ring, step + 1, d);
            for (const float* p : {a, b, c, a, c, d}) soup.insert(soup.end(), p, p + 3);
        }
    }
    return soup;
}

// The filled footprint at 0.5 mm cells, computed afresh each time, on 1, 2 and 8 threads (the packing
// rasterises every entry's footprint so after a load, a turn or a new size): the boat, and a sphere of
// about 500 000 triangles.
void footprint(benchmark::State& state, ModelEntry& entry) {
    const int threads = static_cast<int>(state.range(0));
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bits;
    for (auto _ : state) {
        entry.geometry.footprint_width = -1;
        entry.geometry.footprint_bitmap(0.5f, width, height, bits, false, threads);
        benchmark::DoNotOptimize(bits.data());
    }
}

void BM_boat_footprint(benchmark::State& state) {
    ModelEntry boat("boat");
    if (boat.setup({boat_path()}, 1, 0.0f, {}, false) < 1.0f) {
        bench_error(state, "cannot load " + boat_path());
        return;
    }
    footprint(state, boat);
}
BENCHMARK(BM_boat_footprint)->Arg(1)->Arg(2)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond);

void BM_sphere_footprint(benchmark::State& state) {
    ModelEntry sphere("sphere");
    if (sphere.setup({}, 1, 0.0f, sphere_soup(500), false) < 1.0f) {
        bench_error(state, "cannot build the sphere");
        return;
    }
    footprint(state, sphere);
}
BENCHMARK(BM_sphere_footprint)->Arg(1)->Arg(2)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> models = {boat_path()};
    for (const auto& part : kMix) models.push_back(model(part.file));
    return run_model_benchmarks(argc, argv, models);
}
