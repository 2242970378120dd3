/*
 * Computes a signed distance to an ellipse boundary. ellipse_inside_distance folds the point into
 * the first quadrant and swaps the axes so the first half axis is the longer.
 * distance_first_quadrant then finds the nearest boundary point. The sign comes from whether the
 * folded point satisfies the ellipse equation.
 */
#include "view/internal/ellipse_distance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The root s of (r0 z0 / (s + r0))^2 + (z1 / (s + 1))^2 = 1 by bisection, for z0, z1 > 0 and r0 >= 1.
double closest_point_parameter(double r0, double z0, double z1, double g) {
    const double n0 = r0 * z0;
    // The root is bracketed from below by z1 - 1. Outside the ellipse the upper end is the norm of
    // (r0 z0, z1) minus 1; inside (g < 0) it is 0.
    double s0 = z1 - 1;
    double s1 = g < 0 ? 0 : std::hypot(n0, z1) - 1;
    double s = 0;
    for (int i = 0; i < 200; ++i) {
        s = (s0 + s1) / 2;
        // A midpoint equal to either end means the bracket cannot shrink any further in doubles.
        if (s == s0 || s == s1) break;
        const double ratio0 = n0 / (s + r0);
        const double ratio1 = z1 / (s + 1);
        const double value = ratio0 * ratio0 + ratio1 * ratio1 - 1;
        if (value > 0) {
            s0 = s;
        } else if (value < 0) {
            s1 = s;
        } else {
            break;
        }
    }
    return s;
}

// Distance from (y0, y1), both >= 0, to the ellipse with half axes e0 >= e1 > 0.
double distance_first_quadrant(double e0, double e1, double y0, double y1) {
    if (y1 > 0) {
        // For a point on the minor axis, the nearest boundary point is that axis's end.
        if (y0 <= 0) return std::fabs(y1 - e1);
        const double z0 = y0 / e0, z1 = y1 / e1;
        const double g = z0 * z0 + z1 * z1 - 1;
        if (g == 0) return 0;
        const double r0 = (e0 / e1) * (e0 / e1);
        const double s = closest_point_parameter(r0, z0, z1, g);
        const double x0 = r0 * y0 / (s + r0), x1 = y1 / (s + 1);
        return std::hypot(x0 - y0, x1 - y1);
    }
    // For a point on the major axis (y1 = 0) nearer the centre than (e0^2 - e1^2) / e0, the
    // nearest point lies off the axis. For example, e0 = 2, e1 = 1, y0 = 0 gives ratio 0, the
    // point (0, 1) and distance 1.
    const double numerator = e0 * y0, denominator = e0 * e0 - e1 * e1;
    if (numerator < denominator) {
        const double ratio = numerator / denominator;
        const double x0 = e0 * ratio, x1 = e1 * std::sqrt(1 - ratio * ratio);
        return std::hypot(x0 - y0, x1);
    }
    return std::fabs(y0 - e0);
}

}  // namespace

double ellipse_inside_distance(double x, double y, double a, double b) {
    if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) {
        return -std::numeric_limits<double>::infinity();
    }
    if (!std::isfinite(x) || !std::isfinite(y)) return -std::numeric_limits<double>::infinity();
    x = std::fabs(x);
    y = std::fabs(y);
    if (a < b) {
        std::swap(a, b);
        std::swap(x, y);
    }
    const double distance = distance_first_quadrant(a, b, x, y);
    // The test uses the folded, swapped values, which leaves the result unchanged.
    const bool inside = (x / a) * (x / a) + (y / b) * (y / b) <= 1;
    return inside ? distance : -distance;
}
