// What the calibration wizards compute, apart from their windows: the PreloadVE test G-code and its file,
// the tuning wizard's texts and best value, the infill percentage wizard, the conversion of the old
// preload factor and the texture wizard's random seed. Nothing here needs the window toolkit; the
// commands in app/calibration_commands.cpp read the widgets, call these and write the results back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printjob/gcode_writer.h"

class SurfaceTexture;
struct PrinterProfile;

// The program-wide parameter variation that the tuning wizard sets and every later G-code write applies,
// until its kind is set back to 0.
extern TuningParameter tuning_parameter;

// The texture wizard's noise seed (0 until "Random" draws one).
extern uint32_t texture_seed;

// ---- PreloadVE test G-code ----

// The inputs of the experimental PreloadVE window.
struct PreloadTestInputs {
    double extruder = 1;                 // "Ext used", 1 .. 4
    double temperature_C = 245;          // "Temperature [C]"
    double filament_diameter_mm = 2.85;  // "Filament Diameter [mm]"
    double flow_mm3_per_s = 2;           // "Flow Rate [mm^3/s]"
    double length_mm = 50;               // "Length to Extrude [mm]"
    double pause_s = 120;                // "Pause [s]"
    bool shake = false;                  // "Shake": wiggle the nozzle when the extrusion is done
    std::string material_name;           // the loaded material ("" leaves out its comment line)
    bool g4p_uses_seconds = false;       // the printer's dwell takes seconds, not milliseconds
};

// The test G-code text ("\n" line ends, numbers in the "C" locale's default stream form), or nothing when
// an input cannot make a test: a diameter, length or flow not above 0, a temperature below 1, a negative
// pause, or any value that is not a finite number.
std::optional<std::string> preload_test_gcode(const PreloadTestInputs& inputs);

// The file name the save dialog proposes: the material name followed by "-PreloadVE_wiz.gcode"; a "/" in
// the name becomes "-", so the proposal stays one name in the chosen folder.
std::string preload_test_file_name(const std::string& material_name);

// Writes the test text with every line end as "\r\n" through a temporary file that replaces `path` only
// when the whole text was written; false (and an older file under the name left as it was) otherwise.
bool save_preload_test_gcode(const std::string& path, const std::string& text);

// What "Load Values" puts into the PreloadVE test window for the extruder int(`ext_used` + 0.5) of
// `printer`. Nothing applies when the printer has fewer extruders; the nozzle figures are 0 for an
// extruder outside 1..4. The material figures come from the material profile of the extruder's material
// name (the last one of that name in the material list), when there is one.
struct PreloadLoadedValues {
    bool applies = false;
    std::string material_name;
    double nozzle_diameter_mm = 0;
    double nozzle_length_mm = 0;
    double drive_length_mm = 0;
    bool material_found = false;
    double temperature_C = 0;
    double filament_diameter_mm = 0;
    double flow_mm3_per_s = 0;  // the mean of the material's lowest and highest flow
};
PreloadLoadedValues preload_loaded_values(const PrinterProfile& printer, double ext_used);

// The loaded material name of extruder `n` (1..4) of `printer`; empty outside 1..4.
std::string extruder_material_name(const PrinterProfile& printer, int n);

// ---- Tuning wizard ----

// The kinds of the "Parameter to Tune" items, in item order.
inline constexpr int kTuningItemKinds[] = {TuningParameter::none,      TuningParameter::temperature,
                                           TuningParameter::flow_rate, TuningParameter::preload,
                                           TuningParameter::destring,  TuningParameter::token_only};

// The help text and the "Set in" text of a kind, in English (kinds outside 1..5 give the general help and
// no location).
const char* tuning_help_text(int kind);
const char* tuning_location_text(int kind);

// The value the print had at `best_z_mm`: bottom + (top - bottom) x best Z / height; -1 when no parameter
// is tuned, both ends are equal or the height is not above 0.
double best_tuning_value(int kind, double bottom_value, double top_value, double best_z_mm,
                         double layout_height_mm);

// Where the temperature mode starts: the temperature of the material that prints the test, 10 C hotter
// at the bottom and 10 C cooler at the top (the hot end first, where the part holds to the bed), kept
// within the printing temperatures a printer takes.
struct TuningRange {
    double bottom = 0;
    double top = 0;
};
TuningRange temperature_tuning_range(double material_C);

// The values of the tuning record no printer takes, one text each in the words of the settings' own
// refusal of a material's temperature (profiles/setting_refusals.h), naming the wizard, the value and the
// range: in the temperature mode a value beyond the nozzle heater's range, "Tuning Wizard 'Temperature [C]':
// value at Z = top = 9999 (a printer takes 0 to 600)", or below the least printing temperature (0 would
// turn the heater off while it prints), "... value at Z = 0 = 0 (an extruder that prints takes 100 to
// 600)". Empty for every other mode.
std::vector<std::string> tuning_values_no_printer_takes(const TuningParameter& tuning);

// The three labels that follow the chosen parameter's name ("Tune_Value" for the first item).
struct TuningLabels {
    std::string bottom;  // "<name>\nat Z = 0 [mm]"
    std::string top;     // "<name>\nat Z = top"
    std::string best;    // "Best <name> value"
};
TuningLabels tuning_labels(const std::string& parameter_name);

// ---- Set % Infill ----

// What a wanted sparse infill percentage asks of the style tab.
struct InfillSetting {
    bool valid = false;             // the percentage lies within 1..100
    int density_position = 0;       // the "Infill Density" position, 1..9
    double position_percent = 0;    // the infill that position prints, %
    double infill_width_mm = 0;     // the infill extrusion width that makes up the difference
    bool suggest_straight = false;  // above 75 %: straight infill is recommended
};
// `extrusion_width_mm` is the style's extrusion width.
InfillSetting infill_setting_for(double percent, double extrusion_width_mm);

// ---- Preload conversion ----

// The visco-elastic time (microseconds, 4 decimals) that replaces an old preload factor for a nozzle of
// diameter D and bore length Ln and a drive length Ld (all mm), or nothing when it would not be above 0.
std::optional<float> preload_ve_from_factor(double nozzle_diameter_mm, double nozzle_length_mm,
                                            double drive_length_mm, double preload_factor);

// int(value + 0.5), as a control's count is read, kept within +-1e6 (0 for a value that is not a number).
int rounded_count(double value);

// A typed answer as a number, read like the C library's atof in the "C" locale: leading blanks skipped,
// the longest number at the start taken, 0 when there is none.
double answer_number(std::string_view text);

// ---- Surface texture wizard ----

// The texture wizard's inputs as its controls hold them.
struct TextureWizardInputs {
    double strength_percent = 0;  // "Strength\n(% Extra Material)"
    double noise_scale_mm = 10;   // "Scale [mm]"
    double sharpen = 1;           // "Sharpen"
    double blend = 0;             // the blend slider, 0 noise .. 1 image
    double image_scale_mm = 25;   // the image's "Scale [mm]"
    double size_log2 = 6;         // "Size 2^N"
    double base_period_log2 = 2;  // "Base Period 2^N"
    double octave_gain = 0.42;    // "Octave Gain"
    double bumpy = 1;             // "Bumpy" (on above 0.5)
    double grain = 1;             // "Grain"
};

// Takes every input into `texture` (depth = strength x 0.01, the rounded sharpen count, blend, both
// scales) and rebuilds its noise from the rounded counts and `seed`.
void apply_texture_inputs(SurfaceTexture& texture, const TextureWizardInputs& inputs, uint32_t seed);

// ---- Texture seed ----

// The seed "Random" draws from the seconds clock: the low 32 bits of the whole part of
// seconds x -2147483648, taken through a 64-bit integer (any finite clock value gives a defined result).
uint32_t texture_seed_from_clock(double seconds);
