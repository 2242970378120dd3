// The rows of the program's windows (see app/widget_table.h): the main window's widgets, the settings
// panel, the mesh-to-extruder map and the extrusion time map.
#pragma once

#include <span>

#include "app/widget_table.h"

// Children of the main window above the settings panel.
std::span<const WidgetRow> main_window_rows();
// The settings panel: its first row is the panel group itself, a child of the main window.
std::span<const WidgetRow> settings_panel_rows();
// Children of the "Extruder Mapping" window (360 x 385).
std::span<const WidgetRow> extruder_map_rows();
// Children of the "Extrusion Time Map" window (640 x 425).
std::span<const WidgetRow> time_map_rows();
// Children of the small dialog windows: "Compute Cost" (241 x 247), "Warm-Up" (250 x 190), the two
// "ViscoElasticity" windows (240 x 290 and the experiment, 480 x 520), "Path Color Key" (229 x 127),
// "Mesh Error Key" (225 x 473), "Debug Img" (255 x 255) and "Surface Texture Wizard" (935 x 615).
std::span<const WidgetRow> cost_rows();
std::span<const WidgetRow> warm_up_rows();
std::span<const WidgetRow> viscoelasticity_rows();
std::span<const WidgetRow> viscoelasticity_experiment_rows();
std::span<const WidgetRow> path_colour_key_rows();
std::span<const WidgetRow> mesh_error_key_rows();
std::span<const WidgetRow> debug_image_rows();
std::span<const WidgetRow> surface_texture_rows();
// Children of the "Tuning Wizard Configuration" window (640 x 360).
std::span<const WidgetRow> tuning_wizard_rows();
// Children of the four profile wizards' windows.
std::span<const WidgetRow> printer_wizard_rows();
std::span<const WidgetRow> material_wizard_rows();
std::span<const WidgetRow> style_wizard_rows();
std::span<const WidgetRow> support_wizard_rows();
