// Process probes: a high-resolution seconds clock and the memory figures of this process and machine.
// None of them fails visibly: when the operating system cannot be asked, they return 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PLYVANDER_ASK_PROCESSOR 1
#include <cpuid.h>
#endif

// Monotonic time in seconds with sub-microsecond resolution; only differences of two readings mean anything.
double perf_seconds();

// Resident set size of this process in bytes (the working set), read from /proc/self/statm; 0 if unreadable.
uint64_t working_set_bytes();

// Total physical memory of the machine in bytes (sysconf); 0 if unknown. A 32-bit build saturates at
// 4 GiB - 1 bytes.
uint64_t total_physical_ram();

// Hands the memory the heap holds free back to the operating system where the C library can (after a
// phase whose worker threads have ended, so their scratch does not linger in the working set).
void release_free_memory();

// Whether the processor runs the 256-bit integer vector instructions (AVX2), and whether it also converts
// between single and half precision in vectors (F16C). Asked once; false where the processor cannot be
// asked (callers then take their plain paths, which give the same results). Inline: vector code asks
// between blocks of work.
inline bool processor_has_avx2() {
#if defined(PLYVANDER_ASK_PROCESSOR)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

inline bool processor_has_avx2_f16c() {
#if defined(PLYVANDER_ASK_PROCESSOR)
    // F16C: bit 29 of ECX in the processor's feature leaf 1.
    static const bool has = [] {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        return processor_has_avx2() && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 29)) != 0;
    }();
    return has;
#else
    return false;
#endif
}

// Lets threads share at most `pools` heap pools (values below 1 count as 1) where the C library would give
// each thread a pool of its own: each pool keeps its own freed memory, so eight workers with a pool each
// hold several megabytes more than a few shared pools. Pools that exist already stay, and the C library
// may fix the bound the first time it needs a new pool after the call (later calls then change nothing).
void bound_heap_pools(int pools);

// Gives the whole memory pages inside [begin, begin + bytes) back to the operating system where it can
// (Linux), keeping the range usable: its contents are undefined afterwards (zeros where the pages went
// back), so the caller writes before it reads there again. Parts of pages at either end stay as they are.
void release_pages(void* begin, size_t bytes);

// A memory range for release_page_ranges.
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

// Gives `cells` room for `count` elements; when that takes new storage, the pages its elements from the
// current size up to `count` will occupy are backed at once (populate_pages), for a caller about to write
// them all. Elements and size are unchanged.
template <class T>
void reserve_populated(std::vector<T>& cells, size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (cells.capacity() >= count) return;
    const size_t kept = cells.size();
    cells.reserve(count);
    populate_pages(cells.data() + kept, (count - kept) * sizeof(T));
}

// The storage release_spare_storage(scratch, kept_bytes) gives back (none when it gives back nothing), for a
// caller that gives it back together with other ranges (release_page_ranges).
template <class T>
PageRange spare_storage(std::vector<T>& scratch, size_t kept_bytes = 0) {
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t keep = std::max(scratch.size() + scratch.size() / 2, kept_bytes / sizeof(T));
    if (scratch.capacity() / 2 < keep) return {};
    return {scratch.data() + keep, (scratch.capacity() - keep) * sizeof(T)};
}

// For a scratch vector of plain values whose storage is kept from use to use (and so takes the size of the
// largest use): when it holds less than a third of what it can, gives back the pages of its storage beyond
// half as much again as it holds (or beyond its first `kept_bytes`, when more), so that a like-sized next
// use needs no new pages. The vector itself is unchanged (storage beyond its size holds no elements;
// writing there later gets fresh pages).
template <class T>
void release_spare_storage(std::vector<T>& scratch, size_t kept_bytes = 0) {
    const PageRange spare = spare_storage(scratch, kept_bytes);
    release_pages(spare.begin, spare.bytes);
}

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

// A standard allocator taking its storage from allocate_large_pages, for a vector of many plain values
// that is filled once after it is made (and so takes all its pages at once).
template <class T>
class LargePageAllocator {
  public:
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_large_pages(count * sizeof(T)));
    }
    void deallocate(T* storage, size_t count) noexcept { free_large_pages(storage, count * sizeof(T)); }
    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using LargePageVector = std::vector<T, LargePageAllocator<T>>;
