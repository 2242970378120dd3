// The eight-lane kernel of the shell sampling: the scan's lane tests eight cells at a time, the bounds and
// reach of a triangle worked out in four-lane double vectors, and the glance at the lattice, for
// processors with 256-bit lanes. Every lane does the same IEEE steps as the four-lane and scalar forms in
// triangle_scan.h, so the same cells pass and the same values are stored.
#include "slicing/internal/triangle_scan.h"

#if defined(PLYVANDER_SIMD_X86)

namespace shell_scan {

namespace {

// a.b lane by lane, the terms summed in the order of the scalar form.
__attribute__((target("avx2"), always_inline)) inline __m256d dot_lanes(__m256d ax, __m256d ay, __m256d az,
                                                                        __m256d bx, __m256d by, __m256d bz) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, bx), _mm256_mul_pd(ay, by)), _mm256_mul_pd(az, bz));
}

// Whether lane 0 is at most lane 1 and lane 2 at most lane 3 (not when either is not a number).
__attribute__((target("avx2"), always_inline)) inline bool ends_ordered(__m256d v) {
    return (_mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_permute_pd(v, 0x5), _CMP_LE_OQ)) & 0x5) == 0x5;
}

// The same for cells[j0 .. j0 + 7].
__attribute__((target("avx2"), always_inline)) inline __m256 magnitudes_eight(const float* cells, int32_t j0,
                                                                              int32_t count, bool whole) {
    __m256 stored;
    if (whole) {
        stored = _mm256_loadu_ps(cells + j0);
    } else {
        float part[8] = {};
        for (int k = 0; k < 8 && k < count; ++k) part[k] = cells[j0 + k];
        stored = _mm256_loadu_ps(part);
    }
    return _mm256_and_ps(stored, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
}

}  // namespace

__attribute__((target("avx2"))) void TriangleBounds::set_four_lanes(const Vector3d corner[3],
                                                                    const Vector3d& n, double z) {
    const Vector3d e0 = corner[1] - corner[0], e1 = corner[2] - corner[1];
    const Vector3d across(e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z, e0.x * e1.y - e0.y * e1.x);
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
    const __m256d length = _mm256_sqrt_pd(dot_lanes(ex, ey, ez, ex, ey, ez));
    const __m256d off_plane = _mm256_andnot_pd(_mm256_set1_pd(-0.0), dot_lanes(ex, ey, ez, nx, ny, nz));
    const int square =
        _mm256_movemask_pd(_mm256_cmp_pd(off_plane, _mm256_mul_pd(_mm256_set1_pd(1e-9), length), _CMP_GT_OQ));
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
                     _mm256_sub_pd(_mm256_mul_pd(oz, _mm256_set1_pd(z)), dot_lanes(ox, oy, oz, cx, cy, cz)));
    usable = fits && (square & 7) == 0;
}

__attribute__((target("avx2"))) bool ScanReach::set_four_lanes(const FineRaster& raster,
                                                               const BoxedTriangle& triangle, double gap,
                                                               double band, int32_t step) {
    reach = band + 2.0 * kTieMm + kBoundSlackMm;
    if (!(gap < reach)) return false;
    const double spread = std::sqrt(reach * reach - gap * gap);
    const __m256d ends = _mm256_setr_pd(triangle.min.x - spread, triangle.max.x + spread,
                                        triangle.min.y - spread, triangle.max.y + spread);
    if (!ends_ordered(ends)) return false;
    const __m256d quotients = _mm256_div_pd(ends, _mm256_set1_pd(raster.cell_mm));
    // The first cells within (ceilings), the last ones (floors), relative to the grid and clamped to it.
    __m256d cells =
        _mm256_blend_pd(_mm256_round_pd(quotients, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC),
                        _mm256_round_pd(quotients, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), 0xA);
    const double oc = raster.origin_column, orow = raster.origin_row;
    cells = _mm256_sub_pd(cells, _mm256_setr_pd(oc, oc, orow, orow));
    cells = _mm256_blend_pd(_mm256_max_pd(cells, _mm256_setzero_pd()),
                            _mm256_min_pd(cells, _mm256_setr_pd(0.0, static_cast<double>(raster.width - 1),
                                                                0.0, static_cast<double>(raster.height - 1))),
                            0xA);
    if (!ends_ordered(cells)) return false;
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

// The eight-lane lane tests of TriangleScan (a friend of it): the same tests as scan_rows_four.
struct EightLanes {
    using Patch = TriangleScan::Patch;
    using PatchRow = TriangleScan::PatchRow;
    using RowState = TriangleScan::RowState;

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
    __attribute__((target("avx2"))) static bool start_plane_tests(TriangleScan& scan, Patch& p,
                                                                  RowState& state, LaneConstants& c) {
        if (!scan.complete(p)) {
            scan.visit_every_cell(p, state);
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

    // One group of eight lanes of a row as the box test leaves it: lanes j0 .. j0 + 7 with their values
    // `stored`, squared limits `within_squared`, box bounds `box` and the lanes within the row `inside`.
    struct Group {
        int32_t j0;
        __m256 stored, within_squared, box, inside;
    };

    // The plane-and-edge test of a group of `row`; the cells that pass it are noted to be visited (see
    // TriangleScan::note_passed).
    __attribute__((target("avx2"), always_inline)) static void finish_group(
        TriangleScan& scan, const LaneConstants& c, const RowTerms& row_terms, const ColumnSlopes& slopes,
        const Group& g, const PatchRow& row, RowState& state) {
        const __m256 zero = _mm256_setzero_ps();
        const __m256 plane = _mm256_add_ps(row_terms.plane, slopes.plane);
        __m256 beyond = _mm256_max_ps(zero, _mm256_add_ps(row_terms.edge[0], slopes.edge[0]));
        beyond = _mm256_max_ps(beyond, _mm256_add_ps(row_terms.edge[1], slopes.edge[1]));
        beyond = _mm256_max_ps(beyond, _mm256_add_ps(row_terms.edge[2], slopes.edge[2]));
        const __m256 bound =
            _mm256_max_ps(g.box, _mm256_add_ps(_mm256_mul_ps(plane, plane), _mm256_mul_ps(beyond, beyond)));
        const __m256 pass = _mm256_and_ps(_mm256_cmp_ps(bound, g.within_squared, _CMP_LE_OQ), g.inside);
        const uint32_t candidates = static_cast<uint32_t>(_mm256_movemask_ps(pass));
        if (candidates == 0) return;
        const __m256 sure_within = _mm256_min_ps(_mm256_sub_ps(g.stored, c.sure_less), c.sure_most);
        const __m256 sure_squared = _mm256_mul_ps(sure_within, sure_within);
        const __m256 sure =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(g.box, sure_squared, _CMP_LE_OQ),
                                        _mm256_cmp_ps(_mm256_mul_ps(plane, plane), sure_squared, _CMP_LE_OQ)),
                          _mm256_cmp_ps(sure_within, zero, _CMP_GT_OQ));
        scan.note_passed(candidates, static_cast<uint32_t>(_mm256_movemask_ps(sure)), g.j0, row, state);
    }

    // The columns of a narrow patch (at most twelve: one group of eight, or two), made once for all its
    // rows: the lanes' columns, the box bound along the row and the lanes within it.
    struct NarrowColumns {
        int32_t groups;
        __m256 j[2], along[2], inside[2];
    };
    __attribute__((target("avx2"), always_inline)) static NarrowColumns narrow_columns(const Patch& p) {
        const __m256 lanes_j = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
        const __m256 j_end = _mm256_set1_ps(static_cast<float>(p.columns - 1) + 0.5f);
        NarrowColumns n;
        n.groups = p.columns > 8 ? 2 : 1;
        for (int g = 0; g < 2; ++g) {
            n.j[g] = g == 0 ? lanes_j : _mm256_add_ps(lanes_j, _mm256_set1_ps(8.0f));
            n.along[g] = box_along(p, n.j[g]);
            n.inside[g] = _mm256_cmp_ps(n.j[g], j_end, _CMP_LT_OQ);
        }
        return n;
    }

    // The box test of group g of a narrow patch's row (`fixed8`: the row's height term): the group as it
    // leaves the test, and the bits of the lanes that passed it.
    __attribute__((target("avx2"), always_inline)) static uint32_t box_test_narrow(
        const NarrowColumns& n, int g, const float* cells, __m256 fixed8, __m256 tolerance, Group& group) {
        // (Only the patch's columns are read: lanes beyond them hold 0, and no test passes there.)
        const __m256i columns = _mm256_castps_si256(n.inside[g]);
        group.j0 = 8 * g;
        group.stored = _mm256_and_ps(_mm256_maskload_ps(cells + 8 * g, columns),
                                     _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
        const __m256 within = _mm256_add_ps(group.stored, tolerance);
        group.within_squared = _mm256_mul_ps(within, within);
        group.box = _mm256_add_ps(n.along[g], fixed8);
        group.inside = n.inside[g];
        return static_cast<uint32_t>(_mm256_movemask_ps(
            _mm256_and_ps(_mm256_cmp_ps(group.box, group.within_squared, _CMP_LE_OQ), group.inside)));
    }

    // The lane tests of a narrow patch: every row spans all its columns, so the column terms are made once
    // for all rows, and the box test of a row's groups goes before the rest (most rows of the lattice scans
    // end there). True when a cell passed the box test.
    __attribute__((target("avx2"))) static bool scan_narrow(TriangleScan& scan, Patch& p, RowState& state) {
        const __m256 tolerance = _mm256_set1_ps(p.tolerance);
        const NarrowColumns n = narrow_columns(p);
        bool completed = false;
        LaneConstants c;
        ColumnSlopes slopes[2];
        // The rows' terms from locals (the stores into the cells could otherwise change them, for all the
        // compiler knows).
        const int32_t rows = quotient(p.last_row - p.first_row, p.row_step) + 1;
        const float ys = p.ys, box_bottom = p.box_bottom, box_top = p.box_top;
        const float gap_squared = p.gap_squared, limit_squared = p.limit_squared;
        const size_t stride = p.stride;
        float* const first_cells = p.cells;
        const int32_t last_j = p.columns - 1;
        for (int32_t i = 0; i < rows; ++i) {
            // (The steps of next_row.)
            const float y = static_cast<float>(i) * ys;
            const float dy = std::max({0.0f, box_bottom - y, y - box_top});
            const float fixed = dy * dy + gap_squared;
            if (fixed > limit_squared) continue;
            float* const cells = first_cells + static_cast<size_t>(i) * stride;
            const __m256 fixed8 = _mm256_set1_ps(fixed);
            Group groups[2];
            uint32_t boxed = 0;
            for (int g = 0; g < n.groups; ++g)
                boxed |= box_test_narrow(n, g, cells, fixed8, tolerance, groups[g]) << (8 * g);
            if (boxed == 0) continue;
            if (!completed) {
                if (!start_plane_tests(scan, p, state, c)) return true;
                completed = true;
                for (int g = 0; g < 2; ++g) slopes[g] = column_slopes(p, n.j[g]);
            }
            PatchRow row;
            row.i = i;
            row.r = p.first_row + i * p.row_step;
            row.j_lo = 0;
            row.j_hi = last_j;
            row.cells = cells;
            row.fixed = fixed;
            const RowTerms terms = row_terms(c, row);
            for (int g = 0; g < n.groups; ++g)
                if (((boxed >> (8 * g)) & 0xffu) != 0)
                    finish_group(scan, c, terms, slopes[g], groups[g], row, state);
        }
        scan.visit_passed(state);
        return completed;
    }

    // The lane tests of a wide patch, row by row over the columns its caps leave (see
    // TriangleScan::next_row). True when a cell passed the box test.
    __attribute__((target("avx2"))) static bool scan_wide(TriangleScan& scan, Patch& p, RowState& state) {
        const __m256 lanes_j = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
        const __m256 eight = _mm256_set1_ps(8.0f);
        const __m256 tolerance = _mm256_set1_ps(p.tolerance);
        bool completed = false;
        LaneConstants c;
        for (PatchRow row; TriangleScan::next_row<false>(p, 8, row);) {
            const __m256 fixed8 = _mm256_set1_ps(row.fixed);
            const __m256 j_end = _mm256_set1_ps(static_cast<float>(row.j_hi) + 0.5f);
            RowTerms terms;
            bool row_terms_made = false;
            __m256 j = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(row.j_lo)), lanes_j);
            for (int32_t j0 = row.j_lo; j0 <= row.j_hi; j0 += 8, j = _mm256_add_ps(j, eight)) {
                Group g;
                g.j0 = j0;
                g.stored = magnitudes_eight(row.cells, j0, row.j_hi - j0 + 1, row.whole);
                const __m256 within = _mm256_add_ps(g.stored, tolerance);
                g.within_squared = _mm256_mul_ps(within, within);
                g.box = _mm256_add_ps(box_along(p, j), fixed8);
                g.inside = _mm256_cmp_ps(j, j_end, _CMP_LT_OQ);
                if (_mm256_movemask_ps(
                        _mm256_and_ps(_mm256_cmp_ps(g.box, g.within_squared, _CMP_LE_OQ), g.inside)) == 0)
                    continue;
                if (!completed) {
                    if (!start_plane_tests(scan, p, state, c)) return true;
                    completed = true;
                }
                if (!row_terms_made) {
                    terms = row_terms(c, row);
                    row_terms_made = true;
                }
                finish_group(scan, c, terms, column_slopes(p, j), g, row, state);
            }
        }
        scan.visit_passed(state);
        return completed;
    }
};

__attribute__((target("avx2"))) bool TriangleScan::scan_rows_eight(Patch& p, RowState& state) {
    if (p.narrow) return EightLanes::scan_narrow(*this, p, state);
    return EightLanes::scan_wide(*this, p, state);
}

namespace {

// The lattice cells a glance looks at: columns x0..x1 (sixteen at most) and rows y0..y1.
struct GlanceWindow {
    int32_t x0, x1, y0, y1;
};

// The first row of `window` where a lattice cell passes the glance's box test for `triangle` (`gap` from the
// sampling height), or -1 when none does.
__attribute__((target("avx2"), always_inline)) inline int32_t first_row_passing(const LatticeGlance& glance,
                                                                                const BoxedTriangle& triangle,
                                                                                double gap,
                                                                                const GlanceWindow& window) {
    const int32_t x0 = window.x0, x1 = window.x1, y0 = window.y0, y1 = window.y1;
    const int32_t width = glance.width;
    // The scan's tolerance is at most its tie distance and slack for the largest patch this triangle can
    // have.
    const double width_mm = triangle.max.x - triangle.min.x, height_mm = triangle.max.y - triangle.min.y;
    const __m256 tolerance =
        _mm256_set1_ps(static_cast<float>(glance.fixed_tolerance + 2e-5 * (width_mm + height_mm)));
    const float box_lo = static_cast<float>(triangle.min.x - glance.origin_x);
    const float box_hi = static_cast<float>(triangle.max.x - glance.origin_x);
    const float box_bottom = static_cast<float>(triangle.min.y - glance.origin_y);
    const float box_top = static_cast<float>(triangle.max.y - glance.origin_y);
    const float gap_squared = static_cast<float>(gap * gap);
    const float step = static_cast<float>(glance.spacing);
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
    const float* const first_cells = glance.cells + x0;
    for (int32_t row0 = y0; row0 <= y1; row0 += 8) {
        // The height terms of eight rows at once.
        const __m256 y = _mm256_mul_ps(_mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(row0))), step8);
        const __m256 dy = _mm256_max_ps(_mm256_setzero_ps(),
                                        _mm256_max_ps(_mm256_sub_ps(bottom8, y), _mm256_sub_ps(y, top8)));
        alignas(32) float fixed_of[8];
        _mm256_store_ps(fixed_of, _mm256_add_ps(_mm256_mul_ps(dy, dy), gap_squared8));
        const int32_t rows = std::min(8, y1 - row0 + 1);
        for (int32_t k = 0; k < rows; ++k) {
            const __m256 fixed = _mm256_broadcast_ss(fixed_of + k);
            const size_t offset = static_cast<size_t>(row0 + k) * static_cast<size_t>(width);
            __m256 stored = _mm256_and_ps(_mm256_maskload_ps(first_cells + offset, in_reach[0]), magnitude);
            __m256 within = _mm256_add_ps(stored, tolerance);
            __m256 pass = _mm256_and_ps(
                _mm256_cmp_ps(_mm256_add_ps(along[0], fixed), _mm256_mul_ps(within, within), _CMP_LE_OQ),
                _mm256_castsi256_ps(in_reach[0]));
            if (two) {
                stored = _mm256_and_ps(_mm256_maskload_ps(first_cells + offset + 8, in_reach[1]), magnitude);
                within = _mm256_add_ps(stored, tolerance);
                pass =
                    _mm256_or_ps(pass, _mm256_and_ps(_mm256_cmp_ps(_mm256_add_ps(along[1], fixed),
                                                                   _mm256_mul_ps(within, within), _CMP_LE_OQ),
                                                     _mm256_castsi256_ps(in_reach[1])));
            }
            if (_mm256_movemask_ps(pass) != 0) return row0 + k;
        }
    }
    return -1;
}

}  // namespace

__attribute__((target("avx2"), noinline)) int32_t LatticeGlance::first_row_reached(
    const BoxedTriangle& triangle, double gap) const {
    // The first and last columns and rows in reach (rounded outwards), clamped to the lattice: those within
    // the reach's spread at the triangle's height (as the scan's, see ScanReach).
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
    GlanceWindow window;
    window.x0 = static_cast<int32_t>(std::max(0.0, lo_x));
    window.x1 = static_cast<int32_t>(std::min(last_x, hi_x)) + 1;
    window.y0 = static_cast<int32_t>(std::max(0.0, lo_y));
    window.y1 = std::min(height - 1, static_cast<int32_t>(std::min(last_y, hi_y)) + 1);
    if (window.x1 - window.x0 >= 16 || !(gap >= 0.0)) return 0;
    return first_row_passing(*this, triangle, gap, window);
}

}  // namespace shell_scan

#endif
