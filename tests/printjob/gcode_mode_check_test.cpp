#include "printjob/gcode_mode_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/hex_text.h"

namespace {

// What the check says of a template for one firmware type: "" when the moves after it run as written,
// else the line it names and the start of its reason.
struct Verdict {
    int line;
    const char* reason;
};
constexpr Verdict kFine = {0, ""};

constexpr const char* kAbsoluteE = "sets absolute E, but firmware_type 1 (5D - Relative E) writes relative E";
constexpr const char* kRelativeE2 =
    "sets relative E, but firmware_type 2 (5D - Absolute E) writes absolute E";
constexpr const char* kRelativeE3 =
    "sets relative E, but firmware_type 3 (5D - Abs E no Reset (makerbot)) writes absolute E";
constexpr const char* kG90 = "makes E absolute too on common firmware, but firmware_type 1";
constexpr const char* kG91 = "leaves X, Y and Z relative (and E on common firmware), but the G-code's moves";

// Templates with M82, M83, G91, G90 and none of them, for each firmware type (0 writes no E, 1 relative E,
// 2 and 3 absolute E).
TEST(GcodeModeCheck, ATemplateMustLeaveTheModesTheGcodeIsWrittenIn) {
    const struct {
        const char* text;
        Verdict by_firmware[4];
    } rows[] = {
        // The sample prefix's absolute E.
        {"G21\nG90\nM82\nG28", {kFine, {3, kAbsoluteE}, kFine, kFine}},
        {"M83", {kFine, kFine, {1, kRelativeE2}, {1, kRelativeE3}}},
        {"G28\nM104 S200\nG1 X10 Y10 E2", {kFine, kFine, kFine, kFine}},
        {"", {kFine, kFine, kFine, kFine}},
        // G91 left standing makes every absolute move relative, on every firmware type.
        {"G91\nG1 Z5", {{1, kG91}, {1, kG91}, {1, kG91}, {1, kG91}}},
        {"G91\nG1 Z5\nM83", {{1, kG91}, {1, kG91}, {1, kG91}, {1, kG91}}},
        // A lift in relative moves: G90 makes E absolute again on common firmware.
        {"G91\nG1 Z5\nG90", {kFine, {3, kG90}, kFine, kFine}},
        {"G91\nG1 Z5\nG90\nM83", {kFine, kFine, {4, kRelativeE2}, {4, kRelativeE3}}},
        // A prime in the other mode, switched back.
        {"M83\nG1 E5 F300\nM82", {kFine, {3, kAbsoluteE}, kFine, kFine}},
        {"M82\nG1 E5 F300\nG92 E0\nM83", {kFine, kFine, {4, kRelativeE2}, {4, kRelativeE3}}},
        // After M83, G90 makes E absolute only on some firmware.
        {"M83\nG1 E5\nG90", {kFine, {3, kG90}, {1, "sets relative E, which the G90 after it"}, {1, "sets"}}},
        // Read as firmware reads the lines: comments and checksums left out, any case, line numbers,
        // leading zeros, CR LF and lone CR line ends; text commands are not read past their word.
        {"; M83 is not used here\nM82 ; absolute", {kFine, {2, kAbsoluteE}, kFine, kFine}},
        {"n10 m83*45", {kFine, kFine, {1, kRelativeE2}, {1, kRelativeE3}}},
        {"M083", {kFine, kFine, {1, kRelativeE2}, {1, kRelativeE3}}},
        {"G28\r\nM82\r\n", {kFine, {2, kAbsoluteE}, kFine, kFine}},
        {"G28\rM83", {kFine, kFine, {1, kRelativeE2}, {1, kRelativeE3}}},
        {"M117 M83\nM820\n(M83)", {kFine, kFine, kFine, kFine}},
    };
    for (const auto& row : rows) {
        for (int firmware = 0; firmware < 4; ++firmware) {
            SCOPED_TRACE(std::string(row.text) + " with firmware_type " + std::to_string(firmware));
            const Verdict& verdict = row.by_firmware[firmware];
            const auto problem = template_mode_problem(row.text, firmware);
            if (*verdict.reason == '\0') {
                EXPECT_FALSE(problem) << problem->reason;
                continue;
            }
            ASSERT_TRUE(problem);
            EXPECT_EQ(problem->line, verdict.line);
            EXPECT_EQ(problem->reason.rfind(verdict.reason, 0), 0u) << problem->reason;
        }
    }
}

// A printer with every template empty but `key`, which holds `text`.
PrinterProfile printer_with(const char* key, const std::string& text, int firmware_type) {
    PrinterProfile printer;
    printer.display_name = "P";
    printer.firmware_type = firmware_type;
    printer.num_extruders = 2;
    printer.every_N_layers = 5;
    for (std::string* field : {&printer.g_code_prefix, &printer.g_code_preheat, &printer.g_code_warm,
                               &printer.g_code_same_warm, &printer.g_code_same_cool, &printer.g_code_cool,
                               &printer.g_code_N_layers, &printer.g_code_postfix, &printer.g_code_pause})
        *field = hex_encode_text("");
    const std::pair<const char*, std::string*> fields[] = {
        {"g_code_prefix", &printer.g_code_prefix},       {"g_code_preheat", &printer.g_code_preheat},
        {"g_code_warm", &printer.g_code_warm},           {"g_code_same_warm", &printer.g_code_same_warm},
        {"g_code_same_cool", &printer.g_code_same_cool}, {"g_code_cool", &printer.g_code_cool},
        {"g_code_N_layers", &printer.g_code_N_layers},   {"g_code_postfix", &printer.g_code_postfix},
        {"g_code_pause", &printer.g_code_pause}};
    for (const auto& [name, field] : fields)
        if (std::string(name) == key) *field = hex_encode_text(text);
    return printer;
}

// Every template that runs before or between moves is checked and named with its profile, key and line;
// the postfix runs after the last move, the preheat only with two extruders, every-N-layers only with N.
TEST(GcodeModeCheck, EveryTemplateThatRunsBetweenMovesIsNamed) {
    const std::vector<MaterialProfile> materials(2);
    for (const char* key : {"g_code_prefix", "g_code_preheat", "g_code_warm", "g_code_same_warm",
                            "g_code_same_cool", "g_code_cool", "g_code_N_layers", "g_code_pause"}) {
        for (int firmware = 0; firmware < 4; ++firmware) {
            SCOPED_TRACE(std::string(key) + " with firmware_type " + std::to_string(firmware));
            const char* const mode = firmware == 1 ? "M82" : "M83";
            const std::vector<std::string> said = templates_against_the_written_modes(
                printer_with(key, std::string("G28\n") + mode, firmware), materials);
            if (firmware == 0) {
                EXPECT_TRUE(said.empty()) << said.front();
                continue;
            }
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].rfind("Printer 'P': " + std::string(key) + " line 2 \"" + mode + "\" sets ", 0),
                      0u)
                << said[0];
        }
    }
    EXPECT_TRUE(templates_against_the_written_modes(printer_with("g_code_postfix", "G91\nM83", 2), materials)
                    .empty());
    PrinterProfile one_extruder = printer_with("g_code_preheat", "M83", 2);
    one_extruder.num_extruders = 1;
    EXPECT_TRUE(templates_against_the_written_modes(one_extruder, materials).empty());
    PrinterProfile never = printer_with("g_code_N_layers", "M83", 2);
    never.every_N_layers = 0;
    EXPECT_TRUE(templates_against_the_written_modes(never, materials).empty());
    // The G91 of a template is refused on every firmware type.
    const std::vector<std::string> lift =
        templates_against_the_written_modes(printer_with("g_code_pause", "M0\nG91\nG1 Z10", 0), materials);
    ASSERT_EQ(lift.size(), 1u);
    EXPECT_EQ(lift[0].rfind("Printer 'P': g_code_pause line 2 \"G91\" leaves X, Y and Z relative", 0), 0u)
        << lift[0];
}

// A line whose mode command comes from a material (its G-code text or a user variable) names the material,
// once however many extruders it is loaded into.
TEST(GcodeModeCheck, ModesInsertedByAMaterialNameIt) {
    std::vector<MaterialProfile> materials(2);
    materials[0].display_name = "PLA";
    materials[1].display_name = "Flex";
    materials[1].g_code_matl = hex_encode_text("G1 E2 F300\nM83");
    std::vector<std::string> said = templates_against_the_written_modes(
        printer_with("g_code_warm", "T<EXT>\n<MATL>\nM109 S<TEMP>", 2), materials);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(
        said[0],
        "Printer 'P': g_code_warm line 2 \"<MATL>\" gives \"M83\" with material 'Flex', which sets "
        "relative E, but firmware_type 2 (5D - Absolute E) writes absolute E values, so the moves after "
        "it would extrude and retract wildly (end the template with M82)");

    // A prime in relative E that switches back passes; one that does not is named.
    materials[0].g_code_matl_custom = hex_encode_text("<PRIME>=[M83\nG1 E5 F300\nM82]");
    materials[1].g_code_matl_custom = hex_encode_text("<PRIME>=[M83\nG1 E5 F300]");
    said = templates_against_the_written_modes(printer_with("g_code_prefix", "G28\n<PRIME>", 2), materials);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(
        said[0].rfind("Printer 'P': g_code_prefix line 2 \"<PRIME>\" gives \"M83\" with material 'Flex', "
                      "which sets relative E",
                      0),
        0u)
        << said[0];
    materials[0] = materials[1];
    EXPECT_EQ(
        templates_against_the_written_modes(printer_with("g_code_prefix", "<PRIME>", 2), materials).size(),
        1u);
}

// The printer wizard's templates leave every firmware type's modes as its G-code is written.
TEST(GcodeModeCheck, TheWizardsTemplatesPass) {
    const std::vector<MaterialProfile> materials(4);
    for (int firmware = 0; firmware < 4; ++firmware) {
        for (int extruders : {1, 4}) {
            PrinterProfile printer;
            printer.apply_wizard(extruders, firmware, 200, 200, 200, false, false, 80, 400, 0.4f, 0.6f, 0);
            printer.every_N_layers = 3;
            const std::vector<std::string> said = templates_against_the_written_modes(printer, materials);
            EXPECT_TRUE(said.empty()) << firmware << ": " << said.front();
        }
    }
    // So does the default printer (absolute E with M82).
    EXPECT_TRUE(templates_against_the_written_modes(PrinterProfile(), materials).empty());
}

}  // namespace
