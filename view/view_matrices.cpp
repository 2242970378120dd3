/*
 * Builds and applies 4 x 4 matrices stored column by column, with element (row r, column c) at
 * index 4c + r. It provides projection and look-at matrices, their product, and the projection of
 * one point to window pixels and depth.
 */
#include "view/view_matrices.h"

#include <cmath>

namespace {

std::array<float, 3> normalised(const std::array<float, 3>& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero or not-a-number length returns the vector unchanged instead of dividing by it.
    if (!(length > 0.0f)) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

std::array<float, 3> cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

Matrix4 identity_matrix() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 result{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            // result = a b: row r of a times column c of b.
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            result[c * 4 + r] = sum;
        }
    }
    return result;
}

Matrix4 perspective_matrix(float fovy_degrees, float aspect, float near_mm, float far_mm) {
    const double half_angle = fovy_degrees * 3.14159265358979323846 / 360.0;
    const float f = static_cast<float>(1.0 / std::tan(half_angle));
    Matrix4 m{};
    m[0] = f / aspect;
    m[5] = f;
    // After the divide by w = -z, z = -near maps to -1 and z = -far to +1.
    m[10] = (far_mm + near_mm) / (near_mm - far_mm);
    m[11] = -1.0f;
    m[14] = 2.0f * far_mm * near_mm / (near_mm - far_mm);
    return m;
}

Matrix4 orthographic_matrix(float left, float right, float bottom, float top, float near_mm, float far_mm) {
    Matrix4 m = identity_matrix();
    // Maps left..right and bottom..top to -1..1, and z = -near..-far to -1..1.
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = -2.0f / (far_mm - near_mm);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(far_mm + near_mm) / (far_mm - near_mm);
    return m;
}

Matrix4 look_at_matrix(const std::array<float, 3>& eye, const std::array<float, 3>& centre,
                       const std::array<float, 3>& up) {
    const std::array<float, 3> forward =
        normalised({centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]});
    // When up is parallel to the line of sight, side stays zero, and so does true_up.
    const std::array<float, 3> side = normalised(cross(forward, up));
    // A nonzero side is a unit vector perpendicular to forward, so true_up needs no normalising.
    const std::array<float, 3> true_up = cross(side, forward);
    Matrix4 m = identity_matrix();
    for (int c = 0; c < 3; ++c) {
        m[c * 4 + 0] = side[c];
        m[c * 4 + 1] = true_up[c];
        m[c * 4 + 2] = -forward[c];
    }
    // The translation by -eye, multiplied on the right.
    for (int r = 0; r < 3; ++r) m[12 + r] = -(m[r] * eye[0] + m[4 + r] * eye[1] + m[8 + r] * eye[2]);
    return m;
}

bool project_to_window(const Matrix4& projection, const Matrix4& model_view, int w, int h,
                       const std::array<float, 3>& point, float& x, float& y, float& depth) {
    const Matrix4 m = multiply(projection, model_view);
    float clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = m[r] * point[0] + m[4 + r] * point[1] + m[8 + r] * point[2] + m[12 + r];
    // Points at or behind the eye plane (w not positive, or not a number) have no window position.
    if (!(clip[3] > 0.0f)) return false;
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    x = (nx + 1.0f) * 0.5f * static_cast<float>(w);
    // Window y grows downward, so y is flipped; depth runs from 0 at the near plane to 1 at the
    // far plane.
    y = (1.0f - ny) * 0.5f * static_cast<float>(h);
    depth = (nz + 1.0f) * 0.5f;
    return true;
}
