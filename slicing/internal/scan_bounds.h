// The bounds of the shell sampling's triangle scans (triangle_scan.h): what the sampling records as it
// stores distances, the tie and margin distances that decide when a distance replaces another, and the
// lower bounds of a triangle's distance (its box, its plane and edge lines, its reach in cells) by which a
// scan passes over the cells a triangle cannot change. Private to the shell sampling.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/model_geometry.h"
#include "platform/read_ahead.h"
#include "platform/simd_lanes.h"
#include "slicing/internal/shell_sampling.h"

namespace shell_scan {

// What the sampling of one shell records as it stores distances.
struct SampleRecorder {
    ShellSampling& state;
    std::vector<uint8_t>& near_tiles;
    CellBox& changed;
    float near_mm;
    float on_surface_mm;

    void stored(int32_t c, int32_t r, float d) {
        // (Tests first: the box rarely grows once the first cells are stored.)
        if (c < changed.x0) changed.x0 = c;
        if (c > changed.x1) changed.x1 = c;
        if (r < changed.y0) changed.y0 = r;
        if (r > changed.y1) changed.y1 = r;
        const float magnitude = std::fabs(d);
        if (magnitude < near_mm) {
            const int32_t tx = c >> state.tiles.halvings;
            const int32_t ty = r >> state.tiles.halvings;
            if (tx < state.tiles.width && ty < state.tiles.height)
                near_tiles[static_cast<size_t>(tx + ty * state.tiles.width)] = 1;
            state.near_cells[static_cast<size_t>(tx) + static_cast<size_t>(ty) * state.near_cells_width] = 1;
        }
        if (magnitude <= on_surface_mm) {
            const size_t row = static_cast<size_t>(r), column = static_cast<size_t>(c);
            state.row_first[row] = std::min(state.row_first[row], c);
            state.row_last[row] = std::max(state.row_last[row], c);
            state.column_first[column] = std::min(state.column_first[column], r);
            state.column_last[column] = std::max(state.column_last[column], r);
        }
    }
};

// The cache lines of a triangle's record (its corner and edge indices, normal and heights span two).
inline void prefetch_triangle(const ModelGeometry& model, uint32_t index, const ReadAhead& read_ahead) {
    const char* record = reinterpret_cast<const char*>(&model.triangles[index]);
    read_ahead.soon(record);
    read_ahead.soon(record + sizeof(MeshTriangle) - 1);
}

// Floor and ceiling of values well inside the int64 range, without a library call.
inline int64_t floor_to_int(double v) {
    const int64_t i = static_cast<int64_t>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
}
inline int64_t ceil_to_int(double v) {
    const int64_t i = static_cast<int64_t>(v);
    return static_cast<double>(i) < v ? i + 1 : i;
}

// value / step for value >= 0 and step >= 1; a shift when step is a power of two (the oversampling
// usually is): the same quotient without a division's latency.
inline int32_t quotient(int32_t value, int32_t step) {
    return (step & (step - 1)) == 0 ? value >> std::countr_zero(static_cast<uint32_t>(step)) : value / step;
}
// Whether value (>= 0) is a multiple of step (>= 1).
inline bool multiple_of(int32_t value, int32_t step) {
    return quotient(value, step) * step == value;
}

// Distances closer than this count as equal.
constexpr double kTieMm = 1e-5;

// Whether a triangle's distance d replaces the stored one: when nearer, or when equally near and inside
// while the stored one is outside, so two coincident faces of opposite sides (an internal wall) leave the
// points next to them inside whichever comes first.
inline bool nearer(float d, float stored) {
    const double difference = std::fabs(static_cast<double>(d)) - std::fabs(static_cast<double>(stored));
    if (difference < -kTieMm) return true;
    return difference <= kTieMm && d < 0.0f && stored > 0.0f;
}

// Margin (mm) for the rounding of the double-precision comparisons of distances, far below the tie distance.
constexpr double kRoundingMm = 1e-9;

// Whether storing d over `stored` is a record: nearer by more than three tie distances. A cell's value
// never exceeds by more than one tie distance the least value it has held, so a record is nearer, by
// more than two tie distances, than every value the cell held before and than every triangle before it
// that it did not store.
inline bool is_record(float d, float stored) {
    return std::fabs(static_cast<double>(d)) - std::fabs(static_cast<double>(stored)) <
           -(3.0 * kTieMm + kRoundingMm);
}

// How far inside the band (mm) a cell's box and plane distances put it surely among the plain scan's cells.
constexpr double kInnerMarginMm = 1e-6;

// Slack (mm) added to the single-precision lower bounds below before a cell is passed over: far more than
// their rounding error, so a cell is only ever passed over when the exact distance could not change it.
constexpr float kBoundSlackMm = 1e-3f;

// The triangle's distance from a point cannot fall below the distance to its bounding box, nor below the
// distance to the part of its plane that lies within all three edge lines (the plane distance together
// with the largest in-plane distance beyond an edge line). Along a row of cells the box bound is piecewise
// linear in the cell's place, the plane and edge-line distances are linear.
struct TriangleBounds {
    bool usable = false;  // false when the stored normal does not fit the corners: no cell is then passed
                          // over on these bounds
    // In-plane distance beyond edge line k: ex x + ey y + eo (k < 3; the fourth place is scratch).
    double edge_x[4], edge_y[4], edge_offset[4];

    // Sets up the bounds of the triangle with corners `corner` and unit normal `n` at height `z`.
    void set(const Vector3d corner[3], const Vector3d& n, double z) {
        auto dot = [](const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
        auto cross = [](const Vector3d& a, const Vector3d& b) {
            return Vector3d(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        };
        // The bounds hold for a unit normal square to the edges with the corners running counter-clockwise
        // about it, as the mesh builds them.
        const Vector3d e0 = corner[1] - corner[0], e1 = corner[2] - corner[1];
        usable = std::fabs(dot(n, n) - 1.0) <= 1e-9 && dot(cross(e0, e1), n) > 0.0;
        for (int k = 0; k < 3 && usable; ++k) {
            const Vector3d e = corner[k == 2 ? 0 : k + 1] - corner[k];
            const double length = std::sqrt(dot(e, e));
            if (std::fabs(dot(e, n)) > 1e-9 * length) usable = false;
            // Away from the triangle across edge k, in its plane; a zero-length edge bounds nothing.
            Vector3d out = cross(e, n);
            out = length > 0.0 ? out * (1.0 / length) : Vector3d();
            edge_x[k] = out.x;
            edge_y[k] = out.y;
            edge_offset[k] = out.z * z - dot(out, corner[k]);
        }
    }

#if defined(PLYVANDER_SIMD_X86)
    // The same with the three edges side by side in four-lane double vectors (the same steps on the same
    // values, so the same bounds), on processors with 256-bit lanes.
    __attribute__((target("avx2"))) void set_four_lanes(const Vector3d corner[3], const Vector3d& n,
                                                        double z);
#endif
};

inline double dot3(const Vector3d& a, const Vector3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Linear forms below this size count as zero when turned into a column range.
constexpr double kFlatSlope = 1e-12;

inline double row_y_of(const FineRaster& raster, int32_t r) {
    return static_cast<double>(r + raster.origin_row) * raster.cell_mm;
}
inline double column_x_of(const FineRaster& raster, int32_t c) {
    return static_cast<double>(int64_t{c} + raster.origin_column) * raster.cell_mm;
}

// The cells of one axis covering the range [lo, hi] (mm) with one cell of margin on either side (or, with
// `margin` false, those within it), clamped to the grid's `count` cells (absolute cell `origin` is cell 0)
// and aligned to `step`.
inline bool cells_covering(const FineRaster& raster, double lo, double hi, int32_t origin, int32_t count,
                           int32_t step, int32_t& first, int32_t& last, bool margin = true) {
    if (!(lo <= hi)) return false;
    const double d_mm = raster.cell_mm;
    const int64_t c_lo =
        std::max<int64_t>((margin ? floor_to_int(lo / d_mm) - 1 : ceil_to_int(lo / d_mm)) - origin, 0);
    const int64_t c_hi = std::min<int64_t>(
        (margin ? ceil_to_int(hi / d_mm) + 1 : floor_to_int(hi / d_mm)) - origin, count - 1);
    if (c_lo > c_hi) return false;
    first = static_cast<int32_t>(c_lo);
    if (step > 1) first = quotient(first + step - 1, step) * step;
    if (first > c_hi) return false;
    last = first + quotient(static_cast<int32_t>(c_hi) - first, step) * step;
    return true;
}

// The cells a scan of a triangle with `band` can reach (`gap` being the least height between the layer and
// the triangle): columns c0..c1, every `step`-th (aligned to it), and rows r0..r1, those within `reach` of
// the triangle's box. False when none. No cell beyond them can change: a cell's value never exceeds the
// band by more than one tie distance, so the plain scan computes no cell whose box distance exceeds the
// band by more than two, and such a cell lies within the reach, along either axis, by at least half of
// kBoundSlackMm: far more than the rounding of the cells' places.
struct ScanReach {
    int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    double reach = 0.0;  // the band and the tests' margins, mm

    bool set(const FineRaster& raster, const BoxedTriangle& triangle, double gap, double band, int32_t step) {
        reach = band + 2.0 * kTieMm + kBoundSlackMm;
        if (!(gap < reach)) return false;
        const double spread = std::sqrt(reach * reach - gap * gap);
        return cells_covering(raster, triangle.min.x - spread, triangle.max.x + spread, raster.origin_column,
                              raster.width, step, c0, c1, false) &&
               cells_covering(raster, triangle.min.y - spread, triangle.max.y + spread, raster.origin_row,
                              raster.height, 1, r0, r1, false);
    }

#if defined(PLYVANDER_SIMD_X86)
    // The same with the four ends (first and last column, first and last row) side by side in four-lane
    // double vectors, on processors with 256-bit lanes: the same quotients, rounded the same way and
    // clamped to the grid before they become integers, so the same cells.
    __attribute__((target("avx2"))) bool set_four_lanes(const FineRaster& raster,
                                                        const BoxedTriangle& triangle, double gap,
                                                        double band, int32_t step);
#endif
};

// The columns of row r that a plain scan of the triangle (sampled `gap` away from its Z range, plane
// distance n.x x + n.y y + plane_offset) with `band` visits: the box's reach and the plane's band.
inline bool plain_columns_of(const FineRaster& raster, const BoxedTriangle& triangle, double gap,
                             double plane_offset, int32_t r, double band, int32_t step, int32_t& first,
                             int32_t& last) {
    const double y = row_y_of(raster, r);
    const double dy = std::max({0.0, triangle.min.y - y, y - triangle.max.y});
    const double rest = band * band - dy * dy - gap * gap;
    if (rest <= 0.0) return false;
    const double spread = std::sqrt(rest);
    double x_lo = triangle.min.x - spread, x_hi = triangle.max.x + spread;
    const double nx = triangle.normal.x;
    const double plane = triangle.normal.y * y + plane_offset;
    if (std::fabs(nx) > kFlatSlope) {
        const double a = (-band - plane) / nx, b = (band - plane) / nx;
        x_lo = std::max(x_lo, std::min(a, b));
        x_hi = std::min(x_hi, std::max(a, b));
    } else if (std::fabs(plane) >= band) {
        return false;
    }
    if (x_lo > x_hi) return false;
    return cells_covering(raster, x_lo, x_hi, raster.origin_column, raster.width, step, first, last);
}

// The magnitudes of cells[j0 .. j0 + 3]; when the row is not `whole`, only the first `count` cells are read
// (the others are 0).
inline Float4 magnitudes_four(const float* cells, int32_t j0, int32_t count, bool whole) {
    Float4 stored = splat4(0.0f);
    if (whole) {
        stored = load4(cells + j0);
    } else {
        for (int k = 0; k < 4 && k < count; ++k) stored[k] = cells[j0 + k];
    }
    return abs4(stored);
}

}  // namespace shell_scan
