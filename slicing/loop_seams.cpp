#include "slicing/loop_seams.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "slicing/segment_tour.h"

namespace {

constexpr float kQuarterTurn = 0.7853982f;  // pi / 4: gap widths per unit of the seam gap scaler
constexpr float kTuckRoom = 0.7071f;        // extra gap of the first loop per unit of seam depth

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

float squared_distance(Point a, Point b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

Point point_at(const ToolPath& path, size_t index) {
    return {path.points[2 * index], path.points[2 * index + 1]};
}

// First and last points; (0, 0) for a path without points.
Point first_point(const ToolPath& path) {
    return path.points.size() >= 2 ? point_at(path, 0) : Point{};
}
Point last_point(const ToolPath& path) {
    return path.points.size() >= 2 ? point_at(path, path.point_count() - 1) : Point{};
}

// The flags follow the points only when they cover every point; otherwise they do not count and go.
void drop_loose_flags(ToolPath& path) {
    if (path.unsupported.size() != path.point_count()) path.unsupported.clear();
}

// Rotates the points (and flags) to start at `start` and appends the new first point again.
void rotate_and_close(ToolPath& path, size_t start) {
    drop_loose_flags(path);
    std::rotate(path.points.begin(), path.points.begin() + 2 * static_cast<std::ptrdiff_t>(start),
                path.points.end());
    path.points.push_back(path.points[0]);
    path.points.push_back(path.points[1]);
    if (!path.unsupported.empty()) {
        std::rotate(path.unsupported.begin(), path.unsupported.begin() + static_cast<std::ptrdiff_t>(start),
                    path.unsupported.end());
        path.unsupported.push_back(path.unsupported.front());
    }
}

float segment_length(const ToolPath& path, size_t a, size_t b) {
    return std::sqrt(squared_distance(point_at(path, a), point_at(path, b)));
}

// Removes `amount` of length from the end: whole segments while they fit, then the last point moves
// back by the rest. Keeps at least one point.
void trim_end(ToolPath& path, float amount) {
    while (amount > 0.0f && path.point_count() >= 2) {
        const size_t last = path.point_count() - 1;
        const float segment = segment_length(path, last - 1, last);
        if (segment <= amount) {
            amount -= segment;
            path.points.resize(2 * last);
            if (!path.unsupported.empty()) path.unsupported.pop_back();
            continue;
        }
        const float t = amount / segment;  // segment > amount > 0
        path.points[2 * last] += (path.points[2 * last - 2] - path.points[2 * last]) * t;
        path.points[2 * last + 1] += (path.points[2 * last - 1] - path.points[2 * last + 1]) * t;
        return;
    }
}

// Removes `amount` of length from the start the same way, stopping as soon as fewer than 2 points remain.
void trim_start(ToolPath& path, float amount) {
    size_t first = 0;  // points dropped so far
    while (amount > 0.0f && path.point_count() - first >= 2) {
        const float segment = segment_length(path, first, first + 1);
        if (segment <= amount) {
            amount -= segment;
            ++first;
            continue;
        }
        const float t = amount / segment;
        path.points[2 * first] += (path.points[2 * first + 2] - path.points[2 * first]) * t;
        path.points[2 * first + 1] += (path.points[2 * first + 3] - path.points[2 * first + 1]) * t;
        break;
    }
    path.points.erase(path.points.begin(), path.points.begin() + 2 * static_cast<std::ptrdiff_t>(first));
    if (!path.unsupported.empty()) {
        path.unsupported.erase(path.unsupported.begin(),
                               path.unsupported.begin() + static_cast<std::ptrdiff_t>(first));
    }
}

// Starts one closed path that is not a perimeter at its seam and opens the loop there.
void start_and_open_loop(ToolPath& path, const std::vector<Point>& seams, float gap, float depth) {
    const float reach = std::fabs(path.sort_key) + 1.5f;
    float best = reach * reach;
    size_t start = 0;
    bool found = false;
    const size_t count = path.point_count();
    for (size_t i = 0; i < count; ++i) {
        const Point p = point_at(path, i);
        for (const Point seam : seams) {
            const float d = squared_distance(p, seam);
            if (d < best) {
                best = d;
                start = i;
                found = true;
            }
        }
    }
    rotate_and_close(path, start);
    if (gap < 0.0f) return;

    float cut = kQuarterTurn * gap;
    if (found && depth > 0.0f && std::lround(path.sort_key) == 1) cut += std::min(1.0f, depth) * kTuckRoom;
    // cut >= length, the length summed only as far as needed: only a path shorter than the next float
    // above the cut is measured whole and compared (so a length that is not a number changes nothing).
    if (!std::isnan(cut) && !path.length_at_least(std::nextafter(cut, INFINITY))) {
        const float length = path.length();
        if (cut >= length) cut = 0.5f * length;
    }
    if (cut <= 0.0f) return;
    trim_end(path, 0.5f * cut);
    if (path.point_count() >= 2) trim_start(path, 0.5f * cut);
}

// Chains each island's shells from the outside in.
PathList chain_shells(PathList& sorted) {
    PathList chained;
    chained.reserve(sorted.size());
    std::vector<ToolPath*> remaining;
    remaining.reserve(sorted.size());
    for (ToolPath& path : sorted) remaining.push_back(&path);

    chained.push_back(std::move(*remaining.front()));
    remaining.erase(remaining.begin());
    while (!remaining.empty()) {
        const float shell = chained.back().sort_key;
        const Point end = last_point(chained.back());
        const float lowest = remaining.front()->sort_key;
        size_t take = 0;
        if (!(lowest > shell + 1.5f)) {
            int nearest = -1;
            int next_shell = -1;
            int at_once = -1;
            float nearest_distance = 0.0f;
            for (size_t j = 0; j < remaining.size() && remaining[j]->sort_key <= shell + 1.5f; ++j) {
                const float key = remaining[j]->sort_key;
                const float d = squared_distance(end, first_point(*remaining[j]));
                if (key <= lowest + 0.5f && (nearest < 0 || d < nearest_distance)) {
                    nearest = static_cast<int>(j);
                    nearest_distance = d;
                }
                if (std::fabs(key - (shell + 1.0f)) <= 0.5f) {
                    if (d <= 9.0f) {
                        at_once = static_cast<int>(j);
                        break;
                    }
                    if (d <= 36.0f) next_shell = static_cast<int>(j);
                }
            }
            const int chosen = at_once >= 0 ? at_once : next_shell >= 0 ? next_shell : nearest;
            take = chosen >= 0 ? static_cast<size_t>(chosen) : 0;
        }
        chained.push_back(std::move(*remaining[take]));
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return chained;
}

// Cuts the chained list into chains and orders the chains of each shell level by a tour.
PathList order_islands(PathList& chained) {
    struct Chain {
        size_t first;  // index into `chained`
        size_t end;    // one past the last path
    };
    std::vector<Chain> chains;
    for (size_t i = 0; i < chained.size(); ++i) {
        if (i == 0 || chained[i].sort_key <= chained[i - 1].sort_key + 0.5f)
            chains.push_back({i, i + 1});
        else
            chains.back().end = i + 1;
    }

    PathList placed;
    placed.reserve(chained.size());
    SegmentTour tour;
    std::vector<int> order;
    size_t group_start = 0;
    while (group_start < chains.size()) {
        const float group_shell = chained[chains[group_start].first].sort_key;
        size_t group_end = group_start + 1;
        while (group_end < chains.size() && chained[chains[group_end].first].sort_key <= group_shell + 0.5f)
            ++group_end;

        tour.clear();
        for (size_t c = group_start; c < group_end; ++c) {
            const Point entry = first_point(chained[chains[c].first]);
            const Point exit = last_point(chained[chains[c].end - 1]);
            tour.add_segment(entry.x, entry.y, exit.x, exit.y);
        }
        const Point from = placed.empty() ? Point{} : last_point(placed.back());
        tour.optimize(true, from.x, from.y, 1.0f, false);
        tour.order(order);
        for (const int c : order) {
            const Chain& chain = chains[group_start + static_cast<size_t>(c)];
            for (size_t i = chain.first; i < chain.end; ++i) placed.push_back(std::move(chained[i]));
        }
        group_start = group_end;
    }
    return placed;
}

bool is_first_loop(const ToolPath& path) {
    return path.type == PathType::Loop && std::fabs(path.sort_key - 1.0f) < 0.5f;
}

// Loop order 1: each perimeter followed by loops gets its shell-1 loops (last to first) in front of it.
PathList first_loop_before_perimeter(PathList& paths) {
    PathList result;
    result.reserve(paths.size());
    size_t i = 0;
    while (i < paths.size()) {
        const bool starts_island = paths[i].type == PathType::Perimeter && i + 1 < paths.size() &&
                                   paths[i + 1].type != PathType::Perimeter;
        if (!starts_island) {
            result.push_back(std::move(paths[i++]));
            continue;
        }
        size_t next = i + 1;
        while (next < paths.size() && paths[next].type != PathType::Perimeter) ++next;
        for (size_t j = next; j-- > i + 1;) {
            if (is_first_loop(paths[j])) result.push_back(std::move(paths[j]));
        }
        result.push_back(std::move(paths[i]));
        for (size_t j = i + 1; j < next; ++j) {
            if (!is_first_loop(paths[j])) result.push_back(std::move(paths[j]));
        }
        i = next;
    }
    return result;
}

// Loop order 2: every run of perimeters and loops (anything but brim loops) is reversed.
void perimeter_last(PathList& paths) {
    auto in_run = [](const ToolPath& p) { return p.type == PathType::Perimeter || p.sort_key > -0.5f; };
    auto run_start = paths.begin();
    while (run_start != paths.end()) {
        run_start = std::find_if(run_start, paths.end(), in_run);
        const auto run_end = std::find_if_not(run_start, paths.end(), in_run);
        std::reverse(run_start, run_end);
        run_start = run_end;
    }
}

}  // namespace

bool is_closed_loop(const ToolPath& path) {
    if (path.point_count() < 3) return false;
    return squared_distance(first_point(path), last_point(path)) <= 4.0f;
}

void align_loop_seams(PathList& paths, int loop_order, float gap, float depth) {
    std::vector<Point> seams;
    for (const ToolPath& path : paths) {
        if (path.type != PathType::Perimeter || path.point_count() < 2) continue;
        if (!is_closed_loop(path)) {
            seams.push_back(first_point(path));
            continue;
        }
        const Point a = first_point(path);
        const Point b = last_point(path);
        seams.push_back({0.5f * (a.x + b.x), 0.5f * (a.y + b.y)});
    }
    for (ToolPath& path : paths) {
        if (path.type != PathType::Perimeter && is_closed_loop(path))
            start_and_open_loop(path, seams, gap, depth);
    }
    if (paths.size() < 2) return;

    sort_paths(paths);
    PathList chained = chain_shells(paths);
    paths = order_islands(chained);
    if (loop_order == kFirstLoopBeforePerimeter)
        paths = first_loop_before_perimeter(paths);
    else if (loop_order >= kPerimeterLast)
        perimeter_last(paths);
}
