// The settings a slice refuses before it starts.
//
// Every checked setting row has a range a printer can take (`SettingRow::machine`) and may ask more of a
// slice that uses it (`SettingDemand`: a size, diameter or speed above 0, a printing temperature of at least
// kLeastPrintingTemperature_C). A value outside them is refused rather than clamped, with one line per
// setting that names the profile, the key and the value as the user wrote it, so that the mistake is seen
// where it was made. The demands hold only where the slice prints with the setting: a material loaded into
// an extruder that prints nothing, and a printer's setting of such an extruder, are held to the printer's
// range alone.
//
// The refusals come as records (which setting, the value as written, the values taken) and as the texts
// of an unattended run; the window and the profile wizards say the same records in their own terms (the
// label of a field instead of the key) with the same words for the values taken.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The values a slice takes for a refused setting: from `low` to `high` (both in the setting's stored
// form), `low` itself excluded when `above_low`, and 0 excluded when `not_zero`.
struct TakenValues {
    const char* taker = "a printer";  // who takes them: "a printer", "an extruder that prints"
    double low = 0.0;
    double high = 0.0;
    bool above_low = false;
    bool not_zero = false;
};

// One setting a slice refuses.
struct SettingRefusal {
    const char* key = nullptr;  // the setting row's INI key
    std::string value_text;     // the value as written, as a message shows it ("99999", "\"\"", "-1e308")
    double value = 0.0;         // the number it was written as
    TakenValues taken;
};

// A refused setting of one of the profiles a slice would use.
struct ProfileRefusal {
    int kind = 0;              // kPrinterProfiles .. kSupportProfiles (profiles/settings_folder.h)
    std::string profile_name;  // the profile's display name
    SettingRefusal setting;
};

// The bounds of a range as the refusals say them, followed by `unit`: "above 0 to 100", "100 to 600",
// "-1000 to 100, but not 0", "above 0 to 100 mm" (numbers in the "C" float text form).
std::string taken_range_text(double low, double high, bool above_low, bool not_zero,
                             std::string_view unit = {});
// "a printer takes above 0 to 100", "an extruder that prints takes 100 to 600".
std::string taken_values_text(const TakenValues& taken);
// "temperature_C = 99999 (a printer takes 0 to 600)".
std::string refusal_text(const SettingRefusal& refusal);
// "Material 'PLA': temperature_C = 0 (an extruder that prints takes 100 to 600)".
std::string refusal_text(const ProfileRefusal& refusal);

// The refusals of the settings of `profile` by a slice with this use, in table order; empty when all are
// fine. The value is the one written while the record still holds what it gave ("-1e308", not the 0.1 the
// clamp made of it); an empty text and one with blanks are quoted, tabs and other control bytes shown as
// <TAB> and <n>.
template <class Profile>
std::vector<SettingRefusal> setting_refusals(const Profile& profile, const ProfileUse& use = {});

// The same as texts: "temperature_C = 99999 (a printer takes 0 to 600)", "bed_size_x_mm = -1 (a printer
// takes above 0 to 10000)", "temperature_C = 0 (an extruder that prints takes 100 to 600)".
template <class Profile>
std::vector<std::string> settings_no_printer_takes(const Profile& profile, const ProfileUse& use = {});

// Whether a slice that prints with `row` refuses it: `held` is the value the record holds after the clamp,
// `written` the value it was written as.
template <class Profile>
bool slice_refuses(const SettingRow<Profile>& row, double held, double written);

// What a slice that prints with `row` says of a record given `value` for it (the record holding what the
// row's bounds make of it): the values it takes, or nothing when it takes this one. The profile wizards
// ask this of each answer before they make a profile of it.
template <class Profile>
std::optional<TakenValues> values_taken_instead(const SettingRow<Profile>& row, double value);

// The refusals of every profile a slice would use, each with its profile. `materials` are the materials
// of extruders 1, 2, ... of the printer (a material in several extruders is named once), and
// `printing_extruders` has bit i set when extruder i + 1 prints. Empty when slicing may go on.
std::vector<ProfileRefusal> profile_refusals(const PrinterProfile& printer,
                                             std::span<const MaterialProfile> materials,
                                             const StyleProfile& style, const SupportProfile& support,
                                             unsigned printing_extruders = 0xFu);
// The same as texts: "Material 'PLA': temperature_C = 0 (an extruder that prints takes 100 to 600)".
std::vector<std::string> settings_no_printer_takes(const PrinterProfile& printer,
                                                   std::span<const MaterialProfile> materials,
                                                   const StyleProfile& style, const SupportProfile& support,
                                                   unsigned printing_extruders = 0xFu);
