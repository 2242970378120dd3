// The per-model slicing pipeline: `slice_model` turns one model list entry into its sliced paths by layer.
//
// It runs, on the calling (main) thread, five stages: preparation of the model (layer plan, grid, prime
// walls); the cut of every layer into distance grids on worker threads; the support map and the raft
// layers; the path planning of every layer on worker threads; and the hand-over of the results into the
// entry. A phase runs on no more workers than give each of them five layers (every worker first backs
// working grids of its own over the model's box). With several workers, the part of the preparation that
// the cut does not read (the overhang heights and the prime walls) is built on the calling thread while
// the workers cut the layers. While workers run, the calling thread otherwise only waits for them: it wakes
// when the last worker of a phase finishes, and at most every 250 ms it publishes the entry's progress
// marker, calls the progress callback under the toolkit lock and lets the toolkit handle pending events, so a
// window stays responsive and its Stop button (the cancel flag) works.
//
// Layers are handed out one at a time in ascending height, under the phase's job lock; the same locked
// step toggles the layer's direction parity and draws its four random words (seam jitter) from the job's
// generator, so a given seed gives the same paths whatever the number of workers.
//
// This is the only way a whole model is sliced: the slicing driver, the tests and the benchmarks call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "printjob/layer_stack.h"
#include "profiles/slice_settings.h"
#include "profiles/support_profile.h"

class ModelEntry;

// How one entry's slicing ended.
enum class SliceOutcome {
    kept,    // its paths were current (or locked) and stay as they are
    sliced,  // sliced; its paths and snapshot are new (the paths may still be empty: walls too thin)
    nothing_to_slice,  // the entry has no triangles (a failed load, a pillar entry without its disc)
    refused,           // preparation refused the settings for this model; `reason` says why
    canceled,          // the cancel flag was set (or the memory warning was declined) before it was done
    out_of_memory,     // an allocation failed; the entry keeps what it had before the run
};

// The outcome of one entry with its reason when refused.
struct EntryOutcome {
    SliceOutcome outcome = SliceOutcome::kept;
    std::string reason;  // refused or out of memory: what went wrong, in the user's words
};

// The two worker phases.
enum class SlicePhase { cut, plan };

// Test hooks; leave null outside tests.
struct SliceTestHooks {
    // Called by a worker right after a layer was handed out to it (outside the job lock).
    std::function<void(SlicePhase phase, int32_t layer_index)> layer_handed_out;
};

// What one slicing run needs besides the settings snapshot. The slicing driver fills it from the
// program's state; tests and benchmarks fill what they need.
struct SliceJobOptions {
    // Called on the calling thread, under the toolkit lock, at most every 250 ms while a phase runs and
    // once after the hand-over; the user interface then handles pending events. May be empty.
    std::function<void()> progress;
    // The program-wide cancel request (Stop); workers test it before each layer. May be null.
    std::atomic<bool>* cancel = nullptr;
    int workers = 1;                           // most worker threads per phase; below 1 counts as 1
    SupportProfile support;                    // raft layer thicknesses and the interface width
    std::ostream* status = nullptr;            // "Status: " progress lines go here when not null
    std::set<float> joint_plan;                // layer boundaries planned over all models, or empty
    int32_t extruder_slots[4] = {0, 0, 0, 0};  // model, support body, support interface, raft (0..3)
    std::optional<uint32_t> seed;              // fixed seed of the random words; else clock and calendar time
    bool keep_grids = false;  // leave the per-layer grids in the model (tests, stage benchmarks)
    SliceTestHooks* hooks = nullptr;
};

// Wall times of the stages of one run, ms. The worker phases count from the first worker's start to the
// moment the last worker finished, so they hold no waiting of the calling thread.
struct SlicePhaseTimes {
    double prepare_ms = 0.0;
    double cut_ms = 0.0;
    double support_ms = 0.0;
    double raft_ms = 0.0;
    double plan_ms = 0.0;
    double hand_over_ms = 0.0;
    double bare_ms() const { return prepare_ms + cut_ms + support_ms + raft_ms + plan_ms; }
};

// The report of one `slice_model` call.
struct SliceModelReport {
    EntryOutcome result;
    SlicePhaseTimes times;
    int32_t layers_handed_out[2] = {0, 0};  // by the cut and the plan phase
    // With keep_grids: the grid the raft was planned on (the support map's footprint, or the overhang
    // heights of preparation), else empty.
    std::vector<float> raft_footprint;
};

// Status code of entry `position` (from 0) of `count` entries: count in the low 16 bits, position in the
// high 16 bits; the lines then read "Status: <position + 1> of <count> ...".
uint32_t slice_status_code(uint32_t count, uint32_t position);

// Slices `entry` with `settings` (the caller's snapshot). On success the entry's `layer_paths` holds one
// list per layer with paths (model layers under their tops, raft layers under their codes; every path
// carries its layer's thickness), `settings_used` equals `settings`, `slice_current` is set, the progress
// marker is 0 and the per-layer grids are freed. When it does not slice (no triangles, a refusal, a
// cancel, memory that ran out) the entry keeps its old paths and snapshot but is no longer current, its grids
// are freed and its marker is 0, and whatever the layer merge reads from its model (layer plan, owner keys,
// prime walls, grid geometry) is put back as it was. `status_code`: see slice_status_code; 0 writes no lines.
//
// The generated prime-pillar entry (a flat disc at Z 0) is sliced into the raft under the pillar alone:
// the raft's base layers over the disc grown by the raft margin, no model layers (and, as nothing of it
// stands above Z 0, no raft interface paths: the pillar's rings are printed on those layers). Without a
// raft it is sliced into no paths at all.
SliceModelReport slice_model(ModelEntry& entry, const SliceSettings& settings, const SliceJobOptions& options,
                             uint32_t status_code = 0);

// Cuts every layer of `entry`'s model again as `slice_model` does and builds its support map, keeping the
// per-layer grids; runs `use` while the model holds them, then frees them. No path is planned, and
// nothing of the entry changes: its paths, snapshot and currency, and what the layer merge and the view
// read of its model (layer plan, grid geometry, prime walls), are as they were before. To cut the layers of
// the paths the entry holds, pass the snapshot they were sliced with and, as `options.joint_plan`, the
// model's layer boundaries. The outcome is `sliced` when `use` ran; otherwise nothing to slice, refused
// (with its reason, already shown by the preparation), canceled or out of memory, and `use` did not run.
EntryOutcome with_cut_grids(ModelEntry& entry, const SliceSettings& settings, const SliceJobOptions& options,
                            const std::function<void()>& use);

// The loop count of layer `index` for a fractional `loops` (num_ISOs): the whole part, plus one on the
// layers where the fraction rolls over (2.5 alternates 2 and 3). With a negative `infill_style` -n the
// extra loop is added only below layer n.
int loops_for_layer(float loops, int32_t index, int32_t infill_style);

// The settings a model is sliced with: a negative `infill_style` becomes -max(1, round(wall_thickness /
// layer_thickness_mm)) and the wall thickness 0 (solid bottom and top layers counted in layers).
SliceSettings working_slice_settings(const SliceSettings& snapshot);

// The brim latch on the paths of the layer at `key`: brim loops within the latch height turn into raft
// (or, with raft interface layers, support interface) paths with the raft sort key.
void apply_brim_latch(const SliceSettings& settings, float key, PathList& paths);
