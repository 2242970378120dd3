// The settings snapshot's refresh: the current profiles become the snapshot that slicing uses, and
// everything that follows the selection is brought up to date: the extruders' materials, the extruder
// buttons' tooltips, the speeds table, the bed and its packing, the extruder roles and colours, the layer
// controls and the Slice button.
#include <FL/Fl_Box.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Valuator.H>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "app/label_fit.h"
#include "app/main_ui.h"
#include "app/snapshot_texts.h"
#include "platform/user_interface.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"
#include "translation/translation_catalogue.h"
#include "view/bed_model.h"

namespace {

// The profile at the index clamped into the list: with three profiles, index 7 gives the third and
// -1 the first; an empty list gives null.
template <class Profile>
const Profile* current_in(const std::vector<Profile>& list, int index) {
    if (list.empty()) return nullptr;
    return &list[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size()) - 1))];
}

}  // namespace

// The steps run in dependency order: the materials are loaded before make_slice_settings reads the
// model extruder's one, and the speeds table follows it because it reads current_settings.
void MainUI::refresh_slice_settings() {
    const PrinterProfile* printer = current_in(printer_profiles, current_printer);
    const StyleProfile* style = current_in(style_profiles, current_style);
    const SupportProfile* support = current_in(support_profiles, current_support);
    // Any missing list leaves the previous settings and every widget untouched.
    if (!printer || !style || !support || material_profiles.empty()) return;

    // Role indices come from a file: kept within the four extruders before they index anything.
    const int model_extruder = std::clamp(printer->model_ext, 0, 3);
    load_extruder_materials(*printer, model_extruder);
    SliceSettingsControls controls;
    controls.prime_pillar_choice = widgets.as<Fl_Choice>(Kept::prime_pillar_choice)->value();
    controls.oversample_res_mm = static_cast<float>(widgets.as<Fl_Valuator>(Kept::oversample_input)->value());
    // Copied before the rebuild so the end can tell whether anything changed.
    const SliceSettings previous = current_settings;
    current_settings =
        make_slice_settings(*printer, extruder_materials[size_t(model_extruder)], *style, *support, controls);
    show_speeds_table(*printer, *style);

    bed_->load_bed_mesh(printer->bed_STL_filename, false);
    show_slice_button_state();
    update_bed_for_printer(*printer, *support, model_extruder);

    set_view_controls_active(!bed_->bed_layers.empty());
    const int layers = static_cast<int>(bed_->bed_layers.size());
    auto* layer_slider = widgets.as<Fl_Valuator>(Kept::layer_slider);
    // The slider runs from minus the top layer index up to 0: five layers give -4 to 0, and no
    // layers still give the range 0 to 0.
    const double lowest_layer = -(std::max(layers, 1) - 1);
    // Set only on a change, so an idle refresh redraws nothing here.
    if (layer_slider->minimum() != lowest_layer || layer_slider->maximum() != 0) {
        layer_slider->range(lowest_layer, 0);
        layer_slider->redraw();
    }

    // The per-extruder path colours of the "Path Type Selector" item.
    std::array<ToolkitColour, 4> material_colours{};
    for (size_t i = 0; i < 4; ++i) material_colours[i] = extruder_materials[i].color;
    const std::array<uint32_t, 4> path_colours =
        extruder_path_colours(widgets.as<Fl_Choice>(Kept::path_type_selector)->value(), material_colours);
    // Compared first for the same reason: the view redraws only when a colour changed.
    if (path_colours != bed_->extruder_color) {
        bed_->extruder_color = path_colours;
        view->redraw(false);
    }
    // A refresh that changed nothing draws nothing: the one-second read-back runs this while the program
    // sits idle. Widgets whose value, label or state changed above redraw themselves.
    if (!current_settings.settings_equal(previous)) main_window()->redraw();
    if (tell_material_stand_ins_) tell_material_stand_ins();
}

void MainUI::tell_material_stand_ins() {
    const PrinterProfile* printer = current_in(printer_profiles, current_printer);
    if (!printer) return;
    std::string text;
    for (const PrinterProfile::MaterialStandIn& stand_in : printer->material_stand_ins()) {
        // Said once a session: the one-second read-back runs the refresh again and again.
        const std::string said =
            printer->display_name + '\n' + std::to_string(stand_in.extruder) + '\n' + stand_in.written;
        if (!told_material_stand_ins_.insert(said).second) continue;
        if (!text.empty()) text += "\n";
        text += unknown_material_text(
                    *printer, profile_file_path(settings_folder, kPrinterProfiles, printer->display_name),
                    stand_in) +
                ".\nExtruder " + std::to_string(stand_in.extruder + 1) + " uses the material '" +
                visible_control_bytes(stand_in.used) + "' in its place.";
    }
    if (!text.empty()) show_message(text);
}

void MainUI::load_extruder_materials(const PrinterProfile& printer, int model_extruder) {
    // A name no material has loads the first one.
    const std::string* names[4] = {&printer.ext_1_mat_name, &printer.ext_2_mat_name, &printer.ext_3_mat_name,
                                   &printer.ext_4_mat_name};
    for (size_t i = 0; i < 4; ++i)
        extruder_materials[i] = material_profiles[static_cast<size_t>(find_material_profile(*names[i], 0))];

    // The default button shows the model extruder's material, the four extruder buttons each their
    // own.
    set_tooltip_if_changed(widgets.get(Kept::map_default_button),
                           extruder_materials[size_t(model_extruder)].display_name.c_str());
    const Kept buttons[4] = {Kept::map_extruder1_button, Kept::map_extruder2_button,
                             Kept::map_extruder3_button, Kept::map_extruder4_button};
    for (size_t i = 0; i < 4; ++i)
        set_tooltip_if_changed(widgets.get(buttons[i]), extruder_materials[i].display_name.c_str());
}

void MainUI::show_speeds_table(const PrinterProfile& printer, const StyleProfile& style) {
    // The printer's speeds blended by the quality slider. The box is relabelled only when the text changed
    // or the box lost it (a language change relabels every widget).
    const float q = static_cast<float>(widgets.as<Fl_Valuator>(Kept::quality_slider)->value() * 0.01);
    std::string speeds = actual_speeds_text(printer, current_settings, style.infill_extrusion_width, q);
    Fl_Widget* speeds_box = widgets.get(Kept::actual_speeds_box);
    // The label is compared by pointer: FLTK's label() keeps the pointer it is given, so a label
    // equal to speeds_text_.c_str() means the box still shows this buffer.
    if (speeds == speeds_text_ && speeds_box->label() == speeds_text_.c_str()) return;
    // speeds_text_ holds the label's storage, so the new text is moved into it before the box is
    // pointed at it.
    speeds_text_ = std::move(speeds);
    speeds_box->label(speeds_text_.c_str());
    text_fitter().fit_widget(speeds_box);
    speeds_box->redraw_label();
}

void MainUI::show_slice_button_state() {
    Fl_Widget* slice = widgets.get(Kept::slice_button);
    const bool current = bed_->check_preview_current(current_settings);
    // A preview that matches the current settings turns Slice into Save.
    if (current) {
        set_label_if_changed(slice, tr_label("&Save"));
        set_tooltip_if_changed(slice, tr("Save the G-code to a file"));
    } else {
        set_label_if_changed(slice, tr_label("&Slice"));
        set_tooltip_if_changed(slice, tr("Generate G-code for all parts on the bed"));
    }
    // A slice that went takes its figures with it.
    if (slice_figures() != slice_figures_shown_) show_slice_figures();
    // With nothing on the bed there is nothing to slice or save.
    if (bed_->entries().empty()) {
        slice->deactivate();
    } else {
        slice->activate();
    }
}

void MainUI::update_bed_for_printer(const PrinterProfile& printer, const SupportProfile& support,
                                    int model_extruder) {
    const bool sequential = widgets.as<Fl_Choice>(Kept::print_order_choice)->value() == kPrintOrderSequential;
    // Item 0 of the packing choice means diagonal packing, any other item does not.
    const bool diagonal = widgets.as<Fl_Choice>(Kept::sequential_pack_choice)->value() == 0;
    const PackingFigures before = packing_figures_;
    packing_figures_ =
        packing_figures(printer, current_settings, support.prime_pillar_mode, sequential, diagonal);
    // The bed's present packing inputs in the same shape; the last three fields are taken from the
    // previous figures, so for them only a change since the last computation counts.
    const PackingFigures bed_now{bed_->bed_x,
                                 bed_->bed_y,
                                 bed_->round_bed,
                                 bed_->nozzle_clearance,
                                 bed_->sequential_order,
                                 bed_->diagonal_pack,
                                 bed_->pillar_mode,
                                 before.brim_extent,
                                 before.inflate_support,
                                 before.inflate_raft};
    // A difference in any field, bed size, clearance, order, packing, pillar mode or the three
    // margins, asks for a new arrangement below.
    const bool repack = !(packing_figures_ == bed_now);
    // The values that change how the bed is drawn, taken before and after the update so the view
    // redraws only when one of them moved.
    const auto drawn_bed = [this] {
        return std::tuple(bed_->bed_x, bed_->bed_y, bed_->bed_z, bed_->bed_offset_x, bed_->bed_offset_y,
                          bed_->round_bed, bed_->layout_fits);
    };
    const auto drawn_before = drawn_bed();
    bed_->bed_x = printer.bed_size_x_mm;
    bed_->bed_y = printer.bed_size_y_mm;
    bed_->bed_z = printer.bed_size_z_mm;
    bed_->bed_offset_x = printer.bed_offset_x_mm;
    bed_->bed_offset_y = printer.bed_offset_y_mm;
    bed_->round_bed = printer.round_bed;
    bed_->nozzle_clearance = packing_figures_.head_radius;
    bed_->sequential_order = sequential;
    bed_->diagonal_pack = packing_figures_.diagonal;
    bed_->print_order = widgets.as<Fl_Choice>(Kept::print_order_choice)->value();
    // The layout fits only when the bed is at least as large as it on all three axes.
    bed_->layout_fits = bed_->bed_x >= bed_->layout_size_x && bed_->bed_y >= bed_->layout_size_y &&
                        bed_->bed_z >= bed_->layout_size_z;
    if (drawn_bed() != drawn_before) view->redraw(true);

    // Roles in the order model, support body, support, raft, each clamped to the four extruders.
    const std::array<int, 4> roles{model_extruder, std::clamp(printer.support_body_ext, 0, 3),
                                   std::clamp(printer.support_ext, 0, 3), std::clamp(printer.raft_ext, 0, 3)};
    if (roles != bed_->role_extruder || repack) {
        bed_->role_extruder = roles;
        // The pillar mode reaches the bed only here, so the next refresh's bed_now compares
        // against the mode of the last arrangement.
        bed_->pillar_mode = support.prime_pillar_mode;
        view->request_arrange(true, support.pillar_placement);
    }
}
