// What the main window asks of the bed and its 3D view. The window holds a `ViewLink`; until the view
// exists it is this class itself, whose calls do nothing, and the view replaces it with its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class ViewLink {
  public:
    virtual ~ViewLink() = default;

    // Rebuild the bed's merged layers from the models' paths.
    virtual void rebuild_bed_paths() {}
    // Arrange the models on the bed, now or at the next draw; `code` below -999 keeps the packing direction.
    virtual void request_arrange(bool /*now*/, int /*code*/) {}
    // Make a model of the list the selected one (-1: none).
    virtual void select_model(int /*model_index*/) {}
    // The profile summary drawn in the view.
    virtual void set_summary_text(const std::string& /*text*/) {}
    // Height previews: a plane at a height (the support and sheathe roofs, the fan; negative: none) and a
    // plane every N layers (the "[*] N Layers" input; below 0.5: none).
    virtual void set_level_preview(float /*z_mm*/) {}
    virtual void set_every_n_layers_preview(float /*n*/) {}
    // The memory figures shown in the view (MiB; negative: not shown).
    virtual void set_memory_figures(float /*current_mib*/, float /*second_mib*/) {}
    // The shift of the packed models as fractions of the free bed.
    virtual void set_placement_offset(float /*x*/, float /*y*/) {}
    // The seam preview: angle, jitter and how many more read-backs it stays.
    virtual void set_seam_preview(float /*angle_degrees*/, float /*jitter_degrees*/) {}
    // The "Jitterº" input and the "Seam Angle" dial changed: the preview shows the new value now, for the
    // next five read-backs.
    virtual void show_seam_jitter(float /*jitter_degrees*/) {}
    virtual void show_seam_angle(float /*angle_degrees*/) {}
    virtual int seam_preview_countdown() const { return 0; }
    virtual void set_seam_preview_countdown(int /*count*/) {}
    // Pauses the drawing of the scene (the view then shows only its background), or resumes it.
    virtual void set_scene_paused(bool /*paused*/) {}
    // Redraw the view (after `invalidate`, its cached picture is rebuilt).
    virtual void redraw(bool /*invalidate*/) {}

    // ---- Colours and facts of the view ----
    // The colour scheme's colours (toolkit colours 0xRRGGBB00) and the printer's ID text drawn in the view.
    virtual void set_scheme_colours(uint32_t /*background_3d*/, uint32_t /*foreground*/,
                                    uint32_t /*bed_side*/, const std::string& /*printer_id_text*/) {}
    // The height of the tallest model on the bed, mm (0 without models).
    virtual float layout_height_mm() const { return 0; }
    // The vendor and renderer strings of the view's OpenGL context, made current for the question; empty
    // when there is no context or the driver gives none.
    virtual std::array<std::string, 2> opengl_strings() { return {}; }

    // ---- The view's own controls ----
    // The view mode (0 Models, 1 Models+Paths, 2 Paths); returns the layer slider's new minimum (its
    // maximum is 0): one less than the number of layers, negated.
    virtual int set_view_mode(int /*mode*/) { return 1; }
    // The "3D" check: returns the state to keep (off where the renderer cannot draw ribbons).
    virtual bool set_paths_in_3d(bool on) { return on; }
    // Camera presets: 'X', 'Y', anything else the default view.
    virtual void set_view_preset(int /*code*/) {}
    // The "Path%" replay of the shown layer, 0 .. 1.
    virtual void set_path_fraction(float /*fraction*/) {}
    // Draw every layer below the shown one.
    virtual void set_draw_lower_layers(bool /*on*/) {}
    // Shows layer `index` (1-based from the lowest; 0 all) and returns its key (0 with no layers).
    virtual float show_layer(float /*index*/) { return 0; }
    // The number of the bed's merged layers (what the layer slider spans).
    virtual size_t layer_count() const { return 0; }
    // The display toggles of the menu: the summary text, the perspective view, the previous layer.
    virtual void set_show_summary(bool /*on*/) {}
    virtual void set_perspective(bool /*on*/) {}
    virtual void set_show_previous_layer(bool /*on*/) {}
    // The flag a model entry sets while it rebuilds its mesh (the view then draws only its background).
    virtual bool* rebuilding_meshes_flag() { return nullptr; }

    // ---- The arrangement's own controls ----
    // "Object Packing\nQuality" chose item `index` (0 Fast, 1 Balanced, 2 Precise): arranges at once.
    virtual void packing_quality_changed(int /*index*/) {}
    // "Auto-Rotate For Packing" switched: arranges toward `pillar_placement` (a pack direction code).
    virtual void auto_rotate_toggled(bool /*on*/, int /*pillar_placement*/) {}
    // "Show this extruder map when a model tile is selected."
    virtual void set_show_map_on_select(bool /*on*/) {}
};
