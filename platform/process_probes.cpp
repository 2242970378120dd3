#include "platform/process_probes.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

double perf_seconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

uint64_t working_set_bytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size_pages = 0, resident_pages = 0;
    const int read = std::fscanf(f, "%llu %llu", &size_pages, &resident_pages);
    std::fclose(f);
    if (read != 2) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? resident_pages * static_cast<uint64_t>(page) : 0;
}

uint64_t total_physical_ram() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    const uint64_t bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
    // The 32-bit program (plyvander32) keeps memory sizes in a 32-bit count: more than that reads as the
    // largest count rather than wrapping around.
    if constexpr (sizeof(void*) == 4) return std::min<uint64_t>(bytes, UINT32_MAX);
    return bytes;
}
