/*
 * Checks how tool paths become drawable arrays: line vertices with per-type height offsets, ribbon
 * quads for walls and for top and bottom faces, per-vertex colours, and the prefixes drawn for a
 * fraction of the total length. PathListArrays::build fills the arrays from a path list and an
 * interface gap; the drawn-count, colour and ribbon getters then read those arrays. BedPathArrays
 * caches one PathListArrays per layer height and index. It rebuilds only when the generation
 * number or gap passed to update changes, and drop_unless discards arrays of another generation.
 */
#include "view/path_arrays.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Points are flat x, y pairs; the width goes into cell_size.
ToolPath make_path(int32_t type, std::vector<float> points, float thickness = 0.2f, float width = 0.4f) {
    ToolPath path;
    path.type = type;
    path.points = std::move(points);
    path.thickness = thickness;
    path.cell_size = width;
    return path;
}

// Three perimeter segments of 10 mm, then a 30 mm sparse line.
PathList square_and_line() {
    // The 4 square points give 3 segments of 10 mm and the 2 line points one of 30 mm, 60 mm in
    // all.
    return {make_path(PathType::Perimeter, {0, 0, 10, 0, 10, 10, 0, 10}),
            make_path(PathType::SparseInfill, {0, 20, 30, 20})};
}

TEST(PathArrays, FractionIsASegmentPrefixLinesDropTheOverrunRibbonsKeepIt) {
    PathListArrays arrays;
    arrays.build(square_and_line(), 0.1f);
    ASSERT_EQ(arrays.segment_count(), 4u);
    EXPECT_DOUBLE_EQ(arrays.total_length(), 60.0);
    // The fraction scales the 60 mm total. 0.1 reaches 6 mm, inside the first segment, so lines
    // draw none of it while ribbons show it; 1/6 reaches exactly 10 mm, completing segment one for
    // both; 0.51 reaches 30.6 mm, just into the last segment. Negative, zero and NaN fractions
    // draw nothing, and fractions above 1 draw everything.
    const struct {
        float fraction;
        size_t lines, ribbons;
    } cases[] = {{-0.5f, 0, 0}, {0.0f, 0, 0},  {0.1f, 0, 1}, {1.0f / 6.0f, 1, 1}, {0.2f, 1, 2}, {0.5f, 3, 3},
                 {0.51f, 3, 4}, {0.99f, 3, 4}, {1.0f, 4, 4}, {7.0f, 4, 4},        {NAN, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(arrays.line_segments_drawn(c.fraction), c.lines) << c.fraction;
        EXPECT_EQ(arrays.ribbon_segments_drawn(c.fraction), c.ribbons) << c.fraction;
    }
    // Two vertices a segment, at the layer height.
    ASSERT_EQ(arrays.line_points().size(), 4u * 6u);
    EXPECT_EQ(arrays.line_points()[0], 0.0f);
    EXPECT_EQ(arrays.line_points()[3], 10.0f);
    EXPECT_EQ(arrays.line_points()[2], 0.0f);
}

TEST(PathArrays, ZeroLengthListsAndSinglePointsDrawNothing) {
    PathListArrays arrays;
    // The repeated point makes a zero-length segment: it is counted but adds no length, so it
    // appears only at fraction 1.
    arrays.build({make_path(PathType::Perimeter, {5, 5}), make_path(PathType::Solid, {1, 1, 1, 1})}, 0.1f);
    EXPECT_EQ(arrays.segment_count(), 1u);  // the single point has no segment
    EXPECT_EQ(arrays.line_segments_drawn(0.5f), 0u);
    EXPECT_EQ(arrays.ribbon_segments_drawn(0.5f), 0u);
    EXPECT_EQ(arrays.line_segments_drawn(1.0f), 1u);
    // Rebuilding from an empty list clears the earlier arrays.
    arrays.build({}, 0.1f);
    EXPECT_EQ(arrays.line_segments_drawn(1.0f), 0u);
    EXPECT_TRUE(arrays.ribbons().wall_points.empty());
}

// Support interface paths sink by the gap, or by 0.05 when the thickness is -0.05. Wipe jumps rise
// by 0.01 and crowns by 0.02, while perimeters stay at the layer height.
TEST(PathArrays, HeightOffsetsByType) {
    const struct {
        int32_t type;
        float thickness, gap, z;
    } cases[] = {{PathType::DestringWipeJump, 0.2f, 0.1f, 0.01f},
                 {PathType::Crown, 0.2f, 0.1f, 0.02f},
                 {PathType::SupportInterface, 0.2f, 0.1f, -0.1f},
                 {PathType::SupportInterface, -0.05f, 0.1f, -0.05f},
                 {PathType::Perimeter, 0.2f, 0.1f, 0.0f}};
    for (const auto& c : cases) {
        PathListArrays arrays;
        arrays.build({make_path(c.type, {0, 0, 1, 0}, c.thickness)}, c.gap);
        // Indices 2 and 5 are the z of both vertices of the only segment.
        EXPECT_FLOAT_EQ(arrays.line_points()[2], c.z) << c.type;
        EXPECT_FLOAT_EQ(arrays.line_points()[5], c.z) << c.type;
    }
}

TEST(PathArrays, ColoursByTypeOrFixedWithTintOnUnsupportedSections) {
    ToolPath path = make_path(PathType::Perimeter, {0, 0, 1, 0, 2, 0, 3, 0});
    // There is one flag per point.
    path.unsupported = {false, true, true, false};
    PathListArrays arrays;
    arrays.build({path}, 0.1f);
    float r, g, b;
    path_display_color(PathType::Perimeter, r, g, b, 0.2f);
    const Rgb3 tint = unsupported_tint({r, g, b}, 0.5f);
    // With 255, the type colour is scaled by the second style field (0.5 here) and the alpha byte
    // comes from the third. At four bytes per vertex, two vertices per segment and three segments,
    // that makes 24 bytes.
    const std::vector<uint8_t>& colours = arrays.line_colours(PathStyle{255, 0.5f, 0.75f});
    ASSERT_EQ(colours.size(), 3u * 2u * 4u);
    // Truncating v * 255.99 maps 1.0 to 255 without overflowing a byte.
    auto byte = [](float v) { return uint8_t(v * 255.99f); };
    // Each section takes the colour of its first point: segment 0 plain, segments 1 and 2 tinted.
    EXPECT_EQ(colours[0], byte(r * 0.5f));
    EXPECT_EQ(colours[1], byte(g * 0.5f));
    EXPECT_EQ(colours[3], byte(0.75f));
    EXPECT_EQ(colours[4], colours[0]);  // both ends of a segment
    EXPECT_EQ(colours[8], byte(tint[0]));
    EXPECT_EQ(colours[9], byte(tint[1]));
    EXPECT_EQ(colours[16], byte(tint[0]));

    // 0xff000000 replaces the type colour with red, and unsupported sections get the tint of that
    // fixed colour.
    const std::vector<uint8_t>& red = arrays.line_colours(PathStyle{0xff000000, 1.0f, 1.0f});
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[8], byte(unsupported_tint({1, 0, 0}, 1)[0]));

    // Fewer flags than points: no tint anywhere.
    path.unsupported = {true, true};
    arrays.build({path}, 0.1f);
    const std::vector<uint8_t>& plain = arrays.line_colours(PathStyle{});
    for (size_t i = 0; i < plain.size(); i += 4) EXPECT_EQ(plain[i], byte(r)) << i;
}

TEST(PathArrays, RandomColoursAreChosenOnceNotPerDraw) {
    PathListArrays arrays;
    arrays.build({make_path(PathType::Perimeter, {0, 0, 1, 0}, 0.0f)}, 0.1f);
    // Later calls with the same style must return these same bytes, and the ribbon walls must
    // start with the same first byte.
    const std::vector<uint8_t> first = arrays.line_colours(PathStyle{});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(arrays.line_colours(PathStyle{}), first);
    EXPECT_EQ(arrays.ribbon_wall_colours(PathStyle{})[0], first[0]);
}

// Every ribbon quad: finite corners, vertical walls spanning the layer's thickness with unit normals
// square to the wall, and faces in the top or bottom plane.
void check_ribbon_quads(const RibbonArrays& ribbons, float z, float t) {
    // wall_points holds 12 floats per quad (four corners of x, y, z). wall_normals holds four
    // signed bytes per corner, scaled by 127, so 16 per quad, hence the size ratio of 3 to 4.
    ASSERT_EQ(ribbons.wall_points.size() % 12, 0u);
    ASSERT_EQ(ribbons.wall_normals.size() * 3, ribbons.wall_points.size() * 4);
    for (float v : ribbons.wall_points) ASSERT_TRUE(std::isfinite(v));
    for (size_t q = 0; q < ribbons.wall_points.size() / 12; ++q) {
        const float* p = &ribbons.wall_points[12 * q];
        const int8_t* n = &ribbons.wall_normals[16 * q];
        const float nx = n[0] / 127.0f, ny = n[1] / 127.0f;
        // A zero z component keeps walls vertical; the 0.02 tolerance absorbs byte quantisation.
        EXPECT_EQ(n[2], 0);
        EXPECT_NEAR(std::hypot(nx, ny), 1.0f, 0.02f);
        float lo = 1e9f, hi = -1e9f;
        for (int k = 0; k < 4; ++k) {
            lo = std::min(lo, p[3 * k + 2]);
            hi = std::max(hi, p[3 * k + 2]);
            EXPECT_EQ(n[4 * k], n[0]);  // one normal over the quad
        }
        EXPECT_FLOAT_EQ(lo, z - t);
        EXPECT_FLOAT_EQ(hi, z);
        // The normal is square to the wall's horizontal edge (corners 0 and 1 are its top edge).
        const float ex = p[3] - p[0], ey = p[4] - p[1];
        EXPECT_NEAR(ex * nx + ey * ny, 0.0f, 0.02f * (std::hypot(ex, ey) + 1e-3f));
    }
    // Top and bottom faces share their x, y corners and differ only in z.
    ASSERT_EQ(ribbons.top_points.size(), ribbons.bottom_points.size());
    for (size_t i = 0; i < ribbons.top_points.size(); i += 3) {
        EXPECT_FLOAT_EQ(ribbons.top_points[i + 2], z);
        EXPECT_FLOAT_EQ(ribbons.bottom_points[i + 2], z - t);
        EXPECT_EQ(ribbons.top_points[i], ribbons.bottom_points[i]);
    }
}

// How many face quads (top ones) cover (x, y); quads may be degenerate triangles.
int face_cover(const std::vector<float>& points, size_t quads, float x, float y) {
    int cover = 0;
    // Each quad is split into triangles 0-1-2 and 0-2-3. A point on an edge counts as inside,
    // since only mixed signs of the edge tests reject it.
    auto in_triangle = [&](const float* a, const float* b, const float* c) {
        const float area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
        if (std::fabs(area) < 1e-9f) return false;  // a degenerate triangle covers nothing
        const float d1 = (x - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (y - b[1]);
        const float d2 = (x - c[0]) * (b[1] - c[1]) - (b[0] - c[0]) * (y - c[1]);
        const float d3 = (x - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (y - a[1]);
        const bool negative = d1 < 0 || d2 < 0 || d3<0, positive = d1> 0 || d2 > 0 || d3 > 0;
        return !(negative && positive);
    };
    for (size_t q = 0; q < quads; ++q) {
        const float* p = &points[12 * q];
        if (in_triangle(p, p + 3, p + 6) || in_triangle(p, p + 6, p + 9)) ++cover;
    }
    return cover;
}

TEST(PathArrays, RibbonsAreClosedBandsWithTheStatedNormals) {
    // An L-shaped path with a repeated point, 0.4 mm wide, 0.2 mm thick.
    PathListArrays arrays;
    // The repeated (10, 0) gives three segments, the middle one of zero length.
    arrays.build({make_path(PathType::Perimeter, {0, 0, 10, 0, 10, 0, 10, 10})}, 0.1f);
    const RibbonArrays& ribbons = arrays.ribbons();
    check_ribbon_quads(ribbons, 0.0f, 0.2f);

    // The first segment's walls: start cap against the direction, +s = (0, -1), -s = (0, 1), end cap +x.
    const int8_t* n = ribbons.wall_normals.data();
    EXPECT_EQ(n[0], -127);
    EXPECT_EQ(n[1], 0);
    EXPECT_EQ(n[16 * 1 + 1], -127);
    EXPECT_EQ(n[16 * 2 + 1], 127);
    EXPECT_EQ(n[16 * 3 + 0], 127);

    // Every prefix covers the band around the drawn part and nothing far from it.
    for (size_t drawn = 1; drawn <= arrays.segment_count(); ++drawn) {
        // face_ends counts face corners up to the end of each segment, four per quad.
        const size_t quads = ribbons.face_ends[drawn - 1] / 4;
        for (float x = -1.0f; x <= 11.0f; x += 0.25f) {
            for (float y = -1.0f; y <= 11.0f; y += 0.25f) {
                // Half the width is 0.2, so points within 0.19 of a drawn segment must be covered
                // and points beyond 0.21 must not. The last segment counts only once all three are
                // drawn.
                const bool near_first = x >= 0 && x <= 10 && std::fabs(y) < 0.19f;
                const bool near_last = drawn == 3 && y >= 0 && y <= 10 && std::fabs(x - 10) < 0.19f;
                const bool far = (x < -0.21f || x > 10.21f || std::fabs(y) > 0.21f) &&
                                 (drawn < 3 || y < -0.21f || y > 10.21f || std::fabs(x - 10) > 0.21f);
                const int top = face_cover(ribbons.top_points, quads, x, y);
                // Top and bottom faces must cover the same points.
                EXPECT_EQ(top, face_cover(ribbons.bottom_points, quads, x, y));
                if (near_first || near_last) {
                    EXPECT_GE(top, 1) << x << ", " << y << " drawn " << drawn;
                }
                if (far) {
                    EXPECT_EQ(top, 0) << x << ", " << y << " drawn " << drawn;
                }
            }
        }
    }
    // The corner's outer wedge (a bevel) is filled on top.
    EXPECT_GE(face_cover(ribbons.top_points, ribbons.face_ends.back() / 4, 10.05f, -0.05f), 1);
}

TEST(PathArrays, OneStraightSegmentIsAClosedBox) {
    PathListArrays arrays;
    // A 5 mm segment from (1, 1) to (4, 5), 0.3 thick and 1 wide.
    arrays.build({make_path(PathType::Solid, {1, 1, 4, 5}, 0.3f, 1.0f)}, 0.1f);
    const RibbonArrays& ribbons = arrays.ribbons();
    check_ribbon_quads(ribbons, 0.0f, 0.3f);
    // Four walls and two faces: every edge of the six quads is shared by exactly two of them.
    std::vector<std::array<float, 3>> corners;
    auto quad_corner = [&](const std::vector<float>& points, size_t q, int k) {
        return std::array<float, 3>{points[12 * q + 3 * k], points[12 * q + 3 * k + 1],
                                    points[12 * q + 3 * k + 2]};
    };
    std::vector<std::array<std::array<float, 3>, 4>> quads;
    for (size_t q = 0; q < ribbons.wall_points.size() / 12; ++q)
        quads.push_back({quad_corner(ribbons.wall_points, q, 0), quad_corner(ribbons.wall_points, q, 1),
                         quad_corner(ribbons.wall_points, q, 2), quad_corner(ribbons.wall_points, q, 3)});
    for (const auto* points : {&ribbons.top_points, &ribbons.bottom_points})
        quads.push_back({quad_corner(*points, 0, 0), quad_corner(*points, 0, 1), quad_corner(*points, 0, 2),
                         quad_corner(*points, 0, 3)});
    ASSERT_EQ(quads.size(), 6u);
    auto close = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return std::fabs(a[0] - b[0]) < 1e-4f && std::fabs(a[1] - b[1]) < 1e-4f &&
               std::fabs(a[2] - b[2]) < 1e-4f;
    };
    for (size_t q = 0; q < quads.size(); ++q) {
        for (int k = 0; k < 4; ++k) {
            const auto& a = quads[q][k];
            const auto& b = quads[q][(k + 1) % 4];
            int sharing = 0;
            // The scan includes the edge itself, so a count of 2 means exactly one other quad
            // shares it, in either direction.
            for (size_t r = 0; r < quads.size(); ++r)
                for (int m = 0; m < 4; ++m) {
                    const auto& c = quads[r][m];
                    const auto& d = quads[r][(m + 1) % 4];
                    if ((close(a, c) && close(b, d)) || (close(a, d) && close(b, c))) ++sharing;
                }
            EXPECT_EQ(sharing, 2) << "quad " << q << " edge " << k;
        }
    }
}

TEST(BedPathArrays, UnchangedFramesBuildOnceANewGenerationBuildsAgain) {
    LayerStack layers;
    // Layers are keyed by height, then by index.
    layers[0.2f][0] = square_and_line();
    layers[0.4f][2] = square_and_line();
    BedPathArrays bed;
    // Ten updates with one generation build only once.
    for (int frame = 0; frame < 10; ++frame) bed.update(layers, 7, 0.1f);
    EXPECT_EQ(bed.build_count(), 1u);
    ASSERT_NE(bed.find(0.4f, 2), nullptr);
    EXPECT_EQ(bed.find(0.4f, 2)->segment_count(), 4u);
    // A missing index below the highest one at a height yields empty arrays, while an unknown
    // height or an index past the end yields null.
    EXPECT_EQ(bed.find(0.4f, 1)->segment_count(), 0u);
    EXPECT_EQ(bed.find(0.6f, 0), nullptr);
    EXPECT_EQ(bed.find(0.2f, 4), nullptr);
    // update returns true when it builds; a new generation and then a new gap each force a build.
    EXPECT_TRUE(bed.update(layers, 8, 0.1f));
    EXPECT_TRUE(bed.update(layers, 8, 0.2f));  // the interface gap moves support interface paths
    EXPECT_EQ(bed.build_count(), 3u);
}

// Arrays of layers that have since changed are dropped, not kept until paths are shown again.
TEST(BedPathArrays, ArraysOfAnOlderGenerationAreDropped) {
    LayerStack layers;
    layers[0.2f][0] = square_and_line();
    BedPathArrays bed;
    // drop_unless returns true only when it discards arrays built for another generation.
    EXPECT_FALSE(bed.drop_unless(3)) << "nothing built, nothing to drop";
    bed.update(layers, 3, 0.1f);
    EXPECT_FALSE(bed.drop_unless(3));
    EXPECT_NE(bed.find(0.2f, 0), nullptr);
    EXPECT_TRUE(bed.drop_unless(4));
    EXPECT_EQ(bed.find(0.2f, 0), nullptr);
    EXPECT_TRUE(bed.update(layers, 3, 0.1f)) << "built again when needed, even for the old generation";
    EXPECT_EQ(bed.build_count(), 2u);
}

}  // namespace
