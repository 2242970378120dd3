// Page memory: the requests this process makes of the operating system about its memory pages and its heap.
// Pages are backed at once or given back, one range or several in one request; arrays of a megabyte and
// more get mappings of their own on large pages; the C library's heap is bounded in pools and trimmed.
// The slicing stages do not call these themselves: they keep their storage in the workspace types
// (workspace_memory.h), which decide when each request is worth making. None of them fails visibly: where
// the system does not understand a request, nothing happens (the memory stays usable as it was).
#pragma once

#include <cstddef>
#include <span>

// Hands the memory the heap holds free back to the operating system where the C library can (after a
// phase whose worker threads have ended, so their scratch does not linger in the working set).
void release_free_memory();

// Lets threads share at most `pools` heap pools (values below 1 count as 1) where the C library would give
// each thread a pool of its own: each pool keeps its own freed memory, so eight workers with a pool each
// hold several megabytes more than a few shared pools. Pools that exist already stay, and the C library
// may fix the bound the first time it needs a new pool after the call (later calls then change nothing).
void bound_heap_pools(int pools);

// Gives the whole memory pages inside [begin, begin + bytes) back to the operating system where it can
// (Linux), keeping the range usable: its contents are undefined afterwards (zeros where the pages went
// back), so the caller writes before it reads there again. Parts of pages at either end stay as they are.
void release_pages(void* begin, size_t bytes);

// A memory range for release_page_ranges and populate_page_ranges.
struct PageRange {
    void* begin = nullptr;
    size_t bytes = 0;
};

// release_pages for every range, in one request where the system takes several ranges at once (Linux 6.13
// and later): giving pages back makes every processor running the process drop its cached address
// translations, and the system then does that once for all the ranges instead of once per range.
void release_page_ranges(std::span<const PageRange> ranges);

// populate_pages for every range, in one request where the system takes several ranges at once, and for the
// pages that hold the ranges' first and last bytes too: contents stay as they are, so backing a page that
// also holds other data changes nothing, and a range that starts and ends inside pages takes no fault there
// when it is written.
void populate_page_ranges(std::span<const PageRange> ranges);

// Has the operating system back the whole memory pages inside [begin, begin + bytes) at once, where it can
// (Linux 5.14 and later), for a buffer about to be written throughout: one request instead of a fault per
// page on the first write. Contents are unchanged; where the request is not understood nothing happens.
void populate_pages(void* begin, size_t bytes);

// Arrays of a megabyte and more that are written soon after they are made.
inline constexpr size_t kLeastLargePageBytes = size_t{1} << 20;
// The large memory page the system backs at once where it can (Linux on x86-64 and ARM64).
inline constexpr size_t kLargePageBytes = size_t{2} << 20;

// Storage for one array of `bytes` bytes (contents undefined). From kLeastLargePageBytes on, the storage is
// a mapping of its own, rounded up to whole large pages, that the system is asked to back with large pages
// (Linux, transparent huge pages): touching fresh storage then costs one fault per 2 MB instead of one per
// 4 KB page, which on some virtual machines is most of the time spent filling a new array. Smaller arrays,
// and other systems, take the storage from the heap. Throws std::bad_alloc when no storage is left.
void* allocate_large_pages(size_t bytes);
// Gives back storage from allocate_large_pages(bytes) (the same byte count); nullptr is ignored.
void free_large_pages(void* storage, size_t bytes);
