#include "printjob/motion_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/slice_settings.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

namespace {

ToolPath make_path(int type, std::vector<float> points, float thickness = 0.25f, float sort_key = 1.0f) {
    ToolPath path;
    path.type = type;
    path.points = std::move(points);
    path.thickness = thickness;
    path.sort_key = sort_key;
    return path;
}

class MotionModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.extrusion_width = 0.5f;
        settings.num_ISOs = 2;
        settings.stacked_infill_layers = 1;
        settings.raft_style = 0;
        fill_extruder_states(states, printer, std::vector<MaterialProfile>(4));
    }
    MotionContext context(int raft_layers = 0) const {
        return MotionContext{printer,   style, support,     settings,
                             states[0], 0.5f,  raft_layers, settings.raft_style};
    }

    PrinterProfile printer;
    StyleProfile style;
    SupportProfile support;
    SliceSettings settings;
    std::array<ExtruderState, 4> states;
};

}  // namespace

TEST(MotionModel, MoveTimeRestToRest) {
    EXPECT_FLOAT_EQ(move_time_rest_to_rest(10, 50, 1000), 0.25f);
    EXPECT_FLOAT_EQ(move_time_rest_to_rest(1, 50, 1000), 2 * std::sqrt(0.001f));
    EXPECT_FLOAT_EQ(move_time_rest_to_rest(10, 50, 0), 0.2f);
    EXPECT_EQ(move_time_rest_to_rest(10, 0, 1000), 0.0f);
    EXPECT_EQ(move_time_rest_to_rest(0, 50, 1000), 0.0f);
    EXPECT_EQ(move_time_rest_to_rest(-1, 50, 1000), 0.0f);
}

TEST(MotionModel, MoveTimeBetweenSpeeds) {
    struct Case {
        float distance_mm, speed, accel, entry, exit, seconds;
    };
    const Case cases[] = {
        {10, 50, 1000, 0, 0, 0.25f},                                  // rest to rest, top speed reached
        {1, 50, 1000, 0, 0, 2 * std::sqrt(0.001f)},                   // rest to rest, no cruise
        {10, 50, 1000, 30, 30, 0.02f + 0.02f + 8.4f / 50},            // two 0.8 mm ramps and a cruise
        {10, 50, 1000, 50, 50, 0.2f},                                 // at top speed throughout
        {10, 50, 1000, 80, 80, 0.2f},                                 // speeds above the top count as the top
        {1, 50, 1000, 20, 10, (2 * std::sqrt(1250.0f) - 30) / 1000},  // peak of sqrt(1250) mm/s
        {0.01f, 50, 1000, 40, 0, 0.0005f},                            // too short to stop: the mean speed
        {10, 50, 0, 20, 20, 0.2f},                                    // no acceleration: length over speed
        {10, 0, 1000, 0, 0, 0},
        {0, 50, 1000, 10, 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(move_time_between_speeds(c.distance_mm, c.speed, c.accel, c.entry, c.exit), c.seconds,
                    1e-6)
            << c.distance_mm << " mm at " << c.speed << " from " << c.entry << " to " << c.exit;
    }
    EXPECT_FLOAT_EQ(move_time_between_speeds(7, 40, 1500, 0, 0), move_time_rest_to_rest(7, 40, 1500));
}

TEST_F(MotionModelTest, ExtruderStates) {
    EXPECT_NEAR(states[0].e_per_mm3, 1.0f / (3.14159265f * 1.5f * 1.5f), 1e-6);
    PrinterProfile p;
    p.ext_axis_2 = 3;
    p.nozzle_len_1 = 2;
    p.drive_len_1 = 50;
    p.nozzle_dia_1 = 0.5f;
    std::vector<MaterialProfile> materials(1);
    materials[0].fiber_dia_mm = 0;  // no division by zero
    std::array<ExtruderState, 4> s;
    fill_extruder_states(s, p, materials);
    EXPECT_EQ(s[0].e_per_mm3, 0.0f);
    EXPECT_EQ(s[1].axis_letter, 'C');
    EXPECT_NEAR(s[0].nozzle_flow_factor, 128 * 2 * 50 / (3.14159265f * 0.0625f), 1e-2);
    p.nozzle_len_1 = 0;  // unknown nozzle: no flow factor
    fill_extruder_states(s, p, materials);
    EXPECT_EQ(s[0].nozzle_flow_factor, 0.0f);
}

TEST_F(MotionModelTest, QuantisedRateForTheExtruderSpeedDialect) {
    printer.firmware_type = 0;
    float v = 0, e = 0;
    path_speed_by_type(context(), 3, PathType::Solid, 0.25f, 1, 0, 0, 1, 1, v, e);
    const double steps = double(e) * 6480.0;
    EXPECT_NEAR(steps, std::round(steps), 1e-2);
    EXPECT_NEAR(v, e / (0.5f * states[0].e_per_mm3 * 0.25f), 1e-3);
}

TEST_F(MotionModelTest, SpeedsByTypeAndLayer) {
    float v = 0, e = 0;
    // Travel: the travel speed, no extrusion, no layer cap.
    EXPECT_EQ(path_speed_by_type(context(), 0, PathType::Travel, 0.25f, 0, 0, 0, 0.5f, 1, v, e), 1.0f);
    EXPECT_EQ(v, printer.travel_speed_mm_per_s);
    EXPECT_EQ(e, 0.0f);
    // On the first layer above a raft the layer cap is the first-layer speed again.
    path_speed_by_type(context(2), 2, PathType::Solid, 0.25f, 1, 0, 0, 1, 1, v, e);
    EXPECT_FLOAT_EQ(v, printer.first_layer_speed_mm_per_s);
    // Perimeter factor above 1 raises the cap.
    float plain = 0, textured = 0;
    path_speed_by_type(context(), 10, PathType::Perimeter, 0.25f, 1, 0, 0, 1, 1, plain, e);
    path_speed_by_type(context(), 10, PathType::Perimeter, 0.25f, 1, 0, 0, 1, 1.3f, textured, e);
    EXPECT_NEAR(textured, plain * 1.3f, 1e-3);
    // An overhang is slowed by the cooling flow: ratio below 1.
    const float ratio = path_speed_by_type(context(), 10, PathType::Solid, 0.25f, 1, 1.0f, 0, 1, 1, v, e);
    EXPECT_LT(ratio, 1.0f);
}

TEST_F(MotionModelTest, LayerTimeIsTheSumOfRunsBetweenSharpTurns) {
    printer.xy_accel_mm_per_s_per_s = 1000;
    const ToolPath square = make_path(PathType::Solid, {0, 0, 10, 0, 10, 10, 0, 10, 0, 0});
    float v = 0, e = 0;
    path_speed_by_type(context(), 5, PathType::Solid, 0.25f, 1, 0, 0, 1, 1, v, e);
    double volume = 0;
    LayerTimeOptions options;
    float table[16] = {};
    options.per_type_s = table;
    const float square_s = estimate_layer_time({square}, context(), 5, volume, options);
    // Four runs: from rest to the first corner, corner to corner twice, the last corner to rest; each
    // right angle is taken at the speed the corner limit gives it, as the written moves take it.
    std::vector<float> corner_speeds;
    limit_corner_speeds(square, v, 1000, corner_speeds);
    const float corner = corner_speeds[1];
    ASSERT_GT(corner, 0.0f);
    ASSERT_LT(corner, v);
    EXPECT_NEAR(square_s,
                move_time_between_speeds(10, v, 1000, 0, corner) +
                    2 * move_time_between_speeds(10, v, 1000, corner, corner) +
                    move_time_between_speeds(10, v, 1000, corner, 0),
                1e-4);
    EXPECT_LT(square_s, 4 * move_time_rest_to_rest(10, v, 1000));
    EXPECT_NEAR(table[PathType::Solid], square_s, 1e-4);
    EXPECT_NEAR(volume, 40 * 0.5 * 0.25, 1e-3);

    // Turns of 20 degrees or less make one run.
    ToolPath gentle = make_path(PathType::Solid, {0, 0});
    float angle = 0, x = 0, y = 0;
    for (int i = 0; i < 4; ++i) {
        angle += 0.3f;  // about 17 degrees
        x += 5 * std::cos(angle);
        y += 5 * std::sin(angle);
        gentle.points.push_back(x);
        gentle.points.push_back(y);
    }
    EXPECT_NEAR(estimate_layer_time({gentle}, context(), 5, volume, options),
                move_time_rest_to_rest(gentle.length(), v, 1000), 1e-4);

    // Travel between paths is timed, and added to the Jump row.
    float table2[16] = {};
    options.per_type_s = table2;
    const ToolPath second = make_path(PathType::Solid, {30, 0, 40, 0});
    const float both = estimate_layer_time({square, second}, context(), 5, volume, options);
    const float travel = move_time_rest_to_rest(30, printer.travel_speed_mm_per_s, 1000);
    EXPECT_NEAR(both, square_s + travel + move_time_rest_to_rest(10, v, 1000), 1e-4);
    EXPECT_NEAR(table2[PathType::Jump], travel, 1e-5);
}

TEST_F(MotionModelTest, TimeToIndexNeverInTheFirstHalfForNegativeValues) {
    PathList paths;
    for (int i = 0; i < 10; ++i) paths.push_back(make_path(PathType::Solid, {0, float(i), 20, float(i)}));
    double volume = 0;
    LayerTimeOptions options;
    options.count_travel = false;
    float index = -1000;
    options.time_to_index = &index;
    estimate_layer_time(paths, context(), 5, volume, options);
    EXPECT_NEAR(index, 5.0f, 1e-3);
    index = 1000;  // longer than the layer
    estimate_layer_time(paths, context(), 5, volume, options);
    EXPECT_EQ(index, 0.0f);
    float total = 0;
    index = 0;
    options.time_to_index = nullptr;
    total = estimate_layer_time(paths, context(), 5, volume, options);
    index = total / 10 * 3;  // three paths before the end
    options.time_to_index = &index;
    estimate_layer_time(paths, context(), 5, volume, options);
    EXPECT_NEAR(index, 7.0f, 1e-3);
}

TEST(MotionModel, CornerSpeeds) {
    std::vector<float> speeds;
    ToolPath two;
    two.points = {0, 0, 10, 0};
    limit_corner_speeds(two, 50, 10, speeds);
    EXPECT_EQ(speeds, (std::vector<float>{std::sqrt(2.5f), std::sqrt(2.5f)}));
    // The acceleration is taken in mm/s^2 as it stands: at 1500 mm/s^2 the floor, sqrt(375) mm/s, lies
    // above a 15 mm/s perimeter, whose corners then keep its speed.
    ToolPath square;
    square.points = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0.5f};
    limit_corner_speeds(square, 15, 1500, speeds);
    EXPECT_EQ(speeds, std::vector<float>(5, 15.0f));
    limit_corner_speeds(square, 40, 1500, speeds);
    EXPECT_FLOAT_EQ(speeds[0], std::sqrt(375.0f));
    EXPECT_FLOAT_EQ(speeds[1], std::sqrt(375.0f) + (40 - std::sqrt(375.0f)) * 0.5f);
    EXPECT_FLOAT_EQ(speeds[3], speeds[1]);  // every right angle alike

    ToolPath corner;
    corner.points = {0, 0, 100, 0, 200, 0, 200, 100, 200, 200};
    limit_corner_speeds(corner, 50, 1000, speeds);
    ASSERT_EQ(speeds.size(), 5u);
    const float floor_speed = std::min(50.0f, std::sqrt(250.0f));
    EXPECT_FLOAT_EQ(speeds[0], floor_speed);
    EXPECT_FLOAT_EQ(speeds[1], 50.0f);                                    // straight
    EXPECT_FLOAT_EQ(speeds[2], floor_speed + (50 - floor_speed) * 0.5f);  // right angle
    EXPECT_FLOAT_EQ(speeds[3], 50.0f);
    EXPECT_FLOAT_EQ(speeds[4], floor_speed);

    ToolPath reversal;
    reversal.points = {0, 0, 10, 0, 0, 0.0f};
    limit_corner_speeds(reversal, 50, 1000, speeds);
    EXPECT_FLOAT_EQ(speeds[1], floor_speed);
    // A short last segment limits the point before it: it must stop in 1 mm.
    ToolPath short_end;
    short_end.points = {0, 0, 100, 0, 101, 0};
    limit_corner_speeds(short_end, 500, 1000, speeds);
    EXPECT_FLOAT_EQ(speeds[1], std::sqrt(2000.0f));
}

TEST(MotionModel, AccelRampPoints) {
    ToolPath path;
    path.points = {0, 0, 0, 0, 100, 0};
    path.unsupported = {true, false, true};
    subdivide_accel_ramps(path, 5, 5, 0.2f);
    // The zero segment is gone; the ramp points crowd both ends (speed steps of about 1/5 of full speed
    // within about 5 mm) and leave the middle alone.
    const size_t n = path.point_count();
    ASSERT_GT(n, 8u);
    size_t low = 0, high = 0;
    for (size_t k = 1; k < n; ++k) {
        EXPECT_GT(path.points[2 * k], path.points[2 * k - 2]) << k;
        const float x = path.points[2 * k];
        if (x > 0 && x < 50) ++low;
        if (x > 50 && x < 100) ++high;
        EXPECT_TRUE(x < 10 || x > 90 || x == 100) << x;
    }
    EXPECT_EQ(low, high);
    EXPECT_GE(low, 5u);
    EXPECT_LT(path.points[2], 0.3f);
    EXPECT_EQ(path.points[2 * n - 2], 100.0f);
    EXPECT_EQ(path.unsupported.size(), 3u);  // flags untouched

    ToolPath tiny;
    tiny.points = {0, 0, 0.3f, 0};  // shorter than two minimum pieces
    subdivide_accel_ramps(tiny, 5, 5, 0.2f);
    EXPECT_EQ(tiny.point_count(), 2u);
    ToolPath no_ramp;
    no_ramp.points = {0, 0, 10, 0};
    subdivide_accel_ramps(no_ramp, 0, 5, 0.2f);
    EXPECT_EQ(no_ramp.point_count(), 2u);
}
