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
// Children of the "Tuning Wizard Configuration" window (640 x 360).
std::span<const WidgetRow> tuning_wizard_rows();
// Children of the four profile wizards' windows.
std::span<const WidgetRow> printer_wizard_rows();
std::span<const WidgetRow> material_wizard_rows();
std::span<const WidgetRow> style_wizard_rows();
std::span<const WidgetRow> support_wizard_rows();
