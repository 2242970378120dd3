// Triangle soups of simple solids for the geometry tests: axis-aligned boxes with outward,
// counter-clockwise facets (nine floats per triangle).
#pragma once

#include <vector>

// Appends the 12 triangles of the box [x0, x1] x [y0, y1] x [z0, z1]; without its two top triangles when
// `open_top` is set (an open box with four rim edges).
inline void append_box_soup(std::vector<float>& soup, float x0, float y0, float z0, float x1, float y1,
                            float z1, bool open_top = false) {
    const float x[2] = {x0, x1}, y[2] = {y0, y1}, z[2] = {z0, z1};
    // Corners as (x, y, z) bit triples; two triangles per face, outward and counter-clockwise.
    static const int faces[12][3][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}},  // bottom
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {{0, 0, 1}, {1, 1, 1}, {0, 1, 1}},  // top
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, 0, 0}, {1, 0, 1}, {0, 0, 1}},  // front (y low)
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}}, {{0, 1, 0}, {1, 1, 1}, {1, 1, 0}},  // back (y high)
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}}, {{0, 0, 0}, {0, 1, 1}, {0, 1, 0}},  // left (x low)
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{1, 0, 0}, {1, 1, 1}, {1, 0, 1}},  // right (x high)
    };
    for (int f = 0; f < 12; ++f) {
        if (open_top && (f == 2 || f == 3)) continue;
        for (const auto& corner : faces[f]) {
            soup.push_back(x[corner[0]]);
            soup.push_back(y[corner[1]]);
            soup.push_back(z[corner[2]]);
        }
    }
}

inline std::vector<float> box_soup(float x0, float y0, float z0, float x1, float y1, float z1,
                                   bool open_top = false) {
    std::vector<float> soup;
    append_box_soup(soup, x0, y0, z0, x1, y1, z1, open_top);
    return soup;
}

// A square frame 20 x 20 mm with a 10 x 10 mm hole in the middle, 2 mm high, made of four bars.
inline std::vector<float> ring_soup() {
    std::vector<float> soup;
    append_box_soup(soup, 0, 0, 0, 5, 20, 2);
    append_box_soup(soup, 15, 0, 0, 20, 20, 2);
    append_box_soup(soup, 5, 0, 0, 15, 5, 2);
    append_box_soup(soup, 5, 15, 0, 15, 20, 2);
    return soup;
}
