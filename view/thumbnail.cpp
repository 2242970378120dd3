/*
 * Draws triangle meshes into small RGBA pictures in software. render_thumbnail fills a canvas
 * three times the requested size with the background and passes it, with a depth buffer, to
 * rasterize_mesh. That function turns every corner to the viewing direction, fits and centres the
 * picture, shades each front face flat and scan-converts it with fill_triangle. smooth_edges then
 * softens the outline, the canvas is averaged down by three in each direction and, when asked,
 * empty bottom rows are moved to the top. The depth buffer and the per-row spans are shared by all
 * triangles of one call, and the model and STL entry points only gather triangles and set the
 * alignment.
 */
#include "view/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/model_geometry.h"
#include "geometry/stl_file.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// Larger depth is nearer, so the first triangle to reach a pixel wins it unless its depth is at or
// below this value or not a number.
constexpr float kEmptyDepth = -1e20f;
// Fewer triangles than this draw nothing.
constexpr size_t kFewestTriangles = 4;

uint8_t clamp_channel(float value) {
    // Zero, negatives and NaN all fail this test and give 0; other values are truncated, so 254.9
    // gives 254.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return uint8_t(value);
}

// Column extent of one canvas row while a triangle is scan-converted, with the depth at each end.
struct RowSpan {
    // Left starts above and right below every reachable column, so the first edge point of a row
    // sets both ends; a row reached by only one point keeps right == left and is skipped when
    // filled.
    float left = 1e9f;
    float right = -1e9f;
    float left_depth = 0;
    float right_depth = 0;
};

// Scan-converts one triangle (canvas column, row and depth per corner) into `canvas` and `depth`.
// Each pixel is `stride` bytes, of which the first `written` take the colour.
void fill_triangle(const float (&p)[3][3], int W, int H, size_t stride, size_t written, const uint8_t* colour,
                   uint8_t* canvas, float* depth, std::vector<RowSpan>& spans) {
    // Only the rows the edges touched are tracked, so only those spans are filled and reset
    // afterwards.
    int low_row = H, high_row = -1;
    static constexpr int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& edge : kEdges) {
        const float* a = p[edge[0]];
        const float* b = p[edge[1]];
        // One sample per row crossed plus one, so the edge reaches every row it spans; for
        // example, rows 10.2 and 14.7 give 5 steps, t = 0, 0.2 .. 1, six samples.
        const int steps = int(std::fabs(b[1] - a[1])) + 1;
        for (int j = 0; j <= steps; ++j) {
            const float t = float(j) / float(steps);
            const int row = int(t * b[1] + 0.5f + (1 - t) * a[1]);
            // Points above or below the canvas are dropped, while the edge's other rows still
            // count.
            if (row < 0 || row >= H) continue;
            const float column = t * b[0] + (1 - t) * a[0];
            const float z = t * b[2] + (1 - t) * a[2];
            RowSpan& span = spans[size_t(row)];
            if (column < span.left) {
                span.left = column;
                span.left_depth = z;
            }
            if (column > span.right) {
                span.right = column;
                span.right_depth = z;
            }
            low_row = std::min(low_row, row);
            high_row = std::max(high_row, row);
        }
    }
    for (int row = low_row; row <= high_row; ++row) {
        RowSpan& span = spans[size_t(row)];
        if (span.right > span.left) {
            const float width = span.right - span.left;
            // First column at or right of the left end: 3.2 gives 4, 3.0 gives 3; both ends are
            // clipped to the canvas.
            const int first = std::max(0, int(span.left + 0.999f));
            const int last = std::min(W - 1, int(std::floor(span.right)));
            for (int column = first; column <= last; ++column) {
                const float t = (float(column) - span.left) / width;
                const float z = span.left_depth + t * (span.right_depth - span.left_depth);
                const size_t pixel = size_t(row) * size_t(W) + size_t(column);
                // Only strictly nearer points replace the stored depth, and a NaN depth never
                // draws.
                if (!(z > depth[pixel])) continue;
                depth[pixel] = z;
                // Only the first `written` bytes of the pixel change; any further channels keep
                // what they held.
                std::memcpy(canvas + pixel * stride, colour, written);
            }
        }
        // Resetting the used rows here leaves the shared spans clean for the next triangle without
        // clearing all H entries.
        span = RowSpan{};
    }
}

}  // namespace

void rasterize_mesh(const std::vector<float>& triangles, int W, int H, int channels, const uint8_t rgba[4],
                    uint8_t* canvas, float* depth, float angle_a_degrees, float angle_b_degrees,
                    float ambient) {
    if (W <= 0 || H <= 0) return;
    // At most four colour bytes are written even for wider pixels; channels itself only sets the
    // pixel stride.
    const int written = std::clamp(channels, 1, 4);
    channels = std::max(channels, 1);
    const float sa = std::sin(angle_a_degrees * kDegreesToRadians),
                ca = std::cos(angle_a_degrees * kDegreesToRadians);
    const float sb = std::sin(angle_b_degrees * kDegreesToRadians),
                cb = std::cos(angle_b_degrees * kDegreesToRadians);
    // Trailing floats short of a whole triangle are ignored.
    const size_t count = triangles.size() / 9;

    // Turn every corner to the viewing direction and take the picture's range.
    std::vector<float> turned(count * 9);
    float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (size_t i = 0; i < count * 3; ++i) {
        const float x = triangles[3 * i], y = triangles[3 * i + 1], z = triangles[3 * i + 2];
        // Rotation about the z axis by angle a, then a tilt by b; tz is the depth used by the
        // depth test.
        const float tx = y * sa + x * ca;
        const float ty = x * sb * sa - z * cb - y * sb * ca;
        const float tz = x * sa * cb + z * sb - y * ca * cb;
        turned[3 * i] = tx;
        turned[3 * i + 1] = ty;
        turned[3 * i + 2] = tz;
        x0 = std::min(x0, tx);
        x1 = std::max(x1, tx);
        y0 = std::min(y0, ty);
        y1 = std::max(y1, ty);
    }
    // Centre the picture with a border of two pixels on its longer side. All corners on one point, or a
    // range beyond the float limit, leave no usable scale: nothing is drawn.
    const float scale = std::min(float(W - 4) / (x1 - x0), float(H - 4) / (y1 - y0));
    // For example, with no triangles x0 stays +inf and x1 -inf, so the quotient is -0 and fails; a
    // W or H of 4 or less also gives a scale of zero or below.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return;
    // ox = middle - W / (2 scale), so the range's middle lands on column W / 2; for example, x
    // from 0 to 100 mm on W = 285 gives scale 2.81 and 2 px of border on each side.
    const float ox = (x1 - float(W) / scale - x0) * 0.5f + x0;
    const float oy = (y1 - float(H) / scale - y0) * 0.5f + y0;
    if (!std::isfinite(ox) || !std::isfinite(oy)) return;

    // Fixed light, normalised once; with ambient 0.2 a face turned away from it still gets 0.2 of
    // the colour, 51 of 255.
    float light[3] = {1.0f, -0.2f, 1.0f};
    const float light_length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (float& l : light) l /= light_length;

    // One span per canvas row, shared by all triangles; fill_triangle returns the rows it used to
    // their reset state.
    std::vector<RowSpan> spans(static_cast<size_t>(H));
    uint8_t colour[4];
    for (size_t t = 0; t < count; ++t) {
        const float* c = turned.data() + 9 * t;
        // Normal (p0 - p1) x (p2 - p1); a triangle facing away has a negative z.
        const float ux = c[0] - c[3], uy = c[1] - c[4], uz = c[2] - c[5];
        const float vx = c[6] - c[3], vy = c[7] - c[4], vz = c[8] - c[5];
        const float n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        if (n[2] < 0) continue;
        const float n_length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Cosine between face normal and light; a degenerate triangle with a zero normal gets
        // ambient light only.
        const float k =
            n_length > 0 ? (n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / n_length : 0.0f;
        const float shade = std::min(std::max(k, 0.0f), 1.0f) * (1 - ambient);
        for (int ch = 0; ch < 3; ++ch)
            colour[ch] = clamp_channel(std::trunc(rgba[ch] * (ambient + shade) + 0.5f));
        // Alpha is copied unshaded.
        colour[3] = rgba[3];

        float p[3][3];
        bool finite = true;
        for (int corner = 0; corner < 3; ++corner) {
            p[corner][0] = (c[3 * corner] - ox) * scale;
            p[corner][1] = (c[3 * corner + 1] - oy) * scale;
            // Depth is scaled but not offset, since the depth test only compares values.
            p[corner][2] = c[3 * corner + 2] * scale;
            finite = finite && std::isfinite(p[corner][0]) && std::isfinite(p[corner][1]);
        }
        // A corner whose position overflows skips the whole triangle.
        if (!finite) continue;
        fill_triangle(p, W, H, size_t(channels), size_t(written), colour, canvas, depth, spans);
    }
}

void smooth_edges(int W, int H, int channels, uint8_t* canvas) {
    // Each inner pixel needs its full 3 x 3 block, so the one-pixel border is never changed.
    if (W < 3 || H < 3 || channels < 1) return;
    const size_t n = size_t(channels);
    // Reads come from this copy, so pixels already smoothed do not feed their neighbours.
    const std::vector<uint8_t> source(canvas, canvas + size_t(W) * size_t(H) * n);
    // A pixel counts as empty only when every channel is zero.
    auto empty = [&](int x, int y) {
        const uint8_t* pixel = source.data() + (size_t(y) * size_t(W) + size_t(x)) * n;
        for (size_t ch = 0; ch < n; ++ch)
            if (pixel[ch] != 0) return false;
        return true;
    };
    static constexpr int kWeights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    for (int y = 1; y < H - 1; ++y) {
        for (int x = 1; x < W - 1; ++x) {
            bool near_empty = false;
            for (int dy = -1; dy <= 1 && !near_empty; ++dy)
                for (int dx = -1; dx <= 1 && !near_empty; ++dx) near_empty = empty(x + dx, y + dy);
            if (!near_empty) continue;
            for (size_t ch = 0; ch < n; ++ch) {
                // The weights sum to 16, and starting at 8 rounds the shift to nearest: a block of
                // 255s gives (4080 + 8) >> 4 = 255.
                int sum = 8;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += kWeights[dy + 1][dx + 1] *
                               source[(size_t(y + dy) * size_t(W) + size_t(x + dx)) * n + ch];
                canvas[(size_t(y) * size_t(W) + size_t(x)) * n + ch] = uint8_t(sum >> 4);
            }
        }
    }
}

RgbaImage render_thumbnail(const std::vector<float>& triangles, int w, int h, const ThumbnailStyle& style) {
    RgbaImage image;
    // Invalid sizes return the zero-sized image.
    if (w < 1 || h < 1 || w > kLargestThumbnailSide || h > kLargestThumbnailSide) return image;
    // The picture is drawn at three times the size and averaged down below.
    const int W = 3 * w, H = 3 * h;
    const uint8_t background[4] = {style.background_rgb[0], style.background_rgb[1], style.background_rgb[2],
                                   0};
    const uint8_t model[4] = {style.model_rgb[0], style.model_rgb[1], style.model_rgb[2], 255};

    std::vector<uint8_t> canvas(size_t(W) * size_t(H) * 4);
    for (size_t i = 0; i < canvas.size(); i += 4) std::memcpy(&canvas[i], background, 4);
    // Fewer than four triangles (36 floats) leave the background alone.
    if (triangles.size() >= kFewestTriangles * 9) {
        std::vector<float> depth(size_t(W) * size_t(H), kEmptyDepth);
        rasterize_mesh(triangles, W, H, 4, model, canvas.data(), depth.data(), style.angle_a_degrees,
                       style.angle_b_degrees, style.ambient);
        smooth_edges(W, H, 4, canvas.data());
    }

    image.width = w;
    image.height = h;
    image.pixels.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int ch = 0; ch < 4; ++ch) {
                // Starting at 4 makes the division by 9 round to nearest: nine bytes of 255 give
                // 2299 / 9 = 255.
                int sum = 4;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx)
                        sum +=
                            canvas[((size_t(3 * y + dy) * size_t(W)) + size_t(3 * x + dx)) * 4 + size_t(ch)];
                image.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(ch)] = uint8_t(sum / 9);
            }
        }
    }

    if (style.bottom_align && h >= 2) {
        // The lowest row that differs from the background; the empty rows below it move to the top.
        const size_t row_bytes = size_t(w) * 4;
        int lowest = -1;
        for (int y = h - 1; y >= 0 && lowest < 0; --y) {
            for (int x = 0; x < w; ++x) {
                // The comparison includes the background's zero alpha, so any pixel the model's
                // alpha reached after averaging counts as drawn.
                if (std::memcmp(image.at(x, y), background, 4) != 0) {
                    lowest = y;
                    break;
                }
            }
        }
        if (lowest >= 0 && lowest + 1 < h) {
            const size_t empty_rows = size_t(h - lowest - 1);
            // The last empty_rows rows go to the front, shifting the picture down by as many; for
            // example, h = 95 with lowest row 80 moves 14 rows.
            std::rotate(image.pixels.begin(), image.pixels.end() - std::ptrdiff_t(empty_rows * row_bytes),
                        image.pixels.end());
        }
    }
    return image;
}

RgbaImage render_model_thumbnail(const ModelGeometry& mesh, ThumbnailStyle style) {
    // The mesh's own rotation is used as the turn.
    return render_model_thumbnail(mesh, mesh.rotation, style);
}

RgbaImage render_model_thumbnail(const ModelGeometry& mesh, float turned_by, ThumbnailStyle style) {
    // The renderer shades by the corners alone: the positions are all it needs.
    std::vector<float> triangles;
    mesh.build_display_positions(triangles, turned_by);
    // Forced on whatever the caller set; style is a by-value copy.
    style.bottom_align = true;
    return render_thumbnail(triangles, kEntryThumbnailSize, kEntryThumbnailSize, style);
}

RgbaImage render_stl_preview(const std::string& file_name, ThumbnailStyle style) {
    std::vector<float> triangles;
    // ASCII is tried first; three facets or fewer send the file to the binary reader, starting
    // from an empty list so no ASCII leftovers mix in.
    if (read_stl_ascii(file_name, triangles, false) <= 3) {
        triangles.clear();
        read_stl_binary(file_name, triangles, false);
    }
    // Previews are always centred, whatever the caller set.
    style.bottom_align = false;
    return render_thumbnail(triangles, kStlPreviewSize, kStlPreviewSize, style);
}
