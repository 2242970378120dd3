// Mesh building: welding a triangle soup into the vertices, edges and triangles of a ModelGeometry.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

#include "geometry/internal/build_poll.h"
#include "geometry/internal/orient_shells.h"
#include "geometry/internal/vector_math.h"
#include "geometry/mesh_progress.h"
#include "geometry/model_geometry.h"
#include "platform/read_ahead.h"
#include "platform/speed_tricks.h"
#include "platform/threads.h"
#include "platform/user_interface.h"
#include "platform/workspace_memory.h"

namespace {

// Facets with a coordinate beyond this magnitude (mm) are treated like non-finite ones: no printable
// part is that large, and the centring and turning arithmetic stays finite below it.
constexpr float kMaxCoordinateMm = 1.0e15f;

// Soups above this many floats (25,000 triangles) show the progress window.
constexpr size_t kProgressWindowFloats = 225000;

constexpr unsigned kColourRed = 88;
constexpr unsigned kColourGreen = 63;
constexpr unsigned kColourBlue = 216;

// Weld cell coordinate: trunc(value) as a 32-bit integer, clamped into its range (NaN gives 0).
int32_t cell_coordinate(double value) {
    if (!(value == value)) return 0;
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(value), kLowest, kHighest));
}

Vector3d weld_cell(const Vector3d& p, double scale) {
    return Vector3d(cell_coordinate(p.x * scale), cell_coordinate(p.y * scale), cell_coordinate(p.z * scale));
}

// Whether every coordinate of the triangle is a number of magnitude at most kMaxCoordinateMm. The bits of
// a magnitude order as its value, and those of infinity and NaN lie above every number's: the largest
// magnitude's bits decide, without a branch per coordinate (every pass over a soup asks this of each
// triangle).
bool usable_triangle(const float* nine) {
    uint32_t largest = 0;
    for (int i = 0; i < 9; ++i) largest = std::max(largest, std::bit_cast<uint32_t>(nine[i]) & 0x7fffffffu);
    return largest <= std::bit_cast<uint32_t>(kMaxCoordinateMm);
}

bool finite_point(const Vector3d& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Calls visit(corners) for every usable triangle of the soup (nine floats each), in order, until `poll`
// (when given) says to stop.
template <typename Visit>
void for_each_usable(const std::vector<float>& soup, Visit visit, BuildPoll* poll = nullptr) {
    for (size_t i = 0; i + 9 <= soup.size(); i += 9) {
        if (poll && poll->stop_after_item()) return;
        if (usable_triangle(soup.data() + i)) visit(soup.data() + i);
    }
}

// Triangles in a block of the passes that share the soup among threads.
constexpr size_t kSoupBlockTriangles = size_t{1} << 14;

// Calls visit(block, first, end) for the blocks of the soup's triangles [first_triangle, end_triangle),
// numbered from 0, shared among `threads` threads.
template <typename Visit>
void visit_soup_blocks(size_t first_triangle, size_t end_triangle, int threads, Visit visit) {
    const size_t blocks = (end_triangle - first_triangle + kSoupBlockTriangles - 1) / kSoupBlockTriangles;
    run_tasks(std::max(threads, 1), static_cast<int>(blocks), [&](int b) {
        const size_t first = first_triangle + static_cast<size_t>(b) * kSoupBlockTriangles;
        visit(static_cast<size_t>(b), first, std::min(end_triangle, first + kSoupBlockTriangles));
    });
}

// The number of usable triangles of the soup.
size_t usable_count(const std::vector<float>& soup, int threads) {
    std::vector<size_t> counts((soup.size() / 9 + kSoupBlockTriangles - 1) / kSoupBlockTriangles, 0);
    visit_soup_blocks(0, soup.size() / 9, threads, [&](size_t block, size_t first, size_t end) {
        for (size_t t = first; t < end; ++t) counts[block] += usable_triangle(soup.data() + 9 * t) ? 1 : 0;
    });
    size_t count = 0;
    for (const size_t n : counts) count += n;
    return count;
}

// The file ends (floats in, triangles out) of the usable triangles: each end moves down past the
// triangles dropped before it.
std::vector<uint32_t> usable_file_ends(const std::vector<float>& soup, const std::vector<uint32_t>& ends,
                                       size_t usable) {
    const size_t count = soup.size() / 9;
    std::vector<uint32_t> result;
    if (usable == count) {
        for (const uint32_t end : ends) result.push_back(end / 9);
        return result;
    }
    std::vector<uint32_t> usable_before(count + 1, 0);
    for (size_t t = 0; t < count; ++t) {
        usable_before[t + 1] = usable_before[t] + (usable_triangle(soup.data() + 9 * t) ? 1u : 0u);
    }
    for (const uint32_t end : ends) result.push_back(usable_before[std::min<size_t>(end / 9, count)]);
    return result;
}

// The stored frame of a build: a file point minus the centring offset (single precision), turned
// about z by the build turn.
struct StoredFrame {
    float offset[3] = {0, 0, 0};
    float s = 0.0f, c = 1.0f;

    float shifted(const float* xyz, int axis) const {
        return static_cast<float>(double(xyz[axis]) - offset[axis]);
    }
    void apply(const float* xyz, float out[3]) const {
        const float x = shifted(xyz, 0), y = shifted(xyz, 1);
        out[0] = c * x - s * y;
        out[1] = c * y + s * x;
        out[2] = shifted(xyz, 2);
    }
};

// The direction of a side face's normal (the cross product of the triangle's sides, corners c) folded into
// the half plane x >= 0 and then into the quarter |y| <= x.
void folded_direction(const float* c, float& nx, float& ny) {
    const Vector3d p0(c[0], c[1], c[2]), p1(c[3], c[4], c[5]), p2(c[6], c[7], c[8]);
    const Vector3d d = (p2 - p0).cross(p1 - p0);
    nx = static_cast<float>(d.x);
    ny = static_cast<float>(d.y);
    if (nx < 0.0f) nx = -nx, ny = -ny;
    if (std::fabs(ny) > nx) {
        const float x = nx;
        if (ny > 0.0f) {
            nx = ny, ny = -x;
        } else {
            nx = -ny, ny = x;
        }
    }
}

// The automatic build turn: the area-weighted mean direction of the side faces' normals modulo 90
// degrees (radians), folded in whichever of two windows gives the longer sum. The folded directions of a
// stretch of triangles are found by the build's threads, and summed in the soup's order.
float automatic_direction(const std::vector<float>& soup, ProgressWindow* window, uint64_t mask,
                          BuildPoll& poll, int threads) {
    constexpr size_t kStretchTriangles = 16 * kSoupBlockTriangles;
    struct Folded {
        float nx, ny;
        bool usable;
    };
    std::vector<Folded> folded(std::min(kStretchTriangles, soup.size() / 9));
    float s1x = 0.0f, s1y = 0.0f, s2x = 0.0f, s2y = 0.0f;
    size_t t = 0;
    const size_t triangles = soup.size() / 9;
    for (size_t first = 0; first < triangles; first += kStretchTriangles) {
        const size_t end = std::min(triangles, first + kStretchTriangles);
        visit_soup_blocks(first, end, threads, [&](size_t, size_t from, size_t to) {
            for (size_t j = from; j < to; ++j) {
                Folded& f = folded[j - first];
                f.usable = usable_triangle(soup.data() + 9 * j);
                if (f.usable) folded_direction(soup.data() + 9 * j, f.nx, f.ny);
            }
        });
        for (size_t j = 0; j < end - first; ++j) {
            if (!folded[j].usable) continue;
            float nx = folded[j].nx, ny = folded[j].ny;
            s1x += nx, s1y += ny;
            if (ny < 0.0f) {
                const float x = nx;
                nx = -ny, ny = x;
            }
            s2x += nx, s2y += ny;
            ++t;
            if (window && (t & mask) == 0) {
                window->set_value(static_cast<double>(t));
                user_interface().process_events();
            }
        }
        poll.count_items(end - first);
        if (poll.look()) break;
    }
    if (s2x * s2x + s2y * s2y > s1x * s1x + s1y * s1y) return std::atan2(s2y, s2x);
    return std::atan2(s1y, s1x);
}

// Index of the last file any triangle falls in: the first f with file_ends[f] > count - 1, else the
// number of file ends (the triangles after the last end form one more file).
size_t last_file_index(const std::vector<uint32_t>& file_ends, size_t count) {
    for (size_t f = 0; f < file_ends.size(); ++f) {
        if (file_ends[f] > count - 1) return f;
    }
    return file_ends.size();
}

// Exact-position index of the vertices of the file being built: its slots hold vertex indices, placed by
// the bit patterns of the vertices' float coordinates (-0 counted as +0) and told apart by the positions
// themselves, which equal the floats exactly (so -0 and +0 compare equal there too). Vertices below the
// file's first vertex belong to earlier files and are passed over like foreign keys; they are dropped when
// the table grows. A search waits on its slot and on the vertex record it names; both can be asked for ahead
// of the search, the slot first and the record once the slot is at hand, so that the searches of the
// triangles to come do not wait on memory one after the other.
class ExactWeldTable {
  public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit ExactWeldTable(size_t expected_vertices) {
        reserve_for_filling(slots_, capacity_for(expected_vertices));
        slots_.resize(capacity_for(expected_vertices), kNone);
    }

    // The corner at `xyz` is searched for soon: its first slot is asked for.
    void expect_slot(const float* xyz) const { read_ahead_.soon(&slots_[hash(xyz) & (slots_.size() - 1)]); }
    // The corner at `xyz` is searched for soon, and its first slot was asked for a while ago: the vertex
    // record that slot names is asked for.
    void expect_vertex(const float* xyz, const std::vector<MeshVertex>& vertices) const {
        const uint32_t vertex = slots_[hash(xyz) & (slots_.size() - 1)];
        if (vertex < vertices.size()) read_ahead_.soon(&vertices[vertex].position);
    }

    // The vertex slot of the point: holds its vertex, or `kNone` for the caller to fill with a new one.
    uint32_t& find_or_insert(const float* xyz, uint32_t first_vertex,
                             const std::vector<MeshVertex>& vertices) {
        if (4 * (used_ + 1) > 3 * slots_.size()) grow(first_vertex, vertices);
        const double x = xyz[0], y = xyz[1], z = xyz[2];
        const size_t mask = slots_.size() - 1;
        constexpr size_t kNoSlot = ~size_t{0};
        size_t free_slot = kNoSlot;
        for (size_t s = hash(xyz) & mask;; s = (s + 1) & mask) {
            uint32_t& slot = slots_[s];
            if (slot == kNone) {
                if (free_slot == kNoSlot) {
                    ++used_;
                    return slot;
                }
                slots_[free_slot] = kNone;
                return slots_[free_slot];
            }
            if (slot < first_vertex) {
                if (free_slot == kNoSlot) free_slot = s;
                continue;
            }
            const Vector3d& p = vertices[slot].position;
            if (p.x == x && p.y == y && p.z == z) return slot;
        }
    }

    // The slots of a table for `entries` vertices: a power of two, at least twice as many.
    static size_t capacity_for(size_t entries) {
        size_t capacity = 64;
        while (capacity < 2 * entries) capacity <<= 1;
        return capacity;
    }
    // The hash of the point at `xyz`, the same for -0 and +0.
    static uint64_t hash(const float* xyz) {
        uint64_t h = bits_of(xyz[0]) * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) ^ (bits_of(xyz[1]) * 0xC2B2AE3D27D4EB4Full);
        h ^= (h >> 31) ^ (bits_of(xyz[2]) * 0x165667B19E3779F9ull);
        return h ^ (h >> 32);
    }

  private:
    static uint32_t bits_of(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits == 0x80000000u ? 0u : bits;  // -0 welds with +0
    }
    void grow(uint32_t first_vertex, const std::vector<MeshVertex>& vertices) {
        std::vector<uint32_t> old;
        old.swap(slots_);
        slots_.resize(capacity_for(vertices.size() - first_vertex + 1) * 2, kNone);
        used_ = 0;
        const size_t mask = slots_.size() - 1;
        for (const uint32_t vertex : old) {
            if (vertex == kNone || vertex < first_vertex) continue;
            const Vector3d& p = vertices[vertex].position;
            const float xyz[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
            size_t s = hash(xyz) & mask;
            while (slots_[s] != kNone) s = (s + 1) & mask;
            slots_[s] = vertex;
            ++used_;
        }
    }

    std::vector<uint32_t> slots_;
    size_t used_ = 0;  // slots ever filled since the last growth (live or stale)
    ReadAhead read_ahead_;
};

// Twice the triangle's area times its unit normal: the mean of the cross products at its three corners.
Vector3d triangle_area_vector(const Vector3d& q0, const Vector3d& q1, const Vector3d& q2) {
    using namespace vector_math;
    const Vector3d c0 = cross(q0 - q2, q1 - q2), c1 = cross(q2 - q1, q0 - q1), c2 = cross(q1 - q0, q2 - q0);
    return Vector3d((c0.x + c1.x + c2.x) * (1.0 / 3.0), (c0.y + c1.y + c2.y) * (1.0 / 3.0),
                    (c0.z + c1.z + c2.z) * (1.0 / 3.0));
}

// The building record of the triangle q0, q1, q2 with area vector `n` (twice_area long).
MeshTriangleBuild triangle_build(const Vector3d& q0, const Vector3d& q1, const Vector3d& q2,
                                 const Vector3d& n, double twice_area) {
    using namespace vector_math;
    MeshTriangleBuild build;
    build.signed_volume = static_cast<float>(dot(n, q2) / 6.0);
    build.corner_angle[0] = static_cast<float>(std::atan2(twice_area, dot(q2 - q0, q1 - q0)));
    build.corner_angle[1] = static_cast<float>(std::atan2(twice_area, dot(q0 - q1, q2 - q1)));
    build.corner_angle[2] = static_cast<float>(std::atan2(twice_area, dot(q1 - q2, q0 - q2)));
    return build;
}

// Sets what a triangle of file `file` with corners q0, q1, q2 holds of its shape: its z range, area, unit
// normal (the area vector `n` divided by `twice_area`) and shell key.
void set_triangle_shape(MeshTriangle& triangle, const Vector3d& q0, const Vector3d& q1, const Vector3d& q2,
                        const Vector3d& n, double twice_area, uint32_t file) {
    using namespace vector_math;
    triangle.z_min = min(min(q0, q1), q2).z;
    triangle.z_max = max(max(q0, q1), q2).z;
    triangle.area = static_cast<float>(twice_area * 0.5);
    triangle.normal = n * (1.0 / twice_area);
    triangle.shell_key = file << kShellIdBits;
}

}  // namespace

uint32_t ModelGeometry::find_vertex(const Vector3d& p, float tolerance) const {
    const float t = std::fabs(tolerance);
    const float t2 = t * t;
    const double s = weld_scale;
    const int32_t x0 = cell_coordinate((p.x - t) * s), x1 = cell_coordinate((p.x + t) * s);
    const int32_t y0 = cell_coordinate((p.y - t) * s), y1 = cell_coordinate((p.y + t) * s);
    const int32_t z0 = cell_coordinate((p.z - t) * s), z1 = cell_coordinate((p.z + t) * s);
    const auto first_within = [&](const PointEntry& entry) -> uint32_t {
        for (const uint32_t v : entry.values) {
            if ((p - vertices[v].position).length_squared() <= t2) return v + 1;
        }
        return 0;
    };

    const double cells = (double(x1) - x0 + 1.0) * (double(y1) - y0 + 1.0) * (double(z1) - z0 + 1.0);
    if (cells <= double(vertex_table.entries.size()) || cells <= 27.0) {
        for (int64_t z = z0; z <= z1; ++z) {
            for (int64_t y = y0; y <= y1; ++y) {
                for (int64_t x = x0; x <= x1; ++x) {
                    const PointEntry* entry = vertex_table.find(Vector3d(double(x), double(y), double(z)));
                    if (!entry) continue;
                    if (const uint32_t found = first_within(*entry)) return found;
                }
            }
        }
        return 0;
    }
    // A tolerance spanning more cells than the table holds: visit the stored cells instead, keeping the
    // answer of the cell walk (the first cell in z, then y, then x order that holds a vertex in reach).
    const PointEntry* best = nullptr;
    uint32_t best_vertex = 0;
    for (const PointEntry& entry : vertex_table.entries) {
        const Vector3d& k = entry.key;
        if (k.x < x0 || k.x > x1 || k.y < y0 || k.y > y1 || k.z < z0 || k.z > z1) continue;
        if (best && std::tie(best->key.z, best->key.y, best->key.x) < std::tie(k.z, k.y, k.x)) continue;
        if (const uint32_t found = first_within(entry)) best = &entry, best_vertex = found;
    }
    return best_vertex;
}

uint32_t ModelGeometry::add_vertex(const Vector3d& p, float tolerance) {
    const auto new_vertex = [&]() {
        const uint32_t index = static_cast<uint32_t>(vertices.size());
        MeshVertex vertex;
        vertex.position = p;
        vertices.push_back(vertex);
        return index;
    };
    if (tolerance != 0.0f) {
        if (const uint32_t found = find_vertex(p, tolerance)) return found - 1;
        const uint32_t index = new_vertex();
        vertex_table.find_or_add(weld_cell(p, weld_scale)).values.push_back(index);
        return index;
    }
    // Tolerance 0: the only cell to search is p's own, so one lookup both finds and enters it.
    PointEntry& entry = vertex_table.find_or_add(weld_cell(p, weld_scale));
    for (const uint32_t v : entry.values) {
        if ((p - vertices[v].position).length_squared() <= 0.0) return v;
    }
    const uint32_t index = new_vertex();
    entry.values.push_back(index);
    return index;
}

uint32_t ModelGeometry::add_edge(uint32_t a, uint32_t b, uint32_t t, const Vector3d& n) {
    const uint32_t lo = std::min(a, b), hi = std::max(a, b);
    if (edge_faces.size() < edges.size()) gather_edge_faces();
    // (A welded soup not yet repaired counts its edges by their building records alone.)
    if (edges.size() < edge_faces.size()) edges.resize(edge_faces.size());
    const uint32_t next = static_cast<uint32_t>(edges.size());
    const uint32_t index =
        edge_table.find_or_add(static_cast<int32_t>(lo), static_cast<int32_t>(hi), next).value;
    if (index == next) {
        edges.emplace_back();
        MeshEdgeFaces& faces = edge_faces.emplace_back();
        faces.lo = lo;
        faces.hi = hi;
    }
    attach_edge_face(index, t, a == lo);
    // (A running sum in the stored precision: the repair sums every edge's normal afresh, in double.)
    MeshEdge& edge = edges[index];
    edge.normal = FloatNormal(edge.normal.as_vector() + n);
    return index;
}

void ModelGeometry::gather_triangle_builds() {
    using namespace vector_math;
    triangle_builds.resize(triangles.size());
    for (size_t j = 0; j < triangles.size(); ++j) {
        const MeshTriangle& triangle = triangles[j];
        const Vector3d& q0 = vertices[triangle.v[0]].position;
        const Vector3d& q1 = vertices[triangle.v[1]].position;
        const Vector3d& q2 = vertices[triangle.v[2]].position;
        const Vector3d n = triangle_area_vector(q0, q1, q2);
        triangle_builds[j] = triangle_build(q0, q1, q2, n, std::sqrt(dot(n, n)));
    }
    // (The repair has reshaped these triangles' slivers already.)
    sliver_triangles.clear();
}

void ModelGeometry::gather_edge_faces() {
    edge_faces.assign(edges.size(), MeshEdgeFaces());
    edge_extra_faces.clear();
    for (size_t j = 0; j < triangles.size(); ++j) {
        const MeshTriangle& triangle = triangles[j];
        for (int k = 0; k < 3; ++k) {
            const uint32_t e = triangle.edge[k];
            if (e >= edges.size()) continue;
            const uint32_t a = triangle.v[k], b = triangle.v[(k + 1) % 3];
            MeshEdgeFaces& faces = edge_faces[e];
            faces.lo = std::min(a, b);
            faces.hi = std::max(a, b);
            attach_edge_face(e, static_cast<uint32_t>(j), a == faces.lo);
        }
    }
}

float ModelGeometry::add_triangle(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2, float tolerance,
                                  uint32_t file) {
    if (!finite_point(p0) || !finite_point(p1) || !finite_point(p2)) return 0.0f;
    const uint32_t i0 = add_vertex(p0, tolerance), i1 = add_vertex(p1, tolerance),
                   i2 = add_vertex(p2, tolerance);
    const float area = store_welded_triangle(i0, i1, i2, tolerance, file);
    if (area == 0.0f) return 0.0f;
    release_height_indexes();
    return area;
}

float ModelGeometry::store_welded_triangle(uint32_t i0, uint32_t i1, uint32_t i2, float tolerance,
                                           uint32_t file) {
    using namespace vector_math;
    uint32_t i[3] = {i0, i1, i2};
    if (i[0] == i[1] || i[1] == i[2] || i[2] == i[0]) return 0.0f;
    while (i[0] > i[1] || i[0] > i[2]) std::rotate(i, i + 1, i + 3);  // same winding, smallest first

    const Vector3d& q0 = vertices[i[0]].position;
    const Vector3d& q1 = vertices[i[1]].position;
    const Vector3d& q2 = vertices[i[2]].position;
    Vector3d n = triangle_area_vector(q0, q1, q2);
    const double twice_area = std::sqrt(dot(n, n));
    const float tolerance_squared = tolerance * tolerance;
    if (!(twice_area > tolerance_squared) || !std::isfinite(twice_area)) return 0.0f;

    if (triangle_builds.size() != triangles.size()) gather_triangle_builds();
    MeshTriangle triangle;
    const MeshTriangleBuild build = triangle_build(q0, q1, q2, n, twice_area);
    set_triangle_shape(triangle, q0, q1, q2, n, twice_area, file);
    n = triangle.normal;
    for (int k = 0; k < 3; ++k) {
        // (A running sum in the stored precision: the repair sums every vertex's normal afresh, in double.)
        MeshVertex& vertex = vertices[i[k]];
        vertex.normal = FloatNormal(vertex.normal.as_vector() + n * build.corner_angle[k]);
    }
    const uint32_t t = static_cast<uint32_t>(triangles.size());
    triangle.edge[0] = add_edge(i[0], i[1], t, n);
    triangle.edge[1] = add_edge(i[1], i[2], t, n);
    triangle.edge[2] = add_edge(i[2], i[0], t, n);
    std::copy(i, i + 3, triangle.v);
    triangles.push_back(triangle);
    triangle_builds.push_back(build);
    if (build.is_sliver()) sliver_triangles.push_back(t);
    return triangle.area;
}

namespace {

// The progress window of building a mesh of `count` triangles, when asked for and the soup is large.
std::unique_ptr<ProgressWindow> open_build_progress(bool show_progress, size_t count) {
    if (!show_progress || 9 * count <= kProgressWindowFloats) return nullptr;
    ProgressStyle style;
    style.title = "Processing Mesh";
    style.label = "Pre-Process";
    style.minimum = 0.0;
    style.maximum = static_cast<double>(count);
    style.background_colour = kColourRed;
    style.bar_colour = kColourGreen;
    std::unique_ptr<ProgressWindow> window = user_interface().open_progress(style);
    window->set_value(0.0);
    return window;
}

// The build turn (radians): `angle_degrees` when it is a number of at least 0, else the automatic one.
float build_turn(const std::vector<float>& soup, float angle_degrees, ProgressWindow* window, uint64_t mask,
                 BuildPoll& poll, int threads) {
    if (std::isfinite(angle_degrees) && angle_degrees >= 0.0f)
        return static_cast<float>(angle_degrees * 3.14159265358979323846 / 180.0);
    return 0.7853982f - automatic_direction(soup, window, mask, poll, threads);
}

// The soup's extent before the turn: the least and greatest coordinate along each axis.
struct SoupExtent {
    float lo[3], hi[3];

    SoupExtent() {
        std::fill(lo, lo + 3, std::numeric_limits<float>::max());
        std::fill(hi, hi + 3, -std::numeric_limits<float>::max());
    }
    // Widened by the coordinates at `xyz`, or by `other` (a later stretch of the soup): either way the
    // earlier of equal values stays, as in one pass over the whole soup.
    void add(const float* xyz) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], xyz[i]);
            hi[i] = std::max(hi[i], xyz[i]);
        }
    }
    void add(const SoupExtent& other) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], other.lo[i]);
            hi[i] = std::max(hi[i], other.hi[i]);
        }
    }
};

// The bounds of the soup's corners in the stored frame, and their highest z (single precision).
struct FrameBounds {
    bool any = false;
    Vector3d lo, hi;
    float top_z = -std::numeric_limits<float>::max();

    // Widened by the point `p`, or by `other` (a later stretch of the soup): either way the later of equal
    // values stays in the bounds and the earlier in the highest z, as in one pass over the whole soup.
    void add(const Vector3d& p, float z) {
        lo = any ? vector_math::min(lo, p) : p;
        hi = any ? vector_math::max(hi, p) : p;
        top_z = std::max(top_z, z);
        any = true;
    }
    void add(const FrameBounds& other) {
        if (!other.any) return;
        lo = any ? vector_math::min(lo, other.lo) : other.lo;
        hi = any ? vector_math::max(hi, other.hi) : other.hi;
        top_z = std::max(top_z, other.top_z);
        any = true;
    }
};

// The soup's extent, its blocks measured by the build's threads.
SoupExtent soup_extent(const std::vector<float>& soup, int threads) {
    std::vector<SoupExtent> blocks((soup.size() / 9 + kSoupBlockTriangles - 1) / kSoupBlockTriangles);
    visit_soup_blocks(0, soup.size() / 9, threads, [&](size_t block, size_t first, size_t end) {
        for (size_t t = first; t < end; ++t) {
            const float* corners = soup.data() + 9 * t;
            if (!usable_triangle(corners)) continue;
            for (int k = 0; k < 3; ++k) blocks[block].add(corners + 3 * k);
        }
    });
    SoupExtent extent;
    for (const SoupExtent& block : blocks) extent.add(block);
    return extent;
}

// The bounds of the soup's corners in the frame, its blocks measured by the build's threads.
FrameBounds frame_bounds(const std::vector<float>& soup, const StoredFrame& frame, int threads) {
    std::vector<FrameBounds> blocks((soup.size() / 9 + kSoupBlockTriangles - 1) / kSoupBlockTriangles);
    visit_soup_blocks(0, soup.size() / 9, threads, [&](size_t block, size_t first, size_t end) {
        for (size_t t = first; t < end; ++t) {
            const float* corners = soup.data() + 9 * t;
            if (!usable_triangle(corners)) continue;
            for (int k = 0; k < 3; ++k) {
                float q[3];
                frame.apply(corners + 3 * k, q);
                blocks[block].add(Vector3d(q[0], q[1], q[2]), q[2]);
            }
        }
    });
    FrameBounds bounds;
    for (const FrameBounds& block : blocks) bounds.add(block);
    return bounds;
}

// Sets the model's stored frame: centred (x and y on the middle of their extent, the lowest point at
// z = -sink) and turned about z by `turn_rad`, with the bounds of the stored frame and on the bed.
StoredFrame set_stored_frame(ModelGeometry& model, const std::vector<float>& soup, float turn_rad,
                             float sink_mm) {
    const SoupExtent soup_box = soup_extent(soup, model.build_threads);
    const float* lo = soup_box.lo;
    const float* hi = soup_box.hi;
    StoredFrame frame;
    frame.offset[0] = static_cast<float>((double(lo[0]) + hi[0]) / 2.0);
    frame.offset[1] = static_cast<float>((double(lo[1]) + hi[1]) / 2.0);
    frame.offset[2] = static_cast<float>(double(lo[2]) + sink_mm);
    model.load_offset = Vector3d(frame.offset[0], frame.offset[1], frame.offset[2]);
    frame.s = std::sin(turn_rad);
    frame.c = std::cos(turn_rad);
    model.rotation = model.build_rotation = turn_rad;
    model.seam_corner_x = frame.s - frame.c;
    model.seam_corner_y = -(frame.c + frame.s);
    const FrameBounds bounds = frame_bounds(soup, frame, model.build_threads);
    model.bounds_min = bounds.lo;
    model.bounds_max = bounds.hi;
    model.bed_box_min = Vector3d(-(double(hi[0]) - lo[0]) / 2.0, -(double(hi[1]) - lo[1]) / 2.0, 0.0);
    model.bed_box_max = Vector3d((double(hi[0]) - lo[0]) / 2.0, (double(hi[1]) - lo[1]) / 2.0, bounds.top_z);
    return frame;
}

// The triangles the welding stores between two shapings of a batch of them (shape_triangles).
constexpr size_t kShapeBatchTriangles = size_t{1} << 17;

// The weld cell size (1% of the largest extent; a soup without extent keeps cells of 1 mm) and room in
// `storage` for the records of `count` triangles (a closed mesh has half as many vertices and one and a
// half times as many edges), which the welding fills from front to back.
void prepare_welding(ModelGeometry& model, size_t count, OnePassStorage& storage) {
    const Vector3d extent = model.bounds_max - model.bounds_min;
    const float cell_mm = static_cast<float>(std::max({extent.x, extent.y, extent.z}) * 0.01);
    model.weld_scale = cell_mm > 0.0f && std::isfinite(1.0f / cell_mm) ? 1.0f / cell_mm : 1.0f;
    storage.reserve_record(model.vertices, count / 2 + 16);
    storage.reserve_record(model.edge_faces, count * 3 / 2 + 16);
    storage.reserve_record(model.triangles, count);
    storage.reserve_record(model.triangle_builds, count);
}

// The edges of a mesh being built, found through their lower vertex: each vertex heads a chain of the
// edges that start at it (a handful on any real mesh), so finding an edge reads a few records made
// moments before instead of a table the size of the mesh. A vertex that starts many edges (the middle of a
// fan) keeps its first few in the chain and the rest in a table of their own, so that no search walks far.
class EdgeChains {
  public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    EdgeChains(size_t expected_vertices, size_t expected_edges) {
        reserve_for_filling(heads_, expected_vertices);
        reserve_for_filling(links_, expected_edges);
    }

    // The vertices up to `vertex` are known (those new have no edges yet).
    void cover_vertex(uint32_t vertex) {
        if (vertex >= heads_.size()) heads_.resize(size_t{vertex} + 1, kNone);
    }
    // The index of the edge (lo, hi) when it is known, else `kNone` after entering it as edge `fresh`, the
    // number of edges entered so far.
    uint32_t find_or_enter(uint32_t lo, uint32_t hi, uint32_t fresh) {
        int walked = 0;
        for (uint32_t e = heads_[lo]; e != kNone; e = links_[e].next, ++walked) {
            if (links_[e].hi == hi) return e;
        }
        links_.push_back({hi, kNone});
        if (walked < kLongestChain) {
            links_.back().next = heads_[lo];
            heads_[lo] = fresh;
            return kNone;
        }
        const auto [place, entered] = crowd_.try_emplace((uint64_t{lo} << 32) | hi, fresh);
        if (!entered) {
            links_.pop_back();
            return place->second;
        }
        return kNone;
    }

  private:
    static constexpr int kLongestChain = 8;

    struct Link {
        uint32_t hi;    // the edge's higher vertex
        uint32_t next;  // the next edge of the same lower vertex, or `kNone`
    };
    std::vector<uint32_t> heads_;                   // per vertex: its latest edge, or `kNone`
    std::vector<Link> links_;                       // per edge (those in the crowd table are in no chain)
    std::unordered_map<uint64_t, uint32_t> crowd_;  // (lo << 32 | hi) -> edge, past the chains' length
};

// The welding of a soup's corners with tolerance 0, which welds only bitwise-equal corners of one file (+0
// and -0 alike), and the storing of its triangles. The exact table finds a corner's vertex in one probe,
// the edge chains a side's edge. The sums that the orientation repair starts afresh (the normals and
// triangle counts of vertices) are left at zero here, and the edges are made as their building records
// alone: their normals, which the repair sums afresh, are made by the repair once the welding's tables
// are gone.
class SoupWelder {
  public:
    // Room for the records of `count` triangles; `welds_corners`: `add` is used (else only `store`, on
    // corners welded elsewhere, and the corner table stays small).
    SoupWelder(ModelGeometry& model, size_t count, bool welds_corners = true)
        : model_(model),
          exact_(welds_corners ? count / 2 + 64 : 0),
          chains_(count / 2 + 16, count * 3 / 2 + 16) {}

    // The triangle with corners `q` is added soon: the table slots of its corners are asked for.
    void expect_slots(const float* q) const {
        for (int k = 0; k < 3; ++k) exact_.expect_slot(q + 3 * k);
    }
    // The triangle with corners `q` is added sooner, its slots asked for before: their vertices are asked
    // for.
    void expect_vertices(const float* q) const {
        for (int k = 0; k < 3; ++k) exact_.expect_vertex(q + 3 * k, model_.vertices);
    }
    // The corners of the next file weld only among themselves.
    void start_file() { first_vertex_of_file_ = static_cast<uint32_t>(model_.vertices.size()); }
    // Welds and stores the triangle with corners `q` (nine floats, stored frame) of file `file`: its corners,
    // sides and shell key, its shape being left to shape_triangles. False when it is rejected (two corners
    // welded together, or no area).
    bool add(const float* q, uint32_t file) {
        const uint32_t corners[3] = {weld(q), weld(q + 3), weld(q + 6)};
        return store(corners, file);
    }
    // The second half of `add`: stores the triangle on the vertices of its corners, in corner order, welded
    // already (by `add`, or by the threads of the shared welding).
    bool store(const uint32_t corners[3], uint32_t file) {
        using namespace vector_math;
        uint32_t i[3] = {corners[0], corners[1], corners[2]};
        if (i[0] == i[1] || i[1] == i[2] || i[2] == i[0]) return false;
        while (i[0] > i[1] || i[0] > i[2]) std::rotate(i, i + 1, i + 3);  // same winding, smallest first

        const std::vector<MeshVertex>& vertices = model_.vertices;
        const Vector3d n =
            triangle_area_vector(vertices[i[0]].position, vertices[i[1]].position, vertices[i[2]].position);
        const double twice_area = std::sqrt(dot(n, n));
        if (!(twice_area > 0.0) || !std::isfinite(twice_area)) return false;

        const uint32_t t = static_cast<uint32_t>(model_.triangles.size());
        MeshTriangle& triangle = model_.triangles.emplace_back();
        model_.triangle_builds.emplace_back();
        triangle.shell_key = file << kShellIdBits;
        triangle.edge[0] = side(i[0], i[1], t);
        triangle.edge[1] = side(i[1], i[2], t);
        triangle.edge[2] = side(i[2], i[0], t);
        std::copy(i, i + 3, triangle.v);
        return true;
    }

  private:
    // The vertex at `xyz` (a new one unless an earlier corner of the file lies there).
    uint32_t weld(const float* xyz) {
        uint32_t& slot_vertex = exact_.find_or_insert(xyz, first_vertex_of_file_, model_.vertices);
        if (slot_vertex != ExactWeldTable::kNone) return slot_vertex;
        const uint32_t index = static_cast<uint32_t>(model_.vertices.size());
        model_.vertices.emplace_back().position = Vector3d(xyz[0], xyz[1], xyz[2]);
        slot_vertex = index;
        return index;
    }

    // The edge of the side from vertex a to vertex b of triangle t, made when new; t is attached to it.
    uint32_t side(uint32_t a, uint32_t b, uint32_t t) {
        const uint32_t lo = std::min(a, b), hi = std::max(a, b);
        const uint32_t fresh = static_cast<uint32_t>(model_.edge_faces.size());
        chains_.cover_vertex(hi);
        uint32_t index = chains_.find_or_enter(lo, hi, fresh);
        if (index == EdgeChains::kNone) {
            index = fresh;
            MeshEdgeFaces& faces = model_.edge_faces.emplace_back();
            faces.lo = lo;
            faces.hi = hi;
        }
        model_.attach_edge_face(index, t, a == lo);
        return index;
    }

    ModelGeometry& model_;
    ExactWeldTable exact_;
    EdgeChains chains_;
    uint32_t first_vertex_of_file_ = 0;
};

// Sets the shapes of the welded triangles [first, end) and their building records (as add_triangle does
// as it stores each), shared among the build's threads, and counts the triangles with an area of their own
// (no corner angle at or below the sliver angle) to their files.
void shape_triangles(ModelGeometry& model, size_t first, size_t end) {
    constexpr size_t kBlockTriangles = size_t{1} << 13;
    const int blocks = static_cast<int>((end - first + kBlockTriangles - 1) / kBlockTriangles);
    std::vector<std::atomic<uint32_t>> area_triangles(model.file_area_triangles.size());
    std::vector<std::vector<uint32_t>> block_slivers(static_cast<size_t>(blocks));  // rare: most stay empty
    run_tasks(std::max(model.build_threads, 1), blocks, [&](int b) {
        using namespace vector_math;
        const size_t from = first + static_cast<size_t>(b) * kBlockTriangles;
        const size_t to = std::min(end, from + kBlockTriangles);
        uint32_t file = 0, in_file = 0;  // triangles of `file` with an area, not yet counted
        for (size_t t = from; t < to; ++t) {
            MeshTriangle& triangle = model.triangles[t];
            const Vector3d& q0 = model.vertices[triangle.v[0]].position;
            const Vector3d& q1 = model.vertices[triangle.v[1]].position;
            const Vector3d& q2 = model.vertices[triangle.v[2]].position;
            const Vector3d n = triangle_area_vector(q0, q1, q2);
            const double twice_area = std::sqrt(dot(n, n));
            const MeshTriangleBuild& build = model.triangle_builds[t] =
                triangle_build(q0, q1, q2, n, twice_area);
            const uint32_t triangle_file = file_index_of(triangle.shell_key);
            set_triangle_shape(triangle, q0, q1, q2, n, twice_area, triangle_file);
            if (triangle_file != file) {
                if (in_file != 0) area_triangles[file] += in_file;
                file = triangle_file, in_file = 0;
            }
            if (!build.is_sliver())
                ++in_file;
            else
                block_slivers[static_cast<size_t>(b)].push_back(static_cast<uint32_t>(t));
        }
        if (in_file != 0) area_triangles[file] += in_file;
    });
    for (size_t f = 0; f < area_triangles.size(); ++f)
        model.file_area_triangles[f] += area_triangles[f].load();
    for (const std::vector<uint32_t>& slivers : block_slivers)
        model.sliver_triangles.insert(model.sliver_triangles.end(), slivers.begin(), slivers.end());
}

// Welds the usable triangles of `soup` into the model, file by file, turned into the stored frame. The
// triangles are turned a block at a time, so that the welder can be told the corners of the triangles a
// few places ahead of the one it welds; their shapes are set a batch at a time, while their records are
// still at hand, shared among the build's threads. The welding tells `storage` (the records' and the soup's)
// how far it has come.
void weld_soup(ModelGeometry& model, const std::vector<float>& soup, const StoredFrame& frame, size_t count,
               OnePassStorage& storage, ProgressWindow* window, uint64_t mask, BuildPoll& poll) {
    constexpr size_t kBlockTriangles = 512;
    constexpr size_t kSlotsAheadTriangles = 16, kVerticesAheadTriangles = 8;
    SoupWelder welder(model, count);
    const std::vector<uint32_t>& file_ends = model.file_ends;
    size_t file = 0, t = 0, shaped = 0;
    float turned[9 * kBlockTriangles];
    size_t in_block = 0;
    const auto weld_block = [&]() {
        for (size_t k = 0; k < in_block; ++k) {
            if (k + kSlotsAheadTriangles < in_block)
                welder.expect_slots(turned + 9 * (k + kSlotsAheadTriangles));
            if (k + kVerticesAheadTriangles < in_block)
                welder.expect_vertices(turned + 9 * (k + kVerticesAheadTriangles));
            while (file < file_ends.size() && file_ends[file] <= t) {
                welder.start_file();
                ++file;
            }
            if (welder.add(turned + 9 * k, static_cast<uint32_t>(file)) &&
                file >= model.file_area_triangles.size())
                model.file_area_triangles.resize(file + 1, 0);
            ++t;
            if (window && (t & mask) == 0) {
                window->set_value(static_cast<double>(t));
                user_interface().process_events();
            }
        }
        in_block = 0;
        if (model.triangles.size() - shaped < kShapeBatchTriangles) return;
        shape_triangles(model, shaped, model.triangles.size());
        shaped = model.triangles.size();
    };
    // The soup is read here for the last time.
    for_each_usable(
        soup,
        [&](const float* corners) {
            for (int k = 0; k < 3; ++k) frame.apply(corners + 3 * k, turned + 9 * in_block + 3 * k);
            storage.read_up_to(corners);
            if (++in_block == kBlockTriangles) weld_block();
        },
        &poll);
    if (poll.stopped()) return;
    weld_block();
    shape_triangles(model, shaped, model.triangles.size());
}

// The welding of a soup's corners shared among the build's threads, with the vertices, edges and triangles
// numbered exactly as the one-thread welding (SoupWelder::add) numbers them. The corners are taken a stretch
// of the soup at a time, turned into the stored frame by all the threads. The positions are shared out by
// their hash: each thread keeps the table of its share and goes through the stretch's corners of its share
// in order, finding for each either an earlier vertex of the file at that position or the first corner of
// the stretch there (ExactWeldTable's search, over a share). One thread then numbers the stretch's new
// vertices in corner order; the tables learn their numbers when the next stretch begins. The triangles of
// a stretch are stored (SoupWelder::store) by one thread while the others search the next stretch.
class SharedWeld {
  public:
    static constexpr size_t kStretchTriangles = size_t{1} << 14;  // soup triangles per stretch

    SharedWeld(ModelGeometry& model, SoupWelder& welder, const std::vector<float>& soup,
               const StoredFrame& frame, size_t count)
        : model_(model),
          welder_(welder),
          soup_(soup),
          frame_(frame),
          shares_(static_cast<size_t>(std::clamp(model.build_threads, 2, kMostShares))) {
        // Each share's table is taken here and cleared by a thread of its own.
        const size_t capacity = table_capacity(count / 2 / shares_.size() + 64);
        for (Share& share : shares_) {
            reserve_for_filling(share.slots, capacity);
        }
        run_tasks(model.build_threads, static_cast<int>(shares_.size()),
                  [&](int k) { shares_[static_cast<size_t>(k)].slots.resize(capacity, kNone); });
        for (std::vector<uint32_t>& found : found_) found.reserve(3 * kStretchTriangles);
        turned_.resize(9 * kStretchTriangles);
        for (size_t k = 0; k < 2; ++k) {
            share_of_[k].resize(3 * kStretchTriangles);
            files_[k].resize(kStretchTriangles);
        }
    }

    // Welds the corners of the soup's triangles [first, end), while the triangles of the stretch before are
    // stored (finish stores the last). The soup up to `end` is read for the last time (`storage`).
    void weld_stretch(size_t first, size_t end, OnePassStorage& storage) {
        const size_t now = stretch_ & 1, before = 1 - now;
        now_ = now;
        triangles_[now] = end - first;
        turn(first);
        storage.read_up_to(soup_.data() + 9 * end);
        const int shares = static_cast<int>(shares_.size());
        // The storing, the longest task, is taken first: taken last, it would start only once a search ends.
        run_tasks(model_.build_threads, shares + 1, [&](int task) {
            if (task == 0) {
                if (stretch_ > 0) store(before);
                return;
            }
            Share& share = shares_[static_cast<size_t>(task - 1)];
            learn_numbers(share, found_[before]);
            find_corners(share, static_cast<uint8_t>(task - 1));
        });
        number(found_[now]);
        ++stretch_;
    }
    // Stores the triangles of the last stretch.
    void finish() {
        if (stretch_ > 0) store((stretch_ - 1) & 1);
    }
    // The usable triangles whose corners are welded.
    size_t welded() const { return usable_; }

  private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // A table slot or a found corner holds a vertex number, or (with this bit) a corner of the stretch.
    static constexpr uint32_t kCornerBit = 0x80000000u;
    static constexpr uint8_t kUnusable = 0xFF;  // the share of a corner of an unusable triangle
    static constexpr int kMostShares = 64;
    static constexpr size_t kAhead = 48;  // corners between asking for a slot and searching it
    static constexpr size_t kTurnBlockTriangles = 4096;

    struct Share {
        std::vector<uint32_t> slots;
        size_t used = 0;                // slots ever filled since the last growth
        std::vector<uint32_t> fresh;    // slots given a corner of the stretch
        std::vector<uint32_t> corners;  // the corners of the stretch in the share, in order
        std::vector<uint32_t> found;    // what was found for each of them
    };

    static size_t table_capacity(size_t entries) { return ExactWeldTable::capacity_for(entries); }
    static uint64_t hash(const float* xyz) { return ExactWeldTable::hash(xyz); }
    uint8_t share_of(uint64_t h) const {
        return static_cast<uint8_t>((((h >> 40) & 0xFFFFu) * shares_.size()) >> 16);
    }
    const float* corner(uint32_t c) const { return turned_.data() + 3 * size_t{c}; }

    // Turns the stretch's triangles from soup triangle `first` on into the stored frame, shared among the
    // threads, and notes each corner's share and each usable triangle's file.
    void turn(size_t first) {
        const int blocks =
            static_cast<int>((triangles_[now_] + kTurnBlockTriangles - 1) / kTurnBlockTriangles);
        run_tasks(model_.build_threads, blocks, [&](int b) {
            const size_t from = static_cast<size_t>(b) * kTurnBlockTriangles;
            const size_t to = std::min(triangles_[now_], from + kTurnBlockTriangles);
            for (size_t t = from; t < to; ++t) {
                const float* corners = soup_.data() + 9 * (first + t);
                const bool usable = usable_triangle(corners);
                for (size_t k = 3 * t; k < 3 * t + 3; ++k) {
                    if (usable) frame_.apply(corners + 3 * (k - 3 * t), turned_.data() + 3 * k);
                    share_of_[now_][k] = usable ? share_of(hash(turned_.data() + 3 * k)) : kUnusable;
                }
            }
        });
        size_t file = file_, u = usable_;
        for (size_t t = 0; t < triangles_[now_]; ++t) {
            if (share_of_[now_][3 * t] == kUnusable) continue;
            while (file < model_.file_ends.size() && model_.file_ends[file] <= u) ++file;
            files_[now_][t] = static_cast<uint32_t>(file);
            ++u;
        }
    }

    // The previous stretch's corners in the share's table become the vertex numbers found for them.
    static void learn_numbers(Share& share, const std::vector<uint32_t>& before) {
        for (const uint32_t s : share.fresh) {
            const uint32_t value = share.slots[s];
            if (value != kNone && (value & kCornerBit)) share.slots[s] = before[value & ~kCornerBit];
        }
        share.fresh.clear();
    }

    // Whether the slot's value (not `kNone`) belongs to an earlier file than `file`.
    bool foreign(uint32_t value, uint32_t file) const {
        if (value & kCornerBit) return files_[now_][(value & ~kCornerBit) / 3] != file;
        return file != file_ || value < first_vertex_of_file_;
    }
    const float* position_of(uint32_t value, float scratch[3]) const {
        if (value & kCornerBit) return corner(value & ~kCornerBit);
        const Vector3d& p = model_.vertices[value].position;
        scratch[0] = static_cast<float>(p.x), scratch[1] = static_cast<float>(p.y);
        scratch[2] = static_cast<float>(p.z);
        return scratch;
    }

    // Finds what lies at the corners of share k of the stretch, in order.
    void find_corners(Share& share, uint8_t k) {
        share.corners.clear();
        for (uint32_t c = 0; c < 3 * triangles_[now_]; ++c) {
            if (share_of_[now_][c] == k) share.corners.push_back(c);
        }
        share.found.resize(share.corners.size());
        const ReadAhead read_ahead;
        for (size_t j = 0; j < share.corners.size(); ++j) {
            if (j + kAhead < share.corners.size())
                read_ahead.soon(
                    &share.slots[hash(corner(share.corners[j + kAhead])) & (share.slots.size() - 1)]);
            if (j + kAhead / 2 < share.corners.size()) {
                const uint32_t value =
                    share.slots[hash(corner(share.corners[j + kAhead / 2])) & (share.slots.size() - 1)];
                if (value != kNone && (value & kCornerBit) == 0)
                    read_ahead.soon(&model_.vertices[value].position);
            }
            share.found[j] = find_or_insert(share, share.corners[j]);
        }
    }

    // The vertex number or the first corner of the stretch at corner c's position (c itself when new).
    uint32_t find_or_insert(Share& share, uint32_t c) {
        const uint32_t file = files_[now_][c / 3];
        if (4 * (share.used + 1) > 3 * share.slots.size()) grow(share, file);
        const float* xyz = corner(c);
        const size_t mask = share.slots.size() - 1;
        constexpr size_t kNoSlot = ~size_t{0};
        size_t free_slot = kNoSlot;
        for (size_t s = hash(xyz) & mask;; s = (s + 1) & mask) {
            const uint32_t value = share.slots[s];
            if (value == kNone) {
                const size_t place = free_slot == kNoSlot ? s : free_slot;
                if (free_slot == kNoSlot) ++share.used;
                share.slots[place] = kCornerBit | c;
                share.fresh.push_back(static_cast<uint32_t>(place));
                return kCornerBit | c;
            }
            if (foreign(value, file)) {
                if (free_slot == kNoSlot) free_slot = s;
                continue;
            }
            float scratch[3];
            const float* p = position_of(value, scratch);
            if (double(p[0]) == double(xyz[0]) && double(p[1]) == double(xyz[1]) &&
                double(p[2]) == double(xyz[2]))
                return value;
        }
    }

    // A larger table for the share, without the entries foreign to `file`.
    void grow(Share& share, uint32_t file) {
        std::vector<uint32_t> old;
        old.swap(share.slots);
        size_t live = 0;
        for (const uint32_t value : old) live += value != kNone && !foreign(value, file) ? 1 : 0;
        share.slots.assign(table_capacity(live + 1) * 2, kNone);
        share.used = 0;
        share.fresh.clear();
        const size_t mask = share.slots.size() - 1;
        for (const uint32_t value : old) {
            if (value == kNone || foreign(value, file)) continue;
            float scratch[3];
            size_t s = hash(position_of(value, scratch)) & mask;
            while (share.slots[s] != kNone) s = (s + 1) & mask;
            share.slots[s] = value;
            ++share.used;
            if (value & kCornerBit) share.fresh.push_back(static_cast<uint32_t>(s));
        }
    }

    // Gathers what the shares found into `found` and numbers the stretch's new vertices in corner order:
    // `found` then holds the vertex of every corner of a usable triangle.
    void number(std::vector<uint32_t>& found) {
        std::vector<MeshVertex>& vertices = model_.vertices;
        found.assign(3 * triangles_[now_], kNone);
        size_t next[256] = {};
        for (size_t t = 0; t < triangles_[now_]; ++t) {
            if (share_of_[now_][3 * t] == kUnusable) continue;
            while (file_ < model_.file_ends.size() && model_.file_ends[file_] <= usable_) {
                first_vertex_of_file_ = static_cast<uint32_t>(vertices.size());
                ++file_;
            }
            for (size_t k = 3 * t; k < 3 * t + 3; ++k) {
                const uint8_t s = share_of_[now_][k];
                const uint32_t value = shares_[s].found[next[s]++];
                if ((value & kCornerBit) == 0) {
                    found[k] = value;
                } else if ((value & ~kCornerBit) != k) {
                    found[k] = found[value & ~kCornerBit];
                } else {
                    found[k] = static_cast<uint32_t>(vertices.size());
                    vertices.emplace_back().position =
                        Vector3d(corner(static_cast<uint32_t>(k))[0], corner(static_cast<uint32_t>(k))[1],
                                 corner(static_cast<uint32_t>(k))[2]);
                }
            }
            ++usable_;
        }
    }

    // Stores the triangles of stretch b (0 or 1) on the vertices found for their corners.
    void store(size_t b) {
        const std::vector<uint32_t>& found = found_[b];
        for (size_t t = 0; t < triangles_[b]; ++t) {
            if (share_of_[b][3 * t] == kUnusable) continue;
            const uint32_t file = files_[b][t];
            if (welder_.store(found.data() + 3 * t, file) && file >= model_.file_area_triangles.size())
                model_.file_area_triangles.resize(size_t{file} + 1, 0);
        }
    }

    ModelGeometry& model_;
    SoupWelder& welder_;
    const std::vector<float>& soup_;
    const StoredFrame& frame_;
    std::vector<Share> shares_;
    std::vector<uint32_t> found_[2];  // the vertex of each corner of this stretch and the one before
    std::vector<float> turned_;       // the stretch's triangles in the stored frame
    // Of this stretch (now_) and the one before: the share of each corner, the file of each usable triangle
    // and the number of triangles.
    std::vector<uint8_t> share_of_[2];
    std::vector<uint32_t> files_[2];
    size_t triangles_[2] = {0, 0};
    size_t now_ = 0;
    size_t stretch_ = 0;
    size_t usable_ = 0;                  // usable triangles numbered
    size_t file_ = 0;                    // the file of the last triangle numbered
    uint32_t first_vertex_of_file_ = 0;  // its first vertex
};

// Welds the soup as weld_soup does, its corners welded by the build's threads together (SharedWeld).
void weld_soup_shared(ModelGeometry& model, const std::vector<float>& soup, const StoredFrame& frame,
                      size_t count, OnePassStorage& storage, ProgressWindow* window, BuildPoll& poll) {
    SoupWelder welder(model, count, false);
    SharedWeld weld(model, welder, soup, frame, count);
    size_t shaped = 0;
    const size_t soup_triangles = soup.size() / 9;
    ProgressRefreshes refreshes(count);  // as often as the one-thread welding, not once a stretch
    for (size_t first = 0; first < soup_triangles; first += SharedWeld::kStretchTriangles) {
        const size_t end = std::min(soup_triangles, first + SharedWeld::kStretchTriangles);
        weld.weld_stretch(first, end, storage);
        poll.count_items(end - first);
        if (poll.look()) return;
        if (window && refreshes.due(weld.welded())) {
            window->set_value(static_cast<double>(weld.welded()));
            user_interface().process_events();
        }
        if (model.triangles.size() - shaped < kShapeBatchTriangles) continue;
        shape_triangles(model, shaped, model.triangles.size());
        shaped = model.triangles.size();
    }
    weld.finish();
    shape_triangles(model, shaped, model.triangles.size());
}

}  // namespace

float ModelGeometry::build_mesh(const std::vector<float>& soup, const std::vector<uint32_t>& ends,
                                bool show_progress, float angle_degrees, uint8_t alternate_fill,
                                float sink_mm) {
    return build_mesh_from(soup, nullptr, ends, show_progress, angle_degrees, alternate_fill, sink_mm);
}

float ModelGeometry::build_mesh(std::vector<float>&& soup, const std::vector<uint32_t>& ends,
                                bool show_progress, float angle_degrees, uint8_t alternate_fill,
                                float sink_mm) {
    return build_mesh_from(soup, &soup, ends, show_progress, angle_degrees, alternate_fill, sink_mm);
}

float ModelGeometry::build_mesh_from(const std::vector<float>& soup, std::vector<float>* release_soup,
                                     const std::vector<uint32_t>& ends, bool show_progress,
                                     float angle_degrees, uint8_t alternate_fill, float sink_mm) {
    reset();
    build_canceled = false;
    // The soup is read in place; triangles with unusable coordinates are passed over by every step.
    // The build's parallel steps share one team of threads.
    std::unique_ptr<TaskTeam> own_team;
    const TaskTeam::Loan team_loan(task_team_for(std::max(build_threads, 1), own_team));
    const size_t count = usable_count(soup, build_threads);
    if (count < 4) return -1.0f;

    file_ends = usable_file_ends(soup, ends, count);
    if (file_ends.empty()) file_ends.push_back(static_cast<uint32_t>(count));
    file_area_triangles.assign(file_ends.size(), 0);
    if (last_file_index(file_ends, count) >= kMaxMeshFiles) {
        reset();
        show_alert("A model cannot be built from more than " + std::to_string(kMaxMeshFiles) + " files.");
        return -1.0f;
    }
    alternate_solid_fill = alternate_fill;
    std::unique_ptr<ProgressWindow> window = open_build_progress(show_progress, count);
    const uint64_t mask = progress_interval_mask(count);
    user_interface().process_events();
    // With the window shown, the steps without a progress bar of their own let a Stop button be pressed.
    BuildPoll poll(cancel_flag, window != nullptr, &load_progress);
    // A turn or sink that is not a number counts as automatic or 0.
    if (!std::isfinite(sink_mm)) sink_mm = 0.0f;
    poll.begin_step(kOpenWeldingPercent, kOpenRepairPercent, 2 * uint64_t{count});
    const float turn_rad = build_turn(soup, angle_degrees, window.get(), mask, poll, build_threads);
    if (window) {
        window->set_label("Processing");
        window->set_value(0.0);
        window->set_colours(kColourGreen, kColourBlue);
        user_interface().process_events();
    }
    const StoredFrame frame = set_stored_frame(*this, soup, turn_rad, sink_mm);
    OnePassStorage storage;
    prepare_welding(*this, count, storage);
    // A soup handed over to the build gives its pages back behind the welding.
    if (release_soup) storage.spend_input(soup.data(), soup.size() * sizeof(float));
    if (build_threads >= 2 && speed_trick_on(SpeedTrick::parallel_weld))
        weld_soup_shared(*this, soup, frame, count, storage, window.get(), poll);
    else
        weld_soup(*this, soup, frame, count, storage, window.get(), mask, poll);
    if (release_soup) {
        // Welding has read the soup for the last time (giving most of its pages back as it went): the rest
        // of its memory is free for the repair.
        std::vector<float>().swap(*release_soup);
    }
    poll.begin_step(kOpenRepairPercent, kOpenIndexingPercent, 7 * uint64_t{triangles.size()});

    const int32_t shell_count =
        poll.stopped() ? kOrientCanceled : orient_shells_with_limit(*this, kMaxShellId, &poll, true);
    // The weld and edge tables serve only the building: their storage (about 8 MB for a mesh of 225 000
    // triangles) goes back, so a built model holds just its records while it is sliced (the repair has
    // given them back already unless it failed or was stopped).
    release_building_tables();
    if (window) {
        window.reset();
        user_interface().process_events();
    }
    if (shell_count == kOrientCanceled) {
        reset();
        build_canceled = true;
        return -1.0f;
    }
    if (shell_count < 0) {
        reset();
        show_alert("The mesh has more than " + std::to_string(kMaxShellId) +
                   " separate pieces and cannot be built.");
        return -1.0f;
    }
    poll.begin_step(100.0, 100.0, 1);
    return static_cast<float>(shell_count);
}
