#include "slicing/layer_planner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "platform/threads.h"
#include "slicing/layer_cut.h"
#include "slicing/slicing_test_models.h"

namespace {

// Wider cells and thicker layers than the other slicing tests: every layer of a model is planned here,
// also in the sanitizer build.
SliceSettings coarse_settings() {
    SliceSettings settings = quick_slice_settings();
    settings.layer_thickness_mm = 0.5f;
    settings.extrusion_width = 0.7f;
    settings.oversample_res_mm = 0.175f;
    settings.wall_thickness = 1.0f;
    return settings;
}

// A prepared model with every layer cut.
struct SlicedModel {
    ModelGeometry model;
    SliceSettings settings = coarse_settings();
    std::vector<float> centres;

    // Loads and prepares tests/data/<name> and cuts every layer, or only every `stride`-th one.
    bool load(const char* name, size_t stride = 1) {
        if (!load_and_prepare(model, name, settings)) return false;
        centres.assign(model.layer_centres.begin(), model.layer_centres.end());
        for (size_t i = 0; i < centres.size(); i += stride)
            slice_layer(model, centres[i], static_cast<int32_t>(i), settings.layer_thickness_mm,
                        settings.num_ISOs, settings.infill_style);
        return !model.region_layers.empty();
    }

    LayerPlanArguments arguments(size_t index, uint32_t seed) const {
        LayerPlanArguments a;
        a.z_mm = centres[index];
        a.thickness_mm = settings.layer_thickness_mm;
        a.loops = static_cast<int>(settings.num_ISOs);
        a.infill = settings.infill_style;
        a.destring_min_mm = 1.0f;
        a.parity = index % 2 == 1;
        a.index = static_cast<int>(index);
        for (uint32_t k = 0; k < 4; ++k)
            a.words[k] = seed * 2654435761u + k * 40503u + static_cast<uint32_t>(index);
        return a;
    }

    // Plans every `stride`-th layer (the others stay empty).
    std::vector<PathList> plan_all(uint32_t seed, size_t stride = 1) const {
        std::vector<PathList> layers(centres.size());
        for (size_t i = 0; i < centres.size(); i += stride)
            plan_layer_paths(model, arguments(i, seed), layers[i]);
        return layers;
    }
};

// How far the end of a perimeter stays from its start: the smallest distance from a point of the first
// quarter of the path to the segments of its last quarter (the seam tucks at both ends turn into the part,
// so the end points themselves lie apart).
double closing_gap(const ToolPath& path) {
    const size_t n = path.point_count();
    const size_t quarter = std::max<size_t>(2, (n + 3) / 4);
    std::vector<SectionSegment> tail;
    for (size_t j = n > quarter ? n - quarter : 0; j + 1 < n; ++j)
        tail.push_back(
            {path.points[2 * j], path.points[2 * j + 1], path.points[2 * j + 2], path.points[2 * j + 3]});
    double best = 1e30;
    for (size_t i = 0; i < std::min(quarter, n); ++i)
        best = std::min(best, distance_to_section(tail, path.points[2 * i], path.points[2 * i + 1]));
    return best;
}

// Checks every planned layer of `sliced` (empty lists are skipped): each point lies inside the layer's
// section grown by half an extrusion width, and each perimeter is closed and counter-clockwise. Returns
// the number of perimeters seen.
int check_layers(const SlicedModel& sliced, std::vector<PathList> layers) {
    const ModelGeometry& model = sliced.model;
    const double half_width = 0.5 * model.extrusion_width;
    const double slack = model.extrusion_width / model.oversampling;  // raster and simplification
    int perimeters = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].empty()) continue;
        to_stored_frame(model, layers[i]);
        const std::vector<SectionSegment> section = plane_section(model, sliced.centres[i]);
        for (const ToolPath& path : layers[i]) {
            for (size_t k = 0; k < path.point_count(); ++k) {
                const double x = path.points[2 * k], y = path.points[2 * k + 1];
                if (inside_section(section, x, y)) continue;
                EXPECT_LE(distance_to_section(section, x, y), half_width + slack)
                    << "layer " << i << " type " << path.type << " point " << k;
                if (::testing::Test::HasFailure()) return perimeters;
            }
            if (path.type != PathType::Perimeter) continue;
            ++perimeters;
            EXPECT_GE(path.point_count(), 3u);
            EXPECT_GT(signed_area(path), 0.0) << "layer " << i;
            EXPECT_LE(closing_gap(path), model.extrusion_width) << "layer " << i;
        }
    }
    return perimeters;
}

class LayerPlannerOnCube : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        cube = new SlicedModel;
        loaded = cube->load("xyzCalibration_cube.stl");
    }
    static void TearDownTestSuite() {
        delete cube;
        cube = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(loaded); }

    static SlicedModel* cube;
    static bool loaded;
};
SlicedModel* LayerPlannerOnCube::cube = nullptr;
bool LayerPlannerOnCube::loaded = false;

TEST_F(LayerPlannerOnCube, PathsLieInsideTheSectionAndPerimetersAreClosedCounterClockwise) {
    const std::vector<PathList> layers = cube->plan_all(1);
    for (size_t i = 0; i < layers.size(); ++i) {
        int perimeters = 0;
        for (const ToolPath& path : layers[i]) perimeters += path.type == PathType::Perimeter;
        EXPECT_GE(perimeters, 1) << "layer " << i;
    }
    check_layers(*cube, layers);
}

// Distance from (x, y) to the nearest segment of the paths of `type`.
double distance_to_paths(const PathList& paths, int32_t type, double x, double y) {
    std::vector<SectionSegment> segments;
    for (const ToolPath& path : paths) {
        if (path.type != type) continue;
        for (size_t k = 0; k + 1 < path.point_count(); ++k)
            segments.push_back(
                {path.points[2 * k], path.points[2 * k + 1], path.points[2 * k + 2], path.points[2 * k + 3]});
    }
    return distance_to_section(segments, x, y);
}

TEST_F(LayerPlannerOnCube, BottomAndTopLayersAreCoveredWithSolidInfill) {
    const ModelGeometry& model = cube->model;
    const double w = model.extrusion_width;
    const double inner = (cube->settings.num_ISOs + 1.0) * w;  // inside the innermost loop
    for (const size_t i : {size_t{0}, cube->centres.size() - 1}) {
        PathList out;
        plan_layer_paths(model, cube->arguments(i, 1), out);
        to_stored_frame(model, out);
        const std::vector<SectionSegment> section = plane_section(model, cube->centres[i]);
        int samples = 0;
        for (double y = model.bounds_min.y; y <= model.bounds_max.y; y += 0.37) {
            for (double x = model.bounds_min.x; x <= model.bounds_max.x; x += 0.37) {
                if (!inside_section(section, x, y) || distance_to_section(section, x, y) < inner) continue;
                ++samples;
                ASSERT_LE(distance_to_paths(out, PathType::Solid, x, y), 0.75 * w)
                    << "layer " << i << " at " << x << ", " << y;
            }
        }
        EXPECT_GT(samples, 100) << "layer " << i;
    }
}

TEST_F(LayerPlannerOnCube, SameWordsGiveSamePathsOnOneOrManyThreads) {
    const size_t stride = 3;
    const std::vector<PathList> first = cube->plan_all(5, stride);
    ASSERT_EQ(first, cube->plan_all(5, stride));

    struct Worker {
        const SlicedModel* sliced;
        std::vector<PathList>* layers;
        size_t start, step;  // layers start, start + step, ...
    };
    std::vector<PathList> threaded(cube->centres.size());
    const size_t thread_count = 4;
    std::vector<Worker> workers;
    for (size_t t = 0; t < thread_count; ++t)
        workers.push_back({cube, &threaded, t * stride, thread_count * stride});
    {
        std::vector<std::unique_ptr<Thread>> threads;
        for (Worker& worker : workers)
            threads.push_back(std::make_unique<Thread>(
                [](void* argument) {
                    const Worker& w = *static_cast<const Worker*>(argument);
                    for (size_t i = w.start; i < w.layers->size(); i += w.step)
                        plan_layer_paths(w.sliced->model, w.sliced->arguments(i, 5), (*w.layers)[i]);
                },
                &worker));
        for (auto& thread : threads) thread->join();
    }
    EXPECT_EQ(first, threaded);
}

TEST_F(LayerPlannerOnCube, LayersAboveTheModelOrItsMapsPlanNothing) {
    const ModelGeometry& model = cube->model;
    const float above_maps = *model.layer_centres.rbegin() + 10.0f * model.z_tolerance;
    const float above_top = static_cast<float>(model.bounds_max.z) + 1.0f;
    for (const float z : {above_maps, above_top, 1e9f}) {
        LayerPlanArguments arguments = cube->arguments(0, 1);
        arguments.z_mm = z;
        PathList out(3);
        EXPECT_EQ(plan_layer_paths(model, arguments, out), 0) << z;
        EXPECT_TRUE(out.empty()) << z;
    }
    // A model that was never cut plans nothing either.
    ModelGeometry unsliced;
    ASSERT_TRUE(load_and_prepare(unsliced, "xyzCalibration_cube.stl", cube->settings));
    PathList out(1);
    EXPECT_EQ(plan_layer_paths(unsliced, cube->arguments(0, 1), out), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(LayerPlannerOnCube, WorkspaceCountsCellsAndDefaultsMissingSupport) {
    const ModelGeometry& model = cube->model;
    ASSERT_TRUE(model.support_layers.empty());
    LayerWorkspace ws;
    const size_t middle = cube->centres.size() / 2;
    ASSERT_TRUE(prepare_layer_workspace(model, cube->arguments(middle, 1), ws));
    const size_t cells = static_cast<size_t>(model.grid_width) * model.grid_height;
    ASSERT_EQ(ws.region_ids.size(), cells);
    EXPECT_GT(ws.model_cells, 0);
    EXPECT_LE(ws.min_x, ws.max_x);
    EXPECT_EQ(ws.support_passes, 4);
    for (size_t i = 0; i < cells; ++i) {
        ASSERT_EQ(ws.support_value[i], 2);
        ASSERT_EQ(ws.support_states[i], 1);
    }
    // The cube's section is close to its area in cells.
    const double area = section_area(plane_section(model, cube->centres[middle]));
    const double cell_area = static_cast<double>(model.extrusion_width) * model.extrusion_width;
    EXPECT_NEAR(ws.model_cells * cell_area, area, 0.1 * area);

    PathList out;
    EXPECT_EQ(plan_layer_paths(model, cube->arguments(middle, 1), out), ws.model_cells);
    for (const ToolPath& path : out) {
        EXPECT_NE(path.type, PathType::Support);
        EXPECT_NE(path.type, PathType::SupportInterface);
    }
}

// One workspace reused for layer after layer, in any order, across a layer that plans nothing and a model
// with another grid, gives exactly the paths of fresh workspaces.
TEST_F(LayerPlannerOnCube, ReusedWorkspaceGivesTheSamePathsAsFreshOnes) {
    SlicedModel six;
    ASSERT_TRUE(six.load("Tolerance_6shells.stl", 14));
    ASSERT_NE(six.model.grid_width, cube->model.grid_width);
    const std::vector<PathList> fresh_cube = cube->plan_all(7);
    const std::vector<PathList> fresh_six = six.plan_all(7, 14);

    // The cube's even layers upwards, then its odd layers downwards: every layer, the top one included,
    // follows another with different neighbours.
    const size_t count = cube->centres.size();
    std::vector<size_t> order;
    for (size_t i = 0; i < count; i += 2) order.push_back(i);
    for (size_t i = count; i-- > 0;)
        if (i % 2 != 0) order.push_back(i);
    LayerWorkspace workspace;
    std::vector<PathList> reused_cube(count), reused_six(six.centres.size());
    size_t next_six = 0;  // six-shell layers 0, 14, 28, ... planned between the cube's
    for (const size_t i : order) {
        plan_layer_paths(cube->model, cube->arguments(i, 7), reused_cube[i], workspace);
        if (i % 6 == 0 && next_six < six.centres.size()) {
            plan_layer_paths(six.model, six.arguments(next_six, 7), reused_six[next_six], workspace);
            next_six += 14;
        }
        if (i % 10 == 0) {
            LayerPlanArguments above = cube->arguments(i, 7);
            above.z_mm = static_cast<float>(cube->model.bounds_max.z) + 1.0f;
            PathList none(1);
            EXPECT_EQ(plan_layer_paths(cube->model, above, none, workspace), 0);
            EXPECT_TRUE(none.empty());
        }
    }
    for (; next_six < six.centres.size(); next_six += 14)
        plan_layer_paths(six.model, six.arguments(next_six, 7), reused_six[next_six], workspace);
    EXPECT_EQ(fresh_cube, reused_cube);
    EXPECT_EQ(fresh_six, reused_six);
}

// A reused workspace keeps its fine field from layer to layer and writes again only the cells that may
// differ: the layer's own other values and the window reported as changed since (as the crown burns
// report theirs). Whatever was scribbled into that window is gone, the field is always a fresh
// workspace's, and outside the window every cell holds the fill.
TEST_F(LayerPlannerOnCube, KeptFieldIsRewrittenWhereverItWasChanged) {
    const ModelGeometry& model = cube->model;
    std::mt19937 random(3);
    LayerWorkspace reused;
    const size_t count = cube->centres.size();
    int narrow = 0;
    for (size_t step = 0; step < 2 * count; ++step) {
        const size_t i = (step * 7) % count;
        LayerWorkspace fresh;
        ASSERT_TRUE(prepare_layer_workspace(model, cube->arguments(i, 1), fresh));
        ASSERT_TRUE(prepare_layer_workspace(model, cube->arguments(i, 1), reused));
        const std::vector<float>& field = reused.fine_distance;
        ASSERT_EQ(field.size(), fresh.fine_distance.size());
        ASSERT_EQ(std::memcmp(field.data(), fresh.fine_distance.data(), field.size() * sizeof(float)), 0)
            << "layer " << i << " step " << step;
        const LayerWorkspace::KeptField& kept = reused.kept_field;
        ASSERT_TRUE(kept.known);
        const int fine_width = reused.width * reused.oversampling;
        const int fine_height = reused.height * reused.oversampling;
        const float fill = static_cast<float>(kept.fill);
        for (int y = 0; y < fine_height; ++y) {
            for (int x = 0; x < fine_width; ++x) {
                if (x >= kept.written.x0 && x <= kept.written.x1 && y >= kept.written.y0 &&
                    y <= kept.written.y1)
                    continue;
                ASSERT_EQ(std::bit_cast<uint32_t>(field[x + static_cast<size_t>(y) * fine_width]),
                          std::bit_cast<uint32_t>(fill))
                    << "layer " << i << " cell " << x << ", " << y;
            }
        }
        if ((kept.written.x1 - kept.written.x0 + 1) * (kept.written.y1 - kept.written.y0 + 1) <
            fine_width * fine_height * 3 / 4)
            ++narrow;

        const int x0 = static_cast<int>(random() % fine_width) - 5,
                  y0 = static_cast<int>(random() % fine_height) - 5;
        const CellWindow scribble{x0, x0 + static_cast<int>(random() % 40), y0,
                                  y0 + static_cast<int>(random() % 40)};
        for (int y = std::max(scribble.y0, 0); y <= std::min(scribble.y1, fine_height - 1); ++y)
            for (int x = std::max(scribble.x0, 0); x <= std::min(scribble.x1, fine_width - 1); ++x)
                reused.fine_distance[x + static_cast<size_t>(y) * fine_width] =
                    static_cast<float>(random() % 9) - 4.0f;
        reused.kept_field.written = kept.written.hull(scribble);
    }
    EXPECT_GT(narrow, static_cast<int>(count));
}

// A worker taking layer after layer upwards finds its own field in the last layer's grid above and its
// grid below in the last layer's own field: what it keeps from the last layer gives exactly the paths of
// fresh workspaces, in an order that now and then steps back (the kept grids then differ), across a
// layer that plans nothing and a layer of another model.
TEST_F(LayerPlannerOnCube, LayerAfterLayerWithOneWorkspaceGivesTheFreshPaths) {
    SlicedModel six;
    ASSERT_TRUE(six.load("Tolerance_6shells.stl", 14));
    const std::vector<PathList> fresh = cube->plan_all(5);
    const size_t count = cube->centres.size();
    std::vector<size_t> order;
    for (size_t i = 0; i < count; ++i) {
        order.push_back(i);
        if (i % 5 == 4) order.push_back(i - 3);
    }
    LayerWorkspace workspace;
    std::vector<PathList> reused(count);
    for (const size_t i : order) {
        reused[i].clear();
        plan_layer_paths(cube->model, cube->arguments(i, 5), reused[i], workspace);
        if (i == count / 3) {
            PathList other;
            plan_layer_paths(six.model, six.arguments(0, 5), other, workspace);
            EXPECT_FALSE(other.empty());
        }
        if (i == count / 2) {
            LayerPlanArguments above = cube->arguments(i, 5);
            above.z_mm = static_cast<float>(cube->model.bounds_max.z) + 1.0f;
            PathList none;
            EXPECT_EQ(plan_layer_paths(cube->model, above, none, workspace), 0);
        }
    }
    EXPECT_EQ(fresh, reused);
}

// Freeing the grids below each planned layer, as the slicing run does while it plans upwards, changes no
// later layer's paths; the map entries stay and only the grids no later layer reads are emptied.
TEST(LayerPlanner, GridsReleasedBelowPlannedLayersLeaveLaterLayersAsTheyWere) {
    SlicedModel cube;
    ASSERT_TRUE(cube.load("xyzCalibration_cube.stl"));
    const std::vector<PathList> fresh = cube.plan_all(3);
    const size_t count = cube.centres.size();
    ASSERT_GT(count, 4u);
    LayerWorkspace workspace;
    std::vector<PathList> released(count);
    for (size_t i = 0; i < count; ++i) {
        plan_layer_paths(cube.model, cube.arguments(i, 3), released[i], workspace);
        if (i + 1 < count)
            release_grids_planned_below(cube.model, cube.centres[i + 1], static_cast<int>(i + 1));
    }
    EXPECT_EQ(fresh, released);

    const auto held = [](const auto& map) {
        std::vector<bool> kept;
        for (const auto& [z, grid] : map) kept.push_back(!grid.values.empty());
        return kept;
    };
    const std::vector<bool> regions = held(cube.model.region_layers);
    const std::vector<bool> owners = held(cube.model.owner_layers);
    const std::vector<bool> fields = held(cube.model.distance_layers);
    ASSERT_EQ(regions.size(), count);
    ASSERT_EQ(fields.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(regions[i], i + 1 >= count) << "layer " << i;
        EXPECT_EQ(owners[i], i + 1 >= count) << "layer " << i;
        EXPECT_EQ(fields[i], i + 2 >= count) << "layer " << i;
    }
}

// Thin fins are too narrow for two loops: their middles are printed as crowns.
TEST(LayerPlanner, ThinWallFinsGetCrowns) {
    SlicedModel thin;
    ASSERT_TRUE(thin.load("ThinWall.stl", 4));
    int crowns = 0;
    const std::vector<PathList> layers = thin.plan_all(2, 4);
    for (const PathList& layer : layers)
        for (const ToolPath& path : layer) crowns += path.type == PathType::Crown;
    EXPECT_GT(crowns, 0);
    EXPECT_GT(check_layers(thin, layers), 0);
}

// Six nested shells: the rings between their walls each get a perimeter, all inside the section.
TEST(LayerPlanner, SixShellsKeepTheirPathsInsideTheirWalls) {
    SlicedModel six;
    const size_t stride = 5;
    ASSERT_TRUE(six.load("Tolerance_6shells.stl", stride));
    const std::vector<PathList> layers = six.plan_all(3, stride);
    EXPECT_GE(check_layers(six, layers), 6);
}

}  // namespace
