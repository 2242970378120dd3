/*
 * Pure calculators for material and extrusion figures. Every input must be positive and finite,
 * and any result that is not finite, such as one that overflows, comes back as no value.
 * preload_experiment also reports whether each of its two input groups was complete, so the caller
 * can tell which fields are missing.
 */
#include "app/calculators.h"

#include <cmath>
#include <numbers>

namespace {

bool positive(double value) {
    return value > 0 && std::isfinite(value);
}

std::optional<double> finite_or_none(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> cost_per_cm3(double part_volume_cm3, double part_weight, double spool_price,
                                   double spool_weight) {
    if (!positive(part_volume_cm3) || !positive(part_weight) || !positive(spool_price) ||
        !positive(spool_weight))
        return std::nullopt;
    // For example, a 10 cm³ part weighing 12 g, from a 1000 g spool costing 20, gives
    // 12·20/(10·1000) = 0.024 per cm³.
    return finite_or_none(part_weight * spool_price / (part_volume_cm3 * spool_weight));
}

std::optional<double> warm_up_coefficient(double temperature_C, double minutes) {
    if (!positive(temperature_C) || !positive(minutes)) return std::nullopt;
    // For example, 200 °C reached in 5 minutes gives 60·5/40000 = 0.0075.
    return finite_or_none(60 * minutes / (temperature_C * temperature_C));
}

std::optional<double> initial_preload_ve_us(double viscosity_Pa_s, double elasticity_Pa) {
    if (!positive(viscosity_Pa_s) || !positive(elasticity_Pa)) return std::nullopt;
    const double exact = viscosity_Pa_s * 1e6 / elasticity_Pa;
    // Rounds to four decimals: 1000 Pa·s over 3e8 Pa gives 3.33333… µs, stored as 3.3333.
    return finite_or_none(std::floor(exact * 10000 + 0.5) * 0.0001);
}

std::optional<double> viscosity_from_melt_flow_index(double melt_flow_index) {
    if (!positive(melt_flow_index)) return std::nullopt;
    // For example, a melt flow index of 10 gives 3000.
    return finite_or_none(30000 / melt_flow_index);
}

PreloadExperimentResult preload_experiment(const PreloadExperimentInputs& in) {
    PreloadExperimentResult result;
    constexpr float kPiF = std::numbers::pi_v<float>;
    float volume_mm3 = 0;
    if (!in.mass_method) {
        const auto diameter = static_cast<float>(in.ooze_diameter_mm);
        const auto length = static_cast<float>(in.ooze_length_mm);
        // Cylinder volume π/4·d²·L in mm³. It is computed before the inputs are checked, and the
        // check only gates the final result.
        volume_mm3 = kPiF / 4 * diameter * diameter * length;
        result.results_good = positive(in.ooze_length_mm) && positive(in.ooze_diameter_mm);
    } else if (positive(in.ooze_density_g_cm3)) {
        // Grams over g/cm³ give cm³, and times 1000 gives mm³. With a density that is not
        // positive, neither the volume nor results_good is set here.
        volume_mm3 = static_cast<float>(1000 * in.ooze_mass_g / in.ooze_density_g_cm3);
        result.results_good = positive(in.ooze_mass_g);
    }
    result.extruder_good =
        positive(in.nozzle_length_mm) && positive(in.nozzle_diameter_mm) && positive(in.drive_length_mm);

    const auto filament = static_cast<float>(in.filament_diameter_mm);
    const float area_mm2 = kPiF / 4 * filament * filament;
    // An incomplete group returns the flags with preload_ve_us left at its default, so the caller
    // can still show which group is incomplete.
    if (!(area_mm2 > 0) || !positive(in.flow_rate_mm3_per_s) || !result.extruder_good || !result.results_good)
        return result;
    const float seconds = volume_mm3 / area_mm2 / static_cast<float>(in.flow_rate_mm3_per_s);
    const double d = in.nozzle_diameter_mm;
    const double nozzle_factor =
        d * d * d * d * std::numbers::pi / (in.nozzle_length_mm * in.drive_length_mm * 128) * 250000;
    result.preload_ve_us = finite_or_none(seconds * nozzle_factor);
    return result;
}
