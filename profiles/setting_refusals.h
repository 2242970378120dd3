// The settings a slice refuses before it starts.
//
// Every checked setting row has a range a printer can take (`SettingRow::machine`) and may ask more of a
// slice that uses it (`SettingDemand`: a size, diameter or speed above 0, a printing temperature of at least
// kLeastPrintingTemperature_C). A value outside them is refused rather than clamped, with one line per
// setting that names the profile, the key and the value as the user wrote it, so that the mistake is seen
// where it was made. The demands hold only where the slice prints with the setting: a material loaded into
// an extruder that prints nothing, and a printer's setting of such an extruder, are held to the printer's
// range alone.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

// How a slice uses a profile.
struct ProfileUse {
    bool prints = true;                  // false for a material loaded only into extruders that print nothing
    unsigned printing_extruders = 0xFu;  // bit i set: extruder i + 1 prints (for per-extruder settings)
};

// One text per setting of `profile` that a slice with this use refuses, in table order; empty when all are
// fine: "temperature_C = 99999 (a printer takes 0 to 600)", "bed_size_x_mm = -1 (a printer takes above 0
// to 10000)", "temperature_C = 0 (an extruder that prints takes 100 to 600)". The value is the one written
// while the record still holds what it gave ("-1e308", not the 0.1 the clamp made of it); an empty text and
// one with blanks are quoted, tabs and other control bytes shown as <TAB> and <n>.
template <class Profile>
std::vector<std::string> settings_no_printer_takes(const Profile& profile, const ProfileUse& use = {});

// Whether a slice that prints with `row` refuses it: `held` is the value the record holds after the clamp,
// `written` the value it was written as.
template <class Profile>
bool slice_refuses(const SettingRow<Profile>& row, double held, double written);

// The same for every profile a slice would use, each text naming its profile:
// "Material 'PLA': temperature_C = 0 (an extruder that prints takes 100 to 600)". `materials` are the
// materials of extruders 1, 2, ... of the printer (a material in several extruders is named once), and
// `printing_extruders` has bit i set when extruder i + 1 prints. Empty when slicing may go on.
std::vector<std::string> settings_no_printer_takes(const PrinterProfile& printer,
                                                   std::span<const MaterialProfile> materials,
                                                   const StyleProfile& style, const SupportProfile& support,
                                                   unsigned printing_extruders = 0xFu);
