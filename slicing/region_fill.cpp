/*
 * Fills the areas of a field grid, the cells at or below a threshold, inside a box. A spacing
 * below 2 cells gives the solid zigzag fill; otherwise the wave line fill is used. Lines run along
 * the rows, or along the columns through transposed copies whose points are swapped back. For the
 * solid fill, a row-major scan starts a scanline flood at each inside cell not yet filled. The
 * flood marks its cells as threshold + 1 and returns the area as spans in the order it reached
 * them. emit_zigzags chains those spans into polylines, filed under the region id that
 * flood_region reads from the region grid.
 */
#include "slicing/region_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "slicing/wave_fill.h"

namespace {

// A pending flood start: the cell, and 1 when the fill reached it going towards smaller rows, so
// that side is pushed last and popped first.
struct Seed {
    int x;
    int y;
    int toward_smaller_rows;
};

// Where the field crosses the threshold between position `at` (value a) and `at` + 1 (value b); the
// middle when the two values give no crossing (equal, or not numbers).
float crossing(float at, float a, float b, float threshold) {
    // Linear interpolation: with threshold 0, a = -0.5 and b = 1.5, the fraction is -0.5 / -2 =
    // 0.25, giving at + 0.25. When a == b the fraction is not finite and the result falls to the
    // middle.
    const float f = (a - threshold) / (a - b);
    if (!std::isfinite(f)) return at + 0.5f;
    return at + std::clamp(f, 0.0f, 1.0f);
}

// Clips the box to a grid of `height` rows of `width` cells; false when nothing is left.
bool clip_box(int width, int height, int& x0, int& x1, int& y0, int& y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
    return x0 <= x1 && y0 <= y1;
}

// Each popped seed is widened left to its run's first inside cell, then scanned right. The scan
// marks the run's cells and notes where each inside run of the rows above and below begins; those
// notes become the next seeds. Marked cells fail `inside`, so no run is scanned twice.
int flood(int start_x, int start_y, int start_direction, std::vector<float>& field, int width,
          float threshold, int x0, int x1, int y0, int y1, std::vector<FillSpan>& spans,
          std::vector<Seed>& stack) {
    const size_t w = static_cast<size_t>(width);
    auto value = [&](int x, int y) -> float& {
        return field[static_cast<size_t>(x) + static_cast<size_t>(y) * w];
    };
    auto inside = [&](int x, int y) { return value(x, y) <= threshold; };
    const float filled = threshold + 1.0f;
    std::vector<int> seeds_above, seeds_below;  // rows y - 1 and y + 1
    stack.clear();
    stack.push_back({start_x, start_y, start_direction});
    while (!stack.empty()) {
        const Seed seed = stack.back();
        stack.pop_back();
        int x = seed.x;
        const int y = seed.y;
        if (!inside(x, y)) continue;
        while (x > x0 && inside(x - 1, y)) --x;
        // A run cut off by the box's left edge starts exactly at x0; otherwise it starts at the
        // crossing between the outside cell x - 1 and the first inside cell.
        const float start =
            x == x0 ? static_cast<float>(x0) : crossing(x - 1.0f, value(x - 1, y), value(x, y), threshold);

        seeds_above.clear();
        seeds_below.clear();
        bool run_above = false, run_below = false;
        float end = static_cast<float>(x1);
        for (;; ++x) {
            if (y > y0) {
                const bool in = inside(x, y - 1);
                if (in && !run_above) seeds_above.push_back(x);
                run_above = in;
            }
            if (y < y1) {
                const bool in = inside(x, y + 1);
                if (in && !run_below) seeds_below.push_back(x);
                run_below = in;
            }
            const float here = value(x, y);
            value(x, y) = filled;
            if (x == x1) break;  // the box edge: the span ends exactly there
            if (!inside(x + 1, y)) {
                end = crossing(static_cast<float>(x), here, value(x + 1, y), threshold);
                break;
            }
        }
        spans.push_back({y, start, std::max(start, end)});

        // The stack pops the last seed first. Left in order, the next row's rightmost run comes
        // first, which suits an odd row because its zigzag leg ends on the right. Reversed on even
        // rows, whose leg ends on the left, the leftmost run comes first, so each span starts near
        // the previous leg's end.
        if (y % 2 == 0) {
            std::reverse(seeds_above.begin(), seeds_above.end());
            std::reverse(seeds_below.begin(), seeds_below.end());
        }
        auto push_below = [&] {
            for (const int sx : seeds_below) stack.push_back({sx, y + 1, 0});
        };
        auto push_above = [&] {
            for (const int sx : seeds_above) stack.push_back({sx, y - 1, 1});
        };
        // The side the fill came from is pushed first and popped last, so the fill keeps its
        // direction and only turns back once that side is exhausted.
        if (seed.toward_smaller_rows != 0) {
            push_below();
            push_above();
        } else {
            push_above();
            push_below();
        }
    }
    return static_cast<int>(spans.size());
}

// Joins the spans of one flood into zigzag polylines and appends them to `out`.
void emit_zigzags(const std::vector<FillSpan>& spans, int owner_key, int region, RegionPathMap& out) {
    // One path is reused as the buffer: emit copies it into the region's list when it has two
    // points and is at least 0.25 cells long, then clears its points for the next chain.
    ToolPath path;
    path.owner_key = owner_key;
    path.type = PathType::Solid;
    path.region_id = region;
    std::vector<float>& points = path.points;
    auto emit = [&] {
        if (points.size() >= 4 && path.length_at_least(0.25f)) out[region].push_back(path);
        points.clear();
    };
    for (size_t k = 0; k < spans.size(); ++k) {
        const FillSpan& span = spans[k];
        const bool odd = span.row % 2 != 0;
        float inset = 0.15f;
        bool chained = true;
        if (k > 0) {
            const FillSpan& before = spans[k - 1];
            const float dx = odd ? span.x0 - before.x0 : span.x1 - before.x1;
            // A span chains only onto the row directly before it, and only when the entry ends are
            // within 3 columns. The inset grows with the length of the connecting step: dx = 0
            // gives 0.15 and dx = 3 gives 0.15 * sqrt(10) ≈ 0.47. Otherwise the chain is emitted
            // and a new one starts with an inset of 0. The first span stays chained at 0.15.
            if (std::abs(span.row - before.row) == 1 && std::fabs(dx) <= 3.0f) {
                inset = 0.15f * std::sqrt(dx * dx + 1.0f);
            } else {
                emit();
                inset = 0.0f;
                chained = false;
            }
        }
        if (chained) {
            // Inwards is towards larger x at a left end (odd rows enter there) and towards smaller
            // x at a right end (even rows), hence the sign.
            if (!odd) inset = -inset;
            const float f = std::fabs(inset);
            // The previous leg's end point moves inwards by the same inset. If the last two points
            // are no more than the inset apart in x, the last point is dropped instead, so the leg
            // cannot reverse.
            if (points.size() >= 4) {
                float& last = points[points.size() - 2];
                const float before = points[points.size() - 4];
                if (std::fabs(last - before) > f) {
                    last += inset;
                } else {
                    points.resize(points.size() - 2);
                }
            }
        }
        const float f = std::fabs(inset);
        const float row = static_cast<float>(span.row);
        // A span no wider than the inset gets only its end point, so a sliver does not produce a
        // leg running backwards.
        const bool wide = std::fabs(span.x1 - span.x0) > f;
        if (odd) {
            if (wide) points.insert(points.end(), {span.x0 + inset, row});
            points.insert(points.end(), {span.x1, row});
        } else {
            if (wide) points.insert(points.end(), {span.x1 + inset, row});
            points.insert(points.end(), {span.x0, row});
        }
    }
    emit();
}

// The region id of a flood: that of the first span whose middle cell has a non-zero id.
int flood_region(const std::vector<FillSpan>& spans, const std::vector<int>& regions, int width) {
    for (const FillSpan& span : spans) {
        // The span's midpoint rounded: x0 = 2, x1 = 5 gives (2 + 5 + 1) * 0.5 = 4, which is column
        // 4.
        const int column = std::clamp(static_cast<int>((span.x0 + span.x1 + 1.0f) * 0.5f), 0, width - 1);
        const int id =
            regions[static_cast<size_t>(column) + static_cast<size_t>(span.row) * static_cast<size_t>(width)];
        if (id != 0) return id;
    }
    return 0;
}

}  // namespace

int flood_fill_below(int x, int y, int toward_smaller_rows, std::vector<float>& field, int width,
                     float threshold, int x0, int x1, int y0, int y1, std::vector<FillSpan>& spans) {
    if (width <= 0) return static_cast<int>(spans.size());
    const int height = static_cast<int>(field.size() / static_cast<size_t>(width));
    if (!clip_box(width, height, x0, x1, y0, y1) || x < x0 || x > x1 || y < y0 || y > y1)
        return static_cast<int>(spans.size());
    std::vector<Seed> stack;
    return flood(x, y, toward_smaller_rows, field, width, threshold, x0, x1, y0, y1, spans, stack);
}

void fill_regions_solid(int owner_key, std::vector<float>& field, int width, float threshold, int x0, int x1,
                        int y0, int y1, const std::vector<int>& regions, RegionPathMap& out) {
    if (width <= 0) return;
    const int height = static_cast<int>(std::min(field.size(), regions.size()) / static_cast<size_t>(width));
    if (!clip_box(width, height, x0, x1, y0, y1)) return;
    std::vector<FillSpan> spans;
    std::vector<Seed> stack;
    const size_t w = static_cast<size_t>(width);
    // Every cell of the box may start a flood, the last row and column included, so an area lying only
    // there is filled too.
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // Cells of an earlier flood now read threshold + 1 and are skipped. Each area is
            // therefore flooded once, from its first cell in row-major order, towards larger rows.
            if (!(field[static_cast<size_t>(x) + static_cast<size_t>(y) * w] <= threshold)) continue;
            spans.clear();
            flood(x, y, 0, field, width, threshold, x0, x1, y0, y1, spans, stack);
            emit_zigzags(spans, owner_key, flood_region(spans, regions, width), out);
        }
    }
}

void fill_region(const ModelGeometry& model, int owner_key, bool transpose, std::vector<float>& field,
                 int width, int height, float threshold, int spacing, int x0, int x1, int y0, int y1,
                 const std::vector<int>& regions, RegionPathMap& out, int pattern, bool stack, float phase,
                 FillScratch* scratch) {
    if (width <= 0 || height <= 0) return;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (field.size() < cells || regions.size() < cells) return;
    if (!transpose) {
        if (spacing < 2) {
            fill_regions_solid(owner_key, field, width, threshold, x0, x1, y0, y1, regions, out);
        } else {
            fill_wave_lines(model, owner_key, field, width, threshold, spacing, x0, x1, y0, y1, regions, out,
                            pattern, stack, phase);
        }
        return;
    }

    // Lines along the columns: fill transposed copies (an H-wide grid) and turn the paths back. Both fills
    // read only the cells of their (clipped) box, so only the box is copied.
    FillScratch own;
    FillScratch& copies = scratch ? *scratch : own;
    std::vector<float>& field_t = copies.field;
    std::vector<int>& regions_t = copies.regions;
    field_t.reserve(cells);
    regions_t.reserve(cells);
    // resize keeps whatever a reused scratch held; only the clipped box is overwritten below, and
    // that is all the fills read.
    field_t.resize(cells);
    regions_t.resize(cells);
    int cx0 = x0, cx1 = x1, cy0 = y0, cy1 = y1;
    if (clip_box(width, height, cx0, cx1, cy0, cy1)) {
        const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        for (int y = cy0; y <= cy1; ++y) {
            const float* const from_field = field.data() + static_cast<size_t>(y) * w;
            const int* const from_regions = regions.data() + static_cast<size_t>(y) * w;
            for (int x = cx0; x <= cx1; ++x) {
                // Cell (x, y) goes to row x, column y of a grid `height` cells wide: with height
                // 50, cell (3, 7) lands at 7 + 3 * 50 = 157.
                const size_t to = static_cast<size_t>(y) + static_cast<size_t>(x) * h;
                field_t[to] = from_field[x];
                regions_t[to] = from_regions[x];
            }
        }
    }
    RegionPathMap local;
    for (const auto& entry : out) local[entry.first];
    if (spacing < 2) {
        fill_regions_solid(owner_key, field_t, height, threshold, y0, y1, x0, x1, regions_t, local);
    } else {
        fill_wave_lines(model, owner_key, field_t, height, threshold, spacing, y0, y1, x0, x1, regions_t,
                        local, pattern, stack, phase);
    }
    for (auto& [region, paths] : local) {
        std::vector<ToolPath>& target = out[region];
        for (ToolPath& path : paths) {
            // A point of the copy is (y, x) in the caller's terms; swapping each pair restores (x,
            // y).
            for (size_t i = 0; i + 1 < path.points.size(); i += 2)
                std::swap(path.points[i], path.points[i + 1]);
            target.push_back(std::move(path));
        }
    }
}
