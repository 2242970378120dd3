#include "slicing/hatch_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "slicing/grid_numerics.h"
#include "slicing/internal/grid_clip.h"

namespace {

// Value that a sample outside the box, or before the first sample of a line, counts as (outside). No
// entry or exit point is interpolated towards it: that point could lie up to half a cell beyond the box,
// over cells the caller did not ask to fill, so a stretch reaching the box's edge ends at its last sample
// inside the box.
constexpr float kOutsideValue = 0.5f;
// Shortest stretch that is kept, cells.
constexpr float kMinimumLength = 0.25f;
// Region lookup window around a stretch's middle, cells.
constexpr float kRegionWindow = 3.0f;
// Line numbers are kept within this magnitude so that no conversion overflows.
constexpr double kLineLimit = 1073741824.0;
constexpr float kLeastSpacing = 1.0f / 16.0f;  // cells

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

// Point where the value runs through 0 between `from` (value `from_value`) and `to` (value `to_value`),
// linearly interpolated. Only called when the two values differ.
Point crossing(Point from, float from_value, Point to, float to_value) {
    const float share = from_value / (from_value - to_value);
    return {from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
}

// True when a line between two samples of these values should get an interpolated end point there.
bool crosses(float previous_value, float value) {
    return previous_value != value && value * previous_value <= 0.0f;
}

// The fixed arguments of one call and the stretch of the current line that is being collected.
class Hatcher {
  public:
    Hatcher(int path_type, int owner_key, bool stack, const std::vector<int>& regions, int width, int height,
            RegionPathMap& out)
        : path_type_(path_type),
          owner_key_(owner_key),
          stack_(stack),
          regions_(regions),
          width_(width),
          height_(height),
          out_(out) {}

    bool open() const { return !points_.empty(); }

    // Adds an inside sample, preceded by the entry point when the stretch starts at a crossing with a
    // sample taken inside the box (`previous_value` is then a field value, not the outside stand-in).
    void add_inside(Point previous, float previous_value, bool previous_sampled, Point sample, float value) {
        if (!open() && previous_sampled && crosses(previous_value, value)) {
            append(crossing(previous, previous_value, sample, value));
        }
        append(sample);
        last_inside_ = sample;
    }

    // Ends the open stretch, with the exit point when `exit_point` is set and the values cross, and
    // stores it when it is long enough.
    void close(bool exit_point, Point previous, float previous_value, Point sample, float value) {
        if (!open()) return;
        const int region_id =
            nearest_nonzero_cell((first_.x + last_inside_.x) * 0.5f, (first_.y + last_inside_.y) * 0.5f,
                                 regions_, width_, height_, kRegionWindow);
        if (exit_point && crosses(previous_value, value))
            append(crossing(previous, previous_value, sample, value));
        if (points_.size() >= 4) {
            ToolPath path;
            path.owner_key = owner_key_;
            path.type = path_type_;
            path.region_id = region_id;
            path.points = points_;
            path.sort_key = stack_ ? 1.0f : 0.0f;
            if (path.length() >= kMinimumLength) out_[region_id].push_back(std::move(path));
        }
        points_.clear();
    }

  private:
    void append(Point p) {
        if (points_.empty()) first_ = p;
        points_.push_back(p.x);
        points_.push_back(p.y);
    }

    int path_type_;
    int owner_key_;
    bool stack_;
    const std::vector<int>& regions_;
    int width_;
    int height_;
    RegionPathMap& out_;
    std::vector<float> points_;  // x, y pairs of the open stretch; empty = no stretch open
    Point first_;
    Point last_inside_;
};

}  // namespace

void hatch_region(int path_type, float angle_degrees, float spacing_cells, float threshold, int owner_key,
                  const std::vector<int>& regions, const std::vector<float>& field, int width, int height,
                  int x0, int x1, int y0, int y1, RegionPathMap& out, bool stack) {
    if (width <= 0 || height <= 0) return;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (field.size() < cells || regions.size() < cells) return;
    if (!clip_to_grid(x0, x1, y0, y1, width, height)) return;
    // Lines closer than a sixteenth of a cell cannot be told apart on the grid; closer ones would only
    // multiply the lines (without bound as the spacing nears 0).
    const float s = (spacing_cells > 0.0f && std::isfinite(spacing_cells))
                        ? std::max(spacing_cells, kLeastSpacing)
                        : 1.0f;
    const double radians = static_cast<double>(angle_degrees) * 0.017453292519943295;
    const float c = static_cast<float>(std::cos(radians));
    const float sn = static_cast<float>(std::sin(radians));
    if (!std::isfinite(c) || !std::isfinite(sn)) return;

    // Lines through the box's corner projections, two more on each side.
    float v_min = 0.0f, v_max = 0.0f;
    for (int corner = 0; corner < 4; ++corner) {
        const float x = static_cast<float>((corner & 1) ? x1 : x0);
        const float y = static_cast<float>((corner & 2) ? y1 : y0);
        const float v = s * (y * c - x * sn);
        v_min = corner == 0 ? v : std::min(v_min, v);
        v_max = corner == 0 ? v : std::max(v_max, v);
    }
    const double s2 = static_cast<double>(s) * s;
    const int first_line = static_cast<int>(std::clamp(v_min / s2 - 2.0, -kLineLimit, kLineLimit));
    const int last_line = static_cast<int>(std::clamp(v_max / s2 + 2.0, -kLineLimit, kLineLimit));

    const bool by_x = std::fabs(c) > std::fabs(sn);
    const float low = static_cast<float>(by_x ? x0 : y0) - 0.5f;
    const float high = static_cast<float>(by_x ? x1 : y1) + 0.5f;
    // The followed component of the direction is at least sqrt(1/2), so no line takes more steps than
    // this across the box (the bound also ends a line whose parameter has run out of float precision).
    const int max_steps = static_cast<int>((high - low) * 1.4142136f) + 3;
    Hatcher hatcher(path_type, owner_key, stack, regions, width, height, out);

    for (int j = first_line; j <= last_line; ++j) {
        const bool even = (j & 1) == 0;
        const float dx = even ? -c : c;
        const float dy = even ? -sn : sn;
        const float js = static_cast<float>(j) * s;
        const Point base{-js * sn, js * c};
        // Parameter where the line enters the box's range of the followed coordinate.
        const float t = by_x ? (static_cast<float>(dx < 0.0f ? x1 : x0) - base.x) / dx
                             : (static_cast<float>(dy < 0.0f ? y1 : y0) - base.y) / dy;
        Point previous{base.x + (t - 0.5f) * dx, base.y + (t - 0.5f) * dy};
        float previous_value = kOutsideValue;
        bool previous_sampled = false;  // the previous point's value came from the field
        for (int k = 0; k < max_steps; ++k) {
            const float step = t + 0.5f + static_cast<float>(k);
            const Point sample{base.x + step * dx, base.y + step * dy};
            const float along = by_x ? sample.x : sample.y;
            if (!(along >= low && along <= high)) break;
            const bool in_box = sample.x >= static_cast<float>(x0) && sample.x <= static_cast<float>(x1) &&
                                sample.y >= static_cast<float>(y0) && sample.y <= static_cast<float>(y1);
            float value = kOutsideValue;
            if (!in_box) {
                hatcher.close(false, previous, previous_value, sample, value);
            } else {
                value = sample_bilinear(field, width, height, sample.x, sample.y) - threshold;
                if (value <= 0.0f) {
                    hatcher.add_inside(previous, previous_value, previous_sampled, sample, value);
                } else {
                    hatcher.close(true, previous, previous_value, sample, value);
                }
            }
            previous = sample;
            previous_value = value;
            previous_sampled = in_box;
        }
        hatcher.close(false, previous, previous_value, previous, previous_value);
    }
}
