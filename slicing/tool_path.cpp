#include "slicing/tool_path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace {

const char* const kPathTypeNames[PathType::kCount] = {
    "Jump Path",
    "Pillar Path",
    "Raft Path",
    "Support Interface Path",
    "Support (may Stack) Path",
    "Perimeter Path",
    "Loop Path",
    "Solid Path",
    "Sparse Infill Path",
    "Stacked Sparse Infill Path",
    "Destring/Wipe/Jump Path",
    "Crown Path",
    "Prime Pillar Path",
    "Travel Path",
    "Pause Point",
    "Extruder Warm-Up",
};

struct Rgb {
    float r, g, b;
};

// Colours of codes 3..13; every other code is red.
// Pillars are brown, so that they are told apart from the red raft lines in the view and in its key.
const Rgb kPathColours[PathType::kCount] = {
    {1.0f, 0.0f, 0.0f}, {0.6f, 0.3f, 0.1f}, {1.0f, 0.0f, 0.0f},   {0.75f, 0.75f, 0.75f},
    {0.5f, 0.5f, 0.5f}, {0.5f, 1.0f, 1.0f}, {0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, 0.5f},
    {0.0f, 1.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {1.0f, 0.75f, 0.0f},  {1.0f, 0.25f, 1.0f},
    {0.6f, 0.2f, 0.8f}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f},   {1.0f, 0.0f, 0.0f},
};

constexpr double kMaxPiecesPerSegment = 1 << 24;

const char* const kSupportLevelNames[] = {"Off", "Coarse", "Rough", "Intermediate", "Dense", "Fine", "Ultra"};

// Length of the segment between points k-1 and k: single-precision differences, double sum.
double segment_length(const float* xy, size_t k) {
    const float dx = xy[2 * k] - xy[2 * k - 2];
    const float dy = xy[2 * k + 1] - xy[2 * k - 1];
    const double squared = double(dx) * double(dx) + double(dy) * double(dy);
    return std::sqrt(std::max(squared, 0.0));
}

// Smaller key first, for equal keys the longer path first. A key that is not a number sorts after every
// other key, and a length that is not a number after every other length, so that the order stays a
// strict weak order (std::sort must never see an inconsistent one).
bool key_length_less(float key_a, float length_a, float key_b, float length_b) {
    const bool nan_a = std::isnan(key_a), nan_b = std::isnan(key_b);
    if (nan_a != nan_b) return nan_b;
    if (!nan_a) {
        if (key_a < key_b) return true;
        if (key_b < key_a) return false;
    }
    const bool nan_length_a = std::isnan(length_a), nan_length_b = std::isnan(length_b);
    if (nan_length_a || nan_length_b) return nan_length_b && !nan_length_a;
    return length_a > length_b;
}

}  // namespace

float ToolPath::length(uint64_t limit_coords) const {
    const size_t n = point_count();
    if (n < 2 || limit_coords < 2) return 0.0f;
    double total_length = 0.0;
    for (size_t k = 1; k < n; ++k) {
        total_length += segment_length(points.data(), k);
        if (2 * (uint64_t(k) + 1) > limit_coords) break;
    }
    return float(total_length);
}

bool ToolPath::length_at_least(float minimum) const {
    const size_t n = point_count();
    if (n < 2) return 0.0f >= minimum;
    const float* const xy = points.data();
    double total_length = 0.0;
    for (size_t k = 1; k < n; ++k) {
        total_length += segment_length(xy, k);
        if (!(float(total_length) >= minimum)) continue;
        // Reached: a later coordinate that is not finite could still make the sum not a number. (An
        // exponent of all ones marks an infinity or a NaN.)
        uint32_t not_finite = 0;
        for (size_t i = 2 * k + 2; i < 2 * n; ++i) {
            uint32_t bits;
            std::memcpy(&bits, xy + i, sizeof bits);
            not_finite |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        }
        if (not_finite == 0) return true;
        for (++k; k < n; ++k) total_length += segment_length(xy, k);
        break;
    }
    return float(total_length) >= minimum;
}

void ToolPath::split_long_segments(double max_length, int span_only) {
    const size_t n = point_count();
    // A length that is not positive (or not a number) would ask for endless pieces.
    if (n < 2 || !(max_length > 0.0)) return;
    const bool keep_flags = has_point_flags();
    const bool use_window = span_only != 0 && has_span();
    const double max_squared = max_length * max_length;

    std::vector<float> out_points;
    std::vector<bool> out_flags;
    out_points.reserve(points.size());
    out_points.push_back(points[0]);
    out_points.push_back(points[1]);
    if (keep_flags) out_flags.push_back(unsupported[0]);

    double running_length = 0.0;  // arc length at the start of the current segment
    for (size_t k = 1; k < n; ++k) {
        const double x0 = points[2 * k - 2], y0 = points[2 * k - 1];
        const double x1 = points[2 * k], y1 = points[2 * k + 1];
        const double dx = x1 - x0, dy = y1 - y0;
        const double squared = dx * dx + dy * dy;
        const double seg_length = std::sqrt(squared);
        const double start_length = running_length;
        running_length += seg_length;

        bool cut = squared > max_squared;
        if (cut && use_window) cut = running_length >= span_start && start_length <= span_end;
        if (cut) {
            double pieces = std::trunc(seg_length / max_length);
            while (pieces * max_length < seg_length) pieces += 1.0;
            // A segment that would need more points than any printer can use is left whole.
            if (!(pieces <= kMaxPiecesPerSegment)) pieces = 1.0;
            const bool start_flag = keep_flags && unsupported[k - 1];
            const long long count = static_cast<long long>(pieces);
            for (long long i = 1; i < count; ++i) {
                const double t = double(i) / pieces;
                out_points.push_back(float(x0 + dx * t));
                out_points.push_back(float(y0 + dy * t));
                if (keep_flags) out_flags.push_back(start_flag);
            }
        }
        out_points.push_back(points[2 * k]);
        out_points.push_back(points[2 * k + 1]);
        if (keep_flags) out_flags.push_back(unsupported[k]);
    }
    points.swap(out_points);
    if (keep_flags) unsupported.swap(out_flags);
}

const char* path_type_name(int32_t type) {
    if (type < 0 || type >= PathType::kCount) return "";
    return kPathTypeNames[type];
}

void path_display_color(int32_t type, float& r, float& g, float& b, float thickness_mm) {
    const Rgb colour =
        (type >= PathType::Pillar && type <= PathType::Travel) ? kPathColours[type] : Rgb{1.0f, 0.0f, 0.0f};
    r = colour.r;
    g = colour.g;
    b = colour.b;
    if (thickness_mm > 0.001f) return;
    // Paths without a stamped thickness show in random colours, each channel from 0 to 1.
    const auto channel = [] { return float(double(std::rand()) / double(RAND_MAX)); };
    r = channel();
    g = channel();
    b = channel();
}

const char* support_level_name(int level, int* first_out, int* second_out) {
    long long magnitude = level;
    if (magnitude < 0) magnitude = -magnitude;
    if (magnitude > 6) magnitude = 6;
    if (first_out) *first_out = 2;
    if (second_out) {
        if (magnitude == 0)
            *second_out = 0;
        else if (magnitude <= 5)
            *second_out = int(8 - magnitude);
        else
            *second_out = 2;
    }
    return kSupportLevelNames[magnitude];
}

bool path_order_less(const ToolPath& a, const ToolPath& b) {
    return key_length_less(a.sort_key, a.length(), b.sort_key, b.length());
}

void sort_paths(PathList& paths) {
    // A path's length decides only between equal keys (or two keys that are not numbers): it is
    // computed when first needed, then kept, instead of once per comparison or for every path.
    std::vector<float> lengths(paths.size());
    std::vector<uint8_t> measured(paths.size(), 0);
    auto length_of = [&](size_t i) {
        if (!measured[i]) {
            lengths[i] = paths[i].length();
            measured[i] = 1;
        }
        return lengths[i];
    };
    std::vector<size_t> order(paths.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t i, size_t j) {
        const float key_i = paths[i].sort_key, key_j = paths[j].sort_key;
        const bool nan_i = std::isnan(key_i), nan_j = std::isnan(key_j);
        if (nan_i != nan_j || (!nan_i && key_i != key_j)) return key_length_less(key_i, 0.0f, key_j, 0.0f);
        return key_length_less(key_i, length_of(i), key_j, length_of(j));
    });
    PathList sorted;
    sorted.reserve(paths.size());
    for (size_t i : order) sorted.push_back(std::move(paths[i]));
    paths.swap(sorted);
}
