// What the main window asks of the bed and its 3D view. The window holds a `ViewLink`; until the view
// exists it is this class itself, whose calls do nothing, and the view replaces it with its own.
#pragma once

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
    // Height previews (negative: none): support level, support and sheathe roofs, fan, every N layers.
    virtual void set_level_preview(float /*z_mm*/) {}
    // The memory figures shown in the view (MiB; negative: not shown).
    virtual void set_memory_figures(float /*current_mib*/, float /*second_mib*/) {}
    // The shift of the packed models as fractions of the free bed.
    virtual void set_placement_offset(float /*x*/, float /*y*/) {}
    // The seam preview: angle, jitter and how many more read-backs it stays.
    virtual void set_seam_preview(float /*angle_degrees*/, float /*jitter_degrees*/) {}
    virtual int seam_preview_countdown() const { return 0; }
    virtual void set_seam_preview_countdown(int /*count*/) {}
    // Redraw the view (after `invalidate`, its cached picture is rebuilt).
    virtual void redraw(bool /*invalidate*/) {}
};
