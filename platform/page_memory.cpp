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
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>

size_t page_size_bytes() {
    static const size_t bytes = [] {
        const long page_size = sysconf(_SC_PAGESIZE);
        return page_size > 0 ? static_cast<size_t>(page_size) : size_t{4096};
    }();
    return bytes;
}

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

// The whole units of `unit` bytes (a power of two) inside [begin, begin + bytes), parts of units at either
// end left out; empty (zero length) when there are none.
iovec whole_units(void* begin, size_t bytes, uintptr_t unit) {
    if (begin == nullptr || bytes == 0 || unit == 0) return {nullptr, 0};
    const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = (start + unit - 1) / unit * unit;
    const uintptr_t end = (start + bytes) / unit * unit;
    return end > first ? iovec{reinterpret_cast<void*>(first), end - first} : iovec{nullptr, 0};
}

// Gives `advice` for the whole units of `unit` bytes inside [begin, begin + bytes).
void advise_whole_units(void* begin, size_t bytes, uintptr_t unit, int advice) {
    const iovec units = whole_units(begin, bytes, unit);
    if (units.iov_len > 0) madvise(units.iov_base, units.iov_len, advice);
}

}  // namespace
#endif

#if defined(__GLIBC__)
namespace {

// Requests at least this large are always mapped one by one (the C library's own bound on its sliding
// threshold on 64-bit systems), and the heap's top goes back once twice this is free there.
constexpr int kLargestHeapRequest = 32 << 20;
// The C library's default padding of the heap's growth.
constexpr int kDefaultHeapPadding = 128 << 10;

}  // namespace
#endif

bool grow_heap_on_large_pages(size_t bytes, size_t largest_request, HeapRange* grown) {
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes == 0 || bytes > INT_MAX / 2) return false;
    // (An allocator that stands in for the C library's, such as a sanitizer's, refuses these.)
    if (mallopt(M_MMAP_THRESHOLD, kLargestHeapRequest) == 0) return false;
    if (mallopt(M_TOP_PAD, static_cast<int>(bytes)) == 0 ||
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes + bytes / 2)) == 0) {
        end_heap_growth_on_large_pages();
        return false;
    }
    // The heap grows at the first request its free storage cannot serve: blocks are taken until the
    // break moves, then given back (the padding stays free at the top, below the trim threshold).
    constexpr size_t kBlockBytes = size_t{8} << 20;
    std::array<void*, 16> held{};
    const size_t most = std::min(held.size(), bytes / kBlockBytes + 2);
    const auto break_now = [] { return reinterpret_cast<uintptr_t>(sbrk(0)); };
    const uintptr_t before = break_now();
    size_t count = 0;
    while (count < most && break_now() == before) {
        held[count] = std::malloc(kBlockBytes);
        if (held[count] == nullptr) break;
        // (A compiler may leave out a request whose block is never used: this one counts as used.)
        __asm__ volatile("" : : "r"(held[count]) : "memory");
        ++count;
    }
    const uintptr_t after = break_now();
    while (count > 0) std::free(held[--count]);
    if (before == static_cast<uintptr_t>(-1) || after <= before) {
        end_heap_growth_on_large_pages();
        return false;
    }
    ask_for_large_pages(reinterpret_cast<void*>(before), after - before);
    if (grown != nullptr) *grown = HeapRange{before, after};
    // (Set once the heap has grown, by blocks below the largest bound.)
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min(largest_request, size_t{kLargestHeapRequest})));
    return true;
#else
    (void)bytes;
    (void)largest_request;
    (void)grown;
    return false;
#endif
}

void end_heap_growth_on_large_pages() {
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, kDefaultHeapPadding);
    mallopt(M_TRIM_THRESHOLD, 2 * kLargestHeapRequest);
#endif
}

void release_pages(void* begin, size_t bytes) {
#if defined(__linux__)
    advise_whole_units(begin, bytes, page_size_bytes(), MADV_DONTNEED);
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

void ask_for_small_pages(void* begin, size_t bytes) {
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
    advise_whole_units(begin, bytes, page_size_bytes(), MADV_NOHUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

void populate_pages(void* begin, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    advise_whole_units(begin, bytes, page_size_bytes(), MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}
