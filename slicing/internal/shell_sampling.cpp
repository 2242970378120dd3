#include "slicing/internal/shell_sampling.h"

#include <algorithm>
#include <cmath>

#include "geometry/model_geometry.h"
#include "geometry/triangle_distance.h"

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
    for (int32_t r = y0; r <= y1; ++r) {
        float* row = grid.data() + static_cast<size_t>(r) * static_cast<size_t>(raster.width);
        const bool lattice_row = r % raster.oversampling == 0;
        for (int32_t c = x0; c <= x1; ++c)
            row[c] = (lattice_row && c % raster.oversampling == 0) ? raster.far_mm : raster.near_mm;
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
        changed.x0 = std::min(changed.x0, c);
        changed.x1 = std::max(changed.x1, c);
        changed.y0 = std::min(changed.y0, r);
        changed.y1 = std::max(changed.y1, r);
        const float magnitude = std::fabs(d);
        if (magnitude < near_mm) {
            const int32_t tx = c >> state.tiles.halvings;
            const int32_t ty = r >> state.tiles.halvings;
            if (tx < state.tiles.width && ty < state.tiles.height)
                near_tiles[static_cast<size_t>(tx + ty * state.tiles.width)] = 1;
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

// Floor and ceiling of values well inside the int64 range, without a library call.
inline int64_t floor_to_int(double v) {
    const int64_t i = static_cast<int64_t>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
}
inline int64_t ceil_to_int(double v) {
    const int64_t i = static_cast<int64_t>(v);
    return static_cast<double>(i) < v ? i + 1 : i;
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

// One triangle prepared for sampling at one height.
struct SampledTriangle {
    double gap;  // vertical distance from the sampling height to the triangle's Z range, mm
    uint32_t index;
};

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

    CellBox changed{fw - 1, 0, fh - 1, 0};
    const int32_t limit = std::clamp((os * std::max(raster.coarse_width, raster.coarse_height)) >> 3, 1, 256);
    state.tiles.resize(fw, fh, limit, 0);
    std::vector<uint8_t> near_tiles(state.tiles.cells.size(), 0);
    state.row_first.assign(static_cast<size_t>(fh), fw - 1);
    state.row_last.assign(static_cast<size_t>(fh), 0);
    state.column_first.assign(static_cast<size_t>(fw), fh - 1);
    state.column_last.assign(static_cast<size_t>(fw), 0);
    const int32_t margin = static_cast<int32_t>(
        std::max(model.model_support_gap_mm, model.model_interface_gap_mm) / raster.width_mm *
            static_cast<float>(os) +
        static_cast<float>(static_cast<int32_t>((loop_count + 2.999f) * static_cast<float>(os))));
    float* grid = state.grid.data();
    // The lattice cells (far band) are sampled in a packed copy that stays in cache.
    const int32_t lattice_width = raster.coarse_width;
    state.lattice.assign(static_cast<size_t>(raster.coarse_width) * static_cast<size_t>(raster.coarse_height),
                         far_mm);
    SampleRecorder recorder{state, near_tiles, changed, near_mm, 0.707f * raster.cell_mm};

    // Every cell ends with the signed distance to its nearest triangle when that is nearer than its base
    // value (the far distance on lattice cells, the near distance elsewhere), whatever the order of the
    // triangles. Nearer triangles go first, so the bounds below reject most of the others cheaply.
    std::vector<SampledTriangle> order;
    order.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const MeshTriangle& triangle = model.triangles[triangles[i]];
        if (triangle.min.z > z + far_mm || triangle.max.z < z - far_mm) continue;
        // A triangle with a zero normal (flat, or one of two coincident faces facing opposite ways) bounds
        // nothing: its points lie on other faces, and its sign would be noise.
        if (triangle.normal.x == 0.0 && triangle.normal.y == 0.0 && triangle.normal.z == 0.0) continue;
        const double gap = std::max({0.0, triangle.min.z - z, z - triangle.max.z});
        order.push_back({gap, triangles[i]});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const SampledTriangle& a, const SampledTriangle& b) { return a.gap < b.gap; });

    TriangleFrame frame;
    for (const SampledTriangle& item : order) {
        const MeshTriangle& triangle = model.triangles[item.index];
        const bool far_only = triangle.min.z > z + near_mm || triangle.max.z < z - near_mm;
        // A face lying in the layer's plane is sampled just above it.
        const double sample_z =
            (z + 0.0001 >= triangle.max.z && z - 0.0001 <= triangle.min.z) ? z + 0.0002 : z;
        const double gap = std::max({0.0, triangle.min.z - sample_z, sample_z - triangle.max.z});
        // The full frame (corners, vertex and edge normals) is gathered only for the first exact distance:
        // the bounds below reject every cell of about half the triangles.
        const Vector3d& normal = triangle.normal;
        const double nx = normal.x;
        const double plane_offset = normal.z * sample_z - normal.dot(model.vertices[triangle.v[0]].position);
        bool framed = false;

        // Samples the cells of row r (columns stepping by `step`) whose nearest point of the triangle's
        // box and plane lies within `band`.
        auto sample_row = [&](int32_t r, double band, int32_t step, bool skip_lattice, float* row_cells) {
            const double y = static_cast<double>(r + raster.origin_row) * d_mm;
            const double dy = std::max({0.0, triangle.min.y - y, y - triangle.max.y});
            const double rest = band * band - dy * dy - gap * gap;
            if (rest <= 0.0) return;
            const double reach = std::sqrt(rest);
            double x_lo = triangle.min.x - reach, x_hi = triangle.max.x + reach;
            const double row_plane = normal.y * y + plane_offset;
            if (std::fabs(nx) > 1e-12) {
                const double a = (-band - row_plane) / nx, b = (band - row_plane) / nx;
                x_lo = std::max(x_lo, std::min(a, b));
                x_hi = std::min(x_hi, std::max(a, b));
            } else if (std::fabs(row_plane) >= band) {
                return;
            }
            if (x_lo > x_hi) return;
            int64_t c_lo = floor_to_int((x_lo / d_mm)) - 1 - raster.origin_column;
            int64_t c_hi = ceil_to_int((x_hi / d_mm)) + 1 - raster.origin_column;
            c_lo = std::max<int64_t>(c_lo, 0);
            c_hi = std::min<int64_t>(c_hi, fw - 1);
            // Columns and indexes are small non-negative numbers: 32-bit division, once per row.
            int32_t first = static_cast<int32_t>(c_lo);
            if (step > 1) first = (first + step - 1) / step * step;
            const double fixed_squared = dy * dy + gap * gap;
            int32_t index = step > 1 ? first / step : first;
            // Phase of the column among the lattice columns (0 on a lattice column), kept without a division.
            int32_t phase = first % os;
            for (int32_t c = first; c <= c_hi; c += step, ++index) {
                const bool lattice_column = phase == 0;
                phase += step;
                if (phase >= os) phase -= os;
                if (skip_lattice && lattice_column) continue;
                float& cell = row_cells[index];
                const double stored = std::fabs(cell);
                const double x = static_cast<double>(int64_t{c} + raster.origin_column) * d_mm;
                const double dx = std::max({0.0, triangle.min.x - x, x - triangle.max.x});
                const double bound = stored + kTieMm;
                if (dx * dx + fixed_squared > bound * bound) continue;
                if (std::fabs(nx * x + row_plane) > bound) continue;
                if (!framed) {
                    frame = triangle_frame(model, item.index);
                    framed = true;
                }
                const float d =
                    static_cast<float>(signed_distance_to_triangle(frame, Vector3d(x, y, sample_z)));
                if (nearer(d, cell)) {
                    cell = d;
                    recorder.stored(static_cast<int32_t>(c), r, d);
                }
            }
        };

        const double y_reach_far = far_mm, y_reach_near = near_mm;
        const int32_t r_lo = std::max<int64_t>(
            0, floor_to_int(((triangle.min.y - y_reach_far) / d_mm)) - 1 - raster.origin_row);
        const int32_t r_hi = std::min<int64_t>(
            fh - 1, ceil_to_int(((triangle.max.y + y_reach_far) / d_mm)) + 1 - raster.origin_row);
        for (int32_t r = (r_lo + os - 1) / os * os; r <= r_hi; r += os)
            sample_row(
                r, far_mm, os, false,
                state.lattice.data() + static_cast<size_t>(r / os) * static_cast<size_t>(lattice_width));
        if (far_only) continue;
        const int32_t n_lo = std::max<int64_t>(
            0, floor_to_int(((triangle.min.y - y_reach_near) / d_mm)) - 1 - raster.origin_row);
        const int32_t n_hi = std::min<int64_t>(
            fh - 1, ceil_to_int(((triangle.max.y + y_reach_near) / d_mm)) + 1 - raster.origin_row);
        for (int32_t r = n_lo; r <= n_hi; ++r)
            sample_row(r, near_mm, 1, r % os == 0, grid + static_cast<size_t>(r) * static_cast<size_t>(fw));
    }
    for (int32_t y = 0; y < raster.coarse_height; ++y) {
        float* row = grid + static_cast<size_t>(y * os) * static_cast<size_t>(fw);
        const float* packed =
            state.lattice.data() + static_cast<size_t>(y) * static_cast<size_t>(lattice_width);
        for (int32_t x = 0; x < lattice_width; ++x) row[x * os] = packed[x];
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
        const int32_t reach =
            static_cast<int32_t>(static_cast<float>(os) * model.brim_gap_mm / raster.width_mm + 0.5f +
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
            const bool in_column = r >= state.column_first[static_cast<size_t>(c)] &&
                                   r <= state.column_last[static_cast<size_t>(c)];
            if (!in_row || !in_column) cells[c] = 1e-7f;
        }
    }
}
