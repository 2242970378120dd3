// A made sphere for the program tests: big enough that slicing it takes a while, so a cancel can arrive
// while it runs.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

// The bytes of a binary STL sphere of `radius` mm around (0, 0, radius), `rings` x 2 `rings` facets; with
// `height_scale` below 1, a flattened sphere (an ellipsoid `height_scale` x 2 `radius` tall) on the bed.
inline std::string sphere_stl_bytes(float radius, int rings, double height_scale = 1) {
    const auto point = [&](int ring, int step) {
        const double theta = M_PI * ring / rings, phi = M_PI * step / rings;
        return std::array<float, 3>{float(radius * std::sin(theta) * std::cos(phi)),
                                    float(radius * std::sin(theta) * std::sin(phi)),
                                    float(height_scale * (radius + radius * std::cos(theta)))};
    };
    uint32_t count = 0;
    std::string facets;
    const auto add = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
        const float record[12] = {0, 0, 0, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
        facets.append(reinterpret_cast<const char*>(record), sizeof record);
        facets.append(2, '\0');
        ++count;
    };
    for (int ring = 0; ring < rings; ++ring) {
        for (int step = 0; step < 2 * rings; ++step) {
            const auto a = point(ring, step), b = point(ring + 1, step), c = point(ring + 1, step + 1),
                       d = point(ring, step + 1);
            if (ring > 0) add(a, d, b);
            if (ring < rings - 1) add(b, d, c);
        }
    }
    std::string bytes(80, ' ');
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    return bytes + facets;
}
