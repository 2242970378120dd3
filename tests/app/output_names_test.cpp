// The proposed G-code file name, the default extension, the output names refused, and the pause heights.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/output_names.h"
#include "support/test_support.h"

TEST(DefaultOutputName, Table) {
    const struct {
        std::vector<NamedModel> models;
        const char* extension;
        const char* name;
    } rows[] = {
        {{{"gear", 2}, {"base", 1}}, "gcode", "base gear x2.gcode"},
        {{{"gear", 0}, {"base", 1}}, "gcode", "base.gcode"},
        {{}, "gcode", ".gcode"},
        {{{"cube", 0}}, "nc", ".nc"},
        {{{"two\r\nlines", 1}}, "g", "two lines.g"},
        {{{"  spaced   out  ", 1}}, "g", "spaced  out.g"},
        {{{"B", 1}, {"a", 1}}, "g", "B a.g"},  // byte order: capitals first
    };
    for (const auto& row : rows) EXPECT_EQ(default_output_name(row.models, row.extension), row.name);
}

TEST(DefaultOutputName, LongNamesShareTheBudgetAtCharacterBoundaries) {
    // Two names share (248 - 5) / 2 = 121 bytes each.
    const std::string long_a(300, 'a');
    std::string name = default_output_name({{long_a, 1}, {long_a, 1}}, "gcode");
    EXPECT_EQ(name, std::string(121, 'a') + " " + std::string(121, 'a') + ".gcode");
    // A two-byte character straddling the cut is dropped whole.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
    name = default_output_name({{accented, 1}}, "gcode");
    EXPECT_EQ(name.size(), 242u + 6u);  // 243 would split a character
    EXPECT_EQ(name.substr(0, 4), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(static_cast<unsigned char>(name[241]), 0xA9);
}

TEST(DefaultExtension, AddedOnlyWithoutOne) {
    EXPECT_EQ(with_default_extension("part", "gcode"), "part.gcode");
    EXPECT_EQ(with_default_extension("part.nc", "gcode"), "part.nc");
    EXPECT_EQ(with_default_extension("/a.b/part", "gcode"), "/a.b/part.gcode");
}

// A name under which lies something that is no regular file is refused as it stands, before any extension
// is added ("/dev/null" never becomes "/dev/null.gcode"), and again with the extension. A regular file, a
// link to one and a link that leads nowhere may be replaced.
TEST(OutputNameProblem, WhatIsNoFileIsRefusedBeforeTheExtension) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("piped.gcode").c_str(), 0600), 0);
    ASSERT_TRUE(write_file_bytes(dir.file("old.gcode"), "older"));
    ASSERT_TRUE(write_file_bytes(dir.file("plain"), "a file without an extension"));
    ASSERT_EQ(symlink("/dev/null", dir.file("to-null").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("old.gcode").c_str(), dir.file("to-old.gcode").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("gone").c_str(), dir.file("dangling.gcode").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("taken.gcode").c_str(), 0700), 0);
    const struct {
        std::string name;
        const char* refusal;  // a part of it; null: not refused
    } rows[] = {
        {"/dev/null", "The output name '/dev/null' is a character device, not a file; give a file name."},
        {"/dev/zero", "'/dev/zero' is a character device"},
        {dir.file("pipe"), "pipe' is a named pipe, not a file"},
        {dir.file("to-null"), "to-null' is a character device"},
        {dir.file("folder"), "folder' is a folder; give a file name."},
        {dir.file("piped"), "piped.gcode' is a named pipe, not a file"},
        {dir.file("taken"), "taken.gcode' is a folder"},
        {"/", "names no file"},
        {dir.file("old.gcode"), nullptr},
        {dir.file("old"), nullptr},
        {dir.file("plain"), nullptr},  // "plain.gcode" is written beside it
        {dir.file("to-old.gcode"), nullptr},
        {dir.file("dangling.gcode"), nullptr},
        {dir.file("new"), nullptr},
    };
    for (const auto& row : rows) {
        const std::string problem = output_name_problem(row.name, "gcode", {});
        if (row.refusal == nullptr) {
            EXPECT_EQ(problem, "") << row.name;
            continue;
        }
        EXPECT_NE(problem.find(row.refusal), std::string::npos) << row.name << ": " << problem;
    }
}

TEST(PauseHeights, FirstLayerAboveEachHeight) {
    LayerStack layers;
    for (float key : {-1.0f, 0.3f, 5.0f, 5.3f, 10.1f, 10.4f, 20.0f}) layers[key];
    const PauseHeights p = pause_keys_from_text("5 10.2 abc 20 \t 0", layers);
    EXPECT_EQ(p.keys, (std::set<float>{0.3f, 5.3f, 10.4f}));  // nothing lies above 20
    EXPECT_EQ(p.bad_words, (std::vector<std::string>{"abc"}));
    const PauseHeights later = pause_keys_from_text("x 19.9", layers);
    EXPECT_EQ(later.keys, (std::set<float>{20.0f}));  // read after the bad word
    EXPECT_TRUE(pause_keys_from_text("", layers).keys.empty());
}
