// Shared by the robustness tests and the fuzz targets: slices the bottom layers of a model the way the
// slicing driver does (preparation, the cut, the support map, the raft, the layer planner), on the calling
// thread, and says what came of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "geometry/model_geometry.h"
#include "profiles/saturating_numbers.h"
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
};

// Slices the lowest `count` layers of `model` with `settings` (no joint plan).
inline FirstLayers slice_first_layers(ModelGeometry& model, SliceSettings s, int count) {
    FirstLayers result;
    // The driver's working settings: a negative infill style counts solid layers from the wall thickness.
    if (s.infill_style < 0) {
        const double ratio = static_cast<double>(s.wall_thickness) / s.layer_thickness_mm + 0.5;
        s.infill_style = -std::max(1, capped_count(ratio, 1 << 20));
        s.wall_thickness = 0.0f;
    }
    std::vector<float> cells;
    int32_t grid_width = 0;
    result.preparation = prepare_slicing(model, cells, grid_width, s, {});
    if (!result.preparation.prepared()) return result;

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
    build_support_map(footprint, model, static_cast<uint8_t>(s.skip_N_support_layers), period, s.infill_style,
                      s.support_style, s.support_Z_max_mm, s.use_lower_interface, s.raft_style > 0);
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
        // The support profile bounds the interface layers to five.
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

    const double loops = s.num_ISOs;
    for (size_t i = 0; i < layers.size(); ++i) {
        LayerPlanArguments a;
        a.z_mm = layers[i].z;
        a.thickness_mm = layers[i].thickness;
        // The driver's loop count: the whole loops, plus one where the fraction wraps between layers.
        int loop_count = capped_count(loops, 1 << 20);
        const double index = static_cast<double>(i);
        const double here = index * loops - std::floor(index * loops);
        const double next = (index + 1.0) * loops - std::floor((index + 1.0) * loops);
        if (here > next &&
            (s.infill_style >= 0 || static_cast<double>(i) < -static_cast<double>(s.infill_style)))
            ++loop_count;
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
