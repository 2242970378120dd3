#include "slicing/layer_cut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "platform/threads.h"
#include "slicing/grid_numerics.h"
#include "slicing/slicing_test_models.h"
#include "support/case_names.h"

namespace {

// A handful of layer centres spread over the model's height.
std::vector<float> sample_layers(const ModelGeometry& model, size_t count) {
    std::vector<float> all(model.layer_centres.begin(), model.layer_centres.end());
    std::vector<float> chosen;
    for (size_t i = 0; i < count; ++i) chosen.push_back(all[(i * 2 + 1) * all.size() / (count * 2)]);
    return chosen;
}

int32_t layer_index_of(const ModelGeometry& model, float z) {
    return static_cast<int32_t>(std::distance(model.layer_centres.begin(), model.layer_centres.find(z)));
}

void cut(ModelGeometry& model, float z, const SliceSettings& settings,
         CutRowBacking backing = CutRowBacking::kOnDemand) {
    slice_layer(model, z, layer_index_of(model, z), settings.layer_thickness_mm, settings.num_ISOs,
                settings.infill_style, backing);
}

class LayerCutOnModel : public ::testing::TestWithParam<const char*> {};

TEST_P(LayerCutOnModel, InsideAreaAndSignsAgreeWithThePlaneSection) {
    const SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    ASSERT_TRUE(load_and_prepare(model, GetParam(), settings));
    const int32_t os = model.oversampling;
    const double cell = model.extrusion_width / os;
    const int32_t fw = model.grid_width * os;
    const int32_t fh = model.grid_height * os;
    srand(7);
    for (const float z : sample_layers(model, 3)) {
        cut(model, z, settings);
        ASSERT_EQ(model.distance_layers.count(z), 1u);
        std::vector<float> field;
        model.distance_layers.at(z).unpack_grid(field);
        ASSERT_EQ(field.size(), static_cast<size_t>(fw) * fh);
        const std::vector<SectionSegment> section = plane_section(model, z);
        const double exact = section_area(section);
        ASSERT_GT(exact, 1.0) << "z " << z;
        // Share of each cell covered, from its sub-cell distance to the outline.
        double covered = 0.0;
        for (const float d : field) covered += std::clamp(0.5 - d, 0.0, 1.0);
        EXPECT_NEAR(covered * cell * cell, exact, 0.01 * exact) << GetParam() << " z " << z;

        int checked = 0;
        for (int sample = 0; sample < 400; ++sample) {
            const double fx = rand() % (fw - 2) + 1, fy = rand() % (fh - 2) + 1;
            const float d = field[static_cast<size_t>(fx) + static_cast<size_t>(fy) * fw];
            if (std::fabs(d) < 2.0f) continue;  // too near the outline to judge the sign
            const double x = (fx + os * model.grid_origin_x) * cell,
                         y = (fy + os * model.grid_origin_y) * cell;
            EXPECT_EQ(d < 0.0f, inside_section(section, x, y))
                << GetParam() << " z " << z << " at " << x << ", " << y;
            ++checked;
        }
        EXPECT_GT(checked, 100);

        // Region ids: 0 outside the part, a region everywhere inside it.
        std::vector<float> coarse;
        std::vector<int32_t> regions;
        model.coarse_distance_layers.at(z).unpack_grid(coarse);
        const int32_t region_count = model.region_layers.at(z).unpack_grid(regions);
        ASSERT_EQ(regions.size(), coarse.size());
        EXPECT_GE(region_count, 1);
        for (size_t i = 0; i < coarse.size(); ++i) {
            if (coarse[i] > 0.0f) {
                ASSERT_EQ(regions[i], 0) << "cell " << i;
            }
            if (coarse[i] < -0.01f) {
                ASSERT_NE(regions[i], 0) << "cell " << i;
            }
            ASSERT_LE(std::abs(regions[i]), region_count);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TestModels, LayerCutOnModel,
                         ::testing::Values("xyzCalibration_cube.stl", "ThinWall.stl", "BridgeTest.stl",
                                           "Tolerance_6shells.stl"),
                         CaseNameIsParam{});

struct CutJob {
    ModelGeometry* model;
    const SliceSettings* settings;
    std::vector<float> layers;
    std::atomic<size_t> next{0};
};

void cut_worker(void* argument) {
    CutJob& job = *static_cast<CutJob*>(argument);
    for (size_t i = job.next++; i < job.layers.size(); i = job.next++)
        cut(*job.model, job.layers[i], *job.settings);
}

void cut_with_threads(ModelGeometry& model, const SliceSettings& settings, const std::vector<float>& layers,
                      int threads) {
    CutJob job{&model, &settings, layers};
    std::vector<std::unique_ptr<Thread>> workers;
    for (int i = 0; i < threads; ++i) workers.push_back(std::make_unique<Thread>(cut_worker, &job));
    for (auto& worker : workers) worker->join();
}

template <class Map>
void expect_same_grids(const Map& a, const Map& b) {
    ASSERT_EQ(a.size(), b.size());
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_TRUE(ia->second.values == ib->second.values && ia->second.runs == ib->second.runs &&
                    ia->second.companion == ib->second.companion)
            << "layer " << ia->first;
    }
}

TEST(LayerCut, EightThreadsGiveTheSameGridsAsOne) {
    SliceSettings settings = quick_slice_settings();
    settings.oversample_res_mm = 0.3f;  // oversampling 2 keeps this quick
    ModelGeometry one, eight;
    ASSERT_TRUE(load_and_prepare(one, "Tolerance_6shells.stl", settings));
    ASSERT_TRUE(load_and_prepare(eight, "Tolerance_6shells.stl", settings));
    std::vector<float> layers = sample_layers(one, 8);
    cut_with_threads(one, settings, layers, 1);
    cut_with_threads(eight, settings, layers, 8);
    expect_same_grids(one.distance_layers, eight.distance_layers);
    expect_same_grids(one.coarse_distance_layers, eight.coarse_distance_layers);
    expect_same_grids(one.region_layers, eight.region_layers);
    expect_same_grids(one.owner_layers, eight.owner_layers);
    EXPECT_EQ(one.layer_key_bytes, eight.layer_key_bytes);
}

struct LayerList {
    ModelGeometry* model;
    const SliceSettings* settings;
    std::vector<float> layers;
    CutRowBacking backing = CutRowBacking::kOnDemand;
};

void cut_list(void* argument) {
    const LayerList& list = *static_cast<LayerList*>(argument);
    for (const float z : list.layers) cut(*list.model, z, *list.settings, list.backing);
}

TEST(LayerCut, AThreadCutsEveryLayerAsAFreshThreadWould) {
    // A thread keeps its working grids from layer to layer and gives back the rows of the grids far from
    // the layers it cuts now. Layers whose boxes grow, shrink and vanish (a layer above the part) cut one
    // after another on one thread give the same grids as each cut on a thread of its own; so do first
    // layers with a brim (which reaches every outer cell) between them.
    struct Case {
        const char* name;
        float brim_mm;
    };
    for (const Case c : {Case{"BridgeTest.stl", 0.0f}, Case{"Tolerance_6shells.stl", 0.0f},
                         Case{"xyzCalibration_cube.stl", 2.0f}}) {
        const char* name = c.name;
        SliceSettings settings = quick_slice_settings();
        settings.brim_mm = c.brim_mm;
        ModelGeometry fresh, reused;
        ASSERT_TRUE(load_and_prepare(fresh, name, settings));
        ASSERT_TRUE(load_and_prepare(reused, name, settings));
        ASSERT_EQ(fresh.brim_loops_by_layer.empty(), c.brim_mm == 0.0f) << name;
        const std::vector<float> some = sample_layers(fresh, 5);
        const float above = static_cast<float>(fresh.bounds_max.z) + 50.0f;
        const float first = *fresh.layer_centres.begin();
        const std::vector<float> order = {some[4], some[0], above, first, some[2], some[3], above, some[1]};
        for (const float z : order) {
            LayerList one{&fresh, &settings, {z}};
            Thread(cut_list, &one).join();
        }
        LayerList all{&reused, &settings, order};
        Thread(cut_list, &all).join();
        expect_same_grids(fresh.distance_layers, reused.distance_layers);
        expect_same_grids(fresh.coarse_distance_layers, reused.coarse_distance_layers);
        expect_same_grids(fresh.region_layers, reused.region_layers);
        expect_same_grids(fresh.owner_layers, reused.owner_layers);
        EXPECT_EQ(fresh.layer_key_bytes, reused.layer_key_bytes);
    }
}

TEST(LayerCut, RowsBackedAsBoxesNeedThemGiveTheGridsOfFullyBackedRows) {
    // A thread's X, Y, key distance and owner grids hold their starting values only on the rows that the
    // boxes of the layers it cuts need. Random sequences of layers (with a layer above the part) on one
    // thread give the same grids as each layer cut on a thread of its own whose grids hold their starting
    // values on every row; so they do when every other row holds values that would change the grids if a
    // layer read them. With one key and two, with and without a brim.
    struct Case {
        const char* name;
        float brim_mm;
        bool two_keys;
    };
    std::mt19937 random(20);
    for (const Case c :
         {Case{"BridgeTest.stl", 0.0f, false}, Case{"Tolerance_6shells.stl", 0.0f, false},
          Case{"Tolerance_6shells.stl", 0.0f, true}, Case{"xyzCalibration_cube.stl", 2.0f, false}}) {
        SliceSettings settings = quick_slice_settings();
        settings.brim_mm = c.brim_mm;
        for (const CutRowBacking backing : {CutRowBacking::kMarked, CutRowBacking::kOnDemand}) {
            ModelGeometry full, rows;
            ASSERT_TRUE(load_and_prepare(full, c.name, settings));
            ASSERT_TRUE(load_and_prepare(rows, c.name, settings));
            for (ModelGeometry* model : {&full, &rows}) {
                if (!c.two_keys) continue;
                ASSERT_GT(model->shells.size(), 1u);
                for (size_t k = 0; k < model->shells.size(); ++k)
                    model->shells[k].extruder_slot = k % 2 ? 1 : 0;
            }
            const std::vector<float> all = sample_layers(full, 24);
            std::vector<float> order;
            for (int i = 0; i < 8; ++i) order.push_back(all[random() % all.size()]);
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(random() % order.size()),
                         static_cast<float>(full.bounds_max.z) + 50.0f);
            for (const float z : order) {
                LayerList one{&full, &settings, {z}, CutRowBacking::kFull};
                Thread(cut_list, &one).join();
            }
            LayerList sequence{&rows, &settings, order, backing};
            Thread(cut_list, &sequence).join();
            SCOPED_TRACE(std::string(c.name) + (c.two_keys ? ", two keys" : "") +
                         (backing == CutRowBacking::kMarked ? ", marked rows" : ", rows on demand"));
            expect_same_grids(full.distance_layers, rows.distance_layers);
            expect_same_grids(full.coarse_distance_layers, rows.coarse_distance_layers);
            expect_same_grids(full.region_layers, rows.region_layers);
            expect_same_grids(full.owner_layers, rows.owner_layers);
            EXPECT_EQ(full.layer_key_bytes, rows.layer_key_bytes);
        }
    }
}

// Layers of one model on a thread of their own.
struct ModelLayers {
    ModelGeometry* model;
    const SliceSettings* settings;
    std::vector<float> layers;
};

void cut_models(void* argument) {
    for (const ModelLayers& list : *static_cast<std::vector<ModelLayers>*>(argument))
        for (const float z : list.layers) cut(*list.model, z, *list.settings);
}

TEST(LayerCut, AThreadTakingTurnsBetweenModelsCutsAsFreshThreadsWould) {
    // The grids a thread keeps are sized for one raster, and a layer of one key leaves its distances for
    // the next layer to put back: layers of models of other sizes, and of the same model with its shells
    // on one key and on two, taken in turns on one thread give the same grids as each layer cut on a
    // thread of its own.
    const SliceSettings settings = quick_slice_settings();
    const char* names[] = {"BridgeTest.stl", "xyzCalibration_cube.stl", "Tolerance_6shells.stl",
                           "Tolerance_6shells.stl"};
    constexpr int kModels = 4;
    ModelGeometry fresh[kModels], reused[kModels];
    std::vector<ModelLayers> turns;
    for (int m = 0; m < kModels; ++m) {
        ASSERT_TRUE(load_and_prepare(fresh[m], names[m], settings));
        ASSERT_TRUE(load_and_prepare(reused[m], names[m], settings));
    }
    // The last model's shells on two keys.
    for (ModelGeometry* model : {&fresh[3], &reused[3]}) {
        ASSERT_GT(model->shells.size(), 1u);
        for (size_t k = 0; k < model->shells.size(); ++k) model->shells[k].extruder_slot = k % 2 ? 1 : 0;
    }
    ASSERT_NE(fresh[0].grid_width, fresh[1].grid_width);
    for (int turn = 0; turn < 3; ++turn) {
        for (int m = 0; m < kModels; ++m) {
            const float z = sample_layers(fresh[m], 3)[static_cast<size_t>(turn)];
            std::vector<ModelLayers> one{{&fresh[m], &settings, {z}}};
            Thread(cut_models, &one).join();
            turns.push_back({&reused[m], &settings, {z}});
        }
    }
    Thread(cut_models, &turns).join();
    for (int m = 0; m < kModels; ++m) {
        expect_same_grids(fresh[m].distance_layers, reused[m].distance_layers);
        expect_same_grids(fresh[m].coarse_distance_layers, reused[m].coarse_distance_layers);
        expect_same_grids(fresh[m].region_layers, reused[m].region_layers);
        expect_same_grids(fresh[m].owner_layers, reused[m].owner_layers);
    }
}

TEST(LayerCut, ClearLayerMapsEmptiesTheGridsButKeepsTheBrimKeys) {
    const SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    ASSERT_TRUE(load_and_prepare(model, "xyzCalibration_cube.stl", settings));
    const float z = *model.layer_centres.begin();
    cut(model, z, settings);
    EXPECT_EQ(model.distance_layers.size(), 1u);
    model.clear_layer_maps();
    EXPECT_TRUE(model.distance_layers.empty());
    EXPECT_TRUE(model.region_layers.empty());
    EXPECT_EQ(model.layer_key_bytes.count(z), 1u);
}

TEST(LayerCut, ALayerAboveTheModelStoresOutsideEverywhere) {
    const SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    ASSERT_TRUE(load_and_prepare(model, "xyzCalibration_cube.stl", settings));
    const float z = static_cast<float>(model.bounds_max.z) + 50.0f;
    slice_layer(model, z, 100000, settings.layer_thickness_mm, settings.num_ISOs, settings.infill_style);
    std::vector<float> field;
    model.distance_layers.at(z).unpack_grid(field);
    ASSERT_FALSE(field.empty());
    for (const float d : field) ASSERT_GT(d, 0.0f);
    std::vector<int32_t> regions;
    EXPECT_EQ(model.region_layers.at(z).unpack_grid(regions), 0);
}

TEST(LayerCut, AnUnpreparedModelOrAGiganticGridStoresNothing) {
    ModelGeometry model;
    slice_layer(model, 1.0f, 0, 0.3f, 2.0f, 4);
    EXPECT_TRUE(model.distance_layers.empty());

    // Cells of a micrometre: the grid would need billions of fine cells, so preparation gives none.
    SliceSettings settings = quick_slice_settings();
    settings.extrusion_width = 0.001f;
    EXPECT_FALSE(load_and_prepare(model, "xyzCalibration_cube.stl", settings));
    EXPECT_EQ(model.grid_width, 0);
    slice_layer(model, 1.0f, 0, 0.3f, 2.0f, 4);
    EXPECT_TRUE(model.distance_layers.empty());
}

TEST(LayerCut, RegionsOfABrimLayerAndTheBrimKey) {
    SliceSettings settings = quick_slice_settings();
    settings.brim_mm = 2.0f;
    settings.brim_gap_mm = 0.0f;
    ModelGeometry model;
    ASSERT_TRUE(load_and_prepare(model, "xyzCalibration_cube.stl", settings));
    ASSERT_FALSE(model.brim_loops_by_layer.empty());
    const float z = *model.layer_centres.begin();
    cut(model, z, settings);
    EXPECT_EQ(model.layer_key_bytes.at(z), 0);
    std::vector<float> coarse;
    model.coarse_distance_layers.at(z).unpack_grid(coarse);
    int brim_cells = 0;
    for (const float v : coarse) brim_cells += std::fabs(v + 0.5f * settings.layer_thickness_mm) < 1e-3f;
    // A 2 mm brim of 0.5 mm cells around a 20 mm square: about 4 rings of 80+ cells.
    EXPECT_GT(brim_cells, 250);
}

}  // namespace
