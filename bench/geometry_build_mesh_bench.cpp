// Speed and memory of mesh building: reading and building the benchmark boat, and building generated
// closed meshes (tori) of 250,000 to 2,000,000 triangles to show that the cost grows linearly; loading the
// boat as the program opens a model file; loading an ASCII file of one loop of many corners (a fan of
// triangles around its first corner), and of a loop that keeps coming back to the same corners (a pile
// of copies on shared edges); and how soon a Stop request ends the load of a 2,000,000-triangle file
// (stop_reaction: from raising the request to the end of the load, by the step it arrives in); opening a
// large model on one thread and on every core (load_large; with PLYVANDER_TRICKS_OFF=large_pages,
// =prefetch, =release_read_soup or =parallel_weld it shows what each speed trick of the
// opening gains, its counter peak_MiB the highest resident memory of the process during the open); and the
// two height indexes sorted by radix on one and two threads against a comparison sort (height_indexes).
// The boat's path comes from PLYVANDER_BOAT_STL, defaulting to the shared benchmark model.
//
// Counters: triangles and shells of the result, the mesh's own storage per input triangle
// (mesh_B_per_tri), and the peak of heap memory during the build above what the finished model and the
// input soup hold, per input triangle (peak_extra_B_per_tri; counted by this program's operator new).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <new>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_models.h"
#include "geometry/model_geometry.h"
#include "geometry/stl_file.h"
#include "platform/threads.h"
#include "platform/workspace_memory.h"

namespace {

const std::string kBoat = boat_path();

// Heap accounting of this program: every allocation through operator new is counted, so the peak of
// live bytes during a build can be compared with what the finished model keeps.
std::atomic<uint64_t> live_bytes{0};
std::atomic<uint64_t> peak_live_bytes{0};

void reset_peak() {
    peak_live_bytes = live_bytes.load();
}

template <typename T>
uint64_t bytes_of(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

// Storage the finished mesh keeps: vertices, edges, triangles, shells and both tables (the height indexes
// are made only when read).
uint64_t mesh_bytes(const ModelGeometry& model) {
    uint64_t bytes = bytes_of(model.vertices) + bytes_of(model.edges) + bytes_of(model.triangles) +
                     bytes_of(model.shells) + bytes_of(model.edge_table.slots) +
                     bytes_of(model.edge_table.entries) + bytes_of(model.vertex_table.slots) +
                     bytes_of(model.vertex_table.entries);
    for (const PointEntry& entry : model.vertex_table.entries) bytes += bytes_of(entry.values);
    return bytes;
}

// A closed torus of 2 * around * across triangles whose shared corners are bitwise equal.
std::vector<float> torus_soup(int around, int across) {
    std::vector<float> grid(static_cast<size_t>(around) * across * 3);
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            const double u = 2 * M_PI * i / around, v = 2 * M_PI * j / across;
            float* p = &grid[(static_cast<size_t>(i) * across + j) * 3];
            p[0] = static_cast<float>((40 + 12 * std::cos(v)) * std::cos(u));
            p[1] = static_cast<float>((40 + 12 * std::cos(v)) * std::sin(u));
            p[2] = static_cast<float>(12 + 12 * std::sin(v));
        }
    }
    const auto corner = [&](int i, int j) {
        return &grid[(static_cast<size_t>(i % around) * across + j % across) * 3];
    };
    std::vector<float> soup;
    soup.reserve(static_cast<size_t>(around) * across * 18);
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            for (const float* p : {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j),
                                   corner(i + 1, j + 1), corner(i, j + 1)}) {
                soup.insert(soup.end(), p, p + 3);
            }
        }
    }
    return soup;
}

void report(benchmark::State& state, const ModelGeometry& model, size_t input_triangles, float shells,
            uint64_t peak_extra_bytes) {
    const double n = static_cast<double>(input_triangles);
    state.counters["triangles"] = n;
    state.counters["shells"] = shells;
    state.counters["mesh_B_per_tri"] = static_cast<double>(mesh_bytes(model)) / n;
    state.counters["peak_extra_B_per_tri"] = static_cast<double>(peak_extra_bytes) / n;
    state.counters["ns_per_tri"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Memory regimes. Warm: freed memory stays with the process (no mmap for large blocks, no trimming), so
// a build reuses pages and the figure is the work itself. Cold: freed memory goes back to the system
// before each build, so every page the build touches is fresh, as in the first load of a model; on a
// machine where first touches of pages are slow this dominates.
enum class Memory { warm, cold };

void keep_freed_memory() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// The C library's own heap policy while it lives (large blocks mapped apart and handed back when freed,
// free memory at the heap's end given back), as the program runs with it; keep_freed_memory again after.
class ProgramHeapPolicy {
  public:
    ProgramHeapPolicy() {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
    ~ProgramHeapPolicy() { keep_freed_memory(); }
    ProgramHeapPolicy(const ProgramHeapPolicy&) = delete;
    ProgramHeapPolicy& operator=(const ProgramHeapPolicy&) = delete;
};

// Reads (when `path` is set) and builds once per iteration; the model is freed outside the timing.
void run_build(benchmark::State& state, const std::string& path, const std::vector<float>& given_soup,
               Memory memory) {
    float shells = 0.0f;
    size_t input = 0;
    uint64_t peak_extra = 0;
    if (memory == Memory::warm && path.empty()) {  // one untimed build lets the heap grow to its size
        ModelGeometry warm_up;
        warm_up.build_mesh(given_soup, {}, false, -1.0f, 1, 0.0f);
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (memory == Memory::cold) give_back_idle_memory();
        auto model = std::make_unique<ModelGeometry>();
        std::vector<float> read_soup;
        reset_peak();
        const uint64_t before = live_bytes;
        state.ResumeTiming();

        if (!path.empty() && read_stl_binary(path, read_soup, false) <= 0) {
            bench_error(state, "cannot read " + path);
            break;
        }
        const std::vector<float>& soup = path.empty() ? given_soup : read_soup;
        shells = model->build_mesh(soup, {}, false, -1.0f, 1, 0.0f);

        state.PauseTiming();
        input = soup.size() / 9;
        const uint64_t kept = live_bytes - before;  // the model's storage and the soup read
        peak_extra = peak_live_bytes > before + kept ? peak_live_bytes - before - kept : 0;
        report(state, *model, input, shells, peak_extra);
        model.reset();
        state.ResumeTiming();
    }
}

void BM_read_and_build_boat(benchmark::State& state) {
    run_build(state, kBoat, {}, Memory::warm);
}
void BM_read_and_build_boat_cold(benchmark::State& state) {
    run_build(state, kBoat, {}, Memory::cold);
}

void BM_build_torus(benchmark::State& state) {
    const int across = 500;
    const int around = static_cast<int>(state.range(0) / (2 * across));
    run_build(state, "", torus_soup(around, across), Memory::warm);
}

// Opens the model file at `path` into `model` with the heap the program opens a model on.
float open_as_the_program_does(ModelGeometry& model, const std::string& path) {
    const GrowingHeap heap(model.build_threads, HeapUse::opening);
    return model.load_files({path}, false);
}

}  // namespace

// Loading as a model file is opened: the file's header first, the reading, the build.
void BM_load_boat(benchmark::State& state) {
    float shells = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<ModelGeometry>();
        state.ResumeTiming();
        shells = open_as_the_program_does(*model, kBoat);
        state.PauseTiming();
        if (shells < 1.0f) bench_error(state, "cannot load " + kBoat);
        model.reset();
        state.ResumeTiming();
    }
    state.counters["shells"] = shells;
}

// A file in the temporary folder for the life of the program.
std::string temporary_model(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("plyvander_bench_" + name)).string();
}

// One ASCII "outer loop" of `corners` corners: on a circle climbing 10 mm (a fan of corners - 2 triangles
// around the first), or coming back to six corners in turn (copies of a few facets piled on their edges).
std::string loop_file(int corners, bool returning) {
    const std::string name =
        temporary_model("loop_" + std::to_string(corners) + (returning ? "_returning" : "") + ".stl");
    if (std::filesystem::exists(name)) return name;
    std::string text = "solid loop\nfacet normal 0 0 1\nouter loop\n";
    for (int i = 0; i < corners; ++i) {
        const double turn = 2.0 * M_PI * i / corners;
        text += returning
                    ? "vertex " + std::to_string(10 * (i % 2)) + " 0 " + std::to_string(5 * (i % 3)) + "\n"
                    : "vertex " + std::to_string(20 * std::cos(turn)) + " " +
                          std::to_string(20 * std::sin(turn)) + " " + std::to_string(10.0 * i / corners) +
                          "\n";
    }
    text += "endloop\nendfacet\nendsolid loop\n";
    std::ofstream(name, std::ios::binary) << text;
    return name;
}

void BM_load_loop(benchmark::State& state) {
    const std::string name = loop_file(static_cast<int>(state.range(0)), state.range(1) != 0);
    float shells = 0.0f;
    for (auto _ : state) {
        ModelGeometry model;
        shells = model.load_files({name}, false);
        if (shells < 1.0f) bench_error(state, "cannot load " + name);
    }
    state.counters["shells"] = shells;
    state.counters["corners"] = static_cast<double>(state.range(0));
}

// The time from raising the Stop request, `range(0)` ms after the load of a 2,000,000-triangle binary file
// began, to the end of the load.
void BM_stop_reaction(benchmark::State& state) {
    const std::string name = temporary_model("torus_2m.stl");
    if (!std::filesystem::exists(name) && write_stl_binary(name, torus_soup(2000, 500)) != 1) {
        bench_error(state, "cannot write " + name);
        return;
    }
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        ModelGeometry model;
        model.cancel_flag = &stop;
        std::chrono::steady_clock::time_point raised;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
            raised = std::chrono::steady_clock::now();
            stop = true;
        });
        const float result = model.load_files({name}, false);
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        if (result >= 1.0f) {
            bench_error(state, "the load ended before the Stop request");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(ended - raised).count());
    }
}

namespace {

// Lets the process's highest resident memory start again from what it holds now (Linux; elsewhere nothing).
void restart_resident_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The process's highest resident memory, MiB, since the last restart_resident_peak (0 where unknown).
double resident_peak_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0.0;
}

}  // namespace

// Opening a large model file as the program does (PLYVANDER_LARGE_STL, by default the 2,000,000-triangle
// sphere of the speed measurements), on range(0) threads (0: every core this process may use), with the
// program's heap policy.
void BM_load_large(benchmark::State& state) {
    const std::string path = bench_model_path("PLYVANDER_LARGE_STL", "sphere2m.stl");
    if (!std::filesystem::exists(path)) {
        state.SkipWithError(("no model at " + path).c_str());
        return;
    }
    const int threads =
        state.range(0) > 0 ? static_cast<int>(state.range(0)) : static_cast<int>(core_count());
    float shells = 0.0f;
    size_t triangles = 0;
    double peak_mib = 0.0;
    // Its peak is the program's only with the program's heap policy: this program's own keeps every freed
    // block, so that the tables the open frees would still count.
    const ProgramHeapPolicy heap_policy;
    for (auto _ : state) {
        state.PauseTiming();
        give_back_idle_memory();  // every page the open touches is fresh, as in the program
        auto model = std::make_unique<ModelGeometry>();
        model->build_threads = threads;
        restart_resident_peak();
        state.ResumeTiming();
        shells = open_as_the_program_does(*model, path);
        state.PauseTiming();
        peak_mib = std::max(peak_mib, resident_peak_mib());
        triangles = model->triangles.size();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["shells"] = shells;
    state.counters["threads"] = threads;
    state.counters["peak_MiB"] = peak_mib;
    state.counters["ns_per_tri"] =
        benchmark::Counter(static_cast<double>(triangles),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Rebuilding the two height indexes of a built torus of range(0) triangles on range(1) threads; range(1) = 0
// sorts (height, index) pairs with std::sort instead, as the indexes were once built.
void BM_height_indexes(benchmark::State& state) {
    ModelGeometry model;
    model.build_mesh(torus_soup(static_cast<int>(state.range(0) / 1000), 500), {}, false, -1.0f, 1, 0.0f);
    model.build_threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        if (state.range(1) > 0) {
            model.release_height_indexes();
            benchmark::DoNotOptimize(model.triangles_by_min_z().size());
            continue;
        }
        std::vector<TriangleHeightIndex::value_type> lows, highs;
        for (size_t j = 0; j < model.triangles.size(); ++j) {
            lows.emplace_back(static_cast<float>(model.triangles[j].z_min), static_cast<uint32_t>(j));
            highs.emplace_back(static_cast<float>(model.triangles[j].z_max), static_cast<uint32_t>(j));
        }
        std::sort(lows.begin(), lows.end());
        std::sort(highs.begin(), highs.end());
        benchmark::DoNotOptimize(lows.data());
        benchmark::DoNotOptimize(highs.data());
    }
}

BENCHMARK(BM_load_large)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_height_indexes)
    ->Args({2000000, 0})
    ->Args({2000000, 1})
    ->Args({2000000, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_and_build_boat)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_read_and_build_boat_cold)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_build_torus)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_boat)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_load_loop)
    ->Args({20000, 0})
    ->Args({200000, 0})
    ->Args({20000, 1})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stop_reaction)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(1500)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    keep_freed_memory();
    return run_model_benchmarks(argc, argv, {kBoat});
}

// ---- Heap accounting ----

namespace {

constexpr size_t kHeaderBytes = 16;  // keeps the payload 16-byte aligned

void* counted_allocate(size_t bytes) {
    void* block = std::malloc(bytes + kHeaderBytes);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = bytes;
    const uint64_t now = live_bytes += bytes;
    uint64_t peak = peak_live_bytes.load();
    while (now > peak && !peak_live_bytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + kHeaderBytes;
}

void counted_free(void* payload) {
    if (!payload) return;
    void* block = static_cast<char*>(payload) - kHeaderBytes;
    live_bytes -= *static_cast<size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(size_t bytes) {
    return counted_allocate(bytes);
}
void* operator new[](size_t bytes) {
    return counted_allocate(bytes);
}
void operator delete(void* payload) noexcept {
    counted_free(payload);
}
void operator delete[](void* payload) noexcept {
    counted_free(payload);
}
void operator delete(void* payload, size_t) noexcept {
    counted_free(payload);
}
void operator delete[](void* payload, size_t) noexcept {
    counted_free(payload);
}
