// The small calculators of the settings panel: cost per cm^3 from a weighed print, the warm-up coefficient,
// the initial viscoelasticity (PreloadVE) from viscosity and elasticity or a melt flow index, and the
// experimental PreloadVE from a measured ooze. Each returns nothing when its inputs cannot give a value;
// then the window that asked writes nothing. No window toolkit here.
#pragma once

#include <optional>

// Cost per cm^3: the part's weight times the spool's price, over the part's volume times the spool's weight.
// Only from positive inputs.
std::optional<double> cost_per_cm3(double part_volume_cm3, double part_weight, double spool_price,
                                   double spool_weight);

// Seconds per degree squared to warm up: 60 times the minutes, over the temperature squared. Only from
// positive inputs.
std::optional<double> warm_up_coefficient(double temperature_C, double minutes);

// Initial PreloadVE in microseconds: viscosity [Pa*s] times 10^6 over elasticity [Pa], rounded to four
// decimals. Only from positive inputs.
std::optional<double> initial_preload_ve_us(double viscosity_Pa_s, double elasticity_Pa);

// Viscosity [Pa*s] approximated from a melt flow index: 30000 over the index. Only from a positive index.
std::optional<double> viscosity_from_melt_flow_index(double melt_flow_index);

// The experiment of the ViscoElasticity window.
struct PreloadExperimentInputs {
    bool mass_method = false;     // "Use Alternate Method": the ooze is weighed instead of measured
    double ooze_diameter_mm = 0;  // dimensions method
    double ooze_length_mm = 0;
    double ooze_mass_g = 0;  // mass method
    double ooze_density_g_cm3 = 0;
    double nozzle_diameter_mm = 0;
    double nozzle_length_mm = 0;
    double drive_length_mm = 0;
    double filament_diameter_mm = 0;
    double flow_rate_mm3_per_s = 0;
};

struct PreloadExperimentResult {
    bool results_good = false;   // the group of the chosen method ("Results from Dimensions" or "... Mass")
    bool extruder_good = false;  // "Extruder Parameters"
    std::optional<double> preload_ve_us;  // the new value, none when it keeps its old one
};

// Judges the groups and computes the PreloadVE: the ooze volume over the filament section and the flow
// rate, times d^4 * pi / (nozzle length * drive length * 128) * 250000. A value only when both groups are
// good and the filament section and the flow rate are positive.
PreloadExperimentResult preload_experiment(const PreloadExperimentInputs& in);
