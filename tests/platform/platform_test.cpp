#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/c_locale_format.h"
#include "platform/clock.h"
#include "platform/memory_failure.h"
#include "platform/page_memory.h"
#include "platform/process_probes.h"
#include "platform/read_ahead.h"
#include "platform/speed_tricks.h"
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

// A task that runs out of memory, on a worker or on the caller: the step's other tasks have all returned
// (none is started after the failure) when `run` fails the same way on the calling thread, and the team
// serves the next step as before.
TEST(Threads, TaskTeamHandsAMemoryFailureToItsCaller) {
    for (const int threads : {1, 4}) {
        TaskTeam team(threads);
        for (const int failing : {0, 37}) {
            std::atomic<int> running{0}, started_after_failure{0};
            std::atomic<bool> failed{false};
            const bool completed = completes_within_memory([&] {
                team.run(64, [&](int i) {
                    if (failed) ++started_after_failure;
                    ++running;
                    if (i == failing) {
                        failed = true;
                        --running;
                        throw std::bad_alloc();
                    }
                    yield_thread();
                    --running;
                });
            });
            EXPECT_FALSE(completed) << threads << " " << failing;
            EXPECT_EQ(running.load(), 0) << "a task still ran when the failure came back";
            // Tasks claimed before the failure was seen may still run; on one thread none does.
            if (threads == 1) {
                EXPECT_EQ(started_after_failure.load(), 0);
            }
            std::atomic<int> sum{0};
            team.run(10, [&](int i) { sum += i; });
            EXPECT_EQ(sum.load(), 45);
        }
    }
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

// A thread the system will not start (a process limit: EAGAIN) leaves its object without a thread, saying
// why. A team makes do with the workers that started, down to the caller alone, and runs every task; lent,
// it serves the calls for the size it was asked for without trying to start threads again. The first
// failure's reason is kept until it is taken.
TEST(Threads, ThreadsTheSystemWillNotStartLeaveTheWorkToThoseThatDid) {
    {
        const ThreadStartLimit limit(1);
        Counter counter;
        Thread a(add_many, &counter);
        Thread b(add_many, &counter);
        EXPECT_TRUE(a.started());
        EXPECT_FALSE(b.started());
        EXPECT_EQ(b.start_error(), EAGAIN);
        EXPECT_FALSE(b.joinable());
        a.join();
        b.join();
        EXPECT_EQ(counter.value, 10000);
        EXPECT_EQ(take_thread_start_failure(), EAGAIN);
        EXPECT_EQ(take_thread_start_failure(), 0);
    }
    for (const int starts : {0, 1, 2}) {
        const ThreadStartLimit limit(starts);
        TaskTeam team(4);
        EXPECT_EQ(team.size(), starts + 1);
        EXPECT_EQ(team.asked(), 4);
        std::vector<std::atomic<int>> runs(64);
        team.run(64, [&](int i) { runs[static_cast<size_t>(i)]++; });
        for (int i = 0; i < 64; ++i) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << starts << " " << i;
        EXPECT_EQ(take_thread_start_failure(), EAGAIN) << starts;
        const TaskTeam::Loan loan(team);
        std::unique_ptr<TaskTeam> own;
        EXPECT_EQ(&task_team_for(4, own), &team);
        std::atomic<int> sum{0};
        run_tasks(4, 10, [&](int i) { sum += i; });
        EXPECT_EQ(sum.load(), 45);
        EXPECT_EQ(take_thread_start_failure(), 0) << starts << ": a start was tried again";
    }
}

// Under a real process limit (RLIMIT_NPROC, as `ulimit -u` sets it; root is exempt, so the child becomes
// another user first) no thread starts, and the reason is the system's EAGAIN, not a memory failure.
TEST(Threads, AProcessLimitRefusesThreadsWithItsReason) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(3);
        Counter counter;
        Thread thread(add_many, &counter);
        thread.join();
        if (thread.started() || thread.start_error() != EAGAIN) _exit(4);
        TaskTeam team(3);
        std::atomic<int> sum{0};
        team.run(10, [&](int i) { sum += i; });
        _exit(team.size() == 1 && sum.load() == 45 && take_thread_start_failure() == EAGAIN ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become another user to be held by the limit";
    EXPECT_EQ(WEXITSTATUS(status), 0);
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

// The formatter writes its own numbers for the plain conversions; every text must still be the C library's
// to the byte: exact halves rounded to even, signs of zero, not-a-number and infinity, widths, the longest
// fixed text of a double, and the formats it leaves to the C library (flags, %g, %x, %e).
TEST(CLocaleFormat, EveryTextIsTheCLibrarysOwn) {
    const double special[] = {0.0,    -0.0,        0.5,     1.5,       2.5,      -2.5,
                              0.125,  0.375,       1e-7,    -1e-7,     1e300,    -1.7976931348623157e308,
                              5e-324, 1800.0,      12.345,  0.05,      1.0 / 3,  2.675,
                              1e21,   123456789.5, -0.0005, 9.9999999, INFINITY, -INFINITY,
                              NAN};
    std::vector<double> values(std::begin(special), std::end(special));
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 3000; ++i) {  // random bit patterns, and random values at G-code sizes
        state = state * 6364136223846793005u + 1442695040888963407u;
        double value;
        std::memcpy(&value, &state, sizeof value);
        values.push_back(value);
        values.push_back(static_cast<double>(static_cast<int64_t>(state >> 20) % 40000000) / 8192.0 - 2000.0);
    }
    const char* const formats[] = {"%f",     "%1.1f", "%.3f", "%.0f",  "%.f",     "%12.2f", "%.99f",
                                   "%1.3fx", "%g",    "%e",   "%+.2f", "%-9.1f|", "%09.3f", "%% %f%%"};
    for (const char* format : formats) {
        for (const double value : values) {
            char expected[1024];
            std::snprintf(expected, sizeof expected, format, value);
            ASSERT_EQ(c_format(format, value), expected) << format << " of " << value;
        }
    }
    struct Row {
        std::string formatted;
        const char* expected;
    };
    const Row rows[] = {
        {c_format("%i|%d|%5i|%u|%ld|%lu", -7, 42, 3, 4000000000u, -9000000000L, 18000000000UL),
         "-7|42|    3|4000000000|-9000000000|18000000000"},
        {c_format("; '%s', %1.1f [feed mm/s]", "Perimeter", 37.25), "; 'Perimeter', 37.2 [feed mm/s]"},
        {c_format("[%6s][%c][%3c]", "ab", 'x', 'y'), "[    ab][x][  y]"},
        {c_format("%-6s|%05d|%x|%.3d", "ab", 42, 255, 7), "ab    |00042|ff|007"},
        // Conversions of several kinds in one text.
        {c_format("%d %s %.2f|%x|%g", 5, "ab", 0.125, 255, 0.5), "5 ab 0.12|ff|0.5"},
        {c_format("no conversion"), "no conversion"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.formatted, row.expected);
    // Text already there stays.
    std::string kept = "kept:";
    append_c_format(kept, "%d %x", 1, 15);
    EXPECT_EQ(kept, "kept:1 f");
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
}

TEST(PageMemory, TheHeapGivesBackTheFreeMemoryBetweenBlocksInUse) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' heap replaces the C library's";
#endif
    // 64 MB in blocks small enough for the heap itself, written, then all freed but every 64th block:
    // the blocks left in use keep the heap's end from shrinking, so only giving back the free memory
    // between them lowers the working set.
    constexpr size_t kBlock = 32 * 1024, kBlocks = 2048;
    std::vector<char*> blocks(kBlocks);
    for (char*& block : blocks) {
        block = static_cast<char*>(std::malloc(kBlock));
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, kBlock);
    }
    for (size_t k = 0; k < kBlocks; ++k) {
        if (k % 64 == 63) continue;
        std::free(blocks[k]);
        blocks[k] = nullptr;
    }
    const uint64_t before = working_set_bytes();
    release_free_heap();
    const uint64_t after = working_set_bytes();
    EXPECT_LT(after + 32 * 1024 * 1024, before) << before << " -> " << after;
    for (char* block : blocks) {
        if (block == nullptr) continue;
        EXPECT_EQ(block[0], 1);
        EXPECT_EQ(block[kBlock - 1], 1);
        std::free(block);
    }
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

TEST(SpeedTricks, TricksSwitchedOffAreReadFromTheirNames) {
    // The list the benchmark switch takes: names separated by commas or spaces, "all", unknown names
    // ignored; no list switches nothing off (and this test program runs with every trick on).
    struct Case {
        const char* names;
        uint32_t off;
    };
    const auto bit = [](SpeedTrick trick) { return static_cast<uint32_t>(trick); };
    for (const Case& c :
         {Case{nullptr, 0u}, Case{"", 0u}, Case{"rows_on_demand", bit(SpeedTrick::rows_on_demand)},
          Case{"shared_heap_pools,,rows_on_demand",
               bit(SpeedTrick::rows_on_demand) | bit(SpeedTrick::shared_heap_pools)},
          Case{"nonsense shared_heap_pools", bit(SpeedTrick::shared_heap_pools)},
          Case{"trim_before_run rows_on_demand",
               bit(SpeedTrick::trim_before_run) | bit(SpeedTrick::rows_on_demand)},
          Case{"large_pages,prefetch", bit(SpeedTrick::large_pages) | bit(SpeedTrick::prefetch)},
          Case{"prefetch", bit(SpeedTrick::prefetch)}, Case{"parallel_prefault", 0u},
          Case{"release_read_soup", bit(SpeedTrick::release_read_soup)},
          Case{"release_unused", bit(SpeedTrick::release_unused)},
          Case{"large_page_heap", bit(SpeedTrick::large_page_heap)},
          Case{"parallel_weld", bit(SpeedTrick::parallel_weld)}, Case{"rows", 0u}, Case{"all", ~0u}})
        EXPECT_EQ(speed_tricks_named(c.names), c.off) << (c.names ? c.names : "(none)");
    EXPECT_TRUE(speed_trick_on(SpeedTrick::rows_on_demand));
    EXPECT_TRUE(speed_trick_on(SpeedTrick::shared_heap_pools));
    EXPECT_TRUE(speed_trick_on(SpeedTrick::release_unused));
    EXPECT_TRUE(speed_trick_on(SpeedTrick::trim_before_run));
    EXPECT_TRUE(speed_trick_on(SpeedTrick::parallel_weld));
}

// The heap of a single slicing worker, or of a model opening on any number of threads, grows by its step at
// once, on large pages where the system has them, and that of several slicing workers does not; while a
// model opens, large tables stay outside it, and an opening of several threads gives the free top back as
// it ends; blocks keep their bytes; once the run's heap ends, the heap gives its free top back again. (The
// pools' bound is the one an earlier test set.)
TEST(WorkspaceMemory, TheHeapGrowsOnLargePagesWhileAModelOpensOrASingleWorkerSlices) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the sanitizers' heap replaces the C library's";
#else
    const auto break_now = [] { return reinterpret_cast<uintptr_t>(sbrk(0)); };
    const auto free_top = [] { return mallinfo2().keepcost; };
    // A block taken and freed at once (through a pointer the compiler cannot see through, which could
    // otherwise leave both out).
    void* (*volatile take)(size_t) = std::malloc;
    const auto take_and_free = [&](size_t bytes) { std::free(take(bytes)); };
    // The flags of the mapping holding `at`, from the system's list of this process's mappings.
    const auto flags_at = [](uintptr_t at) {
        std::FILE* maps = std::fopen("/proc/self/smaps", "r");
        std::string flags;
        bool inside = false;
        char line[512];
        while (maps && std::fgets(line, sizeof line, maps)) {
            unsigned long first = 0, end = 0;
            if (std::sscanf(line, "%lx-%lx ", &first, &end) == 2) {
                inside = at >= first && at < end;
            } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
                flags = line + 8;
                break;
            }
        }
        if (maps) std::fclose(maps);
        return flags;
    };
    constexpr size_t kStep = size_t{64} << 20;
    std::vector<std::vector<uint32_t>> blocks;
    blocks.reserve(300);  // (below the growth, where it cannot keep the top from going back)
    {
        const uintptr_t start = break_now();
        const WorkerHeap several(2);
        EXPECT_LE(break_now(), start);
        EXPECT_LT(free_top(), kStep);
    }
    {
        // While a model opens, a table of a few megabytes that the heap's free storage cannot hold is
        // mapped on its own (above the heap), where smaller storage makes the heap grow.
        const GrowingHeap opening(4, HeapUse::opening);
        EXPECT_GE(free_top(), kStep);
        void* const rest = take(free_top() - (size_t{1} << 20));
        void* const table = take(size_t{6} << 20);
        void* const record = take(size_t{3} << 20);
        EXPECT_GE(reinterpret_cast<uintptr_t>(table), break_now());
        EXPECT_LT(reinterpret_cast<uintptr_t>(record), break_now());
        std::free(record);
        std::free(table);
        std::free(rest);
    }
    EXPECT_LT(free_top(), size_t{32} << 20);
    uintptr_t grown = 0;
    {
        const WorkerHeap heap(1);
        grown = break_now();
        EXPECT_GE(free_top(), kStep);
        if (std::FILE* large = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
            std::fclose(large);
            EXPECT_NE(flags_at(grown - (size_t{8} << 20)).find(" hg"), std::string::npos);
        }
        for (uint32_t k = 0; k < 300; ++k) blocks.emplace_back(size_t{1000} * (k % 97 + 1), k);
        blocks.erase(blocks.begin() + 100, blocks.end());
        // While the run lasts, blocks freed leave the free top as it is.
        take_and_free(size_t{1} << 20);
        EXPECT_EQ(break_now(), grown);
    }
    for (const auto& block : blocks)
        ASSERT_TRUE(std::all_of(block.begin(), block.end(), [&](uint32_t v) { return v == block.front(); }));
    blocks.clear();
    // The next block freed at the top lets the heap give its free top back (a small one: the heap's
    // settings are back as they were, and a larger one may be mapped on its own).
    take_and_free(size_t{64} << 10);
    EXPECT_LT(free_top(), size_t{32} << 20);
    EXPECT_LT(break_now() + (size_t{32} << 20), grown);
#endif
}

// The heap's settings that an opening or a slicing run changes are put back as they were when it ends:
// a request that the opening would have had the heap grow for is mapped on its own again, as before it.
TEST(WorkspaceMemory, TheHeapSettingsComeBackWhenAnOpeningOrARunEnds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the sanitizers' heap replaces the C library's";
#else
    void* (*volatile take)(size_t) = std::malloc;
    const HeapSettings before = heap_settings();
    ASSERT_LT(before.mmap_threshold_bytes, 3 << 20);
    const HeapSettings changed = [] {
        const GrowingHeap opening(4, HeapUse::opening);
        return heap_settings();
    }();
    EXPECT_EQ(changed.mmap_threshold_bytes, 4 << 20);
    EXPECT_GE(changed.top_pad_bytes, 64 << 20);
    EXPECT_EQ(heap_settings(), before);
    for (const int workers : {1, 4}) {
        {
            const WorkerHeap heap(workers);
            EXPECT_EQ(heap_settings().mmap_threshold_bytes, workers == 1 ? 32 << 20 : 4 << 20);
        }
        EXPECT_EQ(heap_settings(), before) << workers;
    }
    // With no free storage left in the heap, the request is mapped on its own (above the heap).
    release_free_heap();
    void* const block = take(size_t{3} << 20);
    EXPECT_GE(reinterpret_cast<uintptr_t>(block), reinterpret_cast<uintptr_t>(sbrk(0)));
    std::free(block);
#endif
}

// Asking for large pages and making pages ready change no byte, with any number of threads, for ranges
// that start and end inside pages (and for empty and null ones); the memory stays usable.
TEST(WorkspaceMemory, LargePagesAndReadyPagesKeepEveryByte) {
    std::vector<uint8_t> bytes((size_t{20} << 20) + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    const std::vector<uint8_t> before = bytes;
    prefer_large_pages(bytes);
    ask_for_large_pages(nullptr, 4096);
    ask_for_large_pages(bytes.data() + 3, bytes.size() - 7);
    ASSERT_EQ(bytes, before);
    for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = 1;
    for (size_t i = 0; i < bytes.size(); i += 4096) ASSERT_EQ(bytes[i], 1) << i;
}

// Storage kept for the largest of many uses goes back only once the uses need a quarter less than the
// most they needed since it last went back; uses that grow never give anything back.
TEST(WorkspaceMemory, StorageKeptForTheLargestUseGoesBackOnceTheUsesNeedAQuarterLess) {
    FitToRecentUse fit;
    const struct {
        size_t used;
        bool gives_back;
    } uses[] = {{1000, true},  {1000, false}, {800, false}, {750, false}, {749, true},
                {2000, false}, {1500, false}, {1499, true}, {0, true},    {0, false}};
    for (const auto& use : uses) EXPECT_EQ(fit.gives_back_after(use.used), use.gives_back) << use.used;
}

// The storage of a pass that reads an input once and fills records as it goes: the records take their
// values as any storage does, and the input keeps every byte the reader has not passed (those behind it
// read as their old value or zero).
TEST(WorkspaceMemory, APassFillsItsRecordsWhileItsInputGoesBackBehindIt) {
    const size_t items = size_t{3} << 20;
    std::vector<uint8_t> input(items * 4);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i % 251 + 1);
    const std::vector<uint8_t> before = input;
    std::vector<uint32_t> records;
    std::vector<double> more_records;
    OnePassStorage storage;
    storage.reserve_record(records, items);
    storage.reserve_record(more_records, items / 2);
    storage.spend_input(input.data(), input.size());
    ASSERT_GE(records.capacity(), items);
    ASSERT_GE(more_records.capacity(), items / 2);
    for (size_t i = 0; i < items; ++i) {
        records.push_back(static_cast<uint32_t>(i * 7));
        if (i % 2 == 0) more_records.push_back(static_cast<double>(i));
        if (i % (items / 8) == 0) storage.read_up_to(input.data() + 4 * i);
    }
    for (size_t i = 0; i < items; ++i) ASSERT_EQ(records[i], static_cast<uint32_t>(i * 7)) << i;
    for (size_t i = 0; i < more_records.size(); ++i) ASSERT_EQ(more_records[i], static_cast<double>(2 * i));
    const size_t reader = 4 * (items - items / 8);  // where the reader was last said to be
    for (size_t i = 0; i < input.size(); ++i) {
        if (i >= reader)
            ASSERT_EQ(input[i], before[i]) << "byte " << i;
        else
            ASSERT_TRUE(input[i] == before[i] || input[i] == 0) << "byte " << i;
    }
}

// Reading ahead changes no value: hints about any storage (or none) do nothing else.
TEST(ReadAheadHints, ChangeNoValue) {
    const ReadAhead read_ahead;
    const double values[4] = {1.5, -2.25, 1e300, -0.0};
    read_ahead.soon(values);
    read_ahead.soon(nullptr);
    EXPECT_EQ(values[0], 1.5);
}

TEST(PageMemory, RangesGoBackOnlyTheirWholePages) {
    // Ranges each from inside one page to inside the page after next, with a null and an empty range among
    // them: every whole page of a range goes back (on Linux), and no byte outside the ranges changes.
    const size_t page = 4096, ranges = 150;
    std::vector<uint8_t> bytes((4 * ranges + 2) * page);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251 + 1);
    const std::vector<uint8_t> before = bytes;
    // The first whole page of the buffer: every range starts 100 bytes into a page.
    uint8_t* const base = bytes.data() + (page - reinterpret_cast<uintptr_t>(bytes.data()) % page);
    struct PageRange {
        void* begin;
        size_t bytes;
    };
    std::vector<PageRange> list;
    for (size_t k = 0; k < ranges; ++k) list.push_back({base + 4 * k * page + 100, 2 * page});
    list.insert(list.begin() + 70, PageRange{nullptr, page});
    list.insert(list.begin() + 3, PageRange{base, 0});
    for (const PageRange& range : list) release_pages(range.begin, range.bytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const ptrdiff_t at = bytes.data() + i - base;
        const bool in_range = at >= 0 && at % (4 * page) >= 100 && at % (4 * page) < 100 + 2 * page &&
                              static_cast<size_t>(at) < 4 * ranges * page;
        if (!in_range) {
            ASSERT_EQ(bytes[i], before[i]) << "byte " << i;
            continue;
        }
#if defined(__linux__)
        // The one whole page of the range reads zeros.
        if (at % (4 * page) >= static_cast<ptrdiff_t>(page) &&
            at % (4 * page) < static_cast<ptrdiff_t>(2 * page)) {
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
            continue;
        }
#endif
        ASSERT_TRUE(bytes[i] == before[i] || bytes[i] == 0) << "byte " << i;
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
