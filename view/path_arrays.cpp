/*
 * Turns one extruder's path list into OpenGL client arrays and keeps them for many frames. build
 * flattens every path into segments, each with two line vertices, a running length, the owning
 * path and unsupported flags. The ribbon geometry and the per-style colour arrays are derived from
 * those segments on first request and cached until the next build clears them. The two ribbon
 * walkers fix one vertex order that both the geometry builder and the colour builders follow, so
 * position and colour arrays match vertex for vertex. The draw counts map a length fraction to a
 * segment prefix by binary search on the running lengths, and BedPathArrays holds such lists per
 * layer and extruder slot.
 */
#include "view/path_arrays.h"

#include <algorithm>
#include <cmath>

namespace {

uint8_t colour_byte(float channel) {
    // Scaling by 255.99 rather than 255 gives each byte an equal share of 0..1: 1.0 gives 255.99,
    // clamped to 255; 0.5 gives 127.995, truncated to 127. Negative and NaN channels fail the next
    // test and give 0.
    const float scaled = channel * 255.99f;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

int8_t normal_byte(float component) {
    // Clamped, then rounded to the nearest step of 1/127: 0.5 gives 63.5, rounded to 64; -1 gives
    // -127.
    return static_cast<int8_t>(std::lround(std::clamp(component, -1.0f, 1.0f) * 127.0f));
}

// Height at which a path of `type` is drawn above (or below) its layer.
float path_z_offset(int32_t type, float thickness_mm, float interface_gap_mm) {
    if (type == PathType::DestringWipeJump) return 0.01f;
    if (type == PathType::Crown) return 0.02f;
    // Example: a 0.2 mm layer with a 0.1 mm gap lowers interface paths by 0.1 mm; the sign of the
    // thickness does not matter.
    if (type == PathType::SupportInterface) return -std::min(std::fabs(thickness_mm), interface_gap_mm);
    return 0.0f;
}

}  // namespace

void PathListArrays::build(const PathList& paths, float interface_gap_mm) {
    // Every derived array is cleared, including the lazy ribbons and the colour caches, because
    // they index segments_ and would otherwise describe the previous list.
    line_points_.clear();
    cumulative_mm_.clear();
    segments_.clear();
    paths_.clear();
    ribbons_.reset();
    colour_sets_.clear();
    total_mm_ = 0;

    // Kept in double and carried across all paths, so cumulative_mm_ holds the whole list's length
    // in print order, not a length per path.
    double running_mm = 0;
    for (const ToolPath& path : paths) {
        // The path's slot in paths_, recorded in each of its segments; a path with fewer than two
        // points still gets a slot but no segments.
        const uint32_t index = static_cast<uint32_t>(paths_.size());
        PathInfo info;
        // The type's colour; a path without a stamped thickness gets random channels, drawn once here.
        path_display_color(path.type, info.colour[0], info.colour[1], info.colour[2], path.thickness);
        // A width or thickness that is not finite becomes 0, giving a flat or zero-width ribbon
        // rather than NaN vertices.
        info.half_width = std::isfinite(path.cell_size) ? 0.5f * std::fabs(path.cell_size) : 0.0f;
        info.thickness = std::isfinite(path.thickness) ? std::fabs(path.thickness) : 0.0f;
        paths_.push_back(info);

        const size_t n = path.point_count();
        const float z = path_z_offset(path.type, path.thickness, interface_gap_mm);
        const bool flags = path.has_point_flags();
        bool first = true;
        // Points are interleaved x, y; segment k joins point k - 1 and point k.
        for (size_t k = 1; k < n; ++k) {
            const float x0 = path.points[2 * k - 2], y0 = path.points[2 * k - 1];
            const float x1 = path.points[2 * k], y1 = path.points[2 * k + 1];
            // A corner that is not a number has no place in the picture: its segments are left out.
            if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
                continue;
            // Skipped segments add no length; a segment from (0, 0) to (3, 4) adds 5 mm.
            running_mm += std::hypot(double(x1) - x0, double(y1) - y0);
            // Both ends are stored per segment, so segment i starts at float 6 * i, which
            // segment_frame relies on.
            line_points_.insert(line_points_.end(), {x0, y0, z, x1, y1, z});
            cumulative_mm_.push_back(static_cast<float>(running_mm));
            SegmentInfo segment;
            segment.path = index;
            // Set on the first segment actually kept, so a path whose leading corners are not
            // finite still starts with a cap in the ribbon.
            segment.first = first;
            // Point flags are read only when the path has them; each end of the segment takes its
            // own point's flag.
            segment.start_tinted = flags && path.unsupported[k - 1];
            segment.end_tinted = flags && path.unsupported[k];
            segments_.push_back(segment);
            first = false;
        }
    }
    total_mm_ = running_mm;
}

size_t PathListArrays::line_segments_drawn(float fraction) const {
    // NaN fails this test, as do negative fractions.
    if (!(fraction >= 0.0f)) return 0;
    if (fraction >= 1.0f) return segment_count();
    // Example with running lengths {5, 10, 15}: fraction 0.5 gives a budget of 7.5 and upper_bound
    // yields one segment; a budget of exactly 10 yields two, since a segment ending on the budget
    // fits.
    const float budget = static_cast<float>(fraction * total_mm_);
    // An empty list has a total of 0 and so draws nothing below a fraction of 1.
    if (!(budget > 0.0f)) return 0;
    // Segments whose whole length fits in the budget.
    return static_cast<size_t>(std::upper_bound(cumulative_mm_.begin(), cumulative_mm_.end(), budget) -
                               cumulative_mm_.begin());
}

size_t PathListArrays::ribbon_segments_drawn(float fraction) const {
    if (!(fraction >= 0.0f)) return 0;
    if (fraction >= 1.0f) return segment_count();
    // With {5, 10, 15} and a budget of 7.5, lower_bound finds one segment below and the
    // overrunning second is added, giving two; a budget of exactly 10 also gives two, not three.
    const float budget = static_cast<float>(fraction * total_mm_);
    if (!(budget > 0.0f)) return 0;
    // Every segment that starts while budget is left: those ending below it and the one that uses it up.
    const size_t below = static_cast<size_t>(
        std::lower_bound(cumulative_mm_.begin(), cumulative_mm_.end(), budget) - cumulative_mm_.begin());
    // The cap holds the count at the segment total when rounding puts the budget past the last
    // running length.
    return std::min(below + 1, segment_count());
}

std::array<uint8_t, 4> PathListArrays::vertex_colour(const PathStyle& style, const SegmentInfo& segment,
                                                     bool at_end) const {
    // The path's colour by default; a style colour other than 255 replaces it for every path, read
    // as 0xRRGGBB00.
    Rgb3 rgb = paths_[segment.path].colour;
    if (style.colour != 255) {
        const Rgba fixed = color_to_rgba(style.colour);
        rgb = {fixed[0], fixed[1], fixed[2]};
    }
    // Each end takes its own flag, so the two ends of a ribbon segment can differ in colour.
    const bool tinted = at_end ? segment.end_tinted : segment.start_tinted;
    const Rgb3 shown =
        tinted ? unsupported_tint(rgb, style.brightness)
               : Rgb3{rgb[0] * style.brightness, rgb[1] * style.brightness, rgb[2] * style.brightness};
    return {colour_byte(shown[0]), colour_byte(shown[1]), colour_byte(shown[2]), colour_byte(style.alpha)};
}

const std::vector<uint8_t>& PathListArrays::line_colours(const PathStyle& style) {
    // One cache entry per distinct style in the map; once made, the same vector is returned until
    // build clears the caches.
    ColourSet& set = colours(style);
    if (set.lines_made) return set.lines;
    // Two vertices of four bytes per segment.
    set.lines.reserve(8 * segments_.size());
    for (const SegmentInfo& segment : segments_) {
        // A section takes the colour of its first point, at both ends of each of its segments.
        const std::array<uint8_t, 4> colour = vertex_colour(style, segment, false);
        set.lines.insert(set.lines.end(), colour.begin(), colour.end());
        set.lines.insert(set.lines.end(), colour.begin(), colour.end());
    }
    set.lines_made = true;
    return set.lines;
}

// Ribbon layout, per segment of a path (quads, four vertices each; "top" at the layer height, "low" one
// thickness below it):
//   walls: the start cap (first segment only, normal against the direction), the joint with the previous
//          segment on both sides (not for the first), the +s wall, the -s wall and the end cap;
//   faces: the joint wedges on both sides (not for the first, as quads with a repeated corner) and the
//          segment's rectangle.
// The end cap of every segment keeps each drawn prefix a closed band; inside a path it is hidden in the
// band. Each vertex is emitted as (segment, at_end, point, normal).
PathListArrays::SegmentFrame PathListArrays::segment_frame(size_t i, const Vec2& previous_side) const {
    SegmentFrame frame;
    // p points into line_points_ and stays valid only until the next build.
    frame.p = &line_points_[6 * i];
    const SegmentInfo& segment = segments_[i];
    frame.h = paths_[segment.path].half_width;
    frame.t = paths_[segment.path].thickness;
    const float dx = frame.p[3] - frame.p[0], dy = frame.p[4] - frame.p[1];
    const float length = std::hypot(dx, dy);
    if (length > 0.0f) {
        frame.dx = dx / length;
        frame.dy = dy / length;
        // The side vector is the direction turned clockwise: direction (1, 0) gives side (0, -1).
        frame.side = {frame.dy, -frame.dx};
    } else if (!segment.first) {
        frame.side = previous_side;  // a repeated point keeps the previous direction
        // Inverts the side rule: side (sx, sy) gives direction (-sy, sx).
        frame.dx = -frame.side.y;
        frame.dy = frame.side.x;
    }
    return frame;
}

template <typename Emit>
void PathListArrays::walk_ribbon_walls(Emit&& emit) const {
    Vec2 previous_side;
    for (size_t i = 0; i < segments_.size(); ++i) {
        const SegmentInfo& segment = segments_[i];
        const SegmentFrame f = segment_frame(i, previous_side);
        const float* p = f.p;
        const float h = f.h, t = f.t, dx = f.dx, dy = f.dy;
        const Vec2 side = f.side;
        // The ribbon hangs from the point height down by one layer thickness.
        const float z = p[2], low = p[2] - t;
        const float ax = p[0], ay = p[1], bx = p[3], by = p[4];
        // s = 1 offsets the point by the half width along side, s = -1 against it.
        auto corner = [&](bool at_end, float x, float y, float s, float zz, float nx, float ny, float nz) {
            emit(i, at_end, x + s * side.x * h, y + s * side.y * h, zz, nx, ny, nz);
        };
        if (segment.first) {
            corner(false, ax, ay, -1, z, -dx, -dy, 0);
            corner(false, ax, ay, 1, z, -dx, -dy, 0);
            corner(false, ax, ay, 1, low, -dx, -dy, 0);
            corner(false, ax, ay, -1, low, -dx, -dy, 0);
        } else {
            // The joint normal bisects the previous and current sides: sides (0, -1) and (1, 0)
            // give (0.707, -0.707). Opposite sides, as in a full reversal, sum to zero and fall
            // back to the current side.
            float nx = previous_side.x + side.x, ny = previous_side.y + side.y;
            const float n = std::hypot(nx, ny);
            if (n > 0.0f)
                nx /= n, ny /= n;
            else
                nx = side.x, ny = side.y;
            // Each joint quad runs from the previous segment's corner to this segment's corner at
            // the shared point, top and bottom, closing the gap a bend leaves on that side.
            for (const float s : {1.0f, -1.0f}) {
                emit(i, false, ax + s * previous_side.x * h, ay + s * previous_side.y * h, z, s * nx, s * ny,
                     0.0f);
                corner(false, ax, ay, s, z, s * nx, s * ny, 0);
                corner(false, ax, ay, s, low, s * nx, s * ny, 0);
                emit(i, false, ax + s * previous_side.x * h, ay + s * previous_side.y * h, low, s * nx,
                     s * ny, 0.0f);
            }
        }
        corner(false, ax, ay, 1, z, side.x, side.y, 0);
        corner(true, bx, by, 1, z, side.x, side.y, 0);
        corner(true, bx, by, 1, low, side.x, side.y, 0);
        corner(false, ax, ay, 1, low, side.x, side.y, 0);
        // The -s wall lists its corners in the reverse order of the +s wall, mirroring it.
        corner(true, bx, by, -1, z, -side.x, -side.y, 0);
        corner(false, ax, ay, -1, z, -side.x, -side.y, 0);
        corner(false, ax, ay, -1, low, -side.x, -side.y, 0);
        corner(true, bx, by, -1, low, -side.x, -side.y, 0);
        corner(true, bx, by, 1, z, dx, dy, 0);
        corner(true, bx, by, -1, z, dx, dy, 0);
        corner(true, bx, by, -1, low, dx, dy, 0);
        corner(true, bx, by, 1, low, dx, dy, 0);
        // Carried across path boundaries, but read only by segments that are not first, so
        // separate paths are never joined.
        previous_side = side;
    }
}

template <typename Emit>
void PathListArrays::walk_ribbon_faces(Emit&& emit) const {
    Vec2 previous_side;
    for (size_t i = 0; i < segments_.size(); ++i) {
        const SegmentInfo& segment = segments_[i];
        const SegmentFrame f = segment_frame(i, previous_side);
        const float* p = f.p;
        const float h = f.h, t = f.t;
        const Vec2 side = f.side;
        const float ax = p[0], ay = p[1], bx = p[3], by = p[4];
        // emit(segment, at_end, x, y, top z, low z)
        auto at = [&](bool at_end, float x, float y, float s, const Vec2& v) {
            // Each vertex carries both heights, so one walk fills the top and bottom arrays alike.
            emit(i, at_end, x + s * v.x * h, y + s * v.y * h, p[2], p[2] - t);
        };
        if (!segment.first) {
            at(false, ax, ay, 0, side);
            at(false, ax, ay, 1, previous_side);
            at(false, ax, ay, 1, side);
            at(false, ax, ay, 1, side);
            at(false, ax, ay, 0, side);
            at(false, ax, ay, -1, side);
            at(false, ax, ay, -1, previous_side);
            at(false, ax, ay, -1, previous_side);
        }
        at(false, ax, ay, -1, side);
        at(true, bx, by, -1, side);
        at(true, bx, by, 1, side);
        at(false, ax, ay, 1, side);
        previous_side = side;
    }
}

void PathListArrays::build_ribbons() {
    auto arrays = std::make_unique<RibbonArrays>();
    arrays->wall_ends.reserve(segments_.size());
    arrays->face_ends.reserve(segments_.size());
    walk_ribbon_walls([&](size_t i, bool, float x, float y, float z, float nx, float ny, float nz) {
        arrays->wall_points.insert(arrays->wall_points.end(), {x, y, z});
        arrays->wall_normals.insert(arrays->wall_normals.end(),
                                    {normal_byte(nx), normal_byte(ny), normal_byte(nz), 0});
        // After segment i, wall_ends[i] holds the vertex count so far: a first segment makes it 16
        // and a following one 36, so a prefix of n segments spans wall_ends[n - 1] vertices. Every
        // segment emits vertices, so the resize only ever adds the current slot.
        if (arrays->wall_ends.size() <= i) arrays->wall_ends.resize(i + 1, 0);
        arrays->wall_ends[i] = static_cast<uint32_t>(arrays->wall_points.size() / 3);
    });
    walk_ribbon_faces([&](size_t i, bool, float x, float y, float top, float low) {
        arrays->top_points.insert(arrays->top_points.end(), {x, y, top});
        arrays->bottom_points.insert(arrays->bottom_points.end(), {x, y, low});
        if (arrays->face_ends.size() <= i) arrays->face_ends.resize(i + 1, 0);
        arrays->face_ends[i] = static_cast<uint32_t>(arrays->top_points.size() / 3);
    });
    // Published only once both walks are complete.
    ribbons_ = std::move(arrays);
}

const RibbonArrays& PathListArrays::ribbons() {
    // Built on the first call and kept until the next build resets it.
    if (!ribbons_) build_ribbons();
    return *ribbons_;
}

const std::vector<uint8_t>& PathListArrays::ribbon_wall_colours(const PathStyle& style) {
    ColourSet& set = colours(style);
    if (set.walls_made) return set.walls;
    // Uses the same walker as build_ribbons, so each colour lines up with its wall vertex; the
    // positions are ignored.
    walk_ribbon_walls([&](size_t i, bool at_end, float, float, float, float, float, float) {
        const std::array<uint8_t, 4> colour = vertex_colour(style, segments_[i], at_end);
        set.walls.insert(set.walls.end(), colour.begin(), colour.end());
    });
    set.walls_made = true;
    return set.walls;
}

const std::vector<uint8_t>& PathListArrays::ribbon_face_colours(const PathStyle& style) {
    ColourSet& set = colours(style);
    if (set.faces_made) return set.faces;
    // Follows the face walk, so these colours serve the top and bottom arrays alike, since both
    // share one layout.
    walk_ribbon_faces([&](size_t i, bool at_end, float, float, float, float) {
        const std::array<uint8_t, 4> colour = vertex_colour(style, segments_[i], at_end);
        set.faces.insert(set.faces.end(), colour.begin(), colour.end());
    });
    set.faces_made = true;
    return set.faces;
}

bool BedPathArrays::update(const LayerStack& layers, uint64_t generation, float interface_gap_mm) {
    // The gap is compared exactly: any change of gap forces a rebuild, as does the first call.
    if (built_ && generation == generation_ && interface_gap_mm == interface_gap_) return false;
    // Everything is rebuilt, so layers missing from the new stack disappear.
    layers_.clear();
    for (const auto& [key, lists] : layers) {
        // Creates the layer's entry; each of the four slots is built from its own list.
        std::array<PathListArrays, 4>& arrays = layers_[key];
        for (int e = 0; e < 4; ++e) arrays[e].build(lists[e], interface_gap_mm);
    }
    generation_ = generation;
    interface_gap_ = interface_gap_mm;
    built_ = true;
    ++builds_;
    return true;
}

bool BedPathArrays::drop_unless(uint64_t generation) {
    // Nothing to drop when not built or already current.
    if (!built_ || generation == generation_) return false;
    layers_.clear();
    // Clearing built_ makes the next update rebuild even for the same generation.
    built_ = false;
    return true;
}

PathListArrays* BedPathArrays::find(float layer_key, int extruder) {
    // Slots outside 0 to 3 have no arrays.
    if (extruder < 0 || extruder > 3) return nullptr;
    // The layer key must match a built key exactly; the returned pointer stays valid until the
    // next update or drop clears the map.
    const auto found = layers_.find(layer_key);
    return found == layers_.end() ? nullptr : &found->second[extruder];
}
