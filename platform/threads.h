// The thread kit: the few threading services the slicer needs, on top of the standard library.
//
// Worker threads are started with a plain function and one argument and joined by their starter; the
// one mutex type is deliberately non-recursive (locking it twice on one thread deadlocks or stops the
// program, never succeeds silently), so code that holds a lock must not call back into code that takes
// it again.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

// A joinable worker thread running function(argument).
class Thread {
  public:
    using Function = void (*)(void*);

    // Starts the thread at once, on a stack of thread_stack_bytes() (platform/memory_limits.h) of its own.
    // When the system cannot start another thread (no memory for its stack) it fails as an allocation does
    // (platform/memory_failure.h).
    Thread(Function function, void* argument);
    // Joins the thread when the owner forgot to; a thread must never outlive its owner.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits until the function has returned. Calling it twice is harmless.
    void join();
    bool joinable() const { return joinable_; }

  private:
    static void* start(void* thread);

    Function function_;
    void* argument_;
    pthread_t handle_{};
    bool joinable_ = false;
    // The thread's stack, with a guard page below it, mapped by the thread and unmapped once it is joined:
    // the stacks of ended threads never stay mapped (the C library would keep a few tens of megabytes of
    // them for threads to come), so a limited address space holds the stacks of running threads only.
    void* stack_ = nullptr;
    size_t stack_bytes_ = 0;
};

// Non-recursive mutual exclusion lock. Use with std::lock_guard<Mutex> or std::unique_lock<Mutex>. Code
// that only reads what the lock guards may share it with other readers (SharedLock) while no thread holds
// it alone.
class Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }
    void lock_shared() { mutex_.lock_shared(); }
    bool try_lock_shared() { return mutex_.try_lock_shared(); }
    void unlock_shared() { mutex_.unlock_shared(); }

  private:
    std::shared_mutex mutex_;
};

using MutexLock = std::lock_guard<Mutex>;
// A reader's hold of a Mutex, shared with other readers.
using SharedLock = std::shared_lock<Mutex>;

// Lets a thread that holds a Mutex (through std::unique_lock<Mutex>) wait until another thread signals,
// or until a deadline passes.
using ConditionVariable = std::condition_variable_any;

// Offers the rest of the calling thread's time slice to other threads (a worker between two jobs).
inline void yield_thread() {
    std::this_thread::yield();
}

// Suspends the calling thread for at least the given number of milliseconds (negative counts as 0).
void sleep_ms(int milliseconds);

// Number of processor cores this process may run on (its processor affinity, as `taskset` sets it);
// at least 1.
unsigned core_count();

// A team of threads for a pass that runs many short parallel steps: its workers are started once and
// wait between the steps. `run` runs task(0), task(1), ..., task(count - 1), each exactly once, on the
// calling thread and the workers, and returns when every task has returned. Free threads take the next
// task in ascending order, so with one thread (or one task) the tasks run in order on the calling thread.
// A step ends with its last task: a worker that wakes late (its core busy elsewhere) finds nothing left
// and holds nobody up. Tasks that write only their own outputs give the same results whatever the thread
// count. Only the thread that made the team calls `run`; tasks must not call it. When an allocation fails
// in a task (std::bad_alloc), the step's remaining tasks are skipped and `run`, once every task has
// returned, fails the same way on the calling thread (platform/memory_failure.h).
class TaskTeam {
  public:
    // A team of `threads` threads in all (below 1 counts as 1): the caller and threads - 1 workers. When
    // the system cannot start them all, the team makes do with those it could start.
    explicit TaskTeam(int threads);
    ~TaskTeam();
    TaskTeam(const TaskTeam&) = delete;
    TaskTeam& operator=(const TaskTeam&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }
    // True while `run` is under way (read by the team's own thread only).
    bool running() const { return running_; }
    // With `pause_ms` above 0 the calling thread first sleeps that long while the workers start on the
    // tasks (a long pass that gives the processor to the rest of the program without waiting for it).
    void run(int count, const std::function<void(int)>& task, int pause_ms = 0);

    // Lends a team to the `run_tasks` and `task_team_for` calls of the thread that makes the loan, as long
    // as the loan lives: a run of several passes (each with a few parallel steps) then starts its threads
    // once. Only calls for the team's own thread count borrow it.
    class Loan {
      public:
        explicit Loan(TaskTeam& team);
        ~Loan();
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;

      private:
        TaskTeam* previous_;
    };

  private:
    static void work(void* team);
    // Runs the tasks of step `step` (of `count` tasks) that are still unclaimed.
    void take_tasks(uint32_t step, int count, const std::function<void(int)>& task);

    Mutex mutex_;
    ConditionVariable wake_;  // a new step or the end
    ConditionVariable done_;  // the last task of the step returned
    // Guarded by the mutex: the step the workers wake for.
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    uint32_t step_ = 0;
    bool stopping_ = false;
    // The step (high 32 bits) and its next unclaimed task (low 32 bits): a task is claimed by advancing
    // the word, which fails once the step is over, so a late worker never runs a task twice or of another
    // step.
    std::atomic<uint64_t> claim_{0};
    std::atomic<int> unfinished_{0};          // tasks of the step not yet returned
    std::atomic<bool> memory_failed_{false};  // a task of the step ran out of memory
    bool running_ = false;                    // a step is under way (its caller is inside `run`)
    std::vector<std::unique_ptr<Thread>> workers_;
};

// The team lent to the calling thread (TaskTeam::Loan) when it has `threads` threads and runs no step,
// else a team of `threads` threads made for the caller in `own`.
TaskTeam& task_team_for(int threads, std::unique_ptr<TaskTeam>& own);

// Runs the tasks as TaskTeam::run does, on the team lent to the calling thread when it has `threads`
// threads, else on a team made for the call.
void run_tasks(int threads, int count, const std::function<void(int)>& task);
