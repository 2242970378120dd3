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

void release_pages(void* begin, size_t bytes) {
#if defined(__linux__)
    // The whole pages inside the range; parts of pages at either end are left out.
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0 || begin == nullptr || bytes == 0) return;
    const uintptr_t page = static_cast<uintptr_t>(page_size);
    const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t end = (start + bytes) / page * page;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
#else
    (void)begin;
    (void)bytes;
#endif
}

void ask_for_large_pages(void* begin, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t large_page = uintptr_t{2} << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = (start + large_page - 1) / large_page * large_page;
    const uintptr_t end = (start + bytes) / large_page * large_page;
    if (begin != nullptr && end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

void populate_pages(void* begin, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0 || begin == nullptr || bytes == 0) return;
    const uintptr_t page = static_cast<uintptr_t>(page_size);
    const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t end = (start + bytes) / page * page;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}
