/*
 * Builds the settings, support profile and job options the slicing tests share, and slices test
 * models with them: one entry at a time through slice_model (SlicedModel::slice) or several
 * together through slice_all_models (slice_through_driver). The raft settings start from the quick
 * ones, and raft_support_profile supplies their support profile, which slice_through_driver puts
 * into the job's options.
 */
#include "support/slice_fixture.h"

#include <gtest/gtest.h>

#include "platform/threads.h"
#include "printjob/slicing_driver.h"
#include "support/test_support.h"

SliceSettings quick_slice_settings() {
    SliceSettings settings;
    settings.layer_thickness_mm = 0.3f;
    settings.max_layer_thickness_mm = 0.0f;
    settings.first_layer_thickness_mm = 0.0f;
    settings.extrusion_width = 0.5f;
    // With the 0.5 extrusion width this gives the oversampling of 4 (0.5 / 0.125).
    settings.oversample_res_mm = 0.125f;
    settings.num_ISOs = 2.0f;
    settings.wall_thickness = 0.8f;
    settings.brim_mm = 0.0f;
    return settings;
}

SliceSettings raft_slice_settings() {
    SliceSettings settings = quick_slice_settings();
    settings.raft_style = 2;
    settings.raft_extra_interface_layers = 2;
    settings.raft_lo_stride_mm = 2.0f;
    settings.raft_hi_stride_mm = 1.0f;
    settings.inflate_raft_mm = 2.0f;
    settings.interface_stride_mm = 1.0f;
    return settings;
}

SupportProfile raft_support_profile() {
    SupportProfile support;
    support.raft_mode = 2;
    support.raft_lo_thick_mm = 0.4f;
    support.raft_hi_thick_mm = 0.35f;
    support.raft_interface_layers = 2;
    return support;
}

SliceJobOptions fixture_job_options(bool keep_grids) {
    SliceJobOptions options;
    options.workers = static_cast<int>(core_count());
    options.seed = 1;
    options.keep_grids = keep_grids;
    return options;
}

bool load_test_entry(ModelEntry& entry, const std::string& name) {
    return entry.setup({test_data_path(name)}, 1, 0.0f, {}, false) >= 1.0f;
}

bool SlicedModel::slice(const std::string& name, const SliceSettings& slice_settings,
                        const SliceJobOptions& options) {
    // The label and settings are stored before loading, so they stay set even when the load fails
    // and the call returns false with the report untouched.
    entry->label = name;
    settings = slice_settings;
    if (!load_test_entry(*entry, name)) return false;
    report = slice_model(*entry, settings, options);
    // A model that loaded but did not come out sliced also gives false; the report stays for the
    // test to inspect.
    return report.result.outcome == SliceOutcome::sliced;
}

bool slice_through_driver(const std::vector<ModelEntry*>& entries, const SliceSettings& settings,
                          const SupportProfile& support, int32_t num_extruders) {
    SliceAllRequest request;
    request.settings = settings;
    request.job = fixture_job_options();
    request.job.support = support;
    request.ram_warning_mb = 1e9f;
    request.num_extruders = num_extruders;
    const SliceRunReport report = slice_all_models(entries, request);
    // A run with no ticks gives false without adding a test failure; only an entry outcome other
    // than sliced is reported, and the loop stops at the first one.
    if (report.ticks == 0) return false;
    for (const EntryOutcome& outcome : report.outcomes) {
        if (outcome.outcome != SliceOutcome::sliced) {
            ADD_FAILURE() << "outcome " << static_cast<int>(outcome.outcome) << " " << outcome.reason;
            return false;
        }
    }
    return true;
}
