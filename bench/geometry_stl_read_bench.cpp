// Reading speed of the STL readers on real models: the binary boat, an ASCII support test model and the
// boat written as ASCII (a large text, made once per run in the temporary folder). The model paths come
// from PLYVANDER_BOAT_STL and PLYVANDER_SUPPORT_STL, defaulting to the shared benchmark models. Each
// benchmark checks the triangle count it read.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_models.h"
#include "geometry/stl_file.h"

namespace {

const std::string kBoat = boat_path();
const std::string kAsciiModel = bench_model_path("PLYVANDER_SUPPORT_STL", "cura_support_ascii.stl");

using Reader = int32_t (*)(const std::string&, std::vector<float>&, bool, int32_t*);

void read_model(benchmark::State& state, Reader reader, const std::string& path, int32_t expected_triangles) {
    std::vector<float> soup;
    for (auto _ : state) {
        soup.clear();
        soup.shrink_to_fit();  // every read starts from an empty soup, as a load does
        int32_t dropped = 0;
        const int32_t triangles = reader(path, soup, false, &dropped);
        if (triangles != expected_triangles || dropped != 0) {
            bench_error(state, "unexpected triangle count reading " + path);
            break;
        }
        benchmark::DoNotOptimize(soup.data());
    }
    state.counters["triangles"] = static_cast<double>(soup.size() / 9);
}

void BM_read_binary_boat(benchmark::State& state) {
    read_model(state, read_stl_binary, kBoat, 225154);
}
void BM_read_ascii_support_model(benchmark::State& state) {
    read_model(state, read_stl_ascii, kAsciiModel, 2808);
}
// The boat as write_stl_ascii writes it (about 34 MB of text), removed when the program ends; empty when
// it cannot be made.
const std::string& ascii_boat() {
    static const struct AsciiBoat {
        std::string path;
        AsciiBoat() {
            std::vector<float> soup;
            const std::string name = (std::filesystem::temp_directory_path() /
                                      ("plyvander_bench_ascii_boat_" + std::to_string(::getpid()) + ".stl"))
                                         .string();
            if (read_stl_binary(kBoat, soup, false) > 0 && write_stl_ascii(name, soup) == 1) path = name;
        }
        ~AsciiBoat() {
            if (!path.empty()) std::filesystem::remove(path);
        }
    } boat;
    return boat.path;
}

void BM_read_ascii_boat(benchmark::State& state) {
    if (ascii_boat().empty()) {
        bench_error(state, "cannot write the boat as ASCII STL");
        return;
    }
    read_model(state, read_stl_ascii, ascii_boat(), 225154);
}
// The first step of loading a binary file: the ASCII reader gives up on it.
void BM_ascii_reader_on_binary_boat(benchmark::State& state) {
    read_model(state, read_stl_ascii, kBoat, 0);
}

}  // namespace

BENCHMARK(BM_read_binary_boat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_ascii_support_model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_ascii_boat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ascii_reader_on_binary_boat)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return run_model_benchmarks(argc, argv, {kBoat, kAsciiModel});
}
