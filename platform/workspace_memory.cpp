#include "platform/workspace_memory.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/memory_limits.h"
#include "platform/page_memory.h"

void prefer_large_pages(void* begin, size_t bytes) {
    // Below a few large pages the few faults saved are not worth a request.
    constexpr size_t kSmallestBytes = size_t{8} << 20;
    if (bytes >= kSmallestBytes && speed_trick_on(SpeedTrick::large_pages)) ask_for_large_pages(begin, bytes);
}

void give_back_pages(SpeedTrick trick, void* begin, size_t bytes) {
    if (begin != nullptr && bytes > 0 && speed_trick_on(trick)) release_pages(begin, bytes);
}

void give_back_beyond_bytes(void* begin, size_t used_bytes, size_t capacity_bytes) {
    // (A range of less than a page holds no whole page.)
    if (begin == nullptr || capacity_bytes <= used_bytes) return;
    give_back_pages(SpeedTrick::release_unused, static_cast<char*>(begin) + used_bytes,
                    capacity_bytes - used_bytes);
}

KeptStorage::~KeptStorage() {
    for (const Kept& kept : kept_) {
        const Storage storage = kept.storage(kept.vector);
        give_back_beyond_bytes(storage.begin, 0, storage.capacity * storage.element_bytes);
    }
}

void KeptStorage::add(void* vector, StorageOf storage, bool fitted) {
    Kept kept;
    kept.vector = vector;
    kept.storage = storage;
    kept.fitted = fitted;
    kept_.push_back(kept);
}

void KeptStorage::take_in_sizes() {
    for (Kept& kept : kept_)
        if (kept.fitted) kept.needed = std::max(kept.needed, kept.storage(kept.vector).size);
}

void KeptStorage::use_ended() {
    for (Kept& kept : kept_) {
        if (!kept.fitted) continue;
        const size_t needed = std::exchange(kept.needed, 0);
        if (!kept.fit.gives_back_after(needed)) continue;
        const Storage storage = kept.storage(kept.vector);
        // (The elements held stay, whatever the use said it needed.)
        give_back_beyond_bytes(storage.begin, std::max(needed, storage.size) * storage.element_bytes,
                               storage.capacity * storage.element_bytes);
    }
}

// The pages behind a reader go back a few megabytes at a time: each request costs a system call and
// splits no more large pages than needed.
constexpr uintptr_t kReadOnceStepBytes = uintptr_t{4} << 20;

ReadOnceInput::ReadOnceInput(const void* begin, size_t bytes) {
    if (begin == nullptr || bytes == 0 || !speed_trick_on(SpeedTrick::release_read_soup)) return;
    given_back_ = reinterpret_cast<uintptr_t>(begin);
    next_ = given_back_ + kReadOnceStepBytes;
}

void ReadOnceInput::give_back_before(uintptr_t at) {
    give_back_pages(SpeedTrick::release_read_soup, reinterpret_cast<void*>(given_back_), at - given_back_);
    // The page `at` lies in is given back with the next step (release_pages keeps parts of pages).
    given_back_ = at - at % page_size_bytes();
    next_ = at + kReadOnceStepBytes;
}

void give_back_idle_memory() {
    release_free_heap();
}

void bound_process_heap_pools(int pools) {
    if (speed_trick_on(SpeedTrick::shared_heap_pools)) bound_heap_pools(pools);
}

// How far a growing heap grows at a time: room for a few steps of the cut and planning of a large part,
// untouched (and so not resident) until used.
constexpr size_t kGrowingHeapStepBytes = size_t{64} << 20;
// The largest request that makes the heap grow while a model opens (larger tables are mapped on their own
// and go back when freed) and while a single worker slices it.
constexpr size_t kOpeningHeapLargestRequest = size_t{4} << 20;
constexpr size_t kSlicingHeapLargestRequest = size_t{32} << 20;

namespace {

// The heap's settings while several workers slice: requests up to the opening's largest make the heap
// grow, and up to 64 MB free at its top stay (twice the most the C library slides its own bound to). With
// the C library's starting settings every request of more than 128 KB that the heap's free storage cannot
// serve would be mapped on its own, its pages coming anew each time: the boat on eight workers took 14 %
// more page faults and some 15 % more processor time.
HeapSettings several_workers_heap() {
    HeapSettings settings;
    settings.trim_threshold_bytes = 64 << 20;
    settings.mmap_threshold_bytes = static_cast<int>(kOpeningHeapLargestRequest);
    return settings;
}

}  // namespace

GrowingHeap::GrowingHeap(int workers, HeapUse use)
    : trim_at_end_(use == HeapUse::opening && workers > 1), before_(heap_settings()) {
    if (!speed_trick_on(SpeedTrick::large_page_heap)) return;
    // Under a limit of the address space or of private memory, the step would take room ahead of its use
    // that the work itself may need (a request the heap cannot grow for fails when the step does not fit).
    if (reservations_limited()) return;
    if (use == HeapUse::slicing && workers != 1) {
        put_heap_settings(several_workers_heap());
        changed_ = true;
        return;
    }
    grown_ = grow_heap_on_large_pages(
        kGrowingHeapStepBytes,
        use == HeapUse::opening ? kOpeningHeapLargestRequest : kSlicingHeapLargestRequest, &range_);
    changed_ = grown_;
}

GrowingHeap::~GrowingHeap() {
    if (changed_) put_heap_settings(before_);
    if (!grown_) return;
    // The opening's other threads kept what they freed in heap pools of their own: it goes back, and what
    // stays free where the heap grew is backed by small pages from now on.
    if (trim_at_end_) {
        release_free_heap();
        if (range_.end > range_.first)
            ask_for_small_pages(reinterpret_cast<void*>(range_.first), range_.end - range_.first);
    }
}

// The heap pools a slicing run's worker threads share: a pool per worker would keep each worker's freed
// scratch apart (about 4 MB more at the peak of eight cut workers on the boat). One pool, the calling
// thread's, serves them all: what the cut and the planning free (their workspaces, the grids of the layers
// planned) then serves the next stage wherever it runs, the paths and the G-code writer on the calling
// thread included (with pools of their own, the writer's memory came on top: about 10 MB more at the peak
// of the boat on two workers). The workers allocate little enough that one pool serves them without
// waiting (the boat on eight workers takes no longer).
constexpr int kWorkerHeapPools = 1;

WorkerHeap::Trimmed::Trimmed() {
    if (speed_trick_on(SpeedTrick::trim_before_run)) release_free_heap();
    bound_process_heap_pools(kWorkerHeapPools);
}

WorkerHeap::WorkerHeap(int workers) : heap_(workers, HeapUse::slicing) {}
