// Clocks. `processor_clock_ms` is the elapsed-time clock of slicing and status throttling: monotonic
// wall time in milliseconds (1000 ticks per second), counted from the first call in this process.
// (The C library's clock() counts CPU time of all threads here, which is not what elapsed time means.)
#pragma once

#include <cstdint>

inline constexpr int64_t kProcessorClockTicksPerSecond = 1000;

// Milliseconds of monotonic wall time since the process first asked; never decreases.
int64_t processor_clock_ms();
