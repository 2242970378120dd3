#include "platform/threads.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/memory_failure.h"
#include "platform/memory_limits.h"

Thread::Thread(Function function, void* argument) : function_(function), argument_(argument) {
    const long page = sysconf(_SC_PAGESIZE);
    const size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
    const size_t stack = (thread_stack_bytes() + guard - 1) / guard * guard;
    void* mapping =
        mmap(nullptr, guard + stack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) raise_memory_failure();
    // Stacks grow down: a call that runs past the end meets the guard page and stops the program there.
    mprotect(mapping, guard, PROT_NONE);
    pthread_attr_t attributes;
    int started = pthread_attr_init(&attributes);
    if (started == 0) {
        started = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + guard, stack);
        if (started == 0) started = pthread_create(&handle_, &attributes, &Thread::start, this);
        pthread_attr_destroy(&attributes);
    }
    if (started != 0) {
        munmap(mapping, guard + stack);
        raise_memory_failure();
    }
    stack_ = mapping;
    stack_bytes_ = guard + stack;
    joinable_ = true;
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

TaskTeam::TaskTeam(int threads) {
    const int helpers = std::max(threads, 1) - 1;
    workers_.reserve(static_cast<size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
        const bool started = completes_within_memory(
            [&] { workers_.push_back(std::make_unique<Thread>(&TaskTeam::work, this)); });
        if (!started) break;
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

// The team lent to this thread when it has `threads` threads (below 1 counting as 1) and runs no step.
TaskTeam* borrowable_team(int threads) {
    return lent_team && lent_team->size() == std::max(threads, 1) && !lent_team->running() ? lent_team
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
