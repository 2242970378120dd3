/*
 * Estimates a sliced bed's build time, plastic volume, cost and filament, and formats those
 * figures as the window's texts. `estimate_print` first rewrites each path's cell size by its
 * type, which is why it takes the layers by non-const reference. It then adds the warm-up seconds
 * from the extruder order and the Z travel seconds. For each extruder it adds every layer's time
 * from `estimate_layer_time`, handing that call the extruder's row of the time map. The text
 * functions only format the resulting numbers; the stale variants print a dash in place of each
 * figure.
 */
#include "app/print_estimates.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/c_locale_format.h"
#include "printjob/layer_merge.h"
#include "printjob/motion_model.h"

namespace {

// Sets each path's cell size to the width it is printed with, by its type.
void set_path_widths(LayerStack& layers, const EstimateInput& input) {
    // The style's extrusion width is the default cell size, and the prime pillar widths are
    // multiples of it.
    const float ew = input.style.extrusion_width_mm;
    const SupportProfile& support = input.support;
    bool first_model_layer = true;   // the first layer with a key above 0
    bool first_pillar_layer = true;  // the first layer with a key above -0.9999
    for (auto& [key, lists] : layers) {
        // Each flag is tested before it is cleared, so only the first layer reached with a
        // positive key gets the first-layer interface width; later ones get the normal interface
        // width.
        const bool interface_first = key > 0 && first_model_layer;
        if (key > 0) first_model_layer = false;
        // This threshold is lower than the model one, so the pillar's first layer can be a layer
        // with a negative key that comes before the first model layer.
        const bool pillar_first = key > -0.9999f && first_pillar_layer;
        if (key > -0.9999f) first_pillar_layer = false;
        for (PathList& list : lists) {
            for (ToolPath& path : list) {
                switch (path.type) {
                    case PathType::Raft:
                        // Keys below -1.5 take the low raft width and the rest take the high one;
                        // for example, -2 gives `raft_lo_width_mm` and -1 gives
                        // `raft_hi_width_mm`.
                        path.cell_size = key < -1.5f ? support.raft_lo_width_mm : support.raft_hi_width_mm;
                        break;
                    case PathType::SupportInterface:
                        path.cell_size = interface_first ? support.interface_1st_layer_width_mm
                                                         : support.interface_width_mm;
                        break;
                    case PathType::StackedSparseInfill:
                        path.cell_size = input.style.infill_extrusion_width;
                        break;
                    case PathType::PrimePillar:
                        // The wide first layer needs both a raft mode above 0 and a pillar mode
                        // above 3; with a 0.5 mm width it is 1.125 mm, and every other pillar
                        // layer is 0.75 mm.
                        path.cell_size =
                            pillar_first && support.raft_mode > 0 && support.prime_pillar_mode > 3
                                ? 2.25f * ew
                                : 1.5f * ew;
                        break;
                    default:
                        path.cell_size = ew;
                        break;
                }
            }
        }
    }
}

// Warm-up seconds: every change of extruder lets the one left behind cool to its keep-warm temperature
// and heats the new one from where it stands to its print temperature.
float warm_up_seconds(const ExtruderOrderMap& order, const EstimateInput& input,
                      const std::array<ExtruderState, 4>& states, EstimateTimeMap& time_map) {
    // Every extruder starts at 0, so its first heat-up counts from zero; for example, a 200 target
    // costs 40000 times the extruder's coefficient in seconds.
    std::array<int, 4> temperature{0, 0, 0, 0};
    int current = -1;
    float total = 0;
    for (const auto& [key, code] : order) {
        for (int k = 1; k <= ExtruderOrder::count(code); ++k) {
            const int e = ExtruderOrder::extruder(code, k);
            // Codes outside 0..3 and a repeat of the current extruder cost nothing and leave the
            // current extruder as it is.
            if (e < 0 || e > 3 || e == current) continue;
            if (current >= 0) temperature[size_t(current)] = input.materials[size_t(current)].keep_warm_C;
            current = e;
            const int target = input.materials[size_t(e)].temperature_C;
            int& now = temperature[size_t(e)];
            // Only heating costs time. An extruder whose keep-warm temperature is at or above its
            // target costs nothing when it comes back.
            if (now < target) {
                // In double: a temperature no printer takes (99999) squares beyond an int.
                const double squares = double(target) * target - double(now) * now;
                const float seconds = static_cast<float>(squares) * states[size_t(e)].heat_time_coef_s_per_C2;
                total += seconds;
                time_map[size_t(e)][PathType::ExtruderWarmUp] += seconds;
                now = target;
            }
        }
    }
    return total;
}

// Seconds of Z travel: layer to layer in key order, raft codes as their heights, plus the settle moves.
float z_move_seconds(const LayerStack& layers, const EstimateInput& input) {
    const PrinterProfile& printer = input.printer;
    // The negated test also returns 0 for a NaN speed.
    if (!(printer.z_speed_mm_per_s > 0) || layers.empty()) return 0;
    const float interface_thickness =
        std::max(input.settings.layer_thickness_mm, input.settings.first_layer_thickness_mm);
    const RaftHeights raft(interface_thickness, input.support, input.settings.raft_extra_interface_layers);
    double travel = 0;
    // Travel starts from 0, or from the first layer's height when that is below 0, so the climb to
    // the first layer is counted.
    double previous = std::min(0.0f, raft_layer_z(layers.begin()->first, raft));
    for (const auto& entry : layers) {
        const double z = raft_layer_z(entry.first, raft);
        travel += std::abs(z - previous);
        previous = z;
        // Each layer adds the settle distance twice, once up and once down; for example, 0.5 mm
        // over 100 layers adds 100 mm.
        if (printer.z_settle_mm > 0) travel += 2.0 * printer.z_settle_mm;
    }
    // For example, 10 mm of travel at 5 mm/s gives 2 seconds.
    return static_cast<float>(travel / printer.z_speed_mm_per_s);
}

// The thickest path of a list, destring/wipe paths left out.
float thickest_path(const PathList& paths) {
    float thickest = 0;
    for (const ToolPath& path : paths)
        if (path.type != PathType::DestringWipeJump) thickest = std::max(thickest, path.thickness);
    return thickest;
}

}  // namespace

PrintEstimate estimate_print(LayerStack& layers, const ExtruderOrderMap& order, const EstimateInput& input) {
    PrintEstimate estimate;
    // Returns before any path width is changed.
    if (layers.empty()) return estimate;
    set_path_widths(layers, input);

    std::array<ExtruderState, 4> states;
    fill_extruder_states(states, input.printer,
                         std::vector<MaterialProfile>(input.materials.begin(), input.materials.end()));
    float seconds = warm_up_seconds(order, input, states, estimate.time_map);
    seconds += z_move_seconds(layers, input);

    const SliceSettings& settings = input.settings;
    // A raft style of 0 or 1 has no raft layers. Style 2 has 2 plus the extra interface layers,
    // and any higher style has 3 plus them; for example, style 3 with 1 extra layer gives 4.
    const int raft_layers = settings.raft_style > 1 ? 2 + (settings.raft_style != 2 ? 1 : 0) +
                                                          settings.raft_extra_interface_layers
                                                    : 0;
    double volume_mm3 = 0;
    double cost = 0;
    for (int e = 0; e < 4; ++e) {
        const MaterialProfile& material = input.materials[size_t(e)];
        const MotionContext context{input.printer, input.style,        input.support,
                                    settings,      states[size_t(e)],  input.quality_fraction,
                                    raft_layers,   settings.raft_style};
        LayerTimeOptions options;
        options.per_type_s = estimate.time_map[size_t(e)].data();
        options.count_travel = true;
        // The wipe goes out and back, so a 2 mm destring length at 20 mm/s adds 0.2 s. A speed of
        // zero or less adds nothing, and a negative length counts as 0.
        options.wipe_extra_s =
            material.destring_speed_mm_per_s > 0
                ? 2 * std::max(0.0f, material.destring_length) / material.destring_speed_mm_per_s
                : 0.0f;
        options.perimeter_factor = input.perimeter_factor;
        options.speed_factor = 1;
        int layer_index = 0;
        for (const auto& [key, lists] : layers) {
            const PathList& paths = lists[size_t(e)];
            // The index counts every layer, including those with no paths for this extruder, so it
            // stays the layer's position in the stack when it is compared with `raft_layers`.
            const int index = layer_index++;
            if (paths.empty()) continue;
            double layer_volume = 0;
            float t = estimate_layer_time(paths, context, index, layer_volume, options);
            // A positive minimum is in seconds, and a negative one is seconds per mm of the
            // thickest path; for example, -20 with a 0.2 mm thickest path gives 4 s. Raft layers
            // take no minimum.
            if (index >= raft_layers && material.min_layer_time_s != 0) {
                const float minimum = material.min_layer_time_s > 0
                                          ? material.min_layer_time_s
                                          : -material.min_layer_time_s * thickest_path(paths);
                t = std::max(t, minimum);
            }
            seconds += t;
            volume_mm3 += layer_volume;
            // The cost per cm³ times the volume in mm³ times 0.001; for example, 5000 mm³ at 0.05
            // costs 0.25.
            cost += material.cost_per_cm3 * layer_volume * 0.001;
            estimate.filament_mm[size_t(e)] += static_cast<float>(layer_volume * states[size_t(e)].e_per_mm3);
        }
    }
    estimate.minutes = seconds / 60.0f;
    estimate.volume_cm3 = static_cast<float>(volume_mm3 * 0.001);
    // Machine time is added at the printer's hourly rate; for example, 90 minutes at 6 per hour
    // adds 9.
    estimate.cost = static_cast<float>(cost) + estimate.minutes * input.printer.cost_per_hour / 60.0f;
    return estimate;
}

std::string filament_text(const std::array<float, 4>& filament_mm, int num_extruders) {
    std::string text;
    const int used = std::clamp(num_extruders, 0, 4);
    for (int e = 0; e < used; ++e) {
        const float length = filament_mm[size_t(e)];
        double metres = 0;
        if (length > 0) {
            // Below 10000 mm the length is rounded to centimetres, otherwise to decimetres; for
            // example, 1234 mm gives 1.23 and 12345 mm gives 12.3.
            const double step = length < 10000 ? 100.0 : 10.0;
            metres = std::round(length / 1000.0 * step) / step;
        }
        if (e > 0) text += " ~ ";
        // `%g` drops trailing zeros, so 1.20 m prints as "1.2".
        text += c_format("%g", metres);
    }
    return text + " [m]";
}

std::string estimate_log_text(float volume_cm3, float cost, float minutes) {
    if (minutes < 60)
        return c_format(" [cm^3] %1.2f\n    [$] %1.2f\n  [min] %1.2f", volume_cm3, cost, minutes);
    // Rounding to tenths before splitting carries a full hour. For example, 119.97 minutes gives
    // 1200 tenths, which is 2 hours and 0.0, so the text is "2:00.0".
    const long tenths = std::lround(static_cast<double>(minutes) * 10.0);
    const long hours = tenths / 600;
    const double rest = static_cast<double>(tenths % 600) / 10.0;
    // A remainder below 10 gets a leading zero; for example, 65.5 minutes gives 655 tenths and
    // "1:05.5".
    return c_format(rest < 10 ? " [cm^3] %1.2f\n    [$] %1.2f\n[HH:MM] %li:0%1.1f"
                              : " [cm^3] %1.2f\n    [$] %1.2f\n[HH:MM] %li:%1.1f",
                    volume_cm3, cost, hours, rest);
}

std::string stale_filament_text(int num_extruders) {
    std::string text;
    // For example, 3 extruders give "- ~ - ~ -".
    for (int e = 0; e < std::clamp(num_extruders, 0, 4); ++e) text += e > 0 ? " ~ -" : "-";
    return text + " [m]";
}

std::string stale_estimate_log_text() {
    return " [cm^3] -\n    [$] -\n  [min] -";
}
