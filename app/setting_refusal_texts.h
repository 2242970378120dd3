// How the window says a setting that a slice refuses (profiles/setting_refusals.h): by the tabs and the
// label of the field the user types it into instead of its INI key, with the value as that field shows it
// and the values a slice takes in the units the field is typed in ("50%" of the extrusion width, not the
// file's -50). The words for the values taken are the refusal's own. Main thread only.
#pragma once

#include <string>

#include "app/widget_table.h"
#include "profiles/setting_refusals.h"

class Fl_Widget;
class SettingsBinding;

// "Style > Layer Thickness", "Printer > Hardware > Bed Size [mm] X": the labels of the tabs the widget lies
// on, outermost first, then its own label, each as it reads on the screen (translated when the window is).
// Empty for null and for a widget without a label.
std::string settings_widget_place(const Fl_Widget* widget);

// The values taken as a field with binding `kind` is typed: for a percent field (P) "a printer takes above
// 0 to 100 mm, or above 0 to 1000% of the extrusion width", for a seconds field (S) "a printer takes 0 to
// 3600 s, or 0 to 3600/ (seconds per mm of layer thickness)"; for any other field as the refusal says them.
std::string typed_values_text(const TakenValues& taken, Binding kind);
// The refused value as a field with binding `kind` shows it: "0%" for the -0 of a percent field; the
// value as written for other fields, and for a value that is no finite number.
std::string typed_value_text(const SettingRefusal& refusal, Binding kind);

// A refused setting of profile kind `kind` as the window says it: "Style > Layer Thickness = 0 (a printer
// takes above 0 to 100 mm, or above 0 to 1000% of the extrusion width)". A setting that no field of the
// panel shows is named by its key, as an unattended run names it.
std::string window_setting_text(const SettingsBinding& binding, int kind, const SettingRefusal& refusal);
// One refusal as the window says it, after its profile: "Style 'Fine': Style > Layer Thickness = 0 (a printer
// takes above 0 to 100 mm, or above 0 to 1000% of the extrusion width)".
std::string window_refusal_text(const SettingsBinding& binding, const ProfileRefusal& refusal);
