#include "geometry/volumetric_tools.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "geometry/model_geometry.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

std::string int_text(long long v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// Voxel (x, y, z) = 1 for every non-zero cell (x, y) of the z-th region grid in height order.
void voxelise_regions(const ModelGeometry& model, TiledGrid3D<uint8_t>& voxels) {
    voxels.init(0, 5);
    const int64_t w = model.grid_width, h = model.grid_height;
    std::vector<int32_t> cells;
    int32_t z = 0;
    for (const auto& entry : model.region_layers) {
        entry.second.unpack_grid(cells);
        if (h > 0 && static_cast<int64_t>(cells.size()) == w * h) {
            for (int64_t i = 0; i < w * h; ++i)
                if (cells[static_cast<size_t>(i)] != 0)
                    voxels.cell(static_cast<int32_t>(i % w), static_cast<int32_t>(i / w), z) = 1;
        }
        ++z;
    }
}

constexpr int kSweeps = 10;

}  // namespace

bool write_warp_grid(const ModelGeometry& model, const std::string& file_name) {
    if (file_name.empty()) return false;
    TiledGrid3D<uint8_t> voxels;
    voxelise_regions(model, voxels);
    if (voxels.tiles.empty()) return false;
    FilePointer file(std::fopen(file_name.c_str(), "wb"));
    if (!file) return false;

    std::vector<uint8_t> packed;
    uint8_t byte = 0;
    int bit = 0;
    for (int32_t z = voxels.z_min; z <= voxels.z_max; ++z) {
        for (int32_t y = voxels.y_min; y <= voxels.y_max; ++y) {
            for (int32_t x = voxels.x_min; x <= voxels.x_max; ++x) {
                if (voxels.value(x, y, z) != 0) byte |= static_cast<uint8_t>(1u << bit);
                if (++bit == 8) {
                    packed.push_back(byte);
                    byte = 0;
                    bit = 0;
                }
            }
        }
    }
    if (bit > 0) packed.push_back(byte);
    const std::string header = "WarpGrid\nsize " + int_text(voxels.x_max - voxels.x_min + 1) + " " +
                               int_text(voxels.y_max - voxels.y_min + 1) + " " +
                               int_text(voxels.z_max - voxels.z_min + 1) + "\n[DATA]";
    bool written = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
    written = written && std::fwrite(packed.data(), 1, packed.size(), file.get()) == packed.size();
    return std::fclose(file.release()) == 0 && written;
}

namespace {

// The springs from each voxel to the voxels beside it, behind it and below it (bit m of a voxel's mask:
// the neighbour at (m & 1, (m >> 1) & 1, -(m >> 2)) is filled; bit 0: the voxel itself).
TiledGrid3D<uint8_t> spring_masks(const TiledGrid3D<uint8_t>& voxels) {
    TiledGrid3D<uint8_t> masks(0, 5);
    for (int32_t z = voxels.z_min + 1; z <= voxels.z_max; ++z)
        for (int32_t y = voxels.y_min; y <= voxels.y_max; ++y)
            for (int32_t x = voxels.x_min; x <= voxels.x_max; ++x) {
                if (voxels.value(x, y, z) == 0) continue;
                uint8_t mask = 1;
                for (int m = 1; m < 8; ++m)
                    if (voxels.value(x + (m & 1), y + ((m >> 1) & 1), z - (m >> 2)) != 0)
                        mask |= static_cast<uint8_t>(1u << m);
                masks.cell(x, y, z) = mask;
            }
    return masks;
}

// One relaxation sweep of layer z: every spring pulls its ends towards its shrunk rest length (squared
// lengths in `rest`, by mask bit), and each voxel moves by the mean pull on it.
void relax_layer(const TiledGrid3D<uint8_t>& voxels, const TiledGrid3D<uint8_t>& masks,
                 const double (&rest)[8], int32_t z, TiledGrid3D<Vector3d>& displacement) {
    TiledGrid2D<Vector3d> force(Vector3d(), 5);
    TiledGrid2D<int32_t> pulls(0, 5);  // springs acting on each voxel
    for (int32_t y = voxels.y_min; y <= voxels.y_max; ++y) {
        for (int32_t x = voxels.x_min; x <= voxels.x_max; ++x) {
            const uint8_t mask = masks.value(x, y, z);
            if (mask <= 1) continue;
            const Vector3d here = displacement.value(x, y, z);
            for (int m = 1; m < 8; ++m) {
                if ((mask >> m & 1) == 0) continue;
                const int dx = m & 1, dy = (m >> 1) & 1, dz = m >> 2;
                Vector3d g = Vector3d(dx, dy, -dz) + displacement.value(x + dx, y + dy, z - dz) - here;
                // A rest length of 0 with no stretch would be 0 / 0: the spring then pulls fully.
                const double denominator = g.length_squared() + rest[m];
                g *= (denominator > 0.0 ? rest[m] / denominator : 0.0) - 0.5;
                force.cell(x, y) -= g;
                ++pulls.cell(x, y);
                if (dz == 0) {
                    force.cell(x + dx, y + dy) += g;
                    ++pulls.cell(x + dx, y + dy);
                }
            }
        }
    }
    for (int32_t y = voxels.y_min; y <= voxels.y_max; ++y)
        for (int32_t x = voxels.x_min; x <= voxels.x_max; ++x)
            // The mean pull, not the sum: summed, the pulls of up to a dozen springs overshoot and the
            // relaxation of a solid block swings further apart with every sweep.
            if (voxels.value(x, y, z) != 0 && pulls.value(x, y) > 0)
                displacement.cell(x, y, z) += force.value(x, y) * (1.0 / pulls.value(x, y));
}

// The top layer's displacements along x as text, a row of cells per line (empty where there is none).
void write_top_displacements(const TiledGrid3D<uint8_t>& voxels, const TiledGrid3D<Vector3d>& displacement,
                             const std::string& csv_name) {
    FilePointer file{std::fopen(csv_name.c_str(), "wb")};
    if (!file) return;
    std::string text;
    for (int32_t y = voxels.y_min; y <= voxels.y_max; ++y) {
        for (int32_t x = voxels.x_min; x <= voxels.x_max; ++x) {
            const Vector3d& d = displacement.value(x, y, voxels.z_max);
            if (d != Vector3d()) {
                char buffer[64];
                const auto result =
                    std::to_chars(buffer, buffer + sizeof buffer, d.x, std::chars_format::fixed, 6);
                text.append(buffer, result.ptr);
            }
            text += ",";
        }
        text += "\n";
    }
    std::fwrite(text.data(), 1, text.size(), file.get());
}

}  // namespace

bool compensate_shrink(ModelGeometry& model, float shrink_xy_percent, float shrink_z_percent,
                       const std::string& csv_name) {
    TiledGrid3D<Vector3d>& displacement = model.shrink_displacement;
    displacement.init(Vector3d(), 5);
    if (shrink_xy_percent == 0.0f && shrink_z_percent == 0.0f) return false;

    double rest[8];
    const double xy = 1.0 - shrink_xy_percent / 100.0, zs = 1.0 - shrink_z_percent / 100.0;
    for (int m = 0; m < 8; ++m) {
        const int dx = m & 1, dy = (m >> 1) & 1, dz = m >> 2;
        rest[m] = (dz * zs) * (dz * zs) + (dx * xy) * (dx * xy) + (dy * xy) * (dy * xy);
    }
    TiledGrid3D<uint8_t> voxels;
    voxelise_regions(model, voxels);
    if (voxels.tiles.empty() || voxels.z_min == voxels.z_max) return false;
    const TiledGrid3D<uint8_t> masks = spring_masks(voxels);
    for (int32_t z = voxels.z_min + 1; z <= voxels.z_max; ++z)
        for (int sweep = 0; sweep < kSweeps; ++sweep) relax_layer(voxels, masks, rest, z, displacement);
    write_top_displacements(voxels, displacement, csv_name);
    return !displacement.tiles.empty();
}

void scan_sparse_grid(float threshold, TiledGrid3D<float>& grid) {
    TiledGrid3D<float> marked(grid.default_value, 5);
    if (!grid.tiles.empty()) {
        const int32_t side = 1 << grid.shift;
        for (int32_t z = grid.z_min; z <= grid.z_max; ++z) {
            for (int32_t y = grid.y_min; y <= grid.y_max; ++y) {
                for (int32_t x = grid.x_min; x <= grid.x_max; ++x) {
                    if (grid.tiles.count({x >> grid.shift, y >> grid.shift, z >> grid.shift}) == 0) {
                        x = ((x >> grid.shift) + 1) * side - 1;  // the rest of this tile's row
                        continue;
                    }
                    const float m = grid.value(x, y, z);
                    if (!(std::fabs(m) < threshold)) continue;
                    const float curvature =
                        std::fabs(2 * m - grid.value(x - 1, y, z) - grid.value(x + 1, y, z)) +
                        std::fabs(2 * m - grid.value(x, y - 1, z) - grid.value(x, y + 1, z)) +
                        std::fabs(2 * m - grid.value(x, y, z - 1) - grid.value(x, y, z + 1));
                    if (curvature > 0.05f * threshold) marked.cell(x, y, z) = 4.0f * threshold;
                }
            }
        }
    }
    grid.swap(marked);
}

void subdivide_curved_triangle(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2, const Vector3d& n0,
                               const Vector3d& n1, const Vector3d& n2, int32_t count,
                               std::vector<float>& out) {
    auto append = [&](const Vector3d& p) {
        out.push_back(static_cast<float>(p.x));
        out.push_back(static_cast<float>(p.y));
        out.push_back(static_cast<float>(p.z));
    };
    if (count < 2) {
        append(p0), append(p1), append(p2);
        return;
    }
    // Point (i, j): weight i / count on P2, j / count on P1, the rest on P0; each corner's tangent plane
    // pulls the flat point towards the surface.
    auto point = [&](int32_t i, int32_t j) {
        const double u = static_cast<double>(i) / count, v = static_cast<double>(j) / count, w = 1.0 - u - v;
        const Vector3d p = p0 * w + p1 * v + p2 * u;
        return p - n0 * (w * (p - p0).dot(n0)) - n1 * (v * (p - p1).dot(n1)) - n2 * (u * (p - p2).dot(n2));
    };
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t j = 0; i + j < count; ++j) {
            append(point(i, j)), append(point(i, j + 1)), append(point(i + 1, j));
            if (i + j < count - 1)
                append(point(i + 1, j)), append(point(i, j + 1)), append(point(i + 1, j + 1));
        }
    }
}
