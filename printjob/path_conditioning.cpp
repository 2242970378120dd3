#include "printjob/path_conditioning.h"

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

int merge_close_points(ToolPath& path, float distance) {
    const size_t n = path.point_count();
    if (n < 2) return 0;
    const double x = distance;
    const double x_squared = x * x;
    std::vector<float> kept;
    kept.reserve(path.points.size());
    Point anchor = point_at(path.points, 0);
    kept.push_back(path.points[0]);
    kept.push_back(path.points[1]);
    const auto keep = [&](Point p) {
        kept.push_back(float(p.x));
        kept.push_back(float(p.y));
        anchor = {kept[kept.size() - 2], kept[kept.size() - 1]};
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
                    keep({p.x + h * dx, p.y + h * dy});
                } else if (dropping) {
                    continue;  // dropped, not counted
                }
            }
        }
        if (distance_squared(q, anchor) > x_squared || last) {
            keep(q);
            dropping = false;
        } else {
            ++dropped;
            dropping = true;
        }
    }
    if (dropped > 0) path.points.swap(kept);
    return dropped;
}

int merge_close_points_both_ways(ToolPath& path, float distance) {
    int short_segments = count_short_segments(path, distance);
    if (short_segments <= 0) return short_segments;
    merge_close_points(path, distance);
    short_segments = count_short_segments(path, distance);
    if (short_segments <= 0) return short_segments;
    reverse_points(path.points);
    merge_close_points(path, distance);
    reverse_points(path.points);
    return count_short_segments(path, distance);
}
