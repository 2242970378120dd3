// How often a long pass over n items refreshes its progress bar: after every 2^c-th item, with c = 1 for
// n <= 200 and otherwise the smallest c >= 2 with 100 * 2^c >= n, so a pass refreshes at most about 100
// times. Shared by the STL readers and mesh building.
#pragma once

#include <cstdint>

// The mask 2^c - 1: refresh after item i (counting from 1) when (i & mask) == 0.
inline uint32_t progress_step_mask(uint64_t item_count) {
    if (item_count <= 200) return 1;
    uint32_t c = 2;
    while ((uint64_t{100} << c) < item_count) ++c;
    return (uint32_t{1} << c) - 1;
}
