#include "slicing/layer_cut.h"

#include <algorithm>
#include <set>
#include <span>
#include <vector>

#include "geometry/model_geometry.h"
#include "slicing/grid_numerics.h"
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

// The working grids of one call.
struct CutWork {
    ShellSampling sampling;
    std::vector<uint8_t> owner;
    std::vector<float> p, x, y;         // seeds and shell distance, fine cells
    std::vector<float> layer_signed;    // mm
    std::vector<float> key_distance;    // fine cells
    std::vector<float> layer_distance;  // fine cells
    CoarseGrid layer_tiles, shell_tiles;
    int32_t key_mask = 0;
    CellBox layer_box;
    // The raster for which the sampling grid holds the base values and P, X, Y and the key distance hold
    // "infinity" everywhere; every call puts back what it changed, so the next layer of the same raster
    // starts from them without a pass over the whole grid.
    std::vector<float> clean_for;
};

// Brings the grids that every call leaves clean to their starting values, unless they already hold them.
void prepare_clean_grids(const FineRaster& raster, float infinity, CutWork& work) {
    const std::vector<float> key = {static_cast<float>(raster.width),
                                    static_cast<float>(raster.height),
                                    static_cast<float>(raster.oversampling),
                                    raster.far_mm,
                                    raster.near_mm,
                                    infinity};
    if (work.clean_for == key) return;
    const size_t cells = raster.cell_count();
    fill_base_grid(raster, work.sampling.grid);
    work.p.assign(cells, infinity);
    work.x.assign(cells, infinity);
    work.y.assign(cells, infinity);
    work.key_distance.assign(cells, infinity);
    work.clean_for = key;
}

// Seeds, spreads and signs one sampled shell over its box; marks the cells it owns with `key`.
void spread_shell(const FineRaster& raster, CutWork& work, int32_t brim_loops, uint8_t key, float infinity,
                  CellBox& touched) {
    ShellSampling& s = work.sampling;
    const CellBox& box = s.box;
    const int32_t fw = raster.width, fh = raster.height;
    const int32_t h = s.tiles.halvings;
    const int32_t tile = 1 << h;
    for (int32_t r0 = (box.y0 >> h) << h; r0 <= box.y1; r0 += tile) {
        for (int32_t c0 = (box.x0 >> h) << h; c0 <= box.x1; c0 += tile) {
            if (s.tiles.at(c0, r0) != 1 && brim_loops <= 0) continue;
            seed_distance_at_crossings(s.grid, work.p, work.x, work.y, fw, fh, raster.near_mm, 0.0f, c0 - 1,
                                       c0 + tile + 1, r0 - 1, r0 + tile + 1, 1.1f * raster.cell_mm);
            touched.take_in(CellBox{std::max(0, c0 - 1), std::min(fw - 1, c0 + tile + 1), std::max(0, r0 - 1),
                                    std::min(fh - 1, r0 + tile + 1)});
        }
    }
    distance_transform_masked(s.grid, work.x, work.y, fw, fh, box.x0, box.x1, box.y0, box.y1, work.p,
                              infinity, infinity, raster.near_mm, work.shell_tiles, 0.0f);
    for_box(box, fw, fh, [&](size_t i) {
        if (work.p[i] > 0.0f) return;
        work.owner[i] = key;
        work.key_mask |= 1 << key;
        if (s.grid[i] > 0.0f) s.grid[i] = -s.grid[i];
    });
}

// Gives the outer cells within the brim reach to the key that borders the outer region most; returns that
// key, or 255 when no outer cell lies within reach.
uint8_t lay_brim(const ModelGeometry& model, const FineRaster& raster, CutWork& work, int32_t brim_loops,
                 float thickness) {
    const int32_t fw = raster.width, fh = raster.height;
    const float os = static_cast<float>(raster.oversampling);
    std::vector<int> labels(work.owner.begin(), work.owner.end());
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
            if (work.owner[i] < 4) ++counts[work.owner[i]];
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
            const float v = work.layer_distance[i];
            if (v <= reach || v < 0.70711f * os) {
                work.owner[i] = brim_key;
                stored_key = brim_key;
                work.layer_signed[i] = (v >= gap_cells ? kBrimRing : kGapRing) * thickness;
            } else {
                work.owner[i] = 255;
                work.layer_signed[i] = raster.near_mm;
            }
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

// Builds the coarse region ids of the layer from its coarse distances; returns the number of regions.
int32_t number_regions(const ModelGeometry& model, const FineRaster& raster, const std::vector<float>& coarse,
                       const std::vector<uint8_t>& owner, const CellBox& box, float z_mm, float thickness,
                       int32_t infill_style, std::vector<int32_t>& ids) {
    const int32_t w = raster.coarse_width, h = raster.coarse_height;
    const float wall = model.wall_thickness;
    const int32_t interior_of_far = (wall <= 0.0f && infill_style == 1) ? kSolidBand : kSparseInterior;
    std::vector<int> classes(static_cast<size_t>(w) * static_cast<size_t>(h), kFarOutside);
    if (box.empty()) {
        ids.assign(classes.size(), 0);
        return 0;
    }
    for_box(box, w, h, [&](size_t i) {
        classes[i] = region_class(coarse[i], model.far_distance, thickness, wall, infill_style);
    });
    std::vector<RowSpan> spans;
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        for (int32_t x = box.x0; x <= box.x1; ++x) {
            if (classes[static_cast<size_t>(x + y * w)] != kFarOutside) continue;
            spans.clear();
            const float enclosed = flood_fill_relabel(x, y, classes, kEnclosedOutside, w, h, box.x0, box.x1,
                                                      box.y0, box.y1, spans);
            if (enclosed < 0.5f) continue;
            for (const RowSpan& span : spans)
                for (int32_t c = span.x_first; c <= span.x_last; ++c)
                    classes[static_cast<size_t>(c + span.y * w)] = interior_of_far;
        }
    }
    if (infill_style > 1) {
        for_box(box, w, h, [&](size_t i) {
            if (wall == 0.0f && classes[i] == kSolidBand) classes[i] = kSparseInterior;
            if (wall > 0.0f && wall >= z_mm && classes[i] == kSparseInterior) classes[i] = kSolidBand;
        });
    }

    // Negative classes start at -(W H) - owner key, so the fill separates parts of different keys.
    const int32_t start = -(w * h);
    std::vector<int> labels(classes.size(), 0);
    const size_t fine_width = static_cast<size_t>(raster.width);
    const size_t os = static_cast<size_t>(raster.oversampling);
    for_box(box, w, h, [&](size_t i) {
        if (classes[i] >= 0) return;
        const size_t fine =
            (i % static_cast<size_t>(w)) * os + (i / static_cast<size_t>(w)) * os * fine_width;
        labels[i] = start - owner[fine];
    });
    int32_t regions = 0;
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        for (int32_t x = box.x0; x <= box.x1; ++x) {
            if (labels[static_cast<size_t>(x + y * w)] > start) continue;
            ++regions;
            spans.clear();
            flood_fill_relabel(x, y, labels, regions, w, h, box.x0, box.x1, box.y0, box.y1, spans);
            for (const RowSpan& span : spans) {
                for (int32_t c = span.x_first; c <= span.x_last; ++c) {
                    const size_t i = static_cast<size_t>(c + span.y * w);
                    if (classes[i] == kSparseInterior) labels[i] = -regions;
                    if (classes[i] == kBrimGap) labels[i] = 0;
                }
            }
        }
    }
    ids.assign(labels.begin(), labels.end());
    return regions;
}

}  // namespace

void slice_layer(ModelGeometry& model, float z_mm, int32_t layer_index, float thickness_mm, float loop_count,
                 int32_t infill_style) {
    // A fine grid beyond a quarter of a billion cells (a gigabyte per float grid) comes from a nonsensical
    // width or resolution; such a layer stores nothing rather than exhausting memory.
    const int64_t fine_cells =
        int64_t{model.grid_width} * model.grid_height * model.oversampling * model.oversampling;
    if (fine_cells <= 0 || fine_cells > kMostFineCells || model.shells.empty()) return;
    const FineRaster raster(model);
    // More loops than the grid is wide or high reach no further; NaN and negative counts mean none.
    loop_count = loop_count > 0.0f
                     ? std::min(loop_count, static_cast<float>(raster.coarse_width + raster.coarse_height))
                     : 0.0f;
    std::vector<uint32_t> band;
    int32_t brim_loops = 0;
    {
        MutexLock lock(model_mutex);
        const std::span<const uint32_t> found = model.triangle_bands.band_at(z_mm);
        band.assign(found.begin(), found.end());
        if (layer_index >= 0 && static_cast<size_t>(layer_index) < model.brim_loops_by_layer.size())
            brim_loops = model.brim_loops_by_layer[static_cast<size_t>(layer_index)];
    }

    const int32_t fw = raster.width, fh = raster.height;
    const size_t cells = raster.cell_count();
    const float infinity =
        static_cast<float>(2 * raster.oversampling * (raster.coarse_width + raster.coarse_height));
    // The working grids of a thread are kept from layer to layer: the sizes repeat, and fresh pages for
    // every layer would cost more than the cut's own passes.
    thread_local CutWork work;
    work.key_mask = 0;
    work.layer_box = CellBox{};
    prepare_clean_grids(raster, infinity, work);
    work.owner.assign(cells, 255);

    std::set<uint8_t> keys;
    for (const MeshShell& shell : model.shells) keys.insert(shell.extruder_slot);
    bool first_shell = true;
    bool first_key = true;
    for (const uint8_t key : keys) {
        CellBox key_box;
        for (const MeshShell& shell : model.shells) {
            if (shell.extruder_slot != key) continue;
            const float shell_lo = static_cast<float>(shell.z_min),
                        shell_hi = static_cast<float>(shell.z_max);
            if (!first_shell && !(z_mm >= shell_lo - thickness_mm && z_mm <= shell_hi + thickness_mm))
                continue;
            const auto first =
                std::lower_bound(band.begin(), band.end(), static_cast<uint32_t>(shell.first_triangle));
            const auto end = std::lower_bound(first, band.end(), static_cast<uint32_t>(shell.end_triangle));
            sample_shell(model, raster, band.data() + (first - band.begin()),
                         static_cast<size_t>(end - first), z_mm, brim_loops, loop_count, work.sampling);
            const CellBox box = work.sampling.box;
            CellBox touched = box;
            if (!box.empty()) {
                spread_shell(raster, work, brim_loops, key, infinity, touched);
            } else {
                work.shell_tiles.resize(fw, fh, 100, 0);
            }
            if (first_shell) {
                work.layer_signed = work.sampling.grid;
                work.layer_tiles = work.shell_tiles;
            } else {
                for_box(box, fw, fh, [&](size_t i) {
                    work.layer_signed[i] = std::min(work.layer_signed[i], work.sampling.grid[i]);
                });
                for (size_t i = 0; i < work.layer_tiles.cells.size() && i < work.shell_tiles.cells.size();
                     ++i)
                    work.layer_tiles.cells[i] |= work.shell_tiles.cells[i];
            }
            for_box(box, fw, fh,
                    [&](size_t i) { work.key_distance[i] = std::min(work.key_distance[i], work.p[i]); });
            for_box(touched, fw, fh, [&](size_t i) { work.p[i] = work.x[i] = work.y[i] = infinity; });
            restore_base_grid(raster, work.sampling.grid, box);
            key_box.take_in(box);
            first_shell = false;
        }
        if (first_key) {
            work.layer_distance = work.key_distance;
        } else {
            // Inside the later key its distance wins; outside it the earlier keys reach no deeper than to it.
            for_box(key_box, fw, fh, [&](size_t i) {
                const float q = work.key_distance[i];
                work.layer_distance[i] = std::min(std::max(-q, work.layer_distance[i]), q);
            });
        }
        for_box(key_box, fw, fh, [&](size_t i) { work.key_distance[i] = infinity; });
        work.layer_box.take_in(key_box);
        first_key = false;
    }
    work.key_mask &= 0x3F;

    uint8_t brim_key = 255;
    if (brim_loops <= 0) {
        for (float& v : work.layer_distance)
            if (v > model.distance_band) v = infinity;
    } else {
        brim_key = lay_brim(model, raster, work, brim_loops, thickness_mm);
    }
    for (int32_t c = 0; c < fw; ++c) {
        for (const int32_t r : {0, fh - 1}) {
            const size_t i = static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(fw);
            work.layer_signed[i] = raster.far_mm;
            work.layer_distance[i] = infinity;
        }
    }
    for (int32_t r = 0; r < fh; ++r) {
        for (const int32_t c : {0, fw - 1}) {
            const size_t i = static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(fw);
            work.layer_signed[i] = raster.far_mm;
            work.layer_distance[i] = infinity;
        }
    }

    RLE_grid<half, CoarseGrid> distance(work.layer_distance, fw, fh, work.layer_tiles);

    const int32_t w = raster.coarse_width, h = raster.coarse_height;
    const int32_t os = raster.oversampling;
    CellBox coarse_box{0, w - 1, 0, h - 1};
    if (brim_loops <= 0) {
        const CellBox& fine = work.layer_box;
        coarse_box = fine.empty()
                         ? CellBox{}
                         : CellBox{std::max(0, fine.x0 / os), std::min(w - 1, (fine.x1 + os - 1) / os),
                                   std::max(0, fine.y0 / os), std::min(h - 1, (fine.y1 + os - 1) / os)};
    }
    std::vector<float> coarse(static_cast<size_t>(w) * static_cast<size_t>(h), raster.far_mm);
    for_box(coarse_box, w, h, [&](size_t i) {
        const size_t column = i % static_cast<size_t>(w), row = i / static_cast<size_t>(w);
        coarse[i] = work.layer_signed[column * static_cast<size_t>(os) +
                                      row * static_cast<size_t>(os) * static_cast<size_t>(fw)];
    });
    std::vector<int32_t> ids;
    const int32_t regions =
        number_regions(model, raster, coarse, work.owner, coarse_box, z_mm, thickness_mm, infill_style, ids);

    RLE_grid<half, float> coarse_grid;
    coarse_grid.pack_grid(coarse, w, h, z_mm);
    RLE_grid<int32_t, int32_t> region_grid;
    region_grid.pack_grid(ids, w, h, regions);
    RLE_grid<uint8_t, int32_t> owner_grid;
    owner_grid.pack_grid(work.owner, fw, fh, work.key_mask);

    MutexLock lock(model_mutex);
    model.distance_layers.emplace(z_mm, std::move(distance));
    model.coarse_distance_layers.emplace(z_mm, std::move(coarse_grid));
    model.region_layers.emplace(z_mm, std::move(region_grid));
    model.owner_layers.emplace(z_mm, std::move(owner_grid));
    model.layer_key_bytes[z_mm] = brim_key;
}
