// Speed tricks: the parts of the program that make a run faster or leaner without changing any result
// (every file it writes stays byte for byte the same with any of them off). Each can be switched off on its
// own to measure what it gains: the environment variable PLYVANDER_TRICKS_OFF names those that are off,
// and is read here and nowhere else (bench/speed_tricks.sh runs the program with each off in turn; the
// README's table holds what each gains). A trick stays only while it gains at least 5 % in time or in peak
// memory in some case measured there.
//
// The tricks of the workspace memory (platform/workspace_memory.h says how each works):
//   rows_on_demand      the cut's row-wise grids hold memory only on the rows near the layers cut now
//   shared_heap_pools   a run's threads share a few heap pools instead of one each
//   trim_before_run     the heap gives back what opening the model freed before a run's threads start
//   large_pages         the large arrays of a mesh being built are backed by large pages
//   prefetch            loops over scattered lookups ask for the memory of the lookups a few steps ahead
//   release_read_soup   the soup of an opened file gives its pages back behind the welding
//   release_unused      storage kept from layer to layer holds memory only for what its last layers used
//   large_page_heap     the heap of an opening or of a single slicing worker starts on large pages
// And of the work itself:
//   parallel_weld       the corners of a mesh being built are welded by all the opening's threads
#pragma once

#include <cstdint>
#include <vector>

enum class SpeedTrick : uint32_t {
    rows_on_demand = 1u << 0,
    shared_heap_pools = 1u << 1,
    trim_before_run = 1u << 2,
    large_pages = 1u << 3,
    prefetch = 1u << 5,
    release_read_soup = 1u << 6,
    release_unused = 1u << 7,
    large_page_heap = 1u << 8,
    parallel_weld = 1u << 9,
};

// Whether `trick` is on: every one is, unless PLYVANDER_TRICKS_OFF names it (the names above, separated by
// commas or spaces; "all" for every trick; unknown names are ignored). Read once per process.
bool speed_trick_on(SpeedTrick trick);

// The tricks that are off for the list `names` (as PLYVANDER_TRICKS_OFF takes it), a bit per trick.
uint32_t speed_tricks_named(const char* names);

// The name of every trick, as PLYVANDER_TRICKS_OFF takes it, in the order of their bits.
std::vector<const char*> speed_trick_names();
