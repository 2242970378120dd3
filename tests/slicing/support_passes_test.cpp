#include "slicing/support_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/model_geometry.h"
#include "support/case_names.h"

namespace {

constexpr int kSize = 40;             // coarse cells per side
constexpr float kWidthMm = 0.4f;      // extrusion width: one coarse cell
constexpr float kPartCentre = 20.0f;  // the part is a square column around the grid's centre
constexpr float kPartHalf = 6.0f;

// Signed distance (cells) to the part's square, negative inside.
float part_distance(float x, float y) {
    const float dx = std::fabs(x - kPartCentre) - kPartHalf, dy = std::fabs(y - kPartCentre) - kPartHalf;
    return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f);
}

// A hand-built layer: the part's square with its coarse distance and region ids, and support values
// `support` in the air cells of the box 4..35 (0 elsewhere, and inside the part).
struct SupportLayer {
    ModelGeometry model;
    std::vector<int> value;
    std::vector<float> distance;
    std::vector<int> regions;
    SupportPassInput input;

    explicit SupportLayer(int support) {
        model.grid_width = kSize;
        model.grid_height = kSize;
        model.extrusion_width = kWidthMm;
        model.model_support_gap_mm = 0.8f;    // 2 cells
        model.model_interface_gap_mm = 1.2f;  // 3 cells
        model.seam_corner_x = -1.0f;
        model.seam_corner_y = -1.0f;
        value.assign(kSize * kSize, 0);
        distance.resize(kSize * kSize);
        regions.resize(kSize * kSize);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const int i = x + y * kSize;
                distance[i] = part_distance(float(x), float(y));
                regions[i] = distance[i] < 0.0f ? 1 : 0;
                const bool in_box = x >= 4 && x <= 35 && y >= 4 && y <= 35;
                if (in_box && regions[i] == 0) value[i] = support;
            }
        }
        input.support_value = &value;
        input.coarse_distance = &distance;
        input.region_ids_absolute = &regions;
        input.support_map_present = true;
        input.layer_index = 5;
        input.z_mm = 2.1f;
        input.thickness_mm = 0.2f;
        input.support_style = SupportLevel::Intermediate;
        input.interface_angle_deg = 45.0f;
        input.interface_stride_mm = 0.8f;
    }

    PathList plan() {
        PathList out;
        plan_support_paths(model, input, out);
        return out;
    }
};

// Smallest distance from any point of the paths to the part, in cells.
float closest_approach(const PathList& paths) {
    float closest = 1e20f;
    for (const ToolPath& path : paths) {
        for (size_t k = 0; k + 1 < path.points.size(); k += 2)
            closest = std::min(closest, part_distance(path.points[k], path.points[k + 1]));
    }
    return closest;
}

struct PassCase {
    const char* name;
    int support;      // support value of the air cells
    int pass_count;   // 4 or 5
    int layer_index;  // 0 = first layer
    bool sheath;      // both sheath flags
    bool solid_interface;
    int expected_type;
    float gap_cells;  // the gap the pass keeps from the part
};

void PrintTo(const PassCase& c, std::ostream* out) {
    *out << c.name << " (support " << c.support << ", " << c.pass_count << " passes, layer " << c.layer_index
         << ")";
}

class SupportPassCases : public testing::TestWithParam<PassCase> {};

TEST_P(SupportPassCases, PathsKeepTheGapAndCarryThePassType) {
    const PassCase& c = GetParam();
    SupportLayer layer(c.support);
    layer.input.pass_count = c.pass_count;
    layer.input.layer_index = c.layer_index;
    layer.input.sheath_main = layer.input.sheath_interface = c.sheath;
    layer.input.solid_interface = c.solid_interface;
    const PathList paths = layer.plan();
    ASSERT_FALSE(paths.empty());
    for (const ToolPath& path : paths) {
        EXPECT_EQ(path.type, c.expected_type);
        EXPECT_EQ(path.owner_key, -1);
        EXPECT_EQ(path.region_id, 0);
        EXPECT_GE(path.point_count(), 2u);
        for (size_t k = 0; k < path.points.size(); k += 2) {
            // Inside the grown support box, never outside the grid.
            EXPECT_GE(path.points[k], 2.0f);
            EXPECT_LE(path.points[k], 38.0f);
            EXPECT_GE(path.points[k + 1], 2.0f);
            EXPECT_LE(path.points[k + 1], 38.0f);
        }
    }
    // The fill stays half a cell inside the area that lies at least the gap from the part.
    EXPECT_GE(closest_approach(paths), c.gap_cells);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, SupportPassCases,
    testing::Values(PassCase{"TopHatched", 1, 4, 5, false, false, PathType::SupportInterface, 3.0f},
                    PassCase{"TopWithSheath", 1, 4, 5, true, false, PathType::SupportInterface, 3.0f},
                    PassCase{"BodyEveryLayerAsTop", 4, 4, 5, false, false, PathType::SupportInterface, 3.0f},
                    PassCase{"InterfaceWaves", 3, 4, 5, false, false, PathType::SupportInterface, 3.0f},
                    PassCase{"InterfaceSolid", 3, 4, 5, true, true, PathType::SupportInterface, 3.0f},
                    PassCase{"InterfaceFirstLayer", 3, 4, 0, false, true, PathType::SupportInterface, 3.0f},
                    PassCase{"StackedBody", 5, 5, 5, false, false, PathType::Support, 2.0f},
                    PassCase{"StackedBodySheath", 5, 5, 5, true, false, PathType::Support, 2.0f},
                    PassCase{"StackedBodyFirstLayer", 5, 5, 0, true, false, PathType::Support, 2.0f}),
    CaseNameFrom<&PassCase::name>{});

TEST(SupportPasses, NoSupportMapGivesNoPathsWhateverTheValues) {
    SupportLayer layer(2);  // the planner's default value where no support states were read
    layer.input.support_map_present = false;
    ToolPath earlier;
    earlier.type = PathType::Perimeter;
    PathList out{earlier};
    plan_support_paths(layer.model, layer.input, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], earlier);
}

TEST(SupportPasses, NoPositiveValueGivesNoPaths) {
    for (const int support : {0, -3}) {
        SupportLayer layer(support);
        EXPECT_TRUE(layer.plan().empty()) << support;
    }
    // A grid smaller than twice the window margin: nothing either.
    SupportLayer small(0);
    small.model.grid_width = small.model.grid_height = 5;
    EXPECT_TRUE(small.plan().empty());
}

TEST(SupportPasses, StackedBodyOnlyOnTheGroupsTopLayer) {
    SupportLayer layer(5);
    layer.input.pass_count = 4;
    EXPECT_TRUE(layer.plan().empty());
}

TEST(SupportPasses, BodyValuesInTheWindowBecomeTopValues) {
    SupportLayer layer(4);
    layer.plan();
    EXPECT_EQ(std::count(layer.value.begin(), layer.value.end(), 4), 0);
    EXPECT_GT(std::count(layer.value.begin(), layer.value.end(), 1), 0);
}

TEST(SupportPasses, SortKeysFollowThePassAndTheInterfaceFlag) {
    // Intermediate: body spacing 5, so pass 3 has key 0.25 and pass 5 key 0.75; a negative style negates
    // the interface keys.
    for (const int style : {3, -3}) {
        SupportLayer layer(3);
        for (int i = 0; i < kSize * kSize; ++i) {
            if (layer.value[i] == 3 && i % kSize >= kSize / 2) layer.value[i] = 5;
        }
        layer.input.pass_count = 5;
        layer.input.support_style = style;
        const PathList paths = layer.plan();
        bool interface_seen = false, body_seen = false;
        for (const ToolPath& path : paths) {
            if (path.type == PathType::Support) {
                body_seen = true;
                EXPECT_FLOAT_EQ(path.sort_key, 0.75f);
            } else {
                interface_seen = true;
                EXPECT_FLOAT_EQ(path.sort_key, style < 0 ? -0.25f : 0.25f);
            }
        }
        EXPECT_TRUE(interface_seen && body_seen) << style;
    }
}

TEST(SupportPasses, BadSettingsAddNothingOrStayBounded) {
    SupportLayer zero_width(1);
    zero_width.model.extrusion_width = 0.0f;
    EXPECT_TRUE(zero_width.plan().empty());

    SupportLayer short_grid(1);
    short_grid.distance.resize(10);
    EXPECT_TRUE(short_grid.plan().empty());

    // Off level (body spacing 0) and a zero hatch stride: paths with finite keys, no hang.
    SupportLayer off(3);
    off.input.support_style = SupportLevel::Off;
    off.input.interface_stride_mm = 0.0f;
    off.model.model_interface_gap_mm = std::nanf("");
    const PathList paths = off.plan();
    EXPECT_FALSE(paths.empty());
    for (const ToolPath& path : paths) EXPECT_TRUE(std::isfinite(path.sort_key));
}

TEST(SupportPasses, BrimKeepsSupportOffThePartCells) {
    // A negative gap lets the support reach into the part; with brim loops the distance bound to the
    // part's cells keeps it off them (the fill stops at their edge, joins routed round a corner may touch
    // the centres of the outermost ones, a cell inside the outline).
    for (const int brim_loops : {0, 2}) {
        SupportLayer layer(1);
        layer.model.model_interface_gap_mm = -2.4f;
        layer.input.brim_loops = brim_loops;
        const PathList paths = layer.plan();
        ASSERT_FALSE(paths.empty());
        if (brim_loops > 0)
            EXPECT_GE(closest_approach(paths), -1.05f);
        else
            EXPECT_LT(closest_approach(paths), -1.5f);
    }
}

TEST(SupportPasses, SheathAddsAContourAroundTheArea) {
    // The area is a ring around the part, 31 cells outside and 18 inside: its sheath adds about 200 cells of
    // path (the sheath may be joined with the hatch lines), while the hatch moves half a cell inwards.
    float length[2] = {0.0f, 0.0f};
    for (const bool sheath : {false, true}) {
        SupportLayer layer(1);
        layer.input.sheath_interface = sheath;
        for (const ToolPath& path : layer.plan()) length[sheath] += path.length();
    }
    EXPECT_GT(length[1] - length[0], 100.0f);
}

TEST(SupportPasses, BodyWavesFlipOnTheLayerCrossingTenMillimetres) {
    const auto body_paths = [](float z_mm) {
        SupportLayer layer(5);
        layer.input.pass_count = 5;
        layer.input.z_mm = z_mm;
        return layer.plan();
    };
    const PathList below = body_paths(9.9f), crossing = body_paths(10.1f), above = body_paths(10.3f);
    ASSERT_FALSE(crossing.empty());
    EXPECT_EQ(below, above);
    EXPECT_NE(crossing, above);
}

TEST(SupportPasses, FirstLayerBodyIsHatchedAcrossTheInterfaceAngle) {
    SupportLayer layer(5);
    layer.input.pass_count = 5;
    layer.input.layer_index = 0;
    layer.input.interface_angle_deg = 30.0f;
    const PathList paths = layer.plan();
    ASSERT_FALSE(paths.empty());
    const float ux = std::cos(120.0f * 3.14159265f / 180.0f), uy = std::sin(120.0f * 3.14159265f / 180.0f);
    size_t along = 0, segments = 0;
    for (const ToolPath& path : paths) {
        for (size_t k = 0; k + 3 < path.points.size(); k += 2) {
            const float dx = path.points[k + 2] - path.points[k],
                        dy = path.points[k + 3] - path.points[k + 1];
            const float length = std::hypot(dx, dy);
            if (length < 1.0f) continue;
            ++segments;
            if (std::fabs(dx * uy - dy * ux) < 0.05f * length) ++along;
        }
    }
    EXPECT_GT(along * 2, segments);
}

}  // namespace
