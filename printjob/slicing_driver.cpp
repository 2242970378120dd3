#include "printjob/slicing_driver.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/memory_limits.h"
#include "platform/process_probes.h"
#include "platform/user_interface.h"
#include "printjob/model_entry.h"
#include "translation/format_texts.h"

namespace {

constexpr double kBytesPerMegabyte = 1048576.0;

// Asks whether to slice when the estimate exceeds the threshold or the machine's memory, unless the
// session's switch (`warning_enabled`, may be null) is off; the third answer turns it off. Returns false
// when the user chose to cancel.
bool confirm_memory_use(double estimate_mb, double threshold_mb, bool* warning_enabled) {
    const double physical_mb = static_cast<double>(total_physical_ram() >> 20);
    if ((warning_enabled && !*warning_enabled) ||
        !(threshold_mb < estimate_mb || (physical_mb > 0.0 && estimate_mb > physical_mb)))
        return true;
    const std::string text = format_translated(
        "WARNING: Slicing may use up to %1.1f MB\n('RAM Warning' is set at %1.1f MB, system has %1.1f RAM)%s",
        estimate_mb, threshold_mb, static_cast<double>(total_physical_ram()) / kBytesPerMegabyte,
        tr("\n(Note: increasing the oversample resolution will reduce memory usage)"));
    // Return continues; Escape and the close button cancel, as they do in the toolkit's own choice box.
    const int answer = user_interface().ask_choice_with_cancel(
        text,
        {tr("Cancel Slicing"), tr("Continue Slicing"),
         tr("Continue, and disable this warning for the rest of the session")},
        1, 0);
    if (answer == 0) return false;
    if (answer == 2 && warning_enabled) *warning_enabled = false;
    return true;
}

// An entry's share of the memory estimate: its footprint box and its height.
MemoryNeed memory_need_of(const ModelEntry& entry) {
    const ModelGeometry& g = entry.geometry;
    return MemoryNeed{(g.bounds_max.x - g.bounds_min.x) * (g.bounds_max.y - g.bounds_min.y), entry.height};
}

// The workers of `wanted` that slicing `entry` with `s` may start within the memory the process may still
// take (platform/memory_limits.h): each worker's scratch by the estimate and the stacks of its two threads
// (a thread of the preparation's team and a layer worker), and, once, the model's stored grids and what
// the run holds besides. (Should a run of several still run out, the driver slices again on one worker.)
int workers_within_memory(const ModelEntry& entry, const SliceSettings& s, int wanted) {
    // The stored grids are packed in runs: on the test models and the boat they take a sixth to a quarter
    // of the estimate, which counts every cell.
    constexpr double kStoredShare = 0.25;
    // What a run holds besides its grids and scratch: the paths it hands over, its job records, the heap's
    // slack.
    constexpr double kRunOverheadBytes = 16.0 * kBytesPerMegabyte;
    const MemoryNeedBytes bytes = slicing_memory_need(memory_need_of(entry), s);
    WorkerMemoryNeed need;
    need.shared_bytes =
        static_cast<uint64_t>(std::min(kStoredShare * bytes.stored + kRunOverheadBytes, 1e18));
    need.per_worker_bytes = static_cast<uint64_t>(std::min(bytes.per_worker, 1e18));
    need.threads_per_worker = 2;
    return workers_within(wanted, need, memory_room());
}

void mark_canceled(SliceRunReport& report, const std::vector<ModelEntry*>& entries, size_t from) {
    for (size_t i = from; i < entries.size(); ++i)
        if (!entries[i]->slice_current) report.outcomes[i] = EntryOutcome{SliceOutcome::canceled, {}};
}

void add_times(SlicePhaseTimes& sum, const SlicePhaseTimes& times) {
    sum.prepare_ms += times.prepare_ms;
    sum.cut_ms += times.cut_ms;
    sum.support_ms += times.support_ms;
    sum.raft_ms += times.raft_ms;
    sum.plan_ms += times.plan_ms;
    sum.hand_over_ms += times.hand_over_ms;
}

}  // namespace

MemoryNeedBytes slicing_memory_need(const MemoryNeed& need, const SliceSettings& s) {
    // Settings without a positive resolution, width or thickness slice nothing (preparation refuses them).
    if (!(s.oversample_res_mm > 0.0f) || !(s.extrusion_width > 0.0f) || !(s.layer_thickness_mm > 0.0f))
        return {};
    const double r2 = static_cast<double>(s.oversample_res_mm) * s.oversample_res_mm;
    const double w2 = static_cast<double>(s.extrusion_width) * s.extrusion_width;
    const double a = need.box_area_mm2;
    MemoryNeedBytes bytes;
    bytes.per_worker = 24.0 * a / r2 + 18.0 * a / w2;
    bytes.stored = (2.0 * a / r2 + 9.0 * a / w2) * need.height_mm / s.layer_thickness_mm;
    return bytes;
}

double slicing_memory_estimate_mb(const std::vector<MemoryNeed>& needs, const SliceSettings& s, int workers) {
    double per_worker = 0.0, stored = 0.0;
    for (const MemoryNeed& need : needs) {
        const MemoryNeedBytes bytes = slicing_memory_need(need, s);
        per_worker = std::max(per_worker, bytes.per_worker);
        stored = std::max(stored, bytes.stored);
    }
    return (std::max(1, workers) * per_worker + stored) / kBytesPerMegabyte;
}

double ram_warning_threshold_mb(float ram_warning_mb) {
    if (ram_warning_mb < 1.0f || !(ram_warning_mb == ram_warning_mb))
        return static_cast<double>(total_physical_ram() >> 21);
    return ram_warning_mb;
}

void assign_shell_extruders(ModelEntry& entry, int32_t model_ext, int32_t num_extruders) {
    const int8_t fallback = entry.extruder_slot[std::clamp(model_ext, 0, 3)];
    auto& shells = entry.geometry.shells;
    for (size_t k = 0; k < shells.size(); ++k) {
        const int32_t choice = k < entry.part_extruders.size() ? entry.part_extruders[k].choice : -1;
        int slot = fallback;
        if (choice == 0)
            slot = 4;
        else if (choice >= 1 && choice <= std::min(num_extruders, 4))
            slot = entry.extruder_slot[choice - 1];
        shells[k].extruder_slot = static_cast<uint8_t>(slot);
    }
}

SliceRunReport slice_all_models(const std::vector<ModelEntry*>& entries, const SliceAllRequest& request) {
    SliceRunReport report;
    report.outcomes.assign(entries.size(), EntryOutcome{});
    const bool joint_plan_in_force = request.job.joint_plan.size() > 1;
    std::vector<MemoryNeed> needs;
    {
        ToolkitLock lock;
        for (ModelEntry* entry : entries) {
            if (entry->is_generated_paths() && entry->has_mesh() && request.settings.raft_style == 0) {
                // Without a raft the prime pillar's disc prints nothing of its own: the entry is current,
                // and a raft sliced under it before is dropped, so that the bed never prints it.
                entry->layer_paths.clear();
                entry->slice_current = true;
                continue;
            }
            const bool has_paths = !entry->layer_paths.empty();
            const bool locked = entry->paths_locked && !entry->is_generated_paths();
            entry->slice_current = has_paths && !joint_plan_in_force &&
                                   (locked || entry->settings_used.settings_equal(request.settings));
            if (entry->slice_current || !entry->has_mesh()) continue;
            needs.push_back(memory_need_of(*entry));
        }
    }
    report.estimate_mb = slicing_memory_estimate_mb(needs, request.settings, request.job.workers);
    if (!confirm_memory_use(report.estimate_mb, ram_warning_threshold_mb(request.ram_warning_mb),
                            request.ram_warning_enabled)) {
        if (request.job.cancel) request.job.cancel->store(true);
        mark_canceled(report, entries, 0);
        return report;
    }

    const int64_t start_ms = processor_clock_ms();
    for (size_t i = 0; i < entries.size(); ++i) {
        ModelEntry& entry = *entries[i];
        if (entry.slice_current) continue;
        assign_shell_extruders(entry, request.model_ext, request.num_extruders);
        const uint32_t status_code =
            slice_status_code(static_cast<uint32_t>(entries.size()), static_cast<uint32_t>(i));
        SliceJobOptions job = request.job;
        job.workers = workers_within_memory(entry, request.settings, std::max(1, request.job.workers));
        SliceModelReport sliced = slice_model(entry, request.settings, job, status_code);
        if (sliced.result.outcome == SliceOutcome::out_of_memory && job.workers > 1) {
            // The run of several workers did not fit after all: one worker takes the least.
            add_times(report.times, sliced.times);
            job.workers = 1;
            sliced = slice_model(entry, request.settings, job, status_code);
        }
        report.outcomes[i] = sliced.result;
        add_times(report.times, sliced.times);
        // Memory that ran out for one model stops the run as a cancel does: the next would hardly fare
        // better.
        if (report.outcomes[i].outcome == SliceOutcome::canceled ||
            report.outcomes[i].outcome == SliceOutcome::out_of_memory) {
            mark_canceled(report, entries, i + 1);
            return report;
        }
    }
    report.ticks = static_cast<uint64_t>(std::max<int64_t>(1, processor_clock_ms() - start_ms));
    return report;
}
