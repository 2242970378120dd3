/*
 * Tests token expansion, variable parsing, time formatting, relative settings, and the building
 * and running of post-process commands. expand_gcode_tokens is driven by one fixed
 * GcodeTokenValues from sample_values, so each expected string can be traced from those numbers.
 * The post-process tests run real shell commands that write into a TempDir. A
 * RecordingUserInterface in scope answers and records the questions and messages of
 * run_post_process_command.
 */
#include "printjob/gcode_tokens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "profiles/hex_text.h"
#include "profiles/printer_profile.h"
#include "support/test_support.h"

namespace {

GcodeTokenValues sample_values() {
    GcodeTokenValues v;
    v.extruder = 1;
    v.temperature_C = 210;
    v.bed_C = 60;
    v.chamber_C = -1;
    v.destring_length_mm = 2.0f;
    v.last_x_mm = 1.23456f;
    v.last_y_mm = 2.0f;
    v.last_z_mm = 0.3f;
    v.max_z_mm = 5.0f;
    v.next_x_mm = 10.0f;
    v.next_y_mm = 20.0f;
    v.layer = 7;
    v.e_written = 123.456789;
    v.percent_done = 42.25f;
    v.elapsed_s = 3725.4f;
    v.total_build_min = 100.0f;
    v.accel_mm_per_s2 = 1500.0f;
    v.keep_warm_C[0] = 150.4f;
    v.main_C[2] = 229.6f;
    v.prime_x_mm = 5.5f;
    v.prime_y_mm = -3.0f;
    v.tuning_value = 0.25f;
    return v;
}

}  // namespace

TEST(GcodeTokensTest, NumericTokens) {
    GcodeTokenValues first = sample_values();
    first.extruder = 0;
    EXPECT_EQ(expand_gcode_tokens("T<EXT>", first), "T0");

    const GcodeTokenValues v = sample_values();
    struct Case {
        const char* in;
        const char* out;
    };
    // Traced from sample_values: <TEMP-10> is 210 - 10 = 200, and <E> has five decimals,
    // 123.45679. <X> has three decimals and <Z> four. <%> has one decimal, 42.25 → 42.2. TTOTAL is
    // 100 min → 01:40:00, and TREMAIN is 6000 - 3725.4 = 2274.6 s → 00:37:55; taking 7000 more
    // stops at zero. WARM1/MAIN3 index keep_warm_C[0]/main_C[2] and round, 150.4 → 150 and 229.6 →
    // 230. Unknown tokens, WARM5 and an unclosed "<TEMP" stay as typed.
    const Case cases[] = {
        {"M104 S<TEMP-10> T<EXT+1>", "M104 S200 T2"},
        {"G92 E<E>", "G92 E123.45679"},
        {"<EXTRUDER>", "1"},
        {"<DESTRING+1> <DESTRING+0.5>", "3 2.5"},
        {"<TUNINGVAL>", "0.25"},
        {"<PRIMEX> <PRIMEY>", "5.500 -3.000"},
        {"M140 S<BED> M141 S<BOX>", "M140 S60 M141 S-1"},
        {"<LAYER+1>", "8"},
        {"<X> <Y> <Z> <MAXZ+1>", "1.235 2.000 0.3000 6.0000"},
        {"<NEXTX> <NEXTY>", "10.000 20.000"},
        {"M73 P<%>", "M73 P42.2"},
        {"<TELAPSED>", "01:02:05"},
        {"<TTOTAL> <TREMAIN>", "01:40:00 00:37:55"},
        {"<TREMAIN-7000>", "00:00:00"},
        {"<TEMP+-5>", "210"},
        {"<ACCEL>", "1500.000"},
        {"<WARM1> <WARM1+10> <MAIN3> <WARM2>", "150 160 230 0"},
        {"<WARM5> <UNKNOWN> 5 > 3", "<WARM5> <UNKNOWN> 5 > 3"},
        {"M104 S<TEMP", "M104 S<TEMP"},
        {"<TEMP> <TEMP", "210 <TEMP"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_gcode_tokens(c.in, v), c.out) << c.in;
}

TEST(GcodeTokensTest, MaterialTextAndUserVariables) {
    GcodeTokenValues v = sample_values();
    // The material text is hex-encoded. Its leading spaces and trailing CRLF are gone after
    // expansion, and its own <TEMP> is expanded too.
    const std::string matl_hex = hex_encode_text("  M106 S<TEMP>\r\n");
    v.material_gcode_hex = matl_hex;
    EXPECT_EQ(expand_gcode_tokens("<MATL>", v), "M106 S210");

    // A definition is a <NAME> followed, possibly after other text, by "=" and a bracketed value
    // that may span lines. Duplicate names keep one entry, so <BAD> twice still yields three
    // variables. Values are expanded when used, so <PURGE> gives "G1 E" and <DESTRING+1> = 3.
    const GcodeVariableMap variables =
        parse_gcode_variables("<PURGE>=[G1 E<DESTRING+1>]\n<FAN> is = [M106\nS200] <BAD>=[x] <BAD>=[y]");
    ASSERT_EQ(variables.size(), 3u);
    EXPECT_EQ(variables.at("<FAN>"), "M106\nS200");
    EXPECT_EQ(variables.at("<BAD>"), "y");  // a later definition wins
    v.variables = &variables;
    EXPECT_EQ(expand_gcode_tokens("<PURGE>;<FAN>", v), "G1 E3;M106\nS200");
}

// Parsing stops at the first definition with no closing bracket or no opening one, keeping only
// what came before. A value's own tokens are stored unexpanded.
TEST(GcodeTokensTest, VariableParsingStopsAtIncompleteDefinitions) {
    EXPECT_TRUE(parse_gcode_variables("").empty());
    EXPECT_TRUE(parse_gcode_variables("<A> no equals").empty());
    EXPECT_EQ(parse_gcode_variables("<A>=[1] <B>=[2").size(), 1u);
    EXPECT_EQ(parse_gcode_variables("<A>=[1] <B>= 2]").size(), 1u);
    EXPECT_EQ(parse_gcode_variables("<A>=[<x>]").at("<A>"), "<x>");
}

TEST(GcodeTokensTest, ExplodingVariablesStayBounded) {
    // Each variable doubles the next one: 40 of them would be a terabyte of text.
    std::string definitions;
    // V100 expands to two V101, each to two V102, and so on, so full expansion would be 2^40
    // copies. The output must stay at or under 5 MiB.
    for (int i = 0; i < 40; ++i) {
        definitions += "<V" + std::to_string(100 + i) + ">=[<V" + std::to_string(101 + i) + "><V" +
                       std::to_string(101 + i) + ">]\n";
    }
    const GcodeVariableMap variables = parse_gcode_variables(definitions);
    GcodeTokenValues v = sample_values();
    v.variables = &variables;
    const std::string out = expand_gcode_tokens("<V100>", v);
    EXPECT_LE(out.size(), size_t(5) << 20);
}

TEST(GcodeTokensTest, FormatHms) {
    struct Case {
        double s, m, h;
        bool show_seconds, two_digit;
        const char* expected;
    };
    // The three arguments are seconds, minutes and hours, added together: 5 s + 9 min gives 9:05.
    // Without two_digit a zero hour field is dropped and the leading field is not padded. Without
    // seconds, 89 s shows as 1 minute. 3599.7 s rounds up to 1:00:00, and negative time shows as
    // zero.
    const Case cases[] = {
        {3725.4, 0, 0, true, true, "01:02:05"}, {0, 0, 0, true, true, "00:00:00"},
        {45, 0, 0, true, false, "45"},          {125, 0, 0, true, false, "2:05"},
        {0, 30, 1, false, false, "1:30"},       {89, 0, 0, false, false, "1"},
        {3599.7, 0, 0, true, false, "1:00:00"}, {-50, 0, 0, true, true, "00:00:00"},
        {0, 0, 12, true, true, "12:00:00"},     {5, 9, 0, true, false, "9:05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_hms(c.s, c.m, c.h, c.show_seconds, c.two_digit), c.expected) << c.s << " " << c.m;
    }
}

TEST(GcodeTokensTest, ResolveRelativeSetting) {
    // A negative setting is read as a multiple of the reference, -2 × 0.5 = 1.0. A positive one is
    // returned as it is, and zero stays zero.
    EXPECT_FLOAT_EQ(resolve_relative_setting(0.3f, 0.5f), 0.3f);
    EXPECT_FLOAT_EQ(resolve_relative_setting(-2.0f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(resolve_relative_setting(0.0f, 0.5f), 0.0f);
}

TEST(GcodeTokensTest, PostProcessNamesAreEscapedForTheirShellContext) {
    struct Case {
        const char* command;
        const char* expected;
    };
    const std::string file = "my out's $(rm -rf x) \"q\" `b`\\.gcode";
    const Case cases[] = {
        {"post.sh <FILE>", "post.sh 'my out'\\''s $(rm -rf x) \"q\" `b`\\.gcode'"},
        {"post.sh \"<FILE>\"", "post.sh \"my out's \\$(rm -rf x) \\\"q\\\" \\`b\\`\\\\.gcode\""},
        {"post.sh '<FILE>'", "post.sh 'my out'\\''s $(rm -rf x) \"q\" `b`\\.gcode'"},
        {"cd <PVPATH> && ls", "cd '/home/u/set tings' && ls"},
        {"echo \\<FILE>", "echo 'my out'\\''s $(rm -rf x) \"q\" `b`\\.gcode'"},
        {"echo plain", "echo plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_post_process_command(c.command, file, "/home/u/set tings"), c.expected) << c.command;
    }
}

TEST(GcodeTokensTest, PostProcessPassesTheExactNameThroughTheShell) {
    TempDir dir;
    const std::string names[] = {
        "plain.gcode",
        "with space.gcode",
        "it's.gcode",
        "a\"b.gcode",
        "$(touch pwned).gcode",
        "back\\slash `x`",
        "semi;colon&amp|pipe*.gcode",
        "new\nline.gcode",
        "-dash.gcode",
    };
    // Each command has printf write the expanded name into "out" under the settings path, with the
    // placeholder bare, in double quotes or in single quotes. Reading back the exact bytes,
    // newline and "$(...)" included, shows the shell received the name as one literal argument.
    const std::string commands[] = {"printf %s <FILE> > '<PVPATH>/out'",
                                    "printf %s \"<FILE>\" > \"<PVPATH>/out\"",
                                    "printf %s '<FILE>' > <PVPATH>/out"};
    for (const std::string& command : commands) {
        for (const std::string& name : names) {
            PrinterProfile printer;
            printer.display_name = "My Printer";
            printer.post_process = hex_encode_text(command);
            ASSERT_EQ(run_post_process_command(printer, name, dir.path().string()),
                      PostProcessResult::succeeded)
                << command << " / " << name;
            EXPECT_EQ(read_file_bytes(dir.file("out")), name) << command;
        }
    }
    // "pwned" is a relative path, so this checks that the $(touch pwned) name was not run in the
    // working directory.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("pwned")));
}

TEST(GcodeTokensTest, PostProcessOfImportedProfileNeedsConsent) {
    TempDir dir;
    PrinterProfile printer;
    // A display name that starts with "@>>" makes the run ask the user first, and the question
    // shows the expanded command.
    printer.display_name = "@>> imported";
    printer.post_process = hex_encode_text("touch '<PVPATH>/ran'");
    {
        RecordingUserInterface ui;  // answers with the default: do not run
        EXPECT_EQ(run_post_process_command(printer, "x.gcode", dir.path().string()),
                  PostProcessResult::declined);
        ASSERT_EQ(ui.questions.size(), 1u);
        EXPECT_NE(ui.questions[0].find("/ran"), std::string::npos);  // the question shows the command
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
    }
    {
        RecordingUserInterface ui;
        // Answer 1 agrees to run, so the command creates "ran".
        ui.scripted_answers = {1};
        EXPECT_EQ(run_post_process_command(printer, "x.gcode", dir.path().string()),
                  PostProcessResult::succeeded);
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "ran"));
    }
    // The console interface (no display) takes the default: not run.
    std::filesystem::remove(dir.path() / "ran");
    // With no RecordingUserInterface in scope the default is taken and the command is declined.
    EXPECT_EQ(run_post_process_command(printer, "x.gcode", dir.path().string()), PostProcessResult::declined);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

TEST(GcodeTokensTest, PostProcessFailureIsReported) {
    PrinterProfile printer;
    printer.display_name = "Local";
    printer.post_process = hex_encode_text("exit 3");
    RecordingUserInterface ui;
    // A non-zero exit gives failed plus one message with the exit code. An empty command gives
    // not_configured.
    EXPECT_EQ(run_post_process_command(printer, "x", "/tmp"), PostProcessResult::failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("Failed, returning 3"), std::string::npos);
    printer.post_process = hex_encode_text("");
    EXPECT_EQ(run_post_process_command(printer, "x", "/tmp"), PostProcessResult::not_configured);
}
