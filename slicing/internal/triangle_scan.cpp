/*
 * Holds the out-of-line parts of TriangleScan: the plain reference scan, the replay of cells noted
 * by the eight-lane kernel, the one-time set-up of the triangle's plane and edge bounds, and the
 * completion of a patch. set_bounds runs once per scan object, guarded by bounded_, so scan_plain
 * and complete both call it before reading plane_offset_ or bounds_. When complete finds the
 * bounds unusable, its caller falls back to visit_every_cell, which sends every cell through
 * RowState's exact tests.
 */
#include "slicing/internal/triangle_scan.h"

namespace shell_scan {

void TriangleScan::scan_plain(double band, int32_t first_row, int32_t last_row, int32_t row_step,
                              int32_t step, bool skip_lattice, float* cells, size_t stride) {
    // Clears any pointers left by an earlier scan, so that finish_samples marks no records and
    // notes no nearest triangle for this scan.
    confirmed_ = nullptr;
    nearest_ = nullptr;
    // Its destructor stores the cells still waiting when the scan returns.
    const FinishSamples finish{*this};
    set_bounds();
    const int32_t os = raster_.oversampling;
    for (int32_t r = first_row; r <= last_row; r += row_step) {
        int32_t first = 0, last = 0;
        if (!plain_columns(r, band, step, first, last)) continue;
        const double y = row_y(r);
        const double dy = std::max({0.0, triangle_.min.y - y, y - triangle_.max.y});
        // The row's height and the gap are the same along the whole row. For example, dy = 0.3 and
        // gap = 0.4 give 0.25, to which each cell adds dx².
        const double fixed_squared = dy * dy + gap_ * gap_;
        const double plane = triangle_.normal.y * y + plane_offset_;
        float* row = cells + static_cast<size_t>(r / row_step) * stride;
        for (int32_t c = first; c <= last; c += step) {
            if (skip_lattice && r % os == 0 && c % os == 0) continue;
            float& cell = row[c / step];
            const double x = column_x(c);
            const double dx = std::max({0.0, triangle_.min.x - x, x - triangle_.max.x});
            // The kTieMm margin lets a cell whose bound lies within kTieMm beyond its stored value
            // still have its exact distance computed.
            const double bound = std::fabs(cell) + kTieMm;
            if (dx * dx + fixed_squared > bound * bound) continue;
            if (std::fabs(triangle_.normal.x * x + plane) > bound) continue;
            sample(c, r, x, y, cell);
        }
    }
}

__attribute__((noinline)) void TriangleScan::visit_passed(RowState& state) {
    for (int g = 0; g < passed_count_; ++g) {
        const PassedGroup& group = passed_[g];
        PatchRow row;
        row.r = group.r;
        row.cells = group.cells;
        visit_cells(group.candidates, group.sure, group.j0, row, state);
    }
    passed_count_ = 0;
}

void TriangleScan::set_bounds() {
    if (bounded_) return;
    bounded_ = true;
    const Vector3d corners[3] = {model_.vertices[triangle_.v[0]].position,
                                 model_.vertices[triangle_.v[1]].position,
                                 model_.vertices[triangle_.v[2]].position};
    const Vector3d& n = triangle_.normal;
    // With the sampling height folded in, the plane distance at (x, y) is n.x·x + n.y·y +
    // plane_offset_.
    plane_offset_ = n.z * sample_z_ - dot3(n, corners[0]);
#if defined(PLYVANDER_SIMD_X86)
    if (wide_)
        bounds_.set_four_lanes(corners, n, sample_z_);
    else
#endif
        bounds_.set(corners, n, sample_z_);
}

bool TriangleScan::complete(Patch& patch) {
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
        // A bound value + j·slope, which grows by row_slope per row, stays within the limit up to
        // j = (limit − value)/slope − i·row_slope/slope. For example, value 2, slope 0.5 and limit
        // 3 give a = 2, and with the margin a column cap of 3.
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
        // The plane distance is absolute, so the negated form caps the side where the plane value
        // falls below −limit.
        cap(-patch.plane0, -patch.plane_dy, -patch.plane_dx);
        // (The plane's two sides take one lane of each; three edges leave at most four per side.)
        for (int k = 0; k < 3; ++k) cap(patch.edge0[k], patch.edge_dy[k], patch.edge_dx[k]);
    }
    return true;
}

void TriangleScan::visit_every_cell(const Patch& p, RowState& state) {
    for (int32_t i = 0, r = p.first_row; r <= p.last_row; ++i, r += p.row_step) {
        state.go_to(r);
        float* row = p.cells + static_cast<size_t>(i) * p.stride;
        // Passing sure = false makes each cell go through RowState::passes before its exact
        // distance is computed.
        for (int32_t j = 0; j < p.columns; ++j) state.visit(j, row[j], false);
    }
}

}  // namespace shell_scan
