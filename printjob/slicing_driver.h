// The slicing driver: `slice_all_models` is the one entry point of slicing for the Slice command and the
// unattended run. On the main thread it decides for every entry whether its stored paths are still valid,
// writes each mesh shell's extruder slot, estimates the memory the slice will take and lets the user stop
// before an expensive slice, then runs the per-model pipeline (`slice_model`) for each entry that needs
// it, one after another. Merging the results into the bed's layer stack is the caller's next step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "printjob/slice_model.h"
#include "profiles/slice_settings.h"

class ModelEntry;

// Everything a slicing run takes besides the entries.
struct SliceAllRequest {
    SliceSettings settings;  // the current snapshot
    SliceJobOptions job;     // progress, cancel flag, workers, support profile, status stream, joint plan...
    float ram_warning_mb = 0;  // memory warning threshold; below 1 means half the physical memory
    // The memory warning's switch for the session, kept by the caller: the warning is asked only while it
    // is set, and its third answer ("Continue, and disable this warning for the rest of the session")
    // clears it. Null: the warning is asked on every run that needs it.
    bool* ram_warning_enabled = nullptr;
    int32_t model_ext = 0;  // the printer's model extruder (0..3): the default of parts without a choice
    int32_t num_extruders = 1;
};

// The result of a run.
struct SliceRunReport {
    // Elapsed clock ticks (ms) of the slicing, at least 1, when every entry that needed slicing was dealt
    // with; 0 when the memory warning was declined or a cancel stopped the run (the cancel flag is set in
    // both cases), or when memory ran out.
    uint64_t ticks = 0;
    // One outcome per entry, in the order given: kept, sliced, nothing to slice, refused with its reason,
    // out of memory (which ends the run), or canceled (also for the entries a cancel or a memory failure
    // kept from being reached).
    std::vector<EntryOutcome> outcomes;
    double estimate_mb = 0.0;  // the memory estimate of this run
    SlicePhaseTimes times;     // the stage times of all entries sliced, added up
};

// Slices the entries that need it, in the order given (the caller puts the generated prime-pillar entry
// first). Entries without triangles are not sliced ("nothing to slice"); entries that preparation refuses
// keep their old paths and the run goes on. Each entry is sliced by as many of `request.job.workers` as
// fit the memory the process may still take (platform/memory_limits.h), and by one worker again when a run
// of several ran out of memory. The prime-pillar entry's disc is sliced into the raft under
// the pillar (see slice_model); with raft_style 0 it is not sliced: it is current ("kept") and holds no
// paths. With `request.job.status` set, each entry writes its "Status: k of n" lines there.
SliceRunReport slice_all_models(const std::vector<ModelEntry*>& entries, const SliceAllRequest& request);

// One entry's share of the memory estimate: the footprint box area (mm^2) and the height (mm).
struct MemoryNeed {
    double box_area_mm2 = 0.0;
    double height_mm = 0.0;
};

// What slicing one entry takes, in bytes, from the settings' resolution, width and thickness: each
// worker's scratch, and the grids of every layer stored between the phases. Zeros for settings that
// slice nothing.
struct MemoryNeedBytes {
    double per_worker = 0.0;
    double stored = 0.0;
};
MemoryNeedBytes slicing_memory_need(const MemoryNeed& need, const SliceSettings& settings);

// The memory (MB) a slice takes: the largest per-worker scratch need times the worker count plus the
// largest entry's stored grids. 0 for no entries.
double slicing_memory_estimate_mb(const std::vector<MemoryNeed>& needs, const SliceSettings& settings,
                                  int workers);

// The memory warning threshold in MB: the setting, or half the physical memory when it is below 1.
double ram_warning_threshold_mb(float ram_warning_mb);

// The physical slot of every shell of `entry` from its part records: void (4) for choice 0, the entry's
// extruder map at choice - 1 for a choice of 1..num_extruders, else the map at `model_ext`. Shells
// without a record take the default as well.
void assign_shell_extruders(ModelEntry& entry, int32_t model_ext, int32_t num_extruders);
