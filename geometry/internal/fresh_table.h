// Tables a mesh build makes afresh and fills whole before it reads them: their storage is taken without
// being cleared first, and the build's threads then fill it a block at a time. Clearing a large new table on
// one thread (and taking its fresh pages, which the system zeroes on that thread) would otherwise be a pause
// in which the other threads wait.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "geometry/internal/build_poll.h"
#include "platform/workspace_memory.h"

// A table of plain values whose storage is not cleared when it grows.
template <typename T>
using FreshTable = std::vector<T, UnwrittenAllocator<T>>;

// Makes `table` `count` entries of `value`, filled by `threads` threads. False (the table partly filled)
// when `poll` stopped it.
template <typename T>
bool fill_fresh_table(FreshTable<T>& table, size_t count, const T& value, int threads, BuildPoll& poll) {
    table.resize(count);
    return visit_blocks(count, threads, poll, [&](size_t first, size_t end) {
        std::fill(table.begin() + first, table.begin() + end, value);
    });
}
