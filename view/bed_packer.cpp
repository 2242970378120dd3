#include "view/bed_packer.h"

#include <algorithm>
#include <cmath>

#include "view/internal/pack_field.h"

namespace {

bool raster_bit(std::span<const uint8_t> bits, uint64_t index) {
    return (bits[size_t(index >> 3)] >> (index & 7)) & 1;
}

// Fills `depth` and `max_depth` of a footprint whose grids hold seeds at the model's cells: every cell
// within margin + 0.1 of the model is inside, and its depth is the distance to the nearest outside cell.
// Returns the sum of all depths.
double compute_depths(PackFootprint& fp, uint32_t margin_cells, std::vector<float>& offset_x,
                      std::vector<float>& offset_y) {
    const float far = float(fp.width) + float(fp.height);
    pack_distance_transform(offset_x.data(), offset_y.data(), fp.width, fp.height);
    const double reach = double(margin_cells) + 0.1;
    const double reach_squared = reach * reach;
    for (size_t i = 0; i < offset_x.size(); ++i) {
        const double length_squared = double(offset_x[i]) * offset_x[i] + double(offset_y[i]) * offset_y[i];
        const float start = length_squared > reach_squared ? 0.0f : far;
        offset_x[i] = start;
        offset_y[i] = start;
    }
    pack_distance_transform(offset_x.data(), offset_y.data(), fp.width, fp.height);

    fp.depth.resize(offset_x.size());
    double depth_total = 0;
    fp.max_depth = 0;
    for (size_t i = 0; i < offset_x.size(); ++i) {
        const float depth = std::sqrt(offset_x[i] * offset_x[i] + offset_y[i] * offset_y[i]);
        fp.depth[i] = depth;
        depth_total += depth;
        if (depth > fp.max_depth) fp.max_depth = depth;
    }
    return depth_total;
}

// A field run: where it packs (the field and search buffers), its clearance and the used extent.
struct FieldRun {
    bool round;
    float clearance;
    PackField& field;
    PlacementSearch& search;
    uint32_t used_width = 0;
    uint32_t used_height = 0;

    // Places fp, or its quarter-turned copy when that fits better; false when neither fits. After the
    // `last` footprint the field's free cells are not searched again: they keep their clearance as it was.
    bool place(PackFootprint& fp, PackFootprint* turned, bool rotate, bool last) {
        const double stored = find_placement(field, rotate, fp, round, search);
        const double quarter = turned ? find_placement(field, rotate, *turned, round, search) : 0.0;
        if (std::max(stored, quarter) <= 0) return false;
        if (stored >= quarter) {
            stamp_footprint(field, fp, clearance, used_width, used_height, !last);
            return true;
        }
        fp.x = turned->x;
        fp.y = turned->y;
        fp.turns = turned->turns + 1;
        stamp_footprint(field, *turned, clearance, used_width, used_height, !last);
        return true;
    }
};

// The footprints' indices in packing order: by size key or by priority key, ties in the order added.
std::vector<size_t> packing_order(const std::vector<PackFootprint>& footprints, bool size_keys) {
    std::vector<size_t> order(footprints.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const PackFootprint& fa = footprints[a];
        const PackFootprint& fb = footprints[b];
        return size_keys ? fa.size_key < fb.size_key : fa.priority_key < fb.priority_key;
    });
    return order;
}

// The field a run starts with (cells), and the shape a growing field keeps.
struct FieldShape {
    uint32_t width = 0, height = 0;
    uint64_t aspect_w = 0, aspect_h = 0;
};

// The requested field; a growing one is first widened to take every footprint (turned across when
// `rotate` lets it lie along the field's longer side). A zero side of the shape takes the widened field's.
FieldShape starting_field(const std::vector<PackFootprint>& footprints, uint32_t width, uint32_t height,
                          bool rotate, bool grows) {
    FieldShape shape{width, height, 0, 0};
    if (grows) {
        for (const PackFootprint& fp : footprints) {
            const bool across = rotate && ((fp.width > fp.height) != (width > height));
            shape.width = std::max(shape.width, across ? fp.height : fp.width);
            shape.height = std::max(shape.height, across ? fp.width : fp.height);
        }
    }
    shape.aspect_w = width ? width : shape.width;
    shape.aspect_h = height ? height : shape.height;
    return shape;
}

// How a growing run enlarges its field: the shape it keeps, the cells per unit of footprint depth a step
// adds, and the size the next step starts from.
struct FieldGrowth {
    uint64_t aspect_w = 0, aspect_h = 0;
    float growth = 0;
    uint32_t next_w = 0, next_h = 0;

    // Cells added per step for fp, at most the field's own size so that a huge growth stays bounded.
    uint32_t step(const PackFootprint& fp, uint32_t size) const {
        const double cells = std::trunc(2.0 * growth * fp.max_depth + 1.0);
        return uint32_t(std::clamp(cells, 1.0, double(std::max<uint32_t>(size, 1))));
    }
};

// Grows the run's field by one step for fp, along the side that keeps it nearer its shape (a round field
// moves every footprint by its centring shift). False, leaving the field, when it would exceed
// kMaxPackFieldCells.
bool grow_run_field(FieldRun& run, FieldGrowth& growth, const PackFootprint& fp,
                    std::vector<PackFootprint>& footprints, PackField& spare) {
    // The field never shrinks, so every step gives more room.
    uint32_t& next_w = growth.next_w;
    uint32_t& next_h = growth.next_h;
    next_w = std::max(next_w, run.field.width);
    next_h = std::max(next_h, run.field.height);
    bool widen;
    if (run.round) {
        widen = uint64_t(next_w) * growth.aspect_h < uint64_t(next_h) * growth.aspect_w;
    } else {
        widen = growth.aspect_h * run.used_width < growth.aspect_w * run.used_height;
    }
    if (widen) {
        next_w += growth.step(fp, next_w);
    } else {
        next_h += growth.step(fp, next_h);
    }
    if (uint64_t(next_w) * next_h > kMaxPackFieldCells) return false;
    if (run.round) {
        const uint32_t dx = grow_shift(run.field.width, next_w);
        const uint32_t dy = grow_shift(run.field.height, next_h);
        for (PackFootprint& other : footprints) {
            other.x += int(dx);
            other.y += int(dy);
        }
        run.used_width += dx;
        run.used_height += dy;
    }
    grow_field(run.round, run.field, next_w, next_h, run.clearance, spare);
    return true;
}

// The box of the occupied cells of a field, columns [min_x, max_x) and rows [min_y, max_y); max_x is 0
// when no cell is occupied.
struct OccupiedBox {
    uint32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

OccupiedBox occupied_box(const PackField& field) {
    OccupiedBox box{field.width, field.height, 0, 0};
    for (uint32_t r = 0; r < field.height; ++r) {
        for (uint32_t c = 0; c < field.width; ++c) {
            if (field.at(c, r) >= -0.5f) continue;
            box.min_x = std::min(box.min_x, c);
            box.min_y = std::min(box.min_y, r);
            box.max_x = std::max(box.max_x, c + 1);
            box.max_y = std::max(box.max_y, r + 1);
        }
    }
    return box;
}

}  // namespace

int pack_direction_bits(int code, int current_bits) {
    if (code < -999) return current_bits;
    static constexpr int kBitsByCode[8] = {
        kPackPullPlusY,  kPackPullPlusX | kPackPullPlusY,   kPackPullPlusX,  kPackPullPlusX | kPackPullMinusY,
        kPackPullMinusY, kPackPullMinusX | kPackPullMinusY, kPackPullMinusX, kPackPullMinusX | kPackPullPlusY,
    };
    // Unsigned arithmetic: (code + 20) mod 8 without overflow for any int.
    return kBitsByCode[(unsigned(code) + 20u) & 7u];
}

BedPacker::BedPacker() = default;
BedPacker::~BedPacker() = default;
BedPacker::BedPacker(BedPacker&&) noexcept = default;
BedPacker& BedPacker::operator=(BedPacker&&) noexcept = default;

void BedPacker::clear() {
    footprints_.clear();
    footprints_.shrink_to_fit();
    workspace_.reset();
    crop_x_ = 0;
    crop_y_ = 0;
}

bool BedPacker::add_copy(size_t index) {
    if (index >= footprints_.size()) return false;
    PackFootprint copy = footprints_[index];
    footprints_.push_back(std::move(copy));
    return true;
}

bool BedPacker::add_footprint(uint32_t w, uint32_t h, std::span<const uint8_t> bits, uint32_t margin_cells,
                              int origin_column, int origin_row, float priority, int direction_bits) {
    const uint64_t model_cells = uint64_t(w) * h;
    if (model_cells == 0 || uint64_t(bits.size()) * 8 < model_cells) return false;
    const uint64_t border = uint64_t(margin_cells) + 1;
    const uint64_t raster_w = w + 2 * border;
    const uint64_t raster_h = h + 2 * border;
    if (raster_w > kMaxPackFootprintCells || raster_h > kMaxPackFootprintCells ||
        raster_w * raster_h > kMaxPackFootprintCells) {
        return false;
    }

    PackFootprint fp;
    fp.width = uint32_t(raster_w);
    fp.height = uint32_t(raster_h);
    const size_t cells = size_t(raster_w * raster_h);
    const float far = float(raster_w) + float(raster_h);
    std::vector<float> offset_x(cells, far);
    std::vector<float> offset_y(cells, far);
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c) {
            if (!raster_bit(bits, uint64_t(r) * w + c)) continue;
            const size_t i = size_t(r + border) * raster_w + size_t(c + border);
            offset_x[i] = 0;
            offset_y[i] = 0;
        }
    }
    const double depth_total = compute_depths(fp, margin_cells, offset_x, offset_y);
    fp.size_key = -float(double(model_cells) + depth_total);
    fp.priority_key = (priority != 0 && !std::isnan(priority)) ? priority : fp.size_key;
    fp.origin_x = saturate_to_int(int64_t(border) + origin_column);
    fp.origin_y = saturate_to_int(int64_t(border) + origin_row);
    fp.weight_x = (direction_bits & kPackPullPlusX)    ? 1.0f
                  : (direction_bits & kPackPullMinusX) ? -1.0f
                                                       : 0.0f;
    fp.weight_y = (direction_bits & kPackPullPlusY)    ? 1.0f
                  : (direction_bits & kPackPullMinusY) ? -1.0f
                                                       : 0.0f;
    footprints_.push_back(std::move(fp));
    return true;
}

PackPlacement BedPacker::placement(size_t index) const {
    if (index >= footprints_.size()) return {};
    const PackFootprint& fp = footprints_[index];
    const int64_t x = fp.x;
    const int64_t y = fp.y;
    const int64_t b = fp.origin_x;
    const int64_t o = fp.origin_y;
    const int64_t w = fp.width;
    const int64_t h = fp.height;
    switch (fp.turns & 3) {
        case 1:
            return {saturate_to_int(x + h - 1 - o), saturate_to_int(y + b), 1};
        case 2:
            return {saturate_to_int(x + w - 1 - b), saturate_to_int(y + h - 1 - o), 2};
        case 3:
            return {saturate_to_int(x + o), saturate_to_int(y + w - 1 - b), 3};
        default:
            return {saturate_to_int(x + b), saturate_to_int(y + o), 0};
    }
}

float BedPacker::arrange_footprints(bool round, uint32_t& width, uint32_t& height, float growth, bool rotate,
                                    float clearance_cells, bool diagonal, bool size_keys) {
    crop_x_ = 0;
    crop_y_ = 0;
    if (footprints_.empty()) return 0;
    const std::vector<size_t> order = packing_order(footprints_, size_keys);
    // A negative clearance would let footprints overlap.
    const float clearance = (clearance_cells > 0 && std::isfinite(clearance_cells)) ? clearance_cells : 0.0f;
    if (diagonal) return diagonal_layout(footprints_, order, width, height, rotate, clearance);

    const bool grows = growth > 0;
    const FieldShape shape = starting_field(footprints_, width, height, rotate, grows);
    if (uint64_t(shape.width) * shape.height > kMaxPackFieldCells) return 0;

    if (!workspace_) workspace_ = std::make_unique<PackWorkspace>();
    FieldRun run{round, clearance, workspace_->field, workspace_->search, shape.width, shape.height};
    if (round) {
        round_bed_field(run.field, shape.width, shape.height);
    } else {
        rect_bed_field(run.field, shape.width, shape.height);
    }
    FieldGrowth field_growth{shape.aspect_w, shape.aspect_h, growth, shape.width, shape.height};
    PackFootprint turned;
    for (size_t index : order) {
        PackFootprint& fp = footprints_[index];
        const bool last = index == order.back();
        // A raster that reads the same quarter-turned would only repeat the search.
        bool try_quarter = false;
        if (rotate) {
            turned = quarter_turned(fp);
            try_quarter = turned.width != fp.width || turned.depth != fp.depth;
        }
        while (!run.place(fp, try_quarter ? &turned : nullptr, rotate, last)) {
            if (!grows || !grow_run_field(run, field_growth, fp, footprints_, workspace_->spare)) {
                width = run.field.width;
                height = run.field.height;
                return 0;
            }
        }
        field_growth.next_w = run.used_width;
        field_growth.next_h = run.used_height;
    }
    // Crop to the occupied box.
    const PackField& field = run.field;
    const OccupiedBox box = occupied_box(field);
    if (box.max_x == 0) {
        // Nothing occupies a cell (all footprints empty): the layout keeps the field's size.
        width = field.width;
        height = field.height;
        return float(width) * float(height);
    }
    for (PackFootprint& fp : footprints_) {
        fp.x -= int(box.min_x);
        fp.y -= int(box.min_y);
    }
    crop_x_ = int(box.min_x);
    crop_y_ = int(box.min_y);
    width = box.max_x - box.min_x;
    height = box.max_y - box.min_y;
    return float(width) * float(height);
}
