// G-code templates and their tokens. The printer's templates and a material's G-code texts hold tokens in
// angle brackets (<TEMP>, <EXT+1>, <MATL>, user variables such as <PURGE>) that are replaced by values of
// the moment at which the template is written. Also the time format of the time tokens, the material's
// user variables and the post-process command that runs on the finished file.
//
// An expanded template is plain text: callers write it with `write_gcode_text`, never as a printf format.
#pragma once

#include <map>
#include <string>
#include <string_view>

struct PrinterProfile;

// A material's user variables: name including its angle brackets -> value text, ordered by bytes.
using GcodeVariableMap = std::map<std::string, std::string>;

// Values of the moment for one expansion. Temperatures in degrees Celsius, positions in mm.
struct GcodeTokenValues {
    int extruder = 0;                                   // 0 for the first extruder (<EXT>)
    int temperature_C = 0;                              // <TEMP>
    int bed_C = 0;                                      // <BED>
    int chamber_C = 0;                                  // <BOX>
    float destring_length_mm = 0;                       // <DESTRING>
    float last_x_mm = 0, last_y_mm = 0, last_z_mm = 0;  // <X> <Y> <Z>, as last written
    float max_z_mm = 0;                                 // <MAXZ>, highest Z so far
    float next_x_mm = 0, next_y_mm = 0;                 // <NEXTX> <NEXTY>
    int layer = 0;                                      // <LAYER>
    std::string_view material_gcode_hex;                // the material's hex-kept `g_code_matl` (<MATL>)
    const GcodeVariableMap* variables = nullptr;        // the material's user variables, may be null
    double e_written = 0;                               // <E>, E written so far for the extruder
    float percent_done = 0;                             // <%>
    float elapsed_s = 0;                                // <TELAPSED>
    float total_build_min = 0;                          // <TTOTAL>, <TREMAIN>
    float accel_mm_per_s2 = 0;                          // <ACCEL>
    float keep_warm_C[4] = {0, 0, 0, 0};                // <WARM1> .. <WARM4>
    float main_C[4] = {0, 0, 0, 0};                     // <MAIN1> .. <MAIN4>
    float prime_x_mm = 0, prime_y_mm = 0;               // <PRIMEX> <PRIMEY>
    float tuning_value = 0;                             // <TUNINGVAL>
};

// Replaces every token of `template_text`: <MATL>, then the user variables in map order, then the
// numeric tokens. Unknown openings stay as they are; a token without ">" ends its pass. Never fails; an
// expansion that would grow beyond 4 MiB leaves the remaining user variables unexpanded.
std::string expand_gcode_tokens(std::string_view template_text, const GcodeTokenValues& values);

// Reads definitions "<NAME>=[value]" (any text may stand between the name and "=" and between "=" and
// "["; the value may span lines). A definition missing "=", "[" or "]" ends the reading.
GcodeVariableMap parse_gcode_variables(std::string_view text);

// The time h:m:s as text: "H:MM:SS" (or "HH:MM:SS" with `two_digit_hours`), "M:SS" or "S" below an hour,
// without seconds the minutes rounded. Negative or non-finite times count as 0.
std::string format_hms(double seconds, double minutes, double hours, bool show_seconds, bool two_digit_hours);

// `value` when it is at least 0, else -value x `base` (a negative setting means that multiple of the base).
float resolve_relative_setting(float value, float base);

// ---- Post-process command ----

// The command with every "<FILE>" replaced by `output_file` and every "<PVPATH>" by `settings_folder`,
// each escaped for the shell context it stands in (bare, inside "..." or inside '...'), so that the
// names reach the command exactly and cannot change what the command does.
std::string build_post_process_command(std::string_view command, std::string_view output_file,
                                       std::string_view settings_folder);

enum class PostProcessResult { not_configured, declined, succeeded, failed };

// Runs the printer's hex-kept `post_process` command on the written file through /bin/sh and waits for
// it (platform/shell_command.h: its own process group, input from /dev/null). In a run with stop signals
// installed, a stop signal meanwhile ends the command and the run at once (platform/stop_signals.h): the
// G-code file is already whole. A printer imported from a file (display name beginning "@>> ") runs it only
// after the user agreed to the shown command; without a display it is not run (the default answer) and
// standard error says so. A failure is shown as an alert naming the command and its result.
PostProcessResult run_post_process_command(const PrinterProfile& printer, std::string_view output_file,
                                           std::string_view settings_folder);
