// What the four profile wizards' Create buttons do, apart from the windows: check the answers, clean and
// check the name, fill a default record through the kind's wizard defaults (`apply_wizard`), link it to the
// current profiles, append it as the current profile of its kind and, outside start-up, save the profiles.
// An answer is checked as a slice checks the setting it becomes (profiles/setting_refusals.h), with the
// same limits and words, and so is every setting the answers make, so that no wizard makes a profile that
// a slice refuses. A refused answer is reported through the user interface and names the input that gets
// the keyboard focus; lists and files are then left as they were. No window toolkit here. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "profiles/setting_refusals.h"

struct PrinterWizardAnswers {
    int extruder_count = 1;
    int firmware_type = 2;  // item of "Printer's Firmware Type", -1 when none
    float bed_x_mm = 100, bed_y_mm = 100, bed_z_mm = 100;
    bool origin_in_centre = false;
    bool round_bed = false;
    float xy_steps_per_mm = 0, z_steps_per_mm = 0;
    float nozzle_diameter_mm = 0;
    float nozzle_bore_length_mm = 0;
    float drive_length_mm = 0;
    std::string name;  // as typed
};

struct MaterialWizardAnswers {
    std::string family = "PLA";  // text of the chosen "Material\nFamily" item
    float filament_diameter_mm = 0;
    float print_temperature_C = 0;
    float bed_temperature_C = 0;
    bool heated_chamber = false;
    std::vector<bool> in_extruder;  // the ticks of "In Extruder", extruder 1 first
    std::string name;
};

struct StyleWizardAnswers {
    float nozzle_diameter_mm = 0;
    int print_type = 0;  // item of "Print Type - % Infill (other features)", -1 when none
    std::string name;
};

struct SupportWizardAnswers {
    float nozzle_diameter_mm = 0;
    int support_type = 0;  // item of "Support Type", -1 when none
    bool use_raft = false;
    bool large_parts = false;
    bool many_parts = false;
    int skirt_or_brim = 0;  // item of "Skirt or Brim", -1 when none
    std::string name;
};

// The input a refusal sends the keyboard focus to.
enum class WizardInput {
    none,
    nozzle,
    bed_x,
    bed_y,
    bed_z,
    nozzle_bore,
    drive_length,
    xy_steps,
    print_temperature,
    filament_diameter,
    bed_temperature,
    name,
};

struct WizardResult {
    bool created = false;
    WizardInput focus = WizardInput::none;
};

// Where a created profile goes: the settings folder it is saved to, and whether start-up runs the wizard
// (then nothing is saved here; start-up saves later).
struct WizardContext {
    std::string settings_folder;
    bool during_startup = false;
    // How a refusal names an answer: the label its input shows. Without it (or for an empty label) the
    // answer is named by the key of the setting it becomes, as an unattended slice names it.
    std::function<std::string(WizardInput)> input_label;
    // How a refusal says a setting of profile kind `kind` that the answers make: "Style > Infill Extrusion
    // Width [mm] = 112.5 (a printer takes 0 to 100)". Without it, as an unattended slice says it.
    std::function<std::string(int kind, const SettingRefusal&)> setting_text;
};

WizardResult create_printer_profile(const PrinterWizardAnswers& answers, const WizardContext& context);
WizardResult create_material_profile(const MaterialWizardAnswers& answers, const WizardContext& context);
WizardResult create_style_profile(const StyleWizardAnswers& answers, const WizardContext& context);
WizardResult create_support_profile(const SupportWizardAnswers& answers, const WizardContext& context);

// The material wizard's presets: the print temperature of a family item (0..6; nothing for others) and
// the bed temperature that follows a print temperature (1.25 times it minus 200, truncated).
bool family_print_temperature(int family_item, float& print_temperature_C);
int family_bed_temperature(double print_temperature_C);
