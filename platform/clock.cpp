/*
 * Returns elapsed steady-clock milliseconds, counted from a start point that is fixed at the first
 * call.
 */
#include "platform/clock.h"

#include <chrono>

int64_t processor_clock_ms() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point start = Clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}
