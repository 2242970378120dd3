// The sample settings bundled with the program (samples/settings): one profile of each kind, made by the
// profile wizards' defaults for a common machine: one extruder, a 200 x 200 x 200 mm bed, 5D firmware
// with absolute E, a 0.4 mm nozzle; PLA of 1.75 mm; the default style for that nozzle; no support, a skirt.
// They are linked to each other as the wizards link new profiles.
#pragma once

#include <string>

#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

struct SampleProfiles {
    PrinterProfile printer;
    MaterialProfile material;
    StyleProfile style;
    SupportProfile support;
};

SampleProfiles sample_profiles();

// Writes the sample profiles into `settings_folder` in the settings folder layout. The program's profile
// lists are left as they were. False when any profile could not be written (reported by the door).
bool write_sample_settings(const std::string& settings_folder);
