// The command line read into its record: options, per-file values, and errors for everything that
// cannot be read.
#include <gtest/gtest.h>

#include <set>

#include "app/command_line.h"

namespace {

// Words split at blanks (no quoting needed in these tables), the program path first.
std::vector<std::string> words_of(const std::string& text) {
    // The program path comes first; its folder, /opt/plyvander, is the default settings folder.
    // Runs of blanks give no empty words.
    std::vector<std::string> words = {"/opt/plyvander/plyvander64"};
    size_t at = 0;
    while (at < text.size()) {
        const size_t blank = text.find(' ', at);
        const size_t end = blank == std::string::npos ? text.size() : blank;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

CommandLine parse(const std::string& text, std::set<std::string> existing = {}) {
    // The set of existing names stands in for the file system and is captured by value, so the
    // lambda owns its copy.
    return parse_command_line(words_of(text),
                              [existing](const std::string& name) { return existing.count(name) > 0; });
}

}  // namespace

// -hidegui alone sets hide_windows, -o alone makes the run unattended, and windows stay hidden
// only with both; option names ignore case, and the last -inidir wins.
TEST(CommandLine, FirstPassValues) {
    const struct {
        const char* text;
        const char* folder;
        bool hide, unattended, keep_hidden;
    } rows[] = {
        {"", "/opt/plyvander", false, false, false},
        {"-inidir /s -hidegui -o out.gcode a.stl", "/s", true, true, true},
        {"-HideGUI a.stl", "/opt/plyvander", true, false, false},  // -hidegui without -o: windows shown
        {"-o out.gcode a.stl", "/opt/plyvander", false, true, false},
        {"-INIDIR x -inidir y", "y", false, false, false},
    };
    for (const auto& row : rows) {
        const CommandLine line = parse(row.text);
        EXPECT_TRUE(line.errors.empty()) << row.text;
        EXPECT_EQ(line.settings_folder, row.folder) << row.text;
        EXPECT_EQ(line.hide_windows, row.hide) << row.text;
        EXPECT_EQ(line.unattended(), row.unattended) << row.text;
        EXPECT_EQ(line.keep_windows_hidden(), row.keep_hidden) << row.text;
    }
}

TEST(CommandLine, OptionsAndFiles) {
    // -primexy takes two numbers, and between -multi and -single the later one wins. -xyr and -ext
    // bind to the next file only, so b.stl gets kNoFileValue and -1, while -ext 0 goes to c.STL.
    const CommandLine line = parse(
        "-printer 2 -style 3 -support 1 -ext2mat PETG -objext 2 -supext 3 -intext 4 -raftext 1 -primexy 10 "
        "-20.5 "
        "-multi -log -o out.gcode -xyr 10 20 90 -ext 2 a.stl b.stl -ext 0 c.STL -single");
    ASSERT_TRUE(line.errors.empty()) << line.errors[0];
    EXPECT_EQ(line.printer, 2);
    EXPECT_EQ(line.style, 3);
    EXPECT_EQ(line.support, 1);
    EXPECT_FALSE(line.extruder_materials[0]);
    EXPECT_EQ(line.extruder_materials[1], "PETG");
    EXPECT_EQ(line.model_extruder, 2);
    EXPECT_EQ(line.support_extruder, 3);
    EXPECT_EQ(line.interface_extruder, 4);
    EXPECT_EQ(line.raft_extruder, 1);
    ASSERT_TRUE(line.prime_xy);
    EXPECT_EQ((*line.prime_xy)[0], 10.0f);
    EXPECT_EQ((*line.prime_xy)[1], -20.5f);
    EXPECT_EQ(line.combine_files, false);  // the last of -multi and -single holds
    EXPECT_TRUE(line.build_log);
    EXPECT_EQ(line.output_file, "out.gcode");
    EXPECT_TRUE(line.changes_profiles());
    // Per-file values belong to the next file only.
    ASSERT_EQ(line.files.size(), 3u);
    EXPECT_EQ(line.files[0], (ModelFileArgument{"a.stl", 10, 20, 90, 2}));
    EXPECT_EQ(line.files[1], (ModelFileArgument{"b.stl", kNoFileValue, kNoFileValue, kNoFileValue, -1}));
    EXPECT_EQ(line.files[2], (ModelFileArgument{"c.STL", kNoFileValue, kNoFileValue, kNoFileValue, 0}));
}

// A model named as a "file://" URI (as a desktop's launcher hands files over) is the file it names, as in
// the window's opener and in a drop.
TEST(CommandLine, AFileUriNamesItsFile) {
    // A percent escape is decoded and the "localhost" host is dropped; a plain name is kept as it
    // is.
    const CommandLine line = parse("-o out.gcode file:///m/a%20b.stl file://localhost/m/c.stl d.stl");
    ASSERT_TRUE(line.errors.empty()) << line.errors[0];
    ASSERT_EQ(line.files.size(), 3u);
    EXPECT_EQ(line.files[0].name, "/m/a b.stl");
    EXPECT_EQ(line.files[1].name, "/m/c.stl");
    EXPECT_EQ(line.files[2].name, "d.stl");
}

TEST(CommandLine, HelpAndNoProfileOptions) {
    // Help is recognised in any case and even when a file follows, and it never changes profiles.
    for (const char* text : {"-help", "-?", "-HELP a.stl"}) {
        const CommandLine line = parse(text);
        EXPECT_TRUE(line.help) << text;
        EXPECT_FALSE(line.changes_profiles()) << text;
    }
    const std::string help = command_line_help_text();
    // The help text must start with its title line, followed by a blank line.
    EXPECT_EQ(help.rfind("Plyvander Command Line Options:\n\n", 0), 0u);
    // -ext1mat takes a material's name, not a number.
    EXPECT_NE(help.find("   -ext1mat \"name\" : select material profile for extruder 1"), std::string::npos);
}

// Each bad line must give exactly one error containing the quoted part: unknown options, missing
// arguments, non-integers, extruders outside 1 to 4, X and Y outside ±10000 mm, turns that are not
// whole degrees within ±360, 'inf', and per-file values given after their file.
TEST(CommandLine, ErrorsNameTheWord) {
    const struct {
        const char* text;
        const char* error_part;
    } rows[] = {
        {"-mutli a.stl", "-mutli"},
        {"-printer", "-printer needs 1 argument"},
        {"a.stl -o", "-o needs 1 argument"},
        {"-printer two", "'two'"},
        {"-printer 1.5", "'1.5'"},
        {"-style 2x", "'2x'"},
        {"-objext 5", "from 1 to 4"},
        {"-supext 0", "from 1 to 4"},
        {"-raftext -1", "from 1 to 4"},
        {"-xyr 1 2 a a.stl", "'a'"},
        {"-xyr 1 2", "-xyr needs 3 arguments"},
        {"-xyr 1e9 0 0 a.stl", "-xyr takes X and Y from -10000 to 10000 mm, not '1e9'"},
        {"-xyr 0 -10001 0 a.stl", "not '-10001'"},
        {"-xyr 0 0 1e30 a.stl", "-xyr takes a turn of whole degrees from -360 to 360, not '1e30'"},
        {"-xyr 0 0 50.9 a.stl", "not '50.9'"},
        {"-xyr 0 0 -361 a.stl", "not '-361'"},
        {"-primexy 1 inf", "'inf'"},
        {"-primexy 20000 0", "-primexy takes X and Y from -10000 to 10000 mm, not '20000'"},
        {"-ext one a.stl", "'one'"},
        {"-ext 99 a.stl", "-ext takes -1 (default), 0 (void) or an extruder from 1 to 4, not '99'"},
        {"-ext 1.5 a.stl", "'1.5'"},
        {"-ext -2 a.stl", "'-2'"},
        {"a.stl -xyr 1 2 3", "-xyr must come before the model file it applies to"},
        {"a.stl -ext 2", "-ext must come before the model file it applies to"},
    };
    for (const auto& row : rows) {
        const CommandLine line = parse(row.text);
        ASSERT_EQ(line.errors.size(), 1u) << row.text;
        EXPECT_NE(line.errors[0].find(row.error_part), std::string::npos)
            << row.text << ": " << line.errors[0];
    }
}

TEST(CommandLine, DashWordThatNamesAFileIsAModel) {
    // A dash word that names an existing file is taken as a model, not as an unknown option.
    const CommandLine line = parse("-part.stl", {"-part.stl"});
    EXPECT_TRUE(line.errors.empty());
    ASSERT_EQ(line.files.size(), 1u);
    EXPECT_EQ(line.files[0].name, "-part.stl");
}

TEST(CommandLine, MissingArgumentEndsTheReading) {
    // After the missing argument nothing more is read: a.stl is kept, and there is one error only.
    const CommandLine line = parse("a.stl -xyr 1");
    ASSERT_EQ(line.files.size(), 1u);
    EXPECT_EQ(line.errors.size(), 1u);
}

TEST(CommandLine, ProfileOptionsCheckedAgainstTheLists) {
    // One printer, three styles, no supports, and only "PLA" as a known material.
    ProfileCounts counts;
    counts.printers = 1;
    counts.styles = 3;
    counts.supports = 0;
    counts.material_exists = [](const std::string& name) { return name == "PLA"; };
    const struct {
        const char* text;
        std::vector<std::string> parts;
    } rows[] = {
        {"-printer 1 -style 3 -ext1mat PLA", {}},
        {"-printer 99", {"there is 1 printer profile"}},
        {"-style 0", {"there are 3 style profiles (choose 1 to 3)"}},
        {"-support 1", {"there are 0 support profiles"}},
        {"-ext3mat Nylon", {"-ext3mat 'Nylon'"}},
        {"-printer 2 -ext1mat X", {"-printer 2", "-ext1mat 'X'"}},
    };
    for (const auto& row : rows) {
        // Errors are checked in order, one expected part per error; with two bad options the
        // errors come in the order the options were given.
        const std::vector<std::string> errors = check_profile_options(parse(row.text), counts);
        ASSERT_EQ(errors.size(), row.parts.size()) << row.text;
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(errors[i].find(row.parts[i]), std::string::npos) << row.text << ": " << errors[i];
    }
}

// -o names one output file: an empty name and a second -o are errors of the unattended run (which then
// ends with the bad-command-line status), never a window nor the last name taken.
TEST(CommandLine, OutputNameIsGivenOnceAndNotEmpty) {
    const struct {
        std::vector<std::string> words;
        const char* error_part;  // null: no error
        const char* output;
    } rows[] = {
        {{"-o", "out.gcode", "a.stl"}, nullptr, "out.gcode"},
        {{"-o", "", "a.stl"}, "-o needs a file name, the G-code file to write, not ''", ""},
        {{"-hidegui", "-o", ""}, "-o needs a file name", ""},
        {{"-o", "a.gcode", "-o", "b.gcode", "x.stl"},
         "-o is given twice ('a.gcode', then 'b.gcode'): name one output file",
         "a.gcode"},
        {{"-O", "a.gcode", "x.stl", "-o", "a.gcode"}, "-o is given twice", "a.gcode"},
        {{"-o", "a.gcode", "-o", "", "x.stl"}, "-o is given twice ('a.gcode', then '')", "a.gcode"},
    };
    for (const auto& row : rows) {
        // The words are built here rather than split from text so that an empty word "" can be
        // passed; the splitter above would drop it.
        std::vector<std::string> words = {"/opt/plyvander/plyvander64"};
        words.insert(words.end(), row.words.begin(), row.words.end());
        const CommandLine line = parse_command_line(words, {});
        // A bad or repeated -o still leaves the run unattended, so it ends with the error rather
        // than opening a window.
        EXPECT_TRUE(line.unattended()) << row.words.size();
        // After a repeated -o, the first name is the one kept.
        EXPECT_EQ(line.output_file, row.output);
        if (row.error_part == nullptr) {
            EXPECT_TRUE(line.errors.empty());
            continue;
        }
        ASSERT_EQ(line.errors.size(), 1u) << row.error_part;
        EXPECT_NE(line.errors[0].find(row.error_part), std::string::npos) << line.errors[0];
    }
}
