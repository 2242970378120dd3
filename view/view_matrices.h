// 4 x 4 matrices of the 3D view, in OpenGL's column-major order (element [c * 4 + r] is row r of column
// c): the perspective, orthographic and look-at matrices the frame multiplies onto OpenGL's stacks, and
// the projection of a point to window pixels, so that tests can find where something is drawn. Plain
// arithmetic without OpenGL; the window multiplies the results onto its matrix stacks.
#pragma once

#include <array>

using Matrix4 = std::array<float, 16>;

Matrix4 identity_matrix();
// a x b (a applied after b).
Matrix4 multiply(const Matrix4& a, const Matrix4& b);

// The standard perspective matrix: f = 1 / tan(fovy / 2); columns (f / aspect, 0, 0, 0), (0, f, 0, 0),
// (0, 0, (far + near) / (near - far), -1), (0, 0, 2 far near / (near - far), 0).
Matrix4 perspective_matrix(float fovy_degrees, float aspect, float near_mm, float far_mm);

// The standard orthographic matrix of the box left .. right, bottom .. top, near .. far.
Matrix4 orthographic_matrix(float left, float right, float bottom, float top, float near_mm, float far_mm);

// The standard look-at matrix: forward = normalised (centre - eye), side = normalised (forward x up),
// up' = side x forward; rows side, up', -forward; then a translation by -eye.
Matrix4 look_at_matrix(const std::array<float, 3>& eye, const std::array<float, 3>& centre,
                       const std::array<float, 3>& up);

// Where a point lands in a window of w x h pixels: x from the left, y from the top, and the depth 0..1.
// False when the point lies behind the eye (its clip w is not above 0).
bool project_to_window(const Matrix4& projection, const Matrix4& model_view, int w, int h,
                       const std::array<float, 3>& point, float& x, float& y, float& depth);
