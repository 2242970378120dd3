// Shared by the robustness tests and the fuzz targets: slices the bottom layers of a model the way the
// slicing driver does (its working settings and loop counts; preparation, the cut, the support map, the
// raft, the layer planner), on the calling thread, and says what came of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "geometry/model_geometry.h"
#include "printjob/slice_model.h"
#include "profiles/slice_settings.h"
#include "slicing/layer_cut.h"
#include "slicing/layer_planner.h"
#include "slicing/raft_layers.h"
#include "slicing/slice_preparation.h"
#include "slicing/support_map.h"

struct FirstLayers {
    SlicePreparation preparation;
    std::vector<PathList> layers;  // the planned layers, bottom first
    PathList raft;                 // every raft path
    size_t path_count = 0;         // paths of the planned layers and the raft
    bool cut_skipped = false;      // prepared, but the grid was larger than the caller allows
};

// Slices the lowest `count` layers of `model` with `settings` (no joint plan). A prepared grid of more than
// `most_fine_cells` fine cells per layer is left uncut (`cut_skipped`): the fuzz target keeps its inputs
// quick this way, as the cut of a large grid runs the same code as that of a small one.
inline FirstLayers slice_first_layers(ModelGeometry& model, SliceSettings s, int count,
                                      int64_t most_fine_cells = kMostFineCellsPerLayer) {
    FirstLayers result;
    s = working_slice_settings(s);
    std::vector<float> cells;
    int32_t grid_width = 0;
    result.preparation = prepare_slicing(model, cells, grid_width, s, {});
    if (!result.preparation.prepared()) return result;
    if (int64_t{model.grid_width} * model.grid_height * model.oversampling * model.oversampling >
        most_fine_cells) {
        result.cut_skipped = true;
        return result;
    }

    // Layer heights and thicknesses as the driver hands them out.
    struct Layer {
        float z, thickness;
    };
    std::vector<Layer> layers;
    float previous = 0.0f;
    for (const float z : model.layer_centres) {
        if (static_cast<int>(layers.size()) == count) break;
        const auto boundary = model.layer_boundaries.upper_bound(z);
        const float thickness =
            boundary != model.layer_boundaries.end() ? 2.0f * (*boundary - z) : z - previous;
        layers.push_back({z, thickness});
        previous = z;
    }
    for (size_t i = 0; i < layers.size(); ++i)
        slice_layer(model, layers[i].z, static_cast<int32_t>(i), layers[i].thickness, s.num_ISOs,
                    s.infill_style);

    const int32_t period =
        support_interface_period(s.interface_band_mm, s.layer_thickness_mm, s.stacked_infill_layers);
    std::vector<float> footprint;
    build_support_map(footprint, model, static_cast<uint8_t>(std::clamp(s.skip_N_support_layers, 0, 255)),
                      period, s.infill_style, s.support_style, s.support_Z_max_mm, s.use_lower_interface,
                      s.raft_style > 0);
    if (footprint.empty()) footprint = cells;

    if (s.raft_style > 1) {
        const bool odd = s.raft_extra_interface_layers > 0 && s.raft_extra_interface_layers % 2 == 1;
        std::vector<int> regions;
        PathList out;
        const int code = s.raft_style != 3 ? 1 : 0;
        if (s.raft_style == 3) {
            plan_raft_layer(model, out, footprint, regions, odd, s.raft_lo_stride_mm, -1,
                            s.raft_sees_prime_paths, true);
            result.raft.insert(result.raft.end(), out.begin(), out.end());
        }
        plan_raft_layer(model, out, footprint, regions, odd, s.raft_lo_stride_mm, code,
                        s.raft_sees_prime_paths, true);
        result.raft.insert(result.raft.end(), out.begin(), out.end());
        plan_raft_layer(model, out, footprint, regions, !odd, s.raft_hi_stride_mm, code + 1,
                        s.raft_sees_prime_paths, true);
        result.raft.insert(result.raft.end(), out.begin(), out.end());
        const int interface_layers = std::clamp(s.raft_extra_interface_layers, 0, 5);
        for (int k = 0; k < interface_layers; ++k) {
            out.clear();
            const float margin =
                std::min(s.interface_stride_mm + 0.5f + 2.0f * s.extrusion_width, s.inflate_raft_mm) /
                s.extrusion_width;
            plan_raft_interface_layer(model, footprint, out, k % 2 == 1, s.interface_angle_deg,
                                      s.interface_stride_mm, k == 0 ? 3 : 2, margin);
            result.raft.insert(result.raft.end(), out.begin(), out.end());
        }
    }

    for (size_t i = 0; i < layers.size(); ++i) {
        LayerPlanArguments a;
        a.z_mm = layers[i].z;
        a.thickness_mm = layers[i].thickness;
        const int loop_count = loops_for_layer(s.num_ISOs, static_cast<int32_t>(i), s.infill_style);
        a.loops = loop_count;
        a.infill = s.infill_style;
        a.destring_min_mm = s.destring_min_mm;
        a.parity = i % 2 == 1;
        a.support_style = s.support_style;
        a.interface_angle_deg = s.interface_angle_deg;
        a.interface_stride_mm = s.interface_stride_mm;
        a.index = static_cast<int>(i);
        a.solid_interface = s.solid_interface;
        for (uint32_t k = 0; k < 4; ++k) a.words[k] = 2654435761u * (k + 1) + static_cast<uint32_t>(i);
        PathList out;
        plan_layer_paths(model, a, out);
        result.path_count += out.size();
        result.layers.push_back(std::move(out));
    }
    result.path_count += result.raft.size();
    return result;
}
