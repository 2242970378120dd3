// Whether the printer runs the written moves in the modes they are written in. The G-code writer writes
// every move with absolute X, Y and Z and, on the 5D firmware types, its E values relative
// (`firmware_type` 1) or absolute (2 and 3); the extruder-speed dialect (0) writes no E. A template that
// runs before or between moves and leaves the printer in another mode makes every move after it go wrong:
// relative E values read as absolute ones extrude and retract wildly, absolute moves read as relative ones
// leave the bed. Such a template is refused before slicing, with its line named.
//
// A template is read as the firmware reads its lines (comments from ";" and checksums left out, command
// words in either case and after a line number), with the material texts and user variables it inserts
// expanded for every extruder's material. What counts is the mode the template leaves: a template may
// switch modes for its own moves (a prime in relative E) as long as it switches back. Firmwares differ in
// how G90 and G91 touch E; a template is refused when a common reading leaves the wrong mode:
//
// | command | reading 1 (last command wins) | reading 2 (G90/G91 separate from M82/M83) |
// |---|---|---|
// | M82, M83 | E absolute, relative | E absolute, relative unless G91 stands |
// | G90 | X Y Z and E absolute | X Y Z absolute; E as the last M82/M83 left it |
// | G91 | X Y Z and E relative | X Y Z relative; E relative |
//
// So a relative-E printer's template must not end after G90 without an M83 after it, an absolute-E
// printer's must not leave an M83 that only a G90 undoes, and no template may leave G91 standing. A
// template without any of these commands leaves the mode as it was: the prefix's mode, or the printer's
// own when the prefix sets none. The postfix runs after the last move and is not checked; the preheat
// template runs only on a printer with more than one extruder, and the every-N-layers template only when
// `every_N_layers` is above 0.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printjob/gcode_tokens.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"

// A template line after which the moves would not run in the modes they are written in.
struct TemplateModeProblem {
    int line = 0;              // counted from 1 in the template as the user wrote it
    std::string line_text;     // that line, without its line end
    std::string command;       // the command that sets the mode, as expanded ("M82") and trimmed
    bool from_tokens = false;  // the line holds tokens, so the command may differ from it
    std::string reason;  // "sets absolute E, but firmware_type 1 (5D - Relative E) writes relative E ..."
};

// The problem of the decoded template `template_text` for `firmware_type` (0 to 3); none when the moves
// after it run as written. Tokens are expanded with `values` (the extruder and its material texts).
std::optional<TemplateModeProblem> template_mode_problem(std::string_view template_text, int firmware_type,
                                                         const GcodeTokenValues& values = {});

// One text per template of `printer` that leaves the printer in another mode than its G-code is written
// in, naming profile, key and line: "Printer 'Generic': g_code_prefix line 6 \"M82\" sets absolute E, but
// ...". A line that gets its command from a material says so: "... line 2 \"<MATL>\" gives \"M83\" with
// material 'PLA', which sets relative E, ...". `materials` are those of extruders 1, 2, ... of the printer
// (as many as it has). Empty when slicing may go on.
std::vector<std::string> templates_against_the_written_modes(const PrinterProfile& printer,
                                                             std::span<const MaterialProfile> materials);
