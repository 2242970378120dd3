// The scan of one triangle in the shell sampling (shell_sampling.cpp): which fine or lattice cells a
// triangle may bring nearer, found by lane tests over its bounds, and their exact distances stored in the
// order of a plain scan. The lane tests run four cells at a time here and eight at a time in the
// eight-lane kernel (triangle_scan_eight.cpp) on processors with 256-bit lanes; both give the same cells.
// Private to the shell sampling.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/model_geometry.h"
#include "geometry/triangle_distance.h"
#include "platform/simd_lanes.h"
#include "slicing/internal/scan_bounds.h"
#include "slicing/internal/shell_sampling.h"

namespace shell_scan {

// One triangle set up for sampling at one layer: finds the cells whose stored distance it may improve
// and computes their exact distance. A cell is passed over only when its distance to the triangle
// provably exceeds what could replace the stored value; the cells it computes, and the order in which it
// stores them, are those of a plain scan of every cell within the band (box distance and plane distance
// below the band), which is what the sampling means.
class TriangleScan {
  public:
    // `wide`: whether the tests run eight cells at a time (on processors with 256-bit lanes), else four.
    TriangleScan(const ModelGeometry& model, const FineRaster& raster, uint32_t index,
                 const BoxedTriangle& triangle, double z, bool wide, SampleRecorder& recorder,
                 LevelTriangleFrame& frame)
        : wide_(wide),
          model_(model),
          raster_(raster),
          index_(index),
          triangle_(triangle),
          recorder_(recorder),
          frame_(frame) {
        // A face lying in the layer's plane is sampled just above it.
        sample_z_ = sampling_height(triangle_, z);
        gap_ = gap_at(triangle_, sample_z_);
    }

    // Scans the rows first_row, first_row + row_step, .. last_row with `band` (the base value of their
    // cells); a row's cells are every `step`-th column, cell c of row r at
    // cells[(r / row_step) * stride + c / step]. Lattice cells are left out when `skip_lattice`.
    // `confirmed`, when given, marks (same places as `cells`) each cell that stores a record value (see
    // is_record); `nearest`, when given, takes the triangle's index at the places of the cells where it
    // stores its distance.
    // False when the box of the triangle lies farther from every cell of the reach than that cell's value:
    // the scan then changes nothing, and works out nothing of the triangle but its box.
    bool scan(double band, int32_t first_row, int32_t last_row, int32_t row_step, int32_t step,
              bool skip_lattice, float* cells, size_t stride, const float* cells_end,
              uint8_t* confirmed = nullptr, uint32_t* nearest = nullptr) {
        confirmed_ = confirmed;
        nearest_ = nearest;
        scanned_cells_ = cells;
        const FinishSamples finish{*this};
        Band b;
        Patch patch;
        if (!set_patch(band, first_row, last_row, row_step, step, skip_lattice, b, patch)) return false;
        patch.cells = cells + static_cast<size_t>(quotient(patch.first_row, row_step)) * stride +
                      quotient(b.first_column, step);
        patch.cells_end = cells_end;
        patch.stride = stride;
        RowState state(*this, b, patch.first_row - 1);
        if (wide_) return scan_rows_eight(patch, state);
        return scan_rows_four(patch, state);
    }

    // The same rows and cells the plain way: every cell of each row's band is tested on its box and plane
    // distance and, when these do not rule it out, its exact distance is computed. The reference the
    // scan above must match cell by cell.
    void scan_plain(double band, int32_t first_row, int32_t last_row, int32_t row_step, int32_t step,
                    bool skip_lattice, float* cells, size_t stride);

    double gap() const { return gap_; }

    // The height at which a triangle is sampled for layer height z: a face lying in the layer's plane is
    // sampled just above it.
    static double sampling_height(const MeshTriangle& triangle, double z) {
        return (z + 0.0001 >= triangle.z_max && z - 0.0001 <= triangle.z_min) ? z + 0.0002 : z;
    }
    // The vertical distance from height z to the triangle's Z range.
    static double gap_at(const MeshTriangle& triangle, double z) {
        return std::max({0.0, triangle.z_min - z, z - triangle.z_max});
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
    // column j, row i), the patch's place in the cells and the column caps of its rows.
    // (Set in full by scan, the plane's and edges' forms by complete, the column caps of a wide patch by
    // both: nothing is set twice.)
    struct Patch {
        float* cells;  // cell (0, 0)
        const float* cells_end;
        size_t stride;
        int32_t first_row, last_row, row_step;
        double x0, y0, x_step, y_step;  // the place of cell (0, 0) and the steps, mm
        bool narrow;
        int32_t columns;
        float last_j, xs, ys;
        float limit, limit_squared, tolerance;
        // A cell whose box bound and plane distance both lie within its stored value less
        // `sure_less`, and within `sure_most`, passes the exact tests of the plain scan (RowState::passes)
        // too: these margins exceed the rounding of the single-precision terms as the slack does.
        float sure_less, sure_most;
        float box_lo, box_hi, box_bottom, box_top, gap_squared;
        float plane0, plane_dx, plane_dy;
        float edge0[3], edge_dx[3], edge_dy[3];
        Float4 hi_a, hi_b, lo_a, lo_b;  // wide patches only
    };

    // A row of a patch that the lane tests look at: row r (the i-th of the patch), its cells,
    // columns j_lo..j_hi, the height term, and whether `lanes` cells can be read at every column of it.
    // (Cells past the row's end, of this row or the next, are read but not used; only a row that ends the
    // cells is read cell by cell.)
    struct PatchRow {
        int32_t i = -1, r = 0, j_lo = 0, j_hi = -1;
        float* cells = nullptr;
        float fixed = 0.0f;
        bool whole = false;
    };

    // The rows first_row..last_row (every row_step-th) and the band's columns of a scan with `band` that the
    // triangle can reach, as the band's columns in `b` and the patch's rows and single-precision forms in
    // `patch` (all but its place in the cells); false when it reaches none of them.
    bool set_patch(double band, int32_t first_row, int32_t last_row, int32_t row_step, int32_t step,
                   bool skip_lattice, Band& b, Patch& patch);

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
    __attribute__((noinline)) void visit_passed(RowState& state);

    // Works out the triangle's corners, plane and edge bounds (once for all its scans).
    void set_bounds();

    // Completes `patch` with the single-precision forms of the plane and the edges, once a cell of it
    // passes the box test; false when the triangle's bounds are not usable (every cell is then tested the
    // exact way, see visit_every_cell). A wide patch also gets its column caps: a linear bound
    // value + j slope <= limit caps the column j of row i from one side at a place that is itself linear
    // in the row, a + b i: the caps are set up once here, those from above in `hi_a`/`hi_b`, those from
    // below in `lo_a`/`lo_b`, each with one column of margin. Unused lanes cap nothing. Only cells that
    // fail every test below lie outside the caps, so the caps change how many cells are tested, never
    // which ones pass (rows before the caps are set are tested over their box's columns).
    bool complete(Patch& patch);

    // Every cell of every row of the patch through the exact tests (a triangle without usable bounds).
    void visit_every_cell(const Patch& p, RowState& state);

    // The lane tests of a patch's rows, four cells at a time: a cell passes when its box bound and its
    // plane-and-edge bound both lie within its stored value and the tolerance; the cells that
    // pass are visited. The box test goes first: the plane and edges are set up when a cell first passes
    // it, and worked out only for groups where some cell does (the full bound is never below the box
    // bound). True when a cell passed the box test.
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
                const Float4 stored = magnitudes_four(row.cells, j0, row.j_hi - j0 + 1, row.whole);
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

#if defined(PLYVANDER_SIMD_X86)
    // The same tests eight cells at a time, on processors with 256-bit lanes (triangle_scan_eight.cpp):
    // every lane does the same single-precision steps as above.
    __attribute__((target("avx2"))) bool scan_rows_eight(Patch& p, RowState& state);
    friend struct EightLanes;
#else
    bool scan_rows_eight(Patch& p, RowState& state) {
        return scan_rows_four(p, state);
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
    void finish_samples();

    // Finishes the waiting cells when a scan returns.
    struct FinishSamples {
        TriangleScan& scan;
        ~FinishSamples() { scan.finish_samples(); }
    };

    bool wide_;
    const ModelGeometry& model_;
    const FineRaster& raster_;
    uint32_t index_;
    const BoxedTriangle& triangle_;  // triangle index_ of the model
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
    // Where the scan in progress marks the cells that store a record, and where it notes itself as the
    // cells' nearest triangle (nowhere for a scan without), at the places of its cells from scanned_cells_.
    uint8_t* confirmed_ = nullptr;
    uint32_t* nearest_ = nullptr;
    const float* scanned_cells_ = nullptr;
};

#if defined(PLYVANDER_SIMD_X86)
// A glance, before a triangle's lattice scan is set up, at whether a lattice cell within its reach could
// pass the scan's box test: the box distances are worked out in single precision from the lattice's own
// origin, over more cells and with a larger tolerance than the scan's, by more than the rounding of both,
// so that a cell passing the scan's box test always passes here. A triangle whose cells all fail here
// would change nothing in its scan (see TriangleScan::scan), and is passed over.
struct LatticeGlance {
    const float* cells = nullptr;  // the lattice, rows of `width` cells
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
    __attribute__((target("avx2"), noinline)) int32_t first_row_reached(const BoxedTriangle& triangle,
                                                                        double gap) const;
};
#endif

// (Inline: the scans store their samples through it.)
inline void TriangleScan::finish_samples() {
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
        if (confirmed_ != nullptr && is_record(d, cell)) confirmed_[&cell - scanned_cells_] = 1;
        if (nearest_ != nullptr) nearest_[&cell - scanned_cells_] = index_;
        cell = d;
        recorder_.stored(w.c[i], w.r[i], d);
    }
}

// (Inline: every scan sets up its patch, with the rows and steps the caller passes.)
__attribute__((always_inline)) inline bool TriangleScan::set_patch(double band, int32_t first_row,
                                                                   int32_t last_row, int32_t row_step,
                                                                   int32_t step, bool skip_lattice, Band& b,
                                                                   Patch& patch) {
    if (first_row > last_row) return false;
    // Any cell the triangle can change lies within the reach of it along every bound.
    ScanReach within;
#if defined(PLYVANDER_SIMD_X86)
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
    b.band = band;
    b.step = step;
    b.row_step = row_step;
    b.skip_lattice = skip_lattice;
    b.first_column = c0;
    b.columns = quotient(c1 - c0, step) + 1;

    // Single-precision forms relative to the patch's first cell: those of the box here, those of the plane
    // and the edges when a cell first passes the box test (see complete).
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
    // Narrow rows are scanned whole; wider ones only where every linear bound stays within the limit (the
    // column caps, see complete).
    patch.narrow = b.columns <= 12;
    patch.columns = b.columns;
    patch.last_j = static_cast<float>(b.columns - 1);
    if (!patch.narrow) {
        patch.hi_a = splat4(std::numeric_limits<float>::infinity());
        patch.lo_a = splat4(-std::numeric_limits<float>::infinity());
        patch.hi_b = patch.lo_b = splat4(0.0f);
    }
    patch.first_row = first_row;
    patch.last_row = last_row;
    patch.row_step = row_step;
    return true;
}

}  // namespace shell_scan
