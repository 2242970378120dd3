#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "geometry/mesh_progress.h"
#include "geometry/model_geometry.h"
#include "mesh_edge_ends.h"
#include "mesh_test_shapes.h"
#include "support/test_support.h"

namespace {

// A flat open sheet of 2 * columns * rows triangles (one shell): cheap stand-in for a large soup.
std::vector<float> sheet_soup(int columns, int rows) {
    std::vector<float> soup;
    soup.reserve(static_cast<size_t>(columns) * rows * 18);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const float x0 = float(c), x1 = float(c + 1), y0 = float(r), y1 = float(r + 1);
            soup.insert(soup.end(), {x0, y0, 0, x1, y0, 0, x1, y1, 0});
            soup.insert(soup.end(), {x0, y0, 0, x1, y1, 0, x0, y1, 0});
        }
    }
    return soup;
}

Vector3d p(double x, double y, double z) {
    return Vector3d(x, y, z);
}

// The first `count` triangles of a soup.
std::vector<float> first_triangles(const std::vector<float>& soup, size_t count) {
    return std::vector<float>(soup.begin(), soup.begin() + static_cast<std::ptrdiff_t>(9 * count));
}

}  // namespace

TEST(HashTables, PointTableFindsWhatItHoldsAndGrowsBelowThreeQuarters) {
    PointHashTable table;
    table.reset(3);
    EXPECT_EQ(table.slots.size(), 8u);
    for (int i = 0; i < 1000; ++i) table.find_or_add(Vector3d(i % 10, (i / 10) % 10, i / 100), {uint32_t(i)});
    EXPECT_EQ(table.entries.size(), 1000u);
    EXPECT_LE(table.entries.size() * 4, table.slots.size() * 3);
    for (int i = 0; i < 1000; ++i) {
        const PointEntry* entry = table.find(Vector3d(i % 10, (i / 10) % 10, i / 100));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->values, std::vector<uint32_t>{uint32_t(i)});
    }
    EXPECT_EQ(table.find(Vector3d(-1, 0, 0)), nullptr);
    table.find_or_add(Vector3d(1, 2, 3)).values.push_back(7);  // present: unchanged but for the push
    EXPECT_EQ(table.find(Vector3d(1, 2, 3))->values.size(), 2u);
    table.rehash(0);
    EXPECT_EQ(table.find(Vector3d(9, 9, 9))->values, std::vector<uint32_t>{999u});
}

TEST(HashTables, PairTableKeepsValuesAcrossGrowthAndRehash) {
    PairHashTable table;
    EXPECT_EQ(table.find(1, 2), nullptr);  // never sized
    for (int a = 0; a < 300; ++a) table.find_or_add(a, a + 1, uint32_t(a * 3));
    EXPECT_EQ(table.find_or_add(5, 6, 99).value, 15u);  // present keys keep their value
    table.rehash(4096);
    EXPECT_EQ(table.slots.size(), 4096u);
    for (int a = 0; a < 300; ++a) EXPECT_EQ(table.find(a, a + 1)->value, uint32_t(a * 3));
    EXPECT_EQ(table.find(6, 5), nullptr);
}

TEST(AddTriangle, TwoTrianglesSharingAnEdgeGiveFourVerticesAndFiveEdges) {
    ModelGeometry model;
    EXPECT_GT(model.add_triangle(p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), 0.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(model.add_triangle(p(0, 0, 0), p(1, 1, 0), p(0, 1, 0), 0.0f, 0), 0.5f);
    ASSERT_EQ(model.vertices.size(), 4u);
    ASSERT_EQ(model.edges.size(), 5u);
    int shared = 0;
    ASSERT_EQ(model.edge_faces.size(), model.edges.size());
    for (size_t e = 0; e < model.edges.size(); ++e) {
        const MeshEdgeFaces& edge = model.edge_faces[e];
        if (edge.face_count != 2) continue;
        ++shared;
        EXPECT_EQ(edge.direction_score, 1001);
        EXPECT_EQ(edge.lo, 0u);
        EXPECT_EQ(edge.hi, 2u);
    }
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(model.triangles_by_min_z().size(), 2u);
    int faces_at_vertex_0 = 0;
    for (const MeshTriangle& t : model.triangles) faces_at_vertex_0 += std::count(t.v, t.v + 3, 0u);
    EXPECT_EQ(faces_at_vertex_0, 2);
}

TEST(AddTriangle, AnEdgeHoldsItsFirstTwoTrianglesAndListsTheLaterOnesApart) {
    // Four fins on the edge (0,0,0)-(1,0,0), and a lone triangle elsewhere.
    ModelGeometry model;
    for (int k = 0; k < 4; ++k)
        ASSERT_GT(
            model.add_triangle(p(0, 0, 0), p(1, 0, 0), p(0.5f, float(k % 2 ? 1 : -1), float(k)), 0.0f, 0),
            0.0f);
    ASSERT_GT(model.add_triangle(p(5, 5, 5), p(6, 5, 5), p(5, 6, 5), 0.0f, 0), 0.0f);
    const uint32_t shared = model.triangles[0].edge[0];
    ASSERT_EQ(model.edge_faces.size(), model.edges.size());
    const MeshEdgeFaces& faces = model.edge_faces[shared];
    EXPECT_EQ(faces.face_count, 3);
    EXPECT_EQ(faces.face[0], 0u);
    EXPECT_EQ(faces.face[1], 1u);
    ASSERT_EQ(model.edge_extra_faces.size(), 2u);
    EXPECT_EQ(model.edge_extra_faces[0].edge, shared);
    EXPECT_EQ(model.edge_extra_faces[0].face, 2u);
    EXPECT_EQ(model.edge_extra_faces[1].edge, shared);
    EXPECT_EQ(model.edge_extra_faces[1].face, 3u);
    // The repair keeps them listed with the edge, and a built mesh gives them back.
    model.orient_shells();
    EXPECT_EQ(model.edge_extra_faces.size(), 2u);
    model.release_building_tables();
    EXPECT_TRUE(model.edge_extra_faces.empty());
}

TEST(AddTriangle, StoresTheSmallestIndexFirstKeepingTheWinding) {
    ModelGeometry model;
    model.add_triangle(p(0, 0, 0), p(1, 0, 0), p(0, 1, 0), 0.0f, 0);
    model.add_triangle(p(0, 0, 0), p(0, 1, 0), p(0, 0, 1), 0.0f, 0);  // vertices 0..3 now stored
    model.add_triangle(p(0, 0, 1), p(1, 0, 0), p(0, 1, 0), 0.0f, 0);  // welds to 3, 1, 2
    const MeshTriangle& t = model.triangles.back();
    EXPECT_EQ(t.v[0], 1u);
    EXPECT_EQ(t.v[1], 2u);
    EXPECT_EQ(t.v[2], 3u);
    EXPECT_EQ(t.shell_key, 0u);
    ASSERT_EQ(model.triangle_builds.size(), model.triangles.size());
    const MeshTriangleBuild& build = model.triangle_builds.back();
    EXPECT_NEAR(build.corner_angle[0] + build.corner_angle[1] + build.corner_angle[2], M_PI, 1e-6);
}

TEST(AddTriangle, SliversAreListedInOrder) {
    // A needle (a corner angle far below the sliver angle) among ordinary triangles is listed by its index;
    // the repair reshapes it and empties the list.
    ModelGeometry model;
    model.add_triangle(p(0, 0, 0), p(1, 0, 0), p(0, 1, 0), 0.0f, 0);
    model.add_triangle(p(0, 0, 0), p(10, 0, 0), p(5, 0.000001, 0), 0.0f, 0);
    model.add_triangle(p(0, 0, 0), p(0, 1, 0), p(0, 0, 1), 0.0f, 0);
    model.add_triangle(p(0, 0, 2), p(10, 0, 2), p(5, 0.000002, 2), 0.0f, 0);
    ASSERT_EQ(model.triangles.size(), 4u);
    EXPECT_EQ(model.sliver_triangles, (std::vector<uint32_t>{1, 3}));
    EXPECT_FALSE(model.triangle_builds[0].is_sliver());
    EXPECT_TRUE(model.triangle_builds[1].is_sliver());
    model.orient_shells();
    EXPECT_TRUE(model.sliver_triangles.empty());
}

TEST(AddTriangle, WeldsOnlyWithinTheTolerance) {
    ModelGeometry model;
    model.add_triangle(p(0, 0, 0), p(1, 0, 0), p(0, 1, 0), 0.0f, 0);
    const double next = std::nextafter(1.0, 2.0);
    EXPECT_EQ(model.find_vertex(p(next, 0, 0), 0.0f), 0u);  // one bit off: no weld at tolerance 0
    EXPECT_EQ(model.find_vertex(p(1, 0, 0), 0.0f), 2u);
    EXPECT_EQ(model.find_vertex(p(-0.0, 0, 0), 0.0f), 1u);  // -0 and +0 are the same point
    EXPECT_EQ(model.find_vertex(p(1.05, 0.02, 0), 0.1f), 2u);
    EXPECT_EQ(model.find_vertex(p(1.2, 0, 0), 0.1f), 0u);
    EXPECT_EQ(model.find_vertex(p(0.4, 0.4, 0), 1e9f), 1u);  // a huge reach still answers at once
    EXPECT_EQ(model.add_vertex(p(1.05, 0, 0), 0.1f), 1u);
    EXPECT_EQ(model.add_vertex(p(5, 5, 5), 0.1f), 3u);
}

TEST(AddTriangle, RejectsDegenerateAndNonFiniteTriangles) {
    ModelGeometry model;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(model.add_triangle(p(0, 0, 0), p(1, 0, 0), p(0, 0, 0), 0.0f, 0), 0.0f);  // two equal corners
    EXPECT_EQ(model.add_triangle(p(0, 0, 0), p(1, 0, 0), p(2, 0, 0), 0.0f, 0), 0.0f);  // no area
    EXPECT_EQ(model.vertices.size(), 3u);                                              // vertices stay
    EXPECT_EQ(model.add_triangle(p(0, 0, 0), p(nan, 0, 0), p(0, 1, 0), 0.0f, 0), 0.0f);
    EXPECT_EQ(model.vertices.size(), 3u);  // nothing of a non-finite triangle is stored
    EXPECT_TRUE(model.triangles.empty());
}

TEST(BuildMesh, TooFewFloatsGiveMinusOneAndAnEmptyModel) {
    ModelGeometry model;
    std::vector<float> soup = first_triangles(box_soup(0, 0, 0, 1, 1, 1), 4);
    soup.pop_back();
    EXPECT_EQ(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), -1.0f);
    EXPECT_TRUE(model.triangles.empty());
    soup = first_triangles(box_soup(0, 0, 0, 1, 1, 1), 4);
    EXPECT_GE(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 0.0f);
    EXPECT_EQ(model.triangles.size(), 4u);
}

TEST(BuildMesh, AngleZeroKeepsTheOrientationAndCentresTheSoup) {
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(box_soup(10, 20, 5, 30, 30, 15), {}, false, 0.0f, 0, 0.0f), 1.0f);
    EXPECT_EQ(model.rotation, 0.0f);
    EXPECT_EQ(model.build_rotation, 0.0f);
    EXPECT_EQ(model.seam_corner_x, -1.0f);
    EXPECT_EQ(model.seam_corner_y, -1.0f);
    EXPECT_EQ(model.alternate_solid_fill, 0);
    EXPECT_EQ(model.load_offset, Vector3d(20, 25, 5));
    EXPECT_EQ(model.bounds_min, Vector3d(-10, -5, 0));
    EXPECT_EQ(model.bounds_max, Vector3d(10, 5, 10));
    EXPECT_EQ(model.bed_box_min, Vector3d(-10, -5, 0));
    EXPECT_EQ(model.bed_box_max, Vector3d(10, 5, 10));
    EXPECT_FLOAT_EQ(model.weld_scale, 5.0f);  // cells of 1% of the 20 mm extent
    EXPECT_FLOAT_EQ(model.volume, 2000.0f);
    EXPECT_FLOAT_EQ(model.surface_area, 2 * (200 + 200 + 100));
    EXPECT_EQ(model.file_ends, std::vector<uint32_t>{12});
}

TEST(BuildMesh, SinkLowersTheModel) {
    ModelGeometry model;
    model.build_mesh(box_soup(0, 0, 3, 2, 2, 5), {}, false, 0.0f, 1, 0.5f);
    EXPECT_DOUBLE_EQ(model.bounds_min.z, -0.5);
    EXPECT_DOUBLE_EQ(model.bounds_max.z, 1.5);
    EXPECT_DOUBLE_EQ(model.load_offset.z, 3.5);
}

TEST(BuildMesh, AnAxisAlignedBoxIsTurnedByFortyFiveDegrees) {
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(box_soup(0, 0, 0, 4, 2, 1), {}, false, -1.0f, 1, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(model.build_rotation, 0.7853982f);
    EXPECT_EQ(model.rotation, model.build_rotation);
    // The bed box stays the file's own orientation; the stored frame is turned.
    EXPECT_DOUBLE_EQ(model.bed_box_max.x, 2.0);
    EXPECT_NEAR(model.bounds_max.x, 3 * std::sqrt(0.5), 1e-5);
    EXPECT_FLOAT_EQ(model.volume, 8.0f);
}

TEST(BuildMesh, FilesAreNeverWeldedTogether) {
    ModelGeometry model;
    std::vector<float> soup = box_soup(0, 0, 0, 1, 1, 1);
    append_box_soup(soup, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(model.build_mesh(soup, {108, 216}, false, 0.0f, 1, 0.0f), 2.0f);
    EXPECT_EQ(model.vertices.size(), 16u);
    EXPECT_EQ(model.file_ends, (std::vector<uint32_t>{12, 24}));
    ASSERT_EQ(model.shells.size(), 2u);
    EXPECT_EQ(model.shells[0].file_index, 0);
    EXPECT_EQ(model.shells[1].file_index, 1);
    EXPECT_EQ(model.triangles[12].shell_key, (1u << 20) | 2u);
}

TEST(BuildMesh, LargeSoupsOpenTheProgressWindowSmallOnesDoNot) {
    struct Case {
        int columns, rows;
        bool window;
    };
    for (const Case& c : {Case{250, 200, true}, Case{125, 100, false}}) {
        RecordingUserInterface ui;
        ModelGeometry model;
        model.build_threads = 1;
        const std::vector<float> soup = sheet_soup(c.columns, c.rows);
        EXPECT_EQ(model.build_mesh(soup, {}, true, -1.0f, 1, 0.0f), 1.0f);
        EXPECT_GE(ui.events_processed, 1);
        ASSERT_EQ(ui.progress_windows.size(), c.window ? 1u : 0u) << soup.size() / 9 << " triangles";
        if (!c.window) continue;
        const RecordingUserInterface::Progress& window = ui.progress_windows[0];
        EXPECT_EQ(window.style.title, "Processing Mesh");
        EXPECT_EQ(window.style.label, "Pre-Process");
        EXPECT_EQ(window.style.maximum, 100000.0);
        EXPECT_EQ(window.labels, std::vector<std::string>{"Processing"});
        EXPECT_EQ(window.style.background_colour, 63u);  // recoloured for the second pass
        EXPECT_EQ(window.style.bar_colour, 216u);
        EXPECT_TRUE(window.closed);
        EXPECT_LE(window.values.size(), 2u * 110u);  // about 100 refreshes per pass
        EXPECT_EQ(window.values.back(), 99328.0);    // the last multiple of 2^c = 1024
    }
}

// On several threads the welding refreshes the window once it has passed another multiple of 2^c, as on
// one thread, not after every stretch it welds.
TEST(BuildMesh, TheWeldingOnSeveralThreadsRefreshesAsOftenAsOnOne) {
    RecordingUserInterface ui;
    ModelGeometry model;
    model.build_threads = 2;
    const std::vector<float> soup = sheet_soup(250, 200);  // 100,000 triangles: 2^c = 1024
    EXPECT_EQ(model.build_mesh(soup, {}, true, -1.0f, 1, 0.0f), 1.0f);
    ASSERT_EQ(ui.progress_windows.size(), 1u);
    const std::vector<double>& values = ui.progress_windows[0].values;
    ASSERT_FALSE(values.empty());
    EXPECT_LE(values.size(), 2u * 110u);
    for (size_t i = 1; i < values.size(); ++i) {
        if (values[i] < values[i - 1]) continue;  // the second pass starts again
        EXPECT_GE(std::floor(values[i] / 1024), std::floor(values[i - 1] / 1024) + 1)
            << "refresh " << i << " at " << values[i] << " after " << values[i - 1];
    }
}

// A pass done a stretch at a time refreshes as often as one that looks after every item: at most about 100
// times, however long the pass and however large its stretches (the welding on several threads welds
// 16,384 triangles a stretch: once a stretch made 610 refreshes for 10 million triangles).
TEST(BuildMesh, ProgressRefreshesAboutAHundredTimesAPassWhateverItsSteps) {
    const struct {
        uint64_t count, step;
        int most;
    } rows[] = {
        {10'000'000, 16'384, 101},
        {10'000'000, 1, 101},
        {200'000, 16'384, 13},  // fewer stretches than intervals: one refresh a stretch
        {150, 1, 75},           // a short pass: every other item
    };
    for (const auto& row : rows) {
        ProgressRefreshes refreshes(row.count);
        const uint64_t mask = progress_interval_mask(row.count);
        int due = 0, by_item = 0;
        for (uint64_t done = row.step; done < row.count + row.step; done += row.step)
            due += refreshes.due(std::min(done, row.count)) ? 1 : 0;
        for (uint64_t i = 1; i <= row.count; ++i) by_item += (i & mask) == 0 ? 1 : 0;
        EXPECT_LE(due, row.most) << row.count << " in steps of " << row.step;
        EXPECT_LE(due, by_item + 1) << row.count << " in steps of " << row.step;
        EXPECT_GE(due, std::min<int>(by_item, static_cast<int>(row.count / row.step)))
            << row.count << " in steps of " << row.step;
    }
}

// Bad input: each gives a clear result and never a crash or a hang.
TEST(BuildMesh, BadInputGivesAClearResult) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<float> soup;
        std::vector<uint32_t> ends;
        float shells;      // NaN: any count of at least 0
        size_t triangles;  // checked when shells is a number
        float angle_degrees = -1.0f;
        float sink_mm = 0.0f;
    };
    std::vector<float> with_bad = box_soup(0, 0, 0, 1, 1, 1);
    with_bad.insert(with_bad.end(), {nan, 0, 0, 1, 0, 0, 0, 1, 0});
    with_bad.insert(with_bad.end(), {0, 0, 0, inf, 0, 0, 0, 1, 0});
    with_bad.insert(with_bad.end(), {0, 0, 0, 1e30f, 0, 0, 0, 1, 0});
    with_bad.insert(with_bad.end(), {0, 0, 0, 1, 0, 0, 0, -1.0001e15f, 0});
    with_bad.insert(with_bad.end(), {0, 0, -inf, 1, 0, 0, 0, 1, 0});
    append_box_soup(with_bad, 5, 5, 5, 6, 6, 6);
    std::vector<float> bad_only(36, nan);
    bad_only.insert(bad_only.end(), {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::vector<float> one_point(36, 3.5f);
    std::vector<float> wide_slivers;  // 150 m long triangles of no area (before turning and rounding)
    for (int i = 0; i < 8; ++i) {
        wide_slivers.insert(wide_slivers.end(), {0, float(i), 0, 75000, float(i), 0, 150000, float(i), 0});
    }
    std::vector<float> wide_sheet = sheet_soup(4, 1);  // 150 m wide, flat: no height, no volume
    for (size_t i = 0; i < wide_sheet.size(); i += 3) wide_sheet[i] *= 37500.0f;
    const float any = std::numeric_limits<float>::quiet_NaN();
    Case cases[] = {
        {"three triangles", first_triangles(box_soup(0, 0, 0, 1, 1, 1), 3), {}, -1.0f, 0},
        {"non-finite facets are dropped", with_bad, {}, 2.0f, 24},
        {"fewer than four finite facets", bad_only, {}, -1.0f, 0},
        {"all corners at one point", one_point, {}, 0.0f, 0},
        {"150 m wide slivers", wide_slivers, {}, any, 0},
        {"150 m wide flat sheet", wide_sheet, {}, 1.0f, 8},
        {"turn and sink that are not numbers", box_soup(0, 0, 0, 1, 1, 1), {}, 1.0f, 12, nan, inf},
    };
    for (const Case& c : cases) {
        ModelGeometry model;
        const float shells = model.build_mesh(c.soup, c.ends, false, c.angle_degrees, 1, c.sink_mm);
        if (std::isnan(c.shells)) {
            EXPECT_GE(shells, 0.0f) << c.what;
        } else {
            EXPECT_EQ(shells, c.shells) << c.what;
            EXPECT_EQ(model.triangles.size(), c.triangles) << c.what;
        }
        for (const MeshVertex& vertex : model.vertices) {
            EXPECT_TRUE(std::isfinite(vertex.position.length())) << c.what;
        }
        EXPECT_TRUE(std::isfinite(model.weld_scale) && model.weld_scale > 0.0f) << c.what;
        EXPECT_TRUE(std::isfinite(model.volume)) << c.what;
    }
}

TEST(BuildMesh, NonFiniteFacetsMoveTheFileEndsDown) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> soup = box_soup(0, 0, 0, 1, 1, 1);
    soup.insert(soup.end(), {nan, 0, 0, 1, 0, 0, 0, 1, 0});
    append_box_soup(soup, 3, 0, 0, 4, 1, 1);
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(soup, {117, 225}, false, 0.0f, 1, 0.0f), 2.0f);
    EXPECT_EQ(model.file_ends, (std::vector<uint32_t>{12, 24}));
    EXPECT_EQ(model.shells[1].file_index, 1);
}

TEST(BuildMesh, MoreFilesThanTheShellKeyHoldsAreRefused) {
    RecordingUserInterface ui;
    std::vector<float> soup;
    std::vector<uint32_t> ends;
    for (uint32_t f = 0; f < kMaxMeshFiles + 1; ++f) {
        soup.insert(soup.end(), {float(f), 0, 0, float(f) + 1, 0, 0, float(f), 1, 0});
        ends.push_back(static_cast<uint32_t>(soup.size()));
    }
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(soup, ends, false, 0.0f, 1, 0.0f), -1.0f);
    EXPECT_TRUE(model.triangles.empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.message_kinds[0], MessageKind::alert);

    // Exactly 4096 files fit: the last one gets index 4095.
    soup.resize(soup.size() - 9);
    ends.pop_back();
    EXPECT_EQ(model.build_mesh(soup, ends, false, 0.0f, 1, 0.0f), float(kMaxMeshFiles));
    EXPECT_EQ(model.shells.back().file_index, 4095);
    EXPECT_EQ(ui.messages.size(), 1u);
}

// A build whose Stop request is up ends with an empty model and says why; once the request is down the same
// soup builds, and a model without a request to look at is never stopped.
TEST(BuildMesh, AStopRequestEndsTheBuildWithAnEmptyModel) {
    std::vector<float> soup = box_soup(0, 0, 0, 10, 10, 10);
    append_box_soup(soup, 20, 0, 0, 30, 10, 10);
    std::atomic<bool> stop{true};
    ModelGeometry model;
    model.cancel_flag = &stop;
    EXPECT_EQ(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), -1.0f);
    EXPECT_TRUE(model.build_canceled);
    EXPECT_TRUE(model.triangles.empty());
    EXPECT_TRUE(model.vertices.empty());
    EXPECT_TRUE(model.shells.empty());
    stop = false;
    EXPECT_EQ(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 2.0f);
    EXPECT_FALSE(model.build_canceled);
    ModelGeometry unwatched;
    EXPECT_EQ(unwatched.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 2.0f);
    EXPECT_FALSE(unwatched.build_canceled);
}

namespace {

// Every record of two built meshes, field by field.
void expect_same_mesh(const ModelGeometry& a, const ModelGeometry& b) {
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        EXPECT_EQ(a.vertices[i].position, b.vertices[i].position) << i;
        EXPECT_EQ(a.vertices[i].normal, b.vertices[i].normal) << i;
    }
    ASSERT_EQ(a.edges.size(), b.edges.size());
    const std::vector<std::pair<uint32_t, uint32_t>> a_ends = edge_ends(a), b_ends = edge_ends(b);
    for (size_t e = 0; e < a.edges.size(); ++e) {
        EXPECT_EQ(a_ends[e], b_ends[e]) << e;
        EXPECT_EQ(a.edge_type(e), b.edge_type(e)) << e;
        EXPECT_EQ(a.edges[e].normal, b.edges[e].normal) << e;
    }
    ASSERT_EQ(a.triangles.size(), b.triangles.size());
    for (size_t j = 0; j < a.triangles.size(); ++j) {
        const MeshTriangle &s = a.triangles[j], &t = b.triangles[j];
        EXPECT_TRUE(std::equal(s.v, s.v + 3, t.v) && std::equal(s.edge, s.edge + 3, t.edge)) << j;
        EXPECT_EQ(s.normal, t.normal) << j;
        EXPECT_EQ(s.shell_key, t.shell_key) << j;
        EXPECT_EQ(s.area, t.area) << j;
        EXPECT_EQ(s.z_min, t.z_min) << j;
        EXPECT_EQ(s.z_max, t.z_max) << j;
    }
    ASSERT_EQ(a.shells.size(), b.shells.size());
    for (size_t k = 0; k < a.shells.size(); ++k) {
        EXPECT_EQ(a.shells[k].end_triangle, b.shells[k].end_triangle) << k;
        EXPECT_EQ(a.shells[k].volume, b.shells[k].volume) << k;
        EXPECT_EQ(a.shells[k].inside_out, b.shells[k].inside_out) << k;
    }
    EXPECT_EQ(a.triangles_by_min_z(), b.triangles_by_min_z());
    EXPECT_EQ(a.triangles_by_max_z(), b.triangles_by_max_z());
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.surface_area, b.surface_area);
    EXPECT_EQ(a.centre_of_mass, b.centre_of_mass);
    EXPECT_EQ(a.file_area_triangles, b.file_area_triangles);
}

// A soup of several shells: a large open sheet, a closed box, an inside-out box and a sliver.
std::vector<float> mixed_soup() {
    std::vector<float> soup = sheet_soup(120, 90);
    append_box_soup(soup, 0, 0, 3, 10, 10, 13);
    std::vector<float> inside_out = box_soup(20, 0, 1, 30, 10, 9);
    for (size_t i = 0; i < inside_out.size(); i += 9) {
        for (int k = 0; k < 3; ++k) std::swap(inside_out[i + 3 + k], inside_out[i + 6 + k]);
    }
    soup.insert(soup.end(), inside_out.begin(), inside_out.end());
    soup.insert(soup.end(), {40, 0, 2, 50, 0, 2, 45, 0, 2.0001f});
    return soup;
}

// The mixed soup with one face of its closed box wound the wrong way, which the repair turns over.
std::vector<float> soup_with_a_wrong_face() {
    std::vector<float> soup = mixed_soup();
    const size_t box_face = 2 * 120 * 90 + 3;
    for (int k = 0; k < 3; ++k) std::swap(soup[9 * box_face + 3 + k], soup[9 * box_face + 6 + k]);
    return soup;
}

// Two boxes touching face to face: their faces on the touching plane x = 10 lie on each other.
std::vector<float> touching_boxes_soup() {
    std::vector<float> soup = box_soup(0, 0, 0, 10, 10, 10);
    append_box_soup(soup, 10, 0, 0, 20, 10, 10);
    return soup;
}

// More triangles than the build shares out at once, in three files: a large sheet, a box and the mixed soup.
std::vector<float> three_file_soup(std::vector<uint32_t>& ends) {
    std::vector<float> soup = sheet_soup(400, 180);
    ends.push_back(static_cast<uint32_t>(soup.size()));
    append_box_soup(soup, 0, 0, 3, 10, 10, 13);
    ends.push_back(static_cast<uint32_t>(soup.size()));
    const std::vector<float> mixed = mixed_soup();
    soup.insert(soup.end(), mixed.begin(), mixed.end());
    return soup;
}

// More triangles than the build shares out at once, in five files (one of them empty), with what the
// welding must pass over or tell apart: corners at -0 beside corners at +0, triangles repeated (edges of
// three and more triangles), triangles with two corners on one point, a triangle without area and
// triangles with a coordinate that is not a number.
std::vector<float> rough_soup(std::vector<uint32_t>& ends) {
    std::vector<float> soup = sheet_soup(260, 150);
    for (size_t i = 0; i < soup.size(); i += 9 * 7) {
        for (size_t k = i; k < i + 9; ++k) {
            if (soup[k] == 0.0f) soup[k] = -0.0f;
        }
    }
    for (size_t i = 9 * 11; i + 9 <= soup.size(); i += 9 * 1013)
        soup.insert(soup.end(), {1, 1, 0, 2, 1, 0, 2, 2, 0});
    ends.push_back(static_cast<uint32_t>(soup.size()));
    ends.push_back(static_cast<uint32_t>(soup.size()));
    append_box_soup(soup, 0, 0, 3, 10, 10, 13);
    ends.push_back(static_cast<uint32_t>(soup.size()));
    std::vector<float> second = sheet_soup(200, 120);
    for (size_t i = 9 * 5; i + 9 <= second.size(); i += 9 * 997) {
        for (int k = 0; k < 3; ++k) second[i + 3 + k] = second[i + k];  // two corners on one point
    }
    for (size_t i = 9 * 3; i + 9 <= second.size(); i += 9 * 4001) second[i + 4] = std::nanf("");
    second.insert(second.end(), {5, 5, 0, 6, 6, 0, 7, 7, 0});  // no area
    soup.insert(soup.end(), second.begin(), second.end());
    ends.push_back(static_cast<uint32_t>(soup.size()));
    const std::vector<float> mixed = mixed_soup();
    soup.insert(soup.end(), mixed.begin(), mixed.end());
    return soup;
}

}  // namespace

// Building shares work among the threads it may use; the mesh comes out the same for any count, whether
// the repair has faces to turn over or not, over one file or several, from a soup lent or handed over.
TEST(BuildMesh, TheMeshIsTheSameForAnyThreadCount) {
    std::vector<uint32_t> three_file_ends, rough_ends;
    struct Case {
        const char* name;
        std::vector<float> soup;
        std::vector<uint32_t> ends;
        float shells;
    };
    const Case cases[] = {
        {"mixed", mixed_soup(), {}, 4.0f},
        {"a face wound the wrong way", soup_with_a_wrong_face(), {}, 4.0f},
        {"three files", three_file_soup(three_file_ends), three_file_ends, 6.0f},
        {"faces lying on each other", touching_boxes_soup(), {}, 1.0f},
        {"rough files", rough_soup(rough_ends), rough_ends, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelGeometry one;
        one.build_threads = 1;
        ASSERT_EQ(one.build_mesh(c.soup, c.ends, false, -1.0f, 1, 0.0f), c.shells);
        for (const int threads : {2, 8}) {
            ModelGeometry many;
            many.build_threads = threads;
            ASSERT_EQ(many.build_mesh(c.soup, c.ends, false, -1.0f, 1, 0.0f), c.shells);
            expect_same_mesh(one, many);
        }
        // A soup handed over, which gives its memory back while it is welded, builds the same mesh.
        for (const int threads : {1, 2, 8}) {
            ModelGeometry handed;
            handed.build_threads = threads;
            std::vector<float> copy = c.soup;
            ASSERT_EQ(handed.build_mesh(std::move(copy), c.ends, false, -1.0f, 1, 0.0f), c.shells);
            expect_same_mesh(one, handed);
        }
    }
}

// A repair run again after outside edits renumbers the edges the same way for any thread count, also
// when triangles were taken away and left edges that no triangle uses: those are dropped, and the edge
// table finds every edge left at its new index.
TEST(BuildMesh, ARepairAfterEditsIsTheSameForAnyThreadCount) {
    std::vector<uint32_t> ends;
    const std::vector<float> soup = rough_soup(ends);
    size_t edges_built = 0;
    // The built mesh without every seventh triangle of its first half, repaired on `threads` threads.
    const auto repaired = [&](int threads) {
        auto model = std::make_unique<ModelGeometry>();
        EXPECT_GT(model->build_mesh(soup, ends, false, -1.0f, 1, 0.0f), 0.0f);
        edges_built = model->edges.size();
        std::vector<MeshTriangle> kept;
        for (size_t j = 0; j < model->triangles.size(); ++j) {
            if (j >= model->triangles.size() / 2 || j % 7 != 3) kept.push_back(model->triangles[j]);
        }
        model->triangles = kept;
        model->build_threads = threads;
        EXPECT_GT(model->orient_shells(), 0);
        return model;
    };
    const std::unique_ptr<ModelGeometry> one = repaired(1);
    EXPECT_LT(one->edges.size(), edges_built);
    ASSERT_EQ(one->edge_faces.size(), one->edges.size());
    for (uint32_t e = 0; e < one->edge_faces.size(); ++e) {
        const PairEntry* entry = one->edge_table.find(static_cast<int32_t>(one->edge_faces[e].lo),
                                                      static_cast<int32_t>(one->edge_faces[e].hi));
        ASSERT_NE(entry, nullptr) << e;
        EXPECT_EQ(entry->value, e);
    }
    for (const int threads : {2, 8}) {
        const std::unique_ptr<ModelGeometry> many = repaired(threads);
        expect_same_mesh(*one, *many);
        ASSERT_EQ(many->edge_faces.size(), one->edge_faces.size());
        for (size_t e = 0; e < one->edge_faces.size(); ++e) {
            EXPECT_EQ(many->edge_faces[e].face_count, one->edge_faces[e].face_count) << e;
            EXPECT_EQ(many->edge_faces[e].direction_score, one->edge_faces[e].direction_score) << e;
            EXPECT_EQ(many->edge_faces[e].face[0], one->edge_faces[e].face[0]) << e;
            EXPECT_EQ(many->edge_faces[e].face[1], one->edge_faces[e].face[1]) << e;
        }
    }
}

namespace {

// A closed box seen from outside has every face's normal pointing away from its centre.
bool faces_point_outwards(const ModelGeometry& model, const MeshShell& shell, const Vector3d& centre) {
    for (int32_t j = shell.first_triangle; j < shell.end_triangle; ++j) {
        const MeshTriangle& triangle = model.triangles[static_cast<size_t>(j)];
        const Vector3d corner = model.vertices[triangle.v[0]].position;
        if ((corner - centre).dot(triangle.normal) < 0.0) return false;
    }
    return true;
}

}  // namespace

// Faces on one edge that lie on each other facing opposite ways bound nothing: the repair gives them no
// normal, also when the build shares its work among threads.
TEST(BuildMesh, FacesLyingOnEachOtherGetNoNormal) {
    for (const int threads : {1, 8}) {
        ModelGeometry model;
        model.build_threads = threads;
        ASSERT_EQ(model.build_mesh(touching_boxes_soup(), {}, false, 0.0f, 1, 0.0f), 1.0f);
        int on_the_wall = 0, without_normal = 0;
        for (const MeshTriangle& triangle : model.triangles) {
            bool wall = true;
            for (const uint32_t v : triangle.v) wall = wall && model.vertices[v].position.x == 0.0;
            on_the_wall += wall ? 1 : 0;
            without_normal += triangle.normal == Vector3d() ? 1 : 0;
            if (wall) {
                EXPECT_EQ(triangle.normal, Vector3d()) << threads;
            }
        }
        EXPECT_EQ(on_the_wall, 4) << threads;
        EXPECT_EQ(without_normal, 4) << threads;
    }
}

// A face wound against its neighbours is turned over by the repair, also when the build has threads to
// share its work among.
TEST(BuildMesh, AFaceWoundTheWrongWayIsTurnedOver) {
    for (const int threads : {1, 8}) {
        ModelGeometry model;
        model.build_threads = threads;
        ASSERT_EQ(model.build_mesh(soup_with_a_wrong_face(), {}, false, 0.0f, 1, 0.0f), 4.0f);
        int closed_boxes = 0;
        for (const MeshShell& shell : model.shells) {
            if (shell.end_triangle - shell.first_triangle != 12) continue;
            ++closed_boxes;
            Vector3d centre;
            for (int32_t j = shell.first_triangle; j < shell.end_triangle; ++j) {
                for (const uint32_t v : model.triangles[static_cast<size_t>(j)].v)
                    centre += model.vertices[v].position * (1.0 / 36.0);
            }
            EXPECT_TRUE(faces_point_outwards(model, shell, centre)) << threads;
        }
        EXPECT_EQ(closed_boxes, 2) << threads;
    }
}

// The height indexes list every triangle by its lowest (highest) z, equal heights in index order, also
// below zero (a sunk model) and for the many equal heights of flat faces.
TEST(BuildMesh, HeightIndexesListTrianglesByHeightThenIndex) {
    for (const int threads : {1, 2}) {
        ModelGeometry model;
        model.build_threads = threads;
        ASSERT_GT(model.build_mesh(mixed_soup(), {}, false, 30.0f, 1, 2.5f), 0.0f);
        for (const bool lowest : {true, false}) {
            std::vector<TriangleHeightIndex::value_type> expected;
            for (uint32_t j = 0; j < model.triangles.size(); ++j) {
                const MeshTriangle& triangle = model.triangles[j];
                expected.emplace_back(static_cast<float>(lowest ? triangle.z_min : triangle.z_max), j);
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            const TriangleHeightIndex& index =
                lowest ? model.triangles_by_min_z() : model.triangles_by_max_z();
            ASSERT_EQ(index.size(), expected.size());
            EXPECT_TRUE(std::equal(index.begin(), index.end(), expected.begin())) << threads << lowest;
            EXPECT_LT(index.begin()->first, 0.0f);
        }
    }
}

// A soup handed over to the build is freed once it has been welded; the mesh is the one the soup gives.
TEST(BuildMesh, ASoupHandedOverIsFreed) {
    std::vector<float> soup = mixed_soup();
    ModelGeometry kept;
    ASSERT_EQ(kept.build_mesh(soup, {}, false, -1.0f, 1, 0.0f), 4.0f);
    ModelGeometry handed;
    ASSERT_EQ(handed.build_mesh(std::move(soup), {}, false, -1.0f, 1, 0.0f), 4.0f);
    EXPECT_EQ(soup.capacity(), 0u);  // NOLINT(bugprone-use-after-move): the build says it frees the soup
    expect_same_mesh(kept, handed);
}
