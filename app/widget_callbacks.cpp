/*
 * Toolkit callbacks for the main window, the extruder mapping window and the settings panel. Each
 * finds its MainUI through ui_of, from the user data of the widget's top window, and returns
 * quietly when there is none. It then passes the widget's value to the bed view through ui->view
 * or calls one of MainUI's own methods. Several end by giving focus to the parent group. The seam
 * and pillar dials snap their own value before passing it on.
 */
#include "app/widget_callbacks.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Dial.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Window.H>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/command_button.h"
#include "app/main_ui.h"
#include "app/program_state.h"
#include "app/settings_tags.h"
#include "platform/user_interface.h"
#include "profiles/profile_lists.h"
#include "translation/translation_catalogue.h"
#include "view/bed_model.h"

// A widget with no top window gives null, and every callback checks for that before it uses the
// UI.
MainUI* ui_of(Fl_Widget* widget) {
    Fl_Window* top = widget->top_window();
    return top ? static_cast<MainUI*>(top->user_data()) : nullptr;
}

namespace {

void focus_back(Fl_Widget* widget) {
    // Focus goes to the parent group, so the widget just changed loses keyboard focus; a widget
    // without a parent keeps it.
    if (widget->parent()) widget->parent()->take_focus();
}

}  // namespace

// ---- Main window ----
namespace {

// A view mode radio: the mode, then the layer slider's range for the bed's layers.
void show_view_mode(Fl_Widget* widget, int mode) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    // Example: with 5 layers set_view_mode returns -4, so the slider spans -4 .. 0.
    const int minimum = ui->view->set_view_mode(mode);
    auto* slider = ui->widgets.as<Fl_Valuator>(Kept::layer_slider);
    slider->minimum(minimum);
    slider->maximum(0);
}

void view_preset(Fl_Widget* widget, int code) {
    if (MainUI* ui = ui_of(widget)) ui->view->set_view_preset(code);
}

}  // namespace

void cb_view_models(Fl_Widget* widget, void*) {
    show_view_mode(widget, 0);
}
void cb_view_models_paths(Fl_Widget* widget, void*) {
    show_view_mode(widget, 1);
}
void cb_view_paths(Fl_Widget* widget, void*) {
    show_view_mode(widget, 2);
}

void cb_paths_3d(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    auto* check = static_cast<Fl_Button*>(widget);
    const bool wanted = check->value() != 0;
    // set_paths_in_3d returns the state it actually kept; a request it turned down means ribbons
    // cannot be drawn.
    const bool kept = ui->view->set_paths_in_3d(wanted);
    if (wanted && !kept) {
        // The renderer cannot draw ribbons: the check goes off for good.
        check->value(0);
        check->deactivate();
    }
}

void cb_view_reset(Fl_Widget* widget, void*) {
    view_preset(widget, 0);
}
void cb_view_x(Fl_Widget* widget, void*) {
    view_preset(widget, 'X');
}
void cb_view_y(Fl_Widget* widget, void*) {
    view_preset(widget, 'Y');
}

void cb_path_percent(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->view->set_path_fraction(static_cast<float>(static_cast<Fl_Valuator*>(widget)->value()));
}

void cb_layer_slider(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->update_layer_readout();
}

void cb_z_value(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->update_layer_readout();
}

void cb_lower_layers(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->view->set_draw_lower_layers(static_cast<Fl_Button*>(widget)->value() != 0);
}

void cb_open_models(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->choose_model_files();
}
void cb_slice(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    // The press answers the caption the user pressed, which may not be the one the button shows now.
    if (const auto* button = dynamic_cast<const CommandButton*>(widget)) {
        const CommandButton::Press press = button->press();
        ui->answer_slice_button(press.caption, press.second_click, press.first_caption);
    } else {
        ui->slice_or_cancel();
    }
}

void cb_path_type_selector(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    // The slice settings are refreshed before the path colour key is filled.
    ui->refresh_slice_settings();
    ui->fill_path_color_key();
    focus_back(widget);
}

void cb_ext_matl(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->show_extruder_materials();
}

void cb_profile_settings(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->show_settings_window();
}

// ---- Extruder Mapping window ----
void cb_mesh_tree(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->select_tree_model();
}

void cb_set_mesh_extruder(Fl_Widget* widget, void* data) {
    MainUI* ui = ui_of(widget);
    // The data text gives the extruder number through atoi: "2" gives 2, and text with no leading
    // digits gives 0. Null data does nothing.
    if (ui && data) ui->set_mesh_extruder(std::atoi(static_cast<const char*>(data)));
}

void cb_priority_set(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->apply_priority_text();
}

void cb_expand_tree(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->rebuild_model_list();
}

// ---- Settings panel ----
void cb_settings_tabs(Fl_Widget* widget, void* data) {
    if (MainUI* ui = ui_of(widget)) ui->relabel_profile_tabs(static_cast<const char*>(data));
}

void cb_packing_quality(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->view->packing_quality_changed(static_cast<Fl_Choice*>(widget)->value());
}

// The warm-up calculator of extruder n ("calc_heat_n" in the button's tag).
void cb_calc_heat(Fl_Widget* widget, void* data) {
    MainUI* ui = ui_of(widget);
    const char* tag = static_cast<const char*>(data);
    if (!ui || !tag) return;
    // Only the key's last character counts: a key ending in "3" opens extruder 3. An empty key
    // does nothing.
    const std::string_view key = parse_settings_tag(tag).key;
    if (!key.empty()) ui->open_warm_up(key.back() - '0');
}

void cb_cost_calc(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->show_window(Kept::cost_window);
}

void cb_settings_level(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->change_settings_level();
}

void cb_force_defaults(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->change_force_defaults();
}

void cb_focus_back(Fl_Widget* widget, void*) {
    focus_back(widget);
}

void cb_status_and_activation(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    ui->update_status_texts();
    ui->update_settings_activation();
}

void cb_status_activation_focus(Fl_Widget* widget, void* data) {
    cb_status_and_activation(widget, data);
    focus_back(widget);
}

void cb_quality_slider(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    ui->refresh_slice_settings();
    ui->restart_estimate_timer();
}

void cb_estimate_inputs(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->restart_estimate_timer();
}

void cb_seam_jitter(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->view->show_seam_jitter(static_cast<float>(static_cast<Fl_Valuator*>(widget)->value()));
}

void cb_seam_angle(Fl_Widget* widget, void*) {
    auto* dial = static_cast<Fl_Valuator*>(widget);
    // A whole degree in 0 .. 359 (the dial turns from -360 to 720).
    const double v = dial->value();
    // Adding 720 keeps the sum positive across the dial's range, and the extra .5 rounds to the
    // nearest degree. Example: -90 gives 630.5, then 630 % 360 = 270; 359.6 gives 1080.1, then 0.
    // A value that is not finite, or 1e6 or more in size, becomes 0.
    const int degrees = std::isfinite(v) && std::fabs(v) < 1e6 ? static_cast<int>(720.5 + v) % 360 : 0;
    // Below -720.5 the remainder is negative, for example -1000 gives -279, and adding 360 brings
    // it to 81.
    dial->value(degrees < 0 ? degrees + 360 : degrees);
    if (MainUI* ui = ui_of(widget)) ui->view->show_seam_angle(static_cast<float>(dial->value()));
}

void cb_joint_layers(Fl_Widget* widget, void*) {
    auto* button = static_cast<Fl_Button*>(widget);
    if (!button->value()) return;
    // Unchecking asks nothing. Any answer except the first, the enabling choice, turns the check
    // off again.
    const int answer = user_interface().ask_choice(
        tr("Are you sure you  want to enable Joint Layers?\n(This is generally only useful on multi-\n"
           "extruder-single-nozzle prints.)"),
        {tr("Yes, enable Joint Layers"), tr("No, each model gets its own")}, 1);
    if (answer != 0) button->value(0);
}

void cb_pillar_dial(Fl_Widget* widget, void*) {
    auto* dial = static_cast<Fl_Valuator*>(widget);
    // One of the four corners, -3, -1, 1 or 3; the parts are packed toward the same corner.
    const int corner = pillar_dial_code(dial->value());
    dial->value(corner);
    if (MainUI* ui = ui_of(widget)) ui->view->request_arrange(false, corner);
}

void cb_support_angle(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->update_status_texts();
}

void cb_z_roof_preview(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->view->set_level_preview(static_cast<float>(static_cast<Fl_Valuator*>(widget)->value()));
}

void cb_fan_z(Fl_Widget* widget, void* data) {
    // The fan height uses the same single preview plane as the roof heights.
    cb_z_roof_preview(widget, data);
}

void cb_every_n_layers(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->view->set_every_n_layers_preview(static_cast<float>(static_cast<Fl_Valuator*>(widget)->value()));
}

void cb_show_map_on_select(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget))
        ui->view->set_show_map_on_select(static_cast<Fl_Button*>(widget)->value() != 0);
}

void cb_extruder_role(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    ui->update_status_texts();
    ui->clear_model_layers();
    // A role change clears each model's layers, then rebuilds the bed's merged layers and the
    // model list; focus then returns to the widget.
    ui->view->rebuild_bed_paths();
    ui->rebuild_model_list();
    widget->take_focus();
}

void cb_num_extruders(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    // The new count goes into the profiles before the status texts, activation and colour key are
    // refreshed.
    ui->widgets_to_profiles();
    ui->update_status_texts();
    ui->update_settings_activation();
    ui->fill_path_color_key();
}

void cb_descriptor(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    ui->widgets_to_profiles();
    ui->apply_color_scheme();
}

void cb_bed_model_button(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    const std::vector<std::string> chosen = user_interface().choose_files(
        {FileChooserMode::open_one, tr("Select the STL model of the printer bed."),
         "STL Model (*.stl)\t*.stl", ui->last_directory, ""});
    // A cancelled chooser returns no paths and leaves the input as it was; otherwise the first
    // chosen path goes into the bed STL input.
    if (chosen.empty()) return;
    ui->widgets.as<Fl_Input>(Kept::bed_stl_input)->value(chosen.front().c_str());
}

void cb_material_name(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    const int index = static_cast<Fl_Choice*>(widget)->value();
    ui->select_material(index);
    focus_back(widget);
    // The display name is stored as the current printer's most recent material only when printers
    // exist and the index falls inside the material list.
    if (!printer_profiles.empty() && index >= 0 && index < static_cast<int>(material_profiles.size())) {
        printer_profiles[static_cast<size_t>(current_printer)].MRU_material =
            material_profiles[index].display_name;
    }
    // -1000 is below -999, so the arrangement keeps its packing direction and runs at the next
    // draw.
    ui->view->request_arrange(false, -1000);
}

void cb_print_order(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    ui->refresh_slice_settings();
    focus_back(widget);
}

void cb_sequential_pack_style(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    ui->refresh_slice_settings();
    ui->view->request_arrange(false, -1000);
    focus_back(widget);
}

void cb_show_settings(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    // Showing loads the profiles into the widgets and updates activation; hiding saves the widget
    // values to the profiles first. Both branches then animate the panel over 0.1 s without
    // smoothing, toward the same full-width, to-the-bottom rectangle.
    if (static_cast<Fl_Button*>(widget)->value()) {
        ui->profiles_to_widgets(true, nullptr);
        ui->update_settings_activation();
        ui->animate_settings_panel(0.1, false);
    } else {
        ui->widgets_to_profiles();
        ui->animate_settings_panel(0.1, false);
    }
}

void cb_center(Fl_Widget* widget, void*) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    ui->widgets.as<Fl_Valuator>(Kept::place_x_slider)->value(0);
    ui->widgets.as<Fl_Valuator>(Kept::place_y_slider)->value(0);
    // Both sliders and the view's offset go to 0, and the redraw rebuilds the cached picture.
    ui->view->set_placement_offset(0, 0);
    ui->view->redraw(true);
}

void cb_place_x(Fl_Widget* widget, void* data) {
    MainUI* ui = ui_of(widget);
    if (!ui) return;
    (void)data;
    // The y value goes to the view negated. Example: sliders at 0.25 and 0.5 give an offset of
    // (0.25, -0.5), as fractions of the free bed.
    ui->view->set_placement_offset(
        static_cast<float>(ui->widgets.as<Fl_Valuator>(Kept::place_x_slider)->value()),
        -static_cast<float>(ui->widgets.as<Fl_Valuator>(Kept::place_y_slider)->value()));
    ui->view->redraw(true);
}

void cb_place_y(Fl_Widget* widget, void* data) {
    // Either slider sends both values, so the two callbacks share one body.
    cb_place_x(widget, data);
}

void cb_fix_settings_window(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->dock_settings_window();
}

void cb_hide_window(Fl_Widget* widget, void*) {
    // window() is the window that holds the widget, so a button hides the window it sits in.
    if (Fl_Window* window = widget->window()) window->hide();
}

// ---- Colours and calibration ----
void cb_set_infill(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->set_infill_percentage();
}

void cb_preload_init(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->launch_preload_wizard();
}

void cb_printer_colour(Fl_Widget* widget, void*) {
    // true picks a printer colour, false a material colour, for the button that was pressed.
    if (MainUI* ui = ui_of(widget)) ui->pick_button_colour(widget, true);
}

void cb_material_colour(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->pick_button_colour(widget, false);
}

void cb_tune_parameter(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->choose_tuning_parameter();
}

void cb_tune_values(Fl_Widget* widget, void*) {
    if (MainUI* ui = ui_of(widget)) ui->update_tuning_wizard();
}
