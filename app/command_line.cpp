/*
 * Turns the program's argument words into a CommandLine record without acting on any of them. Each
 * word is matched against the option table, and an option takes a fixed number of the words after
 * it. Any other word is a model file, which takes the per-file settings given since the previous
 * file. Bad values add readable messages to the record's errors and reading goes on; a missing
 * argument ends the reading. check_profile_options later tests profile numbers and material names
 * against counts supplied by the caller, and command_line_help_text returns the usage text.
 */
#include "app/command_line.h"

#include <charconv>
#include <cmath>

#include "profiles/setting_table.h"
#include "profiles/text_helpers.h"
#include "view/dropped_files.h"

namespace {

const char kHelpText[] =
    "Plyvander Command Line Options:\n"
    "\n"
    "[ Global Options ]\n"
    "   -help,-?      : show the command line options\n"
    "   -inidir \"dir\" : specify a directory to find the INI files\n"
    "   -hidegui      : slice without showing the GUI (needs an output file)\n"
    "   -printer #    : load Printer profile 1..N\n"
    "   -style #      : load Style profile 1..N\n"
    "   -support #    : load Support profile 1..N\n"
    "   -ext1mat \"name\" : select material profile for extruder 1 (select Printer profile first)\n"
    "   -ext2mat #    : same for extruder 2\n"
    "   -ext3mat #    : same for extruder 3\n"
    "   -ext4mat #    : same for extruder 4\n"
    "   -objext #     : default Object extruder\n"
    "   -supext #     : default Support extruder\n"
    "   -intext #     : default Interface extruder\n"
    "   -raftext #    : default Raft extruder\n"
    "   -primexy X Y  : set the position for the prime pillar (if enabled)\n"
    "   -single       : each input file creates a single object\n"
    "   -multi        : all input files combine into a multi-material object\n"
    "   -o \"filename\" : output G-code filename\n"
    "   -log          : Save the build info in filename.log\n"
    "\n"
    "[ Per Input File Options ]\n"
    "   -xyr X Y Rot  : fix next model at X Y Rot[deg] (must precede the filename)\n"
    "   -ext #        : extruder for next model (must precede the filename)\n"
    "                   -1=default, 0=void, 1=extruder 1, 2=extruder 2, etc.\n"
    "   \"filename\"    : input model file\n";

enum class Option {
    help,
    inidir,
    hidegui,
    printer,
    style,
    support,
    ext1mat,
    ext2mat,
    ext3mat,
    ext4mat,
    objext,
    supext,
    intext,
    raftext,
    primexy,
    single,
    multi,
    output,
    log,
    xyr,
    ext,
};

struct OptionName {
    const char* name;
    Option option;
    int arguments;  // words taken after the option
};

// Names are matched whole and ignoring case, so "-EXT" is -ext and "-ext1" matches nothing.
// Argument words are taken as they stand, even one that looks like an option: "-o -log" names the
// output "-log".
constexpr OptionName kOptions[] = {
    {"-help", Option::help, 0},       {"-?", Option::help, 0},          {"-inidir", Option::inidir, 1},
    {"-hidegui", Option::hidegui, 0}, {"-printer", Option::printer, 1}, {"-style", Option::style, 1},
    {"-support", Option::support, 1}, {"-ext1mat", Option::ext1mat, 1}, {"-ext2mat", Option::ext2mat, 1},
    {"-ext3mat", Option::ext3mat, 1}, {"-ext4mat", Option::ext4mat, 1}, {"-objext", Option::objext, 1},
    {"-supext", Option::supext, 1},   {"-intext", Option::intext, 1},   {"-raftext", Option::raftext, 1},
    {"-primexy", Option::primexy, 2}, {"-single", Option::single, 0},   {"-multi", Option::multi, 0},
    {"-o", Option::output, 1},        {"-log", Option::log, 0},         {"-xyr", Option::xyr, 3},
    {"-ext", Option::ext, 1},
};

// Returns the first entry that matches the whole word, ignoring case, or null when none does.
const OptionName* find_option(const std::string& word) {
    for (const OptionName& option : kOptions) {
        if (compare_text_ignoring_case(word, option.name) == 0) return &option;
    }
    return nullptr;
}

// The farthest a model or the prime pillar may be placed from the bed centre, in X or Y: the largest bed
// size a printer profile takes.
constexpr float kLargestPlace_mm = static_cast<float>(kMachineLength_mm);
constexpr const char* kLargestPlaceText = "10000";
// The error text spells the limit out, so it has to change along with kMachineLength_mm.
static_assert(kMachineLength_mm == 10000, "the text of the largest place follows the largest bed");

// The number must fill the whole word: "12" reads, but "12mm", " 12" and "+12" do not, since
// from_chars takes no leading space or plus sign; values out of range fail as well.
std::optional<int> read_whole_int(const std::string& word) {
    int value = 0;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (error != std::errc() || stop != end || word.empty()) return std::nullopt;
    return value;
}

std::optional<float> read_whole_float(const std::string& word) {
    float value = 0;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value, std::chars_format::general);
    // from_chars accepts "inf" and "nan", so the finiteness test is what rejects them.
    if (error != std::errc() || stop != end || word.empty() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Words in messages are wrapped in single quotes, so an empty word shows as ''.
std::string quoted(const std::string& word) {
    return "'" + word + "'";
}

// Reads the arguments of one option into the record; false (with an error) when one cannot be read.
class OptionReader {
  public:
    // `option` is kept by reference, so a reader must not outlive the word it names; each reader
    // here lives for one option only.
    OptionReader(CommandLine& line, const std::string& option) : line_(line), option_(option) {}

    // Each helper adds one message naming the option and the word, then returns nullopt, so the
    // caller only has to skip storing the value.
    std::optional<int> whole_number(const std::string& word) {
        const std::optional<int> value = read_whole_int(word);
        if (!value) line_.errors.push_back(option_ + " needs a whole number, not " + quoted(word));
        return value;
    }
    std::optional<float> number(const std::string& word) {
        const std::optional<float> value = read_whole_float(word);
        if (!value) line_.errors.push_back(option_ + " needs a number, not " + quoted(word));
        return value;
    }
    // A place on the bed, X or Y from its centre: no bed a printer takes is larger.
    std::optional<float> place_mm(const std::string& word) {
        const std::optional<float> value = number(word);
        if (!value) return value;
        // The test is written as a negated <= so that NaN would fail too; 10000 and -10000 pass,
        // while 10000.5 does not.
        if (!(std::fabs(*value) <= kLargestPlace_mm)) {
            line_.errors.push_back(option_ + " takes X and Y from -" + kLargestPlaceText + " to " +
                                   kLargestPlaceText + " mm, not " + quoted(word));
            return std::nullopt;
        }
        return value;
    }
    // A model's turn: whole degrees (the model's turn control takes no fraction), at most a full turn.
    std::optional<float> turn_degrees(const std::string& word) {
        const std::optional<float> value = number(word);
        if (!value) return value;
        // 90 and -360 pass; 45.5 fails the truncation test and 361 fails the range test.
        if (!(std::fabs(*value) <= 360.0f) || std::trunc(*value) != *value) {
            line_.errors.push_back(option_ + " takes a turn of whole degrees from -360 to 360, not " +
                                   quoted(word));
            return std::nullopt;
        }
        return value;
    }
    // An extruder number 1..4.
    std::optional<int> extruder(const std::string& word) {
        const std::optional<int> value = whole_number(word);
        if (!value) return value;
        if (*value < 1 || *value > 4) {
            line_.errors.push_back(option_ + " takes an extruder from 1 to 4, not " + quoted(word));
            return std::nullopt;
        }
        return value;
    }

    // A model's extruder: -1 (the default), 0 (a hollow space) or 1..4.
    std::optional<int> model_extruder(const std::string& word) {
        const std::optional<int> value = whole_number(word);
        if (!value) return value;
        if (*value < -1 || *value > 4) {
            line_.errors.push_back(
                option_ + " takes -1 (default), 0 (void) or an extruder from 1 to 4, not " + quoted(word));
            return std::nullopt;
        }
        return value;
    }

  private:
    CommandLine& line_;
    const std::string& option_;
};

// The options that apply to the model file after them.
bool is_file_option(Option option) {
    // Only these two wait for a model file; every other option is stored at once.
    return option == Option::xyr || option == Option::ext;
}

// -xyr and -ext: the placement or the extruder of the next model file.
void read_file_option(Option option, const std::string* arg, OptionReader& read, ModelFileArgument& next) {
    // A bad -ext value keeps the extruder from any earlier -ext given before the same file.
    if (option == Option::ext) {
        if (const std::optional<int> value = read.model_extruder(arg[0])) next.extruder = float(*value);
        return;
    }
    // All three values are read before any is tested, so each bad one gets its own message; if any
    // fails, the placement is left unchanged.
    const std::optional<float> x = read.place_mm(arg[0]);
    const std::optional<float> y = read.place_mm(arg[1]);
    const std::optional<float> turn = read.turn_degrees(arg[2]);
    if (!x || !y || !turn) return;
    next.x_mm = *x;
    next.y_mm = *y;
    next.rotation_degrees = *turn;
}

// -o: one output name, and a name that is not empty.
void read_output_name(const std::string& word, CommandLine& line) {
    // A second -o is reported and ignored, keeping the first name; an empty name still counts as
    // given, so a later -o is also reported as given twice.
    if (line.output_named) {
        line.errors.push_back("-o is given twice (" + quoted(line.output_file) + ", then " + quoted(word) +
                              "): name one output file");
        return;
    }
    line.output_named = true;
    line.output_file = word;
    if (word.empty()) line.errors.push_back("-o needs a file name, the G-code file to write, not ''");
}

// Every other option: into the command line record. `arg` holds the option's arguments.
void read_global_option(Option option, const std::string* arg, OptionReader& read, CommandLine& line) {
    // A later option overwrites an earlier one. For the profile numbers and extruder options, a
    // failed number stores nullopt and clears an earlier good value.
    switch (option) {
        case Option::help:
            line.help = true;
            return;
        case Option::inidir:
            line.settings_folder = arg[0];
            return;
        case Option::hidegui:
            line.hide_windows = true;
            return;
        case Option::printer:
            line.printer = read.whole_number(arg[0]);
            return;
        case Option::style:
            line.style = read.whole_number(arg[0]);
            return;
        case Option::support:
            line.support = read.whole_number(arg[0]);
            return;
        case Option::ext1mat:
        case Option::ext2mat:
        case Option::ext3mat:
        case Option::ext4mat:
            // The index is the option's distance from ext1mat, so the four material options must
            // stay consecutive in Option.
            line.extruder_materials[static_cast<size_t>(option) - static_cast<size_t>(Option::ext1mat)] =
                arg[0];
            return;
        case Option::objext:
            line.model_extruder = read.extruder(arg[0]);
            return;
        case Option::supext:
            line.support_extruder = read.extruder(arg[0]);
            return;
        case Option::intext:
            line.interface_extruder = read.extruder(arg[0]);
            return;
        case Option::raftext:
            line.raft_extruder = read.extruder(arg[0]);
            return;
        case Option::primexy: {
            const std::optional<float> x = read.place_mm(arg[0]);
            const std::optional<float> y = read.place_mm(arg[1]);
            if (x && y) line.prime_xy = std::array<float, 2>{*x, *y};
            return;
        }
        case Option::single:
            line.combine_files = false;
            return;
        case Option::multi:
            line.combine_files = true;
            return;
        case Option::output:
            read_output_name(arg[0], line);
            return;
        case Option::log:
            line.build_log = true;
            return;
        case Option::xyr:
        case Option::ext:
            return;  // per-file options: read_file_option
    }
}

}  // namespace

// Any set profile number, default extruder or material name counts, even one that
// check_profile_options would reject and even an empty material name.
bool CommandLine::changes_profiles() const {
    if (printer || style || support || model_extruder || support_extruder || interface_extruder ||
        raft_extruder)
        return true;
    for (const auto& name : extruder_materials)
        if (name) return true;
    return false;
}

CommandLine parse_command_line(const std::vector<std::string>& words,
                               const std::function<bool(const std::string&)>& names_file) {
    CommandLine line;
    // words[0] is the program's own path; its directory is the default settings folder, which
    // -inidir replaces.
    if (!words.empty()) line.settings_folder = directory_part(words[0]);
    ModelFileArgument next;
    std::string waiting_option;  // a per-file option given since the last model file
    bool read_to_end = true;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        const OptionName* option = find_option(word);
        if (!option) {
            // A dash word that names_file reports as a file is taken as a model file; without
            // names_file, every unknown dash word is an error.
            if (!word.empty() && word[0] == '-' && !(names_file && names_file(word))) {
                line.errors.push_back("unknown option " + quoted(word) + " (no file has this name)");
                continue;
            }
            // A desktop's launcher may hand the file over as a "file://" URI, as a drop does.
            next.name = path_of_file_uri(word);
            // The file takes the -xyr and -ext values gathered since the last file, and they then
            // reset to defaults for the next one.
            line.files.push_back(next);
            next = ModelFileArgument();
            waiting_option.clear();
            continue;
        }
        // The option needs words i+1 to i+arguments. With words {program, -o}, i = 1 and 1 + 1 >=
        // 2, so the argument is missing and reading stops there.
        if (i + option->arguments >= words.size()) {
            line.errors.push_back(word + " needs " + std::to_string(option->arguments) +
                                  (option->arguments == 1 ? " argument" : " arguments"));
            // Stopping also skips the check for a dangling per-file option, so only the missing
            // argument is reported.
            read_to_end = false;
            break;
        }
        const std::string* arguments = &words[i + 1];
        // Skipping over the arguments keeps them from being read again as options or files.
        i += static_cast<size_t>(option->arguments);
        OptionReader read(line, word);
        if (is_file_option(option->option)) {
            waiting_option = word;
            read_file_option(option->option, arguments, read, next);
        } else {
            read_global_option(option->option, arguments, read, line);
        }
    }
    // A per-file option applies to the model file after it: with none, it would silently do nothing.
    if (read_to_end && !waiting_option.empty())
        line.errors.push_back(waiting_option + " must come before the model file it applies to");
    return line;
}

std::vector<std::string> check_profile_options(const CommandLine& line, const ProfileCounts& counts) {
    std::vector<std::string> errors;
    const struct {
        const char* option;
        const char* kind;
        const std::optional<int>& value;
        int count;
    } numbered[] = {
        {"-printer", "printer", line.printer, counts.printers},
        {"-style", "style", line.style, counts.styles},
        {"-support", "support", line.support, counts.supports},
    };
    for (const auto& option : numbered) {
        // Unset options pass, and so does a number within 1 to count.
        if (!option.value || (*option.value >= 1 && *option.value <= option.count)) continue;
        // -printer 5 with 3 profiles gives "-printer 5: there are 3 printer profiles (choose 1 to
        // 3)"; with 0 profiles the range is left out.
        std::string text = std::string(option.option) + " " + std::to_string(*option.value) + ": there ";
        text += option.count == 1 ? "is 1 " + std::string(option.kind) + " profile"
                                  : "are " + std::to_string(option.count) + " " + option.kind + " profiles";
        if (option.count > 0) text += " (choose 1 to " + std::to_string(option.count) + ")";
        errors.push_back(text);
    }
    // Messages number the extruder from 1, so index 2 is reported as -ext3mat.
    for (size_t e = 0; e < line.extruder_materials.size(); ++e) {
        const std::optional<std::string>& name = line.extruder_materials[e];
        // Without a material_exists check, every named material is reported as missing.
        if (!name || (counts.material_exists && counts.material_exists(*name))) continue;
        errors.push_back("-ext" + std::to_string(e + 1) + "mat " + quoted(*name) +
                         ": no material profile has this name");
    }
    return errors;
}

// The text is a static array, so the pointer stays valid for the whole run of the program.
const char* command_line_help_text() {
    return kHelpText;
}
