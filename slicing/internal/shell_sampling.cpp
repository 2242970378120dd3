#include "slicing/internal/shell_sampling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "geometry/model_geometry.h"
#include "geometry/triangle_distance.h"
#include "platform/processor_features.h"
#include "platform/simd_lanes.h"
#include "slicing/internal/scan_bounds.h"
#include "slicing/internal/triangle_scan.h"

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

void fill_base_grid(const FineRaster& raster, SampledGrid& grid) {
    grid.resize(raster.cell_count());
    restore_base_grid(raster, grid, CellBox{0, raster.width - 1, 0, raster.height - 1});
}

void restore_base_grid(const FineRaster& raster, SampledGrid& grid, const CellBox& box) {
    const int32_t x0 = std::max(0, box.x0), x1 = std::min(raster.width - 1, box.x1);
    const int32_t y0 = std::max(0, box.y0), y1 = std::min(raster.height - 1, box.y1);
    const int32_t os = raster.oversampling;
    for (int32_t r = y0; r <= y1; ++r) {
        float* row = grid.data() + static_cast<size_t>(r) * static_cast<size_t>(raster.width);
        int32_t c = x0;
        for (const Float4 near = splat4(raster.near_mm); c + 4 <= x1 + 1; c += 4) store4(row + c, near);
        for (; c <= x1; ++c) row[c] = raster.near_mm;
        if (r % os != 0) continue;
        for (c = (x0 + os - 1) / os * os; c <= x1; c += os) row[c] = raster.far_mm;
    }
}

namespace {

using namespace shell_scan;

// The fixed inputs of one shell's sampling.
struct ShellPass {
    const ModelGeometry& model;
    const FineRaster& raster;
    ShellSampling& state;
    double z;              // the layer centre, mm
    int32_t tile_limit;    // the tile mask's side limit (see CoarseGrid::resize)
    size_t lattice_cells;  // one per coarse cell
};

// What the stores of one shell's sampling record beside the state: the changed cells and the tiles that
// hold a cell within the near distance.
struct ShellRecord {
    CellBox changed;
    std::vector<uint8_t> near_tiles;
};

// Puts the lattice, the stores' record and the grid's base values back as they were on entry.
void start_afresh(const ShellPass& pass, ShellRecord& record) {
    const FineRaster& raster = pass.raster;
    ShellSampling& state = pass.state;
    const int32_t fw = raster.width, fh = raster.height;
    if (!record.changed.empty()) {
        // (The lattice scans record cells on rows the grid may not hold yet.)
        if (state.take_rows) state.take_rows(record.changed.y0, record.changed.y1);
        restore_base_grid(raster, state.grid, record.changed);
    }
    record.changed = CellBox{fw - 1, 0, fh - 1, 0};
    state.tiles.resize(fw, fh, pass.tile_limit, 0);
    record.near_tiles.assign(state.tiles.cells.size(), 0);
    state.near_cells_width = ((fw - 1) >> state.tiles.halvings) + 1;
    state.near_cells.assign(static_cast<size_t>(state.near_cells_width) *
                                static_cast<size_t>(((fh - 1) >> state.tiles.halvings) + 1),
                            0);
    state.row_first.assign(static_cast<size_t>(fh), fw - 1);
    state.row_last.assign(static_cast<size_t>(fh), 0);
    state.column_first.assign(static_cast<size_t>(fw), fh - 1);
    state.column_last.assign(static_cast<size_t>(fw), 0);
    state.lattice.assign(pass.lattice_cells, raster.far_mm);
}

// The triangles records are asked for this many triangles ahead of their use.
constexpr size_t kAhead = 8;

// How far beyond a lattice cell's start (mm), besides the tie distance, a group's box must lie for the
// group to be passed over there: far above the rounding of the box's single-precision bound (GroupCulling)
// and of the exact distances.
constexpr double kGroupMarginMm = 5e-5;

// The groups of near triangles (TriangleClusters) that a started lattice rules out whole: a group whose box
// lies farther from every lattice cell within the far distance than that cell's start (or the far
// distance) and the tie distance holds no triangle that could change a cell, or that the lattice scans
// would not pass over anyway (see seed_lattice). Each group is looked at once per shell sampled, when its
// first triangle comes.
class GroupCulling {
  public:
    // (The lattice holds its start while the triangles are gathered.)
    explicit GroupCulling(const ShellPass& pass) : pass_(pass), cells_(pass.state.lattice.data()) {
        ShellSampling& state = pass.state;
        const size_t groups = pass.model.triangle_clusters.boxes.size();
        if (state.group_verdicts.size() != groups || state.verdict_round >= 0x7FFFu) {
            state.group_verdicts.assign(groups, 0);
            state.verdict_round = 0;
        }
        round_ = ++state.verdict_round;
    }

    // Whether triangle `index` (beyond the near distance of the layer) lies in a group ruled out.
    bool passes_over(uint32_t index) {
        const TriangleClusters& clusters = pass_.model.triangle_clusters;
        const uint32_t group = clusters.group_of(index);
        uint16_t& verdict = pass_.state.group_verdicts[group];
        if ((verdict >> 1) != round_)
            verdict = static_cast<uint16_t>(round_ << 1 | (reaches(clusters.boxes[group]) ? 1u : 0u));
        return (verdict & 1u) == 0;
    }

  private:
    // A group's box in the layer's frame: its axes (rows), its centre, and its half extents along x, y and
    // z (with a margin for the rounding of their sums).
    struct BoxInFrame {
        double axes[3][3];
        double centre[3] = {0.0, 0.0, 0.0};
        double half[3] = {0.0, 0.0, 0.0};
    };
    // The coarse lattice cells, columns and rows inclusive, that lie within reach of a box.
    struct CellRange {
        int32_t first_column = 0, last_column = -1, first_row = 0, last_row = -1;
        bool empty() const { return first_column > last_column || first_row > last_row; }
    };

    static BoxInFrame box_in_frame(const TriangleClusters::Box& box) {
        BoxInFrame frame;
        box.axes(frame.axes);
        for (int k = 0; k < 3; ++k) {
            const double middle = 0.5 * (static_cast<double>(box.low[k]) + box.high[k]);
            const double reach_k = 0.5 * (static_cast<double>(box.high[k]) - box.low[k]);
            for (int c = 0; c < 3; ++c) {
                frame.centre[c] += middle * frame.axes[k][c];
                frame.half[c] += reach_k * std::fabs(frame.axes[k][c]);
            }
        }
        for (double& h : frame.half) h = h * (1.0 + 1e-9) + 1e-9;
        return frame;
    }

    // The lattice cells within `spread` of the box's sides (and one more on each side, for rounding).
    // False when the bounds are not numbers.
    bool cells_within(const BoxInFrame& frame, double spread, CellRange& cells) const {
        const FineRaster& raster = pass_.raster;
        const double spacing = static_cast<double>(raster.oversampling) * raster.cell_mm;
        const double x0 = column_x_of(raster, 0), y0 = row_y_of(raster, 0);
        const double lo_x = std::floor((frame.centre[0] - frame.half[0] - spread - x0) / spacing) - 1.0;
        const double hi_x = std::ceil((frame.centre[0] + frame.half[0] + spread - x0) / spacing) + 1.0;
        const double lo_y = std::floor((frame.centre[1] - frame.half[1] - spread - y0) / spacing) - 1.0;
        const double hi_y = std::ceil((frame.centre[1] + frame.half[1] + spread - y0) / spacing) + 1.0;
        if (!(lo_x <= hi_x && lo_y <= hi_y)) return false;
        cells.first_column = static_cast<int32_t>(std::max(0.0, lo_x));
        cells.last_column =
            static_cast<int32_t>(std::min(static_cast<double>(raster.coarse_width - 1), hi_x));
        cells.first_row = static_cast<int32_t>(std::max(0.0, lo_y));
        cells.last_row = static_cast<int32_t>(std::min(static_cast<double>(raster.coarse_height - 1), hi_y));
        return true;
    }

    // Whether a lattice cell within the far distance of `box` starts beyond its distance to the box. The
    // bounds are worked out in single precision from the box's centre, four cells at a time (their rounding
    // lies far below the margin).
    bool reaches(const TriangleClusters::Box& box) const {
        const double z = pass_.z;
        const BoxInFrame frame = box_in_frame(box);
        const double gap = std::max(0.0, std::fabs(z - frame.centre[2]) - frame.half[2]);
        const double reach = pass_.raster.far_mm + kTieMm + kGroupMarginMm;
        if (!(gap < reach)) return false;
        CellRange cells;
        if (!cells_within(frame, std::sqrt(reach * reach - gap * gap), cells)) return true;  // (kept)
        if (cells.empty()) return false;
        return some_cell_starts_beyond(box, frame, reach, cells);
    }

    // Whether a cell of `cells` starts beyond its distance to `box` (within the far distance).
    bool some_cell_starts_beyond(const TriangleClusters::Box& box, const BoxInFrame& frame, double reach,
                                 const CellRange& cells) const {
        const FineRaster& raster = pass_.raster;
        const double z = pass_.z;
        const double spacing = static_cast<double>(raster.oversampling) * raster.cell_mm;
        // The box's ranges along its axes from its centre, and the first cell's place from it.
        const int32_t oversampling = raster.oversampling;
        const double from[3] = {column_x_of(raster, cells.first_column * oversampling) - frame.centre[0],
                                row_y_of(raster, cells.first_row * oversampling) - frame.centre[1],
                                z - frame.centre[2]};
        Float4 axis_x[3], low[3], high[3];
        float row_term[3], row_step[3];
        const Float4 lanes = {0.0f, 1.0f, 2.0f, 3.0f};
        const float step = static_cast<float>(spacing);
        for (int k = 0; k < 3; ++k) {
            const double* a = frame.axes[k];
            const double at_centre = a[0] * frame.centre[0] + a[1] * frame.centre[1] + a[2] * frame.centre[2];
            low[k] = splat4(static_cast<float>(box.low[k] - at_centre));
            high[k] = splat4(static_cast<float>(box.high[k] - at_centre));
            axis_x[k] = splat4(static_cast<float>(a[0]));
            row_term[k] = static_cast<float>(a[0] * from[0] + a[1] * from[1] + a[2] * from[2]);
            row_step[k] = static_cast<float>(a[1] * spacing);
        }
        // (The rounding grows with the lengths involved: the box's and the reach's.)
        const double extent =
            2.0 * std::max({frame.half[0], frame.half[1], frame.half[2]}) + 2.0 * (reach + spacing);
        const Float4 zero = splat4(0.0f), far4 = splat4(raster.far_mm);
        const Float4 extra = splat4(static_cast<float>(kTieMm + kGroupMarginMm + 1e-6 * extent));
        const size_t width = static_cast<size_t>(raster.coarse_width);
        float starts[4];
        for (int32_t r = cells.first_row; r <= cells.last_row; ++r) {
            const float rows_in = static_cast<float>(r - cells.first_row);
            Float4 base[3];
            for (int k = 0; k < 3; ++k) base[k] = splat4(row_term[k] + rows_in * row_step[k]);
            const size_t row_start = static_cast<size_t>(r) * width;
            for (int32_t c = cells.first_column; c <= cells.last_column; c += 4) {
                const int32_t columns_left = std::min(4, cells.last_column - c + 1);
                for (int32_t lane = 0; lane < 4; ++lane) {
                    // (Lanes past the last column repeat it.)
                    starts[lane] =
                        cells_[row_start + static_cast<size_t>(c + std::min(lane, columns_left - 1))];
                }
                const Float4 x = (splat4(static_cast<float>(c - cells.first_column)) + lanes) * splat4(step);
                Float4 sum = zero;
                for (int k = 0; k < 3; ++k) {
                    const Float4 t = base[k] + axis_x[k] * x;
                    const Float4 beyond = max4(zero, max4(low[k] - t, t - high[k]));
                    sum += beyond * beyond;
                }
                const Float4 bound = min4(far4, abs4(load4(starts))) + extra;
                if (lane_bits(sum <= bound * bound) != 0) return true;
            }
        }
        return false;
    }

    const ShellPass& pass_;
    const float* cells_;
    uint32_t round_ = 0;
};

// Puts the shell's triangles that can reach the layer into state.order, nearest first. Every cell ends
// with the signed distance to its nearest triangle when that is nearer than its base value (the far
// distance on lattice cells, the near distance elsewhere). Nearer triangles go first, so the bounds reject
// most of the others cheaply; among equally near ones the first found stays. With `culling`, triangles
// beyond the near distance of the layer in groups it rules out are left out (and counted as passed over).
void gather_triangles(const ShellPass& pass, const uint32_t* triangles, size_t count, GroupCulling* culling) {
    const ModelGeometry& model = pass.model;
    const double z = pass.z;
    const float far_mm = pass.raster.far_mm, near_mm = pass.raster.near_mm;
    std::vector<SampledTriangle>& order = pass.state.order;
    // (Only the kept ones are written: the storage beyond them, kept for larger bands, stays untouched.)
    order.clear();
    // The triangles lie scattered in memory: their records are asked for some way ahead.
    const ReadAhead read_ahead;
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) prefetch_triangle(model, triangles[i + kAhead], read_ahead);
        const MeshTriangle& triangle = model.triangles[triangles[i]];
        if (triangle.z_min > z + far_mm || triangle.z_max < z - far_mm) continue;
        // A triangle with a zero normal (flat, or one of two coincident faces facing opposite ways) bounds
        // nothing: its points lie on other faces, and its sign would be noise.
        if (triangle.normal.x == 0.0 && triangle.normal.y == 0.0 && triangle.normal.z == 0.0) continue;
        if (culling != nullptr && !(triangle.z_min <= z + near_mm && triangle.z_max >= z - near_mm) &&
            culling->passes_over(triangles[i])) {
            ++pass.state.passed_over;
            ++pass.state.grouped_out;
            continue;
        }
        const double gap = std::max({0.0, triangle.z_min - z, z - triangle.z_max});
        order.push_back(SampledTriangle{gap, triangles[i]});
    }
    order_by_gap(order, pass.state.order_buffer);
}

// How far beyond a lattice cell's distance to the triangle that was nearest at the carried layer (mm) the
// cell starts: far above the rounding of the distances and three tie distances (so that the triangle's own
// distance is a record there), far below the slack of the scans' lower bounds.
constexpr double kSeedMarginMm = 2e-4;

// The carried entry of the shell being sampled, and whether its nearest triangles seeded the lattice.
struct CarriedSeeds {
    ShellSampling::CarriedLattice* carried = nullptr;
    bool seeded = false;
};

// The shell's entry among the carried ones, or (none being there) the one it takes: a new one, or the one
// used longest ago. Its nearest triangles are not carried over in either case.
ShellSampling::CarriedLattice& carried_entry(const ShellPass& pass, uint32_t shell_key, bool& found) {
    ShellSampling& state = pass.state;
    const FineRaster& raster = pass.raster;
    for (ShellSampling::CarriedLattice& entry : state.carried)
        if (entry.model == &pass.model && entry.shell_key == shell_key &&
            entry.width == raster.coarse_width && entry.height == raster.coarse_height &&
            entry.far_mm == raster.far_mm) {
            found = true;
            return entry;
        }
    found = false;
    if (state.carried.size() < ShellSampling::kCarriedShells) return state.carried.emplace_back();
    ShellSampling::CarriedLattice& entry = state.carried[state.next_carried];
    state.next_carried = (state.next_carried + 1) % ShellSampling::kCarriedShells;
    return entry;
}

// Starts each lattice cell whose nearest triangle at the shell's last sampled layer is known at its
// distance to that triangle at this layer (plus a margin), where that lies within the far distance: that
// triangle is at least as near, so the cell ends nearer than it starts, and each triangle of the shell
// lies farther than the start of the cells it would be passed over at. On a smooth surface the nearest
// triangle changes little from layer to layer, and most triangles far from the layer change no cell.
// Why the values end as without a start: let y be a record stored at a started cell (see is_record).
// Every triangle before y, passed over or not, lies farther than y by more than the tie distance, so y is
// stored with or without the start, and both then hold y. From then on the value never exceeds |y| plus
// one tie distance, so no triangle passed over can replace it: the rest goes the same way. A started
// cell without a record makes the shell be sampled again from the far distance (rare: a wrong carried
// triangle). The entry's nearest triangles then make way for this layer's.
CarriedSeeds seed_lattice(const ShellPass& pass, uint32_t shell_key, size_t count) {
    ShellSampling& state = pass.state;
    const FineRaster& raster = pass.raster;
    const ModelGeometry& model = pass.model;
    CarriedSeeds seeds;
    if (state.plain || count == 0) return seeds;
    bool found = false;
    seeds.carried = &carried_entry(pass, shell_key, found);
    std::vector<uint32_t>& nearest = seeds.carried->nearest;
    if (found && nearest.size() == pass.lattice_cells) {
        state.confirmed.assign(pass.lattice_cells, 1);
        const int32_t width = raster.coarse_width, os = raster.oversampling;
        LevelTriangleFrame frame;
        uint32_t framed = ShellSampling::kNoTriangle;
        for (size_t p = 0; p < pass.lattice_cells; ++p) {
            const uint32_t index = nearest[p];
            if (index >= model.triangles.size()) continue;
            if (index != framed) {
                frame.set(model, index, TriangleScan::sampling_height(model.triangles[index], pass.z));
                framed = index;
            }
            const int32_t column = static_cast<int32_t>(p % static_cast<size_t>(width));
            const int32_t row = static_cast<int32_t>(p / static_cast<size_t>(width));
            const double distance = std::fabs(
                frame.signed_distance(column_x_of(raster, column * os), row_y_of(raster, row * os)));
            const float start = static_cast<float>(distance + kSeedMarginMm);
            if (!(start < raster.far_mm)) continue;
            state.lattice[p] = start;
            state.confirmed[p] = 0;
            seeds.seeded = true;
        }
    }
    nearest.assign(pass.lattice_cells, ShellSampling::kNoTriangle);
    return seeds;
}

// Whether every started lattice cell stored a record (see seed_lattice).
bool seeds_confirmed(const ShellPass& pass) {
    // (Every cell is looked at, with no early way out: the loop then runs on whole vectors.)
    const uint8_t* marks = pass.state.confirmed.data();
    int unconfirmed = 0;
    for (size_t p = 0; p < pass.lattice_cells; ++p) unconfirmed |= marks[p] == 0;
    return unconfirmed == 0;
}

// The scans of the ordered triangles of one shell: each triangle's lattice scan (the far band, in the
// packed lattice), then, for triangles within the near distance of the layer, its scan of the fine rows.
class ShellScans {
  public:
    ShellScans(const ShellPass& pass, SampleRecorder& recorder)
        : pass_(pass),
          recorder_(recorder),
          all_rows_(!pass.state.plain && pass.raster.cell_mm > 2.0 * (2.0 * kTieMm + kBoundSlackMm)) {
        // The tests run eight cells at a time on processors with 256-bit lanes (unless asked for four).
#if defined(PLYVANDER_SIMD_X86)
        wide_ = !pass.state.four_lanes && processor_has_avx2();
        set_up_glance();
#endif
    }

    // Samples every ordered triangle into the lattice (started from the carried nearest triangles when
    // `seeded`, see seed_lattice) and the grid; `nearest` takes each lattice cell's nearest triangle.
    void sample_all(bool seeded, uint32_t* nearest);

  private:
    // The rows within `reach` of a triangle's box (with a cell of margin on either side): the rows of the
    // plain scan. A scan's own reach (ScanReach) goes beyond the band by far less than a cell on any
    // sensible raster, and then lies within those rows: they need not be worked out for it.
    void rows_within(const BoxedTriangle& triangle, double reach, int32_t& first, int32_t& last) const {
        const FineRaster& raster = pass_.raster;
        const double d_mm = raster.cell_mm;
        if (all_rows_) {
            first = 0;
            last = raster.height - 1;
            return;
        }
        first = static_cast<int32_t>(
            std::max<int64_t>(0, floor_to_int(((triangle.min.y - reach) / d_mm)) - 1 - raster.origin_row));
        last = static_cast<int32_t>(std::min<int64_t>(
            raster.height - 1, ceil_to_int(((triangle.max.y + reach) / d_mm)) + 1 - raster.origin_row));
    }

    // Has the grid's rows within the near distance of the part of `triangle` near the layer's height (and
    // two more on either side) taken, unless they were already (see ShellSampling::take_rows): the fine
    // scan stores no distance beyond them.
    void take_near_rows(const BoxedTriangle& triangle) {
        // (Most triangles' whole boxes lie well within the rows taken: nothing to work out then.)
        if (triangle.min.y >= taken_low_mm_ && triangle.max.y <= taken_high_mm_) return;
        const FineRaster& raster = pass_.raster;
        const double reach = static_cast<double>(raster.near_mm), d_mm = raster.cell_mm;
        // The Y range of the triangle's part within the slab of the near distance around the height (with
        // room for the sampling height's lift), from its corners in the slab and its edges' crossings of the
        // slab's faces.
        const double z_low = pass_.z - reach - 1e-3, z_high = pass_.z + reach + 1e-3;
        const Vector3d corners[3] = {pass_.model.vertices[triangle.v[0]].position,
                                     pass_.model.vertices[triangle.v[1]].position,
                                     pass_.model.vertices[triangle.v[2]].position};
        double low = triangle.max.y, high = triangle.min.y;
        for (int k = 0; k < 3; ++k) {
            const Vector3d& a = corners[k];
            const Vector3d& b = corners[(k + 1) % 3];
            if (a.z >= z_low && a.z <= z_high) {
                low = std::min(low, a.y);
                high = std::max(high, a.y);
            }
            for (const double face : {z_low, z_high}) {
                if ((a.z - face) * (b.z - face) >= 0.0) continue;
                const double y = a.y + (face - a.z) / (b.z - a.z) * (b.y - a.y);
                low = std::min(low, y);
                high = std::max(high, y);
            }
        }
        // (A triangle that only touches a face: its whole box.)
        if (low > high) {
            low = triangle.min.y;
            high = triangle.max.y;
        }
        const int64_t first =
            std::max<int64_t>(floor_to_int((low - reach) / d_mm) - 2 - raster.origin_row, 0);
        const int64_t last =
            std::min<int64_t>(ceil_to_int((high + reach) / d_mm) + 2 - raster.origin_row, raster.height - 1);
        if (first >= taken_first_ && last <= taken_last_) return;
        taken_first_ = std::min(taken_first_, first);
        taken_last_ = std::max(taken_last_, last);
        pass_.state.take_rows(static_cast<int32_t>(taken_first_), static_cast<int32_t>(taken_last_));
        // A box within these bounds (a row more inside than the rows' own margin, for rounding) asks for
        // no row beyond the rows taken.
        taken_low_mm_ = static_cast<double>(taken_first_ + 3 + raster.origin_row) * d_mm + reach;
        taken_high_mm_ = static_cast<double>(taken_last_ - 3 + raster.origin_row) * d_mm - reach;
    }

#if defined(PLYVANDER_SIMD_X86)
    // The glance at the lattice before each lattice scan of a started lattice (with eight lanes only, the
    // scans' own counts being the same either way).
    void set_up_glance();
#endif

    // The first lattice row a scan of `triangle` (`gap` away) need look at, -1 when it would change
    // nothing. (Triangles near the layer's height nearly always reach a cell: they are not glanced at.)
    int32_t glance_reaches(const BoxedTriangle& triangle, double gap) {
#if defined(PLYVANDER_SIMD_X86)
        if (glancing_ && gap >= 0.4 * pass_.raster.far_mm) {
            glance_.cells = pass_.state.lattice.data();
            return glance_.first_row_reached(triangle, gap);
        }
#endif
        (void)triangle;
        (void)gap;
        return 0;
    }

    // The records of the triangles a little ahead of triangle i, and the corners and edge normals of
    // those half as far ahead.
    void prefetch_ahead(size_t i, const ReadAhead& read_ahead) const;
    // The lattice scan and the fine scan of one triangle.
    void sample_triangle(const SampledTriangle& item, bool seeded, uint32_t* nearest,
                         LevelTriangleFrame& frame);

    const ShellPass& pass_;
    SampleRecorder& recorder_;
    const bool all_rows_;  // every scan takes all rows (see rows_within)
    // The grid's rows taken for the scans so far (none while first > last).
    int64_t taken_first_ = std::numeric_limits<int64_t>::max(),
            taken_last_ = std::numeric_limits<int64_t>::min();
    double taken_low_mm_ = std::numeric_limits<double>::infinity();  // see take_near_rows
    double taken_high_mm_ = -std::numeric_limits<double>::infinity();
    bool wide_ = false;
#if defined(PLYVANDER_SIMD_X86)
    LatticeGlance glance_;
    bool glancing_ = false;
#endif
};

#if defined(PLYVANDER_SIMD_X86)
void ShellScans::set_up_glance() {
    const FineRaster& raster = pass_.raster;
    const int32_t lattice_width = raster.coarse_width;
    glance_.width = lattice_width;
    glance_.height = raster.coarse_height;
    glance_.origin_x = column_x_of(raster, 0);
    glance_.origin_y = row_y_of(raster, 0);
    glance_.spacing = static_cast<double>(raster.oversampling) * raster.cell_mm;
    glance_.per_spacing = 1.0 / glance_.spacing;
    glance_.last_x = lattice_width - 1;
    glance_.last_y = raster.coarse_height - 1;
    // The reach goes beyond the scan's (its band and margins) by more than the rounding of the places and
    // of the quotients above; the margin covers the rounding of single-precision places up to the
    // lattice's far side. The scan's slack grows with its patch's extent, which is at most twice the
    // triangle's width and height, six times the reach and four lattice cells, and 1 mm more.
    const double lattice_extent =
        std::fabs(glance_.origin_x) + std::fabs(glance_.origin_y) +
        (static_cast<double>(lattice_width) + raster.coarse_height) * glance_.spacing;
    const double glance_margin = 1e-3 + 1e-6 * lattice_extent;
    glance_.reach = raster.far_mm + 2.0 * kTieMm + kBoundSlackMm + glance_margin;
    glance_.fixed_tolerance =
        kTieMm + kBoundSlackMm + 1e-5 * (6.0 * glance_.reach + 4.0 * glance_.spacing + 1.0) + glance_margin;
    glancing_ = wide_ && !pass_.state.scan_every_lattice;
}
#endif

// (Always inline: a call to a function that only prefetches counts as free of effects and is dropped.)
__attribute__((always_inline)) inline void ShellScans::prefetch_ahead(size_t i,
                                                                      const ReadAhead& read_ahead) const {
    const ModelGeometry& model = pass_.model;
    const std::vector<SampledTriangle>& order = pass_.state.order;
    if (i + kAhead < order.size()) prefetch_triangle(model, order[i + kAhead].index, read_ahead);
    if (i + kAhead / 2 < order.size()) {
        const MeshTriangle& next = model.triangles[order[i + kAhead / 2].index];
        for (const uint32_t v : next.v) read_ahead.soon(&model.vertices[v].position);
        prefetch_edge_normals(next, model.edges.data(), read_ahead);
    }
}

void ShellScans::sample_triangle(const SampledTriangle& item, bool seeded, uint32_t* nearest,
                                 LevelTriangleFrame& frame) {
    const ModelGeometry& model = pass_.model;
    const FineRaster& raster = pass_.raster;
    ShellSampling& state = pass_.state;
    const double z = pass_.z;
    const int32_t os = raster.oversampling;
    const float far_mm = raster.far_mm, near_mm = raster.near_mm;
    const BoxedTriangle triangle = model.boxed(model.triangles[item.index]);
    const bool near = triangle.min.z <= z + near_mm && triangle.max.z >= z - near_mm;
    // A triangle whose box lies farther from every lattice cell in its reach than that cell's value
    // changes no lattice cell; in a started lattice the glance finds most such ones before the scan is set
    // up. (The rows before the first that the glance finds reached change nothing either.)
    const int32_t first_reached =
        seeded ? glance_reaches(triangle,
                                TriangleScan::gap_at(triangle, TriangleScan::sampling_height(triangle, z)))
               : 0;
    if (first_reached < 0 && !near) {
        ++state.passed_over;
        return;
    }
    TriangleScan scan(model, raster, item.index, triangle, z, wide_, recorder_, frame);
    int32_t first = 0, last = 0;
    rows_within(triangle, far_mm, first, last);
    first = quotient(first + os - 1, os) * os;
    float* lattice = state.lattice.data();
    const float* lattice_end = lattice + state.lattice.size();
    const size_t lattice_width = static_cast<size_t>(raster.coarse_width);
    if (state.plain) {
        scan.scan_plain(far_mm, first, last, os, os, false, lattice, lattice_width);
    } else {
        // (Else the scan passes over the triangle after its box test.)
        // (A started lattice has its cells' records marked.)
        uint8_t* confirmed = seeded ? state.confirmed.data() : nullptr;
        const bool reached =
            first_reached >= 0 && scan.scan(far_mm, std::max(first, first_reached * os), last, os, os, false,
                                            lattice, lattice_width, lattice_end, confirmed, nearest);
        if (!reached && !near) ++state.passed_over;
    }
    // Rows between the lattice rows only meet triangles that come within the near distance.
    if (!near) return;
    if (state.take_rows) take_near_rows(triangle);
    rows_within(triangle, near_mm, first, last);
    float* grid = state.grid.data();
    const size_t fw = static_cast<size_t>(raster.width);
    if (state.plain)
        scan.scan_plain(near_mm, first, last, 1, 1, true, grid, fw);
    else
        scan.scan(near_mm, first, last, 1, 1, true, grid, fw, grid + state.grid.size());
}

void ShellScans::sample_all(bool seeded, uint32_t* nearest) {
    LevelTriangleFrame frame;
    const std::vector<SampledTriangle>& order = pass_.state.order;
    const ReadAhead read_ahead;
    for (size_t i = 0; i < order.size(); ++i) {
        prefetch_ahead(i, read_ahead);
        sample_triangle(order[i], seeded, nearest, frame);
    }
}

// Writes the lattice cells sampled in the packed lattice into the grid, on the fine rows first..last (the
// lattice cells of the other rows hold the far distance in both).
void write_lattice(const ShellPass& pass, int32_t first, int32_t last) {
    const FineRaster& raster = pass.raster;
    const int32_t os = raster.oversampling;
    const int32_t lattice_width = raster.coarse_width;
    float* grid = pass.state.grid.data();
    for (int32_t y = std::max(0, (first + os - 1) / os); y < raster.coarse_height && y * os <= last; ++y) {
        float* row = grid + static_cast<size_t>(y * os) * static_cast<size_t>(raster.width);
        const float* packed =
            pass.state.lattice.data() + static_cast<size_t>(y) * static_cast<size_t>(lattice_width);
        for (int32_t x = 0; x < lattice_width; ++x) row[x * os] = packed[x];
    }
}

// Notes in the shell's entry the shell and raster whose nearest triangles it now holds.
void carry_nearest(const ShellPass& pass, ShellSampling::CarriedLattice& carried, uint32_t shell_key) {
    const FineRaster& raster = pass.raster;
    carried.model = &pass.model;
    carried.shell_key = shell_key;
    carried.width = raster.coarse_width;
    carried.height = raster.coarse_height;
    carried.far_mm = raster.far_mm;
}

// Marks the tiles within the margin of the near tiles and sets the box: the changed cells grown by the
// margin, or by twice the brim's reach.
void set_box(const ShellPass& pass, const ShellRecord& record, int32_t margin, int32_t brim_loops) {
    ShellSampling& state = pass.state;
    const FineRaster& raster = pass.raster;
    const int32_t os = raster.oversampling;
    const int32_t tile_cells = 1 << state.tiles.halvings;
    dilate_tiles(record.near_tiles, state.tiles, (margin + tile_cells - 1) >> state.tiles.halvings);
    int32_t grow = margin;
    if (brim_loops > 0) {
        const int32_t reach =
            static_cast<int32_t>(static_cast<float>(os) * pass.model.brim_gap_mm / raster.width_mm + 0.5f +
                                 static_cast<float>(brim_loops * os));
        grow = 2 * reach;
    }
    const CellBox& changed = record.changed;
    state.box = CellBox{std::max(0, changed.x0 - grow), std::min(raster.width - 1, changed.x1 + grow),
                        std::max(0, changed.y0 - grow), std::min(raster.height - 1, changed.y1 + grow)};
}

// Row r of the settling pass (see settle_outside): `low`..`high` are its changed columns.
void settle_row(ShellSampling& state, float* cells, int32_t r, int32_t low, int32_t high) {
    const int32_t tile_shift = state.tiles.halvings;
    const int32_t first = state.row_first[static_cast<size_t>(r)];
    const int32_t last = state.row_last[static_cast<size_t>(r)];
    const Float4 tiny = splat4(1e-7f), lowering = splat4(2e-7f);
    const Mask4 lanes = {0, 1, 2, 3};
    auto declare_outside = [&](int32_t c) {
        cells[c] = 1e-7f;
        state.near_cells[static_cast<size_t>(c >> tile_shift) +
                         static_cast<size_t>(r >> tile_shift) * state.near_cells_width] = 1;
    };
    int32_t c = state.box.x0;
    const int32_t end = state.plain ? c : state.box.x1 + 1;
    for (; c + 4 <= end; c += 4) {
        while (c + 8 <= end && lane_bits((load4(cells + c) > tiny) & (load4(cells + c + 4) > tiny)) == 0xFu)
            c += 8;
        if (c + 4 > end) break;
        Float4 v = load4(cells + c);
        // Cells above 1e-7 stay as they are in both steps.
        if (lane_bits(v > tiny) == 0xFu) continue;
        const Mask4 column = lanes + c;
        v = select4((v < tiny) & (column >= low) & (column <= high), v - lowering, v);
        Mask4 column_first, column_last;
        std::memcpy(&column_first, state.column_first.data() + c, sizeof column_first);
        std::memcpy(&column_last, state.column_last.data() + c, sizeof column_last);
        const Mask4 enclosed =
            (column >= first) & (column <= last) & (column_first <= r) & (r <= column_last);
        const Mask4 outside = ~(v > tiny) & ~enclosed;
        store4(cells + c, select4(outside, tiny, v));
        for (uint32_t bits = lane_bits(outside); bits != 0; bits &= bits - 1)
            declare_outside(c + std::countr_zero(bits));
    }
    for (; c <= state.box.x1; ++c) {
        if (c >= low && c <= high && cells[c] < 1e-7f) cells[c] -= 2e-7f;
        if (cells[c] > 1e-7f) continue;
        const bool in_row = c >= first && c <= last;
        const bool in_column =
            r >= state.column_first[static_cast<size_t>(c)] && r <= state.column_last[static_cast<size_t>(c)];
        if (!(in_row && in_column)) declare_outside(c);
    }
}

// In one pass over the box: a changed cell of exactly 0 counts as inside (every changed cell below 1e-7 is
// lowered by 2e-7), and only cells enclosed by surface along their row and their column can stay inside
// (the others become 1e-7, just outside). Four cells at a time, with the same single-precision steps as
// cell by cell (the plain sampling goes cell by cell: the reference). Runs of cells above 1e-7, which stay
// as they are in both steps, are passed over eight at a time.
void settle_outside(const ShellPass& pass, const CellBox& changed) {
    ShellSampling& state = pass.state;
    float* grid = state.grid.data();
    for (int32_t r = state.box.y0; r <= state.box.y1; ++r) {
        float* cells = grid + static_cast<size_t>(r) * static_cast<size_t>(pass.raster.width);
        // The changed columns of this row (none outside the changed rows).
        const bool changed_row = r >= changed.y0 && r <= changed.y1;
        settle_row(state, cells, r, changed_row ? changed.x0 : 1, changed_row ? changed.x1 : 0);
    }
}

}  // namespace

void sample_shell(const ModelGeometry& model, const FineRaster& raster, const uint32_t* triangles,
                  size_t count, float z_mm, int32_t brim_loops, float loop_count, ShellSampling& state) {
    const int32_t os = raster.oversampling;
    const int32_t limit = std::clamp((os * std::max(raster.coarse_width, raster.coarse_height)) >> 3, 1, 256);
    const int32_t margin = static_cast<int32_t>(
        std::max(model.model_support_gap_mm, model.model_interface_gap_mm) / raster.width_mm *
            static_cast<float>(os) +
        static_cast<float>(static_cast<int32_t>((loop_count + 2.999f) * static_cast<float>(os))));
    // The lattice cells (far band) are sampled in a packed copy that stays in cache.
    const size_t lattice_cells =
        static_cast<size_t>(raster.coarse_width) * static_cast<size_t>(raster.coarse_height);
    const ShellPass pass{model, raster, state, static_cast<double>(z_mm), limit, lattice_cells};
    ShellRecord record;
    SampleRecorder recorder{state, record.near_tiles, record.changed, raster.near_mm,
                            0.707f * raster.cell_mm};
    start_afresh(pass, record);
    const uint32_t shell_key = count > 0 ? model.triangles[triangles[0]].shell_key : 0;
    const CarriedSeeds seeds = seed_lattice(pass, shell_key, count);
    // A started lattice rules out whole groups of triangles before the triangles are ordered.
    const bool cull = seeds.seeded && model.triangle_clusters.cover(model.triangles.size());
    if (cull) {
        GroupCulling culling(pass);
        gather_triangles(pass, triangles, count, &culling);
    } else {
        gather_triangles(pass, triangles, count, nullptr);
    }
    uint32_t* nearest = seeds.carried != nullptr ? seeds.carried->nearest.data() : nullptr;
    ShellScans scans(pass, recorder);
    scans.sample_all(seeds.seeded, nearest);
    if (seeds.seeded && !seeds_confirmed(pass)) {
        ++state.resampled;
        start_afresh(pass, record);
        std::fill(seeds.carried->nearest.begin(), seeds.carried->nearest.end(), ShellSampling::kNoTriangle);
        if (cull) gather_triangles(pass, triangles, count, nullptr);
        scans.sample_all(false, nearest);
    }
    if (!record.changed.empty()) {
        set_box(pass, record, margin, brim_loops);
        // (The box holds every cell changed.)
        if (state.take_rows) state.take_rows(state.box.y0, state.box.y1);
        write_lattice(pass, record.changed.y0, record.changed.y1);
    }
    if (seeds.carried != nullptr) carry_nearest(pass, *seeds.carried, shell_key);
    if (record.changed.empty()) {
        state.box = CellBox{};
        return;
    }
    settle_outside(pass, record.changed);
}

namespace {

constexpr int kGapDigitBits = 11, kGapDigitPasses = (64 + kGapDigitBits - 1) / kGapDigitBits;
constexpr uint32_t kGapDigits = 1u << kGapDigitBits;
// Runs up to this long are ordered by insertion: cheaper than clearing and summing the digit counts.
constexpr size_t kFewGapEntries = 128;

// Orders the `n` entries at `run` by gap, equal gaps keeping their order; `scratch` has room for `n`
// entries, and `counts` is sized when the digits are counted. Returns where the ordered entries ended: `run`
// or `scratch`.
SampledTriangle* order_run_by_gap(SampledTriangle* run, size_t n, SampledTriangle* scratch,
                                  std::vector<uint32_t>& counts) {
    // Gaps are never negative (nor NaN), so their bit patterns order as they do.
    if (n < 2) return run;
    if (n <= kFewGapEntries) {
        // Few entries: each goes in after the last one with a gap not above its own, in place.
        for (size_t i = 1; i < n; ++i) {
            const SampledTriangle entry = run[i];
            const uint64_t bits = entry.gap_bits();
            size_t j = i;
            for (; j > 0 && run[j - 1].gap_bits() > bits; --j) run[j] = run[j - 1];
            run[j] = entry;
        }
        return run;
    }
    // Otherwise sorted by those bits, least significant digit first, each pass keeping the order of equal
    // digits.
    counts.resize(static_cast<size_t>(kGapDigitPasses) * kGapDigits);
    auto digit = [](const SampledTriangle& entry, int pass) {
        return static_cast<uint32_t>((entry.gap_bits() >> (pass * kGapDigitBits)) & (kGapDigits - 1));
    };
    std::fill(counts.begin(), counts.end(), 0u);
    for (size_t i = 0; i < n; ++i)
        for (int pass = 0; pass < kGapDigitPasses; ++pass)
            ++counts[static_cast<size_t>(pass) * kGapDigits + digit(run[i], pass)];
    SampledTriangle* from = run;
    SampledTriangle* to = scratch;
    for (int pass = 0; pass < kGapDigitPasses; ++pass) {
        uint32_t* count = counts.data() + static_cast<size_t>(pass) * kGapDigits;
        // A digit every entry shares leaves the order as it is.
        if (count[digit(from[0], pass)] == n) continue;
        uint32_t start = 0;
        for (uint32_t d = 0; d < kGapDigits; ++d) {
            const uint32_t c = count[d];
            count[d] = start;
            start += c;
        }
        for (size_t i = 0; i < n; ++i) to[count[digit(from[i], pass)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

}  // namespace

void order_by_gap(std::vector<SampledTriangle>& entries, std::vector<SampledTriangle>& buffer) {
    // The two halves are ordered one after the other in a scratch of half the size, then merged: the
    // scratch, kept by every cut worker for the largest band, needs only half the room of the entries.
    const size_t n = entries.size();
    if (n < 2) return;
    const size_t first = n / 2, second = n - first;
    buffer.resize(second);
    std::vector<uint32_t> counts;  // the digit counts, sized only when a run needs them
    SampledTriangle* const entry = entries.data();
    SampledTriangle* const scratch = buffer.data();
    if (order_run_by_gap(entry + first, second, scratch, counts) != entry + first)
        std::copy(scratch, scratch + second, entry + first);
    if (order_run_by_gap(entry, first, scratch, counts) == entry) std::copy(entry, entry + first, scratch);
    // The first half (now in the scratch) and the second merge into the entries from the front; a gap of
    // the first half goes before an equal one of the second. The merged entries never reach the second
    // half's entries not yet taken.
    size_t i = 0, j = first, k = 0;
    while (i < first && j < n) {
        const bool second_first = entry[j].gap_bits() < scratch[i].gap_bits();
        entry[k++] = second_first ? entry[j] : scratch[i];
        j += second_first;
        i += !second_first;
    }
    std::copy(scratch + i, scratch + first, entry + k);
}

bool ShellSampling::near_cell_in(int32_t c0, int32_t c1, int32_t r0, int32_t r1) const {
    const int32_t h = tiles.halvings;
    const int32_t rows = static_cast<int32_t>(near_cells.size()) / std::max(near_cells_width, 1);
    const int32_t tx0 = std::max(c0, 0) >> h, tx1 = std::min(c1 >> h, near_cells_width - 1);
    const int32_t ty0 = std::max(r0, 0) >> h, ty1 = std::min(r1 >> h, rows - 1);
    for (int32_t ty = ty0; ty <= ty1; ++ty)
        for (int32_t tx = tx0; tx <= tx1; ++tx)
            if (near_cells[static_cast<size_t>(tx) + static_cast<size_t>(ty) * near_cells_width]) return true;
    return false;
}
