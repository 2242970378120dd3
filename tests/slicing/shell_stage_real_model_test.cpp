// The shell stage on layers cut from the real test models: perimeters and loops must be closed,
// counter-clockwise, on their iso-levels, in shell order and nested, at the bottom, middle and top of each
// model and where its cross-section changes most.
#include "slicing/shell_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "slicing/grid_numerics.h"
#include "slicing/layer_cut.h"
#include "slicing/layer_planner.h"
#include "slicing/slicing_test_models.h"
#include "support/case_names.h"

namespace {

constexpr int kShells = 3;  // perimeter and two loops

// Quick raster (0.3 mm layers, 0.5 mm cells, oversampling 4) and plain seams: no gap, no tuck,
// no jitter and no join, so every shell is an exactly closed iso-contour; perimeter first.
SliceSettings shell_settings() {
    SliceSettings settings = quick_slice_settings();
    settings.num_ISOs = static_cast<float>(kShells);
    settings.seam_gap_scaler = 0.0f;
    settings.seam_depth_scaler = 0.0f;
    settings.seam_jitter_degrees = 0.0f;
    settings.join_perimeter_loop = 0;
    settings.loops_insideout = 0;
    return settings;
}

// Bottom, middle and top layer, and the layer right above the largest change of cross-section area.
std::vector<size_t> chosen_layers(const ModelGeometry& model, const std::vector<float>& centres) {
    const size_t count = centres.size();
    std::vector<size_t> chosen = {0, count / 2, count - 1};
    double previous = section_area(plane_section(model, centres[0]));
    double largest = 0.0;
    size_t change = 0;
    for (size_t i = 1; i < count; ++i) {
        const double area = section_area(plane_section(model, centres[i]));
        if (std::fabs(area - previous) > largest) {
            largest = std::fabs(area - previous);
            change = i;
        }
        previous = area;
    }
    if (largest > 0.0) chosen.push_back(change);
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

// Even-odd test of (x, y) against the closed polygons of `loops` (holes run counter-clockwise as well,
// so only the even-odd rule tells a hole from the part around it).
bool inside_loops(const std::vector<const ToolPath*>& loops, double x, double y) {
    bool inside = false;
    for (const ToolPath* loop : loops) {
        const size_t n = loop->point_count();
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            const double x0 = loop->points[2 * i], y0 = loop->points[2 * i + 1];
            const double x1 = loop->points[2 * j], y1 = loop->points[2 * j + 1];
            if ((y0 > y) == (y1 > y)) continue;
            if (x0 + (y - y0) / (y1 - y0) * (x1 - x0) > x) inside = !inside;
        }
    }
    return inside;
}

// The section without its slits: segments with the part on both sides, cut from fins of faces that
// enclose no volume (BridgeTest has such fins, a few hundred-thousandths of a millimetre thick). They bound
// no area, so the part's distance field does not see them; only segments with the part to their left and
// none to their right are kept.
std::vector<SectionSegment> without_slits(const std::vector<SectionSegment>& section) {
    constexpr double kProbe_mm = 0.01;  // far above a fin's thickness, far below a cell
    std::vector<SectionSegment> kept;
    for (const SectionSegment& s : section) {
        const double length = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
        if (length <= 0.0) continue;
        const double mx = 0.5 * (s.x0 + s.x1), my = 0.5 * (s.y0 + s.y1);
        const double left_x = -(s.y1 - s.y0) / length * kProbe_mm,
                     left_y = (s.x1 - s.x0) / length * kProbe_mm;
        if (inside_section(section, mx + left_x, my + left_y) &&
            !inside_section(section, mx - left_x, my - left_y))
            kept.push_back(s);
    }
    return kept;
}

// One layer's shells with what they are checked against.
struct LayerShells {
    const ModelGeometry& model;
    const LayerWorkspace& ws;  // `saved_fine_distance` is the field the shells were traced in
    const RegionPathMap& shells;
    std::vector<SectionSegment> section;
};

// Closed, counter-clockwise, of the right type and key, every point on its shell's level of the fine
// field, and one point per cell (every os-th) at that depth below the exact section. Adds the number of paths
// checked to `checked`.
void check_each_shell(const LayerShells& layer, int key, int& checked) {
    const ModelGeometry& model = layer.model;
    const int os = model.oversampling;
    const int fine_width = model.grid_width * os, fine_height = model.grid_height * os;
    const double w = model.extrusion_width;
    const float inset = model.surface_inset_mm / model.extrusion_width;  // widths
    // The tracer refines crossings beyond linear interpolation and the field is stored in half floats.
    const float level_tolerance = 0.1f * static_cast<float>(os);  // fine cells
    // The field is a propagated distance, and near top and bottom faces a distance in space.
    const double depth_tolerance = 0.25 * w;  // mm
    for (const auto& [id, list] : layer.shells) {
        for (size_t i = 0; i < list.size(); ++i) {
            const ToolPath& p = list[i];
            SCOPED_TRACE(testing::Message() << "region " << id << " path " << i << " shell " << p.sort_key);
            EXPECT_EQ(p.region_id, id);
            EXPECT_EQ(p.owner_key, key);
            EXPECT_GE(p.sort_key, 0.0f);  // no brim on these layers
            EXPECT_EQ(p.type, p.sort_key == 0.0f ? PathType::Perimeter : PathType::Loop);
            const size_t n = p.point_count();
            if (n < 4) {
                ADD_FAILURE() << "only " << n << " points";
                continue;
            }
            EXPECT_EQ(p.points[0], p.points[2 * n - 2]);
            EXPECT_EQ(p.points[1], p.points[2 * n - 1]);
            EXPECT_GT(signed_area(p), 0.0);
            const float level = -static_cast<float>(os) * (p.sort_key + inset + 0.5f);
            const double depth = (p.sort_key + inset + 0.5) * w;
            for (size_t k = 0; k < n; ++k) {
                const float x = p.points[2 * k], y = p.points[2 * k + 1];
                const float d =
                    sample_bilinear(layer.ws.saved_fine_distance, fine_width, fine_height, x * os, y * os);
                ASSERT_NEAR(d, level, level_tolerance) << "point " << k << " at " << x << ", " << y;
                if (k % static_cast<size_t>(os) != 0) continue;
                const double mm_x = (x + model.grid_origin_x) * w, mm_y = (y + model.grid_origin_y) * w;
                ASSERT_TRUE(inside_section(layer.section, mm_x, mm_y))
                    << "point " << k << " at " << mm_x << ", " << mm_y;
                ASSERT_NEAR(distance_to_section(layer.section, mm_x, mm_y), depth, depth_tolerance)
                    << "point " << k << " at " << mm_x << ", " << mm_y;
            }
            ++checked;
        }
    }
}

// Shell order within each region's list (perimeter first, every loop after a path of the shell outside
// it) and nesting across the layer (one point per cell of shell h + 1 inside the area bounded by shell h).
void check_order_and_nesting(const RegionPathMap& shells, int os) {
    std::vector<std::vector<const ToolPath*>> by_shell(kShells);
    for (const auto& [id, list] : shells) {
        for (const ToolPath& p : list) {
            if (p.sort_key >= 0.0f && p.sort_key < kShells)
                by_shell[static_cast<size_t>(p.sort_key)].push_back(&p);
        }
    }
    for (const auto& [id, list] : shells) {
        if (list.empty()) continue;
        EXPECT_EQ(list.front().sort_key, 0.0f) << "region " << id;
        for (size_t i = 1; i < list.size(); ++i) {
            const float outer = list[i].sort_key - 1.0f;
            if (outer < 0.0f) continue;
            const bool after_outer = std::any_of(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i),
                                                 [&](const ToolPath& q) { return q.sort_key == outer; });
            EXPECT_TRUE(after_outer) << "region " << id << " path " << i << " shell " << list[i].sort_key;
        }
    }
    for (size_t h = 1; h < by_shell.size(); ++h) {
        for (const ToolPath* p : by_shell[h]) {
            for (size_t k = 0; k < p->point_count(); k += static_cast<size_t>(os)) {
                const float x = p->points[2 * k], y = p->points[2 * k + 1];
                ASSERT_TRUE(inside_loops(by_shell[h - 1], x, y))
                    << "shell " << h << " point " << k << " at " << x << ", " << y;
            }
        }
    }
}

class ShellStageOnModel : public ::testing::TestWithParam<const char*> {};

TEST_P(ShellStageOnModel, ShellsAreClosedCounterClockwiseOnTheirLevelsInOrderAndNested) {
    const SliceSettings settings = shell_settings();
    ModelGeometry model;
    ASSERT_TRUE(load_and_prepare(model, GetParam(), settings));
    const std::vector<float> centres(model.layer_centres.begin(), model.layer_centres.end());
    for (const size_t index : chosen_layers(model, centres)) {
        const float z = centres[index];
        SCOPED_TRACE(testing::Message() << GetParam() << " layer " << index << " z " << z);
        slice_layer(model, z, static_cast<int32_t>(index), settings.layer_thickness_mm, settings.num_ISOs,
                    settings.infill_style);
        LayerPlanArguments arguments;
        arguments.z_mm = z;
        arguments.thickness_mm = settings.layer_thickness_mm;
        arguments.loops = kShells;
        arguments.index = static_cast<int>(index);
        LayerWorkspace ws;
        ASSERT_TRUE(prepare_layer_workspace(model, arguments, ws));
        ws.saved_fine_distance = ws.fine_distance;
        ASSERT_EQ(ws.key_count, 1);  // one body: no other key's cells to mask
        ASSERT_EQ(ws.brim_loops, 0);

        RegionPathMap shells;
        for (const int key : ws.owner_keys)
            plan_shell_paths(model, shell_stage_input(ws, key, arguments.index), shells);
        const LayerShells layer{model, ws, shells, without_slits(plane_section(model, z))};
        int perimeters = 0;
        for (const auto& [id, list] : shells) {
            for (const ToolPath& p : list) perimeters += p.type == PathType::Perimeter;
        }
        EXPECT_GE(perimeters, 1);
        int checked = 0;
        check_each_shell(layer, ws.owner_keys.at(0), checked);
        EXPECT_GE(checked, perimeters);
        check_order_and_nesting(shells, model.oversampling);
        if (testing::Test::HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(TestModels, ShellStageOnModel,
                         ::testing::Values("xyzCalibration_cube.stl", "ThinWall.stl", "BridgeTest.stl",
                                           "Tolerance_6shells.stl"),
                         CaseNameIsParam{});

}  // namespace
