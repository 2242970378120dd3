// Clipping of caller-given cell ranges to the cells a row-major grid really holds, shared by the grid
// numerics so that no rectangle or window argument can reach past a grid's storage.
#pragma once

#include <algorithm>
#include <cstddef>

// Rows of a row-major grid of `size` cells and `width` columns that really exist, at most `height`.
inline int existing_rows(size_t size, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<int>(std::min<size_t>(static_cast<size_t>(height), size / static_cast<size_t>(width)));
}

// Clips the inclusive rectangle x0..x1, y0..y1 to a grid of `width` columns and `rows` rows. Returns
// false when no cell is left.
inline bool clip_to_grid(int& x0, int& x1, int& y0, int& y1, int width, int rows) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, rows - 1);
    return x0 <= x1 && y0 <= y1;
}

// True when the four cells (ix..ix+1, iy..iy+1) around (x, y), with ix, iy = x, y truncated toward zero,
// all lie in a grid of `width` columns and `rows` rows: -1 < x < width - 1 and likewise y (NaN fails), in a
// grid of at least two columns and rows (with one, coordinates in (-1, 0) would reach a column or row past
// the grid).
inline bool bilinear_cells_exist(float x, float y, int width, int rows) {
    return width >= 2 && rows >= 2 && x > -1.0f && x < static_cast<float>(width - 1) && y > -1.0f &&
           y < static_cast<float>(rows - 1);
}
