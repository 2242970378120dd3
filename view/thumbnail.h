// Thumbnails: small pictures of meshes drawn in software, without a graphics context. The model list tile
// shows a 95 x 95 thumbnail of its mesh and the file chooser previews STL files at 100 x 100; both come
// from `render_thumbnail`: the triangles are turned to a fixed viewing direction, scan-converted with a
// depth buffer and flat shading at three times the size, the outline is softened, the picture is reduced
// by three in each direction and, for tiles, moved down to the bottom edge.
//
// Pictures are plain RGBA buffers here; view/thumbnail_image.h turns them into toolkit images.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class ModelGeometry;

// A picture: width x height pixels, four bytes each (red, green, blue, alpha), rows from the top.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    // The four bytes of pixel (column x, row y).
    const uint8_t* at(int x, int y) const {
        return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};

// How a thumbnail is drawn. The defaults are the ones both callers use: a white model on a black
// background, looked at from angles -15 and 35 degrees, ambient light 0.2.
struct ThumbnailStyle {
    std::array<uint8_t, 3> model_rgb = {255, 255, 255};  // the model's colour (alpha 255)
    std::array<uint8_t, 3> background_rgb = {0, 0, 0};   // the background's colour (alpha 0)
    float angle_a_degrees = -15.0f;
    float angle_b_degrees = 35.0f;
    float ambient = 0.2f;
    bool bottom_align = false;  // move the picture down until it touches the bottom row
};

// Sizes of the two kinds of picture, and the largest side drawn.
inline constexpr int kEntryThumbnailSize = 95;
inline constexpr int kStlPreviewSize = 100;
inline constexpr int kLargestThumbnailSide = 4096;

// Draws `triangles` (nine floats each, mm) as a w x h picture. Fewer than four triangles, sizes outside
// 1..kLargestThumbnailSide (an empty picture then), or corners that leave no finite scale give the
// background alone.
RgbaImage render_thumbnail(const std::vector<float>& triangles, int w, int h, const ThumbnailStyle& style);

// The tile picture of a mesh in its current turn on the bed: 95 x 95, bottom-aligned (whatever `style`
// says about alignment).
RgbaImage render_model_thumbnail(const ModelGeometry& mesh, ThumbnailStyle style = {});
// The same with the mesh turned by `turned_by` (radians, as its rotation) instead of its rotation.
RgbaImage render_model_thumbnail(const ModelGeometry& mesh, float turned_by, ThumbnailStyle style);

// The file chooser's 100 x 100 preview of an STL file, centred: read as ASCII STL, and again as binary
// STL when that gave three facets or fewer. A file that neither reader accepts gives the background.
RgbaImage render_stl_preview(const std::string& file_name, ThumbnailStyle style = {});

// The two drawing steps of `render_thumbnail`, on a canvas of W x H pixels with `channels` bytes each
// (only the first min(max(channels, 1), 4) channels of a pixel are written) and a depth buffer of W x H
// floats (larger is nearer). `rasterize_mesh` draws the front faces of `triangles` in `rgba`, flat-shaded;
// it draws nothing when the corners leave no finite scale, and never writes outside the canvas.
void rasterize_mesh(const std::vector<float>& triangles, int W, int H, int channels, const uint8_t rgba[4],
                    uint8_t* canvas, float* depth, float angle_a_degrees, float angle_b_degrees,
                    float ambient);
// Softens the outline: every inner pixel next to (or being) an all-zero pixel takes the 1-2-1 weighted
// mean of its 3 x 3 block.
void smooth_edges(int W, int H, int channels, uint8_t* canvas);
