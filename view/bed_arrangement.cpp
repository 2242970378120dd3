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
                entry.slice_current = false;
                entry.layer_paths.clear();
                entry.layers.clear();
                entry.layer_extruder_order.clear();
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

    // The work list: the entries with copies, in list order.
    std::vector<ModelEntry*> work;
    uint64_t copies = 0;
    double area = 0;
    for (const auto& entry : entries_) {
        if (entry->copy_count == 0) {
            entry->placements.clear();
            continue;
        }
        work.push_back(entry.get());
        copies += entry->copy_count;
        const Vector3d extent = entry->geometry.bed_box_max - entry->geometry.bed_box_min;
        area += extent.x * extent.y * double(entry->copy_count);
    }

    // Cell size: the copies' boxes cover about q x q cells.
    const int quality = std::clamp(packing_quality, 0, 2);
    const double q = 150.0 * (quality + 1);
    pack_raster_size = int(q);
    float s = area > q * q * 0.01 && std::isfinite(area) ? float(std::sqrt(area / (q * q))) : kSmallestCellMm;

    // The tallest copy, and the prime pillar's disc, which grows with it.
    for (const ModelEntry* entry : work) layout_size_z = std::max(layout_size_z, entry->height);
    build_pillar_disc(layout_size_z, raft_margin, extrusion_width, extruders_in_use());
    const bool pillar_on_bed = pillar_mode == 1 || pillar_mode == 2;
    ModelEntry& pillar = *pillar_entry_;
    const Vector3d pillar_extent = pillar.geometry.bed_box_max - pillar.geometry.bed_box_min;

    // Margin around each copy (mm), for support, brim, raft and the prime walls.
    float margin_mm = std::max(length_or_zero(support_inflate), length_or_zero(brim_extent));
    if (raft_style > 0) margin_mm = std::max(margin_mm, length_or_zero(raft_margin));
    if (pillar_mode > 2) margin_mm += length_or_zero(pack_gap);
    const float bed_w = length_or_zero(bed_x), bed_h = length_or_zero(bed_y);

    // Large beds or long parts with small cells would need fields or rasters beyond the packer's limits (a
    // run that cannot build its field places nothing) or take long to search: the cells grow until the
    // whole-bed field leaves room to grow and every raster fits.
    uint32_t margin = 0, bed_w_cells = 0, bed_h_cells = 0;
    for (int coarser = 0;; ++coarser) {
        margin = whole_cells((margin_mm + 0.99) / s + 2);
        bed_w_cells = whole_cells(std::max(bed_w / s - 1, 2.1f));
        bed_h_cells = whole_cells(std::max(bed_h / s - 1, 2.1f));
        uint64_t field_w = bed_w_cells, field_h = bed_h_cells, largest = 0;
        auto widen = [&](double extent_x, double extent_y) {
            const uint64_t w = raster_cells(extent_x, s) + 2 * (uint64_t(margin) + 1);
            const uint64_t h = raster_cells(extent_y, s) + 2 * (uint64_t(margin) + 1);
            field_w = std::max(field_w, std::max(w, h));
            field_h = std::max(field_h, std::max(w, h));
            largest = std::max(largest, w * h);
        };
        for (const ModelEntry* entry : work) {
            const Vector3d extent = entry->geometry.bed_box_max - entry->geometry.bed_box_min;
            widen(extent.x, extent.y);
        }
        if (pillar_on_bed) widen(std::trunc(pillar_extent.x + 1), std::trunc(pillar_extent.y + 1));
        if ((field_w * field_h <= kLargestBedField && largest <= kMaxPackFootprintCells) || coarser > 200)
            break;
        s *= 1.25f;
    }

    pack_cell_mm_ = s;

    // Footprints, one per copy of every entry not fixed in place.
    std::vector<std::vector<long>> footprint_of(work.size());
    for (size_t i = 0; i < work.size(); ++i) {
        ModelEntry& entry = *work[i];
        entry.geometry.footprint_bitmap(s, entry.footprint_width, entry.footprint_height,
                                        entry.footprint_bits, false);
        if (entry.fixed_placement) continue;
        const int origin_column = origin_cell(-entry.geometry.bed_box_min.x, s);
        const int origin_row = origin_cell(-entry.geometry.bed_box_min.y, s);
        const float priority = diagonal_pack ? entry.height : 0.0f;
        long first = -1;
        for (uint32_t copy = 0; copy < entry.copy_count; ++copy) {
            bool added = false;
            if (first >= 0) {
                added = packer_.add_copy(size_t(first));
            } else {
                added =
                    packer_.add_footprint(uint32_t(std::max(entry.footprint_width, 0)),
                                          uint32_t(std::max(entry.footprint_height, 0)), entry.footprint_bits,
                                          margin, origin_column, origin_row, priority, pack_direction);
                if (added) first = long(packer_.size() - 1);
            }
            footprint_of[i].push_back(added ? long(packer_.size() - 1) : -1);
        }
    }

    // The prime pillar's copy on the bed in the two pillar modes: a disc packed before every part.
    pillar.placements.clear();
    pillar.copy_count = 0;
    if (pillar_on_bed) {
        pillar.copy_count = 1;
        if (fixed_pillar_position.z > 0) {
            pillar.placements = {whole_mm(fixed_pillar_position.x), whole_mm(fixed_pillar_position.y), 0};
        } else {
            const uint32_t w = whole_cells(std::trunc(pillar_extent.x + 1) / s + 1);
            const uint32_t h = whole_cells(std::trunc(pillar_extent.y + 1) / s + 1);
            bool added = false;
            if (uint64_t(w) * h <= kMaxPackFootprintCells) {
                const std::vector<uint8_t> bits = pillar_raster(w, h);
                added = packer_.add_footprint(
                    w, h, bits, margin, origin_cell(-pillar.geometry.bed_box_min.x, s),
                    origin_cell(-pillar.geometry.bed_box_min.y, s), kPillarPriority, pack_direction);
            }
            work.push_back(&pillar);
            footprint_of.push_back({added ? long(packer_.size() - 1) : -1});
        }
    }

    // Packing: growing shares of the bed without growth, then the whole bed with growth.
    const bool rotate = auto_rotate && copies >= 2;
    const float clearance = length_or_zero(nozzle_clearance) / s;
    uint32_t width = 0, height = 0;
    float result = 0;
    for (uint32_t k = 1; k <= 4 && result == 0; ++k) {
        width = k * bed_w_cells / 4;
        height = k * bed_h_cells / 4;
        result = packer_.arrange_footprints(round_bed, width, height, k == 4 ? kGrowth : 0.0f, rotate,
                                            clearance, diagonal_pack, false);
    }
    auto packer_fits = [&] { return result != 0 && width * s <= bed_w && height * s <= bed_h; };
    if (!packer_fits()) {
        bool placed = false;
        if (!rotate && auto_rotate) {
            // A single copy may turn when it does not fit unturned.
            width = bed_w_cells;
            height = bed_h_cells;
            result = packer_.arrange_footprints(round_bed, width, height, kGrowth, true, clearance,
                                                diagonal_pack, false);
            placed = packer_fits();
        }
        if (!placed) {
            // Largest footprint first (the pillar loses its first place).
            width = bed_w_cells;
            height = bed_h_cells;
            result = packer_.arrange_footprints(round_bed, width, height, kGrowth, auto_rotate, clearance,
                                                diagonal_pack, true);
        }
    }
    layout_size_x = float(width) * s;
    layout_size_y = float(height) * s;

    ViewLock lock(view_mutex);
    // Write-back: the packed layout is centred on the bed.
    for (size_t i = 0; i < work.size(); ++i) {
        ModelEntry& entry = *work[i];
        if (entry.fixed_placement || (&entry == &pillar && fixed_pillar_position.z > 0)) continue;
        std::vector<int32_t> placements;
        for (long index : footprint_of[i]) {
            const PackPlacement place = index >= 0 ? packer_.placement(size_t(index)) : PackPlacement{};
            double x = 0, y = 0;
            if (packer_.size() != 1) {
                x = 0.5 - layout_size_x / 2.0 + double(place.x) * s;
                y = 0.5 - layout_size_y / 2.0 + double(place.y) * s;
            }
            placements.insert(placements.end(), {whole_mm(x), whole_mm(y), place.turns});
        }
        entry.placements = std::move(placements);
    }

    // Layout measure: the box of every copy's real footprint box, made symmetric about the bed centre so
    // that moving the layout within the spare bed space (Place X / Place Y) keeps it on the bed; on a round
    // bed every copy, grown by the margin, must lie inside the ellipse.
    if (pillar_on_bed && fixed_pillar_position.z > 0) work.push_back(&pillar);
    Vector3d low, high;
    bool inside_round_bed = true;
    for (ModelEntry* entry : work) {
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
            low = low.min(Vector3d(std::min(x0, x1) + px, std::min(y0, y1) + py, 0));
            high = high.max(Vector3d(std::max(x0, x1) + px, std::max(y0, y1) + py, mesh.bed_box_max.z));
            for (auto [hx, hy] : hull) {
                turn_point(turns, hx, hy);
                if (ellipse_inside_distance(hx + px, hy + py, bed_w / 2.0, bed_h / 2.0) < margin_mm)
                    inside_round_bed = false;
            }
        }
    }
    layout_size_x = float(2 * std::max(-low.x, high.x) + 2 * margin_mm);
    layout_size_y = float(2 * std::max(-low.y, high.y) + 2 * margin_mm);
    layout_size_z = float(high.z - low.z);

    const PrinterProfile& printer = current_printer_profile();
    const SupportProfile& support = current_support_profile();
    float extra_height = printer.bed_offset_z_mm + printer.bed_roughness_mm;
    if (support.raft_mode > 1) {
        // A percent-coded (negative) style thickness is taken as the snapshot resolved it.
        const float style_layer = current_style_profile().layer_thickness_mm;
        const float interface_layer = style_layer >= 0 ? style_layer : layer_thickness;
        extra_height += support.raft_hi_thick_mm + support.raft_lo_thick_mm +
                        float(support.raft_interface_layers) * interface_layer + support.first_Z_gap_mm;
        if (support.raft_mode == 3) extra_height += 0.25f;
    }
    const bool fits_across = round_bed ? inside_round_bed : layout_size_x <= bed_w && layout_size_y <= bed_h;
    layout_fits = fits_across && layout_size_z + extra_height <= bed_z;
}
