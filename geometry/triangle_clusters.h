// TriangleClusters: the triangles of a mesh in small groups of near neighbours, each group with a tight
// oriented box around its corners. A stage that asks which triangles may come within some distance of a
// point can rule out a whole group on its box: on a curved surface cut into small patches, each patch's
// box is a thin slab along the surface, and its distance from a point off the surface is close to the
// distance of the patch itself. Slice preparation builds them with the triangle bands; the per-layer cut
// reads them.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class ModelGeometry;

struct TriangleClusters {
    // The points x with low[k] <= axis k . x <= high[k] for three orthonormal axes: the unit `normal`
    // (single precision) and two directions across it (see axes), holding every corner of the group's
    // triangles.
    struct Box {
        float normal[3] = {0, 0, 1};
        float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};

        // The three axes, rows: the normal and the two directions across it, worked out the same way
        // wherever they are asked for.
        void axes(double axis[3][3]) const {
            const double n[3] = {normal[0], normal[1], normal[2]};
            // Across the normal: its cross product with the coordinate axis it leans on least, and the third.
            const int least = std::fabs(n[0]) <= std::fabs(n[1]) && std::fabs(n[0]) <= std::fabs(n[2])
                                  ? 0
                                  : (std::fabs(n[1]) <= std::fabs(n[2]) ? 1 : 2);
            double e[3] = {0.0, 0.0, 0.0};
            e[least] = 1.0;
            double u[3] = {n[1] * e[2] - n[2] * e[1], n[2] * e[0] - n[0] * e[2], n[0] * e[1] - n[1] * e[0]};
            const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            for (double& c : u) c /= length;
            for (int c = 0; c < 3; ++c) {
                axis[0][c] = n[c];
                axis[1][c] = u[c];
            }
            axis[2][0] = n[1] * u[2] - n[2] * u[1];
            axis[2][1] = n[2] * u[0] - n[0] * u[2];
            axis[2][2] = n[0] * u[1] - n[1] * u[0];
        }

        // A lower bound of the distance (mm) from (x, y, z) to every point of the group's triangles,
        // squared: never above the true squared distance by more than its rounding (a few parts in 10^7).
        double distance_squared(double x, double y, double z) const {
            double axis[3][3];
            axes(axis);
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double t = axis[k][0] * x + axis[k][1] * y + axis[k][2] * z;
                const double beyond = t < low[k] ? low[k] - t : (t > high[k] ? t - high[k] : 0.0);
                sum += beyond * beyond;
            }
            return sum;
        }
    };

    // Triangles per group: kGroupSize, or that times a power of two on a mesh too large for every group's
    // number to fit in 16 bits (fewer in a shell's last group).
    static constexpr uint32_t kGroupSize = 32;
    static constexpr size_t kMostGroups = 65536;

    uint32_t group_size = kGroupSize;
    std::vector<uint16_t> group_of_triangle;  // per triangle of the mesh
    std::vector<Box> boxes;                   // per group

    uint32_t group_of(uint32_t triangle) const { return group_of_triangle[triangle]; }
    void clear() {
        std::vector<uint16_t>().swap(group_of_triangle);
        std::vector<Box>().swap(boxes);
        group_size = kGroupSize;
    }
    // Whether they were built for a mesh of `triangle_count` triangles.
    bool cover(size_t triangle_count) const {
        return group_of_triangle.size() == triangle_count && triangle_count > 0;
    }
};

// Groups the triangles of each shell of `model` (a group never spans two shells): the shell's triangles in
// the order of their centres along a Morton curve over the model's box, group_size at a time. A mesh of so
// many shells that their groups' numbers would not fit gets none. Runs on up to `threads` threads.
void build_triangle_clusters(const ModelGeometry& model, TriangleClusters& clusters, int threads);
