#include "slicing/layer_cut.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "geometry/model_geometry.h"
#include "platform/simd_lanes.h"
#include "platform/workspace_memory.h"
#include "slicing/grid_numerics.h"
#include "slicing/internal/cut_row_grids.h"
#include "slicing/internal/cut_rows.h"
#include "slicing/internal/shell_sampling.h"
#include "slicing/seeded_distance.h"

namespace {

// Region classes of a coarse cell.
constexpr int32_t kFarOutside = 0;
constexpr int32_t kNearOutside = 1;
constexpr int32_t kEnclosedOutside = 2;  // label of enclosed far regions that stay outside
constexpr int32_t kSolidBand = -1;
constexpr int32_t kSparseInterior = -2;
constexpr int32_t kBrimGap = -3;

constexpr int64_t kMostFineCells = int64_t{1} << 28;

constexpr float kBrimRing = -0.5f;       // layer thicknesses: signed value of brim cells
constexpr float kGapRing = -0.7777777f;  // and of the gap between part and brim

// Applies f(index) to every cell of `box` (clipped to a width x height grid).
template <class Function>
void for_box(const CellBox& box, int32_t width, int32_t height, Function f) {
    const int32_t x0 = std::max(0, box.x0), x1 = std::min(width - 1, box.x1);
    const int32_t y0 = std::max(0, box.y0), y1 = std::min(height - 1, box.y1);
    for (int32_t r = y0; r <= y1; ++r) {
        const size_t row = static_cast<size_t>(r) * static_cast<size_t>(width);
        for (int32_t c = x0; c <= x1; ++c) f(row + static_cast<size_t>(c));
    }
}

// Applies f(row, first, last) to the cells first..last of every row of `box` (clipped to the grid), `row`
// pointing at the row's first cell.
template <class Function>
void for_box_rows(const CellBox& box, int32_t width, int32_t height, Function f) {
    const int32_t x0 = std::max(0, box.x0), x1 = std::min(width - 1, box.x1);
    const int32_t y0 = std::max(0, box.y0), y1 = std::min(height - 1, box.y1);
    if (x0 > x1) return;
    for (int32_t r = y0; r <= y1; ++r) f(static_cast<size_t>(r) * static_cast<size_t>(width), x0, x1);
}

// Sets every cell of `box` (clipped to the grid) to `value`.
void fill_box(std::span<float> grid, const CellBox& box, int32_t width, int32_t height, float value) {
    for_box_rows(box, width, height, [&](size_t row, int32_t first, int32_t last) {
        fill_row(grid.data() + row, first, last, value);
    });
}
void fill_box(std::span<uint8_t> grid, const CellBox& box, int32_t width, int32_t height, uint8_t value) {
    for_box_rows(box, width, height, [&](size_t row, int32_t first, int32_t last) {
        std::memset(grid.data() + row + first, value, static_cast<size_t>(last - first + 1));
    });
}

// Applies f(index) to every cell of `outer` that lies outside `inner` (both clipped to the grid).
template <class Function>
void for_box_around(const CellBox& outer, const CellBox& inner, int32_t width, int32_t height, Function f) {
    if (inner.empty()) {
        for_box(outer, width, height, f);
        return;
    }
    for_box(CellBox{outer.x0, outer.x1, outer.y0, std::min(outer.y1, inner.y0 - 1)}, width, height, f);
    for_box(CellBox{outer.x0, outer.x1, std::max(outer.y0, inner.y1 + 1), outer.y1}, width, height, f);
    const CellBox rows{0, 0, std::max(outer.y0, inner.y0), std::min(outer.y1, inner.y1)};
    for_box(CellBox{outer.x0, std::min(outer.x1, inner.x0 - 1), rows.y0, rows.y1}, width, height, f);
    for_box(CellBox{std::max(outer.x0, inner.x1 + 1), outer.x1, rows.y0, rows.y1}, width, height, f);
}

// Sets every cell of `outer` that lies outside `inner` (both clipped to the grid) to `value`.
void fill_box_around(std::span<float> grid, const CellBox& outer, const CellBox& inner, int32_t width,
                     int32_t height, float value) {
    if (inner.empty()) {
        fill_box(grid, outer, width, height, value);
        return;
    }
    fill_box(grid, CellBox{outer.x0, outer.x1, outer.y0, std::min(outer.y1, inner.y0 - 1)}, width, height,
             value);
    fill_box(grid, CellBox{outer.x0, outer.x1, std::max(outer.y0, inner.y1 + 1), outer.y1}, width, height,
             value);
    const int32_t y0 = std::max(outer.y0, inner.y0), y1 = std::min(outer.y1, inner.y1);
    fill_box(grid, CellBox{outer.x0, std::min(outer.x1, inner.x0 - 1), y0, y1}, width, height, value);
    fill_box(grid, CellBox{std::max(outer.x0, inner.x1 + 1), outer.x1, y0, y1}, width, height, value);
}

// The working grids of one call.
struct CutWork {
    ShellSampling sampling;
    // X, Y, the key distance, the owner bytes and the sampling's grid: read and written only around the
    // shells, they hold their starting values only on the rows the layers' triangles and boxes need (the
    // packers take every other row as "infinity" and no owner).
    CutRowGrids rows;
    std::vector<float> p;               // a shell's distance where another shell of its key reached, fine
                                        // cells; only for such models
    std::vector<float> layer_lattice;   // the layer's signed distance at the lattice cells (one per coarse
                                        // cell), mm: the coarse distance the layer stores
    std::vector<float> layer_distance;  // fine cells; only for models of several keys
    CoarseGrid layer_tiles, shell_tiles;
    int32_t key_mask = 0;
    CellBox layer_box;
    // The raster (and row backing) for which the grids hold their starting values everywhere: the base
    // values in the sampling grid and at the lattice cells, "infinity" in P, X, Y and both distance grids,
    // no owner (the row grids, the sampling grid among them, on the rows they hold). Every call puts back
    // what it changed, so the next layer of the same raster starts from them without a pass over the
    // whole grid.
    std::vector<float> clean_for;
    // Cells of the key distance that may still hold a distance of the last layer instead of "infinity".
    // A layer of one key without a brim leaves its box so: the next layer's first shell writes every cell
    // of its own box anyway, and puts back only the rest (see put_back_stale).
    CellBox stale;

    CutWork() {
        // Kept whole from layer to layer; the triangle lists, which keep room for the largest band, are
        // fitted to what the last layers' shells put in order.
        for (std::vector<float>* grid : {&p, &layer_lattice, &layer_distance}) kept.keep(*grid);
        kept.keep(sampling.grid);
        kept.keep(rows.x);
        kept.keep(rows.y);
        kept.keep(rows.key_distance);
        kept.keep(rows.owner);
        kept.keep_fitted(sampling.order);
        kept.keep_fitted(sampling.order_buffer);
    }
    CutWork(const CutWork&) = delete;
    CutWork& operator=(const CutWork&) = delete;

    // (Last: it gives back the storage of the others when the worker's thread ends.)
    KeptStorage kept;
};

// Puts "infinity" back into the key distance's stale cells outside `kept` (a box whose every cell is about
// to be written; empty for none).
void put_back_stale(const FineRaster& raster, float infinity, const CellBox& kept, CutWork& work) {
    if (work.stale.empty()) return;
    fill_box_around(work.rows.key_distance, work.stale, kept, raster.width, raster.height, infinity);
    work.stale = CellBox{};
}

// Brings the grids that every call leaves clean to their starting values, unless they already hold them.
void prepare_clean_grids(const FineRaster& raster, float infinity, CutRowBacking backing, CutWork& work) {
    const std::vector<float> key = {static_cast<float>(raster.width),
                                    static_cast<float>(raster.height),
                                    static_cast<float>(raster.oversampling),
                                    raster.far_mm,
                                    raster.near_mm,
                                    infinity,
                                    static_cast<float>(backing)};
    if (work.clean_for == key) return;
    // The sampling's grid holds its base values on the row grids' rows: each shell's sampling takes the
    // rows its triangles reach.
    work.rows.attach_sampling_grid(work.sampling.grid, raster);
    work.sampling.take_rows = [&work](int32_t first, int32_t last) { work.rows.take_rows(first, last); };
    work.layer_lattice.assign(
        static_cast<size_t>(raster.coarse_width) * static_cast<size_t>(raster.coarse_height), raster.far_mm);
    std::vector<float>().swap(work.p);  // made when two shells of a key overlap
    // The row grids hold their starting values on no row yet: the layers' boxes take the rows they need.
    work.rows.prepare(raster.width, raster.height, infinity, backing);
    work.stale = CellBox{};
    std::vector<float>().swap(work.layer_distance);  // made when a layer of several keys needs it
    work.clean_for = key;
}

// Seeds and spreads one sampled shell over its box, writing the signed distance (fine cells) to `target`;
// `touched` takes in every cell whose seed grids changed.
// `kept_within`: the distance beyond which outside cells may be left at "infinity" (see
// distance_transform_masked). `row_final(r)` runs once for every row of the box as soon as the row of
// `target` holds its final distances.
void spread_shell(const FineRaster& raster, CutWork& work, int32_t brim_loops, float infinity,
                  float kept_within, std::span<float> target, CellBox& touched,
                  const std::function<void(int)>& row_final) {
    ShellSampling& s = work.sampling;
    const CellBox& box = s.box;
    const int32_t fw = raster.width, fh = raster.height;
    const int32_t h = s.tiles.halvings;
    const int32_t tile = 1 << h;
    seed_vectors_over_tiles(
        s.grid, work.rows.x, work.rows.y, fw, fh, raster.near_mm, 0.0f, 1.1f * raster.cell_mm, h, box.x0,
        box.x1, box.y0, box.y1, [&](int32_t c0, int32_t r0) {
            if (s.tiles.at(c0, r0) != 1 && brim_loops <= 0) return false;
            // Crossings need two neighbours within the near distance.
            if (!s.near_cell_in(c0 - 1, c0 + tile + 1, r0 - 1, r0 + tile + 1)) return false;
            touched.take_in(CellBox{std::max(0, c0 - 1), std::min(fw - 1, c0 + tile + 1), std::max(0, r0 - 1),
                                    std::min(fh - 1, r0 + tile + 1)});
            return true;
        });
    distance_transform_masked(s.grid, work.rows.x, work.rows.y, fw, fh, box.x0, box.x1, box.y0, box.y1,
                              target, infinity, infinity, raster.near_mm, work.shell_tiles, 0.0f, true,
                              kept_within, row_final);
}

// Gives the outer cells within the brim reach to the key that borders the outer region most; returns that
// key, or 255 when no outer cell lies within reach.
uint8_t lay_brim(const ModelGeometry& model, const FineRaster& raster, CutWork& work,
                 std::span<const float> layer_distance, int32_t brim_loops, float thickness) {
    const int32_t fw = raster.width, fh = raster.height;
    const float os = static_cast<float>(raster.oversampling);
    std::vector<int> labels(work.rows.owner.begin(), work.rows.owner.end());
    std::vector<RowSpan> outer;
    flood_fill_relabel(0, 0, labels, 256, fw, fh, 0, fw - 1, 0, fh - 1, outer);
    release_container(labels);

    int32_t counts[4] = {0, 0, 0, 0};
    const CellBox& box = work.layer_box;
    for (const RowSpan& span : outer) {
        const CellBox around{std::max(box.x0, span.x_first - 1), std::min(box.x1, span.x_last + 1),
                             std::max(box.y0, span.y - 1), std::min(box.y1, span.y + 1)};
        if (around.empty()) continue;
        for_box(around, fw, fh, [&](size_t i) {
            if (work.rows.owner[i] < 4) ++counts[work.rows.owner[i]];
        });
    }
    uint8_t brim_key = 0;
    for (uint8_t k = 1; k < 4; ++k)
        if (counts[k] > counts[brim_key]) brim_key = k;

    const float gap_cells = os * model.brim_gap_mm / raster.width_mm;
    const float reach = static_cast<float>(brim_loops) * os + gap_cells;
    uint8_t stored_key = 255;
    for (const RowSpan& span : outer) {
        const size_t row = static_cast<size_t>(span.y) * static_cast<size_t>(fw);
        for (int32_t c = span.x_first; c <= span.x_last; ++c) {
            const size_t i = row + static_cast<size_t>(c);
            const float v = layer_distance[i];
            float signed_value = raster.near_mm;
            if (v <= reach || v < 0.70711f * os) {
                work.rows.owner[i] = brim_key;
                stored_key = brim_key;
                signed_value = (v >= gap_cells ? kBrimRing : kGapRing) * thickness;
            } else {
                work.rows.owner[i] = 255;
            }
            if (span.y % raster.oversampling == 0 && c % raster.oversampling == 0)
                work.layer_lattice[static_cast<size_t>(c / raster.oversampling) +
                                   static_cast<size_t>(span.y / raster.oversampling) *
                                       static_cast<size_t>(raster.coarse_width)] = signed_value;
        }
    }
    return stored_key;
}

int32_t region_class(float v, float far_mm, float thickness, float wall_mm, int32_t infill_style) {
    if (!(v < far_mm)) return kFarOutside;
    if (v > 0.0f) return kNearOutside;
    const float gap = kGapRing * thickness;
    if (v > gap * 1.00001f && v < gap * 0.99999f) return kBrimGap;
    const bool solid = wall_mm > 0.0f ? v >= -wall_mm : infill_style == 1;
    return solid ? kSolidBand : kSparseInterior;
}

// The working grids of the region numbering, kept per thread from layer to layer: the class and label
// grids cover only the box numbered, and the ids cover the whole coarse grid, 0 outside `ids_box`.
struct RegionNumbering {
    std::vector<int> classes, labels;  // over the box, row-major
    std::vector<int32_t> ids;
    int32_t ids_width = 0;
    CellBox ids_box;
    std::vector<RowSpan> spans;
};

// The box of the coarse grid that the region numbering works on, box cell (c, r) being coarse cell
// (inside.x0 + c, inside.y0 + r), with the numbering's grids.
struct NumberedBox {
    CellBox inside;
    int32_t width, height;  // of the box
    RegionNumbering& numbering;
};

// The region class of every cell of the box; far regions enclosed by the part become its interior, and
// the infill style's rules for the solid band apply.
void classify_box(const ModelGeometry& model, const std::vector<float>& coarse, int32_t coarse_width,
                  float z_mm, float thickness, int32_t infill_style, const NumberedBox& box) {
    const int32_t bw = box.width, bh = box.height;
    const float wall = model.wall_thickness;
    const int32_t interior_of_far = (wall <= 0.0f && infill_style == 1) ? kSolidBand : kSparseInterior;
    std::vector<int>& classes = box.numbering.classes;
    classes.resize(static_cast<size_t>(bw) * static_cast<size_t>(bh));
    for (int32_t r = 0; r < bh; ++r) {
        const float* const from = coarse.data() +
                                  static_cast<size_t>(box.inside.y0 + r) * static_cast<size_t>(coarse_width) +
                                  static_cast<size_t>(box.inside.x0);
        int* const to = classes.data() + static_cast<size_t>(r) * static_cast<size_t>(bw);
        for (int32_t c = 0; c < bw; ++c)
            to[c] = region_class(from[c], model.far_distance, thickness, wall, infill_style);
    }
    std::vector<RowSpan>& spans = box.numbering.spans;
    for (int32_t y = 0; y < bh; ++y) {
        for (int32_t x = 0; x < bw; ++x) {
            if (classes[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(bw)] !=
                kFarOutside)
                continue;
            spans.clear();
            const float enclosed =
                flood_fill_relabel(x, y, classes, kEnclosedOutside, bw, bh, 0, bw - 1, 0, bh - 1, spans);
            if (enclosed < 0.5f) continue;
            for (const RowSpan& span : spans)
                for (int32_t c = span.x_first; c <= span.x_last; ++c)
                    classes[static_cast<size_t>(c) + static_cast<size_t>(span.y) * static_cast<size_t>(bw)] =
                        interior_of_far;
        }
    }
    if (infill_style > 1) {
        for (int& cell : classes) {
            if (wall == 0.0f && cell == kSolidBand) cell = kSparseInterior;
            if (wall > 0.0f && wall >= z_mm && cell == kSparseInterior) cell = kSolidBand;
        }
    }
}

// Numbers the connected parts of the classified box (of the same owner key: negative classes start at
// -(W H) - owner key, so the fill separates parts of different keys) into its labels: sparse interiors
// negative, the brim gap 0; returns the number of regions.
int32_t label_box(const FineRaster& raster, std::span<const uint8_t> owner, const NumberedBox& box) {
    const int32_t bw = box.width, bh = box.height;
    const std::vector<int>& classes = box.numbering.classes;
    const int32_t start = -(raster.coarse_width * raster.coarse_height);
    std::vector<int>& labels = box.numbering.labels;
    labels.resize(classes.size());
    const size_t fine_width = static_cast<size_t>(raster.width);
    const size_t os = static_cast<size_t>(raster.oversampling);
    for (int32_t r = 0; r < bh; ++r) {
        // The lattice cell of coarse cell (c, r) is fine cell (c os, r os).
        const uint8_t* const fine_row =
            owner.data() + static_cast<size_t>(box.inside.y0 + r) * os * fine_width;
        const size_t row = static_cast<size_t>(r) * static_cast<size_t>(bw);
        for (int32_t c = 0; c < bw; ++c) {
            const size_t i = row + static_cast<size_t>(c);
            labels[i] = classes[i] < 0 ? start - fine_row[static_cast<size_t>(box.inside.x0 + c) * os] : 0;
        }
    }
    int32_t regions = 0;
    std::vector<RowSpan>& spans = box.numbering.spans;
    for (int32_t y = 0; y < bh; ++y) {
        for (int32_t x = 0; x < bw; ++x) {
            if (labels[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(bw)] > start)
                continue;
            ++regions;
            spans.clear();
            flood_fill_relabel(x, y, labels, regions, bw, bh, 0, bw - 1, 0, bh - 1, spans);
            for (const RowSpan& span : spans) {
                for (int32_t c = span.x_first; c <= span.x_last; ++c) {
                    const size_t i =
                        static_cast<size_t>(c) + static_cast<size_t>(span.y) * static_cast<size_t>(bw);
                    if (classes[i] == kSparseInterior) labels[i] = -regions;
                    if (classes[i] == kBrimGap) labels[i] = 0;
                }
            }
        }
    }
    return regions;
}

// Builds the coarse region ids of the layer from its coarse distances into `regions` (the number of
// regions); returns the ids, which stay valid until the thread's next call.
//
// The classes and labels are numbered over the box alone: the scan-line fills read and write no cell
// outside their window, which is the box.
const std::vector<int32_t>& number_regions(const ModelGeometry& model, const FineRaster& raster,
                                           const std::vector<float>& coarse, std::span<const uint8_t> owner,
                                           const CellBox& box, float z_mm, float thickness,
                                           int32_t infill_style, int32_t& regions) {
    thread_local RegionNumbering numbering;
    const int32_t w = raster.coarse_width, h = raster.coarse_height;
    std::vector<int32_t>& ids = numbering.ids;
    // Ids back to 0 where the last call wrote them, or over a fresh grid of another size.
    const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (ids.size() != cells || numbering.ids_width != w) {
        ids.assign(cells, 0);
        numbering.ids_width = w;
    } else {
        for_box_rows(numbering.ids_box, w, h, [&](size_t row, int32_t first, int32_t last) {
            std::fill(ids.data() + row + first, ids.data() + row + last + 1, 0);
        });
    }
    numbering.ids_box = CellBox{};
    regions = 0;
    const CellBox inside{std::max(0, box.x0), std::min(w - 1, box.x1), std::max(0, box.y0),
                         std::min(h - 1, box.y1)};
    if (inside.empty()) return ids;
    numbering.ids_box = inside;
    const NumberedBox numbered{inside, inside.x1 - inside.x0 + 1, inside.y1 - inside.y0 + 1, numbering};
    classify_box(model, coarse, w, z_mm, thickness, infill_style, numbered);
    regions = label_box(raster, owner, numbered);
    for (int32_t r = 0; r < numbered.height; ++r)
        std::copy_n(numbering.labels.data() + static_cast<size_t>(r) * static_cast<size_t>(numbered.width),
                    numbered.width,
                    ids.data() + static_cast<size_t>(inside.y0 + r) * static_cast<size_t>(w) + inside.x0);
    return ids;
}

// What the cut of one layer reads throughout: the model and its raster, the layer, and what is chosen
// once for the layer.
struct LayerCut {
    const ModelGeometry& model;
    const FineRaster& raster;
    float z_mm;
    float thickness_mm;
    float loop_count;    // at most the grid's width plus height, at least 0
    int32_t brim_loops;  // the layer's brim loops (0 for none)
    float infinity;      // the distance of cells no shell reaches, fine cells
    // Without a brim (which reads the distances beyond the band) and with one key, the distances beyond the
    // band become "infinity" in each shell's pass over its box, while its rows are in the cache. The same
    // as doing it over the layer at the end: the smallest of two cut distances is cut the same way.
    bool clip_in_box;
    std::span<float> layer_distance;  // with one key the key's distance grid, else the layer's own
};

// Copies the triangle band of the layer at `z_mm` and its brim loop count (under the model lock), and
// gives the sampling's triangle lists the size of the largest band at once: grown band by band, each
// larger list would leave the storage of the one before free (and resident) in the heap.
void copy_layer_band(const ModelGeometry& model, float z_mm, int32_t layer_index, CutWork& work,
                     std::vector<uint32_t>& band, int32_t& brim_loops) {
    size_t largest_band = 0;
    {
        SharedLock lock(model_mutex);
        model.triangle_bands.band_at(z_mm, band);
        if (layer_index >= 0 && static_cast<size_t>(layer_index) < model.brim_loops_by_layer.size())
            brim_loops = model.brim_loops_by_layer[static_cast<size_t>(layer_index)];
        if (work.sampling.order.capacity() < band.size())
            for (size_t k = 0; k < model.triangle_bands.size(); ++k)
                largest_band = std::max(largest_band, model.triangle_bands.band_size(k));
    }
    work.sampling.order.reserve(largest_band);
    work.sampling.order_buffer.reserve(largest_band - largest_band / 2);  // (half: see order_by_gap)
}

// Where a sampled shell's box lies among the shells before it.
struct ShellPlace {
    uint8_t key;
    bool first_shell;  // the layer's first shell with cells
    // Where no earlier shell of the key reached, the transform writes the key's distance itself.
    bool direct;
};

// The work on row r of a shell's box as soon as the transform has made it final (while it is still in the
// cache): the cells the shell owns (its inside sign in the sampled grid), the key's distance, the layer's
// signed lattice, and the starting values back (the transform puts back X and Y). True when the shell owns
// a cell of the row.
bool finish_shell_row(const LayerCut& cut, const ShellPlace& place, std::span<const float> shell_distance,
                      int32_t r, CutWork& work) {
    const FineRaster& raster = cut.raster;
    const CellBox& box = work.sampling.box;
    const int32_t os = raster.oversampling;
    const size_t row = static_cast<size_t>(r) * static_cast<size_t>(raster.width);
    // The lattice cells keep the layer's signed distance: the sampled value, made negative where the shell
    // owns the cell, the smallest over the shells (before the shell's distance goes).
    if (r % os == 0) {
        const float* grid = work.sampling.grid.data();
        float* lattice = work.layer_lattice.data() +
                         static_cast<size_t>(r / os) * static_cast<size_t>(raster.coarse_width);
        for (int32_t lc = (box.x0 + os - 1) / os; lc * os <= box.x1; ++lc) {
            const size_t i = row + static_cast<size_t>(lc * os);
            float sampled = grid[i];
            if (shell_distance[i] <= 0.0f && sampled > 0.0f) sampled = -sampled;
            lattice[lc] = place.first_shell ? sampled : std::min(lattice[lc], sampled);
        }
    }
    // (Through plain pointers: the owner bytes could alias any grid's storage otherwise.)
    const float* const d_row = shell_distance.data() + row;
    uint8_t* const owner_row = work.rows.owner.data() + row;
    float* const key_row = work.rows.key_distance.data() + row;
    const bool owns = mark_owned_cells(d_row, owner_row, box.x0, box.x1, place.key);
    if (place.direct) {
        if (cut.clip_in_box) clip_row(key_row, box.x0, box.x1, cut.model.distance_band, cut.infinity);
        return owns;
    }
    float* const p_row = work.p.data() + row;
    const Float4 far = splat4(cut.infinity), band = splat4(cut.model.distance_band);
    int32_t c = box.x0;
    for (; c + 4 <= box.x1 + 1; c += 4) {
        Float4 d = load4(d_row + c);
        if (cut.clip_in_box) d = select4(d > band, far, d);
        const Float4 k = load4(key_row + c);
        store4(key_row + c, select4(d < k, d, k));
        store4(p_row + c, far);
    }
    for (; c <= box.x1; ++c) {
        float d = d_row[c];
        if (cut.clip_in_box) d = d > cut.model.distance_band ? cut.infinity : d;
        key_row[c] = std::min(key_row[c], d);
        p_row[c] = cut.infinity;
    }
    return owns;
}

// The distance of the shell just sampled (whose box is not empty) into the key's distance and the layer's
// grids; `key_box` is the box of the key's shells before it.
void cut_shell(const LayerCut& cut, uint8_t key, const CellBox& key_box, bool first_shell, CutWork& work) {
    const FineRaster& raster = cut.raster;
    const int32_t fw = raster.width, fh = raster.height;
    const CellBox box = work.sampling.box;
    const ShellPlace place{key, first_shell,
                           key_box.empty() || (box.x0 > key_box.x1 || box.x1 < key_box.x0 ||
                                               box.y0 > key_box.y1 || box.y1 < key_box.y0)};
    if (!place.direct && work.p.size() != work.rows.key_distance.size())
        work.p.assign(work.rows.key_distance.size(), cut.infinity);
    const std::span<float> shell_distance =
        place.direct ? std::span<float>(work.rows.key_distance) : std::span<float>(work.p);
    // The seeding reaches up to a tile and a cell beyond the box.
    const int32_t tile = 1 << work.sampling.tiles.halvings;
    work.rows.take_rows(box.y0 - tile - 1, box.y1 + tile + 1);
    bool owns = false;
    // The layer's first shell with cells writes every cell of its box (directly into the key's distance,
    // which nothing has read yet); the stale cells beyond it go back now.
    put_back_stale(raster, cut.infinity, box, work);
    CellBox touched = box;
    // Cut in the box rows, distances beyond the band need not be found.
    spread_shell(raster, work, cut.brim_loops, cut.infinity,
                 cut.clip_in_box ? cut.model.distance_band : std::numeric_limits<float>::infinity(),
                 shell_distance, touched,
                 [&](int r) { owns |= finish_shell_row(cut, place, shell_distance, r, work); });
    if (first_shell) {
        work.layer_tiles = work.shell_tiles;
    } else {
        for (size_t i = 0; i < work.layer_tiles.cells.size() && i < work.shell_tiles.cells.size(); ++i)
            work.layer_tiles.cells[i] |= work.shell_tiles.cells[i];
    }
    if (owns) work.key_mask |= 1 << key;
    restore_base_grid(raster, work.sampling.grid, box);
    // The seeding also reached a little beyond the box.
    for_box_around(touched, box, fw, fh, [&](size_t i) { work.rows.x[i] = work.rows.y[i] = cut.infinity; });
}

// Samples and cuts the shells of owner key `key` that reach the layer (the layer's first shell always);
// returns the box of their cells. `first_shell` holds while no shell of the layer has been sampled.
CellBox cut_key_shells(const LayerCut& cut, uint8_t key, std::span<const uint32_t> band, bool& first_shell,
                       CutWork& work) {
    const ModelGeometry& model = cut.model;
    CellBox key_box;
    for (const MeshShell& shell : model.shells) {
        if (shell.extruder_slot != key) continue;
        const float shell_lo = static_cast<float>(shell.z_min), shell_hi = static_cast<float>(shell.z_max);
        if (!first_shell &&
            !(cut.z_mm >= shell_lo - cut.thickness_mm && cut.z_mm <= shell_hi + cut.thickness_mm))
            continue;
        const auto first =
            std::lower_bound(band.begin(), band.end(), static_cast<uint32_t>(shell.first_triangle));
        const auto end = std::lower_bound(first, band.end(), static_cast<uint32_t>(shell.end_triangle));
        sample_shell(model, cut.raster, band.data() + (first - band.begin()),
                     static_cast<size_t>(end - first), cut.z_mm, cut.brim_loops, cut.loop_count,
                     work.sampling);
        work.kept.take_in_sizes();
        if (work.sampling.box.empty()) {
            work.shell_tiles.resize(cut.raster.width, cut.raster.height, 100, 0);
            if (first_shell) work.layer_tiles = work.shell_tiles;
            first_shell = false;
            continue;
        }
        cut_shell(cut, key, key_box, first_shell, work);
        key_box.take_in(work.sampling.box);
        first_shell = false;
    }
    return key_box;
}

// Merges the distance of a key (its shells' box `key_box`) into the layer's distance when the layer has
// several keys: inside the later key its distance wins; outside it the earlier keys reach no deeper than
// to it. The key's distance goes back to "infinity".
void merge_key(const LayerCut& cut, const CellBox& key_box, bool first_key, CutWork& work) {
    const int32_t fw = cut.raster.width, fh = cut.raster.height;
    const bool own_layer_distance = cut.layer_distance.data() != work.rows.key_distance.data();
    if (!first_key) {
        for_box(key_box, fw, fh, [&](size_t i) {
            const float q = work.rows.key_distance[i];
            work.layer_distance[i] = std::min(std::max(-q, work.layer_distance[i]), q);
        });
    } else if (own_layer_distance) {
        for_box(key_box, fw, fh, [&](size_t i) { work.layer_distance[i] = work.rows.key_distance[i]; });
    }
    if (own_layer_distance) fill_box(work.rows.key_distance, key_box, fw, fh, cut.infinity);
}

// Makes the layer's distance and lattice final beyond the shells: distances beyond the band cut (or the
// brim laid, whose key is returned; 255 for none), and the grid's border outside.
uint8_t finish_layer_distance(const LayerCut& cut, CutWork& work) {
    const FineRaster& raster = cut.raster;
    const int32_t fw = raster.width, fh = raster.height, os = raster.oversampling;
    uint8_t brim_key = 255;
    if (cut.brim_loops <= 0) {
        // Outside the layer's box the distance is still "infinity".
        if (!cut.clip_in_box) {
            for_box_rows(work.layer_box, fw, fh, [&](size_t row, int32_t first, int32_t last) {
                clip_row(cut.layer_distance.data() + row, first, last, cut.model.distance_band, cut.infinity);
            });
        }
    } else {
        brim_key = lay_brim(cut.model, raster, work, cut.layer_distance, cut.brim_loops, cut.thickness_mm);
    }
    // The border: outside, at no known distance (rows beyond those the grids keep hold "infinity" already).
    const CellBox border_rows[4] = {
        {0, fw - 1, 0, 0}, {0, fw - 1, fh - 1, fh - 1}, {0, 0, 0, fh - 1}, {fw - 1, fw - 1, 0, fh - 1}};
    for (const CellBox& border : border_rows) {
        const CellBox kept{border.x0, border.x1, std::max(border.y0, work.rows.first_row()),
                           std::min(border.y1, work.rows.last_row())};
        fill_box(cut.layer_distance, kept, fw, fh, cut.infinity);
    }
    const int32_t w = raster.coarse_width, h = raster.coarse_height;
    // Lattice cells on the border (the first row and column; the last ones when every cell is one).
    for (int32_t x = 0; x < w; ++x) {
        work.layer_lattice[static_cast<size_t>(x)] = raster.far_mm;
        if ((fh - 1) % os == 0) work.layer_lattice[static_cast<size_t>(x + (h - 1) * w)] = raster.far_mm;
    }
    for (int32_t y = 0; y < h; ++y) {
        work.layer_lattice[static_cast<size_t>(y) * static_cast<size_t>(w)] = raster.far_mm;
        if ((fw - 1) % os == 0) work.layer_lattice[static_cast<size_t>(w - 1 + y * w)] = raster.far_mm;
    }
    return brim_key;
}

// The grids a layer stores.
struct LayerGrids {
    RLE_grid<half, CoarseGrid> distance;
    RLE_grid<half, float> coarse;
    RLE_grid<int32_t, int32_t> regions;
    RLE_grid<uint8_t, int32_t> owners;
};

// Packs the layer's grids: the fine distance with its tile mask, the coarse distance (the lattice within
// the box numbered, or everywhere with a brim), the coarse regions numbered over it and the owner bytes.
LayerGrids pack_layer(const LayerCut& cut, int32_t infill_style, CutWork& work) {
    const FineRaster& raster = cut.raster;
    const int32_t fw = raster.width, fh = raster.height, os = raster.oversampling;
    const int32_t w = raster.coarse_width, h = raster.coarse_height;
    // The region numbering reads the owner bytes up to a coarse cell beyond the layer's box.
    if (!work.layer_box.empty()) work.rows.take_rows(work.layer_box.y0 - os, work.layer_box.y1 + os);
    LayerGrids grids;
    grids.distance.pack_rows(cut.layer_distance, fw, fh, work.layer_tiles, work.rows.first_row(),
                             work.rows.last_row(), cut.infinity);
    CellBox coarse_box{0, w - 1, 0, h - 1};
    if (cut.brim_loops <= 0) {
        const CellBox& fine = work.layer_box;
        coarse_box = fine.empty()
                         ? CellBox{}
                         : CellBox{std::max(0, fine.x0 / os), std::min(w - 1, (fine.x1 + os - 1) / os),
                                   std::max(0, fine.y0 / os), std::min(h - 1, (fine.y1 + os - 1) / os)};
    }
    // The lattice is the coarse distance: it holds the far distance outside the box (no shell's box
    // reaches beyond the layer's, and a brim's box is the whole grid).
    const std::vector<float>& coarse = work.layer_lattice;
    int32_t regions = 0;
    const std::vector<int32_t>& ids = number_regions(cut.model, raster, coarse, work.rows.owner, coarse_box,
                                                     cut.z_mm, cut.thickness_mm, infill_style, regions);
    grids.coarse.pack_grid(coarse, w, h, cut.z_mm);
    grids.regions.pack_grid(ids, w, h, regions);
    grids.owners.pack_rows(work.rows.owner, fw, fh, work.key_mask, work.rows.first_row(),
                           work.rows.last_row(), uint8_t{255});
    return grids;
}

// Puts the starting values back for the next layer: over the layer's box and the border, or everywhere
// after a brim (which reaches all outer cells); lets the row grids' rows far from this layer's box go, and
// ends the layer's use of the storage kept.
void put_back_starting_values(const LayerCut& cut, CutWork& work) {
    const int32_t fw = cut.raster.width, fh = cut.raster.height;
    const CellBox changed = cut.brim_loops > 0 ? CellBox{0, fw - 1, 0, fh - 1} : work.layer_box;
    std::fill(work.layer_lattice.begin(), work.layer_lattice.end(), cut.raster.far_mm);
    // (Brim layers and layers of several keys put back all of theirs; a brim layer's distances are read
    // beyond its boxes.)
    if (cut.clip_in_box)
        work.stale = changed;
    else
        fill_box(cut.layer_distance, changed, fw, fh, cut.infinity);
    fill_box(work.rows.owner, changed, fw, fh, 255);
    work.rows.keep_rows(work.layer_box.y0, work.layer_box.y1);
    work.kept.use_ended();
}

}  // namespace

void slice_layer(ModelGeometry& model, float z_mm, int32_t layer_index, float thickness_mm, float loop_count,
                 int32_t infill_style, CutRowBacking backing) {
    // A fine grid beyond a quarter of a billion cells (a gigabyte per float grid) comes from a nonsensical
    // width or resolution; such a layer stores nothing rather than exhausting memory.
    const int64_t fine_cells =
        int64_t{model.grid_width} * model.grid_height * model.oversampling * model.oversampling;
    if (fine_cells <= 0 || fine_cells > kMostFineCells || model.shells.empty()) return;
    const FineRaster raster(model);
    // The working grids of a thread are kept from layer to layer: the sizes repeat, and fresh pages for
    // every layer would cost more than the cut's own passes.
    thread_local CutWork work;
    std::vector<uint32_t> band;
    int32_t brim_loops = 0;
    copy_layer_band(model, z_mm, layer_index, work, band, brim_loops);

    const float infinity =
        static_cast<float>(2 * raster.oversampling * (raster.coarse_width + raster.coarse_height));
    work.key_mask = 0;
    work.layer_box = CellBox{};
    prepare_clean_grids(raster, infinity, backing, work);
    // A brim reaches every outer cell.
    if (brim_loops > 0) work.rows.take_rows(0, raster.height - 1);
    std::set<uint8_t> keys;
    for (const MeshShell& shell : model.shells) keys.insert(shell.extruder_slot);
    // With one key the layer's distance is that key's.
    if (keys.size() > 1 && work.layer_distance.size() != work.rows.key_distance.size())
        work.layer_distance.assign(work.rows.key_distance.size(), infinity);
    // More loops than the grid is wide or high reach no further; NaN and negative counts mean none.
    loop_count = loop_count > 0.0f
                     ? std::min(loop_count, static_cast<float>(raster.coarse_width + raster.coarse_height))
                     : 0.0f;
    const LayerCut cut{
        model,
        raster,
        z_mm,
        thickness_mm,
        loop_count,
        brim_loops,
        infinity,
        brim_loops <= 0 && keys.size() == 1,
        keys.size() == 1 ? std::span<float>(work.rows.key_distance) : std::span<float>(work.layer_distance)};
    bool first_shell = true, first_key = true;
    for (const uint8_t key : keys) {
        const CellBox key_box = cut_key_shells(cut, key, band, first_shell, work);
        merge_key(cut, key_box, first_key, work);
        work.layer_box.take_in(key_box);
        first_key = false;
    }
    work.key_mask &= 0x3F;
    // (When no shell had cells.)
    put_back_stale(raster, infinity, CellBox{}, work);
    const uint8_t brim_key = finish_layer_distance(cut, work);
    LayerGrids grids = pack_layer(cut, infill_style, work);
    put_back_starting_values(cut, work);

    MutexLock lock(model_mutex);
    model.distance_layers.emplace(z_mm, std::move(grids.distance));
    model.coarse_distance_layers.emplace(z_mm, std::move(grids.coarse));
    model.region_layers.emplace(z_mm, std::move(grids.regions));
    model.owner_layers.emplace(z_mm, std::move(grids.owners));
    model.layer_key_bytes[z_mm] = brim_key;
}
