#include "platform/page_memory.h"

#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/syscall.h>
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
#include <mutex>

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

#if defined(__linux__) && defined(SYS_process_madvise) && defined(SYS_pidfd_open)
namespace {

// A descriptor of this very process for requests about its own memory, opened on first use (and anew in a
// child that a fork made, whose inherited one names its parent); -1 where the system gives none.
int own_process_descriptor() {
    static std::mutex mutex;
    static int descriptor = -1;
    static pid_t opened_for = 0;
    const pid_t self = getpid();
    const std::lock_guard lock(mutex);
    if (opened_for != self) {
        opened_for = self;
        // (A process descriptor is closed on exec by itself.)
        descriptor = static_cast<int>(syscall(SYS_pidfd_open, self, 0));
    }
    return descriptor;
}

}  // namespace
#endif

void release_page_ranges(const PageRange* ranges, size_t count) {
#if defined(__linux__) && defined(SYS_process_madvise) && defined(SYS_pidfd_open)
    // The whole pages of each range; at most this many ranges go in one request.
    constexpr size_t kMostInRequest = 64;
    static std::atomic<bool> refused{false};
    const uintptr_t page = page_size_bytes();
    while (count > 0 && page > 0) {
        iovec pages[kMostInRequest];
        size_t used = 0, taken = 0, total = 0;
        for (; taken < count && used < kMostInRequest; ++taken) {
            const iovec whole = whole_units(ranges[taken].begin, ranges[taken].bytes, page);
            if (whole.iov_len == 0) continue;
            pages[used++] = whole;
            total += whole.iov_len;
        }
        // A system that refuses the request (and is not asked again), or takes only part of it, gets the
        // ranges one at a time (giving a page back twice changes nothing).
        const int self = used > 1 && !refused.load(std::memory_order_relaxed) ? own_process_descriptor() : -1;
        const long given = self < 0 ? -1 : syscall(SYS_process_madvise, self, pages, used, MADV_DONTNEED, 0);
        if (given < 0 && self >= 0) refused.store(true, std::memory_order_relaxed);
        if (given != static_cast<long>(total)) {
            for (size_t k = 0; k < used; ++k) madvise(pages[k].iov_base, pages[k].iov_len, MADV_DONTNEED);
        }
        ranges += taken;
        count -= taken;
    }
#else
    for (size_t k = 0; k < count; ++k) release_pages(ranges[k].begin, ranges[k].bytes);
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
