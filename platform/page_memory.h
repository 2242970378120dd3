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

// How many requests to give memory back to the system this process has made so far (release_free_heap,
// and release_pages over at least one whole page): for tests that check that a run makes none where no
// speed trick asks for one.
uint64_t give_back_requests();

// Lets threads share at most `pools` heap pools (values below 1 count as 1) where the C library would give
// each thread a pool of its own: each pool keeps its own freed memory, so eight workers with a pool each
// hold several megabytes more than a few shared pools. Pools that exist already stay, and the C library
// may fix the bound the first time it needs a new pool after the call (later calls then change nothing).
void bound_heap_pools(int pools);

// The settings of the C library's heap (Linux, glibc) that a growth on large pages changes, in bytes: the
// padding of each growth of the heap, the free memory it keeps at its top when it shrinks, and the size
// from which a request is mapped on its own instead of taken from the heap.
struct HeapSettings {
    int top_pad_bytes = 128 << 10;
    int trim_threshold_bytes = 128 << 10;
    int mmap_threshold_bytes = 128 << 10;
    bool operator==(const HeapSettings&) const = default;
};

// The heap settings in force: the C library's starting values until this process changes them (the C
// library then slides its bounds up by itself as large blocks are freed; once this process has set them,
// they stay as set).
HeapSettings heap_settings();
// Puts `settings` in force: those heap_settings() gave before a change, to end it. Where the C library
// does not take them, nothing changes but the record.
void put_heap_settings(const HeapSettings& settings);

// Has the C library's heap (the pool of the first thread; Linux, glibc) grow by `bytes` more than asked
// from now on and keep as much free at its top when it shrinks; a request its free storage cannot serve
// makes it grow when below `largest_request` (at most 32 MB), and is mapped on its own otherwise. Grows it
// now, and asks for large pages for what it grew by (see ask_for_large_pages). Storage that threads sharing
// that pool fill for the first time then costs a page fault per large page instead of one per small page.
// The growth lasts until the caller puts back the heap settings in force before it (heap_settings()).
// Returns whether the heap grew, and the addresses it grew over in `grown` when given; where the system or
// the C library does not take the requests (another allocator, say), the settings stay as they were.
struct HeapRange {
    uintptr_t first = 0, end = 0;
};
bool grow_heap_on_large_pages(size_t bytes, size_t largest_request, HeapRange* grown = nullptr);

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
