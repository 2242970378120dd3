#include "platform/workspace_memory.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/page_memory.h"
#include "platform/threads.h"

namespace {

struct TrickName {
    const char* name;
    PageTrick trick;
};
constexpr TrickName kTrickNames[] = {
    {"back", PageTrick::back},   {"spare", PageTrick::spare},     {"rows", PageTrick::rows},
    {"large", PageTrick::large}, {"batch", PageTrick::batch},     {"pools", PageTrick::pools},
    {"trim", PageTrick::trim},   {"reserve", PageTrick::reserve},
};

// The tricks switched off for this process (a bit per trick).
uint32_t tricks_off() {
    static const uint32_t off = page_tricks_named(std::getenv("PLYVANDER_PAGE_TRICKS_OFF"));
    return off;
}

}  // namespace

uint32_t page_tricks_named(const char* names) {
    if (names == nullptr) return 0;
    uint32_t off = 0;
    const std::string list = names;
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = std::min(list.find_first_of(", ", at), list.size());
        const std::string name = list.substr(at, end - at);
        at = end + 1;
        if (name == "all") off = ~uint32_t{0};
        for (const TrickName& known : kTrickNames)
            if (name == known.name) off |= static_cast<uint32_t>(known.trick);
    }
    return off;
}

bool page_trick_on(PageTrick trick) {
    return (tricks_off() & static_cast<uint32_t>(trick)) == 0;
}

void back_storage(void* begin, size_t bytes) {
    if (page_trick_on(PageTrick::back)) populate_pages(begin, bytes);
}

void PageBatch::add(void* begin, size_t bytes) {
    if (begin == nullptr || bytes == 0) return;
    if (count_ < kMostRanges) ranges_[count_++] = Range{begin, bytes};
}

size_t PageBatch::page_ranges(PageRange* out) const {
    for (size_t k = 0; k < count_; ++k) out[k] = PageRange{ranges_[k].begin, ranges_[k].bytes};
    return count_;
}

void PageBatch::back() const {
    if (!page_trick_on(PageTrick::back) || count_ == 0) return;
    PageRange ranges[kMostRanges];
    const size_t n = page_ranges(ranges);
    if (page_trick_on(PageTrick::batch)) {
        populate_page_ranges(std::span<const PageRange>(ranges, n));
        return;
    }
    for (size_t k = 0; k < n; ++k) populate_page_ranges(std::span<const PageRange>(ranges + k, 1));
}

void PageBatch::give_back() const {
    if (count_ == 0) return;
    PageRange ranges[kMostRanges];
    const size_t n = page_ranges(ranges);
    if (page_trick_on(PageTrick::batch)) {
        release_page_ranges(std::span<const PageRange>(ranges, n));
        return;
    }
    for (size_t k = 0; k < n; ++k) release_pages(ranges[k].begin, ranges[k].bytes);
}

void* allocate_array_storage(size_t bytes) {
    if (page_trick_on(PageTrick::large)) return allocate_large_pages(bytes);
    return ::operator new(bytes);
}

void free_array_storage(void* storage, size_t bytes) {
    if (page_trick_on(PageTrick::large)) {
        free_large_pages(storage, bytes);
        return;
    }
    ::operator delete(storage);
}

void back_array_storage(void* begin, size_t bytes, int threads) {
    if (!page_trick_on(PageTrick::back) || begin == nullptr || bytes == 0) return;
    const int parts = static_cast<int>((bytes + kLargePageBytes - 1) / kLargePageBytes);
    run_tasks(threads, parts, [&](int part) {
        const size_t at = static_cast<size_t>(part) * kLargePageBytes;
        populate_pages(static_cast<char*>(begin) + at, std::min(kLargePageBytes, bytes - at));
    });
}

WorkerHeap::WorkerHeap(int pools) {
    if (page_trick_on(PageTrick::pools)) bound_heap_pools(pools);
}

WorkerHeap::~WorkerHeap() {
    finish_trim();
}

void WorkerHeap::start_trim() {
    if (trimming_ || !page_trick_on(PageTrick::trim)) return;
    trimming_ = std::make_unique<Thread>([](void*) { release_free_memory(); }, nullptr);
}

void WorkerHeap::finish_trim() {
    if (!trimming_) return;
    trimming_->join();
    trimming_.reset();
}

void WorkerHeap::trim() {
    finish_trim();
    if (page_trick_on(PageTrick::trim)) release_free_memory();
}
