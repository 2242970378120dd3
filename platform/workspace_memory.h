// Workspace memory: the policy by which the storage the slicing stages keep from use to use takes memory
// from the system and gives it back. The stages ask these types; they never make page requests themselves.
//
// The policy is a set of page tricks, each of which can be switched off on its own to measure what it
// gains (the environment variable PLYVANDER_PAGE_TRICKS_OFF, read here and nowhere else; bench/page_tricks.sh
// runs the program with each off in turn):
//   rows     the cut's row-wise grids (its seed vectors, key distance, owner bytes and sampling grid) hold
//            memory only on the rows around the layers a worker cuts now (CutRowGrids in
//            slicing/internal/cut_row_grids.h, which gives rows back through PageBatch)
//   pools    a run's worker threads share the heap pools its WorkerHeap bounds (the unattended slicing
//            run: one, with the thread that writes the G-code), and a desktop session's threads share the
//            pools it bounds at its start (bound_process_heap_pools)
//   large    the large arrays of a mesh being built (its records, the triangle soup, the welding table)
//            ask for large pages before they are filled (prefer_large_pages): far fewer page faults
//   populate the records of a mesh being built have their pages made ready by all the opening's threads,
//            a step at a time just ahead of the one thread that fills them (PageBatch::populate_share)
//   trim     before a run's threads start, the heap gives back the memory that opening the model freed
//            (its read buffers, thumbnail and mesh-building tables), so that the run's peak does not stand
//            on top of it (WorkerHeap)
//   ahead    a loop over scattered lookups (the welding of a mesh's corners) asks for the memory of the
//            lookups a few steps ahead of the one it makes (read_soon), so that several are under way at once
//   spent    a large input read once from front to back (the triangle soup handed over to the welding)
//            gives its pages back behind the reader as it goes (SpentPages), so that it does not stand at
//            its full size on top of the records it is turned into
//   fit      storage a slicing worker keeps from layer to layer, sized for its largest layer, holds memory
//            only for about what its last layers used: the pages beyond that go back once the layers need
//            a quarter less, and all of them before the storage is freed (give_back_beyond, give_back_all),
//            so that a worker on the small layers at a model's top, or one whose phase has ended, holds
//            little (the cut's triangle lists and, at the end of the cut, all its grids)
//   together the ranges a batch gives back at one time go to the system in one request
//            (PageBatch::give_back, through release_page_ranges): each request stops every processor
//            running one of the process's threads, so a cut worker giving back rows of its five grids
//            stops the others once instead of five times
//   heap     opening a model, or slicing it with a single worker, has the heap grow in steps of tens of
//            megabytes, each on large pages (GrowingHeap, through grow_heap_on_large_pages): the
//            storage filled for the first time, from the mesh's tables to the cut's stored layers and the
//            planning's grids, then costs a page fault per large page instead of one per small page. While
//            a model opens, a table of a few megabytes or more that the heap's free storage cannot hold is
//            mapped on its own instead of making the heap grow: the heap would keep it once freed, and
//            the peak of a dense mesh would rise; an opening on several threads ends with the heap giving
//            back what its other threads freed. A slicing run of several workers is left out: there the
//            steps raise the peak more than they save. So is every run under a limit of the address space
//            or of private memory (platform/memory_limits.h): the steps would take its room ahead of use
// A trick stays only while it gains at least 5 % in time or in peak memory on the boat or a tall part at 1
// or 8 cores. A trick switched off changes no result, only time and memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/page_memory.h"

enum class PageTrick : uint32_t {
    rows = 1u << 0,
    pools = 1u << 1,
    trim = 1u << 2,
    large = 1u << 3,
    populate = 1u << 4,
    ahead = 1u << 5,
    spent = 1u << 6,
    fit = 1u << 7,
    together = 1u << 8,
    heap = 1u << 9,
};

// Whether `trick` is on: every one is, unless PLYVANDER_PAGE_TRICKS_OFF names it (the names above,
// separated by commas or spaces; "all" for every trick; unknown names are ignored). Read once per process.
bool page_trick_on(PageTrick trick);

// The tricks that are off for the list `names` (as PLYVANDER_PAGE_TRICKS_OFF takes it), a bit per trick.
uint32_t page_tricks_named(const char* names);

// Storage of `bytes` at `begin` that is about to be filled for the first time: backed by large pages when
// it is large enough to gain from them ("large"). Changes nothing but the time the filling takes.
void prefer_large_pages(void* begin, size_t bytes);
// The same for the capacity of a vector.
template <typename Vector>
void prefer_large_pages(Vector& vector) {
    prefer_large_pages(vector.data(), vector.capacity() * sizeof(*vector.data()));
}

// The storage at `at` is read soon: the processor is asked to bring its cache line in meanwhile, so that a
// loop over scattered lookups can have several under way at once ("ahead"). A hint only: it changes no
// result.
inline void read_soon(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
    static const bool ahead = page_trick_on(PageTrick::ahead);
    if (!ahead) return;
    __builtin_prefetch(at);
    // An empty statement the compiler must keep: a function of hints alone would count as one without any
    // effect, and the calls of its callers would be left out.
    __asm__ volatile("" : : "r"(at));
#else
    (void)at;
#endif
}

// An allocator whose vectors take their size without a write: elements added without a value are left as
// the storage holds them (fresh pages read as zeros until written) when they are plain values (trivially
// copyable), and are default-initialised otherwise. For tables filled whole before they are read, whose
// clearing on one thread would be a pause of its own.
template <typename T>
struct UnwrittenAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnwrittenAllocator<U>;
    };
    UnwrittenAllocator() = default;
    template <typename U>
    UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* at) noexcept {
        if constexpr (!std::is_trivially_copyable_v<U>) ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Values>
    void construct(U* at, Values&&... values) {
        ::new (static_cast<void*>(at)) U(std::forward<Values>(values)...);
    }
};

// Gives back the pages of a vector's storage beyond its first `used` elements ("fit"): the capacity stays,
// the elements beyond `used` are undefined afterwards (zeros where the pages went back). For storage
// kept for the largest of many uses when the use just done needed only `used` elements.
void give_back_beyond_bytes(void* begin, size_t used_bytes, size_t capacity_bytes);
template <typename Vector>
void give_back_beyond(Vector& vector, size_t used) {
    const size_t element = sizeof(*vector.data());
    give_back_beyond_bytes(vector.data(), std::min(used, vector.capacity()) * element,
                           vector.capacity() * element);
}
// The same for all of a vector's storage, whose contents are not read again: done before storage that
// the heap would keep (and keep in memory) is freed.
template <typename Vector>
void give_back_all(Vector& vector) {
    give_back_beyond(vector, 0);
}

// Ranges of workspace storage to be given back to the system together.
class PageBatch {
  public:
    static constexpr size_t kMostRanges = 16;

    // Adds [begin, begin + bytes); an empty range adds nothing. At most kMostRanges ranges.
    void add(void* begin, size_t bytes);
    // Gives the whole pages inside every range back to the system (the ranges' contents are undefined
    // afterwards; parts of pages at their ends stay as they are).
    void give_back() const;
    // Makes the pages of every range present now, shared among `threads` threads ("populate"; nothing with
    // one thread): storage one thread is about to fill for the first time then finds its pages in place,
    // whose zeroing by the system is the larger part of filling it. Changes nothing but the time.
    void populate(int threads) const;
    // The same for the share [from, to) of every range (fractions of its length, 0 to 1): storage that is
    // filled from front to back, every range at about the same pace, is readied a step at a time just
    // ahead of its filling, so that its pages are not held long before they are written.
    void populate_share(int threads, double from, double to) const;
    // Adds the capacity of a vector (its storage, used or not).
    template <typename Vector>
    void add_capacity(Vector& vector) {
        add(vector.data(), vector.capacity() * sizeof(*vector.data()));
    }

    using Range = PageRange;
    size_t size() const { return count_; }
    const Range& range(size_t k) const { return ranges_[k]; }

  private:
    Range ranges_[kMostRanges];
    size_t count_ = 0;
};

// Storage read once, from front to back, by a reader that no longer needs what it has passed ("spent"):
// the whole pages behind the reader go back to the system a few megabytes at a time. The storage stays
// usable (its owner frees it as before); what lies behind the reader is undefined (zeros) afterwards.
class SpentPages {
  public:
    // [begin, begin + bytes); a null or empty range gives nothing back.
    SpentPages(const void* begin, size_t bytes);
    // Everything before `at` (inside the range) has been read for the last time.
    void read_up_to(const void* at) {
        if (reinterpret_cast<uintptr_t>(at) >= next_) give_back_before(reinterpret_cast<uintptr_t>(at));
    }

  private:
    void give_back_before(uintptr_t at);

    uintptr_t given_back_ = 0;      // the storage before this has been given back
    uintptr_t next_ = UINTPTR_MAX;  // the next give-back is due once the reader has passed this
};

// Bounds the heap pools of the whole process ("pools") before any thread starts. The C library fixes the
// bound the first time a thread needs a pool: in the desktop program the renderer's threads come long
// before the first slicing run, so a run's own bound would come too late, and the run's workers would
// spread their scratch over as many pools as there are threads, each pool keeping what it freed.
void bound_process_heap_pools(int pools);

// What a growing heap serves.
enum class HeapUse {
    opening,  // a model being opened: its large tables do not make the heap grow
    slicing,  // a slicing run
};

// The heap while a model opens, on any number of threads, or while a single worker slices it ("heap"):
// from its making to its end the heap grows in steps of tens of megabytes, each on large pages. A slicing
// run of more than one worker leaves the heap as it is (there the steps raise the peak more than they
// save). After an opening of several threads the heap gives back what those threads freed.
class GrowingHeap {
  public:
    GrowingHeap(int workers, HeapUse use);
    ~GrowingHeap();
    GrowingHeap(const GrowingHeap&) = delete;
    GrowingHeap& operator=(const GrowingHeap&) = delete;

  private:
    bool grown_ = false;
    bool trim_at_end_ = false;
    HeapRange range_;  // where the heap grew
};

// The heap of a slicing run's worker threads. Made before the run's threads start, it has them share a few
// heap pools ("pools"): the C library would give each thread a pool of its own, which keeps its own freed
// memory. It first has the heap give back the memory that is free in it ("trim"). A run of a single worker
// then has the heap grow on large pages until the run ends ("heap").
class WorkerHeap {
  public:
    WorkerHeap(int pools, int workers);
    WorkerHeap(const WorkerHeap&) = delete;
    WorkerHeap& operator=(const WorkerHeap&) = delete;

  private:
    struct Trimmed {
        explicit Trimmed(int pools);
    };
    Trimmed trimmed_;  // (first: a trim would give the growth back)
    GrowingHeap heap_;
};
