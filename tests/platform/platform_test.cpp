#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/c_locale_format.h"
#include "platform/clock.h"
#include "platform/page_memory.h"
#include "platform/process_probes.h"
#include "platform/threads.h"
#include "platform/user_interface.h"
#include "platform/workspace_memory.h"
#include "support/test_support.h"

namespace {

struct Counter {
    Mutex mutex;
    long value = 0;
};

void add_many(void* argument) {
    auto* counter = static_cast<Counter*>(argument);
    for (int i = 0; i < 10000; ++i) {
        MutexLock lock(counter->mutex);
        ++counter->value;
    }
}

}  // namespace

TEST(Threads, WorkersShareAMutexAndJoin) {
    Counter counter;
    {
        Thread a(add_many, &counter);
        Thread b(add_many, &counter);
        a.join();
        b.join();
        a.join();  // a second join is harmless
    }
    EXPECT_EQ(counter.value, 20000);
    EXPECT_GE(core_count(), 1u);
}

// The cores counted are those the process may run on: pinned to one (as `taskset -c 0` does), it
// counts one, whatever the machine has.
TEST(Threads, CoreCountFollowsTheProcessorAffinity) {
    unsigned pinned_count = 0;
    int cores_before = 0;
    {
        OneCoreAffinity one;
        ASSERT_TRUE(one.pinned());
        pinned_count = core_count();
        cores_before = one.cores_before();
    }
    EXPECT_EQ(pinned_count, 1u);
    EXPECT_EQ(core_count(), static_cast<unsigned>(cores_before));
}

// A team runs every task of every step exactly once, whatever its size and the number of tasks, and
// returns only when all of them are done; with one thread the tasks run in order on the caller.
TEST(Threads, TaskTeamRunsEveryTaskOnceInEveryStep) {
    for (const int threads : {1, 2, 3, 8}) {
        TaskTeam team(threads);
        EXPECT_EQ(team.size(), threads);
        for (const int count : {0, 1, 2, 7, 64, 257}) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
            std::vector<int> order;
            team.run(count, [&](int i) {
                runs[static_cast<size_t>(i)]++;
                if (threads == 1) order.push_back(i);
            });
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << threads << " " << i;
            if (threads == 1) {
                std::vector<int> ascending(static_cast<size_t>(count));
                for (int i = 0; i < count; ++i) ascending[static_cast<size_t>(i)] = i;
                EXPECT_EQ(order, ascending);
            }
        }
        // The caller's pause does not keep the tasks from being run.
        std::atomic<int> done{0};
        const int64_t start = processor_clock_ms();
        team.run(
            16, [&](int) { ++done; }, 2);
        EXPECT_EQ(done.load(), 16);
        EXPECT_GE(processor_clock_ms() - start, 2);
    }
    std::atomic<int> sum{0};
    run_tasks(8, 100, [&](int i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950);
}

// Many short steps back to back: workers that wake late for a step (it may be over, and the next one
// under way) never run a task twice, skip one, or run one of another step.
TEST(Threads, TaskTeamKeepsBackToBackStepsApart) {
    for (const int threads : {2, 8}) {
        TaskTeam team(threads);
        std::vector<std::atomic<int>> runs(16);
        for (int step = 0; step < 3000; ++step) {
            const int count = 1 + step % 11;
            for (auto& r : runs) r = 0;
            team.run(count, [&](int i) {
                if (i % 5 == 4) yield_thread();
                runs[static_cast<size_t>(i)]++;
            });
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(runs[static_cast<size_t>(i)].load(), i < count ? 1 : 0) << threads << " " << step;
        }
    }
}

// A lent team serves the lender's run_tasks and task_team_for calls of its size, and only those: a call
// for another size, from another thread, or from within one of its own tasks gets a team of its own.
TEST(Threads, LentTeamServesItsOwnSizeOnTheLendingThread) {
    TaskTeam team(4);
    std::unique_ptr<TaskTeam> own;
    EXPECT_NE(&task_team_for(4, own), &team);  // not lent yet
    {
        const TaskTeam::Loan loan(team);
        own.reset();
        EXPECT_EQ(&task_team_for(4, own), &team);
        EXPECT_EQ(own, nullptr);
        EXPECT_NE(&task_team_for(3, own), &team);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->size(), 3);

        // run_tasks runs on the lent team: the tasks the lending thread takes run inside the team's step.
        // The workers' tasks wait (a while at most) until the lender has taken one: trivial tasks would
        // otherwise all be gone before the lender looks for one, and the lender would take none.
        const std::thread::id lender = std::this_thread::get_id();
        int on_lender = 0, inside_step = 0;
        for (int call = 0; call < 20; ++call) {
            std::atomic<bool> lender_took{false};
            run_tasks(4, 64, [&](int) {
                if (std::this_thread::get_id() != lender) {
                    const int64_t give_up_ms = processor_clock_ms() + 2000;
                    while (!lender_took.load() && processor_clock_ms() < give_up_ms) yield_thread();
                    return;
                }
                lender_took = true;
                ++on_lender;
                if (team.running()) ++inside_step;
            });
        }
        EXPECT_GE(on_lender, 20);
        EXPECT_EQ(inside_step, on_lender);

        // Inside a step the team is busy: a nested call made by a task is served apart.
        std::atomic<int> nested{0};
        team.run(8, [&](int) {
            std::unique_ptr<TaskTeam> inner;
            if (&task_team_for(4, inner) != &team) ++nested;
            run_tasks(4, 3, [&](int) { ++nested; });
        });
        EXPECT_EQ(nested.load(), 8 * 4);
    }
    own.reset();
    EXPECT_NE(&task_team_for(4, own), &team);  // the loan has ended
}

TEST(Threads, MutexIsNotRecursive) {
    Mutex m;
    MutexLock lock(m);
    EXPECT_FALSE(m.try_lock());
    EXPECT_FALSE(m.try_lock_shared());
}

// Readers share the lock with each other, never with a holder of the whole lock.
TEST(Threads, ReadersShareAMutex) {
    Mutex m;
    {
        SharedLock reader(m);
        EXPECT_FALSE(m.try_lock());
        bool second_reader = false;
        std::pair<Mutex*, bool*> shared{&m, &second_reader};
        Thread other(
            [](void* argument) {
                auto* pair = static_cast<std::pair<Mutex*, bool*>*>(argument);
                if (pair->first->try_lock_shared()) {
                    *pair->second = true;
                    pair->first->unlock_shared();
                }
            },
            &shared);
        other.join();
        EXPECT_TRUE(second_reader);
    }
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

// Numbers written for files keep a full stop whatever locale the process runs in, and a text longer than
// any fixed buffer comes out whole.
TEST(CLocaleFormat, NumbersIgnoreTheProcessLocaleAndLongTextsComeOutWhole) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
    const std::string german = [] {
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 1.5);
        return std::string(text);
    }();
    const std::string formatted = c_format("X%.3f E%.5f", 12.5, -0.25);
    std::string appended = "G1 ";
    append_c_format(appended, "F%.1f", 1800.0);
    const std::string long_text(20000, 'x');
    const std::string whole = c_format("%s%.1f", long_text.c_str(), 0.5);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(german, "1,50");  // the locale was really in force
    EXPECT_EQ(formatted, "X12.500 E-0.25000");
    EXPECT_EQ(appended, "G1 F1800.0");
    EXPECT_EQ(whole, long_text + "0.5");
}

TEST(Clock, ProcessorClockIsMonotonicWallTime) {
    const int64_t t0 = processor_clock_ms();
    sleep_ms(30);
    const int64_t t1 = processor_clock_ms();
    EXPECT_GE(t1 - t0, 25);
    const double s0 = perf_seconds();
    sleep_ms(10);
    EXPECT_GT(perf_seconds() - s0, 0.005);
}

TEST(ProcessProbes, MemoryFiguresArePlausible) {
    const uint64_t rss = working_set_bytes();
    const uint64_t ram = total_physical_ram();
    EXPECT_GT(rss, 100u * 1024);
    EXPECT_GT(ram, rss);
}

TEST(PageMemory, ThreadsSharingBoundedHeapPoolsAllocateAndFreeSafely) {
    // Eight threads on two pools each fill and free many blocks; every block keeps what its thread wrote.
    // (The bound stays for the rest of this test program: the C library keeps it.)
    bound_heap_pools(2);
    std::atomic<int> wrong{0};
    auto work = [](void* argument) {
        auto& bad = *static_cast<std::atomic<int>*>(argument);
        std::vector<std::vector<uint32_t>> blocks;
        for (uint32_t i = 0; i < 2000; ++i) {
            blocks.emplace_back(16 + i % 200, i);
            if (i % 3 == 0) blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i % blocks.size()));
        }
        for (const auto& block : blocks)
            for (const uint32_t v : block)
                if (v != block.front()) ++bad;
    };
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < 8; ++t) threads.push_back(std::make_unique<Thread>(work, &wrong));
    for (auto& thread : threads) thread->join();
    EXPECT_EQ(wrong.load(), 0);
    release_free_memory();
}

TEST(PageMemory, ReleasedPagesStayUsableAndTheEndsKeepTheirBytes) {
    // Ten pages and a bit of bytes; the range given back starts and ends inside pages.
    const size_t page = 4096;
    std::vector<uint8_t> bytes(10 * page + 100, 0xAB);
    const size_t first = 100, count = 6 * page;
    release_pages(bytes.data() + first, count);
    release_pages(nullptr, page);  // nothing to give back
    release_pages(bytes.data(), 0);
    // Bytes outside the range are untouched; inside it, a byte is its old value or (where a whole page
    // went back) zero.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i < first || i >= first + count) {
            ASSERT_EQ(bytes[i], 0xAB) << "byte " << i;
        } else {
            ASSERT_TRUE(bytes[i] == 0xAB || bytes[i] == 0) << "byte " << i;
        }
    }
    // The range takes new values as any memory does.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7));
}

TEST(PageMemory, PagesReleasedTogetherGoBackAsThoseReleasedOneByOne) {
    // Ranges that start and end inside pages, back to back, whole pages, a null and an empty range, and
    // ranges of a second buffer: given back in one call, the bytes are those of each range given back on its
    // own (zero where a whole page went back, elsewhere the old bytes).
    const size_t page = 4096;
    auto filled = [&] {
        std::vector<uint8_t> bytes(40 * page + 100);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        return bytes;
    };
    std::vector<uint8_t> together = filled(), alone = filled(), together2 = filled(), alone2 = filled();
    auto ranges_of = [&](std::vector<uint8_t>& bytes, std::vector<uint8_t>& bytes2) {
        return std::vector<PageRange>{{bytes.data() + 100, 3 * page},
                                      {bytes.data() + 100 + 3 * page, 5 * page},
                                      {nullptr, page},
                                      {bytes.data() + 20 * page, 0},
                                      {bytes.data() + 24 * page, 4 * page},
                                      {bytes2.data() + 50, 10 * page},
                                      {bytes.data() + 35 * page + 9, 2 * page}};
    };
    const std::vector<PageRange> ranges = ranges_of(together, together2), plain = ranges_of(alone, alone2);
    for (const size_t count : {size_t{0}, size_t{1}, ranges.size()}) {
        release_page_ranges(std::span<const PageRange>(ranges.data(), count));
        for (size_t k = 0; k < count; ++k) release_pages(plain[k].begin, plain[k].bytes);
        ASSERT_EQ(together, alone) << count << " ranges";
        ASSERT_EQ(together2, alone2) << count << " ranges";
    }
    // The ranges take new values as any memory does.
    for (size_t i = 0; i < together.size(); ++i) together[i] = static_cast<uint8_t>(i * 5);
    for (size_t i = 0; i < together.size(); ++i) ASSERT_EQ(together[i], static_cast<uint8_t>(i * 5));
}

TEST(PageMemory, PagesBackedTogetherKeepTheirBytes) {
    // Ranges that start and end inside pages, share pages, lie in two buffers, or hold nothing: backed in
    // one call or one by one, every byte keeps its value, and the ranges take new values afterwards.
    const size_t page = 4096;
    std::vector<uint8_t> bytes(20 * page + 100), other(3 * page);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 11 + 3);
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 5 + 1);
    const std::vector<uint8_t> bytes_before = bytes, other_before = other;
    const std::vector<PageRange> ranges = {{bytes.data() + 100, 2 * page},
                                           {bytes.data() + 100 + 2 * page, 10},
                                           {nullptr, page},
                                           {bytes.data() + 9 * page, 0},
                                           {bytes.data() + 12 * page + 1, 7 * page},
                                           {other.data() + 7, 2 * page}};
    for (const size_t count : {size_t{0}, size_t{1}, ranges.size()}) {
        populate_page_ranges(std::span<const PageRange>(ranges.data(), count));
        ASSERT_EQ(bytes, bytes_before) << count << " ranges";
        ASSERT_EQ(other, other_before) << count << " ranges";
    }
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 3));
}

TEST(WorkspaceMemory, PopulatedPagesKeepTheirBytesAndReservedVectorsTheirElements) {
    // A range that starts and ends inside pages, over bytes already written, and one over fresh storage.
    const size_t page = 4096;
    std::vector<uint8_t> bytes(10 * page + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    populate_pages(bytes.data() + 100, 6 * page);
    populate_pages(nullptr, page);  // nothing to back
    populate_pages(bytes.data(), 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 13)) << "byte " << i;

    // Growing keeps the elements and the size; room already there is left as it is.
    std::vector<int> cells = {4, 5, 6};
    reserve_cells(cells, 100000);
    EXPECT_GE(cells.capacity(), 100000u);
    EXPECT_EQ(cells, (std::vector<int>{4, 5, 6}));
    const int* const storage = cells.data();
    reserve_cells(cells, 1000);
    EXPECT_EQ(cells.data(), storage);
    cells.assign(100000, 9);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), 9), 100000);
}

TEST(WorkspaceMemory, SpareStorageGoesBackBeyondWhatIsKept) {
    // A vector holding a tenth of its room, with nothing, a little and more than its storage kept: the
    // vector and its elements stay as they are whatever goes back.
    for (const size_t kept_bytes : {size_t{0}, size_t{1000}, size_t{1} << 20}) {
        std::vector<int32_t> scratch(100000, 7);
        scratch.resize(10000);
        const int32_t* data = scratch.data();
        const size_t capacity = scratch.capacity();
        give_back_spare(scratch, kept_bytes);
        EXPECT_EQ(scratch.data(), data);
        EXPECT_EQ(scratch.capacity(), capacity);
        ASSERT_EQ(scratch.size(), 10000u);
        for (const int32_t v : scratch) ASSERT_EQ(v, 7);
        // A batch names what went back.
        PageBatch batch;
        batch.add_spare(scratch, kept_bytes);
        const size_t keep = std::max<size_t>(15000, kept_bytes / sizeof(int32_t));
        if (keep <= capacity / 2) {
            ASSERT_EQ(batch.size(), 1u);
            EXPECT_EQ(batch.range(0).begin, scratch.data() + keep);
            EXPECT_EQ(batch.range(0).bytes, (capacity - keep) * sizeof(int32_t));
        } else {
            EXPECT_EQ(batch.size(), 0u);
        }
        // The storage beyond takes new elements as before.
        scratch.resize(100000, 3);
        for (size_t i = 10000; i < scratch.size(); ++i) ASSERT_EQ(scratch[i], 3);
    }
}

TEST(WorkspaceMemory, TricksSwitchedOffAreReadFromTheirNames) {
    // The list the benchmark switch takes: names separated by commas or spaces, "all", unknown names
    // ignored; no list switches nothing off (and this test program runs with every trick on).
    struct Case {
        const char* names;
        uint32_t off;
    };
    const auto bit = [](PageTrick trick) { return static_cast<uint32_t>(trick); };
    for (const Case& c :
         {Case{nullptr, 0u}, Case{"", 0u}, Case{"back", bit(PageTrick::back)},
          Case{"rows,large", bit(PageTrick::rows) | bit(PageTrick::large)},
          Case{"trim reserve,,pools", bit(PageTrick::trim) | bit(PageTrick::reserve) | bit(PageTrick::pools)},
          Case{"spare,nonsense,batch", bit(PageTrick::spare) | bit(PageTrick::batch)}, Case{"all", ~0u}})
        EXPECT_EQ(page_tricks_named(c.names), c.off) << (c.names ? c.names : "(none)");
    EXPECT_TRUE(page_trick_on(PageTrick::back));
    EXPECT_TRUE(page_trick_on(PageTrick::reserve));
}

TEST(WorkspaceMemory, BatchesKeepTheBytesTheyBackAndGiveBackWholePagesOnly) {
    // Ranges of two buffers, starting and ending inside pages, one empty and one null: backing them keeps
    // every byte; giving them back keeps every byte outside them and leaves the old byte or zero inside.
    const size_t page = 4096;
    std::vector<uint8_t> bytes(20 * page + 100), other(3 * page);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 11 + 3);
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 5 + 1);
    const std::vector<uint8_t> bytes_before = bytes, other_before = other;
    PageBatch batch;
    batch.add(bytes.data() + 100, 6 * page);
    batch.add(bytes.data() + 9 * page, 0);
    batch.add(nullptr, page);
    batch.add(other.data() + 7, 2 * page);
    ASSERT_EQ(batch.size(), 2u);
    batch.back();
    EXPECT_EQ(bytes, bytes_before);
    EXPECT_EQ(other, other_before);
    batch.give_back();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i < 100 || i >= 100 + 6 * page) {
            ASSERT_EQ(bytes[i], bytes_before[i]) << "byte " << i;
        } else {
            ASSERT_TRUE(bytes[i] == bytes_before[i] || bytes[i] == 0) << "byte " << i;
        }
    }
}

TEST(WorkspaceMemory, WorkerHeapTrimsBesideOtherWork) {
    // A trim started and finished, started twice, started and left to the heap's end, and done at once:
    // the heap stays usable throughout.
    {
        WorkerHeap heap(4);
        heap.start_trim();
        std::vector<std::vector<uint32_t>> blocks;
        for (uint32_t i = 0; i < 1000; ++i) blocks.emplace_back(100 + i, i);
        heap.finish_trim();
        heap.start_trim();
        heap.start_trim();
        heap.trim();
        for (uint32_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(blocks[i].back(), i);
        heap.start_trim();
    }
    release_free_memory();
}

TEST(WorkspaceMemory, LargeArraysHoldWhatPlainVectorsHold) {
    // Sizes below the large-page threshold, at it, between whole large pages and over several; each
    // vector is made, grown, copied, moved and shrunk as a plain vector beside it.
    const size_t least = kLeastLargePageBytes / sizeof(uint32_t);
    const size_t page = kLargePageBytes / sizeof(uint32_t);
    for (const size_t count : {size_t{0}, size_t{1}, least - 1, least, page, page + 1, 3 * page - 7}) {
        LargeArray<uint32_t> large(count);
        std::vector<uint32_t> plain(count);
        ASSERT_TRUE(std::equal(large.begin(), large.end(), plain.begin(), plain.end())) << count;
        for (size_t i = 0; i < count; ++i) large[i] = plain[i] = static_cast<uint32_t>(i * 2654435761u);
        if (count * sizeof(uint32_t) >= kLeastLargePageBytes) {
            // Large storage starts on a large page, where the system can back it with one.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(large.data()) % kLargePageBytes, 0u) << count;
        }
        large.insert(large.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(count / 2));
        plain.insert(plain.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(count / 2));
        const LargeArray<uint32_t> copy = large;
        LargeArray<uint32_t> moved = std::move(large);
        ASSERT_TRUE(std::equal(copy.begin(), copy.end(), plain.begin(), plain.end())) << count;
        ASSERT_TRUE(std::equal(moved.begin(), moved.end(), plain.begin(), plain.end())) << count;
        moved.resize(count / 3);
        moved.shrink_to_fit();
        plain.resize(count / 3);
        ASSERT_TRUE(std::equal(moved.begin(), moved.end(), plain.begin(), plain.end())) << count;
        LargeArray<uint32_t>().swap(moved);
        EXPECT_EQ(moved.capacity(), 0u);
    }
    // The raw storage: a null pointer goes back as nothing; storage of any size holds its bytes.
    free_large_pages(nullptr, kLeastLargePageBytes);
    for (const size_t bytes : {size_t{16}, kLeastLargePageBytes + 5, 2 * kLargePageBytes}) {
        auto* storage = static_cast<uint8_t*>(allocate_large_pages(bytes));
        for (size_t i = 0; i < bytes; ++i) storage[i] = static_cast<uint8_t>(i * 7);
        for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(storage[i], static_cast<uint8_t>(i * 7)) << bytes;
        free_large_pages(storage, bytes);
    }
}

TEST(UserInterface, ConsoleTakesDefaultAnswerWithoutBlocking) {
    ConsoleUserInterface console;
    testing::internal::CaptureStderr();
    const int answer = console.ask_choice("Continue?", {"Cancel", "Continue"}, 1);
    console.show_message(MessageKind::alert, "Something odd");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 1);
    EXPECT_NE(err.find("\"Continue\""), std::string::npos);
    EXPECT_NE(err.find("Something odd"), std::string::npos);
    auto progress = console.open_progress(ProgressStyle{});
    ASSERT_NE(progress, nullptr);
    progress->set_value(3);
}

TEST(UserInterface, RecordingInterfaceIsInstalledAndRemoved) {
    UserInterface* before = &user_interface();
    {
        RecordingUserInterface recording;
        EXPECT_EQ(&user_interface(), &recording);
        recording.scripted_answers = {2};
        show_alert("careful");
        EXPECT_EQ(user_interface().ask_choice("q", {"a", "b", "c"}, 0), 2);
        EXPECT_EQ(user_interface().ask_choice("q", {"a", "b"}, 1), 1);
        {
            auto window = user_interface().open_progress(ProgressStyle{"Loading :", "", 0, 10, 56, 88});
            window->set_value(5);
        }
        user_interface().process_events();
        ASSERT_EQ(recording.messages.size(), 1u);
        EXPECT_EQ(recording.message_kinds[0], MessageKind::alert);
        ASSERT_EQ(recording.progress_windows.size(), 1u);
        EXPECT_TRUE(recording.progress_windows[0].closed);
        EXPECT_EQ(recording.progress_windows[0].values, std::vector<double>{5});
        EXPECT_EQ(recording.events_processed, 1);
    }
    EXPECT_EQ(&user_interface(), before);
}

namespace {

struct LockProbe {
    std::atomic<bool> entered{false};
};

void take_toolkit_lock(void* argument) {
    auto* probe = static_cast<LockProbe*>(argument);
    ToolkitLock lock;
    probe->entered = true;
}

}  // namespace

// The headless stand-in of the toolkit lock is recursive for its holder and excludes every other thread
// until the holder has released it as often as it took it.
TEST(UserInterface, ToolkitLockIsRecursiveAndExcludesOtherThreads) {
    LockProbe probe;
    std::unique_ptr<Thread> other;
    {
        ToolkitLock outer;
        {
            ToolkitLock inner;  // would deadlock if the lock were not recursive
            other = std::make_unique<Thread>(take_toolkit_lock, &probe);
            sleep_ms(50);
            EXPECT_FALSE(probe.entered);
        }
        sleep_ms(50);
        EXPECT_FALSE(probe.entered) << "released after one of two takes";
    }
    other->join();
    EXPECT_TRUE(probe.entered);
}

// A guard unlocks the interface it locked, even when another is installed while it is held.
TEST(UserInterface, ToolkitLockReleasesTheInterfaceItLocked) {
    struct CountingInterface : ConsoleUserInterface {
        int depth = 0;
        void lock_toolkit() override { ++depth; }
        void unlock_toolkit() override { --depth; }
    } counting;
    UserInterface* previous = set_user_interface(&counting);
    {
        ToolkitLock lock;
        EXPECT_EQ(counting.depth, 1);
        set_user_interface(previous);
    }
    EXPECT_EQ(counting.depth, 0);
}

TEST(UserInterface, ConsoleCancelsPromptsAndChoosersAndSaysSo) {
    ConsoleUserInterface console;
    testing::internal::CaptureStderr();
    const std::optional<std::string> text = console.ask_text({"Password?", "secret", true});
    const std::vector<std::string> files =
        console.choose_files({FileChooserMode::save, "Save G-code", "G-code\t*.gcode", "/tmp", "part.gcode"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(text.has_value());
    EXPECT_TRUE(files.empty());
    EXPECT_NE(err.find("Password?"), std::string::npos);
    EXPECT_NE(err.find("Save G-code"), std::string::npos);
    EXPECT_NE(err.find("cancelled"), std::string::npos);
}

TEST(UserInterface, RecordingAnswersPromptsAndChoosersFromItsScripts) {
    RecordingUserInterface recording;
    recording.scripted_texts = {std::string("Fine"), std::nullopt};
    recording.scripted_files = {{"/a.stl", "/b.stl"}, {}};
    UserInterface& ui = user_interface();
    EXPECT_EQ(ui.ask_text({"Name?", "", false}), std::optional<std::string>("Fine"));
    EXPECT_EQ(ui.ask_text({"Again?", "x", false}), std::nullopt);
    EXPECT_EQ(ui.ask_text({"Script used up", "", false}), std::nullopt);
    const std::vector<std::string> two{"/a.stl", "/b.stl"};
    EXPECT_EQ(ui.choose_files({FileChooserMode::open_many, "Open", "", "", ""}), two);
    EXPECT_TRUE(ui.choose_files({FileChooserMode::folder, "Folder", "", "", ""}).empty());
    EXPECT_TRUE(ui.choose_files({FileChooserMode::open_one, "Used up", "", "", ""}).empty());
    ASSERT_EQ(recording.text_prompts.size(), 3u);
    EXPECT_EQ(recording.text_prompts[1].initial_text, "x");
    ASSERT_EQ(recording.file_requests.size(), 3u);
    EXPECT_EQ(recording.file_requests[1].mode, FileChooserMode::folder);
}
