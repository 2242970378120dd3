#include "slicing/perimeter_join.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

bool is_joinable_loop(const ToolPath& path) {
    return path.type == PathType::Loop && path.sort_key > -0.5f && path.point_count() >= 2;
}

bool is_joinable_perimeter(const ToolPath& path) {
    return path.type == PathType::Perimeter && !path.points.empty();
}

// Squared distance from the last point of `from` to the first point of `to` (both have points).
float seam_gap_squared(const ToolPath& from, const ToolPath& to) {
    const size_t last = from.points.size() - 2;
    const float dx = to.points[0] - from.points[last];
    const float dy = to.points[1] - from.points[last + 1];
    return dx * dx + dy * dy;
}

// Arc length from the first point to point `index` (clamped to the last point), summed in double.
float length_to(const ToolPath& path, size_t index) {
    const size_t count = path.point_count();
    if (count == 0) return 0.0f;
    index = std::min(index, count - 1);
    double total = 0.0;
    for (size_t k = 1; k <= index; ++k) {
        const float dx = path.points[2 * k] - path.points[2 * k - 2];
        const float dy = path.points[2 * k + 1] - path.points[2 * k - 1];
        total += std::sqrt(std::max(0.0, double(dx) * dx + double(dy) * dy));
    }
    return static_cast<float>(total);
}

// Points first..last (exclusive) of `source` with their flags, appended to `points` and `flags`.
void append_points(const ToolPath& source, size_t first, size_t end, std::vector<float>& points,
                   std::vector<bool>& flags) {
    points.insert(points.end(), source.points.begin() + 2 * static_cast<std::ptrdiff_t>(first),
                  source.points.begin() + 2 * static_cast<std::ptrdiff_t>(end));
    flags.insert(flags.end(), source.unsupported.begin() + static_cast<std::ptrdiff_t>(first),
                 source.unsupported.begin() + static_cast<std::ptrdiff_t>(end));
}

// Joins perimeter `perimeter` with loop `loop`; `loop_first` tells which of the two came first in the
// list. Appends the emitted paths to `out` in list order.
void join_pair(const ToolPath& perimeter, const ToolPath& loop, bool loop_first, int mode, int oversampling,
               PathList& out) {
    ToolPath joined = perimeter;
    ToolPath rest = loop;
    joined.unsupported.resize(joined.point_count(), false);
    rest.unsupported.resize(rest.point_count(), false);

    const size_t np = joined.point_count();
    const size_t nl = rest.point_count();
    const size_t borrow_full = 4 * static_cast<size_t>(oversampling);
    const bool is_short = nl < 2 * borrow_full;
    const size_t n = is_short ? (nl + 1) / 2 : borrow_full;

    std::vector<float> points;
    std::vector<bool> flags;
    points.reserve(2 * (np + nl + n));
    append_points(rest, nl - n, nl, points, flags);  // lead-in: the loop's last n points
    append_points(joined, 0, np, points, flags);     // the perimeter itself
    append_points(rest, 0, n, points, flags);        // lead-out: the loop's first n points
    size_t lead_in = n;

    // A long loop gives up its ends; a short one is used up entirely by the lead-in and lead-out and
    // is neither emitted nor absorbed (absorbing it would print its points a second time).
    const bool loop_left = !is_short;
    if (loop_left) {
        rest.points.erase(rest.points.end() - 2 * static_cast<std::ptrdiff_t>(n), rest.points.end());
        rest.points.erase(rest.points.begin(), rest.points.begin() + 2 * static_cast<std::ptrdiff_t>(n));
        rest.unsupported.resize(nl - n);
        rest.unsupported.erase(rest.unsupported.begin(),
                               rest.unsupported.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const bool absorb = mode >= kJoinAbsorbLoop && loop_left;
    if (absorb && !loop_first) {
        append_points(rest, 0, rest.point_count(), points, flags);
    } else if (absorb) {
        std::vector<float> front_points;
        std::vector<bool> front_flags;
        append_points(rest, 0, rest.point_count(), front_points, front_flags);
        points.insert(points.begin(), front_points.begin(), front_points.end());
        flags.insert(flags.begin(), front_flags.begin(), front_flags.end());
        lead_in += rest.point_count();
    }
    joined.points = std::move(points);
    joined.unsupported = std::move(flags);

    joined.span_start = 0.0f;
    joined.span_end = 0.0f;
    if (joined.point_count() >= 2) {
        joined.span_start = lead_in >= 1 ? length_to(joined, lead_in) : 0.0f;
        joined.span_end = length_to(joined, lead_in + np);
    }

    const bool emit_loop = mode < kJoinAbsorbLoop && loop_left;
    if (loop_first && emit_loop) out.push_back(std::move(rest));
    out.push_back(std::move(joined));
    if (!loop_first && emit_loop) out.push_back(std::move(rest));
}

}  // namespace

void join_perimeter_loops(PathList& paths, int mode, float seam_gap_scaler, int oversampling) {
    if (mode <= kJoinOff || paths.size() < 2) return;
    oversampling = std::max(1, oversampling);
    const float reach = seam_gap_scaler + 1.75f;
    const float reach_squared = reach * reach;

    PathList result;
    result.reserve(paths.size());
    size_t i = 0;
    while (i < paths.size()) {
        if (i + 1 < paths.size()) {
            const ToolPath& a = paths[i];
            const ToolPath& b = paths[i + 1];
            const bool perimeter_first = is_joinable_perimeter(a) && is_joinable_loop(b);
            const bool loop_first = is_joinable_loop(a) && is_joinable_perimeter(b);
            if ((perimeter_first || loop_first) && seam_gap_squared(a, b) < reach_squared &&
                seam_gap_squared(b, a) < reach_squared) {
                if (perimeter_first)
                    join_pair(a, b, false, mode, oversampling, result);
                else
                    join_pair(b, a, true, mode, oversampling, result);
                i += 2;
                continue;
            }
        }
        result.push_back(std::move(paths[i]));
        ++i;
    }
    paths = std::move(result);
}
