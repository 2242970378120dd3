#include "printjob/extrusion_preload.h"

#include <algorithm>
#include <cmath>

#include "platform/c_locale_format.h"
#include "platform/user_interface.h"
#include "printjob/motion_model.h"
#include "printjob/path_conditioning.h"

namespace {

// The length of a segment of (dx, dy), the differences taken in single precision.
double segment_length(float dx, float dy) {
    return std::sqrt(double(dx) * dx + double(dy) * dy);
}

// The distance along the path of every point from the first, summed as the rebuild of a planning pass
// sums it.
std::vector<double> running_lengths(const std::vector<float>& pts) {
    const size_t n = pts.size() / 2;
    std::vector<double> s(n, 0.0);
    for (size_t k = 1; k < n; ++k)
        s[k] = s[k - 1] + segment_length(pts[2 * k] - pts[2 * k - 2], pts[2 * k + 1] - pts[2 * k - 1]);
    return s;
}

// Arc length of every point of a path, from its first point, the differences taken in double precision.
std::vector<double> arc_lengths(const std::vector<float>& pts) {
    const size_t n = pts.size() / 2;
    std::vector<double> s(n, 0.0);
    for (size_t k = 1; k < n; ++k) {
        const double dx = double(pts[2 * k]) - pts[2 * k - 2], dy = double(pts[2 * k + 1]) - pts[2 * k - 1];
        s[k] = s[k - 1] + std::sqrt(dx * dx + dy * dy);
    }
    return s;
}

// The entries of `list` at `kept` (increasing indices), as far as the list reaches.
template <typename T>
void keep_entries(std::vector<T>& list, const std::vector<size_t>& kept) {
    size_t count = 0;
    for (const size_t k : kept) {
        if (k >= list.size()) break;
        list[count++] = list[k];
    }
    list.resize(count);
}

// Gives each point of `after` the flag of the segment of `before_points` it lies on (by arc length, scaled
// to the same total), so that flags stay with their stretch of path when conditioning moved the points.
std::vector<bool> carry_flags(const std::vector<float>& before_points, const std::vector<bool>& before_flags,
                              const std::vector<float>& after_points) {
    const std::vector<double> s0 = arc_lengths(before_points);
    const std::vector<double> s1 = arc_lengths(after_points);
    const size_t n0 = s0.size(), n1 = s1.size();
    std::vector<bool> flags(n1, false);
    if (n0 == 0 || n1 == 0) return flags;
    const double scale = s1.back() > 0 ? s0.back() / s1.back() : 0.0;
    size_t segment = 0;  // index of the original point that starts the current segment
    for (size_t k = 0; k < n1; ++k) {
        const double s = s1[k] * scale;
        while (segment + 1 < n0 && s0[segment + 1] <= s + 1e-9) ++segment;
        flags[k] = before_flags[segment];
    }
    flags[n1 - 1] = before_flags[n0 - 1];
    return flags;
}

}  // namespace

float compute_preload_run(ToolPath& path, float x, PreloadPlan& plan, bool model, float v, float e,
                          float preload, float ps, bool condition) {
    const size_t n = path.point_count();
    if (n < 2 || !(e > 0) || !(v > 0)) {
        plan.speeds_mm_per_s.assign(n + 2, v);
        plan.positions.assign(n + 2, 0.0);
        return 0;
    }
    const float h = e < 0.58f * ps ? 0.58f * ps : 1.25f * e;  // saturation rate
    const bool applies = ps > 0 && preload > 0 && model;
    float r = 0, build_up_s = 0, saturation_speed = 0, ramp_mm = 0, overshoot_mm = 0;
    if (applies) {
        r = e / preload;
        build_up_s = -std::log(1.0f - e / h) / r;
        saturation_speed = v * h / e;
        overshoot_mm = saturation_speed * (build_up_s - preload / h);
        ramp_mm = std::max(0.001f, overshoot_mm);
    }
    const float min_piece = std::max(x, 0.2f);
    if (condition) {
        if (!applies) {
            subdivide_accel_ramps(path, 5.0f, 5, min_piece);
        } else {
            const int u = int(std::min(25.0f, std::floor(10 * preload + 1)));
            if (path.point_count() == 2 && path.length() <= 2 * overshoot_mm / float(u * u)) {
                const float mx = (path.points[0] + path.points[2]) / 2,
                            my = (path.points[1] + path.points[3]) / 2;
                path.points.insert(path.points.begin() + 2, {mx, my});
            }
            float ramp = float(u + 1) / float(u) * 1.1f * overshoot_mm;
            int steps = u + 1;
            if (min_piece >= ramp) {
                steps = 2;
                ramp = 2.01f * min_piece;
            }
            subdivide_accel_ramps(path, ramp, steps, min_piece);
        }
    }
    // Merging cuts the corners it smooths: the points keep their distance along the path as it was, so
    // that the extruder positions, and the path's extrusion, stay those of the path before merging.
    std::vector<double> along;
    if (condition && x > 0) {
        along = running_lengths(path.points);
        merge_close_points_both_ways(path, 1.01f * x, &along);
    }

    // Drop coincident points; positions start at the steady extruder position.
    std::vector<float> kept;
    kept.reserve(path.points.size());
    std::vector<double> distance;
    distance.reserve(path.point_count());
    double s = 0;
    for (size_t k = 0; k < path.point_count(); ++k) {
        const float px = path.points[2 * k], py = path.points[2 * k + 1];
        if (k > 0) {
            const float lx = kept[kept.size() - 2], ly = kept[kept.size() - 1];
            if (px == lx && py == ly) {
                // What the path did between the two, the move to the point kept carries.
                if (!along.empty() && distance.size() > 1) distance.back() = along[k];
                continue;
            }
            s += segment_length(px - lx, py - ly);
        }
        kept.push_back(px);
        kept.push_back(py);
        distance.push_back(along.empty() ? s : along[k]);
    }
    path.points.swap(kept);
    const double total = distance.back();
    const size_t count = distance.size();
    plan.positions.resize(count);
    for (size_t k = 0; k < count; ++k) plan.positions[k] = distance[k] * e / v;
    if (!applies) {
        plan.speeds_mm_per_s.assign(count, v);
        return 0;
    }
    plan.speeds_mm_per_s.resize(count);
    double previous_o = 0;
    for (size_t k = 0; k < count; ++k) {
        const double depth = std::min({distance[k], double(ramp_mm), total - distance[k]});
        const double m = std::min(1.0, std::sqrt(std::max(0.0, depth) / ramp_mm));
        const double into_ramp_s = build_up_s / 3.0 * m * (4 - m * m * m);
        plan.positions[k] += std::min(into_ramp_s * (h - e), double(preload));
        const double o = saturation_speed * (1 - std::exp(-r * into_ramp_s));
        plan.speeds_mm_per_s[k] = float((previous_o + o) / 2);
        previous_o = o;
    }
    return ramp_mm;
}

float compute_preload(ToolPath& path, float x, PreloadPlan& plan, bool model, float v, float e, float preload,
                      float ps, float d) {
    const size_t n = path.point_count();
    if (d > 0.9999f || !path.has_point_flags()) {
        // One pass; flags that cover the path are carried to the conditioned points.
        const bool carry = path.has_point_flags();
        const std::vector<float> before = carry ? path.points : std::vector<float>();
        const std::vector<bool> before_flags = carry ? path.unsupported : std::vector<bool>();
        compute_preload_run(path, x, plan, model, v, e, preload, ps, true);
        if (carry) path.unsupported = carry_flags(before, before_flags, path.points);
        return 1;
    }
    const float g = std::clamp(d, 0.001f, 1.0f);

    std::vector<float> new_points;
    std::vector<bool> new_flags;
    plan.speeds_mm_per_s.clear();
    plan.positions.clear();
    PreloadPlan run_plan;
    ToolPath run = path;
    run.unsupported.clear();
    int runs = 0;
    size_t start = 0;
    while (start < n) {
        const bool kind = path.unsupported[start];
        size_t next = start + 1;
        while (next < n && path.unsupported[next] == path.unsupported[next - 1]) ++next;
        const size_t end = next < n ? next : n - 1;  // the next run's first point closes this run
        run.points.assign(path.points.begin() + 2 * start, path.points.begin() + 2 * (end + 1));
        const float factor = kind ? g : 1.0f;
        compute_preload_run(run, x, run_plan, model, v * factor, e * factor, preload * factor, ps, true);
        size_t first = 0;
        if (runs > 0) first = 1;  // that point closes the run before
        const size_t points = run.point_count();
        const size_t list_end =
            std::min({run_plan.speeds_mm_per_s.size(), run_plan.positions.size(), points});
        const double base = plan.positions.empty() ? 0.0 : plan.positions.back();
        for (size_t k = first; k < points; ++k) {
            new_points.push_back(run.points[2 * k]);
            new_points.push_back(run.points[2 * k + 1]);
            new_flags.push_back(kind);
        }
        for (size_t k = first; k < list_end; ++k) {
            plan.speeds_mm_per_s.push_back(run_plan.speeds_mm_per_s[k]);
            plan.positions.push_back(run_plan.positions[k] + base);
        }
        ++runs;
        start = next;
    }
    path.points.swap(new_points);
    path.unsupported.swap(new_flags);

    ToolPath slow = path;
    PreloadPlan slow_plan;
    compute_preload_run(slow, x, slow_plan, model, v * g, e * g, preload * g, ps, false);
    const size_t count = plan.speeds_mm_per_s.size();
    if (slow_plan.speeds_mm_per_s.size() != count || slow_plan.positions.size() != count ||
        plan.positions.size() != count) {
        show_message(c_format("unsupported_preload_calculator mismatch: %u != %u",
                              unsigned(slow_plan.speeds_mm_per_s.size()), unsigned(count)));
        return float(runs);
    }
    for (size_t k = 0; k < count; ++k) {
        plan.speeds_mm_per_s[k] = std::max(plan.speeds_mm_per_s[k], slow_plan.speeds_mm_per_s[k]);
        plan.positions[k] = std::max(plan.positions[k], slow_plan.positions[k]);
    }
    if (preload <= 0 || !model) {
        const std::vector<float> unsmoothed = plan.speeds_mm_per_s;
        for (size_t k = 1; k + 1 < count; ++k) {
            const size_t a = std::min({k, size_t(5), count - 1 - k});
            double sum = 0;
            for (size_t j = k - a; j <= k + a; ++j) sum += unsmoothed[j];
            plan.speeds_mm_per_s[k] = float(sum / double(2 * a + 1));
        }
    }
    return float(runs);
}

void keep_planned_points(ToolPath& path, PreloadPlan& plan, const std::vector<size_t>& kept) {
    const size_t n = path.point_count();
    const bool flags = path.has_point_flags();
    std::vector<float> points;
    points.reserve(2 * kept.size());
    for (const size_t k : kept) {
        if (k >= n) break;
        points.push_back(path.points[2 * k]);
        points.push_back(path.points[2 * k + 1]);
    }
    path.points.swap(points);
    if (flags) keep_entries(path.unsupported, kept);
    keep_entries(plan.speeds_mm_per_s, kept);
    keep_entries(plan.positions, kept);
}
