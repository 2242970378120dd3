// The sign of the cut's distance field against the exact section of the mesh, on every fine cell of
// every layer of the bridge test piece. Its mesh has the faults real files have: pairs of zero-area fins
// lying along the deck tops (met by non-manifold edges) and a zero-width slit cut into the outer wall,
// whose two faces almost coincide. Neither may turn a cell of the part outside or a cell of air inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "slicing/layer_cut.h"
#include "slicing/slicing_test_models.h"
#include "support/case_names.h"

namespace {

struct CutSignCase {
    const char* label;
    float layer_thickness_mm;
    float extrusion_width_mm;
    float oversample_res_mm;
    int layer_step;  // every this many layers from the second one, to keep the test quick
};

// The quick raster of the other cut tests (oversampling 4, where the slit showed on the layers up to
// 15.5 mm) and the coarse one of the support test (oversampling 2, half-millimetre layers; the fins
// showed on the layers a quarter layer above the deck tops at 4, 6, 14 and 18 mm, every second layer).
const CutSignCase kCases[] = {
    {"quick", 0.3f, 0.5f, 0.125f, 6},
    {"coarse", 0.5f, 0.8f, 0.4f, 2},
};

// Crossings of fine row y with the section, in x order: a point of the row is inside when an odd number
// of them lie to its right (the even-odd rule of inside_section, one row at a time).
std::vector<double> row_crossings(const std::vector<SectionSegment>& section, double y) {
    std::vector<double> xs;
    for (const SectionSegment& s : section) {
        if ((s.y0 > y) == (s.y1 > y)) continue;
        xs.push_back(s.x0 + (y - s.y0) / (s.y1 - s.y0) * (s.x1 - s.x0));
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

void PrintTo(const CutSignCase& c, std::ostream* out) {
    *out << c.label << " (layers " << c.layer_thickness_mm << " mm, width " << c.extrusion_width_mm
         << " mm, oversampling " << c.oversample_res_mm << " mm)";
}

class CutSignOnBridge : public ::testing::TestWithParam<CutSignCase> {};

TEST_P(CutSignOnBridge, EveryFineCellHasTheSignOfTheExactSection) {
    const CutSignCase& c = GetParam();
    SliceSettings settings = quick_slice_settings();
    settings.layer_thickness_mm = c.layer_thickness_mm;
    settings.extrusion_width = c.extrusion_width_mm;
    settings.oversample_res_mm = c.oversample_res_mm;
    ModelGeometry model;
    ASSERT_TRUE(load_and_prepare(model, "BridgeTest.stl", settings));
    const int32_t os = model.oversampling;
    const double cell_mm = model.extrusion_width / os;
    const int32_t fw = model.grid_width * os, fh = model.grid_height * os;
    // Cells this near the outline may take either sign: the field is sub-cell accurate there, and a
    // face at the layer height is sampled just above it.
    const double excused_mm = 1.0 * cell_mm;

    const std::vector<float> centres(model.layer_centres.begin(), model.layer_centres.end());
    int checked_layers = 0;
    for (size_t index = 1; index < centres.size(); index += static_cast<size_t>(c.layer_step)) {
        const float z = centres[index];
        slice_layer(model, z, static_cast<int32_t>(index), settings.layer_thickness_mm, settings.num_ISOs,
                    settings.infill_style);
        std::vector<float> field;
        model.distance_layers.at(z).unpack_grid(field);
        ASSERT_EQ(field.size(), static_cast<size_t>(fw) * static_cast<size_t>(fh));
        model.clear_layer_maps();
        const std::vector<SectionSegment> section = plane_section(model, z);
        if (section.empty()) continue;
        ++checked_layers;
        int wrong = 0;
        for (int32_t r = 1; r + 1 < fh; ++r) {
            const double y = (r + os * model.grid_origin_y) * cell_mm;
            const std::vector<double> xs = row_crossings(section, y);
            size_t right = 0;  // crossings at or left of the current x
            for (int32_t col = 1; col + 1 < fw; ++col) {
                const double x = (col + os * model.grid_origin_x) * cell_mm;
                while (right < xs.size() && xs[right] <= x) ++right;
                const bool inside = (xs.size() - right) % 2 == 1;
                const float d = field[static_cast<size_t>(col) + static_cast<size_t>(r) * fw];
                if ((d < 0.0f) == inside) continue;
                if (distance_to_section(section, x, y) <= excused_mm) continue;
                if (++wrong <= 5)
                    ADD_FAILURE() << c.label << " z " << z << ": cell at " << x << ", " << y << " is "
                                  << (inside ? "inside" : "outside") << " the section but has distance " << d
                                  << " fine cells";
            }
        }
        EXPECT_EQ(wrong, 0) << c.label << " z " << z;
    }
    EXPECT_GE(checked_layers, 10);
}

INSTANTIATE_TEST_SUITE_P(Rasters, CutSignOnBridge, ::testing::ValuesIn(kCases),
                         CaseNameFrom<&CutSignCase::label>{});

}  // namespace
