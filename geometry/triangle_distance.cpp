#include "geometry/triangle_distance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/model_geometry.h"
#include "platform/processor_features.h"
#include "platform/read_ahead.h"
#include "platform/simd_lanes.h"

TriangleFrame triangle_frame(const ModelGeometry& model, uint32_t index) {
    const MeshTriangle& triangle = model.triangles[index];
    TriangleFrame frame;
    frame.normal = triangle.normal;
    for (int k = 0; k < 3; ++k) {
        const MeshVertex& vertex = model.vertices[triangle.v[k]];
        frame.corner[k] = vertex.position;
        frame.vertex_normal[k] = vertex.normal.as_vector();
        frame.edge_normal[k] = model.edges[triangle.edge[k]].normal.as_vector();
    }
    for (int k = 0; k < 3; ++k) {
        frame.edge[k] = frame.corner[(k + 1) % 3] - frame.corner[k];
        const Vector3d& e = frame.edge[k];
        const Vector3d& n = frame.normal;
        frame.edge_out[k] = Vector3d(e.y * n.z - e.z * n.y, e.z * n.x - e.x * n.z, e.x * n.y - e.y * n.x);
        frame.edge_length_squared[k] = e.x * e.x + e.y * e.y + e.z * e.z;
    }
    return frame;
}

namespace {

// Inline arithmetic for the hot path (the vector type's own operations live in another unit).
inline double dot3(const Vector3d& a, const Vector3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3d minus3(const Vector3d& a, const Vector3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace

double signed_distance_to_triangle(const TriangleFrame& frame, const Vector3d& p, Vector3d* offset) {
    double best = 1e35;
    double sign = 1.0;
    bool inside = true;
    Vector3d best_offset;
    for (int k = 0; k < 3; ++k) {
        const Vector3d d = minus3(p, frame.corner[k]);
        if (dot3(d, frame.edge_out[k]) < 0.0) continue;
        inside = false;
        const double t = dot3(d, frame.edge[k]);
        Vector3d candidate;
        const Vector3d* pseudo_normal;
        if (t <= 0.0) {
            candidate = d;
            pseudo_normal = &frame.vertex_normal[k];
        } else if (t >= frame.edge_length_squared[k]) {
            const int next = k == 2 ? 0 : k + 1;
            candidate = minus3(p, frame.corner[next]);
            pseudo_normal = &frame.vertex_normal[next];
        } else {
            const double f = t / frame.edge_length_squared[k];
            candidate = {d.x - frame.edge[k].x * f, d.y - frame.edge[k].y * f, d.z - frame.edge[k].z * f};
            pseudo_normal = &frame.edge_normal[k];
        }
        const double length_squared = dot3(candidate, candidate);
        if (length_squared < best) {
            best = length_squared;
            sign = dot3(candidate, *pseudo_normal) <= 0.0 ? -1.0 : 1.0;
            best_offset = candidate;
        }
    }
    if (inside) {
        const double plane = dot3(minus3(p, frame.corner[0]), frame.normal);
        if (offset != nullptr) *offset = frame.normal * plane;
        return plane;
    }
    if (offset != nullptr) *offset = best_offset;
    return std::sqrt(std::max(best, 0.0)) * sign;
}

namespace {

typedef int64_t LaneMask __attribute__((vector_size(32)));

// What the lanes give the choice of the nearest side (lanes 0 to 2; lane 3 is not read): whether the point
// lies beyond the side (not on the triangle's side of its line), the squared distance to the side's
// nearest point (endless for a side the point does not lie beyond), and that offset's dot product with
// the pseudo-normal there.
struct SideLanes {
    alignas(32) double length_squared[4];
    alignas(32) double along_normal[4];
    alignas(32) int64_t beyond[4];
};

}  // namespace

// The arithmetic of both forms of the level frame, inlined into each. Every lane does the IEEE
// arithmetic of signed_distance_to_triangle for its side; lanes are never passed to or returned from a
// call (the compilers warn that code built for other lanes would pass them differently).
struct LevelFrameLanes {
    typedef LevelTriangleFrame::Lanes Lanes;

    // Fills the lanes of triangle `index` for points at height z.
    __attribute__((always_inline)) static inline void fill(LevelTriangleFrame& f, const ModelGeometry& model,
                                                           uint32_t index, double z) {
        const MeshTriangle& triangle = model.triangles[index];
        const Vector3d& n = triangle.normal;
        const MeshVertex& v0 = model.vertices[triangle.v[0]];
        const MeshVertex& v1 = model.vertices[triangle.v[1]];
        const MeshVertex& v2 = model.vertices[triangle.v[2]];
        const Vector3d& a0 = v0.position;
        const Vector3d& a1 = v1.position;
        const Vector3d& a2 = v2.position;
        // Side k runs from corner k to corner k + 1.
        const Lanes ax{a0.x, a1.x, a2.x, a0.x}, ay{a0.y, a1.y, a2.y, a0.y}, az{a0.z, a1.z, a2.z, a0.z};
        const Lanes bx{a1.x, a2.x, a0.x, a1.x}, by{a1.y, a2.y, a0.y, a1.y}, bz{a1.z, a2.z, a0.z, a1.z};
        // The side and its outward direction exactly as triangle_frame makes them.
        const Lanes ex = bx - ax, ey = by - ay, ez = bz - az;
        const Lanes dz = z - az;
        f.corner_x_ = ax;
        f.corner_y_ = ay;
        f.corner_dz_ = dz;
        f.next_x_ = bx;
        f.next_y_ = by;
        f.next_dz_ = z - bz;
        f.edge_x_ = ex;
        f.edge_y_ = ey;
        f.edge_z_ = ez;
        f.edge_dz_term_ = dz * ez;
        f.length_squared_ = ex * ex + ey * ey + ez * ez;
        f.out_x_ = ey * n.z - ez * n.y;
        f.out_y_ = ez * n.x - ex * n.z;
        f.out_dz_term_ = dz * (ex * n.y - ey * n.x);
        const Vector3d m0 = v0.normal.as_vector();
        const Vector3d m1 = v1.normal.as_vector();
        const Vector3d m2 = v2.normal.as_vector();
        f.vertex_normal_x_ = Lanes{m0.x, m1.x, m2.x, m0.x};
        f.vertex_normal_y_ = Lanes{m0.y, m1.y, m2.y, m0.y};
        f.vertex_normal_z_ = Lanes{m0.z, m1.z, m2.z, m0.z};
        f.next_normal_x_ = Lanes{m1.x, m2.x, m0.x, m1.x};
        f.next_normal_y_ = Lanes{m1.y, m2.y, m0.y, m1.y};
        f.next_normal_z_ = Lanes{m1.z, m2.z, m0.z, m1.z};
        const Vector3d s0 = model.edges[triangle.edge[0]].normal.as_vector();
        const Vector3d s1 = model.edges[triangle.edge[1]].normal.as_vector();
        const Vector3d s2 = model.edges[triangle.edge[2]].normal.as_vector();
        f.edge_normal_x_ = Lanes{s0.x, s1.x, s2.x, s0.x};
        f.edge_normal_y_ = Lanes{s0.y, s1.y, s2.y, s0.y};
        f.edge_normal_z_ = Lanes{s0.z, s1.z, s2.z, s0.z};
        f.corner0_x_ = a0.x;
        f.corner0_y_ = a0.y;
        f.normal_x_ = n.x;
        f.normal_y_ = n.y;
        f.plane_dz_term_ = (z - a0.z) * n.z;
    }

    // The loop of signed_distance_to_triangle over the sides, one side per lane.
    __attribute__((always_inline)) static inline void sides(const LevelTriangleFrame& f, double x, double y,
                                                            SideLanes& sides) {
        const Lanes zero{};
        const Lanes dx = x - f.corner_x_;
        const Lanes dy = y - f.corner_y_;
        const Lanes dz = f.corner_dz_;
        const LaneMask beyond = ~((dx * f.out_x_ + dy * f.out_y_) + f.out_dz_term_ < zero);
        const Lanes t = (dx * f.edge_x_ + dy * f.edge_y_) + f.edge_dz_term_;
        const Lanes along = t / f.length_squared_;
        // The nearest point: corner k (t <= 0), corner k + 1 (t at or past the side's length), else on the
        // side.
        const LaneMask at_corner = t <= zero;
        const LaneMask at_next = t >= f.length_squared_;
        const Lanes cx = at_corner ? dx : at_next ? x - f.next_x_ : dx - f.edge_x_ * along;
        const Lanes cy = at_corner ? dy : at_next ? y - f.next_y_ : dy - f.edge_y_ * along;
        const Lanes cz = at_corner ? dz : at_next ? f.next_dz_ : dz - f.edge_z_ * along;
        const Lanes mx = at_corner ? f.vertex_normal_x_ : at_next ? f.next_normal_x_ : f.edge_normal_x_;
        const Lanes my = at_corner ? f.vertex_normal_y_ : at_next ? f.next_normal_y_ : f.edge_normal_y_;
        const Lanes mz = at_corner ? f.vertex_normal_z_ : at_next ? f.next_normal_z_ : f.edge_normal_z_;
        const Lanes length_squared = beyond ? (cx * cx + cy * cy) + cz * cz : zero + HUGE_VAL;
        const Lanes along_normal = (cx * mx + cy * my) + cz * mz;
        std::memcpy(sides.length_squared, &length_squared, sizeof length_squared);
        std::memcpy(sides.along_normal, &along_normal, sizeof along_normal);
        std::memcpy(sides.beyond, &beyond, sizeof beyond);
    }

    // The nearest side in side order (the first of equal ones), or the plane over the face when the point
    // lies beyond no side. Chosen without branches: which side is nearest changes from cell to cell.
    __attribute__((always_inline)) static inline double choose(const LevelTriangleFrame& f, double x,
                                                               double y, const SideLanes& sides) {
#if defined(PLYVANDER_SIMD_X86)
        __m128d best = _mm_set_sd(1e35);
        __m128d along_normal = _mm_set_sd(1.0);
        for (int k = 0; k < 3; ++k) {
            const __m128d length_squared = _mm_load_sd(&sides.length_squared[k]);
            const __m128d nearer = _mm_cmplt_sd(length_squared, best);
            best = _mm_min_sd(length_squared, best);  // length_squared < best ? length_squared : best
            along_normal = _mm_or_pd(_mm_and_pd(nearer, _mm_load_sd(&sides.along_normal[k])),
                                     _mm_andnot_pd(nearer, along_normal));
        }
        const __m128d zero = _mm_setzero_pd();
        // sqrt(max(best, 0)), negated where the pseudo-normal says the point lies behind.
        const __m128d magnitude = _mm_sqrt_sd(zero, _mm_max_sd(zero, best));
        const __m128d behind = _mm_cmple_sd(along_normal, zero);
        const __m128d outside = _mm_xor_pd(magnitude, _mm_and_pd(behind, _mm_set_sd(-0.0)));
        const __m128d plane = _mm_set_sd(
            ((x - f.corner0_x_) * f.normal_x_ + (y - f.corner0_y_) * f.normal_y_) + f.plane_dz_term_);
        const __m128d beyond_any =
            _mm_castsi128_pd(_mm_set1_epi64x(sides.beyond[0] | sides.beyond[1] | sides.beyond[2]));
        return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(beyond_any, outside), _mm_andnot_pd(beyond_any, plane)));
#else
        double best = 1e35, along_normal = 1.0;
        for (int k = 0; k < 3; ++k) {
            if (!(sides.length_squared[k] < best)) continue;
            best = sides.length_squared[k];
            along_normal = sides.along_normal[k];
        }
        if ((sides.beyond[0] | sides.beyond[1] | sides.beyond[2]) == 0)
            return ((x - f.corner0_x_) * f.normal_x_ + (y - f.corner0_y_) * f.normal_y_) + f.plane_dz_term_;
        return std::sqrt(std::max(best, 0.0)) * (along_normal <= 0.0 ? -1.0 : 1.0);
#endif
    }
};

// The arithmetic of the level frame's distances of several points, a point per lane, inlined into each
// form: the loop of signed_distance_to_triangle over the sides, side after side, each lane doing the IEEE
// operations of that function for its point in the same order.
struct LevelFramePoints {
    typedef LevelTriangleFrame::Lanes Lanes;

    // Side k for the points whose offsets from corner k are (dx, dy) and from corner k + 1 (next_dx,
    // next_dy): where a point lies beyond the side and nearer to it than to the sides before (strictly:
    // the first of equal sides wins), its squared distance becomes `best` and the dot product of its
    // offset with the pseudo-normal there `along_normal`.
    __attribute__((always_inline)) static inline void side(const LevelTriangleFrame& f, int k,
                                                           const Lanes& dx, const Lanes& dy,
                                                           const Lanes& next_dx, const Lanes& next_dy,
                                                           Lanes& best, Lanes& along_normal,
                                                           LaneMask& beyond_any) {
        const int next = k == 2 ? 0 : k + 1;
        const Lanes zero{};
        const double dz = f.corner_dz_[k], next_dz = f.corner_dz_[next];
        const double ex = f.edge_x_[k], ey = f.edge_y_[k], ez = f.edge_z_[k];
        const double length_squared = f.length_squared_[k];
        const LaneMask beyond = ~((dx * f.out_x_[k] + dy * f.out_y_[k]) + f.out_dz_term_[k] < zero);
        const Lanes t = (dx * ex + dy * ey) + f.edge_dz_term_[k];
        const Lanes along = t / length_squared;
        // The nearest point: corner k (t <= 0), corner k + 1 (t at or past the side's length), else on the
        // side; the pseudo-normal there.
        const LaneMask at_corner = t <= zero;
        const LaneMask at_next = t >= length_squared;
        const Lanes at_dz = {dz, dz, dz, dz};
        const Lanes cx = at_corner ? dx : at_next ? next_dx : dx - ex * along;
        const Lanes cy = at_corner ? dy : at_next ? next_dy : dy - ey * along;
        const Lanes cz = at_corner ? at_dz
                         : at_next ? Lanes{next_dz, next_dz, next_dz, next_dz}
                                   : at_dz - ez * along;
        const Lanes* corner_normal[3] = {&f.vertex_normal_x_, &f.vertex_normal_y_, &f.vertex_normal_z_};
        const Lanes* side_normal[3] = {&f.edge_normal_x_, &f.edge_normal_y_, &f.edge_normal_z_};
        Lanes m[3];
        for (int i = 0; i < 3; ++i) {
            const double a = (*corner_normal[i])[k], b = (*corner_normal[i])[next], c = (*side_normal[i])[k];
            m[i] = at_corner ? Lanes{a, a, a, a} : at_next ? Lanes{b, b, b, b} : Lanes{c, c, c, c};
        }
        const Lanes offset_squared = (cx * cx + cy * cy) + cz * cz;
        const LaneMask nearer = beyond & (offset_squared < best);
        best = nearer ? offset_squared : best;
        along_normal = nearer ? (cx * m[0] + cy * m[1]) + cz * m[2] : along_normal;
        beyond_any |= beyond;
    }

    // The distances up to the square root: for each point the nearest side's squared distance (at least
    // zero) and the dot product of its offset with the pseudo-normal there, whether the point lies
    // beyond any side, and its distance to the plane of the face.
    struct Nearest {
        Lanes squared, along_normal, plane;
        LaneMask beyond_any;
    };
    __attribute__((always_inline)) static inline void nearest(const LevelTriangleFrame& f, const Lanes& x,
                                                              const Lanes& y, Nearest& n) {
        const Lanes zero{};
        Lanes best = zero + 1e35, along_normal = zero + 1.0;
        LaneMask beyond_any{};
        // The offsets from the corners (x - Ak.x is the same value whichever side asks for it).
        Lanes dx[3], dy[3];
        for (int k = 0; k < 3; ++k) {
            dx[k] = x - f.corner_x_[k];
            dy[k] = y - f.corner_y_[k];
        }
        side(f, 0, dx[0], dy[0], dx[1], dy[1], best, along_normal, beyond_any);
        side(f, 1, dx[1], dy[1], dx[2], dy[2], best, along_normal, beyond_any);
        side(f, 2, dx[2], dy[2], dx[0], dy[0], best, along_normal, beyond_any);
        n.squared = best < zero ? zero : best;  // max(best, 0)
        n.along_normal = along_normal;
        n.plane = (dx[0] * f.normal_x_ + dy[0] * f.normal_y_) + f.plane_dz_term_;
        n.beyond_any = beyond_any;
    }

    // The signed distances from the square roots of n.squared: negated where the pseudo-normal says the
    // point lies behind; the plane's distance where a point lies beyond no side.
    __attribute__((always_inline)) static inline void finish(const Nearest& n, const Lanes& magnitude,
                                                             double* out) {
        const Lanes zero{};
        const Lanes outside = n.along_normal <= zero ? -magnitude : magnitude;
        const Lanes result = n.beyond_any != 0 ? outside : n.plane;
        std::memcpy(out, &result, sizeof result);
    }
};

double LevelTriangleFrame::signed_distance_plain(double x, double y) const {
    SideLanes sides;
    LevelFrameLanes::sides(*this, x, y, sides);
    return LevelFrameLanes::choose(*this, x, y, sides);
}

#if defined(PLYVANDER_SIMD_X86)
namespace {
__attribute__((target("avx"))) void wide_set(LevelTriangleFrame& frame, const ModelGeometry& model,
                                             uint32_t index, double z) {
    LevelFrameLanes::fill(frame, model, index, z);
}
__attribute__((target("avx"))) double wide_signed_distance(const LevelTriangleFrame& frame, double x,
                                                           double y) {
    SideLanes sides;
    LevelFrameLanes::sides(frame, x, y, sides);
    return LevelFrameLanes::choose(frame, x, y, sides);
}
__attribute__((target("avx"))) void wide_signed_distances(const LevelTriangleFrame& frame, const double* x,
                                                          const double* y, double* distance) {
    const __m256d x_lanes = _mm256_loadu_pd(x);
    const __m256d y_lanes = _mm256_loadu_pd(y);
    LevelFramePoints::Lanes px, py;
    std::memcpy(&px, &x_lanes, sizeof px);
    std::memcpy(&py, &y_lanes, sizeof py);
    LevelFramePoints::Nearest n;
    LevelFramePoints::nearest(frame, px, py, n);
    __m256d squared;
    std::memcpy(&squared, &n.squared, sizeof squared);
    const __m256d root = _mm256_sqrt_pd(squared);
    LevelFramePoints::Lanes magnitude;
    std::memcpy(&magnitude, &root, sizeof magnitude);
    LevelFramePoints::finish(n, magnitude, distance);
}
}  // namespace
#endif

void LevelTriangleFrame::signed_distances_plain(const double* x, const double* y, double* distance) const {
    LevelFramePoints::Lanes px, py;
    std::memcpy(&px, x, sizeof px);
    std::memcpy(&py, y, sizeof py);
    LevelFramePoints::Nearest n;
    LevelFramePoints::nearest(*this, px, py, n);
    LevelFramePoints::Lanes magnitude;
#if defined(PLYVANDER_SIMD_X86)
    // Two square roots of two lanes each.
    __m128d half[2];
    std::memcpy(half, &n.squared, sizeof half);
    half[0] = _mm_sqrt_pd(half[0]);
    half[1] = _mm_sqrt_pd(half[1]);
    std::memcpy(&magnitude, half, sizeof magnitude);
#else
    for (int i = 0; i < kPoints; ++i) magnitude[i] = std::sqrt(n.squared[i]);
#endif
    LevelFramePoints::finish(n, magnitude, distance);
}

void LevelTriangleFrame::signed_distances(const double* x, const double* y, double* distance) const {
#if defined(PLYVANDER_SIMD_X86)
    if (wide_) {
        wide_signed_distances(*this, x, y, distance);
        return;
    }
#endif
    signed_distances_plain(x, y, distance);
}

void LevelTriangleFrame::set(const ModelGeometry& model, uint32_t index, double z) {
#if defined(PLYVANDER_SIMD_X86)
    if (processor_has_avx2()) {
        wide_set(*this, model, index, z);
        wide_ = true;
        return;
    }
#endif
    set_plain(model, index, z);
}

void LevelTriangleFrame::set_plain(const ModelGeometry& model, uint32_t index, double z) {
    LevelFrameLanes::fill(*this, model, index, z);
    wide_ = false;
}

double LevelTriangleFrame::signed_distance(double x, double y) const {
#if defined(PLYVANDER_SIMD_X86)
    if (wide_) return wide_signed_distance(*this, x, y);
#endif
    return signed_distance_plain(x, y);
}

double closest_point_on_triangle(const ModelGeometry& model, const Vector3d& p, uint32_t index,
                                 Vector3d* offset) {
    return signed_distance_to_triangle(triangle_frame(model, index), p, offset);
}

void closest_point_on_triangle(const ModelGeometry& model, const std::vector<Vector3d>& points,
                               uint32_t index, std::vector<double>& distances) {
    distances.clear();
    distances.reserve(points.size());
    const TriangleFrame frame = triangle_frame(model, index);
    for (const Vector3d& p : points) distances.push_back(signed_distance_to_triangle(frame, p));
}
