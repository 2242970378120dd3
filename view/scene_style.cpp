/*
 * Computes scene colours and bed geometry as plain arrays for the window to draw: toolkit colour
 * conversion, fixed palettes for model state, part extruder and mesh edge class, the tint of
 * unsupported sections, the grid pitch, the grid's line segments and the rim quads. The functions
 * keep no state apart from the static edge palette. Both geometry functions centre the bed on the
 * origin, so x runs from -x/2 to x/2 and y likewise, with the floor at z = 0.
 */
#include "view/scene_style.h"

#include <algorithm>
#include <cmath>

namespace {

// Degrees to radians for the arc steps.
constexpr double kDegree = 3.14159265358979323846 / 180.0;
// Depth in mm below the floor that every rim quad reaches.
constexpr float kRimDepth = 5.0f;
// A bound on the lines of one direction, whatever the bed size and pitch the caller passes.
constexpr long kMostGridLines = 100000;

void push_segment(std::vector<float>& out, float x0, float y0, float z0, float x1, float y1, float z1) {
    out.insert(out.end(), {x0, y0, z0, x1, y1, z1});
}

// A vertical quad between two floor points, from z = 0 down to the rim depth.
void push_rim_quad(std::vector<float>& out, float x0, float y0, float x1, float y1) {
    // Corners in order: top a, top b, bottom b, bottom a.
    out.insert(out.end(), {x0, y0, 0.0f, x1, y1, 0.0f, x1, y1, -kRimDepth, x0, y0, -kRimDepth});
}

// Rim quads along an ellipse from `from` to `to` degrees in 5-degree steps.
void push_rim_arc(std::vector<float>& out, const BedShape& bed, int from, int to) {
    // Angle 0 lies along +x and -90 at the front (-y), on an ellipse with semi-axes x/2 and y/2;
    // from -135 to -45 this gives 18 quads.
    for (int a = from; a < to; a += 5) {
        const double a0 = a * kDegree, a1 = (a + 5) * kDegree;
        push_rim_quad(out, float(bed.x / 2 * std::cos(a0)), float(bed.y / 2 * std::sin(a0)),
                      float(bed.x / 2 * std::cos(a1)), float(bed.y / 2 * std::sin(a1)));
    }
}

}  // namespace

void fl_color_to_rgba(uint32_t colour, float rgba[4]) {
    // Alpha is always 1; for example, 0xFF800000 gives (1, 0.502, 0, 1).
    rgba[3] = 1.0f;
    if (colour == 255) {
        rgba[0] = rgba[1] = rgba[2] = 1.0f;
        return;
    }
    rgba[0] = float((colour >> 24) & 255) / 255.0f;
    rgba[1] = float((colour >> 16) & 255) / 255.0f;
    rgba[2] = float((colour >> 8) & 255) / 255.0f;
}

Rgba color_to_rgba(uint32_t colour) {
    Rgba rgba;
    fl_color_to_rgba(colour, rgba.data());
    return rgba;
}

Rgb3 model_state_colour(bool layout_fits, bool slice_current) {
    if (layout_fits)
        return slice_current ? Rgb3{0.15686275f, 1.0f, 0.44705886f}
                             : Rgb3{0.98039216f, 0.98039216f, 0.6666667f};
    return slice_current ? Rgb3{1.0f, 0.0f, 0.49803925f} : Rgb3{1.0f, 0.49803925f, 0.0f};
}

Rgb3 part_extruder_colour(int choice) {
    switch (choice) {
        case 0:
            return {0.125f, 0.125f, 0.125f};
        case 1:
            return {0.0f, 0.0f, 1.0f};
        case 2:
            return {0.0f, 1.0f, 0.0f};
        case 3:
            return {1.0f, 0.0f, 0.0f};
        case 4:
            return {1.0f, 1.0f, 0.0f};
        default:
            return {0.9f, 0.9f, 0.9f};
    }
}

const std::array<std::array<uint8_t, 3>, 5>& edge_class_colours() {
    // Built once on the first call; every caller gets a reference to the same array.
    static const std::array<std::array<uint8_t, 3>, 5> colours = {
        {{255, 255, 0}, {255, 160, 0}, {255, 0, 255}, {144, 255, 0}, {0, 255, 255}}};
    return colours;
}

Rgb3 unsupported_tint(const Rgb3& colour, float brightness) {
    // Each channel keeps 0.375 of the colour plus its own fixed part: black at brightness 1 gives
    // (0.625, 0.2625, 0.44375), and white gives (1, 0.6375, 0.81875).
    return {(0.375f * colour[0] + 0.625f) * brightness, (0.375f * colour[1] + 0.2625f) * brightness,
            (0.375f * colour[2] + 0.44375f) * brightness};
}

float grid_pitch(float far_mm) {
    float d = 10.0f;
    // A far distance that is not a number would never stop growing the pitch.
    if (!std::isfinite(far_mm)) return d;
    while (far_mm > 2000.0f * d) d *= 10.0f;
    return d;
}

std::vector<float> grid_segments(const BedShape& bed, float pitch_mm) {
    std::vector<float> out;
    const float hx = bed.x / 2, hy = bed.y / 2;
    // A pitch that is not positive (or is NaN), or a bed size that is not finite, yields no
    // segments.
    if (!(pitch_mm > 0.0f) || !std::isfinite(hx) || !std::isfinite(hy) || !std::isfinite(bed.z)) return out;
    const float d = pitch_mm;
    if (bed.round) {
        // 72 five-degree segments per ellipse, at the floor and at the ceiling.
        for (const float z : {0.0f, bed.z}) {
            for (int a = 0; a < 360; a += 5) {
                const double a0 = a * kDegree, a1 = (a + 5) * kDegree;
                push_segment(out, float(hx * std::cos(a0)), float(hy * std::sin(a0)), z,
                             float(hx * std::cos(a1)), float(hy * std::sin(a1)), z);
            }
        }
        for (const int a : {45, 135, 225, 315}) {
            const float x = float(hx * std::cos(a * kDegree)), y = float(hy * std::sin(a * kDegree));
            push_segment(out, x, y, 0.0f, x, y, bed.z);
        }
        // Chords at the floor: across y first, then across x, outwards from the centre line.
        for (long k = 0; k <= kMostGridLines && bed.y > 2 * (k * d + d); ++k) {
            const float b = k * d;
            const float span = hx * std::sqrt(std::max(0.0f, 1.0f - (b / hy) * (b / hy)));
            push_segment(out, -span, b, 0.0f, span, b, 0.0f);
            push_segment(out, -span, -b, 0.0f, span, -b, 0.0f);
        }
        for (long k = 0; k <= kMostGridLines && bed.x > 2 * (k * d + d); ++k) {
            const float b = k * d;
            const float span = hy * std::sqrt(std::max(0.0f, 1.0f - (b / hx) * (b / hx)));
            push_segment(out, b, -span, 0.0f, b, span, 0.0f);
            push_segment(out, -b, -span, 0.0f, -b, span, 0.0f);
        }
        return out;
    }
    constexpr float kGridZ = 0.1f;
    // The first multiple of the pitch beyond the half size: half y 102.5 and pitch 10 give 110, so
    // lines run from -110 to 110 in 23 steps, the outer ones clamped onto the bed edge at ±102.5.
    // The 0.1 slack lets the last line survive rounding.
    const float rows = std::trunc(hy / d + 1) * d;
    for (long k = 0; k <= kMostGridLines && -rows + k * d <= rows + 0.1f; ++k) {
        const float yc = std::clamp(-rows + k * d, -hy, hy);
        push_segment(out, -hx, yc, kGridZ, hx, yc, kGridZ);
    }
    const float columns = std::trunc(hx / d + 1) * d;
    for (long k = 0; k <= kMostGridLines && -columns + k * d <= columns + 0.1f; ++k) {
        const float xc = std::clamp(-columns + k * d, -hx, hx);
        push_segment(out, xc, -hy, kGridZ, xc, hy, kGridZ);
    }
    // The four floor edges and the four ceiling edges, with the four verticals below, make the
    // box's twelve edges.
    for (const float zz : {0.0f, bed.z}) {
        push_segment(out, -hx, -hy, zz, hx, -hy, zz);
        push_segment(out, hx, -hy, zz, hx, hy, zz);
        push_segment(out, hx, hy, zz, -hx, hy, zz);
        push_segment(out, -hx, hy, zz, -hx, -hy, zz);
    }
    for (const float xx : {-hx, hx})
        for (const float yy : {-hy, hy}) push_segment(out, xx, yy, 0.0f, xx, yy, bed.z);
    return out;
}

RimQuads bed_rim_quads(const BedShape& bed) {
    RimQuads rim;
    const float hx = bed.x / 2, hy = bed.y / 2;
    if (bed.round) {
        // Round bed: 18 front quads and 54 more, together covering the full circle.
        push_rim_arc(rim.front, bed, -135, -45);
        push_rim_arc(rim.sides, bed, -45, 225);
        return rim;
    }
    // Rectangular bed: the front is the side at y = -y/2; the other three sides follow in order
    // around the bed.
    push_rim_quad(rim.front, -hx, -hy, hx, -hy);
    push_rim_quad(rim.sides, hx, -hy, hx, hy);
    push_rim_quad(rim.sides, hx, hy, -hx, hy);
    push_rim_quad(rim.sides, -hx, hy, -hx, -hy);
    return rim;
}
