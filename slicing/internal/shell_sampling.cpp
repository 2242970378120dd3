#include "slicing/internal/shell_sampling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "geometry/model_geometry.h"
#include "geometry/triangle_distance.h"
#include "platform/processor_features.h"
#include "platform/simd_lanes.h"

// Vector code for processors with 256-bit lanes is built where the compiler can target them; it runs only
// where the processor has them.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define PLYVANDER_EIGHT_LANES 1
#endif

namespace {

// Marks every tile within `reach` tiles of a tile in `near_tiles`.
void dilate_tiles(const std::vector<uint8_t>& near_tiles, CoarseGrid& tiles, int32_t reach) {
    const int32_t tw = tiles.width;
    const int32_t th = tiles.height;
    for (int32_t ty = 0; ty < th; ++ty) {
        for (int32_t tx = 0; tx < tw; ++tx) {
            if (near_tiles[static_cast<size_t>(tx + ty * tw)] == 0) continue;
            const int32_t x_end = std::min(tw - 1, tx + reach);
            const int32_t y_end = std::min(th - 1, ty + reach);
            for (int32_t y = std::max(0, ty - reach); y <= y_end; ++y)
                for (int32_t x = std::max(0, tx - reach); x <= x_end; ++x)
                    tiles.cells[static_cast<size_t>(x + y * tw)] = 1;
        }
    }
}

}  // namespace

FineRaster::FineRaster(const ModelGeometry& model)
    : oversampling(std::max(1, model.oversampling)),
      cell_mm(model.extrusion_width / static_cast<float>(std::max(1, model.oversampling))),
      width_mm(model.extrusion_width),
      coarse_width(std::max(0, model.grid_width)),
      coarse_height(std::max(0, model.grid_height)),
      width(coarse_width * oversampling),
      height(coarse_height * oversampling),
      origin_column(oversampling * model.grid_origin_x),
      origin_row(oversampling * model.grid_origin_y),
      far_mm(model.far_distance),
      near_mm(model.near_distance) {}

void CellBox::take_in(const CellBox& other) {
    if (other.empty()) return;
    if (empty()) {
        *this = other;
        return;
    }
    x0 = std::min(x0, other.x0);
    x1 = std::max(x1, other.x1);
    y0 = std::min(y0, other.y0);
    y1 = std::max(y1, other.y1);
}

void fill_base_grid(const FineRaster& raster, std::vector<float>& grid) {
    grid.resize(raster.cell_count());
    restore_base_grid(raster, grid, CellBox{0, raster.width - 1, 0, raster.height - 1});
}

void restore_base_grid(const FineRaster& raster, std::vector<float>& grid, const CellBox& box) {
    const int32_t x0 = std::max(0, box.x0), x1 = std::min(raster.width - 1, box.x1);
    const int32_t y0 = std::max(0, box.y0), y1 = std::min(raster.height - 1, box.y1);
    const int32_t os = raster.oversampling;
    for (int32_t r = y0; r <= y1; ++r) {
        float* row = grid.data() + static_cast<size_t>(r) * static_cast<size_t>(raster.width);
        int32_t c = x0;
        for (const Float4 near = splat4(raster.near_mm); c + 4 <= x1 + 1; c += 4) store4(row + c, near);
        for (; c <= x1; ++c) row[c] = raster.near_mm;
        if (r % os != 0) continue;
        for (int32_t c = (x0 + os - 1) / os * os; c <= x1; c += os) row[c] = raster.far_mm;
    }
}

namespace {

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

// Asks for the cache lines of `data` ahead of their use (a hint only: it changes no result).
inline void prefetch(const void* data) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(data);
#else
    (void)data;
#endif
}

// The cache lines of a triangle's record (its corner indices, normal and box span two).
inline void prefetch_triangle(const ModelGeometry& model, uint32_t index) {
    const char* record = reinterpret_cast<const char*>(&model.triangles[index]);
    prefetch(record);
    prefetch(record + sizeof(MeshTriangle) - 1);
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

// How far beyond the carried bound (mm) a lattice cell passes over triangles: well above the rounding of
// the distances and the lift of faces lying in the layer's plane, so the bound holds on every cell whose
// nearest triangle stays in the slab.
constexpr double kCarriedMarginMm = 0.01;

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

#if defined(PLYVANDER_EIGHT_LANES)
    // a.b lane by lane, the terms summed in the order of the scalar form.
    __attribute__((target("avx2"), always_inline)) static __m256d dot(__m256d ax, __m256d ay, __m256d az,
                                                                      __m256d bx, __m256d by, __m256d bz) {
        return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, bx), _mm256_mul_pd(ay, by)),
                             _mm256_mul_pd(az, bz));
    }

    // The same with the three edges side by side in four-lane double vectors (the same steps on the same
    // values, so the same bounds), on processors with 256-bit lanes.
    __attribute__((target("avx2"))) void set_four_lanes(const Vector3d corner[3], const Vector3d& n,
                                                        double z) {
        const Vector3d e0 = corner[1] - corner[0], e1 = corner[2] - corner[1];
        const Vector3d across(e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z,
                              e0.x * e1.y - e0.y * e1.x);
        const bool fits = std::fabs(n.x * n.x + n.y * n.y + n.z * n.z - 1.0) <= 1e-9 &&
                          across.x * n.x + across.y * n.y + across.z * n.z > 0.0;
        // Lane k: corner k and the corner after it.
        const __m256d cx = _mm256_setr_pd(corner[0].x, corner[1].x, corner[2].x, 0.0);
        const __m256d cy = _mm256_setr_pd(corner[0].y, corner[1].y, corner[2].y, 0.0);
        const __m256d cz = _mm256_setr_pd(corner[0].z, corner[1].z, corner[2].z, 0.0);
        const __m256d ex = _mm256_sub_pd(_mm256_permute4x64_pd(cx, 0xC9), cx);
        const __m256d ey = _mm256_sub_pd(_mm256_permute4x64_pd(cy, 0xC9), cy);
        const __m256d ez = _mm256_sub_pd(_mm256_permute4x64_pd(cz, 0xC9), cz);
        const __m256d nx = _mm256_set1_pd(n.x), ny = _mm256_set1_pd(n.y), nz = _mm256_set1_pd(n.z);
        const __m256d length = _mm256_sqrt_pd(dot(ex, ey, ez, ex, ey, ez));
        const __m256d off_plane = _mm256_andnot_pd(_mm256_set1_pd(-0.0), dot(ex, ey, ez, nx, ny, nz));
        const int square = _mm256_movemask_pd(
            _mm256_cmp_pd(off_plane, _mm256_mul_pd(_mm256_set1_pd(1e-9), length), _CMP_GT_OQ));
        __m256d ox = _mm256_sub_pd(_mm256_mul_pd(ey, nz), _mm256_mul_pd(ez, ny));
        __m256d oy = _mm256_sub_pd(_mm256_mul_pd(ez, nx), _mm256_mul_pd(ex, nz));
        __m256d oz = _mm256_sub_pd(_mm256_mul_pd(ex, ny), _mm256_mul_pd(ey, nx));
        const __m256d scale = _mm256_div_pd(_mm256_set1_pd(1.0), length);
        const __m256d some = _mm256_cmp_pd(length, _mm256_setzero_pd(), _CMP_GT_OQ);
        ox = _mm256_and_pd(some, _mm256_mul_pd(ox, scale));
        oy = _mm256_and_pd(some, _mm256_mul_pd(oy, scale));
        oz = _mm256_and_pd(some, _mm256_mul_pd(oz, scale));
        _mm256_storeu_pd(edge_x, ox);
        _mm256_storeu_pd(edge_y, oy);
        _mm256_storeu_pd(edge_offset,
                         _mm256_sub_pd(_mm256_mul_pd(oz, _mm256_set1_pd(z)), dot(ox, oy, oz, cx, cy, cz)));
        usable = fits && (square & 7) == 0;
    }
#endif
};

inline double dot3(const Vector3d& a, const Vector3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Linear forms below this size count as zero when turned into a column range.
constexpr double kFlatSlope = 1e-12;

double row_y_of(const FineRaster& raster, int32_t r) {
    return static_cast<double>(r + raster.origin_row) * raster.cell_mm;
}
double column_x_of(const FineRaster& raster, int32_t c) {
    return static_cast<double>(int64_t{c} + raster.origin_column) * raster.cell_mm;
}

// The cells of one axis covering the range [lo, hi] (mm) with one cell of margin on either side (or, with
// `margin` false, those within it), clamped to the grid's `count` cells (absolute cell `origin` is cell 0)
// and aligned to `step`.
bool cells_covering(const FineRaster& raster, double lo, double hi, int32_t origin, int32_t count,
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

    bool set(const FineRaster& raster, const MeshTriangle& triangle, double gap, double band, int32_t step) {
        reach = band + 2.0 * kTieMm + kBoundSlackMm;
        if (!(gap < reach)) return false;
        const double spread = std::sqrt(reach * reach - gap * gap);
        return cells_covering(raster, triangle.min.x - spread, triangle.max.x + spread, raster.origin_column,
                              raster.width, step, c0, c1, false) &&
               cells_covering(raster, triangle.min.y - spread, triangle.max.y + spread, raster.origin_row,
                              raster.height, 1, r0, r1, false);
    }

#if defined(PLYVANDER_EIGHT_LANES)
    // Whether lane 0 is at most lane 1 and lane 2 at most lane 3 (not when either is not a number).
    __attribute__((target("avx2"), always_inline)) static bool ordered(__m256d v) {
        return (_mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_permute_pd(v, 0x5), _CMP_LE_OQ)) & 0x5) == 0x5;
    }

    // The same with the four ends (first and last column, first and last row) side by side in four-lane
    // double vectors, on processors with 256-bit lanes: the same quotients, rounded the same way and
    // clamped to the grid before they become integers, so the same cells.
    __attribute__((target("avx2"))) bool set_four_lanes(const FineRaster& raster,
                                                        const MeshTriangle& triangle, double gap, double band,
                                                        int32_t step) {
        reach = band + 2.0 * kTieMm + kBoundSlackMm;
        if (!(gap < reach)) return false;
        const double spread = std::sqrt(reach * reach - gap * gap);
        const __m256d ends = _mm256_setr_pd(triangle.min.x - spread, triangle.max.x + spread,
                                            triangle.min.y - spread, triangle.max.y + spread);
        if (!ordered(ends)) return false;
        const __m256d quotients = _mm256_div_pd(ends, _mm256_set1_pd(raster.cell_mm));
        // The first cells within (ceilings), the last ones (floors), relative to the grid and clamped to it.
        __m256d cells =
            _mm256_blend_pd(_mm256_round_pd(quotients, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC),
                            _mm256_round_pd(quotients, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), 0xA);
        const double oc = raster.origin_column, orow = raster.origin_row;
        cells = _mm256_sub_pd(cells, _mm256_setr_pd(oc, oc, orow, orow));
        cells =
            _mm256_blend_pd(_mm256_max_pd(cells, _mm256_setzero_pd()),
                            _mm256_min_pd(cells, _mm256_setr_pd(0.0, static_cast<double>(raster.width - 1),
                                                                0.0, static_cast<double>(raster.height - 1))),
                            0xA);
        if (!ordered(cells)) return false;
        alignas(16) int32_t ends_in_cells[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ends_in_cells), _mm256_cvtpd_epi32(cells));
        c0 = ends_in_cells[0];
        if (step > 1) c0 = quotient(c0 + step - 1, step) * step;
        if (c0 > ends_in_cells[1]) return false;
        c1 = c0 + quotient(ends_in_cells[1] - c0, step) * step;
        r0 = ends_in_cells[2];
        r1 = ends_in_cells[3];
        return true;
    }
#endif
};

// The columns of row r that a plain scan of the triangle (sampled `gap` away from its Z range, plane
// distance n.x x + n.y y + plane_offset) with `band` visits: the box's reach and the plane's band.
bool plain_columns_of(const FineRaster& raster, const MeshTriangle& triangle, double gap, double plane_offset,
                      int32_t r, double band, int32_t step, int32_t& first, int32_t& last) {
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

// The magnitudes of cells[j0 .. j0 + 3], each lowered to its cap when there are caps (`caps` holds them at
// the same places); when the row is not `whole`, only the first `count` cells are read (the others are 0).
template <bool kCapped>
inline Float4 magnitudes_four(const float* cells, const float* caps, int32_t j0, int32_t count, bool whole) {
    Float4 stored = splat4(0.0f), capped = splat4(0.0f);
    if (whole) {
        stored = load4(cells + j0);
        if constexpr (kCapped) capped = load4(caps + j0);
    } else {
        for (int k = 0; k < 4 && k < count; ++k) {
            stored[k] = cells[j0 + k];
            if constexpr (kCapped) capped[k] = caps[j0 + k];
        }
    }
    stored = abs4(stored);
    if constexpr (kCapped) stored = min4(stored, capped);
    return stored;
}

#if defined(PLYVANDER_EIGHT_LANES)
// The same for cells[j0 .. j0 + 7].
template <bool kCapped>
__attribute__((target("avx2"), always_inline)) inline __m256 magnitudes_eight(const float* cells,
                                                                              const float* caps, int32_t j0,
                                                                              int32_t count, bool whole) {
    __m256 stored, capped = _mm256_setzero_ps();
    if (whole) {
        stored = _mm256_loadu_ps(cells + j0);
        if constexpr (kCapped) capped = _mm256_loadu_ps(caps + j0);
    } else {
        float part[8] = {}, part_caps[8] = {};
        for (int k = 0; k < 8 && k < count; ++k) {
            part[k] = cells[j0 + k];
            if constexpr (kCapped) part_caps[k] = caps[j0 + k];
        }
        stored = _mm256_loadu_ps(part);
        capped = _mm256_loadu_ps(part_caps);
    }
    stored = _mm256_and_ps(stored, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
    if constexpr (kCapped) stored = _mm256_min_ps(stored, capped);
    return stored;
}
#endif

// One triangle set up for sampling at one layer: finds the cells whose stored distance it may improve
// and computes their exact distance. A cell is passed over only when its distance to the triangle
// provably exceeds what could replace the stored value; the cells it computes, and the order in which it
// stores them, are those of a plain scan of every cell within the band (box distance and plane distance
// below the band), which is what the sampling means.
class TriangleScan {
  public:
    // `wide`: whether the tests run eight cells at a time (on processors with 256-bit lanes), else four.
    TriangleScan(const ModelGeometry& model, const FineRaster& raster, uint32_t index, double z, bool wide,
                 SampleRecorder& recorder, LevelTriangleFrame& frame)
        : wide_(wide),
          model_(model),
          raster_(raster),
          index_(index),
          triangle_(model.triangles[index]),
          recorder_(recorder),
          frame_(frame) {
        // A face lying in the layer's plane is sampled just above it.
        sample_z_ = sampling_height(triangle_, z);
        gap_ = gap_at(triangle_, sample_z_);
    }

    // Scans the rows first_row, first_row + row_step, .. last_row with `band` (the base value of their
    // cells); a row's cells are every `step`-th column, cell c of row r at
    // cells[(r / row_step) * stride + c / step]. Lattice cells are left out when `skip_lattice`.
    // `caps`, when given, holds per cell (same places as `cells`) a value beyond which this triangle is
    // passed over even where the stored value is larger; a cell that stores a record value more than two
    // tie distances nearer than its cap is then marked in `confirmed` (same places). (The caps' tests are
    // compiled only into the scan with caps.)
    // False when the box of the triangle lies farther from every cell of the reach than that cell's value
    // (or cap): the scan then changes nothing, and works out nothing of the triangle but its box.
    template <bool kCapped>
    bool scan(double band, int32_t first_row, int32_t last_row, int32_t row_step, int32_t step,
              bool skip_lattice, float* cells, size_t stride, const float* cells_end,
              const float* caps = nullptr, uint8_t* confirmed = nullptr) {
        caps_ = caps;
        confirmed_ = confirmed;
        capped_cells_ = cells;
        const FinishSamples finish{*this};
        if (first_row > last_row) return false;
        // Any cell the triangle can change lies within the reach of it along every bound.
        ScanReach within;
#if defined(PLYVANDER_EIGHT_LANES)
        const bool reaches = wide_ ? within.set_four_lanes(raster_, triangle_, gap_, band, step)
                                   : within.set(raster_, triangle_, gap_, band, step);
#else
        const bool reaches = within.set(raster_, triangle_, gap_, band, step);
#endif
        if (!reaches) return false;
        const double reach = within.reach;
        const int32_t c0 = within.c0, c1 = within.c1;
        // Rows beyond the spread lie too far from the triangle's box.
        if (within.r0 > first_row)
            first_row += quotient(within.r0 - first_row + row_step - 1, row_step) * row_step;
        last_row = std::min(last_row, within.r1);
        if (first_row > last_row) return false;
        Band b;
        b.band = band;
        b.step = step;
        b.row_step = row_step;
        b.skip_lattice = skip_lattice;
        b.first_column = c0;
        b.columns = quotient(c1 - c0, step) + 1;

        // Single-precision forms relative to the patch's first cell: those of the box here, those of the
        // plane and the edges when a cell first passes the box test (see complete).
        Patch patch;
        patch.x0 = column_x(c0);
        patch.y0 = row_y(first_row);
        patch.x_step = static_cast<double>(step) * raster_.cell_mm;
        patch.y_step = static_cast<double>(row_step) * raster_.cell_mm;
        const double extent = static_cast<double>(b.columns) * patch.x_step +
                              static_cast<double>(last_row - first_row) * raster_.cell_mm +
                              (triangle_.max.x - triangle_.min.x) + (triangle_.max.y - triangle_.min.y) +
                              2.0 * reach;
        // The single-precision terms stay below the patch's extent; their rounding stays far below this.
        const float slack = kBoundSlackMm + static_cast<float>(1e-5 * extent);
        patch.limit = static_cast<float>(reach) + slack;
        patch.limit_squared = patch.limit * patch.limit;
        patch.tolerance = static_cast<float>(kTieMm) + slack;
        patch.sure_less = slack - static_cast<float>(kTieMm);
        patch.sure_most = static_cast<float>(band - kInnerMarginMm) - slack;
        patch.box_lo = static_cast<float>(triangle_.min.x - patch.x0);
        patch.box_hi = static_cast<float>(triangle_.max.x - patch.x0);
        patch.box_bottom = static_cast<float>(triangle_.min.y - patch.y0);
        patch.box_top = static_cast<float>(triangle_.max.y - patch.y0);
        patch.gap_squared = static_cast<float>(gap_ * gap_);
        patch.xs = static_cast<float>(patch.x_step);
        patch.ys = static_cast<float>(patch.y_step);
        // Narrow rows are scanned whole; wider ones only where every linear bound stays within the limit
        // (the column caps, see complete).
        patch.narrow = b.columns <= 12;
        patch.columns = b.columns;
        patch.last_j = static_cast<float>(b.columns - 1);
        if (!patch.narrow) {
            patch.hi_a = splat4(std::numeric_limits<float>::infinity());
            patch.lo_a = splat4(-std::numeric_limits<float>::infinity());
            patch.hi_b = patch.lo_b = splat4(0.0f);
        }
        patch.cells =
            cells + static_cast<size_t>(quotient(first_row, row_step)) * stride + quotient(c0, step);
        patch.cells_end = cells_end;
        patch.caps = kCapped ? caps + (patch.cells - cells) : nullptr;
        patch.stride = stride;
        patch.first_row = first_row;
        patch.last_row = last_row;
        patch.row_step = row_step;
        RowState state(*this, b, first_row - 1);
        if (wide_) return scan_rows_eight<kCapped>(patch, state);
        return scan_rows_four<kCapped>(patch, state);
    }

    // The same rows and cells the plain way: every cell of each row's band is tested on its box and plane
    // distance and, when these do not rule it out, its exact distance is computed. The reference the
    // scan above must match cell by cell.
    void scan_plain(double band, int32_t first_row, int32_t last_row, int32_t row_step, int32_t step,
                    bool skip_lattice, float* cells, size_t stride) {
        caps_ = nullptr;
        const FinishSamples finish{*this};
        set_bounds();
        const int32_t os = raster_.oversampling;
        for (int32_t r = first_row; r <= last_row; r += row_step) {
            int32_t first = 0, last = 0;
            if (!plain_columns(r, band, step, first, last)) continue;
            const double y = row_y(r);
            const double dy = std::max({0.0, triangle_.min.y - y, y - triangle_.max.y});
            const double fixed_squared = dy * dy + gap_ * gap_;
            const double plane = triangle_.normal.y * y + plane_offset_;
            float* row = cells + static_cast<size_t>(r / row_step) * stride;
            for (int32_t c = first; c <= last; c += step) {
                if (skip_lattice && r % os == 0 && c % os == 0) continue;
                float& cell = row[c / step];
                const double x = column_x(c);
                const double dx = std::max({0.0, triangle_.min.x - x, x - triangle_.max.x});
                const double bound = std::fabs(cell) + kTieMm;
                if (dx * dx + fixed_squared > bound * bound) continue;
                if (std::fabs(triangle_.normal.x * x + plane) > bound) continue;
                sample(c, r, x, y, cell);
            }
        }
    }

    double gap() const {
        return gap_;
    }

    // The height at which a triangle is sampled for layer height z: a face lying in the layer's plane is
    // sampled just above it.
    static double sampling_height(const MeshTriangle& triangle, double z) {
        return (z + 0.0001 >= triangle.max.z && z - 0.0001 <= triangle.min.z) ? z + 0.0002 : z;
    }
    // The vertical distance from height z to the triangle's Z range.
    static double gap_at(const MeshTriangle& triangle, double z) {
        return std::max({0.0, triangle.min.z - z, z - triangle.max.z});
    }

  private:
    struct Band {
        double band = 0.0;
        int32_t step = 1, row_step = 1;
        bool skip_lattice = false;
        int32_t first_column = 0, columns = 0;
    };

    // The exact tests of one row: what a plain scan computes for each of its cells.
    class RowState {
      public:
        RowState(TriangleScan& scan, const Band& band, int32_t r) : scan_(scan), band_(band), r_(r) {}

        // Moves to row r (when not there already).
        void go_to(int32_t r) {
            if (r == r_) return;
            r_ = r;
            known_ = false;
            plain_known_ = false;
            lattice_row_ = band_.skip_lattice && multiple_of(r, scan_.raster_.oversampling);
        }

        // Cell j of the band's columns, whose value is `cell`; `sure` when the lane tests found it within
        // every bound below (see Patch::sure_less).
        __attribute__((always_inline)) void visit(int32_t j, float& cell, bool sure) {
            const int32_t c = band_.first_column + j * band_.step;
            const TriangleScan& s = scan_;
            if (lattice_row_ && multiple_of(c, s.raster_.oversampling)) return;
            if (!known_) {
                known_ = true;
                y_ = s.row_y(r_);
                const double dy = std::max({0.0, s.triangle_.min.y - y_, y_ - s.triangle_.max.y});
                fixed_squared_ = dy * dy + s.gap_ * s.gap_;
                plane_ = s.triangle_.normal.y * y_ + s.plane_offset_;
            }
            const double x = s.column_x(c);
            if (!sure && !passes(c, x, cell)) return;
            scan_.sample(c, r_, x, y_, cell);
        }

      private:
        // Whether the plain scan computes the exact distance of cell c (at x) of the row, whose value is
        // `cell`: it lies within the band's columns, and its box and plane distances within the value.
        bool passes(int32_t c, double x, float cell) {
            const TriangleScan& s = scan_;
            const double stored = std::fabs(cell);
            const double dx = std::max({0.0, s.triangle_.min.x - x, x - s.triangle_.max.x});
            const double bound = stored + kTieMm;
            const double box = dx * dx + fixed_squared_;
            if (box > bound * bound) return false;
            const double plane_distance = std::fabs(s.triangle_.normal.x * x + plane_);
            if (plane_distance > bound) return false;
            // Cells well within the band along the box and the plane are sure to be visited by the plain
            // scan; the others are checked against its columns.
            const double inner = band_.band - kInnerMarginMm;
            if (!(box <= inner * inner && plane_distance <= inner)) {
                if (!plain_known_) {
                    plain_known_ = true;
                    if (!s.plain_columns(r_, band_.band, band_.step, plain_first_, plain_last_))
                        plain_last_ = -1;
                }
                if (c < plain_first_ || c > plain_last_) return false;
            }
            return true;
        }

        TriangleScan& scan_;
        const Band& band_;
        int32_t r_;
        bool known_ = false;
        double y_ = 0.0, fixed_squared_ = 0.0, plane_ = 0.0;
        bool plain_known_ = false;
        int32_t plain_first_ = 0, plain_last_ = -1;
        bool lattice_row_ = false;  // lattice cells are left out and row r_ holds some
    };

    // What the rows of one scan share: single-precision forms relative to the patch's first cell (its
    // column j, row i), the patch's place in the cells (and in the caps) and the column caps of its rows.
    // (Set in full by scan, the plane's and edges' forms by complete, the column caps of a wide patch by
    // both: nothing is set twice.)
    struct Patch {
        float* cells;  // cell (0, 0)
        const float* cells_end;
        const float* caps;  // cap of cell (0, 0)
        size_t stride;
        int32_t first_row, last_row, row_step;
        double x0, y0, x_step, y_step;  // the place of cell (0, 0) and the steps, mm
        bool narrow;
        int32_t columns;
        float last_j, xs, ys;
        float limit, limit_squared, tolerance;
        // A cell whose box bound and plane distance both lie within its stored value (or cap) less
        // `sure_less`, and within `sure_most`, passes the exact tests of the plain scan (RowState::passes)
        // too: these margins exceed the rounding of the single-precision terms as the slack does.
        float sure_less, sure_most;
        float box_lo, box_hi, box_bottom, box_top, gap_squared;
        float plane0, plane_dx, plane_dy;
        float edge0[3], edge_dx[3], edge_dy[3];
        Float4 hi_a, hi_b, lo_a, lo_b;  // wide patches only
    };

    // A row of a patch that the lane tests look at: row r (the i-th of the patch), its cells and caps,
    // columns j_lo..j_hi, the height term, and whether `lanes` cells can be read at every column of it.
    // (Cells past the row's end, of this row or the next, are read but not used; only a row that ends the
    // cells is read cell by cell.)
    struct PatchRow {
        int32_t i = -1, r = 0, j_lo = 0, j_hi = -1;
        float* cells = nullptr;
        const float* caps = nullptr;
        float fixed = 0.0f;
        bool whole = false;
    };

    // Moves `row` (i = -1 before the first) on to the next row of the patch of which a cell can pass;
    // false past the last. (kNarrow: the patch is known to be narrow.)
    template <bool kNarrow = false>
    __attribute__((always_inline)) static bool next_row(const Patch& p, int32_t lanes, PatchRow& row) {
        for (++row.i;; ++row.i) {
            row.r = p.first_row + row.i * p.row_step;
            if (row.r > p.last_row) return false;
            const float fi = static_cast<float>(row.i);
            const float y = fi * p.ys;
            const float dy = std::max({0.0f, p.box_bottom - y, y - p.box_top});
            row.fixed = dy * dy + p.gap_squared;
            if (row.fixed > p.limit_squared) continue;
            const size_t offset = static_cast<size_t>(row.i) * p.stride;
            row.cells = p.cells + offset;
            row.caps = p.caps != nullptr ? p.caps + offset : nullptr;
            if (kNarrow) {
                row.j_lo = 0;
                row.j_hi = p.columns - 1;
                row.whole = row.cells + row.j_hi + lanes <= p.cells_end;
                return true;
            }
            float lo = 0.0f, hi = p.last_j;
            if (!p.narrow) {
                // Every bound is linear in the column (the box's is flat beyond its sides).
                const float side = std::sqrt(p.limit_squared - row.fixed);
                lo = std::max(lo, (p.box_lo - side) / p.xs - 1.0f);
                hi = std::min(hi, (p.box_hi + side) / p.xs + 1.0f);
                const Float4 fi4 = splat4(fi);
                Float4 h = p.hi_a + p.hi_b * fi4, l = p.lo_a + p.lo_b * fi4;
                h = min4(h, __builtin_shufflevector(h, h, 2, 3, 0, 1));
                l = max4(l, __builtin_shufflevector(l, l, 2, 3, 0, 1));
                hi = std::min({hi, h[0], h[1]});
                lo = std::max({lo, l[0], l[1]});
                if (!(lo <= hi)) continue;
            }
            row.j_lo = static_cast<int32_t>(lo);
            row.j_hi = static_cast<int32_t>(std::ceil(hi));
            row.whole = row.cells + row.j_hi + lanes <= p.cells_end;
            return true;
        }
    }

    // Visits the cells of `row` whose bits are set in `candidates` (bit k for column j0 + k), those whose
    // bits are also set in `sure` without the exact tests' recheck.
    __attribute__((always_inline)) static void visit_cells(uint32_t candidates, uint32_t sure, int32_t j0,
                                                           const PatchRow& row, RowState& state) {
        state.go_to(row.r);
        for (; candidates != 0; candidates &= candidates - 1) {
            const int32_t k = std::countr_zero(candidates);
            state.visit(j0 + k, row.cells[j0 + k], ((sure >> k) & 1u) != 0);
        }
    }

    // The eight-lane scans note the cells that pass their lane tests and visit them once the lane tests
    // of the patch are done (or when the notes are full): the visits (whose exact distances are calls
    // out of line) then leave the lane tests' values in registers. The same cells are visited in the same
    // order: a scan's visits and stores change no value its lane tests read (no cell is visited twice).
    struct PassedGroup {
        float* cells;  // the row's cells
        int32_t r, j0;
        uint32_t candidates, sure;  // as for visit_cells
    };
    static constexpr int kPassedGroups = 32;

    __attribute__((always_inline)) void note_passed(uint32_t candidates, uint32_t sure, int32_t j0,
                                                    const PatchRow& row, RowState& state) {
        if (passed_count_ == kPassedGroups) visit_passed(state);
        passed_[passed_count_++] = PassedGroup{row.cells, row.r, j0, candidates, sure};
    }

    // Visits the noted cells, in the order they were noted.
    __attribute__((noinline)) void visit_passed(RowState& state) {
        for (int g = 0; g < passed_count_; ++g) {
            const PassedGroup& group = passed_[g];
            PatchRow row;
            row.r = group.r;
            row.cells = group.cells;
            visit_cells(group.candidates, group.sure, group.j0, row, state);
        }
        passed_count_ = 0;
    }

    // Works out the triangle's corners, plane and edge bounds (once for all its scans).
    void set_bounds() {
        if (bounded_) return;
        bounded_ = true;
        const Vector3d corners[3] = {model_.vertices[triangle_.v[0]].position,
                                     model_.vertices[triangle_.v[1]].position,
                                     model_.vertices[triangle_.v[2]].position};
        const Vector3d& n = triangle_.normal;
        plane_offset_ = n.z * sample_z_ - dot3(n, corners[0]);
#if defined(PLYVANDER_EIGHT_LANES)
        if (wide_)
            bounds_.set_four_lanes(corners, n, sample_z_);
        else
#endif
            bounds_.set(corners, n, sample_z_);
    }

    // Completes `patch` with the single-precision forms of the plane and the edges, once a cell of it
    // passes the box test; false when the triangle's bounds are not usable (every cell is then tested the
    // exact way, see visit_every_cell). A wide patch also gets its column caps: a linear bound
    // value + j slope <= limit caps the column j of row i from one side at a place that is itself linear
    // in the row, a + b i: the caps are set up once here, those from above in `hi_a`/`hi_b`, those from
    // below in `lo_a`/`lo_b`, each with one column of margin. Unused lanes cap nothing. Only cells that
    // fail every test below lie outside the caps, so the caps change how many cells are tested, never
    // which ones pass (rows before the caps are set are tested over their box's columns).
    bool complete(Patch& patch) {
        set_bounds();
        if (!bounds_.usable) return false;
        const double nx = triangle_.normal.x, ny = triangle_.normal.y;
        const double x0 = patch.x0, y0 = patch.y0;
        patch.plane0 = static_cast<float>(nx * x0 + ny * y0 + plane_offset_);
        patch.plane_dx = static_cast<float>(nx * patch.x_step);
        patch.plane_dy = static_cast<float>(ny * patch.y_step);
        for (int k = 0; k < 3; ++k) {
            patch.edge0[k] =
                static_cast<float>(bounds_.edge_x[k] * x0 + bounds_.edge_y[k] * y0 + bounds_.edge_offset[k]);
            patch.edge_dx[k] = static_cast<float>(bounds_.edge_x[k] * patch.x_step);
            patch.edge_dy[k] = static_cast<float>(bounds_.edge_y[k] * patch.y_step);
        }
        if (!patch.narrow) {
            int hi_count = 0, lo_count = 0;
            auto cap = [&](float value, float row_slope, float slope) {
                // A bound (nearly) flat along the rows caps nothing here: leaving it out only widens rows.
                if (!(std::fabs(slope) > 1e-20f)) return;
                const float a = (patch.limit - value) / slope, b_per_row = -row_slope / slope;
                if (slope > 0.0f) {
                    patch.hi_a[hi_count] = a + 1.0f;
                    patch.hi_b[hi_count++] = b_per_row;
                } else {
                    patch.lo_a[lo_count] = a - 1.0f;
                    patch.lo_b[lo_count++] = b_per_row;
                }
            };
            cap(patch.plane0, patch.plane_dy, patch.plane_dx);
            cap(-patch.plane0, -patch.plane_dy, -patch.plane_dx);
            // (The plane's two sides take one lane of each; three edges leave at most four per side.)
            for (int k = 0; k < 3; ++k) cap(patch.edge0[k], patch.edge_dy[k], patch.edge_dx[k]);
        }
        return true;
    }

    // Every cell of every row of the patch through the exact tests (a triangle without usable bounds).
    void visit_every_cell(const Patch& p, RowState& state) {
        for (int32_t i = 0, r = p.first_row; r <= p.last_row; ++i, r += p.row_step) {
            state.go_to(r);
            float* row = p.cells + static_cast<size_t>(i) * p.stride;
            for (int32_t j = 0; j < p.columns; ++j) state.visit(j, row[j], false);
        }
    }

    // The lane tests of a patch's rows, four cells at a time: a cell passes when its box bound and its
    // plane-and-edge bound both lie within its stored value (or cap) and the tolerance; the cells that
    // pass are visited. The box test goes first: the plane and edges are set up when a cell first passes
    // it, and worked out only for groups where some cell does (the full bound is never below the box
    // bound). True when a cell passed the box test.
    template <bool kCapped>
    bool scan_rows_four(Patch& p, RowState& state) {
        const Float4 lanes_j = {0.0f, 1.0f, 2.0f, 3.0f};
        const Float4 four = splat4(4.0f), zero = splat4(0.0f);
        const Float4 xs4 = splat4(p.xs), tolerance = splat4(p.tolerance);
        const Float4 box_lo4 = splat4(p.box_lo), box_hi4 = splat4(p.box_hi);
        const Float4 sure_less = splat4(p.sure_less), sure_most = splat4(p.sure_most);
        bool completed = false;
        Float4 plane_dx4 = zero, plane0_4 = zero, plane_dy4 = zero;
        Float4 edge_dx4[3] = {}, edge0_4[3] = {}, edge_dy4[3] = {};
        for (PatchRow row; next_row(p, 4, row);) {
            const Float4 fi4 = splat4(static_cast<float>(row.i));
            const Float4 fixed4 = splat4(row.fixed);
            bool row_terms = false;
            Float4 plane4 = zero, edge4[3] = {};
            const Float4 j_end = splat4(static_cast<float>(row.j_hi) + 0.5f);
            Float4 j = splat4(static_cast<float>(row.j_lo)) + lanes_j;
            for (int32_t j0 = row.j_lo; j0 <= row.j_hi; j0 += 4, j += four) {
                const Float4 stored =
                    magnitudes_four<kCapped>(row.cells, row.caps, j0, row.j_hi - j0 + 1, row.whole);
                const Float4 x = j * xs4;
                const Float4 dx = max4(zero, max4(box_lo4 - x, x - box_hi4));
                const Float4 box = dx * dx + fixed4;
                const Float4 within = stored + tolerance;
                const Float4 within_squared = within * within;
                const Mask4 inside = j < j_end;
                if (lane_bits((box <= within_squared) & inside) == 0) continue;
                if (!completed) {
                    if (!complete(p)) {
                        visit_every_cell(p, state);
                        return true;
                    }
                    completed = true;
                    plane_dx4 = splat4(p.plane_dx);
                    plane0_4 = splat4(p.plane0);
                    plane_dy4 = splat4(p.plane_dy);
                    for (int k = 0; k < 3; ++k) {
                        edge_dx4[k] = splat4(p.edge_dx[k]);
                        edge0_4[k] = splat4(p.edge0[k]);
                        edge_dy4[k] = splat4(p.edge_dy[k]);
                    }
                }
                if (!row_terms) {
                    row_terms = true;
                    plane4 = plane0_4 + fi4 * plane_dy4;
                    for (int k = 0; k < 3; ++k) edge4[k] = edge0_4[k] + fi4 * edge_dy4[k];
                }
                const Float4 plane = plane4 + plane_dx4 * j;
                Float4 beyond = max4(zero, edge4[0] + edge_dx4[0] * j);
                beyond = max4(beyond, edge4[1] + edge_dx4[1] * j);
                beyond = max4(beyond, edge4[2] + edge_dx4[2] * j);
                const Float4 bound = max4(box, plane * plane + beyond * beyond);
                const uint32_t candidates = lane_bits((bound <= within_squared) & inside);
                if (candidates == 0) continue;
                const Float4 sure_within = min4(stored - sure_less, sure_most);
                const Float4 sure_squared = sure_within * sure_within;
                const uint32_t sure =
                    lane_bits((box <= sure_squared) & (plane * plane <= sure_squared) & (sure_within > zero));
                visit_cells(candidates, sure, j0, row, state);
            }
        }
        return completed;
    }

#if defined(PLYVANDER_EIGHT_LANES)
    // The same tests eight cells at a time, on processors with 256-bit lanes: every lane does the same
    // single-precision steps as above.
    template <bool kCapped>
    __attribute__((target("avx2"))) bool scan_rows_eight(Patch& p, RowState& state) {
        if (p.narrow) return scan_rows_eight_as<kCapped, true>(p, state);
        return scan_rows_eight_as<kCapped, false>(p, state);
    }

    // The box bound's part along the row at lanes j .. j + 7.
    __attribute__((target("avx2"), always_inline)) static __m256 box_along(const Patch& p, __m256 j) {
        const __m256 x = _mm256_mul_ps(j, _mm256_set1_ps(p.xs));
        const __m256 dx =
            _mm256_max_ps(_mm256_setzero_ps(), _mm256_max_ps(_mm256_sub_ps(_mm256_set1_ps(p.box_lo), x),
                                                             _mm256_sub_ps(x, _mm256_set1_ps(p.box_hi))));
        return _mm256_mul_ps(dx, dx);
    }

    // The plane's and the edges' slopes times the column, at lanes j .. j + 7.
    struct ColumnSlopes {
        __m256 plane, edge[3];
    };
    __attribute__((target("avx2"), always_inline)) static ColumnSlopes column_slopes(const Patch& p,
                                                                                     __m256 j) {
        ColumnSlopes slopes;
        slopes.plane = _mm256_mul_ps(_mm256_set1_ps(p.plane_dx), j);
        for (int k = 0; k < 3; ++k) slopes.edge[k] = _mm256_mul_ps(_mm256_set1_ps(p.edge_dx[k]), j);
        return slopes;
    }

    // The patch's constants of the eight-lane plane and edge tests.
    struct LaneConstants {
        __m256 sure_less, sure_most, plane0, plane_dy, edge0[3], edge_dy[3];
    };
    __attribute__((target("avx2"), always_inline)) static LaneConstants lane_constants(const Patch& p) {
        LaneConstants c;
        c.sure_less = _mm256_set1_ps(p.sure_less);
        c.sure_most = _mm256_set1_ps(p.sure_most);
        c.plane0 = _mm256_set1_ps(p.plane0);
        c.plane_dy = _mm256_set1_ps(p.plane_dy);
        for (int k = 0; k < 3; ++k) {
            c.edge0[k] = _mm256_set1_ps(p.edge0[k]);
            c.edge_dy[k] = _mm256_set1_ps(p.edge_dy[k]);
        }
        return c;
    }

    // Sets up the plane and edge tests of `p` (constants in `c`) once a cell first passes the box test;
    // false when the triangle's bounds are not usable: every cell of the patch has then been visited the
    // exact way.
    __attribute__((target("avx2"))) bool start_plane_tests(Patch& p, RowState& state, LaneConstants& c) {
        if (!complete(p)) {
            visit_every_cell(p, state);
            return false;
        }
        c = lane_constants(p);
        return true;
    }

    // The terms of the eight-lane tests that depend on the row only: the plane's and the edges' values at
    // its column 0.
    struct RowTerms {
        __m256 plane, edge[3];
    };
    __attribute__((target("avx2"), always_inline)) static RowTerms row_terms(const LaneConstants& c,
                                                                             const PatchRow& row) {
        const __m256 fi8 = _mm256_set1_ps(static_cast<float>(row.i));
        RowTerms terms;
        terms.plane = _mm256_add_ps(c.plane0, _mm256_mul_ps(fi8, c.plane_dy));
        for (int k = 0; k < 3; ++k)
            terms.edge[k] = _mm256_add_ps(c.edge0[k], _mm256_mul_ps(fi8, c.edge_dy[k]));
        return terms;
    }

    // The plane-and-edge test of the group of lanes j0 .. j0 + 7 of `row` (values `stored`, squared limits
    // `within_squared`, box bounds `box`, lanes within the row `inside`); the cells that pass it are noted
    // to be visited (see note_passed).
    __attribute__((target("avx2"), always_inline)) void finish_group(
        const LaneConstants& c, const RowTerms& row_terms, const ColumnSlopes& slopes, int32_t j0,
        __m256 stored, __m256 within_squared, __m256 box, __m256 inside, const PatchRow& row,
        RowState& state) {
        const __m256 zero = _mm256_setzero_ps();
        const __m256 plane = _mm256_add_ps(row_terms.plane, slopes.plane);
        __m256 beyond = _mm256_max_ps(zero, _mm256_add_ps(row_terms.edge[0], slopes.edge[0]));
        beyond = _mm256_max_ps(beyond, _mm256_add_ps(row_terms.edge[1], slopes.edge[1]));
        beyond = _mm256_max_ps(beyond, _mm256_add_ps(row_terms.edge[2], slopes.edge[2]));
        const __m256 bound =
            _mm256_max_ps(box, _mm256_add_ps(_mm256_mul_ps(plane, plane), _mm256_mul_ps(beyond, beyond)));
        const __m256 pass = _mm256_and_ps(_mm256_cmp_ps(bound, within_squared, _CMP_LE_OQ), inside);
        const uint32_t candidates = static_cast<uint32_t>(_mm256_movemask_ps(pass));
        if (candidates == 0) return;
        const __m256 sure_within = _mm256_min_ps(_mm256_sub_ps(stored, c.sure_less), c.sure_most);
        const __m256 sure_squared = _mm256_mul_ps(sure_within, sure_within);
        const __m256 sure =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(box, sure_squared, _CMP_LE_OQ),
                                        _mm256_cmp_ps(_mm256_mul_ps(plane, plane), sure_squared, _CMP_LE_OQ)),
                          _mm256_cmp_ps(sure_within, zero, _CMP_GT_OQ));
        note_passed(candidates, static_cast<uint32_t>(_mm256_movemask_ps(sure)), j0, row, state);
    }

    // With kNarrow (a narrow patch: at most twelve columns, two groups of eight), the column terms are made
    // once for all rows, and the box test of a row's groups goes before the rest (most rows of the lattice
    // scans end there).
    template <bool kCapped, bool kNarrow>
    __attribute__((target("avx2"))) bool scan_rows_eight_as(Patch& p, RowState& state) {
        const __m256 lanes_j = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
        const __m256 eight = _mm256_set1_ps(8.0f);
        const __m256 tolerance = _mm256_set1_ps(p.tolerance);
        bool completed = false;
        LaneConstants c;
        if constexpr (kNarrow) {
            // Every row of a narrow patch spans all its columns: one group, or two when it has more than
            // eight.
            const int32_t groups = p.columns > 8 ? 2 : 1;
            const __m256 j_end = _mm256_set1_ps(static_cast<float>(p.columns - 1) + 0.5f);
            __m256 j[2], along[2], inside[2];
            ColumnSlopes slopes[2];
            for (int g = 0; g < 2; ++g) {
                j[g] = g == 0 ? lanes_j : _mm256_add_ps(lanes_j, eight);
                along[g] = box_along(p, j[g]);
                inside[g] = _mm256_cmp_ps(j[g], j_end, _CMP_LT_OQ);
            }
            // The rows' terms from locals (the stores into the cells could otherwise change them, for all
            // the compiler knows).
            const int32_t rows = quotient(p.last_row - p.first_row, p.row_step) + 1;
            const float ys = p.ys, box_bottom = p.box_bottom, box_top = p.box_top;
            const float gap_squared = p.gap_squared, limit_squared = p.limit_squared;
            const size_t stride = p.stride;
            float* const first_cells = p.cells;
            const float* const first_caps = p.caps;
            const int32_t last_j = p.columns - 1;
            for (int32_t i = 0; i < rows; ++i) {
                // (The steps of next_row.)
                const float y = static_cast<float>(i) * ys;
                const float dy = std::max({0.0f, box_bottom - y, y - box_top});
                const float fixed = dy * dy + gap_squared;
                if (fixed > limit_squared) continue;
                float* const cells = first_cells + static_cast<size_t>(i) * stride;
                const float* const caps = kCapped ? first_caps + static_cast<size_t>(i) * stride : nullptr;
                const __m256 fixed8 = _mm256_set1_ps(fixed);
                __m256 stored[2], within_squared[2], box[2];
                uint32_t boxed = 0;
                for (int g = 0; g < groups; ++g) {
                    // (Only the patch's columns are read: lanes beyond them hold 0, and no test passes there.)
                    const __m256i columns = _mm256_castps_si256(inside[g]);
                    stored[g] = _mm256_and_ps(_mm256_maskload_ps(cells + 8 * g, columns),
                                              _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
                    if constexpr (kCapped)
                        stored[g] = _mm256_min_ps(stored[g], _mm256_maskload_ps(caps + 8 * g, columns));
                    const __m256 within = _mm256_add_ps(stored[g], tolerance);
                    within_squared[g] = _mm256_mul_ps(within, within);
                    box[g] = _mm256_add_ps(along[g], fixed8);
                    boxed |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_and_ps(
                                 _mm256_cmp_ps(box[g], within_squared[g], _CMP_LE_OQ), inside[g])))
                             << (8 * g);
                }
                if (boxed == 0) continue;
                if (!completed) {
                    if (!start_plane_tests(p, state, c)) return true;
                    completed = true;
                    for (int g = 0; g < 2; ++g) slopes[g] = column_slopes(p, j[g]);
                }
                PatchRow row;
                row.i = i;
                row.r = p.first_row + i * p.row_step;
                row.j_lo = 0;
                row.j_hi = last_j;
                row.cells = cells;
                row.caps = caps;
                row.fixed = fixed;
                const RowTerms terms = row_terms(c, row);
                for (int g = 0; g < groups; ++g)
                    if (((boxed >> (8 * g)) & 0xffu) != 0)
                        finish_group(c, terms, slopes[g], 8 * g, stored[g], within_squared[g], box[g],
                                     inside[g], row, state);
            }
        } else {
            for (PatchRow row; next_row<false>(p, 8, row);) {
                const __m256 fixed8 = _mm256_set1_ps(row.fixed);
                const __m256 j_end = _mm256_set1_ps(static_cast<float>(row.j_hi) + 0.5f);
                RowTerms terms;
                bool row_terms_made = false;
                __m256 j = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(row.j_lo)), lanes_j);
                for (int32_t j0 = row.j_lo; j0 <= row.j_hi; j0 += 8, j = _mm256_add_ps(j, eight)) {
                    const __m256 stored =
                        magnitudes_eight<kCapped>(row.cells, row.caps, j0, row.j_hi - j0 + 1, row.whole);
                    const __m256 within = _mm256_add_ps(stored, tolerance);
                    const __m256 within_squared = _mm256_mul_ps(within, within);
                    const __m256 box = _mm256_add_ps(box_along(p, j), fixed8);
                    const __m256 inside = _mm256_cmp_ps(j, j_end, _CMP_LT_OQ);
                    if (_mm256_movemask_ps(
                            _mm256_and_ps(_mm256_cmp_ps(box, within_squared, _CMP_LE_OQ), inside)) == 0)
                        continue;
                    if (!completed) {
                        if (!start_plane_tests(p, state, c)) return true;
                        completed = true;
                    }
                    if (!row_terms_made) {
                        terms = row_terms(c, row);
                        row_terms_made = true;
                    }
                    finish_group(c, terms, column_slopes(p, j), j0, stored, within_squared, box, inside, row,
                                 state);
                }
            }
        }
        visit_passed(state);
        return completed;
    }
#else
    template <bool kCapped>
    bool scan_rows_eight(Patch& p, RowState& state) {
        return scan_rows_four<kCapped>(p, state);
    }
#endif

    double row_y(int32_t r) const {
        return row_y_of(raster_, r);
    }
    double column_x(int32_t c) const {
        return column_x_of(raster_, c);
    }
    bool plain_columns(int32_t r, double band, int32_t step, int32_t& first, int32_t& last) const {
        return plain_columns_of(raster_, triangle_, gap_, plane_offset_, r, band, step, first, last);
    }

    // The exact distance of cell (c, r) at (x, y), stored when nearer. The cells wait until a few are
    // there and their distances are then worked out together (finish_samples); within one scan no cell
    // is visited twice and no cell's test reads another cell, so the values stored, and their order, are
    // those of storing each at once.
    void sample(int32_t c, int32_t r, double x, double y, float& cell) {
        Waiting& w = waiting_;
        w.x[w.count] = x;
        w.y[w.count] = y;
        w.c[w.count] = c;
        w.r[w.count] = r;
        w.cell[w.count] = &cell;
        if (++w.count == kWaiting) finish_samples();
    }

    // Works out the distances of the waiting cells and stores them in the order they came.
    void finish_samples() {
        Waiting& w = waiting_;
        const int count = w.count;
        if (count == 0) return;
        w.count = 0;
        if (!framed_) {
            frame_.set(model_, index_, sample_z_);
            framed_ = true;
        }
        // A cell alone takes the form for one point (a sixth of the calls, mostly at the ends of scans);
        // otherwise unused lanes repeat the first cell.
        double distance[kWaiting];
        if (count == 1) {
            distance[0] = frame_.signed_distance(w.x[0], w.y[0]);
        } else {
            for (int i = count; i < kWaiting; ++i) {
                w.x[i] = w.x[0];
                w.y[i] = w.y[0];
            }
            frame_.signed_distances(w.x, w.y, distance);
        }
        recorder_.state.exact_distances += static_cast<size_t>(count);
        for (int i = 0; i < count; ++i) {
            float& cell = *w.cell[i];
            const float d = static_cast<float>(distance[i]);
            if (!nearer(d, cell)) continue;
            if (caps_ != nullptr && is_record(d, cell)) {
                const size_t p = static_cast<size_t>(&cell - capped_cells_);
                if (std::fabs(static_cast<double>(d)) + kTieMm + kRoundingMm < caps_[p]) confirmed_[p] = 1;
            }
            cell = d;
            recorder_.stored(w.c[i], w.r[i], d);
        }
    }

    // Finishes the waiting cells when a scan returns.
    struct FinishSamples {
        TriangleScan& scan;
        ~FinishSamples() { scan.finish_samples(); }
    };

    bool wide_;
    const ModelGeometry& model_;
    const FineRaster& raster_;
    uint32_t index_;
    const MeshTriangle& triangle_;
    SampleRecorder& recorder_;
    LevelTriangleFrame& frame_;
    bool framed_ = false;   // frame_ holds this triangle
    bool bounded_ = false;  // plane_offset_ and bounds_ are set
    // The cells whose exact distances are still to be worked out: cell (c, r) at (x, y), its value at
    // `cell`.
    static constexpr int kWaiting = LevelTriangleFrame::kPoints;
    struct Waiting {
        double x[kWaiting], y[kWaiting];
        int32_t c[kWaiting], r[kWaiting];
        float* cell[kWaiting];
        int count = 0;
    } waiting_;
    double sample_z_ = 0.0;
    double gap_ = 0.0;           // vertical distance from the sampling height to the triangle's Z range, mm
    double plane_offset_ = 0.0;  // plane distance = n.x x + n.y y + plane_offset_
    TriangleBounds bounds_;
    PassedGroup passed_[kPassedGroups];  // cells noted to be visited (see note_passed)
    int passed_count_ = 0;
    // The caps of the scan in progress (none for a scan without), and where it marks confirmed cells.
    const float* caps_ = nullptr;
    uint8_t* confirmed_ = nullptr;
    const float* capped_cells_ = nullptr;
};

#if defined(PLYVANDER_EIGHT_LANES)
// A glance, before a triangle's lattice scan is set up, at whether a lattice cell within its reach could
// pass the scan's box test: the box distances are worked out in single precision from the lattice's own
// origin, over more cells and with a larger tolerance than the scan's, by more than the rounding of both,
// so that a cell passing the scan's box test always passes here. A triangle whose cells all fail here
// would change nothing in its scan (see TriangleScan::scan), and is passed over.
struct LatticeGlance {
    const float* cells = nullptr;  // the lattice, rows of `width` cells
    const float* caps = nullptr;   // the caps at the same places
    int32_t width = 0, height = 0;
    double origin_x = 0.0, origin_y = 0.0;  // the place of lattice cell (0, 0), mm
    double spacing = 1.0;                   // between lattice cells, mm
    double reach = 0.0;                     // beyond the box, farther than the scan's reach, mm
    double per_spacing = 1.0;               // 1 / spacing
    double last_x = 0.0, last_y = 0.0;      // the last column and row
    // Above the scan's tolerance, apart from its part that grows with the triangle's size, by more than
    // the rounding of both, mm.
    double fixed_tolerance = 0.0;

    // The first lattice row where a cell within the reach of `triangle` (`gap` from the sampling height)
    // passes the box test here, or -1 when none does; 0 for a triangle too wide to glance at (more than
    // sixteen columns). No cell of the rows before passes the scan's box test.
    __attribute__((target("avx2"), noinline)) int32_t first_row_reached(const MeshTriangle& triangle,
                                                                        double gap) const {
        // The first and last columns and rows in reach (rounded outwards), clamped to the lattice: those
        // within the reach's spread at the triangle's height (as the scan's, see ScanReach).
        if (!(gap < reach)) return gap >= reach ? -1 : 0;
        const double spread = std::sqrt(reach * reach - gap * gap);
        const double lo_x = (triangle.min.x - spread - origin_x) * per_spacing;
        const double hi_x = (triangle.max.x + spread - origin_x) * per_spacing;
        const double lo_y = (triangle.min.y - spread - origin_y) * per_spacing;
        const double hi_y = (triangle.max.y + spread - origin_y) * per_spacing;
        if (!(hi_x >= 0.0 && lo_x <= last_x && hi_y >= 0.0 && lo_y <= last_y)) {
            // (Not a number anywhere: the scan decides.)
            return std::isnan(lo_x + hi_x + lo_y + hi_y) ? 0 : -1;
        }
        const int32_t x0 = static_cast<int32_t>(std::max(0.0, lo_x));
        const int32_t x1 = static_cast<int32_t>(std::min(last_x, hi_x)) + 1;
        const int32_t y0 = static_cast<int32_t>(std::max(0.0, lo_y));
        const int32_t y1 = std::min(height - 1, static_cast<int32_t>(std::min(last_y, hi_y)) + 1);
        if (x1 - x0 >= 16 || !(gap >= 0.0)) return 0;
        // The scan's tolerance is at most its tie distance and slack for the largest patch this
        // triangle can have.
        const double width_mm = triangle.max.x - triangle.min.x, height_mm = triangle.max.y - triangle.min.y;
        const __m256 tolerance =
            _mm256_set1_ps(static_cast<float>(fixed_tolerance + 2e-5 * (width_mm + height_mm)));
        const float box_lo = static_cast<float>(triangle.min.x - origin_x);
        const float box_hi = static_cast<float>(triangle.max.x - origin_x);
        const float box_bottom = static_cast<float>(triangle.min.y - origin_y);
        const float box_top = static_cast<float>(triangle.max.y - origin_y);
        const float gap_squared = static_cast<float>(gap * gap);
        const float step = static_cast<float>(spacing);
        // Per group of eight columns: the box distance along the row, squared, and the columns in reach
        // (columns past the lattice's last are not read).
        const __m256 lanes = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
        const int32_t x_last = std::min(width - 1, x1);
        __m256 along[2];
        __m256i in_reach[2];
        for (int g = 0; g < 2; ++g) {
            const __m256 column = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(x0 + 8 * g)));
            const __m256 x = _mm256_mul_ps(column, _mm256_set1_ps(step));
            const __m256 dx =
                _mm256_max_ps(_mm256_setzero_ps(), _mm256_max_ps(_mm256_sub_ps(_mm256_set1_ps(box_lo), x),
                                                                 _mm256_sub_ps(x, _mm256_set1_ps(box_hi))));
            along[g] = _mm256_mul_ps(dx, dx);
            in_reach[g] = _mm256_castps_si256(
                _mm256_cmp_ps(column, _mm256_set1_ps(static_cast<float>(x_last)), _CMP_LE_OQ));
        }
        const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        const __m256 bottom8 = _mm256_set1_ps(box_bottom), top8 = _mm256_set1_ps(box_top);
        const __m256 gap_squared8 = _mm256_set1_ps(gap_squared), step8 = _mm256_set1_ps(step);
        const bool two = x_last - x0 >= 8;
        const float* const first_cells = cells + x0;
        const float* const first_caps = caps + x0;
        for (int32_t row0 = y0; row0 <= y1; row0 += 8) {
            // The height terms of eight rows at once.
            const __m256 y =
                _mm256_mul_ps(_mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(row0))), step8);
            const __m256 dy = _mm256_max_ps(_mm256_setzero_ps(),
                                            _mm256_max_ps(_mm256_sub_ps(bottom8, y), _mm256_sub_ps(y, top8)));
            alignas(32) float fixed_of[8];
            _mm256_store_ps(fixed_of, _mm256_add_ps(_mm256_mul_ps(dy, dy), gap_squared8));
            const int32_t rows = std::min(8, y1 - row0 + 1);
            for (int32_t k = 0; k < rows; ++k) {
                const __m256 fixed = _mm256_broadcast_ss(fixed_of + k);
                const size_t offset = static_cast<size_t>(row0 + k) * static_cast<size_t>(width);
                __m256 stored =
                    _mm256_and_ps(_mm256_maskload_ps(first_cells + offset, in_reach[0]), magnitude);
                stored = _mm256_min_ps(stored, _mm256_maskload_ps(first_caps + offset, in_reach[0]));
                __m256 within = _mm256_add_ps(stored, tolerance);
                __m256 pass = _mm256_and_ps(
                    _mm256_cmp_ps(_mm256_add_ps(along[0], fixed), _mm256_mul_ps(within, within), _CMP_LE_OQ),
                    _mm256_castsi256_ps(in_reach[0]));
                if (two) {
                    stored =
                        _mm256_and_ps(_mm256_maskload_ps(first_cells + offset + 8, in_reach[1]), magnitude);
                    stored = _mm256_min_ps(stored, _mm256_maskload_ps(first_caps + offset + 8, in_reach[1]));
                    within = _mm256_add_ps(stored, tolerance);
                    pass = _mm256_or_ps(
                        pass, _mm256_and_ps(_mm256_cmp_ps(_mm256_add_ps(along[1], fixed),
                                                          _mm256_mul_ps(within, within), _CMP_LE_OQ),
                                            _mm256_castsi256_ps(in_reach[1])));
                }
                if (_mm256_movemask_ps(pass) != 0) return row0 + k;
            }
        }
        return -1;
    }
};
#endif

}  // namespace

void sample_shell(const ModelGeometry& model, const FineRaster& raster, const uint32_t* triangles,
                  size_t count, float z_mm, int32_t brim_loops, float loop_count, ShellSampling& state) {
    const int32_t os = raster.oversampling;
    const int32_t fw = raster.width;
    const int32_t fh = raster.height;
    const double d_mm = raster.cell_mm;
    const float far_mm = raster.far_mm;
    const float near_mm = raster.near_mm;
    const double z = z_mm;

    const int32_t limit = std::clamp((os * std::max(raster.coarse_width, raster.coarse_height)) >> 3, 1, 256);
    const int32_t margin = static_cast<int32_t>(
        std::max(model.model_support_gap_mm, model.model_interface_gap_mm) / raster.width_mm *
            static_cast<float>(os) +
        static_cast<float>(static_cast<int32_t>((loop_count + 2.999f) * static_cast<float>(os))));
    float* grid = state.grid.data();
    // The lattice cells (far band) are sampled in a packed copy that stays in cache.
    const int32_t lattice_width = raster.coarse_width;
    const size_t lattice_cells =
        static_cast<size_t>(raster.coarse_width) * static_cast<size_t>(raster.coarse_height);
    CellBox changed;
    std::vector<uint8_t> near_tiles;
    SampleRecorder recorder{state, near_tiles, changed, near_mm, 0.707f * raster.cell_mm};
    // Puts the lattice, the stores' record and the grid's base values back as they were on entry.
    auto start_afresh = [&]() {
        if (!changed.empty()) restore_base_grid(raster, state.grid, changed);
        changed = CellBox{fw - 1, 0, fh - 1, 0};
        state.tiles.resize(fw, fh, limit, 0);
        near_tiles.assign(state.tiles.cells.size(), 0);
        state.near_cells_width = ((fw - 1) >> state.tiles.halvings) + 1;
        state.near_cells.assign(static_cast<size_t>(state.near_cells_width) *
                                    static_cast<size_t>(((fh - 1) >> state.tiles.halvings) + 1),
                                0);
        state.row_first.assign(static_cast<size_t>(fh), fw - 1);
        state.row_last.assign(static_cast<size_t>(fh), 0);
        state.column_first.assign(static_cast<size_t>(fw), fh - 1);
        state.column_last.assign(static_cast<size_t>(fw), 0);
        state.lattice.assign(lattice_cells, far_mm);
    };
    start_afresh();
    const int32_t tile_shift = state.tiles.halvings;

    // Every cell ends with the signed distance to its nearest triangle when that is nearer than its base
    // value (the far distance on lattice cells, the near distance elsewhere). Nearer triangles go first, so
    // the bounds reject most of the others cheaply; among equally near ones the first found stays.
    std::vector<SampledTriangle>& order = state.order;
    // (Room for every triangle first, then the kept ones written in place.)
    order.resize(count);
    SampledTriangle* const kept = order.data();
    size_t kept_count = 0;
    // The triangles lie scattered in memory: their records are asked for some way ahead.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) prefetch_triangle(model, triangles[i + kAhead]);
        const MeshTriangle& triangle = model.triangles[triangles[i]];
        if (triangle.min.z > z + far_mm || triangle.max.z < z - far_mm) continue;
        // A triangle with a zero normal (flat, or one of two coincident faces facing opposite ways) bounds
        // nothing: its points lie on other faces, and its sign would be noise.
        if (triangle.normal.x == 0.0 && triangle.normal.y == 0.0 && triangle.normal.z == 0.0) continue;
        const double gap = std::max({0.0, triangle.min.z - z, z - triangle.max.z});
        kept[kept_count++] = SampledTriangle{gap, triangles[i]};
    }
    order.resize(kept_count);
    order_by_gap(order, state.order_buffer);

    // The lattice of this shell at a neighbouring layer bounds this layer's: a distance moves no more
    // than the height between the layers. Each lattice cell with such a bound passes over the triangles
    // whose lower bound lies beyond it (its cap, plus the tie distance). Why that leaves the cell's value
    // as it is without caps: let y be a record stored at the cell (see is_record) more than two tie
    // distances inside the cap. Every triangle before y, passed over or not, lies farther than y by more
    // than the tie distance, so y is stored with or without the caps, and both then hold y. From then on
    // the value never exceeds |y| plus one tie distance, so no triangle beyond the cap can replace it:
    // the rest goes the same way. A cell with a cap and no such record makes the shell be sampled again
    // without caps (rare: the triangle nearest at the neighbouring layer is within the cap here).
    const uint32_t shell_key = count > 0 ? model.triangles[triangles[0]].shell_key : 0;
    ShellSampling::CarriedLattice* carried = nullptr;
    for (ShellSampling::CarriedLattice& entry : state.carried)
        if (entry.model == &model && entry.shell_key == shell_key && entry.width == raster.coarse_width &&
            entry.height == raster.coarse_height && entry.far_mm == far_mm)
            carried = &entry;
    bool capped = false;
    const double lift = carried != nullptr
                            ? std::fabs(z - static_cast<double>(carried->z_mm)) + kCarriedMarginMm - kTieMm
                            : 0.0;
    // (Layers as far apart as the far distance leave no cap.)
    if (!state.plain && carried != nullptr && !order.empty() && lift < far_mm) {
        // The carried values become the caps in place: they are not needed again. (Four at a time, with
        // the same steps as cell by cell; the four-lane form takes them cell by cell.)
        float* values = carried->values.data();
        const size_t value_count = carried->values.size();
        size_t p = 0;
        if (!state.four_lanes) {
            const Float4 far4 = splat4(far_mm), infinite = splat4(std::numeric_limits<float>::infinity());
            const Double4 lift4 = {lift, lift, lift, lift};
            for (; p + 4 <= value_count; p += 4) {
                const Float4 magnitude = abs4(load4(values + p));
                const Float4 cap = __builtin_convertvector(
                    __builtin_convertvector(magnitude, Double4) + lift4, Float4);
                store4(values + p, select4((magnitude < far4) & (cap < far4), cap, infinite));
            }
        }
        for (; p < value_count; ++p) {
            const float magnitude = std::fabs(values[p]);
            const float cap = static_cast<float>(static_cast<double>(magnitude) + lift);
            values[p] = magnitude < far_mm && cap < far_mm ? cap : std::numeric_limits<float>::infinity();
        }
        state.confirmed.assign(lattice_cells, 0);
        capped = true;
    }

    // The rows within `reach` of a triangle's box (with a cell of margin on either side): the rows of the
    // plain scan. A scan's own reach (ScanReach) goes beyond the band by far less than a cell on any
    // sensible raster, and then lies within those rows: they need not be worked out for it.
    const bool reach_within_rows = d_mm > 2.0 * (2.0 * kTieMm + kBoundSlackMm);
    auto rows_within = [&](const MeshTriangle& triangle, double reach, int32_t& first, int32_t& last) {
        if (!state.plain && reach_within_rows) {
            first = 0;
            last = fh - 1;
            return;
        }
        first = static_cast<int32_t>(
            std::max<int64_t>(0, floor_to_int(((triangle.min.y - reach) / d_mm)) - 1 - raster.origin_row));
        last = static_cast<int32_t>(std::min<int64_t>(
            fh - 1, ceil_to_int(((triangle.max.y + reach) / d_mm)) + 1 - raster.origin_row));
    };
    // The tests run eight cells at a time on processors with 256-bit lanes (unless asked for four).
#if defined(PLYVANDER_EIGHT_LANES)
    const bool wide = !state.four_lanes && processor_has_avx2();
#else
    const bool wide = false;
#endif
    // The glance at the lattice before each capped lattice scan (with eight lanes only, the scans' own
    // counts being the same either way).
#if defined(PLYVANDER_EIGHT_LANES)
    LatticeGlance glance;
    glance.width = lattice_width;
    glance.height = raster.coarse_height;
    glance.origin_x = column_x_of(raster, 0);
    glance.origin_y = row_y_of(raster, 0);
    glance.spacing = static_cast<double>(os) * d_mm;
    glance.per_spacing = 1.0 / glance.spacing;
    glance.last_x = lattice_width - 1;
    glance.last_y = raster.coarse_height - 1;
    // The reach goes beyond the scan's (its band and margins) by more than the rounding of the places and
    // of the quotients above; the margin covers the rounding of single-precision places up to the
    // lattice's far side. The scan's slack grows with its patch's extent, which is at most twice the
    // triangle's width and height, six times the reach and four lattice cells, and 1 mm more.
    const double lattice_extent =
        std::fabs(glance.origin_x) + std::fabs(glance.origin_y) +
        (static_cast<double>(lattice_width) + raster.coarse_height) * glance.spacing;
    const double glance_margin = 1e-3 + 1e-6 * lattice_extent;
    glance.reach = far_mm + 2.0 * kTieMm + kBoundSlackMm + glance_margin;
    glance.fixed_tolerance =
        kTieMm + kBoundSlackMm + 1e-5 * (6.0 * glance.reach + 4.0 * glance.spacing + 1.0) + glance_margin;
    const bool glancing = wide && !state.scan_every_lattice;
#endif
    // The first lattice row a capped scan of `triangle` (`gap` away) need look at, -1 when it would change
    // nothing. (Triangles near the layer's height nearly always reach a cell: they are not glanced at.)
    const double glance_gap = 0.4 * far_mm;
    auto glance_reaches = [&](const MeshTriangle& triangle, double gap) -> int32_t {
#if defined(PLYVANDER_EIGHT_LANES)
        if (glancing && gap >= glance_gap) {
            glance.cells = state.lattice.data();
            glance.caps = carried->values.data();
            return glance.first_row_reached(triangle, gap);
        }
#endif
        (void)triangle;
        (void)gap;
        (void)glance_gap;
        return 0;
    };
    auto sample_all = [&](bool with_caps) {
        const float* caps = with_caps ? carried->values.data() : nullptr;
        uint8_t* confirmed = with_caps ? state.confirmed.data() : nullptr;
        LevelTriangleFrame frame;
        for (size_t i = 0; i < order.size(); ++i) {
            // The records of the triangles a little ahead, and the corners and edge normals of those half as
            // far ahead.
            if (i + kAhead < order.size()) prefetch_triangle(model, order[i + kAhead].index);
            if (i + kAhead / 2 < order.size()) {
                const MeshTriangle& next = model.triangles[order[i + kAhead / 2].index];
                for (const uint32_t v : next.v) prefetch(&model.vertices[v].position);
                prefetch_edge_normals(next, model.edges.data());
            }
            const SampledTriangle& item = order[i];
            const MeshTriangle& triangle = model.triangles[item.index];
            const bool near = triangle.min.z <= z + near_mm && triangle.max.z >= z - near_mm;
            // A triangle whose box lies farther from every lattice cell in its reach than that cell's value
            // (or cap) changes no lattice cell; the glance finds most such ones before the scan is set up.
            // (The rows before the first that the glance finds reached change nothing either.)
            const int32_t first_reached =
                caps != nullptr
                    ? glance_reaches(triangle, TriangleScan::gap_at(
                                                   triangle, TriangleScan::sampling_height(triangle, z)))
                    : 0;
            if (first_reached < 0 && !near) {
                ++state.passed_over;
                continue;
            }
            TriangleScan scan(model, raster, item.index, z, wide, recorder, frame);
            int32_t first = 0, last = 0;
            rows_within(triangle, far_mm, first, last);
            first = quotient(first + os - 1, os) * os;
            float* lattice = state.lattice.data();
            const float* lattice_end = lattice + state.lattice.size();
            if (state.plain) {
                scan.scan_plain(far_mm, first, last, os, os, false, lattice,
                                static_cast<size_t>(lattice_width));
            } else {
                // (Else the scan passes over the triangle after its box test.)
                const bool reached =
                    caps != nullptr
                        ? first_reached >= 0 &&
                              scan.scan<true>(far_mm, std::max(first, first_reached * os), last, os, os,
                                              false, lattice, static_cast<size_t>(lattice_width), lattice_end,
                                              caps, confirmed)
                        : scan.scan<false>(far_mm, first, last, os, os, false, lattice,
                                           static_cast<size_t>(lattice_width), lattice_end);
                if (!reached && !near) ++state.passed_over;
            }
            // Rows between the lattice rows only meet triangles that come within the near distance.
            if (!near) continue;
            rows_within(triangle, near_mm, first, last);
            if (state.plain)
                scan.scan_plain(near_mm, first, last, 1, 1, true, grid, static_cast<size_t>(fw));
            else
                scan.scan<false>(near_mm, first, last, 1, 1, true, grid, static_cast<size_t>(fw),
                                 grid + state.grid.size());
        }
    };
    sample_all(capped);
    if (capped) {
        // (Every cell is looked at, with no early way out: the loop then runs on whole vectors.)
        const uint8_t* marks = state.confirmed.data();
        const float* caps = carried->values.data();
        int unconfirmed = 0;
        for (size_t p = 0; p < lattice_cells; ++p) unconfirmed |= (marks[p] == 0) & (caps[p] < far_mm);
        const bool confirmed = unconfirmed == 0;
        if (!confirmed) {
            ++state.resampled;
            start_afresh();
            sample_all(false);
        }
    }
    for (int32_t y = 0; y < raster.coarse_height; ++y) {
        float* row = grid + static_cast<size_t>(y * os) * static_cast<size_t>(fw);
        const float* packed =
            state.lattice.data() + static_cast<size_t>(y) * static_cast<size_t>(lattice_width);
        for (int32_t x = 0; x < lattice_width; ++x) row[x * os] = packed[x];
    }
    if (!state.plain && count > 0) {
        if (carried == nullptr) {
            if (state.carried.size() < ShellSampling::kCarriedShells) {
                carried = &state.carried.emplace_back();
            } else {
                carried = &state.carried[state.next_carried];
                state.next_carried = (state.next_carried + 1) % ShellSampling::kCarriedShells;
            }
        }
        *carried =
            ShellSampling::CarriedLattice{&model, shell_key, raster.coarse_width,       raster.coarse_height,
                                          far_mm, z_mm,      std::move(carried->values)};
        carried->values.swap(state.lattice);
    }

    if (changed.empty()) {
        state.box = CellBox{};
        return;
    }
    const int32_t tile_cells = 1 << state.tiles.halvings;
    dilate_tiles(near_tiles, state.tiles, (margin + tile_cells - 1) >> state.tiles.halvings);

    int32_t grow = margin;
    if (brim_loops > 0) {
        const int32_t reach =
            static_cast<int32_t>(static_cast<float>(os) * model.brim_gap_mm / raster.width_mm + 0.5f +
                                 static_cast<float>(brim_loops * os));
        grow = 2 * reach;
    }
    state.box = CellBox{std::max(0, changed.x0 - grow), std::min(fw - 1, changed.x1 + grow),
                        std::max(0, changed.y0 - grow), std::min(fh - 1, changed.y1 + grow)};

    // In one pass over the box: a changed cell of exactly 0 counts as inside (every changed cell below
    // 1e-7 is lowered by 2e-7), and only cells enclosed by surface along their row and their column can
    // stay inside (the others become 1e-7, just outside). Four cells at a time, with the same single-
    // precision steps as cell by cell (the plain sampling goes cell by cell: the reference). Runs of cells
    // above 1e-7, which stay as they are in both steps, are passed over eight at a time.
    const Float4 tiny = splat4(1e-7f), lowering = splat4(2e-7f);
    const Mask4 lanes = {0, 1, 2, 3};
    for (int32_t r = state.box.y0; r <= state.box.y1; ++r) {
        float* cells = grid + static_cast<size_t>(r) * static_cast<size_t>(fw);
        const int32_t first = state.row_first[static_cast<size_t>(r)];
        const int32_t last = state.row_last[static_cast<size_t>(r)];
        // The changed columns of this row (none outside the changed rows).
        const bool changed_row = r >= changed.y0 && r <= changed.y1;
        const int32_t low = changed_row ? changed.x0 : 1, high = changed_row ? changed.x1 : 0;
        auto declare_outside = [&](int32_t c) {
            cells[c] = 1e-7f;
            state.near_cells[static_cast<size_t>(c >> tile_shift) +
                             static_cast<size_t>(r >> tile_shift) * state.near_cells_width] = 1;
        };
        int32_t c = state.box.x0;
        const int32_t end = state.plain ? c : state.box.x1 + 1;
        for (; c + 4 <= end; c += 4) {
            while (c + 8 <= end &&
                   lane_bits((load4(cells + c) > tiny) & (load4(cells + c + 4) > tiny)) == 0xFu)
                c += 8;
            if (c + 4 > end) break;
            Float4 v = load4(cells + c);
            // Cells above 1e-7 stay as they are in both steps.
            if (lane_bits(v > tiny) == 0xFu) continue;
            const Mask4 column = lanes + c;
            v = select4((v < tiny) & (column >= low) & (column <= high), v - lowering, v);
            Mask4 column_first, column_last;
            std::memcpy(&column_first, state.column_first.data() + c, sizeof column_first);
            std::memcpy(&column_last, state.column_last.data() + c, sizeof column_last);
            const Mask4 enclosed =
                (column >= first) & (column <= last) & (column_first <= r) & (r <= column_last);
            const Mask4 outside = ~(v > tiny) & ~enclosed;
            store4(cells + c, select4(outside, tiny, v));
            for (uint32_t bits = lane_bits(outside); bits != 0; bits &= bits - 1)
                declare_outside(c + std::countr_zero(bits));
        }
        for (; c <= state.box.x1; ++c) {
            if (c >= low && c <= high && cells[c] < 1e-7f) cells[c] -= 2e-7f;
            if (cells[c] > 1e-7f) continue;
            const bool in_row = c >= first && c <= last;
            const bool in_column = r >= state.column_first[static_cast<size_t>(c)] &&
                                   r <= state.column_last[static_cast<size_t>(c)];
            if (!(in_row && in_column)) declare_outside(c);
        }
    }
}

void order_by_gap(std::vector<SampledTriangle>& entries, std::vector<SampledTriangle>& buffer) {
    // Gaps are never negative (nor NaN), so their bit patterns order as they do: the entries are sorted
    // by those, least significant digit first, each pass keeping the order of equal digits.
    constexpr int kBits = 11, kPasses = (64 + kBits - 1) / kBits;
    constexpr uint32_t kDigits = 1u << kBits;
    const size_t n = entries.size();
    if (n < 2) return;
    std::vector<uint32_t> counts(static_cast<size_t>(kPasses) * kDigits, 0);
    auto digit = [](const SampledTriangle& entry, int pass) {
        return static_cast<uint32_t>((std::bit_cast<uint64_t>(entry.gap) >> (pass * kBits)) & (kDigits - 1));
    };
    for (const SampledTriangle& entry : entries)
        for (int pass = 0; pass < kPasses; ++pass)
            ++counts[static_cast<size_t>(pass) * kDigits + digit(entry, pass)];
    buffer.resize(n);
    std::vector<SampledTriangle>* from = &entries;
    std::vector<SampledTriangle>* to = &buffer;
    for (int pass = 0; pass < kPasses; ++pass) {
        uint32_t* count = counts.data() + static_cast<size_t>(pass) * kDigits;
        // A digit every entry shares leaves the order as it is.
        if (count[digit((*from)[0], pass)] == n) continue;
        uint32_t start = 0;
        for (uint32_t d = 0; d < kDigits; ++d) {
            const uint32_t c = count[d];
            count[d] = start;
            start += c;
        }
        for (const SampledTriangle& entry : *from) (*to)[count[digit(entry, pass)]++] = entry;
        std::swap(from, to);
    }
    if (from != &entries) entries.swap(buffer);
}

bool ShellSampling::near_cell_in(int32_t c0, int32_t c1, int32_t r0, int32_t r1) const {
    const int32_t h = tiles.halvings;
    const int32_t rows = static_cast<int32_t>(near_cells.size()) / std::max(near_cells_width, 1);
    const int32_t tx0 = std::max(c0, 0) >> h, tx1 = std::min(c1 >> h, near_cells_width - 1);
    const int32_t ty0 = std::max(r0, 0) >> h, ty1 = std::min(r1 >> h, rows - 1);
    for (int32_t ty = ty0; ty <= ty1; ++ty)
        for (int32_t tx = tx0; tx <= tx1; ++tx)
            if (near_cells[static_cast<size_t>(tx) + static_cast<size_t>(ty) * near_cells_width]) return true;
    return false;
}
