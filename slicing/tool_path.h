// Tool paths: the one record in which slicing hands on its result. Every perimeter, loop, fill line,
// support or raft line, crown, prime wall, travel or wipe move of a layer is one `ToolPath`. Planners
// create paths in grid cells, the bed transform turns the points into bed millimetres, the slicing
// driver stamps the layer thickness, and the print job, the 3D view and the estimates read them.
//
// This module also holds the path type codes with their display names and colours, the support level
// names, the polyline length and the order in which the paths of a layer are sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Path type codes (the `type` field of a path). Codes 14 and 15 belong to the print job: 14 marks a
// pause point, 15 is only a row of the G-code time summary.
struct PathType {
    enum Code : int32_t {
        Jump = 0,
        Pillar = 1,
        Raft = 2,
        SupportInterface = 3,
        Support = 4,
        Perimeter = 5,
        Loop = 6,
        Solid = 7,
        SparseInfill = 8,
        StackedSparseInfill = 9,
        DestringWipeJump = 10,
        Crown = 11,
        PrimePillar = 12,
        Travel = 13,
        PausePoint = 14,
        ExtruderWarmUp = 15,
    };
    static constexpr int32_t kCount = 16;
};

// Support style levels of the slice settings; a negative value means the level of its absolute value.
struct SupportLevel {
    enum Code : int32_t { Off = 0, Coarse, Rough, Intermediate, Dense, Fine, Ultra };
};

struct ToolPath {
    int32_t owner_key =
        -1;  // key byte of the region's owner grid, widened; -1 for support, raft, prime walls
    int32_t type = PathType::Jump;  // PathType code 0..15
    int32_t region_id = 0;          // connected region of the layer's region grid the path belongs to
    std::vector<float> points;      // x, y pairs: grid cells while planning, bed millimetres afterwards
    float sort_key = 0.0f;          // ordering key within a layer; its meaning depends on the producer
    float anchor_x = 0.0f;          // type-dependent 2-D vector (prime wall centre, seam tuck), never moved
    float anchor_y = 0.0f;
    float overhang = 0.0f;          // 0..1, how far unsupported points exceed the support threshold
    std::vector<bool> unsupported;  // one bit per point, set = over unsupported area; fewer bits = no flags
    float thickness = 0.0f;         // layer thickness, mm; 0 until the driver stamps it
    float cell_size = 0.0f;         // mm per grid cell, stamped by the bed transform; 0 before it
    float span_start = 0.0f;        // arc-length span along the path (joined perimeter), path units
    float span_end = -1.0f;         // the span is empty when span_end <= span_start
    uint8_t outermost = 1;          // 0 when the first point lies inside another perimeter of the region
    float exposed_share = 0.0f;     // 0..1, share of points open to the air above

    bool operator==(const ToolPath&) const = default;

    // Number of (x, y) points.
    std::size_t point_count() const { return points.size() / 2; }
    // True when the unsupported bits cover every point (only then do they count).
    bool has_point_flags() const { return !points.empty() && unsupported.size() >= point_count(); }
    // True when the arc-length span is non-empty.
    bool has_span() const { return span_end > span_start; }

    // Length of the polyline, segments summed in double and returned as float. `limit_coords` counts
    // coordinates (two per point): the walk stops after the segment whose end point makes 2(k+1) exceed
    // it. 0 for fewer than two points or a limit below 2.
    float length(uint64_t limit_coords = std::numeric_limits<uint64_t>::max()) const;
    // length() >= minimum, the sum stopped as soon as it reaches `minimum` when every later coordinate is
    // finite (the rest can then only add lengths of 0 or more).
    bool length_at_least(float minimum) const;

    // Cuts every segment longer than `max_length` (path units) into equal pieces no longer than it,
    // keeping the first and last points. Inserted points take the start point's flag when the flags
    // cover every point. With a non-zero `span_only` and a non-empty span only the segments overlapping
    // the span are cut. Paths of fewer than two points, or a `max_length` not above 0, are left alone.
    void split_long_segments(double max_length, int span_only);

    // Resamples, restores sharp corners and drops nearly collinear points, keeping the flags aligned.
    // Returns the new number of coordinates.
    int simplify(float tolerance, float max_segment);
    // Replaces sharp corners (points in mm) by circular arcs of the given radius.
    void round_corners(float radius_mm, float angle_degrees);
};

// A list of paths held by value; where a caller says so its order is the print order.
using PathList = std::vector<ToolPath>;

// Display name of a path type ("Jump Path" .. "Extruder Warm-Up"); "" for codes outside 0..15.
const char* path_type_name(int32_t type);

// Display colour (r, g, b in 0..1) of a path type: Pillar Paths brown, Raft Paths and codes outside 1..13
// red. When `thickness_mm` is
// at most 0.001 the colour is replaced by three random components (drawn r, g, b with `rand`).
void path_display_color(int32_t type, float& r, float& g, float& b, float thickness_mm);

// Name of a support level ("Off" .. "Ultra", by absolute value, above 5 "Ultra"). Stores 2 in
// `first_out` and, in `second_out`, 0 for level 0, 8 - level for 1..5 and 2 above; null outputs are skipped.
const char* support_level_name(int level, int* first_out = nullptr, int* second_out = nullptr);

// Strict weak order of paths within a layer: smaller `sort_key` first, for equal keys the longer first;
// keys that are not numbers sort last.
bool path_order_less(const ToolPath& a, const ToolPath& b);
// Sorts paths by `path_order_less` (unstable: equal key and length keep no particular order).
void sort_paths(PathList& paths);
