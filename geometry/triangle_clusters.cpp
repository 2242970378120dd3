#include "geometry/triangle_clusters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/model_geometry.h"
#include "platform/threads.h"
#include "platform/workspace_memory.h"

namespace {

constexpr int kAxisBits = 10;  // of each axis in a Morton key
constexpr uint32_t kAxisCells = 1u << kAxisBits;

// Spreads the low ten bits of v to every third bit.
uint32_t spread_bits(uint32_t v) {
    v &= 0x3FFu;
    v = (v | (v << 16)) & 0x030000FFu;
    v = (v | (v << 8)) & 0x0300F00Fu;
    v = (v | (v << 4)) & 0x030C30C3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

// The Morton key of the centre of triangle `index` over the box from `low` with `per_mm` cells per mm.
uint32_t centre_key(const ModelGeometry& model, uint32_t index, const Vector3d& low, const double per_mm[3]) {
    const MeshTriangle& triangle = model.triangles[index];
    double centre[3] = {0.0, 0.0, 0.0};
    for (const uint32_t v : triangle.v) {
        const Vector3d& p = model.vertices[v].position;
        centre[0] += p.x;
        centre[1] += p.y;
        centre[2] += p.z;
    }
    const double from[3] = {low.x, low.y, low.z};
    uint32_t key = 0;
    for (int k = 0; k < 3; ++k) {
        const double cell = (centre[k] / 3.0 - from[k]) * per_mm[k];
        // (Not a number, or outside the box: the nearest end.)
        const uint32_t c = cell >= 0.0 ? static_cast<uint32_t>(std::min(cell, kAxisCells - 1.0)) : 0u;
        key |= spread_bits(c) << k;
    }
    return key;
}

// Orders `entries` (key in the high 32 bits, triangle index in the low) by key, equal keys keeping their
// order, ten bits a pass; `scratch` is as large.
void order_by_key(std::vector<uint64_t>& entries, std::vector<uint64_t>& scratch) {
    std::vector<uint32_t> counts(kAxisCells);
    for (int pass = 0; pass < 3; ++pass) {
        const int shift = 32 + pass * kAxisBits;
        std::fill(counts.begin(), counts.end(), 0u);
        for (const uint64_t e : entries) ++counts[(e >> shift) & (kAxisCells - 1)];
        uint32_t start = 0;
        for (uint32_t& c : counts) {
            const uint32_t n = c;
            c = start;
            start += n;
        }
        for (const uint64_t e : entries) scratch[counts[(e >> shift) & (kAxisCells - 1)]++] = e;
        entries.swap(scratch);
    }
}

// The single-precision value nearest to v that is not above it (`down`) or not below it.
float rounded_outward(double v, bool down) {
    float f = static_cast<float>(v);
    if (down && static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    if (!down && static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// The box of the triangles of `entries[0..count)` (an index in the low 32 bits of each): axes along their
// mean normal (weighted by area) and two directions across it.
TriangleClusters::Box group_box(const ModelGeometry& model, const uint64_t* entries, size_t count) {
    TriangleClusters::Box box;
    double n[3] = {0.0, 0.0, 0.0};
    for (size_t i = 0; i < count; ++i) {
        const MeshTriangle& triangle = model.triangles[static_cast<uint32_t>(entries[i])];
        n[0] += static_cast<double>(triangle.area) * triangle.normal.x;
        n[1] += static_cast<double>(triangle.area) * triangle.normal.y;
        n[2] += static_cast<double>(triangle.area) * triangle.normal.z;
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 1e-12 && std::isfinite(length))
        for (int c = 0; c < 3; ++c) box.normal[c] = static_cast<float>(n[c] / length);
    // The ranges along the axes as the box gives them, rounded outwards.
    double axis[3][3];
    box.axes(axis);
    double low[3], high[3];
    for (int k = 0; k < 3; ++k) {
        low[k] = std::numeric_limits<double>::infinity();
        high[k] = -std::numeric_limits<double>::infinity();
    }
    for (size_t i = 0; i < count; ++i) {
        for (const uint32_t corner : model.triangles[static_cast<uint32_t>(entries[i])].v) {
            const Vector3d& p = model.vertices[corner].position;
            const double q[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                const double t = axis[k][0] * q[0] + axis[k][1] * q[1] + axis[k][2] * q[2];
                low[k] = std::min(low[k], t);
                high[k] = std::max(high[k], t);
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        box.low[k] = rounded_outward(low[k], true);
        box.high[k] = rounded_outward(high[k], false);
    }
    return box;
}

}  // namespace

void build_triangle_clusters(const ModelGeometry& model, TriangleClusters& clusters, int threads) {
    clusters.clear();
    const size_t count = model.triangles.size();
    if (count == 0 || count > std::numeric_limits<uint32_t>::max()) return;
    // The group size that gives every group a 16-bit number.
    auto groups_of = [&](size_t size) {
        size_t groups = 0;
        for (const MeshShell& shell : model.shells)
            if (shell.end_triangle > shell.first_triangle)
                groups += (static_cast<size_t>(shell.end_triangle - shell.first_triangle) + size - 1) / size;
        return groups;
    };
    size_t group_size = TriangleClusters::kGroupSize;
    while (groups_of(group_size) > TriangleClusters::kMostGroups && group_size < count) group_size *= 2;
    if (groups_of(group_size) > TriangleClusters::kMostGroups) return;
    const Vector3d low = model.bounds_min;
    const double extent[3] = {model.bounds_max.x - low.x, model.bounds_max.y - low.y,
                              model.bounds_max.z - low.z};
    double per_mm[3];
    for (int k = 0; k < 3; ++k)
        per_mm[k] = extent[k] > 0.0 && std::isfinite(extent[k]) ? kAxisCells / extent[k] : 0.0;
    clusters.group_size = static_cast<uint32_t>(group_size);
    clusters.group_of_triangle.assign(count, 0);
    clusters.boxes.reserve(groups_of(group_size));
    std::vector<uint64_t> entries, scratch;
    const int runs =
        static_cast<int>(std::clamp<size_t>(count / 65536, 1, 4 * static_cast<size_t>(std::max(threads, 1))));
    for (const MeshShell& shell : model.shells) {
        const uint32_t first = static_cast<uint32_t>(std::max(0, shell.first_triangle));
        const uint32_t end =
            static_cast<uint32_t>(std::clamp<int64_t>(shell.end_triangle, 0, static_cast<int64_t>(count)));
        if (first >= end) continue;
        const size_t n = end - first;
        entries.resize(n);
        scratch.resize(n);
        const int shell_runs = static_cast<int>(std::min<size_t>(static_cast<size_t>(runs), n / 4096 + 1));
        run_tasks(threads, shell_runs, [&](int run) {
            const size_t begin = n * static_cast<size_t>(run) / static_cast<size_t>(shell_runs);
            const size_t stop = n * static_cast<size_t>(run + 1) / static_cast<size_t>(shell_runs);
            for (size_t i = begin; i < stop; ++i) {
                const uint32_t index = first + static_cast<uint32_t>(i);
                entries[i] = static_cast<uint64_t>(centre_key(model, index, low, per_mm)) << 32 | index;
            }
        });
        order_by_key(entries, scratch);
        const size_t groups = (n + group_size - 1) / group_size;
        const size_t first_group = clusters.boxes.size();
        clusters.boxes.resize(first_group + groups);
        run_tasks(threads, shell_runs, [&](int run) {
            const size_t begin = groups * static_cast<size_t>(run) / static_cast<size_t>(shell_runs);
            const size_t stop = groups * static_cast<size_t>(run + 1) / static_cast<size_t>(shell_runs);
            for (size_t g = begin; g < stop; ++g) {
                const size_t at = g * group_size, size = std::min(group_size, n - at);
                clusters.boxes[first_group + g] = group_box(model, entries.data() + at, size);
                for (size_t i = at; i < at + size; ++i)
                    clusters.group_of_triangle[static_cast<uint32_t>(entries[i])] =
                        static_cast<uint16_t>(first_group + g);
            }
        });
    }
    // (The sorting tables go back to the system rather than stay in the heap.)
    give_back_all(entries);
    give_back_all(scratch);
    // (A mesh of no shell has no group for its triangles.)
    if (clusters.boxes.empty()) clusters.clear();
}
