/*
 * Tests that write_settings_blocks puts printer, material, style and support settings into a file
 * as CR LF comment lines, and that import_settings_from_file reads them back. sample_profiles
 * fills every kind of field with unusual values, and write_blocks writes them to a temporary file
 * and returns its bytes. The fixture clears the global profile lists before and after each test
 * and imports into its own four records. The tests cover round-trip equality after the "@>> stem."
 * name prefix is stripped, the exact layout, the prefix rules, reader edge cases, resets on
 * failure, files cut short and blocks that sit after a long run of moves.
 */
#include "profiles/settings_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "profiles/hex_text.h"
#include "profiles/profile_lists.h"
#include "profiles/text_helpers.h"
#include "support/test_support.h"

namespace {

// One record of each kind plus four materials, matching the arguments of write_settings_blocks.
struct Profiles {
    PrinterProfile printer;
    std::array<MaterialProfile, 4> materials;
    StyleProfile style;
    SupportProfile support;
};

// Profiles with non-default values in every kind of field, as the G-code writer would pass them.
Profiles sample_profiles() {
    Profiles p;
    p.printer.display_name = "Alpha";
    p.printer.profile_date = "2024-05-06 07:08:09";
    p.printer.num_extruders = 2;
    p.printer.ext_1_mat_name = "PLA";
    p.printer.ext_2_mat_name = "PETG";
    p.printer.round_bed = true;
    // Tiny enough to need an exponent; the format test expects "1e-05".
    p.printer.bed_size_x_mm = 0.00001f;
    // The line break must survive the round trip, and the readable view shows it as two "; >"
    // lines.
    p.printer.printer_ID_string = "My printer\nsecond line";
    // A long template with a line that looks like a setting: its readable view must not be read back.
    p.printer.g_code_prefix = hex_encode_text("G28 ; home\nnum_extruders=4\n" + std::string(200, 'G') + "\n");
    // An empty template, which the format test expects to be written as NULL.
    p.printer.post_process = hex_encode_text("");
    const char* names[] = {"PLA", "PETG", "Unused 3", "Unused 4"};
    for (int i = 0; i < 4; ++i) {
        p.materials[i].display_name = names[i];
        p.materials[i].temperature_C = 200 + i;
        // The first material's colour, 0xFF000000, is expected in decimal as 4278190080.
        p.materials[i].color = 0xFF000000u + static_cast<std::uint32_t>(i);
        p.materials[i].linked_printers = {"Alpha"};  // not part of the block
    }
    p.materials[0].matl_user_notes = hex_encode_text("Dry before use.\r\nKeep sealed.");
    p.style.display_name = "Fine \xc3\xa9" + std::string(60, 'e') + "\xc3\xa9";  // cut inside a character
    // A negative value must come back unchanged.
    p.style.layer_thickness_mm = -50.0f;
    p.support.display_name = "Everywhere";
    p.support.support_density = 3;
    // Expected as "1e+20" in the block.
    p.support.support_z_max_mm = 1e20f;
    return p;
}

// EXPECT rather than ASSERT is used here because gtest's ASSERT macros only work in functions
// returning void. On an open failure the empty result makes later checks fail. The file is closed
// before it is read so that every buffered byte is on disk.
std::string write_blocks(const std::string& path, const Profiles& p) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return {};
    EXPECT_TRUE(write_settings_blocks(file, p.printer, p.materials, p.style, p.support));
    std::fclose(file);
    return read_file_bytes(path);
}

// A missing prefix records a failure but still returns a value. std::min keeps substr in range
// when the name is shorter than the prefix, since substr throws out_of_range past the end. For
// example, "@>> part." with that prefix gives "".
std::string without_prefix(const std::string& name, const std::string& prefix) {
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    return name.substr(std::min(prefix.size(), name.size()));
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search restarts one byte after each match, so overlapping matches are counted:
    // count_of("aaa", "aa") is 2.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class SettingsBlocksTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_profile_lists(); }
    void TearDown() override { clear_profile_lists(); }

    // The results go into the fixture's records. The size of materials_ shows how many material
    // blocks were read.
    bool import(const std::string& path) {
        return import_settings_from_file(path, printer_, materials_, style_, support_);
    }

    TempDir dir_;
    PrinterProfile printer_;
    std::vector<MaterialProfile> materials_;
    StyleProfile style_;
    SupportProfile support_;
};

TEST_F(SettingsBlocksTest, WrittenBlocksReadBackAsTheSameRecords) {
    Profiles original = sample_profiles();
    const std::string path = dir_.file("part.gcode");
    const std::string bytes = write_blocks(path, original);
    ASSERT_TRUE(import(path));

    // Imported names carry "@>> ", the file name without its extension, and a dot.
    const std::string prefix = "@>> part.";
    EXPECT_EQ(printer_.display_name, prefix + "Alpha");
    EXPECT_EQ(printer_.ext_1_mat_name, prefix + "PLA");
    EXPECT_EQ(printer_.ext_3_mat_name, prefix);  // empty names become the bare prefix
    ASSERT_EQ(materials_.size(), 2u);            // one per used extruder, in extruder order
    EXPECT_EQ(materials_[0].display_name, prefix + "PLA");
    EXPECT_EQ(materials_[1].display_name, prefix + "PETG");
    EXPECT_EQ(style_.display_name, prefix + original.style.display_name);
    EXPECT_EQ(support_.display_name, prefix + "Everywhere");
    EXPECT_EQ(printer_.profile_date, "2024-05-06 07:08:09");
    EXPECT_EQ(printer_.num_extruders, 2);
    EXPECT_EQ(printer_.printer_ID_string, "My printer\nsecond line");
    EXPECT_EQ(printer_.g_code_prefix, original.printer.g_code_prefix);
    EXPECT_EQ(hex_decode_text(materials_[0].matl_user_notes), "Dry before use.\r\nKeep sealed.");

    // Apart from the names and what the block leaves out, the records are the same.
    printer_.display_name = without_prefix(printer_.display_name, prefix);
    // Names 3 and 4 came back as the bare prefix, so stripping it returns them to empty, like the
    // originals.
    for (std::string* name : {&printer_.ext_1_mat_name, &printer_.ext_2_mat_name, &printer_.ext_3_mat_name,
                              &printer_.ext_4_mat_name}) {
        *name = without_prefix(*name, prefix);
    }
    EXPECT_EQ(printer_.to_ini_text(), original.printer.to_ini_text());
    for (std::size_t i = 0; i < materials_.size(); ++i) {
        materials_[i].display_name = without_prefix(materials_[i].display_name, prefix);
        // linked_printers is not written into the block, so the original loses it before the texts
        // are compared.
        original.materials[i].linked_printers.clear();
        EXPECT_EQ(materials_[i].to_ini_text(), original.materials[i].to_ini_text());
    }
    style_.display_name = without_prefix(style_.display_name, prefix);
    EXPECT_EQ(style_.to_ini_text(), original.style.to_ini_text());
    support_.display_name = without_prefix(support_.display_name, prefix);
    EXPECT_EQ(support_.to_ini_text(), original.support.to_ini_text());
}

TEST_F(SettingsBlocksTest, BlockFormat) {
    const Profiles p = sample_profiles();
    const std::string bytes = write_blocks(dir_.file("part.gcode"), p);
    const std::string head =
        ";\r\n; *** Printer Settings ***\r\n;\r\n; printer_name = Alpha\r\n"
        "; profile_date = 2024-05-06 07:08:09\r\n; bed_STL_filename = \r\n; extension = gcode\r\n";
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    EXPECT_EQ(count_of(bytes, ";\r\n; *** Material Settings for Extruder "), 2u);
    EXPECT_NE(bytes.find(";\r\n; *** Material Settings for Extruder 1 ***\r\n;\r\n; material_name = PLA\r\n"),
              std::string::npos);
    EXPECT_NE(
        bytes.find(";\r\n; *** Material Settings for Extruder 2 ***\r\n;\r\n; material_name = PETG\r\n"),
        std::string::npos);
    EXPECT_EQ(bytes.find("Unused"), std::string::npos);
    EXPECT_NE(bytes.find(";\r\n; *** Style Settings ***\r\n;\r\n; style_name = "), std::string::npos);
    EXPECT_NE(bytes.find(";\r\n; *** Support Settings ***\r\n;\r\n; support_name = Everywhere\r\n"),
              std::string::npos);
    EXPECT_NE(bytes.find("; round_bed = 1\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("; bed_size_x_mm = 1e-05\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("; support_z_max_mm = 1e+20\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("; color = 4278190080\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("; post_process = NULL\r\n; > Decoded\r\n; printer_ID_string = "),
              std::string::npos);
    EXPECT_NE(bytes.find("; > Decoded\r\n; >   My printer\r\n; >   second line\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("linked_printers"), std::string::npos);
    EXPECT_EQ(bytes.find("MRU_"), std::string::npos);
    EXPECT_EQ(bytes.find("co_fore"), std::string::npos);

    // Every line is a comment line with CR LF; first lines hold at most 60 bytes of text, continuations 56.
    const std::string printer_block = bytes.substr(0, bytes.find("*** Material Settings"));
    int setting_lines = 0;
    // The final CR LF is cut off first, so splitting yields only real lines. Each line must then
    // start with ';'.
    for (const std::string& line : split_string(bytes.substr(0, bytes.size() - 2), "\r\n")) {
        ASSERT_EQ(line[0], ';');
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // Continuation lines begin with the 6 bytes "; ^   " and hold at most 56 more bytes.
        // Readable-view lines "; >" have no limit. All other lines allow 2 bytes of "; " plus 60.
        if (line.rfind("; ^   ", 0) == 0) {
            EXPECT_LE(line.size(), 6u + 56u);
        } else if (line.rfind("; >", 0) != 0) {
            EXPECT_LE(line.size(), 2u + 60u);
        }
    }
    // Only setting lines are counted here. Lone ";" lines, continuations, readable-view lines and
    // "; ***" headers are skipped.
    for (const std::string& line : split_string(printer_block, "\r\n")) {
        if (line.size() > 2 && line.rfind("; ^", 0) != 0 && line.rfind("; >", 0) != 0 &&
            line.rfind("; ***", 0) != 0)
            ++setting_lines;
    }
    EXPECT_EQ(setting_lines, 97);                  // name, date and 95 settings
    EXPECT_GE(count_of(bytes, "\r\n; ^   "), 8u);  // the long template runs over several lines
}

TEST_F(SettingsBlocksTest, NoFileWritesNothing) {
    const Profiles p = sample_profiles();
    // Without a file nothing can be written, and the call reports false.
    EXPECT_FALSE(write_settings_blocks(nullptr, p.printer, p.materials, p.style, p.support));
}

TEST_F(SettingsBlocksTest, FewerMaterialsThanExtrudersStayInBounds) {
    Profiles p = sample_profiles();
    p.printer.num_extruders = 9;  // not clamped
    std::FILE* file = std::fopen(dir_.file("short.gcode").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Only 3 of the 4 materials are passed while the printer claims 9 extruders. Exactly 3 blocks
    // are expected, so the writer must stop at the end of the span.
    EXPECT_TRUE(write_settings_blocks(
        file, p.printer, std::span<const MaterialProfile>(p.materials.data(), 3), p.style, p.support));
    std::fclose(file);
    EXPECT_EQ(count_of(read_file_bytes(dir_.file("short.gcode")), "*** Material Settings for Extruder"), 3u);
}

TEST_F(SettingsBlocksTest, ImportedNamePrefix) {
    const Profiles p = sample_profiles();
    const struct {
        const char* file;
        const char* prefix;
    } cases[] = {
        {"part.gcode", "@>> part."},
        {"part", "@>> part."},
        {"a.b.plv", "@>> a.b."},
        {"sub/x.gcode", "@>> x."},
    };
    // The folder must exist before write_blocks can open "sub/x.gcode".
    std::filesystem::create_directory(dir_.path() / "sub");
    // Each case checks that the prefix drops folders and only the last extension. "part" keeps its
    // whole name, and "a.b.plv" becomes "a.b".
    for (const auto& c : cases) {
        write_blocks(dir_.file(c.file), p);
        ASSERT_TRUE(import(dir_.file(c.file))) << c.file;
        EXPECT_EQ(printer_.display_name, std::string(c.prefix) + "Alpha");
        EXPECT_EQ(support_.display_name, std::string(c.prefix) + "Everywhere");
    }
}

TEST_F(SettingsBlocksTest, ReaderEdgeCases) {
    // The first two lines come before any block header, so "num_extruders = 3" must not be read.
    // The material block's number 7 does not stop it from being read as the one material.
    const std::string blocks =
        "; Anti-shrink gain x=1\r\n"
        "; num_extruders = 3\r\n"
        ";\r\n; *** Printer Settings ***\r\n;\r\n"
        "; printer_name = Beta\r\n"
        ";num_extruders = 4\r\n"       // not "; ": skipped
        "; >   num_extruders = 4\r\n"  // readable view: skipped
        "; ext_1_mat_name = A very long material name that continues\r\n"
        "; ^   on the next line\r\n"
        "; unknown_key = 5\r\n"
        ";\r\n; *** Material Settings for Extruder 7 ***\r\n;\r\n"
        "; material_name = M\r\n"
        ";\r\n; *** Style Settings ***\r\n;\r\n"
        ";   num_loops   =   4   \r\n"
        ";\r\n; *** Support Settings ***\r\n;\r\n";
    const struct {
        std::string text;
        bool expected;
        int support_density;
    } cases[] = {
        {blocks + "; support_density = 5", true, 5},  // last line without line end
        {blocks + "; support_density = 5\r\n;\r\n; *** Actual Slicing Settings As Used ***\r\n;\r\n"
                  "; support_density = 6\r\n",
         true, 5},
        {blocks, false, SupportProfile().support_density},                // support block empty
        {"G1 X0\r\nG1 X1\r\n", false, SupportProfile().support_density},  // written without comments
        {"", false, SupportProfile().support_density},
    };
    for (const auto& c : cases) {
        const std::string path = dir_.file("edge.gcode");
        ASSERT_TRUE(write_file_bytes(path, c.text));
        EXPECT_EQ(import(path), c.expected);
        // On failure the support record must hold its default, which checks the reset as well.
        EXPECT_EQ(support_.support_density, c.support_density);
    }
    ASSERT_TRUE(write_file_bytes(dir_.file("edge.gcode"), cases[0].text));
    ASSERT_TRUE(import(dir_.file("edge.gcode")));
    EXPECT_EQ(printer_.display_name, "@>> edge.Beta");
    EXPECT_EQ(printer_.num_extruders,
              PrinterProfile().num_extruders);  // neither before the block nor skipped lines
    // A continuation is joined to its first line with no blank between them.
    EXPECT_EQ(printer_.ext_1_mat_name, "@>> edge.A very long material name that continueson the next line");
    ASSERT_EQ(materials_.size(), 1u);
    EXPECT_EQ(materials_[0].display_name, "@>> edge.M");
    EXPECT_EQ(style_.num_loops, 4);  // values read here are trimmed
}

// Stale values are put in first, so the reset on a failed import can be seen.
TEST_F(SettingsBlocksTest, MissingFileResetsTheRecords) {
    printer_.num_extruders = 3;
    materials_.resize(2);
    style_.display_name = "old";
    EXPECT_FALSE(import(dir_.file("missing.gcode")));
    EXPECT_EQ(printer_.num_extruders, PrinterProfile().num_extruders);
    EXPECT_TRUE(materials_.empty());
    EXPECT_EQ(style_.display_name, StyleProfile().display_name);
    // A folder path also fails, because it holds no blocks.
    EXPECT_FALSE(import(dir_.path().string()));  // a folder holds no blocks
}

TEST_F(SettingsBlocksTest, ProjectWithoutStyleBlockIsRejected) {
    const Profiles p = sample_profiles();
    const std::string bytes = write_blocks(dir_.file("project.plv"), p);
    // The style block is removed by joining the bytes before its header to the bytes from the
    // support header on.
    const std::size_t style_at = bytes.find(";\r\n; *** Style Settings ***");
    const std::size_t support_at = bytes.find(";\r\n; *** Support Settings ***");
    ASSERT_TRUE(
        write_file_bytes(dir_.file("project.plv"), bytes.substr(0, style_at) + bytes.substr(support_at)));
    // The import reports false, yet the printer and support records are still filled with what was
    // found.
    EXPECT_FALSE(import(dir_.file("project.plv")));
    EXPECT_EQ(printer_.display_name, "@>> project.Alpha");
    EXPECT_EQ(support_.display_name, "@>> project.Everywhere");
}

// The file is cut every 173 bytes. Whatever the cut, no more than the 2 written materials may be
// read.
TEST_F(SettingsBlocksTest, FilesCutOffHalfWay) {
    const Profiles p = sample_profiles();
    const std::string bytes = write_blocks(dir_.file("full.gcode"), p);
    const std::size_t support_key = bytes.find("; support_name = ");
    ASSERT_NE(support_key, std::string::npos);
    for (std::size_t cut = 0; cut < bytes.size(); cut += 173) {
        const std::string path = dir_.file("cut.gcode");
        ASSERT_TRUE(write_file_bytes(path, bytes.substr(0, cut)));
        const bool complete = import(path);
        // Only a file that reaches a recognised key of the support block is complete.
        if (cut <= support_key + 17) {
            EXPECT_FALSE(complete) << cut;
        } else if (cut > support_key + 40) {
            EXPECT_TRUE(complete) << cut;
        }
        EXPECT_LE(materials_.size(), 2u);
    }
}

TEST_F(SettingsBlocksTest, OnlyTheFirstQuarterMegabyteIsRead) {
    const Profiles p = sample_profiles();
    const std::string blocks = write_blocks(dir_.file("blocks.gcode"), p);
    std::string moves;
    while (moves.size() < (10u << 20)) moves += "G1 X10.000 Y20.000 E0.12345\r\n";

    ASSERT_TRUE(write_file_bytes(dir_.file("first.gcode"), blocks + moves));
    EXPECT_TRUE(import(dir_.file("first.gcode")));
    ASSERT_TRUE(write_file_bytes(dir_.file("last.gcode"), moves + blocks));
    // Blocks placed after the moves are not found, and the failed import leaves no materials.
    EXPECT_FALSE(import(dir_.file("last.gcode")));
    EXPECT_TRUE(materials_.empty());
}

}  // namespace
