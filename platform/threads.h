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
    // When the system cannot start another thread, the object holds none (`started` is false) and
    // `start_error` gives the system's reason: ENOMEM when there was no memory for its stack, EAGAIN when a
    // limit of threads or processes was reached (`ulimit -u`, a container's pids limit). Neither is an
    // allocation failure of the work: the starter carries on with the threads it has (the calling thread
    // alone when none started), and the first reason is kept for `take_thread_start_failure`.
    Thread(Function function, void* argument);
    // Joins the thread when the owner forgot to; a thread must never outlive its owner.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits until the function has returned. Calling it twice is harmless, and so is calling it on a
    // thread that never started.
    void join();
    bool joinable() const { return joinable_; }
    bool started() const { return start_error_ == 0; }
    // 0 when the thread started, else the system's error number (an errno value).
    int start_error() const { return start_error_; }

  private:
    static void* start(void* thread);
    // Maps the stack and starts the thread on it; 0, or the system's error number.
    int start_on_own_stack();

    Function function_;
    void* argument_;
    pthread_t handle_{};
    bool joinable_ = false;
    int start_error_ = 0;
    // The thread's stack, with a guard page below it, mapped by the thread and unmapped once it is joined:
    // the stacks of ended threads never stay mapped (the C library would keep a few tens of megabytes of
    // them for threads to come), so a limited address space holds the stacks of running threads only.
    void* stack_ = nullptr;
    size_t stack_bytes_ = 0;
};

// The system's reason (an errno value) why the first thread start since the last call failed, or 0 when
// every start succeeded; the next call starts counting anew. A run that made do with fewer threads than
// it asked for tells the user once, with this reason.
int take_thread_start_failure();

// For tests of a system that cannot start threads: from now on only `starts` more threads start (below 0:
// no limit), and each start beyond them fails with EAGAIN, as under a process limit. A program started with
// the environment variable PLYVANDER_TEST_THREAD_STARTS set to a number begins with that limit.
void limit_thread_starts_for_testing(int starts);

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
    // the system cannot start them all, the team makes do with those it could start (the caller alone when
    // none started); the tasks' results are the same.
    explicit TaskTeam(int threads);
    ~TaskTeam();
    TaskTeam(const TaskTeam&) = delete;
    TaskTeam& operator=(const TaskTeam&) = delete;

    // The threads the team runs on (fewer than asked for when some could not start).
    int size() const { return static_cast<int>(workers_.size()) + 1; }
    // The threads asked for (at least 1).
    int asked() const { return asked_; }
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
    int asked_ = 1;
    std::vector<std::unique_ptr<Thread>> workers_;
};

// The team lent to the calling thread (TaskTeam::Loan) when it was asked for `threads` threads and runs no
// step, else a team of `threads` threads made for the caller in `own`.
TaskTeam& task_team_for(int threads, std::unique_ptr<TaskTeam>& own);

// Runs the tasks as TaskTeam::run does, on the team lent to the calling thread when it was asked for
// `threads` threads, else on a team made for the call.
void run_tasks(int threads, int count, const std::function<void(int)>& task);
