#include "support/slice_fixture.h"

#include "platform/threads.h"
#include "support/test_support.h"

SliceSettings quick_slice_settings() {
    SliceSettings settings;
    settings.layer_thickness_mm = 0.3f;
    settings.max_layer_thickness_mm = 0.0f;
    settings.first_layer_thickness_mm = 0.0f;
    settings.extrusion_width = 0.5f;
    settings.oversample_res_mm = 0.125f;
    settings.num_ISOs = 2.0f;
    settings.wall_thickness = 0.8f;
    settings.brim_mm = 0.0f;
    return settings;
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
    entry->label = name;
    settings = slice_settings;
    if (!load_test_entry(*entry, name)) return false;
    report = slice_model(*entry, settings, options);
    return report.result.outcome == SliceOutcome::sliced;
}
