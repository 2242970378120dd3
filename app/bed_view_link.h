// The main window's view link over the bed model (view/bed_model.h): the window's requests to arrange,
// rebuild, select and preview go to the bed's own operations and display fields. The 3D view (which draws
// the bed) installs its link the same way; without a window the bed model alone serves.
#pragma once

#include "app/view_link.h"

class BedModel;
class OpenGLbox;

class BedViewLink : public ViewLink {
  public:
    explicit BedViewLink(BedModel& bed) : bed_(bed) {}

    void rebuild_bed_paths() override;
    void request_arrange(bool now, int code) override;
    // Selects the model at that place of the bed's list (-1 or out of range: none).
    void select_model(int model_index) override;
    void set_summary_text(const std::string& text) override;
    void set_level_preview(float z_mm) override;
    void set_every_n_layers_preview(float n) override;
    void set_memory_figures(float current_mib, float second_mib) override;
    void set_placement_offset(float x, float y) override;
    void set_seam_preview(float angle_degrees, float jitter_degrees) override;
    void show_seam_jitter(float jitter_degrees) override;
    void show_seam_angle(float angle_degrees) override;
    int seam_preview_countdown() const override;
    void set_seam_preview_countdown(int count) override;
    void set_scene_paused(bool paused) override;
    void redraw(bool invalidate) override;
    void set_scheme_colours(uint32_t background_3d, uint32_t foreground, uint32_t bed_side,
                            const std::string& printer_id_text) override;
    float layout_height_mm() const override;
    // Asked of the attached window's context, made current for the question.
    std::array<std::string, 2> opengl_strings() override;

    int set_view_mode(int mode) override;
    bool set_paths_in_3d(bool on) override;
    void set_view_preset(int code) override;
    void set_path_fraction(float fraction) override;
    void set_draw_lower_layers(bool on) override;
    float show_layer(float index) override;
    size_t layer_count() const override;
    bool* rebuilding_meshes_flag() override;
    void set_show_summary(bool on) override;
    void set_perspective(bool on) override;
    void set_show_previous_layer(bool on) override;
    void packing_quality_changed(int index) override;
    void auto_rotate_toggled(bool on, int pillar_placement) override;
    void set_show_map_on_select(bool on) override;

    // The 3D view window drawing the bed (null: none); its controls then go through the window.
    void attach_window(OpenGLbox* window) { window_ = window; }

  private:
    BedModel& bed_;
    OpenGLbox* window_ = nullptr;
};
