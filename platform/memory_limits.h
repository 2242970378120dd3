// Memory limits: how much more memory this process may take before a limit stops it, and how many workers
// of a parallel run fit that room.
//
// Three limits can stop a run that the machine's memory would hold: the address space the process may map
// (RLIMIT_AS, `ulimit -v`), its private writable memory (RLIMIT_DATA), and, where it runs in a container
// or a service, the memory its control group may charge (cgroup v2 `memory.max`, v1
// `memory.limit_in_bytes`, of its own group or any group above it). The first two count what is reserved,
// used or not: every thread's stack, every heap pool. The room is read from the resource limits, from
// /proc/self (what the process maps and holds now) and from the control group's files; nothing here
// fails visibly: what cannot be read counts as no limit.
//
// A run of several workers asks `workers_within` how many of them fit, so that a model that slices under
// a limit slices under any larger one: more room never means fewer workers, and fewer workers never need
// more memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint64_t kNoMemoryLimit = UINT64_MAX;

// The memory the process may still take, by kind of limit; kNoMemoryLimit where none applies.
struct MemoryRoom {
    uint64_t address_bytes = kNoMemoryLimit;   // RLIMIT_AS less the address space mapped now
    uint64_t data_bytes = kNoMemoryLimit;      // RLIMIT_DATA less the private writable memory held now
    uint64_t resident_bytes = kNoMemoryLimit;  // the control groups' limits less their use (the tightest)

    // Whether a limit counts reserved address space (thread stacks, heap pools, a heap grown ahead).
    bool counts_reservations() const {
        return address_bytes != kNoMemoryLimit || data_bytes != kNoMemoryLimit;
    }
    bool limited() const { return counts_reservations() || resident_bytes != kNoMemoryLimit; }
};

// The room of this process now.
MemoryRoom memory_room();

// Whether a resource limit counts what the process reserves (RLIMIT_AS or RLIMIT_DATA is set): the cheap
// part of memory_room().counts_reservations(), for code that asks often.
bool reservations_limited();

// What a run of workers takes: `shared_bytes` once, whatever the count, and for each worker its own
// storage and the stacks of the threads it adds.
struct WorkerMemoryNeed {
    uint64_t shared_bytes = 0;
    uint64_t per_worker_bytes = 0;
    int threads_per_worker = 1;
};

// The most workers from 1 to `wanted` (below 1 counts as 1) whose need fits every kind of room: the
// stacks count against the address space and the private memory, not against the control group (they are
// reserved, and their pages are few). 1 when even one does not fit: one worker is the least a run takes.
int workers_within(int wanted, const WorkerMemoryNeed& need, const MemoryRoom& room);

// The stack each thread the program starts reserves (platform/threads.h): the system's default (as the
// stack limit sets it), at most 2 MB. The workers' deepest calls use a small part of that, and a stack
// of 8 MB or more per thread would take more of a limited address space than their storage.
size_t thread_stack_bytes();

// ---- The control group's room, from the texts the system gives (for tests) ----

// The texts and folder the control group's room is read from: /proc/self/cgroup, /proc/self/mountinfo,
// and the folder that stands for "/" (the group's files are read below it).
struct ControlGroupSources {
    std::string cgroup_text;
    std::string mountinfo_text;
    std::string root = "/";
};

// The least room of the process's memory control group and the groups above it, up to the hierarchy's
// mount: cgroup v2 `memory.max` less `memory.current`, v1 `memory.limit_in_bytes` less
// `memory.usage_in_bytes`, the inactive file cache (`memory.stat`) counted as free. kNoMemoryLimit when
// no group of the process has a memory limit.
uint64_t control_group_room(const ControlGroupSources& sources);
