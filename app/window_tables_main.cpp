// The main window and the small windows of the mesh-to-extruder map and the extrusion time map, as rows.
#include <FL/Enumerations.H>

#include "app/widget_callbacks.h"
#include "app/window_tables.h"

namespace {

using W = WidgetType;
using K = Kept;

// The upper group spans y 18 to 490 and holds three depth-1 parts. The first is the view bar with
// its radios, choice, check and camera buttons. The second is the Path% slider and the 3D view,
// whose bottom is 75 + 410 = 485. The third is the right panel from x 495. In that panel, the
// scroll (y 100 to 405) holds the quick-select choices, a 2 px divider at 233, and the model list
// from 235, whose 170 px height ends it at 405. Open, Slice, the lower-layers check and Profile
// Settings take Ctrl+O, Ctrl+S, Ctrl+L and Ctrl+P; Slice starts inactive.
const WidgetRow kMainWindowRows[] = {
    widget(0, W::menu_bar, "menuMain", 0, 0, 720, 20).tag("menuMain").tip("menuMain").keep(K::menu_main),
    widget(0, W::group, nullptr, 0, 18, 720, 472).keep(K::upper_group).with(kResizable),
    widget(1, W::group, nullptr, 0, 20, 490, 31).tag("group").keep(K::view_bar),
    widget(2, W::radio, "Models", 5, 25, 65, 20)
        .tip("Shows only the 3D models")
        .on(cb_view_models)
        .keep(K::models_radio),
    widget(2, W::radio, "Models+Paths", 75, 25, 110, 20)
        .tip("Shows the 3D models with the sliced paths")
        .on(cb_view_models_paths)
        .keep(K::models_paths_radio),
    widget(2, W::radio, "Paths", 190, 25, 55, 20)
        .tip("Shows only the sliced paths")
        .on(cb_view_paths)
        .keep(K::paths_radio),
    widget(2, W::choice, "Path Type Selector", 250, 22, 95, 25)
        .with(kNoLabel)
        .choices("Path Type|Extruder|Material")
        .tip("Selects how path lines are colored")
        .on(cb_path_type_selector)
        .keep(K::path_type_selector),
    widget(2, W::check, "3D", 350, 25, 38, 20)
        .tip("Show paths in 3D")
        .on(cb_paths_3d)
        .keep(K::paths_3d_check),
    widget(2, W::button, "Reset", 390, 25, 55, 20)
        .with(kBold)
        .colours(15)
        .tip("Turn the camera back to the whole bed")
        .on(cb_view_reset)
        .keep(K::view_reset_button),
    widget(2, W::button, "X", 450, 25, 15, 20)
        .with(kBold)
        .colours(15)
        .tip("Look along the X axis")
        .on(cb_view_x)
        .keep(K::view_x_button),
    widget(2, W::button, "Y", 470, 25, 15, 20)
        .with(kBold)
        .colours(15)
        .tip("Look along the Y axis")
        .on(cb_view_y)
        .keep(K::view_y_button),
    widget(1, W::slider, "Path%", 5, 50, 485, 20)
        .with(kHorizontal | kNiceSlider | kRaisedBox | kLabelRight)
        .step_by(0.001f)
        .init(1)
        .tip("Show the layer's paths in process")
        .on(cb_path_percent)
        .keep(K::path_percent_slider),
    widget(1, W::view_area, "3D Window", 5, 75, 485, 410).with(kResizable | kNoLabel).keep(K::view_3d),
    widget(1, W::group, nullptr, 495, 20, 225, 465).tag("group").keep(K::right_panel),
    widget(2, W::button, "&Open", 540, 25, 80, 45)
        .with(kBold)
        .size(25)
        .colours(15)
        .key(FL_CTRL + 'o')
        .tip("Click to add models (or Drag-n-Drop on the 3D preview)")
        .on(cb_open_models)
        .keep(K::open_button),
    widget(2, W::command_button, "&Slice", 630, 25, 80, 45)
        .with(kBold | kInactive)
        .size(25)
        .colours(15)
        .key(FL_CTRL + 's')
        .tip("Slice the models with the current settings")
        .on(cb_slice)
        .keep(K::slice_button),
    widget(2, W::scroll, nullptr, 520, 100, 200, 305)
        .tag("NO_COLORS")
        .with(kAlwaysVertical | kFrameBox | kResizable)
        .keep(K::model_scroll),
    widget(3, W::button, "Ext Matl", 625, 105, 69, 20)
        .tip("Select Extruder material mappings")
        .on(cb_ext_matl),
    widget(3, W::choice, "Printer Profile", 523, 130, 180, 20)
        .with(kLabelTopLeft)
        .tip("Quick-select the Printer profile")
        .on(cb_quick_printer)
        .keep(K::printer_quick_choice),
    widget(3, W::choice, "Style Profile", 523, 170, 180, 20)
        .with(kLabelTopLeft)
        .tip("Quick-select the Style profile")
        .on(cb_quick_style)
        .keep(K::style_quick_choice),
    widget(3, W::choice, "Support Profile", 523, 210, 180, 20)
        .with(kLabelTopLeft)
        .tip("Quick-select the Support profile")
        .on(cb_quick_support)
        .keep(K::support_quick_choice),
    // The list and its divider keep clear of the scroll's frame and scroll bar.
    widget(3, W::box, nullptr, 522, 233, 181, 2).with(kBorderBox),
    widget(3, W::pack, nullptr, 522, 235, 181, 170).size(15).keep(K::model_list).with(kResizable),
    // The readout (layer and height) stands right of the slider's foot, under the "Z value" choice.
    widget(2, W::slider, "0.0", 495, 75, 20, 410)
        .with(kNiceSlider | kRaisedBox | kWhenChanged | kLabelRightBottom)
        .size(12)
        .range(-100, 0)
        .step_by(1)
        .init(-50)
        .tip("The Z value of the layer to display")
        .on(cb_layer_slider)
        .keep(K::layer_slider),
    widget(2, W::choice, "Z value", 520, 437, 75, 20)
        .with(kLabelTopLeft)
        .size(13, 13)
        .choices("G-code|Model")
        .tip("Show layer heights as written in the G-code or as cut from the model")
        .on(cb_z_value)
        .keep(K::z_value_choice),
    widget(2, W::box, "Filament used per Extruder", 520, 405, 200, 17)
        .size(12)
        .with(kInactive)
        .keep(K::filament_box),
    widget(2, W::multiline_output, "Log Box", 598, 430, 122, 55)
        .with(kCourier | kNoLabel)
        .size(14, 12)
        .tip("Shows predicted print stats")
        .keep(K::log_box),
    widget(2, W::check, "@+2menu", 495, 25, 35, 25)
        .with(kOn)
        .key(FL_CTRL + 'l')
        .tip("Draw all layers below the selected layer (CTRL+L)")
        .on(cb_lower_layers)
        .keep(K::lower_layers_check),
    widget(2, W::button, "&Profile Settings", 565, 74, 125, 23)
        .with(kBold)
        .colours(15)
        .key(FL_CTRL + 'p')
        .tip("Show Settings Window")
        .on(cb_profile_settings),
};

// Fills the 360 x 385 "Extruder Mapping" window: the tree takes the left 250 px, and the Set
// Extruder group spans x 250 to 355 and y 20 to 380. All six extruder buttons run the one callback
// cb_set_mesh_extruder and differ only in their tags, label and colours. The tags run from "-1"
// for Default, through "1" to "4", to "0" for Void. The priority input takes a string of extruder
// numbers such as the tip's 2134, applied by Set. The unlabelled resizable box fills the group's
// foot: 314 + 66 = 380.
const WidgetRow kExtruderMapRows[] = {
    widget(0, W::tree, "Select a Mesh, then Set Extruder", 0, 20, 250, 290)
        .with(kMultipleSelect | kResizable)
        .tip("Models, their files and sub-meshes with the extruder each prints with")
        .on(cb_mesh_tree)
        .keep(K::mesh_tree),
    widget(0, W::group, "Set Extruder", 250, 20, 105, 360).keep(K::set_extruder_group),
    widget(1, W::button, "&Default", 260, 35, 85, 20)
        .tag("-1")
        .tip("Print the selected sub-meshes with the model's default extruder")
        .on(cb_set_mesh_extruder)
        .keep(K::map_default_button),
    widget(1, W::button, "Extruder &1", 260, 65, 85, 20)
        .tag("1")
        .colours(FL_BLUE, FL_WHITE)
        .tip("Print the selected sub-meshes with extruder 1")
        .on(cb_set_mesh_extruder)
        .keep(K::map_extruder1_button),
    widget(1, W::button, "Extruder &2", 260, 95, 85, 20)
        .tag("2")
        .colours(FL_GREEN)
        .tip("Print the selected sub-meshes with extruder 2")
        .on(cb_set_mesh_extruder)
        .keep(K::map_extruder2_button),
    widget(1, W::button, "Extruder &3", 260, 125, 85, 20)
        .tag("3")
        .colours(FL_RED, FL_WHITE)
        .tip("Print the selected sub-meshes with extruder 3")
        .on(cb_set_mesh_extruder)
        .keep(K::map_extruder3_button),
    widget(1, W::button, "Extruder &4", 260, 155, 85, 20)
        .tag("4")
        .colours(FL_YELLOW)
        .tip("Print the selected sub-meshes with extruder 4")
        .on(cb_set_mesh_extruder)
        .keep(K::map_extruder4_button),
    widget(1, W::button, "&Void", 275, 185, 55, 20)
        .tag("0")
        .colours(30, FL_WHITE)
        .tip("The selected sub-meshes are empty space: nothing is printed there")
        .on(cb_set_mesh_extruder)
        .keep(K::map_void_button),
    widget(1, W::text_input, "  Ext. Priority\n  (per model)", 255, 290, 65, 20)
        .with(kLabelTopLeft)
        .tip("Extruder numbers in the order they print within a layer, e.g. 2134")
        .keep(K::priority_input),
    widget(1, W::button, "Set", 320, 290, 33, 20)
        .tip("Apply the priority to the selected model")
        .on(cb_priority_set)
        .keep(K::priority_set_button),
    widget(1, W::box, "just for resizing", 250, 314, 105, 66).with(kNoLabel | kResizable),
    widget(1, W::check, "Pause after\neach Void", 255, 215, 100, 40)
        .tip("Pause the print after the layer where a void ends")
        .keep(K::pause_after_void_check),
    widget(0, W::check, "Show this extruder map when a\nmodel tile is selected.", 5, 310, 225, 40)
        .with(kOn)
        .on(cb_show_map_on_select)
        .keep(K::show_map_check),
    widget(0, W::choice, "Expand tree to", 130, 360, 80, 20)
        .choices("Object|File|Mesh")
        .tip("How far the tree opens")
        .on(cb_expand_tree)
        .keep(K::expand_tree_choice),
};

// Fills the 640 x 425 "Extrusion Time Map" window. The text box takes the top 400 px and the check
// the 25 below it, 400 + 25 = 425. The box shows its text as a Courier label inside it at the
// left.
const WidgetRow kTimeMapRows[] = {
    widget(0, W::check, "Show this time map whenever G-code is saved.", 5, 400, 335, 25)
        .keep(K::time_map_check),
    // 11 points: the table's 27 lines fit the box above the check.
    widget(0, W::box, "No G-code saved yet.", 0, 0, 640, 400)
        .with(kCourier | kLabelInsideLeft)
        .size(11)
        .keep(K::time_map_box),
};

}  // namespace

// 29 rows, nested down to depth 3.
std::span<const WidgetRow> main_window_rows() {
    return kMainWindowRows;
}
// 14 rows; every depth-1 row lies within the Set Extruder group's box.
std::span<const WidgetRow> extruder_map_rows() {
    return kExtruderMapRows;
}
// Two rows, neither nested.
std::span<const WidgetRow> time_map_rows() {
    return kTimeMapRows;
}
