// Print estimates of the sliced bed: build time per extruder and path type, filament length per extruder,
// plastic volume and cost, and the texts the main window shows for them. Computed from the bed's merged
// layers with the motion model (printjob/motion_model.h), on the main thread.
#pragma once

#include <array>
#include <string>

#include "printjob/layer_stack.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/slice_settings.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

// Seconds by extruder (0..3) and path type code (0..15; 15 holds the extruder warm-up).
using EstimateTimeMap = std::array<std::array<float, 16>, 4>;

// What the estimate reads besides the layers.
struct EstimateInput {
    PrinterProfile printer;
    StyleProfile style;
    SupportProfile support;
    std::array<MaterialProfile, 4> materials;  // the four extruders' materials
    SliceSettings settings;
    float quality_fraction = 1.0f;  // the quality slider / 100
    float perimeter_factor = 1.0f;  // 1 + texture depth x texture mean
};

struct PrintEstimate {
    float minutes = 0;
    float volume_cm3 = 0;
    float cost = 0;
    EstimateTimeMap time_map{};
    std::array<float, 4> filament_mm{};  // E length per extruder
};

// Sets every path's cell size to its extrusion width by type (raft, interface, stacked infill and pillar
// widths; the style's width otherwise), then sums the extruders' warm-ups, the Z moves (raft codes as
// their heights), and every layer's time (at least the material's minimum layer time above the raft),
// volume, cost and filament. Empty layers give all zeros.
PrintEstimate estimate_print(LayerStack& layers, const ExtruderOrderMap& order, const EstimateInput& input);

// "Filament used per Extruder": each used extruder's length in metres (0 when none; two decimals below
// 10 m, one above), joined by " ~ ", then " [m]".
std::string filament_text(const std::array<float, 4>& filament_mm, int num_extruders);

// The log box text: volume, cost and the build time in minutes below 60 minutes, else in hours and
// minutes with one decimal, rounded before it is split ("1:05.0", never "1:60.0").
std::string estimate_log_text(float volume_cm3, float cost, float minutes);

// The two texts while the models need slicing again: the units with a dash for each figure, since the
// figures were those of paths the models are no longer sliced into ("- ~ - [m]" for two extruders).
std::string stale_filament_text(int num_extruders);
std::string stale_estimate_log_text();
