// The layer slider's readout in the main window.
#include <FL/Fl_Choice.H>
#include <FL/Fl_Valuator.H>

#include <algorithm>
#include <cmath>

#include "app/main_ui.h"
#include "printjob/layer_merge.h"
#include "profiles/profile_lists.h"
#include "view/layer_readout.h"

namespace {

template <typename Profile>
const Profile& current_or_default(const std::vector<Profile>& list, int index) {
    static const Profile defaults;
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return defaults;
    return list[static_cast<size_t>(index)];
}

}  // namespace

void MainUI::update_layer_readout() {
    auto* slider = widgets.as<Fl_Valuator>(Kept::layer_slider);
    auto* z_value = widgets.as<Fl_Choice>(Kept::z_value_choice);
    const PrinterProfile& printer = current_or_default(printer_profiles, current_printer);
    const SupportProfile& support = current_or_default(support_profiles, current_support);
    const SliceSettings& s = current_settings;

    // The slider spans the bed's layers as they are now: a layer above those the bed still has (after a
    // model lost its paths) is not offered, the bed's top layer is shown instead.
    const int layers = static_cast<int>(std::min<size_t>(view->layer_count(), 1u << 30));
    const double top = -(std::max(layers, 1) - 1);
    slider->range(top, 0);
    if (slider->value() < top) slider->value(top);
    const float key = view->show_layer(static_cast<float>(1.0 - slider->value()));
    ReadoutOffsets offsets;
    offsets.interface_thickness_mm = std::max(s.layer_thickness_mm, s.first_layer_thickness_mm);
    const float z = raft_layer_z(key, offsets.interface_thickness_mm, support, s.raft_extra_interface_layers);
    offsets.gcode = z_value->value() <= 0;  // "G-code", or nothing chosen
    offsets.bed_offset_z_mm = printer.bed_offset_z_mm;
    offsets.bed_roughness_mm = printer.bed_roughness_mm;
    offsets.raft_style = s.raft_style;
    offsets.raft_extra_interface_layers = s.raft_extra_interface_layers;
    offsets.first_z_gap_mm = support.first_Z_gap_mm;
    offsets.raft_hi_thick_mm = support.raft_hi_thick_mm;
    offsets.raft_lo_thick_mm = support.raft_lo_thick_mm;
    const float value = layer_readout_value(z, offsets);
    // The slider's 1-based layer, counted from the lowest (raft layers included); an empty bed shows none
    // (its key is 0: layers are keyed by their tops or by negative raft codes).
    const int layer = key != 0.0f ? std::max(1, static_cast<int>(std::lround(1.0 - slider->value()))) : 0;
    // A slice that went (the models need slicing again) takes its layers' readout with it.
    const bool gone = slice_figures() == SliceFigures::gone;
    set_label_if_changed(slider, gone ? "" : layer_readout_label(value, layer).c_str());

    static ReadoutMemory shown;
    if (shown.changed(value)) {
        widgets.as<Fl_Valuator>(Kept::path_percent_slider)->value(1.0);
        view->set_path_fraction(1.0f);
    }
}
