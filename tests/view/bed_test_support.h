// Shared by the bed tests: meshes made from outlines, entries built from them or from the test models,
// and a rasteriser of triangles at 0.1 mm cells that knows nothing of the packer's rasters.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/stl_file.h"
#include "printjob/model_entry.h"
#include "support/test_support.h"

using Outline = std::vector<std::pair<float, float>>;

// A prism of height h over a counter-clockwise outline that every point sees from its first corner
// (rectangles, L shapes): fans for the caps, two triangles a side, outward faces counter-clockwise.
inline std::vector<float> prism(const Outline& outline, float h) {
    std::vector<float> t;
    auto corner = [&](size_t i, float z) { t.insert(t.end(), {outline[i].first, outline[i].second, z}); };
    const size_t n = outline.size();
    for (size_t i = 1; i + 1 < n; ++i) {
        corner(0, 0), corner(i + 1, 0), corner(i, 0);  // bottom, seen from below
        corner(0, h), corner(i, h), corner(i + 1, h);  // top
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        corner(i, 0), corner(j, 0), corner(j, h);
        corner(i, 0), corner(j, h), corner(i, h);
    }
    return t;
}

inline std::vector<float> box_mesh(float w, float d, float h) {
    return prism({{0, 0}, {w, 0}, {w, d}, {0, d}}, h);
}

// An L: the w x d rectangle without its corner beyond (t, t).
inline std::vector<float> l_mesh(float w, float d, float t, float h) {
    return prism({{0, 0}, {w, 0}, {w, t}, {t, t}, {t, d}, {0, d}}, h);
}

// The triangles of a test model, read once.
inline const std::vector<float>& test_model(const std::string& name) {
    static std::map<std::string, std::vector<float>> cache;
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    std::vector<float> soup;
    EXPECT_GT(read_stl_binary(test_data_path(name), soup, false), 0) << name;
    return cache[name] = soup;
}

// An entry built from one triangle soup, with `copies` copies turned by `angle` degrees.
inline std::unique_ptr<ModelEntry> make_entry(const std::vector<float>& triangles, uint32_t copies,
                                              int angle = 0, const std::string& label = "part") {
    auto entry = std::make_unique<ModelEntry>(label);
    EXPECT_GE(entry->setup({}, copies, 0.0f, triangles, false), 1.0f);
    EntryControls controls = entry->controls_shown;
    controls.angle_degrees = angle;
    controls.count = copies;
    entry->apply_controls(controls);
    return entry;
}

// A cell of 0.1 mm: cell (ix, iy) has its centre at ((ix + 0.5) / 10, (iy + 0.5) / 10) mm.
inline constexpr double kTestCellMm = 0.1;

// Calls visit(ix, iy) for every cell whose centre lies inside (or on the edge of) a triangle of the soup
// seen from above; triangles without area seen from above cover nothing. Cells may come more than once.
template <typename Visit>
void rasterize_from_above(const float* soup, size_t floats, Visit&& visit) {
    for (size_t i = 0; i + 8 < floats; i += 9) {
        const double x[3] = {soup[i], soup[i + 3], soup[i + 6]};
        const double y[3] = {soup[i + 1], soup[i + 4], soup[i + 7]};
        const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        if (area == 0) continue;
        const double lo = std::min({y[0], y[1], y[2]}), hi = std::max({y[0], y[1], y[2]});
        const long first_row = long(std::ceil(lo / kTestCellMm - 0.5)),
                   last_row = long(std::floor(hi / kTestCellMm - 0.5));
        for (long iy = first_row; iy <= last_row; ++iy) {
            const double yc = (iy + 0.5) * kTestCellMm;
            double left = 1e300, right = -1e300;
            for (int k = 0; k < 3; ++k) {
                const int j = (k + 1) % 3;
                const double y0 = y[k], y1 = y[j];
                if ((yc < std::min(y0, y1)) || (yc > std::max(y0, y1))) continue;
                if (y0 == y1) {
                    left = std::min({left, x[k], x[j]});
                    right = std::max({right, x[k], x[j]});
                    continue;
                }
                const double xc = x[k] + (yc - y0) / (y1 - y0) * (x[j] - x[k]);
                left = std::min(left, xc);
                right = std::max(right, xc);
            }
            if (left > right) continue;
            const long first = long(std::ceil(left / kTestCellMm - 0.5)),
                       last = long(std::floor(right / kTestCellMm - 0.5));
            for (long ix = first; ix <= last; ++ix) visit(ix, iy);
        }
    }
}

// The triangles of one copy as the bed places it: turned by `turns` quarter turns, then moved by (x, y),
// in single precision.
inline std::vector<float> placed_copy(const std::vector<float>& triangles, int32_t x, int32_t y,
                                      int32_t turns) {
    std::vector<float> out;
    out.reserve(triangles.size());
    for (size_t v = 0; v + 2 < triangles.size(); v += 3) {
        float vx = triangles[v], vy = triangles[v + 1];
        if (turns & 1) {
            const float old_x = vx;
            vx = -vy;
            vy = old_x;
        }
        if (turns & 2) {
            vx = -vx;
            vy = -vy;
        }
        out.insert(out.end(), {vx + float(x), vy + float(y), triangles[v + 2]});
    }
    return out;
}
