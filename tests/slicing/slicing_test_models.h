// Shared by the slicing tests: models from tests/data prepared with small, quick settings (those of the
// slice fixture), and an exact plane section of a mesh computed straight from its triangles.
#pragma once

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "geometry/model_geometry.h"
#include "profiles/slice_settings.h"
#include "slicing/slice_preparation.h"
#include "slicing/tool_path.h"
#include "support/slice_fixture.h"
#include "support/test_support.h"

// Loads tests/data/<name> and prepares it; false when the file does not load.
inline bool load_and_prepare(ModelGeometry& model, const std::string& name, const SliceSettings& settings) {
    if (model.load_file(test_data_path(name), false) <= 0.0f) return false;
    std::vector<float> overhang;
    int32_t grid_width = 0;
    prepare_slicing(model, overhang, grid_width, settings, {});
    return !model.layer_centres.empty();
}

// One segment of a plane section, oriented so the solid lies to its left (counter-clockwise outlines).
struct SectionSegment {
    double x0, y0, x1, y1;
};

// The section of the model's triangles by the plane at z.
inline std::vector<SectionSegment> plane_section(const ModelGeometry& model, double z) {
    std::vector<SectionSegment> segments;
    for (const MeshTriangle& triangle : model.triangles) {
        if (triangle.z_min > z || triangle.z_max < z) continue;
        double points[2][2];
        int found = 0;
        for (int k = 0; k < 3 && found < 2; ++k) {
            const Vector3d& a = model.vertices[triangle.v[k]].position;
            const Vector3d& b = model.vertices[triangle.v[(k + 1) % 3]].position;
            if ((a.z < z) == (b.z < z)) continue;
            const double f = (z - a.z) / (b.z - a.z);
            points[found][0] = a.x + (b.x - a.x) * f;
            points[found][1] = a.y + (b.y - a.y) * f;
            ++found;
        }
        if (found < 2) continue;
        SectionSegment s{points[0][0], points[0][1], points[1][0], points[1][1]};
        // Outward normal (nx, ny) turned a quarter left is the counter-clockwise direction.
        if ((s.x1 - s.x0) * -triangle.normal.y + (s.y1 - s.y0) * triangle.normal.x < 0.0) {
            std::swap(s.x0, s.x1);
            std::swap(s.y0, s.y1);
        }
        segments.push_back(s);
    }
    return segments;
}

// Area enclosed by the section (Green's theorem over the oriented segments), mm^2.
inline double section_area(const std::vector<SectionSegment>& segments) {
    double twice = 0.0;
    for (const SectionSegment& s : segments) twice += s.x0 * s.y1 - s.x1 * s.y0;
    return 0.5 * twice;
}

// Even-odd test of (x, y) against the section.
inline bool inside_section(const std::vector<SectionSegment>& segments, double x, double y) {
    bool inside = false;
    for (const SectionSegment& s : segments) {
        if ((s.y0 > y) == (s.y1 > y)) continue;
        const double cross_x = s.x0 + (y - s.y0) / (s.y1 - s.y0) * (s.x1 - s.x0);
        if (cross_x > x) inside = !inside;
    }
    return inside;
}

// Distance (mm) from (x, y) to the nearest segment of the section.
inline double distance_to_section(const std::vector<SectionSegment>& section, double x, double y) {
    double best2 = 1e60;
    for (const SectionSegment& s : section) {
        const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        const double length2 = dx * dx + dy * dy;
        const double t =
            length2 > 0.0 ? std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / length2, 0.0, 1.0) : 0.0;
        const double ex = x - (s.x0 + t * dx), ey = y - (s.y0 + t * dy);
        best2 = std::min(best2, ex * ex + ey * ey);
    }
    return std::sqrt(best2);
}

// Moves planned paths from bed millimetres back into the stored frame of the mesh (undoes the build turn).
inline void to_stored_frame(const ModelGeometry& model, PathList& paths) {
    const double c = std::cos(model.build_rotation), s = std::sin(model.build_rotation);
    for (ToolPath& path : paths)
        for (size_t k = 0; k < path.point_count(); ++k) {
            const double x = path.points[2 * k], y = path.points[2 * k + 1];
            path.points[2 * k] = static_cast<float>(x * c - y * s);
            path.points[2 * k + 1] = static_cast<float>(y * c + x * s);
        }
}

// Signed area of a path's polygon (closed back to its first point), mm^2 or cells^2: positive when it runs
// counter-clockwise with x to the right and y up.
inline double signed_area(const ToolPath& path) {
    double twice = 0.0;
    const size_t n = path.point_count();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        twice += static_cast<double>(path.points[2 * i]) * path.points[2 * j + 1] -
                 static_cast<double>(path.points[2 * j]) * path.points[2 * i + 1];
    }
    return 0.5 * twice;
}
