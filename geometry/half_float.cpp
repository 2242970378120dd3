#include "geometry/half_float.h"

void floats_to_halves(const float* in, half* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = half(in[i]);
}

void halves_to_floats(const half* in, float* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}
