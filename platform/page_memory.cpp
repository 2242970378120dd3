#include "platform/page_memory.h"

#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>

void release_free_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void bound_heap_pools(int pools) {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, std::max(pools, 1));
#else
    (void)pools;
#endif
}

#if defined(__linux__)
namespace {

// Gives `advice` for the whole units of `unit` bytes (a power of two) inside [begin, begin + bytes); parts
// of units at either end are left out.
void advise_whole_units(void* begin, size_t bytes, uintptr_t unit, int advice) {
    if (begin == nullptr || bytes == 0 || unit == 0) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = (start + unit - 1) / unit * unit;
    const uintptr_t end = (start + bytes) / unit * unit;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, advice);
}

uintptr_t small_page_bytes() {
    const long page_size = sysconf(_SC_PAGESIZE);
    return page_size > 0 ? static_cast<uintptr_t>(page_size) : 0;
}

}  // namespace
#endif

void release_pages(void* begin, size_t bytes) {
#if defined(__linux__)
    advise_whole_units(begin, bytes, small_page_bytes(), MADV_DONTNEED);
#else
    (void)begin;
    (void)bytes;
#endif
}

void ask_for_large_pages(void* begin, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    advise_whole_units(begin, bytes, uintptr_t{2} << 20, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

void populate_pages(void* begin, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    advise_whole_units(begin, bytes, small_page_bytes(), MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}
