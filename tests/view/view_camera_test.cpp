/*
 * Tests the camera helpers through their results: the eye pose from yaw, pitch and distance, and
 * the shift of the layout on the bed. It also covers the view presets, turning, panning and
 * zooming by drag or wheel, and the choice of projection. Each test builds a Camera, SceneExtent
 * or CameraDrag by hand and checks exact or near values. Some calls, such as choose_projection
 * with Paths mode, also change the camera they are given. The tests check this by reading camera
 * fields afterwards.
 */
#include "view/view_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float length(const std::array<float, 3>& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

TEST(CameraPose, EyeSitsAtTheDistanceAlongYawAndPitchWithAnUpVectorAtRightAngles) {
    const float angles[][2] = {{0.0f, 0.0f}, {3.4557493f, 0.5f}, {1.0f, -1.2f}, {5.5f, 1.57075f}};
    for (const auto& a : angles) {
        Camera camera;
        camera.yaw = a[0];
        camera.pitch = a[1];
        camera.distance = 150.0f;
        camera.target = {3, -4, 5};
        SceneExtent scene;
        scene.place_x = 1.0f;   // shift by half the spare width: (270 - 70) / 2 = 100
        scene.place_y = -0.5f;  // -0.5 * (205 - 5) / 2 = -50
        scene.layout_x = 70;
        scene.layout_y = 5;
        // The centre is the target plus the layout shift: x = 3 + 100 = 103 and y = -4 - 50 = -54.
        const CameraPose pose = camera_pose(camera, scene);
        EXPECT_FLOAT_EQ(pose.centre[0], 103.0f);
        EXPECT_FLOAT_EQ(pose.centre[1], -54.0f);
        const std::array<float, 3> view = {pose.eye[0] - pose.centre[0], pose.eye[1] - pose.centre[1],
                                           pose.eye[2] - pose.centre[2]};
        EXPECT_NEAR(length(view), 150.0f, 1e-3f);
        // The height of the eye above the centre is distance * sin(pitch). Pitch 1.57075, just
        // short of a right angle, still gives a unit up vector at right angles to the view.
        EXPECT_NEAR(view[2], 150.0f * std::sin(a[1]), 1e-3f);
        EXPECT_NEAR(length(pose.up), 1.0f, 1e-5f);
        EXPECT_NEAR(view[0] * pose.up[0] + view[1] * pose.up[1] + view[2] * pose.up[2], 0.0f, 1e-3f);
    }
}

TEST(CameraPose, LayoutShiftNeverMovesABedFillingLayout) {
    SceneExtent scene;
    scene.layout_x = 400;  // wider than the bed
    scene.layout_y = 205;
    scene.place_x = 1;
    scene.place_y = 1;
    // A layout at least as large as the bed has no spare room on either axis, so any place value
    // gives a zero shift.
    const auto shift = layout_shift(scene);
    EXPECT_EQ(shift[0], 0.0f);
    EXPECT_EQ(shift[1], 0.0f);
}

TEST(CameraPresets, DefaultFollowsTheBedThenTheModelsAndXYLookLevel) {
    SceneExtent scene;
    scene.layout_x = 40;
    scene.layout_y = 60;
    Camera camera;
    camera.target = {9, 9, 9};
    apply_camera_preset(camera, 0, scene, PresetModels{});
    // Preset 0 ignores the layout and sets the distance to (270 + 205) * 0.5 = 237.5. It also
    // sends the target back to the origin.
    EXPECT_FLOAT_EQ(camera.distance, (270.0f + 205.0f) * 0.5f);
    EXPECT_FLOAT_EQ(camera.yaw, 3.4557493f);
    EXPECT_FLOAT_EQ(camera.pitch, 0.5f);
    EXPECT_EQ(camera.target, (std::array<float, 3>{0, 0, 0}));

    apply_camera_preset(camera, 'o', scene, PresetModels{true, 2, 20.0f});
    EXPECT_FLOAT_EQ(camera.distance, (60.0f + 40.0f + 20.0f) * 0.75f);
    // The target height is half of the 20 passed in the PresetModels.
    EXPECT_FLOAT_EQ(camera.target[2], 10.0f);

    // A list without entries keeps the bed distance and looks at the floor.
    apply_camera_preset(camera, 'Y', scene, PresetModels{true, 0, 0.0f});
    // Zero entries replace the previous distance of 90 with the bed value of 237.5.
    EXPECT_FLOAT_EQ(camera.distance, 237.5f);
    EXPECT_FLOAT_EQ(camera.yaw, 3.1415927f);
    EXPECT_FLOAT_EQ(camera.pitch, 0.0f);
    apply_camera_preset(camera, 'X', scene, PresetModels{true, 0, 0.0f});
    EXPECT_FLOAT_EQ(camera.yaw, -1.5707964f);
    EXPECT_FLOAT_EQ(camera.pitch, 0.0f);
}

TEST(CameraDrag, TurnWrapsTheYawAndStopsThePitchShortOfARightAngle) {
    Camera camera;
    camera.yaw = 6.0f;
    camera.pitch = 1.4f;
    CameraDrag drag;
    drag.window_w = 400;
    drag.window_h = 300;
    drag.right_held = true;
    drag.push_button = 3;
    drag.dx = 50;   // +0.5 rad yaw
    drag.dy = 100;  // +0.667 rad pitch
    drag_camera(camera, drag, 1000);
    // The yaw goes 6 + 0.5 = 6.5, past 2 pi, and wraps to about 0.2168. The pitch of 1.4 + 0.667
    // is clamped to 1.57075.
    EXPECT_NEAR(camera.yaw, 6.5f - 6.2831853f, 1e-5f);
    EXPECT_FLOAT_EQ(camera.pitch, 1.57075f);
    drag.dy = -1000;
    drag_camera(camera, drag, 1000);
    EXPECT_FLOAT_EQ(camera.pitch, -1.57075f);
    drag.dx = -200;  // -2 rad
    drag_camera(camera, drag, 1000);
    // Starting from about 0.2168, a turn of -2 rad falls below zero and must wrap back into 0 .. 2
    // pi.
    EXPECT_GE(camera.yaw, 0.0f);
    EXPECT_LE(camera.yaw, 6.2831853f);
}

TEST(CameraDrag, PanMovesTheTargetInTheViewPlaneTwiceAsFastOverPaths) {
    for (const bool paths : {false, true}) {
        Camera camera;
        camera.yaw = 0.7f;
        camera.pitch = 0.3f;
        camera.distance = 350.0f;
        CameraDrag drag;
        drag.window_w = 400;
        drag.window_h = 300;
        drag.left_held = true;
        drag.dx = 10;
        drag.dy = 0;
        drag.paths_shown = paths;
        drag_camera(camera, drag, 1000);
        // k = 2 * 350 / 700 = 1, doubled over paths; a sideways drag stays level and at right angles to
        // the line of sight.
        const float expected = paths ? 20.0f : 10.0f;
        EXPECT_NEAR(std::hypot(camera.target[0], camera.target[1]), expected, 1e-4f);
        EXPECT_NEAR(camera.target[2], 0.0f, 1e-6f);
        EXPECT_NEAR(camera.target[0] * std::sin(0.7f) + camera.target[1] * std::cos(0.7f), 0.0f, 1e-4f);
        // Panning moves only the target, never the distance.
        EXPECT_FLOAT_EQ(camera.distance, 350.0f);
    }
}

TEST(CameraZoom, StaysBetweenOneMillimetreAndTheLayoutLimit) {
    SceneExtent scene;
    scene.layout_x = 100;
    scene.layout_y = 50;
    scene.layout_z = 30;
    const float limit = camera_zoom_limit(scene);
    // A 100 x 50 x 30 layout gives a limit of 680.
    EXPECT_FLOAT_EQ(limit, 680.0f);
    Camera camera;
    camera.distance = 100;
    wheel_camera(camera, -1, limit);
    // One wheel step in divides the distance by 1.1. Large steps stop at 1 mm and at the limit.
    EXPECT_NEAR(camera.distance, 100.0f / 1.1f, 1e-3f);
    wheel_camera(camera, -500, limit);
    EXPECT_FLOAT_EQ(camera.distance, 1.0f);
    wheel_camera(camera, 500, limit);
    EXPECT_FLOAT_EQ(camera.distance, limit);

    CameraDrag drag;  // left with right: zoom by the horizontal movement
    drag.left_held = drag.right_held = true;
    drag.window_w = drag.window_h = 100;
    drag.dx = -100000;
    drag_camera(camera, drag, limit);
    // The large negative horizontal movement drives the distance down to the 1 mm floor.
    EXPECT_FLOAT_EQ(camera.distance, 1.0f);
}

TEST(Projection, PathsModeForcesTheTopViewAndTheOrthographicEyeIsFarAway) {
    Camera camera;
    camera.distance = 100.0f;
    const float far_mm = scene_far_distance(SceneExtent{});
    EXPECT_FLOAT_EQ(far_mm, 10000.0f);
    Projection top = choose_projection(camera, true, true, 400, 200, far_mm);
    EXPECT_EQ(top.kind, Projection::top_view);
    // Paths mode with the top view sets the yaw to about pi and the pitch just under pi / 2. The
    // half height is half the half width, matching the 400 x 200 window.
    EXPECT_FLOAT_EQ(camera.yaw, 3.1415901f);
    EXPECT_FLOAT_EQ(camera.pitch, 1.5707951f);
    EXPECT_FLOAT_EQ(top.half_width, 53.72992613907589f);
    EXPECT_FLOAT_EQ(top.half_height, 53.72992613907589f / 2);
    EXPECT_FLOAT_EQ(top.near_mm, 1.0f);

    // The camera stays where Paths mode put it.
    const Projection plain = choose_projection(camera, false, false, 400, 200, far_mm);
    EXPECT_EQ(plain.kind, Projection::orthographic);
    EXPECT_EQ(plain.near_mm, 0.0f);
    EXPECT_FLOAT_EQ(camera.pitch, 1.5707951f);
    // The orthographic eye height is +1e10 for a pitch above the floor and -1e10 for a pitch below
    // it, whatever the pose.
    EXPECT_EQ(eye_height_for_layers(plain, CameraPose{}, camera), 1e10f);
    camera.pitch = -0.1f;
    EXPECT_EQ(eye_height_for_layers(plain, CameraPose{}, camera), -1e10f);

    SceneExtent big;
    big.layout_x = 3000;
    // A 3000 mm layout stretches the far distance to 60000, up from the default 10000.
    EXPECT_FLOAT_EQ(scene_far_distance(big), 60000.0f);
}

}  // namespace
