// The bed's own lock. It guards the bed's merged layers and extruder order while the bed is rebuilt, the
// placements and layout figures while the models are arranged, and both while the print estimates read
// them. Everything that takes it runs on the main thread.
//
// It is not re-entrant: a holder must never call something that takes it again. Builds with assertions
// check this: locking it again on the thread that holds it, or from a thread other than the one that
// created it, stops the program at once with a message instead of hanging.
//
// Lock order: the toolkit lock (platform/user_interface.h) first, then this one. `ViewLock` takes both in
// that order and is the way to take it.
#pragma once

#include <atomic>
#include <thread>

#include "platform/threads.h"
#include "platform/user_interface.h"

class ViewMutex {
  public:
    ViewMutex();
    ViewMutex(const ViewMutex&) = delete;
    ViewMutex& operator=(const ViewMutex&) = delete;

    void lock();
    void unlock();
    // True while the calling thread holds it.
    bool held_by_this_thread() const { return holder_.load() == std::this_thread::get_id(); }

  private:
    Mutex mutex_;
    std::atomic<std::thread::id> holder_{};
    const std::thread::id owner_;  // the thread that created it, the only one allowed to take it
};

// Holds the toolkit lock and then `mutex` for its lifetime; releases them in the reverse order.
class ViewLock {
  public:
    explicit ViewLock(ViewMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~ViewLock() { mutex_.unlock(); }
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;

  private:
    ToolkitLock toolkit_;  // constructed first, released last
    ViewMutex& mutex_;
};
