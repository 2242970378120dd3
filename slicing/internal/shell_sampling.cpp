#include "slicing/internal/shell_sampling.h"

#include <algorithm>
#include <cmath>

#include "geometry/model_geometry.h"
#include "geometry/triangle_distance.h"

namespace {

// The greatest integer strictly below v - 0.1 and the smallest strictly above v + 0.1.
int64_t below_with_tolerance(float v) { return static_cast<int64_t>(std::ceil(v - 0.1f)) - 1; }
int64_t above_with_tolerance(float v) { return static_cast<int64_t>(std::floor(v + 0.1f)) + 1; }

int32_t clamp_index(int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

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
                for (int32_t x = std::max(0, tx - reach); x <= x_end; ++x) tiles.cells[static_cast<size_t>(x + y * tw)] = 1;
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
    for (int32_t r = y0; r <= y1; ++r) {
        float* row = grid.data() + static_cast<size_t>(r) * static_cast<size_t>(raster.width);
        const bool lattice_row = r % raster.oversampling == 0;
        for (int32_t c = x0; c <= x1; ++c)
            row[c] = (lattice_row && c % raster.oversampling == 0) ? raster.far_mm : raster.near_mm;
    }
}

void sample_shell(const ModelGeometry& model, const FineRaster& raster, const uint32_t* triangles, size_t count,
                  float z_mm, int32_t brim_loops, float loop_count, ShellSampling& state) {
    const int32_t os = raster.oversampling;
    const int32_t fw = raster.width;
    const int32_t fh = raster.height;
    const float d_mm = raster.cell_mm;
    const float far_mm = raster.far_mm;
    const float near_mm = raster.near_mm;
    const float on_surface_mm = 0.707f * d_mm;
    const double z = z_mm;

    CellBox changed{fw - 1, 0, fh - 1, 0};
    const int32_t limit = std::clamp((os * std::max(raster.coarse_width, raster.coarse_height)) >> 3, 1, 256);
    state.tiles.resize(fw, fh, limit, 0);
    std::vector<uint8_t> near_tiles(state.tiles.cells.size(), 0);
    state.row_first.assign(static_cast<size_t>(fh), fw - 1);
    state.row_last.assign(static_cast<size_t>(fh), 0);
    state.column_first.assign(static_cast<size_t>(fw), fh - 1);
    state.column_last.assign(static_cast<size_t>(fw), 0);
    const int32_t margin = static_cast<int32_t>(
        std::max(model.model_support_gap_mm, model.model_interface_gap_mm) / raster.width_mm * static_cast<float>(os) +
        static_cast<float>(static_cast<int32_t>((loop_count + 2.999f) * static_cast<float>(os))));
    float* grid = state.grid.data();

    for (size_t index = 0; index < count; ++index) {
        const MeshTriangle& triangle = model.triangles[triangles[index]];
        if (triangle.min.z > z + far_mm || triangle.max.z < z - far_mm) continue;
        const bool far_only = triangle.min.z > z + near_mm || triangle.max.z < z - near_mm;
        const double sample_z =
            (z + 0.0001 >= triangle.max.z && z - 0.0001 <= triangle.min.z) ? z + 0.0002 : z;
        const TriangleFrame frame = triangle_frame(model, triangles[index]);

        // Area in absolute fine cells, clipped to the grid.
        const int32_t column_lo = clamp_index(
            below_with_tolerance(static_cast<float>((triangle.min.x - far_mm) / d_mm)) - raster.origin_column, 0, fw - 1);
        const int32_t column_hi = clamp_index(
            above_with_tolerance(static_cast<float>((triangle.max.x + far_mm) / d_mm)) - raster.origin_column, 0, fw - 1);
        const int32_t row_lo = clamp_index(
            below_with_tolerance(static_cast<float>((triangle.min.y - far_mm) / d_mm)) - raster.origin_row, 0, fh - 1);
        const int32_t row_hi = clamp_index(
            above_with_tolerance(static_cast<float>((triangle.max.y + far_mm) / d_mm)) - raster.origin_row, 0, fh - 1);
        // Plane distance along a row changes by at most `column_slope` per column.
        const float column_slope = static_cast<float>(std::fabs(frame.normal.x)) * d_mm;
        const double plane_offset = -frame.normal.dot(frame.corner[0]);

        for (int32_t r = row_lo; r <= row_hi; ++r) {
            const int32_t absolute_row = r + raster.origin_row;
            float band = near_mm;
            if (absolute_row % os == 0) {
                band = far_mm;
            } else if (far_only) {
                continue;  // only lattice rows matter to a triangle beyond the near band
            }
            const double y = static_cast<double>(absolute_row) * d_mm;
            const double row_plane = frame.normal.y * y + frame.normal.z * sample_z + plane_offset;
            float* cells = grid + static_cast<size_t>(r) * static_cast<size_t>(fw);
            int32_t c = column_lo;
            while (c <= column_hi) {
                const double x = static_cast<double>(c + raster.origin_column) * d_mm;
                const float plane = static_cast<float>(std::fabs(frame.normal.x * x + row_plane));
                if (plane >= band) {
                    if (column_slope <= 0.0f) break;  // the whole row stays beyond the band
                    c += std::max(1, static_cast<int32_t>((plane - band) / column_slope));
                    continue;
                }
                float& cell = cells[c];
                if (std::fabs(cell) >= plane) {
                    const float d = static_cast<float>(signed_distance_to_triangle(frame, Vector3d(x, y, sample_z)));
                    // An equally near triangle that puts the point inside wins the tie: two coincident
                    // faces of opposite sides (an internal wall) leave the points next to them inside.
                    if (std::fabs(d) < std::fabs(cell) || (d < 0.0f && cell > 0.0f && -d == cell)) {
                        cell = d;
                        changed.x0 = std::min(changed.x0, c);
                        changed.x1 = std::max(changed.x1, c);
                        changed.y0 = std::min(changed.y0, r);
                        changed.y1 = std::max(changed.y1, r);
                        if (std::fabs(d) < near_mm) {
                            const int32_t tx = c >> state.tiles.halvings;
                            const int32_t ty = r >> state.tiles.halvings;
                            if (tx < state.tiles.width && ty < state.tiles.height)
                                near_tiles[static_cast<size_t>(tx + ty * state.tiles.width)] = 1;
                        }
                        if (std::fabs(d) <= on_surface_mm) {
                            state.row_first[static_cast<size_t>(r)] = std::min(state.row_first[static_cast<size_t>(r)], c);
                            state.row_last[static_cast<size_t>(r)] = std::max(state.row_last[static_cast<size_t>(r)], c);
                            state.column_first[static_cast<size_t>(c)] = std::min(state.column_first[static_cast<size_t>(c)], r);
                            state.column_last[static_cast<size_t>(c)] = std::max(state.column_last[static_cast<size_t>(c)], r);
                        }
                    }
                }
                const int32_t start = c;
                ++c;
                while (c <= column_hi && plane - column_slope * static_cast<float>(c - start) > std::fabs(cells[c])) ++c;
            }
        }
    }

    if (changed.empty()) {
        state.box = CellBox{};
        return;
    }
    const int32_t tile_cells = 1 << state.tiles.halvings;
    dilate_tiles(near_tiles, state.tiles, (margin + tile_cells - 1) >> state.tiles.halvings);

    // Exactly 0 counts as inside.
    for (int32_t r = changed.y0; r <= changed.y1; ++r) {
        float* cells = grid + static_cast<size_t>(r) * static_cast<size_t>(fw);
        for (int32_t c = changed.x0; c <= changed.x1; ++c)
            if (cells[c] < 1e-7f) cells[c] -= 2e-7f;
    }

    int32_t grow = margin;
    if (brim_loops > 0) {
        const int32_t reach = static_cast<int32_t>(static_cast<float>(os) * model.brim_gap_mm / raster.width_mm + 0.5f +
                                                   static_cast<float>(brim_loops * os));
        grow = 2 * reach;
    }
    state.box = CellBox{std::max(0, changed.x0 - grow), std::min(fw - 1, changed.x1 + grow),
                        std::max(0, changed.y0 - grow), std::min(fh - 1, changed.y1 + grow)};

    // Only cells enclosed by surface along their row and their column can stay inside.
    for (int32_t r = state.box.y0; r <= state.box.y1; ++r) {
        float* cells = grid + static_cast<size_t>(r) * static_cast<size_t>(fw);
        const int32_t first = state.row_first[static_cast<size_t>(r)];
        const int32_t last = state.row_last[static_cast<size_t>(r)];
        for (int32_t c = state.box.x0; c <= state.box.x1; ++c) {
            if (cells[c] > 1e-7f) continue;
            const bool in_row = c >= first && c <= last;
            const bool in_column =
                r >= state.column_first[static_cast<size_t>(c)] && r <= state.column_last[static_cast<size_t>(c)];
            if (!in_row || !in_column) cells[c] = 1e-7f;
        }
    }
}
