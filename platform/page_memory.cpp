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
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

void release_free_memory() {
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

#if !defined(MADV_POPULATE_WRITE)
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and nothing happens
#endif

// The memory pages of [begin, begin + bytes) that advice is given about: the whole pages inside it (parts of
// pages at either end left out), or with `outward` every page that holds a byte of it. Empty for none.
iovec pages_of(const void* begin, size_t bytes, bool outward) {
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0 || begin == nullptr || bytes == 0) return iovec{nullptr, 0};
    const uintptr_t page = static_cast<uintptr_t>(page_size);
    const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = outward ? start / page * page : (start + page - 1) / page * page;
    const uintptr_t end = outward ? (start + bytes + page - 1) / page * page : (start + bytes) / page * page;
    return end > first ? iovec{reinterpret_cast<void*>(first), end - first} : iovec{nullptr, 0};
}

// Gives `advice` about the whole memory pages inside [begin, begin + bytes); parts of pages at either end
// are left out.
void advise_whole_pages(void* begin, size_t bytes, int advice) {
    const iovec pages = pages_of(begin, bytes, false);
    if (pages.iov_len > 0) madvise(pages.iov_base, pages.iov_len, advice);
}

// Whether the system took a request of several ranges, for giving pages back and for backing them (each
// cleared for good the first time it does not).
std::atomic<bool> several_released{true}, several_populated{true};

// `advice` about the pages of every range (see pages_of) in one process_madvise request; false (nothing done
// for sure) when the system does not take it.
bool advise_in_one_request(std::span<const PageRange> ranges, int advice, bool outward,
                           std::atomic<bool>& taken) {
#if defined(SYS_process_madvise)
    // The calling thread, whose memory is the process's, without a descriptor to open and keep (Linux
    // 6.14 and later).
    constexpr int kThisThread = -10000;
    constexpr size_t kMostRanges = 16;
    if (ranges.size() > kMostRanges || !taken.load(std::memory_order_relaxed)) return false;
    iovec pages[kMostRanges];
    size_t n = 0, bytes = 0;
    for (const PageRange& range : ranges) {
        const iovec range_pages = pages_of(range.begin, range.bytes, outward);
        if (range_pages.iov_len == 0) continue;
        pages[n++] = range_pages;
        bytes += range_pages.iov_len;
    }
    if (n == 0) return true;
    const long done = syscall(SYS_process_madvise, kThisThread, pages, n, advice, 0u);
    if (done == static_cast<long>(bytes)) return true;
    if (done < 0 && (errno == ENOSYS || errno == EBADF || errno == EINVAL || errno == EPERM))
        taken.store(false, std::memory_order_relaxed);
    return false;
#else
    (void)ranges;
    (void)advice;
    (void)outward;
    (void)taken;
    return false;
#endif
}

}  // namespace
#endif

void populate_pages(void* begin, size_t bytes) {
#if defined(__linux__)
    advise_whole_pages(begin, bytes, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}

void release_pages(void* begin, size_t bytes) {
#if defined(__linux__)
    advise_whole_pages(begin, bytes, MADV_DONTNEED);
#else
    (void)begin;
    (void)bytes;
#endif
}

void release_page_ranges(std::span<const PageRange> ranges) {
#if defined(__linux__)
    if (ranges.size() > 1 && advise_in_one_request(ranges, MADV_DONTNEED, false, several_released)) return;
#endif
    // (Again range by range after a request that did not go through in full: giving back twice changes
    // nothing.)
    for (const PageRange& range : ranges) release_pages(range.begin, range.bytes);
}

void populate_page_ranges(std::span<const PageRange> ranges) {
#if defined(__linux__)
    if (ranges.size() > 1 && advise_in_one_request(ranges, MADV_POPULATE_WRITE, true, several_populated))
        return;
    for (const PageRange& range : ranges) {
        const iovec pages = pages_of(range.begin, range.bytes, true);
        if (pages.iov_len > 0) madvise(pages.iov_base, pages.iov_len, MADV_POPULATE_WRITE);
    }
#else
    (void)ranges;
#endif
}

void* allocate_large_pages(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLeastLargePageBytes) {
        if (bytes > SIZE_MAX - 2 * kLargePageBytes) throw std::bad_alloc();
        // The mapping is made one large page longer than needed, and cut to a range that starts on a large
        // page boundary: only whole, aligned large pages can be backed as such.
        const size_t size = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
        const size_t mapped = size + kLargePageBytes;
        void* const block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        const uintptr_t aligned = (start + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
        if (aligned > start) munmap(block, aligned - start);
        const uintptr_t end = start + mapped;
        if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
    return ::operator new(bytes);
}

void free_large_pages(void* storage, size_t bytes) {
    if (storage == nullptr) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLeastLargePageBytes) {
        munmap(storage, (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes);
        return;
    }
#endif
    ::operator delete(storage);
}
