// The 3D view window: an OpenGL window over the bed model (view/bed_model.h). It turns mouse, wheel and
// drop events into camera moves and model loading, answers the main window's view controls, and draws the
// bed, the models and the planned paths with fixed-function OpenGL.
//
// The window keeps no model data of its own: everything it draws is the bed model's, and the camera's
// state lives there too. What it computes (camera, projections, colours, grid, path arrays) comes from the
// window-free modules beside it; a frame only emits OpenGL calls. The path arrays are built once per
// generation of the bed's layers (`BedModel::layers_generation`), not per frame.
//
// Locks: a frame holds only the toolkit lock, never the bed's `view_mutex`; an arrangement that is due
// runs before the frame and releases that lock before the frame starts. Main thread only.
#pragma once

#include <FL/Fl_Gl_Window.H>

#include <functional>
#include <string>
#include <vector>

#include "view/bed_model.h"
#include "view/path_arrays.h"
#include "view/view_camera.h"
#include "view/view_matrices.h"

// What the window asks of the application. Every hook may be left empty.
struct ViewWindowHooks {
    // Opens dropped model files: all names into one model (`one_model`), or one call per name.
    std::function<void(const std::vector<std::string>& names)> open_files;
    // The menu toggle "Load multiple STLs into a single model".
    std::function<bool()> load_as_one_model;
    // True while a G-code file is written (the previous layer and the lower layers are not drawn).
    std::function<bool()> exporting_gcode;
    // The current layer thickness of the settings snapshot (the every-N-layers preview), mm.
    std::function<float()> layer_thickness;
    // Called after every frame (keeps the docked settings window in place).
    std::function<void()> frame_drawn;
    // Shows a message (the "3D" check's refusal); the user interface's message by default.
    std::function<void(const std::string&)> message;
};

// True when ribbons can be drawn with the renderer named `renderer` (null before the first frame).
bool ribbons_supported(const char* renderer);

class OpenGLbox : public Fl_Gl_Window {
  public:
    OpenGLbox(int x, int y, int w, int h, const char* label, BedModel& bed);
    ~OpenGLbox() override;

    void draw() override;
    int handle(int event) override;

    BedModel& bed() { return bed_; }
    ViewWindowHooks hooks;

    // ---- Camera ----
    // Camera preset: 'X', 'Y', or anything else for the default view fitted to the models.
    void set_view_preset(int code);
    // The camera as the frame uses it, and the matrices of the last frame (for projecting points).
    Camera camera() const;
    void set_camera(const Camera& camera);
    const Matrix4& last_projection() const { return projection_; }
    const Matrix4& last_model_view() const { return model_view_; }

    // ---- Controls ----
    // "Models", "Models+Paths", "Paths": the view mode; returns the layer slider's new minimum (its
    // maximum is 0): -(layers - 1).
    int set_view_mode(int mode);
    // The "3D" check: returns the state it keeps (off, with a message, on a renderer that cannot draw
    // ribbons).
    bool set_paths_in_3d(bool on);
    void set_path_fraction(float fraction);
    void set_draw_lower_layers(bool on);
    void set_show_summary(bool on);
    void set_perspective(bool on);
    void set_show_previous_layer(bool on);
    // The height preview inputs: a Z plane (negative: none) and every N layers (below 0.5: none).
    void set_level_preview(float z_mm);
    void set_every_n_layers_preview(float n);
    // The Place sliders (the Y slider's value is stored negated) and their reset.
    void set_placement(float x_slider, float y_slider);

    // The OpenGL renderer's name from the first frame that had a context ("" before).
    const std::string& renderer_name() const { return renderer_; }
    // Frames drawn, and how many path vertices the last frame drew (for tests and benchmarks).
    uint64_t frames_drawn() const { return frames_; }
    uint64_t last_path_vertices() const { return path_vertices_; }
    BedPathArrays& path_arrays() { return path_arrays_; }

  private:
    // A frame's camera as set up: the camera (its projection may adjust it), the projection and the pose.
    struct FrameCamera {
        Camera camera;
        Projection projection;
        CameraPose pose;
    };

    void draw_scene();
    // Sets the viewport and both matrices for the frame (kept for projecting points later).
    FrameCamera set_up_camera(const SceneExtent& scene, float far_mm, bool top_view);
    // The models with copies on the bed (and the prime pillar), their previews and their paths.
    void draw_models(float model_alpha, float eye_height);
    void draw_bed(const SceneExtent& scene);
    void draw_grid(float far_mm);
    void draw_entry(ModelEntry& entry, float model_alpha);
    void draw_entry_labels(const ModelEntry& entry);
    void draw_pillar_and_markers(const std::vector<ModelEntry*>& collected);
    void draw_previews(const std::vector<ModelEntry*>& collected);
    void draw_paths(const std::vector<ModelEntry*>& collected, float eye_height);
    void draw_layer(float key, float z, float fraction_scale, uint32_t colour_override, float brightness,
                    float alpha, bool ribbons, bool below_eye);
    void draw_path_list(PathListArrays& arrays, float fraction, const PathStyle& style, bool ribbons,
                        bool below_eye);
    void draw_overlay();
    SceneExtent scene_extent() const;
    // Draws the frame that follows one drawn while the view was handled (the ribbons come back).
    static void settle_cb(void* data);
    static constexpr double kSettleSeconds = 0.25;

    BedModel& bed_;
    bool owns_redraw_hook_ = false;  // the bed's redraw hook is this window's
    BedPathArrays path_arrays_;
    Matrix4 projection_{};
    Matrix4 model_view_{};
    std::string renderer_;
    uint64_t frames_ = 0;
    uint64_t path_vertices_ = 0;
    bool ribbons_held_back_ = false;  // the last frame drew lines in place of ribbons (interaction)
    int mouse_x_ = 0, mouse_y_ = 0;
    int push_button_ = 1;
};
