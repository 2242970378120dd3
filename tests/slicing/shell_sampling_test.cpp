#include "slicing/internal/shell_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "geometry/mesh_test_shapes.h"
#include "geometry/model_geometry.h"
#include "slicing/slicing_test_models.h"

namespace {

// The triangles of `shell` among the sorted triangle numbers of a layer's `band`.
std::span<const uint32_t> shell_part(const std::vector<uint32_t>& band, const MeshShell& shell) {
    const auto first =
        std::lower_bound(band.begin(), band.end(), static_cast<uint32_t>(shell.first_triangle));
    const auto end = std::lower_bound(first, band.end(), static_cast<uint32_t>(shell.end_triangle));
    return {band.data() + (first - band.begin()), static_cast<size_t>(end - first)};
}

// A closed blob: a latitude-longitude sphere whose radius wobbles with a few random waves, stretched,
// turned and moved at random. Thin spikes and steep folds come with the larger wobbles.
void append_blob(std::vector<float>& soup, std::mt19937& random, float wobble) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int rings = 8 + static_cast<int>(unit(random) * 14),
              sectors = 8 + static_cast<int>(unit(random) * 20);
    const float radius = 2.0f + unit(random) * 6.0f;
    const float stretch[3] = {0.4f + unit(random) * 1.2f, 0.4f + unit(random) * 1.2f, 0.3f + unit(random)};
    const float centre[3] = {unit(random) * 12.0f, unit(random) * 12.0f, radius * stretch[2] + unit(random)};
    const float wave[3] = {unit(random) * wobble, unit(random) * wobble, unit(random) * wobble};
    const float phase = unit(random) * 6.28f;
    const float turn = unit(random) * 6.28f, c = std::cos(turn), s = std::sin(turn);
    auto point = [&](int ring, int sector, float out[3]) {
        const float theta = 3.14159265f * static_cast<float>(ring) / static_cast<float>(rings);
        const float phi = 6.2831853f * static_cast<float>(sector % sectors) / static_cast<float>(sectors);
        const float r = radius * (1.0f + wave[0] * std::sin(3.0f * phi + phase) * std::sin(theta) +
                                  wave[1] * std::cos(2.0f * theta) + wave[2] * std::sin(5.0f * phi));
        const float x = r * std::sin(theta) * std::cos(phi) * stretch[0];
        const float y = r * std::sin(theta) * std::sin(phi) * stretch[1];
        out[0] = centre[0] + c * x - s * y;
        out[1] = centre[1] + s * x + c * y;
        out[2] = centre[2] + r * std::cos(theta) * stretch[2];
    };
    append_lat_long_soup(soup, rings, sectors, point);
}

// Random shape number `seed`: blobs, boxes with faces on layer heights, overlapping pieces.
std::vector<float> random_soup(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> soup;
    const int blobs = 1 + static_cast<int>(unit(random) * 3);
    for (int i = 0; i < blobs; ++i) append_blob(soup, random, i == 0 ? 0.1f : 0.45f);
    if (seed % 2 == 0) {
        // Boxes whose tops and bottoms lie on layer centres (0.3 mm layers) and boundaries.
        const float x = unit(random) * 10.0f, y = unit(random) * 10.0f;
        append_box_soup(soup, x, y, 0.0f, x + 1.0f + unit(random) * 6.0f, y + 0.2f + unit(random) * 3.0f,
                        1.35f);
        append_box_soup(soup, x + 0.5f, y - 2.0f, 0.6f, x + 0.9f, y + 4.0f, 2.1f);
    }
    return soup;
}

// Samples the model's layers (every `stride`-th, or every layer of a short model) shell by shell with the
// plain scan and with the bounded one, which keeps its state (and so its carried lattices) from call to
// call; `alter`, when given, is applied to the bounded state before each of its calls.
// Builds random shape number `seed` into `model` and prepares it for slicing with `settings`.
void prepare_random_shape(unsigned seed, const SliceSettings& settings, ModelGeometry& model) {
    ASSERT_GT(model.build_mesh(random_soup(seed), {}, false, 0.0f, 1, 0.0f), 0.0f) << seed;
    std::vector<float> overhang;
    int32_t grid_width = 0;
    prepare_slicing(model, overhang, grid_width, settings, {});
    ASSERT_FALSE(model.layer_centres.empty()) << seed;
}

void expect_same_sampling(const ModelGeometry& model, const std::string& name, size_t stride = 3,
                          const std::function<void(ShellSampling&)>& alter = {}) {
    const FineRaster raster(model);
    ShellSampling plain, bounded;
    plain.plain = true;
    fill_base_grid(raster, plain.grid);
    fill_base_grid(raster, bounded.grid);
    std::vector<float> layers(model.layer_centres.begin(), model.layer_centres.end());
    size_t compared = 0, changed = 0;
    for (size_t i = 0; i < layers.size(); i += layers.size() < 12 ? 1 : stride) {
        const float z = layers[i];
        const std::vector<uint32_t> band = model.triangle_bands.band_at(z);
        for (const MeshShell& shell : model.shells) {
            const std::span<const uint32_t> part = shell_part(band, shell);
            const size_t count = part.size();
            if (alter) alter(bounded);
            for (ShellSampling* state : {&plain, &bounded}) {
                fill_base_grid(raster, state->grid);
                sample_shell(model, raster, count ? part.data() : nullptr, count, z,
                             static_cast<int32_t>(i % 2), 2.0f, *state);
            }
            const std::string where =
                name + " z " + std::to_string(z) + " shell " + std::to_string(shell.first_triangle);
            ASSERT_EQ(plain.grid.size(), bounded.grid.size());
            for (size_t cell = 0; cell < plain.grid.size(); ++cell) {
                // Bit for bit: the same value and the same sign, zeros included.
                uint32_t a = 0, b = 0;
                std::memcpy(&a, &plain.grid[cell], sizeof a);
                std::memcpy(&b, &bounded.grid[cell], sizeof b);
                ASSERT_EQ(a, b) << where << " cell " << cell << ": " << plain.grid[cell] << " against "
                                << bounded.grid[cell];
            }
            EXPECT_EQ(plain.box.x0, bounded.box.x0) << where;
            EXPECT_EQ(plain.box.x1, bounded.box.x1) << where;
            EXPECT_EQ(plain.box.y0, bounded.box.y0) << where;
            EXPECT_EQ(plain.box.y1, bounded.box.y1) << where;
            EXPECT_EQ(plain.tiles.cells, bounded.tiles.cells) << where;
            EXPECT_EQ(plain.row_first, bounded.row_first) << where;
            EXPECT_EQ(plain.row_last, bounded.row_last) << where;
            EXPECT_EQ(plain.column_first, bounded.column_first) << where;
            EXPECT_EQ(plain.column_last, bounded.column_last) << where;
            EXPECT_EQ(plain.near_cells, bounded.near_cells) << where;
            ++compared;
            if (!plain.box.empty()) ++changed;
        }
    }
    EXPECT_GT(compared, 0u) << name;
    EXPECT_GT(changed, 0u) << name;
}

// Samples random shapes first..last as expect_same_sampling does (fine cells of 0.125 mm, and of 0.05 mm
// with thinner layers for every third shape; every `stride`-th layer), `alter` applied to the bounded state.
void expect_same_sampling_on_random_shapes(unsigned first, unsigned last, const std::string& mode,
                                           size_t stride = 3,
                                           const std::function<void(ShellSampling&)>& alter = {}) {
    SliceSettings settings = quick_slice_settings();
    for (unsigned seed = first; seed <= last; ++seed) {
        settings.oversample_res_mm = seed % 3 == 0 ? 0.05f : 0.125f;
        settings.layer_thickness_mm = seed % 3 == 0 ? 0.15f : 0.3f;
        ModelGeometry model;
        ASSERT_NO_FATAL_FAILURE(prepare_random_shape(seed, settings, model));
        expect_same_sampling(model, "random shape " + std::to_string(seed) + mode, stride, alter);
    }
}

// The scan that passes over cells on tighter bounds stores exactly what the plain scan of every cell
// within the band stores: values, signs, the changed box, the near tiles and cells and the on-surface spans.
TEST(ShellSampling, BoundedScanMatchesThePlainScanOnRandomShapes) {
    expect_same_sampling_on_random_shapes(1, 12, "");
}

// The same with the cells tested four at a time, as on processors without eight-lane arithmetic.
TEST(ShellSampling, FourLaneScanMatchesThePlainScan) {
    auto four_lanes = [](ShellSampling& state) { state.four_lanes = true; };
    // (Next layers too, where the carried nearest triangles take part.)
    expect_same_sampling_on_random_shapes(31, 34, ", four lanes", 1, four_lanes);
    ModelGeometry model;
    ASSERT_TRUE(load_and_prepare(model, "ThinWall.stl", quick_slice_settings()));
    expect_same_sampling(model, "ThinWall.stl, four lanes", 3, four_lanes);
}

// Samples every layer of random shapes first..last shell by shell in two states set up by `set_first` and
// `set_second`, which keep their carried lattices from call to call, and expects the same grids and
// records after each shell and, with `same_counts`, the same triangles passed over and exact distances
// computed; adds to `passed_over` how many triangles the first state passed over.
void expect_same_states(unsigned first, unsigned last, const std::function<void(ShellSampling&)>& set_first,
                        const std::function<void(ShellSampling&)>& set_second, bool same_counts,
                        size_t& passed_over) {
    SliceSettings settings = quick_slice_settings();
    for (unsigned seed = first; seed <= last; ++seed) {
        ModelGeometry model;
        ASSERT_NO_FATAL_FAILURE(prepare_random_shape(seed, settings, model));
        const FineRaster raster(model);
        ShellSampling one, other;
        set_first(one);
        set_second(other);
        std::vector<float> layers(model.layer_centres.begin(), model.layer_centres.end());
        for (const float z : layers) {
            const std::vector<uint32_t> band = model.triangle_bands.band_at(z);
            for (const MeshShell& shell : model.shells) {
                const std::span<const uint32_t> part = shell_part(band, shell);
                const size_t count = part.size();
                for (ShellSampling* state : {&one, &other}) {
                    fill_base_grid(raster, state->grid);
                    sample_shell(model, raster, count ? part.data() : nullptr, count, z, 0, 2.0f, *state);
                }
                const std::string where = "random shape " + std::to_string(seed) + " z " + std::to_string(z);
                if (same_counts) {
                    ASSERT_EQ(one.passed_over, other.passed_over) << where;
                    ASSERT_EQ(one.exact_distances, other.exact_distances) << where;
                }
                ASSERT_EQ(0, std::memcmp(one.grid.data(), other.grid.data(), one.grid.size() * sizeof(float)))
                    << where;
                ASSERT_TRUE(one.box.x0 == other.box.x0 && one.box.x1 == other.box.x1 &&
                            one.box.y0 == other.box.y0 && one.box.y1 == other.box.y1)
                    << where;
                ASSERT_TRUE(one.tiles.cells == other.tiles.cells && one.row_first == other.row_first &&
                            one.row_last == other.row_last && one.column_first == other.column_first &&
                            one.column_last == other.column_last)
                    << where;
            }
        }
        passed_over += one.passed_over;
    }
}

// The four- and eight-lane forms of the tests pass over the same triangles and compute the same exact
// distances, layer after layer (carried nearest triangles in play), on shapes whose boxes reach across more
// than eight and sixteen lattice columns too. (On processors without eight-lane arithmetic both use four
// lanes.)
TEST(ShellSampling, FourAndEightLaneTestsPassOverTheSame) {
    auto four_lanes = [](ShellSampling& state) { state.four_lanes = true; };
    auto eight_lanes = [](ShellSampling& state) { state.scan_every_lattice = true; };
    size_t passed_over = 0;
    ASSERT_NO_FATAL_FAILURE(expect_same_states(40, 45, four_lanes, eight_lanes, true, passed_over));
    EXPECT_GT(passed_over, 0u);
}

// Passing over the triangles that a glance at the lattice finds beyond every cell's value (or cap) before
// their scans are set up, and starting the others' scans at the first row the glance finds reached, leaves
// the same grids and records as setting up the scan of every triangle over all its rows, layer after layer.
TEST(ShellSampling, GlanceAtTheLatticeChangesNothing) {
    auto every_scan = [](ShellSampling& state) { state.scan_every_lattice = true; };
    size_t passed_over = 0;
    ASSERT_NO_FATAL_FAILURE(expect_same_states(
        46, 57, every_scan, [](ShellSampling&) {}, false, passed_over));
    EXPECT_GT(passed_over, 0u);
}

// A grid that holds its base values only on the rows the sampling asks for (the others hold a marker it
// must neither read nor write) ends with the same values on those rows as a grid holding them everywhere,
// whose other rows keep their base values; the rows asked for hold the box. Layer after layer, with the
// carried nearest triangles in play.
TEST(ShellSampling, RowsAskedForHoldEverythingTheSamplingChanges) {
    const SliceSettings settings = quick_slice_settings();
    constexpr float kMarker = -0.25f;
    for (unsigned seed = 60; seed <= 65; ++seed) {
        ModelGeometry model;
        ASSERT_NO_FATAL_FAILURE(prepare_random_shape(seed, settings, model));
        const FineRaster raster(model);
        const size_t width = static_cast<size_t>(raster.width);
        ShellSampling whole, asked;
        std::vector<uint8_t> taken;
        asked.take_rows = [&](int32_t first, int32_t last) {
            ASSERT_LE(first, last);
            ASSERT_GE(first, 0);
            ASSERT_LT(last, raster.height);
            for (int32_t r = first; r <= last; ++r) {
                if (taken[static_cast<size_t>(r)]) continue;
                taken[static_cast<size_t>(r)] = 1;
                restore_base_grid(raster, asked.grid, CellBox{0, raster.width - 1, r, r});
            }
        };
        size_t rows_asked = 0, rows_left = 0;
        for (const float z : model.layer_centres) {
            const std::vector<uint32_t> band = model.triangle_bands.band_at(z);
            for (const MeshShell& shell : model.shells) {
                const std::span<const uint32_t> part = shell_part(band, shell);
                const size_t count = part.size();
                fill_base_grid(raster, whole.grid);
                asked.grid.assign(raster.cell_count(), kMarker);
                taken.assign(static_cast<size_t>(raster.height), 0);
                for (ShellSampling* state : {&whole, &asked})
                    sample_shell(model, raster, count ? part.data() : nullptr, count, z, 0, 2.0f, *state);
                const std::string where = "random shape " + std::to_string(seed) + " z " + std::to_string(z);
                ASSERT_TRUE(whole.box.x0 == asked.box.x0 && whole.box.x1 == asked.box.x1 &&
                            whole.box.y0 == asked.box.y0 && whole.box.y1 == asked.box.y1)
                    << where;
                for (int32_t r = whole.box.y0; r <= whole.box.y1; ++r)
                    ASSERT_TRUE(taken[static_cast<size_t>(r)]) << where << " row " << r;
                for (int32_t r = 0; r < raster.height; ++r) {
                    const float* a = whole.grid.data() + static_cast<size_t>(r) * width;
                    const float* b = asked.grid.data() + static_cast<size_t>(r) * width;
                    if (taken[static_cast<size_t>(r)]) {
                        ++rows_asked;
                        ASSERT_EQ(0, std::memcmp(a, b, width * sizeof(float))) << where << " row " << r;
                        continue;
                    }
                    ++rows_left;
                    for (int32_t c = 0; c < raster.width; ++c) {
                        ASSERT_EQ(a[c], raster.base_value(c, r)) << where << " row " << r;
                        ASSERT_EQ(b[c], kMarker) << where << " row " << r;
                    }
                }
            }
        }
        EXPECT_GT(rows_asked, 0u);
        EXPECT_GT(rows_left, 0u);
    }
}

// Cells just beyond the band of a face are not sampled, even where the face's distance would count as
// equal to their base value: here the row of cells 0.200005 mm inside a wall, whose near distance is
// 0.2 mm (with eight cells tested at a time, and four). (A tall box anchors the model's centre so the wall
// keeps its place in the stored frame.)
TEST(ShellSampling, BoundedScanLeavesCellsJustBeyondTheBandAlone) {
    const SliceSettings settings = quick_slice_settings();
    ModelGeometry model;
    std::vector<float> soup = box_soup(0.0f, -5.0f, 0.0f, 2.0f, 10.0f, 1.2f);
    append_box_soup(soup, 5.0f, 3.299995f, 0.0f, 10.0f, 8.0f, 1.2f);
    ASSERT_GT(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 0.0f);
    std::vector<float> overhang;
    int32_t grid_width = 0;
    prepare_slicing(model, overhang, grid_width, settings, {});
    ASSERT_FLOAT_EQ(model.near_distance, 0.2f);
    ASSERT_EQ(std::fmod(model.grid_origin_y * settings.extrusion_width, 0.125), 0.0);
    double wall = -1e9;
    for (const MeshTriangle& triangle : model.triangles)
        if (triangle.normal.y < -0.5) wall = std::max(wall, model.boxed(triangle).min.y);
    ASSERT_GT(1.0 - wall - model.near_distance, 0.0);
    ASSERT_LT(1.0 - wall - model.near_distance, 1e-5);
    expect_same_sampling(model, "wall just beyond the band");
    expect_same_sampling(model, "wall just beyond the band, four lanes", 3,
                         [](ShellSampling& state) { state.four_lanes = true; });
}

// Each lattice cell starts at its distance to the triangle nearest to it at the shell's previous layer,
// and passes over the triangles beyond it; the values stay those of the plain scan whether the carried
// triangles are right (next layers, layers apart) or wrong (other triangles of the shell, of other shells,
// none, or beyond the mesh), which the sampling must then notice and sample the shell again.
TEST(ShellSampling, CarriedNearestTrianglesLeaveThePlainResult) {
    SliceSettings settings = quick_slice_settings();
    settings.layer_thickness_mm = 0.15f;
    size_t resampled_when_wrong = 0;
    for (unsigned seed = 21; seed <= 26; ++seed) {
        settings.oversample_res_mm = seed % 2 == 0 ? 0.05f : 0.125f;
        ModelGeometry model;
        ASSERT_NO_FATAL_FAILURE(prepare_random_shape(seed, settings, model));
        const std::string name = "random shape " + std::to_string(seed);
        expect_same_sampling(model, name + ", next layers", 1);
        expect_same_sampling(model, name + ", layers apart", 7);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const uint32_t count = static_cast<uint32_t>(model.triangles.size());
        const int kind = static_cast<int>(seed % 3);
        size_t resampled = 0;
        expect_same_sampling(model, name + ", wrong carried triangles " + std::to_string(kind), 2,
                             [&](ShellSampling& state) {
                                 for (ShellSampling::CarriedLattice& entry : state.carried)
                                     for (uint32_t& nearest : entry.nearest) {
                                         if (unit(random) > 0.2f) continue;
                                         if (kind == 0) nearest = static_cast<uint32_t>(random() % count);
                                         if (kind == 1) nearest = count + static_cast<uint32_t>(random() % 3);
                                         if (kind == 2 && nearest != ShellSampling::kNoTriangle)
                                             nearest = (nearest + 1) % count;
                                     }
                                 resampled = state.resampled;
                             });
        resampled_when_wrong += resampled;
    }
    EXPECT_GT(resampled_when_wrong, 0u);
}

// On a dense smooth shape a started lattice rules out whole groups of near triangles far from the layer's
// lattice cells; the values stay those of the plain scan, layer after layer and layers apart.
TEST(ShellSampling, GroupsLeftOutLeaveThePlainResult) {
    std::vector<float> soup;
    const int rings = 48, sectors = 96;
    auto point = [&](int ring, int sector, float out[3]) {
        const double theta = M_PI * ring / rings, phi = 2.0 * M_PI * (sector % sectors) / sectors;
        const double r = 5.0 * (1.0 + 0.1 * std::sin(3.0 * phi) * std::sin(theta));
        out[0] = static_cast<float>(8.0 + r * std::sin(theta) * std::cos(phi));
        out[1] = static_cast<float>(8.0 + r * std::sin(theta) * std::sin(phi));
        out[2] = static_cast<float>(5.5 + 5.0 * std::cos(theta));
    };
    append_lat_long_soup(soup, rings, sectors, point);
    SliceSettings settings = quick_slice_settings();
    settings.layer_thickness_mm = 0.2f;
    ModelGeometry model;
    ASSERT_GT(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 0.0f);
    std::vector<float> overhang;
    int32_t grid_width = 0;
    prepare_slicing(model, overhang, grid_width, settings, {});
    ASSERT_TRUE(model.triangle_clusters.cover(model.triangles.size()));
    for (const size_t stride : {size_t{1}, size_t{3}}) {
        size_t grouped_out = 0;
        expect_same_sampling(model, "dense sphere, stride " + std::to_string(stride), stride,
                             [&](ShellSampling& state) { grouped_out = state.grouped_out; });
        EXPECT_GT(grouped_out, 0u) << stride;
    }
}

TEST(ShellSampling, BoundedScanMatchesThePlainScanOnTestModels) {
    const SliceSettings settings = quick_slice_settings();
    for (const char* name : {"xyzCalibration_cube.stl", "ThinWall.stl", "BridgeTest.stl",
                             "Tolerance_6shells.stl", "teapot_open_edges.stl"}) {
        ModelGeometry model;
        ASSERT_TRUE(load_and_prepare(model, name, settings)) << name;
        expect_same_sampling(model, name);
    }
}

// The ordering by gap (short halves by insertion, longer ones by radix) gives what a stable sort gives:
// gaps ascending, equal gaps in their order. Gaps come from a few repeated values (zero among them),
// neighbours one unit in the last place apart, and values spread over the whole range of the far distance
// and beyond; the counts include those on either side of the longest half ordered by insertion.
TEST(ShellSampling, OrderByGapMatchesAStableSort) {
    std::mt19937 random(20);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<SampledTriangle> entries, expected, buffer;
    for (const size_t count : {0u, 1u, 2u, 3u, 17u, 256u, 257u, 258u, 300u, 5000u, 40000u, 40001u}) {
        for (int kind = 0; kind < 3; ++kind) {
            entries.clear();
            for (size_t i = 0; i < count; ++i) {
                double gap = 0.0;
                if (kind == 0) gap = std::floor(unit(random) * 4.0) * 0.5;
                if (kind == 1) gap = std::nextafter(1.25, 1.25 + (unit(random) < 0.5 ? 1.0 : -1.0));
                if (kind == 1 && unit(random) < 0.3) gap = 1.25;
                if (kind == 2) gap = unit(random) < 0.1 ? 0.0 : unit(random) * unit(random) * 40.0;
                entries.push_back({gap, static_cast<uint32_t>(i)});
            }
            expected = entries;
            std::stable_sort(
                expected.begin(), expected.end(),
                [](const SampledTriangle& a, const SampledTriangle& b) { return a.gap() < b.gap(); });
            order_by_gap(entries, buffer);
            ASSERT_EQ(entries.size(), expected.size());
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(entries[i].index, expected[i].index)
                    << count << " entries, kind " << kind << ", place " << i;
                ASSERT_EQ(entries[i].gap(), expected[i].gap());
            }
        }
    }
}

}  // namespace
