// The callbacks of the window tables' widgets. Each climbs from the widget to its top window, takes the
// main window object from that window's user data and calls one of its methods.
#pragma once

// Only declared here, because the callbacks take these types by pointer alone and use none of
// their members.
class Fl_Widget;
class MainUI;

// The main window object of the window that holds the widget (its top window's user data), or null.
MainUI* ui_of(Fl_Widget* widget);

// Every callback has the toolkit's Fl_Callback shape (widget, user data), so a table row can hold
// it through WidgetRow::on. The widget argument is what lets a callback reach its top window. The
// data argument is whatever user data the toolkit passes with the call. A callback that goes
// through ui_of gets null when no main window object is found, so its result must be checked
// before any method is called on it.
void cb_view_models(Fl_Widget* widget, void* data);
void cb_view_models_paths(Fl_Widget* widget, void* data);
void cb_view_paths(Fl_Widget* widget, void* data);
void cb_path_type_selector(Fl_Widget* widget, void* data);
void cb_paths_3d(Fl_Widget* widget, void* data);
void cb_view_reset(Fl_Widget* widget, void* data);
void cb_view_x(Fl_Widget* widget, void* data);
void cb_view_y(Fl_Widget* widget, void* data);
void cb_path_percent(Fl_Widget* widget, void* data);
void cb_open_models(Fl_Widget* widget, void* data);
void cb_slice(Fl_Widget* widget, void* data);
void cb_ext_matl(Fl_Widget* widget, void* data);
void cb_quick_printer(Fl_Widget* widget, void* data);
void cb_quick_style(Fl_Widget* widget, void* data);
void cb_quick_support(Fl_Widget* widget, void* data);
void cb_layer_slider(Fl_Widget* widget, void* data);
void cb_z_value(Fl_Widget* widget, void* data);
void cb_lower_layers(Fl_Widget* widget, void* data);
void cb_profile_settings(Fl_Widget* widget, void* data);
void cb_mesh_tree(Fl_Widget* widget, void* data);
void cb_set_mesh_extruder(Fl_Widget* widget, void* data);
void cb_priority_set(Fl_Widget* widget, void* data);
void cb_expand_tree(Fl_Widget* widget, void* data);
void cb_settings_tabs(Fl_Widget* widget, void* data);
void cb_style_name(Fl_Widget* widget, void* data);
void cb_link_style(Fl_Widget* widget, void* data);
void cb_joint_layers(Fl_Widget* widget, void* data);
void cb_quality_slider(Fl_Widget* widget, void* data);
void cb_set_infill(Fl_Widget* widget, void* data);
void cb_status_and_activation(Fl_Widget* widget, void* data);
void cb_focus_back(Fl_Widget* widget, void* data);
void cb_seam_jitter(Fl_Widget* widget, void* data);
void cb_seam_angle(Fl_Widget* widget, void* data);
void cb_support_name(Fl_Widget* widget, void* data);
void cb_link_support(Fl_Widget* widget, void* data);
void cb_status_activation_focus(Fl_Widget* widget, void* data);
void cb_pillar_dial(Fl_Widget* widget, void* data);
void cb_support_angle(Fl_Widget* widget, void* data);
void cb_z_roof_preview(Fl_Widget* widget, void* data);
void cb_extruder_material(Fl_Widget* widget, void* data);
void cb_extruder_role(Fl_Widget* widget, void* data);
void cb_printer_name(Fl_Widget* widget, void* data);
void cb_num_extruders(Fl_Widget* widget, void* data);
void cb_estimate_inputs(Fl_Widget* widget, void* data);
void cb_bed_model_button(Fl_Widget* widget, void* data);
void cb_printer_colour(Fl_Widget* widget, void* data);
void cb_descriptor(Fl_Widget* widget, void* data);
void cb_calc_heat(Fl_Widget* widget, void* data);
void cb_linked_profiles(Fl_Widget* widget, void* data);
void cb_every_n_layers(Fl_Widget* widget, void* data);
void cb_show_map_on_select(Fl_Widget* widget, void* data);
void cb_gcode_defaults(Fl_Widget* widget, void* data);
void cb_material_name(Fl_Widget* widget, void* data);
void cb_material_colour(Fl_Widget* widget, void* data);
void cb_link_material(Fl_Widget* widget, void* data);
void cb_preload_init(Fl_Widget* widget, void* data);
void cb_cost_calc(Fl_Widget* widget, void* data);
void cb_fan_z(Fl_Widget* widget, void* data);
void cb_verify_tokens(Fl_Widget* widget, void* data);
void cb_print_order(Fl_Widget* widget, void* data);
void cb_sequential_pack_style(Fl_Widget* widget, void* data);
void cb_packing_quality(Fl_Widget* widget, void* data);
void cb_show_settings(Fl_Widget* widget, void* data);
void cb_settings_level(Fl_Widget* widget, void* data);
void cb_force_defaults(Fl_Widget* widget, void* data);
void cb_center(Fl_Widget* widget, void* data);
void cb_place_x(Fl_Widget* widget, void* data);
void cb_place_y(Fl_Widget* widget, void* data);
void cb_profile_copy(Fl_Widget* widget, void* data);
void cb_profile_rename(Fl_Widget* widget, void* data);
void cb_profile_delete(Fl_Widget* widget, void* data);
void cb_fix_settings_window(Fl_Widget* widget, void* data);
void cb_tune_parameter(Fl_Widget* widget, void* data);
void cb_tune_values(Fl_Widget* widget, void* data);
// Hides the window that holds the widget.
void cb_hide_window(Fl_Widget* widget, void* data);
