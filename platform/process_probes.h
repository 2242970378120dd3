// Process probes: a high-resolution seconds clock and the memory figures of this process and machine.
// None of them fails visibly: when the operating system cannot be asked, they return 0.
#pragma once

#include <cstdint>

// Monotonic time in seconds with sub-microsecond resolution; only differences of two readings mean anything.
double perf_seconds();

// Resident set size of this process in bytes (the working set), read from /proc/self/statm; 0 if unreadable.
uint64_t working_set_bytes();

// Total physical memory of the machine in bytes (sysconf); 0 if unknown. A 32-bit build saturates at
// 4 GiB - 1 bytes.
uint64_t total_physical_ram();
