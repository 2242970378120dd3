#include "slicing/slice_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "geometry/mesh_test_shapes.h"
#include "geometry/triangle_distance.h"
#include "slicing/slicing_test_models.h"
#include "support/case_names.h"

namespace {

// Records messages and whether the model lock was free when each was shown (a modal box runs the event
// loop, which must be able to take the lock).
class LockCheckingInterface : public RecordingUserInterface {
  public:
    void show_message(MessageKind kind, const std::string& text) override {
        const bool free = model_mutex.try_lock();
        if (free) model_mutex.unlock();
        lock_was_free.push_back(free);
        RecordingUserInterface::show_message(kind, text);
    }
    std::vector<bool> lock_was_free;
};

bool build_box(ModelGeometry& model, float x0, float y0, float z0, float x1, float y1, float z1) {
    return model.build_mesh(box_soup(x0, y0, z0, x1, y1, z1), {}, false, 0.0f, 1, 0.0f) > 0.0f;
}

TEST(SlicePreparation, OversamplingFromTheResolution) {
    EXPECT_EQ(oversampling_for(0.4f, 0.05f), 8);
    EXPECT_EQ(oversampling_for(0.45f, 0.1f), 5);
    EXPECT_EQ(oversampling_for(0.4f, 0.0f), 50);
    EXPECT_EQ(oversampling_for(0.4f, -1.0f), 50);
    EXPECT_EQ(oversampling_for(0.4f, 0.008f), 50);
    EXPECT_EQ(oversampling_for(0.4f, 10.0f), 1);
}

TEST(SlicePreparation, CubeGetsAnEvenPlanAGridAroundItAndBandsThatHoldItsTriangles) {
    const SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    ASSERT_TRUE(load_and_prepare(model, "xyzCalibration_cube.stl", settings));
    EXPECT_EQ(model.oversampling, 4);
    EXPECT_NEAR(*model.layer_centres.begin(), 0.15f, 1e-5f);
    EXPECT_LE(*model.layer_centres.rbegin(), model.bounds_max.z);
    const double w = model.extrusion_width;
    EXPECT_LT((model.grid_origin_x + 1) * w, model.bounds_min.x - model.far_distance);
    EXPECT_GT((model.grid_origin_x + model.grid_width - 1) * w, model.bounds_max.x + model.far_distance);
    EXPECT_LT((model.grid_origin_y + 1) * w, model.bounds_min.y - model.far_distance);
    EXPECT_GT((model.grid_origin_y + model.grid_height - 1) * w, model.bounds_max.y + model.far_distance);
    EXPECT_FLOAT_EQ(model.z_tolerance, 0.003f);
    // Every triangle within the far distance of a layer is in that layer's band.
    for (const float z : model.layer_centres) {
        const std::vector<uint32_t> band = model.triangle_bands.band_at(z);
        ASSERT_FALSE(band.empty()) << z;
        for (uint32_t i = 0; i < model.triangles.size(); ++i) {
            const MeshTriangle& t = model.triangles[i];
            if (t.z_min <= z + model.far_distance && t.z_max >= z - model.far_distance) {
                ASSERT_TRUE(std::binary_search(band.begin(), band.end(), i))
                    << "triangle " << i << " layer " << z;
            }
        }
    }
    EXPECT_TRUE(model.brim_loops_by_layer.empty());
}

// The bands as the working-set walk over the two height indexes defines them, kept as a map of sets.
static std::map<float, std::set<uint32_t>> walked_bands(const ModelGeometry& model, float t) {
    std::map<float, std::set<uint32_t>> bands;
    const float z_lo = model.triangles_by_min_z().begin()->first;
    const float z_hi = model.triangles_by_max_z().rbegin()->first;
    const float height = std::max((z_hi - z_lo) * 0.004f, 0.5f * model.far_distance + t);
    std::set<uint32_t> working;
    auto adding = model.triangles_by_min_z().begin();
    auto removing = model.triangles_by_max_z().begin();
    for (float r = 0.0f;;) {
        const float n = r + height;
        for (; adding != model.triangles_by_min_z().end() && adding->first <= model.far_distance + n;
             ++adding)
            working.insert(adding->second);
        for (; removing != model.triangles_by_max_z().end() && removing->first < r - model.far_distance;
             ++removing)
            working.erase(removing->second);
        bands.emplace(n, working);
        if (!(z_hi > n)) return bands;
        r = n;
    }
}

TEST(SlicePreparation, BandsHoldTheTrianglesOfTheWorkingSetWalk) {
    for (const char* name : {"teapot_open_edges.stl", "Tolerance_6shells.stl"}) {
        const SliceSettings settings = quick_slice_settings();
        ModelGeometry model;
        ASSERT_TRUE(load_and_prepare(model, name, settings)) << name;
        const std::map<float, std::set<uint32_t>> expected = walked_bands(model, settings.layer_thickness_mm);
        ASSERT_EQ(model.triangle_bands.size(), expected.size()) << name;
        size_t band = 0;
        for (const auto& [top, triangles] : expected) {
            EXPECT_EQ(model.triangle_bands.top(band), top) << name;
            const std::vector<uint32_t> stored = model.triangle_bands.band(band);
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), triangles.begin(), triangles.end()))
                << name << " band " << band;
            ++band;
        }
        // Lookups by layer height, between the bands and beyond the last one.
        std::vector<float> heights(model.layer_centres.begin(), model.layer_centres.end());
        for (const auto& [top, triangles] : expected) heights.insert(heights.end(), {top, top + 1e-4f});
        for (const float z : heights) {
            const auto found = expected.lower_bound(z);
            const std::vector<uint32_t> stored = model.triangle_bands.band_at(z);
            if (found == expected.end()) {
                EXPECT_TRUE(stored.empty()) << name << " z " << z;
                continue;
            }
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), found->second.begin(), found->second.end()))
                << name << " z " << z;
        }
    }
}

TEST(SlicePreparation, BrimLoopsTaperOrStayFull) {
    struct Case {
        float brim_ht_mm;
        std::vector<int32_t> expected;
    };
    // 0.3 mm layers, 0.5 mm cells, a 2 mm brim: 4 loops at the bottom.
    const Case cases[] = {{-0.7f, {4, 4}}, {0.1f, {4}}, {1.0f, {4, 1}}};
    for (const Case& c : cases) {
        SliceSettings settings = quick_slice_settings();
        settings.brim_mm = 2.0f;
        settings.brim_ht_mm = c.brim_ht_mm;
        ModelGeometry model;
        ASSERT_TRUE(build_box(model, 0, 0, 0, 10, 10, 5));
        std::vector<float> overhang;
        int32_t width = 0;
        prepare_slicing(model, overhang, width, settings, {});
        EXPECT_EQ(model.brim_loops_by_layer, c.expected) << "brim height " << c.brim_ht_mm;
    }
}

TEST(SlicePreparation, OverhangGridOfAThinPlateWithVerticalSides) {
    // A plate thinner than one layer: its vertical sides count as first-layer faces but have no plane
    // height over a grid point; its top is the highest surface over every point it covers.
    SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    ASSERT_TRUE(build_box(model, 0, 0, 0, 6, 4, 0.2f));
    std::vector<float> overhang;
    int32_t width = 0;
    prepare_slicing(model, overhang, width, settings, {});
    ASSERT_EQ(width, model.grid_width);
    ASSERT_EQ(overhang.size(), static_cast<size_t>(model.grid_width) * model.grid_height);
    int covered = 0;
    for (const float z : overhang) {
        ASSERT_TRUE(std::isfinite(z));
        if (z > -1e9f) {
            EXPECT_NEAR(z, static_cast<float>(model.bounds_max.z), 1e-4f);
            ++covered;
        }
    }
    // The plate spans 6 x 4 mm: 13 x 9 grid points of 0.5 mm, give or take the edges.
    EXPECT_GE(covered, 11 * 7);
    EXPECT_LE(covered, 13 * 9);
}

// Preparation shares the footprint, the overhang grid's rows and its candidate triangles among threads:
// every thread count gives the same grid (bit for bit, so also which of 0 and -0 a cell keeps), the same
// bands and the same prime walls, also when the grid and the walls are left for later and built
// afterwards. The models are prepared turned, with a brim, at two overhang angles.
TEST(SlicePreparation, AnyThreadCountPreparesTheSameGridBandsAndWalls) {
    for (const char* name : {"BridgeTest.stl", "teapot_open_edges.stl", "Tolerance_6shells.stl"}) {
        for (const float angle : {45.0f, 80.0f}) {
            SliceSettings settings = quick_slice_settings();
            settings.support_angle = angle;
            settings.brim_mm = 2.0f;
            settings.extrusion_width = 0.35f;
            std::vector<float> first_grid;
            std::vector<std::vector<uint32_t>> first_bands;
            std::vector<std::vector<float>> first_walls;
            const std::pair<int, bool> runs[] = {{1, false}, {2, false}, {8, false}, {1, true}, {8, true}};
            for (const auto& [threads, later] : runs) {
                ModelGeometry model;
                ASSERT_GT(model.load_file(test_data_path(name), false), 0.0f) << name;
                model.set_angle(33);
                std::vector<float> grid;
                int32_t width = 0;
                PreparedSurfaces surfaces;
                ASSERT_TRUE(prepare_slicing(model, grid, width, settings, {}, SliceScope::model_layers,
                                            threads, later ? &surfaces : nullptr)
                                .prepared());
                if (later) {
                    ASSERT_TRUE(surfaces.pending);
                    EXPECT_TRUE(grid.empty());
                    EXPECT_TRUE(!model.prime_walls || model.prime_walls->empty());
                    build_prepared_surfaces(model, surfaces, grid, threads);
                }
                std::vector<std::vector<uint32_t>> bands;
                for (size_t k = 0; k < model.triangle_bands.size(); ++k) {
                    const std::vector<uint32_t> band = model.triangle_bands.band(k);
                    bands.emplace_back(band.begin(), band.end());
                }
                std::vector<std::vector<float>> walls;
                for (const ToolPath& wall : *model.prime_walls) walls.push_back(wall.points);
                if (threads == 1 && !later) {
                    ASSERT_FALSE(walls.empty()) << name;
                    ASSERT_TRUE(std::any_of(grid.begin(), grid.end(), [](float z) { return z > -1e9f; }));
                    first_grid = grid, first_bands = bands, first_walls = walls;
                    continue;
                }
                ASSERT_EQ(grid.size(), first_grid.size());
                EXPECT_EQ(std::memcmp(grid.data(), first_grid.data(), grid.size() * sizeof(float)), 0)
                    << name << " " << angle << " threads " << threads << " later " << later;
                EXPECT_EQ(bands, first_bands) << name << " threads " << threads << " later " << later;
                EXPECT_EQ(walls, first_walls) << name << " threads " << threads << " later " << later;
            }
        }
    }
}

// The prime walls go round the footprint one and a half widths apart, the first half a spacing beyond the
// brim and the inflation of the raft and the support and one more width (here 2 mm of raft inflation: 2.5
// mm), built now or left for later.
TEST(SlicePreparation, PrimeWallsLieBeyondTheInflation) {
    SliceSettings settings = quick_slice_settings();
    settings.inflate_raft_mm = 2.0f;
    settings.inflate_support_mm = 0.0f;
    for (const bool later : {false, true}) {
        ModelGeometry model;
        ASSERT_TRUE(build_box(model, 0, 0, 0, 10, 10, 3));
        std::vector<float> grid;
        int32_t width = 0;
        PreparedSurfaces surfaces;
        ASSERT_TRUE(prepare_slicing(model, grid, width, settings, {}, SliceScope::model_layers, 1,
                                    later ? &surfaces : nullptr)
                        .prepared());
        if (later) build_prepared_surfaces(model, surfaces, grid);
        ASSERT_TRUE(model.prime_walls);
        ASSERT_EQ(model.prime_walls->size(), 4u) << later;
        for (size_t i = 0; i < 4; ++i) {
            const ToolPath& wall = (*model.prime_walls)[i];
            ASSERT_GT(wall.point_count(), 8u);
            double sum = 0.0;
            for (size_t p = 0; p < wall.point_count(); ++p) {
                const double dx = std::max(0.0, std::fabs(wall.points[2 * p]) - 5.0);
                const double dy = std::max(0.0, std::fabs(wall.points[2 * p + 1]) - 5.0);
                sum += std::sqrt(dx * dx + dy * dy);
            }
            // Cells of 0.5 mm and the whole-cell centring allow about a cell of error.
            EXPECT_NEAR(sum / static_cast<double>(wall.point_count()),
                        (static_cast<double>(i) + 0.5) * 0.75 + 2.5, 0.6)
                << "wall " << i << " later " << later;
        }
    }
}

// Left for later without the overhang heights, the surfaces are the same prime walls and an empty grid.
TEST(SlicePreparation, SurfacesWithoutOverhangHeightsAreTheSameWalls) {
    SliceSettings settings = quick_slice_settings();
    settings.brim_mm = 2.0f;
    std::vector<std::vector<float>> walls[2];
    for (const bool later : {false, true}) {
        ModelGeometry model;
        ASSERT_GT(model.load_file(test_data_path("BridgeTest.stl"), false), 0.0f);
        std::vector<float> grid = {1.0f, 2.0f};
        int32_t width = 0;
        PreparedSurfaces surfaces;
        ASSERT_TRUE(prepare_slicing(model, grid, width, settings, {}, SliceScope::model_layers, 2,
                                    later ? &surfaces : nullptr)
                        .prepared());
        if (later) {
            surfaces.overhang_heights = false;
            build_prepared_surfaces(model, surfaces, grid, 2);
            EXPECT_TRUE(grid.empty());
        } else {
            EXPECT_EQ(grid.size(),
                      static_cast<size_t>(model.grid_width) * static_cast<size_t>(model.grid_height));
        }
        for (const ToolPath& wall : *model.prime_walls) walls[later].push_back(wall.points);
    }
    ASSERT_FALSE(walls[0].empty());
    EXPECT_EQ(walls[1], walls[0]);
}

// A flat square at Z 0 holds no layer: preparing its layers is refused, while preparing only the raft
// under it plans no layer, shows nothing, and keeps the square's heights (0) as the raft's footprint.
TEST(SlicePreparation, AFlatMeshIsPreparedForItsRaftOnly) {
    // Four triangles fanned from the centre (a mesh needs at least four).
    const std::vector<float> square = {4, 4, 0, 0, 0, 0, 8, 0, 0, 4, 4, 0, 8, 0, 0, 8, 8, 0,
                                       4, 4, 0, 8, 8, 0, 0, 8, 0, 4, 4, 0, 0, 8, 0, 0, 0, 0};
    const SliceSettings settings = quick_slice_settings();
    for (const SliceScope scope : {SliceScope::model_layers, SliceScope::raft_only}) {
        LockCheckingInterface ui;
        ModelGeometry model;
        ASSERT_GT(model.build_mesh(square, {}, false, 0.0f, 1, 0.0f), 0.0f);
        std::vector<float> overhang;
        int32_t width = 0;
        const SlicePreparation result = prepare_slicing(model, overhang, width, settings, {}, scope);
        EXPECT_TRUE(model.layer_centres.empty());
        EXPECT_TRUE(model.layer_boundaries.empty());
        if (scope == SliceScope::model_layers) {
            EXPECT_TRUE(result.refused);
            EXPECT_NE(result.refusal.find("holds no layer of that thickness"), std::string::npos);
            EXPECT_EQ(ui.messages.size(), 1u);
            continue;
        }
        EXPECT_TRUE(result.prepared());
        EXPECT_TRUE(ui.messages.empty());
        ASSERT_EQ(overhang.size(), static_cast<size_t>(model.grid_width) * model.grid_height);
        const int covered = static_cast<int>(std::count(overhang.begin(), overhang.end(), 0.0f));
        // 8 x 8 mm: 17 x 17 grid points of 0.5 mm, give or take the edges.
        EXPECT_GE(covered, 15 * 15);
        EXPECT_LE(covered, 17 * 17);
        EXPECT_EQ(covered + std::count(overhang.begin(), overhang.end(), -1e10f),
                  static_cast<std::ptrdiff_t>(overhang.size()));
    }
}

TEST(SlicePreparation, UnevenJointPlanWarnsAfterTheLockIsReleased) {
    LockCheckingInterface ui;
    const SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    ASSERT_TRUE(build_box(model, 0, 0, 0, 10, 10, 2));
    std::set<float> joint = {0.0f, 0.3f, 0.4f, 0.7f, 1.0f, 1.3f, 1.6f, 1.9f, 2.2f};
    std::vector<float> overhang;
    int32_t width = 0;
    prepare_slicing(model, overhang, width, settings, joint);
    joint.erase(2.2f);  // the joint plan is taken up to half a layer above the model's top
    EXPECT_EQ(model.layer_boundaries, joint);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.message_kinds[0], MessageKind::alert);
    EXPECT_EQ(ui.messages[0].rfind("Possible layer thickness problem:\nmin: 0.100000\navg: ", 0), 0u)
        << ui.messages[0];
    EXPECT_TRUE(ui.lock_was_free[0]);

    // An even plan warns about nothing; a joint plan ending below the model is ignored.
    ModelGeometry even;
    ASSERT_TRUE(build_box(even, 0, 0, 0, 10, 10, 2));
    prepare_slicing(even, overhang, width, settings, {0.0f, 0.3f, 0.6f});
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_NEAR(*even.layer_boundaries.rbegin(), 2.1f, 1e-4f);
}

TEST(SlicePreparation, LayerThicknessAlertText) {
    EXPECT_EQ(layer_thickness_alert({0.0f, 0.3f, 0.6f, 0.9f}, 0.3f, 0.0f), "");
    // The bottom layer never counts, however thick.
    EXPECT_EQ(layer_thickness_alert({0.0f, 2.0f, 2.3f}, 0.3f, 0.0f), "");
    EXPECT_EQ(
        layer_thickness_alert({0.0f, 0.5f, 1.0f}, 0.3f, 0.0f),
        "Possible layer thickness problem:\nmin: 0.500000\navg: 0.500000\nmax: 0.500000\nstd: 0.000000");
}

struct RefusalCase {
    const char* what;
    float box_mm;  // side of the cube
    void (*change)(SliceSettings&);
    const char* says;  // a piece of the refusal's text
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.what << " (" << c.box_mm << " mm cube)";
}

class SlicePreparationRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Settings that give nothing to slice, or a grid that cannot be held, are refused before any grid is
// allocated: no layers, no bands, no grid, and the user is told once, with the lock released.
TEST_P(SlicePreparationRefusal, RefusesWithAMessageAndKeepsNothing) {
    const RefusalCase& c = GetParam();
    LockCheckingInterface ui;
    SliceSettings settings = quick_slice_settings();
    c.change(settings);
    ModelGeometry model;
    ASSERT_TRUE(build_box(model, 0, 0, 0, c.box_mm, c.box_mm, 2));
    std::vector<float> overhang = {1.0f};
    int32_t width = 7;
    const SlicePreparation result = prepare_slicing(model, overhang, width, settings, {});
    EXPECT_TRUE(result.refused);
    EXPECT_FALSE(result.prepared());
    EXPECT_NE(result.refusal.find(c.says), std::string::npos) << result.refusal;
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], result.refusal);
    EXPECT_EQ(ui.message_kinds[0], MessageKind::alert);
    EXPECT_TRUE(ui.lock_was_free[0]);
    EXPECT_TRUE(model.layer_centres.empty());
    EXPECT_TRUE(model.layer_boundaries.empty());
    EXPECT_TRUE(model.brim_loops_by_layer.empty());
    EXPECT_EQ(model.grid_width, 0);
    EXPECT_EQ(model.grid_height, 0);
    EXPECT_TRUE(overhang.empty());
    EXPECT_EQ(width, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SlicePreparationRefusal,
    ::testing::Values(
        RefusalCase{"no width", 10, [](SliceSettings& s) { s.extrusion_width = 0.0f; },
                    "extrusion width of 0 mm"},
        RefusalCase{"no thickness", 10, [](SliceSettings& s) { s.layer_thickness_mm = 0.0f; },
                    "layer thickness of 0 mm"},
        RefusalCase{"NaN thickness", 10, [](SliceSettings& s) { s.layer_thickness_mm = std::nanf(""); },
                    "layer thickness must be above 0"},
        RefusalCase{"infinite width", 10, [](SliceSettings& s) { s.extrusion_width = INFINITY; },
                    "extrusion width must be above 0"},
        RefusalCase{"wider than the model", 10, [](SliceSettings& s) { s.extrusion_width = 15.0f; },
                    "wider than the whole model (14.2829 mm across)"},
        // An even plan of this would never reach the top.
        RefusalCase{"ten million layers", 10, [](SliceSettings& s) { s.layer_thickness_mm = 1e-7f; },
                    "more than ten million layers"},
        RefusalCase{"thicker than the model", 10, [](SliceSettings& s) { s.layer_thickness_mm = 1e20f; },
                    "holds no layer of that thickness"},
        // 40 mm at oversampling 50: about 190 x 190 coarse cells, 90 million fine cells.
        RefusalCase{"too fine a resolution", 40, [](SliceSettings& s) { s.oversample_res_mm = 0.0f; },
                    "fine cells"},
        // 20 mm at the narrowest width the style allows: about 6000 x 6000 cells.
        RefusalCase{"too narrow a width", 20, [](SliceSettings& s) { s.extrusion_width = 0.005f; },
                    "fine cells"},
        RefusalCase{"endless brim", 10, [](SliceSettings& s) { s.brim_mm = 1e20f; }, "fine cells"},
        RefusalCase{"endless inflation", 10, [](SliceSettings& s) { s.inflate_support_mm = 3e38f; },
                    "fine cells"}),
    CaseNameFrom<&RefusalCase::what>{});

// Large prints stay possible: a 250 mm part at 0.4 mm width and 0.05 mm resolution fits.
TEST(SlicePreparation, ALargePrintAtAFineResolutionIsPrepared) {
    RecordingUserInterface ui;
    SliceSettings settings = quick_slice_settings();
    settings.extrusion_width = 0.4f;
    settings.oversample_res_mm = 0.05f;
    ModelGeometry model;
    ASSERT_TRUE(build_box(model, 0, 0, 0, 250, 250, 1));
    std::vector<float> overhang;
    int32_t width = 0;
    const SlicePreparation result = prepare_slicing(model, overhang, width, settings, {});
    EXPECT_TRUE(result.prepared()) << result.refusal;
    EXPECT_EQ(result.oversampling, 8);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(model.layer_centres.empty());
    EXPECT_GT(int64_t{model.grid_width} * model.grid_height * 64, int64_t{1} << 24);
}

// A wall (skin) thicker than the model counts as the model's diagonal: the same grid and far distance
// whether it is 1e20 mm or the diagonal itself, and a wall below the diagonal is kept as it is.
TEST(SlicePreparation, AWallThickerThanTheModelCountsAsItsDiagonal) {
    RecordingUserInterface ui;
    struct Prepared {
        float wall, far;
        int32_t grid_width, origin_x;
    };
    auto prepared = [](float wall_mm) {
        SliceSettings settings = quick_slice_settings();
        settings.wall_thickness = wall_mm;
        ModelGeometry model;
        EXPECT_TRUE(build_box(model, 0, 0, 0, 10, 10, 2));
        std::vector<float> overhang;
        int32_t width = 0;
        EXPECT_TRUE(prepare_slicing(model, overhang, width, settings, {}).prepared());
        return Prepared{model.wall_thickness, model.far_distance, model.grid_width, model.grid_origin_x};
    };
    const float diagonal = static_cast<float>(std::sqrt(10.0 * 10.0 + 10.0 * 10.0 + 2.0 * 2.0));
    const Prepared endless = prepared(1e20f);
    const Prepared exact = prepared(diagonal);
    EXPECT_FLOAT_EQ(endless.wall, diagonal);
    EXPECT_EQ(endless.far, exact.far);
    EXPECT_EQ(endless.grid_width, exact.grid_width);
    EXPECT_EQ(endless.origin_x, exact.origin_x);
    EXPECT_EQ(prepared(3.5f).wall, 3.5f);
    EXPECT_TRUE(ui.messages.empty());
}

TEST(TriangleDistance, FaceEdgeAndCornerFeatures) {
    ModelGeometry model;
    ASSERT_TRUE(build_box(model, 0, 0, 0, 10, 10, 10));
    // The nearest of all triangles gives the box's signed distance.
    auto box_distance = [&](const Vector3d& p) {
        double best = 1e30;
        for (uint32_t i = 0; i < model.triangles.size(); ++i) {
            const double d = closest_point_on_triangle(model, p, i);
            if (std::fabs(d) < std::fabs(best)) best = d;
        }
        return best;
    };
    const Vector3d c = model.bounds_min;                             // the box is centred when built
    EXPECT_NEAR(box_distance(c + Vector3d(5, 5, 9.5)), -0.5, 1e-9);  // just under the top face
    EXPECT_NEAR(box_distance(c + Vector3d(5, 5, 11)), 1.0, 1e-9);
    EXPECT_NEAR(box_distance(c + Vector3d(-3, 5, -4)), 5.0, 1e-9);               // beyond an edge
    EXPECT_NEAR(box_distance(c + Vector3d(12, 12, 12)), std::sqrt(12.0), 1e-9);  // beyond a corner
    std::vector<double> distances;
    closest_point_on_triangle(model, {c + Vector3d(5, 5, 11), c + Vector3d(5, 5, 12)}, 0, distances);
    EXPECT_EQ(distances.size(), 2u);
}

}  // namespace
