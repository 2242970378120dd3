// The footprint of a model: a one-bit raster of the area its mesh covers on the bed seen from above, in
// the part's bed orientation, either as filled triangles or as the row-and-column closure of the
// triangles' outlines (which fills every hole and notch that a row or column crosses).
//
// Cell (row r, column c) covers the cell whose lower corner lies c and r cells from bed_box_min; its bit
// has index r * width + c, least significant bit of each byte first.
#include <algorithm>
#include <cmath>

#include "geometry/model_geometry.h"
#include "platform/threads.h"

namespace {

// Largest raster computed (cells); a larger request (a cell size far too small for the model) yields
// an empty footprint rather than an allocation that cannot succeed.
constexpr double kMostCells = 4294967296.0;  // 2^32 cells, 512 MiB of bits
// The outline's triangles are taken in runs of at least this many (each run keeps extents of its own).
constexpr size_t kTrianglesPerRun = 4096;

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
        CellBox box;
        if (sample_box(corners, box) &&
            (set_single_cell(box, height, bits) || within_set_cells(box, height, bits)))
            return;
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
    // The cells (inclusive) that every sample of a triangle's sides lies in.
    struct CellBox {
        int32_t column_lo, column_hi, row_lo, row_hi;
    };

    // The samples lie between the corners, rounded half up; the sampling's single-precision steps stray
    // from the corners' range by a few units in the last place of the largest coordinate, which the slack
    // here exceeds generously. False for corners far out or not numbers.
    static bool sample_box(const float* corners, CellBox& box) {
        const float low_x = std::min({corners[0], corners[2], corners[4]});
        const float high_x = std::max({corners[0], corners[2], corners[4]});
        const float low_y = std::min({corners[1], corners[3], corners[5]});
        const float high_y = std::max({corners[1], corners[3], corners[5]});
        if (!(low_x > -1e6f && high_x < 1e6f && low_y > -1e6f && high_y < 1e6f)) return false;
        const float slack =
            (std::max({std::fabs(low_x), std::fabs(high_x), std::fabs(low_y), std::fabs(high_y)}) + 1.0f) *
            1e-5f;
        box.column_lo = static_cast<int32_t>(low_x + 0.5f - slack);
        box.column_hi = static_cast<int32_t>(high_x + 0.5f + slack);
        box.row_lo = static_cast<int32_t>(low_y + 0.5f - slack);
        box.row_hi = static_cast<int32_t>(high_y + 0.5f + slack);
        return true;
    }

    // A triangle much smaller than a cell (the common case of a dense mesh) usually has every sample of
    // its sides in one cell: then that cell alone is set, as the sampling would set it. Returns false when
    // the triangle's samples may reach more than one cell: the sampling then runs.
    bool set_single_cell(const CellBox& box, int32_t height, std::vector<uint8_t>& bits) const {
        if (box.column_lo != box.column_hi || box.row_lo != box.row_hi) return false;
        if (box.row_lo >= 0 && box.row_lo < height && box.column_lo >= 0 && box.column_lo < width_)
            set_bit(bits, static_cast<int64_t>(box.row_lo) * width_ + box.column_lo);
        return true;
    }

    // Whether every cell of the raster that a small triangle's samples could set is set already (a dense
    // mesh covers each cell many times over): sampling it would then change nothing. False for a box of
    // more than a few cells.
    bool within_set_cells(const CellBox& box, int32_t height, const std::vector<uint8_t>& bits) const {
        constexpr int32_t kMostCellsASide = 4;
        const int32_t column_lo = std::max(box.column_lo, 0), column_hi = std::min(box.column_hi, width_ - 1);
        const int32_t row_lo = std::max(box.row_lo, 0), row_hi = std::min(box.row_hi, height - 1);
        if (column_hi - column_lo >= kMostCellsASide || row_hi - row_lo >= kMostCellsASide) return false;
        for (int32_t row = row_lo; row <= row_hi; ++row) {
            const int64_t row_start = static_cast<int64_t>(row) * width_;
            for (int32_t column = column_lo; column <= column_hi; ++column) {
                const int64_t index = row_start + column;
                if (!(bits[static_cast<size_t>(index >> 3)] & (1u << (index & 7)))) return false;
            }
        }
        return true;
    }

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

    // The number of steps the side from (x0, y0) to (x1, y1) is sampled in (four per cell of its length),
    // or -1 when it gives no samples (a length that is not a number or beyond the int32 range).
    static int64_t side_steps(float x0, float y0, float x1, float y1) {
        const float dx = x1 - x0, dy = y1 - y0;
        const float q = dx * dx + dy * dy;
        if (q > 0.0f) {
            const int32_t length = trunc_or(std::sqrt(q) + 1.0f, -1);
            return length < 0 ? -1 : 4 * static_cast<int64_t>(length);
        }
        return q == 0.0f ? 4 : -1;
    }

    // The first sample of a side that gives samples (see add_side): its start corner's cell. Adding
    // these first changes nothing in the result (they are samples all the same), but the extents then
    // already hold most of the sides that follow.
    void add_start(float x0, float y0) {
        add_cell(std::clamp(trunc_or(x0, 0), 0, width_ - 1), std::clamp(trunc_or(y0, 0), 0, height_ - 1));
    }

    // Samples the side from (x0, y0) to (x1, y1) (cells) in `n` steps (side_steps, not -1).
    void add_side(float x0, float y0, float x1, float y1, int64_t n) {
        const float dx = x1 - x0, dy = y1 - y0;
        float step_x = 0.0f, step_y = 0.0f;
        if (dx * dx + dy * dy > 0.0f) {
            step_x = dx / static_cast<float>(n);
            step_y = dy / static_cast<float>(n);
        }
        float x = x0, y = y0;
        int32_t last_column = -1, last_row = -1;
        // Samples between two ends well inside the int32 range convert without the range test.
        const bool plain =
            std::fabs(x0) < 1e9f && std::fabs(x1) < 1e9f && std::fabs(y0) < 1e9f && std::fabs(y1) < 1e9f;
        if (plain && within_extents(x0, y0, x1, y1, n)) return;
        for (int64_t i = 0; i <= n; ++i, x += step_x, y += step_y) {
            const int32_t column =
                std::clamp(plain ? static_cast<int32_t>(x) : trunc_or(x, 0), 0, width_ - 1);
            const int32_t row = std::clamp(plain ? static_cast<int32_t>(y) : trunc_or(y, 0), 0, height_ - 1);
            // A sample in the cell of the one before changes nothing.
            if (column == last_column && row == last_row) continue;
            last_column = column;
            last_row = row;
            add_cell(column, row);
        }
    }

    void add_cell(int32_t column, int32_t row) {
        // The maxima hold the next row or column; the passes below read them as inclusive bounds.
        column_min_row_[column] = std::min(column_min_row_[column], row);
        column_max_row_[column] = std::max(column_max_row_[column], row + 1);
        row_min_column_[row] = std::min(row_min_column_[row], column);
        row_max_column_[row] = std::max(row_max_column_[row], column + 1);
    }

    // True when every cell a side's samples can reach already lies within the extents, so that sampling
    // it would change nothing. The samples are walked by adding the step n times: the step and each
    // addition round by at most half a unit in the last place of the largest coordinate, so the samples
    // stay within the ends' box grown by n such units (bounded generously here); truncation keeps the
    // order of coordinates.
    bool within_extents(float x0, float y0, float x1, float y1, int64_t n) const {
        const float largest = std::max({std::fabs(x0), std::fabs(x1), std::fabs(y0), std::fabs(y1)});
        return box_within_extents(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1),
                                  static_cast<float>(n) * (largest + 1.0f) * 2.4e-7f);
    }

    // The same for all three sides of a triangle (corners X0, Y0, X1, Y1, X2, Y2 in cells) at once. Each
    // side takes at most 4 (width + height + 2) steps of the corners' box; corners that are not numbers
    // or far out are never passed over.
    bool triangle_within_extents(const float* xy) const {
        const float low_x = std::min({xy[0], xy[2], xy[4]}), high_x = std::max({xy[0], xy[2], xy[4]});
        const float low_y = std::min({xy[1], xy[3], xy[5]}), high_y = std::max({xy[1], xy[3], xy[5]});
        const float largest =
            std::max({std::fabs(low_x), std::fabs(high_x), std::fabs(low_y), std::fabs(high_y)});
        if (!(largest < 1e8f)) return false;
        const float steps = 4.0f * ((high_x - low_x) + (high_y - low_y) + 2.0f);
        return box_within_extents(low_x, low_y, high_x, high_y, steps * (largest + 1.0f) * 2.4e-7f);
    }

    // True when the cells of the box grown by `slack` (below 1) lie within the extents.
    bool box_within_extents(float low_x, float low_y, float high_x, float high_y, float slack) const {
        if (!(slack < 1.0f)) return false;
        const int32_t column_lo = std::clamp(static_cast<int32_t>(low_x - slack), 0, width_ - 1);
        const int32_t column_hi = std::clamp(static_cast<int32_t>(high_x + slack), 0, width_ - 1);
        const int32_t row_lo = std::clamp(static_cast<int32_t>(low_y - slack), 0, height_ - 1);
        const int32_t row_hi = std::clamp(static_cast<int32_t>(high_y + slack), 0, height_ - 1);
        for (int32_t row = row_lo; row <= row_hi; ++row) {
            if (row_min_column_[row] > column_lo || row_max_column_[row] <= column_hi) return false;
        }
        for (int32_t column = column_lo; column <= column_hi; ++column) {
            if (column_min_row_[column] > row_lo || column_max_row_[column] <= row_hi) return false;
        }
        return true;
    }

    // Takes in the extents another set of sides reached (over a raster of the same size): the extents
    // are minima and maxima, so the order in which sides are added changes nothing.
    void merge(const OutlineSpans& other) {
        for (size_t i = 0; i < row_min_column_.size(); ++i) {
            row_min_column_[i] = std::min(row_min_column_[i], other.row_min_column_[i]);
            row_max_column_[i] = std::max(row_max_column_[i], other.row_max_column_[i]);
        }
        for (size_t i = 0; i < column_min_row_.size(); ++i) {
            column_min_row_[i] = std::min(column_min_row_[i], other.column_min_row_[i]);
            column_max_row_[i] = std::max(column_max_row_[i], other.column_max_row_[i]);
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

// The model's stored frame seen on the bed, turned by its rotation, in cells of the bitmap from the bed box's
// lower corner.
struct BedProjection {
    float c, s;        // the cosine and sine of -rotation
    float e;           // cells per mm
    Vector3d box_min;  // the bed box's lower corner
    void apply(const Vector3d& p, float* xy) const {
        xy[0] = static_cast<float>((c * p.x - s * p.y) - box_min.x) * e;
        xy[1] = static_cast<float>((s * p.x + c * p.y) - box_min.y) * e;
    }
};

// Every corner projected once, on up to `threads` threads.
std::vector<float> project_corners(const ModelGeometry& model, const BedProjection& projection, int threads) {
    const std::vector<MeshVertex>& vertices = model.vertices;
    std::vector<float> projected(2 * vertices.size());
    const int vertex_runs = static_cast<int>(
        std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), vertices.size() / kTrianglesPerRun + 1));
    run_tasks(threads, vertex_runs, [&](int run) {
        const size_t first = vertices.size() * static_cast<size_t>(run) / static_cast<size_t>(vertex_runs);
        const size_t last = vertices.size() * static_cast<size_t>(run + 1) / static_cast<size_t>(vertex_runs);
        for (size_t v = first; v < last; ++v)
            projection.apply(vertices[v].position, projected.data() + 2 * v);
    });
    return projected;
}

// The footprint filled triangle by triangle. The triangles are taken in consecutive runs, one raster of
// bits per run (the first run writes into `bits` itself), joined by a bitwise or afterwards: a cell is set
// when any triangle sets it, so neither the runs nor their order change the result.
void fill_footprint(const ModelGeometry& model, const BedProjection& projection, int32_t width,
                    int32_t height, std::vector<uint8_t>& bits, int threads) {
    const std::vector<MeshTriangle>& triangles = model.triangles;
    const std::vector<float> projected = project_corners(model, projection, threads);
    const size_t most_runs = static_cast<size_t>(std::clamp(threads, 1, 256));
    const size_t run_length = std::max(kTrianglesPerRun, (triangles.size() + most_runs - 1) / most_runs);
    const int runs = static_cast<int>((triangles.size() + run_length - 1) / run_length);
    std::vector<std::vector<uint8_t>> run_bits(static_cast<size_t>(std::max(runs - 1, 0)),
                                               std::vector<uint8_t>(bits.size(), 0));
    run_tasks(threads, runs, [&](int run) {
        std::vector<uint8_t>& own = run == 0 ? bits : run_bits[static_cast<size_t>(run - 1)];
        RowSpans spans(width, height);
        const size_t first = static_cast<size_t>(run) * run_length;
        const size_t last = std::min(triangles.size(), first + run_length);
        float corners[6];
        for (size_t t = first; t < last; ++t) {
            for (int k = 0; k < 3; ++k) {
                corners[2 * k] = projected[2 * static_cast<size_t>(triangles[t].v[k])];
                corners[2 * k + 1] = projected[2 * static_cast<size_t>(triangles[t].v[k]) + 1];
            }
            spans.rasterize_triangle_spans(corners, own);
        }
    });
    for (const std::vector<uint8_t>& other : run_bits)
        for (size_t i = 0; i < bits.size(); ++i) bits[i] |= other[i];
}

// The footprint's outline. The triangles are taken in consecutive runs, a few per thread, each run with
// extents of its own, merged afterwards: extents are minima and maxima, so neither the runs nor the order
// of the samples change them. Every run starts from the extents of all corners that begin a sampled side
// (samples all the same), so that most sides already lie within them.
void outline_footprint(const ModelGeometry& model, const BedProjection& projection, int32_t width,
                       int32_t height, std::vector<uint8_t>& bits, int threads) {
    const std::vector<MeshTriangle>& triangles = model.triangles;
    const std::vector<float> projected = project_corners(model, projection, threads);
    const size_t most_runs = static_cast<size_t>(std::clamp(threads, 1, 256)) * 4;
    const size_t run_length = std::max(kTrianglesPerRun, (triangles.size() + most_runs - 1) / most_runs);
    const int runs = static_cast<int>((triangles.size() + run_length - 1) / run_length);
    std::vector<OutlineSpans> spans(static_cast<size_t>(std::max(runs, 1)), OutlineSpans(width, height));
    // Calls visit(spans of the run, corners) for every triangle of one run.
    const auto each_triangle_of_run = [&](int run, auto&& visit) {
        const size_t first = static_cast<size_t>(run) * run_length;
        const size_t last = std::min(triangles.size(), first + run_length);
        OutlineSpans& own = spans[static_cast<size_t>(run)];
        float xy[6];
        for (size_t t = first; t < last; ++t) {
            for (int k = 0; k < 3; ++k) {
                xy[2 * k] = projected[2 * static_cast<size_t>(triangles[t].v[k])];
                xy[2 * k + 1] = projected[2 * static_cast<size_t>(triangles[t].v[k]) + 1];
            }
            visit(own, xy);
        }
    };
    run_tasks(threads, runs, [&](int run) {
        each_triangle_of_run(run, [](OutlineSpans& own, const float* xy) {
            for (int side = 0; side < 3; ++side) {
                const float x0 = xy[2 * side], y0 = xy[2 * side + 1];
                if (OutlineSpans::side_steps(x0, y0, xy[(2 * side + 2) % 6], xy[(2 * side + 3) % 6]) >= 0)
                    own.add_start(x0, y0);
            }
        });
    });
    for (size_t run = 1; run < spans.size(); ++run) spans[0].merge(spans[run]);
    for (size_t run = 1; run < spans.size(); ++run) spans[run] = spans[0];
    run_tasks(threads, runs, [&](int run) {
        each_triangle_of_run(run, [](OutlineSpans& own, const float* xy) {
            if (own.triangle_within_extents(xy)) return;
            for (int side = 0; side < 3; ++side) {
                const float x0 = xy[2 * side], y0 = xy[2 * side + 1];
                const float x1 = xy[(2 * side + 2) % 6], y1 = xy[(2 * side + 3) % 6];
                const int64_t n = OutlineSpans::side_steps(x0, y0, x1, y1);
                if (n >= 0) own.add_side(x0, y0, x1, y1, n);
            }
        });
    });
    for (size_t run = 1; run < spans.size(); ++run) spans[0].merge(spans[run]);
    spans[0].fill(bits);
}

}  // namespace

void ModelGeometry::footprint_bitmap(float cell_size, int32_t& width, int32_t& height,
                                     std::vector<uint8_t>& bits, bool outline, int threads) {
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
    const BedProjection projection{std::cos(-rotation), std::sin(-rotation), e, bed_box_min};
    if (outline)
        outline_footprint(*this, projection, width, height, bits, threads);
    else
        fill_footprint(*this, projection, width, height, bits, threads);
}
