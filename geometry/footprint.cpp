// The footprint of a model: a one-bit raster of the area its mesh covers on the bed seen from above, in
// the part's bed orientation, either as filled triangles or as the row-and-column closure of the
// triangles' outlines (which fills every hole and notch that a row or column crosses).
//
// Cell (row r, column c) covers the cell whose lower corner lies c and r cells from bed_box_min; its bit
// has index r * width + c, least significant bit of each byte first.
#include <algorithm>
#include <cmath>

#include "geometry/model_geometry.h"

namespace {

// Largest raster computed (cells); a larger request (a cell size far too small for the model) yields
// an empty footprint rather than an allocation that cannot succeed.
constexpr double kMostCells = 4294967296.0;  // 2^32 cells, 512 MiB of bits

void set_bit(std::vector<uint8_t>& bits, int64_t index) {
    bits[static_cast<size_t>(index >> 3)] |= static_cast<uint8_t>(1u << (index & 7));
}

// Whole number toward zero of a float already known to lie well inside the int32 range, or `fallback`
// when it does not (a NaN included).
int32_t trunc_or(float value, int32_t fallback) {
    if (!(value > -2.0e9f && value < 2.0e9f)) return fallback;
    return static_cast<int32_t>(value);
}

// Per-row column spans of the filled variant, reused across triangles; only the rows a triangle touched
// are reset afterwards.
class RowSpans {
  public:
    RowSpans(int32_t width, int32_t height)
        : width_(width),
          minimum_(static_cast<size_t>(height), width - 1),
          maximum_(static_cast<size_t>(height), 0) {}

    // Scan-converts one triangle (X0, Y0, X1, Y1, X2, Y2 in cells) into `bits`: three samples per row
    // crossed along each side widen that row's span, then every span is filled.
    void rasterize_triangle_spans(const float* corners, std::vector<uint8_t>& bits) {
        const int32_t height = static_cast<int32_t>(minimum_.size());
        int32_t low_row = height, high_row = -1;
        for (int side = 0; side < 3; ++side) {
            const float x0 = corners[2 * side], y0 = corners[2 * side + 1];
            const float x1 = corners[(2 * side + 2) % 6], y1 = corners[(2 * side + 3) % 6];
            const int32_t rows_crossed = trunc_or(std::fabs(y0 - y1) + 1.0f, -1);
            if (rows_crossed < 0) continue;
            const int64_t n = 3 * static_cast<int64_t>(rows_crossed);
            const float step = 1.0f / static_cast<float>(n);
            for (int64_t j = 0; j <= n; ++j) {
                const float b = static_cast<float>(j) * step;
                const int32_t row = trunc_or(b * y1 + 0.5f + (1.0f - b) * y0, -1);
                if (row < 0 || row >= height) continue;
                const int32_t column = trunc_or(b * x1 + 0.5f + (1.0f - b) * x0, 0);
                minimum_[row] = std::min(minimum_[row], column);
                maximum_[row] = std::max(maximum_[row], column);
                low_row = std::min(low_row, row);
                high_row = std::max(high_row, row);
            }
        }
        for (int32_t row = low_row; row <= high_row; ++row) {
            const int32_t lower = std::max(minimum_[row], 0);
            const int32_t upper = std::min(maximum_[row], width_ - 1);
            const int64_t row_start = static_cast<int64_t>(row) * width_;
            for (int32_t column = lower; column <= upper; ++column) set_bit(bits, row_start + column);
            minimum_[row] = width_ - 1;
            maximum_[row] = 0;
        }
    }

  private:
    int32_t width_;
    std::vector<int32_t> minimum_;  // per row, lowest column reached
    std::vector<int32_t> maximum_;  // per row, highest column reached
};

// The outline variant: the extents of the sampled triangle sides per row and per column, closed by a
// row pass and a column pass.
class OutlineSpans {
  public:
    OutlineSpans(int32_t width, int32_t height)
        : width_(width),
          height_(height),
          row_min_column_(static_cast<size_t>(height), width - 1),
          row_max_column_(static_cast<size_t>(height), 0),
          column_min_row_(static_cast<size_t>(width), height - 1),
          column_max_row_(static_cast<size_t>(width), 0) {}

    // Samples the side from (x0, y0) to (x1, y1) (cells) four times per cell of its length.
    void add_side(float x0, float y0, float x1, float y1) {
        const float dx = x1 - x0, dy = y1 - y0;
        const float q = dx * dx + dy * dy;
        int64_t n = 4;
        float step_x = 0.0f, step_y = 0.0f;
        if (q > 0.0f) {
            const int32_t length = trunc_or(std::sqrt(q) + 1.0f, -1);
            if (length < 0) return;
            n = 4 * static_cast<int64_t>(length);
            step_x = dx / static_cast<float>(n);
            step_y = dy / static_cast<float>(n);
        } else if (!(q == 0.0f)) {
            return;  // not a number
        }
        float x = x0, y = y0;
        int32_t last_column = -1, last_row = -1;
        // Samples between two ends well inside the int32 range convert without the range test.
        const bool plain =
            std::fabs(x0) < 1e9f && std::fabs(x1) < 1e9f && std::fabs(y0) < 1e9f && std::fabs(y1) < 1e9f;
        for (int64_t i = 0; i <= n; ++i, x += step_x, y += step_y) {
            const int32_t column =
                std::clamp(plain ? static_cast<int32_t>(x) : trunc_or(x, 0), 0, width_ - 1);
            const int32_t row = std::clamp(plain ? static_cast<int32_t>(y) : trunc_or(y, 0), 0, height_ - 1);
            // A sample in the cell of the one before changes nothing.
            if (column == last_column && row == last_row) continue;
            last_column = column;
            last_row = row;
            // The maxima hold the next row or column; the passes below read them as inclusive bounds.
            column_min_row_[column] = std::min(column_min_row_[column], row);
            column_max_row_[column] = std::max(column_max_row_[column], row + 1);
            row_min_column_[row] = std::min(row_min_column_[row], column);
            row_max_column_[row] = std::max(row_max_column_[row], column + 1);
        }
    }

    // Closes the spans across rows and columns and sets the covered cells in `bits`.
    void fill(std::vector<uint8_t>& bits) {
        for (int32_t row = 0; row < height_; ++row) {
            if (row_min_column_[row] > row_max_column_[row] || row_min_column_[row] >= width_) continue;
            for (int32_t column = row_min_column_[row]; column <= row_max_column_[row] && column < width_;
                 ++column) {
                column_min_row_[column] = std::min(column_min_row_[column], row);
                column_max_row_[column] = std::max(column_max_row_[column], row);
            }
        }
        for (int32_t column = 0; column < width_; ++column) {
            if (column_min_row_[column] > column_max_row_[column] || column_min_row_[column] >= height_)
                continue;
            for (int32_t row = column_min_row_[column]; row <= column_max_row_[column] && row < height_;
                 ++row) {
                row_min_column_[row] = std::min(row_min_column_[row], column);
                row_max_column_[row] = std::max(row_max_column_[row], column);
            }
        }
        for (int32_t row = 0; row < height_; ++row) {
            const int32_t upper = std::min(row_max_column_[row], width_ - 1);
            const int64_t row_start = static_cast<int64_t>(row) * width_;
            for (int32_t column = std::max(row_min_column_[row], 0); column <= upper; ++column) {
                if (column_min_row_[column] <= row && row <= column_max_row_[column])
                    set_bit(bits, row_start + column);
            }
        }
    }

  private:
    int32_t width_, height_;
    std::vector<int32_t> row_min_column_, row_max_column_;
    std::vector<int32_t> column_min_row_, column_max_row_;
};

}  // namespace

void ModelGeometry::footprint_bitmap(float cell_size, int32_t& width, int32_t& height,
                                     std::vector<uint8_t>& bits, bool outline) {
    const float e = cell_size > 0.0f ? 1.0f / cell_size : 1.0f;  // cells per mm
    const double columns = std::trunc(std::fabs(bed_box_max.x - bed_box_min.x) * e + 1.0);
    const double rows = std::trunc(std::fabs(bed_box_max.y - bed_box_min.y) * e + 1.0);
    if (!(columns * rows <= kMostCells)) {  // also a NaN or infinite box or scale
        width = 0;
        height = 0;
        bits.clear();
        footprint_width = -1;
        return;
    }
    width = static_cast<int32_t>(columns);
    height = static_cast<int32_t>(rows);
    const size_t byte_count = static_cast<size_t>((static_cast<int64_t>(width) * height + 7) / 8);

    if (e == footprint_cell_scale && rotation == footprint_rotation && width == footprint_width &&
        height == footprint_height && bits.size() == byte_count) {
        return;
    }
    footprint_cell_scale = e;
    footprint_rotation = rotation;
    footprint_width = width;
    footprint_height = height;
    bits.assign(byte_count, 0);

    const float c = std::cos(-rotation), s = std::sin(-rotation);
    auto project = [&](const Vector3d& p, float* xy) {
        xy[0] = static_cast<float>((c * p.x - s * p.y) - bed_box_min.x) * e;
        xy[1] = static_cast<float>((s * p.x + c * p.y) - bed_box_min.y) * e;
    };

    float corners[6];
    if (!outline) {
        RowSpans spans(width, height);
        for (const MeshTriangle& triangle : triangles) {
            for (int k = 0; k < 3; ++k) project(vertices[triangle.v[k]].position, corners + 2 * k);
            spans.rasterize_triangle_spans(corners, bits);
        }
        return;
    }
    OutlineSpans spans(width, height);
    for (const MeshTriangle& triangle : triangles) {
        for (int k = 0; k < 3; ++k) project(vertices[triangle.v[k]].position, corners + 2 * k);
        for (int side = 0; side < 3; ++side) {
            spans.add_side(corners[2 * side], corners[2 * side + 1], corners[(2 * side + 2) % 6],
                           corners[(2 * side + 3) % 6]);
        }
    }
    spans.fill(bits);
}
