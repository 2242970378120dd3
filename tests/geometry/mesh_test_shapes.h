// Triangle soups of simple solids for the geometry tests: axis-aligned boxes and latitude-longitude
// surfaces with outward, counter-clockwise facets (nine floats per triangle).
#pragma once

#include <cmath>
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

// Appends a closed latitude-longitude surface of `rings` x `sectors` quads: place(ring, sector, out) writes
// the corner of ring 0..rings (ring 0 at the top pole) and sector 0..sectors (sector `sectors` is sector 0
// again), with the polar angle growing with the ring and the azimuth with the sector. Outward and
// counter-clockwise seen from outside; the quads at the poles give one triangle each.
template <class Place>
void append_lat_long_soup(std::vector<float>& soup, int rings, int sectors, Place place) {
    auto add = [&](const float a[3], const float b[3], const float c[3]) {
        for (const float* p : {a, b, c}) soup.insert(soup.end(), p, p + 3);
    };
    for (int ring = 0; ring < rings; ++ring) {
        for (int sector = 0; sector < sectors; ++sector) {
            float p00[3], p01[3], p10[3], p11[3];
            place(ring, sector, p00);
            place(ring, sector + 1, p01);
            place(ring + 1, sector, p10);
            place(ring + 1, sector + 1, p11);
            if (ring > 0) add(p00, p10, p01);
            if (ring + 1 < rings) add(p01, p10, p11);
        }
    }
}

// Appends a latitude-longitude sphere of radius `radius` around (cx, cy, cz).
inline void append_sphere_soup(std::vector<float>& soup, float cx, float cy, float cz, float radius,
                               int rings, int sectors) {
    append_lat_long_soup(soup, rings, sectors, [&](int ring, int sector, float out[3]) {
        const double theta = M_PI * ring / rings, phi = 2.0 * M_PI * (sector % sectors) / sectors;
        out[0] = cx + static_cast<float>(radius * std::sin(theta) * std::cos(phi));
        out[1] = cy + static_cast<float>(radius * std::sin(theta) * std::sin(phi));
        out[2] = cz + static_cast<float>(radius * std::cos(theta));
    });
}
