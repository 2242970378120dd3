#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geometry/internal/orient_shells.h"
#include "geometry/model_geometry.h"
#include "geometry/stl_file.h"
#include "mesh_edge_ends.h"
#include "mesh_test_shapes.h"
#include "support/test_support.h"

namespace {

// How far from 1 the length of a stored vertex or edge normal may be: a unit vector whose components are
// rounded to single precision.
constexpr double kStoredUnitTolerance = 1e-6;

// Reverses the winding of triangle t of a soup.
void flip(std::vector<float>& soup, size_t t) {
    for (int a = 0; a < 3; ++a) std::swap(soup[9 * t + 3 + a], soup[9 * t + 6 + a]);
}

std::vector<float> flipped(std::vector<float> soup, std::initializer_list<size_t> triangles) {
    for (const size_t t : triangles) flip(soup, t);
    return soup;
}

int count_edges(const ModelGeometry& model, EdgeType type) {
    int count = 0;
    for (size_t e = 0; e < model.edges.size(); ++e) count += model.edge_type(e) == type ? 1 : 0;
    return count;
}

Vector3d centroid(const ModelGeometry& model, const MeshTriangle& t) {
    return (model.vertices[t.v[0]].position + model.vertices[t.v[1]].position +
            model.vertices[t.v[2]].position) *
           (1.0 / 3.0);
}

// Independent check of a build: the signed volume of the soup about the model's origin, in double.
// Volume of the tetrahedron between the origin and a stored triangle, from its corners (mm^3).
double signed_volume(const ModelGeometry& model, const MeshTriangle& t) {
    const Vector3d& p0 = model.vertices[t.v[0]].position;
    const Vector3d& p1 = model.vertices[t.v[1]].position;
    const Vector3d& p2 = model.vertices[t.v[2]].position;
    return (p1 - p0).cross(p2 - p0).dot(p0) / 6.0;
}

double soup_signed_volume(const std::vector<float>& soup, const Vector3d& offset) {
    double sum = 0.0;
    for (size_t i = 0; i + 9 <= soup.size(); i += 9) {
        const Vector3d a = Vector3d(soup[i], soup[i + 1], soup[i + 2]) - offset;
        const Vector3d b = Vector3d(soup[i + 3], soup[i + 4], soup[i + 5]) - offset;
        const Vector3d c = Vector3d(soup[i + 6], soup[i + 7], soup[i + 8]) - offset;
        sum += a.dot(b.cross(c)) / 6.0;
    }
    return sum;
}

bool has_edge(const MeshTriangle& triangle, uint32_t edge) {
    return triangle.edge[0] == edge || triangle.edge[1] == edge || triangle.edge[2] == edge;
}

// The unit cube at the origin followed by a unit cube whose lowest corner is (x, y, z).
std::vector<float> unit_cube_and_cube_at(float x, float y, float z) {
    std::vector<float> soup = box_soup(0, 0, 0, 1, 1, 1);
    append_box_soup(soup, x, y, z, x + 1, y + 1, z + 1);
    return soup;
}

// Two shells of twelve triangles each (two cubes), numbered 1 and 2 in triangle order.
void expect_two_cube_shells(const ModelGeometry& model) {
    ASSERT_EQ(model.shells.size(), 2u);
    EXPECT_EQ(model.shells[0].first_triangle, 0);
    EXPECT_EQ(model.shells[0].end_triangle, 12);
    EXPECT_EQ(model.shells[1].first_triangle, 12);
    EXPECT_EQ(model.shells[1].end_triangle, 24);
    ASSERT_EQ(model.triangles.size(), 24u);
    for (int j = 0; j < 24; ++j) EXPECT_EQ(shell_id_of(model.triangles[j].shell_key), j < 12 ? 1u : 2u);
}

std::vector<float> read_model(const std::string& name) {
    std::vector<float> soup;
    EXPECT_GT(read_stl_binary(test_data_path(name), soup, false), 0) << name;
    return soup;
}

}  // namespace

TEST(OrientShells, AFaceWoundTheWrongWayIsTurnedToAgreeWithTheRest) {
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(flipped(box_soup(0, 0, 0, 1, 1, 1), {4, 5}), {}, false, 0.0f, 1, 0.0f), 1.0f);
    ASSERT_EQ(model.shells.size(), 1u);
    EXPECT_EQ(model.shells[0].inside_out, 0);
    EXPECT_FLOAT_EQ(model.volume, 1.0f);
    // Every edge is ordinary: two triangles run along it, one each way.
    EXPECT_EQ(count_edges(model, ordinary_edge), 18);
    EXPECT_EQ(model.edges.size(), 18u);
}

TEST(OrientShells, WhenTheWrongFaceComesFirstTheShellIsTurnedOverAndReported) {
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(flipped(box_soup(0, 0, 0, 1, 1, 1), {0, 1}), {}, false, 0.0f, 1, 0.0f), 1.0f);
    EXPECT_EQ(model.shells[0].inside_out, 1);
    EXPECT_FLOAT_EQ(model.volume, 1.0f);
    EXPECT_EQ(count_edges(model, ordinary_edge), 18);
}

TEST(OrientShells, AnInsideOutCubeIsTurnedOutward) {
    std::vector<float> soup = box_soup(0, 0, 0, 1, 1, 1);
    for (size_t t = 0; t < 12; ++t) flip(soup, t);
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 1.0f);
    EXPECT_EQ(model.shells[0].inside_out, 1);
    EXPECT_FLOAT_EQ(model.shells[0].volume, 1.0f);
    EXPECT_NEAR((model.centre_of_mass - Vector3d(0, 0, 0.5)).length(), 0.0, 1e-6);
    for (const MeshTriangle& t : model.triangles) {
        EXPECT_GT(t.normal.dot(centroid(model, t) - model.centre_of_mass), 0.0);
        EXPECT_GT(signed_volume(model, t), -1e-9);
    }
    for (const MeshVertex& v : model.vertices) {
        EXPECT_NEAR(v.normal.as_vector().length(), 1.0, kStoredUnitTolerance);
        EXPECT_GT(v.normal.as_vector().dot(v.position - model.centre_of_mass), 0.0);
    }
}

TEST(OrientShells, SeparateCubesAreShellsInTheOrderOfTheirFirstTriangles) {
    // Interleave the triangles of two cubes so that sorting by shell has work to do.
    const std::vector<float> low = box_soup(0, 0, 0, 1, 1, 1), high = box_soup(3, 0, 4, 4, 1, 6);
    std::vector<float> soup;
    for (size_t t = 0; t < 12; ++t) {
        soup.insert(soup.end(), low.begin() + 9 * t, low.begin() + 9 * t + 9);
        soup.insert(soup.end(), high.begin() + 9 * t, high.begin() + 9 * t + 9);
    }
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 2.0f);
    ASSERT_NO_FATAL_FAILURE(expect_two_cube_shells(model));
    EXPECT_DOUBLE_EQ(model.shells[0].z_max, 1.0);
    EXPECT_DOUBLE_EQ(model.shells[1].z_min, 4.0);
    EXPECT_FLOAT_EQ(model.shells[1].volume, 2.0f);
    // The edges and height indexes follow the new triangle order: side k of a triangle is the edge
    // joining its corners k and k + 1, the same ends from every triangle along it.
    const std::vector<std::pair<uint32_t, uint32_t>> ends = edge_ends(model);
    for (const MeshTriangle& t : model.triangles) {
        for (int k = 0; k < 3; ++k) {
            const std::pair<uint32_t, uint32_t>& edge = ends[t.edge[k]];
            EXPECT_EQ(edge.first, std::min(t.v[k], t.v[(k + 1) % 3]));
            EXPECT_EQ(edge.second, std::max(t.v[k], t.v[(k + 1) % 3]));
        }
    }
    // The building's tables are given back.
    EXPECT_TRUE(model.edge_table.entries.empty());
    EXPECT_TRUE(model.vertex_table.entries.empty());
    EXPECT_TRUE(model.edge_faces.empty());
    EXPECT_TRUE(model.triangle_builds.empty());
    EXPECT_TRUE(model.sliver_triangles.empty());
    EXPECT_EQ(model.edge_table.slots.size(), 128u);
    EXPECT_EQ(model.triangles_by_min_z().size(), 24u);
    for (const auto& [z, j] : model.triangles_by_min_z()) EXPECT_EQ(z, float(model.triangles[j].z_min));
    EXPECT_EQ(model.triangles_by_max_z().rbegin()->first, 6.0f);
}

TEST(OrientShells, TheEdgeTableFollowsTheNewTriangleOrder) {
    // Triangles added one by one keep their tables; the repair renumbers the edges and the table with them.
    const std::vector<float> low = box_soup(0, 0, 0, 1, 1, 1), high = box_soup(3, 0, 4, 4, 1, 6);
    ModelGeometry model;
    for (size_t t = 0; t < 12; ++t) {
        for (const std::vector<float>* soup : {&low, &high}) {
            const float* c = soup->data() + 9 * t;
            model.add_triangle(Vector3d(c[0], c[1], c[2]), Vector3d(c[3], c[4], c[5]),
                               Vector3d(c[6], c[7], c[8]), 0.0f, 0);
        }
    }
    EXPECT_EQ(model.orient_shells(), 2);
    ASSERT_EQ(model.edge_table.entries.size(), model.edges.size());
    for (uint32_t e = 0; e < model.edges.size(); ++e) {
        const PairEntry* entry =
            model.edge_table.find(int32_t(model.edge_faces[e].lo), int32_t(model.edge_faces[e].hi));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, e);
    }
    // Each edge's two triangles are listed with it, running along it one each way.
    ASSERT_EQ(model.edge_faces.size(), model.edges.size());
    for (const MeshEdgeFaces& faces : model.edge_faces) {
        EXPECT_EQ(faces.face_count, 2);
        EXPECT_EQ(faces.direction_score, 1001);
    }
    for (size_t j = 0; j < model.triangles.size(); ++j)
        for (const uint32_t e : model.triangles[j].edge)
            EXPECT_TRUE(model.edge_faces[e].face[0] == j || model.edge_faces[e].face[1] == j);
    // Each triangle's building record moved and turned with it.
    ASSERT_EQ(model.triangle_builds.size(), model.triangles.size());
    for (size_t j = 0; j < model.triangles.size(); ++j) {
        const MeshTriangleBuild& build = model.triangle_builds[j];
        EXPECT_NEAR(build.signed_volume, signed_volume(model, model.triangles[j]), 1e-6) << j;
        const float* angle = build.corner_angle;
        EXPECT_NEAR(angle[0] + angle[1] + angle[2], M_PI, 1e-6) << j;
        EXPECT_NEAR(std::max({angle[0], angle[1], angle[2]}), M_PI / 2, 1e-6) << j;  // a box's facet
    }
}

TEST(OrientShells, ABuiltMeshGathersItsEdgeTrianglesAgainWhenRepairedOnceMore) {
    ModelGeometry model;
    ASSERT_EQ(model.build_mesh(flipped(box_soup(0, 0, 0, 1, 1, 1), {4, 5}), {}, false, 0.0f, 1, 0.0f), 1.0f);
    ASSERT_TRUE(model.edge_faces.empty());
    const size_t edges_before = model.edges.size();
    const std::vector<std::pair<uint32_t, uint32_t>> before = edge_ends(model);
    std::vector<EdgeType> before_types;
    for (size_t e = 0; e < model.edges.size(); ++e) before_types.push_back(model.edge_type(e));
    const float volume = model.volume;
    const Vector3d centre = model.centre_of_mass;
    EXPECT_EQ(model.orient_shells(), 1);
    // The triangles' building records are made again from their corners: the same volume and centre.
    EXPECT_EQ(model.triangle_builds.size(), model.triangles.size());
    EXPECT_FLOAT_EQ(model.volume, volume);
    EXPECT_NEAR((model.centre_of_mass - centre).length(), 0.0, 1e-6);
    ASSERT_EQ(model.edge_faces.size(), model.edges.size());
    ASSERT_EQ(model.edges.size(), edges_before);
    for (size_t e = 0; e < model.edges.size(); ++e) {
        EXPECT_EQ(model.edge_faces[e].face_count, 2);
        EXPECT_EQ(model.edge_faces[e].direction_score, 1001);
        EXPECT_EQ(model.edge_faces[e].lo, before[e].first);
        EXPECT_EQ(model.edge_faces[e].hi, before[e].second);
        EXPECT_EQ(model.edge_type(e), before_types[e]);
    }
    // A triangle added to the built mesh gets edges of its own, listed with it.
    EXPECT_GT(model.add_triangle(Vector3d(5, 5, 5), Vector3d(6, 5, 5), Vector3d(5, 6, 5), 0.0f, 0), 0.0f);
    ASSERT_EQ(model.edge_faces.size(), model.edges.size());
    for (const uint32_t e : model.triangles.back().edge) EXPECT_EQ(model.edge_faces[e].face_count, 1);
}

TEST(OrientShells, TheRimOfAnOpenBoxIsOpen) {
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(box_soup(0, 0, 0, 2, 2, 1, true), {}, false, 0.0f, 1, 0.0f), 1.0f);
    EXPECT_EQ(count_edges(model, open_edge), 4);
    EXPECT_EQ(count_edges(model, ordinary_edge), int(model.edges.size()) - 4);
}

TEST(OrientShells, TwoCubesSharingAnEdgeAreOneShellJoinedByANonManifoldEdge) {
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(unit_cube_and_cube_at(1, 1, 0), {}, false, 0.0f, 1, 0.0f), 1.0f);
    EXPECT_EQ(model.vertices.size(), 14u);  // the two corners of the shared edge are welded
    ASSERT_EQ(model.shells.size(), 1u);
    EXPECT_EQ(model.shells[0].end_triangle, 24);
    ASSERT_EQ(count_edges(model, non_manifold_edge), 1);
    EXPECT_EQ(count_edges(model, ordinary_edge), int(model.edges.size()) - 1);
    for (const FlaggedEdge& edge : model.flagged_edges) {
        const uint32_t e = edge.edge;
        EXPECT_EQ(model.edge_type(e), non_manifold_edge);
        // The vertical edge x = y = 1 of the unit cube, carried by two faces of each cube.
        const Vector3d lo = model.vertices[edge.lo].position + model.load_offset;
        const Vector3d hi = model.vertices[edge.hi].position + model.load_offset;
        EXPECT_EQ(lo.x, 1.0);
        EXPECT_EQ(lo.y, 1.0);
        EXPECT_EQ(hi.x, 1.0);
        EXPECT_EQ(hi.y, 1.0);
        EXPECT_EQ(std::fabs(hi.z - lo.z), 1.0);
        int carriers = 0;
        for (const MeshTriangle& t : model.triangles) carriers += has_edge(t, e) ? 1 : 0;
        EXPECT_EQ(carriers, 4);
    }
}

// However many triangles share one edge, the flood crosses it to all of them: the pages of a book (triangles
// joined only through their common spine) are one shell, and so is a pile of copies of one facet, whose
// three edges each carry every copy. The pile is crossed once per edge, not once per copy: a flood that
// went through it again from every copy would take hours here.
TEST(OrientShells, TrianglesSharingOneEdgeAreOneShellHoweverManyThereAre) {
    std::vector<float> book;
    for (int page = 0; page < 1000; ++page) {
        const double turn = M_PI * page / 1000;
        book.insert(book.end(), {0, 0, 0, 0, 0, 10, float(5 * std::cos(turn)), float(5 * std::sin(turn)), 5});
    }
    ModelGeometry pages;
    EXPECT_EQ(pages.build_mesh(book, {}, false, 0.0f, 1, 0.0f), 1.0f);
    EXPECT_EQ(pages.triangles.size(), 1000u);

    std::vector<float> pile;
    for (int copy = 0; copy < 200000; ++copy) pile.insert(pile.end(), {0, 0, 0, 10, 0, 0, 0, 10, 5});
    ModelGeometry copies;
    EXPECT_EQ(copies.build_mesh(pile, {}, false, 0.0f, 1, 0.0f), 1.0f);
    EXPECT_EQ(copies.triangles.size(), 200000u);
    EXPECT_EQ(count_edges(copies, non_manifold_edge), 3);
}

TEST(OrientShells, CubesTouchingAtOneCornerAreSeparateShellsEachOrientedOnItsOwn) {
    // The second cube is given inside out: as a shell of its own it is turned over and reported, while
    // the first keeps its winding.
    std::vector<float> soup = unit_cube_and_cube_at(1, 1, 1);
    for (size_t t = 12; t < 24; ++t) flip(soup, t);
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 2.0f);
    EXPECT_EQ(model.vertices.size(), 15u);  // the touching corner is one welded vertex
    ASSERT_NO_FATAL_FAILURE(expect_two_cube_shells(model));
    EXPECT_EQ(model.shells[0].inside_out, 0);
    EXPECT_EQ(model.shells[1].inside_out, 1);
    EXPECT_FLOAT_EQ(model.shells[0].volume, 1.0f);
    EXPECT_FLOAT_EQ(model.shells[1].volume, 1.0f);
    EXPECT_EQ(count_edges(model, ordinary_edge), int(model.edges.size()));
    // Every face points away from the centre of its own cube.
    for (const MeshShell& shell : model.shells) {
        Vector3d centre;
        for (int j = shell.first_triangle; j < shell.end_triangle; ++j)
            centre += centroid(model, model.triangles[j]) * (1.0 / 12.0);
        for (int j = shell.first_triangle; j < shell.end_triangle; ++j) {
            const MeshTriangle& t = model.triangles[j];
            EXPECT_GT(t.normal.dot(centroid(model, t) - centre), 0.0) << j;
        }
    }
}

// The vertex and edge normals are kept in single precision: each is the unit vector of its sum over its
// triangles (in index order; a vertex's weighted by the corner angles), made in double precision and
// rounded once.
TEST(OrientShells, StoredNormalsAreTheirDoubleUnitVectorsRoundedOnce) {
    ModelGeometry model;
    ASSERT_EQ(model.build_mesh(box_soup(0, 0, 0, 3, 2, 1), {}, false, 30.0f, 1, 0.0f), 1.0f);
    model.gather_triangle_builds();  // the corner angles the vertex normals were weighted with
    std::vector<Vector3d> vertex_sums(model.vertices.size()), edge_sums(model.edges.size());
    for (size_t j = 0; j < model.triangles.size(); ++j) {
        const MeshTriangle& t = model.triangles[j];
        for (int k = 0; k < 3; ++k) {
            vertex_sums[t.v[k]] += t.normal * model.triangle_builds[j].corner_angle[k];
            edge_sums[t.edge[k]] += t.normal;
        }
    }
    int rounded = 0;
    for (size_t v = 0; v < model.vertices.size(); ++v) {
        vertex_sums[v].normalize();
        EXPECT_EQ(model.vertices[v].normal, FloatNormal(vertex_sums[v])) << v;
        rounded += model.vertices[v].normal.as_vector() != vertex_sums[v] ? 1 : 0;
    }
    for (size_t e = 0; e < model.edges.size(); ++e) {
        edge_sums[e].normalize();
        EXPECT_EQ(model.edges[e].normal, FloatNormal(edge_sums[e])) << e;
        rounded += model.edges[e].normal.as_vector() != edge_sums[e] ? 1 : 0;
    }
    EXPECT_GT(rounded, 0);  // the turn leaves normals that no float holds exactly
}

TEST(OrientShells, AFoldGetsANormalPointingBetweenItsTriangles) {
    // Two triangles folded flat onto each other along the edge (0,0,0)-(1,0,0).
    std::vector<float> soup = {0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 1, 0, 0, 0, 0, 0, 0.5f, 1, 0};
    append_box_soup(soup, 5, 5, 0, 6, 6, 1);
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 2.0f);
    ASSERT_EQ(count_edges(model, fold_edge), 3);
    for (const FlaggedEdge& flagged : model.flagged_edges) {
        const uint32_t e = flagged.edge;
        const MeshEdge& edge = model.edges[e];
        if (flagged.type != fold_edge) continue;
        // The unit normals of its triangles cancel.
        Vector3d normal_sum;
        for (const MeshTriangle& t : model.triangles) {
            for (int k = 0; k < 3; ++k) {
                if (t.edge[k] == e) normal_sum += t.normal;
            }
        }
        EXPECT_LT(normal_sum.length(), 0.002);
        EXPECT_NEAR(edge.normal.as_vector().length(), 1.0, kStoredUnitTolerance);
        const Vector3d d = model.vertices[flagged.hi].position - model.vertices[flagged.lo].position;
        EXPECT_NEAR(edge.normal.as_vector().dot(d), 0.0, 1e-9);
    }
}

TEST(OrientShells, SliversAreReshapedAndTheirShellKeepsItsInsideOutFlag) {
    const double angle = 0.00005;
    std::vector<float> soup = box_soup(0, 0, 0, 1, 1, 1);
    for (size_t t = 0; t < 12; ++t) flip(soup, t);  // inside out
    const float tip_y = static_cast<float>(10.0 * std::tan(angle));
    soup.insert(soup.end(), {10, 0, 0, 20, 0, 0, 20, tip_y, 0});
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 2.0f);
    EXPECT_EQ(model.shells[0].inside_out, 1);
    EXPECT_EQ(count_edges(model, sliver_edge), 0);
    // No sliver mark is left: the error markers show none.
    std::vector<float> markers;
    model.build_error_markers(markers, 1.0f);
    EXPECT_TRUE(markers.empty());

    // The sharp corner moved outward along its bisector by height * 1e-6.
    const Vector3d sharp = Vector3d(10, 0, 0) - model.load_offset;
    uint32_t closest = 0;
    for (uint32_t v = 0; v < model.vertices.size(); ++v) {
        if ((model.vertices[v].position - sharp).length() <
            (model.vertices[closest].position - sharp).length()) {
            closest = v;
        }
    }
    const Vector3d moved = model.vertices[closest].position - sharp;
    EXPECT_NEAR(moved.length(), 1e-6, 1e-9);
    EXPECT_LT(moved.x, -0.99e-6);
}

TEST(OrientShells, AnEmptyModelHasNoShells) {
    ModelGeometry model;
    EXPECT_EQ(model.orient_shells(), 0);
    EXPECT_EQ(model.volume, 0.0f);
    EXPECT_EQ(model.centre_of_mass, Vector3d());
}

TEST(OrientShells, MoreShellsThanTheKeyHoldsAreRefused) {
    ModelGeometry model;
    for (int i = 0; i < 3; ++i) {
        model.add_triangle(Vector3d(3 * i, 0, 0), Vector3d(3 * i + 1, 0, 0), Vector3d(3 * i, 1, 0), 0.0f, 0);
    }
    EXPECT_EQ(orient_shells_with_limit(model, 2), -1);
    for (const MeshTriangle& t : model.triangles) EXPECT_LE(shell_id_of(t.shell_key), 2u);
    for (const MeshTriangle& t : model.triangles) EXPECT_EQ(file_index_of(t.shell_key), 0u);
    EXPECT_EQ(orient_shells_with_limit(model, 3), 3);
    EXPECT_EQ(model.edge_faces.size(), model.edges.size());  // a repair alone keeps the building's records
    // Asked to, the repair gives them back before it indexes the heights, as mesh building wants.
    EXPECT_EQ(orient_shells_with_limit(model, 3, nullptr, true), 3);
    EXPECT_TRUE(model.edge_faces.empty());
    EXPECT_TRUE(model.triangle_builds.empty());
    EXPECT_EQ(model.triangles_by_min_z().size(), model.triangles.size());
}

// Shell counts of real and made models, with edge classes and volumes that agree with the soup's own sum.
// A shell is a piece connected through edges: pieces touching only at a vertex (the teapot's handle
// touches its body only at vertices) are separate shells, pieces sharing an edge are one.
TEST(OrientShells, ShellCountsOfRealAndMadeModels) {
    struct Case {
        const char* what;
        std::vector<float> soup;
        float shells;
        int open_edges;
        int non_manifold_edges;
    };
    const Case cases[] = {
        {"teapot_open_edges.stl", read_model("teapot_open_edges.stl"), 4, 64, 0},
        {"xyzCalibration_cube.stl", read_model("xyzCalibration_cube.stl"), 1, 0, 0},
        {"Tolerance_6shells.stl", read_model("Tolerance_6shells.stl"), 6, 0, 0},
        {"cubes touching at one corner", unit_cube_and_cube_at(1, 1, 1), 2, 0, 0},
        {"cubes sharing one edge", unit_cube_and_cube_at(1, 1, 0), 1, 0, 1},
    };
    for (const Case& c : cases) {
        ModelGeometry model;
        EXPECT_EQ(model.build_mesh(c.soup, {}, false, -1.0f, 1, 0.0f), c.shells) << c.what;
        EXPECT_EQ(model.shells.size(), static_cast<size_t>(c.shells)) << c.what;
        EXPECT_EQ(count_edges(model, open_edge), c.open_edges) << c.what;
        EXPECT_EQ(count_edges(model, non_manifold_edge), c.non_manifold_edges) << c.what;
        EXPECT_EQ(count_edges(model, misoriented_edge), 0) << c.what;
        EXPECT_EQ(count_edges(model, sliver_edge), 0) << c.what;
        const double expected = std::fabs(soup_signed_volume(c.soup, model.load_offset));
        EXPECT_NEAR(model.volume, expected, expected * 1e-4) << c.what;
        double shell_sum = 0.0;
        for (const MeshShell& shell : model.shells) {
            EXPECT_GT(shell.volume, 0.0f) << c.what;
            EXPECT_EQ(shell.inside_out, 0) << c.what;
            shell_sum += shell.volume;
        }
        EXPECT_NEAR(shell_sum, model.volume, expected * 1e-6) << c.what;
        EXPECT_NEAR(model.bounds_min.z, 0.0, 1e-9) << c.what;
    }
}

TEST(OrientShells, FlippedFacetsOfARealModelComeBackConsistent) {
    const std::vector<float> soup = read_model("Tolerance_6shells.stl");
    ModelGeometry reference;
    ASSERT_EQ(reference.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 6.0f);

    std::vector<float> scrambled = soup;
    for (size_t t = 0; t < scrambled.size() / 9; t += 7) flip(scrambled, t);  // the very first one included
    ModelGeometry model;
    ASSERT_EQ(model.build_mesh(scrambled, {}, false, 0.0f, 1, 0.0f), 6.0f);
    EXPECT_EQ(count_edges(model, misoriented_edge), 0);
    EXPECT_FLOAT_EQ(model.volume, reference.volume);
    EXPECT_EQ(model.shells[0].inside_out, 1);  // its first facet was flipped: aligned to it, then turned over
    ASSERT_EQ(model.triangles.size(), reference.triangles.size());
    for (size_t j = 0; j < model.triangles.size(); ++j) {
        EXPECT_NEAR((model.triangles[j].normal - reference.triangles[j].normal).length(), 0.0, 1e-12) << j;
    }
}

TEST(OrientShells, AnInsideOutRealModelIsTurnedOutward) {
    std::vector<float> soup = read_model("xyzCalibration_cube.stl");
    ModelGeometry reference;
    reference.build_mesh(soup, {}, false, -1.0f, 1, 0.0f);
    for (size_t t = 0; t < soup.size() / 9; ++t) flip(soup, t);
    ModelGeometry model;
    EXPECT_EQ(model.build_mesh(soup, {}, false, -1.0f, 1, 0.0f), 1.0f);
    EXPECT_EQ(model.shells[0].inside_out, 1);
    EXPECT_FLOAT_EQ(model.volume, reference.volume);
    EXPECT_NEAR((model.centre_of_mass - reference.centre_of_mass).length(), 0.0, 1e-6);
    for (size_t j = 0; j < model.triangles.size(); ++j) {
        EXPECT_NEAR((model.triangles[j].normal - reference.triangles[j].normal).length(), 0.0, 1e-12) << j;
    }
}
