// The settings panel's calculators as tables of inputs and results.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "app/calculators.h"

// Each calculator returns an empty optional when it cannot compute; the checks read the value only
// after asserting it is present.
TEST(Calculators, CostWarmUpAndViscoelasticity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(cost_per_cm3(2.5, 0.04, 80, 10));
    EXPECT_NEAR(*cost_per_cm3(2.5, 0.04, 80, 10), 0.128, 1e-12);
    // A zero first or fourth input, a negative second, both negatives together (their product
    // would be positive) and a NaN are all rejected.
    for (const auto& bad : {std::array{0.0, 0.04, 80.0, 10.0}, std::array{2.5, -0.04, 80.0, 10.0},
                            std::array{-2.5, -0.04, 80.0, 10.0}, std::array{2.5, 0.04, 80.0, 0.0},
                            std::array{2.5, 0.04, nan, 10.0}})
        EXPECT_FALSE(cost_per_cm3(bad[0], bad[1], bad[2], bad[3])) << bad[0] << " " << bad[1];

    ASSERT_TRUE(warm_up_coefficient(245, 5.5));
    // Worked number: 60 × 5.5 / 245² = 330 / 60025 ≈ 0.0054977.
    EXPECT_NEAR(*warm_up_coefficient(245, 5.5), 60 * 5.5 / (245.0 * 245.0), 1e-15);
    EXPECT_FALSE(warm_up_coefficient(0, 5.5));
    EXPECT_FALSE(warm_up_coefficient(245, -1));

    ASSERT_TRUE(initial_preload_ve_us(1000, 2.6e9));
    // The result is rounded to four decimal places: 0.384615 × 10000 + 0.5 = 3846.65, floored to
    // 3846, then scaled to 0.3846.
    EXPECT_DOUBLE_EQ(*initial_preload_ve_us(1000, 2.6e9), std::floor(0.384615 * 10000 + 0.5) * 0.0001);
    EXPECT_NEAR(*initial_preload_ve_us(1000, 2.6e9), 0.3846, 1e-12);
    EXPECT_FALSE(initial_preload_ve_us(0, 2.6e9));
    EXPECT_FALSE(initial_preload_ve_us(1000, -1));

    // A melt flow index of 10 gives 3000; zero or negative indices give no value.
    ASSERT_TRUE(viscosity_from_melt_flow_index(10));
    EXPECT_DOUBLE_EQ(*viscosity_from_melt_flow_index(10), 3000);
    EXPECT_FALSE(viscosity_from_melt_flow_index(0));
    EXPECT_FALSE(viscosity_from_melt_flow_index(-2));
}

// Each row starts again from the construction values, applies a single change, and states which of
// the two good flags should hold and what preload figure, if any, should result.
TEST(Calculators, PreloadExperimentTable) {
    // The window's values at construction.
    PreloadExperimentInputs built;
    built.ooze_diameter_mm = 0.4;
    built.ooze_length_mm = 5;
    built.ooze_density_g_cm3 = 1.07;
    built.nozzle_diameter_mm = 0.4;
    built.nozzle_length_mm = 0.6;
    built.drive_length_mm = 50;
    built.filament_diameter_mm = 2.85;
    built.flow_rate_mm3_per_s = 2;
    const struct {
        const char* what;
        std::function<void(PreloadExperimentInputs&)> change;
        bool results_good;
        bool extruder_good;
        // NaN in a row means that no preload value is expected at all.
        double value;  // NaN: no new value
    } rows[] = {
        {"construction values", [](PreloadExperimentInputs&) {}, true, true, 0.2579},
        {"nozzle diameter 0", [](PreloadExperimentInputs& in) { in.nozzle_diameter_mm = 0; }, true, false,
         NAN},
        {"nozzle length 0", [](PreloadExperimentInputs& in) { in.nozzle_length_mm = 0; }, true, false, NAN},
        {"drive length 0", [](PreloadExperimentInputs& in) { in.drive_length_mm = 0; }, true, false, NAN},
        {"flow rate 0", [](PreloadExperimentInputs& in) { in.flow_rate_mm3_per_s = 0; }, true, true, NAN},
        {"filament 0", [](PreloadExperimentInputs& in) { in.filament_diameter_mm = 0; }, true, true, NAN},
        {"negative ooze diameter", [](PreloadExperimentInputs& in) { in.ooze_diameter_mm = -0.4; }, false,
         true, NAN},
        {"ooze length 0", [](PreloadExperimentInputs& in) { in.ooze_length_mm = 0; }, false, true, NAN},
        {"mass method",
         [](PreloadExperimentInputs& in) {
             in.mass_method = true;
             // 0.6283 mm³ is π × 0.2² × 5, the volume of the 0.4 mm by 5 mm ooze; times 1.07 g/cm³
             // and divided by 1000 (mm³ to cm³), it is the matching mass, so the mass method must
             // give the same 0.2579.
             in.ooze_mass_g = 0.6283 * 1.07 / 1000;
         },
         true, true, 0.2579},
        {"mass method without mass", [](PreloadExperimentInputs& in) { in.mass_method = true; }, false, true,
         NAN},
        {"mass method, density 0",
         [](PreloadExperimentInputs& in) {
             in.mass_method = true;
             in.ooze_mass_g = 1;
             in.ooze_density_g_cm3 = 0;
         },
         false, true, NAN},
    };
    for (const auto& row : rows) {
        // A copy, so that one row's change never leaks into the next row.
        PreloadExperimentInputs in = built;
        row.change(in);
        const PreloadExperimentResult result = preload_experiment(in);
        EXPECT_EQ(result.results_good, row.results_good) << row.what;
        EXPECT_EQ(result.extruder_good, row.extruder_good) << row.what;
        // A row with no value expects an empty result even when both flags are good, as with a
        // zero flow rate or a zero filament diameter.
        if (std::isnan(row.value)) {
            EXPECT_FALSE(result.preload_ve_us) << row.what;
        } else {
            ASSERT_TRUE(result.preload_ve_us) << row.what;
            EXPECT_NEAR(*result.preload_ve_us, row.value, 1e-4) << row.what;
        }
    }
}
