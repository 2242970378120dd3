/*
 * Camera arithmetic for the 3D view: the eye from yaw, pitch and distance around the target plus
 * the layout shift, the preset views, drag and wheel updates, and each frame's projection. Drags
 * and wheel steps change the Camera in place and keep its distance between 1 mm and the zoom
 * limit. choose_projection may also overwrite yaw and pitch. Non-finite angles and distances are
 * replaced by defaults.
 */
#include "view/view_camera.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kFullTurn = 6.2831853f;
constexpr float kPitchLimit = 1.57075f;  // just short of a right angle, so the up vector stays defined

float clamp_distance(float distance, float limit) {
    // A non-finite distance falls back to the limit, or to 1 mm when the limit is not finite
    // either; a limit below 1 still allows exactly 1 mm.
    if (!std::isfinite(distance)) return std::max(1.0f, std::isfinite(limit) ? limit : 1.0f);
    return std::clamp(distance, 1.0f, std::max(1.0f, limit));
}

}  // namespace

std::array<float, 3> layout_shift(const SceneExtent& scene) {
    // For example, place_x 1 on a 270 mm bed with a 170 mm layout shifts x by 50 mm; a layout
    // wider than the bed gives no shift.
    return {scene.place_x * 0.5f * std::max(scene.bed_x - scene.layout_x, 0.0f),
            scene.place_y * 0.5f * std::max(scene.bed_y - scene.layout_y, 0.0f), 0.0f};
}

CameraPose camera_pose(const Camera& camera, const SceneExtent& scene) {
    const std::array<float, 3> shift = layout_shift(scene);
    CameraPose pose;
    for (int i = 0; i < 3; ++i) pose.centre[i] = camera.target[i] + shift[i];
    const float sy = std::sin(camera.yaw), cy = std::cos(camera.yaw);
    const float sp = std::sin(camera.pitch), cp = std::cos(camera.pitch);
    const float d = camera.distance;
    pose.eye = {pose.centre[0] + d * sy * cp, pose.centre[1] + d * cy * cp, pose.centre[2] + d * sp};
    // The derivative of the eye direction by pitch, which is perpendicular to the line of sight
    // and of unit length.
    pose.up = {-sy * sp, -cy * sp, cp};
    return pose;
}

float scene_far_distance(const SceneExtent& scene) {
    const float bed =
        std::sqrt(scene.bed_x * scene.bed_x + scene.bed_y * scene.bed_y + scene.bed_z * scene.bed_z);
    const float layout = std::sqrt(scene.layout_x * scene.layout_x + scene.layout_y * scene.layout_y +
                                   scene.layout_z * scene.layout_z);
    // For example, the default 270 x 205 x 195 bed has a diagonal of about 391 mm, and 20 times
    // that is 7822, so the 10000 mm floor applies.
    const float far_mm = 20.0f * std::max(bed, layout);
    // A size that is not a number must not leave the frame without a far plane.
    return std::isfinite(far_mm) ? std::max(far_mm, 10000.0f) : 10000.0f;
}

float camera_zoom_limit(const SceneExtent& scene) {
    return scene.layout_x + scene.layout_y + 500.0f + scene.layout_z;
}

void apply_camera_preset(Camera& camera, int code, const SceneExtent& scene, const PresetModels& models) {
    camera.yaw = 3.4557493f;
    camera.pitch = 0.5f;
    camera.target = {0, 0, 0};
    // The mean of bed width and depth: 237.5 mm for the default bed.
    camera.distance = (scene.bed_x + scene.bed_y) * 0.5f;
    if (models.list_exists) {
        // With the list present but empty, the target stays on the bed and the bed-based distance
        // is kept.
        const float h = models.entry_count > 0 ? models.largest_height : 0.0f;
        if (models.entry_count > 0) camera.distance = (scene.layout_y + scene.layout_x + h) * 0.75f;
        camera.target[2] = h * 0.5f;
    }
    // 'X' and 'Y' change only the angles and keep the reset's distance and target.
    if (code == 'X') {
        camera.yaw = -1.5707964f;
        camera.pitch = 0.0f;
    } else if (code == 'Y') {
        camera.yaw = 3.1415927f;
        camera.pitch = 0.0f;
    }
}

void drag_camera(Camera& camera, const CameraDrag& drag, float zoom_limit) {
    const float w = static_cast<float>(std::max(drag.window_w, 1));
    const float h = static_cast<float>(std::max(drag.window_h, 1));
    if (drag.left_held && (drag.middle_held || drag.right_held)) {
        // Zoom follows horizontal movement alone: with d 200, dx 10 and w + h 1000 the exponent is
        // 4, so d becomes 1.1^4 times 200, about 293.
        const float exponent = static_cast<float>(drag.dx) * 2.0f * camera.distance / (w + h);
        camera.distance = clamp_distance(std::pow(1.1f, exponent) * camera.distance, zoom_limit);
        return;
    }
    if (drag.push_button == 1) {
        float k = 2.0f * camera.distance / (w + h);
        if (drag.paths_shown) k *= 2.0f;
        const float a = static_cast<float>(drag.dx) * k, b = static_cast<float>(drag.dy) * k;
        const float sy = std::sin(camera.yaw), cy = std::cos(camera.yaw);
        const float sp = std::sin(camera.pitch), cp = std::cos(camera.pitch);
        // The target moves by a along the view's horizontal (cos yaw, -sin yaw, 0) and by b along
        // the pose's up vector.
        camera.target[0] += a * cy - b * sp * sy;
        camera.target[1] += -a * sy - b * sp * cy;
        camera.target[2] += b * cp;
        return;
    }
    // A drag across the whole width turns by 4 radians, and one across the height tilts by 2.
    camera.yaw += 4.0f * static_cast<float>(drag.dx) / w;
    camera.pitch += 2.0f * static_cast<float>(drag.dy) / h;
    if (std::isfinite(camera.yaw)) {
        while (camera.yaw > kFullTurn) camera.yaw -= kFullTurn;
        while (camera.yaw < 0.0f) camera.yaw += kFullTurn;
    } else {
        camera.yaw = 0.0f;
    }
    camera.pitch = std::isfinite(camera.pitch) ? std::clamp(camera.pitch, -kPitchLimit, kPitchLimit) : 0.0f;
}

void wheel_camera(Camera& camera, int wheel_dy, float zoom_limit) {
    camera.distance =
        clamp_distance(std::pow(1.1f, static_cast<float>(wheel_dy)) * camera.distance, zoom_limit);
}

Projection choose_projection(Camera& camera, bool top_view, bool perspective, int w, int h, float far_mm) {
    Projection projection;
    projection.far_mm = far_mm;
    const float width = static_cast<float>(std::max(w, 1)), height = static_cast<float>(std::max(h, 1));
    projection.aspect = width / height;
    // The half width grows with distance by a fixed factor, and the half height follows the window
    // shape; for example, d 200 on 800 x 600 gives about 107.5 and 80.6.
    const float g = camera.distance * 0.5372992613907589f;
    projection.half_width = g;
    projection.half_height = g * height / width;
    if (top_view) {
        camera.yaw = 3.1415901f;
        camera.pitch = 1.5707951f;
        projection.kind = Projection::top_view;
        // The near plane sits at a ten-thousandth of the far one: 1 mm for the 10000 mm floor.
        projection.near_mm = 1e-4f * far_mm;
    } else if (perspective) {
        projection.kind = Projection::perspective;
        projection.near_mm = 1e-4f * far_mm;
    } else {
        projection.kind = Projection::orthographic;
        projection.near_mm = 0.0f;
    }
    return projection;
}

float eye_height_for_layers(const Projection& projection, const CameraPose& pose, const Camera& camera) {
    // The sign follows the pitch, so looking from above puts the eye above every layer.
    if (projection.kind == Projection::orthographic) return camera.pitch >= 0.0f ? 1e10f : -1e10f;
    return pose.eye[2];
}
