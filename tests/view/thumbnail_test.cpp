#include "view/thumbnail.h"

#include <FL/Fl_RGB_Image.H>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "geometry/model_geometry.h"
#include "geometry/stl_file.h"
#include "support/test_support.h"
#include "view/thumbnail_image.h"

namespace {

using Triangles = std::vector<float>;

// The viewing transform of the thumbnails, worked out here on its own in double precision: a corner's
// canvas column, row (down) and depth (toward the viewer), with the scale that fits the turned corners
// into the canvas with a two-pixel border.
struct Projection {
    double sa, ca, sb, cb;
    double scale = 0, ox = 0, oy = 0;

    Projection(const Triangles& t, int W, int H, double a_degrees = -15, double b_degrees = 35) {
        const double a = a_degrees * M_PI / 180, b = b_degrees * M_PI / 180;
        sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (size_t i = 0; i + 2 < t.size(); i += 3) {
            double x, y, z;
            turn(&t[i], x, y, z);
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        scale = std::min((W - 4) / (x1 - x0), (H - 4) / (y1 - y0));
        ox = (x0 + x1) / 2 - W / scale / 2;
        oy = (y0 + y1) / 2 - H / scale / 2;
    }
    void turn(const float* p, double& x, double& y, double& z) const {
        x = p[1] * sa + p[0] * ca;
        y = p[0] * sb * sa - p[2] * cb - p[1] * sb * ca;
        z = p[0] * sa * cb + p[2] * sb - p[1] * ca * cb;
    }
    void canvas(const float* p, double& column, double& row) const {
        double x, y, z;
        turn(p, x, y, z);
        column = (x - ox) * scale;
        row = (y - oy) * scale;
    }
    // Whether a triangle's outward side (counter-clockwise corners) faces the viewer.
    bool faces_viewer(const float* t) const {
        const double u[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
        const double v[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        return n[0] * sa * cb - n[1] * ca * cb + n[2] * sb > 0;
    }
};

bool inside_triangle(double px, double py, const double (&c)[3][2]) {
    double sign = 0;
    for (int k = 0; k < 3; ++k) {
        const double* a = c[k];
        const double* b = c[(k + 1) % 3];
        const double cross = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
        if (cross == 0) continue;
        if (sign == 0) sign = cross;
        if ((cross > 0) != (sign > 0)) return false;
    }
    return true;
}

// The test's own picture of a w x h thumbnail, from the projected triangles that face the viewer. Each
// pixel's nine samples at the whole canvas coordinates (3x + i, 3y + j), i, j in 0..2, are tested against
// every such triangle: 1 when all nine are covered, 0 when none is. Pixels that some samples cover, and
// pixels crossed by the outline (every edge that only one such triangle has), are 2.
std::vector<uint8_t> own_fill(const Triangles& t, int w, int h) {
    const Projection projection(t, 3 * w, 3 * h);
    std::vector<uint8_t> covered(size_t(9) * w * h, 0);
    std::map<std::array<float, 6>, int> edges;
    for (size_t i = 0; i + 8 < t.size(); i += 9) {
        if (!projection.faces_viewer(&t[i])) continue;
        double c[3][2];
        for (int k = 0; k < 3; ++k) projection.canvas(&t[i + 3 * k], c[k][0], c[k][1]);
        const double lo_x = std::min({c[0][0], c[1][0], c[2][0]}),
                     hi_x = std::max({c[0][0], c[1][0], c[2][0]});
        const double lo_y = std::min({c[0][1], c[1][1], c[2][1]}),
                     hi_y = std::max({c[0][1], c[1][1], c[2][1]});
        for (int y = std::max(0, int(lo_y) - 1); y < std::min(3 * h, int(hi_y) + 2); ++y)
            for (int x = std::max(0, int(lo_x) - 1); x < std::min(3 * w, int(hi_x) + 2); ++x)
                if (inside_triangle(x, y, c)) covered[size_t(y) * 3 * w + x] = 1;
        for (int k = 0; k < 3; ++k) {
            const float* a = &t[i + 3 * k];
            const float* b = &t[i + 3 * ((k + 1) % 3)];
            std::array<float, 6> key = {a[0], a[1], a[2], b[0], b[1], b[2]};
            if (std::lexicographical_compare(b, b + 3, a, a + 3)) key = {b[0], b[1], b[2], a[0], a[1], a[2]};
            ++edges[key];
        }
    }
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int count = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) count += covered[size_t(3 * y + j) * 3 * w + 3 * x + i];
            mask[size_t(y) * w + x] = count == 9 ? 1 : count == 0 ? 0 : 2;
        }
    }
    for (const auto& [key, count] : edges) {
        if (count != 1) continue;
        double a[2], b[2];
        projection.canvas(key.data(), a[0], a[1]);
        projection.canvas(key.data() + 3, b[0], b[1]);
        const int steps = int(4 * std::hypot(b[0] - a[0], b[1] - a[1])) + 1;
        for (int k = 0; k <= steps; ++k) {
            const double f = double(k) / steps;
            const int x = int((a[0] + f * (b[0] - a[0])) / 3), y = int((a[1] + f * (b[1] - a[1])) / 3);
            if (x >= 0 && y >= 0 && x < w && y < h) mask[size_t(y) * w + x] = 2;
        }
    }
    return mask;
}

// Compares a picture with the test's own fill, except within two pixels of the fill's outline (and of
// partly covered pixels): model pixels are opaque, the rest is all zero. Returns the number compared.
int expect_matches_own_fill(const RgbaImage& image, const Triangles& t) {
    const int w = image.width, h = image.height;
    const std::vector<uint8_t> mask = own_fill(t, w, h);
    int compared = 0, model_pixels = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t m = mask[size_t(y) * w + x];
            bool near_outline = m == 2;
            for (int v = y - 2; v <= y + 2 && !near_outline; ++v)
                for (int u = x - 2; u <= x + 2 && !near_outline; ++u)
                    near_outline = u >= 0 && v >= 0 && u < w && v < h && mask[size_t(v) * w + u] != m;
            if (near_outline) continue;
            ++compared;
            const uint8_t* pixel = image.at(x, y);
            if (m) {
                ++model_pixels;
                EXPECT_EQ(pixel[3], 255) << "model pixel " << x << "," << y << " not opaque";
            } else {
                EXPECT_EQ(pixel[0] | pixel[1] | pixel[2] | pixel[3], 0)
                    << "background pixel " << x << "," << y;
            }
        }
    }
    EXPECT_GT(model_pixels, w * h / 10) << "the model fills a fair share of the picture";
    return compared;
}

Triangles display_triangles_of(const std::string& file) {
    ModelGeometry mesh;
    EXPECT_GT(mesh.load_file(test_data_path(file), false), 0.0f);
    Triangles t, normals, extra;
    mesh.build_display_arrays(t, normals, extra);
    return t;
}

void add_triangle(Triangles& t, std::initializer_list<float> corners) {
    t.insert(t.end(), corners.begin(), corners.end());
}

// A quad a-b-c-d as two triangles, counter-clockwise as given.
void add_quad(Triangles& t, const float (&a)[3], const float (&b)[3], const float (&c)[3],
              const float (&d)[3]) {
    add_triangle(t, {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
    add_triangle(t, {a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]});
}

// A closed box from (0, 0, 0) to (x, y, z), outward faces counter-clockwise.
Triangles box(float x, float y, float z) {
    Triangles t;
    const float p[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0},
                           {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
    add_quad(t, p[0], p[3], p[2], p[1]);  // bottom
    add_quad(t, p[4], p[5], p[6], p[7]);  // top
    add_quad(t, p[0], p[1], p[5], p[4]);  // front
    add_quad(t, p[1], p[2], p[6], p[5]);  // right
    add_quad(t, p[2], p[3], p[7], p[6]);  // back
    add_quad(t, p[3], p[0], p[4], p[7]);  // left
    return t;
}

bool all_zero(const RgbaImage& image) {
    for (uint8_t byte : image.pixels)
        if (byte) return false;
    return true;
}

int lowest_drawn_row(const RgbaImage& image) {
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y)[3]) return y;
    return -1;
}

TEST(Thumbnail, CubeAndTeapotMatchTheirFrontFacesAwayFromTheOutline) {
    for (const char* file : {"xyzCalibration_cube.stl", "teapot_open_edges.stl"}) {
        SCOPED_TRACE(file);
        const Triangles t = display_triangles_of(file);
        for (int size : {kEntryThumbnailSize, kStlPreviewSize}) {
            const RgbaImage image = render_thumbnail(t, size, size, ThumbnailStyle{});
            ASSERT_EQ(image.width, size);
            ASSERT_EQ(image.pixels.size(), size_t(size) * size * 4);
            EXPECT_GT(expect_matches_own_fill(image, t), size * size / 2);
        }
    }
}

TEST(Thumbnail, BackFacesLeaveNothing) {
    // A square fan of four triangles facing up, toward the viewer; turned over, it faces away.
    Triangles up;
    const float c[5][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {5, 5, 0}};
    for (int k = 0; k < 4; ++k) {
        const float* a = c[k];
        const float* b = c[(k + 1) % 4];
        add_triangle(up, {c[4][0], c[4][1], c[4][2], a[0], a[1], a[2], b[0], b[1], b[2]});
    }
    Triangles down = up;
    for (size_t i = 0; i < down.size(); i += 9)
        for (int k = 0; k < 3; ++k) std::swap(down[i + 3 + k], down[i + 6 + k]);
    EXPECT_FALSE(all_zero(render_thumbnail(up, 40, 40, {})));
    EXPECT_TRUE(all_zero(render_thumbnail(down, 40, 40, {})));
    // A closed box seen only through its front faces: the inside (back faces) never shows.
    const Triangles b = box(20, 10, 5);
    expect_matches_own_fill(render_thumbnail(b, 60, 60, {}), b);
}

TEST(Thumbnail, TheNearerSurfaceWinsInBothListOrders) {
    // A: a level square at z = 10. B: a tilted square further back and lower, which the view shows
    // partly behind A. Their shades differ.
    Triangles a, b;
    add_quad(a, {-10, -10, 10}, {10, -10, 10}, {10, 10, 10}, {-10, 10, 10});
    add_quad(b, {0, 5, 0}, {20, 5, 0}, {20, 25, 4}, {0, 25, 4});
    Triangles ab = a, ba = b;
    ab.insert(ab.end(), b.begin(), b.end());
    ba.insert(ba.end(), a.begin(), a.end());
    const RgbaImage first = render_thumbnail(ab, 90, 90, {});
    const RgbaImage second = render_thumbnail(ba, 90, 90, {});
    EXPECT_EQ(first.pixels, second.pixels);

    // Pixels well inside A's projection show A's shade, also where B lies behind; pixels inside B alone
    // show B's.
    const Projection projection(ab, 270, 270);
    auto pixel_of = [&](float x, float y, float z) {
        const float p[3] = {x, y, z};
        double column, row;
        projection.canvas(p, column, row);
        return first.at(int(column / 3), int(row / 3));
    };
    const uint8_t* a_alone = pixel_of(-6, -6, 10);
    const uint8_t* a_over_b = pixel_of(6, 6, 10);
    const uint8_t* b_alone = pixel_of(16, 22, 3.4f);
    EXPECT_EQ(std::memcmp(a_alone, a_over_b, 4), 0);
    EXPECT_NE(std::memcmp(a_alone, b_alone, 3), 0);
    EXPECT_EQ(b_alone[3], 255);
}

TEST(Thumbnail, EntryThumbnailOfAFlatPartTouchesTheBottomRow) {
    ModelGeometry plate;
    ASSERT_GT(plate.build_mesh(box(40, 40, 1), {}, false, -1, 1, 0), 0);
    const RgbaImage tile = render_model_thumbnail(plate);
    ASSERT_EQ(tile.width, kEntryThumbnailSize);
    ASSERT_EQ(tile.height, kEntryThumbnailSize);
    EXPECT_EQ(lowest_drawn_row(tile), kEntryThumbnailSize - 1);
    // Without bottom alignment the same picture is centred.
    Triangles t, normals, extra;
    plate.build_display_arrays(t, normals, extra);
    const RgbaImage centred = render_thumbnail(t, kEntryThumbnailSize, kEntryThumbnailSize, {});
    const int lowest = lowest_drawn_row(centred);
    EXPECT_LT(lowest, kEntryThumbnailSize - 10);
    EXPECT_GT(lowest, kEntryThumbnailSize / 2);
    // Moving the rows down keeps the picture itself.
    const size_t shift = size_t(kEntryThumbnailSize - 1 - lowest) * kEntryThumbnailSize * 4;
    EXPECT_TRUE(std::equal(centred.pixels.begin(), centred.pixels.end() - std::ptrdiff_t(shift),
                           tile.pixels.begin() + std::ptrdiff_t(shift)));
}

TEST(Thumbnail, DegenerateInputGivesTheBackground) {
    const Triangles cube = box(10, 10, 10);
    struct Case {
        const char* what;
        Triangles triangles;
        int w, h;
    };
    Triangles one_point(36, 5.0f);
    Triangles huge = cube;
    huge[0] = 3.0e38f;
    huge[1] = -3.0e38f;
    huge[9] = -3.0e38f;
    Triangles few(cube.begin(), cube.begin() + 27);
    const Case cases[] = {
        {"all corners on one point", one_point, 40, 40},
        {"range beyond the float limit", huge, 40, 40},
        {"three triangles", few, 40, 40},
        {"a tiny picture", cube, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RgbaImage image = render_thumbnail(c.triangles, c.w, c.h, {});
        ASSERT_EQ(image.pixels.size(), size_t(c.w) * c.h * 4);
        if (c.w > 1) {
            EXPECT_TRUE(all_zero(image));
        }
    }
    EXPECT_TRUE(render_thumbnail(cube, 0, 10, {}).pixels.empty());
    EXPECT_TRUE(render_thumbnail(cube, 10, kLargestThumbnailSide + 1, {}).pixels.empty());
}

TEST(Thumbnail, RasterizerWritesOnlyTheChannelsAsked) {
    const Triangles cube = box(10, 10, 10);
    const uint8_t colour[4] = {200, 100, 50, 255};
    for (int channels : {1, 3, 4, 6}) {
        SCOPED_TRACE(channels);
        const int W = 30, H = 30;
        std::vector<uint8_t> canvas(size_t(W) * H * channels, 7);
        std::vector<float> depth(size_t(W) * H, -1e20f);
        rasterize_mesh(cube, W, H, channels, colour, canvas.data(), depth.data(), -15, 35, 0.2f);
        int drawn = 0;
        for (size_t p = 0; p < size_t(W) * H; ++p) {
            if (depth[p] == -1e20f) continue;
            ++drawn;
            for (int ch = std::min(channels, 4); ch < channels; ++ch) EXPECT_EQ(canvas[p * channels + ch], 7);
        }
        EXPECT_GT(drawn, W * H / 4);
    }
}

TEST(StlPreview, ReadsBinaryFilesWhoseHeaderStartsWithSolid) {
    TempDir dir;
    const Triangles cube = box(20, 20, 20);
    const std::string plain = dir.file("plain.stl");
    ASSERT_EQ(write_stl_binary(plain, cube), 1);
    std::string bytes = read_file_bytes(plain);
    std::memcpy(bytes.data(), "solid cube", 10);
    const std::string solid = dir.file("solid.stl");
    ASSERT_TRUE(write_file_bytes(solid, bytes));

    const RgbaImage expected = render_stl_preview(plain);
    ASSERT_EQ(expected.width, kStlPreviewSize);
    EXPECT_FALSE(all_zero(expected));
    EXPECT_EQ(render_stl_preview(solid).pixels, expected.pixels);

    // ASCII files preview too, centred; unreadable files give the background.
    const std::string ascii = dir.file("ascii.stl");
    ASSERT_EQ(write_stl_ascii(ascii, cube), 1);
    EXPECT_FALSE(all_zero(render_stl_preview(ascii)));
    const RgbaImage missing = render_stl_preview(dir.file("missing.stl"));
    EXPECT_EQ(missing.width, kStlPreviewSize);
    EXPECT_TRUE(all_zero(missing));

    // The toolkit's handler gives a four-channel image of the same picture, for every file.
    std::unique_ptr<Fl_Image> image(stl_preview_handler(solid.c_str(), nullptr, 0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w(), kStlPreviewSize);
    EXPECT_EQ(image->h(), kStlPreviewSize);
    EXPECT_EQ(image->d(), 4);
    EXPECT_EQ(std::memcmp(image->data()[0], expected.pixels.data(), expected.pixels.size()), 0);
    std::unique_ptr<Fl_Image> empty(stl_preview_handler(dir.file("missing.stl").c_str(), nullptr, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->w(), kStlPreviewSize);
}

}  // namespace
