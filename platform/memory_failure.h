// Running out of memory. An allocation that fails throws std::bad_alloc; the program catches it in a few
// places only, where work can be given up whole: a task of a worker thread (handed back to the thread
// that started the work), a model's slicing run, a user command, and the program's entry. Each turns it
// into a failure that says in plain words that memory ran out. No other code throws or catches anything.
#pragma once

#include <new>

// The words that every report of the failure begins with.
inline constexpr const char* kMemoryRanOutText = "Memory ran out";

// Runs `work` and returns true; returns false instead when an allocation inside it failed. What `work`
// had built is unwound (its destructors run) before the false comes back.
template <class Work>
bool completes_within_memory(Work&& work) {
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Hands a failed allocation of another thread's task on to the thread that waits for the tasks, as if it
// had failed there (where `completes_within_memory` or a caller further up gives the work up).
[[noreturn]] void raise_memory_failure();

// Makes an allocation failure that nothing catches (one in a function that may not throw) end the
// process with `exit_status` and a message on standard error, instead of an abort.
void end_with_status_when_memory_runs_out(int exit_status);
