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
#include <atomic>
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

namespace {

// Requests at least this large are always mapped one by one (the C library's own bound on its sliding
// threshold on 64-bit systems).
constexpr int kLargestHeapRequest = 32 << 20;

// The heap settings in force (set on the thread that opens a model or starts a slicing run, one at a
// time).
HeapSettings settings_in_force;

// Sets `settings` (each request the C library takes) and records them; false when it refuses one (an
// allocator that stands in for the C library's, such as a sanitizer's, refuses them all).
bool set_heap_settings(const HeapSettings& settings) {
#if defined(__GLIBC__)
    const bool taken = mallopt(M_MMAP_THRESHOLD, settings.mmap_threshold_bytes) != 0 &&
                       mallopt(M_TOP_PAD, settings.top_pad_bytes) != 0 &&
                       mallopt(M_TRIM_THRESHOLD, settings.trim_threshold_bytes) != 0;
#else
    const bool taken = false;
#endif
    if (taken) settings_in_force = settings;
    return taken;
}

}  // namespace

HeapSettings heap_settings() {
    return settings_in_force;
}

void put_heap_settings(const HeapSettings& settings) {
    set_heap_settings(settings);
}

bool grow_heap_on_large_pages(size_t bytes, size_t largest_request, HeapRange* grown) {
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes == 0 || bytes > INT_MAX / 2) return false;
    const HeapSettings before = settings_in_force;
    // Every request below the largest bound is served by the heap while it grows, which then grows by the
    // padding and keeps it free at its top (below the trim threshold).
    HeapSettings growing;
    growing.mmap_threshold_bytes = kLargestHeapRequest;
    growing.top_pad_bytes = static_cast<int>(bytes);
    growing.trim_threshold_bytes = static_cast<int>(bytes + bytes / 2);
    if (!set_heap_settings(growing)) {
        put_heap_settings(before);
        return false;
    }
    // The heap grows at the first request its free storage cannot serve: blocks are taken until the
    // break moves, then given back.
    constexpr size_t kBlockBytes = size_t{8} << 20;
    std::array<void*, 16> held{};
    const size_t most = std::min(held.size(), bytes / kBlockBytes + 2);
    const auto break_now = [] { return reinterpret_cast<uintptr_t>(sbrk(0)); };
    const uintptr_t before_break = break_now();
    size_t count = 0;
    while (count < most && break_now() == before_break) {
        held[count] = std::malloc(kBlockBytes);
        if (held[count] == nullptr) break;
        // (A compiler may leave out a request whose block is never used: this one counts as used.)
        __asm__ volatile("" : : "r"(held[count]) : "memory");
        ++count;
    }
    const uintptr_t after_break = break_now();
    while (count > 0) std::free(held[--count]);
    if (before_break == static_cast<uintptr_t>(-1) || after_break <= before_break) {
        put_heap_settings(before);
        return false;
    }
    ask_for_large_pages(reinterpret_cast<void*>(before_break), after_break - before_break);
    if (grown != nullptr) *grown = HeapRange{before_break, after_break};
    // (Set once the heap has grown, by blocks below the largest bound.)
    growing.mmap_threshold_bytes = static_cast<int>(std::min(largest_request, size_t{kLargestHeapRequest}));
    set_heap_settings(growing);
    return true;
#else
    (void)bytes;
    (void)largest_request;
    (void)grown;
    return false;
#endif
}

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

void ask_for_small_pages(void* begin, size_t bytes) {
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
    advise_whole_units(begin, bytes, page_size_bytes(), MADV_NOHUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}
