/*
 * An FLTK OpenGL window that draws a BedModel and turns input into camera changes. The camera and
 * the view settings live in the bed: camera() and set_camera() copy the camera out and back, and
 * the setters write flags and ask for a frame. draw() hands off to draw_scene, which arranges if
 * one is due, sets up projection and light, then draws the bed, the grid, the models with their
 * previews and markers, the paths layer by layer, and the overlay text. handle() flags
 * bed_.interacting. While it is set, path ribbons fall back to lines, and a settle timeout asks
 * for one more frame that draws them as ribbons again. Path vertex arrays are cached in
 * path_arrays_ and dropped when the layers' generation moves on.
 */
#include "view/opengl_box.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/user_interface.h"
#include "printjob/layer_merge.h"
#include "view/dropped_files.h"
#include "view/internal/current_profiles.h"
#include "view/internal/gl_text.h"
#include "view/layer_readout.h"
#include "view/scene_style.h"

namespace {

// In float so angle arithmetic with the float coordinates stays in float.
constexpr float kPi = 3.14159265358979f;

// With lighting off, the current colour is what shows; with it on, the front material does.
// Callers set both so either state draws the same colour.
void set_colour(const Rgb3& rgb, float alpha) {
    glColor4f(rgb[0], rgb[1], rgb[2], alpha);
}

void set_front_material(const Rgb3& rgb, float alpha) {
    const float diffuse[4] = {rgb[0], rgb[1], rgb[2], alpha};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
}

// A quad in the plane z over +-hx, +-hy.
void draw_level_quad(float hx, float hy, float z) {
    // Drawn in immediate mode; the caller sets the colour and the blending.
    glBegin(GL_QUADS);
    glVertex3f(-hx, -hy, z);
    glVertex3f(hx, -hy, z);
    glVertex3f(hx, hy, z);
    glVertex3f(-hx, hy, z);
    glEnd();
}

// Draws `floats` (three a vertex) as `mode` from client memory.
void draw_vertex_array(GLenum mode, const float* points, size_t floats) {
    // Fewer than three floats hold no whole vertex. A trailing partial vertex is dropped by the
    // integer division, so 10 floats draw 3 vertices.
    if (floats < 3) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, points);
    glDrawArrays(mode, 0, static_cast<GLsizei>(floats / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
}

// A colour for a group of parts without a record of its own, fixed for the group so that it does not
// change from frame to frame.
Rgb3 group_colour(size_t group) {
    // A multiplicative hash of the index followed by two linear-congruential steps, each channel
    // taking a different byte. The colour depends only on the group index.
    uint32_t h = static_cast<uint32_t>(group) * 2654435761u + 12345u;
    const float r = float(h & 255) / 255.0f;
    h = h * 1103515245u + 12345u;
    const float g = float((h >> 8) & 255) / 255.0f;
    h = h * 1103515245u + 12345u;
    return {r, g, float((h >> 16) & 255) / 255.0f};
}

// Text drawn with an outline: first in the text colour, then in the outline colour at the eight pixels
// around it, then in the text colour again.
void draw_outlined_text(const char* text, int font_size, Fl_Align align, int w, int h, const Rgba& fill,
                        const Rgba& outline) {
    // The text goes 4 pixels in from each window edge. The final fill pass puts the text back on
    // top of the outline copies that overlap it.
    gl_font(FL_HELVETICA_BOLD, font_size);
    auto at = [&](int dx, int dy, const Rgba& colour) {
        glColor4f(colour[0], colour[1], colour[2], colour[3]);
        draw_gl_text(text, 4 + dx, 4 + dy, w - 8, h - 8, align);
    };
    at(0, 0, fill);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0) at(dx, dy, outline);
    at(0, 0, fill);
}

// The fixed-function state of a frame and its one light, shining from the eye towards the centre.
void set_up_lighting(const CameraPose& pose) {
    glEnable(GL_DITHER);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_CULL_FACE);
    glDisable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A w of 0 makes this a directional light along the eye-minus-centre vector, so the lighting
    // does not depend on the distance to the scene.
    const float light_position[4] = {pose.eye[0] - pose.centre[0], pose.eye[1] - pose.centre[1],
                                     pose.eye[2] - pose.centre[2], 0.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    glEnable(GL_LIGHT0);
}

// Blending and lighting of the models for a view mode ("Models", "Models+Paths", "Paths"); returns the
// models' alpha: see-through with the paths, opaque otherwise. Back faces show red.
float set_model_blending(int view_mode) {
    float model_alpha = 1.0f;
    // In "Models+Paths" the models are blended at alpha 0.25 without depth writes, so the paths
    // drawn later are not hidden behind them.
    if (view_mode == 1) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
        model_alpha = 0.25f;
    } else if (view_mode == 0) {
        glDisable(GL_BLEND);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    } else {
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    }
    // Back faces get a red material carrying the same alpha as the front.
    const float back_faces[4] = {1.0f, 0.0f, 0.0f, model_alpha};
    glMaterialfv(GL_BACK, GL_DIFFUSE, back_faces);
    return model_alpha;
}

}  // namespace

bool ribbons_supported(const char* renderer) {
    // Only the exact name "GDI Generic" is refused; a null name, as before the first frame, counts
    // as supported.
    return !(renderer && std::strcmp(renderer, "GDI Generic") == 0);
}

OpenGLbox::OpenGLbox(int x, int y, int w, int h, const char* label, BedModel& bed)
    : Fl_Gl_Window(x, y, w, h, label), bed_(bed) {
    // The window installs its own hook only when the bed has none, and owns_redraw_hook_ records
    // that so the destructor clears only a hook it installed.
    if (!bed_.hooks.redraw) {
        owns_redraw_hook_ = true;
        bed_.hooks.redraw = [this](bool invalidate_picture) {
            if (invalidate_picture) invalidate();
            redraw();
        };
    }
    // Starts from preset 0, which also issues the first invalidate and redraw.
    set_view_preset(0);
    invalidate();
    redraw();
}

OpenGLbox::~OpenGLbox() {
    // A pending settle timeout would otherwise fire with a pointer to a destroyed window.
    Fl::remove_timeout(settle_cb, this);
    // The bed may outlive the window: it must not call back into it.
    if (owns_redraw_hook_) bed_.hooks.redraw = nullptr;
}

void OpenGLbox::settle_cb(void* data) {
    // FLTK's timeout hands back the window as a void pointer; this only asks for a frame.
    static_cast<OpenGLbox*>(data)->redraw();
}

SceneExtent OpenGLbox::scene_extent() const {
    // A by-value snapshot of the bed's sizes and placement sliders, taken fresh by each caller.
    SceneExtent scene;
    scene.bed_x = bed_.bed_x;
    scene.bed_y = bed_.bed_y;
    scene.bed_z = bed_.bed_z;
    scene.layout_x = bed_.layout_size_x;
    scene.layout_y = bed_.layout_size_y;
    scene.layout_z = bed_.layout_size_z;
    scene.place_x = bed_.place_x;
    scene.place_y = bed_.place_y;
    return scene;
}

Camera OpenGLbox::camera() const {
    // The camera's state is stored in the bed; camera() and set_camera() copy it out and back in.
    Camera camera;
    camera.yaw = bed_.cam_yaw;
    camera.pitch = bed_.cam_pitch;
    camera.distance = bed_.cam_distance;
    camera.target = bed_.cam_target;
    return camera;
}

void OpenGLbox::set_camera(const Camera& camera) {
    bed_.cam_yaw = camera.yaw;
    bed_.cam_pitch = camera.pitch;
    bed_.cam_distance = camera.distance;
    bed_.cam_target = camera.target;
}

void OpenGLbox::set_view_preset(int code) {
    PresetModels models;
    {
        // The entry list is read under the toolkit lock, which is released before the preset is
        // applied and the frame requested.
        ToolkitLock toolkit;
        models.list_exists = true;
        models.entry_count = static_cast<int>(bed_.entries().size());
        for (const auto& entry : bed_.entries())
            models.largest_height = std::max(models.largest_height, entry->height);
    }
    Camera camera = this->camera();
    apply_camera_preset(camera, code, scene_extent(), models);
    set_camera(camera);
    invalidate();
    redraw();
}

// ---- Events ----

int OpenGLbox::handle(int event) {
    // The base class sees every event first; its result stands unless a case below sets 1.
    const int base = Fl_Gl_Window::handle(event);
    int result = base;
    bool consumed = true;
    switch (event) {
        case FL_PUSH:
            // The press position and button become the reference for the drag events that follow.
            mouse_x_ = Fl::event_x();
            mouse_y_ = Fl::event_y();
            push_button_ = Fl::event_button();
            result = 1;
            break;
        case FL_DRAG: {
            CameraDrag drag;
            // Deltas run from the last event, not from the press, because mouse_x_ and mouse_y_
            // are updated after each step: moving from x 100 to 105 gives dx 5.
            drag.dx = Fl::event_x() - mouse_x_;
            drag.dy = Fl::event_y() - mouse_y_;
            drag.window_w = w();
            drag.window_h = h();
            const int state = Fl::event_state();
            drag.left_held = (state & FL_BUTTON1) != 0;
            drag.middle_held = (state & FL_BUTTON2) != 0;
            drag.right_held = (state & FL_BUTTON3) != 0;
            drag.push_button = push_button_;
            // True when the view mode is not "Models" and there are layers.
            drag.paths_shown = bed_.view_mode != 0 && !bed_.bed_layers.empty();
            Camera camera = this->camera();
            // Zoom is clamped by a limit derived from the scene's extent.
            drag_camera(camera, drag, camera_zoom_limit(scene_extent()));
            set_camera(camera);
            mouse_x_ = Fl::event_x();
            mouse_y_ = Fl::event_y();
            invalidate();
            result = 1;
            break;
        }
        case FL_MOUSEWHEEL: {
            Camera camera = this->camera();
            wheel_camera(camera, Fl::event_dy(), camera_zoom_limit(scene_extent()));
            set_camera(camera);
            invalidate();
            result = 1;
            break;
        }
        case FL_RELEASE:
        case FL_KEYDOWN:
        case FL_DND_ENTER:
        case FL_DND_DRAG:
        case FL_DND_LEAVE:
        case FL_DND_RELEASE:
            result = 1;
            break;
        case FL_PASTE: {
            const std::string text(
                Fl::event_text() ? Fl::event_text() : "",
                Fl::event_text() ? static_cast<size_t>(std::max(Fl::event_length(), 0)) : 0);
            const std::vector<std::string> names = dropped_file_names(text);
            // If load_as_one_model answers true, all the names go in one call; otherwise each file
            // is opened in a call of its own.
            if (hooks.open_files && !names.empty()) {
                if (hooks.load_as_one_model && hooks.load_as_one_model()) {
                    hooks.open_files(names);
                } else {
                    for (const std::string& name : names) hooks.open_files({name});
                }
            }
            // An arrangement is requested after every paste, even when no files were opened.
            bed_.request_arrange(false, -1000);
            result = 1;
            break;
        }
        default:
            consumed = false;
            break;
    }
    // Set to 1 for each event handled here and 0 for any other; draw_paths reads it to choose
    // lines or ribbons and then resets it.
    bed_.interacting = consumed ? 1 : 0;
    // The pointer passing over the view or resting on it changes nothing drawn: no frame for it.
    const bool pointer_only = event == FL_MOVE || event == FL_ENTER || event == FL_LEAVE;
    // Pointer moves are excluded; every other event with a non-zero result, including one handled
    // only by the base class, gets a frame.
    if (result && !pointer_only) redraw();
    return result;
}

// ---- Controls ----

int OpenGLbox::set_view_mode(int mode) {
    bed_.view_mode = mode;
    invalidate();
    redraw();
    // Returns the layer slider's new minimum for the current layer count.
    return ::layer_slider_minimum(bed_.bed_layers.size());
}

bool OpenGLbox::set_paths_in_3d(bool on) {
    // Before the first frame renderer_ is empty, so the renderer passes as supported.
    if (on && !ribbons_supported(renderer_.empty() ? nullptr : renderer_.c_str())) {
        const std::string text = "3D path rendering is not available for the 'GDI Generic' OpenGL renderer.";
        if (hooks.message) {
            hooks.message(text);
        } else {
            show_message(text);
        }
        // The returned value is what was actually set, so the caller can uncheck its control when
        // ribbons are refused.
        on = false;
    }
    bed_.paths_in_3D = on;
    invalidate();
    redraw();
    return on;
}

void OpenGLbox::set_path_fraction(float fraction) {
    bed_.path_fraction = fraction;
    invalidate();
    redraw();
}

void OpenGLbox::set_draw_lower_layers(bool on) {
    bed_.draw_lower_layers = on;
    invalidate();
    redraw();
}

void OpenGLbox::set_show_summary(bool on) {
    // Unlike the setters above, this and the next two ask for no frame; the change shows on the
    // next one drawn.
    bed_.show_summary = on;
}
void OpenGLbox::set_perspective(bool on) {
    bed_.perspective = on;
}
void OpenGLbox::set_show_previous_layer(bool on) {
    bed_.show_previous_layer = on;
}

void OpenGLbox::set_level_preview(float z_mm) {
    bed_.set_level_preview(z_mm);
}

void OpenGLbox::set_every_n_layers_preview(float n) {
    bed_.set_every_n_layers_preview(n);
}

void OpenGLbox::set_placement(float x_slider, float y_slider) {
    bed_.place_x = x_slider;
    // The Y slider is negated into place_y.
    bed_.place_y = -y_slider;
    invalidate();
    redraw();
}

// ---- Drawing ----

void OpenGLbox::draw() {
    // The name is read once, from the first frame that has a valid context.
    if (context_valid() && renderer_.empty()) {
        // Outside a current context the renderer has no name; keep the first one a frame sees.
        if (const GLubyte* name = glGetString(GL_RENDERER)) renderer_ = reinterpret_cast<const char*>(name);
    }
    // While meshes are rebuilt, the window is cleared only when not valid(); otherwise the last
    // frame stays up. frame_drawn is not called in this case.
    if (bed_.rebuilding_meshes) {
        // While a model entry rebuilds its mesh only the background may be drawn.
        if (!valid()) {
            const Rgba back = color_to_rgba(bed_.background_3d);
            glClearColor(back[0], back[1], back[2], 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        return;
    }
    if (bed_.scene_paused) {
        // "Disable 3D View on Slice": the slice keeps the processor; the view shows its background.
        const Rgba back = color_to_rgba(bed_.background_3d);
        glClearColor(back[0], back[1], back[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (hooks.frame_drawn) hooks.frame_drawn();
        return;
    }
    // Reset each frame; draw_paths sets it when ribbons were wanted but drawn as lines.
    ribbons_held_back_ = false;
    draw_scene();
    ++frames_;
    // The paths' arrays of older layers (a model removed or sliced again, while no paths are shown).
    path_arrays_.drop_unless(bed_.layers_generation);
    if (ribbons_held_back_) {
        // The lower layers were drawn as lines while the view was handled; once the handling pauses,
        // one more frame draws them as ribbons again.
        Fl::remove_timeout(settle_cb, this);
        // Each frame drawn during handling pushes the timeout back, so the ribbon frame comes only
        // once the view has been left alone for kSettleSeconds.
        Fl::add_timeout(kSettleSeconds, settle_cb, this);
    }
    if (hooks.frame_drawn) hooks.frame_drawn();
}

void OpenGLbox::draw_scene() {
    // An arrangement that is due runs first; it takes and releases the bed's own lock.
    if (bed_.arrange_pending) bed_.run_pending_arrangement();
    path_vertices_ = 0;

    const SceneExtent scene = scene_extent();
    const float far_mm = scene_far_distance(scene);
    const std::array<float, 3> shift = layout_shift(scene);
    // "Paths" mode with layers present gives a top view, and models are not drawn then.
    const bool top_view = bed_.view_mode == 2 && !bed_.bed_layers.empty();
    const FrameCamera frame = set_up_camera(scene, far_mm, top_view);
    set_up_lighting(frame.pose);
    const bool camera_above = frame.pose.eye[2] >= 0.0f;
    // The eye height decides, layer by layer, whether ribbons show their top face or their bottom
    // face.
    const float eye_height = eye_height_for_layers(frame.projection, frame.pose, frame.camera);

    glDepthMask(GL_TRUE);
    // The toolkit lock is held from here to the end of draw_scene, the overlay included.
    ToolkitLock toolkit;
    const Rgba back = color_to_rgba(bed_.background_3d);
    // The top view darkens the background by 5%.
    const float dim = top_view ? 0.95f : 1.0f;
    glClearColor(back[0] * dim, back[1] * dim, back[2] * dim, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();

    // The bed shows through from below and in the path views.
    if (!camera_above || bed_.view_mode != 0) {
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    draw_bed(scene);
    // The grid is drawn unlit, without blending and without writing depth, so it never hides
    // models.
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    draw_grid(far_mm);

    glDepthMask(GL_TRUE);
    const float model_alpha = set_model_blending(bed_.view_mode);
    // The layout shift moves only the models and paths; the bed and the grid stay where they are.
    glTranslatef(shift[0], shift[1], 0.0f);
    draw_models(model_alpha, eye_height);
    glPopMatrix();
    // Drawn after the pop; draw_overlay loads its own projection and model-view matrices.
    if (bed_.show_summary) draw_overlay();
}

OpenGLbox::FrameCamera OpenGLbox::set_up_camera(const SceneExtent& scene, float far_mm, bool top_view) {
    // A window of zero size is treated as 1 pixel so the aspect ratio and the viewport stay valid.
    const int width = std::max(w(), 1), height = std::max(h(), 1);
    glViewport(0, 0, width, height);

    FrameCamera frame;
    frame.camera = this->camera();
    // The camera, as choose_projection leaves it, is written back to the bed.
    frame.projection = choose_projection(frame.camera, top_view, bed_.perspective, width, height, far_mm);
    set_camera(frame.camera);
    const Projection& projection = frame.projection;
    if (projection.kind == Projection::perspective) {
        projection_ =
            perspective_matrix(projection.fovy_degrees, projection.aspect, projection.near_mm, far_mm);
    } else {
        projection_ =
            orthographic_matrix(-projection.half_width, projection.half_width, -projection.half_height,
                                projection.half_height, projection.near_mm, far_mm);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection_.data());

    // The eye pose also feeds the lighting and the eye height in draw_scene.
    frame.pose = camera_pose(frame.camera, scene);
    model_view_ = look_at_matrix(frame.pose.eye, frame.pose.centre, frame.pose.up);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(model_view_.data());
    return frame;
}

void OpenGLbox::draw_models(float model_alpha, float eye_height) {
    std::vector<ModelEntry*> collected;
    for (const auto& entry : bed_.entries())
        if (entry->copy_count > 0) collected.push_back(entry.get());
    if (!collected.empty() && (bed_.pillar_mode == 1 || bed_.pillar_mode == 2))
        collected.push_back(&bed_.pillar_entry());
    if (collected.empty()) return;

    // Meshes are drawn in "Models" and "Models+Paths", and in "Paths" while there are no layers.
    if (bed_.view_mode < 2 || bed_.bed_layers.empty()) {
        glEnable(GL_LIGHTING);
        for (ModelEntry* entry : collected) {
            // The material colour comes from whether the layout fits and whether the entry's slice
            // is current. Generated-path entries get no mesh here; draw_pillar_and_markers draws
            // them as cylinders.
            set_front_material(model_state_colour(bed_.layout_fits, entry->slice_current), model_alpha);
            if (!entry->is_generated_paths()) draw_entry(*entry, model_alpha);
        }
        draw_pillar_and_markers(collected);
    }
    draw_previews(collected);
    // Paths are drawn in both path views, after the models and previews.
    if (bed_.view_mode != 0) draw_paths(collected, eye_height);
}

void OpenGLbox::draw_bed(const SceneExtent& scene) {
    // A bed mesh is used when it has at least 12 floats (four vertices) and a normal for each;
    // otherwise the bed is drawn as rim quads.
    if (bed_.bed_vertices.size() >= 12 && bed_.bed_vertices.size() == bed_.bed_normals.size()) {
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
        glEnable(GL_LIGHTING);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glColor4f(0.65f, 0.65f, 0.65f, 0.1f);
        glPushMatrix();
        // The mesh is drawn shifted by the negated bed offsets, inside its own push so the shift
        // does not carry over.
        glTranslatef(-bed_.bed_offset_x, -bed_.bed_offset_y, 0.0f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, bed_.bed_vertices.data());
        glNormalPointer(GL_FLOAT, 0, bed_.bed_normals.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(bed_.bed_vertices.size() / 3));
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glPopMatrix();
        glDisable(GL_COLOR_MATERIAL);
        return;
    }
    const RimQuads rim = bed_rim_quads(BedShape{scene.bed_x, scene.bed_y, scene.bed_z, bed_.round_bed});
    // A colour of 0 means unset and takes the default green front or blue sides.
    const Rgba front = bed_.foreground != 0 ? color_to_rgba(bed_.foreground) : Rgba{0.3f, 1.0f, 0.3f, 1.0f};
    const Rgba sides =
        bed_.bed_side_color != 0 ? color_to_rgba(bed_.bed_side_color) : Rgba{0.3f, 0.3f, 1.0f, 1.0f};
    glColor4f(front[0], front[1], front[2], front[3]);
    draw_vertex_array(GL_QUADS, rim.front.data(), rim.front.size());
    glColor4f(sides[0], sides[1], sides[2], sides[3]);
    draw_vertex_array(GL_QUADS, rim.sides.data(), rim.sides.size());
}

void OpenGLbox::draw_grid(float far_mm) {
    // The grid turns red when the layout does not fit the bed.
    if (bed_.layout_fits) {
        glColor4f(0.25f, 0.25f, 0.5f, 1.0f);
    } else {
        glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    }
    const std::vector<float> segments =
        grid_segments(BedShape{bed_.bed_x, bed_.bed_y, bed_.bed_z, bed_.round_bed}, grid_pitch(far_mm));
    draw_vertex_array(GL_LINES, segments.data(), segments.size());
}

void OpenGLbox::draw_entry(ModelEntry& entry, float model_alpha) {
    (void)model_alpha;
    // Every copy needs three ints in placements, read below as x, y and quarter turns; otherwise
    // nothing is drawn.
    if (entry.copy_count == 0 || entry.placements.size() != 3 * size_t(entry.copy_count)) return;
    // The arrays are built here when the entry is first drawn after its mesh or turn changed.
    const std::vector<float>& positions = entry.display_triangles();
    const std::vector<float>& normals = entry.display_normals();
    const std::vector<float>& edge_segments = entry.edge_segments();
    const std::vector<uint32_t>& edge_group_ends = entry.edge_group_ends();
    const std::vector<float>& error_markers = entry.error_markers();
    // The triangle count comes from the shorter of the two arrays, at 9 floats per triangle.
    const size_t triangles = std::min(positions.size(), normals.size()) / 9;
    // The parts of a selected entry, in shell key order, each ending at its shell's end triangle.
    std::map<uint32_t, uint32_t> groups;
    // The shell map is filled only for a selected entry, whose parts are drawn one colour each.
    if (entry.selected) entry.geometry.fill_shell_map(groups);
    const float h = entry.height;
    // The copies are drawn from last to first; copy-- > 0 runs the loop down to copy 0.
    for (size_t copy = entry.copy_count; copy-- > 0;) {
        const int32_t* placement = &entry.placements[3 * copy];
        glPushMatrix();
        glTranslatef(float(placement[0]), float(placement[1]), 0.0f);
        // Each quarter turn stored in the placement is a 90-degree turn about Z.
        if (placement[2] != 0) glRotatef(float(placement[2]) * 90.0f, 0.0f, 0.0f, 1.0f);
        glEnable(GL_LIGHTING);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glNormalPointer(GL_FLOAT, 0, normals.data());
        if (entry.selected) {
            size_t start = 0, group = 0;
            // Each group draws from the previous end up to its own end, capped at the triangle
            // count. start only moves forward, so ranges never overlap. With ends 40 and 100 and
            // 90 triangles, the groups draw 0–40 and 40–90.
            for (const auto& [key, end] : groups) {
                const size_t stop = std::min<size_t>(end, triangles);
                // A group with a part record takes its extruder's colour; groups past the records
                // get the hashed colour.
                const Rgb3 colour = group < entry.part_extruders.size()
                                        ? part_extruder_colour(entry.part_extruders[group].choice)
                                        : group_colour(group);
                set_colour(colour, 0.5f);
                set_front_material(colour, 0.5f);
                if (stop > start)
                    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(3 * start),
                                 static_cast<GLsizei>(3 * (stop - start)));
                start = std::max(start, stop);
                ++group;
            }
        } else if (triangles > 0) {
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * triangles));
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisable(GL_LIGHTING);

        // Flagged edges, one colour a class, then the error markers.
        glLineWidth(4.0f);
        size_t from = 0;
        // At most five edge classes. Each end is a float index into edge_segments, capped at its
        // size, and each class draws (to - from) / 3 vertices.
        for (size_t c = 0; c < edge_group_ends.size() && c < 5; ++c) {
            const size_t to = std::min<size_t>(edge_group_ends[c], edge_segments.size());
            const auto& colour = edge_class_colours()[c];
            glColor3ub(colour[0], colour[1], colour[2]);
            if (to > from) {
                glVertexPointer(3, GL_FLOAT, 0, edge_segments.data() + from);
                glDrawArrays(GL_LINES, 0, static_cast<GLsizei>((to - from) / 3));
            }
            from = std::max(from, to);
        }
        glLineWidth(1.0f);
        // Markers need at least two vertices (6 floats) to make a line.
        if (error_markers.size() >= 6) {
            glColor3f(0.0f, 0.5f, 1.0f);
            glVertexPointer(3, GL_FLOAT, 0, error_markers.data());
            glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(error_markers.size() / 3));
        }

        if (entry.selected) {
            const float x0 = float(entry.geometry.bed_box_min.x), x1 = float(entry.geometry.bed_box_max.x);
            const float y0 = float(entry.geometry.bed_box_min.y), y1 = float(entry.geometry.bed_box_max.y);
            // The box reaches 1% below the floor and 1% above the top, so its edges are not hidden
            // by the mesh's faces.
            const float z0 = -0.01f * h, z1 = 1.01f * h;
            const float box[] = {x0, y0, z0, x1, y0, z0, x1, y0, z0, x1, y1, z0, x1, y1, z0, x0, y1, z0, x0,
                                 y1, z0, x0, y0, z0, x1, y0, z1, x1, y1, z1, x1, y1, z1, x0, y1,
                                 z1,  // the top edges away
                                      // from the corner
                                 x0, y0, z0, x0, y0, z1, x1, y0, z0, x1, y0, z1, x1, y1, z0, x1, y1, z1, x0,
                                 y1, z0, x0, y1, z1};
            glColor3f(1.0f, 0.0f, 0.0f);
            glVertexPointer(3, GL_FLOAT, 0, box);
            // 20 vertices make 10 edges: four at the bottom, the two top edges away from the x0,y0
            // corner, and four uprights. The two missing top edges are drawn next, thicker, in
            // green (X) and blue (Y).
            glDrawArrays(GL_LINES, 0, 20);
            glLineWidth(3.0f);
            glBegin(GL_LINES);
            glColor3f(0.0f, 1.0f, 0.0f);
            glVertex3f(x0, y0, z1);
            glVertex3f(x1, y0, z1);
            glColor3f(0.0f, 0.0f, 1.0f);
            glVertex3f(x0, y0, z1);
            glVertex3f(x0, y1, z1);
            glEnd();
            glLineWidth(1.0f);
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        // Drawn inside the copy's transform, so each copy gets its own labels.
        if (entry.selected) draw_entry_labels(entry);
        glPopMatrix();
    }
}

void OpenGLbox::draw_entry_labels(const ModelEntry& entry) {
    const float h = entry.height;
    const Vector3d extent = entry.geometry.bed_box_max - entry.geometry.bed_box_min;
    gl_font(FL_HELVETICA_BOLD, 25);
    glColor3f(0.0f, 1.0f, 0.0f);
    // The whole-number parts of the extents place the labels at half the box's size, 5% above the
    // model.
    glRasterPos3f(0.0f, -float(int(extent.y + 1)) * 0.5f, 1.05f * h);
    gl_draw("X");
    glColor3f(0.0f, 0.0f, 1.0f);
    glRasterPos3f(-float(int(extent.x + 1)) * 0.5f, 0.0f, 1.05f * h);
    gl_draw("Y");
    // The centre of mass, turned from the stored frame into the model's current turn.
    const float c = std::cos(-entry.geometry.rotation), s = std::sin(-entry.geometry.rotation);
    const Vector3d& cg = entry.geometry.centre_of_mass;
    const float x = float(c * cg.x - s * cg.y), y = float(s * cg.x + c * cg.y);
    glColor3f(0.9f, 0.5f, 0.2f);
    glRasterPos3f(x, y, 1.15f * h);
    gl_draw("cg");
    glLineWidth(3.0f);
    glBegin(GL_LINES);
    glVertex3f(x, y, 1.1f * h);
    glVertex3f(x, y, -0.1f * h);
    glEnd();
    glLineWidth(1.0f);
}

void OpenGLbox::draw_pillar_and_markers(const std::vector<ModelEntry*>& collected) {
    for (ModelEntry* entry : collected) {
        // Only generated-path entries with a placement get a cylinder, of radius pillar_radius +
        // 1, from the floor up to the layout's height.
        if (!entry->is_generated_paths() || entry->placements.size() < 2) continue;
        const float cx = float(entry->placements[0]), cy = float(entry->placements[1]);
        const float r = bed_.pillar_radius + 1.0f;
        const Rgb3 colour{0.3f, 0.1f, 0.4f};
        set_colour(colour, 1.0f);
        set_front_material(colour, 1.0f);
        glBegin(GL_QUAD_STRIP);
        // 127 steps around the circle, each with a radial normal so the cylinder is lit.
        for (int k = 0; k < 127; ++k) {
            const float a = float(k) * 0.049866553f;
            glNormal3f(std::cos(a), std::sin(a), 0.0f);
            glVertex3f(cx + r * std::cos(a), cy + r * std::sin(a), bed_.layout_size_z);
            glVertex3f(cx + r * std::cos(a), cy + r * std::sin(a), 0.0f);
        }
        glEnd();
    }
    // Markers and progress boxes are drawn unlit and blended, without writing depth.
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A shown marker puts a yellow plane at the shown layer and, for a positive radius, a cylinder
    // around the marker. It returns early, so progress boxes are not drawn in that case.
    if (bed_.marker_shown) {
        glColor4f(1.0f, 1.0f, 0.0f, 0.5f);
        draw_level_quad(bed_.layout_size_x / 2, bed_.layout_size_y / 2, bed_.shown_layer_z);
        if (bed_.marker_radius > 0.0f) {
            glBegin(GL_QUAD_STRIP);
            for (int a = 0; a <= 360; a += 15) {
                const float x = bed_.marker_x + bed_.marker_radius * std::cos(float(a) * kPi / 180.0f);
                const float y = bed_.marker_y + bed_.marker_radius * std::sin(float(a) * kPi / 180.0f);
                glVertex3f(x, y, 0.0f);
                glVertex3f(x, y, bed_.shown_layer_z);
            }
            glEnd();
        }
        return;
    }
    // The slicing driver's progress: a box per copy at the model's top and one at the height reached.
    for (ModelEntry* entry : collected) {
        // A progress_z of 0 means no progress to show. A positive value draws a blue box at the
        // top and a green one at the reached height; a negative value draws only the blue box at
        // -progress_z.
        if (entry->progress_z == 0.0f) continue;
        const Vector3d extent = entry->geometry.bed_box_max - entry->geometry.bed_box_min;
        // The half sizes add a 5 mm margin: an extent of 20.3 gives trunc(21.3) = 21, then 10.5 +
        // 5 = 15.5.
        const float hx = std::trunc(float(extent.x) + 1) * 0.5f + 5,
                    hy = std::trunc(float(extent.y) + 1) * 0.5f + 5;
        // When placements do not match the copy count, one box is drawn, untranslated if there are
        // fewer than three placement values.
        const size_t copies =
            entry->placements.size() == 3 * size_t(entry->copy_count) ? entry->copy_count : 1;
        for (size_t copy = copies; copy-- > 0;) {
            glPushMatrix();
            if (entry->placements.size() >= 3 * (copy + 1)) {
                const int32_t* p = &entry->placements[3 * copy];
                glTranslatef(float(p[0]), float(p[1]), 0.0f);
                glRotatef(float(p[2]) * 90.0f, 0.0f, 0.0f, 1.0f);
            }
            if (entry->progress_z > 0.0f) {
                glColor4f(0.0f, 0.0f, 1.0f, 0.25f);
                draw_level_quad(hx, hy, entry->height + 0.5f);
                glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
                draw_level_quad(hx, hy, entry->progress_z);
            } else {
                glColor4f(0.0f, 0.0f, 1.0f, 0.25f);
                draw_level_quad(hx, hy, -entry->progress_z);
            }
            glPopMatrix();
        }
    }
}

void OpenGLbox::draw_previews(const std::vector<ModelEntry*>& collected) {
    if (bed_.seam_preview_ticks > 0) {
        // Two lines for no jitter, one more per 5 degrees of it (a bound keeps absurd values drawable).
        const float jitter =
            std::isfinite(bed_.seam_preview_jitter) ? std::fabs(bed_.seam_preview_jitter) : 0.0f;
        // Two lines for no jitter, six for 20 degrees (20 × 0.2 + 2). Since n is at least 2, the
        // step below never divides by zero.
        const int n = int(std::min(jitter * 0.2f + 2, 1000.0f));
        const float a0 = (bed_.seam_preview_angle - bed_.seam_preview_jitter / 2) * kPi / 180.0f;
        // The n lines spread evenly from angle - jitter/2 to angle + jitter/2.
        const float step =
            ((bed_.seam_preview_angle + bed_.seam_preview_jitter / 2) * kPi / 180.0f - a0) / float(n - 1);
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_LINES);
        for (ModelEntry* entry : collected) {
            const Vector3d extent = entry->geometry.bed_box_max - entry->geometry.bed_box_min;
            // The tick length is a quarter of the sum of the two whole-number extents.
            const float length = float(int(1 + extent.x) + int(1 + extent.y)) * 0.25f;
            const float z = 1.1f * entry->height;
            // The entry's rotation, measured from its build rotation, is negated, rounded and
            // wrapped into [0, 360) before becoming radians: -90 wraps to 270.
            const double turn = std::trunc(
                (entry->geometry.rotation - entry->geometry.build_rotation) * -57.2957763671875 + 0.5);
            const float turn_rad = float(std::fmod(std::fmod(turn, 360.0) + 360.0, 360.0)) * kPi / 180.0f;
            // Steps through placements three values at a time, stopping at copy_count copies.
            for (size_t copy = 0; copy + 2 < entry->placements.size() && copy / 3 < entry->copy_count;
                 copy += 3) {
                const float x = float(entry->placements[copy]), y = float(entry->placements[copy + 1]);
                // Each copy's quarter turns are added to the fan's start angle.
                const float base = turn_rad + a0 + float(entry->placements[copy + 2]) * kPi / 2;
                for (int k = 0; k < n; ++k) {
                    glVertex3f(x, y, z);
                    glVertex3f(x + length * std::cos(base + float(k) * step),
                               y + length * std::sin(base + float(k) * step), z);
                }
            }
        }
        glEnd();
    }
    const float hx = bed_.layout_size_x / 2, hy = bed_.layout_size_y / 2;
    // A level of 0 or more shows one plane at that height. A level below -0.9 means one plane
    // every n layers. Values in between show nothing.
    if (bed_.level_preview >= 0.0f) {
        glColor4f(0.0f, 1.0f, 1.0f, 0.5f);
        draw_level_quad(hx, hy, bed_.level_preview);
    } else if (bed_.level_preview < -0.9f) {
        const float n = -bed_.level_preview;
        // A hook-supplied thickness wins over the bed's own value; a sign is dropped.
        const float t = std::fabs(hooks.layer_thickness ? hooks.layer_thickness() : bed_.layer_thickness);
        if (t > 0.0f && bed_.layout_size_z > 0.0f) {
            // Sparser planes are more opaque, within [0.1, 1]. A spacing of 0.1 of the height
            // gives 1 - 0.9^0.1 ≈ 0.01, which is raised to 0.1.
            const float alpha =
                std::min(std::max(1.0f - std::pow(0.9f, n * t / bed_.layout_size_z), 0.1f), 1.0f);
            glColor4f(0.0f, 1.0f, 1.0f, alpha);
            // The k bound limits the plane count when n × t is tiny next to the height.
            for (int k = 1; k < 100000 && float(k) * n * t < bed_.layout_size_z; ++k)
                draw_level_quad(hx, hy, float(k) * n * t);
        }
    }
}

void OpenGLbox::draw_paths(const std::vector<ModelEntry*>& collected, float eye_height) {
    bool any_current = false;
    // Paths are drawn only while at least one mesh entry has a current slice.
    for (const ModelEntry* entry : collected)
        any_current |= !entry->is_generated_paths() && entry->slice_current;
    if (!any_current || bed_.bed_layers.empty()) return;
    glDisable(GL_BLEND);
    const SupportProfile& support = current_support_profile();
    // The arrays are rebuilt or reused according to the layers' generation.
    path_arrays_.update(bed_.bed_layers, bed_.layers_generation, support.interface_Z_gap_mm);
    auto layer_z = [&](float key) {
        return raft_layer_z(key, bed_.raft_base_layer, support, bed_.raft_interface_layers);
    };
    const bool exporting = hooks.exporting_gcode && hooks.exporting_gcode();
    const LayerStack& layers = bed_.bed_layers;
    // With lower layers shown, every layer is drawn from the bottom up to the first key at or
    // above the shown height. While interacting, they are drawn as lines instead of ribbons.
    if (bed_.view_mode < 2 && bed_.draw_lower_layers && !exporting) {
        const bool ribbons = bed_.paths_in_3D && bed_.interacting == 0;
        ribbons_held_back_ = bed_.paths_in_3D && !ribbons;
        for (const auto& [key, lists] : layers) {
            const float z = layer_z(key);
            draw_layer(key, z, bed_.path_fraction, 0, 1.0f, 1.0f, ribbons, z <= eye_height);
            if (key >= bed_.shown_layer_z) break;
        }
        // Reset here so the settle frame draws ribbons unless another event sets it again first.
        bed_.interacting = 0;
        return;
    }
    // The shown layer is the first key at or above shown_layer_z, else the top one. With keys 0.2,
    // 0.4 and 0.6, a shown height of 0.5 picks 0.6, and so does 0.9.
    auto shown = layers.lower_bound(bed_.shown_layer_z);
    if (shown == layers.end()) shown = std::prev(layers.end());
    const float shown_z = layer_z(shown->first);
    // The previous layer is drawn whole (fraction -1), in colour 0xff000000, at half brightness.
    if (bed_.show_previous_layer && !exporting && shown != layers.begin()) {
        const auto previous = std::prev(shown);
        const float z = layer_z(previous->first);
        if (bed_.view_mode < 2) {
            draw_layer(previous->first, z, -1.0f, 0xff000000, 0.5f, 0.75f, bed_.paths_in_3D, z <= eye_height);
        } else {
            // In the top view the shown layer sits at z 0, and the previous layer is drawn below
            // it by the difference of their heights.
            draw_layer(previous->first, z - shown_z, -1.0f, 0xff000000, 0.5f, 0.75f, bed_.paths_in_3D, true);
        }
    }
    if (bed_.view_mode < 2) {
        draw_layer(shown->first, shown_z, bed_.path_fraction, 0, 1.0f, 1.0f, bed_.paths_in_3D,
                   shown_z <= eye_height);
    } else {
        draw_layer(shown->first, 0.0f, bed_.path_fraction, 0, 1.0f, 1.0f, bed_.paths_in_3D, true);
    }
}

// Draws one layer's extruder lists in the layer's print order at height z. A negative `fraction` draws
// every list whole; otherwise list j of c gets fraction * c - j, so the replay runs through the lists in
// order. `colour_override` 0 takes each extruder's own colour.
void OpenGLbox::draw_layer(float key, float z, float fraction, uint32_t colour_override, float brightness,
                           float alpha, bool ribbons, bool below_eye) {
    // A layer without an order code draws nothing (and the map is left as it is).
    const auto found = bed_.bed_extruder_order.find(key);
    // Lookups use the float key exactly; a layer with no entry in the order map is skipped.
    if (found == bed_.bed_extruder_order.end()) return;
    const uint32_t code = found->second;
    // At most four lists per layer; an extruder with no arrays is skipped, but still counts toward
    // the replay split.
    const int count = std::min(ExtruderOrder::count(code), 4);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, z);
    for (int j = 0; j < count; ++j) {
        const int e = ExtruderOrder::extruder(code, j + 1);
        PathListArrays* arrays = path_arrays_.find(key, e);
        if (!arrays) continue;
        // With fraction 0.6 and two lists, list 0 gets 1.2 and list 1 gets 0.2. The values are
        // passed on unclamped.
        const float list_fraction = fraction < 0.0f ? 1.0f : fraction * float(count) - float(j);
        // The extruder's colour is taken by index e, unless an override is given.
        const PathStyle style{colour_override != 0 ? colour_override : bed_.extruder_color[size_t(e)],
                              brightness, alpha};
        draw_path_list(*arrays, list_fraction, style, ribbons, below_eye);
    }
    glPopMatrix();
}

void OpenGLbox::draw_path_list(PathListArrays& arrays, float fraction, const PathStyle& style, bool ribbons,
                               bool below_eye) {
    if (!ribbons) {
        // Line mode draws two vertices per segment.
        const size_t segments = arrays.line_segments_drawn(fraction);
        if (segments == 0) return;
        const std::vector<uint8_t>& colours = arrays.line_colours(style);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, arrays.line_points().data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(2 * segments));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        path_vertices_ += 2 * segments;
        return;
    }
    const size_t segments = arrays.ribbon_segments_drawn(fraction);
    if (segments == 0) return;
    const RibbonArrays& ribbon = arrays.ribbons();
    const std::vector<uint8_t>& wall_colours = arrays.ribbon_wall_colours(style);
    const std::vector<uint8_t>& face_colours = arrays.ribbon_face_colours(style);
    // wall_ends and face_ends hold running vertex counts, so the entry for the last segment drawn
    // is the number of vertices to draw.
    const GLsizei walls = static_cast<GLsizei>(ribbon.wall_ends[segments - 1]);
    const GLsizei faces = static_cast<GLsizei>(ribbon.face_ends[segments - 1]);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, ribbon.wall_points.data());
    // The normals are signed bytes with a stride of 4.
    glNormalPointer(GL_BYTE, 4, ribbon.wall_normals.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, wall_colours.data());
    glDrawArrays(GL_QUADS, 0, walls);
    glDisableClientState(GL_NORMAL_ARRAY);
    // The face toward the eye: the top from above, the bottom from below.
    glNormal3f(0.0f, 0.0f, below_eye ? 1.0f : -1.0f);
    glVertexPointer(3, GL_FLOAT, 0, below_eye ? ribbon.top_points.data() : ribbon.bottom_points.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, face_colours.data());
    glDrawArrays(GL_QUADS, 0, faces);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_LIGHTING);
    glDisable(GL_AUTO_NORMAL);
    glDisable(GL_COLOR_MATERIAL);
    // The running count restarts at 0 in each draw_scene.
    path_vertices_ += size_t(walls) + size_t(faces);
}

void OpenGLbox::draw_overlay() {
    const int width = std::max(w(), 1), height = std::max(h(), 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A pixel projection for the text, replacing the scene's matrices for the rest of the frame.
    glOrtho(0, width, 0, height, -1, 10000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const Rgba fill = color_to_rgba(bed_.foreground);
    uint8_t red = 0, green = 0, blue = 0;
    // The outline takes FLTK's contrast colour for the foreground, so the text stays readable
    // against either background.
    Fl::get_color(fl_contrast(FL_BLACK, bed_.foreground), red, green, blue);
    const Rgba outline{red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f};
    if (!bed_.summary_text.empty())
        draw_outlined_text(bed_.summary_text.c_str(), 12, FL_ALIGN_TOP_RIGHT, width, height, fill, outline);
    // The memory text is always drawn; the summary and the printer id are drawn only when they are
    // not empty.
    draw_outlined_text(bed_.memory_text().c_str(), 14, FL_ALIGN_TOP_LEFT, width, height, fill, outline);
    if (!bed_.printer_id_text.empty())
        draw_outlined_text(bed_.printer_id_text.c_str(), 18, FL_ALIGN_TOP, width, height, fill, outline);
    // Depth testing is turned back on; set_up_camera reloads the scene's matrices at the next
    // frame.
    glEnable(GL_DEPTH_TEST);
}
