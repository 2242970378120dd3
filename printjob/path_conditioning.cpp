#include "printjob/path_conditioning.h"

#include <algorithm>
#include <cmath>

namespace {

struct Point {
    double x, y;
};

Point point_at(const std::vector<float>& pts, size_t k) {
    return {pts[2 * k], pts[2 * k + 1]};
}

double distance_squared(Point a, Point b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

void reverse_points(std::vector<float>& pts) {
    const size_t n = pts.size() / 2;
    for (size_t i = 0, j = n ? n - 1 : 0; i < j; ++i, --j) {
        std::swap(pts[2 * i], pts[2 * j]);
        std::swap(pts[2 * i + 1], pts[2 * j + 1]);
    }
}

}  // namespace

int count_short_segments(const ToolPath& path, float length) {
    const size_t n = path.point_count();
    const float limit_squared = length * length;
    int count = 0;
    for (size_t k = 1; k < n; ++k) {
        const float dx = path.points[2 * k] - path.points[2 * k - 2];
        const float dy = path.points[2 * k + 1] - path.points[2 * k - 1];
        if (dx * dx + dy * dy < limit_squared) ++count;
    }
    return count;
}

int merge_close_points(ToolPath& path, float distance, std::vector<double>* along) {
    const size_t n = path.point_count();
    if (n < 2) return 0;
    if (along && along->size() != n) along = nullptr;
    const double x = distance;
    const double x_squared = x * x;
    std::vector<float> kept;
    kept.reserve(path.points.size());
    std::vector<double> kept_along;
    if (along) kept_along.reserve(n);
    Point anchor = point_at(path.points, 0);
    kept.push_back(path.points[0]);
    kept.push_back(path.points[1]);
    if (along) kept_along.push_back((*along)[0]);
    // A point kept at fraction h of the segment from input point i - 1 to input point i.
    const auto keep = [&](Point p, size_t i, double h) {
        kept.push_back(float(p.x));
        kept.push_back(float(p.y));
        anchor = {kept[kept.size() - 2], kept[kept.size() - 1]};
        if (along) kept_along.push_back((*along)[i - 1] + h * ((*along)[i] - (*along)[i - 1]));
    };
    bool dropping = false;
    int dropped = 0;

    for (size_t i = 1; i < n; ++i) {
        const Point q = point_at(path.points, i);
        const Point p = point_at(path.points, i - 1);
        const bool last = i + 1 == n;
        if (!last && dropping) {
            // Where does the segment p -> q leave the circle of radius x around the anchor?
            const double dx = q.x - p.x, dy = q.y - p.y;
            const double a = dx * dx + dy * dy;
            const double b = 2 * ((p.x - anchor.x) * dx + (p.y - anchor.y) * dy);
            const double c = distance_squared(p, anchor) - x_squared;
            const double discriminant = b * b - 4 * a * c;
            double h = 0;
            bool to_distance_test = false;
            if (discriminant >= 0 && a > 0) {
                const double root = std::sqrt(discriminant);
                const double smaller = (-b - root) / (2 * a), larger = (-b + root) / (2 * a);
                h = smaller >= 0 ? smaller : larger;
            } else {
                const double d1 = std::sqrt(distance_squared(p, anchor));
                const double d2 = std::sqrt(distance_squared(q, anchor));
                if (!(d1 <= x && x <= d2)) continue;  // dropped, not counted
                if (d2 <= d1) {
                    to_distance_test = true;
                } else {
                    h = (x - d1) / (d2 - d1);
                    dropping = false;
                }
            }
            if (!to_distance_test) {
                if (h >= 0 && h <= 1) {
                    keep({p.x + h * dx, p.y + h * dy}, i, h);
                } else if (dropping) {
                    continue;  // dropped, not counted
                }
            }
        }
        if (distance_squared(q, anchor) > x_squared || last) {
            keep(q, i, 1.0);
            dropping = false;
        } else {
            ++dropped;
            dropping = true;
        }
    }
    // A small loop can fall within the distance of its start all round: the path is then left as it
    // was rather than shrunk to its two coincident ends, which would print nothing of it.
    const bool collapsed = kept.size() == 4 && kept[0] == kept[2] && kept[1] == kept[3];
    if (collapsed) return 0;
    if (dropped > 0) {
        path.points.swap(kept);
        if (along) along->swap(kept_along);
    }
    return dropped;
}

int merge_close_points_both_ways(ToolPath& path, float distance, std::vector<double>* along) {
    int short_segments = count_short_segments(path, distance);
    if (short_segments <= 0) return short_segments;
    merge_close_points(path, distance, along);
    short_segments = count_short_segments(path, distance);
    if (short_segments <= 0) return short_segments;
    reverse_points(path.points);
    if (along) std::reverse(along->begin(), along->end());
    merge_close_points(path, distance, along);
    reverse_points(path.points);
    if (along) std::reverse(along->begin(), along->end());
    return count_short_segments(path, distance);
}

std::vector<size_t> points_for_written_moves(const std::vector<WrittenXy>& written, double min_length_um) {
    const size_t n = written.size();
    std::vector<size_t> kept;
    if (n == 0) return kept;
    // A length from a profile is a float, a hair off its decimal value: a move of that length as written
    // counts as long enough.
    const double min_squared = min_length_um * min_length_um * (1 - 1e-6);
    const auto long_enough = [&](size_t a, size_t b) {
        const double dx = double(written[a].x_um - written[b].x_um);
        const double dy = double(written[a].y_um - written[b].y_um);
        const double squared = dx * dx + dy * dy;
        return squared > 0 && squared >= min_squared;
    };
    kept.reserve(n);
    kept.push_back(0);
    for (size_t i = 1; i + 1 < n; ++i) {
        if (long_enough(i, kept.back())) kept.push_back(i);
    }
    if (n == 1) return kept;
    while (kept.size() > 1 && !long_enough(n - 1, kept.back())) kept.pop_back();
    if (kept.size() == 1 && written[0] == written[n - 1]) {
        // A loop smaller than the length comes back to where it started: it goes out to its farthest
        // point and back, rather than pushing all its filament out on the spot.
        size_t farthest = 0;
        double farthest_squared = 0;
        for (size_t i = 1; i + 1 < n; ++i) {
            const double dx = double(written[i].x_um - written[0].x_um);
            const double dy = double(written[i].y_um - written[0].y_um);
            if (dx * dx + dy * dy > farthest_squared) {
                farthest = i;
                farthest_squared = dx * dx + dy * dy;
            }
        }
        if (farthest > 0) kept.push_back(farthest);
    }
    kept.push_back(n - 1);
    return kept;
}
