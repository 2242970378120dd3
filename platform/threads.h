// The thread kit: the few threading services the slicer needs, on top of the standard library.
//
// Worker threads are started with a plain function and one argument and joined by their starter; the
// one mutex type is deliberately non-recursive (locking it twice on one thread is a deadlock, never a
// silent success), so code that holds a lock must not call back into code that takes it again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A joinable worker thread running function(argument).
class Thread {
public:
    using Function = void (*)(void*);

    // Starts the thread at once.
    Thread(Function function, void* argument);
    // Joins the thread when the owner forgot to; a thread must never outlive its owner.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits until the function has returned. Calling it twice is harmless.
    void join();
    bool joinable() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

// Non-recursive mutual exclusion lock. Use with std::lock_guard<Mutex> or std::unique_lock<Mutex>.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

using MutexLock = std::lock_guard<Mutex>;

// Lets a thread that holds a Mutex (through std::unique_lock<Mutex>) wait until another thread signals,
// or until a deadline passes.
using ConditionVariable = std::condition_variable_any;

// Offers the rest of the calling thread's time slice to other threads (a worker between two jobs).
inline void yield_thread() { std::this_thread::yield(); }

// Suspends the calling thread for at least the given number of milliseconds (negative counts as 0).
void sleep_ms(int milliseconds);

// Number of processor cores available to this process; at least 1.
unsigned core_count();

// A team of threads for a pass that runs many short parallel steps: its workers are started once and
// wait between the steps. `run` runs task(0), task(1), ..., task(count - 1), each exactly once, on the
// calling thread and the workers, and returns when every task has returned. Free threads take the next
// task in ascending order, so with one thread (or one task) the tasks run in order on the calling thread.
// Tasks that write only their own outputs give the same results whatever the thread count. Only the
// thread that made the team calls `run`; tasks must not call it.
class TaskTeam {
  public:
    // A team of `threads` threads in all (below 1 counts as 1): the caller and threads - 1 workers.
    explicit TaskTeam(int threads);
    ~TaskTeam();
    TaskTeam(const TaskTeam&) = delete;
    TaskTeam& operator=(const TaskTeam&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }
    // With `pause_ms` above 0 the calling thread first sleeps that long while the workers start on the
    // tasks (a long pass that gives the processor to the rest of the program without waiting for it).
    void run(int count, const std::function<void(int)>& task, int pause_ms = 0);

  private:
    static void work(void* team);
    void take_tasks();

    Mutex mutex_;
    ConditionVariable wake_;  // a new step or the end
    ConditionVariable done_;  // the last worker left the step
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    uint64_t step_ = 0;
    int busy_ = 0;  // workers not yet done with the current step
    bool stopping_ = false;
    std::vector<std::unique_ptr<Thread>> workers_;
};

// Runs the tasks as TaskTeam::run does, on a team of `threads` made for the call.
void run_tasks(int threads, int count, const std::function<void(int)>& task);
