#include "printjob/gcode_mode_check.h"

#include <algorithm>

#include "printjob/gcode_format.h"
#include "printjob/gcode_line_check.h"
#include "profiles/hex_text.h"
#include "profiles/text_helpers.h"

namespace {

// What a line sets of the modes in which firmware reads the moves.
enum class Mode { none, absolute_e, relative_e, absolute_moves, relative_moves };

// The mode set by `line`, read as firmware reads its command word ("m83", "N7 M83", "M083" are all M83).
Mode mode_set_by(std::string_view line) {
    const std::string word = gcode_command_word(line.substr(0, line.find_first_of(";*")));
    if (word.size() < 2) return Mode::none;
    const size_t digits = word.find_first_not_of('0', 1);
    const std::string command = word.substr(0, 1) + (digits == std::string::npos ? "0" : word.substr(digits));
    if (command == "M82") return Mode::absolute_e;
    if (command == "M83") return Mode::relative_e;
    if (command == "G90") return Mode::absolute_moves;
    if (command == "G91") return Mode::relative_moves;
    return Mode::none;
}

// A command of a template that sets a mode, with the template line it stands on.
struct ModeCommand {
    int line = 0;
    std::string_view line_text;  // the template's line, without its line end
    std::string command;         // the firmware line, expanded and trimmed
    bool from_tokens = false;    // the template line holds tokens
    Mode mode = Mode::none;
};

// The commands of `text` that set a mode, in order; each line expanded with `values`.
std::vector<ModeCommand> mode_commands(std::string_view text, const GcodeTokenValues& values) {
    std::vector<ModeCommand> commands;
    int number = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++number;
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool from_tokens = line.find('<') != std::string_view::npos;
        const std::string expanded = from_tokens ? expand_gcode_tokens(line, values) : std::string(line);
        // What a token inserts may hold several lines; firmware also ends a line at a lone CR.
        std::string_view rest = expanded;
        while (!rest.empty()) {
            const size_t piece_end = std::min(rest.find_first_of("\r\n"), rest.size());
            const std::string_view piece = rest.substr(0, piece_end);
            rest.remove_prefix(std::min(piece_end + 1, rest.size()));
            const Mode mode = mode_set_by(piece);
            if (mode != Mode::none) commands.push_back({number, line, trim_text(piece), from_tokens, mode});
        }
    }
    return commands;
}

const char* firmware_name(int firmware_type) {
    switch (firmware_type) {
        case FirmwareType::RelativeE:
            return "5D - Relative E";
        case FirmwareType::AbsoluteE:
            return "5D - Absolute E";
        case FirmwareType::AbsoluteENoReset:
            return "5D - Abs E no Reset (makerbot)";
        default:
            return "3D Systems (CubeX / BFB)";
    }
}

TemplateModeProblem problem_at(const ModeCommand& command, std::string reason) {
    return {command.line, std::string(command.line_text), command.command, command.from_tokens,
            std::move(reason)};
}

// The problem of a template whose mode-setting commands are `commands`, read both ways the header names.
std::optional<TemplateModeProblem> mode_problem(const std::vector<ModeCommand>& commands, int firmware_type) {
    const bool relative_e = firmware_type == FirmwareType::RelativeE;
    const ModeCommand* standing_g91 = nullptr;  // a G91 without a G90 after it
    const ModeCommand* last = nullptr;          // reading 1: the last command decides E
    const ModeCommand* last_m8x = nullptr;      // reading 2: the last M82 or M83 decides E after a G90
    for (const ModeCommand& command : commands) {
        last = &command;
        if (command.mode == Mode::relative_moves) standing_g91 = &command;
        if (command.mode == Mode::absolute_moves) standing_g91 = nullptr;
        if (command.mode == Mode::absolute_e || command.mode == Mode::relative_e) last_m8x = &command;
    }
    if (standing_g91 != nullptr)
        return problem_at(
            *standing_g91,
            std::string("leaves X, Y and Z relative (and E on common firmware), but the G-code's "
                        "moves are absolute, so every move after it would go astray (end the "
                        "template with G90") +
                (relative_e ? ", then M83)" : ")"));
    if (firmware_type == FirmwareType::ExtruderSpeed || last == nullptr) return std::nullopt;

    const std::string written = "firmware_type " + std::to_string(firmware_type) + " (" +
                                firmware_name(firmware_type) + ") writes " +
                                (relative_e ? "relative" : "absolute") +
                                " E values, so the moves after it would extrude and retract wildly";
    if ((last->mode == Mode::relative_e) != relative_e) {
        if (last->mode == Mode::absolute_e)
            return problem_at(*last, "sets absolute E, but " + written + " (end the template with M83)");
        if (last->mode == Mode::relative_e)
            return problem_at(*last, "sets relative E, but " + written + " (end the template with M82)");
        return problem_at(*last,
                          "makes E absolute too on common firmware, but " + written + " (put M83 after it)");
    }
    if (last_m8x != nullptr && (last_m8x->mode == Mode::relative_e) != relative_e)
        return problem_at(*last_m8x,
                          "sets relative E, which the G90 after it makes absolute again only on some "
                          "firmware, but " +
                              written + " (put M82 after the G90)");
    return std::nullopt;
}

// The templates that run before or between moves, with their keys.
struct CheckedTemplate {
    const char* key;
    std::string PrinterProfile::*text;
};

constexpr CheckedTemplate kCheckedTemplates[] = {
    {"g_code_prefix", &PrinterProfile::g_code_prefix},
    {"g_code_preheat", &PrinterProfile::g_code_preheat},
    {"g_code_warm", &PrinterProfile::g_code_warm},
    {"g_code_same_warm", &PrinterProfile::g_code_same_warm},
    {"g_code_same_cool", &PrinterProfile::g_code_same_cool},
    {"g_code_cool", &PrinterProfile::g_code_cool},
    {"g_code_N_layers", &PrinterProfile::g_code_N_layers},
    {"g_code_pause", &PrinterProfile::g_code_pause},
};

bool template_runs(const PrinterProfile& printer, const CheckedTemplate& checked) {
    if (checked.text == &PrinterProfile::g_code_preheat) return printer.num_extruders > 1;
    if (checked.text == &PrinterProfile::g_code_N_layers) return printer.every_N_layers > 0;
    return true;
}

std::string decoded(const std::string& hex) {
    return trim_text(hex_decode_text(hex));
}

}  // namespace

std::optional<TemplateModeProblem> template_mode_problem(std::string_view template_text, int firmware_type,
                                                         const GcodeTokenValues& values) {
    return mode_problem(mode_commands(template_text, values), firmware_type);
}

std::vector<std::string> templates_against_the_written_modes(const PrinterProfile& printer,
                                                             std::span<const MaterialProfile> materials) {
    const size_t extruders =
        std::min(static_cast<size_t>(std::clamp(printer.num_extruders, 1, 4)), materials.size());
    std::vector<GcodeVariableMap> variables;
    for (size_t e = 0; e < extruders; ++e)
        variables.push_back(parse_gcode_variables(decoded(materials[e].g_code_matl_custom)));

    std::vector<std::string> refused;
    for (const CheckedTemplate& checked : kCheckedTemplates) {
        if (!template_runs(printer, checked)) continue;
        const std::string text = decoded(printer.*checked.text);
        // Each extruder's material may insert other lines; a template without tokens reads alike for all.
        const size_t readings = text.find('<') == std::string::npos ? 1 : std::max<size_t>(extruders, 1);
        for (size_t e = 0; e < readings; ++e) {
            GcodeTokenValues values;
            values.extruder = static_cast<int>(e);
            if (e < extruders) {
                values.material_gcode_hex = materials[e].g_code_matl;
                values.variables = &variables[e];
            }
            const std::optional<TemplateModeProblem> problem =
                template_mode_problem(text, printer.firmware_type, values);
            if (!problem) continue;
            std::string said = "Printer '" + printer.display_name + "': " + checked.key + " line " +
                               std::to_string(problem->line) + " \"" + problem->line_text + "\" ";
            if (problem->from_tokens) {
                said += "gives \"" + problem->command + "\"";
                if (e < extruders) said += " with material '" + materials[e].display_name + "'";
                said += ", which ";
            }
            said += problem->reason;
            if (std::find(refused.begin(), refused.end(), said) == refused.end()) refused.push_back(said);
        }
    }
    return refused;
}
