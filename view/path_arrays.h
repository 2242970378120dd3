// Drawable arrays of planned paths, built once and drawn many times.
//
// `PathListArrays` turns one extruder's path list of one layer into client arrays for OpenGL: plain lines
// (two vertices a segment) and, on first use, solid ribbons (closed bands with the path's width and the
// layer's thickness). The "Path%" replay draws a leading share of the list's length in print order; here
// that share is a count of whole segments, so a frame draws a prefix of each array: lines leave out the
// segment that does not fit entirely, ribbons keep the segment that uses the budget up.
//
// Colours: each path takes the display colour of its type, or one fixed colour; either is scaled by a
// brightness and carries an alpha; unsupported sections take a tint. Colour arrays are made per style on
// first use and kept, as are the random colours of paths without a thickness (drawn once, at the build),
// so nothing flickers from frame to frame.
//
// `BedPathArrays` holds the arrays of every layer and extruder of the bed, keyed by the generation of the
// bed's layers: a frame with the same generation reuses them, a new generation builds them again.
//
// Heights: a path is drawn at 0.01 mm above the layer for wipes, 0.02 mm for crowns, and for support
// interface paths lowered by the smaller of the layer thickness and the interface gap.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "printjob/layer_stack.h"
#include "view/scene_style.h"

// How one list is coloured: `colour` 255 means each path takes its type's colour.
struct PathStyle {
    uint32_t colour = 255;
    float brightness = 1.0f;
    float alpha = 1.0f;
    auto operator<=>(const PathStyle&) const = default;
};

// Ribbon arrays of one list, in quads (four vertices each).
struct RibbonArrays {
    // The walls and caps: positions (3 floats), normals (4 bytes: x, y, z and padding, scaled to 127).
    std::vector<float> wall_points;
    std::vector<int8_t> wall_normals;
    // The top faces (normal +Z) and the bottom faces (normal -Z), vertex for vertex the same layout.
    std::vector<float> top_points;
    std::vector<float> bottom_points;
    // Vertices of the walls and of the faces up to and including each segment.
    std::vector<uint32_t> wall_ends;
    std::vector<uint32_t> face_ends;
};

class PathListArrays {
  public:
    // Builds the line arrays of `paths` (in print order). `interface_gap_mm` lowers support interface paths.
    void build(const PathList& paths, float interface_gap_mm);

    size_t segment_count() const { return cumulative_mm_.size(); }
    // Sum of the paths' lengths in x and y (mm).
    double total_length() const { return total_mm_; }

    // Segments drawn for a fraction of the length: nothing below 0 or for a budget not above 0, every
    // segment from 1 on. Lines take the segments that fit entirely; ribbons also the one that overruns.
    size_t line_segments_drawn(float fraction) const;
    size_t ribbon_segments_drawn(float fraction) const;

    // Lines: two vertices a segment, three floats a vertex, and their colours (four bytes a vertex).
    const std::vector<float>& line_points() const { return line_points_; }
    const std::vector<uint8_t>& line_colours(const PathStyle& style);

    // Ribbons, built on first use; and their colours for walls and faces (four bytes a vertex).
    const RibbonArrays& ribbons();
    const std::vector<uint8_t>& ribbon_wall_colours(const PathStyle& style);
    const std::vector<uint8_t>& ribbon_face_colours(const PathStyle& style);
    bool ribbons_built() const { return ribbons_ != nullptr; }

  private:
    struct SegmentInfo {
        uint32_t path = 0;          // index into paths_
        bool first = false;         // the first segment of its path
        bool start_tinted = false;  // flags complete and the start point unsupported
        bool end_tinted = false;
    };
    struct PathInfo {
        Rgb3 colour{};         // type colour (random ones drawn at the build)
        float half_width = 0;  // mm
        float thickness = 0;   // mm, |layer thickness|
    };
    struct Vec2 {
        float x = 0, y = 0;
    };
    // Where segment i lies: its points, half width and thickness, unit direction and side vector
    // (direction x +Z). A segment without length keeps the previous segment's direction, or runs along +x.
    struct SegmentFrame {
        const float* p = nullptr;  // x0, y0, z, x1, y1, z
        float h = 0, t = 0;
        float dx = 1, dy = 0;
        Vec2 side{0.0f, -1.0f};
    };
    SegmentFrame segment_frame(size_t i, const Vec2& previous_side) const;
    struct ColourSet {
        std::vector<uint8_t> lines, walls, faces;
        bool lines_made = false, walls_made = false, faces_made = false;
    };

    // Calls emit(segment index, at_end point?) for every ribbon vertex in array order.
    template <typename Emit>
    void walk_ribbon_walls(Emit&& emit) const;
    template <typename Emit>
    void walk_ribbon_faces(Emit&& emit) const;
    void build_ribbons();
    ColourSet& colours(const PathStyle& style) { return colour_sets_[style]; }
    std::array<uint8_t, 4> vertex_colour(const PathStyle& style, const SegmentInfo& segment,
                                         bool at_end) const;

    std::vector<float> line_points_;
    std::vector<float> cumulative_mm_;  // list length up to the end of each segment
    std::vector<SegmentInfo> segments_;
    std::vector<PathInfo> paths_;
    double total_mm_ = 0;
    std::unique_ptr<RibbonArrays> ribbons_;
    std::map<PathStyle, ColourSet> colour_sets_;
};

// The arrays of every layer and extruder of the bed.
class BedPathArrays {
  public:
    // Rebuilds every list from `layers` unless `generation` and the interface gap equal the last build's.
    // Returns true when it built.
    bool update(const LayerStack& layers, uint64_t generation, float interface_gap_mm);
    // The arrays of one layer's extruder list (null for a layer or extruder not built).
    PathListArrays* find(float layer_key, int extruder);
    // Drops the arrays when they were built from another generation of the bed's layers than `generation`
    // (the next `update` builds them anew anyway): a removed or sliced-again model's arrays are not kept
    // while the view shows no paths. Returns true when it dropped any.
    bool drop_unless(uint64_t generation);
    // Number of builds so far (for the tests of "built once").
    uint64_t build_count() const { return builds_; }

  private:
    std::map<float, std::array<PathListArrays, 4>> layers_;
    uint64_t generation_ = 0;
    float interface_gap_ = 0;
    bool built_ = false;
    uint64_t builds_ = 0;
};
