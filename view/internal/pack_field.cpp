#include "view/internal/pack_field.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// Window sums are filters before the exact cell test; this slack keeps rounding from rejecting a window
// whose sum equals the footprint's.
double sum_slack(double needed) {
    return 1e-3 + 1e-9 * std::fabs(needed);
}

// One cell's offset while its neighbours' offsets are tried; a neighbour wins only when strictly nearer.
struct BestOffset {
    float x;
    float y;
    float length_squared;
    bool changed = false;

    BestOffset(const float* ox, const float* oy, size_t cell)
        : x(ox[cell]), y(oy[cell]), length_squared(x * x + y * y) {}
    void consider(const float* ox, const float* oy, size_t from, float step_x, float step_y) {
        const float nx = ox[from] + step_x;
        const float ny = oy[from] + step_y;
        const float candidate = nx * nx + ny * ny;
        if (candidate < length_squared) {
            x = nx;
            y = ny;
            length_squared = candidate;
            changed = true;
        }
    }
    void store(float* ox, float* oy, size_t cell) const {
        if (!changed) return;
        ox[cell] = x;
        oy[cell] = y;
    }
};

// Propagates along one row from its left (step -1) or right (step +1) neighbour.
void sweep_row(float* ox, float* oy, size_t row, size_t w, bool from_left) {
    if (from_left) {
        for (size_t x = 1; x < w; ++x) {
            BestOffset best(ox, oy, row + x);
            best.consider(ox, oy, row + x - 1, -1, 0);
            best.store(ox, oy, row + x);
        }
        return;
    }
    for (size_t x = w - 1; x-- > 0;) {
        BestOffset best(ox, oy, row + x);
        best.consider(ox, oy, row + x + 1, 1, 0);
        best.store(ox, oy, row + x);
    }
}

// Sum of the field (clamped at 0) over columns [x, x + w) and rows [y, y + h), from the summed-area table.
struct AreaSums {
    const double* table;
    size_t stride;  // field width + 1
    double box(size_t x, size_t y, size_t w, size_t h) const {
        const double* top = table + y * stride + x;
        const double* bottom = top + h * stride;
        return bottom[w] - bottom[0] - top[w] + top[0];
    }
};

// The footprint's depth-weighted check at field window (x, y): column sums, row sums, then every cell
// with depth above 0 against the field. After a cell of depth D passes with clearance P the scan skips
// (P - D) / 2 cells: the clearance falls and the depth rises by at most one per cell, so those cells pass
// too. The skip stays below P, and no occupied or outside cell of the row lies closer than P, so the skip
// never jumps over an obstacle.
bool fits_at(const PackField& field, const AreaSums& sums, const PackFootprint& fp, bool half_turn,
             uint32_t x, uint32_t y, const std::vector<double>& row_sums,
             const std::vector<double>& column_sums) {
    const uint32_t w = fp.width;
    const uint32_t h = fp.height;
    for (uint32_t l = 0; l < w; ++l) {
        const double needed = column_sums[half_turn ? w - 1 - l : l];
        if (sums.box(x + l, y, 1, h) + sum_slack(needed) < needed) return false;
    }
    for (uint32_t n = 0; n < h; ++n) {
        const double needed = row_sums[half_turn ? h - 1 - n : n];
        if (sums.box(x, y + n, w, 1) + sum_slack(needed) < needed) return false;
    }
    for (uint32_t n = 0; n < h; ++n) {
        const float* field_row = field.cells.data() + size_t(y + n) * field.width + x;
        for (uint32_t column = 0; column < w;) {
            const float depth = oriented_depth(fp, half_turn, column, n);
            if (depth <= 0) {
                ++column;
                continue;
            }
            const float clearance = field_row[column];
            if (clearance < depth) return false;
            column += 1 + uint32_t((clearance - depth) * 0.5f);
        }
    }
    return true;
}

}  // namespace

void pack_distance_transform(float* offset_x, float* offset_y, uint32_t width, uint32_t height) {
    const size_t w = width;
    if (w == 0 || height == 0) return;
    float* ox = offset_x;
    float* oy = offset_y;
    // Top to bottom: from the row above and the left, then from the right.
    sweep_row(ox, oy, 0, w, true);
    sweep_row(ox, oy, 0, w, false);
    for (size_t y = 1; y < height; ++y) {
        const size_t row = y * w;
        {
            BestOffset best(ox, oy, row);
            best.consider(ox, oy, row - w, 0, -1);
            if (w > 1) best.consider(ox, oy, row - w + 1, 1, -1);
            best.store(ox, oy, row);
        }
        for (size_t x = 1; x + 1 < w; ++x) {
            const size_t i = row + x;
            BestOffset best(ox, oy, i);
            best.consider(ox, oy, i - w - 1, -1, -1);
            best.consider(ox, oy, i - w, 0, -1);
            best.consider(ox, oy, i - w + 1, 1, -1);
            best.consider(ox, oy, i - 1, -1, 0);
            best.store(ox, oy, i);
        }
        if (w > 1) {
            const size_t i = row + w - 1;
            BestOffset best(ox, oy, i);
            best.consider(ox, oy, i - w - 1, -1, -1);
            best.consider(ox, oy, i - w, 0, -1);
            best.consider(ox, oy, i - 1, -1, 0);
            best.store(ox, oy, i);
        }
        sweep_row(ox, oy, row, w, false);
    }
    // Bottom to top: from the right and the row below, then from the left.
    const size_t last = (size_t(height) - 1) * w;
    sweep_row(ox, oy, last, w, false);
    sweep_row(ox, oy, last, w, true);
    for (size_t y = height - 1; y-- > 0;) {
        const size_t row = y * w;
        if (w > 1) {
            const size_t i = row + w - 1;
            BestOffset best(ox, oy, i);
            best.consider(ox, oy, i + w - 1, -1, 1);
            best.consider(ox, oy, i + w, 0, 1);
            best.store(ox, oy, i);
        }
        for (size_t x = w - 1; x-- > 1;) {
            const size_t i = row + x;
            BestOffset best(ox, oy, i);
            best.consider(ox, oy, i + 1, 1, 0);
            best.consider(ox, oy, i + w - 1, -1, 1);
            best.consider(ox, oy, i + w, 0, 1);
            best.consider(ox, oy, i + w + 1, 1, 1);
            best.store(ox, oy, i);
        }
        {
            BestOffset best(ox, oy, row);
            if (w > 1) best.consider(ox, oy, row + 1, 1, 0);
            best.consider(ox, oy, row + w, 0, 1);
            if (w > 1) best.consider(ox, oy, row + w + 1, 1, 1);
            best.store(ox, oy, row);
        }
        sweep_row(ox, oy, row, w, true);
    }
}

void PackField::apply_clearance(float clearance_cells, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t box_w = x1 - x0;
    const uint32_t box_h = y1 - y0;
    const size_t n = size_t(box_w) * box_h;
    const float seed_below = clearance_cells > 0 ? -0.9f : -0.1f;
    const float far = float(box_w) + float(box_h) + 2.0f;
    offset_x_.resize(n);
    offset_y_.resize(n);
    bool any_seed = false;
    for (uint32_t r = 0; r < box_h; ++r) {
        const float* row = cells.data() + size_t(y0 + r) * width + x0;
        float* ox = offset_x_.data() + size_t(r) * box_w;
        float* oy = offset_y_.data() + size_t(r) * box_w;
        for (uint32_t c = 0; c < box_w; ++c) {
            const bool seed = row[c] <= seed_below;
            any_seed |= seed;
            ox[c] = seed ? 0.0f : far;
            oy[c] = ox[c];
        }
    }
    // Without seeds every distance exceeds what the border already allows.
    if (!any_seed) return;
    pack_distance_transform(offset_x_.data(), offset_y_.data(), box_w, box_h);
    for (uint32_t r = 0; r < box_h; ++r) {
        float* row = cells.data() + size_t(y0 + r) * width + x0;
        const float* ox = offset_x_.data() + size_t(r) * box_w;
        const float* oy = offset_y_.data() + size_t(r) * box_w;
        for (uint32_t c = 0; c < box_w; ++c) {
            if (row[c] <= 0) continue;
            const float distance = std::sqrt(ox[c] * ox[c] + oy[c] * oy[c]);
            row[c] = std::min(row[c], std::max(distance - clearance_cells, 0.0f));
        }
    }
}

float PackField::max_clearance() const {
    float largest = 0;
    for (float v : cells) largest = std::max(largest, v);
    return largest;
}

void rect_bed_field(PackField& field, uint32_t width, uint32_t height) {
    field.width = width;
    field.height = height;
    field.cells.resize(size_t(width) * height);
    for (uint32_t r = 0; r < height; ++r) {
        const uint32_t to_row_border = std::min(r + 1, height - r);
        float* row = field.cells.data() + size_t(r) * width;
        for (uint32_t j = 0; j < width; ++j) row[j] = float(std::min({j + 1, width - j, to_row_border}));
    }
}

void round_bed_field(PackField& field, uint32_t width, uint32_t height) {
    field.width = width;
    field.height = height;
    field.cells.assign(size_t(width) * height, float(width) + float(height));
    // With a = (H - 1 - 2r) / (H - 1) and b = (W - 1 - 2j) / (W - 1), a cell is outside when
    // a^2 + b^2 >= 1; compared in integers so cells exactly on the ellipse count as outside. A single
    // row or column sits on the centre line (a or b = 0). Fields hold fewer than 2^31 cells (the packer
    // keeps them far smaller), so (W - 1)(H - 1) < 2^31 and every sum of products below stays under 2^63.
    assert(uint64_t(width) * height < (uint64_t{1} << 31) && "pack field small enough for exact products");
    using Wide = int64_t;
    const Wide den_a = height > 1 ? Wide(height - 1) : Wide(1);
    const Wide den_b = width > 1 ? Wide(width - 1) : Wide(1);
    const Wide limit = den_a * den_a * den_b * den_b;
    for (uint32_t r = 0; r < height; ++r) {
        const Wide num_a = height > 1 ? Wide(height - 1) - 2 * Wide(r) : Wide(0);
        const Wide row_part = num_a * num_a * den_b * den_b;
        float* row = field.cells.data() + size_t(r) * width;
        for (uint32_t j = 0; j < width; ++j) {
            const Wide num_b = width > 1 ? Wide(width - 1) - 2 * Wide(j) : Wide(0);
            if (row_part + num_b * num_b * den_a * den_a >= limit) row[j] = kPackOutsideEllipse;
        }
    }
    field.apply_clearance(0.0f);
}

void stamp_footprint(PackField& field, const PackFootprint& fp, float clearance_cells, uint32_t& used_width,
                     uint32_t& used_height, bool spread_clearance) {
    // Only cells nearer to the new footprint than the largest clearance (plus the run's) can change.
    const float reach = spread_clearance ? field.max_clearance() + clearance_cells + 2.0f : 0.0f;
    const bool half_turn = (fp.turns & 2) != 0;
    uint32_t x0 = field.width, y0 = field.height, x1 = 0, y1 = 0;
    for (uint32_t r = 0; r < fp.height; ++r) {
        const int64_t fy = int64_t(fp.y) + r;
        for (uint32_t c = 0; c < fp.width; ++c) {
            if (oriented_depth(fp, half_turn, c, r) <= 0) continue;
            const int64_t fx = int64_t(fp.x) + c;
            assert(fx >= 0 && fy >= 0 && fx < field.width && fy < field.height && "stamp inside the field");
            if (fx < 0 || fy < 0 || fx >= field.width || fy >= field.height) continue;
            field.cells[size_t(fy) * field.width + size_t(fx)] = kPackOccupied;
            x0 = std::min(x0, uint32_t(fx));
            y0 = std::min(y0, uint32_t(fy));
            x1 = std::max(x1, uint32_t(fx + 1));
            y1 = std::max(y1, uint32_t(fy + 1));
        }
    }
    if (x1 == 0) return;
    used_width = std::max(used_width, x1);
    used_height = std::max(used_height, y1);
    if (!spread_clearance) return;
    const double grow = std::min(double(reach), double(field.width) + field.height);
    const auto lower = [&](uint32_t v) { return uint32_t(std::max(0.0, double(v) - grow)); };
    const auto upper = [&](uint32_t v) { return uint32_t(std::min(double(v) + grow, 4294967295.0)); };
    field.apply_clearance(clearance_cells, lower(x0), lower(y0), upper(x1), upper(y1));
}

void grow_field(bool round, PackField& field, uint32_t new_width, uint32_t new_height, float clearance_cells,
                PackField& spare) {
    if (round) {
        round_bed_field(spare, new_width, new_height);
    } else {
        rect_bed_field(spare, new_width, new_height);
    }
    const uint32_t dx = round ? grow_shift(field.width, new_width) : 0;
    const uint32_t dy = round ? grow_shift(field.height, new_height) : 0;
    const uint32_t keep_w = std::min(field.width, new_width);
    const uint32_t keep_h = std::min(field.height, new_height);
    for (uint32_t r = 0; r < keep_h; ++r) {
        for (uint32_t c = 0; c < keep_w; ++c) {
            if (field.at(c, r) < -0.5f) spare.cells[size_t(r + dy) * new_width + c + dx] = kPackOccupied;
        }
    }
    spare.apply_clearance(clearance_cells);
    std::swap(field, spare);
}

PackFootprint quarter_turned(const PackFootprint& fp) {
    PackFootprint turned = fp;
    turned.width = fp.height;
    turned.height = fp.width;
    turned.turns = 0;
    // Cell (c, r) of the turned raster is cell (r, height - 1 - c) of the stored one.
    for (uint32_t r = 0; r < turned.height; ++r) {
        for (uint32_t c = 0; c < turned.width; ++c) {
            turned.depth[size_t(r) * turned.width + c] = fp.depth[size_t(fp.height - 1 - c) * fp.width + r];
        }
    }
    return turned;
}

namespace {

// What the search needs of a footprint besides its raster: its deepest cell, its total depth (with the
// row and column sums left in the search buffers) and whether it reads the same half-turned.
struct FootprintProfile {
    float deepest = 0;
    uint32_t deepest_c = 0, deepest_r = 0;
    bool half_symmetric = true;
    double depth_total = 0;
};

FootprintProfile profile_footprint(const PackFootprint& fp, PlacementSearch& search) {
    const uint32_t w = fp.width;
    const uint32_t h = fp.height;
    search.row_sums.assign(h, 0.0);
    search.column_sums.assign(w, 0.0);
    FootprintProfile profile;
    for (uint32_t r = 0; r < h; ++r) {
        const float* depth_row = fp.depth.data() + size_t(r) * w;
        double row_total = 0;
        for (uint32_t c = 0; c < w; ++c) {
            const float d = depth_row[c];
            row_total += d;
            search.column_sums[c] += d;
            if (d > profile.deepest) {
                profile.deepest = d;
                profile.deepest_c = c;
                profile.deepest_r = r;
            }
            profile.half_symmetric &= d == oriented_depth(fp, true, c, r);
        }
        search.row_sums[r] = row_total;
    }
    for (double s : search.row_sums) profile.depth_total += s;
    return profile;
}

// The summed-area table of the field clamped at 0, built in the search buffers.
AreaSums field_area_sums(const PackField& field, PlacementSearch& search) {
    const uint32_t field_w = field.width;
    const uint32_t field_h = field.height;
    const size_t stride = size_t(field_w) + 1;
    search.area_sums.resize(stride * (size_t(field_h) + 1));
    std::fill_n(search.area_sums.begin(), stride, 0.0);
    for (uint32_t r = 0; r < field_h; ++r) {
        const float* field_row = field.cells.data() + size_t(r) * field_w;
        const double* above = search.area_sums.data() + size_t(r) * stride;
        double* below = search.area_sums.data() + size_t(r + 1) * stride;
        below[0] = 0;
        double running = 0;
        for (uint32_t c = 0; c < field_w; ++c) {
            running += std::max(field_row[c], 0.0f);
            below[c + 1] = above[c + 1] + running;
        }
    }
    return AreaSums{search.area_sums.data(), stride};
}

// Every window whose field holds enough clearance in all (and under the deepest cell, as stored or
// half-turned) is a candidate, given to `visit(score, position)` in order of position: nearer the centre
// of a round field, or further along the pull of a rectangular one, scores lower.
template <class Visit>
void visit_candidates(const PackField& field, const PackFootprint& fp, const FootprintProfile& profile,
                      const AreaSums& sums, bool try_half, bool round, Visit&& visit) {
    const uint32_t field_w = field.width;
    const uint32_t field_h = field.height;
    const uint32_t w = fp.width;
    const uint32_t h = fp.height;
    const uint32_t columns = field_w - w + 1;
    const uint32_t rows = field_h - h + 1;
    const double depth_total = profile.depth_total;
    const float deepest = profile.deepest;
    const double pull_scale = std::max(std::fabs(depth_total), 1.0);
    const double needed = depth_total - sum_slack(depth_total);
    // Where the deepest cell lands, as stored and half-turned: a window whose field there is shallower
    // than that depth cannot pass the cell test, so it is no candidate at all.
    const size_t deep_stored = size_t(profile.deepest_r) * field_w + profile.deepest_c;
    const size_t deep_half = size_t(h - 1 - profile.deepest_r) * field_w + (w - 1 - profile.deepest_c);
    for (uint32_t y = 0; y < rows; ++y) {
        const float* window_start = field.cells.data() + size_t(y) * field_w;
        for (uint32_t x = 0; x < columns; ++x) {
            if (deepest > 0 && window_start[x + deep_stored] < deepest &&
                !(try_half && window_start[x + deep_half] >= deepest)) {
                continue;
            }
            const double window = sums.box(x, y, w, h);
            if (window < needed) continue;
            double score;
            if (round) {
                const double cx = x + (double(w) - field_w) / 2;
                const double cy = y + (double(h) - field_h) / 2;
                score = std::sqrt(cx * cx + cy * cy) * pull_scale + window;
            } else {
                score = window - (y * double(fp.weight_y) + x * double(fp.weight_x)) * pull_scale;
            }
            visit(score, y * columns + x);
        }
    }
}

// The candidates in the search buffers.
void gather_candidates(const PackField& field, const PackFootprint& fp, const FootprintProfile& profile,
                       const AreaSums& sums, bool try_half, bool round, PlacementSearch& search) {
    auto& candidates = search.candidates;
    candidates.clear();
    candidates.reserve(size_t(field.width - fp.width + 1) * (field.height - fp.height + 1));
    visit_candidates(field, fp, profile, sums, try_half, round, [&](double score, uint32_t position) {
        candidates.push_back({score, position});
    });
}

// Whether candidate a is taken before b: lower score first, equal scores by lower row, then lower column
// (so that runs repeat exactly).
bool taken_before(const PlacementSearch::Candidate& a, const PlacementSearch::Candidate& b) {
    return a.score < b.score || (a.score == b.score && a.position < b.position);
}

// Tries fp at the candidate's window, as stored and (with `try_half`) half-turned; on success places fp
// there and returns the goodness, else 0.
double try_candidate(const PackField& field, const AreaSums& sums, PackFootprint& fp, bool try_half,
                     const PlacementSearch& search, uint32_t position) {
    const uint32_t w = fp.width;
    const uint32_t h = fp.height;
    const uint32_t columns = field.width - w + 1;
    const uint32_t x = position % columns;
    const uint32_t y = position / columns;
    for (int half = 0; half <= (try_half ? 1 : 0); ++half) {
        if (!fits_at(field, sums, fp, half != 0, x, y, search.row_sums, search.column_sums)) continue;
        fp.x = int(x);
        fp.y = int(y);
        fp.turns = half ? 2 : 0;
        const double goodness = (double(field.width) + field.height) * w * h - sums.box(x, y, w, h);
        return std::max(goodness, 1e-30);
    }
    return 0;
}

// Takes the candidates lowest score first (see taken_before) until one passes the cell test, as stored
// or half-turned; places fp there and returns the goodness, or 0 when none passes.
double take_first_fitting(const PackField& field, const AreaSums& sums, PackFootprint& fp, bool try_half,
                          PlacementSearch& search) {
    auto& candidates = search.candidates;
    const auto later = [](const PlacementSearch::Candidate& a, const PlacementSearch::Candidate& b) {
        return taken_before(b, a);
    };
    std::make_heap(candidates.begin(), candidates.end(), later);
    search.first_fitted = true;
    while (!candidates.empty()) {
        std::pop_heap(candidates.begin(), candidates.end(), later);
        const uint32_t position = candidates.back().position;
        candidates.pop_back();
        if (const double goodness = try_candidate(field, sums, fp, try_half, search, position); goodness > 0)
            return goodness;
        search.first_fitted = false;
    }
    return 0;
}

}  // namespace

double find_placement(const PackField& field, bool rotate, PackFootprint& fp, bool round,
                      PlacementSearch& search) {
    if (fp.width == 0 || fp.height == 0 || fp.width > field.width || fp.height > field.height) return 0;
    const FootprintProfile profile = profile_footprint(fp, search);
    // A raster that reads the same half-turned gives the same answer twice: try it once.
    const bool try_half = rotate && !profile.half_symmetric;
    const AreaSums sums = field_area_sums(field, search);
    // While the candidate taken first fits, it is found and tried before all of them are stored and
    // ordered (which a large field makes costly); when it does not fit, the ordered search repeats it.
    if (search.first_fitted) {
        bool any = false;
        PlacementSearch::Candidate first{0, 0};
        visit_candidates(field, fp, profile, sums, try_half, round, [&](double score, uint32_t position) {
            const PlacementSearch::Candidate candidate{score, position};
            if (!any || taken_before(candidate, first)) first = candidate;
            any = true;
        });
        if (!any) return 0;
        if (const double goodness = try_candidate(field, sums, fp, try_half, search, first.position);
            goodness > 0)
            return goodness;
    }
    gather_candidates(field, fp, profile, sums, try_half, round, search);
    return take_first_fitting(field, sums, fp, try_half, search);
}

float diagonal_layout(std::vector<PackFootprint>& footprints, const std::vector<size_t>& order,
                      uint32_t& width, uint32_t& height, bool rotate, float clearance_cells) {
    // The target shape: width div height, as the field would have had; a zero height counts as one row.
    const double ratio = double(width / std::max<uint32_t>(height, 1));
    const int64_t step = int64_t(std::min(std::trunc(double(clearance_cells)), double(INT_MAX)));
    int64_t cx = 0;
    int64_t cy = 0;
    bool first = true;
    for (size_t index : order) {
        PackFootprint& fp = footprints[index];
        if (!first) {
            cx += step;
            cy += step;
        }
        first = false;
        fp.x = saturate_to_int(cx);
        fp.y = saturate_to_int(cy);
        fp.turns = 0;
        const int64_t w = fp.width;
        const int64_t h = fp.height;
        // Integer divisions in 64 bits: footprints are at least 3 cells, so no divisor is 0.
        const double as_stored = std::fabs(double((cx + w) / (cy + h)) - ratio);
        const double turned = std::fabs(double((cx + h) / (cy + w)) - ratio);
        if (rotate && as_stored > turned) {
            fp.turns = 1;
            cx += h;
            cy += w;
        } else {
            cx += w;
            cy += h;
        }
    }
    width = uint32_t(std::min<int64_t>(cx, UINT32_MAX));
    height = uint32_t(std::min<int64_t>(cy, UINT32_MAX));
    return float(width) * float(height);
}
