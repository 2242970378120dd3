// The small dialog windows: the cost, warm-up and viscoelasticity calculators, the viscoelasticity
// experiment, the path colour key, the mesh error key, the debug image and the surface texture wizard.
#include <FL/Enumerations.H>

#include "app/dialog_callbacks.h"
#include "app/widget_callbacks.h"
#include "app/window_tables.h"

namespace {

using W = WidgetType;
using K = Kept;

// Fills the 241 x 247 "Compute Cost" window. The text box starts at y -1 and is 86 tall, so it
// ends at 85, where the first input begins. The inputs then step down 30 px (85, 115, 145, 175),
// and the two buttons share the row at 205, ending at 240. Each input is 50 wide at x 5, with its
// label on its right. The four inputs carry Kept names and start at 2.5, 0.04, 80 and 10. The
// buttons carry none and run cb_compute_cost or cb_hide_window.
const WidgetRow kCostRows[] = {
    widget(0, W::value_input, "Single part's reported cm^3", 5, 85, 50, 20)
        .with(kLabelRight)
        .init(2.5f)
        .keep(K::cost_volume_input),
    widget(0, W::box,
           "To calculate the cost, you\nwill need to print out one\nobject and weigh it.\n(raft and all)", 0,
           -1, 240, 86),
    widget(0, W::value_input, "Single part's weight", 5, 115, 50, 20)
        .with(kLabelRight)
        .init(0.04f)
        .keep(K::cost_weight_input),
    widget(0, W::value_input, "$ for an entire spool", 5, 145, 50, 20)
        .with(kLabelRight)
        .init(80)
        .keep(K::cost_spool_price_input),
    widget(0, W::value_input, "Weight for an entire spool", 5, 175, 50, 20)
        .with(kLabelRight)
        .init(10)
        .keep(K::cost_spool_weight_input),
    widget(0, W::button, "Compute the Cost", 5, 205, 150, 35).on(cb_compute_cost),
    widget(0, W::button, "Cancel\nCost", 165, 205, 70, 35).on(cb_hide_window),
};

// Fills the 250 x 190 "Warm-Up" window with the cost window's layout: the box runs from y -1 to
// 85, the inputs sit at 85 and 115, and the buttons at 145 end at 180. Taking the box's formula
// Time ~= a * T^2 in seconds, the defaults of 5.5 minutes (330 s) at 245 C give a ~= 330 / 60025
// ~= 0.0055 s per degree squared. That is the unit the HeatT inputs of the settings panel name in
// their tip.
const WidgetRow kWarmUpRows[] = {
    widget(0, W::value_input, "Extruder temperature [C]", 5, 85, 50, 20)
        .with(kLabelRight)
        .init(245)
        .keep(K::warm_up_temperature_input),
    widget(0, W::box,
           "The warm-up time can be\napproximated: Time ~= a * T^2\nPick a temperature between\nthe main and "
           "keep-warm.",
           0, -1, 240, 86),
    widget(0, W::value_input, "Minutes to reach temp.", 5, 115, 50, 20)
        .with(kLabelRight)
        .init(5.5f)
        .keep(K::warm_up_minutes_input),
    widget(0, W::button, "Compute the Warm-Up", 5, 145, 165, 35).on(cb_compute_warm_up),
    widget(0, W::button, "Cancel\nWarm-Up", 180, 145, 65, 35).on(cb_hide_window),
};

// Fills the 240 x 290 "ViscoElasticity" window. The rows are not in screen order: the input at y
// 180 comes before the text box at y 5, and the melt-flow button at y 130 comes last. Taking the
// box's definition, the defaults give 1000 Pa*s / 2.6e9 Pa ~= 3.85e-7 s, about 0.385 microseconds.
// The Compute and Cancel buttons share the row at 240; they are 45 tall and end at 285.
const WidgetRow kViscoelasticityRows[] = {
    widget(0, W::value_input, "Viscosity [Pa*s]", 5, 180, 110, 20)
        .with(kLabelRight)
        .init(1000)
        .keep(K::ve_viscosity_input),
    widget(0, W::box,
           "The material's viscoelasticity\nis the ratio of the viscosity to\nelasticity.  The units work "
           "out\nto be seconds.  We use [\xC2\xB5s].\n\nNOTE: This is an initial value.\nRefine it in the "
           "Tuning "
           "Wizard.",
           0, 5, 240, 115),
    widget(0, W::value_input, "Elasticity [Pa]", 5, 210, 110, 20)
        .with(kLabelRight)
        .init(2.6e9f)
        .keep(K::ve_elasticity_input),
    widget(0, W::button, "Compute Initial\n ViscoElasticity", 5, 240, 165, 45).on(cb_compute_initial_ve),
    widget(0, W::button, "Cancel\nVE", 180, 240, 55, 45).on(cb_hide_window),
    widget(0, W::button, "Approximate Viscosity\nfrom Melt Flow Index", 40, 130, 160, 40)
        .on(cb_melt_flow_index),
};

// Fills the 480 x 520 experiment window. Each framed group row is followed by its depth-1 rows,
// which lie inside its box. Test Parameters spans y 95 to 260, Extruder Parameters 280 to 370, and
// Results from Dimensions 390 to 455, with Results from Mass in the same band to its right. The
// Ext counter, the five test inputs and Shake run cb_rebuild_test_gcode. The nozzle, drive and
// ooze inputs run cb_preload_experiment instead. The mass group starts inactive, and its mass
// input alone has no starting value.
const WidgetRow kExperimentRows[] = {
    widget(0, W::box,
           "Experimentally determine the\nViscoElasticity\nNOTE: This is an initial value.\nRefine it in the "
           "Tuning Wizard.",
           0, 0, 235, 70),
    widget(0, W::box,
           "1. pick Ext, [Load Values]\n2. save & run G-code (ext off bed)\n3. after beep remove matl, let "
           "ooze\n4. measure ooze, [Store] result",
           240, 0, 240, 71),
    widget(0, W::box, "", 120, 70, 215, 25).keep(K::ve_material_name_box),
    widget(0, W::group, "Test Parameters", 10, 95, 224, 165).with(kFrameBox).keep(K::ve_test_group),
    widget(1, W::counter, "Ext used", 20, 105, 50, 20)
        .with(kLabelRight)
        .range(1, 4)
        .step_by(1)
        .init(1)
        .on(cb_rebuild_test_gcode)
        .keep(K::ve_ext_counter),
    widget(1, W::button, "Load Values", 135, 105, 90, 20).on(cb_load_ve_values),
    widget(1, W::value_input, "Temperature [C]", 20, 130, 50, 20)
        .with(kLabelRight)
        .init(245)
        .on(cb_rebuild_test_gcode)
        .keep(K::ve_temperature_input),
    widget(1, W::value_input, "Filament Diameter [mm]", 20, 155, 50, 20)
        .with(kLabelRight)
        .init(2.85f)
        .on(cb_rebuild_test_gcode)
        .keep(K::ve_filament_input),
    widget(1, W::value_input, "Flow Rate [mm^3/s]", 20, 180, 50, 20)
        .with(kLabelRight)
        .init(2)
        .on(cb_rebuild_test_gcode)
        .keep(K::ve_flow_input),
    widget(1, W::value_input, "Length to Extrude [mm]", 20, 205, 50, 20)
        .with(kLabelRight)
        .init(50)
        .on(cb_rebuild_test_gcode)
        .keep(K::ve_length_input),
    widget(1, W::value_input, "Pause [s]", 20, 230, 50, 20)
        .with(kLabelRight)
        .init(120)
        .on(cb_rebuild_test_gcode)
        .keep(K::ve_pause_input),
    widget(1, W::check, "Shake", 160, 235, 65, 20).on(cb_rebuild_test_gcode).keep(K::ve_shake_check),
    widget(0, W::button, "Save Test G-code", 340, 80, 130, 25).on(cb_save_test_gcode),
    widget(0, W::text_editor, "Test G-code", 240, 110, 230, 260)
        .with(kResizable | kLabelTopLeft)
        .keep(K::ve_test_editor),
    widget(0, W::group, "Extruder Parameters", 10, 280, 220, 90).with(kFrameBox).keep(K::ve_extruder_group),
    widget(1, W::value_input, "Nozzle Diameter [mm]", 20, 290, 50, 20)
        .with(kLabelRight)
        .init(0.4f)
        .on(cb_preload_experiment)
        .keep(K::ve_nozzle_diameter_input),
    widget(1, W::value_input, "Nozzle Length [mm]", 20, 315, 50, 20)
        .with(kLabelRight)
        .init(0.6f)
        .on(cb_preload_experiment)
        .keep(K::ve_nozzle_length_input),
    widget(1, W::value_input, "Drive Length [mm]", 20, 340, 50, 20)
        .with(kLabelRight)
        .init(50)
        .on(cb_preload_experiment)
        .keep(K::ve_drive_length_input),
    widget(0, W::group, "Results from Dimensions", 10, 390, 220, 65)
        .with(kFrameBox)
        .keep(K::ve_dimensions_group),
    widget(1, W::value_input, "Ooze Diameter [mm]", 20, 400, 50, 20)
        .with(kLabelRight)
        .init(0.4f)
        .on(cb_preload_experiment)
        .keep(K::ve_ooze_diameter_input),
    widget(1, W::value_input, "Ooze Length [mm]", 20, 425, 50, 20)
        .with(kLabelRight)
        .init(5)
        .on(cb_preload_experiment)
        .keep(K::ve_ooze_length_input),
    widget(0, W::check, "@2<- Use Alternate Method @2<-", 255, 460, 195, 15)
        .on(cb_alternate_method)
        .keep(K::ve_alternate_check),
    widget(0, W::group, "Results from Mass", 245, 390, 225, 65)
        .with(kFrameBox | kInactive)
        .keep(K::ve_mass_group),
    widget(1, W::value_input, "Ooze Mass [g]", 260, 400, 50, 20)
        .with(kLabelRight)
        .on(cb_preload_experiment)
        .keep(K::ve_ooze_mass_input),
    widget(1, W::value_input, "Ooze Density [g/cm^3]", 260, 425, 50, 20)
        .with(kLabelRight)
        .init(1.07f)
        .on(cb_preload_experiment)
        .keep(K::ve_ooze_density_input),
    widget(0, W::value_output, "Computed\nPreloadVE [\xC2\xB5s]", 35, 490, 60, 20)
        .with(kLabelTop)
        .keep(K::ve_result_output),
    widget(0, W::button, "Store\nViscoElasticity", 130, 470, 100, 40).on(cb_store_ve),
    widget(0, W::button, "Cancel VE Wizard", 305, 485, 165, 25).on(cb_hide_window),
};

// Holds only a 110 x 75 pack at the window's top-left corner, kept as colour_key_pack. No rows are
// nested under it, and the 229 x 127 "Path Color Key" window is larger than the pack.
const WidgetRow kColourKeyRows[] = {
    widget(0, W::pack, nullptr, 0, 0, 110, 75).keep(K::colour_key_pack),
};

// The swatches take the colours the 3D view marks each mesh error with; their text stands to the right.
const WidgetRow kMeshErrorRows[] = {
    widget(0, W::group, "Triangle Errors", 10, 95, 205, 50).with(kFrameBox),
    widget(1, W::box, "@> Red triangles:\nface inward", 15, 100, 50, 40)
        .with(kRaisedBox | kLabelRight)
        .colours(FL_RED),
    widget(0, W::group, "Edge Errors", 10, 170, 205, 250).with(kFrameBox),
    widget(1, W::box, "@line Only 1 triangle\nshares this edge", 15, 175, 50, 40)
        .with(kRaisedBox | kLabelRight)
        .colours(95),
    widget(1, W::box, "@line More than 2 tris\nshare this edge", 15, 225, 50, 40)
        .with(kRaisedBox | kLabelRight)
        .colours(92),
    widget(1, W::box, "@line Winding order\ndoes not match", 15, 275, 50, 40)
        .with(kRaisedBox | kLabelRight)
        .colours(251),
    widget(1, W::box, "@line Blade edge:\nsharp crease", 15, 325, 50, 40)
        .with(kRaisedBox | kLabelRight)
        .colours(127),
    widget(1, W::box, "@line This edge is on a\ndegenerate tri", 15, 375, 50, 40)
        .with(kRaisedBox | kLabelRight)
        .colours(199),
    widget(0, W::check, "Show this key automatically\nif a model has errors.", 10, 425, 205, 40)
        .with(kOn)
        .keep(K::mesh_error_check),
    widget(0, W::box,
           "If Plyvander detects possible\nproblems with a mesh, the\ntriangles or edges will be "
           "color-\ncoded to signify the problem type.",
           0, -1, 225, 81),
};

// One box fills the 255 x 255 "Debug Img" window below a 20 px strip (20 + 235 = 255), where its
// "SDF" label stands on top.
const WidgetRow kDebugImageRows[] = {
    widget(0, W::box, "SDF", 0, 20, 255, 235).with(kLabelTop).keep(K::debug_image_box),
};

// Fills the 935 x 615 "Surface Texture Wizard" window with every row at depth 0: the noise side on
// the left and the image side from x 555. The noise controls run cb_texture_noise. The Z slider
// beside the 512 px preview, Sharpen, the image Scale and Blend run cb_texture_image_preview
// instead. The 2^N sliders hold exponents: Size starts at 6 (64) within 4 to 8 (16 to 256), and
// Base Period starts at 2 (4). Size, image Scale, Blend and the repeat note start inactive.
// Strength steps by 10 over 0 to 100 and has no starting value.
const WidgetRow kTextureRows[] = {
    widget(0, W::box, "Noise Preview", 5, 5, 512, 512).with(kFrameBox).keep(K::noise_preview_box),
    widget(0, W::slider, "Z", 520, 20, 20, 495)
        .with(kLabelTop)
        .step_by(0.001f)
        .on(cb_texture_image_preview)
        .keep(K::texture_z_slider),
    widget(0, W::value_slider, "Size 2^N", 5, 535, 140, 20)
        .with(kHorizontal | kInactive)
        .range(4, 8)
        .step_by(1)
        .init(6)
        .on(cb_texture_noise)
        .keep(K::texture_size_slider),
    widget(0, W::value_slider, "Base Period 2^N", 5, 575, 140, 20)
        .with(kHorizontal)
        .range(1, 8)
        .step_by(1)
        .init(2)
        .on(cb_texture_noise)
        .keep(K::texture_period_slider),
    widget(0, W::value_slider, "Octave Gain", 155, 535, 140, 20)
        .with(kHorizontal)
        .init(0.42f)
        .on(cb_texture_noise)
        .keep(K::texture_gain_slider),
    widget(0, W::value_slider, "Grain", 155, 575, 140, 20)
        .with(kHorizontal)
        .range(1, 5)
        .step_by(1)
        .init(1)
        .on(cb_texture_noise)
        .keep(K::texture_grain_slider),
    widget(0, W::value_input, "Scale [mm]", 305, 530, 65, 25)
        .with(kLabelRight)
        .init(10)
        .on(cb_texture_noise)
        .keep(K::texture_scale_input),
    widget(0, W::check, "Bumpy", 305, 565, 70, 20)
        .with(kOn)
        .on(cb_texture_noise)
        .keep(K::texture_bumpy_check),
    widget(0, W::button, "Random", 455, 525, 85, 30).on(cb_texture_random),
    widget(0, W::box, "0", 455, 560, 85, 20).keep(K::texture_seed_box),
    widget(0, W::button, "Load Image", 675, 10, 140, 25).on(cb_load_texture_image),
    widget(0, W::box, "Image Texture Preview", 555, 43, 375, 375).with(kFrameBox).keep(K::image_preview_box),
    widget(0, W::value_slider, "Strength\n(% Extra Material)", 625, 565, 140, 20)
        .with(kHorizontal)
        .range(0, 100)
        .step_by(10)
        .on(cb_texture_strength)
        .keep(K::texture_strength_slider),
    widget(0, W::box,
           "Right now, if Strength\nis non-0, all perimeters\nwill have this noise\npattern on them.", 770,
           520, 160, 75),
    widget(0, W::counter, "Sharpen", 555, 565, 56, 20)
        .with(kLabelTopLeft)
        .range(0, 5)
        .step_by(1)
        .init(1)
        .on(cb_texture_image_preview)
        .keep(K::texture_sharpen_counter),
    widget(0, W::value_input, "Scale [mm]", 555, 425, 65, 25)
        .with(kLabelRight | kInactive)
        .init(25)
        .on(cb_texture_image_preview)
        .keep(K::image_scale_input),
    widget(0, W::value_slider, "@< Noise -- Blend -- Image @>", 555, 475, 215, 20)
        .with(kHorizontal | kInactive | kLabelTop)
        .step_by(0.05f)
        .on(cb_texture_image_preview)
        .keep(K::texture_blend_slider),
    widget(0, W::box, "@2< Green shows repeated texture", 710, 419, 220, 22)
        .with(kInactive)
        .keep(K::texture_repeat_box),
    widget(0, W::check, "Only Enclosing\nPerimeters", 810, 480, 115, 30).on(cb_texture_enclosing),
    widget(0, W::value_output, "Approx Avg Val", 670, 501, 95, 24)
        .with(kLabelLeft)
        .keep(K::texture_average_output),
};

}  // namespace

// Each accessor returns a namespace-scope array, which has static storage duration, so the span
// stays valid for the program's whole run. Its length comes from the array: 7 rows here.
std::span<const WidgetRow> cost_rows() {
    return kCostRows;
}
// Five rows, with the text box second although it stands at the top.
std::span<const WidgetRow> warm_up_rows() {
    return kWarmUpRows;
}
// Six rows, none nested.
std::span<const WidgetRow> viscoelasticity_rows() {
    return kViscoelasticityRows;
}
// 28 rows; each group's contents sit one level under its group row.
std::span<const WidgetRow> viscoelasticity_experiment_rows() {
    return kExperimentRows;
}
// One row.
std::span<const WidgetRow> path_colour_key_rows() {
    return kColourKeyRows;
}
// Ten rows: two framed groups holding one and five swatches, then the check and the text box.
std::span<const WidgetRow> mesh_error_key_rows() {
    return kMeshErrorRows;
}
// One row.
std::span<const WidgetRow> debug_image_rows() {
    return kDebugImageRows;
}
// 20 rows, none nested.
std::span<const WidgetRow> surface_texture_rows() {
    return kTextureRows;
}
