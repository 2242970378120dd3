// The 3D view on the boat (PLYVANDER_BOAT_STL, default the shared benchmark model) at 0.2 mm layers and a
// 0.4 mm extrusion width, sliced once through the slicing driver and merged onto the bed. Measures the
// build of the path arrays (lines, and lines with ribbons) and the frames per second of the window for
// the boat's mesh (Models) and for all layers' paths as lines and as ribbons (Models+Paths, every layer
// below the top one). Needs a display: run it under xvfb-run (Mesa's software renderer) or on a desktop.
#include <FL/Fl.H>
#include <FL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_models.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "printjob/layer_merge.h"
#include "printjob/slicing_driver.h"
#include "view/opengl_box.h"

namespace {

// The bed with the sliced and merged boat, built once; null entry when the boat could not be sliced.
struct BoatBed {
    BedModel bed;
    ModelEntry* boat = nullptr;
    uint64_t segments = 0;
};

BoatBed& boat_bed() {
    static BoatBed* made = [] {
        auto* result = new BoatBed;
        auto entry = std::make_unique<ModelEntry>("boat");
        if (entry->setup({boat_path()}, 1, 0.0f, {}, false) < 1.0f) return result;
        SliceAllRequest request;
        request.settings = boat_settings();
        request.job.workers = static_cast<int>(std::max(1u, core_count()));
        request.ram_warning_mb = 1e9f;
        if (slice_all_models({entry.get()}, request).ticks == 0 || entry->layer_paths.empty()) return result;
        ModelEntry& boat = result->bed.add_entry(std::move(entry));
        boat.copy_count = 1;
        boat.placements = {0, 0, 0};
        boat.slice_current = true;
        BedModel& bed = result->bed;
        LayerMergeOptions options;
        options.layer_thickness_mm = options.base_layer_thickness_mm = boat_settings().layer_thickness_mm;
        build_bed_layers({&boat}, options, bed.bed_layers, bed.bed_extruder_order);
        ++bed.layers_generation;
        const Vector3d extent = boat.geometry.bed_box_max - boat.geometry.bed_box_min;
        bed.layout_size_x = float(extent.x);
        bed.layout_size_y = float(extent.y);
        bed.layout_size_z = boat.height;
        bed.arrange_pending = false;
        bed.raft_base_layer = boat_settings().layer_thickness_mm;
        bed.show_summary = false;
        for (const auto& [key, lists] : bed.bed_layers)
            for (const PathList& list : lists)
                for (const ToolPath& path : list)
                    result->segments += path.point_count() > 0 ? path.point_count() - 1 : 0;
        result->boat = &boat;
        return result;
    }();
    return *made;
}

void BM_BuildPathArrays(benchmark::State& state) {
    BoatBed& boat = boat_bed();
    if (!boat.boat) return bench_error(state, "the boat was not sliced");
    const bool ribbons = state.range(0) != 0;
    uint64_t generation = 1000;
    uint64_t vertices = 0;
    for (auto _ : state) {
        BedPathArrays arrays;
        arrays.update(boat.bed.bed_layers, ++generation, 0.1f);
        vertices = 0;
        for (const auto& [key, lists] : boat.bed.bed_layers)
            for (int e = 0; e < 4; ++e) {
                PathListArrays* list = arrays.find(key, e);
                vertices += list->line_points().size() / 3;
                if (ribbons)
                    vertices +=
                        list->ribbons().wall_points.size() / 3 + list->ribbons().top_points.size() / 3;
            }
    }
    state.counters["segments"] = double(boat.segments);
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_BuildPathArrays)->Arg(0)->Arg(1)->ArgNames({"ribbons"})->Unit(benchmark::kMillisecond);

// Frames of the window: 0 the boat's mesh (Models), 1 all paths as lines, 2 all paths as ribbons.
void BM_Frames(benchmark::State& state) {
    BoatBed& boat = boat_bed();
    if (!boat.boat) return bench_error(state, "the boat was not sliced");
    if (!std::getenv("DISPLAY")) return bench_error(state, "no display (run under xvfb-run)");
    const int what = int(state.range(0));
    BedModel& bed = boat.bed;
    bed.view_mode = what == 0 ? 0 : 1;
    bed.paths_in_3D = what == 2;
    bed.draw_lower_layers = true;
    bed.shown_layer_z = 1e10f;
    OpenGLbox box(0, 0, 485, 410, "3D Window", bed);
    box.end();
    box.show();
    box.set_view_preset('o');
    // Waits for the window to be mapped and its first frame drawn (that frame builds the path arrays).
    for (int i = 0; i < 1000 && box.frames_drawn() == 0; ++i) {
        box.redraw();
        Fl::wait(0.01);
    }
    if (box.frames_drawn() == 0) return bench_error(state, "the window drew no frame");
    const uint64_t start_frames = box.frames_drawn();
    const int64_t start_ms = processor_clock_ms();
    for (auto _ : state) {
        bed.interacting = 0;
        box.redraw();
        Fl::flush();
        box.make_current();
        glFinish();
    }
    const double seconds = double(processor_clock_ms() - start_ms) / 1000.0;
    state.counters["fps"] = seconds > 0 ? double(box.frames_drawn() - start_frames) / seconds : 0;
    state.counters["path_vertices"] = double(box.last_path_vertices());
    state.counters["triangles"] = double(boat.boat->display_triangles().size() / 9);
    box.hide();
    Fl::wait(0.01);
}
BENCHMARK(BM_Frames)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"mesh0_lines1_ribbons2"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return run_model_benchmarks(argc, argv, {boat_path()});
}
