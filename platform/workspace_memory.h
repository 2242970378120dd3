// Workspace memory: the policy by which the storage the slicing stages keep from use to use takes memory
// from the system and gives it back. The stages ask these types; they never make page requests themselves.
//
// The policy is a set of speed tricks (platform/speed_tricks.h), each of which can be switched off on its own
// to measure what it gains (PLYVANDER_TRICKS_OFF):
//   rows_on_demand     the cut's row-wise grids (its seed vectors, key distance, owner bytes and sampling
//                      grid) hold memory only on the rows around the layers a worker cuts now (CutRowGrids
//                      in slicing/internal/cut_row_grids.h, which gives rows back through give_back_pages)
//   shared_heap_pools  a run's worker threads share the heap pools its WorkerHeap bounds (the unattended
//                      slicing run: one, with the thread that writes the G-code), and a desktop session's
//                      threads share the pools it bounds at its start (bound_process_heap_pools)
//   large_pages        the large arrays of a mesh being built (its records, the triangle soup, the welding
//                      table) ask for large pages before they are filled (prefer_large_pages): far fewer
//                      page faults
//   trim_before_run    before a run's threads start, the heap gives back the memory that opening the model
//                      freed (its read buffers, thumbnail and mesh-building tables), so that the run's peak
//                      does not stand on top of it (WorkerHeap)
//   prefetch           a loop over scattered lookups (the welding of a mesh's corners, the shell scans of
//                      the cut) asks for the memory of the lookups a few steps ahead of the one it makes
//                      (ReadAhead in platform/read_ahead.h), so that several are under way at once
//   release_read_soup  a large input read once from front to back (the triangle soup handed over to the
//                      welding) gives its pages back behind the reader as it goes (ReadOnceInput), so that it
//                      does not stand at its full size on top of the records it is turned into
//   release_unused     storage a slicing worker keeps from layer to layer, sized for its largest layer,
//                      holds memory only for about what its last layers used: the pages beyond that go back
//                      once the layers need a quarter less, and all of them before the storage is freed
//                      (KeptStorage; give_back_beyond, give_back_all), so that a worker on the small layers
//                      at a model's top, or one whose phase has ended, holds little (the cut's triangle
//                      lists and, at the end of the cut, all its grids). Storage that only the layers below
//                      those still to do read goes back as they are done (the cut's triangle bands:
//                      TriangleBands::forget_below)
//   large_page_heap    opening a model, or slicing it with a single worker, has the heap grow at once by a
//                      step of tens of megabytes on large pages (GrowingHeap, through
//                      grow_heap_on_large_pages): the storage filled for the first time there, from the
//                      mesh's tables to the cut's stored layers and the planning's grids, then costs a page
//                      fault per large page instead of one per small page. What the heap grows by beyond
//                      that step is on small pages, as without the trick. While a model opens, a table of
//                      a few megabytes or more that the heap's free storage cannot hold is mapped on its own
//                      instead of making the heap grow: the heap would keep it once freed, and the peak of
//                      a dense mesh would rise; an opening on several threads ends with the heap giving
//                      back what its other threads freed. A slicing run of several workers does not grow
//                      the heap (there the step raises the peak more than it saves), but keeps requests of
//                      up to a few megabytes in it and some free memory at its top. Every run under a limit
//                      of the address space or of private memory (platform/memory_limits.h) is left out:
//                      the step would take its room ahead of use. The heap's settings are put back as they
//                      were when the opening or the run ends
// A trick stays only while it gains at least 5 % in time or in peak memory somewhere. A trick switched off
// changes no result, only time and memory. Every page these types give back goes through give_back_pages
// under its trick, so that with every trick off none goes back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/page_memory.h"
#include "platform/speed_tricks.h"

// Storage of `bytes` at `begin` that is about to be filled for the first time: backed by large pages when
// it is large enough to gain from them (large_pages). Changes nothing but the time the filling takes.
void prefer_large_pages(void* begin, size_t bytes);
// The same for the capacity of a vector.
template <typename Vector>
void prefer_large_pages(Vector& vector) {
    prefer_large_pages(vector.data(), vector.capacity() * sizeof(*vector.data()));
}

// Room for `count` elements in `vector`, about to be filled for the first time by one thread: on large
// pages where it is large enough to gain from them.
template <typename Vector>
void reserve_for_filling(Vector& vector, size_t count) {
    vector.reserve(count);
    prefer_large_pages(vector);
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

// Gives the whole pages inside [begin, begin + bytes) back to the system when `trick` is on: the range
// stays usable, its contents undefined afterwards (zeros where pages went back; parts of pages at its ends
// keep their bytes). Nothing happens while the trick is off.
void give_back_pages(SpeedTrick trick, void* begin, size_t bytes);

// Gives back the pages of a vector's storage beyond its first `used` elements (release_unused): the capacity
// stays, the elements beyond `used` are undefined afterwards (zeros where the pages went back). For storage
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

// When storage kept for the largest of many uses, the last of which needed `used` elements, gives back
// what lies beyond: once the uses need a quarter less than the most they needed since it last did. Every
// request to give pages back makes each processor running one of the process's threads drop its cached
// page mappings, and uses of about the same size would take the pages back at once.
class FitToRecentUse {
  public:
    // The use just done needed `used` elements: true when the storage beyond them is to go back now.
    bool gives_back_after(size_t used) {
        most_since_given_back_ = std::max(most_since_given_back_, used);
        if (used >= most_since_given_back_ - most_since_given_back_ / 4) return false;
        most_since_given_back_ = used;
        return true;
    }

  private:
    size_t most_since_given_back_ = SIZE_MAX;
};

// The storage a worker keeps from one use to the next (the layers a cut worker cuts), each vector at the
// size of the largest use since it last grew, so that uses of about the same size take no fresh pages. Its
// owner names the vectors it keeps; this decides when their pages go back (release_unused): a fitted
// vector's pages beyond what its last uses needed once they need a quarter less (FitToRecentUse), and
// every vector's pages when this ends (its owner then frees storage that the heap would keep, and keep in
// memory). A vector's contents beyond its size are undefined after a use, its elements stay.
class KeptStorage {
  public:
    KeptStorage() = default;
    ~KeptStorage();
    KeptStorage(const KeptStorage&) = delete;
    KeptStorage& operator=(const KeptStorage&) = delete;

    // Keeps `vector` (a std::vector of plain values, which lives at least as long as this).
    template <typename Vector>
    void keep(Vector& vector) {
        add(&vector, &storage_of<Vector>, false);
    }
    // Keeps `vector` fitted to its uses: a use needs the most elements it held at any take_in_sizes() of
    // that use.
    template <typename Vector>
    void keep_fitted(Vector& vector) {
        add(&vector, &storage_of<Vector>, true);
    }
    // The fitted vectors' sizes now are needed by the use under way.
    void take_in_sizes();
    // The use under way has ended: a fitted vector whose uses have come to need a quarter less gives back
    // its pages beyond what this use needed.
    void use_ended();

  private:
    struct Storage {
        void* begin;
        size_t element_bytes, size, capacity;
    };
    template <typename Vector>
    static Storage storage_of(void* vector) {
        Vector& v = *static_cast<Vector*>(vector);
        return Storage{v.data(), sizeof(*v.data()), v.size(), v.capacity()};
    }
    using StorageOf = Storage (*)(void*);
    void add(void* vector, StorageOf storage, bool fitted);

    struct Kept {
        void* vector = nullptr;
        StorageOf storage = nullptr;
        bool fitted = false;
        size_t needed = 0;  // elements, by the use under way
        FitToRecentUse fit;
    };
    std::vector<Kept> kept_;
};

// Storage read once, from front to back, by a reader that no longer needs what it has passed
// (release_read_soup): the whole pages behind the reader go back to the system a few megabytes at a time. The
// storage stays usable (its owner frees it as before); what lies behind the reader is undefined (zeros)
// afterwards.
class ReadOnceInput {
  public:
    // [begin, begin + bytes); a null or empty range gives nothing back.
    ReadOnceInput(const void* begin, size_t bytes);
    // Everything before `at` (inside the range) has been read for the last time.
    void read_up_to(const void* at) {
        if (reinterpret_cast<uintptr_t>(at) >= next_) give_back_before(reinterpret_cast<uintptr_t>(at));
    }

  private:
    void give_back_before(uintptr_t at);

    uintptr_t given_back_ = 0;      // the storage before this has been given back
    uintptr_t next_ = UINTPTR_MAX;  // the next give-back is due once the reader has passed this
};

// The storage of a pass that reads an input once, from front to back, and fills records from front to back
// as it goes (the welding of a mesh from its triangle soup). An input that is the pass's to spend gives its
// pages back behind the reader (release_read_soup).
class OnePassStorage {
  public:
    OnePassStorage() = default;
    OnePassStorage(const OnePassStorage&) = delete;
    OnePassStorage& operator=(const OnePassStorage&) = delete;

    // Room for `count` elements in `vector`, one of the records.
    template <typename Vector>
    void reserve_record(Vector& vector, size_t count) {
        reserve_for_filling(vector, count);
    }
    // The input at [begin, begin + bytes) is the pass's to spend: what it has read goes back as it goes.
    void spend_input(const void* begin, size_t bytes) { input_ = ReadOnceInput(begin, bytes); }

    // Everything of the input before `at` has been read for the last time.
    void read_up_to(const void* at) { input_.read_up_to(at); }

  private:
    ReadOnceInput input_{nullptr, 0};
};

// Bounds the heap pools of the whole process (shared_heap_pools) before any thread starts. The C library
// fixes the bound the first time a thread needs a pool: in the desktop program the renderer's threads come
// long before the first slicing run, so a run's own bound would come too late, and the run's workers would
// spread their scratch over as many pools as there are threads, each pool keeping what it freed.
void bound_process_heap_pools(int pools);

// Gives the memory the heap holds free back to the system: for a program that waits for its user once a
// command that took much storage for a while (the opening of a model, say) has ended.
void give_back_idle_memory();

// What a growing heap serves.
enum class HeapUse {
    opening,  // a model being opened: its large tables do not make the heap grow
    slicing,  // a slicing run
};

// The heap while a model opens, on any number of threads, or while a single worker slices it
// (large_page_heap): at its making the heap grows at once by a step of tens of megabytes, on large pages,
// and keeps that much free at its top until its end. What it grows by beyond that step is backed by small
// pages as usual (the system makes each growth a mapping of its own, which the request for large pages
// does not reach). A slicing run of more than one worker does not grow the heap (there the step raises
// the peak more than it saves), but has it serve requests of up to a few megabytes and keep up to 64 MB
// free at its top while it lasts. After an opening of several threads the heap gives back what those
// threads freed. At its end the heap's settings are put back as they were at its making.
class GrowingHeap {
  public:
    GrowingHeap(int workers, HeapUse use);
    ~GrowingHeap();
    GrowingHeap(const GrowingHeap&) = delete;
    GrowingHeap& operator=(const GrowingHeap&) = delete;

  private:
    bool grown_ = false;
    bool changed_ = false;  // the heap's settings are this one's
    bool trim_at_end_ = false;
    HeapRange range_;      // where the heap grew
    HeapSettings before_;  // the heap's settings at the making
};

// The heap of a slicing run's worker threads. Made before the run's threads start, it has them share one
// heap pool with the calling thread (shared_heap_pools): the C library would give each thread a pool of
// its own, which keeps its own freed memory. It first has the heap give back the memory that is free in it
// (trim_before_run). Its heap is then a GrowingHeap (large_page_heap).
class WorkerHeap {
  public:
    explicit WorkerHeap(int workers);
    WorkerHeap(const WorkerHeap&) = delete;
    WorkerHeap& operator=(const WorkerHeap&) = delete;

  private:
    struct Trimmed {
        Trimmed();
    };
    Trimmed trimmed_;  // (first: a trim would give the growth back)
    GrowingHeap heap_;
};
