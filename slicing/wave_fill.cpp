#include "slicing/wave_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geometry/model_geometry.h"

namespace {

// The open stretch of one line and where it goes when it closes.
struct Stretch {
    ToolPath path;
    int region = 0;
    bool open = false;
};

}  // namespace

void smooth_polyline(std::vector<float>& points) {
    const size_t n = points.size() / 2;
    if (n < 3) return;
    constexpr float kWeight = 0.39999998f;  // 1 - 0.6 in single precision
    std::vector<float> smooth;
    smooth.reserve(6 * (n - 2) + 4);
    smooth.insert(smooth.end(), {points[0], points[1]});
    for (size_t i = 1; i + 1 < n; ++i) {
        const float px = points[2 * i], py = points[2 * i + 1];
        const float q1x = 0.6f * px + kWeight * points[2 * i - 2],
                    q1y = 0.6f * py + kWeight * points[2 * i - 1];
        const float q2x = 0.6f * px + kWeight * points[2 * i + 2],
                    q2y = 0.6f * py + kWeight * points[2 * i + 3];
        smooth.insert(smooth.end(),
                      {q1x, q1y, 0.5f * px + 0.25f * (q1x + q2x), 0.5f * py + 0.25f * (q1y + q2y), q2x, q2y});
    }
    smooth.insert(smooth.end(), {points[2 * n - 2], points[2 * n - 1]});
    points.swap(smooth);
}

namespace {

// The wave's offsets over one period of 4h columns (h: half the line spacing, less one), each table entry
// clamped to [low, high] and rounded once for all the columns that use it.
struct WaveOffsets {
    int h = 1;
    int period = 4;
    std::vector<float> offsets;  // rows above the line's base, per column of the period
    std::vector<int> rounded;    // the same rounded to whole rows
};

WaveOffsets wave_offsets(int spacing, int width, int height, float phase, int pattern) {
    // Lines farther apart than the grid is wide and high cannot be told apart from lines just that far
    // apart, and keeping h within the grid keeps the period and the line steps within range.
    WaveOffsets wave;
    const int h = std::clamp(spacing, 2, width + height + 2) - 1;
    const int period = 4 * h;
    wave.h = h;
    wave.period = period;
    if (std::isnan(phase)) phase = 1.0f;
    const float p = std::min(std::fabs(phase), 1.0f);
    const float low = (1.0f - p) * static_cast<float>(h) / 2.0f;
    float high = (1.0f + p) * static_cast<float>(h) / 2.0f;
    std::vector<int> table(static_cast<size_t>(period), 0);
    if (pattern == 0) {
        for (int i = 0; i < 2 * h; ++i) {
            const int m = std::min(i, h);
            table[i] = phase >= 0.0f ? h - m : m;
            table[2 * h + i] = phase >= 0.0f ? m : h - m;
        }
    } else if (pattern < 0) {
        // A bump every period; with h = 1 the period is only four columns, so its fifth entry does not exist.
        for (int i = 0; i < 5 && i < period; ++i) table[i] = (i == 0 || i == 4) ? h : 2 * h;
        high = static_cast<float>(2 * h);
    }
    wave.offsets.resize(static_cast<size_t>(period));
    wave.rounded.resize(static_cast<size_t>(period));
    for (int i = 0; i < period; ++i) {
        wave.offsets[i] = std::max(std::min(static_cast<float>(table[i]), high), low);
        wave.rounded[i] = static_cast<int>(wave.offsets[i] + 0.5f);
    }
    return wave;
}

// The lines of one fill_wave_lines call, traced one after another through the field.
struct WaveLines {
    const std::vector<float>& field;
    const std::vector<int>& regions;
    RegionPathMap& out;
    size_t width;
    int x0, x1, y0, y1;
    float threshold;
    int pattern;
    bool smoothing;
    const WaveOffsets& wave;

    // Closes the stretch and stores its path (smoothed where asked) when it is long enough.
    void emit(Stretch& stretch) const {
        stretch.open = false;
        std::vector<float>& points = stretch.path.points;
        if (points.size() >= 4) {
            if (smoothing) smooth_polyline(points);
            if (stretch.path.length_at_least(0.25f)) {
                ToolPath& path = out[stretch.region].emplace_back(stretch.path);
                path.region_id = stretch.region;
            }
        }
        points.clear();
    }

    // The line based at row `base`, across the box (left to right on odd lines, back on even ones): the
    // stretches where the field lies at or below the threshold, from crossing to crossing.
    void trace(int base, Stretch& stretch) const {
        const int h = wave.h, period = wave.period;
        const bool odd_line = (base / (2 * h)) % 2 != 0;
        const bool mirrored = pattern == 0 && !odd_line;
        const int first = odd_line ? x0 : x1;
        const int step = odd_line ? 1 : -1;
        float previous = 0.5f;
        int previous_x = first, previous_row = -1;
        // The table entry of column x (x modulo the period), stepped along with x.
        int entry = first % period;
        for (int x = first;; x += step) {
            const float r_value = wave.offsets[entry];
            const int rounded = wave.rounded[entry];
            entry += step;
            if (entry == period) entry = 0;
            if (entry < 0) entry = period - 1;
            const float y =
                mirrored ? static_cast<float>(base + h) - r_value : static_cast<float>(base) + r_value;
            const int row = mirrored ? base + h - rounded : base + rounded;
            if (previous_row < 0) previous_row = row;
            const bool in_box = row >= y0 && row <= y1;
            const size_t cell = static_cast<size_t>(x) + static_cast<size_t>(row) * width;
            const float value = in_box ? field[cell] - threshold : 0.5f;
            const bool crosses = previous != value && value * previous <= 0.0f;
            auto add_crossing = [&] {
                const float f = previous / (previous - value);
                stretch.path.points.push_back(static_cast<float>(previous_x) +
                                              static_cast<float>(x - previous_x) * f);
                stretch.path.points.push_back(static_cast<float>(previous_row) +
                                              static_cast<float>(row - previous_row) * f);
            };
            if (value <= 0.0f) {
                stretch.region = regions[cell];
                if (!stretch.open && crosses) add_crossing();
                stretch.path.points.push_back(static_cast<float>(x));
                stretch.path.points.push_back(y);
                stretch.open = true;
            } else if (stretch.open) {
                if (crosses) add_crossing();
                emit(stretch);
            }
            previous_x = x;
            previous_row = row;
            previous = value;
            if (x == (odd_line ? x1 : x0)) break;
        }
        if (stretch.open) emit(stretch);
    }
};

}  // namespace

void fill_wave_lines(const ModelGeometry& model, int owner_key, const std::vector<float>& field, int width,
                     float threshold, int spacing, int x0, int x1, int y0, int y1,
                     const std::vector<int>& regions, RegionPathMap& out, int pattern, bool stack,
                     float phase) {
    if (width <= 0) return;
    const int height = static_cast<int>(std::min(field.size(), regions.size()) / static_cast<size_t>(width));
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
    if (x1 < x0 || y1 < y0) return;
    const WaveOffsets wave = wave_offsets(spacing, width, height, phase, pattern);
    const bool smoothing = model.infill_st_oct_rnd > 1 || pattern < 0;
    const WaveLines lines{field,   regions,   out, static_cast<size_t>(width), x0, x1, y0, y1, threshold,
                          pattern, smoothing, wave};
    Stretch stretch;
    stretch.path.owner_key = owner_key;
    stretch.path.type = PathType::SparseInfill;
    stretch.path.sort_key = stack ? 1.0f : 0.0f;
    const int h = wave.h;
    for (int base = (y0 / (2 * h)) * (2 * h); base <= y1; base += 2 * h) lines.trace(base, stretch);
}
