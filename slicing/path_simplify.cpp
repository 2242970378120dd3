#include "slicing/path_simplify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/simd_lanes.h"
#include "slicing/grid_numerics.h"
#include "slicing/internal/grid_clip.h"
#include "slicing/internal/half_sampling.h"

namespace {

// Upper bound on the pieces one segment is resampled into, so that a stray huge coordinate cannot make
// the resampling allocate without end.
constexpr float kMaxPiecesPerSegment = 1 << 20;

struct Point2 {
    float x = 0.0f;
    float y = 0.0f;
};

// A path's point list and bits under construction. The bits are kept only when the input had them, a
// byte each while the passes run (cheaper to read and append than packed bits).
struct PointBuffer {
    std::vector<float> xy;
    std::vector<uint8_t> bits;
    bool with_bits = false;

    // Inlined into the passes' loops: they add a point for nearly every point they read.
    __attribute__((always_inline)) void add(float x, float y, bool bit) {
        xy.push_back(x);
        xy.push_back(y);
        if (with_bits) bits.push_back(bit);
    }
    void add(const Point2& p, bool bit) { add(p.x, p.y, bit); }
    size_t count() const { return xy.size() / 2; }
};

// Read access to a path's points and (possibly absent) bits.
struct PointView {
    const float* xy;
    const uint8_t* bits;
    size_t points;
    bool with_bits;

    size_t count() const { return points; }
    Point2 at(size_t i) const { return {xy[2 * i], xy[2 * i + 1]}; }
    bool bit(size_t i) const { return with_bits && bits[i] != 0; }
};

// Resamples segments longer than `max_segment` and drops exact repeats (a dropped point's bit is ANDed
// into the kept one).
void resample(const PointView& in, float max_segment, PointBuffer& out) {
    out.add(in.at(0), in.bit(0));
    const bool split = max_segment > 0.0f && std::isfinite(max_segment);
    const float max_sq = max_segment * max_segment;
    for (size_t i = 1; i < in.count(); ++i) {
        const Point2 p = in.at(i);
        const Point2 q = {out.xy[out.xy.size() - 2], out.xy.back()};
        const bool bit = in.bit(i);
        if (p.x == q.x && p.y == q.y) {
            if (out.with_bits) out.bits.back() = out.bits.back() != 0 && bit;
            continue;
        }
        const float dx = p.x - q.x;
        const float dy = p.y - q.y;
        const float length_sq = dx * dx + dy * dy;
        if (split && length_sq > max_sq) {
            const float pieces =
                std::min(std::floor(std::sqrt(length_sq) / max_segment + 1.0f), kMaxPiecesPerSegment);
            const int k = static_cast<int>(pieces);
            for (int j = 1; j < k; ++j) {
                const float jf = static_cast<float>(j);
                out.add(q.x + jf * dx / pieces, q.y + jf * dy / pieces, bit);
            }
        }
        out.add(p, bit);
    }
}

// Puts a vertex back where two long edges meet at more than 45 degrees (traced corners come out
// chamfered): for points D, E, F, G the corner between the lines D-E and F-G is inserted before F.
void restore_corners(const PointView& in, float tolerance, PointBuffer& out) {
    const size_t n = in.count();
    const double min_sq = 0.1 * double(tolerance) * double(tolerance);
    // The edge from point j to j + 1 with its squared length and its unit direction (the unit is used only
    // where the length passes the test). Point i's test uses the edges j = i - 3 (D-E) and j = i - 1 (F-G):
    // each edge's values are found once and kept for the two tests that use it.
    struct Edge {
        double x, y, sq, ux, uy;
    };
    const float* const xy = in.xy;
    auto edge = [xy](size_t j) {
        Edge e;
        e.x = double(xy[2 * j + 2]) - xy[2 * j];
        e.y = double(xy[2 * j + 3]) - xy[2 * j + 1];
        e.sq = e.x * e.x + e.y * e.y;
        const double length = std::sqrt(e.sq);
        e.ux = e.x / length;
        e.uy = e.y / length;
        return e;
    };
    out.add(in.at(0), in.bit(0));
    out.add(in.at(1), in.bit(1));
    Edge h, middle;  // at point i: the edges i - 3 and i - 2
    if (n >= 4) {
        h = edge(0);
        middle = edge(1);
    }
    for (size_t i = 3; i < n; ++i) {
        const Edge l = edge(i - 1);
        const Point2 d = in.at(i - 3), e = in.at(i - 2), f = in.at(i - 1);
        const double mx = double(f.x) - d.x, my = double(f.y) - d.y;
        if (h.sq > min_sq && l.sq > min_sq && mx * mx + my * my > min_sq) {
            if (h.ux * l.ux + h.uy * l.uy < 0.7071) {
                const double ux = (double(e.x) + f.x) / 2.0, uy = (double(e.y) + f.y) / 2.0;
                // Signed distances of the midpoint U from the two lines (normals: the edges turned by -90).
                const double e1 = (ux - e.x) * h.uy - (uy - e.y) * h.ux;
                const double e2 = (ux - f.x) * l.uy - (uy - f.y) * l.ux;
                out.add(static_cast<float>(ux + h.ux * std::fabs(e2) - l.ux * std::fabs(e1)),
                        static_cast<float>(uy + h.uy * std::fabs(e2) - l.uy * std::fabs(e1)), in.bit(i - 1));
            }
        }
        out.add(f, in.bit(i - 1));
        h = middle;
        middle = l;
    }
    out.add(in.at(n - 1), in.bit(n - 1));
}

// Indices where a new run of nearly collinear points starts: [0, k1, ..., km, n]. A change of the bit
// always starts a run (the flagged points are lifted out of the plane); a perimeter also starts runs at
// its second and last points so that the seam ends stay.
std::vector<size_t> run_starts(const PointView& in, float tolerance, bool perimeter) {
    const size_t n = in.count();
    const float lift = 2.0f * tolerance + 1.0f;
    const float slack_sq = 4.0f * tolerance * tolerance;
    auto z_of = [&](size_t i) { return in.bit(i) ? lift : 0.0f; };
    std::vector<size_t> starts{0};
    Point2 anchor = in.at(0);
    float anchor_z = z_of(0);
    float walked = 0.0f;
    for (size_t k = 1; k < n; ++k) {
        const Point2 a = in.at(k - 1), b = in.at(k);
        const float dz = z_of(k) - z_of(k - 1);
        const float step_sq = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + dz * dz;
        walked += std::sqrt(std::max(step_sq, 0.0f));
        const float cx = b.x - anchor.x, cy = b.y - anchor.y, cz = z_of(k) - anchor_z;
        const bool bent = walked * walked > cx * cx + cy * cy + cz * cz + slack_sq;
        if (bent || (perimeter && (k == 2 || k == n - 1))) {
            starts.push_back(k);
            anchor = b;
            anchor_z = z_of(k);
            walked = 0.0f;
        }
    }
    starts.push_back(n);
    return starts;
}

// Fits a line to points first..last (inclusive), leaving out the ends of runs of 7 or more points.
bool fit_run(const float* xy, size_t first, size_t last, Point2& on_line, Point2& direction, size_t& used) {
    size_t count = last - first + 1;
    if (count >= 7) {
        ++first;
        count -= 2;
    }
    used = count;
    return fit_line(xy + 2 * first, count, on_line.x, on_line.y, direction.x, direction.y);
}

// Distance of p from the line through `on_line` along the unit `direction`.
float line_distance(const Point2& p, const Point2& on_line, const Point2& direction) {
    return std::fabs((p.x - on_line.x) * direction.y - (p.y - on_line.y) * direction.x);
}

// Keeps the end points of every run; where two fitted runs meet closely, their touching ends merge into
// one vertex near both lines.
void emit_runs(const PointView& in, const std::vector<size_t>& starts, float tolerance, bool perimeter,
               PointBuffer& out) {
    const size_t inner_margin = perimeter ? 1 : 0;
    // The run after one boundary is the run before the next: its fit is kept for that boundary.
    struct Fit {
        size_t first = SIZE_MAX;  // the run's first point; none kept yet
        bool fitted = false;
        Point2 on_line, direction;
        size_t used = 0;
    };
    Fit kept;
    auto fit = [&](size_t first, size_t last, Point2& on_line, Point2& direction, size_t& used) {
        if (kept.first == first) {
            on_line = kept.on_line;
            direction = kept.direction;
            used = kept.used;
            return kept.fitted;
        }
        return fit_run(in.xy, first, last, on_line, direction, used);
    };
    out.add(in.at(0), in.bit(0));
    for (size_t j = 1; j < starts.size(); ++j) {
        const size_t b = starts[j];
        const Point2 q = in.at(b - 1);
        const bool inner = j >= 1 + inner_margin && j + 1 + inner_margin < starts.size();
        if (!inner) {
            out.add(q, in.bit(b - 1));
            continue;
        }
        const Point2 r = in.at(b);
        const size_t before = b - starts[j - 1];
        const size_t after = starts[j + 1] - b;
        bool merged = false;
        if (before > 1 && after > 1 && tolerance > 0.0f) {
            Point2 p1, d1, p2, d2;
            size_t used1 = 0, used2 = 0;
            bool fitted = fit(starts[j - 1], b - 1, p1, d1, used1);
            if (fitted) {
                fitted = fit(b, starts[j + 1] - 1, p2, d2, used2);
                kept = {b, fitted, p2, d2, used2};
            }
            const float gap_sq = (r.x - q.x) * (r.x - q.x) + (r.y - q.y) * (r.y - q.y);
            if (fitted && gap_sq < 4.0f && d1.x * d2.x + d1.y * d2.y > -0.5f) {
                const Point2 m = {(q.x + r.x) / 2.0f, (q.y + r.y) / 2.0f};
                const float dist1 = line_distance(m, p1, d1);
                const float dist2 = line_distance(m, p2, d2);
                const float f = used1 == 2 && used2 == 2 ? 0.7071f : 1.0f;
                out.add(m.x + f * dist2 * d1.x - f * dist1 * d2.x, m.y + f * dist2 * d1.y - f * dist1 * d2.y,
                        in.bit(b));
                merged = true;
            }
        }
        if (!merged) {
            out.add(q, in.bit(b - 1));
            out.add(r, in.bit(b));
        }
    }
}

// Point storage that a pass writes through raw pointers, reserving room for the points it may still add
// instead of testing the capacity at every point.
struct RawPoints {
    std::unique_ptr<float[]> xy;
    std::unique_ptr<uint8_t[]> bits;
    size_t capacity = 0;  // points
    size_t count = 0;

    // Room for at least `points` points; the first `count` points and bits are kept.
    void reserve(size_t points, bool with_bits) {
        if (points <= capacity) return;
        auto xy_grown = std::make_unique_for_overwrite<float[]>(2 * points);
        std::copy_n(xy.get(), 2 * count, xy_grown.get());
        xy = std::move(xy_grown);
        if (with_bits) {
            auto bits_grown = std::make_unique_for_overwrite<uint8_t[]>(points);
            std::copy_n(bits.get(), count, bits_grown.get());
            bits = std::move(bits_grown);
        }
        capacity = points;
    }
    PointView view(bool with_bits) const { return {xy.get(), bits.get(), count, with_bits}; }
};

// `resample` writing into raw storage, for paths with (kBits) or without bits.
template <bool kBits>
void resample_raw(const PointView& in, float max_segment, RawPoints& out) {
    const size_t n = in.count();
    out.count = 0;
    out.reserve(n, kBits);
    const bool split = max_segment > 0.0f && std::isfinite(max_segment);
    const float max_sq = max_segment * max_segment;
    float* xy = out.xy.get();
    uint8_t* bits = out.bits.get();
    Point2 q = in.at(0);
    xy[0] = q.x;
    xy[1] = q.y;
    if (kBits) bits[0] = in.bits[0] != 0;
    size_t m = 1;  // points written; the room left always holds one point per input point still to come
    for (size_t i = 1; i < n; ++i) {
        const Point2 p = in.at(i);
        const bool bit = kBits && in.bits[i] != 0;
        if (p.x == q.x && p.y == q.y) {
            if (kBits) bits[m - 1] = bits[m - 1] != 0 && bit;
            continue;
        }
        const float dx = p.x - q.x;
        const float dy = p.y - q.y;
        const float length_sq = dx * dx + dy * dy;
        if (split && length_sq > max_sq) {
            const float pieces =
                std::min(std::floor(std::sqrt(length_sq) / max_segment + 1.0f), kMaxPiecesPerSegment);
            const int k = static_cast<int>(pieces);
            const size_t needed = m + static_cast<size_t>(std::max(k - 1, 0)) + (n - i);
            if (needed > out.capacity) {
                out.count = m;
                out.reserve(std::max(needed, 2 * out.capacity), kBits);
                xy = out.xy.get();
                bits = out.bits.get();
            }
            for (int j = 1; j < k; ++j) {
                const float jf = static_cast<float>(j);
                xy[2 * m] = q.x + jf * dx / pieces;
                xy[2 * m + 1] = q.y + jf * dy / pieces;
                if (kBits) bits[m] = bit;
                ++m;
            }
        }
        xy[2 * m] = p.x;
        xy[2 * m + 1] = p.y;
        if (kBits) bits[m] = bit;
        ++m;
        q = p;
    }
    out.count = m;
}

// `run_starts` fed one point at a time, as a pass produces them.
template <bool kBits>
class RunFinder {
  public:
    RunFinder(float tolerance, bool perimeter, std::vector<size_t>& starts)
        : lift_(2.0f * tolerance + 1.0f),
          slack_sq_(4.0f * tolerance * tolerance),
          perimeter_(perimeter),
          starts_(starts) {
        starts_.assign(1, 0);
    }
    void first(float x, float y, bool bit) {
        last_ = anchor_ = {x, y};
        last_z_ = anchor_z_ = z_of(bit);
        walked_ = 0.0f;
        next_ = 1;
    }
    // Without bits every lift is 0: the terms it adds to the sums are +0 and change no sum (a sum of
    // squares is never -0), so they are left out.
    __attribute__((always_inline)) void add(float x, float y, bool bit) {
        const float z = z_of(bit);
        float step_sq = (x - last_.x) * (x - last_.x) + (y - last_.y) * (y - last_.y);
        if (kBits) {
            const float dz = z - last_z_;
            step_sq = step_sq + dz * dz;
        }
        walked_ += std::sqrt(std::max(step_sq, 0.0f));
        const float cx = x - anchor_.x, cy = y - anchor_.y;
        float chord_sq = cx * cx + cy * cy;
        if (kBits) {
            const float cz = z - anchor_z_;
            chord_sq = chord_sq + cz * cz;
        }
        if (walked_ * walked_ > chord_sq + slack_sq_ || (perimeter_ && next_ == 2)) {
            starts_.push_back(next_);
            anchor_ = {x, y};
            anchor_z_ = z;
            walked_ = 0.0f;
        }
        last_ = {x, y};
        last_z_ = z;
        ++next_;
    }
    // After the last point: a perimeter's last point starts a run of its own.
    void finish() {
        if (perimeter_ && next_ >= 2 && starts_.back() != next_ - 1) starts_.push_back(next_ - 1);
        starts_.push_back(next_);
    }

  private:
    float z_of(bool bit) const { return kBits && bit ? lift_ : 0.0f; }

    float lift_, slack_sq_;
    bool perimeter_;
    std::vector<size_t>& starts_;
    Point2 last_, anchor_;
    float last_z_ = 0.0f, anchor_z_ = 0.0f;
    float walked_ = 0.0f;
    size_t next_ = 0;  // index of the next point
};

// Two double lanes: each does the scalar double arithmetic of the plain pass, bit for bit.
typedef double Double2 __attribute__((vector_size(16)));

// Point i of interleaved float coordinates, widened.
inline Double2 widened(const float* xy, size_t i) {
    return Double2{double(xy[2 * i]), double(xy[2 * i + 1])};
}

// x * x + y * y of the lanes, summed in the scalar order.
inline double lane_norm_sq(Double2 v) {
    const Double2 squares = v * v;
    return squares[0] + squares[1];
}

// An edge of restore_corners_raw: its vector and squared length. Its unit direction, the vector over the
// square root of the squared length, is found only where it is used.
struct CornerEdge {
    Double2 v;
    double sq;
};

__attribute__((always_inline)) inline CornerEdge corner_edge(Double2 from, Double2 to) {
    CornerEdge e;
    e.v = to - from;
    e.sq = lane_norm_sq(e.v);
    return e;
}

inline Double2 unit_of(const CornerEdge& e) {
    const double length = std::sqrt(e.sq);
    return e.v / Double2{length, length};
}

// Whether the path turns sharply from edge h to edge l. The plain pass tests the dot product of the unit
// directions against 0.7071. That product is the cosine of the angle between the edges to within a few
// units in the last place (below 1e-14). So does (h . l) / (|h| |l|), here compared without dividing:
// squared, against 0.7071^2 |h|^2 |l|^2, with a margin of 1e-9 of the bound, far above both errors. Only a
// cosine within the margin of 0.7071, or edges whose lengths overflow the product, take the units. A cosine
// of at most 0 is below.
__attribute__((always_inline)) inline bool turns_sharply(const CornerEdge& h, const CornerEdge& l) {
    constexpr double kBound = 0.7071;
    const Double2 products = h.v * l.v;
    const double dot = products[0] + products[1];
    const double bound_sq = kBound * kBound * (h.sq * l.sq);
    if (bound_sq <= std::numeric_limits<double>::max()) {
        if (dot <= 0.0) return true;
        const double dot_sq = dot * dot;
        if (dot_sq < bound_sq * (1.0 - 1e-9)) return true;
        if (dot_sq > bound_sq * (1.0 + 1e-9)) return false;
    }
    const Double2 turn = unit_of(h) * unit_of(l);
    return turn[0] + turn[1] < kBound;
}

// The corner restored between points e and f, where edge h (into e) and edge l (out of f) meet: from the
// midpoint U of e and f, along both edges by U's distances from the two lines (normals: the edges turned by
// -90).
inline void restored_corner(Double2 e, Double2 f, const CornerEdge& h, const CornerEdge& l, float& x,
                            float& y) {
    const Double2 h_unit = unit_of(h), l_unit = unit_of(l);
    const double ex = e[0], ey = e[1], fx = f[0], fy = f[1];
    const double hx = h_unit[0], hy = h_unit[1], lx = l_unit[0], ly = l_unit[1];
    const double ux = (ex + fx) / 2.0, uy = (ey + fy) / 2.0;
    const double e1 = (ux - ex) * hy - (uy - ey) * hx;
    const double e2 = (ux - fx) * ly - (uy - fy) * lx;
    x = static_cast<float>(ux + hx * std::fabs(e2) - lx * std::fabs(e1));
    y = static_cast<float>(uy + hy * std::fabs(e2) - ly * std::fabs(e1));
}

// `restore_corners` writing into raw storage (at most one corner per point), for at least four points. The
// edges and the chord test work on both coordinates at once; every lane rounds as the scalar code does.
template <bool kBits>
void restore_corners_raw(const PointView& in, float tolerance, RawPoints& out) {
    const size_t n = in.count();
    out.count = 0;
    out.reserve(2 * n, kBits);
    float* const xy_out = out.xy.get();
    uint8_t* const bits_out = out.bits.get();
    size_t m = 0;
    auto put = [&](float x, float y, bool bit) __attribute__((always_inline)) {
        xy_out[2 * m] = x;
        xy_out[2 * m + 1] = y;
        if (kBits) bits_out[m] = bit;
        ++m;
    };
    auto bit = [&in](size_t i) { return kBits && in.bits[i] != 0; };
    const double min_sq = 0.1 * double(tolerance) * double(tolerance);
    const float* const xy = in.xy;
    xy_out[0] = xy[0];
    xy_out[1] = xy[1];
    if (kBits) bits_out[0] = bit(0);
    m = 1;
    put(xy[2], xy[3], bit(1));
    // At point i: d, e, f are points i - 3 .. i - 1, h and middle the edges i - 3 and i - 2.
    Double2 d = widened(xy, 0), e = widened(xy, 1), f = widened(xy, 2);
    CornerEdge h = corner_edge(d, e), middle = corner_edge(e, f);
    for (size_t i = 3; i < n; ++i) {
        const Double2 g = widened(xy, i);
        const CornerEdge l = corner_edge(f, g);
        if (h.sq > min_sq && l.sq > min_sq && lane_norm_sq(f - d) > min_sq && turns_sharply(h, l)) {
            float x, y;
            restored_corner(e, f, h, l, x, y);
            put(x, y, bit(i - 1));
        }
        put(xy[2 * i - 2], xy[2 * i - 1], bit(i - 1));
        d = e;
        e = f;
        f = g;
        h = middle;
        middle = l;
    }
    put(xy[2 * n - 2], xy[2 * n - 1], bit(n - 1));
    out.count = m;
}

// The resampling, corner and run passes of `simplify` on raw storage, for paths with (kBits) or without
// bits: the plain passes' points and bits.
template <bool kBits>
void simplify_raw(const PointView& input, float tolerance, float max_segment, bool perimeter,
                  PointBuffer& out) {
    RawPoints resampled;
    resample_raw<kBits>(input, max_segment, resampled);
    const size_t n = resampled.count;
    std::vector<size_t> starts;
    auto find_and_emit_runs = [&](const PointView& view) {
        RunFinder<kBits> runs(tolerance, perimeter, starts);
        runs.first(view.xy[0], view.xy[1], view.bit(0));
        for (size_t i = 1; i < view.count(); ++i) runs.add(view.xy[2 * i], view.xy[2 * i + 1], view.bit(i));
        runs.finish();
        emit_runs(view, starts, tolerance, perimeter, out);
    };
    if (n >= 4 && tolerance > 0.0f) {
        RawPoints cornered;
        restore_corners_raw<kBits>(resampled.view(kBits), tolerance, cornered);
        find_and_emit_runs(cornered.view(kBits));
    } else if (n >= 3 && tolerance >= 0.0f) {
        find_and_emit_runs(resampled.view(kBits));
    } else {
        out.xy.assign(resampled.xy.get(), resampled.xy.get() + 2 * n);
        if (kBits) out.bits.assign(resampled.bits.get(), resampled.bits.get() + n);
    }
}

// A path's points and its bits as bytes (when it has bits), while the passes run.
struct PointsAndBytes {
    std::vector<float>& xy;
    std::vector<uint8_t> bits;

    PointView view(bool with_bits) const { return {xy.data(), bits.data(), xy.size() / 2, with_bits}; }
    // Replaces the points and bits by the buffer's, and empties the buffer.
    void take(PointBuffer& buffer) {
        xy.swap(buffer.xy);
        if (buffer.with_bits) bits.swap(buffer.bits);
        buffer.xy.clear();
        buffer.bits.clear();
    }
};

// The first `count` bits as bytes.
std::vector<uint8_t> bits_as_bytes(const std::vector<bool>& bits, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = bits[i] ? 1 : 0;
    return bytes;
}

// Tolerance and longest segment (cells) with which the bed transform simplifies a path of the given type,
// for a planner tolerance of `tolerance_mm` and `cell_size_mm` millimetres per cell.
void bed_simplify_limits(int type, float tolerance_mm, float cell_size_mm, float& tolerance,
                         float& max_segment) {
    switch (type) {
        case PathType::SupportInterface:
        case PathType::Perimeter:
        case PathType::Loop:
        case PathType::Crown:
            tolerance = tolerance_mm / cell_size_mm;
            max_segment = 0.25f;
            return;
        case PathType::Travel:
            tolerance = 0.5f;
            max_segment = 1e10f;
            return;
        default:
            tolerance = 0.0009765625f;
            max_segment = 1e10f;
            return;
    }
}

}  // namespace

bool fit_line(const float* points, size_t count, float& x0, float& y0, float& dx, float& dy) {
    x0 = y0 = dx = dy = 0.0f;
    if (count == 0) return false;
    if (count == 1) {
        x0 = points[0];
        y0 = points[1];
        return false;
    }
    const float first_x = points[0], first_y = points[1];
    const float cx = points[2 * count - 2] - first_x;
    const float cy = points[2 * count - 1] - first_y;
    const float chord_sq = cx * cx + cy * cy;
    if (count == 2) {
        x0 = first_x;
        y0 = first_y;
        if (!(chord_sq > 0.0f)) return false;
        const float chord = std::sqrt(chord_sq);
        dx = cx / chord;
        dy = cy / chord;
        return true;
    }
    if (!(chord_sq > 0.0f)) return false;
    double sum_t = 0, sum_tt = 0, sum_x = 0, sum_y = 0, sum_xt = 0, sum_yt = 0;
    for (size_t i = 0; i < count; ++i) {
        const float x = points[2 * i], y = points[2 * i + 1];
        const double t = ((x - first_x) * cx + (y - first_y) * cy) / chord_sq;
        sum_t += t;
        sum_tt += t * t;
        sum_x += x;
        sum_y += y;
        sum_xt += x * t;
        sum_yt += y * t;
    }
    const double n = static_cast<double>(count);
    const double denominator = n * sum_tt - sum_t * sum_t;
    if (denominator == 0.0) return false;
    x0 = static_cast<float>((sum_x * sum_tt - sum_t * sum_xt) / denominator);
    y0 = static_cast<float>((sum_tt * sum_y - sum_t * sum_yt) / denominator);
    const float slope_x = static_cast<float>((n * sum_xt - sum_x * sum_t) / denominator);
    const float slope_y = static_cast<float>((n * sum_yt - sum_t * sum_y) / denominator);
    const float slope = std::sqrt(slope_x * slope_x + slope_y * slope_y);
    dx = slope_x;
    dy = slope_y;
    if (slope > 0.0f) {
        dx /= slope;
        dy /= slope;
    }
    return true;
}

namespace {

// `ToolPath::simplify` by the passes on raw storage or, when `plain`, by the plain passes.
int simplify_path(ToolPath& path, float tolerance, float max_segment, bool plain) {
    const float span_start_before = path.span_start;
    const float span_end_before = path.span_end;
    // Only a path with a span needs its lengths (the span is scaled with them).
    const bool has_span = span_end_before > span_start_before;
    const float length_before = has_span ? path.length() : 0.0f;
    const bool perimeter = path.type == PathType::Perimeter;
    PointBuffer buffer;
    const bool with_bits = path.has_point_flags();
    buffer.with_bits = with_bits;
    if (!with_bits) path.unsupported.clear();

    PointsAndBytes points{path.points, with_bits ? bits_as_bytes(path.unsupported, path.point_count())
                                                 : std::vector<uint8_t>()};
    const bool passed = path.point_count() >= 2;
    if (passed && !plain) {
        if (with_bits)
            simplify_raw<true>(points.view(true), tolerance, max_segment, perimeter, buffer);
        else
            simplify_raw<false>(points.view(false), tolerance, max_segment, perimeter, buffer);
        points.take(buffer);
    } else if (passed) {
        buffer.xy.reserve(path.points.size());
        if (with_bits) buffer.bits.reserve(path.point_count());
        resample(points.view(with_bits), max_segment, buffer);
        points.take(buffer);
        if (path.point_count() >= 4 && tolerance > 0.0f) {
            restore_corners(points.view(with_bits), tolerance, buffer);
            points.take(buffer);
        }
        if (path.point_count() >= 3 && tolerance >= 0.0f) {
            const PointView view = points.view(with_bits);
            emit_runs(view, run_starts(view, tolerance, perimeter), tolerance, perimeter, buffer);
            points.take(buffer);
        }
    }
    if (with_bits && passed) path.unsupported.assign(points.bits.begin(), points.bits.end());
    if (has_span && length_before > 0.0f) {
        const float ratio = path.length() / length_before;
        path.span_start = span_start_before * ratio;
        path.span_end = span_end_before * ratio;
    }
    return static_cast<int>(path.points.size());
}

}  // namespace

int ToolPath::simplify(float tolerance, float max_segment) {
    return simplify_path(*this, tolerance, max_segment, false);
}

int simplify_by_plain_passes(ToolPath& path, float tolerance, float max_segment) {
    return simplify_path(path, tolerance, max_segment, true);
}

void ToolPath::round_corners(float radius_mm, float angle_degrees) {
    const size_t n = point_count();
    if (n < 3) return;
    if (unsupported.size() != n) unsupported.assign(n, false);
    const float step_angle = angle_degrees * 0.0174532925f;
    // Without a positive radius and step there is no arc to draw.
    if (!(radius_mm > 0.0f) || !(step_angle > 0.0f) || !std::isfinite(radius_mm) ||
        !std::isfinite(step_angle)) {
        return;
    }
    float threshold = radius_mm * step_angle;
    PointBuffer out;
    out.with_bits = true;
    PointsAndBytes path{points, bits_as_bytes(unsupported, n)};
    const PointView in = path.view(true);
    out.add(in.at(0), in.bit(0));
    for (size_t i = 1; i + 1 < n; ++i) {
        const Point2 d = in.at(i - 1), e = in.at(i), g = in.at(i + 1);
        const bool bit = in.bit(i);
        const float length_in = std::hypot(e.x - d.x, e.y - d.y);
        const float length_out = std::hypot(g.x - e.x, g.y - e.y);
        // A repeated point has no direction: leave the corner as it is.
        if (!(length_in > 0.0f) || !(length_out > 0.0f)) {
            out.add(e, bit);
            continue;
        }
        const Point2 f = {(e.x - d.x) / length_in, (e.y - d.y) / length_in};
        const Point2 m = {(g.x - e.x) / length_out, (g.y - e.y) / length_out};
        const float cosine = std::clamp(f.x * m.x + f.y * m.y, -1.0f, 1.0f);
        const float turn = std::acos(cosine);
        if (turn * radius_mm <= threshold) {
            out.add(e, bit);
            continue;
        }
        const float reach = std::min({length_in, radius_mm, length_out});
        threshold = step_angle * reach;
        const float steps = std::floor(turn * reach / threshold + 1.0f);
        const float sine = std::fabs(f.x * m.y - f.y * m.x);
        // A path that turns straight back (cosine -1, sine 0) has no tangent circle: keep the point.
        if (steps < 2.0f || !(sine > 0.0f) || !(cosine > -1.0f)) {
            out.add(e, bit);
            continue;
        }
        float tangent = reach * sine / (cosine + 1.0f);
        float arc_radius = reach;
        if (tangent > 0.42f * length_in || tangent > 0.42f * length_out) {
            tangent = 0.42f * std::min(length_in, length_out);
            arc_radius = (cosine + 1.0f) * tangent / sine;
        }
        const Point2 start = {e.x - f.x * tangent, e.y - f.y * tangent};
        Point2 normal = {-f.y * arc_radius, f.x * arc_radius};
        if (m.x * normal.x + m.y * normal.y > 0.0f) normal = {-normal.x, -normal.y};
        const Point2 centre = {start.x - normal.x, start.y - normal.y};
        const Point2 along = {f.x * arc_radius, f.y * arc_radius};
        const int k = static_cast<int>(steps);
        for (int j = 0; j <= k; ++j) {
            const float phi = static_cast<float>(j) * turn / steps;
            const float c = std::cos(phi), s = std::sin(phi);
            out.add(centre.x + normal.x * c + along.x * s, centre.y + normal.y * c + along.y * s, bit);
        }
    }
    out.add(in.at(n - 1), in.bit(n - 1));
    path.take(out);
    unsupported.assign(path.bits.begin(), path.bits.end());
}

namespace {

// Bilinear samples of two float grids of the same size at one point, each by `sample_bilinear`'s rule, the
// grids' rows counted once and the corners found once when both grids are whole.
class FloatGridPairSampler {
  public:
    FloatGridPairSampler(const std::vector<float>& first, const std::vector<float>& second, int width,
                         int height)
        : first_(first), second_(second), width_(width), height_(height) {
        rows_ = existing_rows(first.size(), width, height);
        both_whole_ =
            !first.empty() && rows_ == existing_rows(second.size(), width, height) && !second.empty();
        // bilinear_cells_exist's test with its bounds converted once.
        blended_ = both_whole_ && width >= 2 && rows_ >= 2;
        x_limit_ = static_cast<float>(width - 1);
        y_limit_ = static_cast<float>(rows_ - 1);
    }
    void sample(float x, float y, float& a, float& b) const {
        if (!blended_ || !(x > -1.0f && x < x_limit_ && y > -1.0f && y < y_limit_)) {
            a = sample_bilinear(first_, width_, height_, x, y);
            b = sample_bilinear(second_, width_, height_, x, y);
            return;
        }
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        const float fx = x - static_cast<float>(ix);
        const float fy = y - static_cast<float>(iy);
        const size_t i = static_cast<size_t>(ix) + static_cast<size_t>(width_) * static_cast<size_t>(iy);
#if defined(PLYVANDER_SIMD_X86)
        // Both grids at once, each lane doing blend's arithmetic: lanes (upper row of the first grid, its
        // lower row, upper row of the second, its lower row), then the two rows of each grid added.
        const float* const p = first_.data() + i;
        const float* const q = second_.data() + i;
        const __m128 first =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p + width_)),
                         reinterpret_cast<const __m64*>(p));
        const __m128 second =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(q + width_)),
                         reinterpret_cast<const __m64*>(q));
        const __m128 left = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 right = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 fx4 = _mm_set1_ps(fx);
        const __m128 rows =
            _mm_add_ps(_mm_mul_ps(fx4, right), _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), fx4), left));
        const __m128 weighted = _mm_mul_ps(rows, _mm_setr_ps(fy, 1.0f - fy, fy, 1.0f - fy));
        const __m128 sums = _mm_add_ps(weighted, _mm_shuffle_ps(weighted, weighted, _MM_SHUFFLE(2, 3, 0, 1)));
        a = _mm_cvtss_f32(sums);
        b = _mm_cvtss_f32(_mm_movehl_ps(sums, sums));
#else
        a = blend(first_.data() + i, fx, fy);
        b = blend(second_.data() + i, fx, fy);
#endif
    }

#if defined(PLYVANDER_SIMD_X86)
    // `sample` of four points (lanes of x and y) where all four lie inside both grids: each lane does
    // `sample`'s arithmetic. False, with nothing written, when a point lies elsewhere.
    bool sample_four(__m128 x, __m128 y, __m128& a, __m128& b) const {
        if (!blended_) return false;
        const __m128 inside = _mm_and_ps(
            _mm_and_ps(_mm_cmpgt_ps(x, _mm_set1_ps(-1.0f)), _mm_cmplt_ps(x, _mm_set1_ps(x_limit_))),
            _mm_and_ps(_mm_cmpgt_ps(y, _mm_set1_ps(-1.0f)), _mm_cmplt_ps(y, _mm_set1_ps(y_limit_))));
        if (_mm_movemask_ps(inside) != 15) return false;
        const __m128i ix = _mm_cvttps_epi32(x), iy = _mm_cvttps_epi32(y);
        const __m128 fx = _mm_sub_ps(x, _mm_cvtepi32_ps(ix)), fy = _mm_sub_ps(y, _mm_cvtepi32_ps(iy));
        const __m128 gx = _mm_sub_ps(_mm_set1_ps(1.0f), fx), gy = _mm_sub_ps(_mm_set1_ps(1.0f), fy);
        alignas(16) int32_t columns[4], rows[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(columns), ix);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), iy);
        size_t cells[4];
        for (int k = 0; k < 4; ++k)
            cells[k] =
                static_cast<size_t>(columns[k]) + static_cast<size_t>(width_) * static_cast<size_t>(rows[k]);
        // The grid's value at (ix, iy) and its three neighbours, each corner in a vector of the four points.
        auto blend_four = [&](const float* grid) {
            __m128 upper[4], lower[4];
            for (int k = 0; k < 4; ++k) {
                const float* const cell = grid + cells[k];
                upper[k] = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(cell));
                lower[k] = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(cell + width_));
            }
            const __m128 upper_01 = _mm_movelh_ps(upper[0], upper[1]),
                         upper_23 = _mm_movelh_ps(upper[2], upper[3]);
            const __m128 lower_01 = _mm_movelh_ps(lower[0], lower[1]),
                         lower_23 = _mm_movelh_ps(lower[2], lower[3]);
            const __m128 upper_left = _mm_shuffle_ps(upper_01, upper_23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 upper_right = _mm_shuffle_ps(upper_01, upper_23, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 lower_left = _mm_shuffle_ps(lower_01, lower_23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 lower_right = _mm_shuffle_ps(lower_01, lower_23, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 upper_row = _mm_add_ps(_mm_mul_ps(fx, upper_right), _mm_mul_ps(gx, upper_left));
            const __m128 lower_row = _mm_add_ps(_mm_mul_ps(fx, lower_right), _mm_mul_ps(gx, lower_left));
            return _mm_add_ps(_mm_mul_ps(lower_row, fy), _mm_mul_ps(upper_row, gy));
        };
        a = blend_four(first_.data());
        b = blend_four(second_.data());
        return true;
    }
#endif

  private:
    float blend(const float* g, float fx, float fy) const {
        return (fx * g[width_ + 1] + (1.0f - fx) * g[width_]) * fy +
               (fx * g[1] + (1.0f - fx) * g[0]) * (1.0f - fy);
    }

    const std::vector<float>& first_;
    const std::vector<float>& second_;
    int width_, height_;
    int rows_ = 0;
    bool both_whole_ = false;
    bool blended_ = false;  // both grids whole, at least two columns and rows
    float x_limit_ = 0.0f, y_limit_ = 0.0f;
};

// The running counts of the flag pass, fed the samples of the layer below point by point in order.
struct FlagTally {
    std::vector<bool> bits;
    float lo;
    int hold;
    int countdown = 0;
    int flagged = 0;
    int exceeding = 0;
    double excess_sum = 0.0;
    double excess_sq_sum = 0.0;

    __attribute__((always_inline)) void add(size_t i, float v) {
        if (v > lo) {
            bits[i] = true;
            countdown = hold - 1;
            ++flagged;
            ++exceeding;
            excess_sum += v - lo;
            excess_sq_sum += double(v - lo) * double(v - lo);
        } else if (countdown > 0) {
            bits[i] = true;
            --countdown;
            ++flagged;
        }
    }
};

template <class Sampler>
int flag_points(ToolPath& path, float lo, float hi, const Sampler& sampler, int hold) {
    hold = std::max(hold, 1);
    const size_t n = path.point_count();
    FlagTally tally{std::vector<bool>(n, false), lo, hold};
    int exposed = 0;
    auto sample_point = [&](size_t i) {
        float v = 0.0f, u = 0.0f;
        sampler.sample(path.points[2 * i], path.points[2 * i + 1], v, u);
        tally.add(i, v);
        if (u > 0.0f) ++exposed;
    };
    size_t i = 0;
#if defined(PLYVANDER_SIMD_X86)
    // Four points at a time where the sampler can: the counts of a group whose points are all at most lo
    // while no flag is held change only by its exposed points.
    if constexpr (requires(__m128 q) { sampler.sample_four(q, q, q, q); }) {
        const __m128 lo4 = _mm_set1_ps(lo);
        // Set bits of a four-bit mask (without the library call that counting bits compiles to here).
        static constexpr uint8_t kSetBitsOfFour[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
        for (; i + 4 <= n; i += 4) {
            const float* const p = path.points.data() + 2 * i;
            const __m128 first = _mm_loadu_ps(p), second = _mm_loadu_ps(p + 4);
            __m128 v, u;
            if (!sampler.sample_four(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)),
                                     _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)), v, u)) {
                for (size_t k = i; k < i + 4; ++k) sample_point(k);
                continue;
            }
            exposed += kSetBitsOfFour[_mm_movemask_ps(_mm_cmpgt_ps(u, _mm_setzero_ps()))];
            if (_mm_movemask_ps(_mm_cmpgt_ps(v, lo4)) == 0 && tally.countdown == 0) continue;
            alignas(16) float values[4];
            _mm_store_ps(values, v);
            for (size_t k = 0; k < 4; ++k) tally.add(i + k, values[k]);
        }
    }
#endif
    for (; i < n; ++i) sample_point(i);
    std::vector<bool>& bits = tally.bits;
    int flagged = tally.flagged;
    const int exceeding = tally.exceeding;
    path.exposed_share = n > 0 && exposed > 0 ? static_cast<float>(exposed) / static_cast<float>(n) : 0.0f;
    if (flagged > 0) {
        int countdown = 0;
        for (size_t k = n; k-- > 0;) {
            if (bits[k]) {
                countdown = hold - 1;
            } else if (countdown > 0) {
                bits[k] = true;
                ++flagged;
                --countdown;
            }
        }
        path.unsupported.swap(bits);
    } else {
        release_container(path.unsupported);
    }
    if (exceeding == 0) {
        path.overhang = 0.0f;
        return 0;
    }
    const float range = hi - lo;
    const float rms = static_cast<float>(std::sqrt(std::max(0.0, tally.excess_sq_sum / exceeding)));
    path.overhang = range > 0.0f ? std::min(1.0f, rms / range) : 1.0f;
    if (tally.excess_sum < 0.25 * range) {
        release_container(path.unsupported);
        path.overhang = 0.0f;
        return 0;
    }
    return flagged;
}

}  // namespace

int flag_unsupported_points(ToolPath& path, float lo, float hi, const std::vector<half>& below,
                            const std::vector<half>& above, int width, int height, int hold) {
    return flag_points(path, lo, hi, HalfGridPairSampler(below, above, width, height), hold);
}

int flag_unsupported_points(ToolPath& path, float lo, float hi, const std::vector<float>& below,
                            const std::vector<float>& above, int width, int height, int hold) {
    return flag_points(path, lo, hi, FloatGridPairSampler(below, above, width, height), hold);
}

void transform_paths_to_bed(PathList& paths, int origin_x, int origin_y, float cell_size_mm,
                            float tolerance_mm, float angle, float build_rotation) {
    const double theta = static_cast<double>(angle) - static_cast<double>(build_rotation);
    const float cos_theta = static_cast<float>(std::cos(theta));
    const float sin_theta = static_cast<float>(std::sin(theta));
    const float ox = static_cast<float>(origin_x);
    const float oy = static_cast<float>(origin_y);
    for (ToolPath& path : paths) {
        if (tolerance_mm != 0.0f && cell_size_mm != 0.0f) {
            float tolerance = 0.0f, max_segment = 0.0f;
            bed_simplify_limits(path.type, tolerance_mm, cell_size_mm, tolerance, max_segment);
            path.simplify(tolerance, max_segment);
        }
        path.span_start *= cell_size_mm;
        path.span_end *= cell_size_mm;
        for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
            const float x = (path.points[i] + ox) * cell_size_mm;
            const float y = (path.points[i + 1] + oy) * cell_size_mm;
            path.points[i] = x * cos_theta - y * sin_theta;
            path.points[i + 1] = y * cos_theta + x * sin_theta;
        }
        path.cell_size = cell_size_mm;
    }
}
