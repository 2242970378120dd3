// Workspace memory: the storage that the slicing stages keep from use to use (a worker's grids and lists,
// reused layer after layer, and the large arrays made once per run), and the policy by which that storage
// takes memory from the system and gives it back. The stages ask these types and functions; they never
// make page requests themselves.
//
// The policy is a set of page tricks, each of which can be switched off on its own to measure what it
// gains (the environment variable PLYVANDER_PAGE_TRICKS_OFF, read here and nowhere else):
//   back     storage about to be written throughout is backed in one request when it grows, instead of a
//            fault per page at the first write (reserve_cells, PageBatch::back)
//   spare    storage kept from use to use gives back the pages that lie far beyond its use (give_back_spare,
//            PageBatch::add_spare)
//   rows     the cut's row-wise grids hold memory only on the rows around the layers a worker cuts now
//            (CutRowGrids in slicing/internal/cut_row_grids.h)
//   large    arrays of a megabyte and more live on large pages (LargeArray)
//   batch    several ranges are backed or given back in one request where the system takes that
//   pools    a run's worker threads share a few heap pools (WorkerHeap)
//   trim     the heap gives its free memory back after the cut, beside the support map, and after
//            planning (WorkerHeap)
//   reserve  the planning workspaces take their storage from the heap the cut has just freed
//            (reserve_layer_workspace in slicing/layer_planner.h)
// A trick switched off changes no result, only time and memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

struct PageRange;  // platform/page_memory.h
class Thread;      // platform/threads.h

enum class PageTrick : uint32_t {
    back = 1u << 0,
    spare = 1u << 1,
    rows = 1u << 2,
    large = 1u << 3,
    batch = 1u << 4,
    pools = 1u << 5,
    trim = 1u << 6,
    reserve = 1u << 7,
};

// Whether `trick` is on: every one is, unless PLYVANDER_PAGE_TRICKS_OFF names it (the names above,
// separated by commas or spaces; "all" for every trick; unknown names are ignored). Read once per process.
bool page_trick_on(PageTrick trick);

// The tricks that are off for the list `names` (as PLYVANDER_PAGE_TRICKS_OFF takes it), a bit per trick.
uint32_t page_tricks_named(const char* names);

// Has the pages of [begin, begin + bytes) backed at once, for storage about to be written throughout
// ("back"; nothing when it is off). Contents stay as they are.
void back_storage(void* begin, size_t bytes);

// Gives a scratch grid, kept from use to use, room for `count` cells, for a caller about to write them all:
// when that takes new storage, the pages of the cells from its current size up to `count` are backed at
// once (see back_storage). Cells and size stay as they are.
template <class T>
void reserve_cells(std::vector<T>& grid, size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (grid.capacity() >= count) return;
    const size_t kept = grid.size();
    grid.reserve(count);
    back_storage(grid.data() + kept, (count - kept) * sizeof(T));
}

// Ranges of workspace storage that are backed, or given back to the system, together: each request to give
// pages back interrupts every processor that runs one of the process's threads, so one request for all
// the ranges costs less than one per range ("batch").
class PageBatch {
  public:
    static constexpr size_t kMostRanges = 16;

    // Adds [begin, begin + bytes); an empty range adds nothing. At most kMostRanges ranges.
    void add(void* begin, size_t bytes);
    // Adds the spare storage of a scratch vector kept from use to use ("spare"; nothing when it is off):
    // when the vector holds less than a third of what it can, its storage beyond half as much again as it
    // holds (or beyond its first `kept_bytes`, when more). The vector itself is unchanged (storage beyond
    // its size holds no elements; writing there later gets fresh pages).
    template <class T>
    void add_spare(std::vector<T>& scratch, size_t kept_bytes = 0) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!page_trick_on(PageTrick::spare)) return;
        const size_t keep = std::max(scratch.size() + scratch.size() / 2, kept_bytes / sizeof(T));
        if (scratch.capacity() / 2 < keep) return;
        add(scratch.data() + keep, (scratch.capacity() - keep) * sizeof(T));
    }
    // Has every range backed at once ("back"; nothing when it is off), with the pages that hold the ranges'
    // first and last bytes: contents stay as they are.
    void back() const;
    // Gives the whole pages inside every range back to the system (the ranges' contents are undefined
    // afterwards; parts of pages at their ends stay as they are).
    void give_back() const;

    struct Range {
        void* begin;
        size_t bytes;
    };
    size_t size() const { return count_; }
    const Range& range(size_t k) const { return ranges_[k]; }

  private:
    // The ranges as the page requests take them (`out` holds kMostRanges); returns their number.
    size_t page_ranges(PageRange* out) const;

    Range ranges_[kMostRanges];
    size_t count_ = 0;
};

// PageBatch::add_spare for one vector, given back at once.
template <class T>
void give_back_spare(std::vector<T>& scratch, size_t kept_bytes = 0) {
    PageBatch batch;
    batch.add_spare(scratch, kept_bytes);
    batch.give_back();
}

// Storage for one array that is made and filled at once: from a megabyte on, a mapping of its own on large
// pages ("large"), so that filling it takes a fault per 2 MB instead of one per 4 KB page; otherwise (and
// for smaller arrays) the heap. Contents undefined; throws std::bad_alloc when no storage is left.
void* allocate_array_storage(size_t bytes);
// Gives back storage from allocate_array_storage(bytes) (the same byte count); nullptr is ignored.
void free_array_storage(void* storage, size_t bytes);
// Backs the array storage [begin, begin + bytes) at once ("back"; nothing when it is off), on up to
// `threads` threads a large page each, so that its fresh pages come from several cores' free pages at once.
void back_array_storage(void* begin, size_t bytes, int threads);

template <class T>
class LargeArrayAllocator {
  public:
    using value_type = T;
    LargeArrayAllocator() = default;
    template <class U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}
    T* allocate(size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_array_storage(count * sizeof(T)));
    }
    void deallocate(T* storage, size_t count) noexcept { free_array_storage(storage, count * sizeof(T)); }
    template <class U>
    bool operator==(const LargeArrayAllocator<U>&) const noexcept {
        return true;
    }
};

// A vector of many plain values that is filled once after it is made (and so takes all its pages at once).
template <class T>
using LargeArray = std::vector<T, LargeArrayAllocator<T>>;

// Gives `array` room for `count` elements and backs the fresh storage on up to `threads` threads (see
// back_array_storage). Elements and size stay as they are.
template <class T>
void reserve_backed(LargeArray<T>& array, size_t count, int threads) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (array.capacity() >= count) return;
    const size_t kept = array.size();
    array.reserve(count);
    back_array_storage(array.data() + kept, (count - kept) * sizeof(T), threads);
}

// The heap of a slicing run's worker threads. Made before the run's threads start, it has them share a few
// heap pools ("pools"): the C library would give each thread a pool of its own, which keeps its own freed
// memory. After a phase whose workers have freed their storage, the heap's free memory goes back to the
// system ("trim"; with it off, the heap stays as it is): on a thread of its own from start_trim until
// finish_trim (or the heap's end), while the next phase runs on this one, or at once with trim.
class WorkerHeap {
  public:
    explicit WorkerHeap(int pools);
    ~WorkerHeap();
    WorkerHeap(const WorkerHeap&) = delete;
    WorkerHeap& operator=(const WorkerHeap&) = delete;

    void start_trim();
    void finish_trim();
    void trim();

  private:
    std::unique_ptr<Thread> trimming_;
};
