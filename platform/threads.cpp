#include "platform/threads.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "platform/memory_failure.h"
#include "platform/memory_limits.h"

namespace {

// The first failed start's error number since `take_thread_start_failure` last took it; 0 for none.
std::atomic<int> first_start_failure{0};

void note_start_failure(int error) {
    int none = 0;
    first_start_failure.compare_exchange_strong(none, error);
}

// The test limit the environment sets: a whole number of starts from 0 up, else none (-1).
int start_limit_from_environment() {
    const char* text = std::getenv("PLYVANDER_TEST_THREAD_STARTS");
    if (text == nullptr || *text < '0' || *text > '9') return -1;
    char* end = nullptr;
    errno = 0;
    const long starts = std::strtol(text, &end, 10);
    return *end == '\0' && errno == 0 && starts <= INT_MAX ? static_cast<int>(starts) : -1;
}

// The starts the test limit still lets through; below 0 when there is no limit.
std::atomic<int>& starts_left() {
    static std::atomic<int> left{start_limit_from_environment()};
    return left;
}

// Whether the test limit lets one more thread start, counting it when it does.
bool test_limit_lets_start() {
    std::atomic<int>& left = starts_left();
    int now = left.load();
    for (;;) {
        if (now < 0) return true;
        if (now == 0) return false;
        if (left.compare_exchange_weak(now, now - 1)) return true;
    }
}

}  // namespace

Thread::Thread(Function function, void* argument) : function_(function), argument_(argument) {
    start_error_ = start_on_own_stack();
    if (start_error_ != 0) {
        note_start_failure(start_error_);
        return;
    }
    joinable_ = true;
}

int Thread::start_on_own_stack() {
    if (!test_limit_lets_start()) return EAGAIN;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
    const size_t stack = (thread_stack_bytes() + guard - 1) / guard * guard;
    void* mapping =
        mmap(nullptr, guard + stack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return errno;
    // Stacks grow down: a call that runs past the end meets the guard page and stops the program there. A
    // thread is never started without it (the system refuses it when the process has too many mappings).
    int error = mprotect(mapping, guard, PROT_NONE) == 0 ? 0 : errno;
    if (error == 0) {
        pthread_attr_t attributes;
        error = pthread_attr_init(&attributes);
        if (error == 0) {
            error = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + guard, stack);
            if (error == 0) error = pthread_create(&handle_, &attributes, &Thread::start, this);
            pthread_attr_destroy(&attributes);
        }
    }
    if (error != 0) {
        munmap(mapping, guard + stack);
        return error;
    }
    stack_ = mapping;
    stack_bytes_ = guard + stack;
    return 0;
}

int take_thread_start_failure() {
    return first_start_failure.exchange(0);
}

void limit_thread_starts_for_testing(int starts) {
    starts_left().store(starts < 0 ? -1 : starts);
}

void* Thread::start(void* thread) {
    const Thread& self = *static_cast<const Thread*>(thread);
    self.function_(self.argument_);
    return nullptr;
}

Thread::~Thread() {
    join();
}

void Thread::join() {
    if (!joinable_) return;
    pthread_join(handle_, nullptr);
    joinable_ = false;
    munmap(stack_, stack_bytes_);
    stack_ = nullptr;
}

void sleep_ms(int milliseconds) {
    if (milliseconds <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

unsigned core_count() {
    // The processors this process may run on (taskset, cgroup cpusets), not all the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int n = CPU_COUNT(&allowed);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

namespace {

// The team lent to this thread, or null.
thread_local TaskTeam* lent_team = nullptr;

}  // namespace

TaskTeam::TaskTeam(int threads) : asked_(std::max(threads, 1)) {
    const int helpers = asked_ - 1;
    workers_.reserve(static_cast<size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
        const bool made = completes_within_memory(
            [&] { workers_.push_back(std::make_unique<Thread>(&TaskTeam::work, this)); });
        if (!made) break;
        if (!workers_.back()->started()) {
            workers_.pop_back();
            break;
        }
    }
}

TaskTeam::~TaskTeam() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker->join();
}

void TaskTeam::take_tasks(uint32_t step, int count, const std::function<void(int)>& task) {
    uint64_t claim = claim_.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t next = static_cast<uint32_t>(claim);
        if (static_cast<uint32_t>(claim >> 32) != step || next >= static_cast<uint32_t>(count)) return;
        if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel)) continue;
        // Once a task of the step has run out of memory, the step is given up: the rest are claimed
        // without running, and the failure goes to the caller of `run`.
        if (!memory_failed_.load(std::memory_order_acquire) &&
            !completes_within_memory([&] { task(static_cast<int>(next)); }))
            memory_failed_.store(true, std::memory_order_release);
        if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Taken so that the caller cannot miss the signal between its test and its wait.
            MutexLock lock(mutex_);
            done_.notify_all();
        }
        claim = claim_.load(std::memory_order_acquire);
    }
}

void TaskTeam::work(void* argument) {
    TaskTeam& team = *static_cast<TaskTeam*>(argument);
    uint32_t seen = 0;
    for (;;) {
        const std::function<void(int)>* task = nullptr;
        int count = 0;
        {
            std::unique_lock<Mutex> lock(team.mutex_);
            team.wake_.wait(lock, [&] { return team.stopping_ || team.step_ != seen; });
            if (team.stopping_) return;
            seen = team.step_;
            task = team.task_;
            count = team.count_;
        }
        // The task is called only after a claim of this step succeeded, while the step (and the caller's
        // task) is still alive.
        team.take_tasks(seen, count, *task);
    }
}

void TaskTeam::run(int count, const std::function<void(int)>& task, int pause_ms) {
    if (count <= 0) return;
    if (workers_.empty() || count == 1) {
        if (pause_ms > 0) sleep_ms(pause_ms);
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    running_ = true;
    memory_failed_.store(false, std::memory_order_relaxed);
    uint32_t step = 0;
    {
        MutexLock lock(mutex_);
        step = ++step_;
        task_ = &task;
        count_ = count;
        unfinished_.store(count, std::memory_order_relaxed);
        claim_.store(uint64_t{step} << 32, std::memory_order_release);
    }
    wake_.notify_all();
    if (pause_ms > 0) sleep_ms(pause_ms);
    take_tasks(step, count, task);
    {
        std::unique_lock<Mutex> lock(mutex_);
        done_.wait(lock, [&] { return unfinished_.load(std::memory_order_acquire) == 0; });
    }
    running_ = false;
    if (memory_failed_.load(std::memory_order_acquire)) raise_memory_failure();
}

TaskTeam::Loan::Loan(TaskTeam& team) : previous_(lent_team) {
    lent_team = &team;
}

TaskTeam::Loan::~Loan() {
    lent_team = previous_;
}

namespace {

// The team lent to this thread when it was asked for `threads` threads (below 1 counting as 1) and runs
// no step: a team that could start fewer is borrowed all the same, so that no call tries again to start
// threads the system refused.
TaskTeam* borrowable_team(int threads) {
    return lent_team && lent_team->asked() == std::max(threads, 1) && !lent_team->running() ? lent_team
                                                                                            : nullptr;
}

}  // namespace

TaskTeam& task_team_for(int threads, std::unique_ptr<TaskTeam>& own) {
    if (TaskTeam* team = borrowable_team(threads)) return *team;
    own = std::make_unique<TaskTeam>(threads);
    return *own;
}

void run_tasks(int threads, int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    if (TaskTeam* team = borrowable_team(threads)) {
        team->run(count, task);
        return;
    }
    TaskTeam team(std::min(std::max(threads, 1), count));
    team.run(count, task);
}
