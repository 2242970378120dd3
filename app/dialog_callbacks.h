// The callbacks of the dialog and wizard windows: the calculators, the viscoelasticity experiment, the
// profile wizards, and the controls of the calibration wizards. Each climbs to its top window and takes
// the main window object from its user data.
#pragma once

class Fl_Widget;

// Calculators.
void cb_compute_cost(Fl_Widget* widget, void* data);
void cb_compute_warm_up(Fl_Widget* widget, void* data);
void cb_compute_initial_ve(Fl_Widget* widget, void* data);
void cb_melt_flow_index(Fl_Widget* widget, void* data);
void cb_store_ve(Fl_Widget* widget, void* data);
void cb_preload_experiment(Fl_Widget* widget, void* data);
void cb_alternate_method(Fl_Widget* widget, void* data);

// Profile wizards.
void cb_create_printer(Fl_Widget* widget, void* data);
void cb_create_material(Fl_Widget* widget, void* data);
void cb_create_style(Fl_Widget* widget, void* data);
void cb_create_support(Fl_Widget* widget, void* data);
void cb_wizard_name(Fl_Widget* widget, void* data);
void cb_material_family(Fl_Widget* widget, void* data);
void cb_round_bed(Fl_Widget* widget, void* data);

// The calibration wizards' controls (test G-code and surface texture).
void cb_rebuild_test_gcode(Fl_Widget* widget, void* data);
void cb_load_ve_values(Fl_Widget* widget, void* data);
void cb_save_test_gcode(Fl_Widget* widget, void* data);
void cb_texture_noise(Fl_Widget* widget, void* data);
void cb_texture_image_preview(Fl_Widget* widget, void* data);
void cb_texture_random(Fl_Widget* widget, void* data);
void cb_load_texture_image(Fl_Widget* widget, void* data);
void cb_texture_strength(Fl_Widget* widget, void* data);
void cb_texture_enclosing(Fl_Widget* widget, void* data);
