/*
 * Rewrites the corners of triangle soups (nine floats per triangle) in place or into new arrays,
 * and checks a soup or a planned stack before the mesh builder gets it. Stacking callers run
 * stack_refusal first, since stack_soup assumes the sizes fit its 32-bit part ends.
 */
#include "geometry/soup_transforms.h"

#include <cmath>

#include "geometry/mesh_records.h"

namespace {

// Memory the mesh builder needs per triangle of a soup: the soup, the welded mesh records, the hash
// tables, the display arrays and the copy kept for restoring, rounded up.
constexpr uint64_t kMeshBytesPerTriangle = 512;

}  // namespace

void transform_soup(std::vector<float>& soup, SoupTransform transform) {
    // Whole triangles only: 20 floats give 2 triangles, 6 corners, and floats 18 and 19 stay as
    // they are.
    const size_t corners = soup.size() / 9 * 3;
    for (size_t c = 0; c < corners; ++c) {
        float& x = soup[3 * c];
        float& y = soup[3 * c + 1];
        float& z = soup[3 * c + 2];
        const float x0 = x, y0 = y, z0 = z;
        switch (transform) {
            case SoupTransform::x_up:
                // A copy taken before the switch lets each case read the old values: (1, 2, 3)
                // becomes (-3, 2, 1).
                x = -z0, z = x0;
                break;
            case SoupTransform::y_up:
                y = -z0, z = y0;
                break;
            case SoupTransform::mirror_x:
                x = -x0;
                break;
            case SoupTransform::mirror_y:
                y = -y0;
                break;
            case SoupTransform::mirror_z:
                z = -z0;
                break;
            case SoupTransform::flip_over:
                x = -x0, z = -z0;
                break;
        }
    }
}

void scale_soup(std::vector<float>& soup, float sx, float sy, float sz) {
    // Counts corners by threes, not by whole triangles, so a partial triangle's complete corners
    // are scaled too.
    const size_t corners = soup.size() / 3;
    for (size_t c = 0; c < corners; ++c) {
        soup[3 * c] *= sx;
        soup[3 * c + 1] *= sy;
        soup[3 * c + 2] *= sz;
    }
}

void stack_soup(const std::vector<float>& soup, const std::vector<uint32_t>& part_ends, int32_t copies,
                float stride_mm, std::vector<float>& out_soup, std::vector<uint32_t>& out_ends) {
    out_soup.clear();
    out_ends.clear();
    if (copies < 1) return;
    out_soup.reserve(soup.size() * static_cast<size_t>(copies));
    out_ends.reserve(part_ends.size() * static_cast<size_t>(copies));
    for (int32_t i = 0; i < copies; ++i) {
        // Copy 0 keeps its height, and copy i is raised by i strides.
        const float lift = static_cast<float>(i) * stride_mm;
        const size_t start = out_soup.size();
        out_soup.insert(out_soup.end(), soup.begin(), soup.end());
        // Steps through the z of each corner of the copy just appended.
        for (size_t k = start + 2; k < out_soup.size(); k += 3) out_soup[k] += lift;
        // Ends shift by the floats before this copy: ends {9, 18} in two copies give {9, 18, 27,
        // 36}.
        for (const uint32_t end : part_ends) out_ends.push_back(end + static_cast<uint32_t>(start));
    }
}

std::string stack_refusal(uint64_t floats, uint64_t parts, int64_t copies, float stride_mm,
                          uint64_t memory_bytes) {
    if (!std::isfinite(stride_mm)) return "The stride is not a number.";
    if (copies < 2) return {};
    const uint64_t n = static_cast<uint64_t>(copies);
    // The limit is divided by parts, not multiplied by copies, so the check itself cannot
    // overflow.
    if (parts > 0 && n > kMaxMeshFiles / parts)
        return "A stack of " + std::to_string(copies) + " copies would have more than " +
               std::to_string(kMaxMeshFiles) + " parts.";
    if (floats > 0 && n > 0xffffffffull / floats)
        return "A stack of " + std::to_string(copies) + " copies would have too many triangles.";
    // For example, 900 floats in 10 copies is 100 triangles times 10 times 512 bytes, 512000
    // bytes.
    const uint64_t bytes = floats / 9 * n * kMeshBytesPerTriangle;
    if (memory_bytes > 0 && bytes > memory_bytes)
        return "A stack of " + std::to_string(copies) + " copies would need about " +
               std::to_string(bytes >> 20) + " MB, more than this computer has (" +
               std::to_string(memory_bytes >> 20) + " MB).";
    return {};
}

bool soup_is_buildable(const std::vector<float>& soup) {
    for (const float v : soup)
        if (!(std::fabs(v) <= 1e15f)) return false;
    return true;
}

float forced_path_angle(float v) {
    const double e = static_cast<double>(v) / 360.0;
    // 450 gives e = 1.25, and its fraction 0.25 gives 90.
    if (e >= 0.0) return static_cast<float>((e - std::trunc(e)) * 360.0);
    // -90 gives a fraction of 0.25, and 1 - 0.25 gives 270; -360 gives a fraction of 0, and so
    // 360.
    return static_cast<float>((1.0 - (-e - std::trunc(-e))) * 360.0);
}
