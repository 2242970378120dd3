#include "platform/page_memory.h"

#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/uio.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>

size_t page_size_bytes() {
    static const size_t bytes = [] {
        const long page_size = sysconf(_SC_PAGESIZE);
        return page_size > 0 ? static_cast<size_t>(page_size) : size_t{4096};
    }();
    return bytes;
}

namespace {

std::atomic<uint64_t> give_back_count{0};

}  // namespace

uint64_t give_back_requests() {
    return give_back_count.load(std::memory_order_relaxed);
}

void release_free_heap() {
    give_back_count.fetch_add(1, std::memory_order_relaxed);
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

// The whole units of `unit` bytes (a power of two) inside [begin, begin + bytes), parts of units at either
// end left out; empty (zero length) when there are none.
iovec whole_units(void* begin, size_t bytes, uintptr_t unit) {
    if (begin == nullptr || bytes == 0 || unit == 0) return {nullptr, 0};
    const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = (start + unit - 1) / unit * unit;
    const uintptr_t end = (start + bytes) / unit * unit;
    return end > first ? iovec{reinterpret_cast<void*>(first), end - first} : iovec{nullptr, 0};
}

// Gives `advice` for the whole units of `unit` bytes inside [begin, begin + bytes); false when there are
// none.
bool advise_whole_units(void* begin, size_t bytes, uintptr_t unit, int advice) {
    const iovec units = whole_units(begin, bytes, unit);
    if (units.iov_len == 0) return false;
    madvise(units.iov_base, units.iov_len, advice);
    return true;
}

}  // namespace
#endif

void release_pages(void* begin, size_t bytes) {
#if defined(__linux__)
    if (advise_whole_units(begin, bytes, page_size_bytes(), MADV_DONTNEED))
        give_back_count.fetch_add(1, std::memory_order_relaxed);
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
