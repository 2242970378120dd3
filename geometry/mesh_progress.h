// How often long mesh passes (reading a large STL file, building a mesh) refresh their progress bar and
// let the toolkit handle events: after every 2^c-th item, so a pass of any length refreshes at most
// about 100 times.
#pragma once

#include <cstdint>

// The mask 2^c - 1 for a pass over `count` items: c = 1 for up to 200 items, else the smallest c >= 2
// with 100 * 2^c >= count. An item i (counted from 1) refreshes when (i & mask) == 0.
inline uint64_t progress_interval_mask(uint64_t count) {
    if (count <= 200) return 1;
    uint32_t c = 2;
    while ((uint64_t{100} << c) < count) ++c;
    return (uint64_t{1} << c) - 1;
}
