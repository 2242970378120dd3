/*
 * Tests write_gcode_summary and format_time_breakdown through helpers that capture all three
 * outputs. write_summary writes a GcodeSummary through GcodeOutput to a temporary file and returns
 * the file text, the log text the call fills in, and the time-breakdown table it returns.
 * crlf_lines cuts a table into lines, each kept with its CRLF. The cases check the filament and
 * time lines, the width and grouping of table rows, the plain-text time map, and that the log
 * holds the summary whether comments are written or not.
 */
#include "printjob/gcode_summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "printjob/gcode_format.h"

namespace {

// Each piece keeps its "\r\n", so a row's size counts those two bytes. A trailing piece with no
// CRLF is kept as it is, and empty text gives no lines.
std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    return lines;
}

// The summary written to a temporary file, with comments or without.
struct WrittenSummary {
    std::string file;
    std::string log;
    std::string breakdown;
};

WrittenSummary write_summary(const GcodeSummary& summary, bool add_comments) {
    WrittenSummary out;
    std::FILE* file = std::tmpfile();
    GcodeOutput output(file, add_comments);
    out.breakdown = write_gcode_summary(output, summary, out.log);
    std::fflush(file);
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.file.append(buffer, n);
    std::fclose(file);
    return out;
}

}  // namespace

TEST(GcodeSummary, FilamentLinesNameTheExtrudersUsed) {
    struct Case {
        std::array<double, 4> filament_mm;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // 3 mm filament has a cross-section of π × 1.5² ≈ 7.069 mm². So 1234.5 mm gives 8.726 cm³, and
    // 150 mm gives 1.060 cm³. With one extruder used there is no total line; with two there is.
    // With no filament only the time is written, and 12.345 minutes rounds to 12.35.
    const Case cases[] = {
        {{1234.5, 0, 0, 0}, {";    Ext 1 =  1234.50 mm  (8.726 cm^3)\r\n"}, {"Ext 2", "Total Filament"}},
        {{100, 0, 50, 0},
         {";    Ext 1 =   100.00 mm", ";    Ext 3 =    50.00 mm",
          "; Total Filament Length Used: 150.00 mm\r\n", "; Total Filament Volume Used: 1.060 cm^3\r\n"},
         {"Ext 2", "Ext 4"}},
        {{0, 0, 0, 0}, {"; Estimated Build Time:   12.35 minutes\r\n"}, {"Filament used", "Ext "}},
    };
    for (const Case& c : cases) {
        GcodeSummary summary;
        summary.build_time_min = 12.345f;
        summary.build_cost = 3.5f;
        summary.filament_mm = c.filament_mm;
        summary.filament_diameter_mm = {3.0f, 3.0f, 3.0f, 3.0f};
        const WrittenSummary out = write_summary(summary, true);
        EXPECT_EQ(out.file, out.log);
        EXPECT_NE(out.file.find("; Estimated Build Cost:   $3.50\r\n"), std::string::npos);
        for (const std::string& text : c.present) EXPECT_NE(out.file.find(text), std::string::npos) << text;
        for (const std::string& text : c.absent) EXPECT_EQ(out.file.find(text), std::string::npos) << text;
        EXPECT_TRUE(out.breakdown.empty());  // no time map given
    }
}

// The expected count is 4 header lines, 3 more, 16 path-type rows and 2 closing lines, 25 in all.
// The first index of the map picks the extruder column and the second the path-type row 7 + type.
// The last line sums every cell in seconds: 12.5 + 1234567 + 0.25 = 1234579.75 s, which is
// 20576.33 minutes.
TEST(GcodeSummary, TableLinesAreNinetyBytesAndNumbersKeepTheirWidth) {
    ExtrusionTimeMap map{};
    map[0][5] = 12.5f;
    map[1][7] = 1234567.0f;
    map[3][15] = 0.25f;
    const std::string table = format_time_breakdown(map);
    const std::vector<std::string> lines = crlf_lines(table);
    ASSERT_EQ(lines.size(), 4u + 1u + 1u + 1u + 16u + 1u + 1u);
    for (size_t i = 4; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 90u) << i << ": " << lines[i];
    // Row of the perimeter path: 12.5 padded to 11 bytes, then the separator.
    const std::string& perimeter = lines[7 + 5];
    EXPECT_EQ(perimeter.substr(0, 18), ";\t: 12.5        : ");
    EXPECT_NE(perimeter.find("Perimeter Path"), std::string::npos);
    EXPECT_NE(lines[7 + 7].find("1.23457e+06 >"), std::string::npos);
    // Every fourth path type closes its group with ">".
    for (int type = 0; type < 16; ++type) {
        const char expected = type % 4 == 3 ? '>' : ':';
        // Byte 16 is the separator after the first extruder's column: 4 bytes of prefix, the
        // 11-byte field and a space.
        EXPECT_EQ(lines[7 + size_t(type)][4 + 12], expected) << type;
    }
    EXPECT_EQ(lines.back(), "; Total estimated (pre-cool) minutes: 20576.33\r\n");
}

// time_map_text must strip the comment marks and CRs from the table yet keep its header and column
// titles.
TEST(GcodeSummary, TimeMapTextHasNoCommentMarks) {
    ExtrusionTimeMap map{};
    map[0][8] = 30.0f;
    const std::string text = time_map_text(format_time_breakdown(map));
    EXPECT_EQ(text.find(';'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("\n: Extruder #1 : Extruder #2"), std::string::npos);
    EXPECT_EQ(text.rfind(" *** Extrusion Time Breakdown ***\n", 0), 0u);
}

// 10 mm of 1.75 mm filament is π × 0.875² × 10 ≈ 24 mm³, shown as 0.024 cm³. With comments off the
// file stays empty, while the log matches the comments-on log byte for byte and contains the
// breakdown.
TEST(GcodeSummary, WithCommentsOffOnlyTheLogHoldsTheSummary) {
    ExtrusionTimeMap map{};
    map[0][5] = 4.0f;
    GcodeSummary summary;
    summary.filament_mm = {10, 0, 0, 0};
    summary.filament_diameter_mm = {1.75f, 1.75f, 1.75f, 1.75f};
    summary.time_map = &map;
    const WrittenSummary off = write_summary(summary, false);
    EXPECT_TRUE(off.file.empty());
    EXPECT_NE(off.log.find(";    Ext 1 =    10.00 mm  (0.024 cm^3)\r\n"), std::string::npos);
    EXPECT_NE(off.log.find(off.breakdown), std::string::npos);
    const WrittenSummary on = write_summary(summary, true);
    EXPECT_EQ(on.file, on.log);
    EXPECT_EQ(on.log, off.log);
}
