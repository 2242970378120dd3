// Memory given back to the system by the workspace types: a page that a speed trick gives back really goes
// back (on Linux a whole page given back reads zero) and nothing goes back while its trick is off; no byte
// outside what is given back changes. The suite GivingPagesBack holds with any trick off: it also runs with
// every trick off (PLYVANDER_TRICKS_OFF=all; see plyvander_tricks_off_tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/page_memory.h"
#include "platform/speed_tricks.h"
#include "platform/workspace_memory.h"

namespace {

// A byte that is never zero, different from its neighbours.
uint8_t filler(size_t i) {
    return static_cast<uint8_t>(i % 251 + 1);
}

// Whether a page given back reads zero afterwards on this system (elsewhere nothing goes back).
#if defined(__linux__)
constexpr bool kGivenBackReadsZero = true;
#else
constexpr bool kGivenBackReadsZero = false;
#endif

// Checks the `bytes` bytes at `at` (filled by `filler` from `before_index` on) after [first, end) of them
// may have gone back: outside that range every byte is as filled; inside, every byte of a whole page reads
// zero when `given_back` (on Linux), and every other byte is as filled.
testing::AssertionResult given_back_exactly(const uint8_t* at, size_t bytes, size_t first, size_t end,
                                            bool given_back) {
    const size_t page = page_size_bytes();
    for (size_t i = 0; i < bytes; ++i) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(at + i);
        const uintptr_t page_start = address - address % page;
        const bool whole_page_inside = page_start >= reinterpret_cast<uintptr_t>(at + first) &&
                                       page_start + page <= reinterpret_cast<uintptr_t>(at + end);
        const uint8_t expected = given_back && kGivenBackReadsZero && whole_page_inside ? 0 : filler(i);
        if (at[i] != expected)
            return testing::AssertionFailure() << "byte " << i << " is " << int(at[i]) << ", not "
                                               << int(expected) << " (range " << first << ".." << end << ")";
    }
    return testing::AssertionSuccess();
}

// Every trick, with its name.
struct NamedTrick {
    SpeedTrick trick;
    const char* name;
};
constexpr NamedTrick kTricks[] = {
    {SpeedTrick::rows_on_demand, "rows_on_demand"},
    {SpeedTrick::shared_heap_pools, "shared_heap_pools"},
    {SpeedTrick::trim_before_run, "trim_before_run"},
    {SpeedTrick::large_pages, "large_pages"},
    {SpeedTrick::prefetch, "prefetch"},
    {SpeedTrick::release_read_soup, "release_read_soup"},
    {SpeedTrick::release_unused, "release_unused"},
    {SpeedTrick::large_page_heap, "large_page_heap"},
    {SpeedTrick::parallel_weld, "parallel_weld"},
};

// A range that starts and ends inside pages gives back its whole pages, in one request, where its trick
// is on, and nothing (no request) where it is off; null and empty ranges give back nothing.
TEST(GivingPagesBack, ARangeGoesBackWhereItsTrickIsOn) {
    const size_t page = page_size_bytes();
    std::vector<uint8_t> bytes(12 * page + 100);
    for (const NamedTrick& named : kTricks) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = filler(i);
        const bool on = speed_trick_on(named.trick);
        const uint64_t requests = give_back_requests();
        give_back_pages(named.trick, bytes.data() + 100, 6 * page);
        give_back_pages(named.trick, nullptr, page);
        give_back_pages(named.trick, bytes.data() + 3 * page, 0);
        EXPECT_EQ(give_back_requests() - requests, on && kGivenBackReadsZero ? 1u : 0u) << named.name;
        EXPECT_TRUE(given_back_exactly(bytes.data(), bytes.size(), 100, 100 + 6 * page, on)) << named.name;
        // What went back takes new values as any memory does.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7)) << i;
    }
}

// A vector's storage beyond the elements in use goes back (release_unused): the elements and the capacity
// stay; with the trick off every byte stays.
TEST(GivingPagesBack, StorageBeyondTheElementsInUseGoesBackUnderReleaseUnused) {
    const bool on = speed_trick_on(SpeedTrick::release_unused);
    std::vector<uint8_t> values((size_t{3} << 20) + 7);
    const size_t capacity = values.capacity();
    for (const size_t used : {values.size() + 5, values.size() - 1, size_t{1000}, size_t{4097}, size_t{0}}) {
        for (size_t i = 0; i < values.size(); ++i) values[i] = filler(i);
        give_back_beyond(values, used);
        EXPECT_EQ(values.capacity(), capacity);
        EXPECT_TRUE(given_back_exactly(values.data(), values.size(), std::min(used, values.size()),
                                       values.size(), on));
    }
    for (size_t i = 0; i < values.size(); ++i) values[i] = filler(i);
    give_back_all(values);
    EXPECT_TRUE(given_back_exactly(values.data(), values.size(), 0, values.size(), on));
    std::vector<float> empty;
    give_back_all(empty);  // nothing to give back
    EXPECT_TRUE(empty.empty());
}

// An input read once gives back the pages behind its reader a few megabytes at a time (release_read_soup),
// never the bytes at or past the reader nor before the input.
TEST(GivingPagesBack, AnInputReadOnceGoesBackBehindTheReaderUnderReleaseReadSoup) {
    const bool on = speed_trick_on(SpeedTrick::release_read_soup);
    const size_t start = 100;
    std::vector<uint8_t> bytes((size_t{10} << 20) + 300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = filler(i);
    ReadOnceInput spent(bytes.data() + start, bytes.size() - start);
    // (The first give-back comes once the reader is a step in, and then reaches up to it.)
    spent.read_up_to(bytes.data() + (size_t{1} << 20));
    EXPECT_TRUE(given_back_exactly(bytes.data(), bytes.size(), start, start, on));
    const size_t reader = (size_t{9} << 20) + 11;
    spent.read_up_to(bytes.data() + reader);
    EXPECT_TRUE(given_back_exactly(bytes.data(), bytes.size(), start, reader, on));
    // A null range gives nothing back.
    const uint64_t requests = give_back_requests();
    ReadOnceInput none(nullptr, 0);
    none.read_up_to(bytes.data() + bytes.size());
    EXPECT_EQ(give_back_requests(), requests);
}

// Storage kept from use to use (release_unused): a fitted vector gives back its pages beyond what a use
// needed (the most it held when the use looked) once the uses need a quarter less than the most they
// needed since it last gave back, and never while they grow; a vector kept whole gives back nothing until
// the storage ends, when every kept vector's pages go back.
TEST(GivingPagesBack, KeptStorageFitsToItsUsesAndGoesBackWhenItEnds) {
    const bool on = speed_trick_on(SpeedTrick::release_unused);
    const size_t page = 4096, most = 1024 * page;
    std::vector<uint8_t> fitted, whole(most);
    fitted.reserve(most);
    for (size_t i = 0; i < most; ++i) whole[i] = filler(i);
    {
        KeptStorage kept;
        kept.keep_fitted(fitted);
        kept.keep(whole);
        // In pages: the size when the use looked, the size it ends with, and whether it gives back.
        const struct {
            size_t looked, ends;
            bool gives_back;
        } uses[] = {{1000, 1000, true}, {1000, 1000, false}, {800, 800, false}, {750, 10, false},
                    {749, 749, true},   {1024, 10, false},   {767, 767, true},  {767, 0, false},
                    {0, 0, true},       {0, 0, false}};
        for (const auto& use : uses) {
            fitted.assign(most, 0);
            for (size_t i = 0; i < most; ++i) fitted[i] = filler(i);
            fitted.resize(use.looked * page);
            kept.take_in_sizes();
            fitted.resize(use.ends * page);
            kept.use_ended();
            EXPECT_TRUE(
                given_back_exactly(fitted.data(), most, use.looked * page, most, on && use.gives_back))
                << use.looked;
            EXPECT_TRUE(given_back_exactly(whole.data(), most, 0, 0, false)) << use.looked;
        }
        fitted.assign(most, 0);
        for (size_t i = 0; i < most; ++i) fitted[i] = filler(i);
    }
    EXPECT_TRUE(given_back_exactly(fitted.data(), most, 0, most, on));
    EXPECT_TRUE(given_back_exactly(whole.data(), most, 0, most, on));
}

}  // namespace
