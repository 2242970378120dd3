// The bed arrangement: every copy of every model list entry gets a whole-millimetre place on the bed
// (relative to its centre) and a number of counter-clockwise quarter turns, from the packing engine.
#include <algorithm>
#include <cmath>
#include <limits>

#include "view/bed_model.h"
#include "view/internal/current_profiles.h"
#include "view/internal/ellipse_distance.h"

namespace {

// Cell size (mm) when the parts are too small for the packing resolution to give one.
constexpr float kSmallestCellMm = 0.1f;
// The pillar's footprint goes before every part.
constexpr float kPillarPriority = -1e20f;
// Field growth of the runs that must place everything.
constexpr float kGrowth = 0.1f;
// Largest whole-bed field (cells): a quarter of what the packer builds, so that fields may still grow.
constexpr uint64_t kLargestBedField = kMaxPackFieldCells / 4;

// A length that is not a number, or negative, counts as 0.
float length_or_zero(float mm) {
    return mm > 0 && std::isfinite(mm) ? mm : 0.0f;
}

// Whole number toward zero, for values the arrangement keeps within a few bed sizes; anything else is 0.
int32_t whole_mm(double value) {
    return std::fabs(value) < 1e9 ? int32_t(std::trunc(value)) : 0;
}

// A count of cells toward zero, at least 0 and at most 2^31 - 1 (absurd sizes end up refused, not wrapped).
uint32_t whole_cells(double cells) {
    if (!(cells > 0)) return 0;
    return cells < 2147483647.0 ? uint32_t(cells) : 2147483647u;
}

// The raster cell of a point `mm` past the raster's lower corner, rounded, within the int range.
int origin_cell(double mm, double cell_mm) {
    const double cell = std::trunc(0.5 + mm / cell_mm);
    return std::fabs(cell) < 2e9 ? int(cell) : 0;
}

// (x, y) turned by `turns` counter-clockwise quarter turns.
void turn_point(int turns, double& x, double& y) {
    for (int t = 0; t < (turns & 3); ++t) {
        const double old_x = x;
        x = -y;
        y = old_x;
    }
}

// The corners of an entry's mesh seen from above, in its current turn on the bed: the convex hull of its
// vertices (mm). What lies inside an ellipse with every hull corner lies inside it whole.
std::vector<std::pair<double, double>> footprint_hull(const ModelGeometry& mesh) {
    const double c = std::cos(-double(mesh.rotation)), s = std::sin(-double(mesh.rotation));
    std::vector<std::pair<double, double>> points;
    points.reserve(mesh.vertices.size());
    for (const MeshVertex& vertex : mesh.vertices) {
        const Vector3d& p = vertex.position;
        points.emplace_back(c * p.x - s * p.y, s * p.x + c * p.y);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return points;
    auto cross = [](const auto& o, const auto& a, const auto& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

// The raster of the prime pillar's footprint: a disc filling a w x h box.
std::vector<uint8_t> pillar_raster(uint32_t w, uint32_t h) {
    std::vector<uint8_t> bits((size_t(w) * h + 7) / 8, 0);
    const double half_w = w / 2.0, half_h = h / 2.0;
    const double limit = (half_w * half_w + half_h * half_h) / 2;
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c) {
            if ((c - half_w) * (c - half_w) + (r - half_h) * (r - half_h) > limit) continue;
            const size_t i = size_t(r) * w + c;
            bits[i / 8] |= uint8_t(1u << (i % 8));
        }
    }
    return bits;
}

// Cells (columns or rows) of a raster covering `extent_mm` at `cell_mm`.
uint64_t raster_cells(double extent_mm, double cell_mm) {
    return whole_cells(std::fabs(extent_mm) / cell_mm + 1);
}

// The entries with copies, in list order, their copies in all and the area of their bed boxes.
struct ArrangeWork {
    std::vector<ModelEntry*> entries;
    uint64_t copies = 0;
    double box_area_mm2 = 0;
};

// Collects the work; an entry without copies loses its placements.
ArrangeWork collect_arrange_work(const std::vector<std::unique_ptr<ModelEntry>>& entries) {
    ArrangeWork work;
    for (const auto& entry : entries) {
        if (entry->copy_count == 0) {
            entry->placements.clear();
            continue;
        }
        work.entries.push_back(entry.get());
        work.copies += entry->copy_count;
        const Vector3d extent = entry->geometry.bed_box_max - entry->geometry.bed_box_min;
        work.box_area_mm2 += extent.x * extent.y * double(entry->copy_count);
    }
    return work;
}

// Margin around each copy (mm), for support, brim, raft and the prime walls.
float copy_margin_mm(const BedModel& bed) {
    float margin_mm = std::max(length_or_zero(bed.support_inflate), length_or_zero(bed.brim_extent));
    if (bed.raft_style > 0) margin_mm = std::max(margin_mm, length_or_zero(bed.raft_margin));
    if (bed.pillar_mode > 2) margin_mm += length_or_zero(bed.pack_gap);
    return margin_mm;
}

// What the packing raster is fitted to.
struct GridRequest {
    const ArrangeWork& work;
    double raster_cells = 0;  // the copies' boxes cover about this many cells squared
    float margin_mm = 0;
    float bed_w_mm = 0, bed_h_mm = 0;
    const Vector3d* pillar_extent = nullptr;  // the pillar's box size when it stands on the bed
};

// The packing raster: its cell and, in cells, the margin around every copy and the bed.
struct PackGrid {
    float cell_mm = 0;
    uint32_t margin_cells = 0, bed_w_cells = 0, bed_h_cells = 0;
};

PackGrid pack_grid_at(const GridRequest& request, float cell_mm) {
    PackGrid grid;
    grid.cell_mm = cell_mm;
    grid.margin_cells = whole_cells((request.margin_mm + 0.99) / cell_mm + 2);
    grid.bed_w_cells = whole_cells(std::max(request.bed_w_mm / cell_mm - 1, 2.1f));
    grid.bed_h_cells = whole_cells(std::max(request.bed_h_mm / cell_mm - 1, 2.1f));
    return grid;
}

// True when the whole-bed field leaves room to grow and every copy's raster fits the packer.
bool grid_within_packer_limits(const GridRequest& request, const PackGrid& grid) {
    const float s = grid.cell_mm;
    const uint32_t margin = grid.margin_cells;
    uint64_t field_w = grid.bed_w_cells, field_h = grid.bed_h_cells, largest = 0;
    auto widen = [&](double extent_x, double extent_y) {
        const uint64_t w = raster_cells(extent_x, s) + 2 * (uint64_t(margin) + 1);
        const uint64_t h = raster_cells(extent_y, s) + 2 * (uint64_t(margin) + 1);
        field_w = std::max(field_w, std::max(w, h));
        field_h = std::max(field_h, std::max(w, h));
        largest = std::max(largest, w * h);
    };
    for (const ModelEntry* entry : request.work.entries) {
        const Vector3d extent = entry->geometry.bed_box_max - entry->geometry.bed_box_min;
        widen(extent.x, extent.y);
    }
    if (request.pillar_extent) {
        widen(std::trunc(request.pillar_extent->x + 1), std::trunc(request.pillar_extent->y + 1));
    }
    return field_w * field_h <= kLargestBedField && largest <= kMaxPackFootprintCells;
}

// The cells start where the copies' boxes cover about q x q of them. Large beds or long parts with small
// cells would need fields or rasters beyond the packer's limits (a run that cannot build its field places
// nothing) or take long to search: the cells grow until the whole-bed field leaves room to grow and every
// raster fits.
PackGrid fit_pack_grid(const GridRequest& request) {
    const double q = request.raster_cells, area = request.work.box_area_mm2;
    float s = area > q * q * 0.01 && std::isfinite(area) ? float(std::sqrt(area / (q * q))) : kSmallestCellMm;
    for (int coarser = 0;; ++coarser) {
        const PackGrid grid = pack_grid_at(request, s);
        if (grid_within_packer_limits(request, grid) || coarser > 200) return grid;
        s *= 1.25f;
    }
}

// The copies handed to the packer: for each of `entries`, the packer's index of every copy (-1 where the
// packer refused it); entries fixed in place have none.
struct PackedEntries {
    std::vector<ModelEntry*> entries;
    std::vector<std::vector<long>> footprints;
};

// Builds every entry's footprint bitmap and adds one footprint per copy of every entry not fixed in place.
PackedEntries add_copy_footprints(BedPacker& packer, const BedModel& bed,
                                  const std::vector<ModelEntry*>& entries, const PackGrid& grid) {
    const float s = grid.cell_mm;
    PackedEntries packed{entries, std::vector<std::vector<long>>(entries.size())};
    for (size_t i = 0; i < entries.size(); ++i) {
        ModelEntry& entry = *entries[i];
        entry.geometry.footprint_bitmap(s, entry.footprint_width, entry.footprint_height,
                                        entry.footprint_bits, false, bed.footprint_threads);
        if (entry.fixed_placement) continue;
        const int origin_column = origin_cell(-entry.geometry.bed_box_min.x, s);
        const int origin_row = origin_cell(-entry.geometry.bed_box_min.y, s);
        const float priority = bed.diagonal_pack ? entry.height : 0.0f;
        long first = -1;
        for (uint32_t copy = 0; copy < entry.copy_count; ++copy) {
            bool added = false;
            if (first >= 0) {
                added = packer.add_copy(size_t(first));
            } else {
                added = packer.add_footprint(uint32_t(std::max(entry.footprint_width, 0)),
                                             uint32_t(std::max(entry.footprint_height, 0)),
                                             entry.footprint_bits, grid.margin_cells, origin_column,
                                             origin_row, priority, bed.pack_direction);
                if (added) first = long(packer.size() - 1);
            }
            packed.footprints[i].push_back(added ? long(packer.size() - 1) : -1);
        }
    }
    return packed;
}

// The prime pillar's copy on the bed in the two pillar modes: at the fixed position, or a disc packed
// before every part.
void add_pillar_footprint(BedPacker& packer, const BedModel& bed, ModelEntry& pillar, bool pillar_on_bed,
                          const PackGrid& grid, PackedEntries& packed) {
    pillar.placements.clear();
    pillar.copy_count = 0;
    if (!pillar_on_bed) return;
    pillar.copy_count = 1;
    const Vector3d& fixed = bed.fixed_pillar_position;
    if (fixed.z > 0) {
        pillar.placements = {whole_mm(fixed.x), whole_mm(fixed.y), 0};
        return;
    }
    const float s = grid.cell_mm;
    const Vector3d extent = pillar.geometry.bed_box_max - pillar.geometry.bed_box_min;
    const uint32_t w = whole_cells(std::trunc(extent.x + 1) / s + 1);
    const uint32_t h = whole_cells(std::trunc(extent.y + 1) / s + 1);
    bool added = false;
    if (uint64_t(w) * h <= kMaxPackFootprintCells) {
        const std::vector<uint8_t> bits = pillar_raster(w, h);
        added = packer.add_footprint(
            w, h, bits, grid.margin_cells, origin_cell(-pillar.geometry.bed_box_min.x, s),
            origin_cell(-pillar.geometry.bed_box_min.y, s), kPillarPriority, bed.pack_direction);
    }
    packed.entries.push_back(&pillar);
    packed.footprints.push_back({added ? long(packer.size() - 1) : -1});
}

// Size of the packed layout (cells).
struct PackedSize {
    uint32_t width = 0, height = 0;
};

// Packing: growing shares of the bed without growth, then the whole bed with growth; when that does not
// fit, a single copy may turn, and last the largest footprint goes first (the pillar loses its first place).
PackedSize pack_footprints(BedPacker& packer, const BedModel& bed, const PackGrid& grid, uint64_t copies) {
    const float s = grid.cell_mm;
    const float bed_w = length_or_zero(bed.bed_x), bed_h = length_or_zero(bed.bed_y);
    const bool rotate = bed.auto_rotate && copies >= 2;
    const float clearance = length_or_zero(bed.nozzle_clearance) / s;
    PackedSize size;
    float result = 0;
    if (packer.size() == 1 && packer.footprints()[0].max_depth > 0 && !rotate && !bed.round_bed &&
        !bed.diagonal_pack) {
        // A single footprint that may not turn fits any empty rectangular field at least its own size, and
        // the layout is cropped to its occupied cells wherever it lands: a field of its size gives the
        // layout that the shares of the bed give, without building and searching fields of much of the bed.
        size.width = packer.footprints()[0].width;
        size.height = packer.footprints()[0].height;
        result =
            packer.arrange_footprints(false, size.width, size.height, 0.0f, false, clearance, false, false);
    }
    for (uint32_t k = 1; k <= 4 && result == 0; ++k) {
        size.width = k * grid.bed_w_cells / 4;
        size.height = k * grid.bed_h_cells / 4;
        result = packer.arrange_footprints(bed.round_bed, size.width, size.height, k == 4 ? kGrowth : 0.0f,
                                           rotate, clearance, bed.diagonal_pack, false);
    }
    auto packer_fits = [&] { return result != 0 && size.width * s <= bed_w && size.height * s <= bed_h; };
    if (packer_fits()) return size;
    if (!rotate && bed.auto_rotate) {
        size.width = grid.bed_w_cells;
        size.height = grid.bed_h_cells;
        result = packer.arrange_footprints(bed.round_bed, size.width, size.height, kGrowth, true, clearance,
                                           bed.diagonal_pack, false);
        if (packer_fits()) return size;
    }
    size.width = grid.bed_w_cells;
    size.height = grid.bed_h_cells;
    packer.arrange_footprints(bed.round_bed, size.width, size.height, kGrowth, bed.auto_rotate, clearance,
                              bed.diagonal_pack, true);
    return size;
}

// Write-back: the packed layout of `layout_x_mm` x `layout_y_mm` is centred on the bed; entries fixed in
// place (and a pillar at its fixed position) keep theirs.
void write_placements(const BedPacker& packer, const PackedEntries& packed, const ModelEntry& pillar,
                      bool pillar_fixed, float cell_mm, float layout_x_mm, float layout_y_mm) {
    for (size_t i = 0; i < packed.entries.size(); ++i) {
        ModelEntry& entry = *packed.entries[i];
        if (entry.fixed_placement || (&entry == &pillar && pillar_fixed)) continue;
        std::vector<int32_t> placements;
        for (long index : packed.footprints[i]) {
            const PackPlacement place = index >= 0 ? packer.placement(size_t(index)) : PackPlacement{};
            double x = 0, y = 0;
            if (packer.size() != 1) {
                x = 0.5 - layout_x_mm / 2.0 + double(place.x) * cell_mm;
                y = 0.5 - layout_y_mm / 2.0 + double(place.y) * cell_mm;
            }
            placements.insert(placements.end(), {whole_mm(x), whole_mm(y), place.turns});
        }
        entry.placements = std::move(placements);
    }
}

// The box of every placed copy's footprint box (mm from the bed centre), and whether every copy, grown
// by the margin, lies inside the ellipse of a round bed.
struct LayoutBox {
    Vector3d low, high;
    bool inside_round_bed = true;
};

LayoutBox measure_layout(const std::vector<ModelEntry*>& entries, bool round_bed, float bed_w_mm,
                         float bed_h_mm, float margin_mm) {
    LayoutBox box;
    for (const ModelEntry* entry : entries) {
        const ModelGeometry& mesh = entry->geometry;
        std::vector<std::pair<double, double>> hull;
        if (round_bed) hull = footprint_hull(mesh);
        const size_t triples = std::min(size_t(entry->copy_count), entry->placements.size() / 3);
        for (size_t c = 0; c < triples; ++c) {
            const double px = entry->placements[3 * c], py = entry->placements[3 * c + 1];
            const int turns = entry->placements[3 * c + 2];
            double x0 = mesh.bed_box_min.x, y0 = mesh.bed_box_min.y, x1 = mesh.bed_box_max.x,
                   y1 = mesh.bed_box_max.y;
            turn_point(turns, x0, y0);
            turn_point(turns, x1, y1);
            box.low = box.low.min(Vector3d(std::min(x0, x1) + px, std::min(y0, y1) + py, 0));
            box.high =
                box.high.max(Vector3d(std::max(x0, x1) + px, std::max(y0, y1) + py, mesh.bed_box_max.z));
            for (auto [hx, hy] : hull) {
                turn_point(turns, hx, hy);
                if (ellipse_inside_distance(hx + px, hy + py, bed_w_mm / 2.0, bed_h_mm / 2.0) < margin_mm)
                    box.inside_round_bed = false;
            }
        }
    }
    return box;
}

// Height the printer and the raft add below the parts (mm). A percent-coded (negative) style thickness
// is taken as the snapshot resolved it (`layer_thickness_mm`).
float height_below_parts_mm(float layer_thickness_mm) {
    const PrinterProfile& printer = current_printer_profile();
    const SupportProfile& support = current_support_profile();
    float extra_height = printer.bed_offset_z_mm + printer.bed_roughness_mm;
    if (support.raft_mode > 1) {
        const float style_layer = current_style_profile().layer_thickness_mm;
        const float interface_layer = style_layer >= 0 ? style_layer : layer_thickness_mm;
        extra_height += support.raft_hi_thick_mm + support.raft_lo_thick_mm +
                        float(support.raft_interface_layers) * interface_layer + support.first_Z_gap_mm;
        if (support.raft_mode == 3) extra_height += 0.25f;
    }
    return extra_height;
}

}  // namespace

void BedModel::arrange_models() {
    if (busy() || running_ > 0) {
        // Deferred: it runs once the slice or export, or the operation under way, has ended.
        arrange_pending = true;
        ++arrange_requests_;
        return;
    }
    if (entries_.empty()) {
        arrange_pending = false;
        return;
    }
    Running running(running_);
    uint64_t requests_seen = 0;
    {
        ToolkitLock toolkit;
        carry_out_requests();
        requests_seen = arrange_requests_;
        place_copies();
    }
    packer_.clear();
    rebuild_now();
    // A request that came in after the requests were carried out (while the copies were placed or the
    // bed rebuilt) is still pending.
    if (arrange_requests_ == requests_seen) arrange_pending = false;
}

void BedModel::carry_out_requests() {
    // Each reload or delete may let the toolkit run (message boxes, progress windows), so no position in
    // the list is kept across one: the scan starts again until a whole pass finds no request. The bound
    // only guards against hooks that keep making new requests.
    for (size_t actions = 0; actions < 4 * entries_.size() + 1024;) {
        size_t i = 0;
        while (i < entries_.size() && !entries_[i]->reload_requested && !entries_[i]->delete_requested) ++i;
        if (i == entries_.size()) return;
        ++actions;
        ModelEntry& entry = *entries_[i];
        if (entry.reload_requested) {
            entry.reload_requested = false;
            entry.delete_requested = false;
            const std::vector<std::string> files = entry.file_names;
            if (hooks.reload_entry) {
                hooks.reload_entry(files, entry);
            } else {
                entry.setup(files, entry.copy_count, entry.height, {}, true);
            }
            continue;
        }
        std::unique_ptr<ModelEntry> removed = std::move(entries_[i]);
        entries_.erase(entries_.begin() + std::ptrdiff_t(i));
        if (hooks.entry_removed) hooks.entry_removed(*removed);
        removed.reset();
        if (show_map_on_select && hooks.extruder_map_visible && hooks.show_extruder_map &&
            hooks.extruder_map_visible()) {
            hooks.show_extruder_map(false);
        }
    }
}

void BedModel::place_copies() {
    packer_.clear();
    layout_size_x = layout_size_y = layout_size_z = 0;
    ArrangeWork work = collect_arrange_work(entries_);
    const int quality = std::clamp(packing_quality, 0, 2);
    const double q = 150.0 * (quality + 1);
    pack_raster_size = int(q);

    // The tallest copy, and the prime pillar's disc, which grows with it.
    for (const ModelEntry* entry : work.entries) layout_size_z = std::max(layout_size_z, entry->height);
    build_pillar_disc(layout_size_z, raft_margin, extrusion_width, extruders_in_use());
    const bool pillar_on_bed = pillar_mode == 1 || pillar_mode == 2;
    const bool pillar_fixed = fixed_pillar_position.z > 0;
    ModelEntry& pillar = *pillar_entry_;
    const Vector3d pillar_extent = pillar.geometry.bed_box_max - pillar.geometry.bed_box_min;

    const float margin_mm = copy_margin_mm(*this);
    const float bed_w = length_or_zero(bed_x), bed_h = length_or_zero(bed_y);
    const PackGrid grid = fit_pack_grid(
        GridRequest{work, q, margin_mm, bed_w, bed_h, pillar_on_bed ? &pillar_extent : nullptr});
    pack_cell_mm_ = grid.cell_mm;

    PackedEntries packed = add_copy_footprints(packer_, *this, work.entries, grid);
    add_pillar_footprint(packer_, *this, pillar, pillar_on_bed, grid, packed);
    const PackedSize size = pack_footprints(packer_, *this, grid, work.copies);
    layout_size_x = float(size.width) * grid.cell_mm;
    layout_size_y = float(size.height) * grid.cell_mm;

    ViewLock lock(view_mutex);
    write_placements(packer_, packed, pillar, pillar_fixed, grid.cell_mm, layout_size_x, layout_size_y);

    // Layout measure: the box of every copy's real footprint box, made symmetric about the bed centre so
    // that moving the layout within the spare bed space (Place X / Place Y) keeps it on the bed; on a round
    // bed every copy, grown by the margin, must lie inside the ellipse.
    if (pillar_on_bed && pillar_fixed) packed.entries.push_back(&pillar);
    const LayoutBox box = measure_layout(packed.entries, round_bed, bed_w, bed_h, margin_mm);
    layout_size_x = float(2 * std::max(-box.low.x, box.high.x) + 2 * margin_mm);
    layout_size_y = float(2 * std::max(-box.low.y, box.high.y) + 2 * margin_mm);
    layout_size_z = float(box.high.z - box.low.z);

    const bool fits_across =
        round_bed ? box.inside_round_bed : layout_size_x <= bed_w && layout_size_y <= bed_h;
    layout_fits = fits_across && layout_size_z + height_below_parts_mm(layer_thickness) <= bed_z;
}
