// Print estimates on hand-built layer stacks: warm-ups, Z moves, minimum layer times, widths, totals and
// the texts the window shows.
#include <gtest/gtest.h>

#include "app/print_estimates.h"

namespace {

// points is a flat x, y list of five corners, the last one closing the square. With side 5, the
// four sides make a 20 mm path.
ToolPath square_path(int type, float side_mm, float thickness_mm) {
    ToolPath path;
    path.type = type;
    path.points = {0, 0, side_mm, 0, side_mm, side_mm, 0, side_mm, 0, 0};
    path.thickness = thickness_mm;
    return path;
}

// Z speed, cost per hour, the heating coefficients, minimum layer times and material costs are all
// zero, so only extrusion time counts. Each test turns on the one input it checks. There are two
// extruders.
EstimateInput quiet_input() {
    EstimateInput input;
    input.printer.num_extruders = 2;
    input.printer.z_speed_mm_per_s = 0;
    input.printer.cost_per_hour = 0;
    input.printer.heat_time_coef_1 = input.printer.heat_time_coef_2 = 0;
    for (MaterialProfile& m : input.materials) {
        m.min_layer_time_s = 0;
        m.cost_per_cm3 = 0;
    }
    input.settings.layer_thickness_mm = 0.2f;
    input.settings.first_layer_thickness_mm = 0.2f;
    input.settings.raft_style = 0;
    return input;
}

// Layers at 0.2, 0.4, ... with one small square on extruder 0.
LayerStack small_stack(int layers) {
    // Keys are 0.2f * float(i), so stack[0.2f] in the tests is the same key as the first layer.
    LayerStack stack;
    for (int i = 1; i <= layers; ++i)
        stack[0.2f * float(i)][0].push_back(square_path(PathType::Perimeter, 5, 0.2f));
    return stack;
}

}  // namespace

// With no layers, every total and every time_map cell is 0. The second argument of filament_text
// is the number of extruders shown, one value or a range.
TEST(PrintEstimates, EmptyBedGivesZeros) {
    LayerStack empty;
    const PrintEstimate estimate = estimate_print(empty, {}, quiet_input());
    EXPECT_EQ(estimate.minutes, 0);
    EXPECT_EQ(estimate.volume_cm3, 0);
    EXPECT_EQ(estimate.cost, 0);
    for (const auto& row : estimate.time_map)
        for (float v : row) EXPECT_EQ(v, 0);
    EXPECT_EQ(filament_text(estimate.filament_mm, 1), "0 [m]");
    EXPECT_EQ(filament_text(estimate.filament_mm, 2), "0 ~ 0 [m]");
    EXPECT_EQ(estimate_log_text(0, 0, 0), " [cm^3] 0.00\n    [$] 0.00\n  [min] 0.00");
}

// From 60 minutes on, the time is shown as hours and minutes to a tenth. It is rounded before
// being split: 69.96 rounds to 70.0 and shows as 1:10.0, and 119.97 rounds to 120.0 and shows as
// 2:00.0.
TEST(PrintEstimates, LogTextRoundsBeforeSplitting) {
    const struct {
        float minutes;
        const char* tail;
    } rows[] = {
        {59.99f, "  [min] 59.99"},  {60.0f, "[HH:MM] 1:00.0"},   {65.0f, "[HH:MM] 1:05.0"},
        {69.96f, "[HH:MM] 1:10.0"}, {119.97f, "[HH:MM] 2:00.0"}, {125.44f, "[HH:MM] 2:05.4"},
    };
    for (const auto& row : rows) {
        const std::string text = estimate_log_text(1.5f, 2.25f, row.minutes);
        EXPECT_EQ(text, std::string(" [cm^3] 1.50\n    [$] 2.25\n") + row.tail) << row.minutes;
    }
}

// Millimetres become metres to three significant digits: 1234 shows as 1.23 and 15678 as 15.7. A
// negative length shows as 0.
TEST(PrintEstimates, FilamentText) {
    EXPECT_EQ(filament_text({1234.0f, 15678.0f, 0, 0}, 2), "1.23 ~ 15.7 [m]");
    EXPECT_EQ(filament_text({1234.0f, 15678.0f, 0, 0}, 1), "1.23 [m]");
    EXPECT_EQ(filament_text({-5.0f, 0, 0, 0}, 1), "0 [m]");
}

// The first layer also carries a path on extruder 1, and the order map lists both extruders there.
// Two runs on the same input must agree, so estimate_print adds nothing into lasting state.
// time_map is indexed by extruder, then by path type.
TEST(PrintEstimates, RepeatedEstimatesAgree) {
    LayerStack stack = small_stack(5);
    stack[0.2f][1].push_back(square_path(PathType::SparseInfill, 3, 0.2f));
    ExtruderOrderMap order;
    const int both[2] = {0, 1};
    order[0.2f] = ExtruderOrder::pack(both, 2);
    const EstimateInput input = quiet_input();
    const PrintEstimate first = estimate_print(stack, order, input);
    const PrintEstimate second = estimate_print(stack, order, input);
    EXPECT_GT(first.minutes, 0);
    EXPECT_GT(first.volume_cm3, 0);
    EXPECT_GT(first.filament_mm[0], 0);
    EXPECT_GT(first.filament_mm[1], 0);
    EXPECT_EQ(first.time_map, second.time_map);
    EXPECT_EQ(first.minutes, second.minutes);
    EXPECT_GT(first.time_map[0][PathType::Perimeter], 0);
    EXPECT_GT(first.time_map[1][PathType::SparseInfill], 0);
}

TEST(PrintEstimates, MinimumLayerTimePerMillimetre) {
    LayerStack stack = small_stack(4);
    EstimateInput input = quiet_input();
    const float plain = estimate_print(stack, {}, input).minutes * 60;
    ASSERT_LT(plain, 4 * 4.0f);                 // each small layer takes far less than 4 s
    input.materials[0].min_layer_time_s = -20;  // 20 s per mm of the thickest path: 4 s at 0.2 mm
    EXPECT_NEAR(estimate_print(stack, {}, input).minutes * 60, 16.0f, 1e-3);
    // A positive value is seconds per layer: four layers with a 3 s floor give 12 s, which
    // replaces the shorter printing time.
    input.materials[0].min_layer_time_s = 3;
    EXPECT_NEAR(estimate_print(stack, {}, input).minutes * 60, 12.0f, 1e-3);
}

// Extruder 0 prints alone at 0.2. Both extruders print at 0.4 in the order 0, 1 and at 0.6 in the
// order 1, 0. The layers are empty and Z time is off, so the total is the warm-ups alone: 40 +
// 17.5 + 52.9 = 110.4 s.
TEST(PrintEstimates, WarmUpFollowsTheExtruderChanges) {
    LayerStack stack;
    for (float key : {0.2f, 0.4f, 0.6f}) stack[key];
    ExtruderOrderMap order;
    const int first[1] = {0}, second[2] = {0, 1}, third[2] = {1, 0};
    order[0.2f] = ExtruderOrder::pack(first, 1);
    order[0.4f] = ExtruderOrder::pack(second, 2);
    order[0.6f] = ExtruderOrder::pack(third, 2);
    EstimateInput input = quiet_input();
    input.printer.heat_time_coef_1 = 0.001f;
    input.printer.heat_time_coef_2 = 0.001f;
    input.materials[0].temperature_C = 200;
    input.materials[0].keep_warm_C = 150;
    input.materials[1].temperature_C = 230;
    input.materials[1].keep_warm_C = 100;
    const PrintEstimate estimate = estimate_print(stack, order, input);
    // Extruder 1 from 0 to 200 C, later from 150 back to 200; extruder 2 from 0 to 230 C.
    EXPECT_NEAR(estimate.time_map[0][PathType::ExtruderWarmUp], 40.0f + 17.5f, 1e-3);
    EXPECT_NEAR(estimate.time_map[1][PathType::ExtruderWarmUp], 52.9f, 1e-3);
    EXPECT_NEAR(estimate.minutes * 60, 110.4f, 1e-3);
}

// Only empty raft, interface and object layers are present, so all time comes from Z moves once
// the Z speed is set.
TEST(PrintEstimates, ZMovesUseRaftHeights) {
    LayerStack stack;
    for (float key : {kRaftLowerLayerKey, kRaftUpperLayerKey, raft_interface_key(0), 0.2f, 0.4f}) stack[key];
    EstimateInput input = quiet_input();
    EXPECT_EQ(estimate_print(stack, {}, input).minutes, 0);  // Z speed 0: no Z time
    input.printer.z_speed_mm_per_s = 1;
    input.printer.z_settle_mm = 0;
    input.support.first_Z_gap_mm = 0.1f;
    input.support.raft_hi_thick_mm = 0.3f;
    input.support.raft_lo_thick_mm = 0.5f;
    input.settings.raft_extra_interface_layers = 1;
    input.settings.raft_style = 2;
    // Heights: lower base -0.1 - 0.2 - 0.3 = -0.6, upper base -0.3, interface -0.1, then 0.2, 0.4: the
    // travel is 1.0 mm from the lowest layer to the top (the raw codes would count 2.4 mm).
    EXPECT_NEAR(estimate_print(stack, {}, input).minutes * 60, 1.0f, 1e-4);
    // Settling 0.1 mm at 1 mm/s adds 0.2 s for each of the five layers.
    input.printer.z_settle_mm = 0.1f;
    EXPECT_NEAR(estimate_print(stack, {}, input).minutes * 60, 1.0f + 5 * 0.2f, 1e-4);
}

// estimate_print writes each path's width into cell_size in the stack passed to it. Raft layers
// take the raft widths. Support interface takes the first-layer width at 0.2 and the plain width
// above. The prime pillar takes 2.25 times the extrusion width on the first layer and 1.5 times
// above. Stacked sparse infill takes the infill width, and a loop takes the extrusion width.
TEST(PrintEstimates, PathWidthsByType) {
    LayerStack stack;
    stack[kRaftLowerLayerKey][0].push_back(square_path(PathType::Raft, 5, 0.3f));
    stack[kRaftUpperLayerKey][0].push_back(square_path(PathType::Raft, 5, 0.3f));
    stack[0.2f][0].push_back(square_path(PathType::SupportInterface, 5, 0.2f));
    stack[0.2f][0].push_back(square_path(PathType::PrimePillar, 5, 0.2f));
    stack[0.4f][0].push_back(square_path(PathType::SupportInterface, 5, 0.2f));
    stack[0.4f][0].push_back(square_path(PathType::StackedSparseInfill, 5, 0.2f));
    stack[0.4f][0].push_back(square_path(PathType::PrimePillar, 5, 0.2f));
    stack[0.4f][0].push_back(square_path(PathType::Loop, 5, 0.2f));
    EstimateInput input = quiet_input();
    input.style.extrusion_width_mm = 0.4f;
    input.style.infill_extrusion_width = 0.7f;
    input.support.raft_lo_width_mm = 1.1f;
    input.support.raft_hi_width_mm = 0.9f;
    input.support.interface_1st_layer_width_mm = 0.6f;
    input.support.interface_width_mm = 0.5f;
    input.support.raft_mode = 2;
    input.support.prime_pillar_mode = 5;
    // The estimate itself is not used; the call is made for the widths it writes.
    estimate_print(stack, {}, input);
    EXPECT_FLOAT_EQ(stack[kRaftLowerLayerKey][0][0].cell_size, 1.1f);
    EXPECT_FLOAT_EQ(stack[kRaftUpperLayerKey][0][0].cell_size, 0.9f);
    EXPECT_FLOAT_EQ(stack[0.2f][0][0].cell_size, 0.6f);
    EXPECT_FLOAT_EQ(stack[0.2f][0][1].cell_size, 2.25f * 0.4f);
    EXPECT_FLOAT_EQ(stack[0.4f][0][0].cell_size, 0.5f);
    EXPECT_FLOAT_EQ(stack[0.4f][0][1].cell_size, 0.7f);
    EXPECT_FLOAT_EQ(stack[0.4f][0][2].cell_size, 1.5f * 0.4f);
    EXPECT_FLOAT_EQ(stack[0.4f][0][3].cell_size, 0.4f);
}
