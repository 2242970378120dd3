// The command line: the words the program was started with, read into one record.
//
// `parse_command_line` is a pure function of the words (and of a test for existing files, which tells a
// model file whose name begins with "-" from a misspelt option). It reads every option and queues every
// model file with its per-file placement and extruder; anything it cannot read becomes an error text
// instead of a silently assumed value. What needs the loaded profiles (a printer number beyond the list,
// a material name that names no material) is checked by `check_profile_options` once they are loaded.
//
// Options are matched without regard to case; numbers are read in the "C" locale and must fill their word.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// "Not given" for a model file's x, y and rotation.
inline constexpr float kNoFileValue = -1e10f;

// One model file of the command line with the per-file values given before it.
struct ModelFileArgument {
    std::string name;
    float x_mm = kNoFileValue;  // -xyr: the model's origin from the bed centre
    float y_mm = kNoFileValue;
    float rotation_degrees = kNoFileValue;
    float extruder = -1;  // -ext: -1 default, 0 void (a hollow space), 1..4 an extruder

    bool operator==(const ModelFileArgument&) const = default;
};

// Everything the command line says.
struct CommandLine {
    // Read before the profiles are loaded.
    std::string settings_folder;  // -inidir, else the folder of the program path (the first word)
    bool hide_windows = false;    // -hidegui
    // Read after the interface is filled.
    bool help = false;                           // -help or -?
    bool build_log = false;                      // -log
    std::string output_file;                     // -o; a run with an output file is unattended
    bool output_named = false;                   // -o was given with a word after it (even an empty one)
    std::optional<int> printer, style, support;  // -printer, -style, -support: 1..N as typed
    std::array<std::optional<std::string>, 4> extruder_materials;  // -ext1mat .. -ext4mat: display names
    // -objext, -supext, -intext, -raftext: 1..4 as typed.
    std::optional<int> model_extruder, support_extruder, interface_extruder, raft_extruder;
    std::optional<bool> combine_files;             // -multi (true) or -single (false), the last one given
    std::optional<std::array<float, 2>> prime_xy;  // -primexy X Y
    std::vector<ModelFileArgument> files;          // in command-line order; a "file://" URI as its path
    std::vector<std::string> errors;               // one text per word that could not be read

    // True for an unattended run: -o names an output file. (An empty name or a second -o is an error of
    // the unattended run, not a reason to open the window.)
    bool unattended() const { return output_named; }
    // The windows stay hidden for the whole run only with both -hidegui and an output file.
    bool keep_windows_hidden() const { return hide_windows && unattended(); }
    // True when any option that changes the current profiles was given.
    bool changes_profiles() const;
};

// Reads `words` (words[0] is the program path). `names_file` tells whether a word that begins with "-"
// and is no option names an existing file (it is then a model file, else an unknown option).
CommandLine parse_command_line(const std::vector<std::string>& words,
                               const std::function<bool(const std::string&)>& names_file);

// The profile counts and material names the profile options are checked against.
struct ProfileCounts {
    int printers = 0;
    int styles = 0;
    int supports = 0;
    std::function<bool(const std::string&)> material_exists;
};

// Error texts for the profile options that name no profile: a number outside 1..count, a material name
// no material has. Empty when all are fine.
std::vector<std::string> check_profile_options(const CommandLine& command_line, const ProfileCounts& counts);

// The text that -help and "Show Command Line Options" show, each line ending in a line feed.
const char* command_line_help_text();
