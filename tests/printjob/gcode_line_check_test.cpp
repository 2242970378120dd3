/*
 * These tests cover the G-code line check. unprintable_gcode_number returns a reason text, empty
 * when the line may be written. plainly_printable_gcode_line is a quick check, and any line it
 * passes must also pass the full check. Tables of lines and reason prefixes are run through
 * expect_reasons, and the plain check is also compared with the full one on every line
 * append_move_line writes over a grid of ordinary and absurd numbers. The last test shows that a
 * GcodeOutput writes the lines before a refused one and nothing afterwards, records the refused
 * line and its reason, and that a new GcodeOutput starts with no refusal.
 */
#include "printjob/gcode_line_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

#include "printjob/gcode_format.h"
#include "support/test_support.h"

namespace {

// A line and what the check says of it.
struct LineReason {
    const char* line;
    const char* reason;  // the start of the reason; "" when the line may be written
};

// Runs the full check on each row and compares only the start of its reason, so a table can give
// just a prefix.
void expect_reasons(std::span<const LineReason> rows) {
    for (const LineReason& row : rows) {
        const std::string reason = unprintable_gcode_number(row.line);
        // An empty expected reason demands an empty result exactly.
        if (*row.reason == '\0') {
            EXPECT_EQ(reason, "") << row.line;
        } else {
            // rfind with a start of 0 can match only at position 0, so this is true only when the
            // reason begins with the expected prefix.
            EXPECT_EQ(reason.rfind(row.reason, 0), 0u) << row.line << ": " << reason;
        }
    }
}

// Lines as firmware reads them: which pass, which are refused and what the reason starts with.
TEST(GcodeLineCheck, RefusesNumbersNoPrinterTakes) {
    // The rows show the limits the check keeps: coordinates stay below 100000, E below 1000000000,
    // S words at most 10000, nozzle heaters 0 to 600 C, bed heaters 0 to 300 C, and move Z no
    // lower than −1000. NaN and infinities are refused, feeds must be above 0, and comments,
    // parenthesised text, message commands such as M117 and M118, and named commands with = words
    // are not read as words.
    const LineReason rows[] = {
        {"G1 X10.5 Y-20 Z0.3 E1.23456 F3000", ""},
        {"G1 X99999.999 Y-99999.999", ""},
        {"G1 X100000 Y1", "X = 100000 is more than any printer takes (the limit is 100000)"},
        {"G1 X1 Y1 Z1000000000000000019884624838656", "Z = 1000000000000000019884624838656 is more"},
        {"G1 X1 Y1 E-nan F1200", "E = -nan is not a number"},
        {"G1 X1 Y1 Einf", "E = inf is not a number"},
        {"G1 X1e30 Y1", "X = 1e30 is more"},
        {"G1 X1 Y1 F999999.9", ""},
        {"G1 X1 Y1 F60000000000000000000000000000000", "F = 6"},
        {"M104 S2147483647", "S = 2147483647 is more than any printer takes (the limit is 10000)"},
        {"M104 S600", ""},
        {"M104 S0", ""},
        {"M104 S9999", "S = 9999 is outside what a nozzle heater takes (0 to 600 C)"},
        {"M109 R-1", "R = -1 is outside what a nozzle heater takes"},
        {"M109 R10000", "R = 10000 is more"},
        {"M140 S300", ""},
        {"M140 S-50", "S = -50 is outside what a bed heater takes (0 to 300 C)"},
        {"M190 S301", "S = 301 is outside what a bed heater takes"},
        {"M141 S400", "S = 400 is outside what a chamber heater takes"},
        {"G1 F-100", "F = -100: a feed must be above 0"},
        {"G0 X1 F0", "F = 0: a feed must be above 0"},
        {"G1 F0.1", ""},
        {"M220 S0", ""},  // not a move: a speed factor
        {"G1 Z-9999",
         "Z = -9999: a move may go below the bed no further than the bed's lowest Z offset (-1000 mm)"},
        {"G1 Z-1000", ""},
        {"G92 Z-9999", ""},   // sets the position, moves nothing
        {"M108 S99999", ""},  // not a heater: an extruder speed
        {"G4 P1000000000000000000000000000000000", "P = 1"},
        {"G4 P3600000", ""},
        {"G4 S100000", "S = 100000 is more"},
        {"M106 S255", ""},
        {"G1 X1 E1000000000", "E = 1000000000 is more"},
        {"G1 X1 E999999999.99999", ""},
        {"; G1 X1e30 only a comment", ""},
        {"G1 X1 ; E-nan in a comment", ""},
        {"G1 X1 (Z1e30 in parentheses)", ""},
        {"N12 G1 X1 Y2*57", ""},
        {"M117 Printing X1e30 nan", ""},  // a message, not words
        {"M118 inf", ""},
        {"SET_FAN_SPEED FAN=part SPEED=0.5", ""},
        {"PRINT_START BED=60 EXTRUDER=200 INFO", ""},
        {"G1X1Y2E-nan", "E = -nan is not a number"},
        {"", ""},
        {"T0", ""},
    };
    // Each row is checked on its own; one failing row does not stop the rest.
    expect_reasons(rows);
}

// Words as firmware reads them: blanks and tabs between a letter and its number, hexadecimal numbers and
// exponents of either case take the widest reading, and in the commands whose words are all numbers a
// letter without one (which firmware reads as 0) is refused.
TEST(GcodeLineCheck, ReadsWordsAsFirmwareDoes) {
    // Each row pairs a line with its expected reason prefix. A letter with no number is refused in
    // G and M commands but allowed where the rows show firmware takes a bare letter: G28 X Y, M84
    // E, M220 B, M106 S, M117 text. In "M104 S0x" the hex prefix has no digits, so S reads as 0
    // and the x is then seen as a letter of its own with no number.
    const LineReason rows[] = {
        {"M104 S 9999", "S = 9999 is outside what a nozzle heater takes (0 to 600 C)"},
        {"M104 S\t9999", "S = 9999 is outside what a nozzle heater takes"},
        {"M109 R \t 9999", "R = 9999 is outside what a nozzle heater takes"},
        {"M140 S 500", "S = 500 is outside what a bed heater takes (0 to 300 C)"},
        {"M190 S  -50", "S = -50 is outside what a bed heater takes"},
        {"G1 F 0", "F = 0: a feed must be above 0"},
        {"G1 X5 F -0.0", "F = -0.0: a feed must be above 0"},
        {"G1 Z -9999", "Z = -9999: a move may go below the bed"},
        {"G1 E 1e12", "E = 1e12 is more than any printer takes (the limit is 1000000000)"},
        {"G4 S 99999999", "S = 99999999 is more than any printer takes (the limit is 100000)"},
        {"G4 P 1e9", "P = 1e9 is more"},
        {"G1 X nan", "X = nan is not a number"},
        {"G1 X -inf", "X = -inf is not a number"},
        {"G1 X 1e999", "X = 1e999 is more"},
        {"G1 X1e-999 Y1", ""},
        {"M104 S1e-999", ""},  // 0: the heater off
        {"M104 S0x270F", "S = 0x270F is outside what a nozzle heater takes"},
        {"M104 S 0X258", ""},  // 600
        {"G1 X0x1p20", "X = 0x1p20 is more"},
        {"G1 X-0x1.8p1 Y1", ""},
        {"M104 S1E3", "S = 1E3 is outside what a nozzle heater takes"},
        {"G1 X1E30", "X = 1E30 is more"},
        {"G1 X10 E1.5e-3", ""},
        {"G1 X10 E1.5E-3 F1200", ""},
        // A letter without a number.
        {"G1 Z", "Z has no number, which a firmware reads as 0"},
        {"G0 Z", "Z has no number"},
        {"g1 z", "Z has no number"},
        {"N5 G1 Z", "Z has no number"},
        {"M104 S", "S has no number, which a firmware reads as 0"},
        {"M104 S ; off", "S has no number"},
        {"M104 S*23", "S has no number"},
        {"M109 R", "R has no number"},
        {"M140 S", "S has no number"},
        {"M191 S", "S has no number"},
        {"G1 X10 Y10 F", "F has no number"},
        {"G1 Xabc", "X has no number"},
        {"G1 X-", "X has no number"},
        {"G1 X.", "X has no number"},
        {"G1 Z - 5", "Z has no number"},
        {"G1 Z5 (lift) X", "X has no number"},
        {"G2 X10 Y10 I", "I has no number"},
        {"G4 P", "P has no number"},
        {"G92 E", "E has no number"},
        {"M204 S", "S has no number"},
        {"M104 S0x", "X has no number"},
        // Lines a firmware reads as meant.
        {"M104 S0", ""},
        {"M104 S 0", ""},
        {"M104 S-0", ""},
        {"M104 T1 S 215", ""},
        {"G1 X 10 Y\t20 Z 0.3 E 1.5 F 1200", ""},
        {"G28 X Y", ""},
        {"G28", ""},
        {"M84 E", ""},
        {"M220 B", ""},
        {"M106 S", ""},
        {"M0 Press the button", ""},
        {"M117 S", ""},
        {"G1 X1 ; Z", ""},
    };
    expect_reasons(rows);
}

// The plain check passes only lines that the full check passes, and passes the lines the writer makes most.
TEST(GcodeLineCheck, ThePlainCheckAgreesWithTheFullCheck) {
    // The plain check passes only a narrow written form. The rows it refuses include lowercase,
    // tabs, letters run together, a leading blank, line numbers, parentheses, exponents, hex, a
    // leading or trailing point, an explicit plus sign, Z below 0, feeds of 0 or below, values at
    // the limits, heater commands, G4, tool changes and five-digit M codes. Those rows go to the
    // full check.
    const struct {
        const char* line;
        bool plain;  // the plain check decides it (the full check must then pass it too)
    } rows[] = {
        {"G1 X10.5 Y-20 Z0.3 E1.23456 F3000", true},
        {"G1 X99999.999 Y-99999.999", true},
        {"G0 X1 Y2 Z0.25 F9000", true},
        {"G1 X0 Y0 Z0 E0", true},
        {"G92 E0", true},
        {"G92 Z-9999", true},
        {"G1 Z-0.1", false},   // a Z below 0 goes to the full check
        {"G1 Z-1000", false},  // passes the full check
        {"G1 Z-9999", false},
        {"M106 S255", true},
        {"M107", true},
        {"M108 S99999", true},
        {"M220 S0", true},
        {"M1234 S1", true},
        {"M12345 S1", false},
        {"G123456789012 X1", false},
        {"T0", false},
        {"", true},
        {"; G1 X1e30 only a comment", true},
        {";", true},
        {"G1 X1 ; E-nan in a comment", true},
        {"G1 X1;E-nan", true},
        {"G1 X1 Y2*57", true},
        {"G1 X1 Y2 *57", true},
        {"G1 X1 (Z1e30 in parentheses)", false},
        {"N12 G1 X1 Y2*57", false},
        {"g1 x1 y2", false},
        {"G1\tX1", false},
        {"G1X1Y2", false},
        {"G1X1Y2E-nan", false},
        {"G1 X100000 Y1", false},
        {"G1 X-100000 Y1", false},
        {"G1 X099999.5 Y1", true},
        {"G1 X000000099999 Y1", true},
        {"G1 X1e30 Y1", false},
        {"G1 X1E30 Y1", false},
        {"G1 X1 Y1 E-nan F1200", false},
        {"G1 X1 Y1 Enan", false},
        {"G1 X1 Y1 Einf", false},
        {"G1 X1 Y1 E+1", false},
        {"G1 X.5", false},
        {"G1 X5.", false},
        {"G1 X-", false},
        {"G1 X", false},
        {"G1 X1 Y1 F999999.9", true},
        {"G1 X1 Y1 F1000000", false},
        {"G1 X1 Y1 F0", false},
        {"G1 X1 Y1 F0.000", false},
        {"G1 X1 Y1 F-100", false},
        {"G1 X1 Y1 F0.1", true},
        {"G1 X1 Y1 F-0", false},
        {"G92 F0", true},
        {"G1 X1 E1000000000", false},
        {"G1 X1 E999999999.99999", true},
        {"G4 P1000", false},
        {"G4 S100000", false},
        {"M104 S200", false},
        {"M109 R9999", false},
        {"M140 S60", false},
        {"M190 S301", false},
        {"M141 S40", false},
        {"M191 S40", false},
        {"M117 Printing X1e30 nan", false},
        {"M23 file.gco", false},
        {"SET_FAN_SPEED FAN=part SPEED=0.5", false},
        {"G1 X1  Y2   ", true},
        {" G1 X1", false},
        {"G1 Z -9999", false},
        {"G1 F 0", false},
        {"G1 E 1e12", false},
        {"G1 Z", false},
        {"G1 X10 Y10 F", false},
        {"G1 Xabc", false},
        {"G1 X0x10", false},
        {"G1 X1E3", false},
    };
    for (const auto& row : rows) {
        // Each row's plain result must match the table.
        EXPECT_EQ(plainly_printable_gcode_line(row.line), row.plain) << row.line;
        if (plainly_printable_gcode_line(row.line)) {
            // Whenever the plain check passes a line, the full check must give no reason for it.
            EXPECT_EQ(unprintable_gcode_number(row.line), "") << row.line;
        }
    }
}

// Every move line the formatter writes, with ordinary and absurd numbers: what the plain check passes, the
// full check passes too, and the ordinary lines are passed by the plain check.
TEST(GcodeLineCheck, ThePlainCheckPassesOnlyMoveLinesTheFullCheckPasses) {
    size_t plain_lines = 0, lines = 0;
    // Limit values, huge values and non-finite values are mixed in with ordinary ones so the
    // formatter also writes lines that both checks must refuse.
    const float numbers[] = {0.0f,
                             -0.0f,
                             0.0004f,
                             0.2f,
                             -1.5f,
                             12.345f,
                             99999.99f,
                             100000.0f,
                             -100000.0f,
                             1e9f,
                             1e30f,
                             -1e30f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    const double amounts[] = {0.0, 1.23456, 999999999.99999, 1e9, -1e12, std::nan("")};
    // All three extruder dialects are covered, because each writes its extrusion differently.
    for (int firmware : {FirmwareType::RelativeE, FirmwareType::AbsoluteE, FirmwareType::ExtruderSpeed}) {
        for (float x : numbers) {
            for (float z : numbers) {
                for (float speed : {0.0f, 50.0f, 1e5f, std::numeric_limits<float>::infinity()}) {
                    for (double e_end : amounts) {
                        GcodeMotionState motion;
                        double target = 0.0, written = 0.0;
                        std::string text;
                        // One call can append more than one line, each ending in CR LF, so the
                        // text is split on CR LF below.
                        append_move_line(text, motion, {0, firmware, 'E', &target, &written}, x, 1.0f, z,
                                         speed, 2.0f, e_end);
                        for (size_t start = 0; start < text.size();) {
                            const size_t end = text.find("\r\n", start);
                            const std::string line = text.substr(start, end - start);
                            start = end + 2;
                            ++lines;
                            // Lines the plain check refuses are only counted; the full check is
                            // tested on the lines the plain check passes.
                            if (!plainly_printable_gcode_line(line)) continue;
                            ++plain_lines;
                            EXPECT_EQ(unprintable_gcode_number(line), "") << line;
                        }
                    }
                }
            }
        }
    }
    // More than a quarter of all lines must pass the plain check, so it really decides the
    // ordinary lines.
    EXPECT_GT(plain_lines, lines / 4);
    // Not every line may pass: the absurd numbers must fall through to the full check.
    EXPECT_LT(plain_lines, lines);
}

// The text output writes the lines before a refused one and nothing from it on, until the next file.
TEST(GcodeLineCheck, TheOutputStopsBeforeARefusedLine) {
    TempDir dir;
    const std::string path = dir.file("out.gcode");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    GcodeOutput output(file);
    // The third line's X = 1e30 is over the limit, so only the two lines before it reach the file,
    // each with its line end made CR LF.
    write_gcode_text(output, "G1 X1 Y1\nG1 X2 Y2\nG1 X1e30 Y3\nG1 X4 Y4\n");
    // Once a line is refused, later writes to the same output put nothing in the file, even a
    // valid line.
    write_gcode_text(output, "G1 X5 Y5\n");
    std::fclose(file);
    EXPECT_EQ(read_file_bytes(path), "G1 X1 Y1\r\nG1 X2 Y2\r\n");
    // refused_line gives the first refused line, without its line end, together with its reason.
    const RefusedGcodeLine* refused = output.refused_line();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->line, "G1 X1e30 Y3");
    EXPECT_EQ(refused->reason.rfind("X = 1e30", 0), 0u);

    // The next file's output starts afresh.
    const std::string next_path = dir.file("next.gcode");
    std::FILE* next_file = std::fopen(next_path.c_str(), "wb");
    ASSERT_NE(next_file, nullptr);
    // A new output for the next file has no refusal carried over from the one before.
    GcodeOutput next(next_file);
    write_gcode_text(next, "G1 X5 Y5\n");
    std::fclose(next_file);
    EXPECT_EQ(read_file_bytes(next_path), "G1 X5 Y5\r\n");
    EXPECT_EQ(next.refused_line(), nullptr);
}

}  // namespace
