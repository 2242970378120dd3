#include "platform/memory_failure.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

std::atomic<int> status_when_memory_runs_out{1};
// The handler that was in place before: it says what else went wrong, and aborts.
std::terminate_handler previous_handler = nullptr;

// Reached by an exception that nothing caught: an allocation failure ends the process with its status
// and says why; anything else aborts as it always would.
[[noreturn]] void on_uncaught_exception() {
    if (const std::exception_ptr uncaught = std::current_exception()) {
        try {
            std::rethrow_exception(uncaught);
        } catch (const std::bad_alloc&) {
            static constexpr char kText[] = "Memory ran out; the program ends, and nothing more is saved.\n";
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
            ::_exit(status_when_memory_runs_out.load());
        } catch (...) {
            // Not a memory failure: the handler before says what it was, and aborts.
        }
    }
    if (previous_handler != nullptr) previous_handler();
    std::abort();
}

}  // namespace

void raise_memory_failure() {
    throw std::bad_alloc();
}

void end_with_status_when_memory_runs_out(int exit_status) {
    status_when_memory_runs_out.store(exit_status);
    const std::terminate_handler before = std::set_terminate(on_uncaught_exception);
    if (before != on_uncaught_exception) previous_handler = before;
}
