/*
 * Implements the window's ViewLink over a BedModel. Most calls set a field of the bed or forward
 * to one of its operations, then ask the bed's redraw hook to draw again. Several setters compare
 * before and after and skip the redraw when nothing shown would change. When a 3D view window is
 * attached, view mode, paths-in-3D and view presets go through it rather than the bed, and the
 * OpenGL strings can only be read through it.
 */
#include "app/bed_view_link.h"

#include <FL/gl.h>

#include "view/bed_model.h"
#include "view/layer_readout.h"
#include "view/opengl_box.h"

void BedViewLink::rebuild_bed_paths() {
    bed_.rebuild_bed_paths();
}

void BedViewLink::request_arrange(bool now, int code) {
    bed_.request_arrange(now, code);
}

void BedViewLink::select_model(int model_index) {
    const auto& entries = bed_.entries();
    const bool valid = model_index >= 0 && model_index < static_cast<int>(entries.size());
    // entries() holds owning pointers, so the raw pointer is passed. For example, with 3 models,
    // an index of 3 or -1 selects none.
    bed_.select_model(valid ? entries[static_cast<size_t>(model_index)].get() : nullptr);
}

void BedViewLink::set_summary_text(const std::string& text) {
    if (bed_.summary_text == text) return;
    bed_.summary_text = text;
    // The summary line is drawn only when shown, so a change nobody sees needs no redraw.
    if (bed_.show_summary) redraw(false);
}

// The previews draw when they change: nothing else draws the view while the program is idle.
void BedViewLink::set_level_preview(float z_mm) {
    const float before = bed_.level_preview;
    bed_.set_level_preview(z_mm);
    // The redraw follows the value the bed holds after the call rather than the argument, so a
    // call that leaves level_preview unchanged draws nothing.
    if (bed_.level_preview != before) redraw(false);
}

void BedViewLink::set_every_n_layers_preview(float n) {
    const float before = bed_.level_preview;
    bed_.set_every_n_layers_preview(n);
    // Compares the same level_preview field as the level preview does.
    if (bed_.level_preview != before) redraw(false);
}

void BedViewLink::set_memory_figures(float current_mib, float) {
    // The view draws again only when the figure it prints changes.
    const std::string shown = bed_.memory_text();
    bed_.memory_mb = current_mib;
    if (bed_.show_summary && bed_.memory_text() != shown) redraw(false);
}

void BedViewLink::set_placement_offset(float x, float y) {
    bed_.place_x = x;
    // No redraw is requested for an offset change.
    bed_.place_y = y;
}

void BedViewLink::set_seam_preview(float angle_degrees, float jitter_degrees) {
    if (bed_.seam_preview_angle == angle_degrees && bed_.seam_preview_jitter == jitter_degrees) return;
    bed_.seam_preview_angle = angle_degrees;
    bed_.seam_preview_jitter = jitter_degrees;
    // The preview lines are drawn only while the countdown runs, so outside it the new angles are
    // just stored.
    if (bed_.seam_preview_ticks > 0) redraw(false);
}

void BedViewLink::show_seam_jitter(float jitter_degrees) {
    bed_.seam_preview_jitter = jitter_degrees;
    // Starting the countdown at 5 makes the lines visible at once through the forced redraw.
    // set_seam_preview_countdown later lowers or ends it.
    bed_.seam_preview_ticks = 5;
    redraw(true);
}

void BedViewLink::show_seam_angle(float angle_degrees) {
    bed_.seam_preview_angle = angle_degrees;
    bed_.seam_preview_ticks = 5;
    redraw(true);
}

int BedViewLink::seam_preview_countdown() const {
    return bed_.seam_preview_ticks;
}

void BedViewLink::set_seam_preview_countdown(int count) {
    // The preview lines go when the countdown ends.
    const bool shown = bed_.seam_preview_ticks > 0;
    bed_.seam_preview_ticks = count;
    // Redraws only when the lines appear or vanish: going from 5 to 4 draws nothing, and going
    // from 1 to 0 redraws to remove them.
    if (shown != (count > 0)) redraw(false);
}

void BedViewLink::set_scene_paused(bool paused) {
    if (bed_.scene_paused == paused) return;
    bed_.scene_paused = paused;
    redraw(true);
}

void BedViewLink::redraw(bool invalidate) {
    // Without a redraw hook installed, every redraw request made through this link does nothing.
    if (bed_.hooks.redraw) bed_.hooks.redraw(invalidate);
}

void BedViewLink::set_scheme_colours(uint32_t background_3d, uint32_t foreground, uint32_t bed_side,
                                     const std::string& printer_id_text) {
    bed_.background_3d = background_3d;
    bed_.foreground = foreground;
    bed_.bed_side_color = bed_side;
    bed_.printer_id_text = printer_id_text;
    redraw(false);
}

float BedViewLink::layout_height_mm() const {
    return bed_.layout_size_z;
}

int BedViewLink::set_view_mode(int mode) {
    // With a window attached, the window's answer is returned. Without one, the bed field is set
    // and the slider minimum is computed from the bed's layer count.
    if (window_) return window_->set_view_mode(mode);
    bed_.view_mode = mode;
    redraw(true);
    return layer_slider_minimum(bed_.bed_layers.size());
}

bool BedViewLink::set_paths_in_3d(bool on) {
    if (window_) return window_->set_paths_in_3d(on);
    bed_.paths_in_3D = on;
    redraw(true);
    return on;
}

void BedViewLink::set_view_preset(int code) {
    if (window_) window_->set_view_preset(code);
}

void BedViewLink::set_path_fraction(float fraction) {
    bed_.path_fraction = fraction;
    redraw(true);
}

void BedViewLink::set_draw_lower_layers(bool on) {
    bed_.draw_lower_layers = on;
    redraw(true);
}

float BedViewLink::show_layer(float index) {
    // Only the layer index is given, and the other three arguments are passed as 0.
    return bed_.set_shown_layer(index, 0, 0, 0);
}

size_t BedViewLink::layer_count() const {
    return bed_.bed_layers.size();
}

bool* BedViewLink::rebuilding_meshes_flag() {
    // The pointer points into the bed and is valid as long as the bed is.
    return &bed_.rebuilding_meshes;
}

void BedViewLink::set_show_summary(bool on) {
    bed_.show_summary = on;
    redraw(true);
}

void BedViewLink::set_perspective(bool on) {
    bed_.perspective = on;
    redraw(true);
}

void BedViewLink::set_show_previous_layer(bool on) {
    bed_.show_previous_layer = on;
    redraw(true);
}

void BedViewLink::packing_quality_changed(int index) {
    bed_.packing_quality_changed(index);
}

void BedViewLink::auto_rotate_toggled(bool on, int pillar_placement) {
    bed_.auto_rotate_toggled(on, pillar_placement);
}

void BedViewLink::set_show_map_on_select(bool on) {
    bed_.show_map_on_select = on;
}

std::array<std::string, 2> BedViewLink::opengl_strings() {
    // The strings belong to a context; without a shown window there is none to make current.
    if (!window_ || !window_->shown()) return {};
    // The window's context stays current after this returns.
    window_->make_current();
    const auto text = [](GLenum name) {
        const GLubyte* value = glGetString(name);
        // glGetString can return null, which becomes an empty string here.
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    return {text(GL_VENDOR), text(GL_RENDERER)};
}
