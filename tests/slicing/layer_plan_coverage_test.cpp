// How much material the planned layers put down: solid layers cover their cross-section, and sparse
// layers lay lines at the spacing and density that the infill setting gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "slicing/layer_cut.h"
#include "slicing/layer_planner.h"
#include "slicing/slicing_test_models.h"
#include "support/case_names.h"

namespace {

// A prepared model with only a few layers cut (the bottom, the top and the middle one), to stay quick in
// the sanitizer build.
struct FewLayers {
    ModelGeometry model;
    SliceSettings settings = quick_slice_settings();
    std::vector<float> centres;
    size_t bottom = 0, middle = 0, top = 0;

    bool load(const char* name) {
        if (!load_and_prepare(model, name, settings)) return false;
        centres.assign(model.layer_centres.begin(), model.layer_centres.end());
        top = centres.size() - 1;
        middle = top / 2;
        for (const size_t i : {bottom, middle, top})
            slice_layer(model, centres[i], static_cast<int32_t>(i), settings.layer_thickness_mm,
                        settings.num_ISOs, settings.infill_style);
        return !model.region_layers.empty();
    }

    PathList plan(size_t index, int infill) const {
        LayerPlanArguments a;
        a.z_mm = centres[index];
        a.thickness_mm = settings.layer_thickness_mm;
        a.loops = static_cast<int>(settings.num_ISOs);
        a.infill = infill;
        a.destring_min_mm = 1.0f;
        a.parity = index % 2 == 1;
        a.index = static_cast<int>(index);
        for (uint32_t k = 0; k < 4; ++k) a.words[k] = 977u * k + static_cast<uint32_t>(index);
        PathList out;
        plan_layer_paths(model, a, out);
        return out;
    }
};

// Length of the paths of the given types, mm.
double length_of(const PathList& paths, std::initializer_list<int32_t> types) {
    double total = 0.0;
    for (const ToolPath& path : paths)
        if (std::find(types.begin(), types.end(), path.type) != types.end()) total += path.length();
    return total;
}

// On a solid layer everything that prints a full-width bead counts: perimeters and loops (brim loops
// would too, but these settings have no brim), crowns along thin walls and the solid fill. Sparse lines
// must not appear there; support is off, and destring markers and travels lay no material.
double solid_layer_extruded_area(const PathList& paths, double width_mm) {
    return width_mm *
           length_of(paths, {PathType::Perimeter, PathType::Loop, PathType::Crown, PathType::Solid});
}

struct CoverageCase {
    const char* model;
};

void PrintTo(const CoverageCase& c, std::ostream* out) {
    *out << c.model;
}

class SolidLayerCoverage : public ::testing::TestWithParam<CoverageCase> {};

// The first layer fills right up to the innermost loop. Later solid layers stop their rows short of it,
// by the solid level of the overlap setting, so their cover depends on it: at an overlap of 0.75 the
// rows end a quarter width inside the loop's inner edge, and the cover is within 5 %; at the default of
// 0.1 they end 0.575 widths inside it and the cover of these small parts falls a few percent short.
TEST_P(SolidLayerCoverage, BottomAndTopLayersAreCovered) {
    FewLayers sliced;
    ASSERT_TRUE(sliced.load(GetParam().model));
    ModelGeometry& model = sliced.model;
    const double w = model.extrusion_width;
    for (const size_t i : {sliced.bottom, sliced.top}) {
        const double section = section_area(plane_section(model, sliced.centres[i]));
        ASSERT_GT(section, 10.0 * w * w) << "layer " << i;
        model.solid_loop_overlap_fraction = 0.75f;
        const PathList paths = sliced.plan(i, sliced.settings.infill_style);
        EXPECT_EQ(length_of(paths, {PathType::SparseInfill, PathType::StackedSparseInfill}), 0.0)
            << "layer " << i;
        EXPECT_NEAR(solid_layer_extruded_area(paths, w), section, 0.05 * section) << "layer " << i;

        model.solid_loop_overlap_fraction = 0.1f;
        const double cover = solid_layer_extruded_area(sliced.plan(i, sliced.settings.infill_style), w);
        EXPECT_NEAR(cover, section, (i == sliced.bottom ? 0.05 : 0.08) * section) << "layer " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(TestModels, SolidLayerCoverage,
                         ::testing::Values(CoverageCase{"xyzCalibration_cube.stl"},
                                           CoverageCase{"ThinWall.stl"},
                                           CoverageCase{"Tolerance_6shells.stl"}),
                         CaseNameFrom<&CoverageCase::model>{});

// An infill of one line in v cells: straight sparse lines v extrusion widths apart. The wave fill can only
// make even pitches, so an odd v takes the next even one.
int sparse_line_pitch_cells(int infill) {
    return 2 * ((infill + 1) / 2);
}

// Length of one period of the octagonal wave per column it advances: a fall and a rise of H rows over H
// columns each (diagonals) and two flat stretches of H columns, over 4 H columns.
const double kOctagonalStretch = 0.5 * (1.0 + std::sqrt(2.0));

// Lowest and highest y of the section.
void section_y_range(const std::vector<SectionSegment>& section, double& y_min, double& y_max) {
    y_min = 1e30;
    y_max = -1e30;
    for (const SectionSegment& s : section) {
        y_min = std::min({y_min, s.y0, s.y1});
        y_max = std::max({y_max, s.y0, s.y1});
    }
}

// Area of the section at least `inset` mm inside its outline, integrated over chords across x: at each y
// the chord lengths of the section less 2 inset, for y at least `inset` from the section's lowest and
// highest points. Exact for a section with walls square to the x and y axes, like the cube's.
double inset_area_by_chords(const std::vector<SectionSegment>& section, double inset) {
    double y_min = 0.0, y_max = 0.0;
    section_y_range(section, y_min, y_max);
    const int steps = 2000;
    const double dy = (y_max - y_min) / steps;
    double area = 0.0;
    std::vector<double> crossings;
    for (int k = 0; k < steps; ++k) {
        const double y = y_min + (k + 0.5) * dy;
        if (y < y_min + inset || y > y_max - inset) continue;
        crossings.clear();
        for (const SectionSegment& s : section) {
            if ((s.y0 > y) == (s.y1 > y)) continue;
            crossings.push_back(s.x0 + (y - s.y0) / (s.y1 - s.y0) * (s.x1 - s.x0));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t c = 0; c + 1 < crossings.size(); c += 2)
            area += std::max(0.0, crossings[c + 1] - crossings[c] - 2.0 * inset) * dy;
    }
    return area;
}

// Spacing of the straight sparse lines. The ordering joins neighbouring lines into zigzags, so the lines
// are the long segments of the sparse paths parallel to the longest one: their mid points are projected
// on its normal and sorted, and the gaps between neighbouring distinct positions returned.
std::vector<double> line_gaps(const PathList& paths, double min_length) {
    struct Segment {
        double x0, y0, x1, y1, length;
    };
    std::vector<Segment> segments;
    const Segment* longest = nullptr;
    for (const ToolPath& path : paths) {
        if (path.type != PathType::SparseInfill) continue;
        for (size_t k = 0; k + 1 < path.point_count(); ++k) {
            const double x0 = path.points[2 * k], y0 = path.points[2 * k + 1];
            const double x1 = path.points[2 * k + 2], y1 = path.points[2 * k + 3];
            const double length = std::hypot(x1 - x0, y1 - y0);
            if (length >= min_length) segments.push_back({x0, y0, x1, y1, length});
        }
    }
    for (const Segment& s : segments)
        if (!longest || s.length > longest->length) longest = &s;
    if (!longest) return {};
    const double nx = -(longest->y1 - longest->y0) / longest->length;
    const double ny = (longest->x1 - longest->x0) / longest->length;
    std::vector<double> positions;
    for (const Segment& s : segments) {
        const double sine = ((s.x1 - s.x0) * nx + (s.y1 - s.y0) * ny) / s.length;
        if (std::fabs(sine) < 0.01) positions.push_back(0.5 * ((s.x0 + s.x1) * nx + (s.y0 + s.y1) * ny));
    }
    std::sort(positions.begin(), positions.end());
    std::vector<double> gaps;
    for (size_t k = 1; k < positions.size(); ++k)
        if (positions[k] - positions[k - 1] > 0.01 * min_length)
            gaps.push_back(positions[k] - positions[k - 1]);
    return gaps;
}

class SparseDensity : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        cube = new FewLayers;
        loaded = cube->load("xyzCalibration_cube.stl");
    }
    static void TearDownTestSuite() {
        delete cube;
        cube = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(loaded); }

    static FewLayers* cube;
    static bool loaded;
};
FewLayers* SparseDensity::cube = nullptr;
bool SparseDensity::loaded = false;

TEST_F(SparseDensity, StraightLinesLieAtTheSetDensity) {
    ModelGeometry& model = cube->model;
    const double w = model.extrusion_width;
    model.infill_st_oct_rnd = 0;  // straight
    // The bed transform simplifies paths within 0.2 fine cells: each of two neighbouring lines may move
    // that far.
    const double slack = 2.0 * 0.2 * w / model.oversampling;
    for (const int v : {2, 3, 4, 5, 6, 8}) {
        const std::vector<double> gaps = line_gaps(cube->plan(cube->middle, v), 4.0 * w);
        ASSERT_GE(gaps.size(), 3u) << "infill " << v;
        for (const double gap : gaps)
            EXPECT_NEAR(gap, sparse_line_pitch_cells(v) * w, slack) << "infill " << v;
    }
}

// Extruded area of the sparse lines over the area they fill, the inside of the innermost loop. The lines
// sit on fixed rows of the grid, so a region h rows high holds h / pitch lines give or take one at each
// end: the share may differ from the line density by up to 2 pitch / h, plus a little for the line ends.
TEST_F(SparseDensity, SparseLinesCoverTheirShareOfTheInterior) {
    ModelGeometry& model = cube->model;
    const double w = model.extrusion_width;
    const std::vector<SectionSegment> section = plane_section(model, cube->centres[cube->middle]);
    // Sparse lines end where the shifted distance meets the sparse level, that far inside the outline.
    const double inset = (cube->settings.num_ISOs + model.surface_inset_mm / w +
                          0.42 * (1.25 - model.solid_loop_overlap_fraction)) *
                         w;
    const double interior = inset_area_by_chords(section, inset);
    double y_min = 0.0, y_max = 0.0;
    section_y_range(section, y_min, y_max);
    const double height = y_max - y_min - 2.0 * inset;  // of the interior, mm
    ASSERT_GT(interior, 0.0);
    struct Case {
        int pattern;  // infill_st_oct_rnd
        int infill;
        double stretch;  // path length per unit of advance along the line
    };
    for (const Case c : {Case{0, 2, 1.0}, Case{0, 3, 1.0}, Case{0, 4, 1.0}, Case{0, 5, 1.0}, Case{0, 8, 1.0},
                         Case{1, 3, kOctagonalStretch}, Case{1, 5, kOctagonalStretch}}) {
        model.infill_st_oct_rnd = c.pattern;
        const PathList paths = cube->plan(cube->middle, c.infill);
        EXPECT_EQ(length_of(paths, {PathType::Solid}), 0.0);
        const double pitch_mm = sparse_line_pitch_cells(c.infill) * w;
        const double expected = c.stretch * w / pitch_mm;
        const double share = w * length_of(paths, {PathType::SparseInfill}) / interior;
        EXPECT_NEAR(share, expected, expected * (2.0 * pitch_mm / height + 0.03))
            << "pattern " << c.pattern << " infill " << c.infill;
    }
}

}  // namespace
