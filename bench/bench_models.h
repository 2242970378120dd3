// Shared by the benchmarks: where the benchmark models are, and the everyday slicing settings of the boat.
// The models stay outside the project (their licences keep some of them out); by default they are read
// from the shared model folder beside the checkout, and an environment variable can name another copy.
#pragma once

#include <cstdlib>
#include <string>

#include "profiles/slice_settings.h"

#ifndef PLYVANDER_BENCH_MODELS
#define PLYVANDER_BENCH_MODELS "../shared/bench/models"
#endif

// The value of `variable` when set and not empty, else `file_name` in the shared model folder.
inline std::string bench_model_path(const char* variable, const char* file_name) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
    return std::string(PLYVANDER_BENCH_MODELS) + "/" + file_name;
}

// The boat: 225 154 triangles (PLYVANDER_BOAT_STL).
inline std::string boat_path() { return bench_model_path("PLYVANDER_BOAT_STL", "3DBenchy.stl"); }

// 0.2 mm layers with a 0.4 mm extrusion width, everything else at its default.
inline SliceSettings boat_settings() {
    SliceSettings settings;
    settings.layer_thickness_mm = 0.2f;
    settings.max_layer_thickness_mm = 0.0f;
    settings.extrusion_width = 0.4f;
    return settings;
}
