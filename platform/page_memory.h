// Page memory: the requests this process makes of the operating system about its memory pages and its heap.
// Pages are given back, and the C library's heap is bounded in pools and gives back its free memory. The
// slicing stages do not call these themselves: they keep their storage in the workspace types
// (workspace_memory.h), which decide when each request is worth making. None of them fails visibly: where the
// system does not understand a request, nothing happens (the memory stays usable as it was).
#pragma once

#include <cstddef>
#include <cstdint>

// Hands the free memory of the C library's heap (in every pool, between blocks in use as well as at the
// end) back to the operating system where it can; the heap stays as usable as it was.
void release_free_heap();

// Lets threads share at most `pools` heap pools (values below 1 count as 1) where the C library would give
// each thread a pool of its own: each pool keeps its own freed memory, so eight workers with a pool each
// hold several megabytes more than a few shared pools. Pools that exist already stay, and the C library
// may fix the bound the first time it needs a new pool after the call (later calls then change nothing).
void bound_heap_pools(int pools);

// Has the C library's heap (the pool of the first thread; Linux, glibc) grow by `bytes` more than asked
// from now on and keep as much free at its top when it shrinks; a request its free storage cannot serve
// makes it grow when below `largest_request` (at most 32 MB), and is mapped on its own otherwise. Grows it
// now, and asks for large pages for what it grew by (see ask_for_large_pages). Storage that threads sharing
// that pool fill for the first time then costs a page fault per large page instead of one per small page.
// Returns whether the heap grew, and the addresses it grew over in `grown` when given; where the system or
// the C library does not take the requests (another allocator, say), nothing changes.
struct HeapRange {
    uintptr_t first = 0, end = 0;
};
bool grow_heap_on_large_pages(size_t bytes, size_t largest_request, HeapRange* grown = nullptr);

// Ends grow_heap_on_large_pages: the heap grows by the C library's default padding again and gives its
// top back once 64 MB there are free. Requests stay in the heap up to the size the growth set (the C
// library's own sliding threshold would likewise keep them there once storage that size had been freed).
void end_heap_growth_on_large_pages();

// The size of a memory page as the system gives it (4096 where it gives none).
size_t page_size_bytes();

// Gives the whole memory pages inside [begin, begin + bytes) back to the operating system where it can
// (Linux), keeping the range usable: its contents are undefined afterwards (zeros where the pages went
// back), so the caller writes before it reads there again. Parts of pages at either end stay as they are.
void release_pages(void* begin, size_t bytes);

// Asks the operating system to back the whole large pages inside [begin, begin + bytes) with large pages
// (Linux: transparent huge pages) when they are first touched, so that filling a large array costs a few
// page faults instead of one per small page. The memory stays as usable as it was where the system does
// not understand the request.
void ask_for_large_pages(void* begin, size_t bytes);
// Takes that request back over the whole small pages inside [begin, begin + bytes): what is first touched
// there from now on is backed a small page at a time.
void ask_for_small_pages(void* begin, size_t bytes);

// Makes the whole pages inside [begin, begin + bytes) present and writable now (Linux: the system zeroes
// them), so that writing there later takes no page faults. Nothing happens where the system does not
// understand the request; the contents of pages already present stay.
void populate_pages(void* begin, size_t bytes);
