#include "printjob/bed_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "slicing/slice_preparation.h"
#include "slicing/tool_path.h"

namespace {

// What the footprint's raster, the wall's tracing and the simplification of its wipe can take back from
// the prime wall's distance, in extrusion widths: a footprint cell whose point stands for a corner lies up
// to a cell away along each axis (about 1.42 widths), the traced level a fraction of a cell, and the wipe's
// simplification a quarter of a width.
constexpr float kSkirtSlackWidths = 2.0f;

// The innermost prime wall lies half a wall spacing (1.5 widths) beyond its distance.
constexpr float kInnermostWallWidths = 0.75f;

struct Written {
    float x = 0.0f, y = 0.0f;
};

Written written_point(const WrittenFrame& frame, float x, float y) {
    return {(x + frame.bed.centre_x_mm) * frame.gain_x, (y + frame.bed.centre_y_mm) * frame.gain_y};
}

// How far a written point lies past the bed's edge, in a measure that only orders points (above 0:
// beyond).
double excess(const WrittenBedArea& bed, const Written& point) {
    const double dx = double(point.x) - bed.centre_x_mm, dy = double(point.y) - bed.centre_y_mm;
    if (bed.round) {
        const double u = dx / bed.half_x_mm, v = dy / bed.half_y_mm;
        return u * u + v * v - 1.0;
    }
    return std::max(std::fabs(dx) - bed.half_x_mm, std::fabs(dy) - bed.half_y_mm);
}

// The directions in which a path around (x, y) is surely farthest out: the four axes, and on a round bed
// the one across the ellipse's edge through the written point.
int outward_directions(const WrittenFrame& frame, float x, float y, float (&directions)[5][2]) {
    const float axes[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    std::copy(&axes[0][0], &axes[0][0] + 8, &directions[0][0]);
    if (!frame.bed.round) return 4;
    const Written w = written_point(frame, x, y);
    const double hx = frame.bed.half_x_mm, hy = frame.bed.half_y_mm;
    const double gx = (double(w.x) - frame.bed.centre_x_mm) * frame.gain_x / (hx * hx);
    const double gy = (double(w.y) - frame.bed.centre_y_mm) * frame.gain_y / (hy * hy);
    const double length = std::hypot(gx, gy);
    if (!(length > 0.0) || !std::isfinite(length)) return 4;
    directions[4][0] = static_cast<float>(gx / length);
    directions[4][1] = static_cast<float>(gy / length);
    return 5;
}

double cross(const float* o, const float* a, const float* b) {
    return (double(a[0]) - o[0]) * (double(b[1]) - o[1]) - (double(a[1]) - o[1]) * (double(b[0]) - o[0]);
}

}  // namespace

float shrink_gain(float percent) {
    const float factor = (100.0f - percent) * 0.01f;
    return percent < 50.0f && factor > 0.0f ? 1.0f / factor : 1.0f;
}

WrittenFrame model_extruder_frame(const PrinterProfile& printer, const MaterialProfile& model_material) {
    const float x_offsets[4] = {0, printer.ext_Xoff_2, printer.ext_Xoff_3, printer.ext_Xoff_4};
    const float y_offsets[4] = {0, printer.ext_Yoff_2, printer.ext_Yoff_3, printer.ext_Yoff_4};
    const size_t e = static_cast<size_t>(std::clamp(printer.model_ext, 0, 3));
    WrittenFrame frame;
    frame.bed.round = printer.round_bed;
    frame.bed.centre_x_mm = x_offsets[e] + printer.bed_offset_x_mm;
    frame.bed.centre_y_mm = y_offsets[e] + printer.bed_offset_y_mm;
    frame.bed.half_x_mm = printer.bed_size_x_mm / 2;
    frame.bed.half_y_mm = printer.bed_size_y_mm / 2;
    frame.gain_x = shrink_gain(model_material.shrink_percent_xy);
    frame.gain_y = shrink_gain(model_material.shrink_percent_y < -100.0f ? model_material.shrink_percent_xy
                                                                         : model_material.shrink_percent_y);
    return frame;
}

float certain_skirt_reach_mm(const SliceSettings& settings, int32_t prime_pillar_mode) {
    const float w = settings.extrusion_width;
    if (prime_pillar_mode != 4 && prime_pillar_mode != 5) return -1.0f;
    if (!(w > 0.0f) || !std::isfinite(w)) return -1.0f;
    const int32_t distance_widths =
        prime_wall_distance_widths(brim_reach_widths(settings), std::max(0.0f, settings.inflate_raft_mm),
                                   std::max(0.0f, settings.inflate_support_mm), w);
    const float reach = (static_cast<float>(distance_widths) + kInnermostWallWidths - kSkirtSlackWidths) * w;
    return std::isfinite(reach) ? reach : -1.0f;
}

std::vector<float> convex_outline(const std::vector<float>& xy) {
    std::vector<const float*> points;
    points.reserve(xy.size() / 2);
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        if (std::isfinite(xy[i]) && std::isfinite(xy[i + 1])) points.push_back(&xy[i]);
    std::sort(points.begin(), points.end(),
              [](const float* a, const float* b) { return a[0] < b[0] || (a[0] == b[0] && a[1] < b[1]); });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1]; }),
                 points.end());
    if (points.size() < 3) {
        std::vector<float> few;
        for (const float* p : points) few.insert(few.end(), p, p + 2);
        return few;
    }
    // The lower and then the upper chain (monotone chain).
    std::vector<const float*> chain(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(chain[k - 2], chain[k - 1], points[i]) <= 0) --k;
        chain[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(chain[k - 2], chain[k - 1], points[i]) <= 0) --k;
        chain[k++] = points[i];
    }
    std::vector<float> outline;
    outline.reserve(2 * (k - 1));
    for (size_t i = 0; i + 1 < k; ++i) outline.insert(outline.end(), chain[i], chain[i] + 2);
    return outline;
}

bool grown_box_on_bed(const WrittenFrame& frame, float x0, float y0, float x1, float y1, float reach_mm) {
    for (const float x : {x0 - reach_mm, x1 + reach_mm})
        for (const float y : {y0 - reach_mm, y1 + reach_mm}) {
            const Written w = written_point(frame, x, y);
            if (!frame.bed.holds(w.x, w.y)) return false;
        }
    return true;
}

std::optional<OffBedExtrusion> path_certainly_beyond_bed(const std::vector<ReachedOutline>& outlines,
                                                         const WrittenFrame& frame) {
    for (const ReachedOutline& outline : outlines) {
        if (!(outline.reach_mm >= 0.0f)) continue;
        std::optional<OffBedExtrusion> farthest;
        double farthest_excess = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i + 1 < outline.xy.size(); i += 2) {
            const float x = outline.xy[i], y = outline.xy[i + 1];
            float directions[5][2];
            const int count = outward_directions(frame, x, y, directions);
            for (int k = 0; k < count; ++k) {
                const Written w = written_point(frame, x + outline.reach_mm * directions[k][0],
                                                y + outline.reach_mm * directions[k][1]);
                if (frame.bed.holds(w.x, w.y)) continue;
                const double beyond = excess(frame.bed, w);
                if (farthest && !(beyond > farthest_excess)) continue;
                farthest_excess = beyond;
                farthest = OffBedExtrusion{outline.path_type, w.x, w.y, std::nanf(""), frame.bed};
            }
        }
        if (farthest) return farthest;
    }
    return std::nullopt;
}
