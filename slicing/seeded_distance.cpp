#include "slicing/seeded_distance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "slicing/grid_numerics.h"
#include "slicing/internal/grid_clip.h"

namespace {

// Rows that every one of the grids really holds, at most ny.
int common_rows(int nx, int ny, std::initializer_list<size_t> sizes) {
    if (nx <= 0 || ny <= 0) return 0;
    size_t rows = static_cast<size_t>(ny);
    for (size_t size : sizes) rows = std::min(rows, size / static_cast<size_t>(nx));
    return static_cast<int>(rows);
}

// Seeds the two cells a and b (b one step along `step_x`/`step_y` from a) from the crossings of the
// samples u_prev, u0 (at a), u1 (at b), u_next along that line.
void seed_pair(float u_prev, float u0, float u1, float u_next, float& p_a, float& p_b, float& x_a, float& y_a,
               float& x_b, float& y_b, bool along_row) {
    float crossings[2];
    const int count = cell_edge_crossings(0.0f, u_prev, u0, u1, u_next, crossings);
    for (int k = 0; k < count; ++k) {
        const float m = crossings[k];
        if (m < std::fabs(p_a)) {
            p_a = m;
            x_a = along_row ? m : 0.0f;
            y_a = along_row ? 0.0f : m;
        }
        if (1.0f - m < std::fabs(p_b)) {
            p_b = 1.0f - m;
            x_b = along_row ? m - 1.0f : 0.0f;
            y_b = along_row ? 0.0f : m - 1.0f;
        }
    }
}

}  // namespace

void seed_distance_at_crossings(const std::vector<float>& source, std::vector<float>& p,
                                std::vector<float>& x, std::vector<float>& y, int nx, int ny, float band,
                                float level, int col_first, int col_last, int row_first, int row_last,
                                float slope_limit) {
    const int rows = common_rows(nx, ny, {source.size(), p.size(), x.size(), y.size()});
    if (!clip_to_grid(col_first, col_last, row_first, row_last, nx, rows)) return;

    const float near = (band - level) * 0.9999f;
    const size_t w = static_cast<size_t>(nx);
    auto s = [&](int col, int row) { return source[col + row * w] - level; };
    auto near_or = [&](float value, float fallback) { return std::fabs(value) < near ? value : fallback; };
    auto usable = [&](float u0, float u1) {
        return std::fabs(u0) < near && std::fabs(u1) < near && std::fabs(u0 - u1) <= slope_limit;
    };

    // Along rows: pairs (j, i) - (j + 1, i).
    for (int i = row_first; i <= row_last; ++i) {
        for (int j = col_first; j < col_last; ++j) {
            const float u0 = s(j, i);
            const float u1 = s(j + 1, i);
            if (!usable(u0, u1)) continue;
            const float u_prev = j > 0 ? near_or(s(j - 1, i), u0) : u0;
            const float u_next = j + 2 < nx ? near_or(s(j + 2, i), u1) : u1;
            const size_t a = j + i * w;
            seed_pair(u_prev, u0, u1, u_next, p[a], p[a + 1], x[a], y[a], x[a + 1], y[a + 1], true);
        }
    }
    // Across rows: pairs (j, i) - (j, i + 1).
    for (int i = row_first; i < row_last; ++i) {
        for (int j = col_first; j <= col_last; ++j) {
            const float u0 = s(j, i);
            const float u1 = s(j, i + 1);
            if (!usable(u0, u1)) continue;
            const float u_prev = i > 0 ? near_or(s(j, i - 1), u0) : u0;
            const float u_next = i + 2 < rows ? near_or(s(j, i + 2), u1) : u1;
            const size_t a = j + i * w;
            seed_pair(u_prev, u0, u1, u_next, p[a], p[a + w], x[a], y[a], x[a + w], y[a + w], false);
        }
    }
    // Inside cells carry a negative distance. Setting the sign (rather than flipping it) keeps it right
    // when overlapping ranges visit a cell twice.
    for (int i = row_first; i <= row_last; ++i) {
        for (int j = col_first; j <= col_last; ++j) {
            const size_t a = j + i * w;
            if (source[a] <= level) p[a] = -std::fabs(p[a]);
        }
    }
}

void distance_transform_masked(const std::vector<float>& source, std::vector<float>& x, std::vector<float>& y,
                               int nx, int ny, int x0, int x1, int y0, int y1, std::vector<float>& p,
                               float cutoff, float far_value, float band, CoarseGrid& tile_mask_out,
                               float offset) {
    tile_mask_out.resize(nx, ny, 100, 0);
    const int rows = common_rows(nx, ny, {source.size(), p.size(), x.size(), y.size()});
    if (!clip_to_grid(x0, x1, y0, y1, nx, rows)) return;
    const size_t w = static_cast<size_t>(nx);

    // Distances from the seeds. In the same pass X and Y are set up for the search of every cell's
    // nearest near-surface cell: those within the band are their own source.
    distance_transform(x, y, nx, rows, x0, x1, y0, y1);
    const float cutoff_sq = cutoff * cutoff;
    const int last_tile_x = tile_mask_out.width - 1;
    const int last_tile_y = tile_mask_out.height - 1;
    const float unreached = 2.0f * static_cast<float>(nx + ny);
    for (int row = y0; row <= y1; ++row) {
        for (int col = x0; col <= x1; ++col) {
            const size_t a = col + row * w;
            const float length_sq = x[a] * x[a] + y[a] * y[a];
            if (length_sq <= cutoff_sq) {
                p[a] = std::sqrt(length_sq);
                const int tx = std::min(col >> tile_mask_out.halvings, last_tile_x);
                const int ty = std::min(row >> tile_mask_out.halvings, last_tile_y);
                tile_mask_out.cells[tx + static_cast<size_t>(ty) * tile_mask_out.width] = 1;
            } else {
                p[a] = far_value;
            }
            const float to_source = std::fabs(source[a]) >= band ? unreached : 0.0f;
            x[a] = to_source;
            y[a] = to_source;
        }
    }
    distance_transform(x, y, nx, rows, x0, x1, y0, y1);

    // Signs from the source cells.
    for (int row = y0; row <= y1; ++row) {
        for (int col = x0; col <= x1; ++col) {
            const size_t a = col + row * w;
            const float sx = std::floor(static_cast<float>(col) + 0.5f + x[a]);
            const float sy = std::floor(static_cast<float>(row) + 0.5f + y[a]);
            if (!(sx >= static_cast<float>(x0) && sx <= static_cast<float>(x1) &&
                  sy >= static_cast<float>(y0) && sy <= static_cast<float>(y1))) {
                continue;
            }
            const size_t from = static_cast<size_t>(sx) + static_cast<size_t>(sy) * w;
            if (source[from] <= 0.0f) p[a] = -p[a];
            p[a] += offset;
        }
    }
}
