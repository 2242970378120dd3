// The slice fixture: small models from tests/data sliced through the real pipeline (`slice_model`), for
// every test that needs sliced paths (slicing stages on real models, the slicing driver, the layer merge,
// the G-code writer). It owns its model entry; the settings are quick ones unless a test passes its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "printjob/model_entry.h"
#include "printjob/slice_model.h"
#include "profiles/slice_settings.h"
#include "profiles/support_profile.h"

// Coarse-ish settings that slice the test models quickly even in the sanitizer build: 0.3 mm layers,
// 0.5 mm cells, oversampling 4, two shells, no brim.
SliceSettings quick_slice_settings();

// The quick settings with a raft: two base layers (2 mm and 1 mm strides, inflated by 2 mm) and two
// interface layers.
SliceSettings raft_slice_settings();
// The support profile of that raft: raft mode 2, base layers 0.4 mm and 0.35 mm thick.
SupportProfile raft_support_profile();

// Options of a fixture slice: all cores' worth of workers, a fixed seed, nothing else.
SliceJobOptions fixture_job_options(bool keep_grids = false);

// One model entry loaded from tests/data and sliced.
struct SlicedModel {
    std::unique_ptr<ModelEntry> entry = std::make_unique<ModelEntry>();
    SliceSettings settings;
    SliceModelReport report;

    // Loads tests/data/<name> into the entry (one copy) and slices it with `slice_settings` and
    // `options`. False when the file does not load or the model was not sliced.
    bool slice(const std::string& name, const SliceSettings& slice_settings = quick_slice_settings(),
               const SliceJobOptions& options = fixture_job_options());

    ModelGeometry& model() { return entry->geometry; }
    const SlicedLayers& layers() const { return entry->layer_paths; }
};

// Loads tests/data/<name> into `entry` (one copy); false when it does not load.
bool load_test_entry(ModelEntry& entry, const std::string& name);

// Slices `entries` through the slicing driver with `settings` and `support`; false (with a test failure
// naming the outcome) when any entry was not sliced.
bool slice_through_driver(const std::vector<ModelEntry*>& entries, const SliceSettings& settings,
                          const SupportProfile& support, int32_t num_extruders = 1);
