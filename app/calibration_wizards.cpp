/*
 * Computes what the calibration wizards need, with no window toolkit: the PreloadVE test G-code
 * and its CRLF file, the figures "Load Values" takes from the printer and material profiles, and
 * the tuning wizard's texts, best value, temperature range and refused values. It also covers the
 * infill percentage setting, the preload factor conversion, the reading of typed numbers, and the
 * texture noise inputs and clock seed. The functions stand apart from one another; the window
 * commands read the controls, call them and write the results back. The only shared state is the
 * global tuning_parameter, written by the tuning window, and texture_seed.
 */
#include "app/calibration_wizards.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/c_locale_format.h"
#include "printjob/surface_texture.h"
#include "profiles/printer_profile.h"
#include "profiles/profile_lists.h"
#include "profiles/setting_refusals.h"
#include "profiles/setting_table.h"
#include "profiles/text_helpers.h"

TuningParameter tuning_parameter;
uint32_t texture_seed = 0;

namespace {

// True for an empty list; a single NaN or infinity makes it false.
bool finite_all(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A number as a text stream writes it by default: six significant digits, "." as the decimal point.
std::string stream_text(double value) {
    // %g keeps six significant digits and drops trailing zeros: 245 gives "245", 0.1 gives "0.1",
    // 1234567 gives "1.23457e+06".
    return c_format("%g", value);
}

// A dwell argument: the stream form, but never in exponent form (a firmware would read "1e+06" as 1).
std::string dwell_text(double value) {
    std::string text = stream_text(value);
    // %g switches to exponent form from 10^6 up and below 10^-4. So a 1200 s pause in
    // milliseconds, 1.2e+06, is written as "1200000", while a tiny value such as 1e-05 becomes
    // "0".
    if (text.find('e') != std::string::npos) text = c_format("%.0f", value);
    return text;
}

}  // namespace

std::optional<std::string> preload_test_gcode(const PreloadTestInputs& in) {
    const double d = in.filament_diameter_mm, T = in.temperature_C, L = in.length_mm, f = in.flow_mm3_per_s,
                 p = in.pause_s;
    // The extruder is checked too, so a NaN count refuses the test instead of reaching the
    // rounding below.
    if (!finite_all({in.extruder, d, T, L, f, p})) return std::nullopt;
    // A temperature below 1 is refused, so M109 is never asked for 0, which would switch the
    // heater off rather than heat it.
    if (d <= 0 || T < 1 || L <= 0 || f <= 0 || p < 0) return std::nullopt;

    // The filament feed speed is the flow over the filament's cross-section, pi/4 x d^2. For
    // example, 2 mm^3/s through 2.85 mm filament is 2 / 6.3794 = about 0.3135 mm/s, written as
    // F18.8106 in mm/min.
    const double feed_mm_per_s = f / (d * d * 0.7853981633974483);
    // The count is clamped to +-1e6 so lround cannot overflow, then rounded half up: 2.5 gives
    // floor(3.0) = 3.
    const long extruder = std::lround(std::floor(std::clamp(in.extruder, -1e6, 1e6) + 0.5));
    std::string g = "; PreloadVE Experimental Test\n";
    if (!in.material_name.empty()) g += "; Material: " + in.material_name + "\n";
    g += ";\n";
    g += c_format("; Select Extruder %ld and reset E\n", extruder);
    g += "G92 E0\n";
    // Tools count from 0 while the comment line counts extruders from 1, so extruder 1 selects T0.
    g += c_format("T%ld\n", extruder - 1);
    g += "; Heat and wait\n";
    g += "M109 S" + stream_text(T) + "\n";
    g += "; Drive the extruder\n";
    g += "G92 E0\n";
    // E was reset just before, so this move extrudes exactly L mm at the computed feed, scaled by
    // 60 from mm/s to mm/min.
    g += "G1 E" + stream_text(L) + " F" + stream_text(60 * feed_mm_per_s) + "\n";
    // X is zeroed before each 1 mm move, so the head goes out and comes back to where it started,
    // and the logical X ends at 0.
    if (in.shake) {
        g += "; Shake the nozzle a tiny bit to show we're done\n"
             "G92 X0\nG1 X1 F3000\nG92 X0\nG1 X-1 F3000\nG92 X0\n";
    }
    // M400 waits for the queued moves, so the first beep sounds only after the extrusion has
    // finished.
    g += "; Wait till that's done\n"
         "M400\n"
         "; Beep - user removes matl extruded to this point\n"
         "M300 S880 P1000\n"
         "; Pause until the ooze is done\n";
    g += "M117 Waiting " + stream_text(p) + " seconds\n";
    // A 120 s pause becomes "G4 P120" when the dwell takes seconds, and "G4 P120000" otherwise.
    g += "G4 P" + dwell_text(in.g4p_uses_seconds ? p : 1000 * p) + "\n";
    g += "; Beep - signal end of test\n"
         "M300 S880 P1000\n"
         "; Retract a tiny bit, quickly\n"
         "G92 E0\n"
         "G1 E-2 F2500\n"
         "; Reset E again\n"
         "G92 E0\n"
         "; Cool the extruder\n"
         "M104 S0\n";
    return g;
}

std::string preload_test_file_name(const std::string& material_name) {
    std::string name = material_name;
    // Only '/' is replaced. Other characters pass unchanged, and an empty name gives
    // "-PreloadVE_wiz.gcode".
    std::replace(name.begin(), name.end(), '/', '-');
    return name + "-PreloadVE_wiz.gcode";
}

bool save_preload_test_gcode(const std::string& path, const std::string& text) {
    const std::string crlf = normalize_line_endings(text, true);
    FileReplacement out(path);
    if (!out.file()) return false;
    // An empty text skips the write but is still committed. A short write returns false before
    // commit, so the replacement never takes place.
    if (!crlf.empty() && std::fwrite(crlf.data(), 1, crlf.size(), out.file()) != crlf.size()) return false;
    return out.commit();
}

std::string extruder_material_name(const PrinterProfile& printer, int n) {
    const std::string* names[4] = {&printer.ext_1_mat_name, &printer.ext_2_mat_name, &printer.ext_3_mat_name,
                                   &printer.ext_4_mat_name};
    return n >= 1 && n <= 4 ? *names[n - 1] : std::string();
}

PreloadLoadedValues preload_loaded_values(const PrinterProfile& printer, double ext_used) {
    PreloadLoadedValues values;
    // An "Ext used" of 1.6 picks extruder 2, and a one-extruder printer then applies nothing. A
    // count of 0 or below passes this check and yields an empty name and zero nozzle figures.
    const int n = rounded_count(ext_used);
    if (printer.num_extruders < n) return values;
    values.applies = true;
    values.material_name = extruder_material_name(printer, n);
    if (n >= 1 && n <= 4) {
        const float nozzle_diameters[4] = {printer.nozzle_dia_1, printer.nozzle_dia_2, printer.nozzle_dia_3,
                                           printer.nozzle_dia_4};
        const float nozzle_lengths[4] = {printer.nozzle_len_1, printer.nozzle_len_2, printer.nozzle_len_3,
                                         printer.nozzle_len_4};
        const float drive_lengths[4] = {printer.drive_len_1, printer.drive_len_2, printer.drive_len_3,
                                        printer.drive_len_4};
        values.nozzle_diameter_mm = nozzle_diameters[n - 1];
        values.nozzle_length_mm = nozzle_lengths[n - 1];
        values.drive_length_mm = drive_lengths[n - 1];
    }
    const int found = find_material_profile(values.material_name, -1);
    // Any index outside the material list counts as no material; the temperature, filament and
    // flow figures then stay 0.
    if (found >= 0 && found < static_cast<int>(material_profiles.size())) {
        const MaterialProfile& material = material_profiles[static_cast<size_t>(found)];
        values.material_found = true;
        values.temperature_C = material.temperature_C;
        values.filament_diameter_mm = material.fiber_dia_mm;
        // Both floats are widened before adding, so the mean is taken in double; flows 1 and 4
        // give 2.5.
        values.flow_mm3_per_s =
            (static_cast<double>(material.flow_min_mm3_per_s) + material.flow_max_mm3_per_s) / 2;
    }
    return values;
}

// Both texts are returned in English for the caller to translate. The none kind and any unknown
// kind fall to the general help.
const char* tuning_help_text(int kind) {
    switch (kind) {
        case TuningParameter::preload:
            return "PreloadVE Coefficient [microseconds]\n(0 - 2x Experimental Wizard value)\n\nThe printer "
                   "profile *must* have valid values under [Printer]->[Extruder Hardware] for NozDia, "
                   "NozLen, "
                   "and DrvLen.\n\nThe model is a 25 mm cube with rounded vertical corners. The Style has 2 "
                   "loops (perim 1st), 0 skin, 20% infill, 0 Seam Depth and Gap, Join-Loop Off, and fixed "
                   "layer thickness ~= NozDia / 2.\n\nThere should be no Prime Pillar or Wall. Destring is "
                   "disabled for this test.\n\nThe ideal PreloadVE value will be slightly different for thin "
                   "vs thick layers, so tune it in the center of your desired layer thickness range.";
        case TuningParameter::destring:
            return "\nDestring Length [mm]\n(0 - 10)\n\nThe model for this test should have multiple tall "
                   "spires. Three cylinders of diameter 10 mm and 50 mm tall works well. Run the test "
                   "destring values from 0 mm up to the suspected maximum destring length.\n\nDestring "
                   "tuning should happen after PreloadVE tuning, as a properly tuned Preload will minimize "
                   "the amount of destring retraction required to get string-free prints.";
        case TuningParameter::temperature:
            return "\nTemperature [C]\n(manufacturer's recommendation)\n\nThe printer profile must have the "
                   "'Warm Same Ext' and 'Cool Same Ext' G-code defined.\n\nTry a style profile with 1.5 "
                   "loops in vase mode, and a skin thickness ~= 2 layers. Use the same rounded model from "
                   "the "
                   "PreloadVE test.\n\nOnce the test is done and the part cooled, use pliers to check the "
                   "inter-layer bonding strength at various Z heights.  Pick a Z value that shows a nice "
                   "surface quality and good bonding.";
        case TuningParameter::flow_rate:
            return "\nFlow Rate [mm^3/s]\n(10 - 1)\n\nUse the same model and style profile as that "
                   "recommended in the Temperature test.\n\nStart with the faster flow rate at Z = 0, since "
                   "it will take a long time to print the solid bottom layers at the lower flow rate.\n\n"
                   "Pick the range where the surface quality looks good. Make sure the extruder doesn't "
                   "skip.  Materials like TPU may have a very narrow flow rate range (both for quality and "
                   "because the density is flow dependent).";
        case TuningParameter::token_only:
            return "\n<TUNINGVAL>\n\nThis mode does not change the G-code at all, but still updates the "
                   "<TUNINGVAL> G-code token so you can use it for various purposes in the 'Every N Layers' "
                   "G-code (and elsewhere).";
        default:
            return "\n\nThe Tuning Wizard will linearly interpolate the Parameter chosen by the user as a "
                   "function of Z.\n\n'Tune_Value at Z = 0' will be the value of the Parameter on the bottom "
                   "layers.\n\n'Tune_Value at Z = top' will be the value of the Parameter on the top layers "
                   "of the tallest model printed.\n\n\nSelect a Tuning Parameter to see recommendations "
                   "specific to that test. A rough recommended range will also be shown as (lo - hi).";
    }
}

const char* tuning_location_text(int kind) {
    switch (kind) {
        case TuningParameter::preload:
            return "  [Matl]->[PreloadVE]";
        case TuningParameter::destring:
            return "  [Matl]->[Destring]";
        case TuningParameter::temperature:
            return "  [Matl]->[Main]";
        case TuningParameter::flow_rate:
            return "  [Matl]->[Min & Max]";
        default:
            return "";
    }
}

double best_tuning_value(int kind, double bottom_value, double top_value, double best_z_mm,
                         double layout_height_mm) {
    // With bottom 230, top 200, best Z 12 mm and a 40 mm layout, the result is 230 + (-30) x 12 /
    // 40 = 221. The check !(height > 0) also refuses a NaN height. Best Z is not limited, so a Z
    // above the layout extrapolates past the top value.
    if (kind == TuningParameter::none || bottom_value == top_value || !(layout_height_mm > 0)) return -1;
    return bottom_value + (top_value - bottom_value) * best_z_mm / layout_height_mm;
}

namespace {

constexpr double kTuningSpan_C = 10;  // from the material's temperature to either end of the test

}  // namespace

TuningRange temperature_tuning_range(double material_C) {
    const auto printable = [](double t) {
        return std::clamp(t, kLeastPrintingTemperature_C, kMachineNozzle_C);
    };
    // A NaN or infinite material temperature is replaced by the least printing temperature, so the
    // bottom becomes that plus 10 and the top is clamped back to the least.
    if (!std::isfinite(material_C)) material_C = kLeastPrintingTemperature_C;
    // The bottom end is the hotter one: a 210 C material gives bottom 220 and top 200, each
    // clamped into the printable range.
    return {printable(material_C + kTuningSpan_C), printable(material_C - kTuningSpan_C)};
}

std::vector<std::string> tuning_values_no_printer_takes(const TuningParameter& tuning) {
    std::vector<std::string> refused;
    if (tuning.kind != TuningParameter::temperature) return refused;
    // Each end is asked what a material's printing temperature is: beyond the nozzle heater no printer
    // takes it, below the least printing temperature no extruder prints with it (0 turns the heater off).
    const SettingRow<MaterialProfile>* row =
        find_setting_row(MaterialProfile::settings_table(), "temperature_C");
    assert(row && "materials have a printing temperature");
    const struct {
        const char* where;
        float value;
    } ends[] = {{"at Z = 0", tuning.bottom_value}, {"at Z = top", tuning.top_value}};
    for (const auto& end : ends) {
        // values_taken_instead gives nothing when the setting accepts the value. Only refused ends
        // add a text, so the list holds zero, one or two entries, bottom first.
        const std::optional<TakenValues> taken = values_taken_instead(*row, end.value);
        if (!taken) continue;
        refused.push_back(std::string("Tuning Wizard 'Temperature [C]': value ") + end.where + " = " +
                          format_float_text(end.value) + " (" + taken_values_text(*taken) + ")");
    }
    return refused;
}

TuningLabels tuning_labels(const std::string& parameter_name) {
    return {parameter_name + "\nat Z = 0 [mm]", parameter_name + "\nat Z = top",
            "Best " + parameter_name + " value"};
}

InfillSetting infill_setting_for(double percent, double extrusion_width_mm) {
    InfillSetting setting;
    // Written with ! so that a NaN percentage fails the range check too.
    if (!(percent >= 1 && percent <= 100)) return setting;
    // The divisors of the density positions 1..9: position k prints 100 / divisor percent.
    constexpr int kDivisors[] = {2, 3, 4, 5, 6, 8, 10, 20, 40};
    int position = 9;
    // The loop takes the first position, the highest percentage, that is at most half a percent
    // above the wanted one. For example, 33 gives 33.5 >= 33.33, so position 2. Below every
    // threshold it stays at position 9 (2.5 %); 1 % then gets width x 0.4.
    for (int k = 1; k <= 9; ++k) {
        if (percent + 0.5 >= 100.0 / kDivisors[k - 1]) {
            position = k;
            break;
        }
    }
    setting.valid = true;
    setting.density_position = position;
    setting.position_percent = 100.0 / kDivisors[position - 1];
    // Within half a percent the style's width is kept. Otherwise the width scales by wanted over
    // printed: 30 % with a 0.5 mm width lands on position 3 (25 %) and gives 0.5 x 30 / 25 = 0.6
    // mm.
    setting.infill_width_mm = std::abs(setting.position_percent - percent) <= 0.5
                                  ? extrusion_width_mm
                                  : extrusion_width_mm * percent / setting.position_percent;
    setting.suggest_straight = percent > 75;
    return setting;
}

std::optional<float> preload_ve_from_factor(double nozzle_diameter_mm, double nozzle_length_mm,
                                            double drive_length_mm, double preload_factor) {
    const double d = nozzle_diameter_mm;
    // The result is D^4 x pi / (128 x Ln x Ld) x 10^6 x factor. With D 0.4, Ln 0.5, Ld 660 and
    // factor 1 this is 0.080425 / 42240 x 10^6, about 1.9040 microseconds.
    const double t =
        d * d * d * d * M_PI / (nozzle_length_mm * 128 * drive_length_mm) * 1000000.0 * preload_factor;
    // A zero or negative length or factor, a zero divisor that gives infinity, and NaN all give
    // nothing.
    if (!(t > 0) || !std::isfinite(t)) return std::nullopt;
    // The value is rounded half up to four decimals in double before it is narrowed to float.
    return static_cast<float>(std::floor(t * 10000 + 0.5) * 0.0001);
}

int rounded_count(double value) {
    if (!std::isfinite(value)) return 0;
    // Clamping before the cast keeps huge values from overflowing int. The cast truncates toward
    // zero, so -0.7 gives int(-0.2) = 0.
    return static_cast<int>(std::clamp(value + 0.5, -1e6, 1e6));
}

double answer_number(std::string_view text) {
    size_t start = 0;
    // Skips spaces and the characters \t through \r, as isspace does in the C locale. from_chars
    // takes no leading '+', so one is stepped over: "  +12.5mm" reads as 12.5.
    while (start < text.size() && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r')))
        ++start;
    if (start < text.size() && text[start] == '+') ++start;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    (void)end;
    // On any from_chars error, including a number out of range, 0 is returned; trailing text after
    // the number is ignored.
    return error == std::errc() ? value : 0.0;
}

void apply_texture_inputs(SurfaceTexture& texture, const TextureWizardInputs& in, uint32_t seed) {
    // The strength is a percentage, so 25 gives a depth of 0.25.
    texture.depth = static_cast<float>(in.strength_percent * 0.01);
    texture.noise_scale_mm = static_cast<float>(in.noise_scale_mm);
    texture.sharpen_count = rounded_count(in.sharpen);
    texture.blend = static_cast<float>(in.blend);
    texture.image_scale_mm = static_cast<float>(in.image_scale_mm);
    // Every count goes through rounded_count, so 5.6 gives 6. The bumpy switch counts as on above
    // 0.5.
    texture.build_noise(rounded_count(in.size_log2), rounded_count(in.base_period_log2),
                        static_cast<float>(in.octave_gain), in.bumpy > 0.5, rounded_count(in.grain), seed);
}

uint32_t texture_seed_from_clock(double seconds) {
    // The seconds are scaled by -2^31 and truncated. A product that is not finite gives seed 0.
    double whole = std::trunc(seconds * -2147483648.0);
    if (!std::isfinite(whole)) return 0;
    // Keep the value within the 64-bit range; only its low 32 bits matter.
    constexpr double kTwoTo64 = 18446744073709551616.0;
    // fmod by 2^64 is exact and keeps the value modulo 2^64. If it is still beyond the int64
    // range, subtracting 2^64 toward zero brings it inside, and the low 32 bits stay the same.
    if (std::abs(whole) >= 9.2e18) whole = std::fmod(whole, kTwoTo64);
    if (std::abs(whole) >= 9.2e18) whole -= std::copysign(kTwoTo64, whole);
    // The int64 to uint64 to uint32 casts keep the low 32 bits: 1.5 s gives -3221225472, whose low
    // bits are 1073741824.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole)));
}
