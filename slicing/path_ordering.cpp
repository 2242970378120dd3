/*
 * Puts a group of paths into printing order in place, reversing some and merging a path into the
 * one before it along a routed connection. order_paths first runs order_greedily, which walks from
 * the start point to the best remaining path end each time, scoring ends by distance in a Frame of
 * the preferred direction and asking a JoinRouter to route a short connection along the guide
 * grid. An accepted route merges the two paths. Two passes of order_by_tour then reorder the
 * resulting list, with reversal allowed only when the greedy pass found every path reversible.
 * JoinRouter keeps references to the options and the guide, so it must not outlive them.
 */
#include "slicing/path_ordering.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "slicing/grid_numerics.h"
#include "slicing/segment_tour.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// Starting score of each search. Any end with a finite score beats it, so best_index stays past
// the end only when no path from k on has two points, or every score is infinite or NaN.
constexpr float kNoCandidate = 1e20f;

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

// Both helpers need at least one point; every caller tests points.size() >= 2 first.
Point first_point(const ToolPath& path) {
    return {path.points[0], path.points[1]};
}
Point last_point(const ToolPath& path) {
    const size_t n = path.points.size();
    return {path.points[n - 2], path.points[n - 1]};
}

float distance(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

void reverse_points(ToolPath& path) {
    std::vector<float>& p = path.points;
    const size_t n = p.size() / 2;
    // The test j < n stops the loop for an empty path, where n - 1 wraps to the largest size_t.
    // With an odd float count, the last float stays in place.
    for (size_t i = 0, j = n - 1; i < j && j < n; ++i, --j) {
        std::swap(p[2 * i], p[2 * j]);
        std::swap(p[2 * i + 1], p[2 * j + 1]);
    }
}

// The frame of progress: v the direction, u the direction turned by -90 degrees.
struct Frame {
    float vx, vy, ux, uy;

    float along(Point p) const { return p.x * vx + p.y * vy; }
    float across(Point p) const { return p.x * ux + p.y * uy; }
    // |b - a| from the projections on u and v.
    float distance(Point a, Point b) const {
        const float du = across(b) - across(a);
        const float dv = along(b) - along(a);
        return std::sqrt(du * du + dv * dv);
    }
};

Frame make_frame(const PathOrderOptions& options) {
    double degrees = options.direction_degrees;
    // This is where the -1e6 default lands. At 90 degrees, v is about (0, 1) and u about (1, 0),
    // so progress runs along +y. With swap_axes, 180 degrees gives v about (-1, 0) and u about (0,
    // 1).
    if (degrees < -100000.0) degrees = options.swap_axes ? 180.0 : 90.0;
    // Both angles are rounded to float before cos and sin are taken.
    const double theta = static_cast<double>(static_cast<float>(degrees * kRadiansPerDegree));
    const double turned = static_cast<double>(static_cast<float>((degrees - 90.0) * kRadiansPerDegree));
    return {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)),
            static_cast<float>(std::cos(turned)), static_cast<float>(std::sin(turned))};
}

// Routes a join from p to e along the guide; returns false (and leaves `join` unspecified) when the join
// is refused. `join` starts with p and ends with e.
class JoinRouter {
  public:
    JoinRouter(const PathOrderOptions& options, const std::vector<float>& guide, int width, int height)
        : options_(options), guide_(guide), width_(width), height_(height) {}

    bool usable() const {
        return width_ >= 2 && height_ >= 2 &&
               guide_.size() >= static_cast<size_t>(width_) * static_cast<size_t>(height_);
    }

    bool route(Point p, Point e, std::vector<float>& join, float& length) const {
        const float a = sample(p);
        const float b = sample(e);
        // Refused when the two ends lie on opposite sides of the guide's 0.5 level; an end exactly
        // at 0.5 passes.
        if (options_.check_level && (a - 0.5f) * (b - 0.5f) < 0.0f) return false;
        if (options_.value_limit > 0.0f && std::fabs(a - b) > options_.value_limit) return false;
        const float span = distance(p, e);
        if (!std::isfinite(span)) return false;
        // One step per started cell of span. For example, a span of 2.5 gives int(3.5) = 3 steps:
        // points at t = 1/3 and 2/3, then e exactly.
        const int steps = std::max(1, static_cast<int>(span + 1.0f));
        join.assign({p.x, p.y});
        length = 0.0f;
        Point previous = p;
        for (int i = 1; i <= steps; ++i) {
            Point q = e;
            if (i < steps) {
                const float t = static_cast<float>(i) / static_cast<float>(steps);
                const float target = a * (1.0f - t) + b * t;
                q = {p.x + t * (e.x - p.x), p.y + t * (e.y - p.y)};
                // Two corrections pull each chord point towards the value interpolated between the
                // ends, so the route follows the guide's contours rather than the straight chord.
                correct(q, target);
                correct(q, target);
                clamp(q);
                if (options_.check_level && (sample(q) - 0.5f) * (a - 0.5f) < 0.0f) return false;
            }
            const float step = distance(previous, q);
            // Every step, including the last one onto e, must be at most 2 cells long. The negated
            // test also refuses a NaN step.
            if (!(step <= 2.0f)) return false;
            length += step;
            join.push_back(q.x);
            join.push_back(q.y);
            previous = q;
        }
        // Only the total length is limited here. A refused route still leaves its partial points
        // in join.
        return length <= 3.0f * options_.join_distance;
    }

  private:
    float sample(Point p) const { return sample_bilinear(guide_, width_, height_, p.x, p.y); }

    void clamp(Point& q) const {
        // The upper bound width - 2 keeps cell (cx + 1, cy + 1), read by correct, inside the grid;
        // usable() guarantees the grid is at least 2 x 2.
        q.x = std::clamp(q.x, 0.0f, static_cast<float>(width_ - 2));
        q.y = std::clamp(q.y, 0.0f, static_cast<float>(height_ - 2));
    }

    // Moves q along the guide's gradient towards the target value.
    void correct(Point& q, float target) const {
        clamp(q);
        const int cx = static_cast<int>(q.x), cy = static_cast<int>(q.y);
        const size_t i = static_cast<size_t>(cx) + static_cast<size_t>(cy) * static_cast<size_t>(width_);
        const float g00 = guide_[i], g10 = guide_[i + 1];
        const float g01 = guide_[i + width_], g11 = guide_[i + width_ + 1];
        // Differences across the cell, each summed over its two rows or columns; only their
        // direction is used.
        const float dx = (g10 + g11) - (g00 + g01);
        const float dy = (g01 + g11) - (g00 + g10);
        const float norm = std::sqrt(dx * dx + dy * dy);
        if (!(norm > 0.0f) || !std::isfinite(norm)) return;
        const float move = target - sample(q);
        if (!std::isfinite(move)) return;
        // Moves target - sample(q) cells along the unit gradient, which lands near the target
        // where the value changes about one per cell. Only the lower bound is applied here; the
        // caller's clamp restores the upper one.
        q.x = std::max(0.0f, q.x + dx / norm * move);
        q.y = std::max(0.0f, q.y + dy / norm * move);
    }

    const PathOrderOptions& options_;
    const std::vector<float>& guide_;
    int width_;
    int height_;
};

// The greedy pass with joins; returns whether every path seen may be reversed.
bool order_greedily(std::vector<ToolPath>& paths, const PathOrderOptions& options, const JoinRouter& router) {
    const Frame frame = make_frame(options);
    // Joins need a positive join distance and a guide big enough to sample.
    const bool may_join = options.join_distance > 0.0f && router.usable();
    bool all_reversible = true;
    Point at{options.start_x, options.start_y};
    bool ahead_side = true;
    std::vector<float> join, best_join;
    for (size_t k = 0; k < paths.size();) {
        float best = kNoCandidate;
        size_t best_index = paths.size();
        bool best_reversed = false, best_ahead = ahead_side, best_has_join = false;
        for (size_t j = k; j < paths.size(); ++j) {
            const ToolPath& path = paths[j];
            if (path.points.size() < 2) continue;
            const bool reversible = is_reversible_path(path);
            all_reversible = all_reversible && reversible;
            // A reversible path competes with both of its ends; winning with its last end reverses
            // it.
            for (int end = 0; end < (reversible ? 2 : 1); ++end) {
                const Point e = end == 0 ? first_point(path) : last_point(path);
                float score = frame.distance(at, e);
                bool has_join = false;
                float length = 0.0f;
                // Routing is tried only for an end that could still win and lies within 3 x
                // join_distance. A successful route replaces the frame distance with the routed
                // length.
                if (may_join && score < best && score < 3.0f * options.join_distance &&
                    router.route(at, e, join, length)) {
                    score = length;
                    has_join = true;
                }
                const bool ahead = frame.along(e) > frame.along(at);
                // Changing side costs half as much again: an end 4 cells behind scores 6 when the
                // previous move went ahead.
                if (ahead != ahead_side) score *= 1.5f;
                if (score < best) {
                    best = score;
                    best_index = j;
                    best_reversed = end == 1;
                    best_ahead = ahead;
                    best_has_join = has_join;
                    // The swap keeps the winning route without copying it; join is refilled by the
                    // next route call.
                    if (has_join) best_join.swap(join);
                }
            }
        }
        if (best_index == paths.size()) {  // nothing reachable: keep the path where it stands
            if (paths[k].points.size() >= 2) at = last_point(paths[k]);
            ++k;
            continue;
        }
        ahead_side = best_ahead;
        // The first path never moves. Its search only sets the side of progress, and the walk
        // continues from its end.
        if (k == 0) {
            if (paths[0].points.size() >= 2) at = last_point(paths[0]);
            ++k;
            continue;
        }
        // The path that stood at k moves to the winner's old slot, so its place among the rest is
        // not kept.
        std::swap(paths[k], paths[best_index]);
        if (best_reversed) reverse_points(paths[k]);
        if (best_has_join && best_join.size() >= 4) {
            ToolPath& earlier = paths[k - 1];
            const ToolPath& joined = paths[k];
            const float earlier_count = static_cast<float>(earlier.points.size());
            const float joined_count = static_cast<float>(joined.points.size());
            // Point-count-weighted mean of the two keys, made non-negative. For example, keys 2
            // and 4 with 10 and 30 floats give (20 + 120) / 40 = 3.5.
            earlier.sort_key = std::fabs((earlier.sort_key * earlier_count + joined.sort_key * joined_count) /
                                         (earlier_count + joined_count));
            if (options.keep_join_points)
                earlier.points.insert(earlier.points.end(), best_join.begin() + 2, best_join.end() - 2);
            earlier.points.insert(earlier.points.end(), joined.points.begin(), joined.points.end());
            // k is not advanced: slot k is searched again from the merged path's end.
            paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(k));
            at = last_point(paths[k - 1]);
            continue;
        }
        at = last_point(paths[k]);
        ++k;
    }
    // Checked again over the final list, so paths with fewer than two points, which the search
    // skipped, also forbid reversal.
    for (const ToolPath& path : paths) all_reversible = all_reversible && is_reversible_path(path);
    return all_reversible;
}

// One segment tour over the paths, from the start point; the list is rebuilt in the tour's order.
void order_by_tour(std::vector<ToolPath>& paths, const PathOrderOptions& options, bool allow_reversal) {
    SegmentTour tour;
    for (const ToolPath& path : paths) {
        // A path with fewer than two points becomes a zero-length segment at the start point,
        // keeping tour indices equal to list positions.
        const Point a = path.points.size() >= 2 ? first_point(path) : Point{options.start_x, options.start_y};
        const Point b = path.points.size() >= 2 ? last_point(path) : a;
        tour.add_segment(a.x, a.y, b.x, b.y);
    }
    tour.optimize(false, options.start_x, options.start_y, 1.0f, allow_reversal);
    std::vector<int> order;
    std::vector<bool> reversed;
    tour.order(order);
    tour.reversed_flags(reversed);
    std::vector<ToolPath> ordered;
    ordered.reserve(paths.size());
    for (const int index : order) {
        ordered.push_back(std::move(paths[index]));
        // reversed is indexed by the path's position before the tour, like the entries of order.
        if (reversed[index]) reverse_points(ordered.back());
    }
    paths.swap(ordered);
}

}  // namespace

bool is_reversible_path(const ToolPath& path) {
    return path.type != PathType::Perimeter && path.type != PathType::Loop &&
           path.type != PathType::PrimePillar && path.points.size() >= 4;
}

void order_paths(std::vector<ToolPath>& paths, const PathOrderOptions& options,
                 const std::vector<float>& guide, int width, int height) {
    const JoinRouter router(options, guide, width, height);
    const bool all_reversible = order_greedily(paths, options, router);
    // The second tour runs over the order produced by the first.
    for (int pass = 0; pass < 2; ++pass) order_by_tour(paths, options, all_reversible);
}
