// The 3D view's camera without a window: where the eye sits, the presets of the Reset, X and Y buttons,
// what a mouse drag or a wheel step does to it, the far distance of the scene and which projection a frame
// uses. The window turns toolkit events into the small records below and draws with the results; all of
// it is plain arithmetic, tested without a display.
//
// The eye looks at the target plus the layout shift (the packed models moved within the spare bed space by
// the Place X and Place Y sliders). It sits at distance d from that point, at yaw and pitch angles
// (radians): eye = centre + d (sin yaw cos pitch, cos yaw cos pitch, sin pitch).
#pragma once

#include <array>

// The camera's own state.
struct Camera {
    float yaw = 3.4557493f;                // radians, wrapped into 0 .. 2 pi by drags
    float pitch = 0.5f;                    // radians, within -1.57075 .. 1.57075 after drags
    float distance = 237.5f;               // mm from the looked-at point
    std::array<float, 3> target{0, 0, 0};  // mm, before the layout shift
};

// Sizes the camera works with (mm) and the Place sliders (-1 .. 1; place_y holds the negated slider).
struct SceneExtent {
    float bed_x = 270, bed_y = 205, bed_z = 195;
    float layout_x = 0, layout_y = 0, layout_z = 0;
    float place_x = 0, place_y = 0;
};

// Where the packed layout sits: (place_x * 0.5 * max(bed_x - layout_x, 0), the same in y, 0).
std::array<float, 3> layout_shift(const SceneExtent& scene);

// Eye, looked-at point and up vector of a camera (mm; the up vector is a unit vector).
struct CameraPose {
    std::array<float, 3> eye{}, centre{}, up{};
};
CameraPose camera_pose(const Camera& camera, const SceneExtent& scene);

// The far clipping distance: 20 times the larger diagonal of the bed and of the layout, at least 10 m.
float scene_far_distance(const SceneExtent& scene);

// How far out the camera may go: the layout's width + depth + height + 500 mm (at least 1 mm away).
float camera_zoom_limit(const SceneExtent& scene);

// What the camera presets need to know about the models: whether the list has entries, and the tallest.
struct PresetModels {
    bool list_exists = false;  // the model list is there (it is not while the window is built)
    int entry_count = 0;
    float largest_height = 0;  // mm, 0 without entries
};

// The Reset (any other code), 'X' and 'Y' presets: a default oblique view scaled to the bed, pulled in to
// the layout when there are models, looking at half the tallest model's height; 'X' and 'Y' then look
// level along -X or +Y.
void apply_camera_preset(Camera& camera, int code, const SceneExtent& scene, const PresetModels& models);

// A mouse drag: the movement since the last remembered position, the window size, the buttons held now
// and the button of the last push (1 left, 2 middle, 3 right).
struct CameraDrag {
    int dx = 0, dy = 0;
    int window_w = 1, window_h = 1;
    bool left_held = false, middle_held = false, right_held = false;
    int push_button = 1;
    bool paths_shown = false;  // the view shows paths (view mode above 0 and layers exist): pan twice as fast
};

// Left with middle or right: zoom; left alone (last push): pan; otherwise: turn (yaw wraps, pitch clamps).
void drag_camera(Camera& camera, const CameraDrag& drag, float zoom_limit);

// A wheel step of `wheel_dy` (negative: away from the user, closer) zooms by 1.1 per step within limits.
void wheel_camera(Camera& camera, int wheel_dy, float zoom_limit);

// The projection of one frame.
struct Projection {
    enum Kind { top_view, perspective, orthographic } kind = perspective;
    float near_mm = 0, far_mm = 0;
    float half_width = 0, half_height = 0;  // the orthographic kinds
    float fovy_degrees = 65, aspect = 1;    // perspective
};

// Chooses the projection for a w x h window. With `top_view` (Paths mode with layers) the camera is forced
// to look straight down, and stays so: its yaw and pitch are written.
Projection choose_projection(Camera& camera, bool top_view, bool perspective, int w, int h, float far_mm);

// The eye height the layer tests compare with: the eye's z, or +-1e10 in the plain orthographic view
// (by the sign of the pitch), where the eye is infinitely far away.
float eye_height_for_layers(const Projection& projection, const CameraPose& pose, const Camera& camera);
