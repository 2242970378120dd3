// Transforms of triangle soups (nine floats per triangle, mm): the axis swaps, mirrors and flips a user
// applies to a model, scaling along the axes, and stacking copies vertically. They rewrite corners only;
// a mirror leaves each triangle's winding reversed, which the mesh builder's orientation repair turns
// outward again when the mesh is rebuilt from the soup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The corner rewrites of a model's transform menu.
enum class SoupTransform {
    x_up = 0,       // (x, y, z) -> (-z, y, x)
    y_up = 1,       // (x, y, z) -> (x, -z, y)
    mirror_x = 2,   // x -> -x
    mirror_y = 3,   // y -> -y
    mirror_z = 4,   // z -> -z
    flip_over = 6,  // x -> -x and z -> -z: a half turn about Y
};

// Rewrites every corner of `soup` (a trailing partial triangle is left as it is).
void transform_soup(std::vector<float>& soup, SoupTransform transform);

// Multiplies every corner's x, y and z by the factors.
void scale_soup(std::vector<float>& soup, float sx, float sy, float sz);

// n copies of `soup`, copy i raised by i * stride_mm; the part ends (cumulative float counts) of copy i are
// the given ones plus i * soup.size(). The caller checks that the result fits (see `stack_refusal`).
void stack_soup(const std::vector<float>& soup, const std::vector<uint32_t>& part_ends, int32_t copies,
                float stride_mm, std::vector<float>& out_soup, std::vector<uint32_t>& out_ends);

// Why a stack of `copies` copies of a soup of `floats` floats and `parts` parts cannot be built, or ""
// when it can: a stride that is not a finite number, more parts than a mesh may hold, more floats than
// the part ends can count, or more memory than the machine has (`memory_bytes`, 0 for no limit).
std::string stack_refusal(uint64_t floats, uint64_t parts, int64_t copies, float stride_mm,
                          uint64_t memory_bytes);

// True when every value of the soup is a finite number the mesh builder keeps (|v| <= 1e15 mm).
bool soup_is_buildable(const std::vector<float>& soup);

// The forced path angle for an answer of v degrees: v brought into [0, 360) by whole turns, except that
// negative whole turns give 360 (-90 -> 270, 360 -> 0, -360 -> 360).
float forced_path_angle(float v);
