// Colours and bed geometry of the 3D view's scene, without OpenGL: the conversion of toolkit colours, the
// colours of models by state and of parts by extruder, the tint of unsupported path sections, the
// build-volume grid with its pitch, and the bed rim. The window draws what these return.
//
// Colours are toolkit colours of the form 0xRRGGBB00.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using Rgba = std::array<float, 4>;
using Rgb3 = std::array<float, 3>;

// 255 (the toolkit's "no colour" index used by the view) gives opaque white; any other value gives
// (RR / 255, GG / 255, BB / 255, 1).
void fl_color_to_rgba(uint32_t colour, float rgba[4]);
Rgba color_to_rgba(uint32_t colour);

// The front material of a model by whether the layout fits on the bed and whether the model's paths are
// current: green, pale yellow, pink and orange.
Rgb3 model_state_colour(bool layout_fits, bool slice_current);

// The colour of a part of a selected model by its extruder choice: 0 void dark grey, 1 blue, 2 green,
// 3 red, 4 yellow, anything else (the model's default) light grey.
Rgb3 part_extruder_colour(int choice);

// The colours of the flagged mesh edges of classes 1 to 5 (open, more than two triangles, winding
// mismatch, blade, degenerate triangle), as bytes.
const std::array<std::array<uint8_t, 3>, 5>& edge_class_colours();

// The tint of an unsupported path section from the path's own colour, both scaled by `brightness`.
Rgb3 unsupported_tint(const Rgb3& colour, float brightness);

// The grid pitch (mm) for a scene whose far distance is `far_mm`: 10, grown tenfold while far > 2000 d.
float grid_pitch(float far_mm);

// The bed the grid and rim describe (mm).
struct BedShape {
    float x = 270, y = 205, z = 195;
    bool round = false;
};

// Line segments of the build-volume grid, six floats each: on a rectangular bed the lines across y and x
// at z = 0.1 and the twelve edges of the box; on a round bed the ellipses at the floor and the ceiling,
// four vertical lines and the floor's chords.
std::vector<float> grid_segments(const BedShape& bed, float pitch_mm);

// The bed rim, 5 mm deep, as quads (four corners of three floats each): the front part (the front side of
// a rectangular bed, the front quarter of a round one) and the rest.
struct RimQuads {
    std::vector<float> front;
    std::vector<float> sides;
};
RimQuads bed_rim_quads(const BedShape& bed);
