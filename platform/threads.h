// The thread kit: the few threading services the slicer needs, on top of the standard library.
//
// Worker threads are started with a plain function and one argument and joined by their starter; the
// one mutex type is deliberately non-recursive (locking it twice on one thread is a deadlock, never a
// silent success), so code that holds a lock must not call back into code that takes it again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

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

// Runs task(0), task(1), ..., task(count - 1), each exactly once, on at most `threads` threads: the calling
// thread and up to threads - 1 workers started for the call. Returns when every task has returned. Free
// threads take the next task in ascending order, so with one thread (or one task) the tasks run in order
// on the calling thread. Tasks that write only their own outputs give the same results whatever the
// thread count.
void run_tasks(int threads, int count, const std::function<void(int)>& task);
